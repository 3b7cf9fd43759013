// apiparamcvt.cpp - the conversion matrix of parameter values (see
// apiparamcvt.h).
#include "apiparamcvt.h"

#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "apiconv.h"
#include "apierr.h"
#include "apiliteral.h"
#include "apiresult.h"
#include "utdate.h"
#include "utdec.h"
#include "utheap.h"
#include "utstr.h"

namespace qv {
namespace {

// Converts one bound parameter value from its C type into the form its server type needs, writing
// into a slot the caller provides. prmSlotSize answers how many bytes the slot takes; cvtPrmValue
// then picks a rule by C type, and the rule branches again on the server type. Both take the size
// of fixed forms from formSize, so a change there moves the reserved and the written bytes
// together. Text for numbers and dates goes through the literal conversion, while numeric and date
// structures are converted field by field. A rule returns 0, warning 63 with the slot filled, or a
// recorded error.
constexpr const char* kOrigin = "cli/api/apipmbuf";

constexpr double kFloatMax = 3.4028234663852886e38;  // largest finite float
constexpr u32 kDecSlot = 12;                         // a slot holds any packed decimal
constexpr u32 kDayLen = 4;                           // day and time numbers
constexpr i64 kMaxDateText = 39;                     // longest date or time text
constexpr u16 kServerModeBase = 0x7F00;              // server-mode binary values

// Copies through memcpy because an application's value pointer need not be aligned for T; a direct
// dereference would need that alignment.
template <class T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Slots lie one after another behind values of any length, so a slot can start at an odd offset;
// memcpy keeps the write valid there.
template <class T>
void store(u8* slot, T v) {
    std::memcpy(slot, &v, sizeof v);
}

// The precision and scale a decimal of this system can take.
i16 decPrecision(i16 p) {
    return static_cast<i16>(std::clamp<int>(p, 1, kDecMaxPrecision));
}
// The upper bound is the precision after its own clamping, so scale never exceeds precision:
// precision 0 with scale 3 gives precision 1 and scale 1.
i16 decScale(i16 p, i16 s) {
    return static_cast<i16>(std::clamp<int>(s, 0, decPrecision(p)));
}

// The slot of a fixed server form, whatever the element size says.
u32 formSize(i16 srvType, u32 elem) {
    switch (srvType) {
        case kSdtInteger:
            return elem == 2 ? 2 : 4;
        case kSdtFloat:
            return elem == 4 ? 4 : 8;
        case kSdtDecimal:
            return kDecSlot;
        case kSdtTimestamp:
            return kTimestampLen;
        case kSdtDate:
        case kSdtTime:
            return kDayLen;
        default:
            return elem;
    }
}

bool longTarget(i16 srvType) {
    return srvType == kSdtLongVarchar || srvType == kSdtLongVarbinary || srvType == kSdtFile;
}

// A server-mode composite value of len bytes: u16 item count, then items
// {u8 kind, u8 count, u16 length}, kind 0 followed by a number of length
// bytes (2, 4 or 8), kind 2 by length bytes, kind 4 by count u32.  True when
// every item lies inside the value.
bool compositeFits(const u8* p, u32 len) {
    // The item count itself takes 2 bytes, so a shorter value cannot even be read.
    if (len < 2) return false;
    const u16 items = load<u16>(p);
    u32 at = 2;
    for (u32 i = 0; i < items; i++) {
        // at never passes len, because each step forward is tested first; the unsigned difference
        // therefore cannot wrap. With len 10 and one item of kind 0 and length 4, the header test
        // sees 8 bytes left, and the payload test sees 4 left for 4 wanted.
        if (len - at < 4) return false;
        const u8 kind = p[at];
        const u8 count = p[at + 1];
        const u16 itemLen = load<u16>(p + at + 2);
        at += 4;
        u32 payload = 0;
        if (kind == 0) {
            if (itemLen != 2 && itemLen != 4 && itemLen != 8) return false;
            payload = itemLen;
        } else if (kind == 2) {
            payload = itemLen;
        } else if (kind == 4) {
            // Here the size comes from the count byte and itemLen is not used; the largest payload
            // is 4 x 255 = 1020 bytes, so the product cannot overflow.
            payload = 4u * count;
        } else {
            return false;
        }
        if (payload > len - at) return false;
        at += payload;
    }
    // Bytes left over after the last item are accepted; only items that reach past the end are
    // refused.
    return true;
}

// A recorded warning: the rule goes on.
DrvCode warn(Cmd* cmd, u32 a = 0, u32 b = 0) {
    return API_ERR(cmd, kDataCvtTruncated, a, b);
}

// ---------------------------------------------------------------------------
// Character and binary sources.

// cut: at most the element size copied (63 when cut).
DrvCode cut(Cmd* cmd, const PrmValue& v, u8* slot, u16* code) {
    // The smaller of value and element size bounds the copy, matching the slot size prmSlotSize
    // gives for these targets. A value of 12 bytes with element size 8 copies 8 and returns
    // warning 63 with the arguments 12 and 8.
    const u32 n = static_cast<u32>(std::min<i64>(v.len, v.elemSize));
    if (n > 0) std::memcpy(slot, v.value, n);
    // In server mode a binary value for BINARY or VARCHAR travels under a code of its own, the
    // base plus the server type. This replaces the plain code cvtPrmValue put into *code
    // beforehand.
    const bool serverMode = v.cType == kCBinary && cmd->dcb->serverMode == 1 &&
                            (v.srvType == kSdtBinary || v.srvType == kSdtVarchar);
    if (serverMode) {
        *code = static_cast<u16>(kServerModeBase + v.srvType);
        // The check runs on the n bytes already in the slot, not on the source, so a composite
        // value whose last item was lost to cutting is refused instead of being sent with a
        // warning.
        if (*code == kPrmComposite && !compositeFits(slot, n)) {
            return API_ERR(cmd, kDataCvtOverflow, n);
        }
    }
    return v.len > n ? warn(cmd, static_cast<u32>(v.len), n) : kOk;
}

// hex: hexadecimal text into BINARY.
DrvCode hex(Cmd* cmd, const PrmValue& v, u8* slot) {
    // Empty text becomes an empty value; nothing is allocated or written.
    if (v.len == 0) return kOk;
    void* work = nullptr;
    // Two digits make one byte. The whole text is decoded into a work area first because the slot
    // may hold fewer bytes: 10 digits with element size 3 decode to 5 bytes, 3 are copied and
    // warning 63 carries 5 and 3. The work area belongs to the execution memory, so it is not
    // freed here.
    const u32 half = static_cast<u32>(v.len / 2);
    DrvCode rc =
        utAllocMem(cmd->dcb->heap, kHeapCommand, std::max<u32>(half, 1), &work, &cmd->execMem);
    if (rc != kOk) return API_ERR(cmd, rc, half);
    i64 count = 0;
    rc = utHex2Bin(static_cast<const char*>(v.value), static_cast<u8*>(work), v.len, &count);
    if (rc != kOk) return API_ERR(cmd, rc, static_cast<u32>(v.len));
    const i64 n = std::min<i64>(count, v.elemSize);
    std::memcpy(slot, work, static_cast<size_t>(n));
    return count > n ? warn(cmd, static_cast<u32>(count), static_cast<u32>(n)) : kOk;
}

// The literal conversion into slot.
DrvCode literal(Cmd* cmd, const PrmValue& v, const char* text, i64 len, u8* slot) {
    i16 p = v.precision;
    i16 s = v.scale;
    // Precision and scale are forced into range only for DECIMAL; other targets pass them on as
    // bound.
    if (v.srvType == kSdtDecimal) {
        s = decScale(p, s);
        p = decPrecision(p);
    }
    // The size handed over is that of the server form, not the raw element size, so the literal
    // conversion is told the same size prmSlotSize reserved.
    return str2type(cmd, text, static_cast<i32>(len), v.srvType, formSize(v.srvType, v.elemSize), p,
                    s, slot);
}

// dlit and tlit: a date or time text, enclosed in single quotes unless it is
// an escape clause or quoted already (a date only when it has three parts).
DrvCode dateLiteral(Cmd* cmd, const PrmValue& v, u8* slot) {
    // This limit also protects the quoted buffer below: 39 characters and two quotes fill its 41
    // bytes exactly.
    if (v.len > kMaxDateText) return API_ERR(cmd, kDataCvtOverflow, static_cast<u32>(v.len));
    const char* text = static_cast<const char*>(v.value);
    const i64 len = v.len;
    // The length is tested before the first character, so empty text is never read.
    bool quote = !(len > 0 && (text[0] == '{' || text[0] == '\''));
    // A TIME target is quoted without counting parts, since its text need not contain any of these
    // separators.
    if (quote && v.srvType != kSdtTime) {
        int parts = 1;
        for (i64 i = 0; i < len; i++) {
            if (text[i] == '/' || text[i] == '.' || text[i] == '-') parts++;
        }
        // "2024-05-17" has two separators, so three parts, and gets quotes; "2024-05" has two
        // parts and goes to the literal conversion as it stands.
        quote = parts >= 3;
    }
    if (!quote) return literal(cmd, v, text, len, slot);
    // The buffer has no terminator; the length passed along, len + 2, marks its end.
    char quoted[kMaxDateText + 2];
    quoted[0] = '\'';
    std::memcpy(quoted + 1, text, static_cast<size_t>(len));
    quoted[len + 1] = '\'';
    return literal(cmd, v, quoted, len + 2, slot);
}

DrvCode fromChar(Cmd* cmd, const PrmValue& v, u8* slot, u16* code) {
    switch (v.srvType) {
        case kSdtInteger:
        case kSdtFloat:
        case kSdtDecimal:
            return literal(cmd, v, static_cast<const char*>(v.value), v.len, slot);
        case kSdtBinary:
            return hex(cmd, v, slot);
        case kSdtChar:
        case kSdtVarchar:
        case kSdtOid:
            return cut(cmd, v, slot, code);
        case kSdtTimestamp:
        case kSdtDate:
        case kSdtTime:
            return dateLiteral(cmd, v, slot);
        case kSdtLongVarchar:
        case kSdtLongVarbinary:
        case kSdtFile:
            return API_ERR(cmd, kDrvNotCapable, static_cast<u32>(v.srvType));
        default:
            return API_ERR(cmd, kDrvConvNotCapable, static_cast<u32>(v.srvType));
    }
}

DrvCode fromBinary(Cmd* cmd, const PrmValue& v, u8* slot, u16* code) {
    switch (v.srvType) {
        // Bytes bound as binary are read as literal text for these two targets, exactly as
        // character data would be, whereas DECIMAL and the date and time types below take the
        // bytes as the finished server form.
        case kSdtInteger:
        case kSdtFloat:
            return literal(cmd, v, static_cast<const char*>(v.value), v.len, slot);
        case kSdtBinary:
        case kSdtChar:
        case kSdtVarchar:
        case kSdtOid:
            return cut(cmd, v, slot, code);
        case kSdtDecimal:  // already packed
            // The cap of 12 bytes keeps a longer source from running past the decimal slot.
            std::memcpy(slot, v.value, static_cast<size_t>(std::min<i64>(v.len, kDecSlot)));
            return kOk;
        case kSdtTimestamp:
        case kSdtDate:
        case kSdtTime: {
            const u32 form = formSize(v.srvType, v.elemSize);
            // Both tests are needed: the value must fill its element, and the element must be the
            // server form. A TIMESTAMP passes only with length and element size both equal to
            // kTimestampLen, so the copy below neither reads nor writes beyond its ends.
            if (v.len != v.elemSize || v.elemSize != form) {
                return API_ERR(cmd, kDataCvtOverflow, static_cast<u32>(v.len), v.elemSize);
            }
            std::memcpy(slot, v.value, form);
            return kOk;
        }
        case kSdtLongVarchar:
        case kSdtLongVarbinary:
            return API_ERR(cmd, kDrvNotCapable, static_cast<u32>(v.srvType));
        default:
            return API_ERR(cmd, kDrvConvNotCapable, static_cast<u32>(v.srvType));
    }
}

// ---------------------------------------------------------------------------
// Numbers.

// The cell of a numeric C type for a target that takes no number: 5328 for
// the character and long targets, 5315 for the others.
DrvCode numberRefused(Cmd* cmd, const PrmValue& v) {
    const bool text = v.srvType == kSdtChar || v.srvType == kSdtVarchar ||
                      v.srvType == kSdtLongVarchar || v.srvType == kSdtFile;
    return API_ERR(cmd, text ? kDrvConvNotCapable : kTypeIncompatible, static_cast<u32>(v.srvType));
}

// An integer source (i32 for LONG, i16 or the BIT byte for the short types).
DrvCode fromInteger(Cmd* cmd, const PrmValue& v, bool wide, u8* slot) {
    i32 i = 0;
    if (wide) {
        i = load<i32>(v.value);
    } else if (v.cType == kCBit) {
        i = load<u8>(v.value);
    } else {
        i = load<i16>(v.value);
    }
    switch (v.srvType) {
        case kSdtInteger:
            if (formSize(kSdtInteger, v.elemSize) == 4) {
                store(slot, i);
            } else if (i < -32768 || i > 32767) {
                return API_ERR(cmd, kDataCvtOverflow, static_cast<u32>(i));
            } else {
                store(slot, static_cast<i16>(i));
            }
            return kOk;
        case kSdtFloat:
            if (formSize(kSdtFloat, v.elemSize) == 4) {
                store(slot, static_cast<float>(i));
            } else {
                store(slot, static_cast<double>(i));
            }
            return kOk;
        case kSdtDecimal:
            if (wide) {
                DecFromLong(i, slot);
            } else {
                // The cast loses nothing, since a source that is not wide was loaded from an i16
                // or a single byte.
                DecFromShort(static_cast<i16>(i), slot);
            }
            return kOk;
        default:
            return numberRefused(cmd, v);
    }
}

// A FLOAT or DOUBLE source.
DrvCode fromFloating(Cmd* cmd, const PrmValue& v, u8* slot) {
    const bool single = v.cType == kCFloat;
    // A float widens to double exactly, so one set of range tests serves both C types.
    const double d = single ? static_cast<double>(load<float>(v.value)) : load<double>(v.value);
    switch (v.srvType) {
        case kSdtInteger: {
            const bool four = formSize(kSdtInteger, v.elemSize) == 4;
            const double lo = four ? -2147483648.0 : -32768.0;
            const double hi = four ? 2147483647.0 : 32767.0;
            // NaN needs its own test because its comparisons with hi and lo are both false, and
            // converting it to an integer is undefined. The limits apply to the value before its
            // fraction is dropped: 32767.5 is refused for a 2-byte INTEGER although it would
            // truncate to 32767.
            if (std::isnan(d) || d > hi || d < lo) {
                return API_ERR(cmd, kDataCvtOverflow, v.elemSize);
            }
            const double t = std::trunc(d);
            if (four) {
                store(slot, static_cast<i32>(t));
            } else {
                store(slot, static_cast<i16>(t));
            }
            return t < d ? warn(cmd) : kOk;
        }
        case kSdtFloat:
            if (formSize(kSdtFloat, v.elemSize) == 8) {
                store(slot, d);
            } else if (single) {
                store(slot, load<float>(v.value));
            } else if (std::isnan(d) || std::fabs(d) > kFloatMax) {
                return API_ERR(cmd, kDataCvtOverflow, v.elemSize);
            } else {
                store(slot, static_cast<float>(d));
            }
            return kOk;
        case kSdtDecimal:
            // The third argument is the width of the source type, 4 for FLOAT and 8 for DOUBLE,
            // because d alone no longer shows which one it came from.
            if (DecFromNumeric(d, slot, single ? 4 : 8) != 0) {
                return API_ERR(cmd, kDataCvtOverflow);
            }
            return kOk;
        default:
            return numberRefused(cmd, v);
    }
}

// ---------------------------------------------------------------------------
// Dates and times.

// Blanks after the first n bytes of a slot of size bytes.
void blankFill(u8* slot, i64 n, u32 size) {
    // Nothing is written when the text already reaches the end of the slot, which keeps size - n
    // from wrapping. A text of 10 in a slot of 20 gets blanks in bytes 10 to 19.
    if (n >= 0 && n < size) std::memset(slot + n, ' ', size - static_cast<size_t>(n));
}

// A time formatter's result: 5338 (fraction digits cut) is warning 63.
DrvCode formatted(Cmd* cmd, DrvCode rc) {
    // The formatter's code is turned into a warning only here, so callers must let kExceedBuf
    // through to this point and must not treat it as a failure earlier.
    if (rc == kExceedBuf) return warn(cmd);
    return rc != kOk ? API_ERR(cmd, rc) : kOk;
}

// The element size a rule needs (11 or 4), else 5002.
DrvCode needSize(Cmd* cmd, const PrmValue& v, u32 size) {
    return v.elemSize == size ? kOk : API_ERR(cmd, kDataCvtOverflow, v.elemSize, size);
}

// The cell of a date or time C type for a target it does not convert to:
// 5328 for VARCHAR and LONGVARCHAR, 5315 for the others.
DrvCode dateTimeRefused(Cmd* cmd, const PrmValue& v) {
    const bool text = v.srvType == kSdtVarchar || v.srvType == kSdtLongVarchar;
    return API_ERR(cmd, text ? kDrvConvNotCapable : kTypeIncompatible, static_cast<u32>(v.srvType));
}

DrvCode fromDate(Cmd* cmd, const PrmValue& v, u8* slot) {
    const auto d = load<SQL_DATE_STRUCT>(v.value);
    DrvCode rc = kOk;
    switch (v.srvType) {
        case kSdtChar: {
            const Dcb* dcb = cmd->dcb;
            rc = cvDate2Fmtstr(dcb->dateOutFmt, d.year, d.month, d.day,
                               reinterpret_cast<char*>(slot), v.elemSize);
            if (rc != kOk) return API_ERR(cmd, rc, static_cast<u32>(d.year), d.month, d.day);
            // The length of the format pattern stands for the length of the text written. The CHAR
            // value always occupies its full element size, so the bytes behind the text have to be
            // set.
            blankFill(slot, std::strlen(dateFmt(dcb->dateOutFmt)), v.elemSize);
            return kOk;
        }
        case kSdtTimestamp:
            // The size is checked before ts2dec runs, since that function is given no slot size
            // and writes a fixed form.
            if ((rc = needSize(cmd, v, kTimestampLen)) != kOk) return rc;
            rc = ts2dec(d.year, d.month, d.day, 0, 0, 0, 0, slot);
            break;
        case kSdtDate: {
            if ((rc = needSize(cmd, v, kDayLen)) != kOk) return rc;
            i32 day = 0;
            rc = date2i(d.year, d.month, d.day, &day);
            if (rc == kOk) store(slot, day);
            break;
        }
        default:
            return dateTimeRefused(cmd, v);
    }
    return rc != kOk ? API_ERR(cmd, rc, static_cast<u32>(d.year), d.month, d.day) : kOk;
}

DrvCode fromTime(Cmd* cmd, const PrmValue& v, u8* slot) {
    const auto t = load<SQL_TIME_STRUCT>(v.value);
    DrvCode rc = kOk;
    switch (v.srvType) {
        case kSdtChar: {
            const Dcb* dcb = cmd->dcb;
            rc = cvTime2Fmtstr(dcb->timeOutFmt, t.hour, t.minute, t.second, 0,
                               reinterpret_cast<char*>(slot), v.elemSize);
            // Real failures leave before the padding; kExceedBuf goes on, so that a text with cut
            // fraction digits is still padded and sent with a warning.
            if (rc != kOk && rc != kExceedBuf) return formatted(cmd, rc);
            blankFill(slot, std::strlen(timeFmt(dcb->timeOutFmt)), v.elemSize);
            return formatted(cmd, rc);
        }
        case kSdtTimestamp: {
            if ((rc = needSize(cmd, v, kTimestampLen)) != kOk) return rc;
            u16 y = 0, m = 0, d = 0;
            // A time alone has no date, so the current date completes the timestamp; the same
            // bound value therefore gives different results on different days.
            getCurDate(&y, &m, &d);
            rc = ts2dec(static_cast<i16>(y), m, d, t.hour, t.minute, t.second, 0, slot);
            break;
        }
        case kSdtTime: {
            if ((rc = needSize(cmd, v, kDayLen)) != kOk) return rc;
            i32 n = 0;
            rc = time2i(t.hour, t.minute, t.second, 0, &n);
            if (rc == kOk) store(slot, n);
            break;
        }
        default:
            return dateTimeRefused(cmd, v);
    }
    return rc != kOk ? API_ERR(cmd, rc, t.hour, t.minute, t.second) : kOk;
}

DrvCode fromTimestamp(Cmd* cmd, const PrmValue& v, u8* slot) {
    const auto ts = load<SQL_TIMESTAMP_STRUCT>(v.value);
    DrvCode rc = kOk;
    DrvCode warning = kOk;
    switch (v.srvType) {
        case kSdtChar: {
            const Dcb* dcb = cmd->dcb;
            rc = cvTs2Fmtstr(dcb->dateOutFmt, dcb->timeOutFmt, ts.year, ts.month, ts.day, ts.hour,
                             ts.minute, ts.second, ts.fraction, reinterpret_cast<char*>(slot),
                             v.elemSize);
            if (rc != kOk && rc != kExceedBuf) return formatted(cmd, rc);
            // The text is date, one separating character and time, hence the 1 between the two
            // pattern lengths.
            const size_t n =
                std::strlen(dateFmt(dcb->dateOutFmt)) + 1 + std::strlen(timeFmt(dcb->timeOutFmt));
            blankFill(slot, static_cast<i64>(n), v.elemSize);
            return formatted(cmd, rc);
        }
        case kSdtTimestamp:
            if ((rc = needSize(cmd, v, kTimestampLen)) != kOk) return rc;
            if (ts.fraction > 999999999) return API_ERR(cmd, kDataCvtOverflow, ts.fraction);
            // The fraction counts billionths of a second, and anything finer than a millisecond
            // raises the warning: 123000000 passes silently, 123456789 leaves 456789 and warns.
            // The warning is held back so that a failing ts2dec below still returns its error.
            if (ts.fraction % 1000000 != 0) warning = warn(cmd, ts.fraction);
            if (ts2dec(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, ts.fraction,
                       slot) != kOk) {
                return API_ERR(cmd, kDataCvtOverflow, static_cast<u32>(ts.year), ts.month, ts.day);
            }
            return warning;
        case kSdtDate: {
            if ((rc = needSize(cmd, v, kDayLen)) != kOk) return rc;
            // A DATE keeps only the day number, so a time of day other than midnight is lost and
            // reported; 00:00:00 without a fraction converts silently.
            if (ts.hour != 0 || ts.minute != 0 || ts.second != 0 || ts.fraction != 0) {
                warning = warn(cmd);
            }
            i32 day = 0;
            rc = date2i(ts.year, ts.month, ts.day, &day);
            if (rc != kOk) {
                return API_ERR(cmd, rc, static_cast<u32>(ts.year), ts.month, ts.day);
            }
            store(slot, day);
            return warning;
        }
        case kSdtTime: {
            if ((rc = needSize(cmd, v, kDayLen)) != kOk) return rc;
            // Only a lost fraction is reported. The date fields are neither checked nor mentioned
            // in a warning, and time2i gets 0 as its fraction.
            if (ts.fraction != 0) warning = warn(cmd, ts.fraction);
            i32 n = 0;
            rc = time2i(ts.hour, ts.minute, ts.second, 0, &n);
            if (rc != kOk) return API_ERR(cmd, rc, ts.hour, ts.minute, ts.second);
            store(slot, n);
            return warning;
        }
        default:
            return dateTimeRefused(cmd, v);
    }
}

}  // namespace

// Must stay in step with the rules cvtPrmValue runs: a rule that writes more than the size given
// here would overwrite whatever follows the slot.
u32 prmSlotSize(const PrmValue& v) {
    const u32 elem = v.elemSize;
    // The length has to be resolved to a real byte count beforehand. std::min would keep a
    // negative indicator, and the cast would turn -1 into 4294967295.
    const u32 len = static_cast<u32>(std::min<i64>(v.len, elem));
    switch (v.cType) {
        case kCChar:
        case kCBinary:
            switch (v.srvType) {
                case kSdtBinary:
                    // Hexadecimal text needs half its length, bounded by the element size: 10
                    // digits take 5 bytes, or 3 when the element size is 3. Binary data for the
                    // same target is copied byte for byte.
                    return v.cType == kCChar ? std::min<u32>(static_cast<u32>(v.len / 2), elem)
                                             : len;
                case kSdtChar:
                case kSdtVarchar:
                case kSdtOid:
                    return len;
                case kSdtLongVarchar:
                case kSdtLongVarbinary:
                case kSdtFile:
                    return 0;  // not served (5330)
                default:
                    return formSize(v.srvType, elem);
            }
        case kCFile:
            return 0;  // not served (5330)
        default:
            return formSize(v.srvType, elem);
    }
}

DrvCode cvtPrmValue(Cmd* cmd, const PrmValue& v, u8* slot, u16* code) {
    *code = static_cast<u16>(v.srvType);
    // Comes first, so that a parameter the server describes as FILE is refused as a mismatch
    // whatever its C type, unless it was bound to a long or file type.
    if (v.described == kSdtFile && !longTarget(v.srvType)) {
        return API_ERR(cmd, kTypeMismatch, static_cast<u32>(v.srvType));
    }
    if (v.srvType < 0 || v.srvType > kSdtSerial) {
        return API_ERR(cmd, kDrvConvNotCapable, static_cast<u32>(v.srvType));
    }
    switch (v.cType) {
        case kCChar:
            return fromChar(cmd, v, slot, code);
        case kCBinary:
            return fromBinary(cmd, v, slot, code);
        case kCNumeric: {
            // An SQL_NUMERIC_STRUCT has a rule for DECIMAL only; other targets are refused before
            // the structure is read.
            if (v.srvType != kSdtDecimal) {
                return API_ERR(cmd, kDrvConvNotCapable, static_cast<u32>(v.srvType));
            }
            const DrvCode rc =
                DecFromNum(static_cast<const SQL_NUMERIC_STRUCT*>(v.value), slot,
                           decPrecision(v.precision), decScale(v.precision, v.scale));
            // Cut digits come back as a plain code from DecFromNum, so the warning is recorded
            // here; the slot already holds the shortened decimal.
            if (rc == kDataCvtTruncated) return warn(cmd);
            return rc != kOk ? API_ERR(cmd, rc) : kOk;
        }
        case kCLong:
        case kCSLong:
            return fromInteger(cmd, v, true, slot);
        case kCShort:
        case kCSShort:
        case kCBit:
            return fromInteger(cmd, v, false, slot);
        case kCFloat:
        case kCDouble:
            return fromFloating(cmd, v, slot);
        case kCDate:
            return fromDate(cmd, v, slot);
        case kCTime:
            return fromTime(cmd, v, slot);
        case kCTimestamp:
            return fromTimestamp(cmd, v, slot);
        case kCFile:
            // File values have no rule here, so both branches are refusals and only the code
            // differs with the target.
            return API_ERR(cmd, v.srvType == kSdtFile ? kTypeIncompatible : kDrvNotCapable,
                           static_cast<u32>(v.srvType));
        case kCUTinyint:
        case kCSTinyint:
        case kCULong:
        case kCUShort:
            // These C types are known but not converted, so the error names the C type and not the
            // server type; unknown ones get kInvCType below.
            return API_ERR(cmd, kDrvConvNotCapable, static_cast<u32>(v.cType));
        default:
            return API_ERR(cmd, kInvCType, static_cast<u32>(v.cType));
    }
}

}  // namespace qv
