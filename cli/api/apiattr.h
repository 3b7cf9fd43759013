// apiattr.h - environment and connection attributes.
//
// An environment attribute lives in the environment block.  A connection
// attribute is local (kept in the DCB), a server option (sent to the server
// with request 14 and asked from it with request 15), or both: several server
// options are copied into the DCB once the server accepted them.  Values move
// in the forms that the attribute table (attrtbl.h) gives: integers inside the
// pointer argument, texts, and pointers to fixed-size blocks.
//
// Before connect only 103, 1402, 110, 112, 102 and 108 can be set; autocommit
// and isolation level so set are stored and marked for connect to send.  A
// server option needs a session: a get without one fails with the transport's
// code and marks the connection lost.
#pragma once

#include <cstddef>

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Environment attributes.
enum : u16 {
    kEnvOdbcVersion = 200,  // SQL_ATTR_ODBC_VERSION: 2 or 3 (380 is served as 3)
    kEnvConnPooling = 201,  // SQL_ATTR_CONNECTION_POOLING: not supported
    kEnvCpMatch = 202,      // SQL_ATTR_CP_MATCH: not supported
    kEnvOutputNts = 10001,  // SQL_ATTR_OUTPUT_NTS: always 1
};

// ODBC versions an application may ask for.
enum : i32 { kOdbcV2 = 2, kOdbcV3 = 3, kOdbcV380 = 380 };

// Connection attributes that have a name of their own; the server options
// known only by number are used as numbers.
enum : u16 {
    kAttrQueryTimeout = 0,         // SQL_QUERY_TIMEOUT at connection level
    kAttrMaxRows = 1,              // SQL_MAX_ROWS at connection level
    kAttrAsyncEnable = 4,          // SQL_ATTR_ASYNC_ENABLE
    kAttrReadOnlyInfo = 25,        // data source read-only, for SQLGetInfo
    kAttrIdentifierCase = 28,      // identifier case, for SQLGetInfo
    kAttrAccessMode = 101,         // SQL_ATTR_ACCESS_MODE
    kAttrAutocommit = 102,         // SQL_ATTR_AUTOCOMMIT
    kAttrLoginTimeout = 103,       // SQL_ATTR_LOGIN_TIMEOUT
    kAttrTrace = 104,              // SQL_ATTR_TRACE
    kAttrTraceFile = 105,          // SQL_ATTR_TRACEFILE
    kAttrTranslateLib = 106,       // SQL_ATTR_TRANSLATE_LIB
    kAttrTranslateOption = 107,    // SQL_ATTR_TRANSLATE_OPTION
    kAttrTxnIsolation = 108,       // SQL_ATTR_TXN_ISOLATION
    kAttrCurrentCatalog = 109,     // SQL_ATTR_CURRENT_CATALOG: the data source name
    kAttrOdbcCursors = 110,        // SQL_ATTR_ODBC_CURSORS
    kAttrQuietMode = 111,          // SQL_ATTR_QUIET_MODE
    kAttrPacketSize = 112,         // SQL_ATTR_PACKET_SIZE
    kAttrConnectionTimeout = 113,  // SQL_ATTR_CONNECTION_TIMEOUT
    kAttrLockTimeout = 1107,       // lock timeout (DB_LTIMO)
    kAttrDateInFmt = 1110,         // date input format id
    kAttrDateOutFmt = 1111,        // date output format id
    kAttrTimeInFmt = 1112,         // time input format id
    kAttrTimeOutFmt = 1113,        // time output format id
    kAttrServerText = 1123,        // server text option
    kAttrServerPair1 = 1124,       // server pair option
    kAttrCursorCommit = 1126,      // cursor commit behaviour (DB_CBMOD)
    kAttrInternalTypes = 1127,     // internal-types flag (DB_QVINT)
    kAttrServerPair2 = 1130,       // server pair option
    kAttrFoType = 1136,            // file-object type (DB_FOTYP)
    kAttrRemovePadding = 1137,     // remove-padding flag (DB_RMPAD)
    kAttrConnectMode = 1402,       // connect mode
    kAttrDisconnectMode = 1403,    // disconnect mode
    kAttrDetailedMsgs = 1404,      // detailed messages
    kAttrFormats = 1405,           // packed date and time format ids
    kAttrOptionBlock = 1409,       // 84-byte ROPTI block
    kAttrStmtCount = 1412,         // number of statements on the ring
    kAttrXid1 = 1413,              // 140-byte XID
    kAttrXid2 = 1414,              // 140-byte XID
    kAttrAutocommitOn = 1415,      // server option; 1 also turns autocommit on
    kAttrStringSize = 1417,        // string size (DB_STRSZ)
    kAttrLanguage = 1418,          // language code
    kAttrStrop = 1420,             // DB_STROP
    kAttrProtocolLevel = 1421,     // protocol level: only 2
    kAttrLobBlockLen = 1422,       // large-object block length (DB_BBLEN)
    kAttrExtName = 2001,           // file-object extension name
    kAttrAutoIpd = 10001,          // SQL_ATTR_AUTO_IPD
    kAttrMetadataId = 10014,       // SQL_ATTR_METADATA_ID
};

// Preset marks of the DCB: what the application set before connect.
inline constexpr u32 kPresetAutocommit = 0x1;  // autocommit
inline constexpr u32 kPresetIsolation = 0x2;   // isolation level

// Longest file-object extension name.
inline constexpr std::size_t kExtNameMax = 7;

// Reads environment attribute attr of env into value: a 4-byte integer for
// 200 (the version in use) and 10001 (1), with 4 in *lenOut when lenOut is
// given; the buffer length is not used.  5102 for a bad block; 5371 for a
// null value; 5330 for 201 and 202; 5366 for any other attribute; each
// recorded on the block.
DrvCode apiGetEnvAttr(Env* env, i32 attr, void* value, i32 bufLen, i32* lenOut);

// Sets environment attribute attr of env to the integer carried in value.
// Setting the ODBC version to the one in use only marks it set; any other set
// is refused with 5313 while a connection of the process is connected.  200
// takes 2, 3 and 380 (kept as 3), else 5308; 10001 takes 1 (0: 5379, else
// 5308); 201 and 202 give 5330; any other attribute 5366.  5102 for a bad
// block; every other code is recorded on the block.
DrvCode apiSetEnvAttr(Env* env, i32 attr, void* value);

// Reads connection attribute attr of dcb into value, in the form of its row
// in the attribute table: an integer written whole (the buffer length is not
// used), 8 bytes for the pairs 1124 and 1130, or a text for 25, 109, 1123 and
// 2001, cut to bufLen - 1 bytes and a terminator (nothing at all for bufLen
// below 1) with warning 64 when it does not fit, its length in *lenOut.
// 1422 also stores 4 in *lenOut.  Nothing is written through a null value.
// Server answers come from request 15; a server status of 100 and above is
// recorded on the DCB and returned with nothing written, a transport failure
// marks the connection lost.  5103 for a bad block; 5312, 5328, 5330 for
// attributes without an answer, recorded on the DCB with the attribute as
// detail.
DrvCode apiGetConnectAttr(Dcb* dcb, i32 attr, void* value, i32 bufLen, i32* lenOut);

// Sets connection attribute attr of dcb to value: an integer carried in the
// pointer, a text (1123, 2001: length bytes, or up to the terminator when
// length is negative), or a pointer to the attribute's block (1124 and 1130
// two u32, 1409 a ROPTI, 1413 and 1414 an XID).  The state machine refuses
// first (5305 before connect for all but the pre-connect attributes, 5313,
// 25350); a value that fails its check is refused (5308, 5328, 5330, 5355,
// 5366, 5371, 5379, 5312 for an unknown attribute) and changes nothing; a
// server option is sent with request 14 and its local copy updated only when
// the server accepts it.  Returns 0, warning 96 (113 other than 0), the
// server's status or the transport's code; every code is recorded on the DCB.
DrvCode apiSetConnectAttr(Dcb* dcb, i32 attr, void* value, i32 length);

// Stores the file-object extension name text (n bytes, at most 7; longer
// input is cut to 7) in dest: "SOURCE" and "AUTO" in any letter case are
// stored upper-cased, any other name as given.  *changed becomes 0 for
// "SOURCE", else 1.  dest is zero-filled behind the name.
void CopyExtensionName(const char* text, std::size_t n, char dest[8], int* changed);

// Writes the text answer text (n bytes) into buf of bufLen bytes: whole with
// a terminator when it fits, else bufLen - 1 bytes and a terminator (nothing
// for bufLen below 1) and warning 64 recorded on block.  A null buf takes
// nothing and gives 0.  Returns 0 or 64; the caller reports n as the length.
DrvCode putTextAnswer(void* block, const char* text, std::size_t n, void* buf, i64 bufLen);

}  // namespace qv
