// Handle blocks: statement defaults and the statement ring, explicit
// descriptors and their user chains, unbinding, and the release of a
// connection block with everything in it.
#include <gtest/gtest.h>

#include <cstring>

#include "apialloc.h"
#include "apidescrec.h"
#include "support/handles.h"
#include "utreg.h"

using namespace qv;

namespace {

// An environment and a connection block that counts as connected, so that
// statements and descriptors can be made without a server.
struct Conn : qvtest::ConnectedFixture {
    // Walks the circular list from the head along next until the head comes round again. The test
    // sits after the push because a ring of one statement points to itself; a null head gives an
    // empty vector.
    std::vector<Cmd*> ring() const {
        std::vector<Cmd*> v;
        if (Cmd* h = dcb->stmts) {
            Cmd* c = h;
            do {
                v.push_back(c);
                c = c->next;
            } while (c != h);
        }
        return v;
    }
};

TEST_F(Conn, NewStatementDefaults) {
    Cmd* c = stmt(42);
    EXPECT_EQ(c->tag, kTagCmd);
    EXPECT_STREQ(c->cursorName, "SQL_CUR_42");
    EXPECT_EQ(c->srvStmtId, 42);
    // ard and apd start out pointing at descriptors embedded in the statement, so comparing ard
    // with the address of iArd later tells whether a statement has gone back to its own
    // descriptor.
    EXPECT_EQ(c->ard, &c->iArd);
    EXPECT_EQ(c->apd, &c->iApd);
    EXPECT_EQ(c->ard->arraySize, 1u);
    EXPECT_EQ(c->apd->arraySize, 1u);
    EXPECT_EQ(c->ipd->kind, kDescIpd);
    EXPECT_EQ(c->ird->kind, kDescIrd);
    EXPECT_EQ(c->concurrency, 1u);
    EXPECT_EQ(c->autoIpd, 1u);
    EXPECT_STREQ(c->foExt, "SOURCE");
    EXPECT_TRUE(isCmd(c));
    EXPECT_TRUE(isDesc(c->ard));
    dropCmdLocal(c);
    // c now points to a dropped statement, and isCmd has to turn it down rather than rely on the
    // caller.
    EXPECT_FALSE(isCmd(c));
}

TEST_F(Conn, StatementRingKeepsTheOldestAsHead) {
    Cmd* a = stmt(1);
    Cmd* b = stmt(2);
    Cmd* c = stmt(3);
    EXPECT_EQ(ring(), (std::vector<Cmd*>{a, b, c}));
    // Each drop covers another position: a is the head, so dcb->stmts must move on to b; c is the
    // tail; b is the last one, and the head must become null instead of naming a released block.
    dropCmdLocal(a);
    EXPECT_EQ(ring(), (std::vector<Cmd*>{b, c}));
    dropCmdLocal(c);
    EXPECT_EQ(ring(), (std::vector<Cmd*>{b}));
    dropCmdLocal(b);
    EXPECT_EQ(dcb->stmts, nullptr);
}

TEST_F(Conn, FreeOptionsWithoutAServer) {
    Cmd* c = stmt(5);
    EXPECT_EQ(apiFreeCmd(c, 4), 5312);
    // The statement handle is good here, so the refusal is also recorded in it, with the refused
    // option 4 in rec.a.
    EXPECT_EQ(c->err.code, 5312);
    EXPECT_EQ(c->err.rec.a, 4u);
    EXPECT_EQ(apiFreeCmd(c, kFreeClose), 0);  // no cursor: nothing sent
    EXPECT_EQ(apiFreeCmd(c, kFreeUnbind), 0);
    EXPECT_EQ(apiFreeCmd(c, kFreeResetParams), 0);
    // A connection block is a live handle too, so the check must tell kinds of block apart, not
    // just live from dead.
    EXPECT_EQ(apiFreeCmd(reinterpret_cast<Cmd*>(dcb), kFreeClose), kInvCmdHandle);
    dropCmdLocal(c);
    EXPECT_EQ(apiFreeCmd(c, kFreeClose), kInvCmdHandle);
}

TEST_F(Conn, UnbindResetsBoundRecordsAndKeepsRowArrays) {
    Cmd* c = stmt(6);
    void* p = nullptr;
    // Makes chunk 0 by hand so that a record can be bound without a server. The chunk is drawn
    // from the statement's own command memory, and the test does not free it separately.
    ASSERT_EQ(
        utAllocMem(dcb->heap, kHeapCommand, sizeof(BindRec) * kDescChunkRecs, &p, &c->stmtMem), 0);
    c->ard->chunks[0] = static_cast<BindRec*>(p);
    BindRec* r = bindRecAt(c->ard, 3);
    u16 states[4] = {1, 2, 3, 4};
    r->bound = 1;
    r->c.conciseType = r->c.type = 4;
    r->rowCap = 4;
    // The array belongs to the test, as a row state array belongs to the application: unbinding
    // may clear its rowCap elements but must keep the pointer and the capacity.
    r->rowStates = states;
    c->ard->count = 3;
    EXPECT_EQ(bindRecAt(c->ard, 40), nullptr);  // chunk never made
    EXPECT_EQ(apiFreeCmd(c, kFreeUnbind), 0);
    EXPECT_EQ(c->ard->count, 0);
    EXPECT_EQ(r->bound, 0);
    EXPECT_EQ(r->c.conciseType, kTypeDefault);
    EXPECT_EQ(r->c.type, kTypeDefault);
    EXPECT_EQ(r->rowCap, 4);
    EXPECT_EQ(r->rowStates, states);
    // The OR is 0 only if all four elements, set to 1, 2, 3 and 4 before, were cleared.
    EXPECT_EQ(states[0] | states[1] | states[2] | states[3], 0);
    dropCmdLocal(c);
}

TEST_F(Conn, ExplicitDescriptorUserChain) {
    Desc* d = nullptr;
    ASSERT_EQ(apiAllocDesc(dcb, &d), 0);
    EXPECT_EQ(d->allocType, 2);
    EXPECT_EQ(d->kind, kDescExplicit);
    EXPECT_EQ(dcb->explicitDescs, d);
    Cmd* cmds[6];
    for (int i = 0; i < 6; i++) {
        cmds[i] = stmt(static_cast<i16>(10 + i));
        // The link has two sides, and both are set here: utAdCmd enters the statement in the
        // descriptor's chain, and the assignment makes the statement use the descriptor.
        ASSERT_EQ(utAdCmd(cmds[i], d), 0);
        cmds[i]->ard = d;
    }
    d->kind = kDescArd;
    EXPECT_EQ(d->userSlots, 10);  // two nodes
    ASSERT_NE(d->users->next, nullptr);
    Cmd** slot = nullptr;
    // The sixth user needed the second node, so this lookup has to follow users->next to succeed.
    EXPECT_EQ(utFindCmd(cmds[5], d, &slot), 1);
    // Dropping a statement takes it out of the chain.
    dropCmdLocal(cmds[5]);
    EXPECT_EQ(utFindCmd(cmds[5], d, &slot), 0);
    // Freeing the descriptor gives every user its implicit ARD back.
    EXPECT_EQ(apiFreeDesc(d), 0);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(cmds[i]->ard, &cmds[i]->iArd);
        // The statements outlive the descriptor, so dropping them now must not reach back into the
        // released block.
        dropCmdLocal(cmds[i]);
    }
    EXPECT_EQ(dcb->explicitDescs, nullptr);
    EXPECT_FALSE(isDesc(d));
}

TEST_F(Conn, ImplicitDescriptorCannotBeFreed) {
    Cmd* c = stmt(7);
    // An implicit descriptor is part of its statement's memory and goes away only with the
    // statement, hence the refusal.
    EXPECT_EQ(apiFreeDesc(c->ard), 5372);
    EXPECT_EQ(c->ard->err.code, 5372);
    dropCmdLocal(c);
}

TEST_F(Conn, ReleasingTheConnectionForgetsEverythingInIt) {
    Cmd* a = stmt(1);
    Cmd* b = stmt(2);
    Desc* d = nullptr;
    ASSERT_EQ(apiAllocDesc(dcb, &d), 0);
    // The connected state was only pretended, so it is taken back before the connection block is
    // released.
    dcb->sessionId = kNotConnected;
    Dcb* old = dcb;
    ASSERT_EQ(freeConnHandle(ac), 0);
    EXPECT_FALSE(isCmd(a));
    EXPECT_FALSE(isCmd(b));
    EXPECT_FALSE(isDesc(d));
    EXPECT_FALSE(isDcb(old));
    // A fresh connection for the fixture's tear-down.
    ASSERT_EQ(allocConnHandle(ae, &ac), 0);
    // dcb must be renewed together with ac, or the tear-down would work on the released block.
    dcb = ac->dcb;
}

TEST(Handles, NullOutputsAndBadBlocks) {
    EXPECT_EQ(allocEnvHandle(nullptr), 5371);
    AppEnv* ae = nullptr;
    ASSERT_EQ(allocEnvHandle(&ae), 0);
    EXPECT_EQ(allocConnHandle(ae, nullptr), 5371);
    EXPECT_EQ(ae->env->err.code, 5371);
    int junk[64] = {};
    // Both arguments are bad, and the handle error wins over 5371: the handle is checked before
    // the output pointer.
    EXPECT_EQ(allocConnHandle(reinterpret_cast<AppEnv*>(junk), nullptr), kInvEnvHandle);
    EXPECT_EQ(apiAllocDCB(reinterpret_cast<Env*>(junk), nullptr), kInvEnvHandle);
    EXPECT_EQ(apiFreeDCB(reinterpret_cast<Dcb*>(junk)), kInvDcbHandle);
    EXPECT_EQ(apiFreeDesc(reinterpret_cast<Desc*>(junk)), kInvDescHandle);
    EXPECT_EQ(freeEnvHandle(ae), 0);
}

}  // namespace
