// odbc_server_files.cpp - a session of qvserver works on the server's
// database file and no other: SQL that names another file of the server's
// host fails, and no such file appears.
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/diag.h"
#include "support/files.h"
#include "support/qvserver.h"

namespace {

using qvtest::diagOf;

// Checks that SQL sent by a client cannot make the server open or create a second database file.
// The test connects, tries statements that would touch another file, and looks on disk after each
// one. Then it runs ordinary statements on the same connection to show that the refusals did no
// harm to the session.
SQLCHAR* text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

TEST(ServerFiles, SqlCannotOpenAnotherFile) {
    qvtest::QvServer srv;
    ASSERT_TRUE(srv.ok());
    // Declared after srv, so it is destroyed first, while the server's directory still exists.
    qvtest::UseConfig use(srv.writeConfig("FILES", "DB_USRID=test\nDB_PASWD=secret\n"));
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, text("FILES"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
        << diagOf(SQL_HANDLE_DBC, dbc).message;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, text("CREATE TABLE t (a INTEGER)"), SQL_NTS), SQL_SUCCESS);

    const std::string other = srv.dir() + "/other.db";
    // The last element is spelled as a std::string because all elements of the list must have one
    // type. Plain VACUUM names no file but is refused as well.
    for (const std::string& sql : {"ATTACH DATABASE '" + other + "' AS o",
                                   "VACUUM INTO '" + other + "'", std::string("VACUUM")}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(SQLExecDirect(st, text(sql), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(diagOf(SQL_HANDLE_STMT, st).state, "HY000");
        // An error alone would not prove the point, since the file could have been created before
        // the statement failed.
        EXPECT_FALSE(std::filesystem::exists(other));
    }
    // The session goes on with its own database, temporary tables included.
    for (const char* sql : {"CREATE TEMP TABLE u (b INTEGER)", "INSERT INTO u VALUES (1)",
                            "INSERT INTO t SELECT b FROM u"}) {
        // The last statement copies from the temporary table into t, so both must be usable in one
        // session.
        EXPECT_EQ(SQLExecDirect(st, text(sql), SQL_NTS), SQL_SUCCESS)
            << sql << ": " << diagOf(SQL_HANDLE_STMT, st).message;
    }

    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace
