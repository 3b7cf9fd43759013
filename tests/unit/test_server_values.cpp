// qvserver encodes integers and reals into DECIMAL columns by arithmetic, not
// through their text: the bytes and codes must be those of the text forms
// (an integer's decimal text read as a literal; a real through DecFromNumeric,
// DecToDec and DecCmpDec) for random values, every precision and scale and
// the edges of both.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "svtypes.h"
#include "utdec.h"

using namespace qv;

namespace {

using Bytes = std::vector<u8>;

// The defaulted comparison takes the code and the bytes together, so two encodings with equal
// bytes still differ when one reports truncation and the other does not.
struct Encoded {
    DrvCode rc;
    Bytes bytes;  // empty on an error
    bool operator==(const Encoded&) const = default;
};

// Maps a DecFromAsc result to the driver's codes: 1 is overflow and carries no bytes, -1 is
// truncation with the bytes kept, anything else counts as success. The length is read from dec
// itself through DecTypeLen, so dec is not looked at after an overflow.
Encoded Packed(int r, const u8* dec) {
    if (r == 1) return {kDataCvtOverflow, {}};
    return {r == -1 ? kDataCvtTruncated : kOk, Bytes(dec, dec + DecTypeLen(dec))};
}

// An integer through its decimal text.
Encoded IntegerByText(i64 v, int p, int s) {
    // The longest i64 text is 20 characters with its sign. to_chars writes no terminator, which is
    // why the length goes along with the text.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    u8 dec[kDecBufSize];
    return Packed(DecFromAsc(text, static_cast<int>(end - text), 0, dec, p, s), dec);
}

// A real through the packed conversions.
Encoded RealByPacking(double d, int p, int s) {
    u8 wide[kDecBufSize];
    u8 dec[kDecBufSize];
    // Infinities and NaN have no decimal form and end as overflow before DecFromNumeric sees them.
    if (!std::isfinite(d) || DecFromNumeric(d, wide, 8) != 0) return {kDataCvtOverflow, {}};
    if (DecToDec(wide, p, s, dec) != 0) return {kDataCvtOverflow, {}};
    // Truncation is found by comparing back: if the value at p and s no longer equals the wide
    // one, digits were lost on the way.
    return {DecCmpDec(wide, dec) != 0 ? kDataCvtTruncated : kOk, Bytes(dec, dec + DecTypeLen(dec))};
}

// Bytes are dropped on an error so that the result equals the empty vector of the two reference
// functions. The class byte svEncodeValue fills in is not compared.
Encoded Encode(const SqlValue& v, int p, int s) {
    const SvType t{kSvTypeDecimal, static_cast<i16>(DecLenOfPrecision(p)), static_cast<i16>(p),
                   static_cast<i16>(s)};
    std::vector<u8> out;
    u8 cls = 0;
    const DrvCode rc = svEncodeValue(t, v, &out, &cls);
    if (isError(rc)) return {rc, {}};
    return {rc, out};
}

TEST(ServerValues, IntegersIntoDecimalsEqualTheirText) {
    std::vector<i64> values = {0,
                               1,
                               -1,
                               9,
                               10,
                               -10,
                               99999999999999999,
                               100000000000000000,
                               -99999999999999999,
                               std::numeric_limits<i64>::max(),
                               std::numeric_limits<i64>::min()};
    i64 p10 = 1;
    // Takes each power of ten from 1 to 10^17 with both neighbours, because the digit count
    // changes there: 999, 1000, 1001. p10 ends at 10^18, which still fits an i64.
    for (int k = 0; k < 18; k++, p10 *= 10) {
        for (i64 v : {p10 - 1, p10, p10 + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    // The fixed seed repeats the same values on every run, so a failure can be reproduced.
    std::mt19937_64 rng(31);
    for (int i = 0; i < 20000; i++) {
        // The random shift of 0 to 63 bits spreads the values over short and long numbers;
        // unshifted ones would nearly all have 18 or 19 digits.
        const i64 v = static_cast<i64>(rng() >> (rng() % 64));
        values.push_back(i % 2 ? v : -v);
    }
    for (i64 v : values) {
        for (int p = 1; p <= kDecMaxPrecision; p++) {
            // s runs up to p itself, where no digit is left before the decimal point.
            for (int s = 0; s <= p; s++) {
                SqlValue x;
                x.kind = SqlValue::kInteger;
                x.i = v;
                ASSERT_EQ(Encode(x, p, s), IntegerByText(v, p, s)) << v << " " << p << "," << s;
            }
        }
    }
}

TEST(ServerValues, RealsIntoDecimalsEqualThePackedConversions) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.005,
                                  -0.005,
                                  0.001,
                                  -0.001,
                                  0.1,
                                  1.0 / 3,
                                  123.456,
                                  99999.995,
                                  1e-17,
                                  1e-18,
                                  9.999999999999999e16,
                                  1e17,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 rng(37);
    for (int i = 0; i < 20000; i++) {
        // Gives amounts with two decimals from -10000000000.00 to 9999999999.99, most of them not
        // exact in binary.
        values.push_back(
            static_cast<double>(static_cast<i64>(rng() % 2000000000000) - 1000000000000) / 100);
        // An integer below 2^53 is exact in a double, and ldexp divides it by 2^0 to 2^109 without
        // rounding, which reaches values far too small for any scale.
        values.push_back(std::ldexp(static_cast<double>(rng() % (u64{1} << 53)),
                                    -static_cast<int>(rng() % 110)));
    }
    for (double v : values) {
        for (int p = 1; p <= kDecMaxPrecision; p++) {
            for (int s = 0; s <= p; s++) {
                SqlValue x;
                x.kind = SqlValue::kReal;
                x.d = v;
                ASSERT_EQ(Encode(x, p, s), RealByPacking(v, p, s)) << v << " " << p << "," << s;
            }
        }
    }
}

}  // namespace
