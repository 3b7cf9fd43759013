// apiparam.h - parameter binding and the parameter sets of an execution.
//
// apiSetParam (SQLBindParameter, SQLSetParam) fills a parameter's binding
// record in the statement's APD and its record in the IPD.  Before an execute
// request apiparambuf turns the bound values into one parameter set (PRMBUF)
// in the server's formats, each value converted by apiparamcvt.h, and puts it
// into a parameter-set table (PRMBUFTBL, netrec.h) that goes with the request
// as it lies in memory.  The same builder lays out the column values of a
// positioned row (mode 1), one table entry per row.
//
// A PRMBUF is an index of n + 1 entries of 8 bytes, then the values:
//
//   entry   bytes  field
//   0       0-1    u16 0
//           2-3    u16 0
//           4-7    u32 index size, (n + 1) x 8
//   k       0-1    u16 value code of value k: a server data type code (the
//                  value is in that type's form), 13 NULL, 16 DEFAULT, 0xFFFE
//                  a long-data descriptor, 0x7F01 / 0x7F03 a server-mode
//                  binary value
//           2-3    u16 0
//           4-7    u32 end offset of value k from the start of the index
//
// Value k runs from entry k - 1's end offset to its own; NULL and DEFAULT
// take no bytes.  A PRMBUFTBL is {u32 count, u32 address word} and the
// entries, each {u32 index size, u32 data size, u32 ignored count, u32[3]
// address words}, the PRMBUF and the ignored-column list (one byte per
// ignored column, its 0-based position), the next entry at the next multiple
// of 4.  The address words are written as 0: no pointer goes on the wire.
//
// Everything a build allocates lives in the statement's execution memory,
// which every execute truncates to its mark.
#pragma once

#include "apidescrec.h"
#include "apihandle.h"
#include "utbase.h"

namespace qv {

inline constexpr int kMaxParams = 255;           // highest parameter number
inline constexpr i32 kRowTableCap = 61440;       // bytes of a positioned-row table
inline constexpr u16 kBoundInput = 1;            // APD bound flag: input
inline constexpr u16 kBoundOutputOnly = 2;       // output only
inline constexpr u16 kBoundInputOutput = 3;      // input and output
inline constexpr i64 kLenNullData = -1;          // SQL_NULL_DATA
inline constexpr i64 kLenDataAtExec = -2;        // SQL_DATA_AT_EXEC
inline constexpr i64 kLenNts = -3;               // SQL_NTS
inline constexpr i64 kLenDefaultParam = -5;      // SQL_DEFAULT_PARAM
inline constexpr i64 kLenColumnIgnore = -6;      // SQL_COLUMN_IGNORE
inline constexpr i64 kLenDataAtExecBase = -100;  // SQL_LEN_DATA_AT_EXEC_OFFSET

// The head of a parameter-set table; the entries follow.
struct PrmBufTbl {
    u32 count;      // parameter sets in the table
    u32 firstAddr;  // address word, 0
};

// What a positioned-row build (mode 1) reads and returns.
struct PrmRowTable {
    u16 op;            // in: the positioned operation, 2 UPDATE or 4 ADD
    i32 size;          // in: kRowTableCap starts a new table, -1 appends to table
    PrmBufTbl* table;  // in/out: the table
    u32 length;        // in/out: its bytes so far (rounded up to a multiple of 4)
    CmdPtr* mark;      // out: the pool of a new table
};

// SQLBindParameter and SQLSetParam [72; transitions 22].  Checks, in this
// order, each failure returned at once: 5104 (not a statement, error area
// untouched); 5329 (io type not 1, 2 or 4); 5303 (number 0 or above 255,
// argument text ": 1 ~ 255", posting function 72); 5371 (value and length
// pointers both null for a parameter that is not output only); for SQL type
// DECIMAL 5340 (negative digits) and 5319 (column size 0, above 17 or below
// the digits); interval C types 5317 for an ODBC 2 application, else 5330,
// interval SQL types 5318 or 5330; unsigned and big-integer C types 5330,
// other unknown C types 5317; SQL types BIT, BIGINT, VARBINARY 5330, others
// outside -7..12 5318; the state check; the IPD's COUNT raised to the
// number; 5314 for a value pointer not aligned for a 2- or 4-byte numeric C
// type; 5315 / 5328 for a pair the driver refuses or cannot convert; the
// binding-record chunk; the type setters; 5319 for a negative column size
// other than -1 or -4 on a long or file type (the records stay written).
// SQL_C_DEFAULT takes the SQL type's default C type; NUMERIC is taken as
// DECIMAL.  The binding record gets the C type, the buffer length, the
// element size (the bytes of the server form), the three pointers and their
// saved copies and the bound flag (1, 3, 2 for io types 1, 2, 4); the IPD
// record the SQL type, server data type code, length, precision, scale and
// parameter type.  The APD's COUNT rises to the number.
DrvCode apiSetParam(Cmd* cmd, u16 number, i16 cType, i16 sqlType, u64 columnSize, i16 digits,
                    void* value, i64* lengthPtr, i16 ioType, i64 bufLen);

// Makes the chunk of 32 binding records of the current APD that holds
// parameter index + 1 (fresh records: C type 99), from the statement's memory
// or an explicit APD's own.  0 or the heap's code (recorded).
DrvCode enlargeParmtbl(Cmd* cmd, u16 index);

// 1 when the statement's data-at-execution list exists, index is one of its
// entries and that entry is for parameter number; else 0.
int isParmNeedData(const Cmd* cmd, u16 number, i32 index);

// The same test on the positioned data-at-execution list of the statement's
// prefetch control block; 0 when there is no control block or no list.
int isColNeedData(const Cmd* cmd, u16 column, i32 index);

// Builds one parameter set.  Mode 0: the count parameters of the current APD
// with the IPD ipd (records is unused); the table (one entry) goes to
// cmd->prmSets and *tableLen gets its bytes.  Mode 1: the count column
// records (binding records whose srvType holds the column's code) of a
// positioned row, described by the statement's IRD, appended to row->table
// (or to a new table) with the ignored columns of an UPDATE listed; 5354 when
// the table would exceed 61440 bytes.
//
// A value is NULL (indicator -1), DEFAULT (length -5), data at execution
// (its entry of the statement's list: its collected bytes), ignored (-6, mode
// 1) or converted; a length word that is negative other than -3 (SQL_NTS),
// or a missing value, answers 5327.  An output-only parameter gets a slot of
// zero bytes sized by its element size (bounded by its buffer length).
// Returns 0, the highest warning (1..99) of a conversion, or the first error
// (recorded), which ends the build with nothing sent.
DrvCode apiparambuf(Cmd* cmd, u16 mode, i16 count, BindRec* records, Desc* ipd, PrmRowTable* row,
                    u32* tableLen);

}  // namespace qv
