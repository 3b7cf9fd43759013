// apigetdata.h - SQLGetData: one value of the current row of a fetched
// rowset, converted into the application's C type, in pieces for character
// and binary values longer than the buffer.
//
// The fetch delivers the rows; for every column that is not bound it leaves,
// in the ARD's binding record, per row of the rowset, the bytes consumed (0)
// and the state word (1: the value may still be read).  apiGetData finds the
// value through the prefetch control block (rowValueAt), converts it with
// the conversion table (apiconv.h), and advances the consumed count and the
// state, so that a value read whole answers 62 afterwards.
#pragma once

#include "apihandle.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

// Driver codes of SQLGetData.

inline constexpr u16 kRowDeleted = 1;  // row status of a deleted row (SQL_ROW_DELETED)

// One value of a fetched row as it lies in the row buffer.
using RowValue = PfhValue;

// The accessor between the fetch and SQLGetData: the value of column (1..the
// control block's column count) in rowset row (1-based) of the statement's
// prefetch control block.  The fetch keeps, per rowset row, where the row
// starts (PrefetchCtl::rowPtrs); for the blocks with an offset table per row
// (kinds 6 and 7) that is the row's table, from which the value's class,
// length and bytes follow (value i from the end offset of value i - 1, the
// first from 2 x columns, to its own), read through the row's table reader
// (PfhRowTable) within the rows the buffer holds.  Returns true and fills
// *out; false when there is no such row or column, the block kind keeps no
// table per row, or the value does not lie within the rows held.
bool rowValueAt(const Cmd* cmd, u16 column, u16 row, RowValue* out);

// SQLGetData [function id 43]: the value of column (1-based) of the current
// row (the control block's current row of the rowset) into target as cType,
// bufLen bytes, its length or kNullData through *lenOut when lenOut is given
// (for results up to 99).  For an ODBC 3 application cType -99 stands for the
// ARD record's C type; 91, 92, 93 are taken as 9, 10, 11.
//
// Returns 0, 64 (a piece or text cut, more may follow), 63, 62 (the value was
// delivered whole already, or no row was fetched), or an error, recorded on
// the statement: 5104 (not a statement, nothing recorded); 5330 (interval C
// types and BIT, STINYINT, UTINYINT, SBIGINT, UBIGINT); 5317 (other unknown C
// types); 5371 (null target); 5327 (negative bufLen for a C type of
// variable size); those before the state check and without NextState; then
// CheckState's refusal; 5302 (column outside 1..the IRD's COUNT), 5341
// (the column is bound), 62, 5363 (current row deleted), without NextState;
// the conversion's codes (apiconv.h), with NextState.
DrvCode apiGetData(Cmd* cmd, u16 column, i16 cType, void* target, i64 bufLen, i64* lenOut);

}  // namespace qv
