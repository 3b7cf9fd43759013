// entry.cpp - fixtures over the exported entry points (see entry.h).
#include "support/entry.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "netrec.h"

namespace qvtest {

void EntryConn::allocHandles(SQLINTEGER odbcVersion) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    if (odbcVersion != 0) {
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(intptr_t{odbcVersion}), 0),
                  SQL_SUCCESS);
    }
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
}

void EntryConn::TearDown() {
    if (dbc != nullptr) {
        appConn()->dcb->sessionId = qv::kNotConnected;
        appConn()->state = qv::kNotConnected;
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    }
    if (env != nullptr) {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
}

void EntryPeer::open(SQLINTEGER odbcVersion) {
    allocHandles(odbcVersion);
    // An ASSERT inside allocHandles returns only from that function, so without this check a
    // failed allocation would go on to use a null dbc.
    if (HasFatalFailure()) return;
    dcb = appConn()->dcb;
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    dcb->netCtx.sock = sv[0];
    dcb->sessionId = 1;
    peer = sv[1];
    // Queued before the request is made, because one thread plays both sides: the reply waits in
    // the socket buffer until SQLAllocStmt reads it, and in the other order that read would block
    // with nobody left to answer.
    reply(0, 5);  // the allocate-statement request: server statement 5
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
}

void EntryPeer::TearDown() {
    // Closing this end makes the request sent by the SQLAllocStmt below fail; both steps must
    // precede the base tear-down, which frees dbc.
    if (peer >= 0) ::close(peer);
    SQLHSTMT none = nullptr;
    EXPECT_EQ(SQLAllocStmt(dbc, &none), SQL_ERROR);
    EntryConn::TearDown();
}

void EntryPeer::reply(qv::i16 status, qv::u32 w40) {
    qv::RMSG1 r{};
    r.status = status;
    r.word40 = w40;
    // The prefix is in host order and counts the record alone, not itself.
    const qv::u32 len = sizeof r;
    std::string msg(reinterpret_cast<const char*>(&len), sizeof len);
    msg.append(reinterpret_cast<const char*>(&r), sizeof r);
    ASSERT_EQ(::write(peer, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
}

}  // namespace qvtest
