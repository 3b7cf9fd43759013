// apibindparam.cpp - apiSetParam and enlargeParmtbl: binding a parameter
// into the statement's APD and IPD (see apiparam.h).
#include <sqlext.h>

#include <cstdint>

#include "apiconv.h"
#include "apidescfield.h"
#include "apierr.h"
#include "apiparam.h"
#include "apiresult.h"
#include "apistate.h"

namespace qv {
namespace {

// Binds one parameter marker of a statement: the application's side (C type, buffer, length
// pointer) goes into an APD record and the SQL side (type, size, digits, direction) into the IPD
// record of the same number. apiSetParam checks the raw arguments first, maps the type codes to
// one set of values, asks the state machine, and then resolves and matches the two types. Only
// after that does it make room with enlargeParmtbl and fill both records, with sizeRecords
// supplying lengths, precision and scale. Errors are recorded on the statement, and a finished
// bind is reported through NextState.
constexpr const char* kOrigin = "cli/api/apisetp";

constexpr u64 kMaxDecPrecision = 17;   // largest DECIMAL column size
constexpr u32 kDecElement = 12;        // bytes of any packed decimal
constexpr u32 kDayElement = 4;         // day and time numbers
constexpr u32 kTimestampElement = 11;  // decimal timestamp
constexpr i16 kTimestampPrecision = 17;
constexpr i16 kTimestampScale = 10;

// Keeps the low 32 bits of a pointer, enough for a detail value in an error record.
u32 low(const void* p) {
    return static_cast<u32>(reinterpret_cast<uintptr_t>(p));
}

// A connection without an environment block counts as not ODBC 2.
bool odbc2(const Cmd* cmd) {
    return cmd->dcb->env != nullptr && cmd->dcb->env->odbcVersion == 2;
}

// The C type check after the mappings: 0, 5330 or 5317.
DrvCode checkCType(i16 t) {
    switch (t) {
        case kCUTinyint:
        case kCUBigint:
        case kCSTinyint:
        case kCSBigint:
        case kCULong:
        case kCUShort:
            return kDrvNotCapable;
        case kCSLong:
        case kCSShort:
        case kCBit:
        case kCFile:
        case kCBinary:
        case kCChar:
        case kCNumeric:
        case kCLong:
        case kCShort:
        case kCFloat:
        case kCDouble:
        case kCDate:
        case kCTime:
        case kCTimestamp:
        case kCDefault:
            return kOk;
        default:
            return kInvCType;
    }
}

// The SQL type check after the mappings: 0, 5330 or 5318.
DrvCode checkSqlType(i16 t) {
    // Must come before the range test: these three codes lie between SQL_BIT (-7) and SQL_VARCHAR
    // (12) and would otherwise be accepted.
    if (t == SQL_BIT || t == SQL_BIGINT || t == SQL_VARBINARY) return kDrvNotCapable;
    if (t == 0 || t < SQL_BIT || t > SQL_VARCHAR) return kInvSqlType;
    return kOk;
}

// The alignment a numeric C type needs of its value pointer (1: none).
uintptr_t alignmentOf(i16 t) {
    switch (t) {
        case kCSLong:
        case kCLong:
        case kCFloat:
        case kCDouble:
            return 4;
        case kCSShort:
        case kCShort:
            return 2;
        default:
            return 1;
    }
}

// Element size and IPD length, precision and scale by SQL type.
void sizeRecords(i16 sqlType, u64 columnSize, i16 digits, BindRec* b, IpdRec* ip) {
    const auto size = static_cast<i64>(columnSize);
    const auto prec = static_cast<i16>(columnSize);
    ip->c.scale = digits;
    switch (sqlType) {
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_REAL:
            // The element size depends on the type alone, while the caller's size becomes the IPD
            // precision. DECIMAL with size 5 and digits 2 gives 12 bytes, precision 5, scale 2.
            b->c.length = sqlType == SQL_DECIMAL    ? kDecElement
                          : sqlType == SQL_INTEGER  ? 4
                          : sqlType == SQL_SMALLINT ? 2
                          : sqlType == SQL_REAL     ? 4
                                                    : 8;
            ip->c.length = 0;
            ip->c.precision = prec;
            break;
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP:
            // Here the column size is the IPD length and the digits are the precision, unlike the
            // numeric types. A timestamp of size 26 with 6 digits gives an 11-byte element, IPD
            // length 26 and precision 6.
            b->c.length = sqlType == SQL_TIMESTAMP ? kTimestampElement : kDayElement;
            if (sqlType == SQL_TIMESTAMP) {
                b->c.precision = kTimestampPrecision;
                b->c.scale = kTimestampScale;
            }
            ip->c.length = size;
            ip->c.precision = digits;
            break;
        default:  // the character, binary, long and file types
            b->c.length = size;
            ip->c.length = size;
            ip->c.precision = 0;
            break;
    }
}

}  // namespace

// Makes sure the APD chunk holding the zero-based index exists. Records come in chunks of
// kDescChunkRecs, so most calls find theirs present; an index outside the table is passed over
// with kOk, which leaves the range check to the caller.
DrvCode enlargeParmtbl(Cmd* cmd, u16 index) {
    if (index >= kMaxParams || cmd->apd->chunks[index / kDescChunkRecs] != nullptr) return kOk;
    const DrvCode rc = enlargeRectbl(cmd->apd, index);
    return rc != kOk ? API_ERR(cmd, rc, index) : kOk;
}

DrvCode apiSetParam(Cmd* cmd, u16 number, i16 cType, i16 sqlType, u64 columnSize, i16 digits,
                    void* value, i64* lengthPtr, i16 ioType, i64 bufLen) {
    // Nothing is recorded here, since a block that fails this test cannot be relied on to hold an
    // error record.
    if (!isCmd(cmd) || cmd->tag != kTagCmd) return kInvCmdHandle;
    ClearErrInfo(cmd);
    if (ioType != SQL_PARAM_INPUT && ioType != SQL_PARAM_INPUT_OUTPUT &&
        ioType != SQL_PARAM_OUTPUT) {
        return API_ERR(cmd, kInvParmType, static_cast<u32>(ioType));
    }
    if (number == 0 || number > kMaxParams) {
        cmdErrMsg(cmd, ": 1 ~ %d", kMaxParams);
        cmd->diag->postingFn = kFnBindParameter;
        return API_ERR(cmd, kParmOutOfRange, number);
    }
    // An output-only parameter may have both pointers null; the other directions need at least
    // one.
    if (value == nullptr && lengthPtr == nullptr && ioType != SQL_PARAM_OUTPUT) {
        return API_ERR(cmd, kInvUseNullPointer, low(value), low(lengthPtr));
    }
    if (sqlType == SQL_DECIMAL) {
        // The sign is tested first because the cast to u64 below would turn negative digits into a
        // huge number. Size 5 with 7 digits is refused by the next test.
        if (digits < 0) return API_ERR(cmd, kInvScaleVal, static_cast<u32>(columnSize), digits);
        if (columnSize == 0 || columnSize > kMaxDecPrecision ||
            columnSize < static_cast<u64>(digits)) {
            return API_ERR(cmd, kInvPrecVal, static_cast<u32>(columnSize), digits);
        }
    }
    // Error records show the codes the application passed, for example 91, not the mapped 9.
    const i16 givenC = cType;
    const i16 givenSql = sqlType;
    if (cType >= 101 && cType <= 113) {
        return API_ERR(cmd, odbc2(cmd) ? kInvCType : kDrvNotCapable, static_cast<u32>(givenC));
    }
    if (sqlType >= 101 && sqlType <= 113) {
        return API_ERR(cmd, odbc2(cmd) ? kInvSqlType : kDrvNotCapable, static_cast<u32>(givenSql));
    }
    // Moves the ODBC 3 date, time and timestamp codes 91 to 93 onto the ODBC 2 codes 9 to 11, the
    // only ones the checks and switches below know.
    if (cType >= SQL_TYPE_DATE && cType <= SQL_TYPE_TIMESTAMP) cType = static_cast<i16>(cType - 82);
    if (sqlType >= SQL_TYPE_DATE && sqlType <= SQL_TYPE_TIMESTAMP) {
        sqlType = static_cast<i16>(sqlType - 82);
    }
    if (sqlType == SQL_NUMERIC) sqlType = SQL_DECIMAL;
    DrvCode rc = checkCType(cType);
    if (rc != kOk) return API_ERR(cmd, rc, static_cast<u32>(givenC));
    rc = checkSqlType(sqlType);
    if (rc != kOk) return API_ERR(cmd, rc, static_cast<u32>(givenSql));

    rc = CheckState(cmd, kFnBindParameter);
    if (rc != kOk) return rc;
    Desc* ipd = cmd->ipd;
    if (ipd->count < static_cast<i16>(number)) {
        rc = apiSetDescField(ipd, 0, kDescCount, number, 0);
        if (rc != kOk) return API_ERR(cmd, rc, number);
    }
    // The default type must be resolved before the alignment test, because alignmentOf asks
    // nothing of kCDefault. Character is the preset that sql2sqlc may replace.
    if (cType == kCDefault) {
        i32 c = kCChar;
        sql2sqlc(sqlType, &c);
        cType = static_cast<i16>(c);
    }
    const uintptr_t align = alignmentOf(cType);
    const auto at = reinterpret_cast<uintptr_t>(value);
    if (at % align != 0) {
        // The second detail is the next aligned address: for 0x1002 and alignment 4, 0x1006 with
        // the low two bits cleared is 0x1004. A null value passes the test as address 0.
        API_ERR(cmd, kDataAlign, static_cast<u32>(at),
                static_cast<u32>((at + align) & ~(align - 1)));
        NextState(cmd, kFnSetParamDone, static_cast<i16>(kDataAlign));
        return kDataAlign;
    }
    const auto cls = static_cast<u32>(cTypeClass(cType));
    switch (sqlCSql(sqlType, cType)) {
        case 1:
            break;
        case 2:
            return API_ERR(cmd, kDrvConvNotCapable, cls);
        default:
            return API_ERR(cmd, kTypeIncompatible, cls);
    }
    // enlargeParmtbl counts from 0 and bindRecAt from 1. The chunk has to exist before the record
    // is fetched.
    rc = enlargeParmtbl(cmd, static_cast<u16>(number - 1));
    if (rc != kOk) {
        NextState(cmd, kFnSetParamDone, static_cast<i16>(rc));
        return rc;
    }
    BindRec* b = bindRecAt(cmd->apd, number);
    IpdRec* ip = ipdRecAt(ipd, number);
    rc = utSetCType(&b->c, kDescConciseType, cType, false);
    if (rc == kOk) rc = utSetSqlType(&ip->c, kDescConciseType, sqlType, false);
    if (rc != kOk) return API_ERR(cmd, rc, static_cast<u32>(givenC));

    i16 code = kSdtUnknown;
    sql2sdt(sqlType, &code);
    ip->srvType = code;
    b->c.octetLength = bufLen;
    sizeRecords(sqlType, columnSize, digits, b, ip);
    const auto signedSize = static_cast<i64>(columnSize);
    // An unsigned size with its top bit set reads as negative here. Only the types listed as long
    // may carry -1 or -4; any other size must lie in 0 to INT32_MAX.
    if (signedSize < 0 || signedSize > INT32_MAX) {
        const bool longType =
            sqlType == SQL_LONGVARCHAR || sqlType == SQL_LONGVARBINARY || sqlType == SQL_TINYINT;
        if (!longType || (signedSize != -1 && signedSize != -4)) {
            return API_ERR(cmd, kInvPrecVal, static_cast<u32>(columnSize));
        }
    }
    // The live and saved pointers start out equal, and one length pointer serves as both length
    // and indicator.
    b->value = b->savedValue = value;
    b->indicator = b->lengthPtr = lengthPtr;
    b->savedIndicator = b->savedLength = lengthPtr;
    b->bound = ioType == SQL_PARAM_INPUT    ? kBoundInput
               : ioType == SQL_PARAM_OUTPUT ? kBoundOutputOnly
                                            : kBoundInputOutput;
    ip->paramType = static_cast<u16>(ioType);
    // The count only grows: binding parameter 1 again when 3 are bound leaves it at 3.
    if (cmd->apd->count < static_cast<i16>(number)) cmd->apd->count = static_cast<i16>(number);
    NextState(cmd, kFnSetParamDone, 0);
    return kOk;
}

}  // namespace qv
