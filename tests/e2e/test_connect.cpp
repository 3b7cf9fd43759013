// test_connect.cpp - the sharing search, connection loss and the release of a
// lost session's statements, on handle blocks built through the driver
// operations (no server needed).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apialloc.h"
#include "apiconn.h"
#include "apihandle.h"
#include "support/files.h"
#include "support/handles.h"

namespace {

using namespace qv;

// One environment with connection handles; everything is released at the end.
class ConnBlocks : public qvtest::EnvFixture {
  protected:
    void TearDown() override {
        for (AppConn* ac : conns_) {
            ac->state = kNotConnected;
            ac->dcb->sessionId = kNotConnected;
            EXPECT_EQ(freeConnHandle(ac), kOk);
        }
        EnvFixture::TearDown();
    }
    AppConn* newConn() {
        AppConn* ac = nullptr;
        EXPECT_EQ(allocConnHandle(ae, &ac), kOk);
        conns_.push_back(ac);
        return ac;
    }
    // Makes ac look connected to dsn as user with password, session id sid.
    static void pretendConnected(AppConn* ac, i32 sid, const char* dsn, const char* user,
                                 const char* password) {
        Dcb* d = ac->dcb;
        d->sessionId = ac->state = sid;
        std::snprintf(d->dsn, sizeof d->dsn, "%s", dsn);
        std::snprintf(d->user, sizeof d->user, "%s", user);
        d->pwDigestSet = pwDigest(password, std::strlen(password), d->pwDigest) ? 1 : 0;
        d->connectedCount = 1;
    }

    std::vector<AppConn*> conns_;
};

TEST_F(ConnBlocks, TheFirstConnectedHandleOfTheDataSourceDecides) {
    AppConn* asking = newConn();
    AppConn* other = newConn();
    pretendConnected(other, 7, "DB2", "bob", "pw");
    AppConn* first = newConn();  // newest: first in the list
    pretendConnected(first, 5, "DB1", "test", "secret");
    struct Case {
        const char* dsn;
        const char* user;
        const char* pw;
        DrvCode code;
        Dcb* found;
    } cases[] = {
        {"DB1", "test", "secret", kOk, first->dcb}, {"DB2", "bob", "pw", kOk, other->dcb},
        {"DB1", "Test", "secret", 5108, nullptr},   {"DB1", "test", "secreT", 6804, nullptr},
        {"DB1", "test", "", 6804, nullptr},         {"DB3", "test", "secret", kOk, nullptr},
        {"db1", "test", "secret", kOk, nullptr},  // the caller upper-cases
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dsn) + " " + c.user + " " + c.pw);
        Dcb* found = reinterpret_cast<Dcb*>(1);
        EXPECT_EQ(hdbciFindConn(asking, c.dsn, c.user, c.pw, &found), c.code);
        EXPECT_EQ(found, c.found);
    }

    // A lost or unconnected handle is never offered, and the internal user's
    // session refuses every sharer.
    first->state = kConnLost;
    Dcb* found = nullptr;
    EXPECT_EQ(hdbciFindConn(asking, "DB1", "test", "secret", &found), kOk);
    EXPECT_EQ(found, nullptr);
    pretendConnected(first, 5, "DB1", kInternalUser, "secret");
    EXPECT_EQ(hdbciFindConn(asking, "DB1", kInternalUser, "secret", &found), 902);
}

TEST_F(ConnBlocks, ALossSeparatesTheHandlesOfADcb) {
    AppConn* a = newConn();
    AppConn* b = newConn();
    AppConn* c = newConn();
    pretendConnected(a, 3, "DB1", "test", "secret");
    Dcb* shared = a->dcb;
    // b and c share a's DCB; their own DCBs wait on the spare list.
    for (AppConn* h : {b, c}) {
        Dcb* own = h->dcb;
        own->attachedCount = 0;
        own->nextSpare = shared->env->spare;
        shared->env->spare = own;
        h->dcb = shared;
        h->state = 3;
        shared->attachedCount++;
        shared->connectedCount++;
    }
    Cmd* cmd = nullptr;
    ASSERT_EQ(initCmd(shared, 1, &cmd), kOk);
    Desc* desc = nullptr;
    ASSERT_EQ(apiAllocDesc(shared, &desc), kOk);
    ASSERT_EQ(utAdCmd(cmd, desc), kOk);
    cmd->ard = desc;
    shared->netCtx.errCode = 21522;
    shared->netCtx.errLine = 77;

    EXPECT_EQ(apiConnFail(shared, 21522), 21522);
    for (AppConn* h : {a, b, c}) {
        EXPECT_EQ(h->state, kConnLost);
        EXPECT_EQ(h->dcb->sessionId, kConnLost);
        EXPECT_EQ(h->dcb->attachedCount, 1);
        EXPECT_EQ(h->dcb->connectedCount, 0);
    }
    EXPECT_NE(a->dcb, b->dcb);
    EXPECT_NE(b->dcb, c->dcb);
    EXPECT_EQ(shared->env->spare, nullptr);
    EXPECT_EQ(shared->err.code, 21522);
    EXPECT_EQ(shared->err.rec.line, 77u);
    // The statement stays, reset, out of the explicit descriptor's chain.
    EXPECT_EQ(shared->stmts, cmd);
    EXPECT_TRUE(isCmd(cmd));
    EXPECT_EQ(cmd->ard, &cmd->iArd);
    EXPECT_EQ(cmd->apd, &cmd->iApd);
    EXPECT_EQ(cmd->ird, &cmd->iIrd);
    EXPECT_EQ(cmd->err.code, 21522);
    EXPECT_EQ(cmd->diag, shared->diag);
    Cmd** slot = nullptr;
    EXPECT_EQ(utFindCmd(cmd, desc, &slot), 0);
    // Wherever the handle that made the call ended up, its DCB holds the loss.
    for (AppConn* h : {a, b, c}) {
        EXPECT_EQ(h->dcb->err.code, 21522);
        EXPECT_EQ(h->lastCode, 21522);
    }
}

TEST_F(ConnBlocks, WithoutASpareTheHandlesThatKeepTheDcbAreCounted) {
    AppConn* a = newConn();
    AppConn* b = newConn();
    pretendConnected(a, 3, "DB1", "test", "secret");
    Dcb* spareOfB = b->dcb;
    b->dcb = a->dcb;  // a broken spare list: b's own DCB is nowhere
    b->state = 3;
    a->dcb->attachedCount = 2;
    apiConnFail(a->dcb, 21522);
    EXPECT_EQ(a->dcb, b->dcb);
    EXPECT_EQ(a->dcb->attachedCount, 2);
    b->dcb = spareOfB;  // restore for the release
}

TEST_F(ConnBlocks, AReconnectFreesTheLostStatementsAndTheirCacheSlot) {
    const qvtest::ConfigDir cfg;  // a folder without qvconfig.ini
    AppConn* ac = newConn();
    pretendConnected(ac, 4, "DB1", "test", "secret");
    Dcb* dcb = ac->dcb;
    Cmd* kept = nullptr;
    Cmd* parked = nullptr;
    ASSERT_EQ(initCmd(dcb, 1, &kept), kOk);
    ASSERT_EQ(initCmd(dcb, 2, &parked), kOk);
    parked->tag = kTagParked;
    dcb->cacheSlot->cmd = parked;
    dcb->parked = 1;
    apiConnFail(dcb, 21522);
    ASSERT_EQ(dcb->stmts, kept);

    EXPECT_EQ(apiConnectHandle(ac, "NOSUCH", kNts, "test", kNts, "secret", kNts), 8007);
    EXPECT_EQ(dcb->stmts, nullptr);
    EXPECT_EQ(dcb->cacheSlot->cmd, nullptr);
    EXPECT_EQ(dcb->parked, 0);
    EXPECT_FALSE(isCmd(kept));
    EXPECT_FALSE(isCmd(parked));
    EXPECT_EQ(ac->state, kConnLost);  // a failed connect leaves the state as it was
}

TEST(PasswordDigest, IsSha256) {
    u8 d[kDigestSize];
    ASSERT_TRUE(pwDigest("abc", 3, d));
    const u8 want[4] = {0xBA, 0x78, 0x16, 0xBF};
    EXPECT_EQ(std::memcmp(d, want, sizeof want), 0);
}

}  // namespace
