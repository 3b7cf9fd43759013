// odbc_threads.cpp - connection handles used from several threads at once
// through the exported entry points.
//
// Without DB_DIFCO every connection handle of the process on one data source
// shares one server session and its socket; the driver must keep each
// request and its reply whole while other threads use the same session, and
// keep the state shared between handles consistent.  Every thread writes and
// reads rows of its own and checks that it sees exactly them.
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/qvserver.h"

namespace {

using qvtest::QvServer;
using qvtest::UseConfig;

constexpr int kThreads = 8;
constexpr int kRounds = 200;

SQLCHAR* text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// One thread's work: connect, then rounds times insert a row of its own and
// count its rows, then disconnect; with reconnect, each round connects and
// disconnects again (joining and leaving the shared session while the other
// threads use it).  Any failure is counted in *failures with a message.
void worker(SQLHENV env, int id, int rounds, bool reconnect, std::atomic<int>* failures,
            std::string* why) {
    auto fail = [&](const std::string& what) {
        if (failures->fetch_add(1) == 0) *why = "thread " + std::to_string(id) + ": " + what;
    };
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return fail("alloc dbc");
    if (!SQL_SUCCEEDED(SQLConnect(dbc, text("THR"), SQL_NTS, text("test"), SQL_NTS, text("secret"),
                                  SQL_NTS))) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return fail("connect");
    }
    for (int i = 1; i <= rounds; i++) {
        if (reconnect && i > 1) {
            if (SQLDisconnect(dbc) != SQL_SUCCESS) fail("disconnect in round");
            if (!SQL_SUCCEEDED(SQLConnect(dbc, text("THR"), SQL_NTS, text("test"), SQL_NTS,
                                          text("secret"), SQL_NTS))) {
                fail("reconnect");
                break;
            }
        }
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) {
            fail("alloc stmt");
            break;
        }
        const std::string ins =
            "INSERT INTO t (th, n) VALUES (" + std::to_string(id) + ", " + std::to_string(i) + ")";
        if (!SQL_SUCCEEDED(SQLExecDirect(st, text(ins), SQL_NTS))) fail("insert " + ins);
        SQLFreeStmt(st, SQL_CLOSE);
        const std::string sel = "SELECT n FROM t WHERE th = " + std::to_string(id) + " ORDER BY n";
        if (!SQL_SUCCEEDED(SQLExecDirect(st, text(sel), SQL_NTS))) {
            fail("select");
        } else {
            SQLINTEGER n = 0;
            SQLLEN ind = 0;
            SQLBindCol(st, 1, SQL_C_SLONG, &n, 0, &ind);
            int seen = 0;
            SQLRETURN rc;
            while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
                if (n != seen + 1) fail("row " + std::to_string(n) + " out of order");
                seen++;
            }
            if (rc != SQL_NO_DATA) fail("fetch");
            if (seen != i)
                fail("saw " + std::to_string(seen) + " rows, expected " + std::to_string(i));
        }
        if (SQLFreeHandle(SQL_HANDLE_STMT, st) != SQL_SUCCESS) fail("free stmt");
        if (failures->load() > 0) break;
    }
    if (SQLDisconnect(dbc) != SQL_SUCCESS) fail("disconnect");
    if (SQLFreeHandle(SQL_HANDLE_DBC, dbc) != SQL_SUCCESS) fail("free dbc");
}

void runThreads(const std::string& settings, int rounds = kRounds, bool reconnect = false) {
    QvServer server;
    ASSERT_TRUE(server.ok());
    UseConfig config(server.writeConfig("THR", settings));
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_SUCCESS);
    // The first connection stays connected while the threads run, so that
    // (without DB_DIFCO) every thread's connect shares its session.
    SQLHDBC first = SQL_NULL_HDBC;
    {
        SQLHDBC& dbc = first;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLConnect(dbc, text("THR"), SQL_NTS, text("test"), SQL_NTS, text("secret"), SQL_NTS)));
        SQLHSTMT st = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLExecDirect(st, text("CREATE TABLE t (th INTEGER, n INTEGER)"), SQL_NTS)));
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    std::atomic<int> failures{0};
    std::string why;
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; id++)
        threads.emplace_back(worker, env, id, rounds, reconnect, &failures, &why);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0) << why;
    EXPECT_EQ(SQLDisconnect(first), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, first), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// Eight connection handles sharing one server session.
TEST(Threads, SharedSession) {
    runThreads("");
}

// Eight connection handles joining and leaving one shared session again and
// again while the others use it.
TEST(Threads, JoinAndLeaveASharedSession) {
    runThreads("", 40, true);
}

// Eight connection handles, each with a session of its own.
TEST(Threads, OwnSessions) {
    runThreads("DB_DIFCO=1\n");
}

}  // namespace
