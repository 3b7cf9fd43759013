// apidescfield.h - descriptor fields: the access table, the field getter and
// setter, and the rules that keep a record's type fields consistent.
//
// Record n of a descriptor is its binding record, IPD record or IRD record n
// (apidescrec.h).  A record within SQL_DESC_COUNT whose chunk was never made
// reads as a fresh record; a write makes its chunk first.
#pragma once

#include "apidescrec.h"
#include "apihandle.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

// Descriptor field ids (the values of the ODBC SQL_DESC_... names).
enum : i16 {
    kDescConciseType = 2,
    kDescDisplaySize = 6,
    kDescUnsigned = 8,
    kDescFixedPrecScale = 9,
    kDescUpdatable = 10,
    kDescAutoUnique = 11,
    kDescCaseSensitive = 12,
    kDescSearchable = 13,
    kDescTypeName = 14,
    kDescTableName = 15,
    kDescSchemaName = 16,
    kDescCatalogName = 17,
    kDescLabel = 18,
    kDescArraySize = 20,
    kDescArrayStatusPtr = 21,
    kDescBaseColumnName = 22,
    kDescBaseTableName = 23,
    kDescBindOffsetPtr = 24,
    kDescBindType = 25,
    kDescIntervalPrecision = 26,
    kDescLiteralPrefix = 27,
    kDescLiteralSuffix = 28,
    kDescLocalTypeName = 29,
    kDescNumPrecRadix = 32,
    kDescParameterType = 33,
    kDescRowsProcessedPtr = 34,
    kDescCount = 1001,
    kDescType = 1002,
    kDescLength = 1003,
    kDescOctetLengthPtr = 1004,
    kDescPrecision = 1005,
    kDescScale = 1006,
    kDescIntervalCode = 1007,
    kDescNullable = 1008,
    kDescIndicatorPtr = 1009,
    kDescDataPtr = 1010,
    kDescName = 1011,
    kDescUnnamed = 1012,
    kDescOctetLength = 1013,
    kDescAllocType = 1099,
};

// Whether field is one of the text fields whose reads check the buffer
// length (on an IRD: the names, type names and literal affixes).
bool descTextField(u16 kind, i16 field);

// The row of gbDescField for a field id, or 99 when it has none.
int utFieldMap(i16 field);

// Whether a descriptor of the kind may read (mode 1) or write (mode 2) the
// field: 0, 5308 (mode or kind not valid), 5312 (no row), 5369 (not allowed).
DrvCode ChkDescRW(u16 kind, i16 field, int mode);

// SQLGetDescField.  Reads field of record n (header fields ignore n) into
// value (null: not written).  Numbers are written in the width the attribute
// table (attrtbl.h, scopes desc and descRec) gives the field: 2 bytes for the
// SQLSMALLINT fields, 4 for the SQLINTEGER ones (SQL_DESC_BIND_TYPE among
// them), 8 for SQLLEN and SQLULEN lengths and for pointers; bufLen is then
// ignored.  A text is written whole with its terminator when it fits in
// bufLen - 1 bytes, else cut to bufLen - 1 bytes and a terminator with
// warning 64 and *outLen = bufLen (a bufLen of 0 writes nothing; SQL_NTS,
// where accepted, writes nothing).  *outLen (when given) receives the size
// (text length, 2, 4 or 8) for codes 0 and 64.  A record within the COUNT
// whose chunk was never made reads as a fresh record.
//
// 5115 for a bad handle; the access refusal of ChkDescRW; 5313 (state); 5370
// for a record below 1; 62 for one above the COUNT; 5327 for a negative
// bufLen of a text field (SQL_NTS is accepted for the type names and the IRD
// name); 5369, 5312, 5301 for fields without an answer.  Every code other
// than 0 is recorded on the descriptor.
DrvCode apiGetDescField(Desc* d, i16 n, i16 field, void* value, i32 bufLen, i32* outLen);

// apiGetDescField for a numeric field: the value sign-extended to 64 bits
// from the width the getter wrote.
DrvCode getDescNumber(Desc* d, i16 n, i16 field, i64* out);

// SQLSetDescField.  value is the integer or pointer (for SQL_DESC_NAME the
// text, of length bytes or up to its terminator under SQL_NTS).
//
// Header fields (20, 21, 24, 25, 34, 1001) ignore n: SQL_DESC_ARRAY_SIZE 0
// gives 5308 and an APD's other than 1 5330; SQL_DESC_BIND_TYPE outside
// 0..2^32-1 gives 5308; SQL_DESC_COUNT outside 0..255 gives 5370; a lower
// COUNT clears the records above it, a higher one makes records.
//
// Record fields need 1 <= n <= 255 (5370).  The value is checked first,
// against the record as it stands (a fresh one when it was never made); a
// refusal changes nothing.  An accepted value raises the COUNT to n, makes
// the record's chunk when it is missing and is stored:
//   2, 1002   the type setters (utSetSqlType on an IPD record, whose server
//             data type code then follows its concise type; utSetCType on a
//             binding record), refusing the ODBC 2 date-time codes;
//   1003, 1013 stored; 1007, 26: 0..32767 (5308); 32: 0, 2 or 10 (negative
//             5308, else 5366); 1005: 0..32767, at most 17 on a DECIMAL, -1
//             and -4 only on the long and binary types (5319); 1006: a
//             16-bit value, not negative on a DECIMAL (5340);
//   1004, 1009 the saved pointer and the pointer in use;
//   1010      ARD and explicit descriptors not yet taken: a pointer binds the
//             record, null unbinds it (the COUNT falls to the highest bound
//             record below when n was the COUNT); APD: stored; IPD: nothing
//             stored, the COUNT stays.  Then the record's consistency check
//             (utChkType: 5368, 5301);
//   1011      IPD name: null 5366, a negative length other than SQL_NTS
//             5327; above 18 characters cut to 18 with warning 64;
//   1012      only 1 (5366); 33: 1, 2 or 4 (5329); 19, 30: 5312.
//
// 5115 for a bad handle; 5313 (state); 5367 for any refused field of an IRD,
// else the access refusal; heap codes when records cannot be made.  Every
// code other than 0 is recorded on the descriptor with the field, value and
// length as details.
DrvCode apiSetDescField(Desc* d, i16 n, i16 field, intptr_t value, i32 length);

// Makes the missing chunks for record index + 1 of a descriptor: every chunk
// up to it for an IPD, the chunk holding it for the others.  Chunks come from
// the owning statement's memory, an explicit descriptor's from its own; their
// records are fresh (types SQL_C_DEFAULT, an IPD record's parameter type
// input, a binding record of any kind but the APD with one-element per-row
// arrays).  Returns 0 or a heap code (recorded on the descriptor).
DrvCode enlargeRectbl(Desc* d, int index);

// Makes records first..last fresh: every IPD record, and each bound binding
// record, which keeps its per-row arrays (zeroed) and their capacity.
// Unbound binding records and missing chunks are left alone.
void unsetRec(Desc* d, int first, int last);

// The type setters of one record (field 2 or 1002).  refuseOld: field 2
// refuses the ODBC 2 date-time codes 9, 10, 11 (5368).  utSetSqlType for SQL
// types (5318 unknown), utSetCType for C types (5317), DescSetSqlType like
// utSetSqlType without the refusal (5317); all: 5330, 5373.  A refusal leaves
// the record as it was.
DrvCode utSetSqlType(RecCommon* r, i16 field, i16 value, bool refuseOld);
DrvCode utSetCType(RecCommon* r, i16 field, i16 value, bool refuseOld);
DrvCode DescSetSqlType(RecCommon* r, i16 field, i16 value);

// The consistency check of a record's type fields: a date-time concise type
// (9, 10, 11) needs type 9 and its own interval code (1, 2, 3); the concise
// types -18, -17, -16, -15, -7, -6, -4, -3, -2, -1, 1 to 8, 12 and 99 need
// type equal to the concise type and interval code 0.  0, 5368 for an
// inconsistent record, 5301 for another concise type.
DrvCode utChkType(const RecCommon& r);

}  // namespace qv
