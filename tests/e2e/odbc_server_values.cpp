// odbc_server_values.cpp - the values qvserver keeps, through the exported
// entry points as an ODBC application sees them: every column type given
// accepted and refused literals (the value read back, or the SQLSTATE and
// code of the refusal with nothing stored), and a database file written by an
// older server with values its columns cannot hold (each answers for itself
// when its row is fetched; writes into it are checked).
#include <sqlite3.h>

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "odbcapi.h"
#include "support/files.h"
#include "support/qvserver.h"

namespace {

using qvtest::QvServer;
using qvtest::UseConfig;

// Checks what the server stores, refuses and describes, as seen through ODBC. The fixture starts a
// server, lets a derived fixture prepare the database file, connects, and keeps a single statement
// that its helpers share. The helpers turn results and diagnostics into short strings, so most
// tests are tables of SQL and expected text. Since the statement is shared, a helper that runs SQL
// closes the result of the one before, and a diagnostic must be read before the next call on the
// statement.
constexpr const char kDsn[] = "VALUES";

// The pointer is good as long as the string lives. A temporary lives to the end of the full
// expression, so passing one straight into an ODBC call works, but the pointer must not be kept.
SQLCHAR* Sql(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// An ODBC 3 connection to a server of the test's own, with one statement.
class Values : public ::testing::Test {
  protected:
    // The steps depend on each other: the server must run before its configuration can be written,
    // and the configuration must be in use before SQLConnect looks up the name.
    void SetUp() override {
        ASSERT_TRUE(srv_.ok());
        before();
        use_ =
            std::make_unique<UseConfig>(srv_.writeConfig(kDsn, "DB_USRID=test\nDB_PASWD=secret\n"));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // Has to come before the connection is allocated. It also selects the ODBC 3 SQLSTATEs,
        // such as HY000, that the tests compare with.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        const SQLRETURN rc = SQLConnect(dbc_, Sql(kDsn), SQL_NTS, nullptr, 0, nullptr, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
    }
    // GoogleTest calls this even when an ASSERT in SetUp failed, so some handles may still be
    // null; hence the checks. Statement, connection and environment go in that order, children
    // first.
    void TearDown() override {
        if (st_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, st_);
        if (dbc_ != SQL_NULL_HDBC) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // Runs before the connect (the database file is there, unused).
    virtual void before() {}

    // "SQLSTATE native: message" of the first diagnostic of h.
    static std::string diag(SQLSMALLINT kind, SQLHANDLE h) {
        SQLCHAR state[6] = {};
        SQLCHAR msg[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(kind, h, 1, state, &native, msg, sizeof msg, &len))) {
            return "";
        }
        return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + ": " +
               reinterpret_cast<char*>(msg);
    }
    std::string diag() const { return diag(SQL_HANDLE_STMT, st_); }

    // An open cursor would make the next execution fail, so the old result is closed first. The
    // new one is left open for the caller to describe or fetch.
    SQLRETURN exec(const std::string& sql) {
        SQLFreeStmt(st_, SQL_CLOSE);
        return SQLExecDirect(st_, Sql(sql), SQL_NTS);
    }
    // Runs sql, expecting success.
    void ok(const std::string& sql) {
        const SQLRETURN rc = exec(sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << ": " << diag();
    }
    // Column col of the current row as text ("NULL" for a null value).
    std::string text(SQLUSMALLINT col) {
        char buf[256] = {};
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(st_, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (!SQL_SUCCEEDED(rc)) return "error " + diag();
        return ind == SQL_NULL_DATA ? "NULL" : std::string(buf);
    }
    // Column col of the current row as a double, written the shortest way.
    std::string real(SQLUSMALLINT col) {
        double d = 0;
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(st_, col, SQL_C_DOUBLE, &d, 0, &ind)))
            return "error " + diag();
        char b[40];
        std::snprintf(b, sizeof b, "%.15g", d);
        return b;
    }
    // The first column of every row of sql, as text, joined by '|'.
    std::string column(const std::string& sql, bool asReal = false) {
        if (!SQL_SUCCEEDED(exec(sql))) return "error " + diag();
        std::string out;
        SQLRETURN rc;
        // The loop ends at the end of the rows or at a failure; rc is kept to tell them apart.
        while (SQL_SUCCEEDED(rc = SQLFetch(st_))) {
            out += (out.empty() ? "" : "|") + (asReal ? real(1) : text(1));
        }
        // The rows read before the failure stay in the result: a bad second row gives "1 error
        // 22007 8052: ...".
        if (rc != SQL_NO_DATA) out += " error " + diag();
        return out;
    }

    // Declared before use_, so that it is destroyed after it.
    QvServer srv_;
    // A pointer, because the object can be made only once the server has written its configuration
    // in SetUp.
    std::unique_ptr<UseConfig> use_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
};

// Goes through literals column by column, with values on both sides of a limit where there is one:
// 2147483647 fits an INTEGER and 2147483648 does not. DECIMAL(17,4) leaves 13 digits before the
// point, so 12345678901234.5 with its 14 is refused, and 1e39 is beyond a single-precision FLOAT.
// Surplus blanks may be dropped from a CHAR(5), surplus letters may not. 5 September 1752 is
// refused because the British calendar skipped from the 2nd to the 14th of that month.
TEST_F(Values, EveryTypeKeepsWhatFitsAndRefusesTheRest) {
    ok("CREATE TABLE T (I INTEGER, S SMALLINT, F FLOAT, D DOUBLE, N DECIMAL(17,4), M MONEY, "
       "C CHAR(5), V VARCHAR(5), B BINARY(2), DT DATE, TM TIME, TS TIMESTAMP)");
    struct Case {
        const char* column;
        const char* literal;
        const char* read;  // the value read back; for a refusal "SQLSTATE native"
    } const cases[] = {
        {"I", "2147483647", "2147483647"},
        {"I", "'-12'", "-12"},
        {"I", "2147483648", "HY019 5002"},
        {"I", "'abc'", "22018 5003"},
        {"S", "-32768", "-32768"},
        {"S", "32768", "HY019 5002"},
        {"F", "'2.5'", "2.5"},
        {"F", "1e39", "HY019 5002"},
        {"D", "-0.25", "-0.25"},
        {"N", "'12345.6'", "12345.6000"},
        {"N", "12345678901234.5", "HY019 5002"},
        {"N", "'1.2.3'", "22018 5003"},
        {"M", "-3", "-3.00"},
        {"C", "'abc'", "abc  "},
        {"C", "'abcdefg'", "HY019 5002"},
        {"C", "'abcde   '", "abcde"},
        {"V", "12345", "12345"},
        {"V", "123456", "HY019 5002"},
        {"B", "x'0AFF'", "0aff"},
        {"B", "x'0AFF00'", "HY019 5002"},
        {"DT", "'2001-2-3'", "2001-02-03"},
        {"DT", "'03-feb-2001'", "2001-02-03"},
        {"DT", "'2001-02-30'", "22007 8052"},
        {"DT", "'1752-09-05'", "22007 8052"},
        {"DT", "'Feb 3'", "22007 8050"},
        {"DT", "20010203", "22018 5003"},
        {"TM", "'24:00:00'", "24:00:00"},
        {"TM", "'9:05 PM'", "21:05:00"},
        {"TM", "'24:00:01'", "22007 8056"},
        {"TS", "'2001-02-03 04:05:06'", "2001-02-03 04:05:06"},
        {"TS", "'2001-02-29 00:00:00'", "22007 8052"},
    };
    for (const Case& c : cases) {
        const std::string insert =
            std::string("INSERT INTO T (") + c.column + ") VALUES (" + c.literal + ")";
        SCOPED_TRACE(insert);
        // Empties the table for each case, so the SELECT finds one row and the count after a
        // refusal must be 0.
        ok("DELETE FROM T");
        const SQLRETURN rc = exec(insert);
        // The two floating columns are read as doubles, the others as text.
        const bool real = c.column == std::string("F") || c.column == std::string("D");
        // On success the value is read back; on failure the diagnostic is cut at its first colon,
        // leaving "SQLSTATE native". Either way one string is compared with c.read.
        const std::string got = SQL_SUCCEEDED(rc)
                                    ? column(std::string("SELECT ") + c.column + " FROM T", real)
                                    : diag().substr(0, diag().find(':'));
        EXPECT_EQ(got, c.read) << diag();
        if (!SQL_SUCCEEDED(rc)) {
            // A refused literal must leave no row behind, not even one with a NULL in the column.
            EXPECT_EQ(column("SELECT COUNT(*) FROM T"), "0");
        }
    }
    // A value cut to fit is stored cut, with a warning.
    ok("INSERT INTO T (I) VALUES (1)");
    // Scale 4 keeps 1.2345 of 1.23456. Losing fraction digits is a warning, where losing digits
    // before the point is an error.
    EXPECT_EQ(exec("UPDATE T SET N = '1.23456'"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag().substr(0, 9), "01004 63:") << diag();
    EXPECT_EQ(column("SELECT N FROM T"), "1.2345");
}

// Wrong declarations must fail at CREATE TABLE, before a value is stored. Valid ones must come
// back from SQLDescribeCol as declared, straight from the table as well as through a view.
TEST_F(Values, TypesAreCheckedAtCreateAndDescribeTheirColumns) {
    struct Case {
        const char* column;
        const char* refusal;  // "SQLSTATE native"
    } const refused[] = {
        {"N DECIMAL(18,4)", "HY000 6529"}, {"N DECIMAL(4,5)", "HY000 6530"},
        {"C CHAR(3991)", "HY000 6527"},    {"V VARCHAR", "HY000 6551"},
        {"X TEXT", "HY000 6551"},          {"X", "HY000 6551"},
    };
    for (const Case& c : refused) {
        // The table X can be used for each case because none of these statements may succeed.
        EXPECT_EQ(exec(std::string("CREATE TABLE X (K INTEGER, ") + c.column + ")"), SQL_ERROR)
            << c.column;
        EXPECT_EQ(diag().substr(0, 10), c.refusal) << c.column;
    }
    // A column is described by its declared type, with rows or without.
    ok("CREATE TABLE Y (N DECIMAL(17,4), M MONEY, V VARCHAR(7))");
    ok("CREATE VIEW W AS SELECT N, M, V FROM Y");
    // The order matters: the table and the view are described while empty, then a row goes in, and
    // the same query is described again. A description taken from the values would differ between
    // the two.
    for (const char* sql : {"SELECT N, M, V FROM Y", "SELECT * FROM W",
                            "INSERT INTO Y VALUES "
                            "(1, 2, 'x')",
                            "SELECT N, M, V FROM Y"}) {
        ok(sql);
        // An INSERT has no result columns to describe.
        if (sql[0] == 'I') continue;
        struct Want {
            SQLSMALLINT type;
            SQLULEN size;
            // Digits after the decimal point: 4 for the DECIMAL, 0 for the other two.
            SQLSMALLINT digits;
        } const want[] = {{SQL_DECIMAL, 17, 4},
                          {SQL_BINARY, 11, 0},  // the driver gives MONEY as bytes of its length
                          {SQL_VARCHAR, 7, 0}};
        // Columns count from 1, the array from 0.
        for (SQLUSMALLINT c = 1; c <= 3; c++) {
            SQLCHAR name[32];
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(st_, c, name, sizeof name, &nameLen, &type, &size, &digits,
                                     &nullable),
                      SQL_SUCCESS);
            EXPECT_EQ(type, want[c - 1].type) << sql << " " << c;
            EXPECT_EQ(size, want[c - 1].size) << sql << " " << c;
            EXPECT_EQ(digits, want[c - 1].digits) << sql << " " << c;
        }
    }
}

// Follows the generated numbers through single and multiple inserts, given values, a start value
// and the end of the range. It then checks how the column is described and which declarations are
// refused.
TEST_F(Values, SerialNumbersTheRowsGivenNoValue) {
    ok("CREATE TABLE S (ID SERIAL NOT NULL PRIMARY KEY, V INTEGER)");
    ok("INSERT INTO S (V) VALUES (1)");
    ok("INSERT INTO S (V) VALUES (2), (3)");
    ok("INSERT INTO S VALUES (10, 4)");  // a value given is kept
    ok("INSERT INTO S (V) VALUES (5)");
    ok("INSERT INTO S (V) SELECT V + 10 FROM S WHERE V <= 2 ORDER BY V");
    // The first three rows get 1 to 3. The given 10 moves the counter, so the next row gets 11,
    // and the two rows copied by INSERT ... SELECT, with V 11 and 12, get 12 and 13.
    EXPECT_EQ(column("SELECT ID FROM S ORDER BY V"), "1|2|3|10|11|12|13");
    // 3 was generated above, so giving it again violates the primary key.
    EXPECT_EQ(exec("INSERT INTO S VALUES (3, 9)"), SQL_ERROR);  // the key is unique
    // Without NOT NULL a NULL given is no value; an update to NULL is refused.
    ok("CREATE TABLE S2 (ID SERIAL(100), V INTEGER)");
    ok("INSERT INTO S2 VALUES (NULL, 1)");
    ok("INSERT INTO S2 (V) VALUES (2)");
    // SERIAL(100) starts at 100, and the row given NULL was numbered just like the one that left
    // the column out.
    EXPECT_EQ(column("SELECT ID FROM S2 ORDER BY V"), "100|101");
    EXPECT_EQ(exec("UPDATE S2 SET ID = NULL WHERE V = 1"), SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 10), "s1000 6561") << diag();
    // Unlike NULL, a number is accepted by an update.
    ok("UPDATE S2 SET ID = 7 WHERE V = 1");
    EXPECT_EQ(column("SELECT ID FROM S2 ORDER BY V"), "7|101");
    // Numbers beyond the type's range are refused.
    ok("CREATE TABLE S3 (ID SERIAL(2147483647), V INTEGER)");
    ok("INSERT INTO S3 (V) VALUES (1)");
    // The first row took the largest INTEGER, 2147483647; the next number would not fit the type
    // and must be refused, not wrapped round.
    EXPECT_EQ(exec("INSERT INTO S3 (V) VALUES (2)"), SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 10), "HY019 5002") << diag();
    // The description: an integer with an auto-unique value.
    ok("SELECT ID, V FROM S");
    SQLLEN autoUnique = 0;
    // Reads from the result that the SELECT just above left open on the statement.
    ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique),
              SQL_SUCCESS);
    EXPECT_EQ(autoUnique, SQL_TRUE);
    ASSERT_EQ(SQLColAttribute(st_, 2, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique),
              SQL_SUCCESS);
    EXPECT_EQ(autoUnique, SQL_FALSE);
    // What a SERIAL column cannot be.
    for (const char* sql :
         {"CREATE TABLE X (A SERIAL, B SERIAL)", "CREATE TABLE X (A SERIAL DEFAULT 5)",
          "ALTER TABLE S2 ADD COLUMN B SERIAL"}) {
        // Two SERIAL columns, a SERIAL with a default, and a SERIAL added to an existing table
        // must each fail.
        EXPECT_EQ(exec(sql), SQL_ERROR) << sql;
    }
}

// Uses one name at the limit and one a character longer, for tables, columns, indexes and column
// aliases.
TEST_F(Values, NamesAreOfAtMost18Characters) {
    // Counts 8 + 1 + 5 + 1 + 3 = 18 characters.
    const std::string n18 = "EIGHTEEN_CHARS_XYZ";
    const std::string n19 = n18 + "W";
    ok("CREATE TABLE " + n18 + " (" + n18 + " INTEGER)");
    ok("SELECT " + n18 + " FROM " + n18);
    SQLCHAR name[64] = {};
    SQLSMALLINT len = 0;
    // The name must come back whole, so the limit does not cost the last character on the way to
    // the client.
    ASSERT_EQ(SQLDescribeCol(st_, 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), n18);
    const std::vector<std::string> refused = {
        "CREATE TABLE " + n19 + " (A INTEGER)", "CREATE TABLE T (" + n19 + " INTEGER)",
        "CREATE INDEX " + n19 + " ON " + n18 + " (" + n18 + ")",
        "CREATE TABLE OWNERNAME.T (A INTEGER)", "SELECT 1 AS " + n19};
    // The owner name in the fourth statement has nine characters and is refused with the same
    // code, so 18 is not the limit for that part.
    for (const std::string& sql : refused) {
        EXPECT_EQ(exec(sql), SQL_ERROR) << sql;
        EXPECT_EQ(diag().substr(0, 10), "HY000 6171") << sql << ": " << diag();
    }
}

// The 17 digits d with a point before the last scale of them ("0." first
// when all are fraction digits), as the driver writes a decimal.
std::string pointed(const std::string& d, int scale) {
    const std::string sign = d[0] == '-' ? "-" : "";
    std::string digits = sign.empty() ? d : d.substr(1);
    // Without fraction digits there is no point either.
    if (scale == 0) return sign + digits;
    // Pads to scale + 1 digits, so that one zero is left before the point. With scale 17 and 17
    // digits a single zero is added: "0.12345678901234567".
    if (static_cast<int>(digits.size()) <= scale) {
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    return sign + digits;
}

// Runs through the 18 possible scales with full-length numbers of both signs and the smallest one,
// "1". A double holds about 15 to 17 digits, so a step that went through one would change the last
// digits of some of these.
TEST_F(Values, DecimalsAreExactAtEveryScaleOfPrecision17) {
    for (int scale = 0; scale <= 17; scale++) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string table = "D" + std::to_string(scale);
        ok("CREATE TABLE " + table + " (K INTEGER, N DECIMAL(17," + std::to_string(scale) + "))");
        const std::vector<std::string> digits = {"12345678901234567", "-99999999999999999",
                                                 "-10000000000000001", "1"};
        for (std::size_t k = 0; k < digits.size(); k++) {
            // As a literal, which a double would not hold.
            ok("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " +
               pointed(digits[k], scale) + ")");
        }
        // Read as characters, as a numeric structure and into a bound column.
        std::string want;
        // The expected text is built by the function that also wrote the literals, so what goes in
        // must come out unchanged.
        for (const std::string& d : digits) want += (want.empty() ? "" : "|") + pointed(d, scale);
        EXPECT_EQ(column("SELECT N FROM " + table + " ORDER BY K"), want);
        ASSERT_EQ(exec("SELECT N FROM " + table + " ORDER BY K"), SQL_SUCCESS);
        for (const std::string& d : digits) {
            ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
            SQL_NUMERIC_STRUCT n{};
            SQLLEN ind = 0;
            ASSERT_EQ(SQLGetData(st_, 1, SQL_C_NUMERIC, &n, sizeof n, &ind), SQL_SUCCESS);
            // The precision is that of the column, also for the value with the single digit 1.
            EXPECT_EQ(n.precision, 17);
            EXPECT_EQ(n.scale, scale);
            // In SQL_NUMERIC_STRUCT a sign of 1 is positive and 0 is negative.
            EXPECT_EQ(n.sign, d[0] == '-' ? 0 : 1);
            unsigned long long magnitude = 0;
            // The value is stored with its lowest byte first, so it is put together from byte 7
            // down. Eight bytes are enough: the largest magnitude, 99999999999999999, is below 2
            // to the power 57.
            for (int b = 7; b >= 0; b--) magnitude = magnitude << 8 | n.val[b];
            EXPECT_EQ(std::to_string(magnitude), d[0] == '-' ? d.substr(1) : d);
        }
        char buf[32] = {};
        SQLLEN ind = 0;
        // K = 1 is the most negative value, which makes the longest text: a sign, 17 digits and,
        // depending on the scale, a point and a leading zero.
        ASSERT_EQ(exec("SELECT N FROM " + table + " WHERE K = 1"), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
        EXPECT_EQ(std::string(buf), pointed(digits[1], scale));
        // The binding points to buf, which ends with this round of the loop. Closing the cursor in
        // exec does not remove it, so without this call a later fetch would write to memory that
        // is gone.
        SQLFreeStmt(st_, SQL_UNBIND);
    }
}

TEST_F(Values, DecimalsCompareAndSortByValue) {
    ok("CREATE TABLE M (N DECIMAL(17,4), P MONEY)");
    for (const char* v : {"10", "9.5", "-1234567890123.4567", "-1234567890123.4566", "0.0001",
                          "1234567890123.4567", "-0.5"}) {
        // MONEY keeps two decimals, so P is cut where N is not: 0.0001 is stored in P as 0.00. The
        // warning this brings counts as success in ok().
        ok(std::string("INSERT INTO M (N, P) VALUES (") + v + ", " + v + ")");
    }
    // Must outlive the cases, which hold a pointer into it.
    const std::string sorted =
        "-1234567890123.4567|-1234567890123.4566|-0.5000|0.0001|9.5000|10.0000|"
        "1234567890123.4567";
    struct Case {
        // Put behind WHERE, so it may also carry an ORDER BY or LIMIT; "1 = 1" selects all rows.
        // One case compares with -1234567890123.45665, which lies between the two neighbours and
        // has more decimals than the column.
        const char* where;
        const char* rows;
    } const cases[] = {
        {"1 = 1 ORDER BY N", sorted.c_str()},
        {"1 = 1 ORDER BY N DESC LIMIT 2", "1234567890123.4567|10.0000"},
        {"N = 9.5", "9.5000"},
        {"N = '9.50'", "9.5000"},
        {"N = 10", "10.0000"},
        {"N > 9.99 ORDER BY N", "10.0000|1234567890123.4567"},
        {"N < -1234567890123.45665", "-1234567890123.4567"},
        {"N = -1234567890123.4566", "-1234567890123.4566"},
        {"N BETWEEN -1 AND 0.0001 ORDER BY N", "-0.5000|0.0001"},
        {"N IN (10, -0.5) ORDER BY N", "-0.5000|10.0000"},
        {"P > 0.005 ORDER BY N", "9.5000|10.0000|1234567890123.4567"},
        {"P = 0 ORDER BY N", "0.0001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(column(std::string("SELECT N FROM M WHERE ") + c.where), c.rows) << c.where;
    }
    EXPECT_EQ(column("SELECT MIN(N) FROM M"), "-1234567890123.4567");
    EXPECT_EQ(column("SELECT MAX(N) FROM M"), "1234567890123.4567");
    // Equal values are one group, and one key of a unique index.
    ok("INSERT INTO M (N) VALUES ('10.00')");
    // 10 and 10.00 fall into one group of two rows; the other values are alone in theirs and drop
    // out through HAVING.
    EXPECT_EQ(column("SELECT COUNT(*) FROM M GROUP BY N HAVING COUNT(*) > 1"), "2");
    // Takes out the second 10 again, known by its missing P, because the unique index below could
    // not be built over a duplicate.
    ok("DELETE FROM M WHERE N = 10 AND P IS NULL");
    ok("CREATE UNIQUE INDEX MN ON M (N)");
    // 9.50 is written differently from the stored 9.5 but is the same key.
    EXPECT_EQ(exec("INSERT INTO M (N) VALUES (9.50)"), SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 9), "23000 401") << diag();
    // Sums are exact while they need no more than 15 digits.
    EXPECT_EQ(column("SELECT SUM(N) FROM M WHERE N BETWEEN 0 AND 10", true), "19.5001");
}

// One claim of SQLGetInfo and a statement that uses it: the first column of
// its rows joined by '|' is want, where a want of "~x" is a number near x, "#d",
// "#t" and "#ts" a date, time and timestamp text, "[0,1)" a number in that
// range, and "!" a refusal (for the bits that are not claimed).
struct Claim {
    // The information type passed to SQLGetInfo; it selects the mask in which bit is looked up.
    SQLUSMALLINT info;
    // A single bit of that mask. Several entries may share one, as ROUND does with a positive and
    // a negative number of places.
    SQLUINTEGER bit;
    // May read the tables A and B, which the test creates: A holds 1 and 2, B holds (1, 'x'). The
    // outer join cases rest on exactly these rows.
    const char* sql;
    // Approximate numbers are given without a sign for closeness in the SQL itself; the leading
    // "~" also makes the test fetch the column as a double.
    const char* want;
};

// TIMESTAMPDIFF counts completed units. Between its two timestamps lie 454 days less half a
// second, 39225599.5 s: that is 39225599 seconds, 453 days, 64 weeks, 14 months, 4 quarters and 1
// year, and in the finest unit, nanoseconds, 39225599500000000. TIMESTAMPADD keeps to the end of a
// short month: 31 January plus one month is 28 February. ATAN2 takes x before y, so (0, 1) is half
// of pi. Days of the week count from Sunday as 1, so the Saturday 2001-02-03 is 7.
const Claim kClaims[] = {
    // String functions.
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_CONCAT, "SELECT {fn CONCAT('ab', 'cd')}", "abcd"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_INSERT, "SELECT {fn INSERT('abcdef', 2, 3, 'XY')}", "aXYef"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LEFT, "SELECT {fn LEFT('abcdef', 2)}", "ab"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LTRIM, "SELECT {fn LTRIM('  ab ')} || '|'", "ab |"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LENGTH, "SELECT {fn LENGTH('ab  ')}", "2"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LOCATE, "SELECT {fn LOCATE('cd', 'abcdcd')}", "3"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LCASE, "SELECT {fn LCASE('AbC')}", "abc"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_REPEAT, "SELECT {fn REPEAT('ab', 3)}", "ababab"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_REPLACE, "SELECT {fn REPLACE('abab', 'b', 'xy')}", "axyaxy"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_RIGHT, "SELECT {fn RIGHT('abcdef', 2)}", "ef"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_RTRIM, "SELECT '|' || {fn RTRIM(' ab  ')}", "| ab"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_SUBSTRING, "SELECT {fn SUBSTRING('abcdef', 2, 3)}", "bcd"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_UCASE, "SELECT {fn UCASE('AbC')}", "ABC"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_ASCII, "SELECT {fn ASCII('A')}", "65"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_CHAR, "SELECT {fn CHAR(66)}", "B"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_DIFFERENCE, "SELECT {fn DIFFERENCE('Robert', 'Rupert')}",
     "4"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_LOCATE_2, "SELECT {fn LOCATE('cd', 'abcdcd', 4)}", "!"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_SOUNDEX, "SELECT {fn SOUNDEX('Robert')}", "!"},
    {SQL_STRING_FUNCTIONS, SQL_FN_STR_SPACE, "SELECT {fn SPACE(3)} || 'x'", "   x"},
    // Numeric functions.
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ABS, "SELECT {fn ABS(-7)}", "7"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ACOS, "SELECT {fn ACOS(0.5)}", "~1.0471975511966"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ASIN, "SELECT {fn ASIN(0.5)}", "~0.523598775598299"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ATAN, "SELECT {fn ATAN(1)}", "~0.785398163397448"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ATAN2, "SELECT {fn ATAN2(0, 1)}", "~1.5707963267949"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_CEILING, "SELECT {fn CEILING(1.2)}", "~2"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_COS, "SELECT {fn COS(1)}", "~0.54030230586814"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_COT, "SELECT {fn COT(1)}", "~0.642092615934331"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_EXP, "SELECT {fn EXP(1)}", "~2.71828182845905"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_FLOOR, "SELECT {fn FLOOR(-1.5)}", "~-2"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_LOG, "SELECT {fn LOG(10)}", "~2.30258509299405"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_MOD, "SELECT {fn MOD(-7, 3)}", "-1"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SIGN, "SELECT {fn SIGN(-5.5)}", "-1"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SIN, "SELECT {fn SIN(1)}", "~0.841470984807897"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SQRT, "SELECT {fn SQRT(16)}", "~4"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_TAN, "SELECT {fn TAN(1)}", "~1.5574077246549"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_PI, "SELECT {fn PI()}", "~3.14159265358979"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_RAND, "SELECT {fn RAND(7)}", "[0,1)"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_DEGREES, "SELECT {fn DEGREES(1)}", "~57.2957795130823"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_LOG10, "SELECT {fn LOG10(1000)}", "~3"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_POWER, "SELECT {fn POWER(2, 10)}", "~1024"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_RADIANS, "SELECT {fn RADIANS(180)}", "~3.14159265358979"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ROUND, "SELECT {fn ROUND(2.567, 2)}", "~2.57"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ROUND, "SELECT {fn ROUND(1250, -2)}", "1300"},
    {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_TRUNCATE, "SELECT {fn TRUNCATE(2.567, 2)}", "!"},
    // Time and date functions.
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_NOW, "SELECT {fn NOW()}", "#ts"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURDATE, "SELECT {fn CURDATE()}", "#d"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFMONTH, "SELECT {fn DAYOFMONTH({d '2001-02-03'})}", "3"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFWEEK, "SELECT {fn DAYOFWEEK({d '2001-02-03'})}", "7"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFWEEK, "SELECT {fn DAYOFWEEK('1752-09-02')}", "4"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFYEAR, "SELECT {fn DAYOFYEAR({d '2001-02-03'})}", "34"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MONTH, "SELECT {fn MONTH({ts '2001-02-03 04:05:06'})}", "2"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_QUARTER, "SELECT {fn QUARTER('2001-05-03')}", "2"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_WEEK, "SELECT {fn WEEK({d '2001-01-07'})}", "2"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_HOUR, "SELECT {fn HOUR({t '10:20:30'})}", "10"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MINUTE, "SELECT {fn MINUTE('2001-02-03 10:20:30')}", "20"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_SECOND, "SELECT {fn SECOND({t '10:20:30'})}", "30"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_YEAR, "SELECT {fn YEAR({d '2001-02-03'})}", "2001"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURTIME, "SELECT {fn CURTIME()}", "#t"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_TIMESTAMPADD,
     "SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {ts '2001-02-28 10:00:00'})}", "2001-03-01 10:00:00"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_TIMESTAMPDIFF,
     "SELECT {fn TIMESTAMPDIFF(SQL_TSI_DAY, {d '2001-02-01'}, {d '2001-03-01'})}", "28"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYNAME, "SELECT {fn DAYNAME({d '2001-02-03'})}",
     "Saturday"},
    {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MONTHNAME, "SELECT {fn MONTHNAME({d '2001-02-03'})}",
     "February"},
    // System functions.
    {SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME, "SELECT {fn USER()}", "test"},
    {SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_DBNAME, "SELECT {fn DATABASE()}", "VALUES"},
    {SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_IFNULL, "SELECT {fn IFNULL(NULL, 1)}", "!"},
    // Conversion: none is claimed.
    {SQL_CONVERT_FUNCTIONS, SQL_FN_CVT_CONVERT, "SELECT {fn CONVERT(1, SQL_CHAR)}", "!"},
// The intervals of TIMESTAMPADD and TIMESTAMPDIFF.
#define QV_ADD(tsi, n, want)                                                                  \
    {                                                                                         \
        SQL_TIMEDATE_ADD_INTERVALS, SQL_FN_TSI_##tsi,                                         \
            "SELECT {fn TIMESTAMPADD(SQL_TSI_" #tsi ", " #n ", '2001-01-31 10:20:30')}", want \
    }
    QV_ADD(FRAC_SECOND, 500000000, "2001-01-31 10:20:30.500"),
    QV_ADD(SECOND, 30, "2001-01-31 10:21:00"),
    QV_ADD(MINUTE, -21, "2001-01-31 09:59:30"),
    QV_ADD(HOUR, 14, "2001-02-01 00:20:30"),
    QV_ADD(DAY, -31, "2000-12-31 10:20:30"),
    QV_ADD(WEEK, 1, "2001-02-07 10:20:30"),
    QV_ADD(MONTH, 1, "2001-02-28 10:20:30"),
    QV_ADD(QUARTER, 1, "2001-04-30 10:20:30"),
    QV_ADD(YEAR, -1, "2000-01-31 10:20:30"),
#undef QV_ADD
#define QV_DIFF(tsi, want)                             \
    {                                                  \
        SQL_TIMEDATE_DIFF_INTERVALS, SQL_FN_TSI_##tsi, \
            "SELECT {fn TIMESTAMPDIFF(SQL_TSI_" #tsi   \
            ", {ts '2001-01-31 10:20:30'}, "           \
            "{ts '2002-04-30 10:20:29.5'})}",          \
            want                                       \
    }
    QV_DIFF(FRAC_SECOND, "39225599500000000"),
    QV_DIFF(SECOND, "39225599"),
    QV_DIFF(MINUTE, "653759"),
    QV_DIFF(HOUR, "10895"),
    QV_DIFF(DAY, "453"),
    QV_DIFF(WEEK, "64"),
    QV_DIFF(MONTH, "14"),
    QV_DIFF(QUARTER, "4"),
    QV_DIFF(YEAR, "1"),
#undef QV_DIFF
    // SQL-92 functions.
    {SQL_SQL92_DATETIME_FUNCTIONS, SQL_SDF_CURRENT_DATE, "SELECT CURRENT_DATE", "#d"},
    {SQL_SQL92_DATETIME_FUNCTIONS, SQL_SDF_CURRENT_TIME, "SELECT CURRENT_TIME", "#t"},
    {SQL_SQL92_DATETIME_FUNCTIONS, SQL_SDF_CURRENT_TIMESTAMP, "SELECT CURRENT_TIMESTAMP", "#ts"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_LOWER, "SELECT LOWER('AbC')", "abc"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_UPPER, "SELECT UPPER('AbC')", "ABC"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_SUBSTRING, "SELECT SUBSTRING('abcdef' FROM 2 FOR 3)",
     "bcd"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_TRIM_LEADING, "SELECT TRIM(LEADING 'x' FROM 'xxabx')",
     "abx"},
    {SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_TRIM_TRAILING,
     "SELECT '|' || TRIM(TRAILING FROM '  ab  ')", "|  ab"},
    // Outer joins.
    {SQL_OJ_CAPABILITIES, SQL_OJ_LEFT,
     "SELECT A.K || ':' || coalesce(B.V, '-') FROM {oj A LEFT OUTER JOIN B ON A.K = B.K} "
     "ORDER BY A.K",
     "1:x|2:-"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_INNER, "SELECT B.V FROM {oj A INNER JOIN B ON A.K = B.K}", "x"},
    {SQL_OJ_CAPABILITIES, SQL_OJ_ALL_COMPARISON_OPS,
     "SELECT A.K || ':' || coalesce(B.V, '-') FROM {oj A LEFT OUTER JOIN B ON A.K > B.K} "
     "ORDER BY A.K",
     "1:-|2:x"},
    // Date and time literals of SQL-92.
    {SQL_DATETIME_LITERALS, SQL_DL_SQL92_DATE, "SELECT DATE '2001-2-3'", "2001-02-03"},
    {SQL_DATETIME_LITERALS, SQL_DL_SQL92_TIME, "SELECT TIME '10:20'", "10:20:00"},
    {SQL_DATETIME_LITERALS, SQL_DL_SQL92_TIMESTAMP, "SELECT TIMESTAMP '2001-02-03 10:20:30.25'",
     "2001-02-03 10:20:30.250"},
};

// Whether got is what a claim wants.
bool Matches(const std::string& got, const std::string& want) {
    // Compares with a shape in which 9 stands for any digit and other characters for themselves.
    // The length must agree too, so "#ts" does not accept a timestamp with a fraction.
    auto digits = [&got](const char* shape) {
        if (got.size() != std::strlen(shape)) return false;
        // The cast to unsigned char is needed because isdigit is undefined for negative values,
        // which a plain char can have.
        for (std::size_t i = 0; i < got.size(); i++) {
            if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(got[i]))
                                : got[i] != shape[i]) {
                return false;
            }
        }
        return true;
    };
    if (want == "#d") return digits("9999-99-99");
    if (want == "#t") return digits("99:99:99");
    if (want == "#ts") return digits("9999-99-99 99:99:99");
    if (want == "[0,1)") {
        const double d = std::strtod(got.c_str(), nullptr);
        return d >= 0 && d < 1;
    }
    // The tolerance is 1e-9 up to a wanted value of 1 and grows with larger ones: for 1024 it is
    // about 0.000001. That covers the 15 digits in which the value is written.
    if (want[0] == '~') {
        const double w = std::strtod(want.c_str() + 1, nullptr);
        return std::fabs(std::strtod(got.c_str(), nullptr) - w) <= 1e-9 * std::max(1.0, w);
    }
    return got == want;
}

// Ties what SQLGetInfo claims to what the server can run, in both directions. A claimed bit needs
// an entry in kClaims that works, and an entry marked "!" must be unclaimed and fail. Whoever adds
// a claim to the driver has to add an entry as well.
TEST_F(Values, EveryClaimedFunctionAndEscapeRuns) {
    ok("CREATE TABLE A (K INTEGER)");
    ok("CREATE TABLE B (K INTEGER, V VARCHAR(5))");
    ok("INSERT INTO A VALUES (1), (2)");
    ok("INSERT INTO B VALUES (1, 'x')");
    for (SQLUSMALLINT info :
         {SQL_STRING_FUNCTIONS, SQL_NUMERIC_FUNCTIONS, SQL_TIMEDATE_FUNCTIONS, SQL_SYSTEM_FUNCTIONS,
          SQL_CONVERT_FUNCTIONS, SQL_TIMEDATE_ADD_INTERVALS, SQL_TIMEDATE_DIFF_INTERVALS,
          SQL_SQL92_DATETIME_FUNCTIONS, SQL_SQL92_STRING_FUNCTIONS, SQL_OJ_CAPABILITIES,
          SQL_DATETIME_LITERALS}) {
        SQLUINTEGER mask = 0;
        ASSERT_EQ(SQLGetInfo(dbc_, info, &mask, sizeof mask, nullptr), SQL_SUCCESS) << info;
        // Walks over all 32 bits and not over the table, so that a claimed bit without an entry is
        // found. The unsigned 1u keeps the shift to bit 31 well defined.
        for (int bit = 0; bit < 32; bit++) {
            const SQLUINTEGER b = 1u << bit;
            bool tested = false;
            for (const Claim& c : kClaims) {
                // The scan does not stop at the first match, since a bit can have more than one
                // entry.
                if (c.info != info || c.bit != b) continue;
                tested = true;
                SCOPED_TRACE(c.sql);
                const bool claimed = (mask & b) != 0;
                // The wanted result says whether the bit should be set: "!" stands for unclaimed,
                // anything else for claimed.
                EXPECT_EQ(claimed, std::string(c.want) != "!") << "claimed " << claimed;
                if (!claimed) {
                    EXPECT_EQ(exec(c.sql), SQL_ERROR);
                    continue;
                }
                // Both forms are compared as numbers, so the column is fetched as a double.
                const bool number = c.want[0] == '~' || c.want[0] == '[';
                const std::string got = column(c.sql, number);
                EXPECT_TRUE(Matches(got, c.want)) << got;
            }
            // A bit without an entry passes only when it is not claimed.
            EXPECT_TRUE(tested || (mask & b) == 0)
                << "info " << info << " bit " << bit << " is claimed and not tried";
        }
    }
    // LIKE with an escape character.
    SQLCHAR yes[4] = {};
    ASSERT_EQ(SQLGetInfo(dbc_, SQL_LIKE_ESCAPE_CLAUSE, yes, sizeof yes, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(yes), "Y");
    // Added after the loop, because a row in B with K = 2 would change the outer join result "2:-"
    // expected there.
    ok("INSERT INTO B VALUES (2, 'a_b'), (3, 'axb')");
    // The SQL pattern is a\_% once C++ has read the string. The escaped underscore stands for
    // itself, so 'axb' is left out; unescaped it would match both rows.
    EXPECT_EQ(column("SELECT V FROM B WHERE V LIKE 'a\\_%' {escape '\\'}"), "a_b");
}

// A database that an older server wrote: its typed columns hold values that
// do not fit them.
class OldDatabase : public Values {
  protected:
    // Writes through SQLite itself, so the server's checks do not apply. SQLite does not enforce
    // declared column types and keeps '2001-02-30' in a DATE column and 'x' in an INTEGER one.
    void before() override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((srv_.dir() + "/test.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE OLD (K INTEGER, D DATE, I INTEGER);"
                               "INSERT INTO OLD VALUES (1, '2001-02-03', 1), (2, '2001-02-30', 2),"
                               " (3, '2001-02-04', 'x'), (4, '2001-02-05', 4)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Closed before SetUp goes on to connect, so this connection holds no lock on the file
        // when the session starts.
        sqlite3_close(db);
    }
};

TEST_F(OldDatabase, EachBadValueAnswersForItself) {
    // The rows before a bad value come; the bad value's row answers with its
    // column and value; the statement itself stands.
    const std::string got = column("SELECT K, D FROM OLD ORDER BY K");
    // Row 1 is read normally, then the fetch of row 2 fails on 30 February. The 19 characters
    // compared are "1", " error " and "22007 8052:".
    EXPECT_EQ(got.substr(0, 19), "1 error 22007 8052:") << got;
    // Executing succeeds although the one selected row is bad; the error belongs to the fetch that
    // follows.
    ASSERT_EQ(exec("SELECT * FROM OLD WHERE K = 3"), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st_), SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 10), "22018 5003") << diag();
    // With detailed messages the row and the column are in the details.
    ASSERT_EQ(SQLSetConnectAttr(dbc_, 1404, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    // The same query again, so that the message can be compared under the changed connection
    // setting.
    ASSERT_EQ(exec("SELECT * FROM OLD WHERE K = 3"), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st_), SQL_ERROR);
    const std::string msg = diag();
    // The bad 'x' is in I, the third column of the table, and its row is the first of this result,
    // though K is 3.
    EXPECT_EQ(msg.substr(msg.size() - 6), ",1,3,0") << msg;  // row 1, column 3
    // What does not read the bad values is not touched by them.
    EXPECT_EQ(column("SELECT COUNT(*) FROM OLD"), "4");
    // Row 3 has a bad I, but the query asks for K alone and so gets the row.
    EXPECT_EQ(column("SELECT K FROM OLD WHERE K >= 3 ORDER BY K"), "3|4");
    // Writes into the old table are checked and stored typed.
    EXPECT_EQ(exec("INSERT INTO OLD VALUES (5, '2001-02-31', 5)"), SQL_ERROR);
    EXPECT_NE(diag().find("22007 8052"), std::string::npos) << diag();
    // Replaces the bad values in both rows, the date of row 2 and the integer of row 3. After that
    // the dates can be read to the end, and '2001-2-28' comes back in its full form, 2001-02-28.
    ok("UPDATE OLD SET D = '2001-2-28', I = '2' WHERE K >= 2 AND K <= 3");
    EXPECT_EQ(column("SELECT D FROM OLD ORDER BY K"),
              "2001-02-03|2001-02-28|2001-02-28|2001-02-05");
}

}  // namespace
