// apiresult.cpp - result description and column binding (see apiresult.h):
// the type tables, the description block and its copying into IRD and IPD records, and the
// statement operations that describe columns and parameters, bind columns, cancel and close.
#include "apiresult.h"

#include <cstring>

#include "apialloc.h"
#include "apidescfield.h"
#include "apierr.h"
#include "apistate.h"
#include "apistattr.h"
#include "utheap.h"
#include "utstr.h"

namespace qv {
namespace {

// Functions such as apiDescCol and apiBindCol declare a local kOrigin of their own, which hides
// this one inside their bodies.
constexpr const char* kOrigin = "cli/api/apiresult";

constexpr int kSqlTypeMin = -7;   // lowest SQL type with a row in the tables
// Changing this or kSqlTypeMin means reworking gbSql2sdt, gbSqlCSql, gbTypemap and gbSql2sqlc
// together, since sqlRow's range check is what guards the index into them.
constexpr int kSqlTypeRows = 20;  // rows: SQL types -7..12

// The row of an SQL type in the tables indexed by SQL type, or -1.
int sqlRow(i16 sqlType) {
    // Type -7 gives row 0 and type 12 gives row 19. Type 13 gives 20 and is refused, as are the
    // ODBC 3 date-time types 91 to 93, so callers must hand in the 9 to 11 forms.
    const int row = sqlType - kSqlTypeMin;
    return row >= 0 && row < kSqlTypeRows ? row : -1;
}

// gbSdt2sql: the SQL type of each server data type code where no rule of
// tcSdt2Sql applies.
constexpr i16 gbSdt2sql[16] = {4, -2, 1, 12, 6, 3, -2, 11, 9, -2, -1, -4, 10, 13, -6, 4};

// gbSql2sdt: the server data type code of each SQL type -7..12 (-1 none).
constexpr i16 gbSql2sdt[kSqlTypeRows] = {1, 14, 1, 11, 1, 1, 10, -1, 2, 5,
                                         5, 0,  0, 4,  4, 4, 8,  12, 7, 3};

// gbSqlCSql: by SQL type -7..12 and C-type class (character, integer,
// floating point, binary, date, time, timestamp, tinyint, numeric, bit): 1
// done, 2 the driver cannot do it, 0 not allowed.
constexpr i8 gbSqlCSql[kSqlTypeRows][10] = {
    {2, 2, 2, 2, 0, 0, 0, 0, 0, 2},  // -7
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // -6
    {2, 2, 2, 2, 0, 0, 0, 0, 0, 2},  // -5
    {1, 0, 0, 1, 0, 0, 0, 1, 0, 0},  // -4
    {2, 0, 0, 2, 0, 0, 0, 0, 0, 0},  // -3
    {1, 0, 0, 1, 0, 0, 0, 0, 0, 0},  // -2
    {1, 2, 2, 2, 2, 2, 2, 1, 0, 2},  // -1
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 0
    {1, 2, 2, 2, 1, 1, 1, 0, 0, 2},  // 1
    {2, 2, 2, 2, 0, 0, 0, 0, 0, 2},  // 2
    {1, 1, 1, 2, 0, 0, 0, 0, 1, 1},  // 3
    {1, 1, 1, 2, 0, 0, 0, 0, 0, 1},  // 4
    {1, 1, 1, 2, 0, 0, 0, 0, 0, 1},  // 5
    {1, 1, 1, 2, 0, 0, 0, 0, 0, 1},  // 6
    {1, 1, 1, 2, 0, 0, 0, 0, 0, 1},  // 7
    {1, 1, 1, 2, 0, 0, 0, 0, 0, 1},  // 8
    {1, 0, 0, 2, 1, 0, 1, 0, 0, 0},  // 9
    {1, 0, 0, 2, 0, 1, 1, 0, 0, 0},  // 10
    {1, 0, 0, 2, 1, 1, 1, 0, 0, 0},  // 11
    {1, 2, 2, 2, 2, 2, 2, 0, 0, 2},  // 12
};

// gbTypemap: by SQL type -7..12.
constexpr TypemapRow gbTypemap[kSqlTypeRows] = {
    {-1, -1, -1, -1},                         // -7
    {12, 80, 2147483647, 2147483647},         // -6
    {-1, -1, -1, -1},                         // -5
    {8, 2147483647, 2147483647, 2147483647},  // -4
    {-1, -1, -1, -1},                         // -3
    {7, -1, -1, -1},                          // -2
    {6, 2147483647, 2147483647, 2147483647},  // -1
    {-1, -1, -1, -1},                         // 0
    {0, -1, -1, -1},                          // 1
    {-1, -1, -1, -1},                         // 2
    {13, -1, 19, 19},                         // 3
    {1, 10, 11, 4},                           // 4
    {2, 5, 6, 2},                             // 5
    {-1, -1, -1, -1},                         // 6
    {3, 7, 13, 4},                            // 7
    {4, 15, 22, 8},                           // 8
    {10, 10, 10, 6},                          // 9
    {11, 8, 8, 6},                            // 10
    {14, 29, 29, 16},                         // 11
    {5, -1, -1, -1},                          // 12
};

// gbSql2sqlc: the default C type of each SQL type -7..12.
constexpr i32 gbSql2sqlc[kSqlTypeRows] = {-7, 1, 1, -2, -2, -2, 1, 0,  1,  1,
                                          1,  4, 5, 8,  7,  8,  9, 10, 11, 1};

}  // namespace

int cTypeClass(i16 cType) {
    switch (cType) {
        case 4:    // SQL_C_LONG
        case -16:  // SQL_C_SLONG
        case 5:    // SQL_C_SHORT
        case -15:  // SQL_C_SSHORT
            return 1;
        case 7:  // SQL_C_FLOAT
        case 8:  // SQL_C_DOUBLE
            return 2;
        case -2:  // SQL_C_BINARY
            return 3;
        case 9:  // SQL_C_DATE
            return 4;
        case 10:  // SQL_C_TIME
            return 5;
        case 11:  // SQL_C_TIMESTAMP
            return 6;
        case -6:  // SQL_C_TINYINT
            return 7;
        case 2:  // SQL_C_NUMERIC
            return 8;
        case -7:  // SQL_C_BIT
            return 9;
        default:
            return 0;
    }
}

namespace {

// Whether the statement's environment is an ODBC 3 application's.
bool odbc3(const Cmd* cmd) {
    // A connection without an environment counts as ODBC 2, so its callers see date-time types 9
    // to 11.
    return cmd->dcb->env != nullptr && cmd->dcb->env->odbcVersion == 3;
}

// The ODBC 2 codes of the date-time types.
i16 odbc2Type(i16 t) {
    // 91 becomes 9, 92 becomes 10 and 93 becomes 11; a type already in ODBC 2 form passes
    // unchanged, so applying this twice does no harm.
    return t >= 91 && t <= 93 ? static_cast<i16>(t - 82) : t;
}

// Copies text of len characters into buf of bufLen bytes: whole with its
// terminator when it fits, else cut to bufLen - 1 characters and terminated
// (nothing written for bufLen 0).  Returns true when it was cut.
bool copyCut(char* buf, i64 bufLen, const char* text, size_t len) {
    // The comparison is signed so that bufLen 0 gives -1 rather than wrapping to a huge size. With
    // 5 characters, bufLen 6 takes the whole text, while bufLen 5 takes 4 characters and the
    // terminator. With bufLen 0 even an empty text counts as cut, because its terminator has no
    // room.
    if (static_cast<i64>(len) <= bufLen - 1) {
        std::memcpy(buf, text, len);
        buf[len] = '\0';
        return false;
    }
    if (bufLen > 0) {
        std::memcpy(buf, text, static_cast<size_t>(bufLen - 1));
        buf[bufLen - 1] = '\0';
    }
    return true;
}

// Whether a C type has a fixed size, so that SQLBindCol ignores a negative
// buffer length with it.
bool fixedCType(i16 cType) {
    // SQL_C_NUMERIC is not listed, so apiBindCol refuses a negative buffer length with it even
    // though elementSize gives it a fixed 19 bytes.
    switch (cType) {
        case 5:    // SQL_C_SHORT
        case -15:  // SQL_C_SSHORT
        case -17:  // SQL_C_USHORT
        case 4:    // SQL_C_LONG
        case -16:  // SQL_C_SLONG
        case -18:  // SQL_C_ULONG
        case 7:    // SQL_C_FLOAT
        case 8:    // SQL_C_DOUBLE
        case 9:    // SQL_C_DATE
        case 10:   // SQL_C_TIME
        case 11:   // SQL_C_TIMESTAMP
            return true;
        default:
            return false;
    }
}

// The element size of a bound column of a C type: 0 with *size, 5330 for a
// C type the driver does not bind, 5317 for an unknown one.
DrvCode elementSize(i16 cType, i64 bufLen, i64* size) {
    // Expects date-time types as 9 to 11; apiBindCol converts 91 to 93 before calling.
    // Variable-size types take the caller's buffer length as their element size, and *size is left
    // alone when an error is returned.
    switch (cType) {
        case 1:   // SQL_C_CHAR
        case 99:  // SQL_C_DEFAULT
        case -2:  // SQL_C_BINARY
        case -6:  // a file object
            *size = bufLen;
            return kOk;
        case 4:    // SQL_C_LONG
        case -16:  // SQL_C_SLONG
        case -18:  // SQL_C_ULONG
        case 7:    // SQL_C_FLOAT
            *size = 4;
            return kOk;
        case 5:    // SQL_C_SHORT
        case -15:  // SQL_C_SSHORT
        case -17:  // SQL_C_USHORT
            *size = 2;
            return kOk;
        case 8:  // SQL_C_DOUBLE
            *size = 8;
            return kOk;
        case 9:   // SQL_C_DATE
        case 10:  // SQL_C_TIME
            *size = 6;
            return kOk;
        case 11:  // SQL_C_TIMESTAMP
            *size = 16;
            return kOk;
        case 2:  // SQL_C_NUMERIC
            *size = 19;
            return kOk;
        case -7:   // SQL_C_BIT
        case -26:  // SQL_C_STINYINT
        case -28:  // SQL_C_UTINYINT
        case -25:  // SQL_C_SBIGINT
        case -27:  // SQL_C_UBIGINT
            return kDrvNotCapable;
        default:
            return kInvCType;
    }
}

// Copies one server description into a record's common part (with its
// server code and flags set by the caller).
DrvCode copyDescription(Dcb* dcb, RecCommon* c, i16 code, i16 length, i16 precision, i16 scale) {
    // The server's description is first normalised by tcSdt2Sql, and the result is then spread
    // over length, precision, scale and octetLength by type family. apiDescCol relies on this
    // layout when it picks which field to report. The record is untouched if the server code is
    // refused.
    i16 concise = 0;
    u32 size = 0;
    i16 digits = 0;
    DrvCode rc = tcSdt2Sql(dcb, code, length, precision, scale, &concise, &size, &digits);
    if (rc != kOk) return rc;
    c->length = length;
    c->precision = precision;
    c->scale = digits;
    // Numeric types keep the server's byte length in length and put the column size in precision.
    // A 4-byte integer ends with length 4 and precision 10.
    if (concise >= 2 && concise <= 8) {
        c->precision = static_cast<i16>(size);
    } else if (concise >= 9 && concise <= 11) {
        // Date-time types hold their fractional digits in precision as well as in scale. A
        // timestamp ends with length 27, precision 3 and scale 3.
        c->length = size;
        c->precision = digits;
    } else {
        c->length = size;
        c->precision = 0;
    }
    // The octet length is the transfer size and can differ from the column size. A decimal of
    // precision 10 gets 12, a timestamp 16, and a binary column of 20 bytes gets 40. Widening to
    // i64 before the arithmetic keeps a large u32 size from wrapping.
    switch (concise) {
        case 3:
            c->octetLength = i64{size} + 2;
            break;
        case 9:
        case 10:
            c->octetLength = 6;
            break;
        case 11:
            c->octetLength = 16;
            break;
        case -2:
            c->octetLength = 2 * i64{size};
            break;
        default:
            c->octetLength = c->length;
            break;
    }
    // The type goes in last, through the setter, and the setter's code becomes the result for the
    // whole record.
    return DescSetSqlType(c, kDescConciseType, concise);
}

}  // namespace

// ---------------------------------------------------------------------------
// Type tables.

bool sql2sdt(i16 sqlType, i16* code) {
    const int row = sqlRow(sqlType);
    // Two cases fail here: a type outside the table, and type 0, whose cell holds -1. Both are
    // tested before *code is written.
    if (row < 0 || gbSql2sdt[row] < 0) return false;
    *code = gbSql2sdt[row];
    return true;
}

int sqlCSql(i16 sqlType, i16 cType) {
    const int row = sqlRow(sqlType);
    // A C type that cTypeClass does not name is looked up in the character column, so -1 speaks
    // only of the SQL type, never of the C type.
    return row < 0 ? -1 : gbSqlCSql[row][cTypeClass(cType)];
}

const TypemapRow* typemapRow(i16 sqlType) {
    const int row = sqlRow(sqlType);
    // The pointer refers to a constant table entry, so the caller does not free it, and it must be
    // tested for null before use.
    return row < 0 ? nullptr : &gbTypemap[row];
}

bool sql2sqlc(i16 sqlType, i32* cType) {
    const int row = sqlRow(sqlType);
    // SQL type 0 does have a row here, unlike in sql2sdt, and yields C type 0 with a true answer.
    if (row < 0) return false;
    *cType = gbSql2sqlc[row];
    return true;
}

DrvCode tcSdt2Sql(Dcb* dcb, i16 code, i32 length, i32 precision, i16 scale, i16* sqlType,
                  u32* columnSize, i16* digits) {
    // The check must come before the table read, as the code arrives from the server's description
    // and is used directly as an index into 16 entries.
    if (code < 0 || code > kSdtSerial) return kApiInternal;
    // The table value, the raw length and zero digits are the defaults; the switch overrides them
    // only for the codes that need more. A character column of length 30 keeps type 1, size 30 and
    // digits 0.
    i16 t = gbSdt2sql[code];
    u32 size = static_cast<u32>(length);
    i16 d = 0;
    switch (code) {
        // The server has one integer code for two SQL types, told apart by length: 4 bytes gives
        // type 4 with 10 digits, and another length gives type 5 with 5 digits.
        case kSdtInteger:
            t = length == 4 ? 4 : 5;
            size = length == 4 ? 10 : 5;
            break;
        // Length 8 gives SQL type 8 with 15 digits, and another length gives type 7 with 7 digits.
        // The 6 in gbSdt2sql is therefore never returned for this code.
        case kSdtFloat:
            t = length == 8 ? 8 : 7;
            size = length == 8 ? 15 : 7;
            break;
        case kSdtDecimal:
            size = static_cast<u32>(precision);
            d = scale;
            break;
        case kSdtTimestamp:
            size = 27;
            d = 3;
            break;
        case kSdtDate:
            size = 11;
            break;
        case kSdtTime:
            size = 15;
            break;
        // The size of a long value comes from the connection's lobBlockLen, not from the length
        // the server described.
        case kSdtLongVarchar:
        case kSdtLongVarbinary:
            size = dcb->lobBlockLen;
            break;
        case kSdtFile:
            t = dcb->foType;
            size = dcb->lobBlockLen;
            break;
        default:
            break;
    }
    *sqlType = t;
    *columnSize = size;
    *digits = d;
    return kOk;
}

// ---------------------------------------------------------------------------
// The description block.

void clearDescription(Cmd* cmd) {
    // Only counts and pointers are reset, nothing is freed. Counts and pointers go together, so a
    // reader that tests either one finds no records after this call.
    cmd->ird->count = 0;
    cmd->ird->irdRecs = nullptr;
    cmd->ipd->srvParamCount = 0;
    cmd->ipd->srvParams = nullptr;
    cmd->desc3Count = cmd->desc4Count = 0;
    cmd->desc3 = cmd->desc4 = nullptr;
}

DrvCode takeDesBlock(Cmd* cmd, void* block, u32 len, bool populateIpd) {
    // Clearing comes first, so each early return below leaves the statement with an empty
    // description instead of pointers left from the previous one.
    clearDescription(cmd);
    DesBlock des{};
    if (DecodeDesBlock(block, len, kColumnDescSize, &des) != kOk) {
        return API_ERR(cmd, kNetInvRb, len);
    }
    // This limit also keeps the column count within i16 for the cast to ird->count, and keeps the
    // allocation size small.
    if (des.columns > kMaxResultColumns) {
        cmdErrMsg(cmd, ": %u", static_cast<unsigned>(des.columns));
        return API_ERR(cmd, kTooManyColumns, des.columns);
    }
    Heap* heap = cmd->dcb->heap;
    Desc* ird = cmd->ird;
    Desc* ipd = cmd->ipd;
    DrvCode rc = kOk;
    if (des.columns > 0) {
        void* p = nullptr;
        const u32 size = sizeof(IrdRec) * des.columns;
        // The records are charged to the statement's execMem, the same lifetime as the block
        // itself, so neither may be released while the IRD still points at them.
        rc = utAllocMem(heap, kHeapCommand, size, &p, &cmd->execMem);
        if (rc != kOk) return API_ERR(cmd, rc, size);
        ird->irdRecs = static_cast<IrdRec*>(p);
        // The count must be set before utCpIDRec runs, because that function fills at most
        // ird->count records and would fill none with the 0 left by clearDescription.
        ird->count = static_cast<i16>(des.columns);
        rc = utCpIDRec(ird, des);
    }
    if (rc == kOk && des.params > 0) {
        void* p = nullptr;
        const u32 size = sizeof(SrvParam) * des.params;
        rc = utAllocMem(heap, kHeapCommand, size, &p, &cmd->execMem);
        if (rc != kOk) {
            API_ERR(cmd, rc, size);
        } else {
            ipd->srvParams = static_cast<SrvParam*>(p);
            ipd->srvParamCount = static_cast<i16>(des.params);
            rc = utCpIDRec(ipd, des);
            if (rc == kOk && populateIpd) {
                // COUNT is set before utCpIPDInfo, which copies no more than ipd->count records
                // and looks each one up by number. Run in the other order, parameters beyond the
                // old COUNT would not be filled.
                rc = apiSetDescField(ipd, 0, kDescCount, des.params, 0);
                if (rc == kOk) utCpIPDInfo(ipd);
            }
        }
    }
    if (rc != kOk) {
        // A failure in the parameter half also discards columns already filled, so callers see
        // either the whole description or none of it.
        clearDescription(cmd);
        return API_ERR(cmd, rc, des.columns, des.params);
    }
    cmd->desc3Count = static_cast<i16>(des.count3);
    cmd->desc4Count = static_cast<i16>(des.count4);
    // These point into the received block instead of copying it. They are set only once everything
    // else has succeeded, and an empty array gets null.
    cmd->desc3 = des.count3 != 0 ? const_cast<u8*>(des.array3) : nullptr;
    cmd->desc4 = des.count4 != 0 ? const_cast<u8*>(des.array4) : nullptr;
    return kOk;
}

// ---------------------------------------------------------------------------
// Statement operations.

DrvCode apiDescColNum(Cmd* cmd, i16* count) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnNumResultCols);
    if (rc != kOk) return rc;
    // After clearDescription this gives 0, the answer for a statement that returns no result
    // columns.
    if (count != nullptr) *count = cmd->ird->count;
    NextState(cmd, kFnNumResultCols, 0);
    return kOk;
}

DrvCode apiDescCol(Cmd* cmd, u16 column, char* name, i16 bufLen, i16* nameLen, i16* sqlType,
                   u64* columnSize, i16* digits, i16* nullable) {
    constexpr const char* kOrigin = "cli/api/apidescc";
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    // The buffer length is checked before the state check, so a negative value is refused in
    // whatever state the statement is.
    if (bufLen < 0) return API_ERR(cmd, kInvBufferLen, static_cast<u32>(bufLen));
    DrvCode rc = CheckState(cmd, kFnDescribeCol);
    if (rc != kOk) return rc;
    const Desc* ird = cmd->ird;
    // Columns count from 1 while irdRecs counts from 0, so column 0 has to be refused before the
    // subtraction below.
    if (column == 0 || column > ird->count || ird->irdRecs == nullptr) {
        cmdErrMsg(cmd, ": 1 ~ %d", ird->count);
        return API_ERR(cmd, kColOutOfRange, column);
    }
    const IrdRec& r = ird->irdRecs[column - 1];
    // utCpIDRec stores the name padded with blanks to the full field, so its real length has to be
    // measured here; sizeof bounds the scan.
    const size_t n = utTrnSpLen(r.colName, sizeof r.colName);
    if (nameLen != nullptr) *nameLen = static_cast<i16>(n);
    // Truncation is a warning, not a failure: rc carries it to the end while the remaining outputs
    // are still written. nameLen above already holds the full length, so the caller can retry with
    // a larger buffer.
    if (name != nullptr && copyCut(name, bufLen, r.colName, n)) {
        rc = API_ERR(cmd, kDataTruncated, column);
    }
    if (nullable != nullptr) *nullable = static_cast<i16>(r.flags & 1);
    const i16 t = r.c.conciseType;
    if (sqlType != nullptr)
        *sqlType = odbc3(cmd) && t >= 9 && t <= 11 ? static_cast<i16>(t + 82) : t;
    // The two ranges match those in copyDescription, and they must stay in step. An integer column
    // reports size 10 from precision rather than its byte length 4; a timestamp reports size 27
    // from length and 3 digits from precision.
    const bool numeric = t >= 2 && t <= 8;
    const bool datetime = t >= 9 && t <= 11;
    if (columnSize != nullptr) {
        *columnSize = static_cast<u64>(numeric ? i64{r.c.precision} : r.c.length);
    }
    if (digits != nullptr) *digits = datetime ? r.c.precision : r.c.scale;
    NextState(cmd, kFnDescribeCol, static_cast<i16>(rc));
    return rc;
}

DrvCode apiColAttribute(Cmd* cmd, u16 column, u16 field, void* buf, i16 bufLen, i16* strLen,
                        i64* number) {
    constexpr const char* kOrigin = "cli/api/apiclatb";
    // ODBC 2 field ids 0..7 as the ODBC 3 fields they stand for.
    constexpr u16 kOdbc2Fields[8] = {1001, 1011, 2, 1003, 1005, 1006, 6, 1008};
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    // Mapping comes before the function id is chosen, so the old id 0 becomes 1001 and is checked
    // against the state machine in the same way as the ODBC 3 count field.
    if (field < 8) field = kOdbc2Fields[field];
    const i16 fn = field == kDescCount ? kFnColCount : kFnColAttribute;
    DrvCode rc = CheckState(cmd, fn);
    if (rc != kOk) return rc;
    Desc* ird = cmd->ird;
    const auto f = static_cast<i16>(field);
    i64 value = 0;
    switch (field) {
        case kDescDisplaySize:
        case kDescAutoUnique:
        case kDescCaseSensitive:
        case kDescNumPrecRadix:
        case kDescOctetLength:
        case kDescConciseType:
        case kDescUnsigned:
        case kDescFixedPrecScale:
        case kDescUpdatable:
        case kDescSearchable:
        case kDescCount:
        case kDescType:
        case kDescPrecision:
        case kDescScale:
        case kDescNullable:
        case kDescUnnamed:
            rc = getDescNumber(ird, static_cast<i16>(column), f, &value);
            // Only the concise type is translated for an ODBC 2 application; kDescType is passed
            // on as the getter gives it.
            if (rc == kOk && field == kDescConciseType && !odbc3(cmd)) {
                value = odbc2Type(static_cast<i16>(value));
            }
            if (rc == kOk && number != nullptr) *number = value;
            break;
        // The length is worked out here rather than by getDescNumber. Character and binary types
        // report their described length, others the fixed octet length in gbTypemap: 4 for type 4,
        // 19 for type 3, 16 for type 11.
        case kDescLength: {
            if (column == 0 || column > ird->count || ird->irdRecs == nullptr) {
                rc = kInvDescIndex;
                break;
            }
            const RecCommon& c = ird->irdRecs[column - 1].c;
            const i16 t = c.conciseType;
            const TypemapRow* row = typemapRow(t);
            if (t == 1 || t == 12 || t == -2 || t == -3) {
                value = c.length;
            } else {
                value = row != nullptr ? row->octetLength : -1;
            }
            // -1 stands for an undefined octet length or a type without a row, and becomes an
            // internal error so that it never reaches the caller as a length.
            if (value == -1) {
                rc = kApiInternal;
            } else if (number != nullptr) {
                *number = value;
            }
            break;
        }
        case 1212:
            if (strLen != nullptr) *strLen = 4;
            break;
        default: {
            if (!descTextField(kDescIrd, f)) return API_ERR(cmd, kInvDescField, field);
            if (bufLen < 0) {
                rc = API_ERR(cmd, kInvBufferLen, static_cast<u32>(bufLen));
                break;
            }
            char work[100];
            i32 len = 0;
            // The text goes to a local buffer first, so that *strLen can give the length before
            // cutting even when buf is null or too short.
            rc = apiGetDescField(ird, static_cast<i16>(column), f, work, sizeof work, &len);
            if (rc != kOk) break;
            if (strLen != nullptr) *strLen = static_cast<i16>(len);
            if (buf != nullptr &&
                copyCut(static_cast<char*>(buf), bufLen, work, static_cast<size_t>(len))) {
                rc = kDataTruncated;
            }
            break;
        }
    }
    // The getter's kNoMoreData is turned into the invalid-index code that the kDescLength branch
    // uses, so a column outside the description is reported alike for both.
    if (rc == kNoMoreData) rc = kInvDescIndex;
    // Warnings pass through here too: a cut string sets kDataTruncated above and is recorded at
    // this point.
    if (rc != kOk) API_ERR(cmd, rc, field, column);
    NextState(cmd, fn, static_cast<i16>(rc));
    return rc;
}

DrvCode apiDescParamNum(Cmd* cmd, i16* count) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnNumParams);
    if (rc != kOk) return rc;
    // The server's count is used rather than the IPD's COUNT, which takeDesBlock brings into line
    // only when populateIpd is true.
    if (count != nullptr) *count = cmd->ipd->srvParamCount;
    NextState(cmd, kFnNumParams, 0);
    return kOk;
}

DrvCode apiDescParam(Cmd* cmd, u16 param, i16* sqlType, u64* size, i16* digits, i16* nullable) {
    constexpr const char* kOrigin = "cli/api/apidescp";
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnDescribeParam);
    if (rc != kOk) return rc;
    Desc* ipd = cmd->ipd;
    // With no parameter in the APD, the IPD is rebuilt from the server's description, replacing
    // what its records held. Once the APD has a COUNT, the IPD is read as it stands. As in
    // takeDesBlock, COUNT must be set before the records are copied.
    if (cmd->apd->count == 0) {
        rc = apiSetDescField(ipd, 0, kDescCount, ipd->srvParamCount, 0);
        if (rc != kOk) return API_ERR(cmd, rc, param);
        utCpIPDInfo(ipd);
    }
    if (param == 0 || param > ipd->count) {
        cmdErrMsg(cmd, ": 1 ~ %d", ipd->count);
        cmd->diag->postingFn = kFnDescribeParam;
        return API_ERR(cmd, kParmOutOfRange, param);
    }
    const auto n = static_cast<i16>(param);
    i64 isNull = 0, type = 0, precision = 0, length = 0, scale = 0;
    // The chain stops at the first getter that fails, before any output is written, so the caller
    // gets either all five values or none.
    if ((rc = getDescNumber(ipd, n, kDescNullable, &isNull)) != kOk ||
        (rc = getDescNumber(ipd, n, kDescConciseType, &type)) != kOk ||
        (rc = getDescNumber(ipd, n, kDescPrecision, &precision)) != kOk ||
        (rc = getDescNumber(ipd, n, kDescLength, &length)) != kOk ||
        (rc = getDescNumber(ipd, n, kDescScale, &scale)) != kOk) {
        return API_ERR(cmd, rc, param);
    }
    // Both forms of a date-time type fold to 9 to 11, so the range tests below hold for each ODBC
    // version. Only *sqlType depends on the application's version.
    const i16 t = odbc2Type(static_cast<i16>(type));
    if (nullable != nullptr) *nullable = static_cast<i16>(isNull);
    if (sqlType != nullptr) *sqlType = odbc3(cmd) ? static_cast<i16>(type) : t;
    if (size != nullptr) *size = static_cast<u64>(t >= 2 && t <= 8 ? precision : length);
    if (digits != nullptr) *digits = static_cast<i16>(t >= 9 && t <= 11 ? precision : scale);
    NextState(cmd, kFnDescribeParam, 0);
    return kOk;
}

DrvCode enlargeBindtbl(Cmd* cmd, u16 index) {
    constexpr const char* kOrigin = "cli/api/apibind";
    // The index counts from 0, so with 32 records to a chunk index 31 lies in chunk 0 and index 32
    // in chunk 1. An existing chunk is left alone, which preserves its bindings. An index at or
    // past kDescMaxRecs makes nothing and still answers kOk, so the caller must bound it.
    if (index >= kDescMaxRecs || cmd->ard->chunks[index / kDescChunkRecs] != nullptr) return kOk;
    DrvCode rc = enlargeRectbl(cmd->ard, index);
    return rc != kOk ? API_ERR(cmd, rc, index) : kOk;
}

DrvCode apiBindCol(Cmd* cmd, u16 column, i16 cType, void* value, i64 bufLen, i64* ind) {
    constexpr const char* kOrigin = "cli/api/apibind";
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    if (column > kMaxBindColumn) {
        cmdErrMsg(cmd, ": 1 ~ %d", kMaxBindColumn);
        return API_ERR(cmd, kColOutOfRange, column);
    }
    // Column 0 is the bookmark column in ODBC; it is reported as a missing capability instead of a
    // bad number.
    if (column == 0) return API_ERR(cmd, kDrvNotCapable, column);
    // These are the ODBC 3 interval C types: known but unsupported for an ODBC 3 application,
    // simply unknown to an ODBC 2 one.
    if (cType >= 101 && cType <= 113) {
        return API_ERR(cmd, odbc3(cmd) ? kDrvNotCapable : kInvCType, static_cast<u32>(cType));
    }
    // This must precede fixedCType and elementSize, which know date-time types only as 9 to 11; 93
    // becomes 11.
    if (cType >= 91 && cType <= 93) cType = static_cast<i16>(cType - 82);
    if (bufLen < 0 && !fixedCType(cType)) {
        return API_ERR(cmd, kInvBufferLen, static_cast<u32>(cType), static_cast<u32>(bufLen));
    }
    i64 element = 0;
    // This runs for an unbind as well, so cType and bufLen must be acceptable even when value is
    // null.
    if (DrvCode rc = elementSize(cType, bufLen, &element); rc != kOk) {
        return API_ERR(cmd, rc, static_cast<u32>(cType));
    }
    DrvCode rc = CheckState(cmd, kFnBindCol);
    if (rc != kOk) return rc;
    // The chunk has to exist before bindRecAt is used. Columns count from 1 and enlargeBindtbl's
    // index from 0, hence the subtraction.
    rc = enlargeBindtbl(cmd, static_cast<u16>(column - 1));
    if (rc != kOk) return rc;
    Desc* ard = cmd->ard;
    BindRec* r = bindRecAt(ard, column);
    if (value != nullptr) {
        // The type is set first because it is the one step that can fail; on failure the pointers
        // and the bound flag keep their earlier values.
        rc = utSetCType(&r->c, kDescConciseType, cType, false);
        if (rc != kOk) return API_ERR(cmd, rc, static_cast<u32>(cType));
        r->bound = 1;
        r->value = value;
        // octetLength keeps the caller's bufLen as given, while length holds the real element
        // size. SQL_C_LONG bound with bufLen 0 is stored as octetLength 0 and length 4.
        r->c.octetLength = bufLen;
        r->c.length = element;
        r->indicator = r->lengthPtr = ind;
        // Each pointer is stored twice, and the saved copies must change together with the working
        // ones, here and when unbinding.
        r->savedValue = value;
        r->savedIndicator = r->savedLength = ind;
        if (ard->count < static_cast<i16>(column)) ard->count = static_cast<i16>(column);
    } else {
        r->bound = 0;
        r->value = r->savedValue = nullptr;
        r->indicator = r->lengthPtr = r->savedIndicator = r->savedLength = nullptr;
        r->c.intervalCode = 0;
        r->c.conciseType = r->c.type = kTypeDefault;
        // COUNT is the highest bound column, so it shrinks only when that very column is unbound.
        // With 1, 2 and 5 bound, releasing 5 walks past 4 and 3 and leaves COUNT 2; releasing 2
        // instead leaves it 5. A null record is skipped as unbound, and 0 results when nothing
        // remains.
        if (ard->count == static_cast<i16>(column)) {
            int n = column - 1;
            for (; n > 0; n--) {
                const BindRec* b = bindRecAt(ard, n);
                if (b != nullptr && b->bound != 0) break;
            }
            ard->count = static_cast<i16>(n);
        }
    }
    NextState(cmd, kFnBindCol, 0);
    return kOk;
}

DrvCode apiCancel(Cmd* cmd) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnCancel);
    if (rc != kOk) return rc;
    // The decision is taken before FreeCmd and NextState run, so the later clean-up acts on the
    // state found at entry. Pending data takes precedence over an open cursor, and an ODBC 3
    // application's cursor is left open. When neither case applies, the call succeeds without
    // freeing anything.
    const bool dataAtExec = cmd->needDataPending != 0 || cmd->dataPut != 0;
    const bool cursorOpen = cmd->cursorOpen[0] || cmd->cursorOpen[1] || cmd->cursorOpen[2];
    const bool close = !dataAtExec && !odbc3(cmd) && cursorOpen;
    if (dataAtExec) {
        rc = FreeCmd(cmd, kFreeCancelData);
    } else if (close) {
        rc = FreeCmd(cmd, kFreeClose);
    }
    NextState(cmd, kFnCancel, static_cast<i16>(rc));
    // The flags are cleared only after NextState has run, and only if FreeCmd did not fail; after
    // an error they still show the pending data or open cursor.
    if (!isError(rc) && dataAtExec) cmd->needDataPending = cmd->dataPut = 0;
    if (!isError(rc) && close) cmd->cursorOpen[0] = cmd->cursorOpen[1] = cmd->cursorOpen[2] = 0;
    return rc;
}

DrvCode apiCloseCursor(Cmd* cmd) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnCloseCursor);
    if (rc != kOk) return rc;
    rc = FreeCmd(cmd, kFreeClose);
    NextState(cmd, kFnCloseCursor, static_cast<i16>(rc));
    // isError is tested rather than kOk so that a warning still marks all three cursors closed.
    if (!isError(rc)) cmd->cursorOpen[0] = cmd->cursorOpen[1] = cmd->cursorOpen[2] = 0;
    return rc;
}

DrvCode apiSetScrollOptions(Cmd* cmd, u16 concurrency, i64 keyset, u16 rowset) {
    constexpr const char* kOrigin = "cli/api/apisscro";
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnSetScrollOptions);
    if (rc != kOk) return rc;
    constexpr u16 kConcurLock = 2;  // SQL_CONCUR_LOCK
    constexpr i64 kStatic = -3;     // SQL_SCROLL_STATIC
    // From here on no branch returns early, so that NextState sees the outcome of each. A value
    // ODBC does not define is an invalid argument; a defined but unsupported one is a missing
    // capability. Concurrency 5 is the first case, concurrency 1 the second.
    if (concurrency < 1 || concurrency > 4) {
        rc = API_ERR(cmd, kInvArgVal, concurrency);
    } else if (concurrency != kConcurLock) {
        rc = API_ERR(cmd, kDrvNotCapable, concurrency);
    } else if (keyset > 0 || keyset < kStatic) {
        rc = API_ERR(cmd, kInvArgVal, static_cast<u32>(keyset));
    } else if (keyset != kStatic) {
        rc = API_ERR(cmd, kDrvNotCapable, static_cast<u32>(keyset));
    } else if (rowset == 0) {
        rc = API_ERR(cmd, kInvArgVal, rowset);
    } else {
        // The attribute call takes integer values in its pointer argument, so the rowset size is
        // converted to a pointer and never dereferenced.
        rc = apiSetStmtAttr(cmd, kStmtRowsetSize, reinterpret_cast<void*>(uintptr_t{rowset}), 0);
    }
    NextState(cmd, kFnSetScrollOptions, static_cast<i16>(rc));
    return rc;
}

DrvCode utCpIDRec(Desc* d, const DesBlock& des) {
    if (d->kind == kDescIrd) {
        Dcb* dcb = d->owner->dcb;
        // Taking the smaller of the two counts keeps the loop inside both the record array and the
        // block.
        const int count = std::min<int>(d->count, des.columns);
        for (int i = 0; i < count; i++) {
            const ServerColumnDesc s = ColumnDescAt(des, static_cast<u32>(i));
            IrdRec& r = d->irdRecs[i];
            // The array comes straight from the heap allocation, so each record is reset to its
            // defaults before fields are filled in.
            r = IrdRec{};
            r.srvType = s.type;
            r.flags = s.flags;
            r.srvLength = static_cast<u16>(s.length);
            DrvCode rc = copyDescription(dcb, &r.c, s.type, s.length, s.precision, s.scale);
            // Records already filled stay so when a later one fails; takeDesBlock drops them all
            // through clearDescription.
            if (rc != kOk) return rc;
            // The column name is padded with blanks, which apiDescCol strips again with
            // utTrnSpLen. The other names are copied at the full width of the destination field,
            // so the source fields must be at least that wide.
            cpynpad(r.colName, s.name, sizeof r.colName, ' ');
            std::memcpy(r.baseName, s.baseName, sizeof r.baseName);
            std::memcpy(r.label, s.label, sizeof r.label);
            std::memcpy(r.schemaName, s.schema, sizeof r.schemaName);
            std::memcpy(r.tableName, s.table, sizeof r.tableName);
        }
        return kOk;
    }
    // A descriptor of another kind than IRD is treated as the IPD. Its server descriptions live in
    // srvParams, apart from the IPD records, which change only when utCpIPDInfo copies them over.
    Dcb* dcb = d->owner->dcb;
    const int count = std::min<int>(d->srvParamCount, des.params);
    for (int i = 0; i < count; i++) {
        const ServerParamDesc s = ParamDescAt(des, static_cast<u32>(i));
        SrvParam& p = d->srvParams[i];
        p = SrvParam{};
        p.srvType = s.type;
        p.flags = s.flags;
        p.further = s.extra;
        DrvCode rc = copyDescription(dcb, &p.c, s.type, s.length, s.precision, s.scale);
        if (rc != kOk) return rc;
    }
    return kOk;
}

void utCpIPDInfo(Desc* ipd) {
    if (ipd->srvParams == nullptr) return;
    // COUNT caps the copy, so a caller that wants every parameter must raise it first. With 5
    // server parameters and COUNT 3, only records 1 to 3 are filled.
    const int count = std::min<int>(ipd->srvParamCount, ipd->count);
    for (int i = 0; i < count; i++) {
        // IPD records are numbered from 1 and srvParams from 0. A record that does not exist is
        // skipped rather than created.
        IpdRec* r = ipdRecAt(ipd, i + 1);
        if (r == nullptr) continue;
        const SrvParam& s = ipd->srvParams[i];
        r->c = s.c;
        r->flags = s.flags;
        r->srvType = s.srvType;
        r->further = s.further;
        r->furtherCopy = s.further;
        r->paramType = 1;
    }
}

}  // namespace qv
