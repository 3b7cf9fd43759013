// odbc_faults.cpp - the fault matrix: every request the driver sends, met by
// every fault that qvserver can inject, through the exported entry points.
//
// One script of calls sends every request in a fixed order; a first run
// against a server without faults must succeed throughout and records which
// requests each call sends.  Each case then starts a qvserver of its own with
// one fault aimed at one request, runs the script up to the call that sends
// it and checks:
//   - that call's return code and record: 08S01 for a lost connection, the
//     status's own SQLSTATE and native code for a refusal, and the forms the
//     call itself defines (a disconnect answers 01002, a refused option of
//     the connect the warning 79, a commit that loses its connection 08007);
//   - the connection afterwards: lost (the next call answers 08S01) or still
//     usable; a warning lets the rest of the script run, and reaches the
//     application where the request passes warnings on;
//   - the further records an injected error leaves, read through request 17;
//   - every handle freeable (a refused drop leaves its statement to the
//     disconnect), the descriptors of the process as before, and the next
//     connection on the same environment working.
// The sanitizer build's leak check covers what the handles held.
//
// Faults aimed at a request code meet the first request of that code: for
// the connection options (14, 15) that is the connect, which sets options
// and reads the language code.  The close after a count of replies also
// reaches the options of the explicit SQLSetConnectAttr and
// SQLGetConnectAttr.
//
// A stalled reply: the driver puts no limit on the wait for a reply (the
// login time-out bounds only the TCP connect), so a stalled call returns
// when the server goes away; the case stops the server once it has logged
// the stall.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/diag.h"
#include "support/files.h"
#include "support/qvserver.h"

namespace {

using qvtest::ConfigDir;
using qvtest::Diag;
using qvtest::diagOf;
using qvtest::openFds;
using qvtest::QvServer;

SQLCHAR* text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

template <class T>
SQLPOINTER value(T v) {
    return reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(v));
}

constexpr int kQueryRows = 3000;  // rows of the query: more than one row block
constexpr const char* kQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) "
    "SELECT x FROM c";

constexpr SQLINTEGER kWarning = 67;  // 01006
constexpr SQLINTEGER kError = 409;   // 23000
constexpr SQLINTEGER kReset = 10851;
constexpr SQLINTEGER kLoss = 20901;
constexpr SQLINTEGER kLost = 25350;          // 08S01: the connection is broken
constexpr SQLINTEGER kOptionRefused = 79;    // the connect could not set an option
constexpr SQLINTEGER kDisconnectError = 98;  // 01002
constexpr SQLINTEGER kTxnAborted = 43;       // a lost connection's disconnect

// The handles of one run of the script, and what it saw.
struct ScriptRun {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;    // the statement of most calls
    SQLHSTMT scroll = SQL_NULL_HSTMT;  // the statement with a scrollable cursor
    SQLINTEGER value = 0;              // an answer or a bound column
    SQLLEN ind = 0;
    std::vector<SQLINTEGER> warnings;  // native codes of the warnings returned

    // Keeps the native code of a warning that rc of handle h reports.
    SQLRETURN note(SQLSMALLINT kind, SQLHANDLE h, SQLRETURN rc) {
        if (rc == SQL_SUCCESS_WITH_INFO && h != SQL_NULL_HANDLE) {
            warnings.push_back(diagOf(kind, h).native);
        }
        return rc;
    }
};

enum class On { dbc, stmt, scroll };

// A call of the script, run on the handle `on` names.
struct Step {
    const char* call;
    On on;
    SQLRETURN (*run)(ScriptRun&);
};

const Step kScript[] = {
    {"SQLConnect", On::dbc,
     [](ScriptRun& r) {
         return SQLConnect(r.dbc, text("F"), SQL_NTS, text("test"), SQL_NTS, text("secret"),
                           SQL_NTS);
     }},
    {"SQLSetConnectAttr", On::dbc,
     [](ScriptRun& r) { return SQLSetConnectAttr(r.dbc, SQL_ATTR_AUTOCOMMIT, value(0), 0); }},
    {"SQLGetConnectAttr", On::dbc,
     [](ScriptRun& r) { return SQLGetConnectAttr(r.dbc, 1107, &r.value, 0, nullptr); }},
    {"SQLAllocHandle", On::dbc,
     [](ScriptRun& r) { return SQLAllocHandle(SQL_HANDLE_STMT, r.dbc, &r.stmt); }},
    {"SQLSetStmtAttr", On::stmt,
     [](ScriptRun& r) { return SQLSetStmtAttr(r.stmt, 1104, value(0), 0); }},
    {"SQLGetStmtAttr", On::stmt,
     [](ScriptRun& r) { return SQLGetStmtAttr(r.stmt, 1101, &r.value, 0, nullptr); }},
    // A local refusal, then its record count: the statement asks the server
    // for its further records.
    {"SQLGetDiagField", On::stmt,
     [](ScriptRun& r) {
         if (SQLSetStmtAttr(r.stmt, SQL_ATTR_CURSOR_TYPE, value(9), 0) != SQL_ERROR)
             return SQLRETURN{-99};
         SQLINTEGER n = 0;
         return SQLGetDiagField(SQL_HANDLE_STMT, r.stmt, 0, SQL_DIAG_NUMBER, &n, 0, nullptr);
     }},
    {"SQLExecDirect", On::stmt,
     [](ScriptRun& r) {
         return SQLExecDirect(r.stmt, text("CREATE TABLE t (n INTEGER)"), SQL_NTS);
     }},
    {"SQLPrepare", On::stmt,
     [](ScriptRun& r) { return SQLPrepare(r.stmt, text(kQuery), SQL_NTS); }},
    {"SQLExecute", On::stmt, [](ScriptRun& r) { return SQLExecute(r.stmt); }},
    // Every row in order; the first failure, or the end (SQL_SUCCESS, or the
    // warning of a block, once every row came).
    {"SQLFetch", On::stmt,
     [](ScriptRun& r) {
         SQLRETURN rc = SQLBindCol(r.stmt, 1, SQL_C_SLONG, &r.value, 0, &r.ind);
         bool warned = false;
         int rows = 0;
         while (SQL_SUCCEEDED(rc)) {
             rc = r.note(SQL_HANDLE_STMT, r.stmt, SQLFetch(r.stmt));
             warned = warned || rc == SQL_SUCCESS_WITH_INFO;
             if (SQL_SUCCEEDED(rc) && r.value != ++rows) return SQLRETURN{-98};
         }
         if (rc != SQL_NO_DATA) return rc;
         if (rows != kQueryRows) return SQLRETURN{-97};
         return static_cast<SQLRETURN>(warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
     }},
    {"SQLFetchScroll", On::scroll,
     [](ScriptRun& r) {
         if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, r.dbc, &r.scroll)) ||
             !SQL_SUCCEEDED(
                 SQLSetStmtAttr(r.scroll, SQL_ATTR_CURSOR_TYPE, value(SQL_CURSOR_STATIC), 0)) ||
             !SQL_SUCCEEDED(r.note(SQL_HANDLE_STMT, r.scroll,
                                   SQLExecDirect(r.scroll, text(kQuery), SQL_NTS)))) {
             return SQLRETURN{-96};
         }
         return SQLFetchScroll(r.scroll, SQL_FETCH_LAST, 0);
     }},
    {"SQLEndTran(commit)", On::dbc,
     [](ScriptRun& r) { return SQLEndTran(SQL_HANDLE_DBC, r.dbc, SQL_COMMIT); }},
    {"SQLEndTran(rollback)", On::dbc,
     [](ScriptRun& r) { return SQLEndTran(SQL_HANDLE_DBC, r.dbc, SQL_ROLLBACK); }},
    {"SQLFreeHandle", On::stmt,
     [](ScriptRun& r) {
         const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, r.stmt);
         if (SQL_SUCCEEDED(rc)) r.stmt = SQL_NULL_HSTMT;
         return rc;
     }},
    // A disconnect that succeeds takes the statements with it.
    {"SQLDisconnect", On::dbc,
     [](ScriptRun& r) {
         const SQLRETURN rc = SQLDisconnect(r.dbc);
         if (SQL_SUCCEEDED(rc)) r.stmt = r.scroll = SQL_NULL_HSTMT;
         return rc;
     }},
};
constexpr int kSteps = static_cast<int>(std::size(kScript));

int stepOf(const char* call) {
    for (int i = 0; i < kSteps; i++) {
        if (std::string(kScript[i].call) == call) return i;
    }
    ADD_FAILURE() << "no step " << call;
    return 0;
}

SQLSMALLINT kindOf(On on) {
    return on == On::dbc ? SQL_HANDLE_DBC : SQL_HANDLE_STMT;
}

SQLHANDLE handleOf(const ScriptRun& r, On on) {
    return on == On::dbc ? r.dbc : on == On::stmt ? r.stmt : r.scroll;
}

// How the call that sends a request shows a refusal status S of the server.
enum class Refusal {
    own,         // SQL_ERROR with S
    option,      // the connect goes on: SQL_SUCCESS_WITH_INFO, 79
    disconnect,  // the session is released: SQL_SUCCESS_WITH_INFO, 01002
    reader,      // a diagnostics read: SQL_ERROR, the record it reads unchanged
};

struct Row {
    const char* request;  // what is sent
    int code;             // its request code
    const char* call;     // the call of the script that sends it
    const char* lost;     // SQLSTATE of that call when the connection is lost ("": none read)
    Refusal refusal;      // a refusal status
    SQLRETURN warnRc;     // the call's return code with a warning status
    bool warnSeen;        // the warning reaches the application (at the call or later)
    int further;          // records after an error with 2 further records; 0 not read
};

// Warnings: a login, an allocation, a statement option set and the end of a
// transaction report none; neither do the option exchanges of the connect
// (a set answered with any status becomes the warning 79), but the explicit
// SQLSetConnectAttr and SQLGetConnectAttr later in the script do.  An
// execution's warning comes with the rows it brings: with the last row of the
// block (at SQLFetch).
const Row kRequests[] = {
    {"login", 10, "SQLConnect", "08S01", Refusal::own, SQL_SUCCESS, false, 1},
    {"set connection option (connect)", 14, "SQLConnect", "08S01", Refusal::option,
     SQL_SUCCESS_WITH_INFO, true, 1},
    {"get connection option (connect)", 15, "SQLConnect", "08S01", Refusal::own, SQL_SUCCESS, true,
     1},
    // Only the close after a count of replies reaches these two.
    {"set connection option", 14, "SQLSetConnectAttr", "08S01", Refusal::own, SQL_SUCCESS, false,
     0},
    {"get connection option", 15, "SQLGetConnectAttr", "08S01", Refusal::own, SQL_SUCCESS, false,
     0},
    {"allocate statement", 8, "SQLAllocHandle", "08S01", Refusal::own, SQL_SUCCESS, false, 3},
    {"set statement option", 19, "SQLSetStmtAttr", "08S01", Refusal::own, SQL_SUCCESS, false, 3},
    {"get statement option", 20, "SQLGetStmtAttr", "08S01", Refusal::own, SQL_SUCCESS_WITH_INFO,
     true, 3},
    {"further diagnostics", 17, "SQLGetDiagField", "", Refusal::reader, SQL_SUCCESS, false, 0},
    {"execute direct", 4, "SQLExecDirect", "08S01", Refusal::own, SQL_SUCCESS_WITH_INFO, true, 3},
    {"prepare", 1, "SQLPrepare", "08S01", Refusal::own, SQL_SUCCESS_WITH_INFO, true, 3},
    {"execute", 2, "SQLExecute", "08S01", Refusal::own, SQL_SUCCESS, true, 3},
    {"fetch", 3, "SQLFetch", "08S01", Refusal::own, SQL_SUCCESS_WITH_INFO, true, 3},
    {"scrolling fetch", 22, "SQLFetchScroll", "08S01", Refusal::own, SQL_SUCCESS_WITH_INFO, true,
     3},
    {"commit", 12, "SQLEndTran(commit)", "08007", Refusal::own, SQL_SUCCESS, false, 3},
    {"rollback", 13, "SQLEndTran(rollback)", "08007", Refusal::own, SQL_SUCCESS, false, 3},
    // The statement is gone once the drop succeeds: its warning could not be
    // read, so the release answers plain success.
    {"free statement", 9, "SQLFreeHandle", "08S01", Refusal::own, SQL_SUCCESS, false, 3},
    {"logout", 11, "SQLDisconnect", "01002", Refusal::disconnect, SQL_SUCCESS_WITH_INFO, true, 1},
};

enum class Kind {
    lost,     // the connection goes: closed, cut short, a wrong length, a stall
    warning,  // status 67 after the work
    refusal,  // an error status instead of the work
    loss,     // status 20901: the session is unusable
};

struct Fault {
    const char* name;
    Kind kind;
    std::vector<std::string> args;  // CODE stands for the request code, N for the replies before
    SQLINTEGER status;              // the status injected
    const char* state;              // its SQLSTATE
    bool further = false;           // two further records come with the error
    bool byCount = false;           // aimed at the row's call by a count of replies
    bool stall = false;             // the server never answers
};

const Fault kFaults[] = {
    {"close instead of the reply", Kind::lost, {"--close-after", "N"}, 0, "", false, true},
    {"reply cut short", Kind::lost, {"--cut-reply", "CODE:40"}, 0, ""},
    {"length too short", Kind::lost, {"--wrong-length", "CODE:20"}, 0, ""},
    {"length too long", Kind::lost, {"--wrong-length", "CODE:100000"}, 0, ""},
    {"no answer", Kind::lost, {"--stall", "CODE"}, 0, "", false, false, true},
    {"warning", Kind::warning, {"--inject-status", "CODE:67"}, kWarning, "01006"},
    {"error", Kind::refusal, {"--inject-status", "CODE:409"}, kError, "23000"},
    {"error with further records",
     Kind::refusal,
     {"--inject-error", "CODE:409:2"},
     kError,
     "23000",
     true},
    {"reset", Kind::refusal, {"--inject-status", "CODE:10851"}, kReset, "HY000"},
    {"loss", Kind::loss, {"--inject-status", "CODE:20901"}, kLoss, "HY000"},
};

std::vector<std::string> argsOf(const Fault& f, int code, int before) {
    std::vector<std::string> out;
    for (std::string a : f.args) {
        if (const auto at = a.find("CODE"); at != std::string::npos) {
            a.replace(at, 4, std::to_string(code));
        } else if (a == "N") {
            a = std::to_string(before);
        }
        out.push_back(a);
    }
    return out;
}

// The request codes of a server log, in order.
std::vector<int> requestsOf(const std::string& log) {
    std::vector<int> out;
    for (std::size_t at = log.find(" request "); at != std::string::npos;
         at = log.find(" request ", at + 1)) {
        out.push_back(std::atoi(log.c_str() + at + 9));
    }
    return out;
}

// One environment for every case, a server without faults for the first run
// of the script and for the connection after each case, and the
// configuration that names both: data source F (the server of the case) and
// OK (the one without faults).
class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(clean_.ok());
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, value(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    }
    void TearDown() override { EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_SUCCESS); }

    // Points data source F at server s.
    void serveF(const QvServer& s) {
        cfg_.write(qvtest::dsnSection("F", s.host(), s.port()) +
                   qvtest::dsnSection("OK", clean_.host(), clean_.port()));
    }

    // The requests each call of the script sends, from a run against the
    // server without faults, in which every call succeeds.
    std::vector<std::vector<int>> firstRun();
    // One case: fault f aimed at the row's request; before is the count of
    // replies ahead of the row's call's request.
    void runCase(const Row& row, int step, const Fault& f, int before);
    // A connection on the same environment to OK runs a query.
    void nextConnectionWorks();

    ConfigDir cfg_;
    QvServer clean_;
    SQLHENV env_ = SQL_NULL_HENV;
};

std::vector<std::vector<int>> Faults::firstRun() {
    std::vector<std::vector<int>> sent(kSteps);
    serveF(clean_);
    ScriptRun r;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &r.dbc), SQL_SUCCESS);
    std::size_t from = clean_.log().size();
    for (int i = 0; i < kSteps; i++) {
        EXPECT_EQ(kScript[i].run(r), SQL_SUCCESS) << kScript[i].call;
        const std::string log = clean_.log();
        sent[i] = requestsOf(log.substr(from));
        from = log.size();
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, r.dbc), SQL_SUCCESS);
    return sent;
}

void Faults::nextConnectionWorks() {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(dbc, text("OK"), SQL_NTS, text("test"), SQL_NTS, text("secret"), SQL_NTS),
              SQL_SUCCESS)
        << diagOf(SQL_HANDLE_DBC, dbc).message;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(st, text("SELECT 42"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

void Faults::runCase(const Row& row, int step, const Fault& f, int before) {
    QvServer srv(argsOf(f, row.code, before));
    ASSERT_TRUE(srv.ok());
    serveF(srv);
    // A stalled reply ends when the server goes: stop it once it stalls.
    std::atomic<bool> done{false};
    std::thread watch;
    if (f.stall) {
        watch = std::thread([&] {
            while (!done && srv.log().find("stalled") == std::string::npos) usleep(1000);
            if (!done) srv.stop();
        });
    }
    ScriptRun r;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &r.dbc), SQL_SUCCESS);
    bool connected = step > 0;
    for (int i = 0; i < step; i++) EXPECT_EQ(kScript[i].run(r), SQL_SUCCESS) << kScript[i].call;

    // The call that meets the fault.
    const Step& s = kScript[step];
    SQLRETURN rc = s.run(r);
    done = true;
    if (watch.joinable()) watch.join();
    const SQLSMALLINT kind = kindOf(s.on);
    const SQLHANDLE h = handleOf(r, s.on);
    r.note(kind, h, rc);
    const Diag d = h != SQL_NULL_HANDLE ? diagOf(kind, h) : Diag{};
    if (step == 0) connected = SQL_SUCCEEDED(rc);
    if (step == kSteps - 1) connected = false;
    const bool lost = f.kind == Kind::lost || f.kind == Kind::loss;
    switch (f.kind) {
        case Kind::lost:
            EXPECT_EQ(rc, row.refusal == Refusal::disconnect ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
            if (*row.lost != '\0') {
                EXPECT_EQ(d.state, row.lost) << d.message;
            }
            break;
        case Kind::warning:
            EXPECT_EQ(rc, row.warnRc) << d.message;
            break;
        case Kind::refusal:
        case Kind::loss: {
            Refusal shown = row.refusal;
            if (f.kind == Kind::loss && shown == Refusal::option) shown = Refusal::own;
            switch (shown) {
                case Refusal::own:
                    EXPECT_EQ(rc, SQL_ERROR);
                    EXPECT_EQ(d.native, f.status) << d.message;
                    EXPECT_EQ(d.state, f.state);
                    break;
                case Refusal::option:
                    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
                    EXPECT_EQ(d.native, kOptionRefused) << d.message;
                    break;
                case Refusal::disconnect:
                    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
                    EXPECT_EQ(d.native, kDisconnectError) << d.message;
                    EXPECT_EQ(d.state, "01002");
                    break;
                case Refusal::reader:
                    EXPECT_EQ(rc, SQL_ERROR);
                    EXPECT_EQ(d.state, "HY024");  // the record it was reading
                    break;
            }
            break;
        }
    }
    if (f.further && row.further > 0 && h != SQL_NULL_HANDLE) {
        SQLINTEGER n = 0;
        EXPECT_EQ(SQLGetDiagField(kind, h, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(n, row.further);
        for (SQLSMALLINT rec = 2; rec <= n; rec++) EXPECT_EQ(diagOf(kind, h, rec).native, f.status);
    }

    // With a warning the script goes on to its end.
    if (f.kind == Kind::warning && connected) {
        for (int i = step + 1; i < kSteps; i++) {
            const Step& next = kScript[i];
            rc = next.run(r);
            r.note(kindOf(next.on), handleOf(r, next.on), rc);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << next.call << " " << rc;
        }
        connected = false;
    }
    if (f.kind == Kind::warning) {
        const bool seen =
            std::find(r.warnings.begin(), r.warnings.end(), kWarning) != r.warnings.end();
        EXPECT_EQ(seen, row.warnSeen);
    }

    // The connection after it: lost, or usable.
    if (connected) {
        SQLUINTEGER v = 0;
        const SQLRETURN probe = SQLGetConnectAttr(r.dbc, 1107, &v, 0, nullptr);
        EXPECT_EQ(probe, lost ? SQL_ERROR : SQL_SUCCESS);
        if (lost) {
            EXPECT_EQ(diagOf(SQL_HANDLE_DBC, r.dbc).native, kLost);
        }
    }

    // Every handle goes: a drop that the server refuses leaves the statement
    // to the disconnect.
    const bool refusedDrop = row.code == 9 && f.kind == Kind::refusal;
    std::vector<SQLHSTMT> left;
    for (SQLHSTMT st : {r.scroll, r.stmt}) {
        if (st == SQL_NULL_HSTMT) continue;
        rc = SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (refusedDrop) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diagOf(SQL_HANDLE_STMT, st).native, f.status);
            left.push_back(st);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
    }
    if (connected) {
        rc = SQLDisconnect(r.dbc);
        EXPECT_EQ(rc, lost ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        if (lost) {
            EXPECT_EQ(diagOf(SQL_HANDLE_DBC, r.dbc).native, kTxnAborted);
        }
    }
    for (SQLHSTMT st : left) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, r.dbc), SQL_SUCCESS);
    nextConnectionWorks();
}

TEST_F(Faults, EveryRequestMeetsEveryFault) {
    const std::vector<std::vector<int>> sent = firstRun();
    if (HasFailure()) return;
    for (const Row& row : kRequests) {
        const int step = stepOf(row.call);
        const auto& own = sent[step];
        const auto at = std::find(own.begin(), own.end(), row.code);
        ASSERT_NE(at, own.end()) << row.call << " sends no request " << row.code;
        int before = static_cast<int>(at - own.begin());
        int first = -1;
        for (int i = 0; i < kSteps; i++) {
            if (i < step) before += static_cast<int>(sent[i].size());
            if (first < 0 && std::find(sent[i].begin(), sent[i].end(), row.code) != sent[i].end())
                first = i;
        }
        for (const Fault& f : kFaults) {
            if (!f.byCount && first != step) continue;  // it meets an earlier call
            SCOPED_TRACE(std::string(row.request) + " (" + row.call + "), " + f.name);
            const int fds = openFds();
            runCase(row, step, f, before);
            EXPECT_EQ(openFds(), fds);
            if (HasFatalFailure()) return;
        }
    }
}

// A warning on the reply that brings further records: the records are read,
// and the session stays in step.
TEST_F(Faults, FurtherRecordsComeWithAWarning) {
    QvServer srv({"--inject-error", "8:6101:3", "--inject-status", "17:67"});
    ASSERT_TRUE(srv.ok());
    serveF(srv);
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, text("F"), SQL_NTS, text("test"), SQL_NTS, text("secret"), SQL_NTS),
              SQL_SUCCESS);
    SQLHSTMT st = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_ERROR);
    SQLINTEGER n = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &n, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, dbc, 4).native, 6101);
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, 1107, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

}  // namespace
