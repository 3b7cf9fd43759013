// svtypes.cpp - the column types of qvserver and the coercion of values (see
// svtypes.h).
#include "svtypes.h"

#include <sqlite3.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "netrec.h"
#include "utdate.h"
#include "utdec.h"

namespace qv {
namespace {

// Measured after blanks are trimmed. It also sizes the digit buffer in TextToDecimal and bounds
// the exponent there, so raising it enlarges a stack array.
constexpr u32 kMaxNumberText = 400;  // longest text read as a number
// Compared with the trimmed length, before any form is tried.
constexpr u32 kMaxDateText = 64;     // longest text read as a date, time or timestamp

// Handles ASCII letters only and ignores the locale; any other byte comes back unchanged.
constexpr char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Other control characters, such as a form feed, are not blanks and so make a type text or a
// number malformed.
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// A plain range test: unlike std::isdigit it is defined for negative char values and does not
// depend on the locale.
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The result is a view into the same bytes, so nothing is copied; a text of blanks alone gives an
// empty view.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Borrows the bytes: the view is good only as long as the storage behind v.bytes.
std::string_view BytesOf(const SqlValue& v) {
    return std::string_view(reinterpret_cast<const char*>(v.bytes), v.len);
}

// ---------------------------------------------------------------------------
// Type names.

// Reads the words and numbers of a declared type text.
class TypeLexer {
  public:
    // Holds just a view and a position, so a copy is a cheap way to look ahead: svCheckTypeName
    // reads a word from a copy and assigns the copy back only when the word belongs to the type.
    explicit TypeLexer(std::string_view s) : s_(s) {}
    // The next word, upper-cased; empty when none stands here.
    std::string Word() {
        // Blanks are consumed even when no word follows. A digit ends a word, so "INT4" yields
        // "INT" and leaves "4" for AtEnd to refuse.
        Blanks();
        std::string w;
        while (i_ < s_.size() && (Upper(s_[i_]) >= 'A' && Upper(s_[i_]) <= 'Z')) {
            w += Upper(s_[i_++]);
        }
        return w;
    }
    // Takes c when it stands next.
    bool Punct(char c) {
        Blanks();
        if (i_ < s_.size() && s_[i_] == c) {
            i_++;
            return true;
        }
        return false;
    }
    // Takes a number of 0..INT32_MAX.
    bool Number(int* v) {
        Blanks();
        i64 n = 0;
        int digits = 0;
        // INT32_MAX has 10 digits, so 11 are enough to see that a number is too large, while n
        // stays far from overflowing 64 bits.
        while (i_ < s_.size() && IsDigit(s_[i_]) && digits < 11) {
            n = n * 10 + (s_[i_++] - '0');
            digits++;
        }
        *v = static_cast<int>(n);
        // *v has been written even when the result is false, possibly with a value that did not
        // fit, so callers must not use it then.
        return digits > 0 && n <= INT32_MAX;
    }
    // Reads "(a)" or "(a, b)" when it stands next: *count := 0, 1 or 2.
    // False for a malformed list.
    bool Sizes(int* a, int* b, int* count) {
        *count = 0;
        // A missing list is a success with a count of 0, which lets the caller tell "CHAR" from
        // "CHAR(1)". An empty "()" fails, because Number finds no digit.
        if (!Punct('(')) return true;
        if (!Number(a)) return false;
        *count = 1;
        if (Punct(',')) {
            if (!Number(b)) return false;
            *count = 2;
        }
        // A third number fails here: in "(1,2,3)" a comma stands where the closing parenthesis
        // must be.
        return Punct(')');
    }
    bool AtEnd() {
        Blanks();
        return i_ == s_.size();
    }

  private:
    void Blanks() {
        while (i_ < s_.size() && IsBlank(s_[i_])) i_++;
    }
    // The view of the caller's text, which must outlive the lexer and its copies.
    std::string_view s_;
    // Index of the next unread character; it never passes s_.size().
    std::size_t i_ = 0;
};

constexpr SvType Fixed(i16 code, i16 length, i16 precision = 0, i16 scale = 0) {
    return SvType{code, length, precision, scale};
}

// CHAR, VARCHAR and BINARY of n bytes: 0, or 6528 or 6527 when n is out of
// range.
DrvCode Sized(i16 code, int n, SvType* out) {
    // The range is checked before n is narrowed to 16 bits, and *out is left alone on an error.
    if (n < 1) return kColDefZeroLength;
    if (n > kSvMaxCharLen) return kColDefTooLong;
    *out = Fixed(code, static_cast<i16>(n));
    return kOk;
}

// ---------------------------------------------------------------------------
// Reading values as numbers.

// The text form of a number (locale-independent, shortest for reals) in buf,
// or the bytes of a text or blob.
std::string_view TextForm(const SqlValue& v, char (&buf)[40]) {
    // std::to_chars writes no terminating zero, so the length comes from r.ptr. 40 characters are
    // ample: a 64-bit integer takes at most 20 and a shortest double 24. The view points into buf
    // or at the value's own bytes, so both must stay alive while it is used.
    if (v.kind == SqlValue::kInteger) {
        auto r = std::to_chars(buf, buf + sizeof buf, v.i);
        return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
    }
    if (v.kind == SqlValue::kReal) {
        auto r = std::to_chars(buf, buf + sizeof buf, v.d);
        return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
    }
    return BytesOf(v);
}

// Reads the whole of text (blanks around it allowed, an optional sign) as T.
template <class T>
bool ParseWhole(std::string_view text, T* out) {
    text = TrimBlanks(text);
    // std::from_chars accepts a minus sign but no plus sign, so the plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > kMaxNumberText) return false;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, *out);
    // Both conditions are needed. An out-of-range number sets ec; trailing characters leave ptr
    // short of end, so "12.5" read as an integer stops at the point and fails. For doubles the
    // words "inf" and "nan" do parse, which is why callers test for NaN themselves.
    return r.ec == std::errc() && r.ptr == end;
}

// A real truncated toward zero into *n: 0, 63 when a fraction was dropped,
// 5002 outside the 64-bit range (or not a number).
DrvCode RealToInteger(double d, i64* n) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The bound lies just inside 2^63 (about 9.223e18), which keeps the cast below defined.
    if (!(d > -9.2e18 && d < 9.2e18)) return kDataCvtOverflow;
    const double t = std::trunc(d);
    *n = static_cast<i64>(t);
    // *n is set in both cases: -2.7 stores -2 and returns 63, while -2.0 stores -2 and returns 0.
    return t != d ? kDataCvtTruncated : kOk;
}

// v as an integer, truncated toward zero.
DrvCode ToInteger(const SqlValue& v, i64* n) {
    switch (v.kind) {
        case SqlValue::kInteger:
            *n = v.i;
            return kOk;
        case SqlValue::kReal:
            return RealToInteger(v.d, n);
        case SqlValue::kText: {
            // The integer reading comes first because a double holds integers exactly only up to
            // 2^53: "9007199254740993" would lose its last digit on the way through one.
            if (ParseWhole(BytesOf(v), n)) return kOk;
            double d = 0;
            // Reached by texts with a point or an exponent and by integers beyond 64 bits: "1e3"
            // gives 1000, "12.5" gives 12 with 63, and "1e19" gives 5002.
            if (ParseWhole(BytesOf(v), &d) && !std::isnan(d)) return RealToInteger(d, n);
            return kCannotCvtData;
        }
        default:
            return kCannotCvtData;
    }
}

// v as a double.
DrvCode ToDouble(const SqlValue& v, double* d) {
    switch (v.kind) {
        case SqlValue::kInteger:
            *d = static_cast<double>(v.i);
            return kOk;
        case SqlValue::kReal:
            *d = v.d;
            return kOk;
        case SqlValue::kText:
            // Infinity passes, since only NaN is refused here; callers that need a finite number
            // check for it.
            return ParseWhole(BytesOf(v), d) && !std::isnan(*d) ? kOk : kCannotCvtData;
        default:
            return kCannotCvtData;
    }
}

// A decimal literal ([sign] digits [. digits] [e [sign] digits], blanks
// around it) packed into dec with precision p and scale s.
DrvCode TextToDecimal(std::string_view text, int p, int s, u8* dec) {
    text = TrimBlanks(text);
    if (text.size() > kMaxNumberText) return kCannotCvtData;
    // Each character stored uses up one character of the text, whose length was just checked, so
    // the buffer cannot overflow.
    char digits[kMaxNumberText];  // the sign and digits without the point
    int n = 0;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') digits[n++] = '-';
        i++;
    }
    // frac counts the digits after the point, count all digits. "-12.50" leaves "-1250" in digits
    // with frac 2. count is what refuses a lone sign or a lone point, and it lets ".5" and "5."
    // through.
    int frac = 0;
    int count = 0;
    for (; i < text.size() && IsDigit(text[i]); i++, count++) digits[n++] = text[i];
    if (i < text.size() && text[i] == '.') {
        for (i++; i < text.size() && IsDigit(text[i]); i++, count++, frac++) digits[n++] = text[i];
    }
    if (count == 0) return kCannotCvtData;
    // The exponent only moves the point and adds no digits: "1.5e3" has digits "15" and frac 1 - 3
    // = -2, that is 15 * 10^2. Its bound keeps frac small in both directions.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        int exp = 0;
        if (!ParseWhole(text.substr(i + 1), &exp) || exp < -int(kMaxNumberText) ||
            exp > int(kMaxNumberText)) {
            return kCannotCvtData;
        }
        frac -= exp;
        // ParseWhole has accepted everything after the 'e', so the whole text counts as read.
        i = text.size();
    }
    // Characters left over, as in "12abc", make the text no number at all rather than a shorter
    // one.
    if (i != text.size()) return kCannotCvtData;
    // Here 1 means that the value does not fit the precision, and -1 that digits beyond the scale
    // were dropped but dec is usable.
    const int r = DecFromAsc(digits, n, frac, dec, p, s);
    if (r == 1) return kDataCvtOverflow;
    return r == -1 ? kDataCvtTruncated : kOk;
}

// An integer packed into dec with precision p and scale s: what
// TextToDecimal gives for its decimal text.
DrvCode IntegerToDecimal(i64 v, int p, int s, u8* dec) {
    // Refusing odd sizes first also keeps both loop counts below from being negative.
    if (p < 1 || p > kDecMaxPrecision || s < 0 || s > p) return kDataCvtOverflow;
    // Negating as unsigned avoids signed overflow: the lowest 64-bit integer has the magnitude
    // 2^63, which i64 cannot hold.
    const u64 mag = v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
    u64 limit = 1;  // 10^(p - s): the integer digits must stay below it
    for (int k = 0; k < p - s; k++) limit *= 10;
    // With p = 5 and s = 2 the limit is 1000: 999 is scaled to 99900, which has 5 digits, and 1000
    // is refused. Staying below the limit keeps the scaled number below 10^p.
    if (mag >= limit) return kDataCvtOverflow;
    u64 scaled = mag;
    for (int k = 0; k < s; k++) scaled *= 10;
    DecPack(DecParts{scaled, p, s, v < 0}, dec);
    return kOk;
}

// A real packed into dec with precision p and scale s: the value's digits as
// DecFromNumeric keeps them (width 8), cut to the scale; 63 when digits were
// dropped.
DrvCode RealToDecimal(double d, int p, int s, u8* dec) {
    DecParts wide;
    DecParts cut;
    // Infinity and NaN are refused before the digits are taken.
    if (!std::isfinite(d) || DecFromNumericParts(d, 8, &wide) != 0) return kDataCvtOverflow;
    if (DecRescaleParts(wide, p, s, &cut) != 0) return kDataCvtOverflow;
    DecPack(cut, dec);
    // Cutting only drops digits: the value changed when they were not all 0.
    if (wide.scale <= s) return kOk;
    // The cut number is scaled up again and compared. 1.25 with mag 125 and scale 2, cut to scale
    // 1, has mag 12; 12 * 10 = 120 is not 125, so a digit was lost. Dropped zeros compare equal
    // and report nothing.
    u64 back = cut.mag;
    for (int k = s; k < wide.scale; k++) back *= 10;
    return back != wide.mag ? kDataCvtTruncated : kOk;
}

// v packed into dec (kDecBufSize bytes) with precision p and scale s.
DrvCode ToDecimal(const SqlValue& v, int p, int s, u8* dec) {
    switch (v.kind) {
        case SqlValue::kInteger:
            return IntegerToDecimal(v.i, p, s, dec);
        case SqlValue::kReal:
            return RealToDecimal(v.d, p, s, dec);
        case SqlValue::kText:
            return TextToDecimal(BytesOf(v), p, s, dec);
        default:
            return kCannotCvtData;
    }
}

// ---------------------------------------------------------------------------
// Dates and times from text.

// True when text starts as an ISO date ("yyyy-mm-dd") followed by a 'T' or a
// blank.
bool IsoDateTime(std::string_view text) {
    // The size test comes first because positions 4, 7 and 10 are read. Only separators are looked
    // at, so the digits still have to be checked by whoever uses the parts.
    return text.size() > 10 && text[4] == '-' && text[7] == '-' &&
           (text[10] == 'T' || text[10] == ' ');
}

// The n digits at text[at] as a number; false when they are not all digits.
bool FixedDigits(std::string_view text, std::size_t at, std::size_t n, int* v) {
    // *v is written only on success. Signs and blanks are refused, and the callers ask for at most
    // 4 digits, so x cannot overflow.
    if (at + n > text.size()) return false;
    int x = 0;
    for (std::size_t i = at; i < at + n; i++) {
        if (!IsDigit(text[i])) return false;
        x = x * 10 + (text[i] - '0');
    }
    *v = x;
    return true;
}

// The common forms, read without the format tables: "yyyy-mm-dd" (the whole
// text) and "hh:mm:ss" with an optional fraction of one or more digits (the
// whole text; *cut when digits beyond milliseconds were dropped, as the
// tables' "fff" does).  False for any other form.
bool IsoDate(std::string_view text, int* y, int* mo, int* d) {
    // Only the form is checked: "2024-13-45" passes with month 13, and it is the code from date2i
    // or ts2dec that decides about such a date.
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && FixedDigits(text, 0, 4, y) &&
           FixedDigits(text, 5, 2, mo) && FixedDigits(text, 8, 2, d);
}
bool IsoTime(std::string_view text, int* h, int* mi, int* sec, u32* nanos, bool* cut) {
    // As with dates, the ranges of hour, minute and second are not checked here. The outputs may
    // be partly written when the result is false.
    if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !FixedDigits(text, 0, 2, h) ||
        !FixedDigits(text, 3, 2, mi) || !FixedDigits(text, 6, 2, sec)) {
        return false;
    }
    *nanos = 0;
    *cut = false;
    if (text.size() == 8) return true;
    // A point must be followed by at least one digit, so "12:30:45." is not of this form.
    if (text[8] != '.' || text.size() == 9) return false;
    u32 ms = 0;
    for (std::size_t i = 9; i < text.size(); i++) {
        if (!IsDigit(text[i])) return false;
        // Positions 9 to 11 are the milliseconds. Later digits must still be digits, but they are
        // not added to ms.
        if (i < 12) ms = ms * 10 + static_cast<u32>(text[i] - '0');
    }
    // Short fractions are filled up to three digits: "12:30:45.5" reads ms = 5, and two rounds
    // make it 500, so *nanos becomes 500000000.
    for (std::size_t i = text.size(); i < 12; i++) ms *= 10;
    *nanos = ms * 1000000;
    *cut = text.size() > 12;
    return true;
}

// Tries the ISO form directly and hands anything else to the format tables. A text with a date
// alone means midnight of that day.
DrvCode TextToTimestamp(std::string_view text, u8* ts) {
    text = TrimBlanks(text);
    if (text.size() > kMaxDateText) return kInvalidTimestampFormat;
    // The time parts start at zero for a date without a time. The date parts need no start value,
    // as they are used only after IsoDate has set them.
    int y, mo, d, h = 0, mi = 0, sec = 0;
    u32 nanos = 0;
    bool cut = false;
    // When the date matches but the time does not, as in "2024-03-05 12:30", the whole text goes
    // to the tables; whatever was read into the parts by then is not used.
    if (text.size() >= 10 && IsoDate(text.substr(0, 10), &y, &mo, &d) &&
        (text.size() == 10 ||
         (IsoDateTime(text) && IsoTime(text.substr(11), &h, &mi, &sec, &nanos, &cut)))) {
        const DrvCode rc =
            ts2dec(static_cast<i16>(y), static_cast<u16>(mo), static_cast<u16>(d),
                   static_cast<u16>(h), static_cast<u16>(mi), static_cast<u16>(sec), nanos, ts);
        // The 63 for dropped digits replaces only a plain success, so that an error from ts2dec is
        // not hidden.
        return rc == kOk && cut ? kDataCvtTruncated : rc;
    }
    // A copy is made because the 'T' is overwritten with a blank for the table formats, and the
    // view refers to the caller's bytes.
    std::string copy(text);
    if (IsoDateTime(copy)) copy[10] = ' ';
    int pos = 0;
    return cts2dec(kDateFmtAny, kTimeFmtAny, copy, ts, &pos);
}

// Converts the date part of a date or timestamp text. What follows the date is neither checked nor
// reported: "2024-03-05 99:99" gives the same day as "2024-03-05".
DrvCode TextToDate(std::string_view text, i32* day) {
    text = TrimBlanks(text);
    if (text.size() > kMaxDateText) return kInvalidDateFormat;
    // The ISO test must come before the search for a blank, because a 'T' between date and time is
    // not a blank.
    if (IsoDateTime(text)) {
        text = text.substr(0, 10);
    } else if (std::size_t blank = text.find(' '); blank != std::string_view::npos) {
        text = text.substr(0, blank);
    }
    int y, mo, d;
    if (IsoDate(text, &y, &mo, &d)) {
        return date2i(static_cast<i16>(y), static_cast<u16>(mo), static_cast<u16>(d), day);
    }
    int pos = 0;
    return cdate2idate(kDateFmtAny, text, day, &pos);
}

// Accepts a time alone or the time part of a timestamp. The direct form is tried first, then the
// tables on the whole text, and at last the tables on the part after the date.
DrvCode TextToTime(std::string_view text, i32* t) {
    text = TrimBlanks(text);
    if (text.size() > kMaxDateText) return kInvalidTimeFormat;
    int h, mi, sec;
    u32 nanos;
    bool cut;
    if (IsoTime(IsoDateTime(text) ? text.substr(11) : text, &h, &mi, &sec, &nanos, &cut)) {
        const DrvCode rc =
            time2i(static_cast<u16>(h), static_cast<u16>(mi), static_cast<u16>(sec), nanos, t);
        return rc == kOk && cut ? kDataCvtTruncated : rc;
    }
    int pos = 0;
    // The whole text goes first: a blank may belong to the time itself, and splitting there at
    // once would tear it apart.
    DrvCode rc = ctime2itime(kTimeFmtAny, text, t, &pos);
    if (isError(rc)) {
        // A timestamp's text: its time part.
        std::size_t blank = IsoDateTime(text) ? 10 : text.find(' ');
        // Without a blank there is no second part to try, so the first error stands.
        if (blank == std::string_view::npos) return rc;
        pos = 0;
        rc = ctime2itime(kTimeFmtAny, TrimBlanks(text.substr(blank + 1)), t, &pos);
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Encoding.

void Append(std::vector<u8>* out, const void* p, std::size_t n) {
    // Copies memory as it lies, so numbers appended through it keep the byte order of the machine.
    const u8* b = static_cast<const u8*>(p);
    out->insert(out->end(), b, b + n);
}

// The bytes of a character or binary value of type t in *b (buf holds a
// number's text): at most t.length bytes, trailing blanks of a character
// value beyond them dropped.  5002 when more is left.
DrvCode FittedBytes(const SvType& t, const SqlValue& v, char (&buf)[40], std::string_view* b) {
    *b = TextForm(v, buf);
    // The length counts bytes, not characters, so a UTF-8 character of two bytes takes two of
    // them.
    const std::size_t n = static_cast<std::size_t>(t.length);
    if (b->size() > n) {
        // The search starts at position n, so only the excess is looked at. For CHAR(3), "abc  "
        // becomes "abc" with code 0, while "abcd" gives 5002. In a binary value a blank is data
        // like any other byte, so any excess is refused.
        if (t.code == kSvTypeBinary || b->find_first_not_of(' ', n) != std::string_view::npos) {
            return kDataCvtOverflow;
        }
        *b = b->substr(0, n);
    }
    return kOk;
}

// Characters or binary bytes of at most n bytes; for CHAR blank-padded to n.
DrvCode EncodeBytes(const SvType& t, const SqlValue& v, std::vector<u8>* out) {
    // b may point into this buffer, so it has to live until the bytes are appended.
    char buf[40];
    std::string_view b;
    const DrvCode rc = FittedBytes(t, v, buf, &b);
    if (rc != kOk) return rc;
    Append(out, b.data(), b.size());
    // Only CHAR is padded: "ab" in a CHAR(5) gains three blanks. FittedBytes has limited b to the
    // length, so the subtraction below cannot wrap around.
    if (t.code == kSvTypeChar)
        out->insert(out->end(), static_cast<std::size_t>(t.length) - b.size(), ' ');
    return kOk;
}

// v as an integer of type t (2 or 4 bytes): 0 or 63 (a fraction dropped);
// 5002 outside the type's range; 5003.
DrvCode FittedInteger(const SvType& t, const SqlValue& v, i64* n) {
    const DrvCode rc = ToInteger(v, n);
    if (isError(rc)) return rc;
    // The range is tested after the fraction is gone: 32767.9 for a 2-byte column becomes 32767,
    // fits, and keeps its 63.
    const bool fits =
        t.length == 2 ? *n >= INT16_MIN && *n <= INT16_MAX : *n >= INT32_MIN && *n <= INT32_MAX;
    return fits ? rc : kDataCvtOverflow;
}

// Appends 2 or 4 bytes by the column's length. The narrowing casts lose nothing, because
// FittedInteger has checked the range, and a dropped fraction still appends the value and returns
// 63.
DrvCode EncodeInteger(const SvType& t, const SqlValue& v, std::vector<u8>* out) {
    i64 n = 0;
    const DrvCode rc = FittedInteger(t, v, &n);
    if (isError(rc)) return rc;
    if (t.length == 2) {
        const i16 x = static_cast<i16>(n);
        Append(out, &x, sizeof x);
    } else {
        const i32 x = static_cast<i32>(n);
        Append(out, &x, sizeof x);
    }
    return rc;
}

DrvCode EncodeFloat(const SvType& t, const SqlValue& v, std::vector<u8>* out) {
    double d = 0;
    const DrvCode rc = ToDouble(v, &d);
    if (rc != kOk) return rc;
    if (t.length == 8) {
        Append(out, &d, sizeof d);
        return kOk;
    }
    // Converting a finite double beyond the range of float is undefined, so it is refused first.
    // Infinity is left out of the test and is written as a float infinity. Ordinary rounding to
    // float is not reported.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return kDataCvtOverflow;
    const float f = static_cast<float>(d);
    Append(out, &f, sizeof f);
    return kOk;
}

// The 8 bytes of an OID: a blob of 8 bytes as it is, an integer big-endian.
DrvCode OidBytes(const SqlValue& v, u8 (&b)[kOidSize]) {
    if (v.kind == SqlValue::kBlob && v.len == kOidSize) {
        std::memcpy(b, v.bytes, kOidSize);
        return kOk;
    }
    if (v.kind != SqlValue::kInteger) return kCannotCvtData;
    // The highest byte goes first: 258 becomes six zero bytes, then 1 and 2. The shift by 56 - 8 *
    // k relies on an OID having exactly 8 bytes, and the unsigned cast keeps sign bits out of it.
    for (u32 k = 0; k < kOidSize; k++)
        b[k] = static_cast<u8>(static_cast<u64>(v.i) >> (56 - 8 * k));
    return kOk;
}

DrvCode EncodeOid(const SqlValue& v, std::vector<u8>* out) {
    u8 b[kOidSize];
    const DrvCode rc = OidBytes(v, b);
    if (rc == kOk) Append(out, b, sizeof b);
    return rc;
}

// Reads the n bytes at p as a Narrow or a Wide number, by n, into *out.
// False when n is neither width.
template <class Narrow, class Wide, class Out>
bool ReadEither(const u8* p, u32 n, Out* out) {
    // The width alone selects the type. The bytes are copied because p need not be aligned for a
    // number, and the assignment then widens the value to Out.
    if (n == sizeof(Narrow)) {
        Narrow x;
        std::memcpy(&x, p, sizeof x);
        *out = x;
        return true;
    }
    if (n == sizeof(Wide)) {
        Wide x;
        std::memcpy(&x, p, sizeof x);
        *out = x;
        return true;
    }
    return false;
}

// Writes text into a bound parameter (SQLite copies it).
DrvCode BindText(sqlite3_stmt* st, int index, const char* text, int n) {
    // n counts bytes, so the text needs no terminating zero. Whatever SQLite's reason for
    // refusing, the caller sees 6104.
    return sqlite3_bind_text(st, index, text, n, SQLITE_TRANSIENT) == SQLITE_OK ? kOk : 6104;
}

}  // namespace

// Reads the type's words, then its size list, then maps the name to a descriptor. The descriptor
// is built in t and copied to *out only at the end, so a failure leaves *out unchanged.
DrvCode svCheckTypeName(std::string_view decl, SvType* out) {
    TypeLexer lx(decl);
    std::string w = lx.Word();
    int a = 0;
    int b = 0;
    int sizes = 0;
    SvType t;
    // "LONG VARCHAR" and "LONGVARCHAR" thus become the same name. "LONG" alone matches no type
    // below and is refused.
    if (w == "LONG") w += lx.Word();
    // Second words: CHAR VARYING, CHARACTER VARYING, DOUBLE PRECISION.
    if (w == "CHAR" || w == "CHARACTER" || w == "DOUBLE") {
        // The second word is read from a copy, so a word that does not belong stays unread and
        // makes AtEnd fail later: "CHAR FOO" is refused.
        TypeLexer peek = lx;
        const std::string second = peek.Word();
        if (second == (w == "DOUBLE" ? "PRECISION" : "VARYING")) {
            lx = peek;
            // From here on it is a VARCHAR in full, including the rule that a length must be
            // given.
            if (w != "DOUBLE") w = "VARCHAR";
        }
    }
    if (w == "DECIMAL" || w == "DEC" || w == "NUMERIC" || w == "MONEY") {
        // Skipping TEXT lets the names made by svStorageTypeName be read back: "DECIMAL
        // TEXT(10,2)" gives the same type as "DECIMAL(10,2)".
        TypeLexer peek = lx;
        if (peek.Word() == "TEXT") lx = peek;  // the storage form
    }
    if (!lx.Sizes(&a, &b, &sizes)) return kColTypeSpec;
    DrvCode rc = kOk;
    if (w == "INTEGER" || w == "INT") {
        t = Fixed(kSvTypeInteger, 4, 10);
    } else if (w == "SMALLINT") {
        t = Fixed(kSvTypeInteger, 2, 5);
    } else if (w == "SERIAL") {
        t = Fixed(kSvTypeSerial, 4, 10);
    } else if (w == "FLOAT" || w == "REAL") {
        t = Fixed(kSvTypeFloat, 4, 7);
    } else if (w == "DOUBLE") {
        t = Fixed(kSvTypeFloat, 8, 15);
    } else if (w == "DECIMAL" || w == "DEC" || w == "NUMERIC") {
        // DECIMAL alone takes the largest precision with scale 0, and DECIMAL(10) means
        // DECIMAL(10,0). The scale cannot be negative, because the lexer takes no sign.
        const int p = sizes >= 1 ? a : kDecMaxPrecision;
        const int s = sizes == 2 ? b : 0;
        if (p < 1 || p > kDecMaxPrecision) return kColDefPrecOutOfRange;
        if (s > p) return kColDefPrecLessThanSca;
        t = Fixed(kSvTypeDecimal, static_cast<i16>(DecLenOfPrecision(p)), static_cast<i16>(p),
                  static_cast<i16>(s));
    } else if (w == "MONEY") {
        t = Fixed(kSvTypeMoney, static_cast<i16>(DecLenOfPrecision(kSvMoneyPrecision)),
                  kSvMoneyPrecision, kSvMoneyScale);
    } else if (w == "CHAR" || w == "CHARACTER" || w == "BINARY") {
        if (sizes == 2) return kColTypeSpec;
        // A missing length means 1, so CHAR is CHAR(1).
        rc = Sized(w == "BINARY" ? kSvTypeBinary : kSvTypeChar, sizes ? a : 1, &t);
    } else if (w == "VARCHAR") {
        // VARCHAR has no default length: exactly one size is required.
        if (sizes != 1) return kColTypeSpec;
        rc = Sized(kSvTypeVarchar, a, &t);
    } else if (w == "DATE") {
        t = Fixed(kSvTypeDate, 4);
    } else if (w == "TIME") {
        t = Fixed(kSvTypeTime, 4);
    } else if (w == "TIMESTAMP") {
        // A timestamp is carried as a packed decimal, hence its precision and its scale of 10;
        // svValueClass classes it with the decimals.
        t = Fixed(kSvTypeTimestamp, kTimestampLen, kDecMaxPrecision, 10);
    } else if (w == "OID") {
        t = Fixed(kSvTypeOid, kOidSize);
    } else if (w == "LONGVARCHAR") {
        t = Fixed(kSvTypeLongVarchar, kSvLongDescLen);
    } else if (w == "LONGVARBINARY") {
        t = Fixed(kSvTypeLongVarbinary, kSvLongDescLen);
    } else if (w == "FILE") {
        t = Fixed(kSvTypeFile, kSvLongDescLen);
    } else {
        return kColTypeSpec;
    }
    // A length error is reported before the checks below: "CHAR(0) X" gives the zero-length code,
    // not the general one.
    if (rc != kOk) return rc;
    // Only the sized types take sizes (SERIAL takes a start value).
    const bool sizedType = t.code == kSvTypeDecimal || t.code == kSvTypeChar ||
                           t.code == kSvTypeVarchar || t.code == kSvTypeBinary ||
                           t.code == kSvTypeSerial;
    // Refuses "INTEGER(4)", "SERIAL(1,2)" and anything left after the type, such as "DATE X".
    if ((sizes != 0 && !sizedType) || (t.code == kSvTypeSerial && sizes > 1) || !lx.AtEnd()) {
        return kColTypeSpec;
    }
    *out = t;
    return kOk;
}

// For callers that do not need to know why a text was refused.
bool svParseTypeName(std::string_view decl, SvType* out) {
    return svCheckTypeName(decl, out) == kOk;
}

// Skips the first word without checking it, so the caller must know that the type is SERIAL.
// "SERIAL(100)" gives 100; a missing or malformed list gives 1.
i64 svSerialStart(std::string_view decl) {
    TypeLexer lx(decl);
    lx.Word();
    int start = 0;
    int unused = 0;
    int sizes = 0;
    return lx.Sizes(&start, &unused, &sizes) && sizes == 1 ? start : 1;
}

// Meant for MONEY and DECIMAL, as any code but MONEY is written as a decimal. The word TEXT in the
// declared type gives the SQLite column text affinity, so stored digits stay text and are not
// turned into a floating-point number.
std::string svStorageTypeName(const SvType& t) {
    if (t.code == kSvTypeMoney) return "MONEY TEXT";
    return "DECIMAL TEXT(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
}

// Describes a value that has no declared column, choosing by its kind and, for integers, by its
// size.
SvType svTypeOfValue(const SqlValue& v) {
    switch (v.kind) {
        case SqlValue::kInteger:
            if (v.i >= INT32_MIN && v.i <= INT32_MAX) return Fixed(kSvTypeInteger, 4, 10);
            // Integers of up to 17 digits are described as decimals with scale 0, which keeps them
            // exact. From 10^17 on a double has to do, with its roughly 15 reliable digits.
            if (v.i > -100000000000000000 && v.i < 100000000000000000) {
                return Fixed(kSvTypeDecimal, static_cast<i16>(DecLenOfPrecision(kDecMaxPrecision)),
                             kDecMaxPrecision, 0);
            }
            return Fixed(kSvTypeFloat, 8, 15);
        case SqlValue::kReal:
            return Fixed(kSvTypeFloat, 8, 15);
        case SqlValue::kBlob:
            return Fixed(kSvTypeBinary, kSvMaxCharLen);
        // Text and null get the widest VARCHAR, whatever the actual length.
        default:
            return Fixed(kSvTypeVarchar, kSvMaxCharLen);
    }
}

// Groups types by how their values are carried, not by what they mean: dates and times count as
// integers and timestamps as decimals. An OID falls to the default and counts as binary.
u8 svValueClass(const SvType& t) {
    switch (t.code) {
        case kSvTypeInteger:
        case kSvTypeSerial:
        case kSvTypeDate:
        case kSvTypeTime:
            return kValueInt;
        case kSvTypeFloat:
            return kValueFloat;
        case kSvTypeDecimal:
        case kSvTypeMoney:
        case kSvTypeTimestamp:
            return kValueDecimal;
        case kSvTypeChar:
        case kSvTypeVarchar:
            return kValueChar;
        case kSvTypeLongVarchar:
        case kSvTypeLongVarbinary:
        case kSvTypeFile:
            return kValueLongDesc;
        default:
            return kValueBinary;
    }
}

bool svIsLong(const SvType& t) {
    return svValueClass(t) == kValueLongDesc;
}

// Appends the value to *out in the form its type is carried in. On an error neither *out nor *cls
// has changed; with 63 the shortened value has been appended and *cls is set.
DrvCode svEncodeValue(const SvType& t, const SqlValue& v, std::vector<u8>* out, u8* cls) {
    // A null appends no bytes; the class alone tells it from an empty value. It comes before the
    // switch, so it works for the long types too, which are refused otherwise.
    if (v.kind == SqlValue::kNull) {
        *cls = kValueNull;
        return kOk;
    }
    DrvCode rc = kOk;
    switch (t.code) {
        case kSvTypeInteger:
        case kSvTypeSerial:
            rc = EncodeInteger(t, v, out);
            break;
        case kSvTypeFloat:
            rc = EncodeFloat(t, v, out);
            break;
        case kSvTypeDecimal:
        case kSvTypeMoney:
        case kSvTypeTimestamp: {
            u8 dec[kDecBufSize];
            if (t.code == kSvTypeTimestamp) {
                // Only text can become a timestamp; a number is not taken as a packed or counted
                // time.
                rc = v.kind == SqlValue::kText ? TextToTimestamp(BytesOf(v), dec) : kCannotCvtData;
            } else {
                rc = ToDecimal(v, t.precision, t.scale, dec);
            }
            // The length is read from the packed decimal itself, so this must wait until the
            // conversion is known to have filled dec.
            if (!isError(rc)) Append(out, dec, static_cast<std::size_t>(DecTypeLen(dec)));
            break;
        }
        case kSvTypeDate:
        case kSvTypeTime: {
            i32 n = 0;
            if (v.kind != SqlValue::kText) {
                rc = kCannotCvtData;
            } else {
                rc =
                    t.code == kSvTypeDate ? TextToDate(BytesOf(v), &n) : TextToTime(BytesOf(v), &n);
            }
            if (!isError(rc)) Append(out, &n, sizeof n);
            break;
        }
        case kSvTypeChar:
        case kSvTypeVarchar:
        case kSvTypeBinary:
            rc = EncodeBytes(t, v, out);
            break;
        case kSvTypeOid:
            rc = EncodeOid(v, out);
            break;
        default:
            // The long types have no encoding here; svStoreValue does accept them.
            rc = kOptFtrNotImp;
            break;
    }
    if (!isError(rc)) *cls = svValueClass(t);
    return rc;
}

// Text and blob bytes belong to SQLite and are good only until the statement is stepped, reset or
// finalized; copy them to keep them longer.
SqlValue svColumnValue(sqlite3_stmt* st, int col) {
    // The column's value object read directly: the same type and bytes as
    // the sqlite3_column_* calls, without their per-call overhead.
    return svValueOf(sqlite3_column_value(st, col));
}

// Reads the storage class first and then uses only the matching accessor, so no conversion between
// classes takes place.
SqlValue svValueOf(sqlite3_value* v) {
    SqlValue x;
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            x.kind = SqlValue::kInteger;
            x.i = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            x.kind = SqlValue::kReal;
            x.d = sqlite3_value_double(v);
            break;
        case SQLITE_TEXT:
            x.kind = SqlValue::kText;
            // The text is fetched before its length: the call may convert the value to UTF-8, and
            // the length must be that of the converted bytes.
            x.bytes = sqlite3_value_text(v);
            x.len = static_cast<u32>(sqlite3_value_bytes(v));
            break;
        case SQLITE_BLOB:
            x.kind = SqlValue::kBlob;
            // For a blob of no bytes SQLite returns a null pointer, so users of the value must go
            // by len.
            x.bytes = static_cast<const u8*>(sqlite3_value_blob(v));
            x.len = static_cast<u32>(sqlite3_value_bytes(v));
            break;
        default:
            break;
    }
    return x;
}

// An empty string stands for a day number that i2date refuses; svStoreValue and svParamValue test
// for it.
std::string svDateText(i32 day) {
    u16 y, mo, d;
    if (i2date(day, &y, &mo, &d, nullptr) != kOk) return {};
    char text[24];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{y}, unsigned{mo}, unsigned{d});
    return text;
}

// t counts ten-thousandths of a second, but the text stops at milliseconds; *cut tells whether the
// last digit was lost. An empty string means that t is no time.
std::string svTimeText(i32 t, bool* cut) {
    u16 h, mi, s;
    i32 frac;
    if (i2time(t, &h, &mi, &s, &frac) != kOk) return {};
    char text[32];
    const int len =
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{h}, unsigned{mi}, unsigned{s});
    // A fraction of 1234 prints ".123" and sets *cut; 1230 prints the same without it; 5 prints no
    // fraction at all but still sets *cut.
    if (frac / 10 != 0) std::snprintf(text + len, sizeof text - len, ".%03d", frac / 10);
    if (cut != nullptr) *cut = frac % 10 != 0;
    return text;
}

std::string svTimestampText(const u8* ts) {
    i16 y;
    u16 mo, d, h, mi, s;
    u32 ns;
    if (dec2ts(ts, &y, &mo, &d, &h, &mi, &s, &ns) != kOk) return {};
    char text[64];
    const int len =
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", int{y}, unsigned{mo},
                      unsigned{d}, unsigned{h}, unsigned{mi}, unsigned{s});
    // 125000000 ns prints ".125". Digits below the millisecond are dropped, and there is no flag
    // for that here.
    if (ns != 0) std::snprintf(text + len, sizeof text - len, ".%03u", ns / 1000000);
    return text;
}

// Splits a text into a day and a time in ten-thousandths of a second. It is read as a timestamp
// first, which covers a date alone, and then as a time alone, for which the day is 0.
DrvCode svDateTimeOf(const SqlValue& v, i32* day, i32* t) {
    if (v.kind != SqlValue::kText) return kCannotCvtData;
    u8 ts[kDecBufSize];
    const DrvCode rc = TextToTimestamp(BytesOf(v), ts);
    if (!isError(rc)) {
        i32 seconds = 0;
        u32 nanos = 0;
        // One unit of *t is 100000 ns: 01:00:00.5 gives 3600 * 10000 + 5000 = 36005000. A whole
        // day stays below 864000000, well within 32 bits.
        if (xdec2ts(day, &seconds, &nanos, ts) != kOk) return kInvalidTimestamp;
        *t = seconds * 10000 + static_cast<i32>(nanos / 100000);
        return rc;
    }
    // A time alone.
    const DrvCode trc = TextToTime(BytesOf(v), t);
    // When both readings fail, the timestamp's error is returned, unless the text was found to be
    // an invalid time, which is the more precise answer.
    if (isError(trc)) return trc == kInvalidTime ? trc : rc;
    *day = 0;
    return trc;
}

// Makes a short text for display. Quotes inside the value are not doubled, so the result is no SQL
// literal.
std::string svValueText(const SqlValue& v, std::size_t max) {
    std::string out;
    char buf[40];
    switch (v.kind) {
        case SqlValue::kNull:
            out = "NULL";
            break;
        case SqlValue::kInteger:
        case SqlValue::kReal:
            out = TextForm(v, buf);
            break;
        case SqlValue::kText:
            // Only the first max bytes are copied, so a very long text costs little. With the
            // quotes added, a shortened text is longer than max, which triggers the cut at the
            // end.
            out = "'" + std::string(BytesOf(v).substr(0, max)) + "'";
            break;
        case SqlValue::kBlob: {
            static const char kHex[] = "0123456789ABCDEF";
            out = "X'";
            // Stops once the text has passed max, so a large blob is not written out in full just
            // to be cut.
            for (u32 k = 0; k < v.len && out.size() <= max; k++) {
                out += kHex[v.bytes[k] >> 4];
                out += kHex[v.bytes[k] & 15];
            }
            out += "'";
            break;
        }
    }
    // With max = 10, a text of 20 letters is 12 characters long here; 7 are kept and "..." makes
    // it 10 again. For a max of 3 or less only "..." remains.
    if (out.size() > max) out = out.substr(0, max > 3 ? max - 3 : 0) + "...";
    return out;
}

// Coerces a value to the form kept in the database, where svEncodeValue makes the binary one:
// decimals, dates and times become text. The result owns its bytes. On an error *out stays empty,
// as it is reset first and filled last.
DrvCode svStoreValue(const SvType& t, const SqlValue& v, StoredValue* out) {
    *out = StoredValue{};
    if (v.kind == SqlValue::kNull) return kOk;
    StoredValue x;
    DrvCode rc = kOk;
    switch (t.code) {
        case kSvTypeInteger:
        case kSvTypeSerial:
            x.kind = SqlValue::kInteger;
            rc = FittedInteger(t, v, &x.i);
            break;
        case kSvTypeFloat:
            x.kind = SqlValue::kReal;
            rc = ToDouble(v, &x.d);
            if (rc == kOk && (!std::isfinite(x.d) || (t.length == 4 && std::fabs(x.d) > FLT_MAX))) {
                rc = kDataCvtOverflow;
            }
            break;
        case kSvTypeDecimal:
        case kSvTypeMoney: {
            u8 dec[kDecBufSize];
            char text[40];
            rc = ToDecimal(v, t.precision, t.scale, dec);
            if (!isError(rc) && DecToStr(dec, text, sizeof text, t.scale) != 0) rc = kCannotCvtData;
            x.kind = SqlValue::kText;
            // Copies the digits out of the local array, which ends with this case.
            if (!isError(rc)) x.bytes = text;
            break;
        }
        case kSvTypeChar:
        case kSvTypeVarchar:
        case kSvTypeBinary: {
            char buf[40];
            std::string_view b;
            // b may point into buf, so the bytes are copied within this case. Unlike EncodeBytes,
            // a CHAR value is stored without padding.
            rc = FittedBytes(t, v, buf, &b);
            x.kind = t.code == kSvTypeBinary ? SqlValue::kBlob : SqlValue::kText;
            x.bytes = b;
            break;
        }
        case kSvTypeDate:
        case kSvTypeTime:
        case kSvTypeTimestamp: {
            if (v.kind != SqlValue::kText) return kCannotCvtData;
            i32 n = 0;
            u8 ts[kDecBufSize];
            bool cut = false;
            x.kind = SqlValue::kText;
            if (t.code == kSvTypeDate) {
                rc = TextToDate(BytesOf(v), &n);
                if (!isError(rc)) x.bytes = svDateText(n);
            } else if (t.code == kSvTypeTime) {
                rc = TextToTime(BytesOf(v), &n);
                if (!isError(rc)) x.bytes = svTimeText(n, &cut);
            } else {
                rc = TextToTimestamp(BytesOf(v), ts);
                if (!isError(rc)) x.bytes = svTimestampText(ts);
            }
            // The text functions report failure by an empty string, which must not be stored as a
            // date.
            if (!isError(rc) && x.bytes.empty()) rc = kCannotCvtData;
            // Only a plain success is changed to 63, so an error already found is kept.
            if (rc == kOk && cut) rc = kDataCvtTruncated;
            break;
        }
        // Stored as a blob with the highest byte first. SQLite compares blobs byte by byte, so
        // OIDs made from non-negative integers sort in numeric order.
        case kSvTypeOid: {
            u8 b[kOidSize];
            rc = OidBytes(v, b);
            x.kind = SqlValue::kBlob;
            x.bytes.assign(reinterpret_cast<const char*>(b), sizeof b);
            break;
        }
        default:  // the long types keep what they are given
            x.kind = v.kind;
            x.i = v.i;
            x.d = v.d;
            if (v.bytes != nullptr) x.bytes.assign(reinterpret_cast<const char*>(v.bytes), v.len);
            break;
    }
    if (!isError(rc)) *out = std::move(x);
    return rc;
}

// Turns a parameter's raw bytes into a value. *v may point into p or into *hold, so both must
// outlive it and *hold must not change meanwhile.
DrvCode svParamValue(u16 code, const u8* p, u32 n, SqlValue* v, std::string* hold) {
    *v = SqlValue{};
    // The string is moved into *hold before its address is taken; a short string keeps its
    // characters inside the object, so a pointer taken earlier would be left behind.
    auto text = [&](std::string form) {
        *hold = std::move(form);
        v->kind = SqlValue::kText;
        v->bytes = reinterpret_cast<const u8*>(hold->data());
        v->len = static_cast<u32>(hold->size());
    };
    switch (code) {
        case kPrmInteger:
        case kSvTypeSerial:
            if (!ReadEither<i16, i32>(p, n, &v->i)) return kCannotCvtData;
            v->kind = SqlValue::kInteger;
            return kOk;
        case kPrmFloat:
            if (!ReadEither<float, double>(p, n, &v->d)) return kCannotCvtData;
            v->kind = SqlValue::kReal;
            return kOk;
        case kSvTypeBinary:
        case kSvTypeOid:
        case kSvTypeLongVarbinary:
        case kSvTypeChar:
        case kSvTypeVarchar:
        case kSvTypeLongVarchar:
            v->kind = code == kSvTypeBinary || code == kSvTypeOid || code == kSvTypeLongVarbinary
                          ? SqlValue::kBlob
                          : SqlValue::kText;
            // An empty value gets a pointer that is not null, whatever p is.
            v->bytes = n != 0 ? p : reinterpret_cast<const u8*>("");
            v->len = n;
            return kOk;
        case kSvTypeDecimal:
        case kSvTypeMoney: {
            // The slot may be longer than the decimal: its precision byte
            // tells how much of it is the value.
            char digits[64];
            // The order of the tests matters: two bytes must be there before p[0] and p[1] are
            // read, and the precision must be in range before DecTypeLen works out a length from
            // it. p[1] is passed on as the scale to print with.
            if (n < 2 || p[0] < 1 || p[0] > kDecMaxPrecision ||
                static_cast<u32>(DecTypeLen(p)) > n ||
                DecToStr(p, digits, sizeof digits, p[1]) != 0) {
                return kCannotCvtData;
            }
            text(digits);
            return kOk;
        }
        case kSvTypeTimestamp:
        case kSvTypeDate:
        case kSvTypeTime: {
            std::string form;
            if (code == kSvTypeTimestamp) {
                // A wrong length leaves form empty, so it ends in the same refusal as a value that
                // cannot be converted.
                if (n == kTimestampLen) form = svTimestampText(p);
            } else if (n == 4) {
                i32 x;
                std::memcpy(&x, p, 4);
                form = code == kSvTypeDate ? svDateText(x) : svTimeText(x);
            }
            if (form.empty()) return kCannotCvtData;
            text(std::move(form));
            return kOk;
        }
        // The null of a fresh SqlValue is the result; p and n are not looked at.
        case kPrmNull:
            return kOk;
        case kPrmDefault:
        case kPrmLongDesc:
        case kSvTypeFile:
        case kPrmComposite:
        case kPrmServerVarchar:
            // These codes are known but not supported, and so get a different answer from the
            // unknown ones below.
            return kOptFtrNotImp;
        default:
            return kCannotCvtData;
    }
}

DrvCode svBindSqlValue(sqlite3_stmt* st, int index, const SqlValue& v) {
    int rc = SQLITE_OK;
    const auto n = static_cast<int>(v.len);
    switch (v.kind) {
        case SqlValue::kNull:
            rc = sqlite3_bind_null(st, index);
            break;
        case SqlValue::kInteger:
            rc = sqlite3_bind_int64(st, index, v.i);
            break;
        case SqlValue::kReal:
            rc = sqlite3_bind_double(st, index, v.d);
            break;
        case SqlValue::kText:
            // SQLite binds NULL when it is given a null pointer, so an empty text passes "" to
            // stay an empty text. The blob case below does the same.
            return BindText(st, index, n != 0 ? reinterpret_cast<const char*>(v.bytes) : "", n);
        case SqlValue::kBlob:
            rc = sqlite3_bind_blob(st, index, n != 0 ? v.bytes : reinterpret_cast<const u8*>(""), n,
                                   SQLITE_TRANSIENT);
            break;
    }
    return rc == SQLITE_OK ? kOk : 6104;
}

// Reads the parameter, adapts it to the described column when that loses nothing, and binds it.
DrvCode svBindValue(sqlite3_stmt* st, int index, u16 code, const u8* p, u32 n,
                    const SvType* described) {
    SqlValue v;
    std::string hold;
    const DrvCode rc = svParamValue(code, p, n, &v, &hold);
    if (rc != kOk) return rc;
    StoredValue stored;
    // Only a result of exactly 0 is taken over. For 1.5 against an INTEGER column svStoreValue
    // returns 63, and 1.5 is bound unchanged; binding 1 would make the statement match other rows.
    if (described != nullptr && v.kind != SqlValue::kNull &&
        svStoreValue(*described, v, &stored) == kOk) {
        v.kind = stored.kind;
        v.i = stored.i;
        v.d = stored.d;
        // v now borrows from stored, which is declared outside this block so that it lives until
        // the bind below, where SQLite takes its own copy.
        v.bytes = reinterpret_cast<const u8*>(stored.bytes.data());
        v.len = static_cast<u32>(stored.bytes.size());
    }
    return svBindSqlValue(st, index, v);
}

}  // namespace qv
