// apistattr.h - statement attributes and options.
//
// A statement attribute is kept in the statement block, or is a header field
// of one of the statement's current descriptors (read and written through the
// descriptor field operations with record number 0), or is a statement option
// of the server (set with request 19, asked with request 20).  The
// application descriptor attributes switch a statement between its implicit
// ARD and APD and explicitly allocated descriptors.
//
// Attribute ids are 16-bit: -1 and 65535 (SQL_ATTR_CURSOR_SCROLLABLE), -2
// and 65534 (SQL_ATTR_CURSOR_SENSITIVITY) are the same attribute.  Values move
// in the forms of the attribute table (attrtbl.h, scope stmt): integers inside
// the pointer argument and written in their own width (8 bytes for the SQLULEN
// attributes, 4 for the 32-bit ones), pointers, descriptor handles, texts.
//
// Statement option request (RSQL, 52 bytes, zero-filled, magic "SQSQ"):
//   offset  size  set (request 19)                    get (request 20)
//   4       4     for 2001 the name's length, else 0  0
//   36      2     19                                   20
//   38      2     attribute id                         attribute id
//   40      2     0                                    for 1112 the first byte of the
//                                                      caller's value buffer, else 0
//   42      2     0                                    0
//   44      4     server statement id                  server statement id
//   48      4     the value; for 2001 the name's       0
//                 length
// A set of 2001 sends the name's bytes (no terminator, no converter) as its
// one item.  The reply is an RMSG1; a status above 99 is followed by an
// RMSGERR, read into the statement's error area, and becomes the code.  The
// answer of a get lies in the reply's u32 at 40 and u32 at 48; the u32 at 44
// is the length n of a data item that follows, which is always read whole.
#pragma once

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Statement attributes and options (the ODBC numbers, as 16-bit ids).
enum : u16 {
    kStmtQueryTimeout = 0,            // SQL_QUERY_TIMEOUT: only 0
    kStmtMaxRows = 1,                 // SQL_MAX_ROWS: only 0
    kStmtNoscan = 2,                  // SQL_NOSCAN: only on (1)
    kStmtMaxLength = 3,               // SQL_MAX_LENGTH: only 0
    kStmtAsyncEnable = 4,             // SQL_ASYNC_ENABLE: only off (0)
    kStmtBindType = 5,                // SQL_BIND_TYPE: the ARD's bind type
    kStmtCursorType = 6,              // SQL_CURSOR_TYPE
    kStmtConcurrency = 7,             // SQL_CONCURRENCY
    kStmtKeysetSize = 8,              // SQL_KEYSET_SIZE: only 0
    kStmtRowsetSize = 9,              // SQL_ROWSET_SIZE: the ARD's array size
    kStmtSimulateCursor = 10,         // SQL_SIMULATE_CURSOR: only 2
    kStmtRetrieveData = 11,           // SQL_RETRIEVE_DATA: only on (1)
    kStmtUseBookmarks = 12,           // SQL_USE_BOOKMARKS: not supported
    kStmtGetBookmark = 13,            // SQL_GET_BOOKMARK: not supported
    kStmtRowNumber = 14,              // SQL_ROW_NUMBER: not supported
    kStmtEnableAutoIpd = 15,          // SQL_ATTR_ENABLE_AUTO_IPD
    kStmtFetchBookmarkPtr = 16,       // SQL_ATTR_FETCH_BOOKMARK_PTR: not supported
    kStmtParamBindOffset = 17,        // SQL_ATTR_PARAM_BIND_OFFSET_PTR: APD
    kStmtParamBindType = 18,          // SQL_ATTR_PARAM_BIND_TYPE: APD
    kStmtParamOperationPtr = 19,      // SQL_ATTR_PARAM_OPERATION_PTR: APD status array
    kStmtParamStatusPtr = 20,         // SQL_ATTR_PARAM_STATUS_PTR: IPD status array
    kStmtParamsProcessedPtr = 21,     // SQL_ATTR_PARAMS_PROCESSED_PTR: IPD
    kStmtParamsetSize = 22,           // SQL_ATTR_PARAMSET_SIZE: APD array size
    kStmtRowBindOffset = 23,          // SQL_ATTR_ROW_BIND_OFFSET_PTR: ARD
    kStmtRowOperationPtr = 24,        // SQL_ATTR_ROW_OPERATION_PTR: ARD status array
    kStmtRowStatusPtr = 25,           // SQL_ATTR_ROW_STATUS_PTR: IRD status array
    kStmtRowsFetchedPtr = 26,         // SQL_ATTR_ROWS_FETCHED_PTR: IRD
    kStmtRowArraySize = 27,           // SQL_ATTR_ROW_ARRAY_SIZE: ARD array size
    kStmtServerOption = 1101,         // server statement option (get only)
    kStmtRowOid = 1102,               // OID of the current row (get only)
    kStmtBackupId = 1103,             // backup id (get only)
    kStmtDumpPlan = 1104,             // SQL_DUMP_PLAN: 0 or 1, kept and sent
    kStmtPlanText = 1105,             // plan text (get only)
    kStmtPlanValue = 1106,            // plan value of the last prepare (get only)
    kStmtParamPos = 1108,             // parameter positions (get only)
    kStmtSposFo = 1109,               // SQL_SPOS_FO: marks a result column as a file object
    kStmtServerText = 1110,           // server text option (get only)
    kStmtNoCascade = 1111,            // SQL_ATR_NOCASCADE: 0 or 1, sent (set only)
    kStmtServerSelector = 1112,       // server option read with a selector byte (get only)
    kStmtExtName = 2001,              // file-object extension name
    kStmtAppRowDesc = 10010,          // SQL_ATTR_APP_ROW_DESC
    kStmtAppParamDesc = 10011,        // SQL_ATTR_APP_PARAM_DESC
    kStmtImpRowDesc = 10012,          // SQL_ATTR_IMP_ROW_DESC (get only)
    kStmtImpParamDesc = 10013,        // SQL_ATTR_IMP_PARAM_DESC (get only)
    kStmtMetadataId = 10014,          // SQL_ATTR_METADATA_ID: only 0
    kStmtCursorSensitivity = 0xFFFE,  // SQL_ATTR_CURSOR_SENSITIVITY (-2)
    kStmtCursorScrollable = 0xFFFF,   // SQL_ATTR_CURSOR_SCROLLABLE (-1)
};

// Kinds of SQL_SPOS_FO (the value's bits above the column number).
inline constexpr u32 kFoFile = 0x100;      // the column's value goes as a file object
inline constexpr u32 kFoLongChar = 0x200;  // the column's value goes as long character data

// SQLSetStmtAttr and SQLSetStmtOption.  value is the integer (in its width
// by the attribute table), the pointer, the descriptor handle (10010, 10011;
// null or the implicit one reverts to the implicit descriptor) or the text
// (2001: length bytes, up to a terminator inside them, or up to the
// terminator for a negative length).
//
// Asks the state machine first (function id 29 for 6, 7, -1, 10 and 12, 32
// for 1104, 35 for 1109, none for 2001, else 51).  A value that fails its
// check changes nothing and is refused: 5308 (out of range; a descriptor of
// another connection, or one that another statement took for the other
// role), 5312 (no such settable attribute), 5330, 5379, 5365 (an implicit
// descriptor for 10010 and 10011, other than the statement's own implicit
// one; 10012, 10013), 5355 (a name above 7 characters), 5371 (a null name),
// 5301 (the descriptor's user chain cannot grow); warning 96 for a value
// accepted in another form.  A descriptor-backed attribute returns the
// descriptor setter's refusal.  A server option returns 0 once the server
// accepts it, else its status (an error record in the statement's error
// area) or the transport's code (the connection is then lost).  Every code
// is recorded on the statement.  5104 for a bad handle.
DrvCode apiSetStmtAttr(Cmd* cmd, i32 attr, void* value, i32 length);

// SQLGetStmtAttr and SQLGetStmtOption.  Writes the answer to value: an
// integer in its width, a pointer or descriptor handle, a text bounded by
// bufLen (bufLen - 1 bytes and a terminator at most; nothing for bufLen below
// 1), or the bytes of a server answer bounded by bufLen; a cut answer gives
// warning 64.  1103 takes its capacity from the u32 at the start of value
// (5338 when it is below the answer).  *lenOut (when given) receives 0 for
// fixed-size answers and the length of variable ones (the full length of a
// server answer; for 2001 the characters written).
//
// Asks the state machine first (function id 27 for 14, 31 for 1105 and 1106,
// 33 for 1104, else 46).  5104 for a bad handle; 5371 for a null value; 5312,
// 5330 for attributes without an answer; 5114 for the plan before a plan
// exists; 5333 for 1102 without a current row; the descriptor getter's
// refusal; the server's status (nothing written) or the transport's code.
// Every code is recorded on the statement.
DrvCode apiGetStmtAttr(Cmd* cmd, i32 attr, void* value, i32 bufLen, i32* lenOut);

// Checks SQL_SPOS_FO's value: kind (kFoFile or kFoLongChar) plus a result
// column (low 8 bits).  5364 for another kind (details kind, column); 5303
// for a column outside 1..the IRD's COUNT (message argument ": 1 ~ count");
// 6150 for a column whose server data type is not FILE (14).  Each is
// recorded on the statement.  The statement holds no positioned-operation
// column table, so a column that passes is accepted (0) without being marked.
DrvCode SetFoParam(Cmd* cmd, u32 value);

// Sets statement attribute attr to value (as apiSetStmtAttr with length) on
// every statement of the DCB's ring, once around from its head.  Returns the
// largest code (0 for an empty ring); each statement records its own.
DrvCode apiSetConStmtOption(Dcb* dcb, i32 attr, void* value, i32 length);

// The ODBC 2 arguments of SQLSetScrollOptions as statement attributes.  The
// keyset size chooses the cursor type: 0 forward only, -1 keyset-driven, -2
// dynamic, -3 static (else 5357); the concurrency 1..4 (else 5308) must be
// one the cursor type allows (only the dynamic cursor, with 1 and 2; else
// 5330).  Then cursor type, concurrency and row array size (rowset) are set
// with apiSetStmtAttr in that order, stopping at the first code other than 0.
// The refusals are recorded on the statement; 5104 for a bad handle.
DrvCode apiSetScrollAttrs(Cmd* cmd, u16 concurrency, i64 keyset, u16 rowset);

}  // namespace qv
