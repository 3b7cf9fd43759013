// apiresult.h - result description and column binding.
//
// The server describes every result column and parameter marker of a
// prepared statement in a description block (netrec.h), which a prepare or
// execute-direct reply carries.  takeDesBlock turns it into the statement's
// IRD records and IPD server parameter descriptions; the operations here read
// them back (SQLNumResultCols, SQLDescribeCol, SQLColAttribute(s),
// SQLNumParams, SQLDescribeParam) or bind result columns into the ARD
// (SQLBindCol), and close or cancel a statement (SQLCancel, SQLCloseCursor,
// SQLSetScrollOptions).
//
// The fixed tables relating server data type codes, SQL types and C types are
// reached through lookups that check their index: an SQL type outside -7..12
// has no row.
//
// Every operation over a statement first checks its tag (5104 without
// touching the error area), empties the error area, asks the state machine
// and ends with NextState, as each comment says; an output pointer that is
// null is not written.
#pragma once

#include "apidescrec.h"
#include "apihandle.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

// Server data type codes.
enum : i16 {
    kSdtInteger = 0,
    kSdtBinary = 1,
    kSdtChar = 2,
    kSdtVarchar = 3,
    kSdtFloat = 4,
    kSdtDecimal = 5,
    kSdtOid = 6,
    kSdtTimestamp = 7,
    kSdtDate = 8,
    kSdtMoney = 9,
    kSdtLongVarchar = 10,
    kSdtLongVarbinary = 11,
    kSdtTime = 12,
    kSdtUnknown = 13,
    kSdtFile = 14,
    kSdtSerial = 15,
};

inline constexpr int kMaxResultColumns = 256;  // columns a description may have
inline constexpr int kMaxBindColumn = 252;     // highest column SQLBindCol accepts

// ---------------------------------------------------------------------------
// Type tables.  Each lookup answers false (and writes nothing) for an SQL
// type outside -7..12.

// The server data type code an SQL type is given as (gbSql2sdt); false also
// for SQL type 0, which has none.
bool sql2sdt(i16 sqlType, i16* code);

// The cell of gbSqlCSql for an SQL type and a C type: 1 the conversion is
// done, 2 the driver cannot do it, 0 it is not allowed.  -1 for an SQL type
// without a row.
int sqlCSql(i16 sqlType, i16 cType);

// The column of gbSqlCSql a C type selects: 0 character (and any type not
// named), 1 LONG, SHORT and their signed forms, 2 FLOAT, DOUBLE, 3 BINARY,
// 4 DATE, 5 TIME, 6 TIMESTAMP, 7 TINYINT, 8 NUMERIC, 9 BIT.
int cTypeClass(i16 cType);

// A row of gbTypemap: the row of gbTPDATA (-1 none), a column size read by
// nothing, the display size and the octet length (-1 undefined, 2147483647
// without limit).
struct TypemapRow {
    i32 tpdataRow;    // row of gbTPDATA for prefix, suffix and searchability
    i32 columnSize;   // read by nothing
    i32 displaySize;  // SQL_DESC_DISPLAY_SIZE
    i32 octetLength;  // SQL_DESC_OCTET_LENGTH
};
const TypemapRow* typemapRow(i16 sqlType);

// The default C type of an SQL type (gbSql2sqlc).
bool sql2sqlc(i16 sqlType, i32* cType);

// Turns a server description into an SQL type, column size and decimal
// digits (the connection's long-value size and file-object type serve codes
// 10, 11 and 14).  Returns 0, or 5301 for a code outside 0..15 (nothing
// written).
DrvCode tcSdt2Sql(Dcb* dcb, i16 code, i32 length, i32 precision, i16 scale, i16* sqlType,
                  u32* columnSize, i16* digits);

// ---------------------------------------------------------------------------
// The description block.

// Takes apart the received description block of len bytes at block, which is
// in host order and lives in the statement's execution memory (the statement
// keeps pointers into it): checks every count and offset against len; sets
// the IRD's COUNT to the column count and fills one array of IRD records
// (made in the execution memory) from the column descriptions; sets the IPD's
// server parameter count and fills its array of server parameter
// descriptions likewise; when populateIpd, sets the IPD's COUNT to the
// parameter count and makes the IPD records from them; keeps the counts and
// pointers of arrays 3 and 4.  The IRD and IPD are the statement's current
// ones (cmd->ird, cmd->ipd).
//
// Returns 0; 21527 (recorded on the statement) for a block that does not hold
// what its counts say, which the caller handles as a protocol failure
// (connection lost); 6533 for more than 256 columns; a heap code; a code of
// setting the IPD's COUNT (5370 for more than 255 parameters).  On failure the
// IRD's COUNT and the IPD's server parameter count are left 0.
DrvCode takeDesBlock(Cmd* cmd, void* block, u32 len, bool populateIpd);

// Forgets the statement's description: IRD COUNT and record array, the IPD's
// server parameter count and descriptions, arrays 3 and 4.  The memory they
// lived in is the caller's to release.
void clearDescription(Cmd* cmd);

// ---------------------------------------------------------------------------
// Statement operations (function ids for CheckState and NextState in
// brackets).

// SQLNumResultCols [18]: *count := the IRD's COUNT.
DrvCode apiDescColNum(Cmd* cmd, i16* count);

// SQLDescribeCol [8].  name receives the column name without trailing blanks,
// cut to bufLen - 1 characters and terminated (warning 64 when cut); nameLen
// the full length.  5327 for a negative bufLen and 5302 for a column outside
// 1..COUNT, both without NextState.
DrvCode apiDescCol(Cmd* cmd, u16 column, char* name, i16 bufLen, i16* nameLen, i16* sqlType,
                   u64* columnSize, i16* digits, i16* nullable);

// SQLColAttribute and SQLColAttributes [36 for the count 1001, else 6]: the
// field through the IRD's descriptor getter.  ODBC 2 field ids 0..7 are
// mapped first.  Strings go to buf (bufLen bytes) with their length in
// *strLen; numbers to *number.  5327, 5369 (unknown field, without
// NextState), 5370 (column outside the description), 5301, warning 64.
DrvCode apiColAttribute(Cmd* cmd, u16 column, u16 field, void* buf, i16 bufLen, i16* strLen,
                        i64* number);

// SQLNumParams [63]: *count := the IPD's server parameter count.
DrvCode apiDescParamNum(Cmd* cmd, i16* count);

// SQLDescribeParam [58].  When the APD's COUNT is 0 the IPD records are first
// made from the server parameter descriptions.  5303 for a parameter outside
// 1..the IPD's COUNT (without NextState); the getter's codes.
DrvCode apiDescParam(Cmd* cmd, u16 param, i16* sqlType, u64* size, i16* digits, i16* nullable);

// SQLBindCol [4]: binds (value not null) or unbinds (value null) column
// 1..252 into the current ARD.  ind serves as indicator and length pointer.
// 5302, 5330, 5317, 5327 before the state check and without NextState.
DrvCode apiBindCol(Cmd* cmd, u16 column, i16 cType, void* value, i64 bufLen, i64* ind);

// Makes the chunk of 32 binding records of the current ARD that holds record
// index + 1 (every record fresh: C type 99, row capacity 1 and one-element
// per-row arrays).  The chunk comes from the ARD's own memory when it is an
// explicit descriptor, else from the statement memory.  Returns 0 or a heap
// code (recorded on the statement).
DrvCode enlargeBindtbl(Cmd* cmd, u16 index);

// SQLCancel [5]: cancels pending data at execution, or closes an ODBC 2
// application's open cursor.
DrvCode apiCancel(Cmd* cmd);

// SQLCloseCursor [1003]: closes the cursor.
DrvCode apiCloseCursor(Cmd* cmd);

// SQLSetScrollOptions for an ODBC 2 application [69]: only concurrency 2
// (lock) with keyset size -3 (static) and a rowset size above 0; the rowset
// size becomes statement option 9 (SQL_ROWSET_SIZE), whose code is the
// result.  5308, 5330; the code is recorded on the statement and NextState
// runs in every case.
DrvCode apiSetScrollOptions(Cmd* cmd, u16 concurrency, i64 keyset, u16 rowset);

// Copies the server descriptions of a checked description block into the
// IRD's records (its COUNT of them, from the column descriptions) or the
// IPD's server parameter descriptions (its server parameter count of them):
// server code, length, precision, flags and the names or further word, then
// the SQL type, sizes and octet length by tcSdt2Sql.  The records must exist
// and the counts must not exceed the block's.  Returns 0, 5301 (an unknown
// server code) or a type setter's code.
DrvCode utCpIDRec(Desc* d, const DesBlock& des);

// Makes IPD records 1..server parameter count (at most its COUNT, whose
// chunks exist) from the server parameter descriptions: common part, flags,
// server code, further word and its copy, parameter type input.
void utCpIPDInfo(Desc* ipd);

}  // namespace qv
