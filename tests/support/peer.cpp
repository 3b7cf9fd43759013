// peer.cpp - the scripted server end of a client session (see peer.h).
#include "support/peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "netio.h"

using namespace qv;

namespace qvtest {

// Plays the server's side of a client session over a socketpair, so that driver code meets
// scripted replies without a server. One end goes into the DCB's net context; the other is worked
// by NetPeer, through a net context and record converters, or by RawPeer, which builds
// length-prefixed frames by hand. NetClient and CountPauses serve tests of the connect path
// instead.
int attachSocket(Dcb* d, bool swap) {
    int fds[2];
    const int rc = ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return -1;
    d->netCtx.sock = fds[0];
    d->netCtx.swap = swap;
    d->netCtx.encMode = 0;
    EXPECT_EQ(midAlloc(&d->netCtx, kNetBufSize), kOk);
    return fds[1];
}

RMSG1 head(i16 status, u16 flags, u32 w40, u32 w44, u32 w48) {
    RMSG1 h{};
    h.status = status;
    h.flags = flags;
    h.word40 = w40;
    h.word44 = w44;
    h.word48 = w48;
    return h;
}

std::vector<Piece> rowPieces(const Bytes& block) {
    // Bytes 2 and 3 count the rows, low byte first, and each OID takes 8 bytes. A block of a kind
    // with OIDs whose bytes 2 and 3 are 3 and 0 has 24 OID bytes, so its data part starts at
    // offset 28. The block must hold at least its four head bytes.
    const u32 oidBytes = PfhHasOids(block[0]) ? 8u * (block[2] | block[3] << 8) : 0;
    std::vector<Piece> v = {{Bytes(block.begin(), block.begin() + 4), utCvtPFH_HDR}};
    if (oidBytes) v.push_back({Bytes(block.begin() + 4, block.begin() + 4 + oidBytes), nullptr});
    if (block.size() > 4 + oidBytes) {
        v.push_back({Bytes(block.begin() + 4 + oidBytes, block.end()), utCvtPFH_DATA_Out});
    }
    return v;
}

NetPeer::NetPeer(int fd, bool swap, int timeoutSeconds) {
    netClear(&net_);
    net_.sock = fd;
    net_.swap = swap;
    // The receive limit turns a request that never comes into a failed read instead of a hung
    // test; 0 would mean no limit.
    timeval limit{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(midAlloc(&net_, kNetBufSize), kOk);
}

NetPeer::~NetPeer() {
    netClear(&net_);
}

void NetPeer::send(RMSG1 h, const std::vector<Piece>& pieces, const char* errText) {
    midSend(&net_, &h, utCvtRMSG1, sizeof h);
    if (h.status > 99) {
        RMSGERR e{};
        e.line = 77;
        std::memcpy(e.origin, "svtest      ", 12);
        // Copying at most one byte less than the field leaves the zeroed last byte as terminator,
        // so a long errText is cut short.
        std::strncpy(e.text, errText, sizeof e.text - 1);
        midSend(&net_, &e, utCvtRMSGERR, sizeof e);
    }
    for (const Piece& p : pieces) {
        if (!p.bytes.empty()) midSend(&net_, p.bytes.data(), p.out, u32(p.bytes.size()));
    }
    EXPECT_EQ(midCall(&net_), kOk);
}

bool NetPeer::next(Req* r) {
    *r = Req{};
    if (midRecv(&net_, &r->h, utCvtRSQL, sizeof r->h) != kOk) return false;
    for (int i = 0; i < 8; i++) {
        Bytes b(r->h.itemLen[i]);
        if (!b.empty()) {
            const bool xid = r->h.code == kReqEndTran && r->h.word38 == 1 && i == 0;
            if (midRecv(&net_, b.data(), xid ? utCvtXID : nullptr, u32(b.size())) != kOk) {
                return false;
            }
        }
        // An absent item is pushed too, as an empty one, so after a successful read items[i]
        // belongs to itemLen[i].
        r->items.push_back(b);
    }
    return true;
}

Req NetPeer::take() {
    Req r;
    EXPECT_TRUE(next(&r));
    return r;
}

bool NetPeer::quiet() const {
    pollfd p{net_.sock, POLLIN, 0};
    return net_.count == 0 && ::poll(&p, 1, 0) == 0;
}

RawPeer::RawPeer(Dcb* d) : fd_(attachSocket(d)) {}

void RawPeer::replyWith(const RMSG1& r, const char* origin, const std::string& item) {
    std::string msg(reinterpret_cast<const char*>(&r), sizeof r);
    if (r.status > 99) {
        RMSGERR e{};
        e.line = 77;
        // Copies the whole field whatever the text's length, so origin must point at that many
        // bytes at least.
        std::memcpy(e.origin, origin, sizeof e.origin);
        std::strcpy(e.text, "refused by the server");
        msg.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    msg += item;
    // Taken before the insertion below, so the length covers the header, any error record and the
    // item, but not its own four bytes.
    const u32 len = static_cast<u32>(msg.size());
    msg.insert(0, reinterpret_cast<const char*>(&len), sizeof len);
    ASSERT_EQ(::write(fd_, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
}

RawPeer::Request RawPeer::request() {
    Request q{};
    u32 len = 0;
    EXPECT_EQ(readn(fd_, &len, sizeof len), static_cast<i64>(sizeof len));
    std::string b(len, '\0');
    EXPECT_EQ(readn(fd_, b.data(), len), static_cast<i64>(len));
    EXPECT_GE(len, sizeof q.head);
    // EXPECT_GE reports a short frame but carries on; this return keeps the copy and substr inside
    // the frame and hands back a zeroed header with no items.
    if (len < sizeof q.head) return q;
    std::memcpy(&q.head, b.data(), sizeof q.head);
    q.items = b.substr(sizeof q.head);
    return q;
}

bool RawPeer::idle() const {
    char c;
    // Only EAGAIN means idle: waiting data gives 1 and a closed client gives 0, and both answer
    // false.
    return ::recv(fd_, &c, 1, MSG_DONTWAIT) == -1 && errno == EAGAIN;
}

void RawPeer::hangUp() {
    if (fd_ >= 0) ::close(fd_);
    // Lets a test hang up early and the destructor call again; a second close could hit an
    // unrelated descriptor that had reused the number.
    fd_ = -1;
}

NetClient::NetClient() {
    netClear(&net);
}

NetClient::~NetClient() {
    netClear(&net);
}

DrvCode NetClient::login(const char* dsn, const char* user, const char* password, u8 mode,
                         i32 timeout) {
    return midConnect(&net, nullptr, dsn, user, password, &sid, mode, timeout);
}

void NetClient::expectClosed() const {
    EXPECT_EQ(net.sock, -1);
    EXPECT_EQ(net.buf, nullptr);
    EXPECT_EQ(net.bufSize, 0);
}

namespace {
std::atomic<int> gbPauses{0};  // waits counted by the CountPauses in place
}  // namespace

// The replacement pause captures nothing, so it counts through the file-level atomic and returns
// at once. Objects alive together share that count, and they must go in reverse order for the
// first pause to come back.
CountPauses::CountPauses() : old_(netSetConnectPause([](u32) { gbPauses++; })) {
    gbPauses = 0;
}

CountPauses::~CountPauses() {
    netSetConnectPause(old_);
}

int CountPauses::waits() const {
    return gbPauses;
}

void CountPauses::reset() {
    gbPauses = 0;
}

}  // namespace qvtest
