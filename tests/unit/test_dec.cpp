// Packed decimals: the byte layout, text in both directions, integers,
// doubles, the numeric structure, rescaling, comparison, addition, refusal of
// malformed values, locale independence and freedom from the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "utdate.h"
#include "utdec.h"

using namespace qv;

namespace {

using Bytes = std::vector<u8>;

// The length comes from DecTypeLen, which works from the value's own header, so the header bytes
// must already be written before this is called.
Bytes Of(const u8* dec) {
    return Bytes(dec, dec + DecTypeLen(dec));
}

// Packs a decimal written with an optional point ("-123.45") into dec.
int Pack(const std::string& text, int p, int s, u8* dec) {
    // The sign stays in the digit string and only the point is removed, because DecFromAsc takes a
    // signed run of digits plus a separate count of fraction digits. "-123.45" becomes "-12345"
    // with a count of 2.
    std::string digits;
    // Minus one means that no point has been seen yet, which is what keeps integer digits from
    // being counted as fraction digits.
    int frac = -1;
    for (char c : text) {
        if (c == '.')
            frac = 0;
        else {
            digits += c;
            if (frac >= 0 && c >= '0' && c <= '9') ++frac;
        }
    }
    return DecFromAsc(digits.data(), int(digits.size()), frac < 0 ? 0 : frac, dec, p, s);
}

// Expects a return of exactly 0, so a text whose fraction has to be cut (return -1) fails here as
// well as one that does not fit.
Bytes Dec(const std::string& text, int p, int s) {
    u8 d[kDecBufSize];
    EXPECT_EQ(Pack(text, p, s, d), 0) << text;
    return Of(d);
}

// Renders a decimal for comparison with an expected string. A refusal comes back as text in angle
// brackets, which cannot match a number and so shows up in the failure message.
std::string Str(const u8* dec, int frac = -1, i64 size = 40) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    if (DecToStr(dec, buf, size, frac) != 0) return "<refused:" + std::string(buf) + ">";
    return buf;
}

// Reference packing, written independently of the library: the digits
// right-aligned in 2 * (p / 2 + 1) nibbles, nines' complement when negative.
Bytes RefPack(bool neg, const std::string& digits, int p, int s) {
    // There is at least one nibble more than there are digits, so the top nibble is 0 for a
    // positive value and 9 for a negative one and acts as the sign. Precisions 4 and 5 both take 6
    // nibbles; with 4, a second leading nibble stays unused.
    const int nibbles = 2 * (p / 2 + 1);
    // The subtraction is unsigned, so digits must not be longer than the nibble count. The caller
    // passes at most p digits.
    std::string all(size_t(nibbles) - digits.size(), '0');
    all += digits;
    Bytes out{u8(p), u8(s)};
    for (int i = 0; i < nibbles; i += 2) {
        int hi = all[i] - '0', lo = all[i + 1] - '0';
        // Complementing each nibble needs no carry: 01 23 45 becomes 98 76 54.
        if (neg) hi = 9 - hi, lo = 9 - lo;
        out.push_back(u8(hi << 4 | lo));
    }
    return out;
}

TEST(DecLayout, ExamplesAndIntegerForms) {
    EXPECT_EQ(Dec("123.45", 5, 2), (Bytes{0x05, 0x02, 0x01, 0x23, 0x45}));
    EXPECT_EQ(Dec("-123.45", 5, 2), (Bytes{0x05, 0x02, 0x98, 0x76, 0x54}));
    EXPECT_EQ(Dec("12.3", 4, 1), (Bytes{0x04, 0x01, 0x00, 0x01, 0x23}));
    // A negative zero is stored as all nines, so its bytes differ from those of a positive zero
    // although the two compare equal. Tests that compare bytes have to allow for this.
    EXPECT_EQ(Dec("-0", 3, 0), (Bytes{0x03, 0x00, 0x99, 0x99}));

    u8 d[kDecBufSize];
    DecFromLong(-1, d);
    // DecFromLong uses precision 10 and scale 0, hence 12 nibbles: 000000000001 complemented is
    // 999999999998.
    EXPECT_EQ(Of(d), (Bytes{0x0A, 0x00, 0x99, 0x99, 0x99, 0x99, 0x99, 0x98}));
    DecFromLong(INT_MIN, d);
    // The magnitude 2147483648 does not fit a positive i32, so this catches a conversion that
    // negates in 32 bits. The digits 00 21 47 48 36 48 complement to the bytes shown.
    EXPECT_EQ(Of(d), (Bytes{0x0A, 0x00, 0x99, 0x78, 0x52, 0x51, 0x63, 0x51}));
    DecFromShort(-32768, d);
    // Shorts use precision 5: 03 27 68 complements to 96 72 31.
    EXPECT_EQ(Of(d), (Bytes{0x05, 0x00, 0x96, 0x72, 0x31}));
    DecFromShort(32767, d);
    EXPECT_EQ(Of(d), (Bytes{0x05, 0x00, 0x03, 0x27, 0x67}));
    // Two header bytes plus p / 2 + 1 digit bytes: 2 + 9 for precision 17 and 2 + 6 for precision
    // 10.
    EXPECT_EQ(DecLenOfPrecision(17), 11);
    EXPECT_EQ(DecLenOfPrecision(10), 8);
}

// The return is 0 for an exact result, -1 when nonzero fraction digits were cut, and 1 when the
// text is refused. Integer digits are limited to p - s, so "1" does not fit precision 3 with scale
// 3.
TEST(DecFromAsc, Cases) {
    struct Case {
        const char* text;  // digits with an optional sign, no point
        // frac says how many trailing digits of the text lie after the point. It may exceed the
        // digit count, giving leading fraction zeros, or be negative, giving trailing integer
        // zeros.
        int frac, p, s;
        int rc;
        const char* value;  // DecToStr(-1) of the result when rc <= 0
    } cases[] = {
        {"120", 2, 2, 1, 0, "1.2"},   // trailing zero fraction digits do not count
        {"125", 2, 2, 1, -1, "1.2"},  // cut, not rounded
        {"-125", 2, 2, 1, -1, "-1.2"},
        {"0", 0, 3, 3, 0, "0."},
        {"1", 0, 3, 3, 1, nullptr},
        {"00012", 0, 2, 0, 0, "12"},  // leading zeros are no integer digits
        {"005", 1, 1, 1, 0, "0.5"},
        {"5", 3, 3, 3, 0, "0.005"},  // fraction longer than the text
        {"+5", 2, 3, 2, 0, "0.05"},
        {"-5", 2, 3, 2, 0, "-0.05"},
        {"12", -2, 4, 0, 0, "1200"},  // negative count appends zeros
        {"12", -2, 3, 0, 1, nullptr},
        {"99999999999999999", 0, 17, 0, 0, "99999999999999999"},
        {"999999999999999999", 0, 17, 0, 1, nullptr},
        {"12345678901234567", 17, 17, 17, 0, "0.12345678901234567"},
        {"123456789012345678", 18, 17, 17, -1, "0.12345678901234567"},
        {"1234", 2, 4, 2, 0, "12.34"},
        {"1234", 2, 3, 2, 1, nullptr},
        {"", 0, 1, 0, 0, "0"},
        {"-", 0, 1, 0, 0, "0"},  // a negative zero
        {"12a", 0, 3, 0, 1, nullptr},
        {"1.2", 1, 3, 1, 1, nullptr},
        {"1", 0, 0, 0, 1, nullptr},  // precision out of range
        {"1", 0, 18, 0, 1, nullptr},
        {"1", 0, 3, 4, 1, nullptr},  // scale above precision
    };
    for (const auto& c : cases) {
        u8 d[kDecBufSize];
        // The fill makes untouched bytes recognisable, so the checks below can tell what a failing
        // call has written.
        std::memset(d, 0xEE, sizeof d);
        const int rc = DecFromAsc(c.text, int(std::strlen(c.text)), c.frac, d, c.p, c.s);
        EXPECT_EQ(rc, c.rc) << c.text << " p" << c.p << " s" << c.s;
        // Three outcomes are told apart: a stored value, an overflow of well-formed digits with a
        // valid format, and a refusal for a bad character or a bad precision or scale. The strspn
        // test separates the last two, since both return 1.
        if (c.value) {
            EXPECT_EQ(Str(d), c.value) << c.text;
        } else if (c.p >= 1 && c.p <= 17 && c.s <= c.p && rc == 1 &&
                   std::strspn(c.text, "+-0123456789") == std::strlen(c.text)) {
            // Overflow keeps only the header.
            EXPECT_EQ(d[0], c.p) << c.text;
            EXPECT_EQ(d[1], c.s) << c.text;
            EXPECT_EQ(d[2], 0xEE) << c.text;
        } else {
            EXPECT_EQ(d[0], 0xEE) << c.text;  // refused without writing
        }
    }
    // -0.001 cut to scale 2 keeps the sign: a field of nines, equal to zero.
    u8 d[kDecBufSize], zero[kDecBufSize];
    // The text has four digits but five fraction places, so its only nonzero digit lies beyond
    // scale 2 and is dropped. The return of -1 reports that loss even though the stored field is
    // zero.
    EXPECT_EQ(DecFromAsc("-0001", 5, 3, d, 3, 2), -1);
    EXPECT_EQ(Of(d), (Bytes{3, 2, 0x99, 0x99}));
    // The zero has precision 10 and scale 0 while d has precision 3 and scale 2, so equality here
    // must come from the value and not from the bytes.
    DecFromLong(0, zero);
    EXPECT_EQ(DecCmpDec(d, zero), 0);
}

TEST(DecToStr, Cases) {
    struct Case {
        const char* value;
        int p, s;
        // Minus one asks for the stored scale, but a zero is special: scale 1 prints "0.0", while
        // scales 2 and 3 print "0." with no digits. Other counts cut or pad with zeros without
        // rounding. A count of 0 leaves a bare point when the scale is above 0, and no point when
        // the scale is 0.
        int frac;
        // The size includes the terminator, so "123.45" needs 7. The room check covers all stored
        // digits even if fewer are asked for, which is why size 6 is refused for a count of 0
        // although "123." would fit.
        i64 size;
        const char* text;  // nullptr: refused
    } cases[] = {
        {"123.45", 5, 2, 3, 40, "123.450"},
        {"123.45", 5, 2, 1, 40, "123.4"},
        {"123.45", 5, 2, -1, 40, "123.45"},
        {"123.45", 5, 2, 0, 40, "123."},
        {"-0.05", 3, 2, -1, 40, "-0.05"},
        {"-0.05", 3, 2, 1, 40, "-0.0"},
        {"-0.05", 3, 2, 4, 40, "-0.0500"},
        {"0.05", 3, 3, -1, 40, "0.050"},
        {"42", 5, 0, -1, 40, "42"},
        {"42", 5, 0, 2, 40, "42.00"},
        {"-42", 5, 0, 0, 40, "-42"},
        {"0", 5, 0, -1, 40, "0"},
        {"0", 5, 0, 3, 40, "0.000"},
        {"0", 5, 1, -1, 40, "0.0"},
        {"0", 5, 2, -1, 40, "0."},
        {"0", 5, 2, 2, 40, "0.00"},
        {"-0", 5, 2, 2, 40, "0.00"},
        {"-99999999999999999", 17, 0, -1, 40, "-99999999999999999"},
        {"0.12345678901234567", 17, 17, -1, 40, "0.12345678901234567"},
        // Room: size - 1 bytes; the '-' takes one of them.
        {"123.45", 5, 2, -1, 7, "123.45"},
        {"123.45", 5, 2, 0, 6, nullptr},  // room for digits and point is checked
        {"123.45", 5, 2, 4, 8, nullptr},  // padding stops at the end
        {"-123.45", 5, 2, -1, 7, nullptr},
        {"0.5", 2, 2, -1, 5, "0.50"},
        {"0.5", 2, 2, -1, 4, nullptr},
        {"42", 5, 0, 2, 6, "42.00"},
        {"42", 5, 0, 2, 5, nullptr},
        {"1", 1, 0, -1, 2, "1"},
        {"1", 1, 0, -1, 1, nullptr},   // size below 2
        {"1", 1, 0, -2, 40, nullptr},  // frac below -1
        {"1", 1, 0, 3, 4, nullptr},    // frac of size - 1
    };
    for (const auto& c : cases) {
        u8 d[kDecBufSize];
        ASSERT_LE(Pack(c.value, c.p, c.s, d), 0) << c.value;
        const Bytes before = Of(d);
        char buf[48];
        std::memset(buf, 'x', sizeof buf);
        const int rc = DecToStr(d, buf, c.size, c.frac);
        EXPECT_EQ(Of(d), before) << c.value;  // the input is never changed
        if (c.text) {
            EXPECT_EQ(rc, 0) << c.value << " f" << c.frac;
            EXPECT_STREQ(buf, c.text) << c.value << " f" << c.frac;
        } else {
            EXPECT_EQ(rc, 1) << c.value << " f" << c.frac << " size " << c.size;
            // The byte at index size is the first one beyond the room the call was given, so it
            // must still hold the fill.
            EXPECT_EQ(buf[c.size > 0 ? c.size : 0], 'x') << "wrote past the buffer";
            // Termination is expected only when the arguments themselves are valid and the text
            // merely ran out of room. With a bad size or count the buffer may be left as it was,
            // and strlen would then run through the fill.
            if (c.size >= 2 && c.frac >= -1 && c.frac < c.size - 1) {
                EXPECT_LT(std::strlen(buf), size_t(c.size)) << "not terminated";
            }
        }
    }
}

// Random decimals of every precision and scale: the bytes match an
// independent packing, the text reads back to the same bytes, and the double
// is the one the C library reads from the text.
TEST(DecRoundTrip, RandomValuesOfEveryPrecisionAndScale) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 rng(12345);
    for (int p = 1; p <= 17; ++p) {
        for (int s = 0; s <= p; ++s) {
            for (int k = 0; k < 60; ++k) {
                // The count can be 0, so a bare sign is also exercised; it packs as a zero.
                const int nd = int(rng() % u64(p + 1));
                std::string digits;
                for (int i = 0; i < nd; ++i) digits += char('0' + rng() % 10);
                const bool neg = rng() & 1;
                u8 d[kDecBufSize];
                // The extra 1 in the length is the sign. The text's fraction count equals the
                // target scale and there are at most p digits, so nothing can be cut or overflow
                // and 0 is the only right answer.
                ASSERT_EQ(DecFromAsc(((neg ? "-" : "+") + digits).c_str(), nd + 1, s, d, p, s), 0);
                ASSERT_EQ(Of(d), RefPack(neg, digits, p, s)) << digits << " p" << p << " s" << s;

                char text[40];
                // Asking for s fraction digits explicitly avoids the short form of zero that a
                // count of -1 gives.
                ASSERT_EQ(DecToStr(d, text, sizeof text, s), 0);
                u8 back[kDecBufSize];
                // When s equals p the text carries a leading "0" beyond the precision. It still
                // packs, because leading zeros do not count as integer digits.
                ASSERT_EQ(Pack(text, p, s, back), 0) << text;
                const bool isZero = digits.find_first_not_of('0') == std::string::npos;
                // DecToStr drops the minus of a zero, so a negative zero reads back as a positive
                // one with different bytes. Only nonzero values can be compared byte for byte.
                if (!isZero) {
                    ASSERT_EQ(Of(back), Of(d)) << text;
                }

                double v;
                ASSERT_EQ(DecToDouble(d, &v), 0);
                ASSERT_EQ(v, std::strtod(text, nullptr)) << text;
            }
        }
    }
}

// Fractions are cut toward zero before the range check: -2147483648.99 still gives INT_MIN and
// 32767.99 still fits a short, while 32768 does not.
TEST(DecToInt, EdgesOfEachWidth) {
    struct Case {
        const char* value;
        int p, s;
        int rcLong;
        i32 asLong;
        int rcShort;
        i16 asShort;
    } cases[] = {
        {"2147483647.9", 11, 1, 0, INT_MAX, 1, 0},
        {"-2147483648", 10, 0, 0, INT_MIN, 1, 0},
        {"-2147483648.99", 12, 2, 0, INT_MIN, 1, 0},
        {"2147483648", 10, 0, 1, 0, 1, 0},
        {"-2147483649", 10, 0, 1, 0, 1, 0},
        {"99999999999999999", 17, 0, 1, 0, 1, 0},
        {"32767.99", 7, 2, 0, 32767, 0, 32767},
        {"-32768", 5, 0, 0, -32768, 0, -32768},
        {"32768", 5, 0, 0, 32768, 1, 0},
        {"-32769", 5, 0, 0, -32769, 1, 0},
        {"0.9", 1, 1, 0, 0, 0, 0},
        {"-0.9", 2, 2, 0, 0, 0, 0},
        {"-0", 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        u8 d[kDecBufSize];
        ASSERT_EQ(Pack(c.value, c.p, c.s, d), 0) << c.value;
        // The 7 is a marker: a conversion that returns 1 must leave its output alone, so the
        // checks below expect 7 in those rows.
        i32 l = 7;
        i16 h = 7;
        EXPECT_EQ(DecToLong(d, &l), c.rcLong) << c.value;
        EXPECT_EQ(l, c.rcLong ? 7 : c.asLong) << c.value;
        EXPECT_EQ(DecToShort(d, &h), c.rcShort) << c.value;
        EXPECT_EQ(h, c.rcShort ? 7 : c.asShort) << c.value;
    }
    // The round trip through the fixed precision 10 form must be exact at both ends of the range,
    // and the comparison with the original integer must agree.
    for (i32 v : {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX}) {
        u8 d[kDecBufSize];
        i32 back = 0;
        DecFromLong(v, d);
        EXPECT_EQ(DecToLong(d, &back), 0);
        EXPECT_EQ(back, v);
        EXPECT_EQ(DecCmpLong(d, v), 0);
    }
    for (int v : {SHRT_MIN, SHRT_MIN + 1, -1, 0, 1, SHRT_MAX}) {
        u8 d[kDecBufSize];
        i16 back = 0;
        DecFromShort(i16(v), d);
        EXPECT_EQ(DecToShort(d, &back), 0);
        EXPECT_EQ(back, v);
        EXPECT_EQ(DecCmpShort(d, i16(v)), 0);
    }
}

// DecFromNumeric as it was first built, from the text to_chars writes for
// "%.16E", rounded digit by digit and packed by hand: the reference of the
// arithmetic form.
int DecFromNumericByText(double v, u8* dec, int width) {
    // NaN has to be caught first, because its comparisons with the limits below are all false and
    // it would pass as a number.
    if ((width != 4 && width != 8) || std::isnan(v)) return 1;
    const double a = std::fabs(v);
    // Infinity is refused here too, since it exceeds the limit like any large value.
    if (a >= 1e17) return 1;
    // Magnitudes below the smallest step of scale 17 become a positive zero in the three-byte form
    // of precision 1, whatever their sign.
    if (a < 1e-17) {
        dec[0] = 1;
        dec[1] = 0;
        dec[2] = 0;
        return 0;
    }
    char buf[32];
    // Precision 16 gives one digit before the point and 16 after, so there are exactly 17 digits
    // to parse at fixed positions, followed by 'e', a sign and the exponent.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16);
    const char* p = buf;
    const bool neg = *p == '-';
    if (neg) ++p;
    int dig[17];
    dig[0] = *p++ - '0';
    ++p;
    for (int i = 1; i < 17; ++i) dig[i] = *p++ - '0';
    // Skips the 'e'. The exponent sign after it is written for positive exponents too, so the next
    // line can consume one character unconditionally.
    ++p;
    const bool negExp = *p++ == '-';
    int exp = 0;
    for (; p < r.ptr; ++p) exp = exp * 10 + (*p - '0');
    if (negExp) exp = -exp;
    // Drops digit k and rounds half up into the digit before it, carrying through nines. If the
    // carry leaves the first digit, all kept digits are zero, so the first becomes 1 and the
    // exponent rises: 9.99 rounds to 1.00 with exp + 1.
    auto roundInto = [&](int k) {
        if (dig[k] >= 5) {
            int j = k - 1;
            while (j >= 0 && ++dig[j] == 10) dig[j--] = 0;
            if (j < 0) {
                dig[0] = 1;
                ++exp;
            }
        }
        dig[k] = 0;
    };
    // The exponent from before any rounding decides how many digits are kept. Testing exp instead
    // would skip the second rounding when the first one carries from 12 to 13.
    const int e0 = exp;
    if (width == 8) {
        // Rounding happens in two steps, and that can differ from a single one: final digits 1 4 5
        // become 1 5 and then 2, while rounding once at the 4 would leave 1. The arithmetic form
        // has to reproduce this.
        roundInto(16);
        if (e0 < 13) roundInto(15);
    } else {
        // For a float the digits after the eighth are cut before rounding, leaving 7 significant
        // digits or, below exponent 13, 6. For 2.0f / 3 the digits 66666668 become 6666667 and
        // then 666667.
        for (int i = 8; i < 17; ++i) dig[i] = 0;
        roundInto(7);
        if (e0 < 13) roundInto(6);
    }
    // The earlier limit check saw the unrounded value. 99999999999999984 passes it, but with width
    // 4 its nines carry up to 1e17, which needs 18 digits.
    if (exp >= 17) return 1;
    unsigned long long mag = 0;
    for (int i = 0; i < 17; ++i) mag = mag * 10 + unsigned(dig[i]);
    // The 17 digits are taken as one integer whose first digit has weight 10^exp, so 16 - exp of
    // them are fraction digits: exponent 2 gives scale 14.
    int scale = 16 - exp;
    // Scale cannot exceed 17, so values below 1 lose trailing digits instead, by cutting. Exponent
    // -11 drops 10 digits and keeps 7; exponent -1 drops none.
    if (exp < 0) {
        for (int i = 0; i < -exp - 1; ++i) mag /= 10;
        scale = 17;
    }
    dec[0] = 17;
    dec[1] = u8(scale);
    // Fills the nine digit bytes from the last to the first, two digits each. The magnitude has at
    // most 17 digits, so the top nibble stays free for the sign.
    for (int i = 9; i > 0; --i) {
        const unsigned d2 = unsigned(mag % 100);
        mag /= 100;
        const u8 bcd = u8((d2 / 10) << 4 | (d2 % 10));
        // Subtracting from 0x99 complements both nibbles at once; neither exceeds 9, so there is
        // no borrow between them.
        dec[1 + i] = neg ? u8(0x99 - bcd) : bcd;
    }
    return 0;
}

// The arithmetic form against the text form: random doubles over the whole
// range, short binary fractions (whose exact digits end in ties), decimal
// values, powers of ten and their neighbours, the carries of nines and the
// limits, both signs, both widths.
TEST(DecFromNumeric, EqualsTheTextForm) {
    std::vector<double> values;
    std::mt19937_64 rng(4242);
    for (int i = 0; i < 200000; i++) {
        // A double is assembled from 52 random mantissa bits and a biased exponent. The exponent
        // range reaches past both 1e-17 and 1e17, so refusals and the zero form are compared as
        // well.
        const u64 mant = rng() & ((u64{1} << 52) - 1);
        const u64 biased = 1023 - 62 + rng() % 122;  // about 2^-62 .. 2^60
        values.push_back(std::bit_cast<double>(biased << 52 | mant));
    }
    for (int i = 0; i < 50000; i++) {
        values.push_back(std::ldexp(double(rng() % (1u << 24)), -int(rng() % 60)));
        values.push_back(double(rng() % 100000000000000) / double(u64(1) << (rng() % 40)));
        values.push_back(double(i64(rng() % 1000000000000)) / 100);
        values.push_back(double(rng() % 100000) / 86400 + 1e-10);
    }
    for (int k = -18; k <= 17; k++) {
        const double p = std::pow(10.0, k);
        for (double x : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 5 * p, 9.5 * p,
                         0.99999999999999995 * p, 0.9999999999999995 * p, 0.99999995 * p}) {
            values.push_back(x);
        }
    }
    for (double x : {1e-17, 1.0000000000000001e-17, 9.999999999999999e-18, 1e17,
                     std::nextafter(1e17, 0.0), 9.9999999999999995e12, 9.999999999999995e12, 0.5,
                     0.25, 0.125, 1.0 / 3, 2.0 / 3, DBL_MIN, 0.0}) {
        values.push_back(x);
    }
    // The count is taken before appending because both loops grow the vector they read from. Using
    // values.size() in the conditions would never end.
    const size_t n = values.size();
    for (size_t i = 0; i < n; i++) values.push_back(-values[i]);
    // Values narrowed to float and widened again are the kind of input that width 4 stands for.
    for (size_t i = 0; i < n; i++) values.push_back(double(float(values[i])));
    for (double v : values) {
        for (int width : {8, 4}) {
            // Both buffers get the same fill and are compared over their full size, so a byte
            // written past the value, or on a refusal, counts as a difference too.
            u8 got[kDecBufSize], want[kDecBufSize];
            std::memset(got, 0xEE, sizeof got);
            std::memset(want, 0xEE, sizeof want);
            const int rc = DecFromNumeric(v, got, width);
            ASSERT_EQ(rc, DecFromNumericByText(v, want, width)) << v << " width " << width;
            ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << v << " width " << width;
        }
    }
}

// Fixed results for the same rounding rules, independent of both implementations. For 2.0 / 3 the
// 17 digits end in 663; the 3 is dropped and the last 6 rounds up, leaving 15 digits ending in 7.
TEST(DecFromNumeric, RoundingAndLimits) {
    struct Case {
        double v;
        int width;
        int rc;
        const char* value;  // DecToStr(-1)
    } cases[] = {
        {0.1, 8, 0, "0.10000000000000000"},
        {double(0.1f), 4, 0, "0.10000000000000000"},
        {2.0 / 3, 8, 0, "0.66666666666666700"},  // 15 significant digits
        {double(2.0f / 3), 4, 0, "0.66666700000000000"},
        {-1.5, 8, 0, "-1.5000000000000000"},
        {12345678901234.567, 8, 0, "12345678901234.570"},        // exponent 13: 16 digits
        {1234567890123.4567, 8, 0, "1234567890123.4600"},        // exponent 12: 15 digits
        {std::nextafter(1.0, 0.0), 8, 0, "1.0000000000000000"},  // carry out of the first digit
        {9.999999999999998e16, 8, 0, "99999999999999980"},
        {3.3333333333333335e-11, 8, 0, "0.00000000003333333"},
        {1.5e-17, 8, 0, "0.00000000000000001"},
        {1e-18, 8, 0, "0"},
        {-1e-18, 8, 0, "0"},
        {DBL_MIN, 8, 0, "0"},
        {std::numeric_limits<double>::denorm_min(), 8, 0, "0"},
        {1e17, 8, 1, nullptr},
        {-1e17, 8, 1, nullptr},
        {DBL_MAX, 8, 1, nullptr},
        {std::numeric_limits<double>::infinity(), 8, 1, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), 8, 1, nullptr},
        {-std::numeric_limits<double>::quiet_NaN(), 4, 1, nullptr},
        {1.0, 5, 1, nullptr},
    };
    for (const auto& c : cases) {
        u8 d[kDecBufSize];
        std::memset(d, 0xEE, sizeof d);
        EXPECT_EQ(DecFromNumeric(c.v, d, c.width), c.rc) << c.v;
        if (c.value) {
            EXPECT_EQ(Str(d), c.value) << c.v;
            // Nonzero results have precision 17; anything below 1e-17 in magnitude is stored with
            // precision 1.
            EXPECT_EQ(d[0], std::strcmp(c.value, "0") == 0 ? 1 : 17) << c.v;
        } else {
            // A refused value must leave the buffer untouched, header included.
            EXPECT_EQ(d[0], 0xEE) << c.v;
        }
    }
}

// Integers above 2^53 = 9007199254740992 are not all representable, so 17-digit values need
// correct rounding. 9007199254740993 lies exactly halfway between two doubles.
TEST(DecToDouble, SeventeenDigitsAndFloat) {
    const char* texts[] = {"12345678901234567",
                           "-9007199254740993",
                           "99999999999999999",
                           "0.12345678901234567",
                           "9007199254740.993",
                           "0.00000000000000001",
                           "-0.1",
                           "0"};
    for (const char* t : texts) {
        u8 d[kDecBufSize];
        const char* point = std::strchr(t, '.');
        // The scale is taken from the text, so with precision 17 each value is packed without
        // loss.
        const int s = point ? int(std::strlen(point + 1)) : 0;
        ASSERT_EQ(Pack(t, 17, s, d), 0) << t;
        double v;
        float f;
        EXPECT_EQ(DecToDouble(d, &v), 0);
        EXPECT_EQ(v, std::strtod(t, nullptr)) << t;
        EXPECT_FALSE(std::signbit(v) && v == 0) << "negative zero";
        EXPECT_EQ(DecToFloat(d, &f), 0);
        // The float is expected to be the double narrowed, which is not the same as rounding the
        // decimal text straight to float in all cases.
        EXPECT_EQ(f, float(v)) << t;
        // The comparison takes place in double precision: 12345678901234567 has no exact double,
        // yet it compares equal to the nearest one and less than the next one up.
        EXPECT_EQ(DecCmpDouble(d, v), 0) << t;
        EXPECT_EQ(DecCmpDouble(d, std::nextafter(v, INFINITY)), -1) << t;
        EXPECT_EQ(DoubleCmpDec(std::nextafter(v, INFINITY), d), 1) << t;
    }
    u8 d[kDecBufSize];
    DecFromLong(1, d);
    // NaN has no order, so the result is a convention: the decimal counts as the greater side.
    EXPECT_EQ(DecCmpDouble(d, std::nan("")), 1);
}

TEST(DecNumeric, StructureInBothDirections) {
    SQL_NUMERIC_STRUCT n;
    u8 d[kDecBufSize];
    ASSERT_EQ(Pack("123.45", 5, 2, d), 0);
    ASSERT_EQ(DecToNum(d, &n), 0);
    EXPECT_EQ(n.precision, 5);
    EXPECT_EQ(n.scale, 2);
    // In this structure a sign of 1 means positive and 0 means negative.
    EXPECT_EQ(n.sign, 1);
    // The magnitude is a little-endian integer without a point; the scale is held separately.
    EXPECT_EQ(n.val[0], 0x39);  // 12345 = 0x3039
    EXPECT_EQ(n.val[1], 0x30);
    for (int i = 2; i < SQL_MAX_NUMERIC_LEN; ++i) EXPECT_EQ(n.val[i], 0);
    u8 back[kDecBufSize];
    EXPECT_EQ(DecFromNum(&n, back, 5, 2), 0);
    EXPECT_EQ(Of(back), Of(d));

    ASSERT_EQ(Pack("-0.05", 3, 2, d), 0);
    ASSERT_EQ(DecToNum(d, &n), 0);
    EXPECT_EQ(n.sign, 0);
    EXPECT_EQ(n.val[0], 5);
    char text[8];
    EXPECT_EQ(NumToAsc(&n, text, sizeof text), 0);
    // NumToAsc writes only the signed magnitude and ignores the scale, so -0.05 comes out as "-5".
    EXPECT_STREQ(text, "-5");
    EXPECT_EQ(DecFromNum(&n, back, 3, 2), 0);
    EXPECT_EQ(Str(back), "-0.05");

    ASSERT_EQ(Pack("-0", 3, 2, d), 0);
    ASSERT_EQ(DecToNum(d, &n), 0);
    // The sign of a negative zero is lost on the way into the structure.
    EXPECT_EQ(n.sign, 1);
    EXPECT_EQ(n.val[0], 0);

    // Magnitude 12345 with the structure's scale 3 is 12.345.
    auto num = [](u64 mag, int scale, int sign) {
        SQL_NUMERIC_STRUCT x{};
        x.precision = 38;
        x.scale = SQLSCHAR(scale);
        x.sign = SQLCHAR(sign);
        // Only the low 8 of the value bytes are set; the initialiser has zeroed the rest, which
        // matters because the whole field is the magnitude.
        for (int i = 0; i < 8; ++i) x.val[i] = u8(mag >> (8 * i));
        return x;
    };
    n = num(12345, 3, 1);
    // Losing fraction digits returns a code but still stores the cut value, so a caller must not
    // treat every nonzero return as a failure.
    EXPECT_EQ(DecFromNum(&n, back, 5, 2), kDataCvtTruncated);
    EXPECT_EQ(Str(back), "12.34");
    EXPECT_EQ(DecFromNum(&n, back, 5, 3), 0);
    // 12.345 needs two integer digits, and precision 3 with scale 2 leaves room for one.
    EXPECT_EQ(DecFromNum(&n, back, 3, 2), kDataCvtOverflow);
    // A negative scale multiplies: 5 with scale -2 is 500.
    n = num(5, -2, 1);
    EXPECT_EQ(DecFromNum(&n, back, 3, 0), 0);
    EXPECT_EQ(Str(back), "500");
    EXPECT_EQ(DecFromNum(nullptr, back, 3, 0), kInvUseNullPointer);
    EXPECT_EQ(DecFromNum(&n, back, 18, 0), kDataCvtOverflow);

    // The largest magnitude: 39 digits, too long for any decimal.
    std::memset(n.val, 0xFF, sizeof n.val);
    n.sign = 1;
    n.scale = 0;
    char big[48];
    EXPECT_EQ(NumToAsc(&n, big, sizeof big), 0);
    EXPECT_STREQ(big, "340282366920938463463374607431768211455");
    // With room for 4 bytes the first three digits and a terminator are written, and the cut is
    // reported.
    EXPECT_EQ(NumToAsc(&n, big, 4), kDataTruncated);
    EXPECT_STREQ(big, "340");
    EXPECT_EQ(NumToAsc(&n, big, 0), kDataTruncated);
    EXPECT_EQ(NumToAsc(nullptr, big, 4), kInvUseNullPointer);
    n.scale = 39;
    EXPECT_EQ(DecFromNum(&n, back, 17, 17), kDataCvtOverflow);  // text longer than 29
}

// Extra fraction digits are cut without being reported, unlike in DecFromAsc: 1.25 at scale 1
// returns 0. Only lost integer digits or a bad format return 1. With kDecKeepScale, 123.45 needs
// precision 5, so 4 is refused and 6 accepted.
TEST(DecToDec, RescaleAndCopy) {
    struct Case {
        const char* value;
        int p, s;
        int toP, toS;
        int rc;
        const char* result;
    } cases[] = {
        {"1.25", 3, 2, 3, 1, 0, "1.2"},
        {"1.25", 3, 2, 1, 1, 1, nullptr},
        {"-1.29", 3, 2, 3, 1, 0, "-1.2"},
        {"1.2", 2, 1, 5, 3, 0, "1.200"},
        {"-1.2", 2, 1, 5, 3, 0, "-1.200"},
        {"12.5", 7, 1, 3, 1, 0, "12.5"},  // leading zero digits do not count
        {"123.45", 5, 2, 4, kDecKeepScale, 1, nullptr},
        {"123.45", 5, 2, 6, kDecKeepScale, 0, "123.45"},
        {"123.45", 5, 2, 17, 18, 1, nullptr},
        {"123.45", 5, 2, 0, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        u8 d[kDecBufSize], out[kDecBufSize];
        ASSERT_EQ(Pack(c.value, c.p, c.s, d), 0) << c.value;
        const Bytes before = Of(d);
        // The separate output is tested before the in-place call, because that call overwrites the
        // source the first one needs.
        EXPECT_EQ(DecToDec(d, c.toP, c.toS, out), c.rc) << c.value;
        if (c.result) {
            EXPECT_EQ(Str(out), c.result) << c.value;
        }
        // In place: the same result, and the source unchanged on failure.
        EXPECT_EQ(DecToDec(d, c.toP, c.toS, d), c.rc) << c.value;
        if (c.result)
            EXPECT_EQ(Str(d), c.result) << c.value;
        else
            EXPECT_EQ(Of(d), before) << c.value;
    }
    // The same format copies exactly the value's 11 bytes.
    u8 src[11];
    // The source has exactly the 11 bytes of a precision 17 value, so a copy of the whole
    // kDecBufSize buffer would read beyond it if that buffer is larger.
    ASSERT_EQ(Pack("1234567.0123456789", 17, 10, src), 0);
    u8 dst[kDecBufSize];
    std::memset(dst, 0xEE, sizeof dst);
    EXPECT_EQ(DecToDec(src, 17, 10, dst), 0);
    EXPECT_EQ(Bytes(dst, dst + 11), Bytes(src, src + 11));
    // The byte after the value must keep the fill, which shows that the copy stops at the value's
    // length.
    EXPECT_EQ(dst[11], 0xEE);
}

// Order follows the numeric value whatever the formats are. Bringing 99999999999999999 and
// 0.99999999999999999 to one scale would take 34 digits, more than 64 bits hold, so that row
// guards against overflow while aligning.
TEST(DecCmpDec, Ordering) {
    struct Case {
        const char* a;
        int pa, sa;
        const char* b;
        int pb, sb;
        int cmp;
    } cases[] = {
        {"-0", 3, 0, "0", 5, 2, 0},
        {"1.0", 2, 1, "1", 1, 0, 0},
        {"1.01", 3, 2, "1.1", 2, 1, -1},
        {"-1.01", 3, 2, "-1.1", 2, 1, 1},
        {"-5", 1, 0, "3", 1, 0, -1},
        {"0.001", 3, 3, "0", 1, 0, 1},
        {"-0.001", 3, 3, "0", 1, 0, -1},
        {"100", 3, 0, "99.999", 5, 3, 1},
        {"-100", 3, 0, "-99.999", 5, 3, -1},
        {"99999999999999999", 17, 0, "0.99999999999999999", 17, 17, 1},
        {"12.5", 17, 5, "12.5", 3, 1, 0},
    };
    for (const auto& c : cases) {
        u8 a[kDecBufSize], b[kDecBufSize];
        ASSERT_EQ(Pack(c.a, c.pa, c.sa, a), 0);
        ASSERT_EQ(Pack(c.b, c.pb, c.sb, b), 0);
        EXPECT_EQ(DecCmpDec(a, b), c.cmp) << c.a << " vs " << c.b;
        // Swapping the operands must flip the result, which also runs each pair through the
        // opposite scale adjustment.
        EXPECT_EQ(DecCmpDec(b, a), -c.cmp) << c.b << " vs " << c.a;
        // The generic comparison by type code must agree with the direct call.
        EXPECT_EQ(utcmpv(kCmpDecimal, DecTypeLen(a), a, DecTypeLen(b), b), c.cmp);
    }
    u8 a[kDecBufSize];
    DecFromLong(7, a);
    EXPECT_EQ(DecCmpDec(a, a), 0);
    EXPECT_EQ(DecCmpLong(a, 8), -1);
    EXPECT_EQ(LongCmpDec(8, a), 1);
    EXPECT_EQ(ShortCmpDec(6, a), -1);
}

// The result has the larger scale and the larger count of integer digits actually present, plus
// one for a carry: 1.5 + 2.25 gives 1 + 1 + 2 = precision 4, scale 2. Beyond 17 the scale gives
// way: 10 + 1 + 7 = 18 becomes 17 with scale 6, and the last fraction digit is cut.
TEST(DecAdd, ResultFormAndOverflow) {
    struct Case {
        const char* a;
        int pa, sa;
        const char* b;
        int pb, sb;
        int rc;
        const char* sum;
        int p, s;  // precision and scale of the result
    } cases[] = {
        {"1.5", 2, 1, "2.25", 3, 2, 0, "3.75", 4, 2},
        {"1.5", 2, 1, "-1.5", 2, 1, 0, "0.0", 3, 1},
        {"-0", 1, 0, "-0", 1, 0, 0, "0", 1, 0},
        {"-2.5", 2, 1, "1.25", 3, 2, 0, "-1.25", 4, 2},
        {"99999999999999999", 17, 0, "-1", 1, 0, 0, "99999999999999998", 17, 0},
        {"99999999999999999", 17, 0, "1", 1, 0, 1, nullptr, 0, 0},
        {"-99999999999999999", 17, 0, "-1", 1, 0, 1, nullptr, 0, 0},
        {"1234567890.1234567", 17, 7, "0.5", 1, 1, 0, "1234567890.623456", 17, 6},
        {"-1234567890.1234567", 17, 7, "0.5", 1, 1, 0, "-1234567889.623456", 17, 6},
    };
    for (const auto& c : cases) {
        u8 a[kDecBufSize], b[kDecBufSize], r[kDecBufSize];
        ASSERT_EQ(Pack(c.a, c.pa, c.sa, a), 0);
        ASSERT_EQ(Pack(c.b, c.pb, c.sb, b), 0);
        std::memset(r, 0xEE, sizeof r);
        EXPECT_EQ(adddd(a, b, r), c.rc) << c.a << " + " << c.b;
        if (!c.sum) {
            // An overflowing sum leaves the result buffer alone. The row ends here because there
            // is no sum to repeat in place.
            EXPECT_EQ(r[0], 0xEE);
            continue;
        }
        EXPECT_EQ(Str(r), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(r[0], c.p);
        EXPECT_EQ(r[1], c.s);
        EXPECT_EQ(r[2] >> 4, c.sum[0] == '-' ? 9 : 0) << "sign digit; a zero sum is positive";
        // Operands may be the result.
        EXPECT_EQ(adddd(a, b, a), 0);
        EXPECT_EQ(Str(a), c.sum);
    }
    u8 d[kDecBufSize], r[kDecBufSize];
    ASSERT_EQ(Pack("2.5", 2, 1, d), 0);
    EXPECT_EQ(addid(5, d, r), 0);
    EXPECT_EQ(Str(r), "7.5");
    EXPECT_EQ(adddi(d, -5, r), 0);
    EXPECT_EQ(Str(r), "-2.5");
    double f;
    EXPECT_EQ(addfd(0.5, d, &f), 0);
    EXPECT_EQ(f, 3.0);
    // Adding 2.5 to DBL_MAX rounds back to DBL_MAX, so this is no overflow, unlike doubling it on
    // the next line.
    EXPECT_EQ(adddf(d, DBL_MAX, &f), 0);
    EXPECT_EQ(addff(DBL_MAX, DBL_MAX, &f), 1);
    EXPECT_EQ(subff(-DBL_MAX, DBL_MAX, &f), 1);
    EXPECT_EQ(mulff(2, 3, &f), 0);
    EXPECT_EQ(f, 6);
    EXPECT_EQ(mulff(std::nan(""), 1, &f), 1);
    // Division by zero has its own code, 3, distinct from the 1 used for overflow and NaN.
    EXPECT_EQ(divff(1, 0, &f), 3);
    EXPECT_EQ(divff(1, 4, &f), 0);
    EXPECT_EQ(f, 0.25);

    ASSERT_EQ(Pack("123.45", 5, 2, d), 0);
    EXPECT_EQ(DecUnaryMinus(d, r), 0);
    EXPECT_EQ(Of(r), (Bytes{0x05, 0x02, 0x98, 0x76, 0x54}));
    // Negating in place must restore the original bytes, since the nines' complement is its own
    // inverse.
    EXPECT_EQ(DecUnaryMinus(r, r), 0);
    EXPECT_EQ(Of(r), Of(d));
}

// Exact sums of random operands small enough that nothing is cut.
TEST(DecAdd, RandomSumsAreExact) {
    std::mt19937_64 rng(777);
    for (int k = 0; k < 20000; ++k) {
        // Scales up to 7 and magnitudes below 10^8 keep the sum within 8 integer digits, one carry
        // digit and 7 fraction digits. That is 16 in total, below the limit of 17 where the scale
        // would be reduced.
        const int sa = int(rng() % 8), sb = int(rng() % 8);
        const i64 x = i64(rng() % 100000000) * ((rng() & 1) ? -1 : 1);
        const i64 y = i64(rng() % 100000000) * ((rng() & 1) ? -1 : 1);
        u8 a[kDecBufSize], b[kDecBufSize], r[kDecBufSize];
        const std::string ta = std::to_string(x), tb = std::to_string(y);
        ASSERT_EQ(DecFromAsc(ta.data(), int(ta.size()), sa, a, 16, sa), 0);
        ASSERT_EQ(DecFromAsc(tb.data(), int(tb.size()), sb, b, 16, sb), 0);
        ASSERT_EQ(adddd(a, b, r), 0);
        const int s = sa > sb ? sa : sb;
        // Both integers are brought to the larger scale before adding. Each product stays below
        // 10^15, so the i64 sum is exact and can serve as the reference.
        const i64 sum = x * i64(std::pow(10, s - sa)) + y * i64(std::pow(10, s - sb));
        const std::string ts = std::to_string(sum);
        u8 want[kDecBufSize];
        ASSERT_EQ(DecFromAsc(ts.data(), int(ts.size()), s, want, 17, s), 0);
        // The reference is packed with precision 17 while the sum picks its own, so the two are
        // compared by value and not by bytes.
        ASSERT_EQ(DecCmpDec(r, want), 0) << ta << "e-" << sa << " + " << tb << "e-" << sb;
        ASSERT_EQ(r[1], s);
    }
}

TEST(DecMalformed, RefusedWithoutReadingPastTheValue) {
    const Bytes bad[] = {
        {0, 0, 0x00},                           // precision 0
        {18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // precision 18
        {5, 6, 0x01, 0x23, 0x45},               // scale above precision
        {5, 2, 0x0A, 0x23, 0x45},               // nibble above 9
        {5, 2, 0x51, 0x23, 0x45},               // sign digit 5
        {4, 1, 0x01, 0x23, 0x45},               // unused nibble set
    };
    u8 zero[kDecBufSize];
    DecFromLong(0, zero);
    for (const Bytes& b : bad) {
        // The buffer is zeroed because the rows are shorter than it; the bytes after each value
        // are then defined.
        u8 d[kDecBufSize] = {};
        std::memcpy(d, b.data(), b.size());
        char text[40];
        // The nonzero start value shows that DecToDouble stores 0 when it refuses.
        double v = 1;
        i32 l = 0;
        i16 h = 0;
        SQL_NUMERIC_STRUCT n;
        u8 out[kDecBufSize];
        EXPECT_EQ(DecToStr(d, text, sizeof text, -1), 1) << int(b[0]);
        EXPECT_EQ(DecToDouble(d, &v), 1);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(DecToLong(d, &l), 1);
        EXPECT_EQ(DecToShort(d, &h), 1);
        EXPECT_EQ(DecToNum(d, &n), 1);
        EXPECT_EQ(DecToDec(d, 17, 2, out), 1);
        EXPECT_EQ(adddd(d, zero, out), 1);
        EXPECT_EQ(DecUnaryMinus(d, out), 1);
        // DecCmpDec has no way to report an error, so a result of 0 does not prove that both
        // operands are well formed.
        EXPECT_EQ(DecCmpDec(d, zero), 0);  // compares as zero
    }
}

TEST(DecValueCompare, EveryTypeCode) {
    const i16 m1 = -1, p1 = 1;
    const i32 big = 70000, small = -70000;
    const u8 u200 = 200, u100 = 100;
    const float f15 = 1.5f;
    const double d15 = 1.5, d2 = 2;
    // The shorter byte string is treated as if extended with zero bytes: equal to "ab\0", less
    // than "ab\1".
    EXPECT_EQ(utcmpv(kCmpBytes, 2, "ab", 3, "ab\0"), 0);
    EXPECT_EQ(utcmpv(kCmpBytes, 2, "ab", 3, "ab\1"), -1);
    // Bytes compare as unsigned; as signed chars 0x80 would sort below 0x7f.
    EXPECT_EQ(utcmpv(kCmpBytes, 1, "\x80", 1, "\x7f"), 1);
    // Character strings are extended with blanks instead. A tab is below a blank, so "ab\t" sorts
    // before "ab" two lines further down.
    EXPECT_EQ(utcmpv(kCmpChars, 2, "ab", 4, "ab  "), 0);
    EXPECT_EQ(utcmpv(kCmpChars, 2, "ab", 3, "ab!"), -1);
    EXPECT_EQ(utcmpv(kCmpChars, 3, "ab\t", 2, "ab"), -1);
    EXPECT_EQ(utcmpv(kCmpChars, 0, "", 0, ""), 0);
    // One-byte integers are unsigned, so 200 exceeds 100; the two- and four-byte ones are signed.
    // The two sides may differ in width, but each must be 1, 2 or 4 bytes.
    EXPECT_EQ(utcmpv(kCmpInt, 1, &u200, 1, &u100), 1);
    EXPECT_EQ(utcmpv(kCmpInt, 2, &m1, 2, &p1), -1);
    EXPECT_EQ(utcmpv(kCmpInt, 4, &small, 4, &big), -1);
    EXPECT_EQ(utcmpv(kCmpInt, 4, &big, 2, &p1), 1);
    EXPECT_EQ(utcmpv(kCmpInt, 3, &big, 4, &big), kInvDataTyp);
    EXPECT_EQ(utcmpv(kCmpFloat, 4, &f15, 8, &d15), 0);
    EXPECT_EQ(utcmpv(kCmpFloat, 8, &d2, 8, &d15), 1);
    EXPECT_EQ(utcmpv(kCmpFloat, 2, &d2, 8, &d15), kInvDataTyp);
    // This type requires both lengths to be exactly 8; one side of 7 is an error and not a shorter
    // value.
    EXPECT_EQ(utcmpv(kCmpBytes8, 8, "abcdefgh", 8, "abcdefgi"), -1);
    EXPECT_EQ(utcmpv(kCmpBytes8, 7, "abcdefg", 8, "abcdefgi"), kInvDataTyp);
    u8 d[kDecBufSize];
    DecFromLong(1, d);
    // The header says precision 10, which takes 8 bytes, so a stated length of 7 is refused.
    EXPECT_EQ(utcmpv(kCmpDecimal, 7, d, 8, d), kInvDataTyp);  // shorter than the value
    EXPECT_EQ(utcmpv(0x5000, 1, "a", 1, "a"), kInvDataTyp);
    EXPECT_EQ(utcmpv(kCmpBytes, -1, "a", 1, "a"), kInvDataTyp);
}

// Reading stops at the first character that is not a digit, and the scale applies to what was
// read: "12x9" with scale 1 gives 1.2. A scale of 400 underflows to 0 and still returns 0.
TEST(DecPk2Double, PointBeforeTheLastScaleDigits) {
    struct Case {
        const char* text;
        int scale;
        double v;
        int rc;
    } cases[] = {
        {"12345", 2, 123.45, 0}, {"-12345", 2, -123.45, 0},
        {"-5", 2, -0.05, 0},     {"+7", 0, 7, 0},
        {"5", -3, 5000, 0},      {"12x9", 1, 1.2, 0},
        {"", 0, 0, 0},           {"-", 0, 0, 0},
        {"5", 400, 0, 0},        {"12345678901234567", 17, 0.12345678901234567, 0},
    };
    for (const auto& c : cases) {
        // The start value differs from all expected results, so the rows expecting 0 prove that
        // the output was written.
        double v = -99;
        EXPECT_EQ(pk2double(c.text, int(std::strlen(c.text)), c.scale, &v), c.rc) << c.text;
        EXPECT_EQ(v, c.v) << c.text;
    }
    // Text of 70 digits is refused, and the output is set to 0 rather than left alone.
    const std::string longText(70, '1');
    double v = -99;
    EXPECT_EQ(pk2double(longText.data(), int(longText.size()), 0, &v), 1);
    EXPECT_EQ(v, 0);
}

// Number text never follows the process locale.
TEST(DecLocale, CommaDecimalLocaleChangesNothing) {
    // Locale names are spelled differently across systems, so several are tried and the first that
    // is installed is used.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
    // The destructor resets the numeric locale on each way out, including a failed ASSERT or the
    // skip. Otherwise later tests in this process would run with a comma as the decimal point.
    struct Restore {
        ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_NUMERIC, n)) != nullptr) break;
    if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
    // Confirms that the locale really uses a comma; without this the checks below could pass
    // without testing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    u8 d[kDecBufSize];
    ASSERT_EQ(Pack("-123.45", 5, 2, d), 0);
    char text[40];
    EXPECT_EQ(DecToStr(d, text, sizeof text, 3), 0);
    EXPECT_STREQ(text, "-123.450");
    double v;
    EXPECT_EQ(DecToDouble(d, &v), 0);
    EXPECT_EQ(v, -123.45);
    ASSERT_EQ(Pack("12345678901234567", 17, 0, d), 0);
    EXPECT_EQ(DecToDouble(d, &v), 0);
    // Doubles of this size are 2 apart, so 12345678901234567 is a tie between its neighbours and
    // goes to the even one, ending in 568.
    EXPECT_EQ(v, 12345678901234568.0);
    EXPECT_EQ(DecFromNumeric(2.0 / 3, d, 8), 0);
    EXPECT_EQ(Str(d), "0.66666666666666700");
    EXPECT_EQ(pk2double("12345", 5, 2, &v), 0);
    EXPECT_EQ(v, 123.45);
    u8 ts[kTimestampLen];
    EXPECT_EQ(cts2dec(kDateFmtAny, kTimeFmtAny, "1999-01-02 10:20:30.5", ts, nullptr), 0);
    // The fraction is the time of day: 10:20:30.5 is 37230.5 seconds, and divided by 86400 that is
    // 0.4309085648, cut to ten digits.
    EXPECT_EQ(Str(ts), "729758.4309085648");
}

}  // namespace

// Allocation counting: the C allocator's entry points are replaced for this
// program (not under AddressSanitizer, which owns them).
#include "support/malloc_count.h"
#if !defined(__SANITIZE_ADDRESS__)

// Results are not checked while counting, because a test assertion may itself allocate. The calls
// feed each other, so their order matters: d, n, ts and day must be filled before they are read.
TEST(DecHeap, ConversionsAllocateNothing) {
    u8 d[kDecBufSize], e[kDecBufSize], ts[kTimestampLen];
    char text[64];
    double v;
    float f;
    i32 l;
    i16 h;
    SQL_NUMERIC_STRUCT n;
    i16 year;
    u16 uyear, mo, dd, hh, mi, ss, yd;
    u32 ns;
    i32 day, tn;
    // The length of 18 passed below is the sign plus 17 digits. With scale 3 the value is far
    // beyond a long or a short, so the refusal paths of DecToLong and DecToShort are counted as
    // well.
    const char digits[] = "-12345678901234567";
    gCounting = true;
    DecFromAsc(digits, 18, 3, d, 17, 3);
    DecToStr(d, text, sizeof text, -1);
    DecToDouble(d, &v);
    DecToFloat(d, &f);
    DecToLong(d, &l);
    DecToShort(d, &h);
    DecToNum(d, &n);
    DecFromNum(&n, e, 17, 3);
    NumToAsc(&n, text, sizeof text);
    DecFromNumeric(-1234.5678, e, 8);
    DecFromNumeric(1.25e16, e, 4);
    DecToDec(d, 17, 1, e);
    DecCmpDec(d, e);
    DecCmpDouble(d, 1.5);
    adddd(d, e, e);
    pk2double("1234567890123456789", 19, 4, &v);
    cts2dec(kDateFmtAny, kTimeFmtAny, "02-jan-1999 10:20:30.123 PM", ts, nullptr);
    dec2ts(ts, &year, &mo, &dd, &hh, &mi, &ss, &ns);
    cdate2idate(kDateFmtAny, "12/31/1999", &day, nullptr);
    ctime2itime(kTimeFmtAny, "PM 11:59:59.999", &tn, nullptr);
    i2date(day, &uyear, &mo, &dd, &yd);
    cvTs2Fmtstr(9, 4, 1999, 12, 31, 23, 59, 59, 999000000, text, sizeof text);
    // Counting stops before the check so that the test framework's own allocations are left out.
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
}
#endif
