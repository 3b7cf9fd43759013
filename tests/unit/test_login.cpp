// Tests of the session set-up, login and logout: the session-key decoding, the
// connect record, the TCP connect against a refusing port, a silent listener
// and addresses that are none, and whole sessions against a scripted peer in a
// thread of the test (both byte orders, both encryption modes, bad greetings,
// a peer that stops early, refused logins and logouts).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "netconn.h"
#include "netdes.h"
#include "netio.h"
#include "netrec.h"
#include "support/files.h"
#include "support/peer.h"
#include "utconfig.h"

using namespace qv;

namespace {

using qvtest::Bytes;
using qvtest::ConfigDir;
using qvtest::CountPauses;
using qvtest::openFds;

// The key the scripted peer hands out (every byte below the modulus).
const u8 kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// A loopback TCP socket bound to a free port; listening with backlog when
// given one, else refusing every connect while it holds the port.
class Port {
  public:
    explicit Port(std::optional<int> backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        if (backlog) ::listen(fd_, *backlog);
    }
    ~Port() { ::close(fd_); }
    int fd() const { return fd_; }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The server's end of a scripted session: a net context on the accepted
// socket, speaking the opposite byte order when swap is set.
struct PeerSide {
    NetCtx net{};

    PeerSide(int fd, bool swap) {
        netClear(&net);
        net.sock = fd;
        net.swap = swap;
        net.encMode = 1;
        deskey(kKey, kDesEncrypt, net.encKeys);
        deskey(kKey, kDesDecrypt, net.decKeys);
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~PeerSide() { netClear(&net); }

    void raw(const void* p, size_t n) { ASSERT_EQ(writen(net.sock, p, static_cast<u32>(n)), n); }
    Bytes readRaw(size_t n) {
        Bytes b(n);
        EXPECT_EQ(readn(net.sock, b.data(), static_cast<u32>(n)), static_cast<i64>(n));
        return b;
    }
    // A u32 as this side writes it.
    u32 ours(u32 v) const { return net.swap ? __builtin_bswap32(v) : v; }

    void greet(u32 word) {
        u32 w = ours(word);
        raw(&w, 4);
    }
    void sendKey() {
        u8 enc[8];
        for (int i = 0; i < 8; i++) enc[i] = qvtest::keyPow(kKey[i], QV_KEY_PUBLIC);
        raw(enc, 8);
    }
    // Greeting, key and the client words (n bytes of them).
    Bytes setUp(size_t clientWordBytes = 4) {
        greet(u32{kProtocolVersion} << 16 | kGreetingLow);
        sendKey();
        return readRaw(clientWordBytes);
    }
    // A request header and its items; the first item goes to *item.
    RSQL request(Bytes* item = nullptr) {
        RSQL h{};
        EXPECT_EQ(midRecv(&net, &h, utCvtRSQL, sizeof h), kOk);
        for (int i = 0; i < 8 && h.itemLen[i] <= 4096; i++) {
            Bytes b(h.itemLen[i]);
            EXPECT_EQ(midRecv(&net, b.data(), nullptr, h.itemLen[i]), kOk);
            if (i == 0 && item != nullptr) *item = b;
        }
        return h;
    }
    void reply(i16 status, u32 w40 = 0, u32 w44 = 0, const RMSGERR* err = nullptr) {
        RMSG1 r{};
        r.status = status;
        r.word40 = w40;
        r.word44 = w44;
        midSend(&net, &r, utCvtRMSG1, sizeof r);
        if (err != nullptr) midSend(&net, err, utCvtRMSGERR, sizeof *err);
        ASSERT_EQ(midCall(&net), kOk);
    }
    // The three raw words after a login reply: the mode, then two words under it.
    void tail(u32 mode, u32 w1, u32 w2) {
        u32 words[3] = {ours(mode), ours(w1), ours(w2)};
        ASSERT_EQ(writeS(net.sock, &words[0], 4, net.encMode, net.encKeys), 4);
        net.encMode = static_cast<i32>(mode);
        ASSERT_EQ(writeS(net.sock, &words[1], 4, net.encMode, net.encKeys), 4);
        ASSERT_EQ(writeS(net.sock, &words[2], 4, net.encMode, net.encKeys), 4);
    }
};

// A scripted server: accepts one connection in a thread and runs the script
// on it; the connection is closed when the script ends.
class Peer {
  public:
    Peer(bool swap, std::function<void(PeerSide&)> script) : port_(8) {
        thread_ = std::thread([this, swap, script] {
            int fd = ::accept(port_.fd(), nullptr, nullptr);
            if (fd < 0) return;
            PeerSide side(fd, swap);
            script(side);
        });
    }
    ~Peer() { join(); }
    void join() {
        if (!thread_.joinable()) return;
        ::shutdown(port_.fd(), SHUT_RDWR);  // wakes an accept that nothing reaches
        thread_.join();
    }
    int port() const { return port_.port(); }

  private:
    Port port_;
    std::thread thread_;
};

// A client net context, cleared, and cleared again at the end.
struct Client : qvtest::NetClient {
    DrvCode connect(const char* dsn, i32 timeout = 3, u8 mode = 0) {
        return login(dsn, "test", "secret", mode, timeout);
    }
};

// ---------------------------------------------------------------------------

TEST(SessionKey, DrsaDecodesEveryByteBelowTheModulus) {
    for (u32 b = 0; b < QV_KEY_MODULUS; b += 8) {
        u8 plain[8], block[8];
        for (u32 i = 0; i < 8; i++) {
            plain[i] = static_cast<u8>(std::min<u32>(b + i, QV_KEY_MODULUS - 1));
            block[i] = qvtest::keyPow(plain[i], QV_KEY_PUBLIC);
        }
        Drsa(block, block);  // in place
        EXPECT_EQ(Bytes(block, block + 8), Bytes(plain, plain + 8)) << "from " << b;
    }
}

TEST(ConnectRecord, DataSourceNameSplitsAtTheFirstAtSign) {
    struct Case {
        const char* dsn;
        const char* db;
        const char* server;
    } cases[] = {{"db1@host2", "db1", "host2"}, {"db1", "db1", ""}, {"@host", "", "host"},
                 {"a@b@c", "a", "b@c"},         {"db@", "db", ""},  {"", "", ""}};
    for (const Case& c : cases) {
        std::string_view db, server;
        utDecodeDBSV(c.dsn, &db, &server);
        EXPECT_EQ(db, c.db) << c.dsn;
        EXPECT_EQ(server, c.server) << c.dsn;
    }
}

TEST(ConnectRecord, FieldsAreLengthPrefixed) {
    u8 out[kConnectRecordMax];
    u16 len = 0;
    ASSERT_EQ(utEncodeDB("db1", "test", "secret", "box", out, &len), kOk);
    const char want[] = "\3db1\4test\6secret\3box";
    ASSERT_EQ(len, sizeof want - 1);
    EXPECT_EQ(std::memcmp(out, want, len), 0);

    // Absent fields have length 0; a machine without a name is "anonymous".
    ASSERT_EQ(utEncodeDB("db1", "", "", "", out, &len), kOk);
    const char anon[] = "\3db1\0\0\11anonymous";
    ASSERT_EQ(len, sizeof anon - 1);
    EXPECT_EQ(std::memcmp(out, anon, len), 0);

    // 255 bytes fit a field; 256 do not.
    std::string fits(255, 'u'), over(256, 'x');
    ASSERT_EQ(utEncodeDB(fits, fits, fits, over, out, &len), kOk);
    EXPECT_EQ(len, 4 * 256);
    EXPECT_EQ(utEncodeDB(over, "u", "p", "h", out, &len), kExceedMaxDbname);
    EXPECT_EQ(utEncodeDB("d", over, "p", "h", out, &len), kExceedMaxUsrname);
    EXPECT_EQ(utEncodeDB("d", "u", over, "h", out, &len), kExceedMaxPwd);
}

// ---------------------------------------------------------------------------

TEST(Connect, RefusingPortIsTriedTimeoutPlusOneTimes) {
    struct Case {
        i32 timeout;
        int attempts;
    } cases[] = {{3, 4}, {0, 6}, {1, 2}};
    ConfigDir cfg;
    Port refusing(std::nullopt);
    cfg.server("LOGIN_REFUSE", refusing.port());
    for (const Case& c : cases) {
        CountPauses pauses;
        Client cl;
        int fds = openFds();
        EXPECT_EQ(cl.connect("login_refuse", c.timeout), kCantConSrv) << c.timeout;
        EXPECT_EQ(pauses.attempts(), c.attempts) << c.timeout;
        EXPECT_EQ(cl.net.errCode, kCantConSrv);
        EXPECT_EQ(cl.net.details[0], static_cast<u32>(ECONNREFUSED));
        EXPECT_STREQ(cl.net.origin, "net/src/netconn");
        EXPECT_EQ(cl.net.connTried, 1);
        cl.expectClosed();
        EXPECT_EQ(openFds(), fds);
    }
}

TEST(Connect, SilentListenerTimesOut) {
    // A listener whose accept queue is full drops further connection requests
    // unanswered, as a silent host does.
    ConfigDir cfg;
    Port full(0);
    cfg.server("LOGIN_SILENT", full.port());
    std::vector<int> fillers;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<u16>(full.port()));
    for (int i = 0; i < 3; i++) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(s);
    }
    pollfd first{fillers[0], POLLOUT, 0};
    ASSERT_EQ(::poll(&first, 1, 10000), 1);  // the first one fills the queue

    CountPauses pauses;
    Client cl;
    EXPECT_EQ(cl.connect("login_silent", 1), kConTimeout);
    EXPECT_EQ(pauses.attempts(), 1);
    EXPECT_EQ(cl.net.details[0], static_cast<u32>(ETIMEDOUT));
    cl.expectClosed();
    for (int s : fillers) ::close(s);
}

TEST(Connect, AddressThatLooksDottedButIsNone) {
    ConfigDir cfg;
    for (const char* addr : {"12345", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.example", "10.0.0.x"}) {
        cfg.write(std::string("[LOGIN_ADDR]\nDB_SVADR=") + addr + "\nDB_PTNUM=1\n");
        CountPauses pauses;
        Client cl;
        EXPECT_EQ(connectTCP(&cl.net, "login_addr", 0), kHnmNotFnd) << addr;
        EXPECT_EQ(cl.net.errCode, kHnmNotFnd) << addr;
        EXPECT_EQ(pauses.waits(), 0) << addr;
        EXPECT_EQ(cl.net.sock, -1);
    }
}

TEST(Connect, SectionAndServerAddressLookups) {
    ConfigDir cfg;
    Port refusing(std::nullopt);
    cfg.write("[LOGIN_NOADDR]\nDB_PTNUM=" + std::to_string(refusing.port()) + "\n");
    CountPauses pauses;

    // No section: 8007, unless the connect mode is the internal user's (a
    // connect attempted before then answers the failed address lookup at once).
    Client none;
    EXPECT_EQ(none.connect("login_nosuch"), kCfgNoSec);
    EXPECT_EQ(none.net.connTried, 0);
    none.net.connTried = 1;
    EXPECT_EQ(none.connect("login_nosuch", 1, kConnectInternal), kNoDefCfg);
    EXPECT_EQ(pauses.waits(), 0);

    // Without DB_SVADR the first connect goes to this machine and, when it
    // fails, answers 8002; the next one answers 8002 without trying.
    Client cl;
    EXPECT_EQ(cl.connect("login_noaddr", 1), kNoDefCfg);
    EXPECT_NE(cl.net.errCode, kNoDefCfg);  // the transport's code stays
    cl.expectClosed();
    pauses.reset();
    i16 before = cl.net.errCode;
    EXPECT_EQ(cl.connect("login_noaddr", 1), kNoDefCfg);
    EXPECT_EQ(pauses.waits(), 0);
    EXPECT_EQ(cl.net.errCode, before);
}

// ---------------------------------------------------------------------------

struct Mode {
    bool swap;  // the peer speaks the opposite byte order
    u32 enc;    // encryption mode chosen after login
};

class Login : public ::testing::TestWithParam<Mode> {};

INSTANTIATE_TEST_SUITE_P(Orders, Login,
                         ::testing::Values(Mode{false, 0}, Mode{false, 1}, Mode{true, 0},
                                           Mode{true, 7}),
                         [](const auto& info) {
                             return std::string(info.param.swap ? "Swapped" : "Same") +
                                    (info.param.enc ? "Des" : "Plain");
                         });

TEST_P(Login, SessionInAndOut) {
    const Mode m = GetParam();
    ConfigDir cfg;
    Peer peer(m.swap, [&](PeerSide& s) {
        EXPECT_EQ(s.setUp(), (Bytes{0x01, 0x2C, 0x00, 0x07}));
        Bytes record;
        RSQL h = s.request(&record);
        EXPECT_EQ(h.magic, kRsqlMagic);
        EXPECT_EQ(h.code, kReqLogin);
        EXPECT_EQ(h.itemLen[0], record.size());
        EXPECT_EQ(h.itemLen[1], 0u);
        EXPECT_EQ(h.word38, record.size());
        EXPECT_EQ(h.word40, 1);
        EXPECT_EQ(h.word42, 0);
        EXPECT_EQ(h.id, 0u);
        EXPECT_EQ(h.word48, kProtocolVersion);
        const char head[] = "\7LoginDb\4test\6secret";
        ASSERT_GT(record.size(), sizeof head);
        EXPECT_EQ(std::memcmp(record.data(), head, sizeof head - 1), 0);
        u8 hostLen = record[sizeof head - 1];
        EXPECT_GE(hostLen, 1);
        EXPECT_LE(hostLen, kHostFieldSize - 1);
        EXPECT_EQ(record.size(), sizeof head + hostLen);
        s.reply(0, 7, 1);
        s.tail(m.enc, 0x11223344, 0x55667788);

        h = s.request();
        EXPECT_EQ(h.code, kReqLogout);
        EXPECT_EQ(h.word40, 2);
        EXPECT_EQ(h.id, 7u);
        s.reply(0);
    });
    cfg.server("LOGINDB@HOST2", peer.port());
    Client cl;
    ASSERT_EQ(midConnect(&cl.net, nullptr, "LoginDb@host2", "test", "secret", &cl.sid, 1, 3), kOk);
    EXPECT_EQ(cl.sid, 7);
    EXPECT_EQ(cl.net.errLine, 7);
    EXPECT_EQ(cl.net.details[0], 1u);
    EXPECT_EQ(cl.net.swap, m.swap ? 1 : 0);
    EXPECT_EQ(cl.net.encMode, static_cast<i32>(m.enc));
    EXPECT_EQ(cl.net.svWords[0], 0x11223344u);
    EXPECT_EQ(cl.net.svWords[1], 0x55667788u);
    EXPECT_EQ(cl.net.probePort, htons(kProbePort));
    EXPECT_EQ(cl.net.sendErr, 0);
    EXPECT_EQ(cl.net.bufSize, static_cast<i32>(kNetBufSize));
    struct sigaction pipe {};
    sigaction(SIGPIPE, nullptr, &pipe);
    EXPECT_EQ(pipe.sa_handler, SIG_IGN);

    EXPECT_EQ(midDisConn(&cl.net, cl.sid, 2), kOk);
    cl.expectClosed();
}

TEST(LoginWords, ClientWordZeroIsSentAlone) {
    ConfigDir cfg;
    Peer peer(false, [](PeerSide& s) {
        EXPECT_EQ(s.setUp(2), (Bytes{0, 0}));
        s.request(nullptr);
        s.reply(0, 1, 0);
        s.tail(0, 0, 0);
    });
    cfg.server("LOGIN_W0", peer.port(), "DB_DTCLT=0\n");
    Client cl;
    ASSERT_EQ(cl.connect("login_w0"), kOk);
    EXPECT_EQ(cl.net.probePort, 0);
}

// A set-up or login that stops early: the code, its details, and neither a
// socket nor a buffer left.
TEST(LoginFailures, EachLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(PeerSide&)> script;
        DrvCode code;
        std::optional<u32> detail0, detail1;
        i32 sid = 5;  // 0 after a failed receive of the login's reply or tail
    } cases[] = {
        {"old version", [](PeerSide& s) { s.greet(0x02000001); }, kVerNotComp, 0x300, 0x200},
        {"swapped old version",
         [](PeerSide& s) {
             u8 g[4] = {0x02, 0x00, 0x00, 0x01};
             s.raw(g, 4);
         },
         kVerNotComp, 0x300, 0x200},
        {"cannot fork", [](PeerSide& s) { s.greet(0); }, kCantFkSrv, {}, {}},
        {"short greeting", [](PeerSide& s) { s.raw("\1\0", 2); }, kCantRdSrv, 2u, {}},
        {"short key",
         [](PeerSide& s) {
             s.greet(0x03000001);
             s.raw("\1\2\3\4\5", 5);
         },
         kCantRdSrv,
         5u,
         {}},
        {"no tail",
         [](PeerSide& s) {
             s.setUp();
             s.request(nullptr);
             s.reply(0, 9, 0);
         },
         kCantRdSrv,
         0u,
         {},
         0},
        {"no reply",
         [](PeerSide& s) {
             s.setUp();
             s.request(nullptr);
         },
         kCantRdSrv,
         {},
         {},
         0},
        {"status below 0",
         [](PeerSide& s) {
             s.setUp();
             s.request(nullptr);
             s.reply(-1, 9, 0);
         },
         kNetInvRb, 0xFFFFu, 0u, 0},
    };
    ConfigDir cfg;
    for (const Case& c : cases) {
        int fds = openFds();
        Client cl;
        {
            Peer peer(false, c.script);
            cfg.server("LOGIN_FAIL", peer.port());
            cl.sid = 5;
            EXPECT_EQ(cl.connect("login_fail"), c.code) << c.name;
        }
        EXPECT_EQ(cl.net.errCode, c.code) << c.name;
        if (c.detail0) {
            EXPECT_EQ(cl.net.details[0], *c.detail0) << c.name;
        }
        if (c.detail1) {
            EXPECT_EQ(cl.net.details[1], *c.detail1) << c.name;
        }
        EXPECT_EQ(cl.sid, c.sid) << c.name;
        cl.expectClosed();
        EXPECT_EQ(openFds(), fds) << c.name;
    }
}

// An error record as a peer may send it: origin and text filling their fields.
RMSGERR errorRecord(const char* origin, char textFill) {
    RMSGERR e{};
    e.line = 321;
    e.detail[0] = 1;
    e.detail[1] = 2;
    e.detail[2] = 3;
    std::memset(e.origin, ' ', sizeof e.origin);
    std::memcpy(e.origin, origin, std::min(std::strlen(origin), sizeof e.origin));
    std::memset(e.text, textFill, sizeof e.text);
    return e;
}

TEST(LoginRefused, ServerErrorIsKeptTerminatedAndNothingStays) {
    struct Case {
        const char* origin;  // as sent, blank-padded to 12
        const char* kept;    // as the net context holds it
    } cases[] = {{"srvauth", "srvauth"}, {"ORIGINNAME12", "ORIGINNAME12"}};
    ConfigDir cfg;
    for (const Case& c : cases) {
        RMSGERR e = errorRecord(c.origin, 'x');
        int fds = openFds();
        Client cl;
        {
            Peer peer(true, [&](PeerSide& s) {
                s.setUp();
                s.request(nullptr);
                s.reply(10001, 0, 0, &e);
            });
            cfg.server("LOGIN_REFUSED", peer.port());
            EXPECT_EQ(cl.connect("login_refused"), 10001);
        }
        EXPECT_EQ(cl.net.errCode, 10001);
        EXPECT_EQ(cl.net.errLine, 321);
        EXPECT_EQ(cl.net.details[0], 1u);
        EXPECT_EQ(cl.net.details[1], 2u);
        EXPECT_EQ(cl.net.details[2], 3u);
        EXPECT_STREQ(cl.net.origin, c.kept);
        EXPECT_EQ(std::string(cl.net.text), std::string(79, 'x'));
        cl.expectClosed();
        EXPECT_EQ(openFds(), fds);
    }
}

TEST(LoginRefused, RefusedLogoutKeepsTheSession) {
    ConfigDir cfg;
    RMSGERR e = errorRecord("srvlogout", 0);
    std::memcpy(e.text, "busy", 5);
    Peer peer(false, [&](PeerSide& s) {
        s.setUp();
        s.request(nullptr);
        s.reply(0, 3, 0);
        s.tail(1, 0, 0);
        s.request();
        s.reply(10002, 0, 0, &e);
        s.request();
        s.reply(0);
    });
    cfg.server("LOGIN_LOGOUT", peer.port());
    Client cl;
    ASSERT_EQ(cl.connect("login_logout"), kOk);
    EXPECT_EQ(midDisConn(&cl.net, cl.sid, 0), 10002);
    EXPECT_EQ(cl.net.errCode, 10002);
    EXPECT_STREQ(cl.net.origin, "srvlogout");
    EXPECT_STREQ(cl.net.text, "busy");
    EXPECT_GT(cl.net.sock, 0);
    EXPECT_NE(cl.net.buf, nullptr);
    EXPECT_EQ(midDisConn(&cl.net, cl.sid, 0), kOk);
    cl.expectClosed();
}

}  // namespace
