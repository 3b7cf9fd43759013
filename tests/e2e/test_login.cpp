// End-to-end tests of the session set-up, login and logout against qvserver:
// both byte orders and both encryption modes, refused logins, old and failing
// greetings, the client words and the database name as the server's log shows
// them, a port that refuses, a dotted address and a host name, and many
// sessions at once.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "netconn.h"
#include "netio.h"
#include "support/files.h"
#include "support/peer.h"
#include "support/qvserver.h"

using namespace qv;
using qvtest::CountPauses;
using qvtest::openFds;
using qvtest::QvServer;
using qvtest::UseConfig;

namespace {

// A client net context, cleared before and after.
struct Client : qvtest::NetClient {
    // The defaults are a login that the server accepts; tests of refused logins pass their own
    // user and password.
    DrvCode connect(const char* dsn, const char* user = "test", const char* password = "secret",
                    i32 timeout = 5) {
        return login(dsn, user, password, 0, timeout);
    }
};

// ---------------------------------------------------------------------------

struct Mode {
    bool swap;       // --swap-byte-order
    bool des;        // --encryption des, else plain
    u32 serverMode;  // --server-mode
};

class Session : public ::testing::TestWithParam<Mode> {};

// The four modes cover each pair of byte order and encryption once, and each server mode twice.
// The test names are built from the first two fields only, so another mode with the same pair
// would give a duplicate name.
INSTANTIATE_TEST_SUITE_P(Orders, Session,
                         ::testing::Values(Mode{false, true, 0}, Mode{false, false, 1},
                                           Mode{true, true, 1}, Mode{true, false, 0}),
                         [](const auto& info) {
                             return std::string(info.param.swap ? "Swapped" : "Same") +
                                    (info.param.des ? "Des" : "Plain");
                         });

TEST_P(Session, LogsInAndOut) {
    const Mode m = GetParam();
    std::vector<std::string> args = {"--encryption", m.des ? "des" : "plain", "--server-mode",
                                     std::to_string(m.serverMode)};
    if (m.swap) args.push_back("--swap-byte-order");
    QvServer srv(args);
    ASSERT_TRUE(srv.ok());
    UseConfig use(srv.writeConfig("E2E_SESSION"));

    Client cl;
    // The section is written in upper case and opened in lower case, so the name has to be found
    // regardless of case.
    ASSERT_EQ(cl.connect("e2e_session"), kOk);
    EXPECT_GE(cl.sid, 1);
    // After a login the error fields of the net context carry results: errLine the session id and
    // details[0] the server mode.
    EXPECT_EQ(cl.net.errLine, cl.sid);
    EXPECT_EQ(cl.net.details[0], m.serverMode);
    EXPECT_EQ(cl.net.swap, m.swap ? 1 : 0);
    EXPECT_EQ(cl.net.encMode != 0, m.des);
    EXPECT_GT(cl.net.sock, 0);

    EXPECT_EQ(midDisConn(&cl.net, cl.sid, 0), kOk);
    cl.expectClosed();

    // The session can be opened again on the same net context.
    ASSERT_EQ(cl.connect("e2e_session"), kOk);
    EXPECT_EQ(midDisConn(&cl.net, cl.sid, 0), kOk);
}

TEST(Login, RefusedLeavesNoSocketOrBuffer) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    UseConfig use(srv.writeConfig("E2E_REFUSED"));
    // A wrong password, an unknown user and an empty password all have to be refused.
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {{"test", "wrong"}, {"nobody", "secret"}, {"test", ""}};
    for (const Case& c : cases) {
        // Counted before the client exists and compared while it is still alive, so the failed
        // login itself must have closed its socket, not the client's destructor.
        int fds = openFds();
        Client cl;
        DrvCode rc = cl.connect("e2e_refused", c.user, c.password);
        EXPECT_GT(rc, 99) << c.user << "/" << c.password;
        EXPECT_EQ(cl.net.errCode, rc);
        cl.expectClosed();
        EXPECT_EQ(openFds(), fds);
    }
    // The server carries on.
    Client ok;
    ASSERT_EQ(ok.connect("e2e_refused"), kOk);
    EXPECT_EQ(midDisConn(&ok.net, ok.sid, 0), kOk);
}

TEST(Login, GreetingOfAnotherVersionOrOfNoProcess) {
    // A greeting of another version and a greeting of 0 are told apart by their codes. For
    // 0x02000001, details[1] is expected to be 0x200, the upper 16 bits of the greeting.
    struct Case {
        const char* greeting;
        DrvCode code;
    } cases[] = {{"0x02000001", kVerNotComp}, {"0", kCantFkSrv}};
    for (const Case& c : cases) {
        QvServer srv({"--greeting", c.greeting});
        ASSERT_TRUE(srv.ok());
        UseConfig use(srv.writeConfig("E2E_GREETING"));
        Client cl;
        EXPECT_EQ(cl.connect("e2e_greeting"), c.code) << c.greeting;
        EXPECT_EQ(cl.net.errCode, c.code);
        if (c.code == kVerNotComp) {
            EXPECT_EQ(cl.net.details[0], 0x300u);
            EXPECT_EQ(cl.net.details[1], 0x200u);
        }
        cl.expectClosed();
    }
}

TEST(Login, ClientWordsAndDatabaseNameReachTheServer) {
    // The words "client words 0" end in a newline, so that they match only the complete number.
    // From db1@host2 only the part before the @ may reach the server as the database name.
    struct Case {
        const char* dsn;    // as the application names it
        const char* more;   // further lines of its section
        const char* words;  // the client words as the server logs them
        const char* db;     // the database name as the server logs it
    } cases[] = {
        {"e2e_words", "", "client words 300 7", "\"e2e_words\""},
        {"e2e_words", "DB_DTCLT=0\n", "client words 0\n", "\"e2e_words\""},
        {"db1@host2", "", "client words 300 7", "\"db1\""},
    };
    for (const Case& c : cases) {
        QvServer srv;
        ASSERT_TRUE(srv.ok());
        UseConfig use(srv.writeConfig(c.dsn, c.more));
        Client cl;
        ASSERT_EQ(cl.connect(c.dsn), kOk) << c.dsn;
        EXPECT_EQ(midDisConn(&cl.net, cl.sid, 0), kOk);
        std::string log = srv.log();
        EXPECT_NE(log.find(c.words), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("database ") + c.db), std::string::npos) << log;
        // The password must not appear in the server's log as plain text.
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    }
}

TEST(Connect, RefusingPortIsTriedTimeoutPlusOneTimes) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    UseConfig use(srv.writeConfig("E2E_GONE"));
    // The server is killed only after its configuration is written, so the section names a port on
    // which nothing listens any more.
    srv.kill();
    // A timeout of 3 gives 3 + 1 = 4 attempts. A timeout of 0 gives 6, as many as a timeout of 5
    // would.
    struct Case {
        i32 timeout;
        int attempts;
    } cases[] = {{3, 4}, {0, 6}};
    for (const Case& c : cases) {
        CountPauses pauses;
        Client cl;
        EXPECT_EQ(cl.connect("e2e_gone", "test", "secret", c.timeout), kCantConSrv);
        EXPECT_EQ(pauses.attempts(), c.attempts) << c.timeout;
        cl.expectClosed();
    }
}

TEST(Connect, DottedAddressAndHostName) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    UseConfig use(srv.dir());
    for (const char* host : {"127.0.0.1", "localhost"}) {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the connect reads it. Each round replaces the file of the one before.
        std::ofstream(srv.dir() + "/qvconfig.ini")
            << "[E2E_HOST]\nDB_SVADR=" << host << "\nDB_PTNUM=" << srv.port() << "\n";
        Client cl;
        ASSERT_EQ(cl.connect("e2e_host"), kOk) << host;
        EXPECT_EQ(cl.net.svAddr, htonl(INADDR_LOOPBACK)) << host;
        EXPECT_EQ(midDisConn(&cl.net, cl.sid, 0), kOk);
    }
}

TEST(Connect, ManySessionsAtOnce) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    UseConfig use(srv.writeConfig("E2E_MANY"));
    constexpr int kSessions = 24;
    // Sized before the threads start, and each thread writes only its own elements, so no lock is
    // needed.
    std::vector<i32> sids(kSessions, -1);
    // The -1 stays in out when a login fails and no logout is tried, so the check below reports
    // that session too.
    std::vector<DrvCode> in(kSessions, -1), out(kSessions, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; i++) {
        // i is captured by value, since the loop changes it while the threads run; the vectors are
        // shared by reference.
        threads.emplace_back([&, i] {
            Client cl;
            in[i] = cl.connect("e2e_many");
            sids[i] = cl.sid;
            if (in[i] == kOk) out[i] = midDisConn(&cl.net, cl.sid, 0);
        });
    }
    // All threads must have ended before their results are read, and before the vectors they refer
    // to go away.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kSessions; i++) {
        EXPECT_EQ(in[i], kOk) << i;
        EXPECT_GE(sids[i], 1) << i;
        EXPECT_EQ(out[i], kOk) << i;
    }
}

}  // namespace
