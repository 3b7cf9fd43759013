// rawclient.h - a qvserver client that speaks the protocol by hand with the
// transport's own pieces, for the tests of the server's requests: the login,
// requests with their items, replies read whole with every block in host
// order, the rows of a row block, and parameter-set tables built by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netcvt.h"
#include "netdes.h"
#include "netio.h"
#include "netrec.h"
#include "support/bytes.h"
#include "support/qvserver.h"
#include "utdec.h"

namespace qvtest {

using namespace qv;

constexpr u32 kNone = 0xFFFFFFFF;  // rows affected of queries and DDL; no plan
constexpr u16 kRoom = 0x2000;      // the room the client offers

// One value of a row as the block holds it.
struct Value {
    u8 cls;       // value class
    Bytes bytes;  // its bytes, in host order
};
using Row = std::vector<Value>;

// A reply as the client reads it, every block in host order.
struct Answer {
    DrvCode rc = -1;  // 0, or the transport's code
    RMSG1 head{};
    RMSGERR err{};
    Bytes desc;  // description block (flag 0x1)
    Bytes rows;  // row block (flag 0x2): head, then the data part
    i16 status() const { return head.status; }
    std::string text() const { return std::string(WireText(err.text, sizeof err.text)); }
};

// The rows of a kind-6 row block in host order, checked on the way.
inline std::vector<Row> rowsOf(const Bytes& b) {
    std::vector<Row> out;
    EXPECT_GE(b.size(), 8u);
    if (b.size() < 8) return out;
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes(b.begin() + 4, b.begin() + 8));
    if (CheckPfhData(b.data() + 4, static_cast<u32>(b.size() - 4)) != kOk) {
        ADD_FAILURE() << "the row block does not check";
        return out;
    }
    const u32 columns = b[1];
    u32 at = 8;
    for (u32 r = 0; r < DecodeU16(b.data() + 2); r++) {
        Row row;
        u32 prev = 2 * columns;
        for (u32 c = 0; c < columns; c++) {
            const u16 w = DecodeU16(b.data() + at + 2 * c);
            row.push_back(
                {OffsetClass(w), Bytes(b.begin() + at + prev, b.begin() + at + OffsetEnd(w))});
            prev = OffsetEnd(w);
        }
        at += prev + prev % 2;
        out.push_back(row);
    }
    EXPECT_EQ(at, b.size());
    return out;
}

// The bytes of one value of a reply's row block; empty (and a failure) when
// the block has no such value.
inline Bytes cell(const Answer& a, std::size_t row = 0, std::size_t col = 0) {
    const std::vector<Row> rows = rowsOf(a.rows);
    if (row < rows.size() && col < rows[row].size()) return rows[row][col].bytes;
    ADD_FAILURE() << "no value " << row << ", " << col;
    return {};
}

// A packed decimal of the text with frac fraction digits.
inline Bytes decimal(const char* digits, int frac, int p, int s) {
    u8 d[kDecBufSize];
    EXPECT_EQ(DecFromAsc(digits, static_cast<int>(std::strlen(digits)), frac, d, p, s), 0);
    return Bytes(d, d + DecTypeLen(d));
}

// A parameter-set table of one set, the values given as {code, bytes}.
inline Bytes paramTable(const std::vector<std::pair<u16, Bytes>>& values) {
    const u32 n = static_cast<u32>(values.size());
    Bytes prm((n + 1) * kPrmEntrySize);
    EncodeU32(prm.data() + 4, (n + 1) * kPrmEntrySize);
    for (u32 k = 0; k < n; k++) {
        prm.insert(prm.end(), values[k].second.begin(), values[k].second.end());
        EncodeU16(prm.data() + (k + 1) * kPrmEntrySize, values[k].first);
        EncodeU32(prm.data() + (k + 1) * kPrmEntrySize + 4, static_cast<u32>(prm.size()));
    }
    const u32 head = kPrmTableHead + kPrmTableEntryHead;
    Bytes t((head + prm.size() + 3) / 4 * 4);
    EncodeU32(t.data(), 1);
    EncodeU32(t.data() + kPrmTableHead, (n + 1) * kPrmEntrySize);
    EncodeU32(t.data() + kPrmTableHead + 4, static_cast<u32>(prm.size()) - (n + 1) * kPrmEntrySize);
    std::memcpy(t.data() + head, prm.data(), prm.size());
    return t;
}

// One logged-in connection, spoken by hand.
class Client {
  public:
    explicit Client(const QvServer& srv) : net{} {
        net.sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<u16>(srv.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ::connect(net.sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && login();
    }
    ~Client() { netClear(&net); }

    // Sends h with the items and reads the reply whole.
    Answer call(RSQL h, const std::vector<std::pair<Bytes, NetCvt>>& items = {}) {
        for (std::size_t i = 0; i < items.size(); i++)
            h.itemLen[i] = static_cast<u32>(items[i].first.size());
        midSend(&net, &h, utCvtRSQL, sizeof h);
        for (const auto& [b, cvt] : items) midSend(&net, b.data(), cvt, static_cast<u32>(b.size()));
        Answer a;
        if (midCall(&net) != kOk) return a;
        a.rc = netExchange(&net, [&]() -> DrvCode {
            midRecv(&net, &a.head, utCvtRMSG1, sizeof a.head);
            if (a.head.status > 99) {
                midRecv(&net, &a.err, utCvtRMSGERR, sizeof a.err);
                return kOk;
            }
            if (a.head.flags & kReplyDescription) {
                a.desc.resize(a.head.word40);
                midRecv(&net, a.desc.data(), utCvtDES, a.head.word40);
            }
            if (a.head.flags & kReplyRows) {
                a.rows.resize(a.head.word44);
                midRecv(&net, a.rows.data(), utCvtPFH_HDR, kPfhHeadSize);
                midRecv(&net, a.rows.data() + 4, utCvtPFH_DATA, a.head.word44 - kPfhHeadSize);
            }
            return kOk;
        });
        return a;
    }

    u16 alloc() {
        RSQL h = NewRSQL(kReqAllocStmt);
        h.id = sessionId;
        return static_cast<u16>(call(h).head.word40);
    }
    Answer text(u16 code, u16 stmt, const std::string& sql, u16 room = kRoom) {
        RSQL h = NewRSQL(code);
        h.word38 = static_cast<u16>(sql.size());
        if (code == kReqExecDirect) h.word42 = room;
        h.id = stmt;
        return call(h, {{textBytes(sql), nullptr}});
    }
    Answer prepare(u16 stmt, const std::string& sql) { return text(kReqPrepare, stmt, sql); }
    Answer direct(u16 stmt, const std::string& sql, u16 room = kRoom) {
        return text(kReqExecDirect, stmt, sql, room);
    }
    Answer execute(u16 stmt, const Bytes& table = {}, u16 room = kRoom) {
        RSQL h = NewRSQL(kReqExecute);
        h.word40 = room;
        h.word42 = 0xFFFF;
        h.id = stmt;
        h.word48 = static_cast<u32>(table.size());
        if (table.empty()) return call(h);
        return call(h, {{table, utCvtPRMBUFTBL}});
    }
    Answer fetch(u16 stmt, u16 code = kReqFetch, u16 dir = 0, i32 offset = 0, u32 room = 8192) {
        RSQL h = NewRSQL(code);
        h.word38 = static_cast<u16>(room >> 16);
        h.word40 = static_cast<u16>(room);
        h.word42 = dir;
        h.id = stmt;
        h.word48 = static_cast<u32>(offset);
        return call(h);
    }
    Answer session(u16 code, u16 w38 = 0, u32 w48 = 0) {
        RSQL h = NewRSQL(code);
        h.word38 = w38;
        h.id = sessionId;
        h.word48 = w48;
        return call(h);
    }
    // Runs sql on a statement of its own and returns the reply.
    Answer run(const std::string& sql) { return direct(alloc(), sql); }

    NetCtx net;
    bool ok = false;
    u32 sessionId = 0;

  private:
    bool login() {
        u8 g[4];
        u8 coded[8];
        u8 key[8];
        if (readn(net.sock, g, 4) != 4 || readn(net.sock, coded, 8) != 8) return false;
        u32 word;
        std::memcpy(&word, g, 4);
        net.swap = (word & 0xFFFF) == 1 ? 0 : 1;
        for (int i = 0; i < 8; i++) key[i] = keyPow(coded[i], QV_KEY_PRIVATE);
        deskey(key, kDesEncrypt, net.encKeys);
        deskey(key, kDesDecrypt, net.decKeys);
        u16 words[2] = {htons(300), htons(7)};
        if (writen(net.sock, words, 4) != 4) return false;
        net.encMode = 1;
        Bytes rec;
        for (std::string f : {"db", "test", "secret", "host"}) {
            rec.push_back(static_cast<u8>(f.size()));
            rec.insert(rec.end(), f.begin(), f.end());
        }
        RSQL h = NewRSQL(kReqLogin);
        h.word38 = static_cast<u16>(rec.size());
        h.word48 = 0x300;
        if (call(h, {{rec, nullptr}}).status() != 0) return false;
        u32 w[3];
        for (int i = 0; i < 3; i++) {
            if (readS(net.sock, &w[i], 4, net.encMode, net.decKeys) != 4) return false;
            if (net.swap) CvtL(&w[i]);
            if (i == 0) net.encMode = static_cast<i32>(w[0]);
        }
        sessionId = w[2];
        return true;
    }
};

}  // namespace qvtest
