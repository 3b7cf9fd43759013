// Conversion of fetched values into C types: the table of every server type
// (but the long ones) into every C type, with values, lengths, codes and the
// bytes written; character, binary and hexadecimal values read in pieces of
// awkward sizes; trimming of blanks across pieces; float texts at the limits
// of a double; long values refused; no allocation per value.  Then
// SQLGetData over a fetched row: its argument and state refusals, pieces,
// NULLs and values delivered once.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apiconv.h"
#include "apidescrec.h"
#include "apigetdata.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistate.h"
#include "netrec.h"
#include "support/handles.h"
#include "utdate.h"
#include "utdec.h"

using namespace qv;

namespace {

// ---------------------------------------------------------------------------
// Values as they lie in a row.

struct Val {
    // Passed to cvtRun beside the column's plan, so a case can pair a column with a class it would
    // not normally hold, such as an integer in a CHAR column or the class 9.
    u8 cls;             // value class
    std::string bytes;  // the value's bytes
};

// Copies the object's own bytes in host order. It builds both the row values and the expected
// targets, so the two sides agree without any byte swapping. The type must be trivially copyable
// and free of padding, since padding bytes would be compared as well.
template <typename T>
std::string raw(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A text as written into the buffer: its characters and the terminator.
std::string T(const std::string& s) {
    // The appended zero counts in the string's size, so a sized comparison also proves that the
    // terminator was written.
    return s + '\0';
}

// Shares its class with I32; just the two or four bytes tell them apart. The rows that give a date
// or time column a two-byte value rest on this and expect 5301.
Val I16(i16 v) {
    return {kValueInt, raw(v)};
}
Val I32(i32 v) {
    return {kValueInt, raw(v)};
}
// Same class as F64, told apart by its four bytes.
Val F32(float v) {
    return {kValueFloat, raw(v)};
}
Val F64(double v) {
    return {kValueFloat, raw(v)};
}
Val Chr(const std::string& s) {
    return {kValueChar, s};
}
Val Bin(const std::string& s) {
    return {kValueBinary, s};
}
// A NULL is carried by the class; the byte length is 0 and has no meaning of its own.
Val Null() {
    return {kValueNull, ""};
}
// Its 24 bytes match the server length of LongChar, LongBin and File. The rows that use it expect
// a refusal code, so the zero content is not compared with anything.
Val Long() {
    return {kValueLongDesc, std::string(24, '\0')};
}

// A packed decimal of the text ("-12.50").
std::string decBytes(const char* text, int p, int s) {
    // Splits the text into signed digits without the point and a count of digits after it:
    // "-12.50" becomes "-1250" with frac 2.
    std::string digits;
    int frac = 0;
    bool point = false;
    for (const char* q = text; *q != '\0'; ++q) {
        if (*q == '.') {
            point = true;
            continue;
        }
        digits += *q;
        if (point) ++frac;
    }
    // Sized for the largest packed decimal and zeroed, because the digits are packed in place and
    // just a prefix is returned.
    u8 buf[kDecBufSize] = {};
    // A zero or negative return is accepted; a positive one fails the running test and names the
    // text, but the bytes are still returned.
    EXPECT_LE(DecFromAsc(digits.data(), int(digits.size()), frac, buf, p, s), 0) << text;
    // The precision alone fixes the number of bytes kept, not the digits in the text. Precision 4
    // gives 5 bytes, which is the length the "decimal raw" row expects.
    return std::string(reinterpret_cast<char*>(buf), size_t(DecLenOfPrecision(p)));
}
Val Dec(const char* text, int p, int s) {
    return {kValueDecimal, decBytes(text, p, s)};
}

// A date lies in the row as a four-byte day number of the integer class, so the column's server
// type alone makes it a date. An impossible date fails the test here, before any conversion runs.
Val Day(int y, int m, int d) {
    i32 n = 0;
    EXPECT_EQ(date2i(i16(y), u16(m), u16(d), &n), 0);
    return I32(n);
}
// Like Day, this yields a plain four-byte integer. The nanoseconds go into the same number, so
// Tim(10, 20, 30, 456000000) carries its .456 inside it.
Val Tim(int h, int m, int s, u32 nanos = 0) {
    i32 n = 0;
    EXPECT_EQ(time2i(u16(h), u16(m), u16(s), nanos, &n), 0);
    return I32(n);
}
// A timestamp is stored as a packed decimal and has the decimal class. The Tstm column makes it a
// timestamp; the same class in a Decm column is refused for kCTimestamp with 5315.
Val Tsv(int y, int mo, int d, int h, int mi, int s, u32 nanos = 0) {
    u8 buf[kTimestampLen];
    EXPECT_EQ(ts2dec(i16(y), u16(mo), u16(d), u16(h), u16(mi), u16(s), nanos, buf), 0);
    return {kValueDecimal, std::string(reinterpret_cast<char*>(buf), sizeof buf)};
}

// Columns: a server data type code and its server length.
struct Col {
    i16 srv;
    u32 len;
};
// Int2 and Int4 share a type code, as do Flt4 and Flt8, so the length decides what kCDefault
// yields: two bytes for Int2, four for Int4. The length does not bound a value: a 300-byte text is
// later read through Vchar, which declares 40.
constexpr Col Int2{kSdtInteger, 2}, Int4{kSdtInteger, 4}, Bnry{kSdtBinary, 10}, Char{kSdtChar, 10},
    Vchar{kSdtVarchar, 40}, Flt4{kSdtFloat, 4}, Flt8{kSdtFloat, 8}, Decm{kSdtDecimal, 7},
    Oidc{kSdtOid, 8}, Tstm{kSdtTimestamp, 11}, Date{kSdtDate, 4}, Money{kSdtMoney, 7},
    LongChar{kSdtLongVarchar, 24}, LongBin{kSdtLongVarbinary, 24}, File{kSdtFile, 24},
    Time{kSdtTime, 4}, Serial{kSdtSerial, 4};

// Fills in the two fields by which these columns differ and leaves the rest of the record zero.
IrdRec irdOf(Col c) {
    IrdRec r{};
    r.srvType = c.srv;
    r.srvLength = c.len;
    return r;
}

constexpr u8 kUntouched = 0xAA;  // the target's bytes before a conversion

// One conversion into a fresh target of bufLen bytes (and a margin), with
// the piece state of a value not read yet.
struct Result {
    DrvCode code;
    i64 length;
    // Starts at 1 for a value not yet read and falls to 0 once the value is finished. The refused
    // rows expect it still at 1, so a refused value stays unread.
    u16 state;
    // Progress within the value, kept by cvtRun through a pointer. Zero together with state 1
    // means the start of the value.
    i64 consumed;
    std::vector<u8> buf;
};

// The default environment holds date format 7 ("1999-01-02"), time format 1 ("10:20:30") and no
// trimming of blanks.
Result convert(Col col, const Val& v, i16 cType, i64 bufLen, const CvtEnv& env = {7, 1, 0}) {
    // The 32 extra bytes are more than a margin for catching overruns. Fixed-size C types are
    // written whole even with bufLen 0, up to 19 bytes for a numeric, so the target must be larger
    // than bufLen says. A negative length is taken as 0 for the allocation.
    Result r{0, 0, 1, 0, std::vector<u8>(size_t(std::max<i64>(bufLen, 0)) + 32, kUntouched)};
    CvtPlan plan;
    // The plan depends on the column and the C type, not on the value, which is why one plan can
    // serve many rows.
    cvtPlan(irdOf(col), cType, &plan);
    // The initialisers are positional and must follow the field order of CvtCall. The call borrows
    // pointers to env, the value's bytes and r, so it must not outlive this function.
    CvtCall call{&env,
                 reinterpret_cast<const u8*>(v.bytes.data()),
                 u32(v.bytes.size()),
                 v.cls,
                 r.buf.data(),
                 bufLen,
                 &r.consumed,
                 &r.state,
                 0,
                 {}};
    r.code = cvtRun(plan, call);
    // The length is a field of the call rather than a pointer into r, so it has to be copied out
    // after the run.
    r.length = call.length;
    return r;
}

// ---------------------------------------------------------------------------
// The table.

constexpr i16 kCWChar = SQL_C_WCHAR;  // a C type the table does not know

// Rows with a fixed-size C type give bufLen 0, because that length plays no part there: "int4 min"
// still expects four bytes. For kCChar and kCBinary the length decides between a whole value, a
// cut one and a refusal.
struct Case {
    const char* what;
    Col col;
    Val v;
    i16 cType;
    i64 bufLen;
    DrvCode code;
    i64 length;       // checked for results up to 99
    std::string out;  // bytes at the start of the target; the rest stays untouched
    u16 state;        // the state word afterwards
};

// The ODBC sign is 1 for positive and 0 for negative, and val holds a little-endian magnitude, so
// copying the integer's bytes relies on a little-endian host. numeric(5, 2, 1, 12345) is 123.45;
// the upper bytes of val stay zero.
SQL_NUMERIC_STRUCT numeric(u8 p, i8 s, u8 sign, u32 magnitude) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = p;
    n.scale = s;
    n.sign = sign;
    std::memcpy(n.val, &magnitude, sizeof magnitude);
    return n;
}

// The table is built on the first call and kept. The checks inside Dec, Day, Tim and Tsv run at
// that moment, so a failure there is reported by whichever test calls this first.
const std::vector<Case>& cases() {
    // NaN compares false with both ends of a range, so a test for "too small or too large" would
    // let it through. Its row expects the same 5002 as a number out of range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Text needs room for its terminator. The double 1234.25 fits whole in 8 bytes, becomes "1234"
    // with code 0 in 5, and is refused in 4, because integer digits are not cut. With no buffer,
    // integers, floats, dates and times answer 64 with the length needed and state 0, while a
    // decimal answers 5002 and an empty varchar answers 64 with state 1.
    static const std::vector<Case> table = {
        // CHAR
        {"int2 min as text", Int2, I16(-32768), kCChar, 32, 0, 6, T("-32768"), 0},
        {"int4 max as text", Int4, I32(2147483647), kCChar, 32, 0, 10, T("2147483647"), 0},
        {"int text exact fit", Int4, I32(123), kCChar, 4, 0, 3, T("123"), 0},
        {"int text one short", Int4, I32(123), kCChar, 3, 5002, 0, "", 1},
        {"int text zero buffer", Int4, I32(-12), kCChar, 0, 64, 3, "", 0},
        {"char", Char, Chr("abc"), kCChar, 32, 0, 3, T("abc"), 0},
        {"blanks kept without trimming", Char, Chr("AB   "), kCChar, 32, 0, 5, T("AB   "), 0},
        {"empty varchar", Vchar, Chr(""), kCChar, 32, 0, 0, T(""), 0},
        {"empty varchar zero buffer", Vchar, Chr(""), kCChar, 0, 64, 0, "", 1},
        {"float with fraction", Flt8, F64(1234.25), kCChar, 8, 0, 7, T("1234.25"), 0},
        {"float integer text only", Flt8, F64(1234.25), kCChar, 5, 0, 4, T("1234"), 0},
        {"float integer text too long", Flt8, F64(1234.25), kCChar, 4, 5002, 0, "", 1},
        {"float zero buffer", Flt8, F64(1234.25), kCChar, 0, 64, 4, "", 0},
        {"single as text", Flt4, F32(-2.5f), kCChar, 6, 0, 5, T("-2.50"), 0},
        {"decimal as text", Decm, Dec("12.50", 4, 2), kCChar, 32, 0, 5, T("12.50"), 0},
        {"negative decimal below 1", Decm, Dec("-0.05", 3, 2), kCChar, 32, 0, 5, T("-0.05"), 0},
        {"zero decimal keeps its scale", Decm, Dec("0.00", 3, 2), kCChar, 32, 0, 4, T("0.00"), 0},
        {"decimal text one short", Decm, Dec("12.50", 4, 2), kCChar, 5, 5002, 0, "", 1},
        {"decimal zero buffer", Decm, Dec("12.50", 4, 2), kCChar, 0, 5002, 0, "", 1},
        {"date as text", Date, Day(1999, 1, 2), kCChar, 32, 0, 10, T("1999-01-02"), 0},
        {"bad day number as text", Date, I32(0), kCChar, 32, 0, 10, T("****-**-**"), 0},
        {"date text one short", Date, Day(1999, 1, 2), kCChar, 10, 5002, 0, "", 1},
        {"date zero buffer", Date, Day(1999, 1, 2), kCChar, 0, 64, 10, "", 0},
        {"date of two bytes", Date, I16(1), kCChar, 32, 5301, 0, "", 1},
        {"time as text", Time, Tim(10, 20, 30), kCChar, 32, 0, 8, T("10:20:30"), 0},
        {"bad time number as text", Time, I32(-1), kCChar, 32, 0, 8, T("**:**:**"), 0},
        {"time zero buffer", Time, Tim(10, 20, 30), kCChar, 0, 64, 8, "", 0},
        {"timestamp as text", Tstm, Tsv(1999, 1, 2, 10, 20, 30), kCChar, 32, 0, 19,
         T("1999-01-02 10:20:30"), 0},
        {"timestamp zero buffer", Tstm, Tsv(1999, 1, 2, 10, 20, 30), kCChar, 0, 64, 19, "", 0},
        {"timestamp text one short", Tstm, Tsv(1999, 1, 2, 10, 20, 30), kCChar, 19, 5002, 0, "", 1},
        {"binary as hex", Bnry, Bin("\x0a\xff"), kCChar, 32, 0, 4, T("0aff"), 0},
        {"oid as hex", Oidc, Bin("\x01\x23\x45\x67\x89\xab\xcd\xef"), kCChar, 32, 0, 16,
         T("0123456789abcdef"), 0},
        {"class 0 as hex", Bnry, Val{0, "\x7f"}, kCChar, 32, 0, 2, T("7f"), 0},
        {"an integer in a char column", Char, I32(-5), kCChar, 32, 0, 2, T("-5"), 0},
        {"unknown class into char", Char, Val{9, "x"}, kCChar, 32, 5328, 0, "", 1},
        {"null into char", Char, Null(), kCChar, 32, 0, -1, "", 0},

        // SHORT, SSHORT, USHORT
        {"int2 into short", Int2, I16(-32768), kCShort, 0, 0, 2, raw(i16(-32768)), 0},
        {"int4 at short max", Int4, I32(32767), kCSShort, 0, 0, 2, raw(i16(32767)), 0},
        {"int4 above short", Int4, I32(32768), kCShort, 0, 5002, 0, "", 1},
        {"int4 below short", Int4, I32(-32769), kCSShort, 0, 5002, 0, "", 1},
        {"int4 at ushort max", Int4, I32(65535), kCUShort, 0, 0, 2, raw(u16(65535)), 0},
        {"negative into ushort", Int2, I16(-1), kCUShort, 0, 5002, 0, "", 1},
        {"float loses positive fraction", Flt8, F64(2.75), kCShort, 0, 63, 2, raw(i16(2)), 0},
        {"float loses negative fraction", Flt8, F64(-2.75), kCShort, 0, 0, 2, raw(i16(-2)), 0},
        {"float truncated to short max", Flt8, F64(32767.9), kCShort, 0, 63, 2, raw(i16(32767)), 0},
        {"single above short", Flt4, F32(32768.0f), kCShort, 0, 5002, 0, "", 1},
        {"nan into short", Flt8, F64(nan), kCShort, 0, 5002, 0, "", 1},
        {"decimal loses fraction", Decm, Dec("12.50", 4, 2), kCShort, 0, 64, 2, raw(i16(12)), 0},
        {"whole decimal", Decm, Dec("-12.00", 4, 2), kCSShort, 0, 0, 2, raw(i16(-12)), 0},
        {"decimal above short", Decm, Dec("32768", 5, 0), kCShort, 0, 5002, 0, "", 1},
        {"negative decimal into ushort", Decm, Dec("-0.5", 2, 1), kCUShort, 0, 64, 2, raw(u16(0)),
         0},
        {"char into short", Char, Chr("12"), kCShort, 0, 5328, 0, "", 1},
        {"date into short", Date, Day(1999, 1, 2), kCShort, 0, 5315, 0, "", 1},
        {"time into ushort", Time, Tim(1, 2, 3), kCUShort, 0, 5315, 0, "", 1},
        {"timestamp into short", Tstm, Tsv(1999, 1, 2, 0, 0, 0), kCShort, 0, 5315, 0, "", 1},
        {"binary into short", Bnry, Bin("\x01\x02"), kCShort, 0, 5315, 0, "", 1},
        {"null into short", Int2, Null(), kCShort, 0, 0, -1, "", 0},

        // LONG, SLONG, ULONG
        {"int2 widened", Int2, I16(-5), kCLong, 0, 0, 4, raw(i32(-5)), 0},
        {"int4 min", Int4, I32(INT32_MIN), kCSLong, 0, 0, 4, raw(i32(INT32_MIN)), 0},
        {"serial into long", Serial, I32(77), kCLong, 0, 0, 4, raw(i32(77)), 0},
        {"negative into ulong", Int4, I32(-1), kCULong, 0, 5002, 0, "", 1},
        {"float into long", Flt8, F64(2.75), kCLong, 0, 63, 4, raw(i32(2)), 0},
        {"3e9 into long", Flt8, F64(3e9), kCLong, 0, 5002, 0, "", 1},
        {"single 2^31 into long", Flt4, F32(2147483648.0f), kCSLong, 0, 5002, 0, "", 1},
        {"3e9 into ulong", Flt8, F64(3e9), kCULong, 0, 0, 4, raw(u32(3000000000u)), 0},
        {"decimal cut at long max", Decm, Dec("2147483647.9", 11, 1), kCLong, 0, 64, 4,
         raw(i32(2147483647)), 0},
        {"decimal above long", Decm, Dec("2147483648", 10, 0), kCLong, 0, 5002, 0, "", 1},
        {"decimal at ulong max", Decm, Dec("4294967295", 10, 0), kCULong, 0, 0, 4,
         raw(u32(4294967295u)), 0},
        {"decimal above ulong", Decm, Dec("4294967296", 10, 0), kCULong, 0, 5002, 0, "", 1},
        {"money into long", Money, Dec("-7.25", 4, 2), kCLong, 0, 64, 4, raw(i32(-7)), 0},
        {"time into long", Time, Tim(1, 2, 3), kCLong, 0, 5315, 0, "", 1},
        {"char into long", Vchar, Chr("1"), kCSLong, 0, 5328, 0, "", 1},
        {"oid into ulong", Oidc, Bin(std::string(8, '\1')), kCULong, 0, 5315, 0, "", 1},

        // FLOAT
        {"int into float", Int4, I32(16777217), kCFloat, 0, 0, 4, raw(16777216.0f), 0},
        {"single copied", Flt4, F32(1.5f), kCFloat, 0, 0, 4, raw(1.5f), 0},
        {"double narrowed", Flt8, F64(0.1), kCFloat, 0, 0, 4, raw(0.1f), 0},
        {"double beyond single", Flt8, F64(1e39), kCFloat, 0, 5002, 0, "", 1},
        {"decimal exact in float", Decm, Dec("12.5", 3, 1), kCFloat, 0, 0, 4, raw(12.5f), 0},
        {"decimal inexact in float", Decm, Dec("0.1", 1, 1), kCFloat, 0, 64, 4, raw(0.1f), 0},
        {"date into float", Date, Day(1999, 1, 2), kCFloat, 0, 5315, 0, "", 1},
        {"char into float", Char, Chr("1.5"), kCFloat, 0, 5328, 0, "", 1},

        // DOUBLE
        {"int2 into double", Int2, I16(-7), kCDouble, 0, 0, 8, raw(-7.0), 0},
        {"single widened", Flt4, F32(0.1f), kCDouble, 0, 0, 8, raw(double(0.1f)), 0},
        {"double copied", Flt8, F64(-1e300), kCDouble, 0, 0, 8, raw(-1e300), 0},
        {"decimal into double", Decm, Dec("0.1", 1, 1), kCDouble, 0, 0, 8, raw(0.1), 0},
        {"timestamp into double", Tstm, Tsv(1999, 1, 2, 0, 0, 0), kCDouble, 0, 5315, 0, "", 1},
        {"binary into double", Bnry, Bin("\x01"), kCDouble, 0, 5315, 0, "", 1},

        // BINARY
        {"int4 raw", Int4, I32(0x01020304), kCBinary, 8, 0, 4, raw(i32(0x01020304)), 0},
        {"double raw", Flt8, F64(1.5), kCBinary, 8, 0, 8, raw(1.5), 0},
        {"double longer than buffer", Flt8, F64(1.5), kCBinary, 7, 5002, 0, "", 1},
        {"decimal raw", Decm, Dec("12.50", 4, 2), kCBinary, 8, 0, 5, decBytes("12.50", 4, 2), 0},
        {"date raw", Date, I32(730000), kCBinary, 8, 0, 4, raw(i32(730000)), 0},
        {"char raw", Char, Chr("abc"), kCBinary, 8, 0, 3, "abc", 0},
        {"binary cut", Bnry, Bin("0123456789"), kCBinary, 8, 64, 10, "01234567", 1},
        {"null into binary", Bnry, Null(), kCBinary, 8, 0, -1, "", 0},
        {"unknown class into binary", Bnry, Val{9, "x"}, kCBinary, 8, 5328, 0, "", 1},

        // DATE
        {"date", Date, Day(1999, 1, 2), kCDate, 0, 0, 6, raw(SQL_DATE_STRUCT{1999, 1, 2}), 0},
        {"bad day number", Date, I32(0), kCDate, 0, 0, 6, raw(SQL_DATE_STRUCT{9999, 99, 99}), 0},
        {"date of two bytes", Date, I16(5), kCDate, 0, 5301, 0, "", 1},
        {"date part of timestamp", Tstm, Tsv(1999, 1, 2, 10, 20, 30), kCDate, 0, 0, 6,
         raw(SQL_DATE_STRUCT{1999, 1, 2}), 0},
        {"time into date", Time, Tim(1, 2, 3), kCDate, 0, 5315, 0, "", 1},
        {"integer into date", Int4, I32(5), kCDate, 0, 5315, 0, "", 1},
        {"decimal into date", Decm, Dec("5", 1, 0), kCDate, 0, 5315, 0, "", 1},
        {"float into date", Flt8, F64(5), kCDate, 0, 5315, 0, "", 1},
        {"binary into date", Bnry, Bin("\x01"), kCDate, 0, 5315, 0, "", 1},
        {"char into date", Char, Chr("1999-01-02"), kCDate, 0, 5328, 0, "", 1},

        // TIME
        {"time", Time, Tim(10, 20, 30, 500000000), kCTime, 0, 0, 6,
         raw(SQL_TIME_STRUCT{10, 20, 30}), 0},
        {"bad time number", Time, I32(-1), kCTime, 0, 0, 6, raw(SQL_TIME_STRUCT{99, 99, 99}), 0},
        {"time part of timestamp", Tstm, Tsv(1999, 1, 2, 10, 20, 30), kCTime, 0, 0, 6,
         raw(SQL_TIME_STRUCT{10, 20, 30}), 0},
        {"date into time", Date, Day(1999, 1, 2), kCTime, 0, 5315, 0, "", 1},

        // TIMESTAMP
        {"date at midnight", Date, Day(1999, 1, 2), kCTimestamp, 0, 0, 16,
         raw(SQL_TIMESTAMP_STRUCT{1999, 1, 2, 0, 0, 0, 0}), 0},
        {"bad day number at midnight", Date, I32(0), kCTimestamp, 0, 0, 16,
         raw(SQL_TIMESTAMP_STRUCT{9999, 99, 99, 0, 0, 0, 0}), 0},
        {"timestamp", Tstm, Tsv(1999, 1, 2, 10, 20, 30, 5000000), kCTimestamp, 0, 0, 16,
         raw(SQL_TIMESTAMP_STRUCT{1999, 1, 2, 10, 20, 30, 5000000}), 0},
        {"bad timestamp", Tstm, Dec("-1.0000000000", 17, 10), kCTimestamp, 0, 0, 16,
         raw(SQL_TIMESTAMP_STRUCT{9999, 99, 99, 99, 99, 99, 999999999}), 0},
        {"time of two bytes into timestamp", Time, I16(1), kCTimestamp, 0, 5301, 0, "", 1},
        {"integer into timestamp", Int4, I32(5), kCTimestamp, 0, 5315, 0, "", 1},
        {"decimal into timestamp", Decm, Dec("5", 1, 0), kCTimestamp, 0, 5315, 0, "", 1},
        {"short decimal timestamp", Tstm, Val{kValueDecimal, std::string("\x11\x0a\x00", 3)},
         kCTimestamp, 0, 5301, 0, "", 1},

        // NUMERIC
        {"decimal into numeric", Decm, Dec("123.45", 5, 2), kCNumeric, 0, 0, 19,
         raw(numeric(5, 2, 1, 12345)), 0},
        {"negative into numeric", Decm, Dec("-1", 1, 0), kCNumeric, 0, 0, 19,
         raw(numeric(1, 0, 0, 1)), 0},
        {"integer into numeric", Int4, I32(5), kCNumeric, 0, 5315, 0, "", 1},
        {"char into numeric", Char, Chr("5"), kCNumeric, 0, 5315, 0, "", 1},
        {"null into numeric", Decm, Null(), kCNumeric, 0, 0, -1, "", 0},

        // SQL_C_FILE, the refused integer types, C types outside the table
        {"integer into file", Int4, I32(5), kCFile, 32, 5315, 0, "", 1},
        {"char into file", Char, Chr("f"), kCFile, 32, 5315, 0, "", 1},
        {"null into file", Char, Null(), kCFile, 32, 0, -1, "", 0},
        {"integer into bit", Int4, I32(1), kCBit, 0, 5328, 0, "", 1},
        {"null into stinyint", Int2, Null(), kCSTinyint, 0, 5328, 0, "", 1},
        {"char into utinyint", Char, Chr("1"), kCUTinyint, 0, 5328, 0, "", 1},
        {"char into wchar", Char, Chr("a"), kCWChar, 32, 5317, 0, "", 1},
        {"null into sbigint", Int4, Null(), kCSBigint, 0, 5317, 0, "", 1},

        // SQL_C_DEFAULT and the ODBC 3 date-time codes
        {"default of int4", Int4, I32(7), kCDefault, 0, 0, 4, raw(i32(7)), 0},
        {"default of int2", Int2, I16(7), kCDefault, 0, 0, 2, raw(i16(7)), 0},
        {"default of double", Flt8, F64(1.5), kCDefault, 0, 0, 8, raw(1.5), 0},
        {"default of single", Flt4, F32(1.5f), kCDefault, 0, 0, 4, raw(1.5f), 0},
        {"default of varchar", Vchar, Chr("x"), kCDefault, 32, 0, 1, T("x"), 0},
        {"default of decimal", Decm, Dec("12.50", 4, 2), kCDefault, 32, 0, 5, T("12.50"), 0},
        {"default of binary", Bnry, Bin("\x01\x02"), kCDefault, 32, 0, 2, "\x01\x02", 0},
        {"default of oid", Oidc, Bin("12345678"), kCDefault, 32, 0, 8, "12345678", 0},
        {"default of date", Date, Day(1999, 1, 2), kCDefault, 0, 0, 6,
         raw(SQL_DATE_STRUCT{1999, 1, 2}), 0},
        {"default of time", Time, Tim(1, 2, 3), kCDefault, 0, 0, 6, raw(SQL_TIME_STRUCT{1, 2, 3}),
         0},
        {"default of timestamp", Tstm, Tsv(1999, 1, 2, 1, 2, 3), kCDefault, 0, 0, 16,
         raw(SQL_TIMESTAMP_STRUCT{1999, 1, 2, 1, 2, 3, 0}), 0},
        {"default of money", Money, Dec("1", 1, 0), kCDefault, 32, 5317, 0, "", 1},
        {"default of serial", Serial, I32(1), kCDefault, 32, 5317, 0, "", 1},
        {"type date code", Date, Day(1999, 1, 2), kCTypeDate, 0, 0, 6,
         raw(SQL_DATE_STRUCT{1999, 1, 2}), 0},
        {"type time code", Time, Tim(1, 2, 3), kCTypeTime, 0, 0, 6, raw(SQL_TIME_STRUCT{1, 2, 3}),
         0},
        {"type timestamp code", Date, Day(1999, 1, 2), kCTypeTimestamp, 0, 0, 16,
         raw(SQL_TIMESTAMP_STRUCT{1999, 1, 2, 0, 0, 0, 0}), 0},

        // long values: not read by this layer yet
        {"long varchar into char", LongChar, Long(), kCChar, 32, kDrvNotCapable, 0, "", 1},
        {"long varbinary into char", LongBin, Long(), kCChar, 32, kDrvNotCapable, 0, "", 1},
        {"long varbinary into binary", LongBin, Long(), kCBinary, 32, kDrvNotCapable, 0, "", 1},
        {"file into file", File, Long(), kCFile, 32, kDrvNotCapable, 0, "", 1},
        {"long varchar into short", LongChar, Long(), kCShort, 0, 5328, 0, "", 1},
        {"long varchar into numeric", LongChar, Long(), kCNumeric, 0, 5315, 0, "", 1},
        {"long value of a char column", Char, Long(), kCChar, 32, 5301, 0, "", 1},
        {"null of a long column", LongChar, Null(), kCChar, 32, 0, -1, "", 0},
    };
    // The static table outlives its callers, so pointers to its rows stay valid; the heap test
    // keeps such pointers.
    return table;
}

TEST(Conversion, Table) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // A fresh target, position and state for each row, so no row depends on the order of the
        // table.
        const Result r = convert(c.col, c.v, c.cType, c.bufLen);
        EXPECT_EQ(r.code, c.code);
        // Compared before the codes above 99 are skipped, so that a refusal which wrongly marked
        // the value as read would show.
        EXPECT_EQ(r.state, c.state);
        // For these codes just the code and the state are compared. The length and the bytes of a
        // refused run are left open, so the 0 and "" in such rows are not checked.
        if (c.code > 99) continue;
        EXPECT_EQ(r.length, c.length);
        // Guards the iterator range of the next comparison, which would otherwise run past the
        // target.
        ASSERT_LE(c.out.size(), r.buf.size());
        EXPECT_EQ(std::string(r.buf.begin(), r.buf.begin() + c.out.size()), c.out);
        // Checks the unused part of the buffer and the margin behind it, so an overrun of up to 32
        // bytes is seen. For a NULL, where out is empty, this covers the whole target. The
        // assertion stops at the first stray byte instead of reporting a long run of them.
        for (size_t i = c.out.size(); i < r.buf.size(); ++i)
            ASSERT_EQ(r.buf[i], kUntouched) << "byte " << i << " written";
    }
}

// A time into a timestamp takes today's date, with fraction 0.
TEST(Conversion, TimeIntoTimestampTakesToday) {
    u16 y0, m0, d0, y1, m1, d1;
    // Today's date is read before and after the conversion, so a run that crosses midnight passes
    // with either day.
    getCurDate(&y0, &m0, &d0);
    const Result r = convert(Time, Tim(10, 20, 30, 500000000), kCTimestamp, 0);
    getCurDate(&y1, &m1, &d1);
    ASSERT_EQ(r.code, 0);
    SQL_TIMESTAMP_STRUCT ts;
    // Copied out rather than cast, because the byte vector is not an object of the struct's type.
    std::memcpy(&ts, r.buf.data(), sizeof ts);
    const bool today = (ts.year == i16(y0) && ts.month == m0 && ts.day == d0) ||
                       (ts.year == i16(y1) && ts.month == m1 && ts.day == d1);
    EXPECT_TRUE(today);
    EXPECT_EQ(ts.hour, 10);
    EXPECT_EQ(ts.minute, 20);
    EXPECT_EQ(ts.second, 30);
    // The half second of the source time is dropped, and the code is still 0: this loss is not
    // reported.
    EXPECT_EQ(ts.fraction, 0u);
    // A bad time number is not refused either. It gives 99 in the time fields but keeps fraction
    // 0, unlike the bad timestamp row, whose fraction is 999999999.
    const Result bad = convert(Time, I32(-1), kCTimestamp, 0);
    std::memcpy(&ts, bad.buf.data(), sizeof ts);
    EXPECT_EQ(bad.code, 0);
    EXPECT_EQ(ts.hour, 99);
    EXPECT_EQ(ts.second, 99);
    EXPECT_EQ(ts.fraction, 0u);
}

// Output formats of the connection; fraction digits cut from a time text
// give 64 and the length of what was written.
TEST(Conversion, DateAndTimeFormats) {
    const CvtEnv usTime0{4, 0, 0};  // "mm/dd/yyyy", "hh:mm:ss.fff"
    Result r = convert(Date, Day(1999, 12, 31), kCChar, 32, usTime0);
    EXPECT_EQ(r.code, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(r.buf.data()), "12/31/1999");
    // The .456 makes 12 characters, so the text needs 13 bytes with its terminator. The next call
    // offers 12.
    r = convert(Time, Tim(10, 20, 30, 456000000), kCChar, 32, usTime0);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.length, 12);
    EXPECT_STREQ(reinterpret_cast<char*>(r.buf.data()), "10:20:30.456");
    // Twelve bytes hold 11 characters, so the last fraction digit goes. Unlike a character value
    // read in pieces, the length is what was written, 11 and not 12, and the state is 0: the lost
    // digit cannot be fetched by another call.
    r = convert(Time, Tim(10, 20, 30, 456000000), kCChar, 12, usTime0);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.length, 11);
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.buf.data()), 12), T("10:20:30.45"));
    // 5000000 nanoseconds are 5 milliseconds, so the leading zeros of ".005" must be kept.
    r = convert(Tstm, Tsv(1999, 12, 31, 10, 20, 30, 5000000), kCChar, 32, usTime0);
    EXPECT_EQ(r.length, 23);
    EXPECT_STREQ(reinterpret_cast<char*>(r.buf.data()), "12/31/1999 10:20:30.005");
    // Twenty characters fit: ten for the date, a blank, eight for the time and the point. The
    // point therefore stays with no digit after it, and the code is 64.
    r = convert(Tstm, Tsv(1999, 12, 31, 10, 20, 30, 5000000), kCChar, 21, usTime0);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.length, 20);
    EXPECT_STREQ(reinterpret_cast<char*>(r.buf.data()), "12/31/1999 10:20:30.");
    // A time cut beyond its fraction does not fit.
    EXPECT_EQ(convert(Time, Tim(10, 20, 30), kCChar, 8, usTime0).code, 5002);
    // A bad date format id is passed on; a bad time format id does not fit.
    EXPECT_EQ(convert(Date, Day(1999, 1, 2), kCChar, 32, {42, 1, 0}).code, kInvalidDateFormat);
    // An id that is out of range for the time is reported with the code of a text that does not
    // fit, so the two cases cannot be told apart by the code.
    EXPECT_EQ(convert(Time, Tim(1, 2, 3), kCChar, 32, {7, 42, 0}).code, 5002);
}

// The integer text of a double has up to 310 characters and its fraction up
// to 238 digits: the text goes straight into the application's buffer and
// nothing else is written.
TEST(Conversion, FloatTextAtTheLimitsOfADouble) {
    char expect[400];
    // The expected text comes from the standard library instead of a literal. to_chars writes no
    // terminator, so the length is taken from the returned pointer: a sign and 309 digits make
    // 310.
    auto e = std::to_chars(expect, expect + sizeof expect, -DBL_MAX, std::chars_format::fixed, 0);
    const i64 n = e.ptr - expect;
    ASSERT_EQ(n, 310);
    Result r = convert(Flt8, F64(-DBL_MAX), kCChar, 400);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.length, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.buf.data()), size_t(n) + 1),
              T(std::string(expect, size_t(n))));
    // The first byte behind the terminator: the conversion must not use the free space of the
    // 400-byte buffer for anything else.
    EXPECT_EQ(r.buf[size_t(n) + 1], kUntouched);
    // A buffer of 310 bytes has room for 309 characters and the terminator. The missing character
    // is an integer digit, which may not be cut, so the value is refused.
    EXPECT_EQ(convert(Flt8, F64(-DBL_MAX), kCChar, n).code, 5002);
    // With no buffer, the full length of the integer part is still reported, so the number has to
    // be measured without writing it.
    r = convert(Flt8, F64(-DBL_MAX), kCChar, 0);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.length, n);

    // -1e-300: "-0", a point and 236 fraction digits (238 - 2), all zero.
    r = convert(Flt8, F64(-1e-300), kCChar, 1000);
    EXPECT_EQ(r.code, 0);
    // The text is 2 + 1 + 236 = 239 characters, so with its terminator it takes bytes 0 to 239,
    // and byte 240 must be untouched.
    EXPECT_EQ(r.length, 239);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.buf.data()), 240),
              T("-0." + std::string(236, '0')));
    EXPECT_EQ(r.buf[240], kUntouched);
    // A small buffer gets as many fraction digits as fit, rounded.
    r = convert(Flt8, F64(2.0 / 3.0), kCChar, 6);
    // Six bytes leave five characters: "0." and three digits, where 0.6666... rounds up to 0.667
    // rather than being cut to 0.666.
    EXPECT_STREQ(reinterpret_cast<char*>(r.buf.data()), "0.667");
}

// ---------------------------------------------------------------------------
// Pieces.

struct Step {
    i64 bufLen;
    DrvCode code;
    // What was left of the value before this step, in units of the output, not the count written
    // now. After nine of ten characters the next step therefore reports 1.
    i64 length;
    std::string out;  // bytes written at the start of the target
};

// Reads one value in the given steps, the piece state carried from step to
// step; the state must be 0 after the last step and 1 before.
void readInPieces(const char* what, Col col, const Val& v, i16 cType,
                  const std::vector<Step>& steps, const CvtEnv& env = {7, 1, 0}) {
    SCOPED_TRACE(what);
    CvtPlan plan;
    // One plan serves the whole sequence; progress lives in consumed and state alone.
    cvtPlan(irdOf(col), cType, &plan);
    // Declared outside the loop, since these two carry the reading position from one call to the
    // next. Resetting them would start the value again.
    i64 consumed = 0;
    u16 state = 1;
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        const Step& s = steps[k];
        // A new filled buffer for each step, so bytes left by an earlier piece cannot pass for
        // output of this one. The eight extra bytes catch an overrun.
        std::vector<u8> buf(size_t(s.bufLen) + 8, kUntouched);
        CvtCall call{&env,
                     reinterpret_cast<const u8*>(v.bytes.data()),
                     u32(v.bytes.size()),
                     v.cls,
                     buf.data(),
                     s.bufLen,
                     &consumed,
                     &state,
                     0,
                     {}};
        EXPECT_EQ(cvtRun(plan, call), s.code);
        EXPECT_EQ(call.length, s.length);
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + s.out.size()), s.out);
        for (size_t i = s.out.size(); i < buf.size(); ++i) ASSERT_EQ(buf[i], kUntouched) << i;
        // A piece that ends the value must clear the state in the same call; otherwise the reader
        // would be offered one more, empty piece.
        EXPECT_EQ(state, k + 1 == steps.size() ? 0 : 1);
    }
}

TEST(Conversion, CharacterAndBinaryValuesInPieces) {
    // Ten characters need eleven bytes. With 0 bytes nothing is written, and with 1 byte just the
    // terminator is, so both steps consume nothing and the third still reports 10. It delivers
    // nine characters, and the last step reports the remaining 1.
    const Val ten = Chr("abcdefghij");
    readInPieces(
        "char: 0, 1, one less, the rest", Char, ten, kCChar,
        {{0, 64, 10, ""}, {1, 64, 10, T("")}, {10, 64, 10, T("abcdefghi")}, {2, 0, 1, T("j")}});
    readInPieces("char: exact", Char, ten, kCChar, {{11, 0, 10, T("abcdefghij")}});
    readInPieces("varchar: one less than exact", Vchar, ten, kCChar,
                 {{10, 64, 10, T("abcdefghi")}, {10, 0, 1, T("j")}});
    readInPieces("varchar: in 1-character pieces", Vchar, Chr("xyz"), kCChar,
                 {{2, 64, 3, T("x")}, {2, 64, 2, T("y")}, {2, 0, 1, T("z")}});

    const Val bin = Bin("0123456789");
    // Binary output has no terminator, so a one-byte buffer already delivers a byte and the next
    // step reports 9, where the character sequence would still report 10.
    readInPieces("binary: 0, 1, one less, the rest", Bnry, bin, kCBinary,
                 {{0, 64, 10, ""}, {1, 64, 10, "0"}, {8, 64, 9, "12345678"}, {1, 0, 1, "9"}});
    readInPieces("binary: exact", Bnry, bin, kCBinary, {{10, 0, 10, "0123456789"}});
    readInPieces("binary: one less", Bnry, bin, kCBinary,
                 {{9, 64, 10, "012345678"}, {9, 0, 1, "9"}});
    // The C type decides about the terminator, not the column: character data read as binary fills
    // both bytes of the buffer.
    readInPieces("char into binary", Char, Chr("abc"), kCBinary,
                 {{2, 64, 3, "ab"}, {2, 0, 1, "c"}});
    // An empty binary value is finished here with code 0. The empty varchar row with no buffer
    // gives 64 and stays unread, because its terminator still needs a byte.
    readInPieces("empty binary in a zero-length buffer", Bnry, Bin(""), kCBinary, {{0, 0, 0, ""}});

    // The two digits of a source byte are kept together. Two bytes have room for one digit and the
    // terminator, so no digit is written and the full 6 remain; three bytes deliver "0a", and 4
    // digits are left.
    readInPieces("binary as hex: 0, 2, 3, one less", Bnry, Bin("\x0a\xff\x10"), kCChar,
                 {{0, 64, 6, ""}, {2, 64, 6, T("")}, {3, 64, 6, T("0a")}, {5, 0, 4, T("ff10")}});
    readInPieces("binary as hex: exact", Bnry, Bin("\x0a\xff\x10"), kCChar,
                 {{7, 0, 6, T("0aff10")}});
    // Six bytes could hold five digits, but just two pairs are written, giving "0aff" and leaving
    // 2. The last byte of the buffer stays untouched.
    readInPieces("binary as hex: one less", Bnry, Bin("\x0a\xff\x10"), kCChar,
                 {{6, 64, 6, T("0aff")}, {6, 0, 2, T("10")}});

    // The 300-byte value into 100-byte buffers.
    std::string big;
    // The letters repeat after 26 characters, which does not divide the piece size of 99, so a
    // piece taken one step early or late differs from the expected text.
    for (int i = 0; i < 300; ++i) big += char('a' + i % 26);
    // Each full buffer takes 99 characters, so the remaining lengths run 300, 201, 102 and 3.
    readInPieces("300 bytes in 100-byte pieces", Vchar, Chr(big), kCChar,
                 {{100, 64, 300, T(big.substr(0, 99))},
                  {100, 64, 201, T(big.substr(99, 99))},
                  {100, 64, 102, T(big.substr(198, 99))},
                  {100, 0, 3, T(big.substr(297))}});
}

// With trimming on, the value is read without its trailing blanks: the
// pieces before the last keep their blanks and report the length of what
// remains of the trimmed value; a value of blanks keeps one.
TEST(Conversion, TrimmingCutsOnlyTheEndOfTheValue) {
    // The third member switches trimming on; the formats are those of the other tests.
    const CvtEnv trim{7, 1, 1};
    readInPieces("AB in CHAR(5)", Char, Chr("AB   "), kCChar, {{32, 0, 2, T("AB")}}, trim);
    // The single blank left keeps a value of blanks distinct from an empty one, which the next
    // line reads with length 0.
    readInPieces("five blanks", Char, Chr("     "), kCChar, {{32, 0, 1, T(" ")}}, trim);
    readInPieces("empty", Vchar, Chr(""), kCChar, {{32, 0, 0, T("")}}, trim);
    // The value trims from ten characters to seven, "AB   CD". Two characters per piece give the
    // lengths 7, 5, 3 and 1. The second piece is nothing but blanks and must survive, so the end
    // has to be found from the whole value, not from the piece.
    readInPieces("inner blanks in pieces", Char, Chr("AB   CD   "), kCChar,
                 {{3, 64, 7, T("AB")}, {3, 64, 5, T("  ")}, {3, 64, 3, T(" C")}, {3, 0, 1, T("D")}},
                 trim);
    // After "A" and "B" just blanks remain. The second piece must end the value with code 0,
    // although two more source bytes are lying there.
    readInPieces("piece ending on the blanks", Char, Chr("AB  "), kCChar,
                 {{2, 64, 2, T("A")}, {2, 0, 1, T("B")}}, trim);
    // Binary values and hex texts are never trimmed.
    readInPieces("binary", Bnry, Bin("a  "), kCBinary, {{8, 0, 3, "a  "}}, trim);
}

// The plan made for a column serves values of every other class too, and
// each run starts with its outputs cleared.
TEST(Conversion, PlanServesEveryClass) {
    CvtPlan plan;
    cvtPlan(irdOf(Int4), kCLong, &plan);
    // The class expected for an integer column is noted in the plan, but a run must follow the
    // class in the call, as the loop below requires.
    EXPECT_EQ(plan.cls, kValueInt);
    const CvtEnv env{7, 1, 0};
    // Not reset inside the loop. The first run leaves the state at 0, so the later ones show that
    // a fixed-size conversion does not depend on it.
    i64 consumed = 0;
    u16 state = 1;
    i32 out = 0;
    // One value of the planned class, then a NULL, a float, a decimal and a text, so both
    // conversions and refusals go through the same plan.
    const Val values[] = {I32(5), Null(), F64(6.5), Dec("7", 1, 0), Chr("8")};
    // The codes are those of the table: 6.5 loses its fraction with 63, the whole decimal 7 gives
    // 0, and a text into a long is refused.
    const DrvCode codes[] = {0, 0, 63, 0, 5328};
    const i64 lengths[] = {4, -1, 4, 4, 0};
    for (size_t i = 0; i < std::size(values); ++i) {
        const Val& v = values[i];
        // The length starts at 99 and the detail words at 1, 2, 3, so a run that leaves them alone
        // is caught. The refused text must still bring the length to 0.
        CvtCall call{&env,
                     reinterpret_cast<const u8*>(v.bytes.data()),
                     u32(v.bytes.size()),
                     v.cls,
                     &out,
                     0,
                     &consumed,
                     &state,
                     99,
                     {1, 2, 3}};
        EXPECT_EQ(cvtRun(plan, call), codes[i]) << i;
        EXPECT_EQ(call.length, lengths[i]) << i;
        EXPECT_EQ(call.detail[2], 0u) << i;
    }
    // The 7 comes from the decimal, the last value converted. The refused text after it must leave
    // the target as it was.
    EXPECT_EQ(out, 7);
}

}  // namespace

// ---------------------------------------------------------------------------
// No allocation per value.  The C heap's entry points are replaced in this
// program (not under AddressSanitizer, which owns them).

#include "support/malloc_count.h"
#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Every case of the table, a time into a timestamp (today's date) and the
// widest float texts, with plans and targets made beforehand.
TEST(ConversionHeap, ConversionsAllocateNothing) {
    struct Prepared {
        // Points into the static table, which is not changed after it is built, so it stays good
        // while the vector of work grows.
        const Case* c;
        CvtPlan plan;
        std::vector<u8> buf;
    };
    std::vector<Prepared> work;
    for (const Case& c : cases()) {
        // Room is made as in convert, because fixed-size results are written behind a bufLen of 0.
        Prepared p{&c, {}, std::vector<u8>(size_t(std::max<i64>(c.bufLen, 0)) + 32)};
        cvtPlan(irdOf(c.col), c.cType, &p.plan);
        work.push_back(std::move(p));
    }
    const Val time = Tim(1, 2, 3), wide = F64(-DBL_MAX);
    CvtPlan timePlan, widePlan;
    cvtPlan(irdOf(Time), kCTimestamp, &timePlan);
    cvtPlan(irdOf(Flt8), kCChar, &widePlan);
    std::vector<u8> big(1000);
    // Trimming is on here, unlike in the table test, so the search for trailing blanks is counted
    // too. The codes are not compared row by row.
    const CvtEnv env{7, 1, 1};
    // Starts a value afresh on each call with locals on the stack, so the helper itself adds no
    // allocation to the count.
    auto run = [&](const CvtPlan& plan, const Val& v, void* buf, i64 bufLen) {
        i64 consumed = 0;
        u16 state = 1;
        CvtCall call{&env,
                     reinterpret_cast<const u8*>(v.bytes.data()),
                     u32(v.bytes.size()),
                     v.cls,
                     buf,
                     bufLen,
                     &consumed,
                     &state,
                     0,
                     {}};
        return cvtRun(plan, call);
    };
    run(timePlan, time, big.data(), 0);  // the time zone is read once, beforehand

    // The counter is cleared before counting starts, and counting stops before the checks, since
    // the test library may allocate for itself.
    gAllocations = 0;
    gCounting = true;
    DrvCode sum = 0;
    for (Prepared& p : work) sum += run(p.plan, p.c->v, p.buf.data(), p.c->bufLen);
    sum += run(timePlan, time, big.data(), 0);
    sum += run(widePlan, wide, big.data(), i64(big.size()));
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    // The table holds codes above zero, such as 64 and 5002, so a sum of 0 would mean that the
    // conversions did not really run.
    EXPECT_GT(sum, 0);
}
}  // namespace
#endif

namespace {

// ---------------------------------------------------------------------------
// SQLGetData over a fetched row of a kind-6 block.

// A row with its own offset table: class << 12 | end offset of each value,
// counted from the start of the table.
std::vector<u8> makeRow(const std::vector<Val>& values) {
    const size_t n = values.size();
    // The table comes first and takes two bytes per value; its words are filled in once the ends
    // are known.
    std::vector<u8> row(2 * n);
    for (size_t i = 0; i < n; ++i) {
        row.insert(row.end(), values[i].bytes.begin(), values[i].bytes.end());
        // Taken after the value's bytes are appended, so it marks the end. For a four-byte integer
        // and "ab" the table takes 4 bytes and the ends are 8 and 10. The offset has 12 bits, so a
        // row must stay below 4096 bytes or it would spill into the class. A NULL ends where the
        // value before it ended.
        const u16 word = u16(values[i].cls << 12 | row.size());
        std::memcpy(&row[2 * i], &word, 2);
    }
    // Pads the row to an even size after the last end was recorded, so the extra byte belongs to
    // no value.
    if (row.size() % 2 != 0) row.push_back(0);
    return row;
}

// The fixture owns the column records, the row and the prefetch block, while the command just
// points at them. They must therefore stay in place while a test runs and be detached before the
// command is dropped.
struct GetData : qvtest::StmtFixture {
    std::vector<IrdRec> ird;
    std::vector<u8> row;
    u8* rowPtr = nullptr;
    PrefetchCtl pfc{};
    u16 status[1] = {0};

    GetData() : StmtFixture(1) {}  // as if connected: nothing is sent
    void SetUp() override {
        StmtFixture::SetUp();
        // A fatal failure in the base set-up returns here but does not stop this function, and cmd
        // may then not be usable.
        if (HasFatalFailure()) return;
        cmd->state = 6;  // a cursor positioned on a row by SQLFetch
    }
    void TearDown() override {
        // TearDown also runs after a failed set-up, when there may be no command.
        if (cmd != nullptr) {
            // These pointers lead to members of the fixture, not to memory of the command, so they
            // are taken away before dropCmdLocal can come across them.
            cmd->pfc = nullptr;
            cmd->ird->count = 0;
            cmd->ird->irdRecs = nullptr;
            dropCmdLocal(cmd);
        }
        StmtFixture::TearDown();
    }

    // The state the fetch leaves behind for a row of these columns, none bound.
    void fetched(const std::vector<std::pair<Col, Val>>& cols) {
        std::vector<Val> values;
        ird.clear();
        for (const auto& [col, v] : cols) {
            ird.push_back(irdOf(col));
            values.push_back(v);
        }
        // Filled before any pointer to it is taken, since assigning the vector replaces its
        // storage.
        row = makeRow(values);
        rowPtr = row.data();
        cmd->ird->count = i16(cols.size());
        // Taken after the last push_back for the same reason: a growing vector moves its records.
        cmd->ird->irdRecs = ird.data();
        for (u16 i = 0; i < cols.size(); ++i) {
            // Takes the column counted from 0, while bindRecAt below takes it counted from 1. The
            // record is fetched after the table has grown, so no older pointer to it is used.
            ASSERT_EQ(enlargeBindtbl(cmd, i), 0);
            BindRec* rec = bindRecAt(cmd->ard, i + 1);
            // Position 0 and state 1 mark the column as not read. These are the same two words
            // that cvtRun uses, kept here per column and row between SQLGetData calls.
            rec->rowConsumed[0] = 0;
            rec->rowStates[0] = 1;
            // The start of the row, not of the value; the end offsets of makeRow count from this
            // same address.
            rec->rowValues[0] = reinterpret_cast<uintptr_t>(row.data());
        }
        // Clears whatever an earlier call left, so the fields not set below are zero.
        pfc = PrefetchCtl{};
        pfc.buf = row.data();  // the rows held, within which values are read
        pfc.dataEnd = u32(row.size());
        pfc.kind = 6;
        pfc.columns = u8(cols.size());
        pfc.rows = 1;
        pfc.current = 0;
        pfc.curTuple = row.data();
        // The first value lies right behind the offset table, two bytes per column further on.
        pfc.curValue = row.data() + 2 * cols.size();
        pfc.currentRow = 1;
        pfc.rowPtrCap = 1;
        pfc.rowPtrs = &rowPtr;
        pfc.status = status;
        pfc.statusCap = 1;
        cmd->pfc = &pfc;
    }

    // SQLGetData into a fresh buffer of bufLen bytes; its text up to the terminator.
    DrvCode get(u16 column, i16 cType, i64 bufLen, i64* len, std::string* text = nullptr) {
        // The length is clamped because one test passes -1. The eight spare bytes take a
        // fixed-size result such as a long when bufLen is 0.
        std::vector<char> buf(size_t(std::max<i64>(bufLen, 0)) + 8, '#');
        const DrvCode rc = apiGetData(cmd, column, cType, buf.data(), bufLen, len);
        // Bounded by the buffer, so a missing terminator shows up as '#' characters in the text
        // instead of a read past the end.
        if (text != nullptr) *text = std::string(buf.data(), strnlen(buf.data(), buf.size()));
        return rc;
    }
};

TEST_F(GetData, ArgumentsAndStateAreChecked) {
    fetched({{Int4, I32(5)}, {Vchar, Chr("ab")}});
    i64 len = 0;
    i32 v = 0;
    // With no command there is nowhere to keep an error record, so just the returned code can be
    // checked.
    EXPECT_EQ(apiGetData(nullptr, 1, kCLong, &v, 0, &len), kInvCmdHandle);
    const struct {
        i16 cType;
        DrvCode code;
    } refused[] = {{101, 5330},        {113, 5330},     {kCBit, 5330},    {kCSBigint, 5330},
                   {kCUTinyint, 5330}, {kCWChar, 5317}, {kCArdType, 5317}};
    for (const auto& r : refused) {
        EXPECT_EQ(get(1, r.cType, 8, &len), r.code) << r.cType;
        // The refusal must also be left in the command, where the application would ask for it,
        // and not just returned.
        EXPECT_EQ(cmd->err.code, r.code);
    }
    EXPECT_EQ(apiGetData(cmd, 1, kCLong, nullptr, 0, &len), 5371);
    EXPECT_EQ(get(2, kCChar, -1, &len), 5327);
    EXPECT_EQ(get(3, kCChar, 8, &len), 5302);
    // The message names the valid column range, here the two columns of the row. Column 0 is
    // refused with the same code.
    EXPECT_STREQ(cmd->err.rec.text, ": 1 ~ 2");
    EXPECT_EQ(get(0, kCChar, 8, &len), 5302);
    cmd->state = 3;  // executed, no fetch yet
    EXPECT_EQ(get(1, kCLong, 0, &len), 5313);
    // Puts the cursor back on the row, so that the refusals above are followed by a read that
    // works: none of them may have used up the value.
    cmd->state = 6;
    // A negative buffer length is not read for a fixed-size C type.
    EXPECT_EQ(apiGetData(cmd, 1, kCLong, &v, -1, &len), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(len, 4);
}

TEST_F(GetData, RowsThatCannotBeRead) {
    fetched({{Int4, I32(5)}, {Int4, I32(6)}});
    i64 len = 0;
    i32 v = 0;
    // Marks just column 2 as bound; column 1 stays free for the calls that follow.
    bindRecAt(cmd->ard, 2)->bound = 1;
    EXPECT_EQ(apiGetData(cmd, 2, kCLong, &v, 0, &len), 5341);
    status[0] = kRowDeleted;
    EXPECT_EQ(apiGetData(cmd, 1, kCLong, &v, 0, &len), 5363);
    // Undone so that the next call gets past the deleted row and meets the missing value instead.
    status[0] = 0;
    // A missing current value and, further down, a missing prefetch block both answer 62, the code
    // also given for a value already delivered.
    pfc.curValue = nullptr;
    EXPECT_EQ(apiGetData(cmd, 1, kCLong, &v, 0, &len), 62);
    cmd->pfc = nullptr;
    EXPECT_EQ(apiGetData(cmd, 1, kCLong, &v, 0, &len), 62);
    EXPECT_EQ(cmd->err.code, 62);
    // The state word carries more than the state, hence the mask. The refused reads must leave the
    // cursor positioned.
    EXPECT_EQ(cmd->state & kStateMask, 6u);
}

// Each value is delivered once: a second call answers 62; a character value
// comes in pieces until its end.
TEST_F(GetData, ValuesAreDeliveredOnce) {
    std::string big;
    for (int i = 0; i < 300; ++i) big += char('A' + i % 26);
    fetched({{Date, Day(1999, 1, 2)}, {Vchar, Chr(big)}, {Int4, Null()}, {Int4, I32(9)}});
    i64 len = 0;
    SQL_DATE_STRUCT d{};
    EXPECT_EQ(apiGetData(cmd, 1, kCTypeDate, &d, 0, &len), 0);
    EXPECT_EQ(d.year, 1999);
    EXPECT_EQ(d.day, 2);
    EXPECT_EQ(len, 6);
    // Asks with the other date code, yet the answer is 62: delivery is remembered for the column,
    // whatever C type is named.
    EXPECT_EQ(apiGetData(cmd, 1, kCDate, &d, 0, &len), 62);

    std::string text, all;
    // Each call delivers 99 characters and reports what was left before it, so 300 falls to 201
    // and 102, and the final call reports 3.
    const i64 lengths[] = {300, 201, 102};
    for (i64 want : lengths) {
        EXPECT_EQ(get(2, kCChar, 100, &len, &text), 64);
        EXPECT_EQ(len, want);
        EXPECT_EQ(cmd->err.code, 64);
        all += text;
    }
    EXPECT_EQ(get(2, kCChar, 100, &len, &text), 0);
    EXPECT_EQ(len, 3);
    all += text;
    // The joined pieces must equal the value, so no character is lost or repeated at the joints.
    EXPECT_EQ(all, big);
    EXPECT_EQ(get(2, kCChar, 100, &len, &text), 62);

    // A NULL is delivered with code 0 and a special length, and it counts as a delivery: the
    // second call gets 62.
    EXPECT_EQ(get(3, kCChar, 8, &len), 0);
    EXPECT_EQ(len, kNullData);
    EXPECT_EQ(get(3, kCChar, 8, &len), 62);
    // No length pointer is needed for a value that is not NULL.
    i16 s = 0;
    EXPECT_EQ(apiGetData(cmd, 4, kCShort, &s, 0, nullptr), 0);
    EXPECT_EQ(s, 9);
    EXPECT_EQ(cmd->state & kStateMask, 6u);
}

// SQL_ARD_TYPE takes the ARD record's type for an ODBC 3 application; the
// connection's padding removal trims character values.
TEST_F(GetData, ArdTypeAndPaddingRemoval) {
    fetched({{Decm, Dec("12.50", 4, 2)}, {Char, Chr("AB   ")}, {Char, Chr("     ")}});
    // Both this version and the record type below are set up for kCArdType, which the argument
    // test, without these settings, sees refused with 5317.
    dcb->env->odbcVersion = 3;
    bindRecAt(cmd->ard, 1)->c.conciseType = kCShort;
    i64 len = 0;
    i16 s = 0;
    // The short comes from the ARD record, so 12.50 is cut to 12 with 64 and a length of 2 bytes.
    EXPECT_EQ(apiGetData(cmd, 1, kCArdType, &s, 0, &len), 64);
    EXPECT_EQ(s, 12);
    EXPECT_EQ(len, 2);
    // Set after the row was fetched, yet it applies to the calls below, so the setting has to
    // reach the conversion at the time of the call.
    dcb->removePadding = 1;
    std::string text;
    EXPECT_EQ(get(2, kCChar, 32, &len, &text), 0);
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(get(3, kCChar, 32, &len, &text), 0);
    // As in the trimming test, a value of blanks keeps one, here with a length of 1.
    EXPECT_EQ(text, " ");
    EXPECT_EQ(len, 1);
}

}  // namespace
