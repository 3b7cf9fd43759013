// apidiag.h - reading diagnostics out of handle blocks.
//
// Record 1 of every handle is its error area; records 2, 3, ... of a
// connection or statement are the further records its server holds, fetched
// once per failure into the header's further-records array.  apiGetDiagField
// reads one field of a record or of the header, apiGetDiagRec SQLSTATE,
// native code and message at once, apiError walks the records for SQLError.
// A message is "[Tavrune] " and the catalogue text, followed on connections
// and statements by the message argument and, where asked for, the origin,
// line and details; it holds at most 511 characters.  For an application
// that runs under ODBC 2, SQLSTATEs are mapped to their ODBC 2 forms.
//
// The readers never clear or record an error: they read the error area.  The
// only things they write to a block are the further records with their count
// and all-fetched flag, the SQLError cursor (apiError), and the looked-up code
// in detail c of record 1 when that code's catalogue row redirects.
#pragma once

#include "apihandle.h"
#include "utbase.h"
#include "utheap.h"

namespace qv {

// Diagnostic field ids, the values of the ODBC SQL_DIAG_ identifiers.
enum : i16 {
    kDiagReturnCode = 1,            // i16: return class of the record's code
    kDiagNumber = 2,                // i32: record count
    kDiagRowCount = 3,              // i64 (SQLLEN): statements' row count
    kDiagSqlState = 4,              // text: SQLSTATE
    kDiagNative = 5,                // i32: native code
    kDiagMessageText = 6,           // text: the composed message
    kDiagDynamicFunction = 7,       // not supported
    kDiagClassOrigin = 8,           // text: "ISO 9075"
    kDiagSubclassOrigin = 9,        // text: "ISO 9075"
    kDiagConnectionName = 10,       // text: data source name of the connection
    kDiagServerName = 11,           // text: data source name of the connection
    kDiagDynamicFunctionCode = 12,  // not supported
    kDiagColumnNumber = -1247,      // not supported
    kDiagRowNumber = -1248,         // i64 (SQLLEN): -1 for record 1, else the row number
    kDiagCursorRowCount = -1249,    // not supported
};

inline constexpr u32 kDiagRecSize = sizeof(DiagRec);  // 116: one record of an ERRQ block
inline constexpr int kDiagMsgMax = 511;               // characters of a composed message

// Reads field `field` of record recNo (0: the header) of the block of handle
// kind `kind` (1 environment block, 2 DCB, 3 CMD, 4 descriptor).  Numbers are
// written through value in the field's type (when value is not null); texts
// follow the copy rule: bufLen below 0 gives 5308; with a value pointer and
// bufLen above 0 at most bufLen - 1 characters and a terminator are written;
// *lenOut (when given) gets the full length; a cut text gives 64, except that
// the connection and server names give no warning for bufLen 0.  Nothing is
// ever written into a zero-length buffer.  Results: 0, 64, 41 (no such
// record), 5370 (negative record number, or 0 for a record field), 5116 (row
// count or row number on a handle that is no statement, or a bad kind), 5330
// (unsupported field), 5308 (unknown field, bad buffer length, null value
// pointer for an origin), 5301, 8062 (a code without catalogue row), a state
// refusal of the row count, the invalid-handle codes 5102, 5103, 5104, 5115.
// A state refusal is returned without being recorded.
DrvCode apiGetDiagField(int kind, void* block, i16 recNo, i16 field, void* value, i16 bufLen,
                        i16* lenOut);

// SQLSTATE (6 bytes), native code and message of record recNo.  The outputs
// given are first set to "00000", 0, an empty message (only when bufLen is
// above 0) and length 0; then the three fields are read, the message with the
// caller's buffer.  Returns the first code other than 0 of the three reads.
DrvCode apiGetDiagRec(int kind, void* block, i16 recNo, char* sqlState, i32* native, char* msg,
                      i16 bufLen, i16* lenOut);

// The ODBC 2 walk of SQLError: reads the record at the SQLError cursor of the
// statement when one is given, else of the connection, else of the
// environment, and advances that cursor whatever the result.  Outputs are
// pre-filled as by apiGetDiagRec.  41 when no block is given or the cursor is
// 0 (no more records); 5104, 5103 or 5102 for a bad block.
DrvCode apiError(Env* env, Dcb* dcb, Cmd* cmd, char* sqlState, i32* native, char* msg, i16 bufLen,
                 i16* lenOut);

// Maps the ODBC 3 SQLSTATE odbc3 to its ODBC 2 form in odbc2 (6 bytes):
// one of 46 pairs, or the input itself (at most 5 characters) for any other.
// Always returns 0.
int utStateMap(const char* odbc3, char* odbc2);

// ---------------------------------------------------------------------------
// Further records from the server.

// What the server answered to a further-diagnostics request (request code
// 17) whose reply status was 0.
struct DiagReply {
    u32 count;        // further records the server announces (RMSG1 word at 40)
    u16 flags;        // RMSG1 flags; kReplyDiagnostics when an ERRQ block came
    const u8* block;  // the ERRQ block in host byte order; null when none came
    u32 blockLen;     // bytes of the block
};

// The byte length of an ERRQ block of count records in *len.  false when it
// would exceed the largest message the stream accepts (kNetMaxMessage), so
// that no such block is ever received.
bool errqBlockLen(u32 count, u32* len);

// Takes a reply into the header hdr: the record count grows by the reply's
// count, and the records of the ERRQ block become records 2, 3, ... in the
// further-records array, which is allocated again from the pool *mem of heap
// (level 3, replacing the pool) when it holds fewer than count records.
// recNo is the record the caller is about to read.  Returns 0, and sets the
// all-fetched flag, once the reply is taken; then 41 when the record count is
// below recNo.  Leaves the flag 0 and returns 41 when the record count is
// above 1 and no block came, or the heap's code when the array cannot be had.
// kNetInvRb (nothing changed) when the count would overflow the record
// count, or the block is not count * 116 bytes.
DrvCode takeFurtherDiag(Heap* heap, CmdPtr** mem, DiagHeader* hdr, const DiagReply& reply,
                        i32 recNo);

}  // namespace qv
