// utdec.cpp - packed decimal conversions, rescaling, comparison and addition.
//
// Every operation unpacks its decimals into a sign and a binary magnitude
// (below 10^17, so it fits 64 bits), works on that, and packs the result
// again.  Truncation of the magnitude is truncation toward zero, which is what
// dropping digits of the nines'-complement field does; the end-around carry of
// nines'-complement addition is ordinary signed addition of the magnitudes.
#include "utdec.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv {

namespace {

template <typename T, size_t N>
constexpr std::array<T, N> PowersOfTen() {
    std::array<T, N> t{};
    T v = 1;
    for (auto& x : t) {
        x = v;
        v *= 10;
    }
    return t;
}

constexpr auto kPow10 = PowersOfTen<u64, 20>();      // 10^0 .. 10^19, exact
constexpr auto kPow10d = PowersOfTen<double, 23>();  // 10^0 .. 10^22, all exact as doubles
constexpr u64 kTen16 = kPow10[16];                   // the smallest 17-digit magnitude
constexpr u64 kTen17 = kPow10[17];

// A BCD byte to its value 0..99, or 0xFF when a nibble is above 9.
constexpr std::array<u8, 256> kBcdValue = [] {
    std::array<u8, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = ((b >> 4) > 9 || (b & 15) > 9) ? 0xFF : u8((b >> 4) * 10 + (b & 15));
    return t;
}();

// "00" .. "99".
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = char('0' + i / 10);
        t[2 * i + 1] = char('0' + i % 10);
    }
    return t;
}();

// A decimal taken apart: the value is (neg ? -1 : 1) * mag / 10^scale.
struct Num {
    u64 mag;    // magnitude, below 10^prec
    int prec;   // precision 1..17
    int scale;  // scale 0..prec
    bool neg;   // sign digit was 9 (also for a negative zero)
};

// Count of decimal digits of v (0 for 0).
int DigitCount(u64 v) {
    if (v == 0) return 0;
    int d = ((64 - __builtin_clzll(v)) * 1233) >> 12;  // floor(bits * log10(2))
    return d + (v >= kPow10[d]);
}

// Writes the last nd (0..8) decimal digits of v (leading zeros included).
void PutSmall(u32 v, char* out, int nd) {
    char* p = out + nd;
    while (p - out >= 2) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * (v % 100)], 2);
        v /= 100;
    }
    if (p > out) *--p = char('0' + v % 10);
}

// Writes the last nd (0..19) decimal digits of v (leading zeros included),
// in independent groups of eight.
void PutDigits(u64 v, char* out, int nd) {
    while (nd > 8) {
        nd -= 8;
        PutSmall(u32(v % 100000000), out + nd, 8);
        v /= 100000000;
    }
    PutSmall(u32(v % 100000000), out, nd);
}

constexpr u64 kLowNibbles = 0x0F0F0F0F0F0F0F0F;
constexpr u64 kSixes = 0x0606060606060606;
constexpr u64 kCarries = 0x1010101010101010;

// True when every nibble of x is 0..9: adding 6 to a nibble of 10..15
// carries into the next bit.
bool NibblesAreDigits(u64 x) {
    return (((x & kLowNibbles) + kSixes) & kCarries) == 0 &&
           ((((x >> 4) & kLowNibbles) + kSixes) & kCarries) == 0;
}

// The value of the 16 BCD digits of x, most significant first.
u64 BcdToBinary(u64 x) {
    x -= 6 * ((x >> 4) & kLowNibbles);  // each byte 0..99
    x = (x & 0x00FF00FF00FF00FF) + ((x >> 8) & 0x00FF00FF00FF00FF) * 100;
    x = (x & 0x0000FFFF0000FFFF) + ((x >> 16) & 0x0000FFFF0000FFFF) * 10000;
    return (x & 0xFFFFFFFF) + (x >> 32) * 100000000;
}

// Takes dec apart; false when it is not well-formed (then *n is unspecified).
bool Unpack(const u8* dec, Num* n) {
    const int p = dec[0];
    const int s = dec[1];
    if (p < 1 || p > kDecMaxPrecision || s > p) return false;
    const u8* f = dec + 2;
    const int sign = f[0] >> 4;
    if (sign != 0 && sign != 9) return false;
    const bool neg = sign != 0;
    // The field is 1 to 9 bytes: at most one byte ahead of the last eight.
    const int len = p / 2 + 1;
    const int head = len > 8 ? 1 : 0;
    u64 x = 0;
    if (len - head == 8) {
        std::memcpy(&x, f + head, 8);  // precisions 14 to 17: one load
        if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    } else {
        for (int i = 0; i < len; ++i) x = x << 8 | f[i];
    }
    u8 h = head ? f[0] : 0;
    if (!NibblesAreDigits(x) || kBcdValue[h] == 0xFF) return false;
    if (neg) {
        // Complementing keeps digits digits.
        x = (0x9999999999999999 >> (8 * (8 - (len - head)))) - x;
        if (head) h = u8(0x99 - h);
    }
    const u64 mag = u64(kBcdValue[h]) * 10000000000000000 + BcdToBinary(x);
    if (mag >= kPow10[p]) return false;
    n->mag = mag;
    n->prec = p;
    n->scale = s;
    n->neg = neg;
    return true;
}

// v / 10^k for k 0..19, each case a division by a constant (a multiply).
u64 DivPow10(u64 v, int k) {
    switch (k) {
#define QV_DIV_CASE(n) \
    case n:            \
        return v / kPow10[n];
        QV_DIV_CASE(0)
        QV_DIV_CASE(1)
        QV_DIV_CASE(2)
        QV_DIV_CASE(3)
        QV_DIV_CASE(4)
        QV_DIV_CASE(5)
        QV_DIV_CASE(6)
        QV_DIV_CASE(7)
        QV_DIV_CASE(8)
        QV_DIV_CASE(9)
        QV_DIV_CASE(10)
        QV_DIV_CASE(11)
        QV_DIV_CASE(12)
        QV_DIV_CASE(13)
        QV_DIV_CASE(14)
        QV_DIV_CASE(15)
        QV_DIV_CASE(16)
        QV_DIV_CASE(17)
        QV_DIV_CASE(18)
        QV_DIV_CASE(19)
#undef QV_DIV_CASE
        default:
            return 0;
    }
}

// The 8 decimal digits of x < 10^8 as BCD, the first in the top nibble, by
// divisions in lanes: two 4-digit halves in 32-bit lanes, then four 2-digit
// quarters in 16-bit lanes, then their tens and ones (each product stays
// inside its lane; the masks drop what a shift brings over from the next).
u32 Bcd8(u32 x) {
    u64 v = u64{x / 10000} << 32 | (x % 10000);                    // lanes below 10^4
    const u64 hundreds = ((v * 5243) >> 19) & 0x0000007F0000007F;  // lane / 100
    v = (hundreds << 16) | (v - hundreds * 100);                   // 16-bit lanes below 100
    const u64 tens = ((v * 103) >> 10) & 0x000F000F000F000F;       // lane / 10
    v = (tens << 4) | (v - tens * 10);                             // one BCD byte per 16-bit lane
    return u32((v & 0xFF) | ((v >> 8) & 0xFF00) | ((v >> 16) & 0xFF0000) |
               ((v >> 24) & 0xFF000000));
}

// The 16 decimal digits of v < 10^16 as BCD, the first in the top nibble.
u64 BinaryToBcd(u64 v) {
    return u64{Bcd8(u32(v / 100000000))} << 32 | Bcd8(u32(v % 100000000));
}

// Writes a decimal of precision p (1..17), scale s and magnitude mag < 10^p.
void Pack(u8* dec, int p, int s, bool neg, u64 mag) {
    dec[0] = u8(p);
    dec[1] = u8(s);
    const int len = p / 2 + 1;
    u64 x = BinaryToBcd(mag % kTen16);
    u8 top = u8(mag / kTen16);  // the 17th digit: the field's first byte at precision 16, 17
    if (neg) {
        // Nines' complement: no nibble borrows, every one is a digit.
        x = 0x9999999999999999 - x;
        top = u8(0x99 - top);
    }
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    u8 be[8];
    std::memcpy(be, &x, 8);
    if (len == 9) {
        dec[2] = top;
        std::memcpy(dec + 3, be, 8);
    } else {
        std::memcpy(dec + 2, be + 8 - len, size_t(len));
    }
}

// Magnitude of n brought to scale s: digits beyond it are dropped.  Requires
// that the result fits (digits of the integer part + s <= 19).
u64 MagAtScale(const Num& n, int s) {
    return s >= n.scale ? n.mag * kPow10[s - n.scale] : DivPow10(n.mag, n.scale - s);
}

// Count of significant integer digits of n.
int IntDigits(const Num& n) {
    return DigitCount(DivPow10(n.mag, n.scale));
}

Num FromInt(i64 v) {
    return Num{v < 0 ? u64(-v) : u64(v), 10, 0, v < 0};
}

// -1, 0, 1 by value.
int CmpNum(const Num& x, const Num& y) {
    int sx = x.mag == 0 ? 0 : (x.neg ? -1 : 1);
    int sy = y.mag == 0 ? 0 : (y.neg ? -1 : 1);
    if (sx != sy) return sx < sy ? -1 : 1;
    if (sx == 0) return 0;
    int s = x.scale > y.scale ? x.scale : y.scale;
    unsigned __int128 ax = (unsigned __int128)x.mag * kPow10[s - x.scale];
    unsigned __int128 ay = (unsigned __int128)y.mag * kPow10[s - y.scale];
    int c = ax < ay ? -1 : (ax > ay ? 1 : 0);
    return sx < 0 ? -c : c;
}

// A decimal that is not well-formed counts as zero.
Num UnpackOrZero(const u8* dec) {
    Num n;
    if (!Unpack(dec, &n)) n = Num{0, 1, 0, false};
    return n;
}

// The value of n as the correctly rounded double.
double NumToDouble(const Num& n) {
    double v;
    if (n.mag <= (u64(1) << 53)) {
        // Both operands are exact, so the one division rounds correctly.
        v = double(n.mag) / kPow10d[n.scale];
    } else {
        char buf[24];
        PutDigits(n.mag, buf, 17);
        buf[17] = 'e';
        buf[18] = '-';
        int k = 19;
        if (n.scale >= 10) buf[k++] = char('0' + n.scale / 10);
        buf[k++] = char('0' + n.scale % 10);
        std::from_chars(buf, buf + k, v);
    }
    return n.neg && n.mag ? -v : v;
}

int CmpDouble(double d, double v) {
    if (std::isnan(v)) return 1;
    return d < v ? -1 : (d > v ? 1 : 0);
}

// x + y as adddd defines the sum's precision and scale (utdec.h).  0, or 1
// when the sum does not fit.
int AddNum(const Num& x, const Num& y, Num* out) {
    const int ix = IntDigits(x);
    const int iy = IntDigits(y);
    int intDigits = (ix > iy ? ix : iy) + 1;
    if (intDigits > kDecMaxPrecision) intDigits = kDecMaxPrecision;
    int scale = x.scale > y.scale ? x.scale : y.scale;
    if (intDigits + scale > kDecMaxPrecision) scale = kDecMaxPrecision - intDigits;
    const i64 vx = i64(MagAtScale(x, scale));
    const i64 vy = i64(MagAtScale(y, scale));
    const i64 sum = (x.neg ? -vx : vx) + (y.neg ? -vy : vy);
    const u64 mag = sum < 0 ? u64(-sum) : u64(sum);
    const int prec = intDigits + scale;
    if (mag >= kPow10[prec]) return 1;
    *out = Num{mag, prec, scale, sum < 0};
    return 0;
}

// Text of the magnitude of num, "-" first for sign 0, into out (41 bytes at
// least); returns its length.
int NumText(const SQL_NUMERIC_STRUCT* num, char* out) {
    unsigned __int128 m = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) m = m << 8 | num->val[i];
    char rev[40];
    int nd = 0;
    do {
        rev[nd++] = char('0' + int(m % 10));
        m /= 10;
    } while (m != 0);
    int k = 0;
    if (num->sign == 0) out[k++] = '-';
    while (nd > 0) out[k++] = rev[--nd];
    return k;
}

// Bounded writer of DecToStr: counts what did not fit.
struct TextOut {
    char* p;    // next byte to write
    char* end;  // end of the room (the terminator goes here at the latest)
    bool cut;   // something did not fit
    void Put(char c) {
        if (p < end)
            *p++ = c;
        else
            cut = true;
    }
    void Zeros(i64 count) {
        for (; count > 0; --count) Put('0');
    }
};

}  // namespace

int DecTypeLen(const u8* dec) {
    return DecLenOfPrecision(dec[0]);
}

int DecFromAsc(const char* text, int len, int frac, u8* dec, int prec, int scale) {
    if (len < 0 || (len > 0 && text == nullptr) || prec < 1 || prec > kDecMaxPrecision ||
        scale < 0 || scale > prec)
        return 1;
    const char* d = text;
    const char* end = text + len;
    bool neg = false;
    if (d < end && (*d == '+' || *d == '-')) neg = *d++ == '-';
    const i64 nd = end - d;
    i64 firstNonZero = nd;
    for (i64 i = nd - 1; i >= 0; --i) {
        if (d[i] < '0' || d[i] > '9') return 1;
        if (d[i] != '0') firstNonZero = i;
    }
    // Digits [0, nint) stand before the point; positions past the text are
    // the zeros that a negative frac appends, positions before it the zeros
    // in front of a fraction longer than the text.
    const i64 nint = nd - i64(frac);
    auto digitAt = [&](i64 i) { return i >= 0 && i < nd ? d[i] - '0' : 0; };

    int rc = 0;
    for (i64 i = nint + scale < 0 ? 0 : nint + scale; i < nd; ++i)
        if (d[i] != '0') rc = -1;

    u64 mag = 0;
    if (firstNonZero < nd) {
        const i64 intDigits = nint - firstNonZero;
        if (intDigits > prec - scale) {
            dec[0] = u8(prec);
            dec[1] = u8(scale);
            return 1;
        }
        for (i64 i = firstNonZero; i < nint; ++i) mag = mag * 10 + u64(digitAt(i));
        for (int k = 0; k < scale; ++k) mag = mag * 10 + u64(digitAt(nint + k));
    }
    Pack(dec, prec, scale, neg, mag);
    return rc;
}

int DecToStr(const u8* dec, char* buf, i64 size, int frac) {
    if (size < 2 || frac < -1 || frac >= size - 1) return 1;
    Num n;
    if (!Unpack(dec, &n)) return 1;
    const int s = n.scale;
    TextOut out{buf, buf + size - 1, false};

    if (n.mag == 0) {
        // A zero of scale 2 or more written with frac -1 is "0.".
        const int fz = frac == -1 ? (s >= 2 ? 0 : s) : frac;
        out.Put('0');
        if (s != 0 || fz != 0) {
            out.Put('.');
            out.Zeros(fz);
        }
        *out.p = '\0';
        return out.cut ? 1 : 0;
    }

    const int want = frac == -1 ? s : frac;
    char digits[kDecMaxPrecision];
    const int nd = DigitCount(n.mag);
    if (n.neg) out.Put('-');
    const i64 room = out.end - out.p;
    i64 need;
    if (nd <= s)
        need = 2 + s;
    else if (s > 0)
        need = nd + 1;
    else
        need = nd + (want > 0 ? want + 1 : 0);
    if (need > room) {
        buf[0] = '\0';
        return 1;
    }

    if (s == 0) {
        PutDigits(n.mag, out.p, nd);
        out.p += nd;
        if (want > 0) {
            out.Put('.');
            out.Zeros(want);
        }
    } else {
        // The fraction with its leading zeros: the last s of the digits.
        const int nfix = nd > s ? nd : s;
        PutDigits(n.mag, digits, nfix);
        const int nintd = nfix - s;
        if (nintd == 0) {
            out.Put('0');
        } else {
            std::memcpy(out.p, digits, size_t(nintd));
            out.p += nintd;
        }
        out.Put('.');
        const int shown = want < s ? want : s;
        std::memcpy(out.p, digits + nintd, size_t(shown));
        out.p += shown;
        out.Zeros(want - shown);
    }
    *out.p = '\0';
    return out.cut ? 1 : 0;
}

namespace {

using u128 = unsigned __int128;

// 10^-17 .. 10^16 as doubles (those below 1 only near their values).
constexpr std::array<double, 34> kPow10Near = [] {
    std::array<double, 34> t{};
    for (int k = -17; k <= 16; k++) {
        double v = 1;
        for (int i = 0; i < (k < 0 ? -k : k); i++) v = k < 0 ? v / 10 : v * 10;
        t[size_t(k + 17)] = v;
    }
    return t;
}();

// 5^0 .. 5^32 (5^32 < 2^75).
constexpr std::array<u128, 33> kPow5 = [] {
    std::array<u128, 33> t{};
    u128 v = 1;
    for (auto& x : t) {
        x = v;
        v *= 5;
    }
    return t;
}();

// The 17 significant digits of a (finite, 1e-17 <= a < 1e17) as to_chars
// prints them in scientific form with 16 fraction digits: the significand
// 10^16 <= *n < 10^17, correctly rounded with ties to even, and the decimal
// exponent *exp of its first digit.  With a = m * 2^e exactly, the significand
// is m * 10^q / 2^-e for q = 16 - exp, computed as m * 5^q shifted by e + q:
// exact in 128 bits for q up to 32.  False for exponents below -16 (the
// caller then prints the digits).
bool Significand17(double a, u64* n, int* exp) {
    const u64 bits = std::bit_cast<u64>(a);
    const int biased = int(bits >> 52);
    if (biased == 0) return false;  // subnormal: far below the range
    const u64 m = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    const int e = biased - 1075;
    // floor(log10(2^(biased - 1023))): one below the exponent, or the
    // exponent; a comparison with the next power of ten (as a double: near
    // one the loop below corrects it) settles which, mostly.
    int x10 = ((biased - 1023) * 1233) >> 12;
    if (x10 >= -18 && x10 < 16 && a >= kPow10Near[x10 + 18]) ++x10;
    for (int tries = 0; tries < 4; ++tries) {
        const int q = 16 - x10;
        if (q < 0 || q > 32) return false;
        // 5^27 is the largest power below 2^64: one 64-bit product.
        const u128 x = q <= 27 ? u128(m) * u64(kPow5[q]) : u128(m) * kPow5[q];
        const int shift = e + q;
        u128 r;
        if (shift >= 0) {
            r = x << shift;  // a < 1e17 keeps the result below 2^57
        } else {
            const int k = -shift;
            if (k >= 128) return false;
            r = x >> k;
            const u128 rem = x - (r << k);
            const u128 half = u128(1) << (k - 1);
            if (rem > half || (rem == half && (r & 1) != 0)) ++r;
        }
        if (r < kTen16) {
            --x10;
        } else if (r >= kTen17) {
            ++x10;  // also a significand that rounded up to 10^17
        } else {
            *n = u64(r);
            *exp = x10;
            return true;
        }
    }
    return false;
}

// The same through the text to_chars writes.
void Significand17ByText(double a, u64* n, int* exp) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
    const char* p = buf;
    u64 digits = u64(*p++ - '0');
    ++p;  // the point
    for (int i = 1; i < 17; ++i) digits = digits * 10 + u64(*p++ - '0');
    ++p;  // 'e'
    const bool negExp = *p++ == '-';
    int x10 = 0;
    for (; p < r.ptr; ++p) x10 = x10 * 10 + (*p - '0');
    *n = digits;
    *exp = negExp ? -x10 : x10;
}

// Rounds the 17-digit significand *n half up at its digit K (0-based from the
// first): digit K and those after it become 0.  A carry out of the first
// digit leaves 10^16 and raises *exp.
template <int K>
void RoundDigit(u64* n, int* exp) {
    constexpr u64 unit = kPow10[16 - K];
    const u64 digit = *n / unit % 10;
    *n -= *n % unit;
    *n -= digit * unit;
    if (digit >= 5) *n += 10 * unit;
    if (*n >= kTen17) {
        *n = kTen16;
        ++*exp;
    }
}

}  // namespace

int DecFromNumericParts(double v, int width, DecParts* out) {
    if ((width != 4 && width != 8) || std::isnan(v)) return 1;
    const double a = std::fabs(v);
    if (a >= 1e17) return 1;
    if (a < 1e-17) {
        *out = DecParts{0, 1, 0, false};
        return 0;
    }
    // The digits of "%.16E", then rounded to 15 significant digits (16 when
    // the exponent is 13 or more), or to 6 (7) of the first 8 for width 4.
    u64 mag;
    int exp;
    if (!Significand17(a, &mag, &exp)) Significand17ByText(a, &mag, &exp);
    const int e0 = exp;
    if (width == 8) {
        RoundDigit<16>(&mag, &exp);
        if (e0 < 13) RoundDigit<15>(&mag, &exp);
    } else {
        mag -= mag % kPow10[9];  // digits 8 to 16 dropped
        RoundDigit<7>(&mag, &exp);
        if (e0 < 13) RoundDigit<6>(&mag, &exp);
    }
    if (exp >= 17) return 1;
    int scale = 16 - exp;
    if (exp < 0) {
        mag = DivPow10(mag, -exp - 1);  // digits beyond the 17th decimal place are lost
        scale = 17;
    }
    *out = DecParts{mag, 17, scale, std::signbit(v)};
    return 0;
}

int DecFromNumeric(double v, u8* dec, int width) {
    DecParts d;
    if (DecFromNumericParts(v, width, &d) != 0) return 1;
    Pack(dec, d.prec, d.scale, d.neg, d.mag);
    return 0;
}

void DecPack(const DecParts& d, u8* dec) {
    Pack(dec, d.prec, d.scale, d.neg, d.mag);
}

int DecAddLongParts(i32 i, const DecParts& d, DecParts* out) {
    const Num x = FromInt(i);
    const Num y{d.mag, d.prec, d.scale, d.neg};
    Num r;
    if (AddNum(x, y, &r) != 0) return 1;
    *out = DecParts{r.mag, r.prec, r.scale, r.neg};
    return 0;
}

int DecRescaleParts(const DecParts& d, int prec, int scale, DecParts* out) {
    const Num n{d.mag, d.prec, d.scale, d.neg};
    if (prec < 1 || prec > kDecMaxPrecision || scale < 0 || scale > prec) return 1;
    if (prec == n.prec && scale == n.scale) {
        *out = d;
        return 0;
    }
    if (IntDigits(n) > prec - scale) return 1;
    *out = DecParts{MagAtScale(n, scale), prec, scale, n.neg};
    return 0;
}

int DecToDouble(const u8* dec, double* out) {
    Num n;
    if (!Unpack(dec, &n)) {
        *out = 0;
        return 1;
    }
    *out = NumToDouble(n);
    return 0;
}

int DecToFloat(const u8* dec, float* out) {
    double d;
    int rc = DecToDouble(dec, &d);
    *out = float(d);
    return rc;
}

namespace {

// Integer part of dec into [-limit - 1, limit] (limit = 2^k - 1); false when
// it does not fit or dec is not well-formed.
bool DecToInt(const u8* dec, i64 limit, i64* out) {
    Num n;
    if (!Unpack(dec, &n)) return false;
    const u64 ip = n.mag / kPow10[n.scale];
    if (ip > u64(limit) + (n.neg ? 1 : 0)) return false;
    *out = n.neg ? -i64(ip) : i64(ip);
    return true;
}

}  // namespace

int DecToLong(const u8* dec, i32* out) {
    i64 v;
    if (!DecToInt(dec, std::numeric_limits<i32>::max(), &v)) return 1;
    *out = i32(v);
    return 0;
}

int DecToShort(const u8* dec, i16* out) {
    i64 v;
    if (!DecToInt(dec, std::numeric_limits<i16>::max(), &v)) return 1;
    *out = i16(v);
    return 0;
}

int DecFromLong(i32 v, u8* dec) {
    Pack(dec, 10, 0, v < 0, v < 0 ? u64(-i64(v)) : u64(v));
    return 0;
}

int DecFromShort(i16 v, u8* dec) {
    Pack(dec, 5, 0, v < 0, v < 0 ? u64(-i64(v)) : u64(v));
    return 0;
}

int DecToNum(const u8* dec, SQL_NUMERIC_STRUCT* num) {
    Num n;
    if (!Unpack(dec, &n)) return 1;
    num->precision = SQLCHAR(n.prec);
    num->scale = SQLSCHAR(n.scale);
    num->sign = (n.neg && n.mag != 0) ? 0 : 1;
    u64 m = n.mag;
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
        num->val[i] = SQLCHAR(m & 0xFF);
        m >>= 8;
    }
    return 0;
}

DrvCode NumToAsc(const SQL_NUMERIC_STRUCT* num, char* buf, i64 size) {
    if (num == nullptr) return kInvUseNullPointer;
    if (size < 1) return kDataTruncated;
    char text[48];
    const int len = NumText(num, text);
    const i64 n = len < size - 1 ? len : size - 1;
    std::memcpy(buf, text, size_t(n));
    buf[n] = '\0';
    return n < len ? kDataTruncated : kOk;
}

DrvCode DecFromNum(const SQL_NUMERIC_STRUCT* num, u8* dec, int prec, int scale) {
    if (num == nullptr) return kInvUseNullPointer;
    // The text must fit a 30-byte area: 29 characters, the sign included.
    char text[48];
    const int len = NumText(num, text);
    if (len > 29) return kDataCvtOverflow;
    switch (DecFromAsc(text, len, num->scale, dec, prec, scale)) {
        case 0:
            return kOk;
        case -1:
            return kDataCvtTruncated;
        default:
            return kDataCvtOverflow;
    }
}

int DecToDec(const u8* src, int prec, int scale, u8* dst) {
    Num n;
    if (!Unpack(src, &n)) return 1;
    if (scale == kDecKeepScale) scale = n.scale;
    if (prec < 1 || prec > kDecMaxPrecision || scale < 0 || scale > prec) return 1;
    if (prec == n.prec && scale == n.scale) {
        if (dst != src) std::memcpy(dst, src, size_t(DecTypeLen(src)));
        return 0;
    }
    if (IntDigits(n) > prec - scale) return 1;
    Pack(dst, prec, scale, n.neg, MagAtScale(n, scale));
    return 0;
}

int DecCmpDec(const u8* a, const u8* b) {
    if (a == b) return 0;
    return CmpNum(UnpackOrZero(a), UnpackOrZero(b));
}

int DecCmpDouble(const u8* dec, double v) {
    return CmpDouble(NumToDouble(UnpackOrZero(dec)), v);
}
int DecCmpLong(const u8* dec, i32 v) {
    return CmpNum(UnpackOrZero(dec), FromInt(v));
}
int DecCmpShort(const u8* dec, i16 v) {
    return CmpNum(UnpackOrZero(dec), FromInt(v));
}
int DoubleCmpDec(double v, const u8* dec) {
    return -DecCmpDouble(dec, v);
}
int LongCmpDec(i32 v, const u8* dec) {
    return -DecCmpLong(dec, v);
}
int ShortCmpDec(i16 v, const u8* dec) {
    return -DecCmpShort(dec, v);
}

int adddd(const u8* a, const u8* b, u8* r) {
    Num x, y, sum;
    if (!Unpack(a, &x) || !Unpack(b, &y) || AddNum(x, y, &sum) != 0) return 1;
    Pack(r, sum.prec, sum.scale, sum.neg, sum.mag);
    return 0;
}

int addid(i32 i, const u8* d, u8* r) {
    u8 t[kDecBufSize];
    DecFromLong(i, t);
    return adddd(t, d, r);
}

int adddi(const u8* d, i32 i, u8* r) {
    u8 t[kDecBufSize];
    DecFromLong(i, t);
    return adddd(d, t, r);
}

namespace {

int DoubleResult(double v, double* r) {
    *r = v;
    constexpr double kMax = std::numeric_limits<double>::max();
    return (std::isnan(v) || v > kMax || v < -kMax) ? 1 : 0;
}

}  // namespace

int addff(double a, double b, double* r) {
    return DoubleResult(a + b, r);
}
int subff(double a, double b, double* r) {
    return DoubleResult(a - b, r);
}
int mulff(double a, double b, double* r) {
    return DoubleResult(a * b, r);
}

int divff(double a, double b, double* r) {
    if (b == 0) return 3;
    *r = a / b;
    return 0;
}

int addfd(double a, const u8* d, double* r) {
    double v;
    if (DecToDouble(d, &v) != 0) return 1;
    return addff(a, v, r);
}

int adddf(const u8* d, double b, double* r) {
    double v;
    if (DecToDouble(d, &v) != 0) return 1;
    return addff(v, b, r);
}

int DecUnaryMinus(const u8* src, u8* dst) {
    Num n;
    if (!Unpack(src, &n)) return 1;
    const int len = DecTypeLen(src);
    dst[0] = src[0];
    dst[1] = src[1];
    for (int i = 2; i < len; ++i) dst[i] = u8(0x99 - src[i]);
    return 0;
}

int pk2double(const char* text, int len, int scale, double* out) {
    constexpr int kMaxDigits = 64;
    char buf[kMaxDigits + 16];
    int k = 0;
    const char* p = text;
    const char* end = text + (len > 0 ? len : 0);
    if (p < end && (*p == '+' || *p == '-')) {
        if (*p == '-') buf[k++] = '-';
        ++p;
    }
    const int start = k;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (k - start == kMaxDigits) {
            *out = 0;
            return 1;
        }
        buf[k++] = *p;
    }
    if (k == start) {
        *out = 0;
        return 0;
    }
    buf[k++] = 'e';
    const auto r = std::to_chars(buf + k, buf + sizeof buf, -i64(scale));
    if (std::from_chars(buf, r.ptr, *out).ec != std::errc()) {
        // Out of range: beyond the largest double, or below the smallest.
        const double mag = scale < 0 ? std::numeric_limits<double>::infinity() : 0.0;
        *out = buf[0] == '-' ? -mag : mag;
    }
    return 0;
}

namespace {

// -1, 0, 1 of a three-way comparison of two arithmetic values (NaN: 0).
template <typename T>
int Cmp3(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Reads an integer value of utcmpv; false for a width it does not have.
bool ReadInt(const void* p, int len, i64* v) {
    switch (len) {
        case 1:
            *v = *static_cast<const u8*>(p);
            return true;
        case 2: {
            i16 x;
            std::memcpy(&x, p, 2);
            *v = x;
            return true;
        }
        case 4: {
            i32 x;
            std::memcpy(&x, p, 4);
            *v = x;
            return true;
        }
        default:
            return false;
    }
}

bool ReadFloat(const void* p, int len, double* v) {
    if (len == 4) {
        float x;
        std::memcpy(&x, p, 4);
        *v = x;
        return true;
    }
    if (len == 8) {
        std::memcpy(v, p, 8);
        return true;
    }
    return false;
}

}  // namespace

int utcmpv(int type, int lena, const void* a, int lenb, const void* b) {
    if (lena < 0 || lenb < 0) return kInvDataTyp;
    switch (type) {
        case kCmpBytes:
        case kCmpChars: {
            const u8* x = static_cast<const u8*>(a);
            const u8* y = static_cast<const u8*>(b);
            const int common = lena < lenb ? lena : lenb;
            if (common > 0) {
                const int c = std::memcmp(x, y, size_t(common));
                if (c != 0) return c < 0 ? -1 : 1;
            }
            const u8 fill = type == kCmpChars ? u8(' ') : u8(0);
            for (int i = common; i < lena; ++i)
                if (x[i] != fill) return x[i] < fill ? -1 : 1;
            for (int i = common; i < lenb; ++i)
                if (y[i] != fill) return fill < y[i] ? -1 : 1;
            return 0;
        }
        case kCmpInt: {
            i64 x, y;
            if (!ReadInt(a, lena, &x) || !ReadInt(b, lenb, &y)) return kInvDataTyp;
            return Cmp3(x, y);
        }
        case kCmpFloat: {
            double x, y;
            if (!ReadFloat(a, lena, &x) || !ReadFloat(b, lenb, &y)) return kInvDataTyp;
            return Cmp3(x, y);
        }
        case kCmpBytes8: {
            if (lena < 8 || lenb < 8) return kInvDataTyp;
            const int c = std::memcmp(a, b, 8);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case kCmpDecimal: {
            const u8* x = static_cast<const u8*>(a);
            const u8* y = static_cast<const u8*>(b);
            if (lena < 2 || lenb < 2 || lena < DecTypeLen(x) || lenb < DecTypeLen(y))
                return kInvDataTyp;
            return DecCmpDec(x, y);
        }
        default:
            return kInvDataTyp;
    }
}

}  // namespace qv
