// entry.h - fixtures over the exported entry points, for the programs that
// call them in the built libqvodbc.so (one copy of the driver's state): an
// environment and a connection handle, and a connection whose server side is
// one end of a socketpair with one statement on it.  The handle records are
// read through their headers; these programs link no static library of the
// driver.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "apihandle.h"
#include "support/diag.h"

namespace qvtest {

// An environment handle and a connection handle allocated through the entry
// points; the connection has no session.  The tear-down counts the
// connection as unconnected (no server hears of it) and frees both handles.
struct EntryConn : ::testing::Test {
    SQLHENV env = nullptr;  // the environment
    SQLHDBC dbc = nullptr;  // the connection

    void SetUp() override { allocHandles(0); }
    void TearDown() override;

    // Allocates the environment (with SQL_ATTR_ODBC_VERSION odbcVersion
    // unless it is 0) and the connection.
    void allocHandles(SQLINTEGER odbcVersion);
    qv::AppEnv* appEnv() const { return static_cast<qv::AppEnv*>(env); }
    qv::AppConn* appConn() const { return static_cast<qv::AppConn*>(dbc); }
};

// A connection counted as connected whose server side is one end of a
// socketpair, and one statement on it.  Fixtures call open() from SetUp.
struct EntryPeer : EntryConn {
    SQLHSTMT stmt = nullptr;  // the statement, server statement 5
    qv::Dcb* dcb = nullptr;   // the connection's block
    int peer = -1;            // the server's end of the socketpair

    void SetUp() override {}
    // Allocates the handles (see EntryConn::allocHandles), puts the
    // connection's session on a new socketpair, and allocates the statement
    // (its allocate request answered with statement 5 and left unread on the
    // peer's end).
    void open(SQLINTEGER odbcVersion);
    // The peer hangs up, which loses the connection and releases its
    // transport; then the handles go.
    void TearDown() override;

    // Queues a reply: RMSG1 with the status and the word at 40.
    void reply(qv::i16 status, qv::u32 w40 = 0);
};

}  // namespace qvtest
