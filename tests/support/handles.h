// handles.h - handle fixtures over the driver operations, for the programs
// on the static libraries: an environment; a connection that is not
// connected, or counted as connected without a server, or whose session is
// one end of a socketpair; a statement on it; an application's connection to
// a qvserver; and the diagnostic an operation left on a statement.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "apihandle.h"
#include "support/diag.h"

namespace qvtest {

// An application environment handle on the process's environment block.
struct EnvFixture : ::testing::Test {
    qv::AppEnv* ae = nullptr;  // the handle
    qv::Env* env = nullptr;    // its block

    void SetUp() override;
    void TearDown() override;
};

// An environment with one connection handle whose DCB has no session.  The
// tear-down closes whatever session a test gave the handle's DCB (no server
// hears of it) and releases both handles.
struct ConnFixture : EnvFixture {
    qv::AppConn* ac = nullptr;  // the connection handle
    qv::Dcb* dcb = nullptr;     // its DCB

    void SetUp() override;
    void TearDown() override;

    // Makes the DCB's session one end of a new socketpair in byte order swap
    // (attachSocket, peer.h) and counts the connection as connected
    // (session 1).  Returns the other end for the peer (the caller owns it),
    // or -1 after a test failure.
    int openSession(bool swap = false);
    // True when the DCB's session holds no unread byte of a reply.
    bool drained() const;
    // A statement made locally (nothing is sent) with server statement id.
    qv::Cmd* stmt(qv::i16 id);
    // A new explicit descriptor on the DCB.
    qv::Desc* desc();
};

// A connection whose DCB counts as connected (session 1) without a
// transport, so that statements and descriptors can be made without a
// server.
struct ConnectedFixture : ConnFixture {
    void SetUp() override;
};

// A connected connection with one statement on it, server statement id
// (7 unless a fixture gives another).
struct StmtFixture : ConnectedFixture {
    qv::Cmd* cmd = nullptr;  // the statement

    explicit StmtFixture(qv::i16 id = 7) : id_(id) {}
    void SetUp() override;

  private:
    qv::i16 id_;  // the statement's server statement id
};

// An application's environment handle (with ODBC version odbcVersion unless
// it is 0) and connection handle, for sessions with a qvserver.  The
// statements made by stmt(), the session and the handles are released when
// the object goes.
class AppConnection {
  public:
    explicit AppConnection(qv::i32 odbcVersion = 3);
    ~AppConnection();
    AppConnection(const AppConnection&) = delete;
    AppConnection& operator=(const AppConnection&) = delete;

    // Connects to data source dsn as user with password.
    qv::DrvCode connect(const char* dsn, const char* user = "test",
                        const char* password = "secret");
    // A new statement on the connection; null after a test failure.
    qv::Cmd* stmt();
    qv::AppEnv* appEnv() const { return ae_; }
    qv::AppConn* handle() const { return ac_; }
    qv::Dcb* dcb() const { return ac_->dcb; }

  private:
    qv::AppEnv* ae_ = nullptr;     // the environment handle
    qv::AppConn* ac_ = nullptr;    // the connection handle
    std::vector<qv::Cmd*> stmts_;  // the statements stmt() made
};

// The first diagnostic record of statement c, read as the entry point's
// frame leaves it to be read (one record counted).
Diag stmtDiag(qv::Cmd* c);

}  // namespace qvtest
