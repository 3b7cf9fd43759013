// Tests of qvserver's option requests through a client that logs in with the
// transport's own session set-up and then speaks requests 14, 15, 17, 19 and
// 20 by hand: the exact bytes of every answer (reply header and data item) in
// both byte orders, the refusals with their error records, the malformed
// requests that end a session, and the fault options --refuse-option and
// --inject-error.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netconn.h"
#include "netcvt.h"
#include "netio.h"
#include "netrec.h"
#include "support/bytes.h"
#include "support/qvserver.h"

using namespace qv;
using qvtest::QvServer;

namespace {

using qvtest::Bytes;
using qvtest::bytesOf;
using qvtest::textBytes;

// A reply as it must come, in host order: the header words and the bytes of
// the item after it, with the item's converter into the server's order.
struct Want {
    i16 status = 0;
    u16 flags = 0;
    u32 w40 = 0, w44 = 0, w48 = 0;
    Bytes item;
    Converter cvt = nullptr;
};

// The payload of the reply message w stands for, in the server's order.
Bytes wireOf(const Want& w, bool swap) {
    RMSG1 h{};
    h.status = w.status;
    h.flags = w.flags;
    h.word40 = w.w40;
    h.word44 = w.w44;
    h.word48 = w.w48;
    if (swap) utCvtRMSG1(&h, sizeof h);
    Bytes out = bytesOf(h);
    Bytes item = w.item;
    if (swap && w.cvt != nullptr && !item.empty()) {
        EXPECT_EQ(w.cvt(item.data(), static_cast<u32>(item.size())), kOk);
    }
    out.insert(out.end(), item.begin(), item.end());
    return out;
}

// A reply as it came: its raw payload and, decoded into host order, its
// header and error record.
struct Got {
    Bytes raw;
    RMSG1 head{};
    RMSGERR err{};
    std::string origin() const {
        std::string_view s = WireText(err.origin, sizeof err.origin);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return std::string(s);
    }
};

// One logged-in session, spoken through the transport's set-up and by hand.
class Session {
  public:
    // Logs in as test/secret to srv (whose folder gets the configuration).
    explicit Session(const QvServer& srv) : net{} {
        netClear(&net);
        setenv("TAVRUNE", srv.writeConfig("DB1").c_str(), 1);
        i32 sid = 0;
        loggedIn = midConnect(&net, nullptr, "DB1", "test", "secret", &sid, 0, 5) == kOk;
        id = static_cast<u32>(sid);
    }
    ~Session() { netClear(&net); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sends h (item lengths filled in) with the items in host order, each
    // turned into the server's order by its converter, and reads the reply
    // message whole.
    Got call(RSQL h, const std::vector<Bytes>& items = {}, Converter cvt = nullptr) {
        for (std::size_t i = 0; i < items.size(); i++) {
            h.itemLen[i] = static_cast<u32>(items[i].size());
        }
        if (net.swap) utCvtRSQL(&h, sizeof h);
        EXPECT_EQ(midSend(&net, &h, nullptr, sizeof h), kOk);
        for (const Bytes& b : items) {
            EXPECT_EQ(midSend(&net, b.data(), cvt, static_cast<u32>(b.size())), kOk);
        }
        EXPECT_EQ(midCall(&net), kOk);
        Got g;
        u32 len = 0;
        if (readS(net.sock, &len, 4, net.encMode, net.decKeys) != 4) return g;
        if (net.swap) CvtL(&len);
        g.raw.resize(std::min<u32>(len, 1u << 20));
        const auto n = static_cast<u32>(g.raw.size());
        EXPECT_EQ(readS(net.sock, g.raw.data(), n, net.encMode, net.decKeys), i64{n});
        if (g.raw.size() >= sizeof g.head) {
            std::memcpy(&g.head, g.raw.data(), sizeof g.head);
            if (net.swap) utCvtRMSG1(&g.head, sizeof g.head);
        }
        if (g.head.status > 99 && g.raw.size() == sizeof g.head + sizeof g.err) {
            std::memcpy(&g.err, g.raw.data() + sizeof g.head, sizeof g.err);
            if (net.swap) utCvtRMSGERR(&g.err, sizeof g.err);
        }
        return g;
    }

    // True when the server closed the connection with nothing further sent.
    bool closedByServer() {
        u8 c;
        return ::recv(net.sock, &c, 1, 0) == 0;
    }

    NetCtx net;
    bool loggedIn = false;
    u32 id = 0;  // session id
};

RSQL request(u16 code, u16 w38, u32 id, u32 w48 = 0, u16 w40 = 0, u16 w42 = 0) {
    RSQL h = NewRSQL(code);
    h.word38 = w38;
    h.word40 = w40;
    h.word42 = w42;
    h.id = id;
    h.word48 = w48;
    return h;
}

// Expects g to be exactly the reply w.
void expectReply(const Got& g, const Want& w, bool swap) {
    EXPECT_EQ(g.raw, wireOf(w, swap)) << "status " << g.head.status << " w40 " << g.head.word40;
}

// Expects g to be the error reply status with its record from origin and
// detail words a and b.
void expectError(const Got& g, i16 status, const char* origin, u32 a, u32 b = 0) {
    ASSERT_EQ(g.raw.size(), sizeof(RMSG1) + sizeof(RMSGERR)) << status;
    EXPECT_EQ(g.head.status, status);
    EXPECT_EQ(g.head.flags, 0);
    EXPECT_EQ(g.origin(), origin);
    EXPECT_GT(g.err.line, 0u);
    EXPECT_EQ(g.err.detail[0], a) << status;
    EXPECT_EQ(g.err.detail[1], b) << status;
    EXPECT_NE(std::memchr(g.err.text, 0, sizeof g.err.text), nullptr);
}

class Options : public ::testing::TestWithParam<bool> {
  protected:
    // The arguments of a server in the parameter's byte order with more.
    std::vector<std::string> args(std::vector<std::string> more = {}) const {
        if (GetParam()) more.push_back("--swap-byte-order");
        return more;
    }
    // Starts srv_ with args(more) and logs s_ in to it.  True when both worked.
    bool open(std::vector<std::string> more = {}) {
        srv_ = std::make_unique<QvServer>(args(std::move(more)));
        if (!srv_->ok()) return false;
        s_ = std::make_unique<Session>(*srv_);
        return s_->loggedIn;
    }

    std::unique_ptr<QvServer> srv_;
    std::unique_ptr<Session> s_;  // logged in to srv_
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, Options, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Swapped" : "Host"; });

// ---------------------------------------------------------------------------
// Connection options.

TEST_P(Options, ConnectionOptionsAnswerTheConnectSequenceAndRoundTrip) {
    ASSERT_TRUE(open());
    Session& s = *s_;
    ASSERT_EQ(s.net.swap, GetParam() ? 1 : 0);

    Bytes text80(80, 0);
    Bytes hello = text80;
    std::memcpy(hello.data(), "hello", 5);
    const Bytes full(80, 'x');
    struct Step {
        const char* what;
        u16 code;   // 14 or 15
        u16 id;     // option
        u32 value;  // at 48
        u32 first;  // pairs: the first u32, split over 40 and 42
        Bytes item;
        i16 status;
        u32 w40, w44;
        Bytes answer;  // the item after the reply header
    } steps[] = {
        // The connect sequence as the driver sends it.
        {"formats", 15, 1405, 0, 0, {}, 0, 0x1C7B, 0, {}},
        {"formats back", 14, 1405, 0x1C7B, 0, {}, 0, 0, 0, {}},
        {"lock timeout", 14, 1107, 7, 0, {}, 0, 0, 0, {}},
        {"autocommit", 14, 102, 0, 0, {}, 0, 0, 0, {}},
        {"protocol level", 14, 1421, 2, 0, {}, 0, 0, 0, {}},
        {"cursor commit", 14, 1126, 1, 0, {}, 0, 0, 0, {}},
        {"isolation", 14, 108, 8, 0, {}, 0, 0, 0, {}},
        {"string size", 14, 1417, 100, 0, {}, 0, 0, 0, {}},
        {"file objects", 14, 1136, 1, 0, {}, 0, 0, 0, {}},
        {"strop", 14, 1420, 1, 0, {}, 0, 0, 0, {}},
        {"language code", 15, 1418, 0, 0, {}, 0, 0, 0, {}},
        // The values the driver re-maps: writable, case-insensitive, serializable.
        {"read-only", 15, 25, 0, 0, {}, 0, 0, 0, {}},
        {"identifier case", 15, 28, 0, 0, {}, 0, 1, 0, {}},
        {"isolation asked", 15, 108, 0, 0, {}, 0, 0, 0, {}},
        {"read uncommitted", 14, 108, 1, 0, {}, 0, 0, 0, {}},
        {"still serializable", 15, 108, 0, 0, {}, 0, 0, 0, {}},
        // Stored values come back.
        {"lock timeout back", 15, 1107, 0, 0, {}, 0, 7, 0, {}},
        {"string size back", 15, 1417, 0, 0, {}, 0, 100, 0, {}},
        {"strop back", 15, 1420, 0, 0, {}, 0, 1, 0, {}},
        {"no text yet", 15, 1123, 0, 0, {}, 0, 0, 0, text80},
        {"text", 14, 1123, 5, 0, textBytes("hello"), 0, 0, 0, {}},
        {"text back", 15, 1123, 0, 0, {}, 0, 0, 0, hello},
        {"80 bytes", 14, 1123, 80, 0, full, 0, 0, 0, {}},
        {"80 bytes back", 15, 1123, 0, 0, {}, 0, 0, 0, full},
        {"empty text", 14, 1123, 0, 0, {}, 0, 0, 0, {}},
        {"empty text back", 15, 1123, 0, 0, {}, 0, 0, 0, text80},
        {"pair 1124", 14, 1124, 0x9ABCDEF0, 0x12345678, {}, 0, 0, 0, {}},
        {"pair 1124 back", 15, 1124, 0, 0, {}, 0, 0x12345678, 0x9ABCDEF0, {}},
        {"pair 1130 apart", 15, 1130, 0, 0, {}, 0, 0, 0, {}},
        {"pair 1130", 14, 1130, 2, 1, {}, 0, 0, 0, {}},
        {"pair 1130 back", 15, 1130, 0, 0, {}, 0, 1, 2, {}},
        // The format ids are the nibbles of 1405.
        {"date output", 14, 1111, 3, 0, {}, 0, 0, 0, {}},
        {"date output back", 15, 1111, 0, 0, {}, 0, 3, 0, {}},
        {"time input", 15, 1112, 0, 0, {}, 0, 12, 0, {}},
        {"formats changed", 15, 1405, 0, 0, {}, 0, 0x1C3B, 0, {}},
        {"further ids kept", 14, 1405, 0x211C7B, 0, {}, 0, 0, 0, {}},
        {"further ids back", 15, 1405, 0, 0, {}, 0, 0x211C7B, 0, {}},
        {"ranges", 14, 1122, 100, 0, {}, 0, 0, 0, {}},
        {"range back", 15, 1122, 0, 0, {}, 0, 100, 0, {}},
        {"choice", 14, 1410, 12, 0, {}, 0, 0, 0, {}},
        {"no check", 14, 2002, 0xFFFFFFFF, 0, {}, 0, 0, 0, {}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        RSQL h = request(st.code, st.id, s.id, st.value, static_cast<u16>(st.first >> 16),
                         static_cast<u16>(st.first));
        std::vector<Bytes> items;
        if (!st.item.empty()) items.push_back(st.item);
        Want w;
        w.status = st.status;
        w.w40 = st.w40;
        w.w44 = st.w44;
        w.item = st.answer;
        expectReply(s.call(h, items), w, GetParam());
    }
    EXPECT_EQ(s.call(request(kReqLogout, 0, s.id)).head.status, 0);
}

TEST_P(Options, OptionBlocksAreReadInTheClientsByteOrder) {
    ASSERT_TRUE(open());
    Session& s = *s_;
    auto ropti = [](u16 autocommit) {
        ROPTI b{};
        b.word0 = 0x01020304;
        b.words[2] = autocommit;
        b.word76 = 0x0A0B0C0D;
        return bytesOf(b);
    };
    auto xid = [](u32 gtrid, u32 bqual) {
        XID x{};
        x.formatID = 0x11223344;
        x.gtridLength = gtrid;
        x.bqualLength = bqual;
        return bytesOf(x);
    };
    // Converted wrongly, an autocommit of 1 reads 256 and the XID lengths run
    // far past the data: both would be refused.
    expectReply(s.call(request(14, 1409, s.id, 0), {ropti(1)}, utCvtROPTI), Want{}, GetParam());
    expectReply(s.call(request(14, 1413, s.id, 140), {xid(64, 64)}, utCvtXID), Want{}, GetParam());
    expectReply(s.call(request(14, 1414, s.id, 140), {xid(0, 128)}, utCvtXID), Want{}, GetParam());
    expectError(s.call(request(14, 1409, s.id, 0), {ropti(2)}, utCvtROPTI), 5308, "svoption", 2,
                1409);
    expectError(s.call(request(14, 1413, s.id, 140), {xid(100, 100)}, utCvtXID), 5308, "svoption",
                100, 100);
}

TEST_P(Options, RefusalsChangeNothing) {
    ASSERT_TRUE(open());
    Session& s = *s_;
    struct Case {
        const char* what;
        u16 code;
        u16 id;
        u32 value;
        Bytes item;
        i16 status;
        u32 a, b;  // detail words of the error record
    } cases[] = {
        {"get-only", 14, 25, 0, {}, 5312, 25, 0},
        {"language code", 14, 1418, 1, {}, 5312, 1418, 0},
        {"set-only", 15, 1421, 0, {}, 5312, 1421, 0},
        {"local to the driver", 14, 1402, 1, {}, 5312, 1402, 0},
        {"local get", 15, 102, 0, {}, 5312, 102, 0},
        {"unknown", 14, 9999, 0, {}, 5312, 9999, 0},
        {"unknown get", 15, 0, 0, {}, 5312, 0, 0},
        {"autocommit 2", 14, 102, 2, {}, 5308, 2, 102},
        {"isolation 4", 14, 108, 4, {}, 5308, 4, 108},
        {"only 0", 14, 1121, 1, {}, 5308, 1, 1121},
        {"range", 14, 1122, 101, {}, 5308, 101, 1122},
        {"choice", 14, 1410, 5, {}, 5308, 5, 1410},
        {"date output 11", 14, 1111, 11, {}, 5308, 11, 1111},
        {"packed date output 11", 14, 1405, 0x1CBB, {}, 5308, 0x1CBB, 1405},
        {"protocol level 3", 14, 1421, 3, {}, 6104, 3, 1421},
        {"text of 81", 14, 1123, 81, Bytes(81, 'y'), 5308, 81, 1123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> items;
        if (!c.item.empty()) items.push_back(c.item);
        expectError(s.call(request(c.code, c.id, s.id, c.value), items), c.status, "svoption", c.a,
                    c.b);
    }
    // Nothing was stored.
    Want formats;
    formats.w40 = 0x1C7B;
    expectReply(s.call(request(15, 1405, s.id)), formats, GetParam());
    Want text;
    text.item = Bytes(80, 0);
    expectReply(s.call(request(15, 1123, s.id)), text, GetParam());
    Want range;
    expectReply(s.call(request(15, 1122, s.id)), range, GetParam());
    // Another session's id.
    expectError(s.call(request(15, 1405, s.id + 1)), 6149, "svsession", s.id + 1, s.id);
    EXPECT_EQ(s.call(request(kReqLogout, 0, s.id)).head.status, 0);
}

TEST(OptionRequests, ItemsThatDoNotFitTheOptionEndTheSession) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    struct Case {
        const char* what;
        u16 code;
        u16 id;
        u32 value;
        std::vector<Bytes> items;
    } cases[] = {
        {"text longer than announced", 14, 1123, 3, {textBytes("abcd")}},
        {"text without its item", 14, 1123, 3, {}},
        {"a value with an item", 14, 1107, 3, {textBytes("abc")}},
        {"a short ROPTI", 14, 1409, 0, {Bytes(83, 0)}},
        {"an XID announced short", 14, 1413, 139, {Bytes(140, 0)}},
        {"a get with an item", 15, 1405, 0, {Bytes(4, 0)}},
        {"a second item", 14, 1123, 1, {textBytes("a"), textBytes("b")}},
        {"diagnostics with an item", 17, 2, 0, {Bytes(1, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(srv);
        ASSERT_TRUE(s.loggedIn);
        Got g = s.call(request(c.code, c.id, s.id, c.value), c.items);
        EXPECT_EQ(g.head.status, kNetInvRb);
        EXPECT_TRUE(s.closedByServer());
    }
    Session still(srv);
    ASSERT_TRUE(still.loggedIn);
    EXPECT_EQ(still.call(request(15, 1405, still.id)).head.word40, 0x1C7Bu);
}

TEST_P(Options, RefuseOptionAnswersSetsWithTheGivenStatus) {
    ASSERT_TRUE(open({"--refuse-option", "1421:6104", "--refuse-option", "1417:50",
                      "--refuse-option", "1420:5308"}));
    Session& s = *s_;
    expectError(s.call(request(14, 1421, s.id, 2)), 6104, "svoption", 2, 1421);
    Want warned;
    warned.status = 50;
    expectReply(s.call(request(14, 1417, s.id, 9)), warned, GetParam());
    expectError(s.call(request(14, 1420, s.id, 1)), 5308, "svoption", 1, 1420);
    Want stored;  // the warned set took effect, the refused one did not
    stored.w40 = 9;
    expectReply(s.call(request(15, 1417, s.id)), stored, GetParam());
    expectReply(s.call(request(15, 1420, s.id)), Want{}, GetParam());
    expectReply(s.call(request(14, 1107, s.id, 3)), Want{}, GetParam());  // others as usual
    EXPECT_NE(srv_->log().find("fault: option 1421 answered with status 6104"), std::string::npos)
        << srv_->log();
}

// ---------------------------------------------------------------------------
// Further diagnostics.

// The ERRQ block of n further records of an error with status to request
// code, as the server makes them, with the source line line.
Bytes furtherRecords(i16 status, u16 code, u32 n, u32 line) {
    Bytes out;
    for (u32 k = 1; k <= n; k++) {
        ErrqRecord r{};
        r.code = status;
        r.row = static_cast<i16>(k);
        r.line = line;
        r.detail[0] = k;
        r.detail[1] = n;
        r.detail[2] = code;
        std::memcpy(r.origin, "svoption  \0\0", 12);
        std::snprintf(r.text, sizeof r.text, "further record %u of %u", k, n);
        Bytes b = bytesOf(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The source line in the first further record of a reply (read in the
// client's order).
u32 lineOf(const Got& g, bool swap) {
    if (g.raw.size() < sizeof(RMSG1) + sizeof(ErrqRecord)) return 0;
    ErrqRecord r;
    std::memcpy(&r, g.raw.data() + sizeof(RMSG1), sizeof r);
    if (swap) utCvtERRQ(&r, sizeof r);
    return r.line;
}

TEST_P(Options, InjectedErrorsLeaveFurtherRecordsForTheirHandleOnce) {
    ASSERT_TRUE(open({"--inject-error", "8:6101:3"}));
    Session& s = *s_;
    const bool swap = GetParam();
    auto diag = [&](u16 kind, u32 id) { return s.call(request(kReqDiagnostics, kind, id)); };
    auto records = [&](i16 status, u16 code, u32 n, const Got& g) {
        Want w;
        w.flags = kReplyDiagnostics;
        w.w40 = n;
        w.item = furtherRecords(status, code, n, lineOf(g, swap));
        w.cvt = utCvtERRQ;
        return w;
    };
    Want none;  // status 0, count 0, no flag and no block

    expectReply(diag(2, s.id), none, swap);
    expectError(s.call(request(kReqAllocStmt, 0, s.id)), 6101, "svsession", kReqAllocStmt);
    expectReply(diag(3, s.id), none, swap);  // a statement of the same number holds none
    Got g = diag(2, s.id);
    expectReply(g, records(6101, kReqAllocStmt, 3, g), swap);
    EXPECT_GT(lineOf(g, swap), 0u);
    expectReply(diag(2, s.id), none, swap);  // answered once

    // A later request on the connection drops what the connection holds.
    expectError(s.call(request(kReqAllocStmt, 0, s.id)), 6101, "svsession", kReqAllocStmt);
    expectReply(s.call(request(15, 1418, s.id)), none, swap);
    expectReply(diag(2, s.id), none, swap);

    // A statement's records stay while the connection works, and go with the
    // next request on the statement.
    QvServer other(args({"--inject-error", "9:6205:2"}));
    ASSERT_TRUE(other.ok());
    Session t(other);
    ASSERT_TRUE(t.loggedIn);
    ASSERT_EQ(t.call(request(kReqAllocStmt, 0, t.id)).head.word40, 1u);
    ASSERT_EQ(t.call(request(kReqAllocStmt, 0, t.id)).head.word40, 2u);
    expectError(t.call(request(kReqFreeStmt, 1, 1)), 6205, "svsession", kReqFreeStmt);
    expectReply(t.call(request(15, 1418, t.id)), none, swap);
    expectReply(t.call(request(kReqDiagnostics, 3, 2)), none, swap);
    g = t.call(request(kReqDiagnostics, 3, 1));
    expectReply(g, records(6205, kReqFreeStmt, 2, g), swap);
    expectError(t.call(request(kReqFreeStmt, 1, 1)), 6205, "svsession", kReqFreeStmt);
    expectReply(t.call(request(20, 1104, 1)), none, swap);
    expectReply(t.call(request(kReqDiagnostics, 3, 1)), none, swap);

    // Handle kinds other than 2 and 3, and another session's id.
    expectError(t.call(request(kReqDiagnostics, 4, 1)), 5312, "svoption", 4);
    expectError(t.call(request(kReqDiagnostics, 2, t.id + 1)), 6149, "svoption", t.id + 1, t.id);
}

// ---------------------------------------------------------------------------
// Statement options.

TEST_P(Options, StatementOptionsAnswerInTheLayoutOfEachGet) {
    ASSERT_TRUE(open());
    Session& s = *s_;
    const bool swap = GetParam();
    ASSERT_EQ(s.call(request(kReqAllocStmt, 0, s.id)).head.word40, 1u);
    auto set = [&](u16 id, u32 v, std::vector<Bytes> items = {}) {
        return s.call(request(19, id, 1, v), items);
    };
    auto get = [&](u16 id, u16 selector = 0) { return s.call(request(20, id, 1, 0, selector)); };
    Want none;

    // A fresh statement: no result, no row, no plan, no parameters, no text.
    expectReply(get(1101), none, swap);
    expectError(get(1102), 5333, "svoption", 1102);
    expectReply(get(1103), none, swap);
    expectReply(get(1104), none, swap);
    expectError(get(1105), 5114, "svoption", 1105);
    Want head;
    head.w44 = 28;
    head.item = Bytes(28, 0);
    head.cvt = utCvtParamPos;
    expectReply(get(1108), head, swap);
    expectReply(get(1110), none, swap);
    expectReply(get(1112, 5), none, swap);

    // The options the driver sets.
    expectReply(set(1104, 1), none, swap);
    Want on;
    on.w40 = 1;
    expectReply(get(1104), on, swap);
    expectError(set(1104, 2), 5308, "svoption", 2, 1104);
    expectReply(get(1104), on, swap);
    expectReply(set(1111, 1), none, swap);
    expectError(set(1111, 7), 5308, "svoption", 7, 1111);
    expectReply(set(2001, 4, {textBytes("AUTO")}), none, swap);
    expectReply(set(2001, 7, {textBytes("abcdefg")}), none, swap);
    Got g = set(2001, 8, {textBytes("abcdefgh")});
    expectError(g, 5355, "svoption", 8);
    EXPECT_STREQ(g.err.text, ": abcdefgh");

    // Refusals: options the driver answers itself, set-only and get-only
    // ones, statements that do not exist, and items that do not fit.
    struct Case {
        u16 code, id;
        u32 stmt;
        i16 status;
        u32 a;
    } cases[] = {
        {20, 1106, 1, 5312, 1106}, {20, 1109, 1, 5312, 1109}, {20, 1111, 1, 5312, 1111},
        {20, 2001, 1, 5312, 2001}, {19, 1101, 1, 5312, 1101}, {19, 1105, 1, 5312, 1105},
        {19, 9, 1, 5312, 9},       {20, 1104, 2, 6205, 2},    {19, 1104, 40000, 6205, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.id));
        expectError(s.call(request(c.code, c.id, c.stmt)), c.status, "svoption", c.a);
    }
    EXPECT_EQ(set(2001, 3, {textBytes("ab")}).head.status, kNetInvRb);
    EXPECT_TRUE(s.closedByServer());
}

TEST_P(Options, StatementOptionsAnswerFromWhatThePrepareLeft) {
    ASSERT_TRUE(open());
    Session& s = *s_;
    const bool swap = GetParam();
    for (u32 want : {1u, 2u}) {
        ASSERT_EQ(s.call(request(kReqAllocStmt, 0, s.id)).head.word40, want);
    }
    const std::string sql = "select ? , 'a?b', ?";
    auto prepare = [&](u32 stmt) {
        return s.call(request(kReqPrepare, static_cast<u16>(sql.size()), stmt), {textBytes(sql)});
    };
    auto get = [&](u16 id, u32 stmt) { return s.call(request(20, id, stmt)); };

    // Dump plan on: the plan's lines, as many as the prepare's plan value.
    ASSERT_EQ(s.call(request(19, 1104, 1, 1)).head.status, 0);
    Got p = prepare(1);
    ASSERT_EQ(p.head.status, 0) << p.origin() << " " << p.err.text << " " << p.err.detail[0];
    Got plan = get(1105, 1);
    ASSERT_EQ(plan.head.status, 0);
    const std::string text(plan.raw.begin() + sizeof(RMSG1), plan.raw.end());
    EXPECT_EQ(plan.head.word44, text.size());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), i64{p.head.word44});
    EXPECT_EQ(text.find('\0'), std::string::npos);

    // The text and its markers (the one in the literal does not count).
    Want positions;
    positions.w44 = 28 + 8;
    positions.item = Bytes(28, 0);
    for (u32 at : {7u, 18u}) {
        Bytes b = bytesOf(at);
        positions.item.insert(positions.item.end(), b.begin(), b.end());
    }
    positions.cvt = utCvtParamPos;
    expectReply(get(1108, 1), positions, swap);
    Want textBack;
    textBack.w44 = static_cast<u32>(sql.size());
    textBack.item = textBytes(sql);
    expectReply(get(1110, 1), textBack, swap);

    // Dump plan off: no plan.
    ASSERT_EQ(prepare(2).head.status, 0);
    expectError(get(1105, 2), 5114, "svoption", 1105);

    // A result open after an execute direct with rows.
    RSQL direct = request(kReqExecDirect, 8, 2, 0, 0, 8192);
    ASSERT_EQ(s.call(direct, {textBytes("select 1")}).head.status, 0);
    Want open;
    open.w40 = 1;
    expectReply(get(1101, 2), open, swap);
    expectReply(get(1101, 1), Want{}, swap);
}

// ---------------------------------------------------------------------------
// The fault options on the command line.

TEST(OptionFaults, BadValuesStopTheStartAndHelpNamesThem) {
    for (const char* bad : {"8:50:1", "8:6101", "8:6101:65536", "x:6101:1"}) {
        QvServer srv({"--inject-error", bad});
        EXPECT_FALSE(srv.ok()) << bad;
    }
    for (const char* bad : {"1421:0", "1421", "1421:40000"}) {
        QvServer srv({"--refuse-option", bad});
        EXPECT_FALSE(srv.ok()) << bad;
    }
    QvServer fine({"--inject-error", "0x11:150:0", "--refuse-option", "1421:6104"});
    EXPECT_TRUE(fine.ok());

    std::string help;
    if (FILE* f = popen(QV_SERVER_BIN " --help", "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) help.append(buf, n);
        EXPECT_EQ(pclose(f), 0);
    }
    EXPECT_NE(help.find("--inject-error CODE:S:N"), std::string::npos) << help;
    EXPECT_NE(help.find("--refuse-option ID:S"), std::string::npos) << help;
}

}  // namespace
