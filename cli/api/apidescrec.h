// apidescrec.h - descriptor records.
//
// Every record starts with the same common part.  APD, ARD and explicit
// descriptors hold binding records, the IPD holds IPD records (both in up to
// eight chunks of 32, record n in chunk (n-1)/32 at slot (n-1)%32), and the IRD
// one array of IRD records for the columns of the current result.
//
// Lengths, indicators and pointers that hold application values have the
// 64-bit ODBC widths (SQLLEN, SQLULEN, pointers).
#pragma once

#include "apihandle.h"
#include "utbase.h"

namespace qv {

inline constexpr i16 kTypeDefault = 99;  // SQL_C_DEFAULT: type of a fresh record

// The common first part of every descriptor record.
struct RecCommon {
    i16 intervalCode;       // SQL_DESC_DATETIME_INTERVAL_CODE: 1 date, 2 time, 3 timestamp
    i16 intervalPrecision;  // SQL_DESC_DATETIME_INTERVAL_PRECISION
    i32 radix;              // SQL_DESC_NUM_PREC_RADIX: 0, 2 or 10
    i64 octetLength;        // SQL_DESC_OCTET_LENGTH (bound buffers: the buffer length)
    i16 conciseType;        // SQL_DESC_CONCISE_TYPE (date-time kept as 9, 10, 11)
    i16 type;               // SQL_DESC_TYPE: the concise type, or 9 for date-time
    i64 length;             // SQL_DESC_LENGTH (bound buffers: the element size)
    i16 precision;          // SQL_DESC_PRECISION
    i16 scale;              // SQL_DESC_SCALE
};

// Binding record of an APD, ARD or explicit descriptor.
struct BindRec {
    RecCommon c;
    void* value;           // buffer in use (moved per row in array operations)
    i64* indicator;        // indicator in use
    i64* lengthPtr;        // length in use
    i16 srvType;           // server data type code (positioned-operation columns)
    u16 bound;             // ARD: 1 bound; APD: 1 input, 2 output, 3 both; 0 not bound
    void* savedValue;      // SQL_DESC_DATA_PTR as the application set it
    i64* savedIndicator;   // SQL_DESC_INDICATOR_PTR
    i64* savedLength;      // SQL_DESC_OCTET_LENGTH_PTR
    i32 rowCap;            // entries in the three per-row arrays
    uintptr_t* rowValues;  // per-row value pointers (ARD and explicit)
    i64* rowConsumed;      // per-row bytes consumed (ARD and explicit)
    u16* rowStates;        // per-row states (ARD and explicit)
};

// Implementation parameter record.
struct IpdRec {
    RecCommon c;
    u16 flags;        // 1 nullable (from the server's parameter description)
    i16 srvType;      // server data type code
    i16 further;      // the parameter description's further word
    char name[18];    // SQL_DESC_NAME, NUL-padded, no terminator
    u16 unnamed;      // 1 once SQL_DESC_UNNAMED was set
    u16 paramType;    // SQL_DESC_PARAMETER_TYPE: 1 input, 2 input/output, 4 output
    i16 furtherCopy;  // a copy of the further word
};

// Implementation row record.
struct IrdRec {
    RecCommon c;
    u16 flags;         // 1 nullable, 2 auto-unique value
    i16 srvType;       // server data type code
    u32 srvLength;     // length in the server's description
    char colName[18];  // blank-padded, no terminator
    char baseName[18];
    char label[18];
    char schemaName[8];
    char tableName[18];
};

// Server parameter description of an IPD: the IPD record's layout up to its
// further word, filled from the description block.
struct SrvParam {
    RecCommon c;
    u16 flags;    // 1 nullable
    i16 srvType;  // server data type code
    i16 further;  // the parameter description's further word
};

// The binding record n (1..255) of an APD, ARD or explicit descriptor, or
// null when its chunk was never made.
inline BindRec* bindRecAt(Desc* d, int n) {
    if (n < 1 || n > kDescMaxRecs) return nullptr;
    BindRec* chunk = d->chunks[(n - 1) / kDescChunkRecs];
    return chunk == nullptr ? nullptr : &chunk[(n - 1) % kDescChunkRecs];
}

// The IPD record n (1..255), or null when its chunk was never made.
inline IpdRec* ipdRecAt(Desc* d, int n) {
    if (n < 1 || n > kDescMaxRecs) return nullptr;
    IpdRec* chunk = d->ipdChunks[(n - 1) / kDescChunkRecs];
    return chunk == nullptr ? nullptr : &chunk[(n - 1) % kDescChunkRecs];
}

}  // namespace qv
