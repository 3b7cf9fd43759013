// handles.cpp - handle fixtures over the driver operations (see handles.h).
#include "support/handles.h"

#include <poll.h>

#include <cstdint>

#include "apialloc.h"
#include "apiattr.h"
#include "apiconn.h"
#include "apidiag.h"
#include "netio.h"
#include "support/peer.h"

using namespace qv;

namespace qvtest {

// Layers gtest fixtures so that each SetUp runs its base's first: an environment handle, then a
// connection handle and its DCB, then a pretended session, then a statement. Tear-down goes the
// other way, connection before environment. AppConnection does the same as a plain object, and its
// destructor drops the statements, the session and then the handles.
void EnvFixture::SetUp() {
    ASSERT_EQ(allocEnvHandle(&ae), kOk);
    env = ae->env;
}

void EnvFixture::TearDown() {
    if (ae != nullptr) {
        EXPECT_EQ(freeEnvHandle(ae), kOk);
    }
}

void ConnFixture::SetUp() {
    EnvFixture::SetUp();
    // A failed ASSERT in the base only returns from the base's SetUp, so without this check the
    // next call would get a null ae.
    if (HasFatalFailure()) return;
    ASSERT_EQ(allocConnHandle(ae, &ac), kOk);
    dcb = ac->dcb;
}

void ConnFixture::TearDown() {
    if (ac != nullptr) {
        Dcb* d = ac->dcb;  // a loss may have given the handle another DCB
        netClear(&d->netCtx);
        d->sessionId = kNotConnected;
        ac->state = kNotConnected;
        EXPECT_EQ(freeConnHandle(ac), kOk);
    }
    EnvFixture::TearDown();
}

int ConnFixture::openSession(bool swap) {
    const int fd = attachSocket(dcb, swap);
    if (fd < 0) return fd;
    dcb->sessionId = 1;
    dcb->connectedCount = 1;
    ac->state = 1;
    return fd;
}

bool ConnFixture::drained() const {
    pollfd p{dcb->net->sock, POLLIN, 0};
    // Unread bytes can sit in the net context or still in the socket, so both are checked. The
    // zero timeout keeps poll from waiting. A closed peer also makes the socket readable, which
    // gives false.
    return dcb->net->count == 0 && ::poll(&p, 1, 0) == 0;
}

Cmd* ConnFixture::stmt(i16 id) {
    Cmd* c = nullptr;
    EXPECT_EQ(initCmd(dcb, id, &c), kOk);
    return c;
}

Desc* ConnFixture::desc() {
    Desc* d = nullptr;
    EXPECT_EQ(apiAllocDesc(dcb, &d), kOk);
    return d;
}

void ConnectedFixture::SetUp() {
    ConnFixture::SetUp();
    if (HasFatalFailure()) return;
    dcb->sessionId = 1;
}

void StmtFixture::SetUp() {
    ConnectedFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(initCmd(dcb, id_, &cmd), kOk);
}

AppConnection::AppConnection(i32 odbcVersion) {
    EXPECT_EQ(allocEnvHandle(&ae_), kOk);
    if (odbcVersion != 0) {
        // The number travels in the pointer argument itself, not behind it. With 0 the call is
        // skipped and the environment keeps the version it has.
        apiSetEnvAttr(ae_->env, kEnvOdbcVersion, reinterpret_cast<void*>(intptr_t{odbcVersion}));
    }
    EXPECT_EQ(allocConnHandle(ae_, &ac_), kOk);
}

AppConnection::~AppConnection() {
    for (Cmd* c : stmts_) {
        if (isCmd(c)) apiFreeCmd(c, kFreeDrop);
    }
    if (ac_ != nullptr) {
        apiDisconnectHandle(ac_);
        freeConnHandle(ac_);
    }
    if (ae_ != nullptr) freeEnvHandle(ae_);
}

DrvCode AppConnection::connect(const char* dsn, const char* user, const char* password) {
    return apiConnectHandle(ac_, dsn, kNts, user, kNts, password, kNts);
}

Cmd* AppConnection::stmt() {
    Cmd* c = nullptr;
    EXPECT_EQ(apiAllocCmd(ac_->dcb, &c), kOk);
    if (c != nullptr) stmts_.push_back(c);
    return c;
}

Diag stmtDiag(Cmd* c) {
    c->diag->count = 1;
    // Five characters of SQLSTATE and the terminator.
    char state[6] = {};
    char msg[512] = {};
    i32 native = 0;
    i16 len = 0;
    apiGetDiagRec(kKindStmt, c, 1, state, &native, msg, sizeof msg, &len);
    return {state, native, msg};
}

}  // namespace qvtest
