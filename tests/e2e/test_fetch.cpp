// End-to-end tests of fetching against qvserver: a result of many row
// blocks read with rowsets of 1 and 100 rows (column-wise and row-wise),
// rowsets with a column left for SQLGetData kept whole across blocks, every
// scrolling direction over a small table with known positions, an ODBC 2
// application reading to the end under autocommit, and the connection lost
// in the middle of a fetch.  A server that answers the SQL or fetch requests
// as unknown skips the tests.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apiattr.h"
#include "apiconn.h"
#include "apidiag.h"
#include "apiexec.h"
#include "apifetch.h"
#include "apigetdata.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistattr.h"
#include "support/handles.h"
#include "support/qvserver.h"

using namespace qv;

namespace {

constexpr i32 kText = -3;  // SQL_NTS
constexpr const char kDsn[] = "E2E_FETCH";
constexpr int kManyRows = 5000;  // many blocks of at most 8192 bytes

// An application's environment and connection handles and a statement,
// connected to the test's server.
class Conn : public qvtest::AppConnection {
  public:
    explicit Conn(i32 odbcVersion) : AppConnection(odbcVersion) {}

    DrvCode connect() {
        const DrvCode rc = AppConnection::connect(kDsn);
        // A failed connect leaves cmd null. CONNECT_OR_SKIP ends the test in that case, before cmd
        // is used.
        if (rc <= 99) cmd = stmt();
        return rc;
    }
    // Integer attributes travel in the pointer argument, as in SQLSetStmtAttr. Callers write
    // intptr_t(n) to select this overload; buffer addresses go to the other one.
    DrvCode attr(i32 id, intptr_t value) {
        return apiSetStmtAttr(cmd, id, reinterpret_cast<void*>(value), 0);
    }
    DrvCode attr(i32 id, void* value) { return apiSetStmtAttr(cmd, id, value, 0); }

    // Null until connect() succeeds. A test that drops the statement itself sets it back to null.
    Cmd* cmd = nullptr;
};

// The test table T: rows k = 1..n of (k, 'row<k>').
DrvCode makeTable(Cmd* c, int n) {
    DrvCode rc = apiExecDirect(c, "CREATE TABLE T (N INTEGER, S VARCHAR(20))", kText);
    if (rc > 99) return rc;
    // One recursive INSERT fills the table without a request for each row. With n = 3, x runs 1,
    // 2, 3: the row with 2 still adds 3, and 3 < 3 ends the recursion.
    const std::string fill =
        "INSERT INTO T WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
        std::to_string(n) + ") SELECT x, 'row' || x FROM c";
    rc = apiExecDirect(c, fill.c_str(), kText);
    // kNoMoreRec from the insert counts as success here; whether the rows are there is shown by
    // the tests that read them back.
    return rc == kNoMoreRec ? kOk : rc;
}

// Must build the same text as 'row' || x in makeTable(). The length varies with k, from 4
// characters for row1 to 7 for row5000, so lengths are tested as well.
std::string rowText(int k) {
    return "row" + std::to_string(k);
}

// The value of unbound column col in rowset row (1-based), as SQLGetData
// finds it.
std::string unbound(const Cmd* c, u16 col, u16 row) {
    RowValue v{};
    if (!rowValueAt(c, col, row, &v)) return "<none>";
    // The length comes from the value itself; the bytes are not taken to end in a zero.
    return std::string(reinterpret_cast<const char*>(v.bytes), v.len);
}

class Fetch : public qvtest::ServerTest {
  protected:
    void SetUp() override { serve(kDsn); }
    // Runs the query; false (the test to be skipped) while the server serves
    // no SQL or no fetch.
    bool query(Conn& conn, const char* sql) {
        const DrvCode rc = apiExecDirect(conn.cmd, sql, kText);
        EXPECT_LE(rc, 99) << sql;
        return rc != kOptFtrNotImp;
    }
};

// A macro because GTEST_SKIP and the ASSERT macros return from the function they stand in, which
// has to be the test body. The underscore in rc_ and t_ keeps them apart from the test's own
// variables.
#define CONNECT_OR_SKIP(conn, rows)                                                      \
    do {                                                                                 \
        const DrvCode rc_ = (conn).connect();                                            \
        if (rc_ == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not serve the connect"; \
        ASSERT_LE(rc_, 99);                                                              \
        const DrvCode t_ = makeTable((conn).cmd, rows);                                  \
        if (t_ == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not run SQL requests";   \
        ASSERT_LE(t_, 99);                                                               \
    } while (0)

// The code is kept in f_, so expr runs only once. That matters for a fetch, since a second call
// would move the cursor on.
#define FETCH_OR_SKIP(expr, code)                                                          \
    do {                                                                                   \
        const DrvCode f_ = (expr);                                                         \
        if (f_ == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not serve fetch requests"; \
        ASSERT_EQ(f_, code) << #expr;                                                      \
    } while (0)

TEST_F(Fetch, ManyBlocksWithRowsetsOfOneAndOfAHundred) {
    Conn conn(3);
    CONNECT_OR_SKIP(conn, kManyRows);
    Cmd* c = conn.cmd;
    // Both rounds use the same statement, so each has to leave it unbound and closed for the next.
    for (const size_t n : {size_t{1}, size_t{100}}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(conn.attr(SQL_ATTR_ROW_ARRAY_SIZE, intptr_t(n)), kOk);
        u64 got = 0;
        // got is a new variable in each round, so its address has to be registered again.
        ASSERT_EQ(conn.attr(SQL_ATTR_ROWS_FETCHED_PTR, &got), kOk);
        std::vector<i32> nums(n);
        std::vector<char> texts(n * 24);
        // One array holds the indicators of both columns: the first n for N, the next n for S.
        // With n = 100, those of S are at 100 to 199.
        std::vector<i64> inds(2 * n);
        if (!query(conn, "SELECT N, S FROM T ORDER BY N")) GTEST_SKIP();
        ASSERT_EQ(apiBindCol(c, 1, kCLong, nums.data(), 4, &inds[0]), kOk);
        ASSERT_EQ(apiBindCol(c, 2, kCChar, texts.data(), 24, &inds[n]), kOk);
        // Runs on across rowsets, so a row lost, repeated or out of order at a block boundary
        // shows up at once.
        int expect = 1;
        DrvCode rc;
        while ((rc = apiFetch(c)) == kOk) {
            for (u64 i = 0; i < got; i++, expect++) {
                ASSERT_EQ(nums[i], expect);
                ASSERT_STREQ(&texts[i * 24], rowText(expect).c_str());
                ASSERT_EQ(inds[n + i], i64(rowText(expect).size()));
            }
        }
        if (rc == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not serve fetch requests";
        EXPECT_EQ(rc, kNoMoreRec);
        // expect is one past the last row read, so 5001 means that all 5000 rows came.
        EXPECT_EQ(expect, kManyRows + 1);
        // The bound vectors end with this round, so the bindings go before them. The close then
        // ends the cursor, so that the next round can execute the query again.
        ASSERT_EQ(apiFreeCmd(c, kFreeUnbind), kOk);
        ASSERT_EQ(apiFreeCmd(c, kFreeClose), kOk);
    }
}

TEST_F(Fetch, RowWiseRowsetsAcrossBlocks) {
    Conn conn(3);
    CONNECT_OR_SKIP(conn, kManyRows);
    Cmd* c = conn.cmd;
    struct Rec {
        i32 n;
        i64 nInd;
        char s[16];
        i64 sInd;
    };
    // 37 does not divide 5000: 135 full rowsets give 4995 rows and the last one holds 5, so a
    // partial rowset is tested too.
    std::vector<Rec> recs(37);
    ASSERT_EQ(conn.attr(SQL_ATTR_ROW_ARRAY_SIZE, intptr_t(recs.size())), kOk);
    // Makes the binding row-wise: values and indicators of a row lie sizeof(Rec) bytes after those
    // of the row before. The binds below therefore give only the addresses in recs[0].
    ASSERT_EQ(conn.attr(SQL_ATTR_ROW_BIND_TYPE, intptr_t(sizeof(Rec))), kOk);
    std::vector<u16> status(recs.size());
    ASSERT_EQ(conn.attr(SQL_ATTR_ROW_STATUS_PTR, status.data()), kOk);
    if (!query(conn, "SELECT N, S FROM T ORDER BY N")) GTEST_SKIP();
    ASSERT_EQ(apiBindCol(c, 1, kCLong, &recs[0].n, 4, &recs[0].nInd), kOk);
    ASSERT_EQ(apiBindCol(c, 2, kCChar, recs[0].s, sizeof recs[0].s, &recs[0].sInd), kOk);
    int expect = 1;
    DrvCode rc;
    while ((rc = apiFetch(c)) == kOk) {
        // No count of fetched rows is registered here. In the partial last rowset, the first
        // status other than kRowFetched ends the loop.
        for (size_t i = 0; i < recs.size() && status[i] == kRowFetched; i++, expect++) {
            ASSERT_EQ(recs[i].n, expect);
            ASSERT_STREQ(recs[i].s, rowText(expect).c_str());
        }
    }
    if (rc == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not serve fetch requests";
    EXPECT_EQ(rc, kNoMoreRec);
    EXPECT_EQ(expect, kManyRows + 1);
}

TEST_F(Fetch, AColumnLeftForGetDataKeepsTheRowsetWhole) {
    Conn conn(3);
    CONNECT_OR_SKIP(conn, kManyRows);
    Cmd* c = conn.cmd;
    // 5000 is 33 rowsets of 150 and a last one of 50 rows.
    constexpr size_t n = 150;
    ASSERT_EQ(conn.attr(SQL_ATTR_ROW_ARRAY_SIZE, intptr_t(n)), kOk);
    u64 got = 0;
    ASSERT_EQ(conn.attr(SQL_ATTR_ROWS_FETCHED_PTR, &got), kOk);
    if (!query(conn, "SELECT N, S FROM T ORDER BY N")) GTEST_SKIP();
    std::vector<i32> nums(n);
    // Only N is bound. S has to be looked up after the fetch, so the data of the whole rowset must
    // still be held then, even where it spans several blocks.
    ASSERT_EQ(apiBindCol(c, 1, kCLong, nums.data(), 4, nullptr), kOk);
    int expect = 1;
    DrvCode rc;
    while ((rc = apiFetch(c)) == kOk) {
        for (u64 i = 0; i < got; i++, expect++) {
            ASSERT_EQ(nums[i], expect);
            // Checks S in every row of the rowset and not just the first, since the earlier rows
            // are the ones that could be lost when a further block is read.
            ASSERT_EQ(unbound(c, 2, u16(i + 1)), rowText(expect)) << "rowset row " << i + 1;
        }
        // SQLGetData reads the first row of the rowset.
        char s[16];
        i64 len = 0;
        ASSERT_EQ(apiGetData(c, 2, kCChar, s, sizeof s, &len), kOk);
        EXPECT_STREQ(s, rowText(nums[0]).c_str());
    }
    if (rc == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not serve fetch requests";
    EXPECT_EQ(rc, kNoMoreRec);
    EXPECT_EQ(expect, kManyRows + 1);
}

TEST_F(Fetch, ScrollingInEveryDirection) {
    Conn conn(3);
    CONNECT_OR_SKIP(conn, 10);
    Cmd* c = conn.cmd;
    ASSERT_EQ(apiFreeCmd(c, kFreeClose), kOk);  // cursor attributes are set before an execution
    ASSERT_EQ(conn.attr(SQL_ATTR_CURSOR_SCROLLABLE, intptr_t{SQL_SCROLLABLE}), kOk);
    ASSERT_EQ(conn.attr(SQL_ATTR_ROW_ARRAY_SIZE, intptr_t{3}), kOk);
    u16 status[3];
    u64 got = 0;
    ASSERT_EQ(conn.attr(SQL_ATTR_ROW_STATUS_PTR, status), kOk);
    ASSERT_EQ(conn.attr(SQL_ATTR_ROWS_FETCHED_PTR, &got), kOk);
    if (!query(conn, "SELECT N, S FROM T ORDER BY N")) GTEST_SKIP();
    i32 nums[3];
    ASSERT_EQ(apiBindCol(c, 1, kCLong, nums, 4, nullptr), kOk);  // S is left for SQLGetData
    // Each step starts where the one before left the cursor, so the order matters. After "first"
    // the rowset starts at row 1, and relative 2 moves it to 3. Absolute -2 counts from the end:
    // 10 - 2 + 1 = 9, which leaves only rows 9 and 10. A prior from row 2 would start before row 1
    // and gives the first rowset instead. Offsets 0 and 11 lie outside the ten rows and give no
    // data.
    struct Step {
        const char* what;
        u16 orientation;
        i64 offset;
        DrvCode code;
        std::vector<i32> rows;
    } steps[] = {
        {"next", SQL_FETCH_NEXT, 0, kOk, {1, 2, 3}},
        {"next", SQL_FETCH_NEXT, 0, kOk, {4, 5, 6}},
        {"prior", SQL_FETCH_PRIOR, 0, kOk, {1, 2, 3}},
        {"prior before the start", SQL_FETCH_PRIOR, 0, kNoMoreRec, {}},
        {"first", SQL_FETCH_FIRST, 0, kOk, {1, 2, 3}},
        {"relative 2", SQL_FETCH_RELATIVE, 2, kOk, {3, 4, 5}},
        {"last", SQL_FETCH_LAST, 0, kOk, {8, 9, 10}},
        {"next past the end", SQL_FETCH_NEXT, 0, kNoMoreRec, {}},
        {"absolute 5", SQL_FETCH_ABSOLUTE, 5, kOk, {5, 6, 7}},
        {"absolute -2: a partial rowset", SQL_FETCH_ABSOLUTE, -2, kOk, {9, 10}},
        {"absolute 2", SQL_FETCH_ABSOLUTE, 2, kOk, {2, 3, 4}},
        {"prior near the start: the first rowset", SQL_FETCH_PRIOR, 0, kOk, {1, 2, 3}},
        {"relative 0", SQL_FETCH_RELATIVE, 0, kOk, {1, 2, 3}},
        {"absolute 0", SQL_FETCH_ABSOLUTE, 0, kNoMoreRec, {}},
        {"absolute 11", SQL_FETCH_ABSOLUTE, 11, kNoMoreRec, {}},
        {"next after the end", SQL_FETCH_NEXT, 0, kNoMoreRec, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // A wrong code ends the test, because the later steps would start from a wrong position.
        FETCH_OR_SKIP(apiFetchScroll(c, s.orientation, s.offset), s.code);
        // The count must also be set to 0 when a step finds no rows, and not keep the value of the
        // step before.
        ASSERT_EQ(got, s.rows.size());
        for (size_t i = 0; i < 3; i++) {
            if (i < s.rows.size()) {
                EXPECT_EQ(nums[i], s.rows[i]);
                EXPECT_EQ(status[i], kRowFetched);
                EXPECT_EQ(unbound(c, 2, u16(i + 1)), rowText(s.rows[i]));
            } else {
                // Rows beyond a partial or empty rowset must be marked as such, so no status of an
                // earlier step may remain.
                EXPECT_EQ(status[i], kRowNone);
            }
        }
    }
}

TEST_F(Fetch, AnOdbc2ApplicationReadsToTheEnd) {
    Conn conn(2);
    CONNECT_OR_SKIP(conn, 300);
    Cmd* c = conn.cmd;
    // The end of the result is to commit by itself, which needs autocommit.
    ASSERT_EQ(conn.dcb()->autocommit, 1);
    if (!query(conn, "SELECT N FROM T ORDER BY N")) GTEST_SKIP();
    i32 n = 0;
    i64 ind = 0;
    ASSERT_EQ(apiBindCol(c, 1, kCLong, &n, 4, &ind), kOk);
    for (int k = 1; k <= 300; k++) {
        FETCH_OR_SKIP(apiFetch(c), kOk);
        ASSERT_EQ(n, k);
    }
    EXPECT_EQ(apiFetch(c), kNoMoreRec);  // and the commit
    // Reaching the end is no error, so the connection's error block must stay clear.
    EXPECT_EQ(conn.dcb()->err.code, 0);
    ASSERT_EQ(apiFreeCmd(c, kFreeClose), kOk);
    // The session goes on at a reply boundary.
    EXPECT_EQ(apiExecDirect(c, "INSERT INTO T VALUES (301, 'row301')", kText), kOk);
    ASSERT_EQ(apiExecDirect(c, "SELECT N FROM T WHERE N = 301", kText), kOk);
    ASSERT_EQ(apiBindCol(c, 1, kCLong, &n, 4, &ind), kOk);
    EXPECT_EQ(apiFetch(c), kOk);
    EXPECT_EQ(n, 301);
}

TEST_F(Fetch, TheConnectionLostInTheMiddleOfAFetch) {
    Conn conn(3);
    CONNECT_OR_SKIP(conn, kManyRows);
    Cmd* c = conn.cmd;
    ASSERT_EQ(conn.attr(SQL_ATTR_ROW_ARRAY_SIZE, intptr_t{50}), kOk);
    if (!query(conn, "SELECT N, S FROM T ORDER BY N")) GTEST_SKIP();
    std::vector<i32> nums(50);
    ASSERT_EQ(apiBindCol(c, 1, kCLong, nums.data(), 4, nullptr), kOk);
    // One successful fetch before the server is killed shows that the cursor works, so the later
    // failure comes from the lost connection.
    FETCH_OR_SKIP(apiFetch(c), kOk);
    srv_->kill();
    DrvCode rc = kOk;
    // Rows that have already arrived may still be returned after the kill, so the loop goes on
    // until a fetch gives another code. The bound makes it end in any case.
    for (int i = 0; i < kManyRows && rc == kOk; i++) rc = apiFetch(c);
    EXPECT_GE(rc, 20000);
    // 08S01 is the SQLSTATE for a failed communication link.
    EXPECT_EQ(qvtest::stmtDiag(c).state, "08S01");
    // Dropping the statement has to succeed even though the server can no longer answer.
    EXPECT_EQ(apiFreeCmd(c, kFreeDrop), kOk);
    // The statement is gone, so the pointer is cleared and cannot be used again.
    conn.cmd = nullptr;
}

}  // namespace
