// odbc_trace.cpp - the call trace written by the exported entry points
// against a qvserver of the test's own, compared whole with the golden trace
// files in golden/ (addresses normalised: handles numbered, buffers alike).
//
// The trace is configured once per process, at its first environment
// allocation, so every scenario runs in a child process of its own with the
// configuration search and the current directory at the server's folder.
// Setting QV_UPDATE_GOLDEN=1 writes the traces found over the golden files.
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/qvserver.h"

namespace {

namespace fs = std::filesystem;
using qvtest::QvServer;

constexpr const char* kDsn = "TRACEDB";

SQLCHAR* text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// The trace with its addresses (hex words of 0x10000 and above) normalised:
// each handle that an SQLAllocHandle record returns is written 0x<hN>, N
// counting the handles from 1 in their order, and every other address (the
// application's buffers) 0x<addr>.
std::string normalised(const std::string& trace) {
    static const std::regex made(
        R"(  EXIT  SQLAllocHandle RETURN 0 <SQL_SUCCESS>\n\t\( 3\) SQLHANDLE \* \t0x([0-9a-f]{16}))");
    static const std::regex hexWord("0x([0-9a-f]{16})");
    std::map<std::string, int> handles;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), made);
         it != std::sregex_iterator(); ++it) {
        handles.emplace((*it)[1].str(), static_cast<int>(handles.size()) + 1);
    }
    std::string out;
    auto last = trace.cbegin();
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), hexWord);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        last = m[0].second;
        const auto h = handles.find(m[1].str());
        if (h != handles.end()) {
            out += "0x<h" + std::to_string(h->second) + ">";
        } else if (std::stoull(m[1].str(), nullptr, 16) >= 0x10000) {
            out += "0x<addr>";
        } else {
            out += m[0].str();
        }
    }
    out.append(last, trace.cend());
    return out;
}

class Trace : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(srv_.ok()); }

    // Writes the configuration: the data source and the trace section lines.
    void configure(const std::string& traceLines) {
        srv_.writeConfig(kDsn, traceLines.empty() ? "" : "[_QVTRACE_]\n" + traceLines);
    }
    std::string tracePath() const { return srv_.dir() + "/calls.log"; }

    // Runs body in a child process in the server's folder with the
    // configuration search there; true when the child ran it to its end.
    bool inChild(const std::function<void()>& body) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TAVRUNE", srv_.dir().c_str(), 1);
            if (chdir(srv_.dir().c_str()) != 0) _exit(2);
            body();
            _exit(0);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    // Compares the trace at path, addresses numbered, with golden file name.
    void expectGolden(const std::string& path, const std::string& name) {
        const std::string found = normalised(qvtest::readFile(path));
        const fs::path golden = fs::path(QV_GOLDEN_DIR) / name;
        if (std::getenv("QV_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << found;
        EXPECT_EQ(found, qvtest::readFile(golden)) << "golden file " << golden;
    }

    QvServer srv_;
};

// Connects a new connection of env to the test's data source.
SQLHDBC connect(SQLHENV env) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLConnect(dbc, text(kDsn), SQL_NTS, text("test"), SQL_NTS, text("secret"), SQL_NTS);
    return dbc;
}

// An ODBC 3 application: connect, create and fill a table, prepare and
// execute a query, describe, bind and fetch its row, read a column, reach the
// end, and release everything.
void odbc3Session() {
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = connect(env);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLExecDirect(stmt, text("CREATE TABLE t (a INTEGER, b VARCHAR(20))"), SQL_NTS);
    SQLExecDirect(stmt, text("INSERT INTO t VALUES (7, 'seven')"), SQL_NTS);
    SQLLEN rows = 0;
    SQLRowCount(stmt, &rows);
    SQLPrepare(stmt, text("SELECT a, b FROM t"), SQL_NTS);
    SQLExecute(stmt);
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
    SQLCHAR name[32];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, 2, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
    SQLINTEGER a = 0;
    SQLLEN aInd = 0;
    SQLBindCol(stmt, 1, SQL_C_LONG, &a, 0, &aInd);
    SQLFetch(stmt);
    char b[32];
    SQLLEN bInd = 0;
    SQLGetData(stmt, 2, SQL_C_CHAR, b, sizeof b, &bInd);
    SQLFetch(stmt);
    SQLCloseCursor(stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(Trace, Odbc3ConnectExecuteFetchDisconnect) {
    configure("LG_TRACE = 1\nLG_PATH = " + tracePath() + "\n");
    ASSERT_TRUE(inChild(odbc3Session));
    const std::string trace = qvtest::readFile(tracePath());
    // The password argument is written by its address alone.
    EXPECT_EQ(trace.find("secret"), std::string::npos);
    EXPECT_NE(trace.find("\t( 6) SQLCHAR *   \t0x"), std::string::npos);
    expectGolden(tracePath(), "trace_odbc3.log");
    // Created owner-only.
    struct stat st {};
    ASSERT_EQ(stat(tracePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Trace, Odbc2Application) {
    configure("LG_TRACE = 1\nLG_PATH = " + tracePath() + "\n");
    ASSERT_TRUE(inChild([] {
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocEnv(&env);
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocConnect(env, &dbc);
        SQLConnect(dbc, text(kDsn), SQL_NTS, text("test"), 4, text("secret"), 6);
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocStmt(dbc, &stmt);
        SQLSetStmtOption(stmt, SQL_MAX_ROWS, 10);
        SQLExecDirect(stmt, text("SELECT 1"), SQL_NTS);
        SQLFetch(stmt);
        SQLINTEGER one = 0;
        SQLLEN ind = 0;
        SQLGetData(stmt, 1, SQL_C_LONG, &one, 0, &ind);
        SQLCHAR state[6], msg[64];
        SQLINTEGER native = 0;
        SQLSMALLINT msgLen = 0;
        SQLError(env, dbc, stmt, state, &native, msg, sizeof msg, &msgLen);
        SQLFreeStmt(stmt, SQL_DROP);
        SQLTransact(env, SQL_NULL_HDBC, SQL_COMMIT);
        SQLDisconnect(dbc);
        SQLFreeConnect(dbc);
        SQLFreeEnv(env);
    }));
    expectGolden(tracePath(), "trace_odbc2.log");
}

TEST_F(Trace, FailingCallsAndTruncatedOutputs) {
    configure("LG_TRACE = 1\nLG_PATH = " + tracePath() + "\n");
    ASSERT_TRUE(inChild([] {
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLHDBC dbc = connect(env);
        SQLUINTEGER oj = 0;
        SQLGetInfo(dbc, SQL_OJ_CAPABILITIES, &oj, sizeof oj, nullptr);
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        // A truncated output: within the buffer, as far as its terminator.
        SQLExecDirect(stmt, text("SELECT 1 AS longname"), SQL_NTS);
        SQLCHAR name[5];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, 1, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
        SQLCloseCursor(stmt);
        // A failing call, and one whose outputs it never wrote: their outputs
        // are shown by address only.
        SQLExecDirect(stmt, text("SELECT * FROM nosuch"), SQL_NTS);
        SQLDescribeCol(stmt, 9, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
        // The diagnostic message cut to its buffer.
        SQLCHAR state[6], msg[12];
        SQLINTEGER native = 0;
        SQLSMALLINT msgLen = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, msg, sizeof msg, &msgLen);
        SQLSMALLINT none = 0;
        SQLNumResultCols(SQL_NULL_HSTMT, &none);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }));
    expectGolden(tracePath(), "trace_failing.log");
}

TEST_F(Trace, ExcludedFunctionsWriteNoRecords) {
    configure("LG_TRACE = 1\nLG_PATH = " + tracePath() +
              "\nLG_NPFUN = \"SQLFetch, SQLGetData SQLBindCol\"\n");
    ASSERT_TRUE(inChild(odbc3Session));
    const std::string trace = qvtest::readFile(tracePath());
    for (const char* fn : {"SQLFetch", "SQLGetData", "SQLBindCol"}) {
        EXPECT_EQ(trace.find(std::string(" ") + fn + "\n"), std::string::npos) << fn;
    }
    expectGolden(tracePath(), "trace_excluded.log");
}

TEST_F(Trace, TraceOffWritesNoFile) {
    for (const std::string& lines : {std::string(), "LG_TRACE = 0\nLG_PATH = " + tracePath() + "\n",
                                     "LG_PATH = " + tracePath() + "\n"}) {
        SCOPED_TRACE(lines);
        configure(lines);
        ASSERT_TRUE(inChild(odbc3Session));
        EXPECT_FALSE(fs::exists(tracePath()));
        EXPECT_FALSE(fs::exists(srv_.dir() + "/odbclog.log"));
        // The session itself ran: its table is there for the next round.
        ASSERT_TRUE(inChild([] {
            SQLHENV env = SQL_NULL_HENV;
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                          0);
            SQLHDBC dbc = connect(env);
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            if (!SQL_SUCCEEDED(SQLExecDirect(stmt, text("DROP TABLE t"), SQL_NTS))) _exit(3);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        }));
    }
}

TEST_F(Trace, DefaultPathInTheCurrentDirectoryIsAppended) {
    configure("LG_TRACE = 1\n");
    const std::string log = srv_.dir() + "/odbclog.log";
    std::ofstream(log) << "earlier\n";
    ASSERT_TRUE(inChild([] {
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }));
    EXPECT_EQ(normalised(qvtest::readFile(log)),
              "earlier\n"
              "  ENTER SQLAllocHandle\n"
              "\t( 1) SQLSMALLINT \t1 (SQL_HANDLE_ENV)\n"
              "\t( 2) SQLHANDLE   \t0x0000000000000000\n"
              "\t( 3) SQLHANDLE * \t0x<addr>\n"
              "\n"
              "  EXIT  SQLAllocHandle RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLHANDLE * \t0x<h1>\n"
              "\n"
              "  ENTER SQLFreeHandle\n"
              "\t( 1) SQLSMALLINT \t1 (SQL_HANDLE_ENV)\n"
              "\t( 2) SQLHANDLE   \t0x<h1>\n"
              "\n"
              "  EXIT  SQLFreeHandle RETURN 0 <SQL_SUCCESS>\n"
              "\n");
}

}  // namespace
