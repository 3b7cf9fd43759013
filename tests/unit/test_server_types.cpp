// Tests of qvserver's type system and row encoding without a process: the
// declared type names, the types of expression values, the coercion of every
// kind of SQLite value to every column type (bytes, value class, codes), the
// binding of parameter values, the mapping of SQLite's failures, parameter
// marker positions, and the cursor's blocks over an in-memory database.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netrec.h"
#include "support/sqlvalue.h"
#include "svsql.h"
#include "svtypes.h"
#include "utdate.h"
#include "utdec.h"

using namespace qv;
using namespace qvtest;

namespace {

using Bytes = std::vector<u8>;

// The bytes are in the machine's own order, and the template argument fixes the width.
// Raw<i16>(-5) gives two bytes and Raw<i32>(-5) four, a difference the binding test relies on.
template <class T>
Bytes Raw(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
// The terminating zero is left out. The length comes from strlen, so a value with a zero byte
// inside must be written as a list of bytes instead.
Bytes Str(const char* s) {
    return Bytes(s, s + std::strlen(s));
}
// The digits carry no decimal point; frac says how many of them follow it. Dec("125", 1, 5, 2) is
// 12.5 stored as DECIMAL(5,2). Only the bytes the decimal occupies are returned, not the whole
// buffer, and an expected value that does not fit exactly fails the test here.
Bytes Dec(const char* digits, int frac, int p, int s) {
    u8 d[kDecBufSize];
    EXPECT_EQ(DecFromAsc(digits, static_cast<int>(std::strlen(digits)), frac, d, p, s), 0);
    return Bytes(d, d + DecTypeLen(d));
}
// A date travels as a 32-bit number, so the expected bytes are the four of date2i's result.
Bytes Day(i16 y, u16 m, u16 d) {
    i32 n = 0;
    EXPECT_EQ(date2i(y, m, d, &n), kOk);
    return Raw(n);
}
// The fraction is given in nanoseconds, but the callers pass whole milliseconds only: 123000000
// stands for .123. Finer digits do not survive in a TIME, as the coercion rows show.
Bytes Time(u16 h, u16 m, u16 s, u32 nanos = 0) {
    i32 n = 0;
    EXPECT_EQ(time2i(h, m, s, nanos, &n), kOk);
    return Raw(n);
}
// Unlike dates and times, a timestamp is not a single integer but a fixed run of kTimestampLen
// bytes, so it is copied as it stands.
Bytes Stamp(i16 y, u16 mo, u16 d, u16 h, u16 mi, u16 s, u32 nanos = 0) {
    u8 ts[kTimestampLen];
    EXPECT_EQ(ts2dec(y, mo, d, h, mi, s, nanos, ts), kOk);
    return Bytes(ts, ts + kTimestampLen);
}

// For decimals the length follows from the precision as p / 2 + 3 in integer division: 17 gives
// 11, 10 gives 8 and 5 gives 5. Letter case and extra blanks make no difference. The number in
// SERIAL(100) leaves all four checked fields as they are for plain SERIAL.
TEST(ServerTypes, DeclaredTypeNames) {
    struct Case {
        const char* decl;
        i16 code, length, precision, scale;
    } const ok[] = {
        {"INTEGER", 0, 4, 10, 0},
        {"int", 0, 4, 10, 0},
        {"SMALLINT", 0, 2, 5, 0},
        {"SERIAL", 15, 4, 10, 0},
        {"serial(100)", 15, 4, 10, 0},
        {"FLOAT", 4, 4, 7, 0},
        {"REAL", 4, 4, 7, 0},
        {"DOUBLE", 4, 8, 15, 0},
        {"double  precision", 4, 8, 15, 0},
        {"DECIMAL(10,2)", 5, 8, 10, 2},
        {"decimal ( 5 , 0 )", 5, 5, 5, 0},
        {"NUMERIC(17)", 5, 11, 17, 0},
        {"DEC", 5, 11, 17, 0},
        {"MONEY", 9, 11, 17, 2},
        {"CHAR", 2, 1, 0, 0},
        {"CHAR(10)", 2, 10, 0, 0},
        {"CHARACTER(3990)", 2, 3990, 0, 0},
        {"VARCHAR(20)", 3, 20, 0, 0},
        {"CHARACTER VARYING(7)", 3, 7, 0, 0},
        {"BINARY(8)", 1, 8, 0, 0},
        {"DATE", 8, 4, 0, 0},
        {"TIME", 12, 4, 0, 0},
        {"TIMESTAMP", 7, 11, 17, 10},
        {"OID", 6, 8, 0, 0},
        {"FILE", 14, 24, 0, 0},
        {"LONG VARCHAR", 10, 24, 0, 0},
        {"LONGVARBINARY", 11, 24, 0, 0},
    };
    for (const Case& c : ok) {
        // The parse has to succeed before the fields are compared, so a failure ends the test
        // instead of reporting four meaningless mismatches.
        SvType t;
        ASSERT_TRUE(svParseTypeName(c.decl, &t)) << c.decl;
        EXPECT_EQ(t.code, c.code) << c.decl;
        EXPECT_EQ(t.length, c.length) << c.decl;
        EXPECT_EQ(t.precision, c.precision) << c.decl;
        EXPECT_EQ(t.scale, c.scale) << c.decl;
    }
    // CHAR alone means one byte, but VARCHAR alone is refused, as are a length on a type that
    // takes none, a second number where one is allowed, and text after the closing bracket.
    for (const char* bad :
         {"", "TEXT", "BLOB", "VARCHAR", "DECIMAL(18,2)", "DECIMAL(5,6)", "DECIMAL(0)", "CHAR(0)",
          "CHAR(3991)", "CHAR(5,2)", "INTEGER(5)", "DATE(3)", "DECIMAL(10,2) X", "LONG",
          "DECIMAL(10,", "CHAR(123456)", "SERIAL(1,2)"}) {
        SvType t;
        EXPECT_FALSE(svParseTypeName(bad, &t)) << bad;
    }
}

// Integers take the narrowest type that holds them. Up to 2147483647 that is INTEGER, up to 17
// digits DECIMAL(17), and 100000000000000000, with 18 digits, falls to DOUBLE. Texts and blobs get
// the full 3990 bytes whatever their own length, because later rows may be longer. NULL is
// described like a text.
TEST(ServerTypes, ExpressionValuesGiveTheirTypes) {
    struct Case {
        SqlValue v;
        i16 code, length, precision;
    } const cases[] = {
        {Int(2147483647), 0, 4, 10},
        {Int(-2147483648LL), 0, 4, 10},
        {Int(2147483648LL), 5, 11, 17},
        {Int(99999999999999999LL), 5, 11, 17},
        {Int(100000000000000000LL), 4, 8, 15},
        {Real(0.5), 4, 8, 15},
        {Text("x"), 3, 3990, 0},
        {Blob("x"), 1, 3990, 0},
        {SqlValue{}, 3, 3990, 0},
    };
    for (const Case& c : cases) {
        const SvType t = svTypeOfValue(c.v);
        EXPECT_EQ(t.code, c.code) << c.v.i;
        EXPECT_EQ(t.length, c.length) << c.v.i;
        EXPECT_EQ(t.precision, c.precision) << c.v.i;
    }
}

// Every kind of value into every type: the bytes, the value class, the code.
TEST(ServerTypes, CoercionTable) {
    // DECIMAL(5,2) leaves three digits before the point, so 123 fits and 1234 overflows with 5002.
    // Lost fraction digits only warn, and they are cut towards zero: 2.75 becomes 2, -2.75 becomes
    // -2 and -0.125 becomes -0.12. The double nearest to -0.1 counts as exactly -0.1 and gives no
    // warning.
    struct Case {
        const char* type;
        // Text is converted where its form allows it, with blanks around a number ignored, while a
        // blob is never read as a number, not even "1". A DATE or TIME takes its part of a full
        // timestamp text without a warning, and a TIMESTAMP given only a date gets midnight.
        SqlValue v;
        // Overflow is 5002 and a value of the wrong form 5003, but dates and times have codes of
        // their own: 8050 for text that is no date, 8052 for a day or month that does not exist,
        // 8054 for 13 o'clock PM and 8056 for hour 25.
        DrvCode rc;  // 0, a warning, or an error (then nothing is written)
        // CHAR is padded with blanks to its length, and trailing blanks never count as overflow,
        // so five bytes of "ab   " fit CHAR(3). An OID made from an integer has its highest byte
        // first, so 258 ends in 1, 2, whereas the integer columns use the machine's order.
        Bytes bytes;
    } const cases[] = {
        {"INTEGER", Int(7), 0, Raw<i32>(7)},
        {"INTEGER", Int(2147483648LL), 5002, {}},
        {"INTEGER", Int(-2147483648LL), 0, Raw<i32>(INT32_MIN)},
        {"INTEGER", Real(2.75), 63, Raw<i32>(2)},
        {"INTEGER", Real(-2.75), 63, Raw<i32>(-2)},
        {"INTEGER", Real(4.0), 0, Raw<i32>(4)},
        {"INTEGER", Real(1e30), 5002, {}},
        {"INTEGER", Text(" 12 "), 0, Raw<i32>(12)},
        {"INTEGER", Text("+1e3"), 0, Raw<i32>(1000)},
        {"INTEGER", Text("abc"), 5003, {}},
        {"INTEGER", Text(""), 5003, {}},
        {"INTEGER", Blob("1"), 5003, {}},
        {"SMALLINT", Int(-32768), 0, Raw<i16>(-32768)},
        {"SMALLINT", Int(40000), 5002, {}},
        {"SERIAL", Int(9), 0, Raw<i32>(9)},
        {"FLOAT", Int(3), 0, Raw<float>(3)},
        {"FLOAT", Real(1e39), 5002, {}},
        {"FLOAT", Text("2.5"), 0, Raw<float>(2.5f)},
        {"DOUBLE", Real(1e300), 0, Raw<double>(1e300)},
        {"DOUBLE", Text("-0.25"), 0, Raw<double>(-0.25)},
        {"DOUBLE", Text("0x10"), 5003, {}},
        {"DECIMAL(5,2)", Int(123), 0, Dec("123", 0, 5, 2)},
        {"DECIMAL(5,2)", Int(1234), 5002, {}},
        {"DECIMAL(5,2)", Real(12.5), 0, Dec("125", 1, 5, 2)},
        {"DECIMAL(5,2)", Real(1.005), 63, Dec("1", 0, 5, 2)},
        {"DECIMAL(5,2)", Real(-0.1), 0, Dec("-1", 1, 5, 2)},
        {"DECIMAL(5,2)", Text("-0.125"), 63, Dec("-12", 2, 5, 2)},
        {"DECIMAL(5,2)", Text(" 1.5E1 "), 0, Dec("15", 0, 5, 2)},
        {"DECIMAL(5,2)", Text("99999"), 5002, {}},
        {"DECIMAL(5,2)", Text("1.2.3"), 5003, {}},
        {"DECIMAL(17,0)", Text("12345678901234567"), 0, Dec("12345678901234567", 0, 17, 0)},
        {"MONEY", Int(-3), 0, Dec("-3", 0, 17, 2)},
        {"CHAR(3)", Text("ab"), 0, Str("ab ")},
        {"CHAR(3)", Text("ab   "), 0, Str("ab ")},
        {"CHAR(3)", Text("abcd"), 5002, {}},
        {"CHAR(3)", Int(12), 0, Str("12 ")},
        {"CHAR(4)", Real(0.5), 0, Str("0.5 ")},
        {"VARCHAR(3)", Text("ab"), 0, Str("ab")},
        {"VARCHAR(3)", Text("abc  "), 0, Str("abc")},
        {"VARCHAR(3)", Blob("xyz"), 0, Str("xyz")},
        {"BINARY(2)", Blob("\x0A\xFF"), 0, {0x0A, 0xFF}},
        {"BINARY(2)", Blob("abc"), 5002, {}},
        {"DATE", Text("1999-01-02"), 0, Day(1999, 1, 2)},
        {"DATE", Text("1999-01-02 10:20:30"), 0, Day(1999, 1, 2)},
        {"DATE", Text("1999-01-02T10:20:30"), 0, Day(1999, 1, 2)},
        {"DATE", Text("1999-1-2"), 0, Day(1999, 1, 2)},
        {"DATE", Text("02-jan-1999"), 0, Day(1999, 1, 2)},
        {"DATE", Text("1999-02-30"), 8052, {}},
        {"DATE", Text("garbage"), 8050, {}},
        {"DATE", Int(19990102), 5003, {}},
        {"TIME", Text("10:20:30"), 0, Time(10, 20, 30)},
        {"TIME", Text("10:20:30.12345"), 63, Time(10, 20, 30, 123000000)},
        {"TIME", Text("10:20:30.5"), 0, Time(10, 20, 30, 500000000)},
        {"TIME", Text("10:20:30 PM"), 0, Time(22, 20, 30)},
        {"TIME", Text("13:20:30 PM"), 8054, {}},
        {"TIME", Text("9:20 PM"), 0, Time(21, 20, 0)},
        {"TIME", Text("1999-01-02 10:20:30"), 0, Time(10, 20, 30)},
        {"TIME", Text("25:00:00"), 8056, {}},
        {"TIMESTAMP", Text("1999-01-02 10:20:30"), 0, Stamp(1999, 1, 2, 10, 20, 30)},
        {"TIMESTAMP", Text("1999-01-02T10:20:30"), 0, Stamp(1999, 1, 2, 10, 20, 30)},
        {"TIMESTAMP", Text("1999-01-02"), 0, Stamp(1999, 1, 2, 0, 0, 0)},
        {"TIMESTAMP", Text("1999-01-02 10:20:30.1234"), 63,
         Stamp(1999, 1, 2, 10, 20, 30, 123000000)},
        {"TIMESTAMP", Text("01/02/1999 10:20"), 0, Stamp(1999, 1, 2, 10, 20, 0)},
        {"TIMESTAMP", Text("1999-13-02 10:20:30"), 8052, {}},
        {"TIMESTAMP", Real(2451181.5), 5003, {}},
        {"OID", Blob("12345678"), 0, Str("12345678")},
        {"OID", Int(258), 0, {0, 0, 0, 0, 0, 0, 1, 2}},
        {"OID", Blob("123"), 5003, {}},
        {"LONG VARCHAR", Text("x"), 5379, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " <- " + std::to_string(c.v.kind) + " " +
                     std::to_string(c.v.i) + " " + std::to_string(c.v.d));
        const SvType t = Type(c.type);
        Bytes out = {0xEE};  // values are appended
        // The preset differs from the class expected below, so an encoder that forgets to set it
        // is noticed.
        u8 cls = 0xFF;
        EXPECT_EQ(svEncodeValue(t, c.v, &out, &cls), c.rc);
        // Comparison starts behind the byte that was already there. An encoder that cleared the
        // buffer first would come out one byte short, and a refused value must leave nothing
        // behind that byte.
        EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.bytes);
        // Codes up to 99 are success or warnings, for which a value was written. Above that the
        // class has no meaning and is not compared.
        if (c.rc <= 99) {
            EXPECT_EQ(cls, svValueClass(t));
        }
    }
    // NULL is class 15 without bytes, whatever the type.
    for (const char* type : {"INTEGER", "CHAR(3)", "TIMESTAMP", "LONG VARCHAR"}) {
        Bytes out;
        u8 cls = 0;
        // LONG VARCHAR refuses a text with 5379 but accepts NULL, so the check for NULL has to
        // come before the type is looked at.
        EXPECT_EQ(svEncodeValue(Type(type), SqlValue{}, &out, &cls), kOk);
        EXPECT_EQ(cls, kValueNull);
        EXPECT_TRUE(out.empty());
    }
}

// Parameter values arrive in the server's formats and reach SQLite as the
// numbers and texts its affinities expect.
TEST(ServerTypes, BindValues) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Both result columns read the same parameter. typeof shows the storage class that was really
    // bound, which the text alone would hide: 5 as an integer and "5" as a text look alike once
    // cast.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(?1), CAST(?1 AS TEXT)", -1, &st, nullptr),
              SQLITE_OK);
    u8 ts[kTimestampLen];
    // Five million nanoseconds are 5 milliseconds, which must appear as .005 with its leading
    // zeros.
    ASSERT_EQ(ts2dec(1999, 1, 2, 10, 20, 30, 5000000, ts), kOk);
    // The value's size selects the format within one code: an integer may have 2 or 4 bytes and a
    // float 4 or 8, and 3 bytes of integer are refused. A decimal states its own length, so filler
    // after it is ignored, but three bytes for a precision of 5 are too few. Its text keeps the
    // scale, as in 0.00, while a time shows its fraction only when there is one.
    struct Case {
        u16 code;
        Bytes value;
        DrvCode rc;
        const char* type;  // SQLite's typeof
        const char* text;
    } const cases[] = {
        {0, Raw<i16>(-5), 0, "integer", "-5"},
        {0, Raw<i32>(70000), 0, "integer", "70000"},
        {0, Bytes(3), 5003, "", ""},
        {4, Raw<float>(0.5f), 0, "real", "0.5"},
        {4, Raw<double>(-2.25), 0, "real", "-2.25"},
        {2, Str("ab "), 0, "text", "ab "},
        {3, {}, 0, "text", ""},
        {1, {1, 2}, 0, "blob", "\x01\x02"},
        {5, Dec("-1234", 2, 6, 2), 0, "text", "-12.34"},
        {5, Dec("0", 0, 5, 2), 0, "text", "0.00"},
        {5, {5, 2, 0x0A}, 5003, "", ""},
        {5,
         [] {  // a slot longer than its decimal
             Bytes b = Dec("-1234", 2, 6, 2);
             b.resize(12, 0xEE);
             return b;
         }(),
         0, "text", "-12.34"},
        {15, Raw<i32>(77), 0, "integer", "77"},
        {6, Bytes(8, 'o'), 0, "blob", "oooooooo"},
        {10, Str("long"), 0, "text", "long"},
        {11, {3}, 0, "blob", "\x03"},
        {9, Dec("700", 2, 17, 2), 0, "text", "7.00"},
        {8, Day(1999, 1, 2), 0, "text", "1999-01-02"},
        {12, Time(1, 2, 3), 0, "text", "01:02:03"},
        {12, Time(1, 2, 3, 500000000), 0, "text", "01:02:03.500"},
        {7, Bytes(ts, ts + kTimestampLen), 0, "text", "1999-01-02 10:20:30.005"},
        {13, {}, 0, "null", ""},
        {16, {}, 5379, "", ""},
        {0xFFFE, Bytes(24), 5379, "", ""},
        {99, {}, 5003, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " " << c.text);
        // SQLite refuses to bind to a statement that has been stepped and not reset, and a reset
        // keeps the old bindings. Clearing them as well stops one row's value from passing for the
        // next one's.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        ASSERT_EQ(svBindValue(st, 1, c.code, c.value.data(), static_cast<u32>(c.value.size())),
                  c.rc);
        // A refused value binds nothing worth running, and the type and text of those rows are
        // left blank.
        if (c.rc != kOk) continue;
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), c.type);
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        // The text pointer is null for the NULL row, and a std::string cannot be built from that.
        // The length is asked for after the text, as SQLite advises, because fetching the text may
        // convert the value.
        EXPECT_EQ(
            std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 1))),
            c.text);
    }
    // With the type its marker was described with, a value that converts
    // exactly is bound in its column's form, any other as it came.
    struct Described {
        // The integer 7 takes the column's form and becomes "7.00". For 1.005 the column would
        // keep only 1.00, so the double is bound unchanged, and "abc" for CHAR(2) likewise stays
        // whole.
        SvType type;
        u16 code;
        Bytes value;
        const char* sqlType;
        const char* text;
    } const described[] = {
        {Type("DECIMAL(6,2)"), 0, Raw<i32>(7), "text", "7.00"},
        {Type("DECIMAL(6,2)"), 4, Raw<double>(1.005), "real", "1.005"},  // would be cut
        {Type("DATE"), 3, Str("1999-01-02"), "text", "1999-01-02"},
        {Type("INTEGER"), 3, Str("12"), "integer", "12"},
        {Type("INTEGER"), 3, Str("x"), "text", "x"},  // not a number
        {Type("CHAR(2)"), 3, Str("abc"), "text", "abc"},
    };
    for (const Described& c : described) {
        SCOPED_TRACE(c.text);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        // A failed conversion to the described type is no error here: the value falls back to its
        // own form and the call still returns kOk. Without the last argument, as in the loop
        // above, no such conversion is asked for.
        ASSERT_EQ(
            svBindValue(st, 1, c.code, c.value.data(), static_cast<u32>(c.value.size()), &c.type),
            kOk);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), c.sqlType);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), c.text);
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// SQLITE_ERROR covers many failures, so there the message decides; elsewhere the extended result
// code does. This is why SQLITE_BUSY and SQLITE_BUSY_SNAPSHOT differ although their messages are
// the same. Three values for two columns give 6125 and three for four give 6126. A message without
// a code of its own becomes 6104 and is passed on whole, and a schema prefix is dropped, so
// main.T2 is reported as T2.
TEST(ServerTypes, SqliteFailuresMapToCatalogueCodes) {
    struct Case {
        int ext;
        const char* msg;
        DrvCode code;
        const char* arg;
    } const cases[] = {
        {SQLITE_ERROR, "near \"SELCT\": syntax error", 6002, "\"SELCT\""},
        {SQLITE_ERROR, "incomplete input", 6002, "end of statement"},
        {SQLITE_ERROR, "unrecognized token: \"'abc\"", 6002, "\"'abc\""},
        {SQLITE_ERROR, "no such table: main.T2", 6521, "T2"},
        {SQLITE_ERROR, "no such column: X", 6523, "X"},
        {SQLITE_ERROR, "table T already exists", 6520, ""},
        {SQLITE_ERROR, "index I already exists", 6524, ""},
        {SQLITE_ERROR, "no such index: I", 6525, "I"},
        {SQLITE_ERROR, "duplicate column name: A", 6526, "A"},
        {SQLITE_ERROR, "ambiguous column name: A", 6120, "A"},
        {SQLITE_ERROR, "no such function: F", 6534, "F"},
        {SQLITE_ERROR, "table T2 has 2 columns but 3 values were supplied", 6125, ""},
        {SQLITE_ERROR, "table T4 has 4 columns but 3 values were supplied", 6126, ""},
        {SQLITE_ERROR, "3 values for 4 columns", 6126, ""},
        {SQLITE_ERROR, "misuse of aggregate: max()", 6104, "misuse of aggregate: max()"},
        {SQLITE_BUSY, "database is locked", 1102, ""},
        {SQLITE_BUSY_SNAPSHOT, "database is locked", 11421, ""},
        {SQLITE_LOCKED, "database table is locked", 1102, ""},
        {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: T.K", 401, "T.K"},
        {SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: T.K", 401, "T.K"},
        {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: T.K", 6107, ""},
        {SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", 409, ""},
        {SQLITE_TOOBIG, "string or blob too big", 6137, ""},
        {SQLITE_NOMEM, "out of memory", 10105, ""},
        {SQLITE_READONLY, "attempt to write a readonly database", 965, ""},
        {SQLITE_IOERR_WRITE, "disk I/O error", 6104, "disk I/O error"},
    };
    for (const Case& c : cases) {
        const SqlFailure f = svMapSqliteError(c.ext, c.msg);
        EXPECT_EQ(f.code, c.code) << c.msg;
        EXPECT_EQ(f.arg, c.arg) << c.msg;
    }
}

// Question marks inside strings, quoted names and comments are not markers, and a doubled quote
// does not end its string.
TEST(ServerTypes, MarkerOffsets) {
    const std::string sql =
        "SELECT ?, '?''?', \"a?\", [b?], `c?` -- ?\n, /* ? */ :a, @b, $c, ?12 FROM T WHERE x=?";
    const std::vector<u32> at = svMarkerOffsets(sql);
    std::vector<std::string> got;
    // Three characters are enough to tell the markers apart. substr stops at the end of the text,
    // so the last one yields a single character.
    for (u32 i : at) got.push_back(sql.substr(i, 3));
    EXPECT_EQ(got, (std::vector<std::string>{"?, ", ":a,", "@b,", "$c,", "?12", "?"}));
    // An unclosed comment runs to the end of the statement and hides the marker in it.
    EXPECT_TRUE(svMarkerOffsets("SELECT ':x', 1 /* unclosed ?").empty());
}

// The cursor over a real statement: blocks within the room, a warning ends
// its block, a failing row comes after the rows before it, forward reading
// releases rows.
class Cursor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // The table is made directly in SQLite, so its decimal column has numeric affinity: 2.25
        // is stored as a number and 'bad' stays a text. Against DECIMAL(5,1), row 2 therefore
        // loses a digit and row 4 cannot be converted, while the other rows are exact.
        ASSERT_EQ(sqlite3_exec(db_,
                               "CREATE TABLE T (K INTEGER, D DECIMAL(5,1));"
                               "INSERT INTO T VALUES (1, 1.5), (2, 2.25), (3, 3.5), (4, 'bad'),"
                               " (5, 5.5);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT K, D FROM T ORDER BY K", -1, &st_, nullptr),
                  SQLITE_OK);
        types_ = {Type("INTEGER"), Type("DECIMAL(5,1)")};
    }
    // The cursor reads from the statement and the statement belongs to the connection, so they are
    // released in that order.
    void TearDown() override {
        c_.close();
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    // The first column of each row of b.
    std::vector<i32> keys(const RowBlock& b) {
        // The block's head is delivered twice, on its own and as the first four bytes of the data.
        // That is why the rooms in these tests count 8 bytes before the first row.
        EXPECT_EQ(b.head, Bytes(b.data.begin(), b.data.begin() + 4));
        EXPECT_EQ(CheckPfhData(b.data.data(), static_cast<u32>(b.data.size())), kOk);
        std::vector<i32> k;
        u32 at = 4;
        for (u16 r = 0; r < b.rows; r++) {
            i32 v;
            // A row's two 16-bit offsets come first, so the key starts 4 bytes in. Rows are 14
            // bytes long, which leaves some keys unaligned for an i32, hence the copy.
            std::memcpy(&v, b.data.data() + at + 4, 4);
            k.push_back(v);
            // The second column's offset also marks where the row ends. Here that is 4 + 4 + 5 =
            // 13, and rows start at even positions, so the next one is 14 bytes further on.
            const u32 end = OffsetEnd(DecodeU16(b.data.data() + at + 2));
            at += end + end % 2;
        }
        // The walk must end exactly at the end of the data, so a wrong row count or stray bytes
        // after the last row are caught.
        EXPECT_EQ(at, b.data.size());
        return k;
    }
    // Both handles start as null because TearDown runs even when SetUp fails halfway, and SQLite
    // accepts null when finalizing and closing.
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::vector<SvType> types_;
    SqlCursor c_;
};

TEST_F(Cursor, BlocksWarningsFailuresAndRelease) {
    c_.open(st_, &types_, false);
    // A row: 4 bytes of offsets, an i32, a 5-byte decimal, a pad byte: 14.
    RowBlock b;
    // Two rows would need 36 bytes and the room is 35, so only the first is sent. The block then
    // takes 22 bytes in all.
    EXPECT_EQ(c_.nextBlock(8 + 14 + 13, &b), kOk);
    EXPECT_EQ(keys(b), std::vector<i32>{1});
    EXPECT_EQ(b.data.size() + b.head.size(), 8u + 14u);
    // 2.25 loses a digit: its block carries the warning.  Row 4 fails: the
    // rows before it come first.
    EXPECT_EQ(c_.nextBlock(8192, &b), kDataCvtTruncated);
    EXPECT_EQ(keys(b), (std::vector<i32>{2, 3}));
    EXPECT_EQ(c_.nextBlock(8192, &b), 5003);
    EXPECT_EQ(c_.failureText(), "row 4, column 2 D: 'bad'");
    // Only the rows before the failing one are counted.
    EXPECT_EQ(c_.count(), 3u);
    // Scrolling back works while nothing was released; a block that fills
    // the room exactly.
    ASSERT_EQ(c_.seek(0), kOk);
    // The warning belongs to row 2 and not to the first reading of it, so sending that row again
    // reports it again.
    EXPECT_EQ(c_.nextBlock(8 + 2 * 14, &b), kDataCvtTruncated);
    EXPECT_EQ(keys(b), (std::vector<i32>{1, 2}));
    // Read forward only: a row too large for the room stays; sent rows go.
    c_.forwardOnly();
    // One row needs 22 bytes and the room is 21. The refusal does not move the cursor, so the next
    // call with enough room delivers that same row 3.
    EXPECT_EQ(c_.nextBlock(8 + 13, &b), kRecordTooBig);
    EXPECT_EQ(c_.nextBlock(8192, &b), kOk);
    EXPECT_EQ(keys(b), std::vector<i32>{3});
    // Rows 1 and 2 were released once reading became forward only, so there is nothing left to
    // scroll back to. The refused seek leaves the position alone, and the next block meets the
    // failing row again.
    EXPECT_EQ(c_.seek(0), kInvCursorPos);
    EXPECT_EQ(c_.nextBlock(8192, &b), 5003);
    // After the end of a result without failures: 41.
    sqlite3_stmt* two = nullptr;
    // This result contains no bad row. The constant 1.5 fits DECIMAL(5,1) exactly, so the first
    // block comes without a warning and the next call reports the end.
    ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT K, 1.5 FROM T WHERE K < 3", -1, &two, nullptr),
              SQLITE_OK);
    SqlCursor c;
    c.open(two, &types_, false);
    EXPECT_EQ(c.nextBlock(8192, &b), kOk);
    EXPECT_EQ(keys(b), (std::vector<i32>{1, 2}));
    EXPECT_EQ(c.nextBlock(8192, &b), kNoMoreRec);
    c.close();
    sqlite3_finalize(two);
}

// Rows read ahead between blocks change no block: the same requests (rooms
// large and small, a warning, a failing row, a scroll back, forward-only
// release) give the same blocks, codes and failure text with and without
// reading ahead after each block.
TEST_F(Cursor, ReadingAheadChangesNoBlock) {
    struct Step {
        int seekTo;  // -1: none
        bool forward;
        u32 room;
    };
    // The steps send row 1, row 2 with its warning, then row 3, scroll back for rows 1 and 2, meet
    // a room one byte too small, and send row 3 again. The last two requests come after it, where
    // row 4 fails.
    const Step steps[] = {{-1, false, 8 + 14 + 13}, {-1, false, 8 + 14}, {-1, false, 8192},
                          {0, false, 8 + 2 * 14},   {-1, true, 8 + 13},  {-1, true, 8192},
                          {-1, true, 8192},         {-1, true, 8192}};
    // Both runs use the same cursor and statement, so open has to start again from the first row
    // and forget the forward-only reading and released rows of the run before.
    auto script = [&](bool ahead) {
        std::vector<std::string> seen;
        c_.open(st_, &types_, false);
        for (const Step& s : steps) {
            if (s.seekTo >= 0) seen.push_back("seek " + std::to_string(c_.seek(u64(s.seekTo))));
            if (s.forward) c_.forwardOnly();
            RowBlock b;
            const DrvCode rc = c_.nextBlock(s.room, &b);
            // The data is copied by its iterators, not as a C string, so zero bytes inside a block
            // take part in the comparison.
            seen.push_back(std::to_string(rc) + " " + std::string(b.data.begin(), b.data.end()) +
                           " " + c_.failureText());
            // A refused request may leave the block without rows. Asking for at least two keeps
            // the reading ahead going there too, so it also runs into the failing row early.
            if (ahead) c_.readAhead(std::max<u32>(b.rows, 2), 8192);
        }
        seen.push_back("count " + std::to_string(c_.count()));
        return seen;
    };
    EXPECT_EQ(script(true), script(false));
}

}  // namespace
