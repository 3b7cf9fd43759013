// Tests of the ODBC escapes and the date and time literals of qvserver's
// statement translator (the text SQLite is given, the refusals), and of the
// escape functions on an in-memory database: their edges (NULLs, positions
// out of range, the calendar of the day numbers, month ends), and the codes
// of arguments that are no dates.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

#include "svfunc.h"
#include "svsql.h"
#include "svxlate.h"

using namespace qv;

namespace {

// Only text is compared here; nothing is run. Literals come out in one padded form: '9:05 PM'
// becomes '21:05:00', the fraction in '10:20:30.5' becomes .500, and a timestamp with only a date
// gets midnight. Rewriting depends on context: a bare CURRENT_TIMESTAMP becomes a call, but
// t.current_timestamp is a column and stays, as does brace text inside quotes. x'0aff' is already
// a SQLite literal, so it keeps its lower case, while '0aff'X is rebuilt as X'0AFF'.
TEST(ServerEscapes, LiteralsAndEscapesBecomeSqlite) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"SELECT {d '1999-01-02'}, '1999-1-2'D, DATE '02-jan-1999', date '1999/01/02'",
         "SELECT '1999-01-02', '1999-01-02', '1999-01-02', '1999-01-02'"},
        {"SELECT {t '9:05 PM'}, '10:20'T, TIME '10:20:30.5'",
         "SELECT '21:05:00', '10:20:00', '10:20:30.500'"},
        {"SELECT {ts '1999-01-02 10:20:30'}, '1999-01-02 10:20'TS, TIMESTAMP '1999-01-02'",
         "SELECT '1999-01-02 10:20:30', '1999-01-02 10:20:00', '1999-01-02 00:00:00'"},
        {"SELECT {x '0aFF'}, '0aff'X, x'0aff'", "SELECT X'0AFF', X'0AFF', x'0aff'"},
        {"SELECT {fn UCASE({fn LCASE('A')})}, {FN Length('a ')} FROM t",
         "SELECT qv_fn_ucase(qv_fn_lcase('A')), qv_fn_length('a ') FROM t"},
        {"SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {d '1999-01-02'})}",
         "SELECT qv_fn_timestampadd('SQL_TSI_DAY', 1, '1999-01-02')"},
        {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}",
         "SELECT * FROM  a LEFT OUTER JOIN b ON a.k = b.k"},
        {"SELECT * FROM t WHERE v LIKE 'a\\_%' {escape '\\'}",
         "SELECT * FROM t WHERE v LIKE 'a\\_%' ESCAPE '\\'"},
        {"SELECT CURRENT_DATE, CURRENT_TIME, t.current_timestamp, CURRENT_TIMESTAMP FROM t",
         "SELECT (qv_fn_curdate()), (qv_fn_curtime()), t.current_timestamp, (qv_fn_now()) FROM t"},
        {"CREATE TABLE t (d DATE DEFAULT CURRENT_DATE, e DATE DEFAULT DATE '2001-2-3')",
         "CREATE TABLE t (d DATE DEFAULT (qv_fn_curdate()), e DATE DEFAULT '2001-02-03')"},
        {"SELECT SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s FROM 2), TRIM(LEADING 'x' FROM s), "
         "TRIM(TRAILING FROM s), TRIM(s) FROM t",
         "SELECT SUBSTRING(s , 2 , 3), SUBSTRING(s , 2), qv_trim('L', 'x' , s), qv_trim('T', ' ', "
         "s), TRIM(s) FROM t"},
        {"SELECT '{fn x}', \"{d\" FROM t", "SELECT '{fn x}', \"{d\" FROM t"},
    };
    for (const auto& c : cases) {
        const SqlTranslation t = svTranslate(c.in);
        // The checks do not stop the loop, so one run reports each failing case, and the refusal's
        // argument is printed to show what the translator objected to.
        EXPECT_EQ(t.code, 0) << c.in << ": " << t.arg;
        EXPECT_EQ(t.text, c.out) << c.in;
    }
}

// The same bad date gives different codes by its form: DATE '2001-02-30' is 8052 with the literal
// as argument, {d '2001-02-30'} is 8050. 1752-09-05 is refused because it falls in the gap of the
// calendar change, where 2 September is followed by 14 September. CONVERT is refused with 6534,
// just like an unknown function name.
TEST(ServerEscapes, BadLiteralsAndEscapesAreRefused) {
    struct Case {
        const char* in;
        DrvCode code;
        // A null pointer means the argument is not compared, whereas "" demands that it be empty.
        const char* arg;
    } const cases[] = {
        {"SELECT DATE '2001-02-30'", 8052, "2001-02-30"},
        {"SELECT DATE '1752-09-05'", 8052, "1752-09-05"},
        {"SELECT TIME '24:00:01'", 8056, "24:00:01"},
        {"SELECT TIMESTAMP 'soon'", 8050, "soon"},
        {"SELECT {d '2001-02-30'}", 8050, nullptr},
        {"SELECT {fn NOSUCH(1)}", 6534, "NOSUCH"},
        {"SELECT {fn CONVERT(1, SQL_CHAR)}", 6534, "CONVERT"},
        {"SELECT {fn UCASE('a')", 6014, ""},
        {"SELECT {fn 1}", 6002, "\"{fn\""},
        {"{call proc(1)}", 5379, "procedures"},
        {"{? = call proc(1)}", 5379, "procedures"},
    };
    for (const auto& c : cases) {
        const SqlTranslation t = svTranslate(c.in);
        EXPECT_EQ(t.code, c.code) << c.in;
        if (c.arg != nullptr) {
            EXPECT_EQ(t.arg, c.arg) << c.in;
        }
    }
}

// The escape functions on a connection of their own.
class Functions : public ::testing::Test {
  protected:
    // Runs before each test, so each one gets an empty database of its own. A failed ASSERT here
    // skips the test body.
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // These two values come back through {fn USER()} and {fn DATABASE()}, which the last case
        // of Edges expects as u1@DB1.
        ctx_.user = "u1";
        ctx_.database = "DB1";
        ASSERT_EQ(svRegisterFunctions(db_, &ctx_), SQLITE_OK);
    }
    // Also runs when SetUp failed; sqlite3_close accepts a null handle. It refuses to close while
    // statements are open, so eval has to finalize its own.
    void TearDown() override { sqlite3_close(db_); }
    // The value of the translated expression as text ("NULL" for NULL), or
    // "error CODE ARG".
    std::string eval(const std::string& expr) {
        // Going through the translator lets the cases use ODBC syntax; only the first column of
        // the single row is read.
        const SqlTranslation t = svTranslate("SELECT " + expr);
        // The separate "translate" prefix keeps a refusal by the translator apart from an error
        // raised by SQLite, so a case expecting "error 8052 ..." also proves that the translation
        // succeeded.
        if (t.code != kOk) return "translate " + std::to_string(t.code);
        sqlite3_stmt* st = nullptr;
        std::string out;
        // The step runs only if the prepare succeeded; a failure of either one ends in the else
        // branch.
        if (sqlite3_prepare_v2(db_, t.text.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            // SQLite returns a null pointer for an SQL NULL. The text belongs to the statement, so
            // it is copied into out before the finalize below.
            const unsigned char* v = sqlite3_column_text(st, 0);
            out = v ? reinterpret_cast<const char*>(v) : "NULL";
        } else {
            // Code and message are read from the connection at once, before another call on it can
            // replace them.
            const SqlFailure f =
                svMapSqliteError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
            out = "error " + std::to_string(f.code) + " " + f.arg;
        }
        // Reached on both paths; after a failed prepare st is null, which sqlite3_finalize
        // ignores.
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db_ = nullptr;
    // Registered by address; as a member of the fixture it is destroyed only after TearDown has
    // closed the connection.
    SqlFuncContext ctx_;
};

// SUBSTRING from 0 for 3 covers positions 0, 1 and 2, of which only 1 and 2 exist, hence "ab".
// INSERT at 4 in 'abc' appends, while 5 leaves a gap and gives NULL. ROUND takes halves away from
// zero: -1250 to hundreds is -1300. 1752 still counts 366 days in DAYOFYEAR, yet TIMESTAMPDIFF
// from 2 to 14 September is 1, since the dropped days count only in day arithmetic. Differences
// count whole units: 2000-02-29 to 2001-02-28 is 0 years.
TEST_F(Functions, Edges) {
    struct Case {
        const char* expr;
        // Compared as text, so the number's type shows: CEILING(-1.5) stays a real and reads
        // "-1.0", while FLOOR(3) stays an integer and reads "3". Errors carry the code that
        // svMapSqliteError finds plus its argument, as in "error 5002 ABS" for the smallest 64-bit
        // integer, whose absolute value does not fit.
        const char* want;
    } const cases[] = {
        {"{fn UCASE(NULL)}", "NULL"},
        {"{fn CONCAT(NULL, 'b')}", "b"},
        {"{fn CONCAT(NULL, NULL)}", "NULL"},
        {"{fn LEFT('abc', 9)}", "abc"},
        {"{fn LEFT('abc', -1)}", "NULL"},
        {"{fn RIGHT('abc', 0)}", ""},
        {"{fn SUBSTRING('abcdef', 0, 3)}", "ab"},
        {"{fn SUBSTRING('abcdef', 5, 9)}", "ef"},
        {"{fn SUBSTRING('abcdef', 9, 1)}", ""},
        {"{fn INSERT('abc', 4, 0, 'de')}", "abcde"},
        {"{fn INSERT('abc', 5, 0, 'de')}", "NULL"},
        {"{fn INSERT('abc', 2, 9, 'X')}", "aX"},
        {"{fn LOCATE('z', 'abc')}", "0"},
        {"{fn LENGTH('   ')}", "0"},
        {"{fn REPLACE('aaa', '', 'b')}", "aaa"},
        {"{fn REPEAT('ab', 0)}", ""},
        {"{fn ASCII('')}", "NULL"},
        {"{fn CHAR(256)}", "NULL"},
        {"{fn DIFFERENCE('Smith', 'Smyth')}", "4"},
        {"{fn DIFFERENCE('Smith', 'Jones')}", "2"},
        {"{fn MOD(7, 0)}", "NULL"},
        {"{fn MOD(7.5, 2)}", "1.5"},
        {"{fn ROUND(-1250, -2)}", "-1300"},
        {"{fn ROUND(-2.5, 0)}", "-3.0"},
        {"{fn SQRT(-1)}", "NULL"},
        {"{fn LOG(0)}", "NULL"},
        {"{fn ABS(CAST('-9223372036854775808' AS INTEGER))}", "error 5002 ABS"},
        {"{fn CEILING(-1.5)}", "-1.0"},
        {"{fn FLOOR(3)}", "3"},
        {"{fn RAND(5)} = {fn RAND(5)}", "1"},
        {"{fn DAYOFWEEK('0001-01-01')}", "7"},  // a Saturday in the Julian calendar
        {"{fn DAYOFYEAR('1752-12-31')}", "366"},
        {"{fn WEEK('2001-12-31')}", "53"},
        {"{fn MONTH('2001-02-30')}", "error 8052 '2001-02-30'"},
        {"{fn YEAR('10:20:30')}", "error 5003 '10:20:30'"},
        {"{fn HOUR('2001-02-03')}", "0"},
        {"{fn TIMESTAMPADD(SQL_TSI_MONTH, 1, '2000-01-31')}", "2000-02-29 00:00:00"},
        {"{fn TIMESTAMPADD(SQL_TSI_DAY, 1, '1752-09-02')}", "1752-09-14 00:00:00"},
        {"{fn TIMESTAMPADD(SQL_TSI_YEAR, 1, '9999-01-01')}", "error 8052 TIMESTAMPADD"},
        {"{fn TIMESTAMPADD(SQL_TSI_CENTURY, 1, '2001-01-01')}", "error 8060 SQL_TSI_CENTURY"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_MONTH, '2001-03-31', '2001-02-28')}", "-1"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_YEAR, '2000-02-29', '2001-02-28')}", "0"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_DAY, '1752-09-02', '1752-09-14')}", "1"},
        {"{fn TIMESTAMPDIFF(SQL_TSI_SECOND, '10:00:00', '09:59:00')}", "-60"},
        {"{fn USER()} || '@' || {fn DATABASE()}", "u1@DB1"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

}  // namespace
