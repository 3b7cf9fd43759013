// utdec.h - packed decimals: the DECIMAL and MONEY value format of the server,
// and its conversions to and from text, integers, floating point and the ODBC
// numeric structure, with rescaling, comparison and addition.
//
// A packed decimal is the same sequence of bytes in memory, in parameter sets
// and in fetched rows (no byte-order conversion applies):
//
//   offset  size  field
//   0       1     precision p: decimal digits, 1 to 17
//   1       1     scale s: digits after the decimal point, 0 to p
//   2       n     digit field, n = p / 2 + 1 bytes, two 4-bit digits a byte,
//                 most significant first
//
// The field holds 2n nibbles; the value's digits are right-aligned (the last
// nibble is the last fraction digit) and every nibble in front of them is 0.
// The first nibble is the sign digit.  A negative value is stored as the nines'
// complement of the whole field (each byte b becomes 0x99 - b), so its sign
// digit and every unused leading nibble is 9.  Examples: 123.45 as p 5, s 2 is
// 05 02 01 23 45; -123.45 is 05 02 98 76 54; -1 from DecFromLong is
// 0A 00 99 99 99 99 99 98.  A field of nines is a negative zero: it equals zero.
//
// A "well-formed" decimal has a precision of 1 to 17, a scale of at most the
// precision, a sign digit of 0 or 9, digit nibbles of 0 to 9 and a magnitude
// below 10^p.  Every reader checks this before it looks past the two header
// bytes, so it never reads more than 2 + n bytes; a decimal that fails the check
// is refused with the reader's failure result (see each function).
//
// Results are the small values callers turn into driver codes: 0 success, 1
// overflow (or does not fit, or refused), -1 fraction digits dropped.  Only
// DecFromNum and NumToAsc return driver codes themselves.  No function
// allocates, keeps state or depends on the process locale.
#pragma once

#include <sqltypes.h>

#include "utbase.h"

namespace qv {

inline constexpr int kDecMaxPrecision = 17;   // largest precision of this system
inline constexpr int kDecBufSize = 12;        // a work buffer holds any decimal
inline constexpr int kDecKeepScale = 0xFFFF;  // DecToDec: keep the source's scale

// Driver codes that the numeric-structure conversions return.

// Value type codes of utcmpv.
enum : int {
    kCmpBytes = 0x0000,    // bytes; the shorter side is extended with 0x00
    kCmpChars = 0x1000,    // characters; the shorter side is extended with blanks
    kCmpInt = 0x2000,      // integer of 1 (unsigned), 2 or 4 bytes, native order
    kCmpFloat = 0x3000,    // float (4 bytes) or double (8 bytes)
    kCmpBytes8 = 0x4000,   // 8 bytes compared bytewise
    kCmpDecimal = 0x6000,  // packed decimals
};

// Byte length of a decimal of precision p: 2 + p / 2 + 1.
constexpr int DecLenOfPrecision(int p) {
    return 2 + p / 2 + 1;
}

// Byte length (2 + n) of the decimal at dec, from its precision byte.  The
// precision is not checked: a caller copying an untrusted value checks it first.
int DecTypeLen(const u8* dec);

// Packs the decimal number given as text into dec with precision prec and
// scale scale.  text[0..len) is an optional '+' or '-' followed by digits
// only; the last frac of the digits are fraction digits (frac may exceed the
// digit count: the missing leading fraction digits are zeros; a negative frac
// appends -frac zeros).  Fraction digits beyond the scale are cut (truncation,
// no rounding); leading zeros are not integer digits.  Result: 0; -1 when a
// non-zero fraction digit was dropped; 1 when the integer digits exceed
// prec - scale (dec then holds only its precision and scale bytes), and 1
// without writing anything when prec is not 1..17, scale not 0..prec or the
// text holds another character.  "-0" packs to a field of nines.
int DecFromAsc(const char* text, int len, int frac, u8* dec, int prec, int scale);

// Writes dec as text into buf[0..size), terminated.  frac is the number of
// fraction digits wanted, -1 for the decimal's scale: fraction digits are cut
// (never rounded) or padded with '0' up to frac.  A negative value starts with
// '-'.  A value below 1 starts "0."; a scale above 0 always writes the point
// (123.45 with frac 0 gives "123."); scale 0 with frac 0 writes no point.  A
// zero is "0" for scale 0 and frac 0 or -1, "0." for scale 2 or more with frac
// -1, and otherwise "0." and frac zeros (the sign of a negative zero is not
// written).  The room needed (after the '-') is the significant digits plus
// the point for a scale above 0, "0." plus scale characters for a value below
// 1, the digits plus frac + 1 for scale 0 and frac above 0.  Result: 0; 1 when
// size is below 2, frac below -1 or size - 1 or more, dec is not well-formed
// (nothing written), when the room is missing (an empty text) or when the
// padding had to stop at the end of the buffer (the cut text).
int DecToStr(const u8* dec, char* buf, i64 size, int frac);

// Converts v into dec (precision 17) as the value's text form "%+.16E"
// rounded to 15 significant digits (16 when the decimal exponent is 13 or
// more) for width 8, or to 6 (7) of its first 8 digits for width 4 (a value
// that came from a float).  Magnitudes below 1e-17 give a zero of precision 1,
// scale 0.  The scale is 16 - e for exponents e of 0 to 16 and 17 below that;
// digits past the 17th decimal place are lost.  Result: 0; 1 when the
// magnitude is 1e17 or more, when v is not a number, or when width is
// neither 4 nor 8 (dec untouched).
int DecFromNumeric(double v, u8* dec, int width);

// A decimal taken apart: the value (neg ? -1 : 1) * mag / 10^scale with
// precision prec (mag below 10^prec), as DecPack would lay it out.  The
// forms below let a caller chain conversions without packing between them;
// each equals its packed counterpart byte for byte once packed.
struct DecParts {
    u64 mag;    // magnitude
    int prec;   // precision 1..17
    int scale;  // scale 0..prec
    bool neg;   // negative (a negative zero packs as a field of nines)
};

// DecFromNumeric's result unpacked.  Result: as DecFromNumeric.
int DecFromNumericParts(double v, int width, DecParts* out);

// Packs d into dec (2 + prec / 2 + 1 bytes).  d must satisfy its field rules.
void DecPack(const DecParts& d, u8* dec);

// addid (i + d) on parts.  Result: as addid.
int DecAddLongParts(i32 i, const DecParts& d, DecParts* out);

// DecToDec on parts, to precision prec and scale scale (no kDecKeepScale).
// Result: as DecToDec.
int DecRescaleParts(const DecParts& d, int prec, int scale, DecParts* out);

// Stores the value of dec, correctly rounded, into *out.  Result: 0; 1 (and
// *out = 0) for a decimal that is not well-formed.
int DecToDouble(const u8* dec, double* out);

// As DecToDouble, the double then narrowed to float.
int DecToFloat(const u8* dec, float* out);

// Stores the integer part of dec (truncated toward zero) into *out.  Result:
// 0; 1 when it is outside the target's range or dec is not well-formed (*out
// not written).
int DecToLong(const u8* dec, i32* out);
int DecToShort(const u8* dec, i16* out);

// Packs v into dec: precision 10 (8 bytes) for DecFromLong, precision 5
// (5 bytes) for DecFromShort, scale 0.  Result: 0.
int DecFromLong(i32 v, u8* dec);
int DecFromShort(i16 v, u8* dec);

// Fills the ODBC numeric structure from dec: precision and scale copied, sign
// 1 for positive values and zeros and 0 for negative ones, the magnitude
// (the digits without a point) as a 16-byte little-endian integer.  Result: 0;
// 1 for a decimal that is not well-formed (*num not written).
int DecToNum(const u8* dec, SQL_NUMERIC_STRUCT* num);

// Packs the numeric structure into dec with precision prec and scale scale
// (the structure's scale tells how many of its digits are fraction digits).
// Result: 0; kDataCvtTruncated (63) when non-zero fraction digits were
// dropped; kDataCvtOverflow (5002) when the integer digits do not fit, the
// structure's text ("-" and digits, as NumToAsc writes it) is longer than 29
// characters, or prec, scale are out of range;
// kInvUseNullPointer (5371) when num is null.
DrvCode DecFromNum(const SQL_NUMERIC_STRUCT* num, u8* dec, int prec, int scale);

// Writes the numeric structure's value as text into buf[0..size): "-" for
// sign 0, then the decimal digits of the magnitude ("0" for zero), no point,
// terminated.  Result: 0; kDataTruncated (64) when the text had to be cut to
// size - 1 characters (nothing is written for a size below 1);
// kInvUseNullPointer (5371) when num is null.
DrvCode NumToAsc(const SQL_NUMERIC_STRUCT* num, char* buf, i64 size);

// Rescales src into dst (which may be src) with precision prec and scale
// scale, kDecKeepScale keeping the source's scale.  Fraction digits beyond the
// new scale are dropped (truncation toward zero); the same precision and scale
// give a plain copy of the value's bytes.  Result: 0; 1 when the source's
// integer digits (leading zeros not counted) exceed prec - scale, src is not
// well-formed or prec, scale are out of range (dst unchanged).
int DecToDec(const u8* src, int prec, int scale, u8* dst);

// Compares two decimals by value, whatever their precisions and scales (a
// negative zero equals zero).  Result: -1, 0, 1 as a is less than, equal to or
// greater than b.  A decimal that is not well-formed compares as zero.
int DecCmpDec(const u8* a, const u8* b);

// Compares a decimal with another kind of value: -1, 0, 1 as dec is less than,
// equal to or greater than v.  DecCmpDouble compares DecToDouble(dec) with v
// (against a v that is not a number the result is 1, unequal); the integer
// forms compare exactly.
int DecCmpDouble(const u8* dec, double v);
int DecCmpLong(const u8* dec, i32 v);
int DecCmpShort(const u8* dec, i16 v);

// The same comparisons with the operands swapped: -1, 0, 1 as v is less than,
// equal to or greater than dec.
int DoubleCmpDec(double v, const u8* dec);
int LongCmpDec(i32 v, const u8* dec);
int ShortCmpDec(i16 v, const u8* dec);

// Adds a and b into r (which may be a or b).  The result keeps the larger
// count of significant integer digits plus one (at most 17) and the larger
// scale, the scale reduced so that the precision stays at most 17; operand
// digits beyond that scale are dropped (truncation toward zero).  A zero sum is
// stored as a positive zero.  Result: 0; 1 on overflow or when an operand is
// not well-formed (r unchanged).
int adddd(const u8* a, const u8* b, u8* r);

// i + d, and d + i, as adddd after DecFromLong.
int addid(i32 i, const u8* d, u8* r);
int adddi(const u8* d, i32 i, u8* r);

// Double arithmetic: *r = a + b, a - b, a * b.  Result: 0; 1 when the result
// is beyond +-1.7976931348623157e308 or not a number (*r is written anyway).
int addff(double a, double b, double* r);
int subff(double a, double b, double* r);
int mulff(double a, double b, double* r);

// *r = a / b.  Result: 0; 3 when b is 0 (*r not written).
int divff(double a, double b, double* r);

// Double plus decimal, through DecToDouble and addff.  Result as addff; 1 for
// a decimal that is not well-formed.
int addfd(double a, const u8* d, double* r);
int adddf(const u8* d, double b, double* r);

// Negates src into dst (which may be src) by complementing its digit field.
// Result: 0; 1 for a decimal that is not well-formed (dst unchanged).
int DecUnaryMinus(const u8* src, u8* dst);

// Reads text[0..len) as a number with a point inserted before its last scale
// characters: an optional sign, then digits; reading stops at the first other
// character, as atof does (no digits give 0).  Stores the correctly rounded
// double into *out.  Result: 0; 1 (and *out = 0) when more than 64 digits
// would have to be read.
int pk2double(const char* text, int len, int scale, double* out);

// Compares two values of the value type code type: -1, 0, 1 as a is less than,
// equal to or greater than b.  Bytes and characters compare their common
// length as unsigned bytes, then the longer side's rest against 0x00 or
// blanks; integers and floats compare each side read at its own length
// (1, 2, 4 or 4, 8); kCmpBytes8 compares 8 bytes; decimals go to DecCmpDec.
// Result kInvDataTyp (1101) for an unknown type code or a length that
// the type does not have.
int utcmpv(int type, int lena, const void* a, int lenb, const void* b);

}  // namespace qv
