// apiliteral.cpp - str2type: one SQL literal read by the lexer and converted
// into a server form (see apiliteral.h).
#include "apiliteral.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "apierr.h"
#include "apiresult.h"
#include "utdate.h"
#include "utdec.h"
#include "utheap.h"
#include "utlex.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apiuty";

constexpr double kFloatMax = 3.4028234663852886e38;  // largest finite float

// The work area of one scan: a token record whose value area holds the
// text's length, on the stack up to kLxValueSize bytes, else from the
// process heap (released by the destructor).
class TokenArea {
  public:
    TokenArea() = default;
    TokenArea(const TokenArea&) = delete;
    TokenArea& operator=(const TokenArea&) = delete;
    ~TokenArea() { _utFree(heap_); }
    // 0, or 10105 when the process heap refuses the larger record.
    DrvCode make(i32 len) {
        if (len <= kLxValueSize) {
            tok_ = &local_;
            return kOk;
        }
        void* p = nullptr;
        const DrvCode rc = utMeal(static_cast<u32>(sizeof(LxToken) + len), &p);
        if (rc != kOk) return kOutOfMem;
        heap_ = p;
        tok_ = new (p) LxToken{};
        return kOk;
    }
    LxToken* get() const { return tok_; }

  private:
    LxToken local_{};
    LxToken* tok_ = nullptr;
    void* heap_ = nullptr;
};

// Copies a lexer failure into the statement's error area.
DrvCode lexError(Cmd* cmd, const LxToken& t) {
    ErrArea& e = cmd->err;
    e.code = t.error;
    e.rec.line = static_cast<u32>(t.line);
    e.rec.a = static_cast<u32>(t.details[0]);
    e.rec.b = static_cast<u32>(t.details[1]);
    e.rec.c = static_cast<u32>(t.details[2]);
    cpfname(e.rec.origin, t.origin != nullptr ? t.origin : kLxOrigin);
    std::memcpy(e.rec.text, t.msgArg, sizeof e.rec.text);
    e.rec.text[sizeof e.rec.text - 1] = '\0';
    return t.error;
}

i32 valueI32(const LxToken& t) {
    i32 v;
    std::memcpy(&v, t.value, sizeof v);
    return v;
}

double valueDouble(const LxToken& t) {
    double v;
    std::memcpy(&v, t.value, sizeof v);
    return v;
}

// The integer i into an INTEGER (or DATE) target of size 2 or 4.  0, or
// 5002 outside the 16-bit range for size 2.
DrvCode putInt(i32 i, u32 size, void* out) {
    if (size == 2) {
        if (i < -32768 || i > 32767) return kDataCvtOverflow;
        const i16 s = static_cast<i16>(i);
        std::memcpy(out, &s, sizeof s);
    } else {
        std::memcpy(out, &i, sizeof i);
    }
    return kOk;
}

// v truncated toward zero into *i: 5002 when it is not a number or outside
// the range of size (2: 16 bits, else 32 bits); *dropped tells whether the
// truncation changed the value.
DrvCode truncInt(double v, u32 size, i32* i, bool* dropped) {
    const double lo = size == 2 ? -32768.0 : -2147483648.0;
    const double hi = size == 2 ? 32767.0 : 2147483647.0;
    if (std::isnan(v)) return kDataCvtOverflow;
    const double t = std::trunc(v);
    if (t < lo || t > hi) return kDataCvtOverflow;
    *i = static_cast<i32>(t);
    *dropped = t != v;
    return kOk;
}

// v into an INTEGER target, 63 when inexact.
DrvCode doubleToInt(double v, u32 size, void* out) {
    i32 i = 0;
    bool dropped = false;
    const DrvCode rc = truncInt(v, size, &i, &dropped);
    if (rc != kOk) return rc;
    putInt(i, size, out);
    return dropped ? kDataCvtTruncated : kOk;
}

// v into a DATE target: the truncated value must be a valid day number.
DrvCode doubleToDay(double v, u32 size, void* out) {
    i32 day = 0;
    bool dropped = false;
    if (truncInt(v, 4, &day, &dropped) != kOk || IsInvalidDateint(day) != kOk) {
        return kDataCvtOverflow;
    }
    const DrvCode rc = putInt(day, size, out);
    if (rc != kOk) return rc;
    return dropped ? kDataCvtTruncated : kOk;
}

// v into a FLOAT target of size 4 (float) or 8 (double).
DrvCode doubleToFloat(double v, u32 size, void* out) {
    if (size == 4) {
        if (std::fabs(v) > kFloatMax) return kDataCvtOverflow;
        const float f = static_cast<float>(v);
        std::memcpy(out, &f, sizeof f);
    } else {
        std::memcpy(out, &v, sizeof v);
    }
    return kOk;
}

// An integer (or date) token's value into a target.
DrvCode fromInteger(i32 v, i16 kind, u32 size, i16 prec, i16 scale, void* out) {
    u8 dec[kDecBufSize];
    switch (kind) {
        case kSdtInteger:
            return putInt(v, size, out);
        case kSdtFloat:
            return doubleToFloat(static_cast<double>(v), size, out);
        case kSdtTimestamp:
        case kSdtDate:
            if (IsInvalidDateint(v) != kOk) return kDataCvtOverflow;
            if (kind == kSdtDate) return putInt(v, size, out);
            [[fallthrough]];
        case kSdtDecimal:
            DecFromLong(v, dec);
            return DecToDec(dec, prec, scale, static_cast<u8*>(out)) == 0 ? kOk : kDataCvtOverflow;
        default:
            return kTypeMismatch;
    }
}

// A decimal token (u16 scale, then the sign and digits) into a target.
DrvCode fromDecimal(const LxToken& t, i16 kind, u32 size, i16 prec, i16 scale, void* out) {
    u16 frac = 0;
    std::memcpy(&frac, t.value, sizeof frac);
    const char* digits = reinterpret_cast<const char*>(t.value + sizeof frac);
    if (kind == kSdtDecimal || kind == kSdtTimestamp) {
        u8* dec = static_cast<u8*>(out);
        const int r = DecFromAsc(digits, t.length, frac, dec, prec, scale);
        if (r == 1) return kDataCvtOverflow;
        const DrvCode warning = r == -1 ? kDataCvtTruncated : kOk;
        if (kind == kSdtDecimal) return warning;
        i32 day = 0;
        if (DecToLong(dec, &day) != 0) return kDataCvtOverflow;
        const DrvCode rc = IsInvalidDateint(day);
        return rc != kOk ? rc : warning;
    }
    if (kind == kSdtTime) return kTypeMismatch;
    double v = 0;
    pk2double(digits, t.length, frac, &v);
    switch (kind) {
        case kSdtInteger:
            return doubleToInt(v, size, out);
        case kSdtFloat:
            return doubleToFloat(v, size, out);
        default:  // kSdtDate
            return doubleToDay(v, size, out);
    }
}

// A floating-point token's value into a target.
DrvCode fromDouble(double v, i16 kind, u32 size, i16 prec, i16 scale, void* out) {
    u8 dec[kDecBufSize];
    switch (kind) {
        case kSdtInteger:
            return doubleToInt(v, size, out);
        case kSdtFloat:
            return doubleToFloat(v, size, out);
        case kSdtDate:
            return doubleToDay(v, size, out);
        case kSdtTimestamp: {
            i32 day = 0;
            bool dropped = false;
            if (truncInt(v, 4, &day, &dropped) != kOk || IsInvalidDateint(day) != kOk) {
                return kDataCvtOverflow;
            }
            [[fallthrough]];
        }
        case kSdtDecimal:
            if (DecFromNumeric(v, dec, 8) != 0) return kDataCvtOverflow;
            return DecToDec(dec, prec, scale, static_cast<u8*>(out)) == 0 ? kOk : kDataCvtOverflow;
        default:
            return kTypeMismatch;
    }
}

// A timestamp token's 11-byte value into a target.
DrvCode fromTimestamp(const u8* ts, i16 kind, u32 size, i16 prec, i16 scale, void* out) {
    double v = 0;
    switch (kind) {
        case kSdtTimestamp:
            std::memcpy(out, ts, kTimestampLen);
            return kOk;
        case kSdtDecimal:
            return DecToDec(ts, prec, scale, static_cast<u8*>(out)) == 0 ? kOk : kDataCvtOverflow;
        case kSdtInteger:
        case kSdtDate:
            DecToDouble(ts, &v);
            return doubleToInt(v, size, out);
        case kSdtFloat:
            DecToDouble(ts, &v);
            return doubleToFloat(v, size, out);
        default:
            return kTypeMismatch;
    }
}

// A single-quoted string's text into a TIMESTAMP, DATE or TIME target by
// the connection's input formats.
DrvCode fromString(const Dcb* dcb, std::string_view text, i16 kind, u32 size, void* out) {
    int errpos = 0;
    if (kind == kSdtTime) {
        i32 t = 0;
        const DrvCode rc = ctime2itime(dcb->timeInFmt, text, &t, &errpos);
        if (isError(rc)) return rc;
        std::memcpy(out, &t, sizeof t);
        return rc;
    }
    if (kind != kSdtTimestamp && kind != kSdtDate) return kTypeMismatch;
    u8 ts[kTimestampLen];
    DrvCode rc = cts2dec(dcb->dateInFmt, dcb->timeInFmt, text, ts, &errpos);
    if (isError(rc)) return rc;
    if (kind == kSdtTimestamp) {
        std::memcpy(out, ts, kTimestampLen);
        return rc;
    }
    i32 day = 0;
    if (DecToLong(ts, &day) != 0) return kDataCvtOverflow;
    const DrvCode put = putInt(day, size, out);
    if (put != kOk) return put;
    return DecCmpLong(ts, day) != 0 ? kDataCvtTruncated : rc;
}

}  // namespace

DrvCode str2type(Cmd* cmd, const char* text, i32 len, i16 kind, u32 size, i16 precision, i16 scale,
                 void* out) {
    switch (kind) {
        case kSdtInteger:
        case kSdtFloat:
        case kSdtDecimal:
        case kSdtTimestamp:
        case kSdtDate:
        case kSdtTime:
            break;
        default:
            return API_ERR(cmd, kApiInternal, static_cast<u32>(kind));
    }
    while (len > 0 && text[len - 1] == ' ') len--;
    TokenArea area;
    if (const DrvCode rc = area.make(len); rc != kOk) {
        return API_ERR(cmd, rc, static_cast<u32>(len));
    }
    LxToken* tok = area.get();
    const Dcb* dcb = cmd->dcb;
    const u16 ids[6] = {dcb->dateInFmt,  dcb->dateOutFmt, dcb->timeInFmt,
                        dcb->timeOutFmt, dcb->fmtExtra1,  dcb->fmtExtra2};
    for (int i = 0; i < 6; i++) tok->fmtIds[i] = static_cast<i16>(ids[i]);
    i32 pos = -1;
    if (len > 0) lxScanner(text, &pos, len - 1, len, 0, tok);
    if (tok->error > 99) return lexError(cmd, *tok);
    const DrvCode lexWarning = tok->error != 0 ? kDataCvtTruncated : kOk;
    if (len == 0 || tok->kind == kLxEnd || tok->end != len - 1) {
        return API_ERR(cmd, kInvParmValOrLen, static_cast<u32>(len), static_cast<u32>(tok->end));
    }
    DrvCode rc = kOk;
    switch (tok->kind) {
        case kLxInteger:
        case kLxDate:
            rc = fromInteger(valueI32(*tok), kind, size, precision, scale, out);
            break;
        case kLxDecimal:
            rc = fromDecimal(*tok, kind, size, precision, scale, out);
            break;
        case kLxDouble:
            rc = fromDouble(valueDouble(*tok), kind, size, precision, scale, out);
            break;
        case kLxTime:
            rc = kTypeMismatch;
            if (kind == kSdtTime) {
                std::memcpy(out, tok->value, sizeof(i32));
                rc = kOk;
            }
            break;
        case kLxTimestamp:
            rc = fromTimestamp(tok->value, kind, size, precision, scale, out);
            break;
        case kLxString: {
            const std::string_view s(reinterpret_cast<const char*>(tok->value),
                                     static_cast<size_t>(tok->length));
            rc = fromString(dcb, s, kind, size, out);
            break;
        }
        default:
            rc = kCannotCvtData;
            break;
    }
    rc = std::max(rc, lexWarning);
    return rc != kOk ? API_ERR(cmd, rc, static_cast<u32>(kind), static_cast<u32>(tok->kind)) : kOk;
}

}  // namespace qv
