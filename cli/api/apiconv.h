// apiconv.h - conversion of fetched values into the application's C types.
//
// A value of a fetched row lies in the row buffer as the server sent it: a
// value class (kValueChar ... kValueNull, netrec.h), a length and its bytes
// in host order.  The conversions turn it into the C type the application
// asked for and write it into the application's buffer, for bound columns
// during a fetch and for SQLGetData alike.
//
// The conversion for a (server data type, C type) pair is chosen once, as a
// CvtPlan: the fetch path makes one plan per bound column when the bindings
// and the result are known, then calls cvtRun (or fhDataTypeCvt, which also
// records the outcome) for every value; nothing is looked up and nothing is
// allocated per value.  A value whose class is not the one the server type
// promises (a NULL, or a peer that sends another class) is served by the
// cell of its own class, found by a switch.
//
// Character and binary values may be read in pieces: the caller keeps, per
// value, the bytes consumed so far and a state word (1 the value may still be
// read, 0 it was delivered whole), which the conversion advances.  Every other
// value is delivered whole in one call.
//
// Results are driver codes: 0; warnings 63 (fraction dropped from a floating
// value) and 64 (text or piece cut; also every zero-length buffer); 5002
// (value outside the target type, or text longer than the buffer where no
// piece is allowed); 5301 (a value whose length its class does not have, a
// long value of a type without long form); 5315 (conversion not allowed);
// 5317 (C type outside the table); 5328 (conversion the driver cannot do);
// 5330 (long values, which this layer does not read yet).
#pragma once

#include "apidescrec.h"
#include "apihandle.h"
#include "utbase.h"

namespace qv {

// C types (the ODBC SQL_C_ values; the .cpp checks them against <sqlext.h>).
enum : i16 {
    kCChar = 1,            // SQL_C_CHAR
    kCNumeric = 2,         // SQL_C_NUMERIC
    kCLong = 4,            // SQL_C_LONG
    kCShort = 5,           // SQL_C_SHORT
    kCFloat = 7,           // SQL_C_FLOAT
    kCDouble = 8,          // SQL_C_DOUBLE
    kCDate = 9,            // SQL_C_DATE
    kCTime = 10,           // SQL_C_TIME
    kCTimestamp = 11,      // SQL_C_TIMESTAMP
    kCTypeDate = 91,       // SQL_C_TYPE_DATE, taken as kCDate
    kCTypeTime = 92,       // SQL_C_TYPE_TIME, taken as kCTime
    kCTypeTimestamp = 93,  // SQL_C_TYPE_TIMESTAMP, taken as kCTimestamp
    kCDefault = 99,        // SQL_C_DEFAULT: by the server data type
    kCBinary = -2,         // SQL_C_BINARY
    kCFile = -6,           // SQL_C_TINYINT: the name of a client file
    kCBit = -7,            // SQL_C_BIT
    kCSShort = -15,        // SQL_C_SSHORT
    kCSLong = -16,         // SQL_C_SLONG
    kCUShort = -17,        // SQL_C_USHORT
    kCULong = -18,         // SQL_C_ULONG
    kCSBigint = -25,       // SQL_C_SBIGINT
    kCSTinyint = -26,      // SQL_C_STINYINT
    kCUBigint = -27,       // SQL_C_UBIGINT
    kCUTinyint = -28,      // SQL_C_UTINYINT
    kCArdType = -99,       // SQL_ARD_TYPE: the ARD record's type
};

// Driver codes of the conversions.

inline constexpr i64 kNullData = -1;  // length out of a NULL value (SQL_NULL_DATA)

// What a conversion reads from the connection and the statement; fixed while
// a result is read.
struct CvtEnv {
    u16 dateFmt;  // date output format id (utdate.h)
    u16 timeFmt;  // time output format id
    u8 trim;      // 1: character values lose their trailing blanks
};

// The connection's output formats, and trimming when the connection removes
// padding or the statement holds a catalog result.  Inline: every fetched
// value and SQLGetData call takes it.
inline CvtEnv cvtEnvOf(const Cmd* cmd) {
    const Dcb* dcb = cmd->dcb;
    CvtEnv env;
    env.dateFmt = dcb->dateOutFmt;
    env.timeFmt = dcb->timeOutFmt;
    env.trim = u8(dcb->removePadding != 0 || cmd->catalogResult != 0 ? 1 : 0);
    return env;
}

// One conversion call: the value, the target, the piece state and the
// outputs.  The caller fills the inputs; consumed and state point at the
// value's per-row entries (for a bound column during a fetch, entries reset
// to 0 just before).  The value bytes must lie in memory for len bytes;
// target must be writable for bufLen bytes (for the fixed-size C types, for
// the type's size) and may be unaligned.
struct CvtCall {
    const CvtEnv* env;  // formats and trimming
    const u8* value;    // first byte of the value (not advanced by earlier pieces)
    u32 len;            // bytes of the value
    u8 cls;             // value class of the value (kValue..., netrec.h)
    void* target;       // the application's buffer
    i64 bufLen;         // its size in bytes (negative taken as 0)
    i64* consumed;      // in/out: bytes of the value delivered by earlier pieces
    u16* state;         // in/out: set to 0 when the value has been delivered
    i64 length;         // out: length of the value or piece, or kNullData
    u32 detail[3];      // out: details of a failure, for the error area
};

// A cell of the conversion table.  Returns the code; fills length and, on
// failure, detail.
using CvtFn = DrvCode (*)(CvtCall& call);

// The conversion chosen for one column and C type.
struct CvtPlan {
    CvtFn fn;      // cell for values of class cls
    CvtFn nullFn;  // cell for NULL values
    i16 srvType;   // the column's server data type code
    i16 cType;     // the C type after SQL_C_DEFAULT and the 9x codes were resolved
    u8 cls;        // the value class the server type's values come in
};

// True for the C types whose buffers have a fixed size (the SHORT and LONG
// forms, FLOAT, DOUBLE, DATE, TIME, TIMESTAMP, NUMERIC): no buffer length is
// read for them.
bool cvtFixedSize(i16 cType);

// True for the C types of the table's rows, which take NULL values: the
// fixed-size ones, CHAR, BINARY and the client-file type.
bool cvtTableType(i16 cType);

// The C type SQL_C_DEFAULT stands for, by server data type code (and, for
// INTEGER and FLOAT, the server length): INTEGER LONG (length 4) or SHORT;
// BINARY, OID, LONGVARBINARY, FILE BINARY; CHAR, VARCHAR, DECIMAL,
// LONGVARCHAR CHAR; FLOAT DOUBLE (length 8) or FLOAT; TIMESTAMP, DATE, TIME
// their structures; any other code kCDefault, which no cell takes (5317).
i16 cvtDefaultCType(i16 srvType, u32 srvLength);

// The cell for a value of class cls of a column of server data type srvType
// into cType (already resolved: no kCDefault for a known server type, no 9x
// codes).  Never null: impossible pairs give a cell that answers their code.
CvtFn cvtSelect(i16 srvType, u8 cls, i16 cType);

// Makes the plan for values of the IRD record's column into cType (which may
// be kCDefault or one of the 9x codes).
void cvtPlan(const IrdRec& ird, i16 cType, CvtPlan* plan);

// Converts one value by the plan: sets call.length to 0 and the details to
// 0, then runs the plan's cell for the value's class.  Records nothing.
DrvCode cvtRun(const CvtPlan& plan, CvtCall& call);

// cvtRun, and a non-zero result (warnings included) recorded in the
// statement's error area with the call's details.
DrvCode fhDataTypeCvt(Cmd* cmd, const CvtPlan& plan, CvtCall& call);

}  // namespace qv
