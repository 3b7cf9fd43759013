// entry_support.h - a fixture shared by the entry-point tests: a connection
// made through the exported entry points whose server side is one end of a
// socketpair, and one statement on it.  Header only: these programs link the
// shared library alone.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "apihandle.h"
#include "netrec.h"
#include "odbcapi.h"

namespace qvtest {

struct EntryPeer : ::testing::Test {
    SQLHENV env = nullptr;    // the environment
    SQLHDBC dbc = nullptr;    // the connection, counted as connected
    SQLHSTMT stmt = nullptr;  // the statement, server statement 5
    qv::Dcb* dcb = nullptr;   // the connection's block
    int peer = -1;            // the server's end of the socketpair

    // Allocates the environment (with SQL_ATTR_ODBC_VERSION odbcVersion
    // unless it is 0), the connection over a new socketpair, and the
    // statement (its allocate request answered with statement 5 and left
    // unread on the peer's end).
    void open(SQLINTEGER odbcVersion) {
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        if (odbcVersion != 0) {
            ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                    reinterpret_cast<SQLPOINTER>(intptr_t{odbcVersion}), 0),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
        dcb = static_cast<qv::AppConn*>(dbc)->dcb;
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        dcb->netCtx.sock = sv[0];
        dcb->sessionId = 1;
        peer = sv[1];
        reply(0, 5);  // the allocate-statement request: server statement 5
        ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        // A peer that hangs up loses the connection, which releases its
        // transport; then the handles can go.
        ::close(peer);
        SQLHSTMT none = nullptr;
        EXPECT_EQ(SQLAllocStmt(dbc, &none), SQL_ERROR);
        EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
    }

    // Queues a reply: RMSG1 with the status and the word at 40.
    void reply(qv::i16 status, qv::u32 w40 = 0) {
        qv::RMSG1 r{};
        r.status = status;
        r.word40 = w40;
        const qv::u32 len = sizeof r;
        std::string msg(reinterpret_cast<const char*>(&len), sizeof len);
        msg.append(reinterpret_cast<const char*>(&r), sizeof r);
        ASSERT_EQ(::write(peer, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
    }
};

}  // namespace qvtest
