// odbc_params.cpp - bound parameters through the exported entry points
// against a qvserver of the test's own: a marker of every server type bound
// from its natural C type and from character text, executed and read back;
// parameters bound before SQLExecDirect (the markers' description decides
// the conversion); repeated executions, bind offsets, NULL and DEFAULT,
// data at execution, and the refusals of the binding checks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apihandle.h"
#include "odbcapi.h"
#include "support/diag.h"
#include "support/qvserver.h"

namespace {

// Runs parameter tests against a live server through the ODBC calls an application would make. The
// fixture opens one connection and one statement; a test creates its table, binds C variables to
// markers, executes, and compares what a second statement reads back. Bound variables are read at
// execution time, not when they are bound, so the tests change a value or its indicator between
// executions without binding again. Refusals are checked by the driver's own error code, and often
// by the table's contents as well.
SQLCHAR* sqlText(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// The driver code a statement's last failure left.
int codeOf(SQLHSTMT st) {
    // The cast holds because the handle is the address of the driver's own statement object. A
    // handle handed out by a separate driver manager could not be read this way.
    return static_cast<qv::Cmd*>(st)->err.code;
}

// The statement's first diagnostic, for failure messages.
std::string diagText(SQLHSTMT st) {
    // The result reads "state native message", so a failed execution shows its cause in the test
    // log.
    const qvtest::Diag d = qvtest::diagOf(SQL_HANDLE_STMT, st);
    return d.state + " " + std::to_string(d.native) + " " + d.message;
}

// The statement st_ carries the bindings and the prepared text under test. Read-back goes through
// rows(), which allocates a statement of its own and so leaves both untouched.
class Params : public qvtest::ServerTest {
  protected:
    // The name served must equal the data source given to SQLConnect. The order follows ODBC:
    // environment, version, connection, connect, statement.
    void SetUp() override {
        serve("PARAMS");
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // The version has to be set before a connection handle is allocated, or ODBC reports a
        // sequence error. The attribute is an integer passed by value in the pointer argument,
        // hence the cast.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc_, sqlText("PARAMS"), SQL_NTS, sqlText("test"),
                                             SQL_NTS, sqlText("secret"), SQL_NTS)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
    }
    // Handles go in the reverse order of their creation, since ODBC refuses to free a connection
    // that is still connected or an environment that still has connections. The base class ends
    // last, after the client side is gone.
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, st_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        ServerTest::TearDown();
    }

    // Runs text directly; true when it succeeded.
    bool run(const char* text) {
        const SQLRETURN rc = SQLExecDirect(st_, sqlText(text), SQL_NTS);
        // Closing the cursor lets st_ run the next text. SQL_CLOSE leaves parameter bindings and
        // prepared text in place.
        SQLFreeStmt(st_, SQL_CLOSE);
        // ODBC 3 returns SQL_NO_DATA for a searched update or delete that touched no row, which is
        // no failure here.
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    }

    // The rows of a query, each column read as text (floating values as
    // %g, "NULL" for NULL), separated by '|'.
    std::vector<std::string> rows(const char* query) {
        // The checks in this method are EXPECT and not ASSERT, because ASSERT returns without a
        // value and compiles only in void functions.
        std::vector<std::string> out;
        SQLHSTMT q = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &q), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(q, sqlText(query), SQL_NTS))) << query;
        SQLSMALLINT cols = 0;
        SQLNumResultCols(q, &cols);
        while (SQL_SUCCEEDED(SQLFetch(q))) {
            std::string row;
            for (SQLUSMALLINT c = 1; c <= cols; c++) {
                char buf[256] = {};
                SQLLEN ind = 0;
                SQLSMALLINT type = 0;
                // The described type decides how the column is fetched, so one helper serves
                // queries of any column mix.
                SQLDescribeCol(q, c, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
                if (type == SQL_DOUBLE || type == SQL_REAL || type == SQL_FLOAT) {
                    double d = 0;
                    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(q, c, SQL_C_DOUBLE, &d, 0, &ind)));
                    // Six significant digits are enough for the values used, such as 1.5 and
                    // -2.25, and keep the expected strings independent of how the driver itself
                    // writes floating values.
                    std::snprintf(buf, sizeof buf, "%g", d);
                } else {
                    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(q, c, SQL_C_CHAR, buf, sizeof buf, &ind)));
                }
                if (c > 1) row += "|";
                // For a NULL the indicator alone counts; whatever the buffer holds is ignored.
                row += ind == SQL_NULL_DATA ? std::string("NULL") : std::string(buf);
            }
            out.push_back(row);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, q);
        return out;
    }

    // Binds an input parameter of st_, numbered from 1. ODBC keeps the addresses, so value and ind
    // must stay alive until the last execution that uses them; that is why the tests keep them in
    // named locals.
    SQLRETURN bind(SQLUSMALLINT n, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                   SQLSMALLINT digits, void* value, SQLLEN bufLen, SQLLEN* ind) {
        return SQLBindParameter(st_, n, SQL_PARAM_INPUT, cType, sqlType, size, digits, value,
                                bufLen, ind);
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
};

// The column order is shared with the markers of kInsertAll, the numbers passed to bind() and the
// arrays of the text round. A column added here needs an entry in each of them.
constexpr const char* kAllTypes =
    "CREATE TABLE t (i INTEGER, si SMALLINT, r REAL, d DOUBLE, dc DECIMAL(10,2), c CHAR(5), "
    "vc VARCHAR(20), b BINARY(3), dt DATE, tm TIME, ts TIMESTAMP, m MONEY, s SERIAL, o OID)";
// One marker per column, the SERIAL included, so its value is given and not generated.
constexpr const char* kInsertAll =
    "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Prepares the INSERT once and executes it twice, first from natural C types and then from text.
// Equal rows show that both ways of conversion end in the same stored value.
TEST_F(Params, EveryServerTypeFromItsCTypeAndFromText) {
    ASSERT_TRUE(run(kAllTypes));
    ASSERT_EQ(SQLPrepare(st_, sqlText(kInsertAll), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT markers = 0;
    ASSERT_EQ(SQLNumParams(st_, &markers), SQL_SUCCESS);
    // The count is known after the prepare, before anything is bound.
    EXPECT_EQ(markers, 14);

    // The natural C types.
    SQLINTEGER i = -123456;
    SQLSMALLINT si = -12;
    SQLREAL r = 1.5f;
    SQLDOUBLE d = -2.25;
    // The magnitude is little-endian: 0x39, 0x30 is 0x3039 = 12345, and scale 2 makes it 123.45.
    // The third field, 1, is the positive sign.
    SQL_NUMERIC_STRUCT dc{10, 2, 1, {0x39, 0x30}};  // 123.45
    // Shorter than CHAR(5), so it reads back padded with three blanks.
    char c[] = "ab";
    char vc[] = "hello world";
    unsigned char b[3] = {0x01, 0xAB, 0xFF};
    SQL_DATE_STRUCT dt{2001, 2, 3};
    SQL_TIME_STRUCT tm{10, 11, 12};
    // The fraction counts nanoseconds: 125000000 is 0.125 s.
    SQL_TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 58, 125000000};
    char m[] = "-1234.5";  // MONEY is described as DECIMAL(17,2)
    SQLINTEGER serial = 77;
    // The array also holds a terminator; the length of eight leaves it out, and the bytes read
    // back as hexadecimal 41 to 48.
    char oid[] = "ABCDEFGH";
    // The indicators are shared between parameters because the driver only reads them for input.
    // For fixed-size C types ODBC ignores the length, so 0 does there.
    SQLLEN nts = SQL_NTS, three = 3, eight = 8, fixed = 0;
    ASSERT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 10, 0, &i, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_SHORT, SQL_SMALLINT, 5, 0, &si, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(3, SQL_C_FLOAT, SQL_REAL, 7, 0, &r, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(4, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &d, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(5, SQL_C_NUMERIC, SQL_DECIMAL, 10, 2, &dc, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(6, SQL_C_CHAR, SQL_CHAR, 5, 0, c, 0, &nts), SQL_SUCCESS);
    ASSERT_EQ(bind(7, SQL_C_CHAR, SQL_VARCHAR, 20, 0, vc, 0, &nts), SQL_SUCCESS);
    // Bytes have no terminator, so the indicator must give the length, here 3.
    ASSERT_EQ(bind(8, SQL_C_BINARY, SQL_BINARY, 3, 0, b, 3, &three), SQL_SUCCESS);
    ASSERT_EQ(bind(9, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &dt, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(10, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &tm, 0, &fixed), SQL_SUCCESS);
    // Size 23 is the length of "yyyy-mm-dd hh:mm:ss.fff", that is 19 characters, a point and the
    // three fraction digits.
    ASSERT_EQ(bind(11, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts, 0, &fixed),
              SQL_SUCCESS);
    ASSERT_EQ(bind(12, SQL_C_CHAR, SQL_DECIMAL, 17, 2, m, 0, &nts), SQL_SUCCESS);
    ASSERT_EQ(bind(13, SQL_C_LONG, SQL_INTEGER, 10, 0, &serial, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(14, SQL_C_BINARY, SQL_BINARY, 8, 0, oid, 8, &eight), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);

    // The same values as text.
    const char* texts[] = {"-123456",
                           "-12",
                           "1.5",
                           "-2.25",
                           "123.45",
                           "ab",
                           "hello world",
                           "01ABFF",
                           "2001-02-03",
                           "10:11:12",
                           "1999-12-31 23:59:58.125",
                           "-1234.50",
                           "77",
                           "4142434445464748"};
    // This array, the next two and the texts run in parallel; entry n - 1 belongs to marker n.
    const SQLSMALLINT sqlTypes[] = {SQL_INTEGER,   SQL_SMALLINT,  SQL_REAL,           SQL_DOUBLE,
                                    SQL_DECIMAL,   SQL_CHAR,      SQL_VARCHAR,        SQL_BINARY,
                                    SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_DECIMAL,
                                    SQL_INTEGER,   SQL_BINARY};
    const SQLULEN sizes[] = {10, 5, 7, 15, 10, 5, 20, 3, 10, 8, 23, 17, 10, 8};
    const SQLSMALLINT digits[] = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 2, 0, 0};
    // Binding a number again replaces its earlier binding, so no C type of the first round is
    // left. Binary values are given as two hexadecimal digits a byte: "01ABFF" fills BINARY(3).
    for (SQLUSMALLINT n = 1; n <= 14; n++) {
        ASSERT_EQ(bind(n, SQL_C_CHAR, sqlTypes[n - 1], sizes[n - 1], digits[n - 1],
                       const_cast<char*>(texts[n - 1]), 0, &nts),
                  SQL_SUCCESS)
            << n;
    }
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);

    // Both rows alike; the timestamp's text shows no fraction, the
    // comparison shows that it was kept.
    const std::string row =
        "-123456|-12|1.5|-2.25|123.45|ab   |hello world|01abff|2001-02-03|10:11:12|"
        "1999-12-31 23:59:58|-1234.50|77|4142434445464748";
    // No ORDER BY is needed, as the two expected rows are equal.
    EXPECT_EQ(rows("SELECT * FROM t"), (std::vector<std::string>{row, row}));
    // A stored value without its .125 would not match, so a count of 2 proves the fraction for
    // both rows.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t WHERE ts = {ts '1999-12-31 23:59:58.125'}"),
              (std::vector<std::string>{"2"}));
}

TEST_F(Params, ExecDirectConvertsByTheMarkersDescription) {
    ASSERT_TRUE(run("CREATE TABLE e (i INTEGER, d DOUBLE, dt DATE, ts TIMESTAMP)"));
    SQLINTEGER i = 7;
    SQLDOUBLE d = 0.5;
    SQL_DATE_STRUCT dt{2020, 2, 29};
    SQL_TIMESTAMP_STRUCT ts{2020, 2, 29, 1, 2, 3, 0};
    SQLLEN fixed = 0;
    // The column size is 0 here and in the next call; the marker's own description supplies what
    // the conversion needs.
    ASSERT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, &fixed), SQL_SUCCESS);
    // The date and timestamp use the ODBC 2 type codes, which must work in an ODBC 3 environment
    // too.
    ASSERT_EQ(bind(3, SQL_C_DATE, SQL_DATE, 10, 0, &dt, 0, &fixed), SQL_SUCCESS);
    ASSERT_EQ(bind(4, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &ts, 0, &fixed), SQL_SUCCESS);
    // The four bindings stay on the statement after this call, and the query below uses them again
    // because its markers come in the same order.
    ASSERT_EQ(SQLExecDirect(st_, sqlText("INSERT INTO e VALUES (?, ?, ?, ?)"), SQL_NTS),
              SQL_SUCCESS)
        << diagText(st_);
    // A query with markers in its WHERE clause, run directly.
    ASSERT_EQ(SQLExecDirect(st_,
                            sqlText("SELECT d FROM e WHERE i = ? AND d = ? AND dt = ? "
                                    "AND ts = ?"),
                            SQL_NTS),
              SQL_SUCCESS)
        << diagText(st_);
    SQLDOUBLE got = 0;
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(st_, 1, SQL_C_DOUBLE, &got, 0, nullptr), SQL_SUCCESS);
    // 0.5 is exact in binary, so plain equality is right.
    EXPECT_EQ(got, 0.5);
    // The cursor is still open after the fetch and has to be closed before the statement is used
    // again.
    SQLFreeStmt(st_, SQL_CLOSE);
    EXPECT_EQ(rows("SELECT * FROM e"),
              (std::vector<std::string>{"7|0.5|2020-02-29|2020-02-29 01:02:03"}));
}

TEST_F(Params, RepeatedExecutionsAndBindOffsets) {
    ASSERT_TRUE(run("CREATE TABLE n (k INTEGER, v VARCHAR(10))"));
    ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO n VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    // Values and indicators lie in one record, so a single byte offset of sizeof(Rec) moves all
    // four addresses from recs[0] to recs[1].
    struct Rec {
        SQLINTEGER k;
        SQLLEN kLen;
        char v[12];
        SQLLEN vLen;
    } recs[2] = {{0, 0, "", SQL_NTS}, {0, 0, "", SQL_NTS}};
    ASSERT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &recs[0].k, 0, &recs[0].kLen), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, recs[0].v, 12, &recs[0].vLen), SQL_SUCCESS);
    // Nothing is bound again in the loop; a new value written to the bound memory is picked up by
    // the next execution.
    for (int k = 1; k <= 50; k++) {
        recs[0].k = k;
        std::snprintf(recs[0].v, sizeof recs[0].v, "v%d", k);
        ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << k << " " << diagText(st_);
    }
    // The sum is 50 * 51 / 2 = 1275. The maximum is taken as text, where "v9" comes after "v50".
    EXPECT_EQ(rows("SELECT COUNT(*), SUM(k), MAX(v) FROM n"),
              (std::vector<std::string>{"50|1275|v9"}));

    // A bind offset moves every parameter's pointers, from the bound ones
    // each time.
    SQLLEN offset = sizeof(Rec);
    // The statement keeps the address of offset, not its value, so the later assignment of 0 takes
    // effect without another call.
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    recs[1] = {100, 0, "hundred", SQL_NTS};
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);
    // The second execution with the same offset shows that it is not added up: two steps of
    // sizeof(Rec) would read past the end of recs.
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);
    offset = 0;
    recs[0] = {0, 0, "zero", SQL_NTS};
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);
    EXPECT_EQ(rows("SELECT k, v FROM n WHERE k = 100 OR k = 0 ORDER BY k"),
              (std::vector<std::string>{"0|zero", "100|hundred", "100|hundred"}));
}

TEST_F(Params, NullAndDefault) {
    ASSERT_TRUE(run("CREATE TABLE nd (a INTEGER DEFAULT 42, b VARCHAR(5))"));
    ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO nd VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER a = 1;
    char b[] = "x";
    // The indicators override the values: a holds 1, yet the column gets its default 42, and b
    // holds "x", yet the column gets NULL.
    SQLLEN aInd = SQL_DEFAULT_PARAM, bInd = SQL_NULL_DATA;
    ASSERT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, 5, 0, b, 0, &bInd), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);
    aInd = SQL_NULL_DATA;
    bInd = SQL_NTS;
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);
    EXPECT_EQ(rows("SELECT a, b FROM nd"), (std::vector<std::string>{"42|NULL", "NULL|x"}));

    // DEFAULT has no meaning outside the values of an INSERT.
    ASSERT_EQ(SQLPrepare(st_, sqlText("UPDATE nd SET b = 'y' WHERE a = ?"), SQL_NTS), SQL_SUCCESS);
    // Marker 1 still has the binding made for the INSERT; just its indicator changes. The binding
    // of parameter 2 has no marker in this text.
    aInd = SQL_DEFAULT_PARAM;
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    // The count of 0 shows that the refused UPDATE changed no row.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM nd WHERE b = 'y'"), (std::vector<std::string>{"0"}));
}

TEST_F(Params, RefusalsThroughTheEntryPoints) {
    ASSERT_TRUE(run("CREATE TABLE f (a INTEGER, b INTEGER)"));
    SQLINTEGER v = 0;
    SQLLEN len = 0;
    // 256 is one above the highest parameter number; the message checked below names the range.
    EXPECT_EQ(bind(256, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &len), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5303);
    SQLCHAR state[6] = {}, msg[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT msgLen = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLGetDiagRec(SQL_HANDLE_STMT, st_, 1, state, &native, msg, sizeof msg, &msgLen)));
    EXPECT_NE(std::string(reinterpret_cast<char*>(msg)).find(": 1 ~ 255"), std::string::npos);
    // The 7 stands in the place of the parameter's direction and is none that ODBC defines.
    EXPECT_EQ(SQLBindParameter(st_, 1, 7, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &len), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5329);
    EXPECT_EQ(bind(1, SQL_C_LONG, SQL_CHAR, 10, 0, &v, 0, &len), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5328);
    EXPECT_EQ(bind(1, SQL_C_DATE, SQL_INTEGER, 0, 0, &v, 0, &len), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5315);
    // Precision 18 is one digit more than a DECIMAL may have here.
    EXPECT_EQ(bind(1, SQL_C_CHAR, SQL_DECIMAL, 18, 0, &v, 0, &len), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5319);
    // SQLSetParam is the ODBC 1 form of the call, without direction and buffer length. It must
    // refuse an unsupported C type as well.
    EXPECT_EQ(SQLSetParam(st_, 1, SQL_C_ULONG, SQL_INTEGER, 0, 0, &v, &len), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5330);

    // Too few parameters bound: nothing is sent.
    ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO f VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    // Parameter 2 stays unbound on purpose, so the execution below has one value for two markers.
    ASSERT_EQ(SQLSetParam(st_, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5309);
    // A parameter given at execution: need data, nothing sent.
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(bind(2, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &dae), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st_), SQL_NEED_DATA);
    // Until it is cancelled, a statement waiting for data accepts no new execution.
    EXPECT_EQ(SQLCancel(st_), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(st_, sqlText("INSERT INTO f VALUES (?, ?)"), SQL_NTS), SQL_NEED_DATA);
    EXPECT_EQ(SQLCancel(st_), SQL_SUCCESS);
    // SQLExecDirect replaced the prepared text, so it is prepared again for the next executions.
    ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO f VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    // A value that does not fit its marker: nothing is sent.
    SQLLEN fixed = 0;
    // 1e12 lies far beyond the INTEGER limit of 2147483647.
    SQLDOUBLE big = 1e12;
    ASSERT_EQ(bind(2, SQL_C_DOUBLE, SQL_INTEGER, 0, 0, &big, 0, &fixed), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st_), SQL_ERROR);
    EXPECT_EQ(codeOf(st_), 5002);
    // The binding stands after the failure; with a value that fits, the same execution goes
    // through.
    big = 2;
    EXPECT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);
    // A single row proves that none of the refused or cancelled executions above stored anything.
    EXPECT_EQ(rows("SELECT a, b FROM f"), (std::vector<std::string>{"0|2"}));
}

// Both parameters are bound as VARCHAR(30) before there is a statement text. The prepare must then
// replace that with what the server says of the markers: DECIMAL(8,3) and VARCHAR.
TEST_F(Params, BindingBeforePrepareTakesTheDescription) {
    ASSERT_TRUE(run("CREATE TABLE p (a DECIMAL(8,3), b VARCHAR(7))"));
    char a[] = "12.5";
    char b[] = "seven";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 30, 0, a, 0, &nts), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, 30, 0, b, 0, &nts), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO p VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLHDESC ipd = SQL_NULL_HDESC;
    // The implementation parameter descriptor holds the markers' description; record 1 is the
    // first marker.
    ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DECIMAL);
    SQLSMALLINT precision = 0, scale = 0;
    SQLGetDescField(ipd, 1, SQL_DESC_PRECISION, &precision, 0, nullptr);
    SQLGetDescField(ipd, 1, SQL_DESC_SCALE, &scale, 0, nullptr);
    EXPECT_EQ(precision, 8);
    EXPECT_EQ(scale, 3);
    ASSERT_EQ(SQLGetDescField(ipd, 2, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << diagText(st_);
    // "12.5" comes back with the three fraction digits of the column's scale.
    EXPECT_EQ(rows("SELECT a, b FROM p"), (std::vector<std::string>{"12.500|seven"}));
}

}  // namespace
