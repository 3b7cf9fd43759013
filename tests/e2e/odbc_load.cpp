// odbc_load.cpp - many sessions at once through the exported entry points:
// qvserver's maximum of sessions, and 500 concurrent sessions each running a
// mixed workload of its own.
//
// Every connection has a session of its own (DB_DIFCO = 1).  The handles are
// allocated and freed by the main thread; each worker thread connects,
// works and disconnects its own connection handle.
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <barrier>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/diag.h"
#include "support/files.h"
#include "support/qvserver.h"

namespace {

using qvtest::Diag;
using qvtest::diagOf;
using qvtest::QvServer;

SQLCHAR* text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// One environment, its connection handles and a data source LOAD for the
// server, with a session per connect.
class Sessions {
  public:
    // more: further lines of the section.
    explicit Sessions(const QvServer& srv, const std::string& more = "")
        : use(srv.writeConfig("LOAD", "DB_USRID=test\nDB_PASWD=secret\nDB_DIFCO=1\n" + more)) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Sessions() {
        for (SQLHDBC h : conns) {
            SQLDisconnect(h);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;

    SQLHDBC newConn() {
        SQLHDBC h = SQL_NULL_HDBC;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &h), SQL_SUCCESS);
        conns.push_back(h);
        return h;
    }
    static SQLRETURN connect(SQLHDBC h) {
        return SQLConnect(h, text("LOAD"), SQL_NTS, nullptr, 0, nullptr, 0);
    }

    qvtest::UseConfig use;  // TAVRUNE at the server's folder
    SQLHENV env = SQL_NULL_HENV;
    std::vector<SQLHDBC> conns;
};

// Counts a server log's lines that hold what.
int linesWith(const std::string& log, const std::string& what) {
    int n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
        n++;
    }
    return n;
}

TEST(MaxSessions, ALoginBeyondTheMaximumIsRefusedUntilASessionEnds) {
    // A statement allocation gets a reply cut short: the server ends that
    // session and closes its connection, which the client sees only then.
    QvServer srv({"--max-sessions", "2", "--cut-reply", "8:0"});
    ASSERT_TRUE(srv.ok());
    Sessions s(srv);
    SQLHDBC a = s.newConn(), b = s.newConn(), c = s.newConn();
    ASSERT_EQ(Sessions::connect(a), SQL_SUCCESS) << diagOf(SQL_HANDLE_DBC, a).message;
    ASSERT_EQ(Sessions::connect(b), SQL_SUCCESS) << diagOf(SQL_HANDLE_DBC, b).message;

    // Refused at login with a diagnostic of its own, not as a lost connection;
    // the handle is left unconnected and can connect later.
    ASSERT_EQ(Sessions::connect(c), SQL_ERROR);
    const Diag d = diagOf(SQL_HANDLE_DBC, c);
    EXPECT_EQ(d.native, 962) << d.message;
    EXPECT_EQ(d.state, "HY000");
    EXPECT_EQ(SQLDisconnect(c), SQL_ERROR);  // not connected
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, c).native, 5305);
    EXPECT_EQ(linesWith(srv.log(), "login refused: 2 sessions, the maximum, are logged in"), 1);

    // A logout frees the slot before SQLDisconnect returns.
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS);
    ASSERT_EQ(Sessions::connect(c), SQL_SUCCESS) << diagOf(SQL_HANDLE_DBC, c).message;
    EXPECT_EQ(Sessions::connect(a), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, a).native, 962);

    // A session that ends without a logout frees its slot before its
    // connection closes.
    SQLHSTMT st = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, b, &st), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, b).state, "08S01");
    EXPECT_EQ(Sessions::connect(a), SQL_SUCCESS) << diagOf(SQL_HANDLE_DBC, a).message;
}

// The load: kSessions sessions, all logged in at once, each working on its
// own rows of one shared table.
constexpr int kSessions = 500;
constexpr int kBulkRows = 300;   // inserted by one statement and committed
constexpr int kRolledBack = 10;  // inserted one by one and rolled back
constexpr int kCommitted = 5;    // inserted one by one and committed
constexpr int kAutoRows = 5;     // inserted one by one under autocommit
constexpr int kKeptRows = kBulkRows + kCommitted + kAutoRows;
constexpr int kTextLen = 64;  // characters of a row's text

// The text of row k of session s, as the checks expect it and as SQL
// computes it from the expression key.
std::string rowText(int s, int k) {
    char b[2 * kTextLen];
    std::snprintf(b, sizeof b, "%05d:%05d:%052d", s, k, 0);
    return b;
}
std::string rowTextSql(int s, const std::string& key) {
    return "printf('%05d:%05d:%052d', " + std::to_string(s) + ", " + key + ", 0)";
}

// Runs the workload of session s on the connected handle h; returns "" or
// what went wrong first.
class Worker {
  public:
    Worker(SQLHDBC h, int s) : h_(h), s_(s) {}

    std::string run() {
        if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, h_, &st_), SQL_HANDLE_DBC, h_, "alloc")) {
            return err_;
        }
        run1();
        SQLFreeHandle(SQL_HANDLE_STMT, st_);
        return err_;
    }

  private:
    void run1() {
        // A bulk insert committed, single inserts rolled back, single
        // inserts committed, then single inserts under autocommit.
        if (!autocommit(false)) return;
        const std::string bulk =
            "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c "
            "WHERE x < " +
            std::to_string(kBulkRows - 1) + ") INSERT INTO load_rows SELECT " + std::to_string(s_) +
            ", x, " + rowTextSql(s_, "x") + " FROM c";
        if (!exec(bulk) || !endTran(SQL_COMMIT)) return;
        int next = kBulkRows;
        for (int i = 0; i < kRolledBack; i++) {
            if (!insert(next + i)) return;
        }
        if (count() != kBulkRows + kRolledBack) return fail("own uncommitted rows not seen");
        if (!endTran(SQL_ROLLBACK)) return;
        for (int i = 0; i < kCommitted; i++) {
            if (!insert(next++)) return;
        }
        if (!endTran(SQL_COMMIT) || !autocommit(true)) return;
        for (int i = 0; i < kAutoRows; i++) {
            if (!insert(next++)) return;
        }
        checkRows();
    }

    // Reads the session's rows through a prepared select, row by row over
    // several row blocks: exactly keys 0 to kKeptRows - 1 with their texts.
    void checkRows() {
        const std::string q =
            "SELECT sess, k, txt FROM load_rows WHERE sess = " + std::to_string(s_) + " ORDER BY k";
        if (!ok(SQLPrepare(st_, text(q.c_str()), SQL_NTS), "prepare") ||
            !ok(SQLExecute(st_), "execute")) {
            return;
        }
        SQLINTEGER sess = 0, k = 0;
        char txt[kTextLen + 8] = {};
        SQLLEN ind[3] = {};
        SQLBindCol(st_, 1, SQL_C_SLONG, &sess, 0, &ind[0]);
        SQLBindCol(st_, 2, SQL_C_SLONG, &k, 0, &ind[1]);
        SQLBindCol(st_, 3, SQL_C_CHAR, txt, sizeof txt, &ind[2]);
        int rows = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(st_)) == SQL_SUCCESS) {
            // After the rolled-back keys the committed ones go on where
            // the bulk insert stopped.
            if (sess != s_ || k != rows || rowText(s_, rows) != txt) {
                return fail("row " + std::to_string(rows) + " reads " + std::to_string(sess) + "/" +
                            std::to_string(k) + " '" + txt + "'");
            }
            rows++;
        }
        if (rc != SQL_NO_DATA) {
            ok(rc, "fetch");
            return;
        }
        if (rows != kKeptRows) fail(std::to_string(rows) + " rows read");
        SQLCloseCursor(st_);
    }

    bool insert(int k) {
        const std::string key = std::to_string(k);
        return exec("INSERT INTO load_rows VALUES (" + std::to_string(s_) + ", " + key + ", " +
                    rowTextSql(s_, key) + ")");
    }

    // The session's rows as its transaction sees them, or -1.
    int count() {
        const std::string q = "SELECT COUNT(*) FROM load_rows WHERE sess = " + std::to_string(s_);
        SQLINTEGER n = -1;
        SQLLEN ind = 0;
        if (!exec(q) || !ok(SQLFetch(st_), "fetch count") ||
            !ok(SQLGetData(st_, 1, SQL_C_SLONG, &n, 0, &ind), "get count")) {
            return -1;
        }
        SQLCloseCursor(st_);
        return n;
    }

    bool exec(const std::string& sql) {
        return ok(SQLExecDirect(st_, text(sql.c_str()), SQL_NTS), sql.c_str());
    }
    bool endTran(SQLSMALLINT how) {
        return ok(SQLEndTran(SQL_HANDLE_DBC, h_, how), SQL_HANDLE_DBC, h_,
                  how == SQL_COMMIT ? "commit" : "rollback");
    }
    bool autocommit(bool on) {
        const SQLULEN v = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        return ok(SQLSetConnectAttr(h_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(v), 0),
                  SQL_HANDLE_DBC, h_, "autocommit");
    }

    bool ok(SQLRETURN rc, const char* what) { return ok(rc, SQL_HANDLE_STMT, st_, what); }
    bool ok(SQLRETURN rc, SQLSMALLINT kind, SQLHANDLE h, const char* what) {
        if (SQL_SUCCEEDED(rc)) return true;
        const Diag d = diagOf(kind, h);
        fail(std::string(what) + ": " + std::to_string(rc) + " " + d.state + " " + d.message);
        return false;
    }
    void fail(const std::string& why) {
        if (err_.empty()) err_ = "session " + std::to_string(s_) + ": " + why;
    }

    SQLHDBC h_;
    int s_;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
    std::string err_;
};

// Makes room for the client's sockets: kSessions connections and then some.
bool enoughDescriptors() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    const rlim_t need = 4 * kSessions;
    if (lim.rlim_cur >= need) return true;
    if (lim.rlim_max < need) return false;
    lim.rlim_cur = need;
    return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

// Connects h and runs sql on a new statement *st.
void connectAndRun(SQLHDBC h, const char* sql, SQLHSTMT* st) {
    ASSERT_EQ(Sessions::connect(h), SQL_SUCCESS) << diagOf(SQL_HANDLE_DBC, h).message;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(*st, text(sql), SQL_NTS), SQL_SUCCESS)
        << diagOf(SQL_HANDLE_STMT, *st).message;
}

TEST(Load, FiveHundredSessionsAtOnceEachSeeOnlyTheirOwnWork) {
    if (!enoughDescriptors()) GTEST_SKIP() << "the descriptor limit is below " << 4 * kSessions;
    QvServer srv({"--max-sessions", std::to_string(kSessions)});
    ASSERT_TRUE(srv.ok());
    // Writers of the table wait for each other's transactions, each holding
    // the database's write lock for a few requests; a wait of a minute means
    // that a transaction is stuck.
    Sessions s(srv, "DB_LTIMO=60\n");
    SQLHDBC admin = s.newConn();
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_NO_FATAL_FAILURE(connectAndRun(
        admin, "CREATE TABLE load_rows (sess INTEGER, k INTEGER, txt VARCHAR(80))", &st));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLDisconnect(admin), SQL_SUCCESS);

    std::vector<SQLHDBC> conns;
    for (int i = 0; i < kSessions; i++) conns.push_back(s.newConn());
    std::vector<std::string> errors(kSessions);
    std::vector<char> connected(kSessions, 0);
    // Every worker connects, then waits until all have connected (and the
    // main thread has tried one more) before it works.
    std::barrier all(kSessions + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; i++) {
        threads.emplace_back([&, i] {
            const SQLRETURN rc = Sessions::connect(conns[i]);
            connected[i] = SQL_SUCCEEDED(rc);
            if (!connected[i]) {
                errors[i] = "connect: " + diagOf(SQL_HANDLE_DBC, conns[i]).message;
            }
            all.arrive_and_wait();  // all are connected
            all.arrive_and_wait();  // the main thread has tried one more
            if (!connected[i]) return;
            errors[i] = Worker(conns[i], i).run();
            if (SQLDisconnect(conns[i]) != SQL_SUCCESS && errors[i].empty()) {
                errors[i] = "disconnect: " + diagOf(SQL_HANDLE_DBC, conns[i]).message;
            }
        });
    }
    all.arrive_and_wait();
    // All kSessions are logged in: one more is refused.
    EXPECT_EQ(Sessions::connect(admin), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, admin).native, 962);
    all.arrive_and_wait();
    for (std::thread& t : threads) t.join();
    int failed = 0;
    for (const std::string& e : errors) {
        if (!e.empty() && failed++ < 10) ADD_FAILURE() << e;
    }
    EXPECT_EQ(failed, 0);

    // Nobody's rollback took another session's rows, nobody's rows went
    // elsewhere: every session has exactly its own rows.
    ASSERT_NO_FATAL_FAILURE(connectAndRun(admin,
                                          "SELECT COUNT(*), COUNT(DISTINCT sess), MIN(n), MAX(n) "
                                          "FROM (SELECT sess, COUNT(*) AS n FROM load_rows GROUP "
                                          "BY sess)",
                                          &st));
    SQLINTEGER v[4] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    for (int i = 0; i < 4; i++) SQLGetData(st, i + 1, SQL_C_SLONG, &v[i], 0, &ind);
    EXPECT_EQ(v[0], kSessions);
    EXPECT_EQ(v[1], kSessions);
    EXPECT_EQ(v[2], kKeptRows);
    EXPECT_EQ(v[3], kKeptRows);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

}  // namespace
