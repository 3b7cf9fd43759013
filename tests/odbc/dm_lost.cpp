// dm_lost.cpp - the driver under unixODBC's driver manager: a connection
// whose server was killed can still be released through the driver manager,
// and parameters bound through the manager (SQLBindParameter, and
// SQLBindParam, which the manager maps onto it) reach the driver with their
// 64-bit lengths and indicators.
//
// The program links the driver manager only; the manager loads the driver
// registered in the odbcinst.ini of the test's own folder (ODBCSYSINI and
// ODBCINI point there, never at the machine's files).
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/diag.h"
#include "support/qvserver.h"

namespace {

constexpr const char* kNoOptions =
    "qvserver does not answer the connection options (requests 14 and 15) yet";

class DriverManager : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(srv_.ok());
        const std::string dir = srv_.writeConfig("QVTEST");
        std::ofstream(dir + "/odbcinst.ini") << "[Tavrune]\nDriver = " QV_ODBC_LIB "\n";
        std::ofstream(dir + "/odbc.ini") << "[QVTEST]\nDriver = Tavrune\n";
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        setenv("TAVRUNE", dir.c_str(), 1);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    void TearDown() override {
        if (stuck_) return;  // the driver manager keeps a connection it takes as connected
        if (dbc_ != SQL_NULL_HDBC) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc_), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_SUCCESS);
    }
    // Frees the connection handle, which must succeed.
    void freeConn() {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc_), SQL_SUCCESS);
        dbc_ = SQL_NULL_HDBC;
    }

    // Connects as test/secret; false when the server cannot complete a
    // connect yet (the test is then to be skipped).
    bool connect() {
        auto text = [](const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); };
        const SQLRETURN rc = SQLConnect(dbc_, text("QVTEST"), SQL_NTS, text("test"), SQL_NTS,
                                        text("secret"), SQL_NTS);
        const qvtest::Diag d = qvtest::diagOf(SQL_HANDLE_DBC, dbc_);
        if (rc == SQL_ERROR && d.native == 5379) return false;
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << d.state << " " << d.native;
        return true;
    }

    qvtest::QvServer srv_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool stuck_ = false;  // a failed disconnect left the connection to the driver manager
};

TEST_F(DriverManager, ConnectsAndDisconnects) {
    if (!connect()) GTEST_SKIP() << kNoOptions;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    freeConn();
    EXPECT_NE(srv_.log().find("request 11 "), std::string::npos);
}

TEST_F(DriverManager, ALostConnectionCanStillBeReleased) {
    if (!connect()) GTEST_SKIP() << kNoOptions;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    srv_.kill();
    SQLHSTMT next = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &next), SQL_ERROR);
    EXPECT_EQ(qvtest::diagOf(SQL_HANDLE_DBC, dbc_).state, "08S01");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    const SQLRETURN rc = SQLDisconnect(dbc_);
    const std::string state = qvtest::diagOf(SQL_HANDLE_DBC, dbc_).state;
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state, "01000");
    freeConn();
}

TEST_F(DriverManager, ParametersBoundThroughTheManager) {
    if (!connect()) GTEST_SKIP() << kNoOptions;
    auto text = [](const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); };
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, text("CREATE TABLE p (a INTEGER, b VARCHAR(10))"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st, text("INSERT INTO p VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER a = 5;
    char b[11] = "five";
    SQLLEN aLen = 0, bLen = SQL_NTS;
    ASSERT_EQ(
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &a, 0, &aLen),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParam(st, 2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, b, &bLen), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << qvtest::diagOf(SQL_HANDLE_STMT, st).native;
    a = 6;
    bLen = SQL_NULL_DATA;
    EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << qvtest::diagOf(SQL_HANDLE_STMT, st).native;
    ASSERT_EQ(SQLExecDirect(st,
                            text("SELECT COUNT(*), SUM(a), MAX(b) FROM p WHERE b IS NULL OR "
                                 "b = 'five'"),
                            SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    SQLINTEGER count = 0, sum = 0;
    char max[11] = {};
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(st, 1, SQL_C_LONG, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(st, 2, SQL_C_LONG, &sum, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(st, 3, SQL_C_CHAR, max, sizeof max, &len), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(sum, 11);
    EXPECT_STREQ(max, "five");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

}  // namespace
