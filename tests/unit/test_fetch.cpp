// Tests of SQLFetch, SQLFetchScroll and SQLExtendedFetch against a scripted
// peer: the client's session is one end of a socketpair, the test speaks the
// server's side on the other.  Most tests queue each reply before the
// operation runs and read the requests afterwards; the scrolling tests run a
// small server of rows in a thread that answers every fetch request by the
// server's cursor model (the next row to send and the row count).
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apialloc.h"
#include "apidescrec.h"
#include "apiexec.h"
#include "apifetch.h"
#include "apigetdata.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistate.h"
#include "netio.h"
#include "netrec.h"
#include "support/handles.h"
#include "support/peer.h"

using namespace qv;

namespace {

using qvtest::Bytes;
using qvtest::head;
using qvtest::Piece;
using qvtest::put;
using qvtest::Req;

// ---------------------------------------------------------------------------
// Building replies.

struct Col {
    i16 type;
    i16 length;
    const char* name;
};

// A description block (host order) of the columns.
Bytes desBlock(const std::vector<Col>& cols) {
    Bytes b;
    put<u16>(b, 0, u16(cols.size()));
    put<u16>(b, 2, 0);
    for (const Col& c : cols) {
        Bytes d(kColumnDescSize, 0);
        put<i16>(d, 0, c.type);
        put<i16>(d, 2, c.length);
        std::memset(d.data() + 10, ' ', 18);
        std::memcpy(d.data() + 10, c.name, std::strlen(c.name));
        b.insert(b.end(), d.begin(), d.end());
    }
    put<u32>(b, b.size(), 0);  // count3, count4
    return b;
}

struct Val {
    u8 cls;
    Bytes bytes;
};
using Row = std::vector<Val>;

Val I32(i32 v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return {kValueInt, b};
}
Val Str(const std::string& s) {
    return {kValueChar, Bytes(s.begin(), s.end())};
}
Val Null() {
    return {kValueNull, {}};
}

// The offset table of a row of n values.
Bytes tableOf(const Row& row) {
    Bytes t(2 * row.size());
    u32 end = u32(t.size());
    for (size_t i = 0; i < row.size(); i++) {
        end += u32(row[i].bytes.size());
        put<u16>(t, 2 * i, u16(row[i].cls << 12 | end));
    }
    return t;
}

// A row block (host order) of kind with cols columns and the rows; the row
// OIDs of kinds 1, 5 and 7 are the bytes oid + r, 0 ... for row r.  Rows of
// kinds 4 and 5 share the first row's table (they must have its layout).
Bytes pfh(u8 kind, u8 cols, const std::vector<Row>& rows, u8 oid = 0) {
    Bytes head = {kind, cols, 0, 0};
    put<u16>(head, 2, u16(rows.size()));
    Bytes b = head;
    if (PfhHasOids(kind)) {
        for (size_t r = 0; r < rows.size(); r++) {
            b.push_back(u8(oid + r));
            b.insert(b.end(), 7, 0);
        }
    }
    if (!PfhHasRows(kind)) return b;
    b.insert(b.end(), head.begin(), head.end());
    const bool shared = !PfhRowTables(kind);
    if (shared && !rows.empty()) {
        const Bytes t = tableOf(rows[0]);
        b.insert(b.end(), t.begin(), t.end());
    }
    for (const Row& row : rows) {
        Bytes bytes;
        if (!shared) bytes = tableOf(row);
        for (const Val& v : row) bytes.insert(bytes.end(), v.bytes.begin(), v.bytes.end());
        if (bytes.size() % 2) bytes.push_back(0);
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
    return b;
}

// A row block as the pieces the client receives it in.
std::vector<Piece> pieces(const Bytes& block) {
    return qvtest::rowPieces(block);
}

// The server's end of the session.
class Peer : public qvtest::NetPeer {
  public:
    Peer(int fd, bool swap) : NetPeer(fd, swap, 10) {}

    // A fetch reply bringing block (status, and w40 the row reached).
    void rows(const Bytes& block, i16 status = 0, u32 w40 = 0) {
        send(head(status, kReplyRows, w40, u32(block.size())), pieces(block));
    }

    // Stops writing for good: the client reads the end of the stream.
    void close() { ::shutdown(net_.sock, SHUT_WR); }
};

// The rows of a test table: row k (1-based) holds k and "row<k>".
Row tableRow(int k) {
    return {I32(k), Str("row" + std::to_string(k))};
}
std::vector<Row> tableRows(int from, int to) {  // rows from..to, 1-based, inclusive
    std::vector<Row> v;
    for (int k = from; k <= to; k++) v.push_back(tableRow(k));
    return v;
}

const std::vector<Col> kTableCols = {{0, 4, "N"}, {3, 12, "S"}};

// ---------------------------------------------------------------------------
// The fixture: a connection block whose session is the socketpair and a
// statement on it.

class Fetch : public qvtest::ConnFixture {
  protected:
    void SetUp() override { start(false); }
    void TearDown() override {
        stopServing();
        if (isCmd(cmd)) dropCmdLocal(cmd);
        peer.reset();
        ConnFixture::TearDown();
    }
    void start(bool swap) {
        ConnFixture::SetUp();
        if (HasFatalFailure()) return;
        const int fd = openSession(swap);
        ASSERT_GE(fd, 0);
        dcb->cursorCommit = 2;
        dcb->autocommit = 0;
        std::strcpy(dcb->dsn, "FETCHTEST");
        peer = std::make_unique<Peer>(fd, swap);
        ASSERT_EQ(initCmd(dcb, 7, &cmd), kOk);
    }
    void odbc3() { ae->env->odbcVersion = 3; }

    // A new session after the connection was lost, with a new statement.
    void reconnect() {
        peer.reset();
        netClear(dcb->net);
        const int fd = openSession();
        ASSERT_GE(fd, 0);
        peer = std::make_unique<Peer>(fd, false);
        ASSERT_EQ(initCmd(dcb, 7, &cmd), kOk);
    }
    // Closes the cursor (the server hears it) and unbinds the columns.
    void closeCursor() {
        ASSERT_EQ(apiFreeCmd(cmd, kFreeUnbind), kOk);
        peer->send(head(0));
        ASSERT_EQ(apiFreeCmd(cmd, kFreeClose), kOk);
        ASSERT_EQ(peer->take().h.code, kReqFreeStmt);
    }

    // Runs a query of cols whose execute reply brings first (or no block).
    void query(const std::vector<Col>& cols, const Bytes* first, i16 status = 0) {
        const Bytes d = desBlock(cols);
        std::vector<Piece> items = {{d, utCvtDES_Out}};
        u16 flags = kReplyDescription;
        u32 len = 0;
        if (first != nullptr) {
            flags |= kReplyRows;
            len = u32(first->size());
            for (Piece& p : pieces(*first)) items.push_back(p);
        }
        peer->send(head(status, flags, u32(d.size()), len, 0xFFFFFFFF), items);
        ASSERT_LE(apiExecDirect(cmd, "SELECT", 6), 99);
        ASSERT_EQ(peer->take().h.code, kReqExecDirect);
    }
    // Queries the test table's columns with rows from..to in the first block.
    void table(int from, int to, u8 kind = 6) {
        const Bytes b = pfh(kind, 2, tableRows(from, to));
        query(kTableCols, &b);
    }
    // Binds column 1 (SQL_C_LONG) and, unless only1, column 2 (SQL_C_CHAR)
    // to arrays of n elements.
    void bindTable(size_t n, bool only1 = false) {
        nums.assign(n, -1);
        texts.assign(n * kText, '#');
        inds.assign(2 * n, -7);
        ASSERT_EQ(apiBindCol(cmd, 1, kCLong, nums.data(), 4, &inds[0]), kOk);
        if (!only1) {
            ASSERT_EQ(apiBindCol(cmd, 2, kCChar, texts.data(), kText, &inds[n]), kOk);
        }
        cmd->ard->arraySize = n;
    }
    std::string text(size_t i) const { return std::string(&texts[i * kText]); }
    // Points the IRD's array status and rows-processed pointers at status
    // (n entries, preset to 9) and processed.
    void track(size_t n) {
        status.assign(n, 9);
        processed = 99;
        cmd->ird->arrayStatus = status.data();
        cmd->ird->rowsProcessed = &processed;
    }

    // Starts answering requests in a thread by the cursor model over rows
    // 1..count, perBlock rows a block; pos is the next row to send (0-based).
    void serve(int count, int perBlock, int pos);
    // Ends the session and waits for the thread: seen is then complete.
    void stopServing() {
        if (!serving_.joinable()) return;
        ::shutdown(dcb->net->sock, SHUT_RDWR);
        serving_.join();
    }

    // The value of unbound column col in rowset row (1-based), as SQLGetData
    // finds it.
    std::string unbound(u16 col, u16 row) const {
        RowValue v{};
        if (!rowValueAt(cmd, col, row, &v)) return "<none>";
        if (v.cls == kValueInt) {
            i32 x;
            std::memcpy(&x, v.bytes, 4);
            return std::to_string(x);
        }
        return std::string(reinterpret_cast<const char*>(v.bytes), v.len);
    }

    static constexpr size_t kText = 12;
    Cmd* cmd = nullptr;
    std::unique_ptr<Peer> peer;
    std::vector<i32> nums;
    std::vector<char> texts;
    std::vector<i64> inds;
    std::vector<u16> status;  // see track
    u64 processed = 0;
    std::vector<Req> seen;  // requests the serving thread answered

  private:
    std::thread serving_;
};

void Fetch::serve(int count, int perBlock, int pos) {
    serving_ = std::thread([this, count, perBlock, pos]() mutable {
        Req q;
        while (peer->next(&q)) {
            seen.push_back(q);
            const i32 off = q.offset();
            i32 reached = 0;
            switch (q.h.word42) {
                case kDirFirst:
                    pos = 0;
                    break;
                case kDirLast:
                    pos = std::max(0, count + off);
                    break;
                case kDirAbsolute:
                    pos = off - 1;
                    break;
                case kDirRelative:
                    pos += off;
                    reached = pos;
                    break;
                case kDirBeforeFirst:
                    pos = 0;
                    peer->send(head(0));
                    continue;
                case kDirBackUnread:
                    pos += off;
                    peer->send(head(0));
                    continue;
                default:  // next: from the position
                    break;
            }
            pos = std::max(pos, 0);
            const int to = std::min(count, pos + perBlock);
            if (pos >= to) {
                peer->send(head(kNoMoreRec));
                continue;
            }
            peer->rows(pfh(6, 2, tableRows(pos + 1, to)), 0, u32(reached));
            pos = to;
        }
    });
}

class FetchOrder : public Fetch, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override { start(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, FetchOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Swapped" : "Same"; });

// ---------------------------------------------------------------------------
// One row at a time (ODBC 2).

TEST_P(FetchOrder, RowsAcrossBlocksThenTheCommitAtTheEnd) {
    dcb->autocommit = 1;
    table(1, 2);
    bindTable(1);
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(nums[0], 1);
    EXPECT_EQ(text(0), "row1");
    EXPECT_EQ(inds[0], 4);
    EXPECT_EQ(inds[1], 4);
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(nums[0], 2);
    EXPECT_TRUE(peer->quiet());  // both rows came with the execute

    peer->rows(pfh(6, 2, {{I32(3), Null()}}));
    ASSERT_EQ(apiFetch(cmd), kOk);
    const Req r = peer->take();
    EXPECT_EQ(r.h.magic, kRsqlMagic);
    EXPECT_EQ(r.h.code, kReqFetch);
    EXPECT_EQ(r.room(), 8192u);
    EXPECT_EQ(r.h.word42, kDirNext);
    EXPECT_EQ(r.h.id, 7u);
    EXPECT_EQ(r.offset(), 0);
    EXPECT_EQ(r.h.itemLen[0], 0u);
    EXPECT_EQ(nums[0], 3);
    EXPECT_EQ(inds[1], kNullData);

    // The end of the data: an ODBC 2 application under autocommit commits.
    peer->send(head(kNoMoreRec));
    peer->send(head(0));
    EXPECT_EQ(apiFetch(cmd), kNoMoreRec);
    EXPECT_EQ(peer->take().h.code, kReqFetch);
    const Req commit = peer->take();
    EXPECT_EQ(commit.h.code, kReqEndTran);
    EXPECT_EQ(commit.h.word38, 0);
    EXPECT_EQ(nums[0], 3);  // nothing delivered
    EXPECT_TRUE(drained());
    EXPECT_EQ(cmd->cursorOpen[1], 1);
}

TEST_F(Fetch, TheEndWithoutAutocommitReleasesTheResult) {
    table(1, 1);
    bindTable(1);
    ASSERT_EQ(apiFetch(cmd), kOk);
    peer->send(head(kNoMoreRec));
    EXPECT_EQ(apiFetch(cmd), kNoMoreRec);
    EXPECT_EQ(peer->take().h.code, kReqFetch);
    EXPECT_TRUE(peer->quiet());  // no commit
    EXPECT_EQ(cmd->pfc, nullptr);
    EXPECT_EQ(apiFetch(cmd), kNoMoreRec);  // nothing more to ask
    EXPECT_TRUE(peer->quiet());
}

TEST_F(Fetch, AnOdbc3ApplicationDoesNotCommitAtTheEnd) {
    odbc3();
    dcb->autocommit = 1;
    table(1, 1);
    bindTable(1);
    track(1);
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(processed, 1u);
    peer->send(head(kNoMoreRec));
    EXPECT_EQ(apiFetch(cmd), kNoMoreRec);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(peer->take().h.code, kReqFetch);
    EXPECT_TRUE(peer->quiet());
    EXPECT_NE(cmd->pfc, nullptr);
}

TEST_F(Fetch, NoRowsWithTheExecuteGiveItsStatusOr41) {
    odbc3();
    peer->send(head(0, kReplyDescription | kReplyRows, u32(desBlock(kTableCols).size()), 0),
               {{desBlock(kTableCols), utCvtDES_Out}});
    ASSERT_EQ(apiExecDirect(cmd, "SELECT", 6), kOk);
    peer->take();
    ASSERT_EQ(cmd->pfc, nullptr);
    EXPECT_EQ(apiFetch(cmd), kNoMoreRec);
    EXPECT_TRUE(peer->quiet());
}

// ---------------------------------------------------------------------------
// Replies and their statuses.

TEST_F(Fetch, RepliesWithoutRowsEndTheData) {
    odbc3();
    struct Case {
        const char* what;
        bool block;  // a block of 0 rows, else none
        i16 status;
        DrvCode code;
    } cases[] = {
        {"no block, status 0", false, 0, kNoMoreRec},
        {"a block of 0 rows", true, 0, kNoMoreRec},
        {"a warning without a row", false, 42, kNoMoreRec},
        {"a block of 0 rows with a warning", true, 42, kNoMoreRec},
        {"an error without a row", false, 150, 150},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        table(1, 1);
        bindTable(1);
        track(1);
        ASSERT_EQ(apiFetch(cmd), kOk);  // row 1, then the buffer is used up
        nums[0] = -1;
        if (k.block) {
            peer->rows(pfh(6, 2, {}), k.status);
        } else {
            peer->send(head(k.status));
        }
        EXPECT_EQ(apiFetch(cmd), k.code);
        EXPECT_EQ(nums[0], -1);  // nothing delivered
        EXPECT_EQ(status[0], k.code == 150 ? kRowFailed : kRowNone);
        EXPECT_EQ(peer->take().h.code, kReqFetch);
        EXPECT_TRUE(drained());
        if (k.code == 150) {
            EXPECT_STREQ(cmd->err.rec.text, "server says no");
        }
        closeCursor();
    }
}

TEST_F(Fetch, ABlocksStatusComesWithItsLastRow) {
    table(1, 1);
    bindTable(1);
    ASSERT_EQ(apiFetch(cmd), kOk);
    peer->rows(pfh(6, 2, tableRows(2, 3)), 42);
    EXPECT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(nums[0], 2);
    EXPECT_EQ(apiFetch(cmd), 42);  // the warning with the block's last row
    EXPECT_EQ(nums[0], 3);
    peer->take();

    // An error status with rows: the rows, then the error without a request.
    peer->rows(pfh(6, 2, tableRows(4, 4)), 150);
    EXPECT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(nums[0], 4);
    EXPECT_EQ(peer->take().h.code, kReqFetch);
    cmd->err.rec.text[0] = '\0';
    EXPECT_EQ(apiFetch(cmd), 150);
    EXPECT_STREQ(cmd->err.rec.text, "server says no");
    EXPECT_TRUE(peer->quiet());
    EXPECT_EQ(cmd->pfc, nullptr);  // a row error ends the result
}

TEST_F(Fetch, NullIntoAColumnWithoutIndicatorFailsTheRow) {
    odbc3();
    const Bytes b = pfh(6, 2, {{I32(1), Str("a")}, {I32(2), Null()}, {I32(3), Str("c")}});
    query(kTableCols, &b);
    char buf[3][kText];
    i32 n[3];
    ASSERT_EQ(apiBindCol(cmd, 1, kCLong, n, 4, nullptr), kOk);
    ASSERT_EQ(apiBindCol(cmd, 2, kCChar, buf, kText, nullptr), kOk);
    cmd->ard->arraySize = 3;
    track(3);
    EXPECT_EQ(apiFetch(cmd), kIndicatorNotSupplied);
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(status[0], kRowFetched);
    EXPECT_EQ(status[1], kRowFailed);
    EXPECT_EQ(status[2], kRowNone);
    EXPECT_EQ(cmd->pfc, nullptr);  // released: no autocommit
}

// ---------------------------------------------------------------------------
// Rowsets with bound columns.

TEST_P(FetchOrder, ColumnWiseRowsetsAcrossBlocks) {
    odbc3();
    table(1, 2);
    bindTable(3);
    track(3);

    peer->rows(pfh(6, 2, tableRows(3, 4)));
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(peer->take().room(), 8192u);
    EXPECT_EQ(processed, 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(nums[i], i + 1);
        EXPECT_EQ(text(i), "row" + std::to_string(i + 1));
        EXPECT_EQ(inds[3 + i], i64(text(i).size()));
        EXPECT_EQ(status[i], kRowFetched);
    }

    // Row 4 from the buffer, rows 5 and 6 from the next block, then the end.
    peer->rows(pfh(6, 2, tableRows(5, 6)));
    peer->send(head(kNoMoreRec));
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(nums, (std::vector<i32>{4, 5, 6}));
    ASSERT_EQ(apiFetch(cmd), kNoMoreRec);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(status[0], kRowNone);
    peer->take();
    peer->take();
    EXPECT_TRUE(drained());
}

TEST_F(Fetch, ARowsetLargerThanTheResult) {
    odbc3();
    table(1, 7);
    bindTable(10);
    track(10);
    peer->send(head(kNoMoreRec));
    EXPECT_EQ(apiFetch(cmd), kOk);
    peer->take();
    EXPECT_EQ(processed, 7u);
    for (int i = 0; i < 10; i++) EXPECT_EQ(status[i], i < 7 ? kRowFetched : kRowNone) << i;
}

TEST_F(Fetch, RowWiseBindingWithABindOffset) {
    odbc3();
    table(1, 3);
    struct Rec {
        i32 n;
        i64 nInd;
        char s[10];
        i64 sInd;
    };
    Rec recs[6] = {};
    // Bound at the start of recs, the offset moves the rowset to recs[3].
    ASSERT_EQ(apiBindCol(cmd, 1, kCLong, &recs[0].n, 4, &recs[0].nInd), kOk);
    ASSERT_EQ(apiBindCol(cmd, 2, kCChar, recs[0].s, sizeof recs[0].s, &recs[0].sInd), kOk);
    i64 offset = 3 * i64{sizeof(Rec)};
    cmd->ard->bindType = sizeof(Rec);
    cmd->ard->bindOffset = &offset;
    cmd->ard->arraySize = 3;
    peer->rows(pfh(6, 2, tableRows(4, 6)));
    ASSERT_EQ(apiFetch(cmd), kOk);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(recs[i].n, 0);
        EXPECT_EQ(recs[3 + i].n, i + 1);
        EXPECT_STREQ(recs[3 + i].s, ("row" + std::to_string(i + 1)).c_str());
        EXPECT_EQ(recs[3 + i].sInd, 4);
    }
    offset = 0;
    ASSERT_EQ(apiFetch(cmd), kOk);  // rows 4 to 6 across the block boundary
    peer->take();
    for (int i = 0; i < 3; i++) EXPECT_EQ(recs[i].n, i + 4);

    offset = -8;
    EXPECT_EQ(apiFetch(cmd), kInvBindOffsetVal);
    EXPECT_TRUE(peer->quiet());
}

TEST_F(Fetch, TheConversionFollowsARebinding) {
    table(1, 2);
    bindTable(1);
    ASSERT_EQ(apiFetch(cmd), kOk);
    ASSERT_NE(cmd->pfc->plans, nullptr);
    char t[8];
    i64 ind = 0;
    ASSERT_EQ(apiBindCol(cmd, 1, kCChar, t, sizeof t, &ind), kOk);
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_STREQ(t, "2");
    EXPECT_EQ(ind, 1);
}

// Kinds 4 and 5 keep one offset table for all rows of a block.
TEST_P(FetchOrder, SharedTableBlocksServeEveryRow) {
    odbc3();
    const std::vector<Row> rows = {
        {I32(10), Str("ab")}, {I32(11), Str("cd")}, {I32(12), Str("ef")}};
    const Bytes b = pfh(4, 2, rows);
    query(kTableCols, &b);
    bindTable(2);
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(nums, (std::vector<i32>{10, 11}));
    EXPECT_EQ(text(1), "cd");
    peer->rows(pfh(5, 2, {{I32(13), Str("ghi")}, {I32(14), Str("jkl")}}, 0x40));
    ASSERT_EQ(apiFetch(cmd), kOk);
    peer->take();
    EXPECT_EQ(nums, (std::vector<i32>{12, 13}));
    EXPECT_EQ(text(0), "ef");
    EXPECT_EQ(text(1), "ghi");
    ASSERT_EQ(cmd->pfc->kind, 5);
    EXPECT_EQ(cmd->pfc->oids[0], 0x40);
}

// ---------------------------------------------------------------------------
// Rowsets whose rows stay readable: a column that is not bound.

TEST_F(Fetch, AnUnboundColumnKeepsTheWholeRowsetInTheBuffer) {
    odbc3();
    table(1, 2);
    bindTable(5, true);
    // Rows 1 and 2 are held: the rowset of 5 needs more, kept behind them in a
    // buffer made for the rowset (enlarged: offset minus the rows kept), then
    // in the same buffer (offset plus).
    peer->rows(pfh(6, 2, tableRows(3, 4)));
    peer->rows(pfh(6, 2, tableRows(5, 7)));
    ASSERT_EQ(apiFetch(cmd), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqFetch);
    EXPECT_EQ(r.offset(), -2);
    EXPECT_EQ(r.room(), 8192u);
    r = peer->take();
    EXPECT_EQ(r.offset(), 4);
    EXPECT_EQ(r.room(), 8192u);
    EXPECT_EQ(cmd->pfc->bufSize, 3 * kPfhBufSize);
    EXPECT_EQ(nums, (std::vector<i32>{1, 2, 3, 4, 5}));
    for (u16 row = 1; row <= 5; row++) EXPECT_EQ(unbound(2, row), "row" + std::to_string(row));

    // Rows 6 and 7 are kept for the next rowset; the data ends after row 8.
    peer->rows(pfh(6, 2, tableRows(8, 8)));
    peer->send(head(kNoMoreRec));
    track(5);
    ASSERT_EQ(apiFetch(cmd), kOk);
    EXPECT_EQ(peer->take().offset(), 2);
    EXPECT_EQ(peer->take().offset(), 3);
    EXPECT_EQ(processed, 3u);
    for (u16 row = 1; row <= 3; row++) EXPECT_EQ(unbound(2, row), "row" + std::to_string(row + 5));
    EXPECT_EQ(unbound(2, 4), "<none>");
    EXPECT_EQ(apiFetch(cmd), kNoMoreRec);
    EXPECT_TRUE(peer->quiet());
}

TEST_F(Fetch, KeptRowsOfSharedTableBlocks) {
    odbc3();
    cmd->scrollable = 1;
    // Three blocks of kind 5, each with a layout of its own.
    const Bytes b = pfh(5, 2, {{I32(1), Str("a1")}, {I32(2), Str("a2")}}, 0x10);
    query(kTableCols, &b);
    bindTable(1, true);
    ASSERT_EQ(apiFetch(cmd), kOk);  // row 1
    // A rowset of 4 keeps row 2, then rows 2 to 4 (two blocks), before row 5.
    bindTable(4, true);
    peer->rows(pfh(5, 2, {{I32(3), Str("b33")}, {I32(4), Str("b44")}}, 0x20));
    peer->rows(pfh(5, 2, {{I32(5), Str("c5555")}, {I32(6), Str("c6666")}}, 0x30));
    ASSERT_EQ(apiFetch(cmd), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqScrollFetch);
    EXPECT_EQ(r.offset(), -1);
    EXPECT_EQ(peer->take().offset(), 3);
    EXPECT_EQ(nums, (std::vector<i32>{2, 3, 4, 5}));
    const PrefetchCtl* p = cmd->pfc;
    const BindRec* rec = bindRecAt(cmd->ard, 2);
    const std::string want[] = {"a2", "b33", "b44", "c5555"};
    const u8 oids[] = {0x11, 0x20, 0x21, 0x30};
    for (int j = 0; j < 4; j++) {
        SCOPED_TRACE(j);
        const u8* table = p->rowPtrs[j];  // the row's offset table
        u16 w0, w1;
        std::memcpy(&w0, table, 2);
        std::memcpy(&w1, table + 2, 2);
        const auto* value = reinterpret_cast<const char*>(rec->rowValues[j]);
        EXPECT_EQ(std::string(value, OffsetEnd(w1) - OffsetEnd(w0)), want[j]);
        EXPECT_EQ(rec->rowStates[j], 1);
        EXPECT_EQ(p->rowsetOids[j].bytes[0], oids[j]);
    }
}

TEST_F(Fetch, TheNextRowsetWhenTheBufferHoldsExactlyARowset) {
    odbc3();
    cmd->scrollable = 1;
    table(1, 3);
    bindTable(1, true);
    ASSERT_EQ(apiFetchScroll(cmd, SQL_FETCH_NEXT, 0), kOk);  // row 1 of the 3 held
    bindTable(3, true);
    peer->rows(pfh(6, 2, tableRows(4, 5)));
    ASSERT_EQ(apiFetchScroll(cmd, SQL_FETCH_NEXT, 0), kOk);
    const Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqScrollFetch);
    EXPECT_EQ(r.offset(), -2);
    EXPECT_EQ(nums, (std::vector<i32>{2, 3, 4}));
    for (u16 row = 1; row <= 3; row++) EXPECT_EQ(unbound(2, row), "row" + std::to_string(row + 1));
}

// ---------------------------------------------------------------------------
// The room offered and blocks that do not fit.

TEST_F(Fetch, TheRoomIsNeverNegative) {
    odbc3();
    const std::string big(4000, 'x');
    const Bytes b = pfh(6, 2,
                        {{I32(1), Str("a")},
                         {I32(2), Str("b")},
                         {I32(3), Str(big)},
                         {I32(4), Str(big + "y")},
                         {I32(5), Str(big + "yy")}});
    query(kTableCols, &b);
    bindTable(2, true);
    ASSERT_EQ(apiFetch(cmd), kOk);  // rows 1 and 2
    // Rows 3 to 5 are kept: more than 8192 bytes of a buffer of 16384.
    bindTable(4, true);
    peer->rows(pfh(6, 2, tableRows(6, 6)));
    ASSERT_EQ(apiFetch(cmd), kOk);
    const Req r = peer->take();
    EXPECT_EQ(r.room(), 8192u);
    EXPECT_EQ(r.offset(), -3);
    EXPECT_EQ(cmd->pfc->bufSize, 2 * kPfhBufSize);
    EXPECT_EQ(nums, (std::vector<i32>{3, 4, 5, 6}));
    EXPECT_EQ(unbound(2, 3), big + "yy");
    EXPECT_EQ(unbound(2, 4), "row6");
    closeCursor();

    // A small row kept in a buffer of 16384: the room left beside it.
    table(1, 4);
    bindTable(3, true);
    ASSERT_EQ(apiFetch(cmd), kOk);
    peer->rows(pfh(6, 2, tableRows(5, 6)));
    ASSERT_EQ(apiFetch(cmd), kOk);
    const Req rest = peer->take();
    EXPECT_EQ(rest.offset(), 1);
    EXPECT_EQ(rest.room(), 8192u - 12u);  // minus the 12 bytes of row 4
    EXPECT_EQ(cmd->pfc->bufSize, kPfhBufSize);
    EXPECT_EQ(nums, (std::vector<i32>{4, 5, 6}));
}

TEST_F(Fetch, ABlockLargerThanTheFreeBufferLosesTheConnection) {
    odbc3();
    table(1, 1);
    bindTable(1);
    ASSERT_EQ(apiFetch(cmd), kOk);
    std::vector<Row> many;
    const std::string s(4000, 'z');
    for (int i = 0; i < 5; i++) many.push_back({I32(i), Str(s)});
    peer->rows(pfh(6, 2, many));  // about 20000 bytes for a buffer of 16384
    const DrvCode rc = apiFetch(cmd);
    EXPECT_GE(rc, 20000);
    EXPECT_EQ(dcb->sessionId, kConnLost);
    EXPECT_EQ(cmd->pfc, nullptr);
    EXPECT_GT(apiFetch(cmd), 99);  // the connection is gone
    EXPECT_EQ(apiFreeCmd(cmd, kFreeDrop), kOk);
    cmd = nullptr;
}

TEST_F(Fetch, AConnectionLostInTheMiddleOfAFetch) {
    odbc3();
    table(1, 1);
    bindTable(1);
    ASSERT_EQ(apiFetch(cmd), kOk);
    RMSG1 h = head(0, kReplyRows, 0, 200);
    peer->send(h, {{Bytes{6, 2, 3, 0}, utCvtPFH_HDR}});  // the block stops after its head
    peer->close();
    EXPECT_EQ(apiFetch(cmd), kCantRdSrv);
    EXPECT_EQ(dcb->sessionId, kConnLost);
    EXPECT_EQ(apiFreeCmd(cmd, kFreeDrop), kOk);
    cmd = nullptr;
}

TEST_F(Fetch, BlocksThatDoNotServeTheResultLoseTheConnection) {
    odbc3();
    struct Case {
        const char* what;
        Bytes block;
    } cases[] = {
        {"fewer columns than the result", pfh(6, 1, {{I32(1)}})},
        {"rows without row data", pfh(1, 2, {{}, {}})},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        table(1, 1);
        bindTable(1);
        ASSERT_EQ(apiFetch(cmd), kOk);
        peer->rows(k.block);
        EXPECT_EQ(apiFetch(cmd), kNetInvRb);
        EXPECT_EQ(dcb->sessionId, kConnLost);
        EXPECT_EQ(apiFreeCmd(cmd, kFreeDrop), kOk);
        reconnect();
    }
    // The execute's own block is checked at the first fetch.
    const Bytes b = pfh(6, 1, {{I32(1)}});
    query(kTableCols, &b);
    EXPECT_EQ(apiFetch(cmd), kNetInvRb);
    EXPECT_EQ(apiFreeCmd(cmd, kFreeDrop), kOk);
    cmd = nullptr;
}

// ---------------------------------------------------------------------------
// Orientations and scrolling.

TEST_F(Fetch, OrientationChecks) {
    odbc3();
    table(1, 1);
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_PRIOR, 0), kInvFetchType);  // forward only
    EXPECT_EQ(apiFetchScroll(cmd, 7, 0), kInvFetchType);
    EXPECT_EQ(apiExtendedFetch(cmd, 7, 0, nullptr, nullptr), kInvArgVal);
    EXPECT_EQ(apiFetch(nullptr), kInvCmdHandle);
    cmd->scrollable = 1;
    u64 rows = 9;
    EXPECT_EQ(apiExtendedFetch(cmd, SQL_FETCH_BOOKMARK, 0, &rows, nullptr), kDrvNotCapable);
    EXPECT_EQ(rows, 0u);
    EXPECT_TRUE(peer->quiet());
}

TEST_F(Fetch, ScrollingInEveryDirection) {
    odbc3();
    cmd->scrollable = 1;
    cmd->cursorType = SQL_CURSOR_STATIC;
    table(1, 4);  // the first block: rows 1 to 4
    bindTable(3, true);
    serve(10, 4, 4);
    track(3);
    const u64& got = processed;
    struct Step {
        const char* what;
        u16 orientation;
        i64 offset;
        DrvCode code;
        std::vector<i32> rows;  // the rowset; its unbound column follows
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
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        nums.assign(3, -1);
        ASSERT_EQ(apiFetchScroll(cmd, s.orientation, s.offset), s.code);
        ASSERT_EQ(got, s.rows.size());
        for (size_t i = 0; i < 3; i++) {
            if (i < s.rows.size()) {
                EXPECT_EQ(nums[i], s.rows[i]);
                EXPECT_EQ(status[i], kRowFetched);
                EXPECT_EQ(unbound(2, u16(i + 1)), "row" + std::to_string(s.rows[i]));
            } else {
                EXPECT_EQ(status[i], kRowNone);
            }
        }
    }
}

TEST_F(Fetch, ScrollingRequests) {
    odbc3();
    cmd->scrollable = 1;
    table(1, 4);
    bindTable(3);  // every column bound: no rows kept
    serve(10, 4, 4);
    track(3);
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_NEXT, 0), kOk);          // rows 1-3, none asked
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_PRIOR, 0), kNoMoreRec);  // -(3 + 1 + 3), then 32
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_RELATIVE, 2), kOk);      // rows 3-5
    EXPECT_EQ(nums, (std::vector<i32>{3, 4, 5}));
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_ABSOLUTE, -1), kOk);  // row 10
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_LAST, 0), kOk);      // rows 8-10
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_FIRST, 0), kOk);     // rows 1-3, row 4 held
    EXPECT_EQ(apiFetchScroll(cmd, SQL_FETCH_RELATIVE, 1), kOk);  // back over row 4, then -2
    EXPECT_EQ(nums, (std::vector<i32>{2, 3, 4}));
    stopServing();
    struct Want {
        u16 dir;
        i32 offset;
    } want[] = {{kDirRelative, -7},   {kDirBeforeFirst, 0}, {kDirRelative, 2}, {kDirLast, 0},
                {kDirRelative, -1},   {kDirNext, 0},        {kDirLast, -3},    {kDirFirst, 0},
                {kDirBackUnread, -1}, {kDirRelative, -2}};
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t i = 0; i < seen.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].h.code, kReqScrollFetch);
        EXPECT_EQ(seen[i].h.word42, want[i].dir);
        EXPECT_EQ(seen[i].offset(), want[i].offset);
        EXPECT_EQ(seen[i].room(), 8192u);
    }
}

TEST_F(Fetch, AResultOfManyBlocks) {
    odbc3();
    table(1, 50);
    bindTable(64);
    serve(20000, 400, 50);
    track(64);
    const u64& got = processed;
    i64 total = 0;
    int expect = 1;
    DrvCode rc;
    while ((rc = apiFetch(cmd)) == kOk) {
        for (u64 i = 0; i < got; i++, expect++) {
            ASSERT_EQ(nums[i], expect);
            ASSERT_EQ(text(i), "row" + std::to_string(expect));
        }
        total += i64(got);
    }
    EXPECT_EQ(rc, kNoMoreRec);
    EXPECT_EQ(total, 20000);
    EXPECT_EQ(cmd->pfc->bufSize, kPfhBufSize);  // bound columns: the buffer never grows
}

}  // namespace
