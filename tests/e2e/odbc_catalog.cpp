// odbc_catalog.cpp - the catalog functions through the exported entry points
// against a qvserver of the test's own: SQLTables with patterns, escapes, its
// special cases and metadata id; SQLColumns over a column of every type for
// ODBC 2 and ODBC 3 applications; SQLGetTypeInfo, also in server mode;
// SQLStatistics; SQLSpecialColumns; empty matches; autocommit; the owners of
// tables; a connection lost in the middle of a catalog call.  Every result
// is compared as a whole table: its columns (name, SQL type, size) and its
// rows.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "apihandle.h"
#include "odbcapi.h"
#include "support/diag.h"
#include "support/files.h"
#include "support/qvserver.h"

namespace {

using qvtest::diagOf;
using qvtest::QvServer;
using qvtest::UseConfig;

// The name is written into the server's configuration by writeConfig and handed to SQLConnect, so
// both uses must stay the same.
constexpr const char kDsn[] = "CATALOG";

// The ODBC prototypes take non-const SQLCHAR pointers even for input texts, so the const is cast
// away; nothing may be written through the result.
SQLCHAR* Sql(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}
// The pointer lies inside s and is good for as long as s lives; a temporary string therefore
// serves one call expression and cannot be kept.
SQLCHAR* Sql(const std::string& s) {
    return Sql(s.c_str());
}

// A result as a whole: each column "NAME TYPE(SIZE)", each row its values as
// text joined by '|' (NULL for a null value).
struct Table {
    // For example "TABLE_NAME 1(18)" is a column of SQL type 1 (SQL_CHAR) and size 18, as
    // SQLDescribeCol reports them.
    std::vector<std::string> columns;
    // A failure also becomes a row here, beginning with "error" or "fetch", so that a comparison
    // with expected rows fails and prints the SQLSTATE.
    std::vector<std::string> rows;
};

// A connection of an ODBC 2 or ODBC 3 application to a server of its own.
class Catalog : public ::testing::Test {
  protected:
    // Runs before the members are destroyed, so the handles are released while the server is still
    // there to answer the disconnect.
    void TearDown() override { disconnect(); }

    // Starts the server with args and connects as user with the data
    // source's extra lines more.
    void start(SQLINTEGER odbcVersion, std::vector<std::string> args = {},
               const std::string& more = "") {
        // A second call in one test replaces the server and, with it, the log that requests()
        // counts in.
        srv_ = std::make_unique<QvServer>(std::move(args));
        ASSERT_TRUE(srv_->ok());
        // Kept in a member because connect() can be called again alone, for another account, and
        // must write the same extra lines.
        more_ = more;
        connect(odbcVersion, "test", "secret");
    }
    // Replaces the current connection by one for the given account on the server that is already
    // running; tables made earlier stay. The ASSERT macros return from the enclosing function,
    // which is why it is void.
    void connect(SQLINTEGER odbcVersion, const std::string& user, const std::string& password) {
        // On the first call the handles are null and this does nothing.
        disconnect();
        use_.reset();  // the folder of an earlier server is let go first
        use_ = std::make_unique<UseConfig>(srv_->writeConfig(kDsn, more_));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // The version has to be set before a connection is allocated from the environment. The
        // attribute is an integer, passed as the pointer value itself and not as an address.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(odbcVersion)), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        const SQLRETURN rc =
            SQLConnect(dbc_, Sql(kDsn), SQL_NTS, Sql(user), SQL_NTS, Sql(password), SQL_NTS);
        // SQL_SUCCESS_WITH_INFO counts as connected too; the diagnostic is read only when the
        // check fails.
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagOf(SQL_HANDLE_DBC, dbc_).message;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
    }
    // Releases from child to parent: the statement, then the connection, then the environment. A
    // connection must be disconnected before its handle can be freed, and an environment cannot be
    // freed while it has connections.
    void disconnect() {
        if (st_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, st_);
        if (dbc_ != SQL_NULL_HDBC) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        // The null handles make a second call harmless, as when a test disconnects itself and
        // TearDown does so again.
        st_ = SQL_NULL_HSTMT;
        dbc_ = SQL_NULL_HDBC;
        env_ = SQL_NULL_HENV;
    }

    // "SQLSTATE native" of the statement's first diagnostic.
    std::string state() const {
        const qvtest::Diag d = diagOf(SQL_HANDLE_STMT, st_);
        return d.state + " " + std::to_string(d.native);
    }
    // Runs each statement, expecting success.
    void run(std::initializer_list<const char*> sql) {
        for (const char* s : sql) {
            // A cursor left open by an earlier call would make the next execution fail; without
            // one, SQL_CLOSE has no effect.
            SQLFreeStmt(st_, SQL_CLOSE);
            const SQLRETURN rc = SQLExecDirect(st_, Sql(s), SQL_NTS);
            // SQL_NO_DATA is how ODBC 3 reports an update or delete that touched no row, so it
            // passes as well. EXPECT lets the remaining statements run after a failure.
            EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << s << ": " << state();
        }
        // Leaves the statement without an open cursor, ready for the catalog call that follows.
        SQLFreeStmt(st_, SQL_CLOSE);
    }
    // The result of the call that rc answered, read to its end and closed.
    Table result(SQLRETURN rc) {
        Table t;
        if (!SQL_SUCCEEDED(rc)) {
            // The failure is returned as data: a refused call gives no columns and the one row
            // "error HY090 5327", for example.
            t.rows.push_back("error " + state());
            return t;
        }
        SQLSMALLINT n = 0;
        SQLNumResultCols(st_, &n);
        // ODBC numbers result columns from 1, so the loop runs up to and including n.
        for (SQLUSMALLINT c = 1; c <= n; c++) {
            SQLCHAR name[64] = {};
            SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(st_, c, name, sizeof name, &len, &type, &size, &digits, &nullable);
            t.columns.push_back(std::string(reinterpret_cast<char*>(name)) + " " +
                                std::to_string(type) + "(" + std::to_string(size) + ")");
        }
        // rc is reused for the fetches, so after the loop it holds the code that ended them.
        while ((rc = SQLFetch(st_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            std::string row;
            for (SQLUSMALLINT c = 1; c <= n; c++) {
                char buf[256] = {};
                SQLLEN ind = 0;
                // Everything is read as text, the columns in ascending order. The buffer holds 255
                // characters and the terminator; a longer value would be cut and still count as a
                // success.
                const SQLRETURN g = SQLGetData(st_, c, SQL_C_CHAR, buf, sizeof buf, &ind);
                // The return code is tested first because the indicator means nothing after a
                // failure. An empty string appears as nothing between two bars, which keeps it
                // apart from NULL.
                const std::string v = !SQL_SUCCEEDED(g)      ? "error " + state()
                                      : ind == SQL_NULL_DATA ? "NULL"
                                                             : std::string(buf);
                row += (c > 1 ? "|" : "") + v;
            }
            t.rows.push_back(row);
        }
        // Anything but SQL_NO_DATA means the fetching broke off; the extra row keeps a partial
        // result from passing for a complete one.
        if (rc != SQL_NO_DATA) t.rows.push_back("fetch " + state());
        // Without the close, the next call on the shared statement would meet an open cursor.
        SQLFreeStmt(st_, SQL_CLOSE);
        return t;
    }
    // The rows only.
    std::vector<std::string> rows(SQLRETURN rc) { return result(rc).rows; }

    // A null argument stays a null pointer, which leaves that name unrestricted, while "" is
    // passed on as an empty text that matches no name. The tests depend on this difference.
    SQLRETURN tables(const char* cat, const char* schema, const char* table, const char* types) {
        auto arg = [](const char* s) { return s != nullptr ? Sql(s) : nullptr; };
        return SQLTables(st_, arg(cat), SQL_NTS, arg(schema), SQL_NTS, arg(table), SQL_NTS,
                         arg(types), SQL_NTS);
    }
    // The catalog is passed as null throughout; the other three arguments keep null and "" apart
    // as tables() does.
    SQLRETURN columns(const char* schema, const char* table, const char* column) {
        auto arg = [](const char* s) { return s != nullptr ? Sql(s) : nullptr; };
        return SQLColumns(st_, nullptr, 0, arg(schema), SQL_NTS, arg(table), SQL_NTS, arg(column),
                          SQL_NTS);
    }

    // The server's log lines of request code.
    int requests(int code) const {
        const std::string log = srv_->log();
        // The space at the end closes the number: a search for code 1 would otherwise also count
        // the lines of codes 10, 14 and 16.
        const std::string what = "request " + std::to_string(code) + " ";
        int n = 0;
        for (std::size_t at = log.find(what); at != std::string::npos;
             at = log.find(what, at + 1)) {
            n++;
        }
        return n;
    }

    // Members are destroyed in reverse order, so the configuration in use_ goes before the server
    // it was written for.
    std::unique_ptr<QvServer> srv_;
    std::unique_ptr<UseConfig> use_;
    std::string more_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
};

using Rows = std::vector<std::string>;

// ---------------------------------------------------------------------------
// SQLTables.

class Tables : public Catalog {
  protected:
    void SetUp() override {
        start(SQL_OV_ODBC3);
        // A_B and AXB differ in the one character that the wildcard "_" stands for, and STAFF
        // gives the type filter a view to find. These four objects are what the row counts below
        // rely on.
        run({"CREATE TABLE EMP (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))",
             "CREATE TABLE A_B (K INTEGER)", "CREATE TABLE AXB (K INTEGER)",
             "CREATE VIEW STAFF AS SELECT ID, NAME FROM EMP"});
    }
};

// The types sort as SYSTEM TABLE, TABLE, VIEW. Within one type and owner the names go by character
// code, which puts AXB before A_B because 'X' (0x58) is less than '_' (0x5F).
TEST_F(Tables, EveryTableOrderedByTypeOwnerAndName) {
    const Table t = result(tables(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(t.columns, Rows({"TABLE_CAT 1(8)", "TABLE_SCHEM 1(8)", "TABLE_NAME 1(18)",
                               "TABLE_TYPE 1(18)", "REMARKS 1(8)"}));
    EXPECT_EQ(t.rows, Rows({"NULL|SYSTEM|SYSCOLUMN|SYSTEM TABLE|NULL",
                            "NULL|SYSTEM|SYSTABLE|SYSTEM TABLE|NULL",
                            "NULL|SYSTEM|SYSTYPEINFO|SYSTEM TABLE|NULL", "NULL|test|AXB|TABLE|NULL",
                            "NULL|test|A_B|TABLE|NULL", "NULL|test|EMP|TABLE|NULL",
                            "NULL|test|STAFF|VIEW|NULL"}));
    // The catalog follows the DDL of the session.
    run({"DROP VIEW STAFF", "ALTER TABLE AXB RENAME TO AYB"});
    // AYB still sorts before A_B, the dropped view is gone, and the schema "test" keeps the three
    // system tables out.
    EXPECT_EQ(
        rows(tables(nullptr, "test", nullptr, nullptr)),
        Rows({"NULL|test|AYB|TABLE|NULL", "NULL|test|A_B|TABLE|NULL", "NULL|test|EMP|TABLE|NULL"}));
}

TEST_F(Tables, PatternsValueListsAndEscapes) {
    // "_" matches one character, so A_B finds AXB too, while the backslash makes it literal. A
    // comma separates alternatives, quoted or bare: "SYS%LE, 'EMP'" accepts SYSTABLE by pattern
    // and EMP by name. Inside quotes a doubled quote stands for one, so 'A''B' is a valid name
    // that no table has. Null leaves an argument open, but "" gives no rows.
    struct Case {
        const char* schema;
        const char* table;
        const char* types;
        Rows names;  // TABLE_NAME of each row
    } const cases[] = {
        {nullptr, "A_B", nullptr, {"AXB", "A_B"}},
        {nullptr, "A\\_B", nullptr, {"A_B"}},
        {nullptr, "a_b", nullptr, {}},  // patterns compare with case
        {"te%", "%B", nullptr, {"AXB", "A_B"}},
        {"'SYSTEM', test", "SYS%LE, 'EMP'", nullptr, {"SYSTABLE", "EMP"}},
        {nullptr, "%", "'TABLE','VIEW'", {"AXB", "A_B", "EMP", "STAFF"}},
        {nullptr, nullptr, "VIEW", {"STAFF"}},
        {nullptr, nullptr, "", {}},
        {"", nullptr, nullptr, {}},
        {nullptr, "'A''B'", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.schema ? c.schema : "null") + " / " +
                     (c.table ? c.table : "null") + " / " + (c.types ? c.types : "null"));
        Rows names;
        for (const std::string& r : rows(tables(nullptr, c.schema, c.table, c.types))) {
            // Cuts out the third field. In "NULL|test|AXB|TABLE|NULL" the first bars are at 4 and
            // 9, so a is 10; the next bar is at 13 and the three characters between are "AXB".
            const std::size_t a = r.find('|', r.find('|') + 1) + 1;
            names.push_back(r.substr(a, r.find('|', a) - a));
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(Tables, SpecialCases) {
    // All catalogs: the columns and no rows.
    Table t = result(tables("%", "", "", nullptr));
    EXPECT_EQ(t.columns.size(), 5u);
    // There is no catalog to list, in keeping with the NULL in TABLE_CAT of the table rows.
    EXPECT_EQ(t.rows, Rows());
    // All schemas: one row per owner.
    t = result(tables("", "%", "", nullptr));
    EXPECT_EQ(t.columns, Rows({"TABLE_CAT 1(8)", "TABLE_SCHEM 1(8)", "TABLE_NAME 1(18)",
                               "TABLE_TYPE 1(18)", "REMARKS 1(8)"}));
    // The owners come without repetition, although both SYSTEM and test own several tables.
    EXPECT_EQ(t.rows, Rows({"NULL|SYSTEM|NULL|NULL|NULL", "NULL|test|NULL|NULL|NULL"}));
    // All table types: one row per type.
    EXPECT_EQ(rows(tables("", "", "", "%")),
              Rows({"NULL|NULL|NULL|SYSTEM TABLE|NULL", "NULL|NULL|NULL|TABLE|NULL",
                    "NULL|NULL|NULL|VIEW|NULL"}));
}

// The statement attribute refuses the value 1 (HYC00): the statement's field
// is set for the test.
TEST_F(Tables, MetadataIdMatchesNamesExactly) {
    EXPECT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0),
              SQL_ERROR);
    // The entry points are called directly, so the statement handle is the driver's own object and
    // can be cast to its type.
    static_cast<qv::Cmd*>(st_)->metadataId = 1;
    // With metadata id the underscore is an ordinary character: AXB, which the pattern A_B would
    // also find, is not returned.
    EXPECT_EQ(rows(tables(nullptr, "test", "A_B", nullptr)), Rows({"NULL|test|A_B|TABLE|NULL"}));
    EXPECT_EQ(rows(tables(nullptr, "test", "%", nullptr)), Rows());
    // A lone quote is part of the name here and finds nothing; read as a pattern, the same text is
    // refused with HY024.
    EXPECT_EQ(rows(tables(nullptr, "test", "A'B", nullptr)), Rows());
    // A null name is an error in this mode, where a pattern argument would simply be left open.
    EXPECT_EQ(tables(nullptr, "test", nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "HY009 5371");
    // The two lengths mark the limit: a name of 100 characters is refused, one of 99 is accepted
    // and merely matches no table.
    EXPECT_EQ(tables(nullptr, "test", std::string(100, 'T').c_str(), nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "HY090 5327");
    EXPECT_EQ(rows(tables(nullptr, "test", std::string(99, 'T').c_str(), nullptr)), Rows());
    ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0),
              SQL_SUCCESS);
    // The field was set by hand, so it is put back by hand; "%" is then a pattern again and finds
    // the four objects of SetUp.
    static_cast<qv::Cmd*>(st_)->metadataId = 0;
    EXPECT_EQ(rows(tables(nullptr, "test", "%", nullptr)).size(), 4u);
}

TEST_F(Tables, RefusedArgumentsSendNothing) {
    // The count is taken after SetUp, whose own statements have already been logged, and compared
    // at the end: the checks must refuse before anything goes to the server.
    const int before = requests(4);
    // The quote is opened and not closed, so the text cannot be split into values.
    EXPECT_EQ(tables(nullptr, nullptr, "A'B", nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "HY024 5308");
    EXPECT_EQ(tables(nullptr, nullptr, std::string(5000, 'x').c_str(), nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "HY000 6163");
    // SQL_NTS (-3) is the one negative length with a meaning; -5 here and -7 for the types are
    // refused.
    EXPECT_EQ(SQLTables(st_, nullptr, 0, nullptr, 0, Sql("EMP"), -5, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(state(), "HY090 5327");
    EXPECT_EQ(SQLTables(st_, nullptr, 0, nullptr, 0, nullptr, 0, Sql("TABLE"), -7), SQL_ERROR);
    EXPECT_EQ(state(), "HY090 5327");
    EXPECT_EQ(requests(4), before);
}

// ---------------------------------------------------------------------------
// SQLColumns.

// The columns of a table with a column of every type, for an application of
// the ODBC version.
Rows EveryTypeColumns(bool odbc3) {
    // The version changes DATA_TYPE alone, for example 91 or 9 for a date. SQL_DATA_TYPE stays 9
    // for the three date and time types, and SQL_DATETIME_SUB tells them apart with 1, 2 and 3.
    const std::string d = odbc3 ? "91" : "9", t = odbc3 ? "92" : "10", ts = odbc3 ? "93" : "11";
    const std::string pre = "NULL|test|ALLT|";
    // Two rows to read the others by: N DECIMAL(9,3) has size 9, buffer length 11 (the digits, a
    // sign and a point), scale 3 and radix 10. C, declared CHAR(5) NOT NULL DEFAULT 'x', has
    // NULLABLE 0, the default with its quotes, an octet length of 5 and IS_NULLABLE NO.
    return {
        pre + "I|4|INTEGER|10|4|0|10|1|NULL|NULL|4|NULL|NULL|1|YES",
        pre + "S|5|SMALLINT|5|2|0|10|1|NULL|NULL|5|NULL|NULL|2|YES",
        pre + "SE|4|SERIAL|10|4|0|10|1|NULL|NULL|4|NULL|NULL|3|YES",
        pre + "F|7|FLOAT|7|4|NULL|10|1|NULL|NULL|7|NULL|NULL|4|YES",
        pre + "D|8|DOUBLE|15|8|NULL|10|1|NULL|NULL|8|NULL|NULL|5|YES",
        pre + "N|3|DECIMAL|9|11|3|10|1|NULL|NULL|3|NULL|NULL|6|YES",
        pre + "M|-2|MONEY|11|11|NULL|NULL|1|NULL|NULL|-2|NULL|11|7|YES",
        pre + "C|1|CHAR|5|5|NULL|NULL|0|NULL|'x'|1|NULL|5|8|NO",
        pre + "V|12|VARCHAR|7|7|NULL|NULL|1|NULL|NULL|12|NULL|7|9|YES",
        pre + "B|-2|BINARY|4|4|NULL|NULL|1|NULL|NULL|-2|NULL|4|10|YES",
        pre + "DT|" + d + "|DATE|11|6|0|NULL|1|NULL|NULL|9|1|NULL|11|YES",
        pre + "TM|" + t + "|TIME|15|6|0|NULL|1|NULL|NULL|9|2|NULL|12|YES",
        pre + "TS|" + ts + "|TIMESTAMP|27|16|3|NULL|1|NULL|NULL|9|3|NULL|13|YES",
        pre + "O|-2|OID|8|8|NULL|NULL|1|NULL|NULL|-2|NULL|8|14|YES",
        pre + "LV|-1|LONG VARCHAR|2147483647|2147483647|NULL|NULL|1|NULL|NULL|-1|NULL|NULL|15|YES",
        pre +
            "LB|-4|LONG VARBINARY|2147483647|2147483647|NULL|NULL|1|NULL|NULL|-4|NULL|NULL|16|YES",
    };
}

// The parameter is the ODBC version the application declares, so the tests of this suite run once
// for each version listed at its instantiation.
class Columns : public Catalog, public ::testing::WithParamInterface<SQLINTEGER> {
  protected:
    void SetUp() override {
        start(GetParam());
        run(
            {"CREATE TABLE ALLT (I INTEGER, S SMALLINT, SE SERIAL, F FLOAT, D DOUBLE, "
             "N DECIMAL(9,3), M MONEY, C CHAR(5) NOT NULL DEFAULT 'x', V VARCHAR(7), B BINARY(4), "
             "DT DATE, TM TIME, TS TIMESTAMP, O OID, LV LONG VARCHAR, LB LONG VARBINARY)"});
    }
};

TEST_P(Columns, EveryTypeWithTheApplicationsDateCodes) {
    const Table t = result(columns(nullptr, "ALLT", nullptr));
    EXPECT_EQ(t.columns,
              Rows({"TABLE_CAT 1(18)", "TABLE_SCHEM 1(8)", "TABLE_NAME 1(18)", "COLUMN_NAME 1(18)",
                    "DATA_TYPE 5(5)", "TYPE_NAME 1(18)", "COLUMN_SIZE 4(10)", "BUFFER_LENGTH 4(10)",
                    "DECIMAL_DIGITS 5(5)", "NUM_PREC_RADIX 5(5)", "NULLABLE 5(5)", "REMARKS 1(8)",
                    "COLUMN_DEF 1(32)", "SQL_DATA_TYPE 5(5)", "SQL_DATETIME_SUB 5(5)",
                    "CHAR_OCTET_LENGTH 4(10)", "ORDINAL_POSITION 4(10)", "IS_NULLABLE 1(5)"}));
    EXPECT_EQ(t.rows, EveryTypeColumns(GetParam() == SQL_OV_ODBC3));
    // A second call drops and makes the temporary table again.
    EXPECT_EQ(rows(columns("test", "ALLT", "%")), EveryTypeColumns(GetParam() == SQL_OV_ODBC3));
    // The list picks the column D and those that begin with T, so TM and TS but not DT. They come
    // in table order, not in the order of the list.
    const Rows some = rows(columns(nullptr, "AL%", "'D', T%"));
    ASSERT_EQ(some.size(), 3u);
    // The bar after the name is part of the comparison: "D|" cannot be mistaken for the start of
    // "DT|".
    EXPECT_EQ(some[0].substr(0, 17), "NULL|test|ALLT|D|");
    EXPECT_EQ(some[2].substr(0, 18), "NULL|test|ALLT|TS|");
}

TEST_P(Columns, AnEmptyMatchIsAnEmptyResult) {
    const Table t = result(columns(nullptr, "NOSUCH", nullptr));
    // The result is still described in full when nothing matches, so an application can bind its
    // columns before it finds no row.
    EXPECT_EQ(t.columns.size(), 18u);
    EXPECT_EQ(t.rows, Rows());
    EXPECT_EQ(rows(columns(nullptr, "ALLT", "")), Rows());
    // A type of no row of the type table.
    const Table none = result(SQLGetTypeInfo(st_, SQL_BIT));
    EXPECT_EQ(none.columns.size(), 19u);
    EXPECT_EQ(none.rows, Rows());
}

TEST_P(Columns, AutocommitOnAndOff) {
    // Going back to on at the end checks that the calls still work after a rollback has ended the
    // transaction they ran in.
    for (SQLULEN on : {SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_OFF, SQL_AUTOCOMMIT_ON}) {
        SCOPED_TRACE(on);
        ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(rows(columns(nullptr, "ALLT", "I")).size(), 1u);
        // Two rows, because both INTEGER and SERIAL carry the type code 4.
        EXPECT_EQ(rows(SQLGetTypeInfo(st_, SQL_INTEGER)).size(), 2u);
        EXPECT_EQ(rows(tables(nullptr, nullptr, "ALLT", nullptr)).size(), 1u);
        if (on == SQL_AUTOCOMMIT_OFF) {
            // Ends the transaction before autocommit is switched on again. ALLT was created with
            // autocommit on, so the rollback does not remove it and the last round still finds it.
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
        }
    }
}

// With the command cache the dropped internal statements wait in it and
// serve the next call's texts.
TEST_F(Catalog, WithTheCommandCache) {
    start(SQL_OV_ODBC3, {}, "DB_CMCHE=1\n");
    run({"CREATE TABLE T (D DATE, K INTEGER)"});
    // The first round leaves its statements in the cache, and the later rounds must return the
    // same rows with them.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rows(columns(nullptr, "T", nullptr)),
                  Rows({"NULL|test|T|D|91|DATE|11|6|0|NULL|1|NULL|NULL|9|1|NULL|1|YES",
                        "NULL|test|T|K|4|INTEGER|10|4|0|10|1|NULL|NULL|4|NULL|NULL|2|YES"}));
        EXPECT_EQ(rows(SQLGetTypeInfo(st_, SQL_TYPE_TIME)).size(), 1u);
    }
}

// TEST_P bodies run only through an instantiation; this one gives the three Columns tests two
// versions each, six runs in all.
INSTANTIATE_TEST_SUITE_P(Odbc, Columns, ::testing::Values(SQL_OV_ODBC2, SQL_OV_ODBC3));

// ---------------------------------------------------------------------------
// SQLGetTypeInfo.

TEST_F(Catalog, TypeInfoOfAllTypesAndOfOne) {
    start(SQL_OV_ODBC3);
    const Table all = result(SQLGetTypeInfo(st_, SQL_ALL_TYPES));
    EXPECT_EQ(
        all.columns,
        Rows({"TYPE_NAME 1(18)", "DATA_TYPE 5(5)", "COLUMN_SIZE 4(10)", "LITERAL_PREFIX 1(18)",
              "LITERAL_SUFFIX 1(18)", "CREATE_PARAMS 1(18)", "NULLABLE 5(5)", "CASE_SENSITIVE 5(5)",
              "SEARCHABLE 5(5)", "UNSIGNED_ATTRIBUTE 5(5)", "FIXED_PREC_SCALE 5(5)",
              "AUTO_UNIQUE_VALUE 5(5)", "LOCAL_TYPE_NAME 1(18)", "MINIMUM_SCALE 5(5)",
              "MAXIMUM_SCALE 5(5)", "SQL_DATA_TYPE 5(5)", "SQL_DATETIME_SUB 5(5)",
              "NUM_PREC_RADIX 4(10)", "INTERVAL_PRECISION 5(5)"}));
    // The literal prefix and suffix enclose a value: for DATE they are ' and 'd, for the binary
    // types ' and 'X. SERIAL is not in this list, although a request for SQL_INTEGER returns it.
    EXPECT_EQ(
        all.rows,
        Rows({
            "LONG "
            "VARBINARY|-4|2147483647|'|'X|NULL|1|0|0|NULL|0|NULL|NULL|NULL|NULL|-4|NULL|NULL|NULL",
            "BINARY|-2|3990|'|'X|length|1|0|2|NULL|0|NULL|NULL|NULL|NULL|-2|NULL|NULL|NULL",
            "LONG "
            "VARCHAR|-1|2147483647|'|'|NULL|1|1|0|NULL|0|NULL|NULL|NULL|NULL|-1|NULL|NULL|NULL",
            "CHAR|1|3990|'|'|length|1|1|3|NULL|0|NULL|NULL|NULL|NULL|1|NULL|NULL|NULL",
            "DECIMAL|3|17|NULL|NULL|precision,scale|1|0|2|0|0|0|NULL|0|17|3|NULL|10|NULL",
            "INTEGER|4|10|NULL|NULL|NULL|1|0|2|0|0|0|NULL|0|0|4|NULL|10|NULL",
            "SMALLINT|5|5|NULL|NULL|NULL|1|0|2|0|0|0|NULL|0|0|5|NULL|10|NULL",
            "FLOAT|7|7|NULL|NULL|NULL|1|0|2|0|0|0|NULL|0|0|7|NULL|10|NULL",
            "DOUBLE|8|15|NULL|NULL|NULL|1|0|2|0|0|0|NULL|0|0|8|NULL|10|NULL",
            "DATE|91|11|'|'d|NULL|1|0|2|NULL|0|NULL|NULL|NULL|NULL|9|1|NULL|NULL",
            "TIME|92|15|'|'t|NULL|1|0|2|NULL|0|NULL|NULL|NULL|NULL|9|2|NULL|NULL",
            "TIMESTAMP|93|27|'|'ts|NULL|1|0|2|NULL|0|NULL|NULL|0|3|9|3|NULL|NULL",
            "VARCHAR|12|3990|'|'|max length|1|1|3|NULL|0|NULL|NULL|NULL|NULL|12|NULL|NULL|NULL",
            "DOUBLE PRECISION|6|15|NULL|NULL|NULL|1|0|2|0|0|NULL|NULL|NULL|NULL|6|NULL|NULL|NULL",
        }));
    EXPECT_EQ(rows(SQLGetTypeInfo(st_, SQL_TYPE_DATE)),
              Rows({"DATE|91|11|'|'d|NULL|1|0|2|NULL|0|NULL|NULL|NULL|NULL|9|1|NULL|NULL"}));
    // SQL_FLOAT is code 6 and finds DOUBLE PRECISION; the server's type named FLOAT has code 7,
    // which is SQL_REAL.
    EXPECT_EQ(rows(SQLGetTypeInfo(st_, SQL_FLOAT)),
              Rows({"DOUBLE PRECISION|6|15|NULL|NULL|NULL|1|0|2|0|0|NULL|NULL|NULL|NULL|6|NULL|"
                    "NULL|NULL"}));
    const Rows integers = rows(SQLGetTypeInfo(st_, SQL_INTEGER));
    ASSERT_EQ(integers.size(), 2u);
    // Thirteen characters reach into the fourth field, where the N begins the NULL of the literal
    // prefix.
    EXPECT_EQ(integers[1].substr(0, 13), "SERIAL|4|10|N");
    // SQL_DATE (9) and SQL_TIMESTAMP (11) are the date codes of ODBC 2, which an ODBC 3
    // application may not ask for; 100 and -8 are refused with the same error.
    for (SQLSMALLINT refused : {SQL_DATE, SQL_TIMESTAMP, 100, -8}) {
        EXPECT_EQ(SQLGetTypeInfo(st_, refused), SQL_ERROR) << refused;
        EXPECT_EQ(state(), "HY004 5318") << refused;
    }
}

TEST_F(Catalog, TypeInfoOfAnOdbc2ApplicationAndWithInternalTypes) {
    start(SQL_OV_ODBC2, {}, "DB_QVINT=1\n");
    EXPECT_EQ(rows(SQLGetTypeInfo(st_, SQL_DATE)),
              Rows({"DATE|9|11|'|'d|NULL|1|0|2|NULL|0|NULL|NULL|NULL|NULL|9|1|NULL|NULL"}));
    // The reverse of the ODBC 3 case: code 91 is refused here. The SQLSTATE has its ODBC 2 form,
    // S1004 for HY004, while the native code stays 5318.
    EXPECT_EQ(SQLGetTypeInfo(st_, SQL_TYPE_DATE), SQL_ERROR);
    EXPECT_EQ(state(), "S1004 5318");
    Rows names;
    for (const std::string& r : rows(SQLGetTypeInfo(st_, SQL_ALL_TYPES))) {
        names.push_back(r.substr(0, r.find('|')));
    }
    // With DB_QVINT=1 the list has 17 names and not 14: FILE, OID and SERIAL are added.
    EXPECT_EQ(names, Rows({"FILE", "LONG VARBINARY", "BINARY", "OID", "LONG VARCHAR", "CHAR",
                           "DECIMAL", "INTEGER", "SERIAL", "SMALLINT", "FLOAT", "DOUBLE", "DATE",
                           "TIME", "TIMESTAMP", "VARCHAR", "DOUBLE PRECISION"}));
}

TEST_F(Catalog, TypeInfoInServerMode) {
    start(SQL_OV_ODBC3, {"--server-mode", "1"});
    const Table t = result(SQLGetTypeInfo(st_, SQL_INTEGER));
    EXPECT_EQ(t.columns.size(), 19u);
    EXPECT_EQ(t.columns[0], "TYPE_NAME 1(18)");
    EXPECT_EQ(t.rows, Rows({"INTEGER|4|10|NULL|NULL|NULL|1|0|2|0|0|0|NULL|0|0|4|NULL|10|NULL",
                            "SERIAL|4|10|NULL|NULL|NULL|1|0|2|0|0|1|NULL|0|0|4|NULL|10|NULL"}));
    // One request brings the whole answer, and the same count after the refusals below shows that
    // they were decided without the server.
    EXPECT_EQ(requests(26), 1);
    // Server mode takes the types -7..-1 and 1..12 only.
    for (SQLSMALLINT refused : {SQL_ALL_TYPES, SQL_TYPE_DATE, 13}) {
        EXPECT_EQ(SQLGetTypeInfo(st_, refused), SQL_ERROR) << refused;
        EXPECT_EQ(state(), "HY004 5318") << refused;
    }
    EXPECT_EQ(requests(26), 1);
}

// ---------------------------------------------------------------------------
// SQLStatistics and SQLSpecialColumns.

TEST_F(Catalog, StatisticsOfAUniqueAndANonUniqueIndex) {
    start(SQL_OV_ODBC3);
    // The two inserted rows are the cardinality expected below, and the descending C has to show
    // as D in ASC_OR_DESC.
    run({"CREATE TABLE ST (A INTEGER NOT NULL, B VARCHAR(10), C INTEGER)",
         "CREATE UNIQUE INDEX STA ON ST (A)", "CREATE INDEX STBC ON ST (B, C DESC)",
         "INSERT INTO ST VALUES (1, 'x', 1)", "INSERT INTO ST VALUES (2, 'y', 2)"});
    auto statistics = [&](const char* table, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
        return SQLStatistics(st_, nullptr, 0, nullptr, 0, Sql(table), SQL_NTS, unique, accuracy);
    };
    const Table all = result(statistics("ST", SQL_INDEX_ALL, SQL_ENSURE));
    EXPECT_EQ(all.columns,
              Rows({"TABLE_CAT 12(128)", "TABLE_SCHEM 12(128)", "TABLE_NAME 12(128)",
                    "NON_UNIQUE 5(5)", "INDEX_QUALIFIER 12(128)", "INDEX_NAME 12(128)", "TYPE 5(5)",
                    "ORDINAL_POSITION 5(5)", "COLUMN_NAME 12(128)", "ASC_OR_DESC 1(1)",
                    "CARDINALITY 4(10)", "PAGES 4(10)", "FILTER_CONDITION 12(128)"}));
    // The first row, of type 0, describes the table itself; SQL_ENSURE fills in its cardinality of
    // 2. The index rows follow, the unique index first, with one row per indexed column: STBC
    // gives B at position 1 and C at position 2.
    EXPECT_EQ(all.rows, Rows({"NULL|test|ST|NULL|NULL|NULL|0|NULL|NULL|NULL|2|NULL|NULL",
                              "NULL|test|ST|0|NULL|STA|3|1|A|A|NULL|NULL|NULL",
                              "NULL|test|ST|1|NULL|STBC|3|1|B|A|NULL|NULL|NULL",
                              "NULL|test|ST|1|NULL|STBC|3|2|C|D|NULL|NULL|NULL"}));
    // The name is found in lower case, unlike the patterns of SQLTables. SQL_QUICK leaves the
    // cardinality NULL, and SQL_INDEX_UNIQUE drops the two rows of STBC.
    EXPECT_EQ(rows(statistics("st", SQL_INDEX_UNIQUE, SQL_QUICK)),
              Rows({"NULL|test|ST|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL|NULL",
                    "NULL|test|ST|0|NULL|STA|3|1|A|A|NULL|NULL|NULL"}));
    // The schema must be the table's owner; the catalog is not looked at.
    EXPECT_EQ(rows(SQLStatistics(st_, Sql("any"), SQL_NTS, Sql("test"), SQL_NTS, Sql("ST"), SQL_NTS,
                                 SQL_INDEX_UNIQUE, SQL_QUICK))
                  .size(),
              2u);
    // A wrong owner and an unknown table are not errors; they give an empty result.
    EXPECT_EQ(rows(SQLStatistics(st_, nullptr, 0, Sql("nobody"), SQL_NTS, Sql("ST"), SQL_NTS,
                                 SQL_INDEX_ALL, SQL_QUICK)),
              Rows());
    EXPECT_EQ(rows(statistics("NOSUCH", SQL_INDEX_ALL, SQL_QUICK)), Rows());
    // Refusals before any request.
    const int before = requests(16);
    // The valid values are 0 and 1 for both options, so 2 is the first one out of range; each
    // option has its own SQLSTATE.
    EXPECT_EQ(statistics("ST", 2, SQL_QUICK), SQL_ERROR);
    EXPECT_EQ(state(), "HY100 5324");
    EXPECT_EQ(statistics("ST", SQL_INDEX_ALL, 2), SQL_ERROR);
    EXPECT_EQ(state(), "HY101 5325");
    EXPECT_EQ(SQLStatistics(st_, nullptr, 0, nullptr, -4, Sql("ST"), SQL_NTS, 0, 0), SQL_ERROR);
    EXPECT_EQ(state(), "HY090 5327");
    EXPECT_EQ(requests(16), before);
}

TEST_F(Catalog, StatisticsOfAnOdbc2ApplicationTakeItsNames) {
    start(SQL_OV_ODBC2);
    run({"CREATE TABLE ST (A INTEGER)"});
    const Table t = result(
        SQLStatistics(st_, nullptr, 0, nullptr, 0, Sql("ST"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK));
    ASSERT_EQ(t.columns.size(), 13u);
    EXPECT_EQ(t.columns[0], "TABLE_QUALIFIER 12(128)");
    EXPECT_EQ(t.columns[7], "SEQ_IN_INDEX 5(5)");
    EXPECT_EQ(t.columns[9], "COLLATION 1(1)");
    // A table without an index still has the row for the table itself.
    EXPECT_EQ(t.rows, Rows({"NULL|test|ST|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL|NULL"}));
}

TEST_F(Catalog, SpecialColumns) {
    start(SQL_OV_ODBC3);
    // One table for each way to identify a row: a single key, a key of two columns, a unique index
    // on a column that can be NULL, and nothing but the rowid.
    run({"CREATE TABLE IPK (ID INTEGER PRIMARY KEY, V VARCHAR(5))",
         "CREATE TABLE CPK (D DATE NOT NULL, N VARCHAR(8) NOT NULL, PRIMARY KEY (D, N))",
         "CREATE TABLE UQ (U INTEGER, V INTEGER)", "CREATE UNIQUE INDEX UQU ON UQ (U)",
         "CREATE TABLE PLAIN (V INTEGER)"});
    auto special = [&](SQLUSMALLINT id, const char* table, SQLUSMALLINT scope,
                       SQLUSMALLINT nullable) {
        return SQLSpecialColumns(st_, id, nullptr, 0, nullptr, 0, Sql(table), SQL_NTS, scope,
                                 nullable);
    };
    const Table t = result(special(SQL_BEST_ROWID, "IPK", SQL_SCOPE_CURROW, SQL_NO_NULLS));
    EXPECT_EQ(t.columns, Rows({"SCOPE 5(5)", "COLUMN_NAME 12(128)", "DATA_TYPE 5(5)",
                               "TYPE_NAME 12(18)", "COLUMN_SIZE 4(10)", "BUFFER_LENGTH 4(10)",
                               "DECIMAL_DIGITS 5(5)", "PSEUDO_COLUMN 5(5)"}));
    // The first field is the scope that the column really has, 2 for the session, although only
    // the current row was asked for. The last field is 1 for an ordinary column and 2 for a pseudo
    // column such as ROWID.
    EXPECT_EQ(t.rows, Rows({"2|ID|4|INTEGER|10|4|0|1"}));
    EXPECT_EQ(rows(special(SQL_BEST_ROWID, "CPK", SQL_SCOPE_SESSION, SQL_NO_NULLS)),
              Rows({"2|D|91|DATE|11|6|0|1", "2|N|12|VARCHAR|8|8|NULL|1"}));
    // A unique index on a column that can be NULL serves only when NULLs may.
    EXPECT_EQ(rows(special(SQL_BEST_ROWID, "UQ", SQL_SCOPE_CURROW, SQL_NULLABLE)),
              Rows({"2|U|4|INTEGER|10|4|0|1"}));
    // When the index on U does not qualify, the rowid takes its place, with scope 0 for the
    // current row.
    EXPECT_EQ(rows(special(SQL_BEST_ROWID, "UQ", SQL_SCOPE_CURROW, SQL_NO_NULLS)),
              Rows({"0|ROWID|4|INTEGER|10|4|0|2"}));
    // The rowid holds for the current row only.
    EXPECT_EQ(rows(special(SQL_BEST_ROWID, "PLAIN", SQL_SCOPE_CURROW, SQL_NO_NULLS)),
              Rows({"0|ROWID|4|INTEGER|10|4|0|2"}));
    // The rowid cannot promise a whole transaction and PLAIN has nothing better, so the result is
    // empty.
    EXPECT_EQ(rows(special(SQL_BEST_ROWID, "PLAIN", SQL_SCOPE_TRANSACTION, SQL_NO_NULLS)), Rows());
    // No column is reported as changing by itself when its row is updated, so a request for row
    // versions finds nothing.
    EXPECT_EQ(rows(special(SQL_ROWVER, "IPK", SQL_SCOPE_CURROW, SQL_NULLABLE)), Rows());
    // Each call below has one argument just outside its range: the column type is 1 or 2, the
    // scope 0 to 2, the nullable option 0 or 1.
    const int before = requests(18);
    EXPECT_EQ(special(3, "IPK", SQL_SCOPE_CURROW, SQL_NULLABLE), SQL_ERROR);
    EXPECT_EQ(state(), "HY097 5321");
    EXPECT_EQ(special(SQL_BEST_ROWID, "IPK", 3, SQL_NULLABLE), SQL_ERROR);
    EXPECT_EQ(state(), "HY098 5322");
    EXPECT_EQ(special(SQL_BEST_ROWID, "IPK", SQL_SCOPE_CURROW, 2), SQL_ERROR);
    EXPECT_EQ(state(), "HY099 5323");
    EXPECT_EQ(requests(18), before);
}

TEST_F(Catalog, SpecialColumnsOfAnOdbc2Application) {
    start(SQL_OV_ODBC2);
    run({"CREATE TABLE CPK (D DATE NOT NULL PRIMARY KEY)"});
    const Table t = result(SQLSpecialColumns(st_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                             Sql("CPK"), SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE));
    ASSERT_EQ(t.columns.size(), 8u);
    // The ODBC 2 names of COLUMN_SIZE and DECIMAL_DIGITS; the positions stay the same.
    EXPECT_EQ(t.columns[4], "PRECISION 4(10)");
    EXPECT_EQ(t.columns[6], "SCALE 5(5)");
    EXPECT_EQ(t.rows, Rows({"2|D|9|DATE|11|6|0|1"}));
}

// ---------------------------------------------------------------------------
// Owners, and a connection lost in the middle of a catalog call.

TEST_F(Catalog, TablesBelongToTheAccountThatCreatedThem) {
    start(SQL_OV_ODBC3, {"--user", "bob:pw"});
    run({"CREATE TABLE MINE (K INTEGER)"});
    // The server keeps running, so bob meets the table MINE that test has created.
    connect(SQL_OV_ODBC3, "bob", "pw");
    // Two statements must leave ownership alone: IF NOT EXISTS on the existing MINE does not hand
    // it to bob, and the renamed BOBS still belongs to him.
    run({"CREATE TABLE BOBS (K INTEGER)", "CREATE VIEW BOBV AS SELECT K FROM BOBS",
         "CREATE TABLE IF NOT EXISTS MINE (K INTEGER)", "ALTER TABLE BOBS RENAME TO BOBT"});
    EXPECT_EQ(rows(tables(nullptr, "bob", nullptr, nullptr)),
              Rows({"NULL|bob|BOBT|TABLE|NULL", "NULL|bob|BOBV|VIEW|NULL"}));
    EXPECT_EQ(rows(tables(nullptr, "test", nullptr, nullptr)), Rows({"NULL|test|MINE|TABLE|NULL"}));
    // at() throws when there is no row, which fails the test where an index into an empty vector
    // would be undefined.
    EXPECT_EQ(rows(columns("bob", "BOBT", nullptr)).at(0).substr(0, 18), "NULL|bob|BOBT|K|4|");
    // The name BOBV returns as a table after the view was dropped, so the type of the old object
    // must not linger.
    run({"DROP VIEW BOBV", "DROP TABLE BOBT", "CREATE TABLE BOBV (K INTEGER)"});
    EXPECT_EQ(rows(tables("", "%", "", nullptr)),
              Rows({"NULL|SYSTEM|NULL|NULL|NULL", "NULL|bob|NULL|NULL|NULL",
                    "NULL|test|NULL|NULL|NULL"}));
    // A rolled back CREATE leaves no owner behind.
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    // Created inside a transaction, as autocommit is off by now, so the rollback below undoes it.
    run({"CREATE TABLE GONE (K INTEGER)"});
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(rows(tables(nullptr, "bob", nullptr, nullptr)), Rows({"NULL|bob|BOBV|TABLE|NULL"}));
}

TEST_F(Catalog, ConnectionLostInTheMiddleOfACall) {
    // The replies of a connect and a statement's allocation, counted on a
    // server of the same options.
    start(SQL_OV_ODBC3);
    // Read from the log before the second start(), which replaces the server and its log. The sum
    // is the number of replies needed to connect and allocate the statement.
    const int setUp = requests(8) + requests(10) + requests(14) + requests(15);
    // Releases the handles while their server is still running.
    disconnect();
    // The server closes the connection instead of answering the select into
    // the temporary table (after the internal statement and the create).
    start(SQL_OV_ODBC3, {"--close-after", std::to_string(setUp + 2)});
    EXPECT_EQ(columns(nullptr, "X", nullptr), SQL_ERROR);
    EXPECT_EQ(state().substr(0, 5), "08S01");
    // The log is that of the second server. A count above two would mean that the call went on
    // sending after the loss.
    EXPECT_EQ(requests(4), 2);
    // The connection stays unusable for later calls. Only the class 08 is compared, which covers
    // the connection errors without fixing which of them is reported.
    EXPECT_EQ(tables(nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(state().substr(0, 2), "08");
}

}  // namespace
