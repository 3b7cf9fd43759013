// Tests of qvserver's session layer through a client that speaks the set-up
// and the login by hand with the transport's own pieces (message stream, wire
// records, DES): the exact bytes of the greeting, the session key, the login
// reply and the three raw words in both byte orders and both encryption
// modes; refusals; requests 8, 9 and 11; fault injection; malformed requests,
// which end their session alone; the start-up checks and a clean SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netcvt.h"
#include "netdes.h"
#include "netio.h"
#include "netrec.h"
#include "support/bytes.h"
#include "support/qvserver.h"

using namespace qv;
using qvtest::QvServer;

namespace {

using qvtest::Bytes;
using qvtest::keyPow;

constexpr u32 kGreetingWord = 0x03000001;

// The bytes of v as the host holds them, reversed when swap.
Bytes wordBytes(u32 v, bool swap) {
    if (swap) CvtL(&v);
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A reply as the client reads it: header and, for a status above 99, the
// error record, both in host order.
struct Answer {
    DrvCode rc = -1;  // 0, or the transport's code when the reply did not come
    RMSG1 head{};
    RMSGERR err{};
};

// One connection to the server, spoken by hand.
class Client {
  public:
    explicit Client(int port) : net{} {
        net.sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<u16>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(net.sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { netClear(&net); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Reads the greeting and the key, keys DES, sends the client words
    // (dtclt, then 7 when dtclt is not 0) and sets DES for the login.
    void setUp(u16 dtclt = 300) {
        ASSERT_EQ(readn(net.sock, greeting, 4), 4);
        u32 g;
        std::memcpy(&g, greeting, 4);
        net.swap = (g & 0xFFFF) == 1 ? 0 : 1;
        ASSERT_EQ(readn(net.sock, coded, 8), 8);
        for (int i = 0; i < 8; i++) key[i] = keyPow(coded[i], QV_KEY_PRIVATE);
        deskey(key, kDesEncrypt, net.encKeys);
        deskey(key, kDesDecrypt, net.decKeys);
        u16 words[2] = {htons(dtclt), htons(7)};
        const u32 n = dtclt != 0 ? 4 : 2;
        ASSERT_EQ(writen(net.sock, words, n), n);
        net.encMode = 1;
    }

    // Sends a request: the header (item lengths filled from items) and the
    // items, as one message.
    void send(RSQL h, const std::vector<Bytes>& items = {}) {
        for (std::size_t i = 0; i < items.size(); i++)
            h.itemLen[i] = static_cast<u32>(items[i].size());
        if (net.swap) utCvtRSQL(&h, sizeof h);
        ASSERT_EQ(midSend(&net, &h, nullptr, sizeof h), kOk);
        for (const Bytes& b : items) {
            ASSERT_EQ(midSend(&net, b.data(), nullptr, static_cast<u32>(b.size())), kOk);
        }
        ASSERT_EQ(midCall(&net), kOk);
    }

    // Receives one reply.
    Answer recv() {
        Answer a;
        a.rc = netExchange(&net, [&]() -> DrvCode {
            midRecv(&net, &a.head, nullptr, sizeof a.head);
            if (net.swap) utCvtRMSG1(&a.head, sizeof a.head);
            if (a.head.status > 99) {
                midRecv(&net, &a.err, nullptr, sizeof a.err);
                if (net.swap) utCvtRMSGERR(&a.err, sizeof a.err);
            }
            return kOk;
        });
        return a;
    }

    Answer call(u16 code, u16 w38 = 0, u16 w40 = 0, u32 id = 0) {
        RSQL h = NewRSQL(code);
        h.word38 = w38;
        h.word40 = w40;
        h.id = id;
        send(h);
        return recv();
    }

    // Sends the login request with the connect record of the four fields.
    void sendLogin(const std::string& user, const std::string& password, u16 mode = 0,
                   const std::string& db = "db1", const std::string& host = "testhost") {
        Bytes rec;
        for (const std::string* f : {&db, &user, &password, &host}) {
            rec.push_back(static_cast<u8>(f->size()));
            rec.insert(rec.end(), f->begin(), f->end());
        }
        RSQL h = NewRSQL(kReqLogin);
        h.word38 = static_cast<u16>(rec.size());
        h.word40 = mode;
        h.word48 = 0x300;
        send(h, {rec});
    }

    // Logs in and reads the three raw words; returns the reply.
    Answer login(const std::string& user = "test", const std::string& password = "secret",
                 u16 mode = 0) {
        sendLogin(user, password, mode);
        Answer a = recv();
        if (a.rc != kOk || a.head.status > 99) return a;
        net.encMode = static_cast<i32>(rawWord(1));
        rawWord(net.encMode);
        sessionId = rawWord(net.encMode);
        return a;
    }

    // Reads one raw word outside the framing under mode, in host order.
    u32 rawWord(i32 mode) {
        u32 w = 0;
        EXPECT_EQ(readS(net.sock, &w, 4, mode, net.decKeys), 4);
        if (net.swap) CvtL(&w);
        return w;
    }

    // Reads one whole message by hand: its length word (in host order) and
    // its payload, decrypted when DES is on.
    Bytes readFrame(u32* length) {
        u32 len = 0;
        EXPECT_EQ(readS(net.sock, &len, 4, net.encMode, net.decKeys), 4);
        if (net.swap) CvtL(&len);
        *length = len;
        Bytes b(std::min<u32>(len, 1 << 20));
        EXPECT_EQ(readS(net.sock, b.data(), static_cast<u32>(b.size()), net.encMode, net.decKeys),
                  static_cast<i64>(b.size()));
        return b;
    }

    // Writes raw bytes, encrypted when DES is on.
    void writeRaw(const Bytes& b) {
        ASSERT_EQ(writeS(net.sock, b.data(), static_cast<u32>(b.size()), net.encMode, net.encKeys),
                  static_cast<i64>(b.size()));
    }

    // True when the server closed the connection with nothing further sent.
    bool closedByServer() {
        u8 c;
        return ::recv(net.sock, &c, 1, 0) == 0;
    }

    NetCtx net;
    bool connected = false;
    u8 greeting[4] = {};
    u8 coded[8] = {};
    u8 key[8] = {};
    u32 sessionId = 0;
};

// A logged-in client, or a test failure.
struct LoggedIn {
    explicit LoggedIn(const QvServer& srv) : c(srv.port()) {
        EXPECT_TRUE(c.connected);
        c.setUp();
        Answer a = c.login();
        EXPECT_EQ(a.rc, kOk);
        EXPECT_EQ(a.head.status, 0);
    }
    Client c;
};

// The origin of an error record, without its padding.
std::string originOf(const RMSGERR& e) {
    std::string_view s = WireText(e.origin, sizeof e.origin);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Set-up and login bytes.

struct Mode {
    bool des;   // --encryption des, else plain
    bool swap;  // --swap-byte-order
};

class LoginBytes : public ::testing::TestWithParam<Mode> {};

TEST_P(LoginBytes, SetUpLoginWordsAndLogout) {
    const Mode m = GetParam();
    std::vector<std::string> args = {"--encryption", m.des ? "des" : "plain", "--server-mode", "7"};
    if (m.swap) args.push_back("--swap-byte-order");
    QvServer srv(args);
    ASSERT_TRUE(srv.ok());
    Client c(srv.port());
    ASSERT_TRUE(c.connected);
    c.setUp();

    // The greeting is 0x03000001 in the server's order: 01 00 00 03 on this
    // machine, 03 00 00 01 reversed.
    EXPECT_EQ(Bytes(c.greeting, c.greeting + 4), wordBytes(kGreetingWord, m.swap));
    EXPECT_EQ(c.net.swap, m.swap ? 1 : 0);
    // Every key byte and its code lie below the modulus.
    for (int i = 0; i < 8; i++) {
        EXPECT_LT(c.coded[i], QV_KEY_MODULUS);
        EXPECT_LT(c.key[i], QV_KEY_MODULUS);
        EXPECT_EQ(keyPow(c.key[i], QV_KEY_PUBLIC), c.coded[i]);
    }

    // The login reply: one message of exactly 52 bytes, in the server's order.
    c.sendLogin("test", "secret");
    u32 length = 0;
    Bytes reply = c.readFrame(&length);
    ASSERT_EQ(length, 52u);
    RMSG1 head;
    std::memcpy(&head, reply.data(), sizeof head);
    if (m.swap) utCvtRMSG1(&head, sizeof head);
    EXPECT_EQ(head.status, 0);
    EXPECT_GE(head.word40, 1u);
    EXPECT_EQ(head.word44, 7u);
    EXPECT_EQ(Bytes(reply.begin() + 40, reply.begin() + 44), wordBytes(head.word40, m.swap));

    // The encryption mode as one DES block (a 4-byte word and 4 zero bytes),
    // then the two server words: a DES block each, or 4 raw bytes each.
    u8 block[8];
    ASSERT_EQ(readn(c.net.sock, block, 8), 8);
    des(block, block, c.net.decKeys);
    EXPECT_EQ(Bytes(block, block + 4), wordBytes(m.des ? 1 : 0, m.swap));
    EXPECT_EQ(Bytes(block + 4, block + 8), Bytes(4, 0));
    c.net.encMode = m.des ? 1 : 0;
    for (u32 want : {0x300u, head.word40}) {
        u8 w[8];
        const u32 n = m.des ? 8 : 4;
        ASSERT_EQ(readn(c.net.sock, w, n), n);
        if (m.des) des(w, w, c.net.decKeys);
        EXPECT_EQ(Bytes(w, w + 4), wordBytes(want, m.swap));
    }

    // The session works under the new mode and ends with the logout.
    Answer a = c.call(kReqAllocStmt, 0, 0, head.word40);
    ASSERT_EQ(a.rc, kOk);
    EXPECT_EQ(a.head.status, 0);
    EXPECT_EQ(a.head.word40, 1u);
    a = c.call(kReqLogout, 0, 0, head.word40);
    ASSERT_EQ(a.rc, kOk);
    EXPECT_EQ(a.head.status, 0);
    EXPECT_TRUE(c.closedByServer());

    const std::string log = srv.log();
    EXPECT_TRUE(contains(log, "client words 300 7")) << log;
    EXPECT_TRUE(contains(log, "login database \"db1\" user \"test\" host \"testhost\" mode 0"))
        << log;
    EXPECT_TRUE(contains(log, "request 8 h38 0 h40 0 h42 0 h44 " + std::to_string(head.word40)))
        << log;
    EXPECT_FALSE(contains(log, "secret")) << log;
}

INSTANTIATE_TEST_SUITE_P(Modes, LoginBytes,
                         ::testing::Values(Mode{true, false}, Mode{false, false}, Mode{true, true},
                                           Mode{false, true}));

TEST(SetUp, SingleZeroClientWord) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    Client c(srv.port());
    c.setUp(0);
    EXPECT_EQ(c.login().head.status, 0);
    EXPECT_TRUE(contains(srv.log(), "client words 0\n")) << srv.log();
}

TEST(SetUp, GreetingOption) {
    for (u32 word : {0x02000001u, 0u}) {
        QvServer srv({"--greeting", std::to_string(word)});
        ASSERT_TRUE(srv.ok());
        Client c(srv.port());
        u8 g[4];
        ASSERT_EQ(readn(c.net.sock, g, 4), 4);
        EXPECT_EQ(Bytes(g, g + 4), wordBytes(word, false)) << word;
        if (word == 0) {
            EXPECT_TRUE(c.closedByServer());
        }
    }
}

TEST(Login, RefusalsCarryAnErrorRecordAndNothingAfter) {
    struct Case {
        const char* user;
        const char* password;
        const char* logged;
    } cases[] = {
        {"test", "wrong", "login refused: wrong password"},
        {"test", "secre", "login refused: wrong password"},
        {"nobody", "secret", "login refused: unknown user"},
        {"TEST", "secret", "login refused: unknown user"},
    };
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    for (const Case& k : cases) {
        Client c(srv.port());
        c.setUp();
        c.sendLogin(k.user, k.password);
        u32 length = 0;
        Bytes reply = c.readFrame(&length);
        ASSERT_EQ(length, 52u + 108u) << k.user;
        RMSG1 head;
        RMSGERR err;
        std::memcpy(&head, reply.data(), sizeof head);
        std::memcpy(&err, reply.data() + sizeof head, sizeof err);
        EXPECT_EQ(head.status, 6804) << k.user;
        EXPECT_EQ(originOf(err), "svsession");
        EXPECT_EQ(err.origin[11], '\0');
        EXPECT_NE(std::memchr(err.text, 0, sizeof err.text), nullptr);
        EXPECT_TRUE(c.closedByServer()) << k.user;
        EXPECT_TRUE(contains(srv.log(), k.logged)) << srv.log();
    }
}

// Accounts from a file, one of them the internal user whose name holds
// control bytes: every login is checked whatever its connect mode.
TEST(Login, AccountsFileAndConnectModes) {
    const qvtest::TempDir tmp("qvtest-acc-");
    ASSERT_FALSE(tmp.path().empty());
    const std::string path = tmp.path().string() + "/accounts";
    std::ofstream(path) << "# accounts\n\n\\x01\\x02QVINT:inner\nplain:pw\n";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    QvServer srv({"--accounts", path}, false);
    ASSERT_TRUE(srv.ok());
    struct Case {
        std::string user;
        const char* password;
        u16 mode;
        i16 status;
    } cases[] = {
        {"\x01\x02QVINT", "inner", 2, 0},
        {"\x01\x02QVINT", "inner", 0, 0},
        {"\x01\x02QVINT", "", 2, 6804},
        {"\x01\x02QVINT", "wrong", 2, 6804},
        {"plain", "pw", 1, 0},
        {"test", "secret", 2, 6804},
    };
    for (const Case& k : cases) {
        Client c(srv.port());
        c.setUp();
        EXPECT_EQ(c.login(k.user, k.password, k.mode).head.status, k.status)
            << "case " << (&k - cases) << " mode " << k.mode;
    }
    EXPECT_TRUE(contains(srv.log(), "user \"\\x01\\x02QVINT\"")) << srv.log();
}

// ---------------------------------------------------------------------------
// Requests.

TEST(Requests, AllocateFreeAndUnknownRequests) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    LoggedIn s(srv);
    const u32 sid = s.c.sessionId;
    struct Step {
        u16 code;
        u16 w38;  // free: option
        u32 id;   // session id or statement id
        i16 status;
        u32 word40;  // allocate: the statement id
    } steps[] = {
        {kReqAllocStmt, 0, sid, 0, 1}, {kReqAllocStmt, 0, sid, 0, 2},
        {kReqAllocStmt, 0, sid, 0, 3}, {kReqFreeStmt, 1, 2, 0, 0},
        {kReqAllocStmt, 0, sid, 0, 2}, {kReqFreeStmt, 0, 1, 0, 0},
        {kReqFreeStmt, 4, 1, 0, 0},    {kReqFreeStmt, 1, 1, 0, 0},
        {kReqFreeStmt, 1, 1, 6205, 0}, {kReqFreeStmt, 2, 3, 5312, 0},
        {kReqFreeStmt, 3, 3, 5312, 0}, {kReqFreeStmt, 1, 40000, 6205, 0},
        {kReqFreeStmt, 1, 0, 6205, 0}, {kReqAllocStmt, 0, sid + 1, 6149, 0},
        {21, 0, sid, 5379, 0},         {250, 0, 3, 5379, 0},
        {999, 0, sid, 5379, 0},        {kReqAllocStmt, 0, sid, 0, 1},
    };
    for (const Step& st : steps) {
        Answer a = s.c.call(st.code, st.w38, 0, st.id);
        ASSERT_EQ(a.rc, kOk) << st.code;
        EXPECT_EQ(a.head.status, st.status) << st.code << " " << st.w38 << " " << st.id;
        if (st.status == 0 && st.code == kReqAllocStmt) {
            EXPECT_EQ(a.head.word40, st.word40);
        }
        if (st.status > 99) {
            EXPECT_EQ(originOf(a.err), "svsession");
            EXPECT_NE(std::memchr(a.err.text, 0, sizeof a.err.text), nullptr);
        }
    }
}

TEST(Requests, StatementIdsRunFrom1To32767) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    LoggedIn s(srv);
    // Requests go in batches of 512 before their replies are read, well within
    // what the sockets buffer.
    RSQL h = NewRSQL(kReqAllocStmt);
    h.id = s.c.sessionId;
    for (u32 first = 1; first <= 32767; first += 512) {
        const u32 last = std::min(first + 511, 32767u);
        for (u32 id = first; id <= last; id++) s.c.send(h);
        for (u32 id = first; id <= last; id++) {
            Answer a = s.c.recv();
            ASSERT_EQ(a.head.status, 0) << id;
            ASSERT_EQ(a.head.word40, id);
        }
    }
    EXPECT_EQ(s.c.call(kReqAllocStmt, 0, 0, s.c.sessionId).head.status, 6101);
    EXPECT_EQ(s.c.call(kReqFreeStmt, 1, 0, 100).head.status, 0);
    Answer a = s.c.call(kReqAllocStmt, 0, 0, s.c.sessionId);
    EXPECT_EQ(a.head.status, 0);
    EXPECT_EQ(a.head.word40, 100u);
}

TEST(Requests, LogoutFreesTheSessionsStatements) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    LoggedIn s(srv);
    for (int i = 0; i < 2; i++) s.c.call(kReqAllocStmt, 0, 0, s.c.sessionId);
    EXPECT_EQ(s.c.call(kReqLogout, 0, 0, s.c.sessionId + 1).head.status, 6149);
    Answer a = s.c.call(kReqLogout, 0, 1, s.c.sessionId);
    EXPECT_EQ(a.head.status, 0);
    EXPECT_TRUE(s.c.closedByServer());
    EXPECT_TRUE(contains(srv.log(), "logout mode 1: 2 statements freed")) << srv.log();
}

// ---------------------------------------------------------------------------
// Fault injection.

TEST(Faults, InjectedStatuses) {
    struct Case {
        const char* inject;
        i16 status;
        bool record;  // an error record follows
        bool closes;  // the server then ends the session
    } cases[] = {
        {"8:50", 50, false, false},
        {"8:150", 150, true, false},
        {"8:10001", 10001, true, false},
        {"8:20001", 20001, true, true},
    };
    for (const Case& k : cases) {
        QvServer srv({"--inject-status", k.inject});
        ASSERT_TRUE(srv.ok());
        LoggedIn s(srv);
        Answer a = s.c.call(kReqAllocStmt, 0, 0, s.c.sessionId);
        ASSERT_EQ(a.rc, kOk) << k.inject;
        EXPECT_EQ(a.head.status, k.status) << k.inject;
        if (k.record) {
            EXPECT_EQ(originOf(a.err), "svsession");
        } else {
            EXPECT_EQ(a.head.word40, 1u);  // a warning comes with the work done
        }
        if (k.closes) {
            EXPECT_TRUE(s.c.closedByServer()) << k.inject;
        } else {
            EXPECT_EQ(s.c.call(kReqLogout, 0, 0, s.c.sessionId).head.status, 0) << k.inject;
        }
    }
}

TEST(Faults, ClosedCutAndWrongLengthReplies) {
    struct Case {
        std::vector<std::string> args;
        u32 length;  // the length word of the reply to request 8; 0: no reply at all
        u32 bytes;   // the payload bytes that follow it
    } cases[] = {
        {{"--close-after", "1"}, 0, 0},
        {{"--cut-reply", "8:20"}, 52, 20},
        {{"--wrong-length", "8:1000"}, 1000, 52},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.args;
        args.insert(args.end(), {"--encryption", "plain"});
        QvServer srv(args);
        ASSERT_TRUE(srv.ok());
        LoggedIn s(srv);
        RSQL h = NewRSQL(kReqAllocStmt);
        h.id = s.c.sessionId;
        s.c.send(h);
        if (k.length != 0) {
            u32 len = 0;
            ASSERT_EQ(readn(s.c.net.sock, &len, 4), 4);
            EXPECT_EQ(len, k.length) << k.args[0];
            Bytes b(k.bytes);
            EXPECT_EQ(readn(s.c.net.sock, b.data(), k.bytes), k.bytes) << k.args[0];
        }
        EXPECT_TRUE(s.c.closedByServer()) << k.args[0];
    }
}

// ---------------------------------------------------------------------------
// Malformed requests: the session gets an error reply and ends; another
// session carries on and the server takes new ones.

Bytes headerBytes(const RSQL& h) {
    Bytes b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
}

// A message of payload bytes as written under DES or plain: the length word
// in host order (the servers of these tests speak it), padded to a block of
// its own under DES, then the payload.
Bytes framed(const Bytes& payload, bool des) {
    Bytes b = wordBytes(static_cast<u32>(payload.size()), false);
    if (des) b.resize(kDesBlock, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

TEST(BadRequests, EndTheirSessionAlone) {
    RSQL huge = NewRSQL(kReqExecDirect);
    for (u32& len : huge.itemLen) len = 0x01000000;
    Bytes extra = headerBytes(NewRSQL(kReqAllocStmt));
    extra.resize(52 + 10, 'x');
    Bytes garbage(52);
    for (std::size_t i = 0; i < garbage.size(); i++) garbage[i] = static_cast<u8>(i * 37 + 11);

    struct Case {
        const char* name;    // what is wrong
        Bytes payload;       // the message sent after the login
        const char* logged;  // the log's reason
    } cases[] = {
        {"bad magic", garbage, "bad magic word"},
        {"bytes after the items", extra, "bytes after the items"},
        {"items above the cap", headerBytes(huge), "items above the message cap"},
    };
    for (bool des : {false, true}) {
        QvServer srv({"--encryption", des ? "des" : "plain"});
        ASSERT_TRUE(srv.ok());
        LoggedIn other(srv);
        auto expectEnds = [&](const char* name, const Bytes& raw, const char* logged) {
            LoggedIn s(srv);
            s.c.writeRaw(raw);
            Answer a = s.c.recv();
            ASSERT_EQ(a.rc, kOk) << name;
            EXPECT_EQ(a.head.status, kNetInvRb) << name;
            EXPECT_EQ(originOf(a.err), "svsession") << name;
            EXPECT_TRUE(s.c.closedByServer()) << name;
            EXPECT_TRUE(contains(srv.log(), std::string("bad request: ") + logged)) << name;
            EXPECT_EQ(other.c.call(kReqAllocStmt, 0, 0, other.c.sessionId).head.status, 0) << name;
        };
        for (const Case& k : cases) expectEnds(k.name, framed(k.payload, des), k.logged);
        // A length word above the cap, with a few bytes behind it.
        Bytes above = wordBytes(0x7FFFFFFF, false);
        above.resize(64, 'z');
        expectEnds("message above the cap", above, "message above the cap");
        LoggedIn later(srv);
        EXPECT_EQ(later.c.call(kReqAllocStmt, 0, 0, later.c.sessionId).head.status, 0);
    }
}

TEST(BadRequests, UnframedGarbageAndMisplacedLogins) {
    QvServer srv({"--encryption", "plain"});
    ASSERT_TRUE(srv.ok());
    {
        LoggedIn s(srv);
        s.c.writeRaw(Bytes(64, 0xFF));  // a length word of 0xFFFFFFFF
        EXPECT_EQ(s.c.recv().head.status, kNetInvRb);
        EXPECT_TRUE(s.c.closedByServer());
    }
    {
        LoggedIn s(srv);
        s.c.sendLogin("test", "secret");
        EXPECT_EQ(s.c.recv().head.status, kNetInvRb);
        EXPECT_TRUE(s.c.closedByServer());
    }
    struct Case {
        const char* name;
        Bytes record;  // the connect record sent in place of a login's
        u16 declared;  // its length at 38
    } cases[] = {
        {"field past the record", {3, 'd', 'b', '1', 4, 't', 'e', 's'}, 8},
        {"bytes after the fields", {0, 4, 't', 'e', 's', 't', 0, 0, 9}, 9},
        {"length at 38 differs", {0, 4, 't', 'e', 's', 't', 6, 's', 'e', 'c', 'r', 'e', 't', 0}, 5},
    };
    for (const Case& k : cases) {
        Client c(srv.port());
        c.setUp();
        RSQL h = NewRSQL(kReqLogin);
        h.word38 = k.declared;
        c.send(h, {k.record});
        EXPECT_EQ(c.recv().head.status, kNetInvRb) << k.name;
        EXPECT_TRUE(c.closedByServer()) << k.name;
    }
    {
        Client c(srv.port());
        c.setUp();
        EXPECT_EQ(c.call(kReqAllocStmt).head.status, kNetInvRb);  // no login first
        EXPECT_TRUE(c.closedByServer());
    }
    LoggedIn still(srv);
    EXPECT_EQ(still.c.call(kReqAllocStmt, 0, 0, still.c.sessionId).head.status, 0);
}

TEST(Sessions, ManyAtOnceEachWithItsOwnState) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    constexpr int kSessions = 16;
    std::vector<u32> ids(kSessions, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; i++) {
        threads.emplace_back([&, i] {
            LoggedIn s(srv);
            ids[i] = s.c.sessionId;
            for (u32 want = 1; want <= 3; want++) {
                EXPECT_EQ(s.c.call(kReqAllocStmt, 0, 0, s.c.sessionId).head.word40, want);
            }
            EXPECT_EQ(s.c.call(kReqLogout, 0, 0, s.c.sessionId).head.status, 0);
        });
    }
    for (auto& t : threads) t.join();
    std::set<u32> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kSessions));
    EXPECT_EQ(distinct.count(0), 0u);
}

// ---------------------------------------------------------------------------
// The program: start-up checks, --help, SIGTERM.

// A qvserver started by hand, with its standard output and error.
struct Program {
    pid_t pid = -1;
    int out = -1;  // read ends of its standard output and error
    int err = -1;

    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), QV_SERVER_BIN);
        int o[2], e[2];
        if (pipe(o) != 0 || pipe(e) != 0) return;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // dies with the test
            dup2(o[1], 1);
            dup2(e[1], 2);
            for (int fd : {o[0], o[1], e[0], e[1]}) close(fd);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(o[1]);
        close(e[1]);
        out = o[0];
        err = e[0];
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
        if (err >= 0) close(err);
    }

    static std::string readAll(int fd, bool oneLine = false) {
        std::string s;
        char c;
        while (read(fd, &c, 1) == 1) {
            if (oneLine && c == '\n') break;
            s += c;
        }
        return s;
    }
    // Waits for the program to end; its exit status, or -1 when it did not exit.
    int wait() {
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

TEST(Program, RefusesToStart) {
    const qvtest::TempDir tmp("qvtest-start-");
    ASSERT_FALSE(tmp.path().empty());
    const std::string dir = tmp.path().string();
    const std::string db = dir + "/test.db";
    const std::string open = dir + "/open-accounts";
    std::ofstream(open) << "test:secret\n";
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--database", db, "--accounts", open}, "readable by others"},
        {{"--database", db}, "no account"},
        {{"--database", db, "--user", "t:s", "--listen", "0.0.0.0:0", "--close-after", "1"},
         "loopback"},
        {{"--database", dir, "--user", "t:s"}, "cannot open database"},
        {{"--database", db, "--user", "t:s", "--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const Case& k : cases) {
        Program p(k.args);
        std::string out = Program::readAll(p.out);
        std::string err = Program::readAll(p.err);
        EXPECT_EQ(p.wait(), 2) << k.message;
        EXPECT_EQ(out, "") << k.message;
        EXPECT_TRUE(contains(err, k.message)) << err;
        EXPECT_FALSE(contains(err, "secret")) << err;
    }
}

TEST(Program, HelpListsEveryOption) {
    Program p({"--help"});
    std::string out = Program::readAll(p.out);
    EXPECT_EQ(p.wait(), 0);
    for (const char* opt :
         {"--listen", "--database", "--accounts", "--user", "--encryption", "--server-mode",
          "--greeting", "--log", "--max-sessions", "--swap-byte-order", "--help", "--close-after",
          "--inject-status", "--cut-reply", "--wrong-length", "--stall"}) {
        EXPECT_TRUE(contains(out, opt)) << opt;
    }
}

TEST(Program, SigtermEndsTheServerAndItsSessions) {
    const qvtest::TempDir tmp("qvtest-term-");
    ASSERT_FALSE(tmp.path().empty());
    Program p({"--listen", "127.0.0.1:0", "--database", tmp.path().string() + "/test.db", "--user",
               "test:secret"});
    std::string line = Program::readAll(p.out, true);
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
    const int port = std::atoi(line.c_str() + line.rfind(':') + 1);
    Client c(port);
    c.setUp();
    ASSERT_EQ(c.login().head.status, 0);
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    EXPECT_TRUE(c.closedByServer());
}

// ---------------------------------------------------------------------------
// Message boundaries inside a request.

// Writes bytes as one message per piece, cut before each offset of cuts, with
// an empty message before every piece.
void sendInPieces(Client& c, const Bytes& bytes, const std::vector<std::size_t>& cuts, bool des) {
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (std::size_t to : ends) {
        c.writeRaw(framed({}, des));
        c.writeRaw(framed(Bytes(bytes.begin() + from, bytes.begin() + to), des));
        from = to;
    }
}

TEST(StreamRequests, HeaderAndItemsSplitAcrossMessages) {
    for (bool des : {false, true}) {
        SCOPED_TRACE(des ? "des" : "plain");
        QvServer srv({"--encryption", des ? "des" : "plain"});
        ASSERT_TRUE(srv.ok());
        LoggedIn s(srv);
        RSQL alloc = NewRSQL(kReqAllocStmt);
        alloc.id = s.c.sessionId;
        const Bytes header = headerBytes(alloc);

        // The header in two messages, then in 52.
        sendInPieces(s.c, header, {30}, des);
        Answer a = s.c.recv();
        ASSERT_EQ(a.rc, kOk);
        EXPECT_EQ(a.head.status, 0);
        EXPECT_EQ(a.head.word40, 1u);
        std::vector<std::size_t> bytewise;
        for (std::size_t i = 1; i < header.size(); i++) bytewise.push_back(i);
        sendInPieces(s.c, header, bytewise, des);
        a = s.c.recv();
        ASSERT_EQ(a.rc, kOk);
        EXPECT_EQ(a.head.status, 0);
        EXPECT_EQ(a.head.word40, 2u);

        // The text of option 1123 split inside the header and inside the item.
        RSQL set = NewRSQL(kReqSetConnOpt);
        set.word38 = 1123;
        set.word48 = 6;
        set.id = s.c.sessionId;
        set.itemLen[0] = 6;
        Bytes request = headerBytes(set);
        for (char ch : std::string("abcdef")) request.push_back(static_cast<u8>(ch));
        sendInPieces(s.c, request, {7, 55}, des);
        a = s.c.recv();
        ASSERT_EQ(a.rc, kOk);
        EXPECT_EQ(a.head.status, 0);
        a = s.c.call(kReqGetConnOpt, 1123, 0, s.c.sessionId);
        ASSERT_EQ(a.rc, kOk);
        ASSERT_EQ(a.head.status, 0);
        char text[80] = {};
        ASSERT_EQ(netExchange(&s.c.net,
                              [&]() -> DrvCode { return midRecv(&s.c.net, text, nullptr, 80); }),
                  kOk);
        EXPECT_STREQ(text, "abcdef");
        EXPECT_EQ(s.c.call(kReqLogout, 0, 0, s.c.sessionId).head.status, 0);
    }
}

// A stream that ends inside a request ends its session, with no reply; the
// other sessions carry on.
TEST(StreamRequests, StreamEndingInsideARequest) {
    QvServer srv({"--encryption", "plain"});
    ASSERT_TRUE(srv.ok());
    LoggedIn other(srv);
    Bytes shortHeader = headerBytes(NewRSQL(kReqAllocStmt));
    shortHeader.resize(30);
    RSQL item100 = NewRSQL(kReqAllocStmt);
    item100.itemLen[0] = 100;
    Bytes shortItem = headerBytes(item100);
    shortItem.resize(52 + 10, 'x');
    for (const Bytes& cut : {shortHeader, shortItem}) {
        LoggedIn s(srv);
        s.c.writeRaw(framed(cut, false));
        ASSERT_EQ(::shutdown(s.c.net.sock, SHUT_WR), 0);
        EXPECT_TRUE(s.c.closedByServer()) << cut.size();
        EXPECT_EQ(other.c.call(kReqAllocStmt, 0, 0, other.c.sessionId).head.status, 0);
    }
    EXPECT_TRUE(contains(srv.log(), "ended: closed by the client")) << srv.log();
}

}  // namespace
