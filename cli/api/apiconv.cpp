// apiconv.cpp - the conversion table of fetched values: one small cell per
// (C type, value class) case, chosen by cvtSelect and kept in a CvtPlan.
//
// Cells read the value with memcpy (row buffers give no alignment), check its
// length against its class before they read it, and write the target with
// memcpy.  Number and date texts are made without the C locale functions.
#include "apiconv.h"

#include <sqlext.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "apierr.h"
#include "apiresult.h"
#include "netrec.h"
#include "utdate.h"
#include "utdec.h"

namespace qv {

static_assert(kCChar == SQL_C_CHAR && kCNumeric == SQL_C_NUMERIC && kCLong == SQL_C_LONG &&
              kCShort == SQL_C_SHORT && kCFloat == SQL_C_FLOAT && kCDouble == SQL_C_DOUBLE &&
              kCDate == SQL_C_DATE && kCTime == SQL_C_TIME && kCTimestamp == SQL_C_TIMESTAMP &&
              kCTypeDate == SQL_C_TYPE_DATE && kCTypeTime == SQL_C_TYPE_TIME &&
              kCTypeTimestamp == SQL_C_TYPE_TIMESTAMP && kCDefault == SQL_C_DEFAULT &&
              kCBinary == SQL_C_BINARY && kCFile == SQL_C_TINYINT && kCBit == SQL_C_BIT &&
              kCSShort == SQL_C_SSHORT && kCSLong == SQL_C_SLONG && kCUShort == SQL_C_USHORT &&
              kCULong == SQL_C_ULONG && kCSBigint == SQL_C_SBIGINT &&
              kCSTinyint == SQL_C_STINYINT && kCUBigint == SQL_C_UBIGINT &&
              kCUTinyint == SQL_C_UTINYINT && kCArdType == SQL_ARD_TYPE &&
              kNullData == SQL_NULL_DATA);
static_assert(sizeof(SQL_DATE_STRUCT) == 6 && sizeof(SQL_TIME_STRUCT) == 6 &&
              sizeof(SQL_TIMESTAMP_STRUCT) == 16 && sizeof(SQL_NUMERIC_STRUCT) == 19);

namespace {

constexpr const char* kOrigin = "cli/api/apiconv";

constexpr i64 kMaxFloatDigits = 238;  // fraction digits of a floating value's text at most
// The longest "%.0f" text of a double: 309 digits and a sign.
constexpr int kWholeTextSize = std::numeric_limits<double>::max_exponent10 + 3;

// ---------------------------------------------------------------------------
// Reading a value.

// An integer value: 2 bytes i16, 4 bytes i32.  False for another length.
bool readInt(const CvtCall& c, i64* v) {
    if (c.len == 2) {
        i16 x;
        std::memcpy(&x, c.value, 2);
        *v = x;
        return true;
    }
    if (c.len == 4) {
        i32 x;
        std::memcpy(&x, c.value, 4);
        *v = x;
        return true;
    }
    return false;
}

// A day number or time number: exactly 4 bytes.
bool readDayOrTime(const CvtCall& c, i32* v) {
    if (c.len != 4) return false;
    std::memcpy(v, c.value, 4);
    return true;
}

// A floating-point value: 4 bytes single, 8 bytes double.
bool readReal(const CvtCall& c, double* v) {
    if (c.len == 4) {
        float x;
        std::memcpy(&x, c.value, 4);
        *v = x;
        return true;
    }
    if (c.len == 8) {
        std::memcpy(v, c.value, 8);
        return true;
    }
    return false;
}

// True when the value holds a whole packed decimal of precision 1..17, so
// that the decimal readers stay inside its bytes.
bool decimalFits(const CvtCall& c) {
    if (c.len < 2) return false;
    const int p = c.value[0];
    return p >= 1 && p <= kDecMaxPrecision && u32(DecLenOfPrecision(p)) <= c.len;
}

// The bytes consumed by earlier pieces, never beyond n.
i64 consumedOf(const CvtCall& c, i64 n) {
    return std::clamp<i64>(*c.consumed, 0, n);
}

// The length of a character value without its trailing blanks, keeping at
// least one character of a value that is not empty.
u32 trimmedLength(const u8* v, u32 n) {
    while (n > 1 && v[n - 1] == ' ') --n;
    return n;
}

// ---------------------------------------------------------------------------
// Endings shared by the cells.

// The value was delivered whole with the given length.
DrvCode delivered(CvtCall& c, i64 length) {
    c.length = length;
    *c.state = 0;
    return kOk;
}

// A fixed-size result written into the target.
template <typename T>
DrvCode put(CvtCall& c, const T& v) {
    std::memcpy(c.target, &v, sizeof v);
    return delivered(c, sizeof v);
}

// A value that does not fit its target.
DrvCode overflow(CvtCall& c, i64 need) {
    c.detail[0] = u32(need);
    c.detail[1] = u32(c.bufLen);
    return kDataCvtOverflow;
}

// A text shown into a zero-length buffer: nothing written, 64, and the value
// counts as delivered.
DrvCode zeroBuffer(CvtCall& c, i64 textLen) {
    delivered(c, textLen);
    return kDataTruncated;
}

// A text of n characters delivered whole with its terminator: 64 for a
// zero-length buffer, 5002 when it does not fit.
DrvCode putText(CvtCall& c, const char* text, i64 n) {
    if (c.bufLen <= 0) return zeroBuffer(c, n);
    if (n > c.bufLen - 1) return overflow(c, n);
    char* out = static_cast<char*>(c.target);
    std::memcpy(out, text, size_t(n));
    out[n] = '\0';
    return delivered(c, n);
}

// After a date, time or timestamp writer wrote into bufLen - 1 bytes: the
// terminator and the result.  Fraction digits cut give 64 and the length of
// what was written; a bad date format id is passed on; any other failure of
// the writers is 5002.
DrvCode finishDateText(CvtCall& c, DrvCode rc, i64 textLen) {
    char* out = static_cast<char*>(c.target);
    if (rc == kOk) {
        out[textLen] = '\0';
        return delivered(c, textLen);
    }
    if (rc == kExceedBuf) {
        out[c.bufLen - 1] = '\0';
        delivered(c, c.bufLen - 1);
        return kDataTruncated;
    }
    if (rc == kInvalidDateFormat) return rc;
    return overflow(c, textLen);
}

// The text length of a format id, 0 for an id outside the table.
i64 fmtLength(const DtFmtRow* table, int count, int id) {
    return id >= 0 && id < count ? table[id].len : 0;
}

// ---------------------------------------------------------------------------
// Splitting dates and times; values that cannot be split give marker fields.

SQL_DATE_STRUCT dateOf(i32 day) {
    u16 y, m, d;
    if (i2date(day, &y, &m, &d, nullptr) != kOk) return {9999, 99, 99};
    return {i16(y), m, d};
}

// The time fields and the fraction in 1/10000 second.
struct TimeFields {
    u16 hour, minute, second;
    i32 frac;
};

TimeFields timeOf(i32 t) {
    TimeFields f;
    if (i2time(t, &f.hour, &f.minute, &f.second, &f.frac) != kOk) return {99, 99, 99, 99};
    return f;
}

SQL_TIMESTAMP_STRUCT timestampOf(const u8* dec) {
    SQL_TIMESTAMP_STRUCT ts;
    u32 nanos;
    if (dec2ts(dec, &ts.year, &ts.month, &ts.day, &ts.hour, &ts.minute, &ts.second, &nanos) != kOk)
        return {9999, 99, 99, 99, 99, 99, 999999999};
    ts.fraction = nanos;
    return ts;
}

// ---------------------------------------------------------------------------
// Cells that answer a code or NULL.

template <DrvCode kCode>
DrvCode refuse(CvtCall&) {
    return kCode;
}

// A long value: not read by this layer yet.
DrvCode longValue(CvtCall& c) {
    c.detail[0] = c.len;
    return kDrvNotCapable;
}

DrvCode nullValue(CvtCall& c) {
    return delivered(c, kNullData);
}

// ---------------------------------------------------------------------------
// Character and binary values, piece by piece.

// Character bytes into CHAR: as many as fit before the terminator; 64 while
// bytes remain.  The length is what remains of the value.  With trimming the
// value is taken without its trailing blanks, so only the piece that ends it
// loses them.
DrvCode charPiece(CvtCall& c) {
    const i64 n = c.env->trim ? trimmedLength(c.value, c.len) : c.len;
    const i64 done = consumedOf(c, n);
    const i64 rest = n - done;
    c.length = rest;
    if (c.bufLen <= 0) return kDataTruncated;
    const i64 take = std::min(rest, c.bufLen - 1);
    char* out = static_cast<char*>(c.target);
    std::memcpy(out, c.value + done, size_t(take));
    out[take] = '\0';
    *c.consumed = done + take;
    if (take < rest) return kDataTruncated;
    *c.state = 0;
    return kOk;
}

// Binary bytes into CHAR as two lowercase hexadecimal digits each; the length
// is twice the bytes remaining.
DrvCode hexPiece(CvtCall& c) {
    static constexpr char kHex[] = "0123456789abcdef";
    const i64 done = consumedOf(c, c.len);
    const i64 rest = c.len - done;
    c.length = 2 * rest;
    if (c.bufLen <= 0) return kDataTruncated;
    const i64 take = std::min(rest, (c.bufLen - 1) / 2);
    char* out = static_cast<char*>(c.target);
    const u8* in = c.value + done;
    for (i64 i = 0; i < take; ++i) {
        out[2 * i] = kHex[in[i] >> 4];
        out[2 * i + 1] = kHex[in[i] & 0xF];
    }
    out[2 * take] = '\0';
    *c.consumed = done + take;
    if (take < rest) return kDataTruncated;
    *c.state = 0;
    return kOk;
}

// Character or binary bytes into BINARY: as many as fit, no terminator.
DrvCode rawPiece(CvtCall& c) {
    const i64 done = consumedOf(c, c.len);
    const i64 rest = c.len - done;
    c.length = rest;
    const i64 take = std::min(rest, std::max<i64>(c.bufLen, 0));
    std::memcpy(c.target, c.value + done, size_t(take));
    *c.consumed = done + take;
    if (take < rest) return kDataTruncated;
    *c.state = 0;
    return kOk;
}

// Integer, floating or decimal bytes into BINARY: whole or 5002.
DrvCode rawWhole(CvtCall& c) {
    if (c.len > c.bufLen) return overflow(c, c.len);
    std::memcpy(c.target, c.value, c.len);
    return delivered(c, c.len);
}

// ---------------------------------------------------------------------------
// Values shown as text in CHAR.

DrvCode intText(CvtCall& c) {
    i64 v;
    if (!readInt(c, &v)) return kApiInternal;
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return putText(c, text, r.ptr - text);
}

// A floating value in fixed notation: the integer text must fit; the
// fraction gets the digits the buffer has room for (at most 238), rounded to
// nearest from the exact binary value as printf's %f rounds.  No truncation
// warning.
DrvCode realText(CvtCall& c) {
    double v;
    if (!readReal(c, &v)) return kApiInternal;
    char whole[kWholeTextSize];
    const auto r = std::to_chars(whole, whole + sizeof whole, v, std::chars_format::fixed, 0);
    if (r.ec != std::errc{}) return kApiInternal;
    const i64 n = r.ptr - whole;
    if (c.bufLen <= 0) return zeroBuffer(c, n);
    if (n > c.bufLen - 1) return overflow(c, n);
    const i64 digits = std::max<i64>(0, std::min(c.bufLen - 2, kMaxFloatDigits) - n);
    if (digits == 0) return putText(c, whole, n);
    // Rounding to more fraction digits never lengthens the integer text, so
    // the text fits in the n + 1 + digits <= bufLen - 1 bytes offered.
    char* out = static_cast<char*>(c.target);
    const auto f = std::to_chars(out, out + c.bufLen - 1, v, std::chars_format::fixed, int(digits));
    if (f.ec != std::errc{}) return overflow(c, n + 1 + digits);
    *f.ptr = '\0';
    return delivered(c, f.ptr - out);
}

DrvCode decText(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    const int scale = c.value[1];
    char* out = static_cast<char*>(c.target);
    if (DecToStr(c.value, out, c.bufLen, scale) != 0) {
        c.detail[0] = 1;
        c.detail[1] = u32(c.bufLen);
        c.detail[2] = u32(scale);
        return kDataCvtOverflow;
    }
    return delivered(c, i64(strnlen(out, size_t(c.bufLen))));
}

DrvCode dateText(CvtCall& c) {
    i32 day;
    if (!readDayOrTime(c, &day)) return kApiInternal;
    const int fmt = c.env->dateFmt;
    const i64 textLen = fmtLength(datetbl, kDateFmtCount, fmt);
    if (c.bufLen <= 0) return zeroBuffer(c, textLen);
    const SQL_DATE_STRUCT d = dateOf(day);
    const DrvCode rc =
        cvDate2Fmtstr(fmt, d.year, d.month, d.day, static_cast<char*>(c.target), c.bufLen - 1);
    return finishDateText(c, rc, textLen);
}

DrvCode timeText(CvtCall& c) {
    i32 t;
    if (!readDayOrTime(c, &t)) return kApiInternal;
    const int fmt = c.env->timeFmt;
    const i64 textLen = fmtLength(timetbl, kTimeFmtCount, fmt);
    if (c.bufLen <= 0) return zeroBuffer(c, textLen);
    const TimeFields f = timeOf(t);
    const DrvCode rc = cvTime2Fmtstr(fmt, f.hour, f.minute, f.second, f.frac,
                                     static_cast<char*>(c.target), c.bufLen - 1);
    return finishDateText(c, rc, textLen);
}

DrvCode timestampText(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    const int dfmt = c.env->dateFmt, tfmt = c.env->timeFmt;
    const i64 textLen =
        fmtLength(datetbl, kDateFmtCount, dfmt) + 1 + fmtLength(timetbl, kTimeFmtCount, tfmt);
    if (c.bufLen <= 0) return zeroBuffer(c, textLen);
    const SQL_TIMESTAMP_STRUCT ts = timestampOf(c.value);
    const DrvCode rc =
        cvTs2Fmtstr(dfmt, tfmt, ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                    ts.fraction, static_cast<char*>(c.target), c.bufLen - 1);
    return finishDateText(c, rc, textLen);
}

// ---------------------------------------------------------------------------
// Integer targets (SHORT, LONG and their signed and unsigned forms), each
// checked against its own range.

template <typename T>
constexpr bool inRange(double v) {  // false for a NaN
    return v >= double(std::numeric_limits<T>::min()) && v <= double(std::numeric_limits<T>::max());
}

template <typename T>
DrvCode intToInt(CvtCall& c) {
    i64 v;
    if (!readInt(c, &v)) return kApiInternal;
    if (!inRange<T>(double(v))) return overflow(c, c.len);
    return put(c, T(v));
}

// Truncated toward zero; 63 when a positive value lost a fraction.
template <typename T>
DrvCode realToInt(CvtCall& c) {
    double v;
    if (!readReal(c, &v)) return kApiInternal;
    const double t = std::trunc(v);
    if (!inRange<T>(t)) return overflow(c, c.len);
    put(c, T(t));
    return v > t ? kDataCvtTruncated : kOk;
}

// Truncated toward zero; 64 when a fraction was dropped.
template <typename T>
DrvCode decToInt(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    u8 whole[kDecBufSize];
    double v;
    if (DecToDec(c.value, kDecMaxPrecision, 0, whole) != 0 || DecToDouble(whole, &v) != 0)
        return kApiInternal;
    if (!inRange<T>(v)) return overflow(c, c.len);  // v is exact within every range
    put(c, T(v));
    return DecCmpDec(c.value, whole) != 0 ? kDataTruncated : kOk;
}

// ---------------------------------------------------------------------------
// Floating targets.

template <typename T>
DrvCode intToReal(CvtCall& c) {
    i64 v;
    if (!readInt(c, &v)) return kApiInternal;
    return put(c, T(v));
}

DrvCode realToFloat(CvtCall& c) {
    if (c.len == 4) {
        float f;
        std::memcpy(&f, c.value, 4);
        return put(c, f);
    }
    double v;
    if (!readReal(c, &v)) return kApiInternal;
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return overflow(c, c.len);
    return put(c, float(v));
}

DrvCode realToDouble(CvtCall& c) {
    double v;
    if (!readReal(c, &v)) return kApiInternal;
    return put(c, v);
}

// 64 when the result differs from the decimal.
template <typename T>
DrvCode decToReal(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    double v;
    DecToDouble(c.value, &v);
    const T r = T(v);
    put(c, r);
    return DecCmpDouble(c.value, double(r)) != 0 ? kDataTruncated : kOk;
}

// ---------------------------------------------------------------------------
// Date, time and timestamp structures.

DrvCode dayToDate(CvtCall& c) {
    i32 day;
    if (!readDayOrTime(c, &day)) return kApiInternal;
    return put(c, dateOf(day));
}

DrvCode timeToTime(CvtCall& c) {
    i32 t;
    if (!readDayOrTime(c, &t)) return kApiInternal;
    const TimeFields f = timeOf(t);
    return put(c, SQL_TIME_STRUCT{f.hour, f.minute, f.second});
}

// A date at 00:00:00.
DrvCode dayToTimestamp(CvtCall& c) {
    i32 day;
    if (!readDayOrTime(c, &day)) return kApiInternal;
    const SQL_DATE_STRUCT d = dateOf(day);
    return put(c, SQL_TIMESTAMP_STRUCT{d.year, d.month, d.day, 0, 0, 0, 0});
}

// A time on today's date, fraction 0.
DrvCode timeToTimestamp(CvtCall& c) {
    i32 t;
    if (!readDayOrTime(c, &t)) return kApiInternal;
    const TimeFields f = timeOf(t);
    u16 y, m, d;
    getCurDate(&y, &m, &d);
    return put(c, SQL_TIMESTAMP_STRUCT{i16(y), m, d, f.hour, f.minute, f.second, 0});
}

DrvCode timestampToDate(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    const SQL_TIMESTAMP_STRUCT ts = timestampOf(c.value);
    return put(c, SQL_DATE_STRUCT{ts.year, ts.month, ts.day});
}

DrvCode timestampToTime(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    const SQL_TIMESTAMP_STRUCT ts = timestampOf(c.value);
    return put(c, SQL_TIME_STRUCT{ts.hour, ts.minute, ts.second});
}

DrvCode timestampToTimestamp(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    return put(c, timestampOf(c.value));
}

DrvCode decToNumeric(CvtCall& c) {
    if (!decimalFits(c)) return kApiInternal;
    SQL_NUMERIC_STRUCT n;
    if (DecToNum(c.value, &n) != 0) return overflow(c, c.len);
    return put(c, n);
}

// ---------------------------------------------------------------------------
// The table, one selector per row of C types.

CvtFn charCell(i16 s, u8 cls) {
    switch (cls) {
        case kValueChar:
            return charPiece;
        case kValueInt:
            return s == kSdtDate ? dateText : s == kSdtTime ? timeText : intText;
        case kValueFloat:
            return realText;
        case 0:
        case kValueBinary:
            return hexPiece;
        case kValueLongDesc:
            return s == kSdtLongVarchar || s == kSdtLongVarbinary || s == kSdtFile
                       ? longValue
                       : refuse<kApiInternal>;
        case kValueDecimal:
            return s == kSdtTimestamp ? timestampText : decText;
        default:
            return refuse<kDrvConvNotCapable>;
    }
}

CvtFn binaryCell(u8 cls) {
    switch (cls) {
        case 0:
        case kValueChar:
        case kValueBinary:
            return rawPiece;
        case kValueInt:
        case kValueFloat:
        case kValueDecimal:
            return rawWhole;
        case kValueLongDesc:
            return longValue;
        default:
            return refuse<kDrvConvNotCapable>;
    }
}

// SHORT, LONG, FLOAT and DOUBLE share one shape: numbers only, and neither
// dates, times nor timestamps.
CvtFn numberCell(i16 s, u8 cls, CvtFn fromInt, CvtFn fromReal, CvtFn fromDec) {
    switch (cls) {
        case kValueChar:
        case kValueLongDesc:
            return refuse<kDrvConvNotCapable>;
        case kValueInt:
            return s == kSdtDate || s == kSdtTime ? refuse<kTypeIncompatible> : fromInt;
        case kValueFloat:
            return fromReal;
        case kValueDecimal:
            return s == kSdtTimestamp ? refuse<kTypeIncompatible> : fromDec;
        default:
            return refuse<kTypeIncompatible>;
    }
}

template <typename T>
CvtFn integerCell(i16 s, u8 cls) {
    return numberCell(s, cls, intToInt<T>, realToInt<T>, decToInt<T>);
}

// DATE, TIME and TIMESTAMP: from day numbers, time numbers and decimal
// timestamps of their own columns only.
CvtFn dateTimeCell(u8 cls, CvtFn fromInt, CvtFn fromDec) {
    switch (cls) {
        case kValueChar:
        case kValueLongDesc:
            return refuse<kDrvConvNotCapable>;
        case kValueInt:
            return fromInt != nullptr ? fromInt : refuse<kTypeIncompatible>;
        case kValueDecimal:
            return fromDec != nullptr ? fromDec : refuse<kTypeIncompatible>;
        default:
            return refuse<kTypeIncompatible>;
    }
}

CvtFn dateCell(i16 s, u8 cls) {
    return dateTimeCell(cls, s == kSdtDate ? dayToDate : nullptr,
                        s == kSdtTimestamp ? timestampToDate : nullptr);
}

CvtFn timeCell(i16 s, u8 cls) {
    return dateTimeCell(cls, s == kSdtTime ? timeToTime : nullptr,
                        s == kSdtTimestamp ? timestampToTime : nullptr);
}

CvtFn timestampCell(i16 s, u8 cls) {
    return dateTimeCell(cls,
                        s == kSdtDate   ? dayToTimestamp
                        : s == kSdtTime ? timeToTimestamp
                                        : nullptr,
                        s == kSdtTimestamp ? timestampToTimestamp : nullptr);
}

// The class a server data type's values come in.
u8 classOfType(i16 s) {
    switch (s) {
        case kSdtInteger:
        case kSdtDate:
        case kSdtTime:
        case kSdtSerial:
            return kValueInt;
        case kSdtChar:
        case kSdtVarchar:
            return kValueChar;
        case kSdtFloat:
            return kValueFloat;
        case kSdtDecimal:
        case kSdtTimestamp:
        case kSdtMoney:
            return kValueDecimal;
        case kSdtLongVarchar:
        case kSdtLongVarbinary:
        case kSdtFile:
            return kValueLongDesc;
        default:
            return kValueBinary;
    }
}

}  // namespace

bool cvtFixedSize(i16 cType) {
    switch (cType) {
        case kCShort:
        case kCSShort:
        case kCUShort:
        case kCLong:
        case kCSLong:
        case kCULong:
        case kCFloat:
        case kCDouble:
        case kCDate:
        case kCTime:
        case kCTimestamp:
        case kCNumeric:
            return true;
        default:
            return false;
    }
}

bool cvtTableType(i16 cType) {
    return cvtFixedSize(cType) || cType == kCChar || cType == kCBinary || cType == kCFile;
}

i16 cvtDefaultCType(i16 srvType, u32 srvLength) {
    switch (srvType) {
        case kSdtInteger:
            return srvLength == 4 ? kCLong : kCShort;
        case kSdtBinary:
        case kSdtOid:
        case kSdtLongVarbinary:
        case kSdtFile:
            return kCBinary;
        case kSdtChar:
        case kSdtVarchar:
        case kSdtDecimal:
        case kSdtLongVarchar:
            return kCChar;
        case kSdtFloat:
            return srvLength == 8 ? kCDouble : kCFloat;
        case kSdtTimestamp:
            return kCTimestamp;
        case kSdtDate:
            return kCDate;
        case kSdtTime:
            return kCTime;
        default:
            return kCDefault;
    }
}

CvtFn cvtSelect(i16 s, u8 cls, i16 cType) {
    if (cls == kValueNull)
        return cvtTableType(cType) ? nullValue
               : cType == kCBit || cType == kCSTinyint || cType == kCUTinyint
                   ? refuse<kDrvConvNotCapable>
                   : refuse<kInvCType>;
    switch (cType) {
        case kCChar:
            return charCell(s, cls);
        case kCShort:
        case kCSShort:
            return integerCell<i16>(s, cls);
        case kCUShort:
            return integerCell<u16>(s, cls);
        case kCLong:
        case kCSLong:
            return integerCell<i32>(s, cls);
        case kCULong:
            return integerCell<u32>(s, cls);
        case kCFloat:
            return numberCell(s, cls, intToReal<float>, realToFloat, decToReal<float>);
        case kCDouble:
            return numberCell(s, cls, intToReal<double>, realToDouble, decToReal<double>);
        case kCBinary:
            return binaryCell(cls);
        case kCDate:
            return dateCell(s, cls);
        case kCTime:
            return timeCell(s, cls);
        case kCTimestamp:
            return timestampCell(s, cls);
        case kCNumeric:
            return cls == kValueDecimal ? decToNumeric : refuse<kTypeIncompatible>;
        case kCFile:
            return cls == kValueLongDesc ? longValue : refuse<kTypeIncompatible>;
        case kCBit:
        case kCSTinyint:
        case kCUTinyint:
            return refuse<kDrvConvNotCapable>;
        default:
            return refuse<kInvCType>;
    }
}

void cvtPlan(const IrdRec& ird, i16 cType, CvtPlan* plan) {
    switch (cType) {
        case kCTypeDate:
            cType = kCDate;
            break;
        case kCTypeTime:
            cType = kCTime;
            break;
        case kCTypeTimestamp:
            cType = kCTimestamp;
            break;
        case kCDefault:
            cType = cvtDefaultCType(ird.srvType, ird.srvLength);
            break;
        default:
            break;
    }
    plan->srvType = ird.srvType;
    plan->cType = cType;
    plan->cls = classOfType(ird.srvType);
    plan->fn = cvtSelect(ird.srvType, plan->cls, cType);
    plan->nullFn = cvtSelect(ird.srvType, kValueNull, cType);
}

DrvCode cvtRun(const CvtPlan& plan, CvtCall& call) {
    call.length = 0;
    call.detail[0] = call.detail[1] = call.detail[2] = 0;
    const CvtFn fn = call.cls == plan.cls     ? plan.fn
                     : call.cls == kValueNull ? plan.nullFn
                                              : cvtSelect(plan.srvType, call.cls, plan.cType);
    return fn(call);
}

DrvCode fhDataTypeCvt(Cmd* cmd, const CvtPlan& plan, CvtCall& call) {
    const DrvCode rc = cvtRun(plan, call);
    if (rc != kOk) API_ERR(cmd, rc, call.detail[0], call.detail[1], call.detail[2]);
    return rc;
}

}  // namespace qv
