// End-to-end tests of prepare, execute and execute direct, the command cache
// and transactions against qvserver: row counts of DDL and DML, descriptions
// of every server type, a statement executed twice, errors with their
// SQLSTATEs, the server status classes (fault injection), autocommit on and
// off with commit and rollback, two sessions on one table, and ODBC 2 and
// ODBC 3 applications.  A server that answers the SQL requests as unknown
// skips the tests that need SQL.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apiattr.h"
#include "apiconn.h"
#include "apidescrec.h"
#include "apidiag.h"
#include "apiexec.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apitran.h"
#include "support/handles.h"
#include "support/qvserver.h"

using namespace qv;

namespace {

// Given as the length of each SQL text, so that the text is read up to its terminating zero.
constexpr i32 kText = -3;  // SQL_NTS
// serve() and Conn::connect() both take this name, so the section set up for the server is the one
// the connection asks for.
constexpr const char kDsn[] = "E2E_EXEC";

// An application's environment and connection handles, connected to the
// test's server.
class Conn : public qvtest::AppConnection {
  public:
    using AppConnection::AppConnection;
    // Hides the base class's connect(), so that CONNECT_OR_SKIP can call it without naming the
    // data source.
    DrvCode connect() { return AppConnection::connect(kDsn); }
};

// The first value of the first row that came with the execute reply, as an
// integer (2- or 4-byte INTEGER values).
std::optional<i32> firstInt(const Cmd* c) {
    const PrefetchCtl* p = c->pfc;
    // Without a block, a row or a tuple the result is nullopt, which equals no expected number:
    // the caller's EXPECT_EQ fails and no null pointer is read.
    if (p == nullptr || p->rows < 1 || p->curTuple == nullptr) return std::nullopt;
    u16 word;
    // A tuple begins with a 2-byte offset word for each column. The word is copied out because the
    // tuple's bytes need not be aligned for a u16.
    std::memcpy(&word, p->curTuple, 2);
    // The end offset counts from the start of the tuple and so includes the offset words. With one
    // column and an end of 6, the value has 6 - 2 * 1 = 4 bytes.
    const u32 len = OffsetEnd(word) - 2u * p->columns;
    if (OffsetClass(word) != kValueInt) return std::nullopt;
    // A 2-byte value goes through i16, so that a negative number keeps its sign when it is widened
    // to i32.
    if (len == 2) {
        i16 v;
        std::memcpy(&v, p->curValue, 2);
        return v;
    }
    // Every other length is read as 4 bytes, so the query must give a 2- or 4-byte integer in its
    // first column.
    i32 v;
    std::memcpy(&v, p->curValue, 4);
    return v;
}

class Exec : public qvtest::ServerTest {
  protected:
    // Starts a server with the extra arguments and a configuration with the
    // extra lines.
    void serve(std::vector<std::string> args = {}, const std::string& more = "") {
        ServerTest::serve(kDsn, std::move(args), more);
    }
    // Gives each test a plain server. A test that needs other arguments or configuration lines
    // calls serve() again before it connects.
    void SetUp() override { serve(); }
};

// Connects conn, skipping the test when the server does not serve the
// requests of a connect.
#define CONNECT_OR_SKIP(conn)                                                            \
    do {                                                                                 \
        const DrvCode rc_ = (conn).connect();                                            \
        if (rc_ == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not serve the connect"; \
        ASSERT_LE(rc_, 99);                                                              \
    } while (0)

// Skips the test when the server does not run SQL.
#define RUN_OR_SKIP(expr)                                                               \
    do {                                                                                \
        const DrvCode rc_ = (expr);                                                     \
        if (rc_ == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not run SQL requests"; \
        ASSERT_LE(rc_, 99) << #expr;                                                    \
    } while (0)

TEST_F(Exec, RowCountsOfDdlAndDml) {
    Conn conn;
    CONNECT_OR_SKIP(conn);
    Cmd* c = conn.stmt();
    RUN_OR_SKIP(apiExecDirect(c, "CREATE TABLE t (id INTEGER, name VARCHAR(20))", kText));
    i64 n = 0;
    EXPECT_EQ(apiRowCount(c, &n), kOk);
    // A statement that counts no rows, such as DDL, reports -1, while apiRowCount itself still
    // succeeds.
    EXPECT_EQ(n, -1);
    // The cases build on each other and must stay in this order: the two inserts leave two rows
    // for the first UPDATE to change, and the DELETE then finds one with id 1. The UPDATE that
    // matches no row returns kNoMoreRec, yet its row count can still be read and is 0.
    struct Case {
        const char* sql;
        DrvCode code;
        i64 rows;
    } cases[] = {
        {"INSERT INTO t VALUES (1, 'a')", kOk, 1},
        {"INSERT INTO t VALUES (2, 'b')", kOk, 1},
        {"UPDATE t SET name = 'c'", kOk, 2},
        {"UPDATE t SET name = 'd' WHERE id = 9", kNoMoreRec, 0},
        {"DELETE FROM t WHERE id = 1", kOk, 1},
        {"DROP TABLE t", kOk, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        EXPECT_EQ(apiExecDirect(c, k.sql, kText), k.code);
        EXPECT_EQ(apiRowCount(c, &n), kOk);
        EXPECT_EQ(n, k.rows);
    }
}

TEST_F(Exec, SelectDescribesEveryServerType) {
    Conn conn;
    CONNECT_OR_SKIP(conn);
    Cmd* c = conn.stmt();
    RUN_OR_SKIP(apiExecDirect(c,
                              "CREATE TABLE types (i INTEGER, s SMALLINT, f FLOAT, d DOUBLE, "
                              "n DECIMAL(10,2), m MONEY, c CHAR(5), v VARCHAR(20), b BINARY(4), "
                              "dt DATE, tm TIME, ts TIMESTAMP, sr SERIAL, o OID)",
                              kText));
    // The entries stand in the order of the CREATE TABLE, since SELECT * returns the columns in
    // that order and the loop pairs entry i with column i + 1. DECIMAL(10,2) gives size 10 and
    // digits 2. MONEY and OID are expected with the same type code as BINARY.
    struct Col {
        const char* name;
        i16 sqlType;
        i64 size;  // -1: not checked
        i16 digits;
    } cols[] = {
        {"I", 4, 10, 0},   {"S", 5, 5, 0},    {"F", 7, 7, 0},   {"D", 8, 15, 0}, {"N", 3, 10, 2},
        {"M", -2, -1, 0},  {"C", 1, 5, 0},    {"V", 12, 20, 0}, {"B", -2, 4, 0}, {"DT", 91, 11, 0},
        {"TM", 92, 15, 0}, {"TS", 93, 27, 3}, {"SR", 4, -1, 0}, {"O", -2, 8, 0},
    };
    Cmd* q = conn.stmt();
    // The statement is only prepared and never executed, so the descriptions must be available
    // from the prepare alone.
    ASSERT_EQ(apiPrepare(q, "SELECT * FROM types", kText), kOk);
    i16 count = 0;
    ASSERT_EQ(apiDescColNum(q, &count), kOk);
    // Stops the test on a different count, so that the loop does not ask for columns that are not
    // there.
    ASSERT_EQ(count, static_cast<i16>(std::size(cols)));
    for (u16 i = 0; i < std::size(cols); i++) {
        const Col& k = cols[i];
        SCOPED_TRACE(k.name);
        char name[32] = {};
        i16 nameLen = 0, type = 0, digits = 0, nullable = 0;
        u64 size = 0;
        ASSERT_EQ(
            apiDescCol(q, i + 1, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
            kOk);
        // The columns are created with lower-case names and listed here in upper case, so the
        // comparison ignores case.
        EXPECT_STRCASEEQ(name, k.name);
        EXPECT_EQ(type, k.sqlType);
        if (k.size >= 0) {
            EXPECT_EQ(static_cast<i64>(size), k.size);
        }
        EXPECT_EQ(digits, k.digits);
    }
}

TEST_F(Exec, PrepareThenExecuteTwice) {
    Conn conn;
    CONNECT_OR_SKIP(conn);
    Cmd* c = conn.stmt();
    RUN_OR_SKIP(apiExecDirect(c, "CREATE TABLE t (id INTEGER)", kText));
    Cmd* ins = conn.stmt();
    ASSERT_EQ(apiPrepare(ins, "INSERT INTO t VALUES (7)", kText), kOk);
    i64 n = 0;
    for (int i = 0; i < 2; i++) {
        // The second round executes the same prepared statement without a new prepare. Each round
        // must report its own single row and not a running total.
        EXPECT_EQ(apiExecute(ins), kOk);
        EXPECT_EQ(apiRowCount(ins, &n), kOk);
        EXPECT_EQ(n, 1);
    }
    Cmd* q = conn.stmt();
    ASSERT_EQ(apiExecDirect(q, "SELECT COUNT(*) FROM t", kText), kOk);
    // The count proves that both executions reached the table: one row each, 2 in all.
    EXPECT_EQ(firstInt(q), 2);
    EXPECT_EQ(q->cursorOpen[0], 1);
}

TEST_F(Exec, ErrorsCarryTheirSqlstate) {
    Conn conn;
    CONNECT_OR_SKIP(conn);
    Cmd* c = conn.stmt();
    // The probe is a statement that has to fail, so RUN_OR_SKIP, which asserts a code of at most
    // 99, cannot be used here.
    const DrvCode probe = apiExecDirect(c, "SELEC 1", kText);
    if (probe == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not run SQL requests";
    struct Case {
        const char* sql;
        const char* state;
    } cases[] = {
        {"SELEC 1", "42000"},
        {"SELECT * FROM nosuch", "42S02"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        // Codes above 99 are errors. The same statement handle serves both cases, so each
        // diagnosis must belong to the latest call.
        EXPECT_GT(apiExecDirect(c, k.sql, kText), 99);
        const auto [state, native, msg] = qvtest::stmtDiag(c);
        EXPECT_EQ(state, k.state);
        // rfind with position 0 can match only at the very start of the message, so this tests for
        // a prefix.
        EXPECT_EQ(msg.rfind("[Tavrune]", 0), 0u) << msg;
        // Longer than the prefix and its blank, so the message also carries a text of its own.
        EXPECT_GT(msg.size(), std::strlen("[Tavrune] "));
        EXPECT_GT(c->dcb->sessionId, 0);  // the session goes on
    }
}

TEST_F(Exec, StatusesThatResetTheStatements) {
    serve({"--inject-status", "4:10500"});
    Conn conn;
    CONNECT_OR_SKIP(conn);
    Cmd* a = conn.stmt();
    Cmd* b = conn.stmt();
    // Set by hand to pose as an open cursor on a second statement. That it is cleared below shows
    // that the status resets the other statements of the connection and not only the one that
    // received it.
    b->cursorOpen[0] = 1;
    // The injected status comes back to the caller unchanged as the return code.
    EXPECT_EQ(apiExecDirect(a, "SELECT 1", kText), 10500);
    EXPECT_EQ(b->cursorOpen[0], 0);
    EXPECT_GT(conn.dcb()->sessionId, 0);
    Cmd* after = conn.stmt();  // the session goes on
    EXPECT_NE(after, nullptr);
}

TEST_F(Exec, StatusesThatLoseTheConnection) {
    serve({"--inject-status", "4:20001"});
    Conn conn;
    CONNECT_OR_SKIP(conn);
    Cmd* c = conn.stmt();
    EXPECT_EQ(apiExecDirect(c, "SELECT 1", kText), 20001);
    // The loss is recorded twice, in the connection's control block and in the application's
    // handle, and both must agree.
    EXPECT_EQ(conn.dcb()->sessionId, kConnLost);
    EXPECT_EQ(conn.handle()->state, kConnLost);
    // Once the connection is marked as lost, the same call gives a different code and not the
    // injected status again.
    EXPECT_EQ(apiExecDirect(c, "SELECT 1", kText), 25350);
}

TEST_F(Exec, AutocommitOnAndOff) {
    for (bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit on" : "autocommit off");
        // Each round gets a new server, so CREATE TABLE t does not meet the table of the round
        // before.
        serve({}, autocommit ? "" : "DB_ATCMT=0\n");
        Conn conn;
        CONNECT_OR_SKIP(conn);
        Cmd* c = conn.stmt();
        RUN_OR_SKIP(apiExecDirect(c, "CREATE TABLE t (id INTEGER)", kText));
        // With autocommit off the CREATE TABLE belongs to the open transaction. Without this
        // commit the rollback below would undo the table along with the first row.
        if (!autocommit) {
            ASSERT_EQ(apiEndTran(conn.dcb(), kTranCommit), kOk);
        }
        ASSERT_EQ(apiExecDirect(c, "INSERT INTO t VALUES (1)", kText), kOk);
        // Rolls back only what is still uncommitted. With autocommit on, row 1 is already
        // permanent and the final count is 2; with it off, row 1 goes and only row 2 is left.
        ASSERT_EQ(apiAbortTran(conn.dcb()), kOk);
        ASSERT_EQ(apiExecDirect(c, "INSERT INTO t VALUES (2)", kText), kOk);
        ASSERT_EQ(apiEndTran(conn.dcb(), kTranCommit), kOk);
        Cmd* q = conn.stmt();
        ASSERT_EQ(apiExecDirect(q, "SELECT COUNT(*) FROM t", kText), kOk);
        EXPECT_EQ(firstInt(q), autocommit ? 2 : 1);  // only autocommit keeps the first
    }
}

TEST_F(Exec, TwoSessionsWriteOneTable) {
    serve({}, "DB_DIFCO=1\n");  // a session each, not one shared
    Conn one;
    Conn two;
    CONNECT_OR_SKIP(one);
    CONNECT_OR_SKIP(two);
    // Guards the premise of the test: with a shared control block, both statements would run in
    // one session.
    ASSERT_NE(one.dcb(), two.dcb());
    Cmd* a = one.stmt();
    Cmd* b = two.stmt();
    RUN_OR_SKIP(apiExecDirect(a, "CREATE TABLE t (id INTEGER)", kText));
    // The sessions take turns, so each insert follows one made by the other session. Autocommit is
    // on, so no session waits for the other to commit.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(apiExecDirect(a, "INSERT INTO t VALUES (1)", kText), kOk);
        ASSERT_EQ(apiExecDirect(b, "INSERT INTO t VALUES (2)", kText), kOk);
    }
    Cmd* q = two.stmt();
    ASSERT_EQ(apiExecDirect(q, "SELECT COUNT(*) FROM t", kText), kOk);
    // Three rounds of two inserts make 6. The count is taken in the second session, which must
    // also see the rows of the first.
    EXPECT_EQ(firstInt(q), 6);
}

TEST_F(Exec, CommandCacheReusesADroppedStatement) {
    serve({}, "DB_CMCHE=1\n");
    Conn conn;
    CONNECT_OR_SKIP(conn);
    // Makes sure that the configuration line took effect before anything is concluded about the
    // cache.
    ASSERT_EQ(conn.dcb()->cacheOn, 1);
    Cmd* c = conn.stmt();
    RUN_OR_SKIP(apiExecDirect(c, "CREATE TABLE t (id INTEGER)", kText));
    ASSERT_EQ(apiExecDirect(c, "INSERT INTO t VALUES (5)", kText), kOk);
    Cmd* a = conn.stmt();
    ASSERT_EQ(apiPrepare(a, "SELECT id FROM t", kText), kOk);
    // Saved before the drop, because a is no longer the application's to use after it.
    const i32 id = a->srvStmtId;
    ASSERT_EQ(apiFreeCmd(a, kFreeDrop), kOk);  // parked
    Cmd* b = conn.stmt();
    ASSERT_EQ(apiPrepare(b, "SELECT id FROM t", kText), kOk);
    // The same SQL text is prepared again, so b must take over the parked statement with its
    // server id. Only the address of a is compared on the next line.
    EXPECT_EQ(b->srvStmtId, id);
    EXPECT_EQ(b->held, a);
    // Executing shows that the reused statement still works and returns the row inserted above.
    ASSERT_EQ(apiExecute(b), kOk);
    EXPECT_EQ(firstInt(b), 5);
}

TEST_F(Exec, Odbc2AndOdbc3Applications) {
    // An ODBC 2 application gets plain success when a DELETE finds no rows and the old type code 9
    // for a date. An ODBC 3 application gets kNoMoreRec and 91.
    struct Case {
        i32 version;
        DrvCode noRows;
        i16 dateType;
    } cases[] = {{2, kOk, 9}, {3, kNoMoreRec, 91}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        // A new server for each version, since both rounds create table t.
        serve();
        Conn conn(k.version);
        CONNECT_OR_SKIP(conn);
        Cmd* c = conn.stmt();
        RUN_OR_SKIP(apiExecDirect(c, "CREATE TABLE t (id INTEGER, d DATE)", kText));
        // The table has just been created and is empty, so the DELETE cannot find a row.
        EXPECT_EQ(apiExecDirect(c, "DELETE FROM t", kText), k.noRows);
        Cmd* q = conn.stmt();
        ASSERT_EQ(apiPrepare(q, "SELECT d FROM t", kText), kOk);
        char name[8];
        i16 nameLen = 0, type = 0, digits = 0, nullable = 0;
        u64 size = 0;
        ASSERT_EQ(apiDescCol(q, 1, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
                  kOk);
        EXPECT_EQ(type, k.dateType);
    }
}

}  // namespace
