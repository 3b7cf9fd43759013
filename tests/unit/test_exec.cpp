// Tests of prepare, execute and execute direct, the command cache and the
// transaction operations against a scripted peer: the client's session is one
// end of a socketpair, the test speaks the server's side on the other end
// (in both byte orders where the records carry counts), queueing each reply
// before the operation runs and reading the request afterwards.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apidescfield.h"
#include "apidescrec.h"
#include "apiexec.h"
#include "apipfc.h"
#include "apistate.h"
#include "apitran.h"
#include "netio.h"
#include "netrec.h"
#include "support/files.h"
#include "support/handles.h"
#include "support/peer.h"

using namespace qv;

namespace {

using qvtest::Bytes;
using qvtest::ConfigDir;
using qvtest::head;
using qvtest::Piece;
using qvtest::put;
using qvtest::Req;

// ---------------------------------------------------------------------------
// Building replies.

Piece raw(const std::string& s) {
    // The null second member means the piece names no conversion routine, so this form suits bytes
    // that read the same in either byte order, such as text, and blocks used by tests whose peer
    // does not swap.
    return {Bytes(s.begin(), s.end()), nullptr};
}
Piece raw(Bytes b) {
    return {std::move(b), nullptr};
}

// One column for desBlock. The name is copied into an 18-byte blank-filled field without a length
// check, so it may have at most 18 characters.
struct Col {
    i16 type;
    i16 length;
    const char* name;
};

// A description block (host order) with the columns, params INTEGER
// parameter markers and count3 entries of array 3.
Bytes desBlock(const std::vector<Col>& cols, int params = 0, int count3 = 0) {
    // Layout: column count at 0, marker count at 2, column entries from offset 4, marker entries
    // after them, then two more counts and the entries of array 3. With two columns and one marker
    // the last counts stand at 4 + 2 * kColumnDescSize + kParamDescSize.
    Bytes b;
    put<u16>(b, 0, static_cast<u16>(cols.size()));
    put<u16>(b, 2, static_cast<u16>(params));
    size_t at = 4;
    for (const Col& c : cols) {
        Bytes d(kColumnDescSize, 0);
        put<i16>(d, 0, c.type);
        put<i16>(d, 2, c.length);
        put<u16>(d, 8, 1);
        // Names are padded with blanks and carry no NUL, which is why the tests compare a fixed
        // number of characters of colName instead of treating it as a C string.
        std::memset(d.data() + 10, ' ', 18);
        std::memcpy(d.data() + 10, c.name, std::strlen(c.name));
        // The offset equals the current size of the block here, so each entry is appended. It is
        // tracked separately because the two closing counts are written at it after the loops.
        b.insert(b.begin() + static_cast<long>(at), d.begin(), d.end());
        at += kColumnDescSize;
    }
    for (int i = 0; i < params; i++) {
        Bytes p(kParamDescSize, 0);
        put<i16>(p, 2, 4);
        b.insert(b.begin() + static_cast<long>(at), p.begin(), p.end());
        at += kParamDescSize;
    }
    put<u16>(b, at, static_cast<u16>(count3));
    put<u16>(b, at + 2, 0);
    // The second count stays 0, so only entries of array 3 follow. They are filled with 0x5A, a
    // value that differs from the zeros around it.
    b.resize(at + 4 + kDesEntry3Size * count3, 0x5A);
    return b;
}

Piece des(Bytes block) {
    return {std::move(block), utCvtDES_Out};
}

// A row block of kind 6 or 7 (7 with row OIDs): nrows rows of cols INTEGER
// values (the row number) and, when charLen is not 0, a CHAR value of charLen
// bytes at the end of each row.
Bytes rowBlock(u8 kind, u8 cols, int nrows, int charLen = 0) {
    // Builds the head, the row OIDs for a kind that has them, the head again, then the rows.
    // rowBlock(7, 1, 3) gives 4 + 24 + 4 bytes and three rows of 6 bytes, 50 in all.
    const u8 n = static_cast<u8>(cols + (charLen > 0 ? 1 : 0));
    Bytes head = {kind, n, 0, 0};
    put<u16>(head, 2, static_cast<u16>(nrows));
    Bytes b = head;
    if (PfhHasOids(kind)) {
        for (int r = 0; r < nrows; r++) {
            // Every OID byte is numbered through the block, so row 1 starts with the value 8. A
            // test can tell from one byte whether it looks at the right row.
            for (int i = 0; i < 8; i++) b.push_back(static_cast<u8>(r * 8 + i));
        }
    }
    // The head is repeated in front of the rows. The client compares the two copies, and a block
    // in which they differ costs the connection, as BlocksThatFailTheirChecksLoseTheConnection
    // shows.
    b.insert(b.end(), head.begin(), head.end());
    for (int r = 0; r < nrows; r++) {
        // A row starts with one 2-byte entry per value: the value's type in the top 4 bits and, in
        // the low 12, the offset from the row start at which the value ends. One INTEGER gives an
        // entry with 6, its bytes being 2 to 5. With a 300-byte CHAR added, the ends are 8 and
        // 308. Ends must stay below 4096 or they run into the type bits.
        Bytes row(2 * n, 0);
        u16 end = static_cast<u16>(2 * n);
        for (int c = 0; c < cols; c++) {
            end += 4;
            put<u16>(row, 2 * c, static_cast<u16>(kValueInt << 12 | end));
            put<i32>(row, row.size(), r);
        }
        if (charLen > 0) {
            end = static_cast<u16>(end + charLen);
            put<u16>(row, 2 * cols, static_cast<u16>(kValueChar << 12 | end));
            row.insert(row.end(), static_cast<size_t>(charLen), 'x');
        }
        // Rows have an even length. The padding byte is not counted in the last end offset, so a
        // reader must round that offset up to find the next row.
        if (row.size() % 2) row.push_back(0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// A row block as the pieces the client receives it in.
std::vector<Piece> rows(const Bytes& block) {
    return qvtest::rowPieces(block);
}

// An output-parameter block with one INTEGER value for parameter param.
Bytes outParams(u8 param) {
    // The block takes 24 bytes. The word at offset 16 holds 20, which is where the value 7 is
    // stored, and the entry at 12 has the parameter number in its high byte, so parameter 1 gives
    // 0x0100 combined with kPrmInteger.
    Bytes b;
    put<u32>(b, 0, 0);
    put<u16>(b, 4, 1);
    put<u32>(b, 8, 16);
    put<u16>(b, 12, static_cast<u16>(param << 8 | kPrmInteger));
    put<u32>(b, 16, 20);
    put<i32>(b, 20, 7);
    return b;
}

// The server's end of the session.
class Peer : public qvtest::NetPeer {
  public:
    Peer(int fd, bool swap) : NetPeer(fd, swap, 5) {}

    // One piece of a server log series.
    void logPiece(u32 pieceFlags, const std::string& text, i16 status = 0) {
        // Each piece is a complete reply of its own, with its own status, and follows the reply
        // that announced the log. Flag 1 marks the first piece and 4 the last, so a series of a
        // single piece carries 1 | 4.
        send(head(status, 0, pieceFlags, static_cast<u32>(text.size())), {raw(text)});
    }

    // Sends the length word of a 52-byte reply and its first n bytes, then
    // stops writing for good (the client reads the end of the stream).
    void cut(const RMSG1& h, u32 n) {
        // The length word announces the whole record while only n bytes follow, so the client
        // starts on the record and then meets the end of the stream. Both are written in host
        // order, so this works only for a peer that does not swap. Only the writing side is shut
        // down: the client can still send its request and take() can still read it.
        u32 len = sizeof h;
        ASSERT_EQ(writen(net_.sock, &len, 4), 4);
        ASSERT_EQ(writen(net_.sock, &h, n), n);
        ::shutdown(net_.sock, SHUT_WR);
    }
};

// The ODBC length value SQL_NTS, which says that the text ends at its NUL. Other negative lengths
// are refused, as the -5 case below checks.
constexpr i32 kNts = -3;

// ---------------------------------------------------------------------------
// The fixture: a connection block whose session is the socketpair.

class Exec : public qvtest::ConnFixture {
  protected:
    void SetUp() override { start(false); }
    // The server's end goes before the connection block. Some tests call this in the middle of
    // their body, followed by start(), to get a fresh session for each case, so the pair has to be
    // repeatable within one test.
    void TearDown() override {
        peer.reset();
        ConnFixture::TearDown();
    }
    void start(bool swap) {
        ConnFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code would go on to use a connection block that may not exist.
        if (HasFatalFailure()) return;
        const int fd = openSession(swap);
        ASSERT_GE(fd, 0);
        // 2 keeps cursors open over a commit and 1 closes them; the transaction tests switch
        // between the two. The data source name below is also the section name that the server log
        // tests write into their configuration file.
        dcb->cursorCommit = 2;
        std::strcpy(dcb->dsn, "EXECTEST");
        peer = std::make_unique<Peer>(fd, swap);
    }
    // Prepares text on c with a reply describing cols and params.
    void prepared(Cmd* c, const char* text, const std::vector<Col>& cols, int params = 0) {
        // The reply has to be queued before the call, since client and server share one thread and
        // apiPrepare returns only once it has read the answer. The request is then taken off the
        // stream, so that the next take() in a test sees the request of its own call.
        peer->send(head(0, kReplyDescription, static_cast<u32>(desBlock(cols, params).size())),
                   {des(desBlock(cols, params))});
        ASSERT_EQ(apiPrepare(c, text, kNts), kOk);
        EXPECT_EQ(peer->take().h.code, kReqPrepare);
    }
    // A further exchange works: the stream stands at a reply boundary.
    void expectAligned() {
        // Bytes left over from an earlier reply would be read as the start of this one, and the
        // prepare would fail or leave the stream undrained. The drop at the end has no reply
        // queued for it, so it must not wait for the server.
        Cmd* c = stmt(99);
        peer->send(head(0));
        EXPECT_EQ(apiPrepare(c, "SELECT 2", kNts), kOk);
        EXPECT_EQ(peer->take().h.code, kReqPrepare);
        EXPECT_TRUE(drained());
        dropCmdLocal(c);
    }

    std::unique_ptr<Peer> peer;
};

// Runs a test once for each byte order. The base fixture keeps its work in start() so that the
// order can be passed in here; calling Exec::SetUp would fix it to the host's order.
class ExecOrder : public Exec, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override { start(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExecOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Swapped" : "Same"; });

// ---------------------------------------------------------------------------
// Text checks and the requests.

TEST_F(Exec, TextChecksComeBeforeAnyRequest) {
    Cmd* c = stmt(3);
    // One byte more than the limit, 32768 against 32767. The last two cases pass it with an
    // explicit length and with kNts, so the limit is checked after the length of a terminated text
    // has been worked out as well.
    const std::string longText(kMaxStmtLen + 1, 'x');
    struct Case {
        const char* what;
        const char* text;
        i32 len;
        DrvCode code;
    } cases[] = {
        {"null text", nullptr, 5, 5371},
        {"length 0", "SELECT 1", 0, 5327},
        {"negative length", "SELECT 1", -5, 5327},
        {"32768 bytes", longText.c_str(), kMaxStmtLen + 1, 5320},
        {"32768 bytes, terminated", longText.c_str(), kNts, 5320},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(apiPrepare(c, k.text, k.len), k.code);
        EXPECT_EQ(c->err.code, k.code);
        EXPECT_EQ(apiExecDirect(c, k.text, k.len), k.code);
        EXPECT_TRUE(peer->quiet());
    }
    // The text comes from the last case in the table, whose error states the limit. Moving another
    // case to the end would change what is found here.
    EXPECT_STREQ(c->err.rec.text, ": 32767");
    EXPECT_EQ(apiPrepare(nullptr, "x", 1), kInvCmdHandle);
}

TEST_F(Exec, LongestTextIsSentWhole) {
    Cmd* c = stmt(3);
    const std::string text(kMaxStmtLen, 'y');
    peer->send(head(0));
    ASSERT_EQ(apiPrepare(c, text.c_str(), kNts), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.word38, kMaxStmtLen);
    EXPECT_EQ(r.h.itemLen[0], static_cast<u32>(kMaxStmtLen));
    EXPECT_EQ(std::string(r.items[0].begin(), r.items[0].end()), text);
    // A text without a key cannot be found in the command cache; the prepare still succeeds, and
    // the statement goes without that reuse.
    EXPECT_EQ(c->cacheKey[0], '\0');  // longer than a key
}

TEST_P(ExecOrder, PrepareTakesTheDescription) {
    Cmd* c = stmt(12);
    const Bytes d = desBlock({{0, 4, "ID"}, {2, 10, "NAME"}}, 1, 1);
    // The blocks follow in a fixed order, description first and then the blank-padded cursor name.
    // The fourth argument, 7, is a plain word of the reply here and must come back as planValue.
    peer->send(head(0, kReplyDescription | kReplyCursorName, static_cast<u32>(d.size()), 7),
               {des(d), raw("CUR1              ")});
    ASSERT_EQ(apiPrepare(c, "UPDATE t SET a = ? WHERE CURRENT OF CUR1", kNts), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.magic, kRsqlMagic);
    EXPECT_EQ(r.h.code, kReqPrepare);
    EXPECT_EQ(r.h.word38, 40);
    EXPECT_EQ(r.h.word40, 0);
    EXPECT_EQ(r.h.word42, 0);
    EXPECT_EQ(r.h.id, 12u);
    EXPECT_EQ(r.h.word48, 0u);
    EXPECT_EQ(std::string(r.items[0].begin(), r.items[0].end()),
              "UPDATE t SET a = ? WHERE CURRENT OF CUR1");
    EXPECT_TRUE(drained());

    EXPECT_EQ(c->ird->count, 2);
    EXPECT_EQ(std::string(c->ird->irdRecs[1].colName, 4), "NAME");
    EXPECT_EQ(c->ipd->srvParamCount, 1);
    EXPECT_EQ(c->ipd->count, 1);  // auto-populated
    EXPECT_EQ(c->desc3Count, 1);
    EXPECT_EQ(std::string(c->namedCursor, 4), "CUR1");
    EXPECT_EQ(c->positioned, 1);
    EXPECT_EQ(c->planValue, 7);
    EXPECT_EQ(c->rowCount, 0);
    EXPECT_EQ(c->state & kStateMask, 3u);
    EXPECT_STREQ(c->cacheKey, "UPDATE t SET a = ? WHERE CURRENT OF CUR1");
    ASSERT_NE(c->execMem, nullptr);
    // The mark is set once the description is stored. Memory taken by a later execution lies
    // behind it and can be given back while the description stays; executedWithRows builds the
    // same arrangement by hand.
    EXPECT_NE(c->execMem->mark, kMarkNone);
}

TEST_P(ExecOrder, ExecuteKeepsTheFirstRowBlock) {
    Cmd* c = stmt(5);
    prepared(c, "SELECT a FROM t", {{0, 4, "A"}});
    // Kind 7 brings row OIDs: 4 bytes of head, 24 of OIDs, 4 of repeated head and 18 of rows, 50
    // bytes in total. The pointer checks below follow from these sizes.
    const Bytes block = rowBlock(7, 1, 3);
    peer->send(head(0, kReplyRows, 0, static_cast<u32>(block.size()), 0xFFFFFFFF), rows(block));
    ASSERT_EQ(apiExecute(c), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqExecute);
    EXPECT_EQ(r.h.word40, kRowRoom);
    EXPECT_EQ(r.h.word42, 0xFFFF);
    EXPECT_EQ(r.h.id, 5u);
    EXPECT_EQ(r.h.word48, 0u);
    EXPECT_EQ(r.h.itemLen[0] + r.h.itemLen[1], 0u);
    EXPECT_TRUE(drained());

    const PrefetchCtl* p = c->pfc;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 7);
    EXPECT_EQ(p->columns, 1);
    EXPECT_EQ(p->rows, 3);
    // No row has been handed out yet, although the pointers below already stand on the first one.
    EXPECT_EQ(p->current, -1);
    EXPECT_EQ(p->currentRow, 1);
    EXPECT_EQ(p->bufSize, kPfhBufSize);
    EXPECT_EQ(p->oids, p->buf + 4);
    EXPECT_EQ(p->oids[8], 8);  // second row's OID
    // The first row lies behind head, OIDs and repeated head, at offset 32. Its only entry takes 2
    // bytes, so the value starts at 34.
    EXPECT_EQ(p->curTuple, p->buf + 4 + 24 + 4);
    EXPECT_EQ(p->curValue, p->curTuple + 2);
    i32 first;
    std::memcpy(&first, p->curValue, 4);
    EXPECT_EQ(first, 0);
    // Only row bytes count as unread: 50 - 24 - 8 leaves 18, the three rows of 6 bytes.
    EXPECT_EQ(p->unread, static_cast<i32>(block.size()) - 24 - 8);
    EXPECT_EQ(p->rowPtrCap, 1);
    ASSERT_NE(p->rowPtrs, nullptr);
    EXPECT_EQ(p->rowPtrs[0], nullptr);
    EXPECT_EQ(c->rowsWithReply, 1);
    EXPECT_EQ(c->cursorOpen[0], 1);
    // The reply's 0xFFFFFFFF is read as a signed number, so an unknown count arrives as -1.
    EXPECT_EQ(c->rowCount, -1);
    EXPECT_EQ(c->state & kStateMask, 5u);
}

TEST_F(Exec, RowsWithAnErrorStatusKeepTheStatusForTheFetch) {
    Cmd* c = stmt(5);
    prepared(c, "SELECT a FROM t", {{0, 4, "A"}});
    const Bytes block = rowBlock(6, 1, 2);
    // The statement has a result column, so a later fetch can still report the status. The
    // execution therefore succeeds and the 150 waits in err.deferred with its text in spareErr,
    // while the rows stay usable.
    peer->send(head(150, kReplyRows, 0, static_cast<u32>(block.size())), rows(block),
               "late trouble");
    EXPECT_EQ(apiExecute(c), kOk);
    peer->take();
    EXPECT_EQ(c->err.deferred, 150);
    EXPECT_STREQ(c->spareErr.text, "late trouble");
    EXPECT_EQ(c->cursorOpen[0], 1);
    ASSERT_NE(c->pfc, nullptr);
    EXPECT_EQ(c->pfc->rows, 2);

    // A second execution that fails on the server answers the error itself.
    peer->send(head(0));
    EXPECT_EQ(apiFreeCmd(c, kFreeClose), kOk);  // the server hears the close
    EXPECT_EQ(peer->take().h.code, kReqFreeStmt);
    // This time no rows come with the status, so there is nothing to defer it to: the call returns
    // 150 at once and leaves neither a prefetch block nor a deferred code behind.
    peer->send(head(150));
    EXPECT_EQ(apiExecute(c), 150);
    peer->take();
    EXPECT_EQ(c->pfc, nullptr);
    EXPECT_EQ(c->err.deferred, 0);
}

TEST_F(Exec, FirstRowBlockLargerThanTheBufferGrowsIt) {
    Cmd* c = stmt(5);
    prepared(c, "SELECT a, b FROM t", {{0, 4, "A"}, {2, 300, "B"}});
    // Each row has two entries (4 bytes), an INTEGER (4) and 300 characters, 308 bytes; 150 rows
    // and two heads make 46208. The check that follows guards the premise of the test should the
    // buffer size change.
    const Bytes block = rowBlock(6, 1, 150, 300);  // about 46 KB
    ASSERT_GT(block.size(), static_cast<size_t>(kPfhBufSize * 2));
    peer->send(head(0, kReplyRows, 0, static_cast<u32>(block.size())), rows(block));
    ASSERT_EQ(apiExecute(c), kOk);
    peer->take();
    ASSERT_NE(c->pfc, nullptr);
    EXPECT_EQ(c->pfc->rows, 150);
    // The buffer grows in whole steps of kPfhBufSize, not to the exact size of the block.
    EXPECT_EQ(c->pfc->bufSize % kPfhBufSize, 0);
    EXPECT_GE(c->pfc->bufSize, static_cast<i32>(block.size()));
    EXPECT_EQ(std::memcmp(c->pfc->buf + 4, block.data() + 4, block.size() - 4), 0);
    EXPECT_TRUE(drained());
}

TEST_F(Exec, ExecDirectSendsTheRoomAndReadsRows) {
    Cmd* c = stmt(9);
    const Bytes d = desBlock({{0, 4, "N"}});
    const Bytes block = rowBlock(6, 1, 1);
    // The description has to come before the rows, as the client reads the blocks in this order.
    // Execute direct also announces its room for rows in word42, whereas a plain execute uses
    // word40.
    std::vector<Piece> blocks = {des(d)};
    for (Piece& p : rows(block)) blocks.push_back(p);
    peer->send(head(0, kReplyDescription | kReplyRows, static_cast<u32>(d.size()),
                    static_cast<u32>(block.size()), 0xFFFFFFFF),
               blocks);
    ASSERT_EQ(apiExecDirect(c, "SELECT 1", 8), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqExecDirect);
    EXPECT_EQ(r.h.word38, 8);
    EXPECT_EQ(r.h.word42, kRowRoom);
    EXPECT_EQ(r.h.id, 9u);
    EXPECT_EQ(c->ird->count, 1);
    ASSERT_NE(c->pfc, nullptr);
    EXPECT_EQ(c->pfc->rows, 1);
    EXPECT_EQ(c->state & kStateMask, 5u);
    EXPECT_EQ(c->state & kFromExecDirect, kFromExecDirect);
    EXPECT_STREQ(c->cacheKey, "SELECT 1");
    EXPECT_TRUE(drained());
}

// ---------------------------------------------------------------------------
// The code of an execution.

TEST_F(Exec, RowsAffectedAndTheNoDataRule) {
    // No data is answered only when three things meet: ODBC 3, no result columns and a count of 0.
    // The other rows each change one of them, and 0xFFFFFFFF, the unknown count, is not taken for
    // 0.
    struct Case {
        const char* what;
        i32 odbc;
        bool columns;
        u32 affected;
        DrvCode code;
        i64 rowCount;
    } cases[] = {
        {"ODBC 3 update of no rows", 3, false, 0, kNoMoreRec, 0},
        {"ODBC 2 update of no rows", 2, false, 0, kOk, 0},
        {"ODBC 3 update of five rows", 3, false, 5, kOk, 5},
        {"ODBC 3 DDL", 3, false, 0xFFFFFFFF, kOk, -1},
        {"ODBC 3 query without rows", 3, true, 0, kOk, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        dcb->env->odbcVersion = k.odbc;
        Cmd* c = stmt(4);
        if (k.columns) {
            const Bytes d = desBlock({{0, 4, "A"}});
            peer->send(head(0, kReplyDescription, static_cast<u32>(d.size()), 0, k.affected),
                       {des(d)});
        } else {
            peer->send(head(0, 0, 0, 0, k.affected));
        }
        EXPECT_EQ(apiExecDirect(c, "UPDATE t SET a = 1", kNts), k.code);
        peer->take();
        // Starts at a value that no case expects, so a call that leaves the output untouched is
        // noticed.
        i64 n = 99;
        EXPECT_EQ(apiRowCount(c, &n), kOk);
        EXPECT_EQ(n, k.rowCount);
        dropCmdLocal(c);
    }
}

TEST_F(Exec, StatusClasses) {
    // The status decides how far the damage goes: 150 concerns its own statement, 10027 and 10500
    // reset every statement of the connection, and 20001 ends the session too. 10027 resets and
    // yet answers kOk, so the returned code alone does not tell a caller that cursors are gone.
    struct Case {
        const char* what;
        i16 status;
        DrvCode code;
        bool reset;
        bool lost;
    } cases[] = {
        {"server error", 150, 150, false, false},
        {"transaction aborted", 10500, 10500, true, false},
        {"rollback to a savepoint", 10027, kOk, true, false},
        {"session unusable", 20001, 20001, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Cmd* other = stmt(2);
        prepared(other, "SELECT a FROM t", {{0, 4, "A"}});
        const Bytes block = rowBlock(6, 1, 1);
        // The second statement holds fetched rows and an open cursor. It takes no part in the
        // failing call, so whatever changes in it is the effect of the reset.
        peer->send(head(0, kReplyRows, 0, static_cast<u32>(block.size())), rows(block));
        ASSERT_EQ(apiExecute(other), kOk);
        peer->take();
        ASSERT_NE(other->pfc, nullptr);

        Cmd* c = stmt(3);
        peer->send(head(k.status));
        EXPECT_EQ(apiExecDirect(c, "DELETE FROM t", kNts), k.code);
        peer->take();
        EXPECT_EQ(other->pfc == nullptr, k.reset);
        EXPECT_EQ(other->cursorOpen[0] == 0, k.reset);
        EXPECT_EQ(dcb->sessionId == kConnLost, k.lost);
        EXPECT_EQ(ac->state == kConnLost, k.lost);
        // The case that loses the session has to stay last in the table, because all cases share
        // one connection.
        if (k.lost) break;  // the session is gone
        // A reset takes the statement from 5, where an execution with rows leaves it, back to 3,
        // the state after a prepare: it can be executed again without preparing it anew.
        EXPECT_EQ(other->state & kStateMask, k.reset ? 3u : 5u);
        dropCmdLocal(c);
        dropCmdLocal(other);
    }
}

TEST_F(Exec, TransportFailuresLoseTheConnection) {
    for (bool sent : {false, true}) {
        SCOPED_TRACE(sent ? "reply cut short" : "peer gone before the request");
        // Both variants lose the connection, so each one needs a new session.
        TearDown();
        start(false);
        Cmd* c = stmt(3);
        if (sent) {
            // The record announces 52 bytes and ends after 20, so the request goes out and the
            // receive fails. In the other branch the server's end is already closed and the send
            // is what fails, which has its own code.
            peer->cut(head(0), 20);
        } else {
            peer.reset();
        }
        EXPECT_EQ(apiExecDirect(c, "SELECT 1", kNts), sent ? kCantRdSrv : kCantSndSrv);
        EXPECT_EQ(dcb->sessionId, kConnLost);
        EXPECT_EQ(ac->state, kConnLost);
        EXPECT_EQ(c->state, 0u);
    }
}

// ---------------------------------------------------------------------------
// Every announced block is read.

TEST_F(Exec, EveryAnnouncedBlockIsConsumed) {
    ConfigDir cfg;
    cfg.write("[EXECTEST]\nDB_SPLOG=" + cfg.dir() + "\n");
    const Piece out = {outParams(1), utCvtOutPRMBUF_Out};
    struct Case {
        const char* what;
        u16 flags;
        u32 w44;
        std::vector<Piece> blocks;
        DrvCode code;
    };
    // Whatever happens to a block, those announced after it must still be taken off the stream.
    // The second case fails because no buffer is bound for the value, the third already at its
    // procedure file, with two more parts of the reply to come; both answer the block's error
    // although the log itself arrives intact.
    const Case cases[] = {
        {"empty row block, then the log", kReplyRows | kReplyServerLog, 0, {}, kOk},
        {"output value without binding, then the log",
         kReplyOutParams | kReplyServerLog,
         0,
         {out},
         kProcOutNoBuffer},
        {"procedure file, output values, log",
         kReplyProcSource | kReplyOutParams | kReplyServerLog,
         0,
         {raw("proc.sql" + std::string(72, '\0')), out},
         5330},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Cmd* c = stmt(5);
        prepared(c, "CALL p(?)", {});
        RMSG1 h = head(0, k.flags, 0, k.w44);
        h.itemLen[1] = static_cast<u32>(out.bytes.size());
        peer->send(h, k.blocks);
        peer->logPiece(1 | 4, "log line\n");
        EXPECT_EQ(apiExecute(c), k.code);
        peer->take();
        EXPECT_TRUE(drained());
        expectAligned();
        dropCmdLocal(c);
    }
    // After a failed block the log is read but not written.
    EXPECT_EQ(cfg.read("_spusr.log"), "log line\n");
}

TEST_F(Exec, FailedDescriptionsConsumeTheRestOfTheReply) {
    // The description is well formed but has too many columns, so its length can still be trusted
    // to find the next block. The call fails with 6533 and the connection lives on, unlike in the
    // next test, where the blocks contradict themselves.
    std::vector<Col> wide(300, Col{0, 4, "C"});
    const Bytes d = desBlock(wide);
    const Bytes block = rowBlock(6, 1, 1);
    {
        SCOPED_TRACE("execute direct: rows after a description of 300 columns");
        Cmd* c = stmt(5);
        std::vector<Piece> blocks = {des(d)};
        for (Piece& p : rows(block)) blocks.push_back(p);
        peer->send(head(0, kReplyDescription | kReplyRows, static_cast<u32>(d.size()),
                        static_cast<u32>(block.size())),
                   blocks);
        EXPECT_EQ(apiExecDirect(c, "SELECT *", kNts), 6533);
        peer->take();
        EXPECT_EQ(c->ird->count, 0);
        EXPECT_EQ(c->pfc, nullptr);
        EXPECT_EQ(c->cacheKey[0], '\0');
        expectAligned();
    }
    {
        SCOPED_TRACE("prepare: the cursor name after a description of 300 columns");
        Cmd* c = stmt(6);
        peer->send(head(0, kReplyDescription | kReplyCursorName, static_cast<u32>(d.size())),
                   {des(d), raw(std::string(18, 'C'))});
        EXPECT_EQ(apiPrepare(c, "SELECT *", kNts), 6533);
        peer->take();
        EXPECT_EQ(c->positioned, 0);
        expectAligned();
    }
    {
        SCOPED_TRACE("execute direct: an error status with a cursor name");
        Cmd* c = stmt(7);
        // An error status does not cancel the announced blocks. The 18 bytes of the name must be
        // read, but they must not make the statement positioned.
        peer->send(head(150, kReplyCursorName), {raw(std::string(18, 'C'))});
        EXPECT_EQ(apiExecDirect(c, "SELECT *", kNts), 150);
        peer->take();
        EXPECT_EQ(c->positioned, 0);
        expectAligned();
    }
}

TEST_F(Exec, BlocksThatFailTheirChecksLoseTheConnection) {
    struct Case {
        const char* what;
        bool prepare;
        u16 flags;
        Bytes block;
    };
    Bytes shortDes = desBlock({{0, 4, "A"}});
    put<u16>(shortDes, 0, 3);  // three columns announced, one present
    Bytes tooManyOids = {5, 1, 0, 0};
    // 100 row OIDs of 8 bytes would need 800 bytes, while the block has 40. The count must be held
    // against the block's length before any pointer is set from it.
    put<u16>(tooManyOids, 2, 100);
    tooManyOids.resize(40, 0);
    // Kind 6 has no OIDs, so the repeated head starts at byte 4 and its row count at byte 6; on a
    // little-endian host the change there turns 2 into 1.
    Bytes otherHead = rowBlock(6, 1, 2);
    otherHead[6] = 1;  // the repeated head says one row
    const Case cases[] = {
        {"description counts past the block", true, kReplyDescription, shortDes},
        {"more row OIDs than bytes", false, kReplyRows, tooManyOids},
        {"repeated head differs", false, kReplyRows, otherHead},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        start(false);
        Cmd* c = stmt(5);
        if (k.prepare) {
            peer->send(head(0, k.flags, static_cast<u32>(k.block.size())), {raw(k.block)});
            EXPECT_EQ(apiPrepare(c, "SELECT a", kNts), kNetInvRb);
        } else {
            prepared(c, "SELECT a", {{0, 4, "A"}});
            peer->send(head(0, k.flags, 0, static_cast<u32>(k.block.size())), {raw(k.block)});
            EXPECT_EQ(apiExecute(c), kNetInvRb);
        }
        peer->take();
        // Once a block contradicts itself, the start of the next reply is no longer known, so the
        // session is marked lost and the socket closed instead of reading on.
        EXPECT_EQ(dcb->sessionId, kConnLost);
        EXPECT_EQ(dcb->net->sock, -1);
        EXPECT_EQ(dcb->err.code, kNetInvRb);
    }
}

// ---------------------------------------------------------------------------
// The server log.

TEST_F(Exec, ServerLogIsAppendedInParts) {
    ConfigDir cfg;
    cfg.write("[EXECTEST]\nDB_SPLOG=" + cfg.dir() + "\n");
    const std::string big(10000, 'b');
    Cmd* c = stmt(5);
    prepared(c, "CALL p", {});
    peer->send(head(0, kReplyServerLog));
    peer->logPiece(1, "first\n");
    peer->logPiece(0, big);
    // The status sits on the last piece, and its text is still written. The execution reports 150
    // only after the whole series has been read.
    peer->logPiece(4, "last\n", 150);
    EXPECT_EQ(apiExecute(c), 150);  // the status of a piece is reported
    peer->take();
    EXPECT_EQ(cfg.read("_spusr.log"), "first\n" + big + "last\n");
    struct stat st {};
    ASSERT_EQ(stat((cfg.dir() + "/_spusr.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // created owner-only
    expectAligned();

    // A piece before any marked first opens the file all the same.
    prepared(c, "CALL p", {});
    peer->send(head(0, kReplyServerLog));
    peer->logPiece(0, "orphan\n");
    // The last piece may be empty; its flag is still needed to end the series. The text lands
    // behind that of the first series, so opening the log for a new series does not truncate the
    // file.
    peer->logPiece(4, "");
    EXPECT_EQ(apiExecute(c), kOk);
    peer->take();
    EXPECT_EQ(cfg.read("_spusr.log"), "first\n" + big + "last\norphan\n");
}

TEST_F(Exec, UnwritableServerLogFailsAfterTheWholeSeries) {
    ConfigDir cfg;
    // The folder does not exist, so the file cannot be opened at the first piece. The second piece
    // must be read all the same, or it would be taken for the reply to the next request.
    cfg.write("[EXECTEST]\nDB_SPLOG=" + cfg.dir() + "/missing/folder\n");
    Cmd* c = stmt(5);
    prepared(c, "CALL p", {});
    peer->send(head(0, kReplyServerLog));
    peer->logPiece(1, "first\n");
    peer->logPiece(4, "last\n");
    EXPECT_EQ(apiExecute(c), kProcSource);
    peer->take();
    expectAligned();
}

// ---------------------------------------------------------------------------
// Parameters.

TEST_F(Exec, ParameterChecks) {
    Cmd* c = stmt(5);
    prepared(c, "INSERT INTO t VALUES (?, ?)", {}, 2);
    // The record table has to be made large enough before bindRecAt can return records 1 and 2.
    ASSERT_EQ(enlargeRectbl(c->apd, 0), kOk);
    BindRec* b1 = bindRecAt(c->apd, 1);
    BindRec* b2 = bindRecAt(c->apd, 2);
    i32 v = 1;
    i64 len1 = 4, len2 = 4, ind = 0;
    // Sets the saved fields only. The addresses that an execution uses, value and lengthPtr, are
    // worked out from them by AdjustParmAddr.
    auto bind = [](BindRec* b, u16 bound, void* value, i64* ind, i64* len) {
        b->bound = bound;
        b->savedValue = value;
        b->savedIndicator = ind;
        b->savedLength = len;
    };
    c->apd->count = 2;
    bind(b1, 1, &v, nullptr, &len1);
    u16 n = 9;
    EXPECT_EQ(GetNeedParm(c, &n), kTooFewParamNum);
    EXPECT_STREQ(c->err.rec.text, ": 2 ");
    EXPECT_EQ(apiExecute(c), kTooFewParamNum);  // nothing sent
    EXPECT_TRUE(peer->quiet());

    bind(b2, 2, nullptr, nullptr, &len2);
    EXPECT_EQ(GetNeedParm(c, &n), kIndicatorNotSupplied);
    // A null value does not count as supplied, even with an indicator variable beside it.
    bind(b2, 1, nullptr, &ind, &len2);
    EXPECT_EQ(GetNeedParm(c, &n), kTooFewParamNum);
    len2 = kNts;
    // -2 is ODBC's SQL_DATA_AT_EXEC: the value follows during execution. Parameter 1 has it and
    // parameter 2 is a terminated text, so the count of parameters still to be sent is 1, and
    // ChkParm answers kApiNeedData with one entry for parameter 1.
    len1 = -2;
    bind(b2, 1, &v, nullptr, &len2);
    EXPECT_EQ(GetNeedParm(c, &n), kOk);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ChkParm(c), kApiNeedData);
    EXPECT_EQ(c->daeHdr[0], 1);
    EXPECT_EQ(c->daeHdr[2], 1);
    ASSERT_NE(c->daeEntries, nullptr);
    EXPECT_EQ(c->daeEntries[0].param, 1);

    i64 offset = -8;
    c->apd->bindOffset = &offset;
    EXPECT_EQ(ChkParm(c), kInvBindOffsetVal);
    offset = 16;
    EXPECT_EQ(AdjustParmAddr(c), kOk);
    // Addresses are compared as integers because 16 bytes past v lies outside the object, where
    // pointer arithmetic is not defined.
    const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    EXPECT_EQ(at(b1->value), at(&v) + 16);
    // The offset is added to the saved address each time, not to the result of the previous call,
    // so repeating the call gives the same address.
    EXPECT_EQ(AdjustParmAddr(c), kOk);  // never added twice
    EXPECT_EQ(at(b1->lengthPtr), at(&len1) + 16);
    // The descriptor must not keep a pointer to a local variable that ends with this test.
    c->apd->bindOffset = nullptr;
}

// ---------------------------------------------------------------------------
// The command cache.

class Cache : public Exec {
  protected:
    void SetUp() override {
        Exec::SetUp();
        dcb->cacheOn = 1;
    }
    // Drops c with a server that answers the drop.
    void drop(Cmd* c, i16 ownId) {
        // A real drop sends a request and waits for its answer, so the reply is queued first. A
        // statement that gets parked sends nothing and must not go through this helper, whose
        // reply would stay unread.
        peer->send(head(0));
        EXPECT_EQ(apiFreeCmd(c, kFreeDrop), kOk);
        Req r = peer->take();
        EXPECT_EQ(r.h.code, kReqFreeStmt);
        EXPECT_EQ(r.h.word38, kFreeDrop);
        EXPECT_EQ(r.h.id, static_cast<u32>(ownId));
    }
};

TEST_F(Cache, ADroppedStatementServesTheSameText) {
    Cmd* s1 = stmt(11);
    // Without auto-population the marker count of the reply does not reach the IPD, so its count
    // stays 0. The taker below has the setting on and must arrive at 1 with a usable record.
    s1->autoIpd = 0;
    prepared(s1, "SELECT a FROM t WHERE b = ?", {{0, 4, "A"}}, 1);
    EXPECT_EQ(s1->ipd->count, 0);
    Desc* ird1 = s1->ird;
    EXPECT_EQ(apiFreeCmd(s1, kFreeDrop), kOk);  // parked: nothing sent
    EXPECT_TRUE(peer->quiet());
    EXPECT_EQ(s1->cacheState, 2);
    EXPECT_EQ(dcb->cacheSlot->cmd, s1);
    EXPECT_EQ(apiFreeCmd(s1, kFreeDrop), kOk);  // parked already

    Cmd* s2 = stmt(12);
    ASSERT_EQ(apiPrepare(s2, "SELECT a FROM t WHERE b = ?", kNts), kOk);
    EXPECT_TRUE(peer->quiet());  // no prepare request
    // The taker works with the parked statement's server id and row descriptor. Its own id 12
    // stays allocated and is used again once the held statement is gone.
    EXPECT_EQ(s2->srvStmtId, 11);
    EXPECT_EQ(s2->ird, ird1);
    EXPECT_EQ(s2->ipd->count, 1);  // set before the IPD records were copied
    ASSERT_NE(ipdRecAt(s2->ipd, 1), nullptr);
    EXPECT_EQ(ipdRecAt(s2->ipd, 1)->paramType, 1);
    EXPECT_EQ(s2->held, s1);
    EXPECT_EQ(s2->cacheState, 1);
    // A held statement leaves the cache slot and gets another tag, so the entry points no longer
    // accept its handle while the taker depends on it.
    EXPECT_EQ(s1->tag, kTagParked);
    EXPECT_EQ(dcb->cacheSlot->cmd, nullptr);
    EXPECT_EQ(s2->state & kStateMask, 3u);
    EXPECT_EQ(apiExecute(s1), kInvCmdHandle);  // the held statement is no application's

    // The same text again on the taker: nothing changes, nothing is sent.
    ASSERT_EQ(apiPrepare(s2, "SELECT a FROM t WHERE b = ?", kNts), kOk);
    EXPECT_TRUE(peer->quiet());

    // Another text: the held statement is dropped for good first, and the
    // taker describes into its own descriptors with its own server statement.
    peer->send(head(0));
    const Bytes d = desBlock({{2, 8, "X"}});
    // Two replies are queued, because the one call makes two exchanges: first the drop of server
    // statement 11, then the prepare under id 12. Their order has to match that of the requests.
    peer->send(head(0, kReplyDescription, static_cast<u32>(d.size())), {des(d)});
    ASSERT_EQ(apiPrepare(s2, "SELECT x FROM u", kNts), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqFreeStmt);
    EXPECT_EQ(r.h.id, 11u);
    r = peer->take();
    EXPECT_EQ(r.h.code, kReqPrepare);
    EXPECT_EQ(r.h.id, 12u);
    EXPECT_EQ(s2->held, nullptr);
    EXPECT_EQ(s2->ird, &s2->iIrd);
    EXPECT_EQ(s2->ipd, &s2->iIpd);
    EXPECT_EQ(s2->ird->count, 1);
    EXPECT_FALSE(isCmd(s1));
}

TEST_F(Cache, ATakersDropParksTheHeldStatementAgain) {
    Cmd* s1 = stmt(11);
    prepared(s1, "SELECT 1", {{0, 4, "A"}});
    EXPECT_EQ(apiFreeCmd(s1, kFreeDrop), kOk);
    Cmd* s2 = stmt(12);
    // One reply is enough: the text is found in the cache, so execute direct turns into a plain
    // execute on server statement 11.
    peer->send(head(0));  // the execute
    ASSERT_EQ(apiExecDirect(s2, "SELECT 1", kNts), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqExecute);  // only the execute goes out
    EXPECT_EQ(r.h.id, 11u);

    drop(s2, 12);  // the taker's own server statement goes
    EXPECT_EQ(dcb->cacheSlot->cmd, s1);
    EXPECT_EQ(s1->cacheState, 2);

    // A second parked statement displaces the first, which is dropped.
    Cmd* s3 = stmt(13);
    // The slot holds one statement. Parking 13 pushes out 11, and this is why the drop of s3 sends
    // a request that names 11.
    prepared(s3, "SELECT 3", {});
    peer->send(head(0));
    EXPECT_EQ(apiFreeCmd(s3, kFreeDrop), kOk);
    r = peer->take();
    EXPECT_EQ(r.h.code, kReqFreeStmt);
    EXPECT_EQ(r.h.id, 11u);
    EXPECT_EQ(dcb->cacheSlot->cmd, s3);
    EXPECT_FALSE(isCmd(s1));
}

TEST_F(Cache, KeysHoldAtMost255Bytes) {
    for (size_t n : {size_t{255}, size_t{256}}) {
        SCOPED_TRACE(n);
        const std::string text(n, 'k');
        Cmd* c = stmt(5);
        peer->send(head(0));
        ASSERT_EQ(apiPrepare(c, text.c_str(), kNts), kOk);
        peer->take();
        // 255 bytes still make a key, and the same text is then served without a request. At 256
        // the key is left empty; it is not cut short, since a cut key would match other texts with
        // the same beginning.
        EXPECT_EQ(std::strlen(c->cacheKey), n == 255 ? n : 0);
        if (n == 255) {
            EXPECT_EQ(apiPrepare(c, text.c_str(), kNts), kOk);
            EXPECT_TRUE(peer->quiet());
        }
        // A text with a NUL inside is never a key.
        const char nul[] = "SELECT 1\0 2";
        peer->send(head(0));
        // The explicit length covers all 11 bytes; read as a C string the text would end after 8.
        // A key compared that way could not be told from plain SELECT 1.
        ASSERT_EQ(apiPrepare(c, nul, static_cast<i32>(sizeof nul - 1)), kOk);
        peer->take();
        EXPECT_EQ(c->cacheKey[0], '\0');
        dropCmdLocal(c);
    }
}

TEST_F(Cache, PositionedStatementsAreNotParked) {
    Cmd* c = stmt(11);
    peer->send(head(0, kReplyCursorName), {raw("CUR1              ")});
    ASSERT_EQ(apiPrepare(c, "DELETE FROM t WHERE CURRENT OF CUR1", kNts), kOk);
    peer->take();
    // The cursor name in the reply made the statement positioned, so it depends on a cursor and
    // not on its text alone. The drop goes to the server instead of the cache.
    drop(c, 11);
    EXPECT_EQ(dcb->cacheSlot->cmd, nullptr);
}

TEST_F(Cache, ATakersNewDescriptionStaysOutOfTheHeldStatement) {
    Cmd* s1 = stmt(11);
    prepared(s1, "INSERT INTO t VALUES (?)", {{0, 4, "A"}}, 1);
    Desc* ird1 = s1->ird;
    // Kept to show later that the held statement's records were neither replaced nor written to.
    IrdRec* recs1 = ird1->irdRecs;
    EXPECT_EQ(apiFreeCmd(s1, kFreeDrop), kOk);

    // The taker gives its parameter at execution: the text goes to the taken
    // server statement again, and its description lands in the taker's own
    // descriptors.
    Cmd* s2 = stmt(12);
    ASSERT_EQ(enlargeRectbl(s2->apd, 0), kOk);
    BindRec* b = bindRecAt(s2->apd, 1);
    i32 v = 0;
    // Data at execution: the call stops with kApiNeedData and state 8 and waits for the value.
    i64 len = -2;
    b->bound = 1;
    b->savedValue = &v;
    b->savedLength = &len;
    s2->apd->count = 1;
    const Bytes d = desBlock({{0, 4, "A"}, {0, 4, "B"}}, 1);
    peer->send(head(0, kReplyDescription, static_cast<u32>(d.size())), {des(d)});
    EXPECT_EQ(apiExecDirect(s2, "INSERT INTO t VALUES (?)", kNts), kApiNeedData);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqExecDirect);
    EXPECT_EQ(r.h.id, 11u);
    // The taker shared the held statement's descriptor until now. Storing the two new columns
    // through that pointer would have changed the statement that returns to the cache, whose count
    // has to stay 1.
    EXPECT_EQ(s2->ird, &s2->iIrd);
    EXPECT_EQ(s2->ird->count, 2);
    EXPECT_EQ(ird1->count, 1);
    EXPECT_EQ(ird1->irdRecs, recs1);
    EXPECT_EQ(s2->state & kStateMask, 8u);
}

// ---------------------------------------------------------------------------
// Transactions.

// Gives c an execution memory with a mark and a prefetch control block after
// it, as an execution that brought rows leaves it (rows: rows came with the
// reply).
void executedWithRows(Cmd* c, bool rows) {
    Heap* heap = c->dcb->heap;
    void* p = nullptr;
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 64, &p, &c->execMem), kOk);
    // What is allocated after the mark can be released without the first 64 bytes, which stand for
    // the description. The 8000 bytes behind it play the prefetch block, so a reset to the mark
    // takes them away.
    ASSERT_EQ(utMarkMem(heap, kHeapCommand, c->execMem), kOk);
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 8000, &p, &c->execMem), kOk);
    c->pfc = static_cast<PrefetchCtl*>(p);
    c->rowsWithReply = rows ? 1 : 0;
    c->cursorOpen[0] = 1;
}

TEST_F(Exec, CommitAndRollbackRequests) {
    struct Case {
        const char* what;
        u16 code;
        i16 status;
        DrvCode result;
    } cases[] = {
        {"commit", kReqEndTran, 0, kOk},
        {"commit with a warning", kReqEndTran, 5, kOk},
        {"commit refused", kReqEndTran, 150, 150},
        {"rollback", kReqRollback, 0, kOk},
        {"rollback refused", kReqRollback, 150, 150},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        peer->send(head(k.status));
        EXPECT_EQ(k.code == kReqEndTran ? apiEndTran(dcb, kTranCommit) : apiAbortTran(dcb),
                  k.result);
        Req r = peer->take();
        EXPECT_EQ(r.h.code, k.code);
        EXPECT_EQ(r.h.word38, 0);
        EXPECT_EQ(r.h.id, 1u);
        EXPECT_EQ(r.h.itemLen[0], 0u);
        // A success has to overwrite the former error: the rollback with status 0 runs right after
        // the refused commit, which left 150 in the connection's error area.
        EXPECT_EQ(dcb->err.code, k.result);
        if (k.result == 150) {
            EXPECT_STREQ(dcb->err.rec.text, "server says no");
        }
    }
    EXPECT_EQ(apiEndTran(nullptr, kTranCommit), kInvDcbHandle);
}

TEST_F(Exec, StatementsAfterTheEndOfATransaction) {
    struct Case {
        const char* what;
        u16 behaviour;
        bool rollback;
        bool keepsRows;
    } cases[] = {
        {"commit keeping cursors", 2, false, true},
        {"commit closing cursors", 1, false, false},
        {"rollback", 2, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        dcb->cursorCommit = k.behaviour;
        Cmd* withRows = stmt(2);
        Cmd* without = stmt(3);
        executedWithRows(withRows, true);
        executedWithRows(without, false);
        peer->send(head(0));
        EXPECT_EQ(k.rollback ? apiAbortTran(dcb) : apiEndTran(dcb, kTranCommit), kOk);
        peer->take();
        EXPECT_EQ(withRows->pfc != nullptr, k.keepsRows);
        EXPECT_EQ(withRows->cursorOpen[0] == 1, k.keepsRows);
        // Only rows that came with the reply outlive a commit. The other statement loses its
        // prefetch block in all three cases, yet with behaviour 2 its cursor stays open, so the
        // cursor flag must be tested apart from the block.
        EXPECT_EQ(without->pfc, nullptr);
        EXPECT_EQ(without->cursorOpen[0] == 1, k.behaviour == 2 && !k.rollback);
        dropCmdLocal(withRows);
        dropCmdLocal(without);
    }

    // Completion type 0 resets without a request; an answer of 10000 to
    // 19999 resets every statement.
    Cmd* c = stmt(2);
    executedWithRows(c, false);
    EXPECT_EQ(apiEndTran(dcb, kTranStatement), kOk);
    EXPECT_TRUE(peer->quiet());
    EXPECT_EQ(c->pfc, nullptr);
    // Rows that came with the reply survive a normal commit here, as the first case above shows,
    // so their loss is due to the status 10500.
    executedWithRows(c, true);
    peer->send(head(10500));
    EXPECT_EQ(apiEndTran(dcb, kTranCommit), 10500);
    peer->take();
    EXPECT_EQ(c->pfc, nullptr);
    EXPECT_EQ(c->cursorOpen[0], 0);
}

TEST_F(Exec, TwoPhasePrepare) {
    XID xid{};
    xid.formatID = 0x01020304;
    xid.gtridLength = 3;
    std::memcpy(xid.data, "abc", 3);
    peer->send(head(0));
    EXPECT_EQ(apiEndTran(dcb, kTranPrepare, &xid), kOk);
    Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqEndTran);
    // word38 tells the two forms of the request apart, 1 for a prepare and 0 for a commit. The
    // transaction id travels whole, including the unused part of its data.
    EXPECT_EQ(r.h.word38, 1);
    ASSERT_EQ(r.items[0].size(), sizeof(XID));
    EXPECT_EQ(std::memcmp(r.items[0].data(), &xid, sizeof xid), 0);
    EXPECT_EQ(dcb->prepareCommit, 1);

    // Between prepare and outcome the connection takes neither a second prepare, nor the local
    // completion, nor a statement, and none of them reaches the server. The rollback further down
    // ends this state.
    EXPECT_EQ(apiEndTran(dcb, kTranPrepare, &xid), kPrecmtSeq);
    EXPECT_EQ(apiEndTran(dcb, kTranStatement), kPrecmtSeq);
    EXPECT_TRUE(peer->quiet());
    Cmd* c = stmt(3);
    EXPECT_EQ(apiExecDirect(c, "SELECT 1", kNts), kPrecmtSeq);  // the state check
    peer->send(head(0));
    EXPECT_EQ(apiAbortTran(dcb), kOk);
    peer->take();
    EXPECT_EQ(dcb->prepareCommit, 0);

    peer->send(head(kReadCommit));
    EXPECT_EQ(apiEndTran(dcb, kTranPrepare, &xid), kReadCommit);
    peer->take();
    // With this answer nothing is left waiting for a second phase, so the flag must not be set;
    // otherwise the connection would go on refusing work.
    EXPECT_EQ(dcb->prepareCommit, 0);
    EXPECT_EQ(apiEndTran(dcb, kTranPrepare, nullptr), 5371);
}

TEST_F(Exec, AutocommitOfAStatementLeavesAWaitingStatementAlone) {
    dcb->autocommit = 1;
    Cmd* waiting = stmt(2);
    executedWithRows(waiting, false);
    // The entry is placed in the memory behind the mark, where a reset would release it. If the
    // other statement's autocommit reset this one, the entry pointer and the count checked below
    // would not survive.
    auto* entry = reinterpret_cast<DaeEntry*>(waiting->pfc);
    waiting->pfc = nullptr;
    waiting->daeEntries = entry;
    waiting->daeHdr[0] = waiting->daeHdr[2] = 1;
    waiting->state = 8 | kFromExecute;

    Cmd* c = stmt(3);
    peer->send(head(0, 0, 0, 0, 1));
    EXPECT_EQ(apiExecDirect(c, "INSERT INTO t VALUES (1)", kNts), kOk);
    peer->take();
    EXPECT_TRUE(peer->quiet());  // the server committed: no commit request
    EXPECT_EQ(waiting->daeEntries, entry);
    EXPECT_EQ(waiting->daeHdr[0], 1);

    // A commit of the application is refused while a statement waits.
    EXPECT_EQ(apiEndTran(dcb, kTranCommit), 5313);
    EXPECT_TRUE(peer->quiet());
}

// ---------------------------------------------------------------------------
// The entry points, through the shared library.

TEST(ExecEntries, TransactionEntryPoints) {
    // RTLD_LOCAL keeps the library's symbols apart from the driver code linked into this test
    // program; the entry points are reached through dlsym alone.
    void* lib = dlopen(QV_ODBC_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using AllocH = short (*)(short, void*, void**);
    using SetEnv = short (*)(void*, int, void*, int);
    using EndTran = short (*)(short, void*, short);
    using Transact = short (*)(void*, void*, unsigned short);
    using DiagRec = short (*)(short, void*, short, char*, int*, char*, short, short*);
    using Prepare = short (*)(void*, const char*, int);
    using FreeH = short (*)(short, void*);
    auto alloc = reinterpret_cast<AllocH>(dlsym(lib, "SQLAllocHandle"));
    auto setEnv = reinterpret_cast<SetEnv>(dlsym(lib, "SQLSetEnvAttr"));
    auto endTran = reinterpret_cast<EndTran>(dlsym(lib, "SQLEndTran"));
    auto transact = reinterpret_cast<Transact>(dlsym(lib, "SQLTransact"));
    auto diag = reinterpret_cast<DiagRec>(dlsym(lib, "SQLGetDiagRec"));
    auto prepare = reinterpret_cast<Prepare>(dlsym(lib, "SQLPrepare"));
    auto freeH = reinterpret_cast<FreeH>(dlsym(lib, "SQLFreeHandle"));
    ASSERT_TRUE(alloc && setEnv && endTran && transact && diag && prepare && freeH);

    void* env = nullptr;
    void* conn = nullptr;
    ASSERT_EQ(alloc(1, nullptr, &env), 0);
    // Attribute 200 is SQL_ATTR_ODBC_VERSION, and its integer value is passed in the pointer
    // argument. It must be set before the connection handle is allocated, and it selects ODBC 3
    // states such as HY012.
    setEnv(env, 200, reinterpret_cast<void*>(3), 0);
    ASSERT_EQ(alloc(2, env, &conn), 0);
    // Reads the first diagnostic record of a handle. A SQLSTATE has five characters, so six bytes
    // hold it with its NUL, and a handle without a record gives an empty string or whatever state
    // the call writes.
    auto state = [&](short kind, void* h) {
        char s[6] = {};
        int native = 0;
        char msg[512];
        short n = 0;
        diag(kind, h, 1, s, &native, msg, sizeof msg, &n);
        return std::string(s);
    };
    EXPECT_EQ(endTran(1, env, 0), 0);  // no connected handle
    EXPECT_EQ(endTran(1, env, 7), -1);
    EXPECT_EQ(state(1, env), "HY012");
    EXPECT_EQ(endTran(2, conn, 7), -1);
    EXPECT_EQ(state(2, conn), "HY012");
    EXPECT_EQ(endTran(2, conn, 0), -1);  // not connected
    EXPECT_EQ(state(2, conn), "08003");
    EXPECT_EQ(endTran(7, env, 0), -1);
    // An environment passed as a connection is an invalid handle (-2), while an unknown handle
    // type with a valid handle is an ordinary error (-1).
    EXPECT_EQ(endTran(2, env, 0), -2);
    EXPECT_EQ(transact(nullptr, nullptr, 0), -2);
    EXPECT_EQ(transact(env, nullptr, 0), 0);
    // With both handles given as null there is nothing to act on. A connection alone is enough to
    // be examined, and it fails because it is not connected.
    EXPECT_EQ(transact(nullptr, conn, 1), -1);
    EXPECT_EQ(prepare(nullptr, "SELECT 1", -3), -2);
    EXPECT_EQ(freeH(2, conn), 0);
    EXPECT_EQ(freeH(1, env), 0);
    // The library stays loaded: its process-wide registry lives until exit.
}

}  // namespace

// ---------------------------------------------------------------------------
// The application's completions.

namespace {

// Commit and rollback as the application asks for them, another completion
// refused on the DCB, and a receive that fails in its transaction form.
TEST_F(Exec, CompletionsAndAFailedReceive) {
    EXPECT_EQ(apiCompleteTran(dcb, 7), kInvTranxOption);
    EXPECT_EQ(dcb->err.code, kInvTranxOption);
    // The refused value is kept in the error record, so the message can name it.
    EXPECT_EQ(dcb->err.rec.a, 7u);
    EXPECT_TRUE(peer->quiet());
    EXPECT_EQ(apiCompleteTran(nullptr, 7), kInvDcbHandle);

    const struct {
        i16 completion;
        u16 request;
    } cases[] = {{kCompleteCommit, kReqEndTran}, {kCompleteRollback, kReqRollback}};
    for (const auto& k : cases) {
        peer->send(head(0));
        EXPECT_EQ(apiCompleteTran(dcb, k.completion), kOk);
        EXPECT_EQ(peer->take().h.code, k.request);
    }

    peer->cut(head(0), 10);  // the reply ends after 10 of its 52 bytes
    // The same cut reply makes apiExecDirect answer kCantRdSrv. For a completion the outcome on
    // the server is unknown, since the request had gone out, and this has a code of its own.
    EXPECT_EQ(apiCompleteTran(dcb, kCompleteCommit), kConnFailInTranx);
    EXPECT_EQ(peer->take().h.code, kReqEndTran);
    EXPECT_EQ(dcb->sessionId, kConnLost);
}

// A request that cannot be sent is a connection that is not open.
TEST_F(Exec, CompletionThatCannotBeSent) {
    peer.reset();  // the server's end is closed
    // Here the request never left, so the code differs from that of a lost reply, although the
    // session is marked lost in both cases.
    EXPECT_EQ(apiCompleteTran(dcb, kCompleteRollback), kConnFailure);
    EXPECT_EQ(dcb->sessionId, kConnLost);
}

}  // namespace
