// Tests of the catalog functions against a scripted peer: the statistics and
// special-columns requests as they go out (in both byte orders), a server
// error that comes with a result and waits for the first fetch, the
// refusals that come before any request, the state check before any work,
// and the internal statement given back when a step fails.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "apicatalog.h"
#include "apifetch.h"
#include "apiresult.h"
#include "apistate.h"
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

constexpr i16 kNts = -3;

// A description block (host order) of one CHAR(len) column NAME.
Bytes oneColumn(i16 len) {
    Bytes b;
    put<u16>(b, 0, 1);
    put<u16>(b, 2, 0);
    Bytes d(kColumnDescSize, ' ');
    put<i16>(d, 0, kSdtChar);
    put<i16>(d, 2, len);
    put<i16>(d, 4, 0);
    put<i16>(d, 6, 0);
    put<u16>(d, 8, 1);
    std::memcpy(d.data() + 10, "NAME", 4);
    b.insert(b.end(), d.begin(), d.end());
    put<u16>(b, b.size(), 0);
    put<u16>(b, b.size(), 0);
    return b;
}

// A row block of kind 6: one row with the CHAR value text.
Bytes oneRow(const std::string& text) {
    Bytes head = {6, 1, 0, 0};
    put<u16>(head, 2, 1);
    Bytes b = head;
    b.insert(b.end(), head.begin(), head.end());
    Bytes row;
    put<u16>(row, 0, static_cast<u16>(kValueChar << 12 | (2 + text.size())));
    row.insert(row.end(), text.begin(), text.end());
    if (row.size() % 2) row.push_back(0);
    b.insert(b.end(), row.begin(), row.end());
    return b;
}

class Catalog : public qvtest::ConnFixture, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ConnFixture::SetUp();
        if (HasFatalFailure()) return;
        const int fd = openSession(GetParam());
        ASSERT_GE(fd, 0);
        peer = std::make_unique<qvtest::NetPeer>(fd, GetParam(), 5);
        cmd = stmt(12);
    }
    void TearDown() override {
        peer.reset();
        ConnFixture::TearDown();
    }
    std::string item(const Req& r, int i) const {
        return std::string(r.items[i].begin(), r.items[i].end());
    }

    std::unique_ptr<qvtest::NetPeer> peer;
    Cmd* cmd = nullptr;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, Catalog, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Swapped" : "Same"; });

TEST_P(Catalog, StatisticsRequestAndAnErrorDeferredToTheFetch) {
    dcb->env->odbcVersion = 3;
    const Bytes d = oneColumn(8);
    const Bytes rows = oneRow("IX1");
    std::vector<Piece> pieces = {{d, utCvtDES_Out}};
    for (Piece& p : qvtest::rowPieces(rows)) pieces.push_back(std::move(p));
    peer->send(head(6104, kReplyDescription | kReplyRows, static_cast<u32>(d.size()),
                    static_cast<u32>(rows.size())),
               pieces, "deferred");
    // The catalog is sent as "%" whatever it holds, a null schema as "%".
    ASSERT_EQ(apiStatistics(cmd, "CAT", kNts, nullptr, 0, "EMP", 3, 1, 0), kOk);
    const Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqStatistics);
    EXPECT_EQ(r.h.word38, 1);
    EXPECT_EQ(r.h.word40, 1);
    EXPECT_EQ(r.h.word42, 3);
    EXPECT_EQ(r.h.id, 12u);
    EXPECT_EQ(r.h.word48, 8192u);
    ASSERT_EQ(r.items[0].size(), sizeof(INFO));
    INFO info{};
    std::memcpy(&info, r.items[0].data(), sizeof info);
    if (GetParam()) utCvtINFO(&info, sizeof info);
    EXPECT_EQ(info.idType, 0);
    EXPECT_EQ(info.odbcVersion, 3);
    EXPECT_EQ(info.scope, 1);     // SQL_INDEX_ALL
    EXPECT_EQ(info.nullable, 0);  // SQL_QUICK
    EXPECT_EQ(item(r, 1), "%");
    EXPECT_EQ(item(r, 2), "%");
    EXPECT_EQ(item(r, 3), "EMP");
    // The result stands; its rows come first, the server's error after them
    // (and, with autocommit on, the commit of a fetch that ends on an error).
    EXPECT_EQ(cmd->catalogResult, 1);
    EXPECT_EQ(cmd->ird->count, 1);
    EXPECT_EQ(apiFetch(cmd), kOk);
    peer->send(head(0));
    EXPECT_EQ(apiFetch(cmd), 6104);
    EXPECT_EQ(peer->take().h.code, kReqEndTran);
    EXPECT_STREQ(cmd->err.rec.text, "deferred");
    EXPECT_TRUE(drained());
}

TEST_P(Catalog, SpecialColumnsRequest) {
    peer->send(head(0));
    ASSERT_EQ(apiSpecialColumns(cmd, 2, nullptr, 0, "OWNER", kNts, "T", kNts, 1, 0), kOk);
    const Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqSpecialColumns);
    EXPECT_EQ(r.h.word40, 5);
    EXPECT_EQ(r.h.word42, 1);
    INFO info{};
    std::memcpy(&info, r.items[0].data(), sizeof info);
    if (GetParam()) utCvtINFO(&info, sizeof info);
    EXPECT_EQ(info.idType, 2);  // SQL_ROWVER
    EXPECT_EQ(info.odbcVersion, 2);
    EXPECT_EQ(info.scope, 1);
    EXPECT_EQ(info.nullable, 0);
    EXPECT_EQ(item(r, 2), "OWNER");
    EXPECT_EQ(item(r, 3), "T");
    EXPECT_EQ(cmd->catalogResult, 0);  // no result came
}

TEST_P(Catalog, RefusalsComeBeforeAnyRequest) {
    struct Case {
        const char* what;
        DrvCode got;
        DrvCode code;
    } const cases[] = {
        {"unique 2", apiStatistics(cmd, nullptr, 0, nullptr, 0, "T", kNts, 2, 0), 5324},
        {"accuracy 2", apiStatistics(cmd, nullptr, 0, nullptr, 0, "T", kNts, 0, 2), 5325},
        {"length -4", apiStatistics(cmd, nullptr, 0, "S", -4, "T", kNts, 0, 0), 5327},
        {"identifier type 3", apiSpecialColumns(cmd, 3, nullptr, 0, nullptr, 0, "T", kNts, 0, 0),
         5321},
        {"scope 3", apiSpecialColumns(cmd, 1, nullptr, 0, nullptr, 0, "T", kNts, 3, 0), 5322},
        {"nullable 2", apiSpecialColumns(cmd, 1, nullptr, 0, nullptr, 0, "T", kNts, 0, 2), 5323},
        {"column length -2", apiColumns(cmd, nullptr, 0, nullptr, 0, "T", kNts, "C", -2), 5327},
        {"type 100", apiGetTypeInfo(cmd, 100), 5318},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.code) << c.what;
    EXPECT_TRUE(peer->quiet());
}

// With a cursor open the state check refuses the call before an internal
// statement, a temporary table or a request is made.
TEST_P(Catalog, TheStateIsCheckedBeforeAnyWork) {
    cmd->state = (cmd->state & ~kStateMask) | 5;
    EXPECT_EQ(apiGetTypeInfo(cmd, 4), 5307);
    EXPECT_EQ(apiColumns(cmd, nullptr, 0, nullptr, 0, "T", kNts, nullptr, 0), 5307);
    EXPECT_EQ(apiStatistics(cmd, nullptr, 0, nullptr, 0, "T", kNts, 0, 0), 5307);
    dcb->serverMode = 1;
    EXPECT_EQ(apiGetTypeInfo(cmd, 4), 5307);
    EXPECT_EQ(apiGetTypeInfo(cmd, 0), 5318);  // server mode takes no SQL_ALL_TYPES
    EXPECT_TRUE(peer->quiet());
}

// A failed step gives the internal statement back and answers 5301 with the
// step's code as its detail.
TEST_P(Catalog, AFailedStepDropsTheInternalStatement) {
    peer->send(head(0, 0, 9));  // the internal statement: server statement 9
    peer->send(head(6104));     // its create temp table
    peer->send(head(0));        // its drop
    EXPECT_EQ(apiColumns(cmd, nullptr, 0, nullptr, 0, "T", kNts, nullptr, 0), kApiInternal);
    EXPECT_EQ(cmd->err.rec.a, 6104u);
    EXPECT_EQ(peer->take().h.code, kReqAllocStmt);
    const Req create = peer->take();
    EXPECT_EQ(create.h.code, kReqExecDirect);
    EXPECT_EQ(create.h.id, 9u);
    EXPECT_EQ(item(create, 0).substr(0, 36), "create temp table _ulocCOLUMNS (TABL");
    const Req drop = peer->take();
    EXPECT_EQ(drop.h.code, kReqFreeStmt);
    EXPECT_EQ(drop.h.id, 9u);
    EXPECT_EQ(drop.h.word38, 1);
    EXPECT_EQ(dcb->stmts->next, dcb->stmts);  // the application's statement alone
    EXPECT_TRUE(peer->quiet());
}

}  // namespace
