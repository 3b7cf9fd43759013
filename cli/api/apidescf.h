// apidescf.h - descriptor fields: the access table, the field getter and
// setter, the rules that keep a record's type fields consistent, and the
// copying of the server's descriptions into IRD and IPD records.
//
// Record n of a descriptor is its binding record, IPD record or IRD record n
// (apidesc.h).  A record within SQL_DESC_COUNT whose chunk was never made is
// read as a fresh record and never written through.
#pragma once

#include "apidesc.h"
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
// value (null: not written; text bounded by bufLen with a terminator; u16,
// u32, 64-bit lengths and pointers in their widths) and its size into
// *outLen for codes 0 and 64.  5115; the access refusal; 5313; 5370 for a
// record below 1; 62 for one above the COUNT; 5327, 5301, 5312, 5369;
// warning 64 for cut text.  Every code other than 0 is recorded on the
// descriptor.
DrvCode apiGetDescField(Desc* d, i16 n, i16 field, void* value, i32 bufLen, i32* outLen);

// apiGetDescField for a numeric field: the value sign-extended to 64 bits
// from the width the getter wrote.
DrvCode getDescNumber(Desc* d, i16 n, i16 field, i64* out);

// SQLSetDescField for the header fields (20, 21, 24, 25, 34 and the COUNT
// 1001; value is the integer or pointer).  5115; 5313; 5367 (an IRD); the
// access refusal; 5308, 5330, 5370; heap codes.  Record fields are not handled
// by this writer: 5301.  Every refusal is recorded on the descriptor.
DrvCode apiSetDescField(Desc* d, i16 n, i16 field, intptr_t value, i32 length);

// Makes the missing chunks for record index + 1 of a descriptor: every chunk
// up to it for an IPD, the chunk holding it for the others.  Chunks come from
// the owning statement's memory, an explicit descriptor's from its own.
// Returns 0 or a heap code (recorded on the descriptor).
DrvCode enlargeRectbl(Desc* d, int index);

// Clears records first..last (IPD records zero-filled; bound binding records
// made fresh, an ARD's keeping its per-row arrays).  Missing chunks skipped.
void unsetRec(Desc* d, int first, int last);

// The type setters of one record (field 2 or 1002).  refuseOld: field 2
// refuses the ODBC 2 date-time codes 9, 10, 11 (5368).  utSetSqlType for SQL
// types (5318 unknown), utSetCType for C types (5317), DescSetSqlType like
// utSetSqlType without the refusal (5317); all: 5330, 5373.
DrvCode utSetSqlType(RecCommon* r, i16 field, i16 value, bool refuseOld);
DrvCode utSetCType(RecCommon* r, i16 field, i16 value, bool refuseOld);
DrvCode DescSetSqlType(RecCommon* r, i16 field, i16 value);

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
