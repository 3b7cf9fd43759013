// odbctracetbl.h - the tables of the call trace: one row per traced function
// with the type and mode of each argument, the printed type names, and the
// maps from option, attribute and type values to their names.
//
// The rows are data only; odbctrace.cpp renders a record from them.
#pragma once

#include <cstddef>

#include "odbctrace.h"

namespace qv {

// Argument types.  A type's number indexes gbArgTypeNames; 17 to 38 are
// integers whose value is also named through a value-name map (traceMapOf).
enum TraceType : u8 {
    kTInt = 1,       // SQLINTEGER, "%ld"
    kTIntPtr,        // SQLINTEGER *; EXIT: the pointed 32 bits
    kTUInt,          // SQLUINTEGER, "%lu"
    kTUIntPtr,       // SQLUINTEGER *
    kTShort,         // SQLSMALLINT, the low 16 bits, "%d"
    kTShortPtr,      // SQLSMALLINT *
    kTUShort,        // SQLUSMALLINT, the low 16 bits, "%u"
    kTUShortPtr,     // SQLUSMALLINT *
    kTText,          // SQLCHAR *: a text with its length in the next argument
    kTPointer,       // SQLPOINTER, rendered through the associated argument
    kTHandle,        // SQLHANDLE
    kTHandlePtr,     // SQLHANDLE *; EXIT: the handle written there
    kTHenv,          // SQLHENV
    kTHdbc,          // SQLHDBC
    kTHstmt,         // SQLHSTMT
    kTHdesc,         // SQLHDESC
    kTHandleKind,    // 17: SQLSMALLINT handle kind
    kTConcurrency,   // 18 to 25: SQLUINTEGER attribute values
    kTCursorScroll,  //
    kTNoscan,        //
    kTOdbcVersion,   //
    kTRetrieveData,  //
    kTDumpPlan,      //
    kTNoCascade,     //
    kTBindType,      //
    kTAttr,          // 26: SQLINTEGER attribute
    kTFetchOrient,   // 27: SQLSMALLINT fetch orientation
    kTSetPosOp,      // 28: SQLUSMALLINT SQLSetPos operation
    kTBulkOp,        // 29: SQLSMALLINT bulk operation
    kTLockType,      // 30: SQLUSMALLINT lock type
    kTCType,         // 31: SQLSMALLINT C type
    kTSqlType,       // 32: SQLSMALLINT SQL type
    kTParamType,     // 33: SQLSMALLINT parameter type
    kTOjCaps,        // 34: SQLUINTEGER outer-join capabilities (bit mask)
    kTPosStmts,      // 35: SQLINTEGER positioned statements (bit mask)
    kTInfoType,      // 36: SQLUSMALLINT information type
    kTDiagField,     // 37: SQLSMALLINT diagnostic field
    kTCompletion,    // 38: SQLSMALLINT completion type
    kTLen,           // 39: SQLLEN, the 64-bit signed length of the 64-bit ABI
    kTLenPtr,        // 40: SQLLEN *; EXIT: the pointed 64 bits
    kTULen,          // 41: SQLULEN
    kTULenPtr,       // 42: SQLULEN *
    kTSecret,        // 43: SQLCHAR * of a password: its address only, never its text
    kTTypeCount
};

// Argument modes.
enum TraceMode : u8 {
    kMIn = 0,     // input: rendered at ENTER
    kMOut = 1,    // output: its address at ENTER, its value again at EXIT
    kMLen = 2,    // input: the length (or buffer length) of the argument before it
    kMState = 3,  // output of a SQLSTATE buffer: six bytes with the terminator
};

// One argument of a traced function.
struct TraceArg {
    u8 type;   // TraceType
    u8 isPtr;  // 1: a pointer to a value of type 17 to 38
    u8 mode;   // TraceMode
};

// One traced function.
struct TraceFunc {
    u16 id;                        // function id (SQL_API_ number)
    const char* name;              // function name, compared with the no-trace list
    u8 argc;                       // arguments, at most kTraceMaxArgs
    TraceArg args[kTraceMaxArgs];  // in the ODBC argument order
};

// The traced functions, searched in order by id; the first row of an id wins.
extern const TraceFunc gbFuncTable[];
extern const std::size_t kFuncTableRows;

// The printed name of each argument type, by type number (0 unused).
extern const char* const gbArgTypeNames[kTTypeCount];

// One row of a value-name map: a value, its name, and for the maps of
// attributes, information types, diagnostic fields and handle kinds the
// argument type by which a SQLPOINTER associated with that value is rendered
// (0 for none).
struct TraceName {
    i32 value;
    const char* name;
    u8 type;
};

// A value-name map, searched in row order (the first equal value wins), or
// a bit-mask map naming every row whose bits are set.
struct TraceMap {
    const TraceName* rows;
    std::size_t count;
    bool bitmask;
};

// The map of an argument type of 17 to 38, else null.
const TraceMap* traceMapOf(u8 type);

// The row of function id in gbFuncTable, or null.
const TraceFunc* traceFunc(u16 id);

}  // namespace qv
