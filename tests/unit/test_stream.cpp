// Tests of the message stream over a socketpair: framing in plain and DES
// mode, large items and zero-length messages, messages split across reads and
// across receives, a misbehaving peer (closes mid-message, announces a huge
// length), the recovery point, unread bytes of a reply, and the raw write
// rules (signals, closed peers, no socket).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "netcvt.h"
#include "netdes.h"
#include "netio.h"

using namespace qv;

namespace {

using Bytes = std::vector<u8>;

const u8 kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

Bytes pattern(size_t n, u8 seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<u8>(seed + i * 7);
    return b;
}

void writeAll(int fd, const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        ssize_t w = ::write(fd, b.data() + done, b.size() - done);
        ASSERT_GT(w, 0);
        done += static_cast<size_t>(w);
    }
}

Bytes readExactly(int fd, size_t n) {
    Bytes b(n);
    EXPECT_EQ(readn(fd, b.data(), static_cast<u32>(n)), static_cast<i64>(n));
    return b;
}

// True when nothing is waiting to be read on fd.
bool drained(int fd) {
    u8 c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == -1 && errno == EAGAIN;
}

// One side of a session with its keys; builds and parses the raw bytes of
// messages independently of the stream.
struct Side {
    bool desMode = false;
    u32 enc[kDesKeyWords];
    u32 dec[kDesKeyWords];

    explicit Side(bool des_) : desMode(des_) {
        deskey(kKey, kDesEncrypt, enc);
        deskey(kKey, kDesDecrypt, dec);
    }

    // The bytes of one raw write of data (padded and encrypted in DES mode).
    Bytes raw(const Bytes& data) const {
        Bytes b = data;
        if (!desMode) return b;
        b.resize((b.size() + 7) / 8 * 8, 0);
        for (size_t i = 0; i < b.size(); i += 8) des(&b[i], &b[i], enc);
        return b;
    }

    // The bytes of a message carrying payload, its length word as given.
    Bytes frame(const Bytes& payload, u32 lengthWord) const {
        Bytes word(4);
        std::memcpy(word.data(), &lengthWord, 4);
        Bytes b = raw(word);
        Bytes p = raw(payload);
        b.insert(b.end(), p.begin(), p.end());
        return b;
    }
    Bytes frame(const Bytes& payload) const {
        return frame(payload, static_cast<u32>(payload.size()));
    }

    // Reads one raw block run of n bytes from fd and decrypts it.
    Bytes read(int fd, size_t n) const {
        size_t wire = desMode ? (n + 7) / 8 * 8 : n;
        Bytes b = readExactly(fd, wire);
        if (desMode) {
            for (size_t i = 0; i < b.size(); i += 8) des(&b[i], &b[i], dec);
        }
        b.resize(n);
        return b;
    }

    // Reads one message from fd whose length word is in the other byte order
    // when swapped; the word as it came is returned through length.
    Bytes readMessage(int fd, u32* length = nullptr, bool swapped = false) const {
        Bytes w = read(fd, 4);
        u32 n;
        std::memcpy(&n, w.data(), 4);
        if (length != nullptr) *length = n;
        return read(fd, swapped ? __builtin_bswap32(n) : n);
    }
};

// Declared after a peer thread: when a fatal assertion ends the test early,
// shuts both ends down so that the thread's blocked I/O ends before the join.
struct UnblockOnFailure {
    int a, b;
    ~UnblockOnFailure() {
        if (::testing::Test::HasFatalFailure()) {
            ::shutdown(a, SHUT_RDWR);
            ::shutdown(b, SHUT_RDWR);
        }
    }
};

class Stream : public ::testing::TestWithParam<bool> {
  protected:
    NetCtx net{};   // the stream under test
    int peer = -1;  // the other end of the socketpair
    Side side{false};

    void SetUp() override { open(GetParam()); }

    void open(bool desMode) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // A receive that waits far longer than any test needs fails instead of
        // hanging the test when the stream loses its framing.
        timeval limit{10, 0};
        for (int fd : sv) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        netClear(&net);
        net.sock = sv[0];
        peer = sv[1];
        side = Side(desMode);
        if (desMode) {
            net.encMode = 1;
            std::memcpy(net.encKeys, side.enc, sizeof side.enc);
            std::memcpy(net.decKeys, side.dec, sizeof side.dec);
        }
        ASSERT_EQ(midAlloc(&net, kNetBufSize), kOk);
    }

    void TearDown() override {
        netClear(&net);
        if (peer >= 0) ::close(peer);
        peer = -1;
    }

    // A second net context on the peer's end, as the server keeps it.
    void serverOn(NetCtx* srv) {
        netClear(srv);
        srv->sock = ::dup(peer);
        srv->encMode = net.encMode;
        std::memcpy(srv->encKeys, side.enc, sizeof side.enc);
        std::memcpy(srv->decKeys, side.dec, sizeof side.dec);
    }

    void expectLost(DrvCode code, u32 detail0) {
        EXPECT_EQ(net.errCode, code);
        EXPECT_EQ(net.details[0], detail0);
        EXPECT_STREQ(net.origin, "net/src/netio");
        EXPECT_EQ(net.sock, -1);
        EXPECT_EQ(net.buf, nullptr);
        EXPECT_EQ(net.bufSize, 0);
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, Stream, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Des" : "Plain"; });

TEST_P(Stream, RequestLeavesAsOneMessage) {
    Bytes header = pattern(52);
    Bytes item = pattern(48, 9);
    ASSERT_EQ(midSend(&net, header.data(), nullptr, 52), kOk);
    ASSERT_EQ(midSend(&net, item.data(), nullptr, 48), kOk);
    ASSERT_EQ(midCall(&net), kOk);

    // 4 + 100 bytes plain; one block for the length, then 104 bytes with DES.
    Bytes wire = readExactly(peer, GetParam() ? 8 + 104 : 4 + 100);
    EXPECT_TRUE(drained(peer));
    Bytes payload = header;
    payload.insert(payload.end(), item.begin(), item.end());
    EXPECT_EQ(wire, side.frame(payload));
    EXPECT_EQ(net.queued, 0);
}

// Swaps every 4-byte word (a converter of records made of u32 fields).
DrvCode swapWords(void* record, u32 length) {
    for (u32 i = 0; i + 4 <= length; i += 4) CvtL(static_cast<u8*>(record) + i);
    return kOk;
}

// A converter that finds its record malformed.
DrvCode refuse(void*, u32) {
    return kNetInvRb;
}

TEST_P(Stream, ConvertersRunOnCopiesOnlyWhenSwapping) {
    for (u16 swap : {0, 1}) {
        SCOPED_TRACE(swap);
        net.swap = swap;
        u32 out[2] = {0x01020304, 0x0A0B0C0D};
        ASSERT_EQ(midSend(&net, out, swapWords, 8), kOk);
        ASSERT_EQ(midCall(&net), kOk);
        EXPECT_EQ(out[0], 0x01020304u);  // the caller's bytes are untouched

        u32 length;
        Bytes got = side.readMessage(peer, &length, swap == 1);
        EXPECT_EQ(length, swap ? __builtin_bswap32(8) : 8u);
        u32 first;
        std::memcpy(&first, got.data(), 4);
        EXPECT_EQ(first, swap ? 0x04030201u : 0x01020304u);

        writeAll(peer, side.frame(got, length));  // echo it back as it came
        u32 in[2];
        ASSERT_EQ(midRecv(&net, in, swapWords, 8), kOk);
        EXPECT_EQ(in[0], 0x01020304u);
        EXPECT_EQ(in[1], 0x0A0B0C0Du);
    }
}

TEST_P(Stream, RefusedRecordFailsTheConnection) {
    // Incoming: the exchange ends with the converter's code.
    net.swap = 1;
    writeAll(peer, side.frame(pattern(8), __builtin_bswap32(8)));
    u8 got[8];
    DrvCode rc = netExchange(&net, [&] {
        midRecv(&net, got, refuse, 8);
        return kOk;
    });
    EXPECT_EQ(rc, kNetInvRb);
    expectLost(kNetInvRb, 8);

    // Outgoing: the request with the refused copy is not sent.
    TearDown();
    open(GetParam());
    net.swap = 1;
    EXPECT_EQ(midSend(&net, got, nullptr, 8), kOk);
    EXPECT_EQ(midSend(&net, got, refuse, 8), kNetInvRb);
    EXPECT_EQ(midCall(&net), kNetInvRb);
    expectLost(kNetInvRb, 8);
    u8 c;
    EXPECT_EQ(::read(peer, &c, 1), 0);
}

// Reads the raw messages of a request whose lengths are known, in a thread, so
// that large messages never fill the socket.
std::vector<u32> peerLengths(const Side& side, int fd, size_t messages, std::vector<Bytes>* out) {
    std::vector<u32> lengths;
    for (size_t i = 0; i < messages; i++) {
        u32 n;
        out->push_back(side.readMessage(fd, &n));
        lengths.push_back(n);
    }
    return lengths;
}

TEST_P(Stream, LargeItemsLeaveAsMessagesOfTheirOwn) {
    struct Case {
        u32 first, second;         // item lengths after a 52-byte header
        std::vector<u32> lengths;  // messages the peer sees
        i32 bufSize;               // buffer size afterwards
    };
    const Case cases[] = {
        {65536, 0, {52, 65536, 0}, 65536},
        {70000, 0, {52, 70000, 0}, 70000},
        {60 * 1024, 10 * 1024, {52 + 60 * 1024, 10 * 1024}, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(midAlloc(&net, kNetBufSize), kOk);
        Bytes header = pattern(52);
        Bytes a = pattern(c.first, 3);
        Bytes b = pattern(c.second, 5);
        std::vector<Bytes> seen;
        std::vector<u32> lengths;
        std::jthread reader([&] { lengths = peerLengths(side, peer, c.lengths.size(), &seen); });
        EXPECT_EQ(midSend(&net, header.data(), nullptr, 52), kOk);
        EXPECT_EQ(midSend(&net, a.data(), nullptr, c.first), kOk);
        if (c.second > 0) {
            EXPECT_EQ(midSend(&net, b.data(), nullptr, c.second), kOk);
        }
        EXPECT_EQ(midCall(&net), kOk);
        reader.join();
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(net.bufSize, c.bufSize);
        Bytes all = header;
        all.insert(all.end(), a.begin(), a.end());
        all.insert(all.end(), b.begin(), b.end());
        Bytes joined;
        for (const Bytes& m : seen) joined.insert(joined.end(), m.begin(), m.end());
        EXPECT_EQ(joined, all);
        EXPECT_TRUE(drained(peer));
    }
}

TEST_P(Stream, ZeroLengthMessagesAreSkippedByTheReader) {
    // Client to server: a request with a 64 KB item ends with an empty message,
    // which the server's next receive passes over.
    NetCtx srv{};
    serverOn(&srv);
    Bytes header = pattern(52);
    Bytes big = pattern(65536, 11);
    Bytes next = pattern(52, 13);
    std::jthread client([&] {
        EXPECT_EQ(midSend(&net, header.data(), nullptr, 52), kOk);
        EXPECT_EQ(midSend(&net, big.data(), nullptr, 65536), kOk);
        EXPECT_EQ(midCall(&net), kOk);
        EXPECT_EQ(midSend(&net, next.data(), nullptr, 52), kOk);
        EXPECT_EQ(midCall(&net), kOk);
    });
    UnblockOnFailure unblock{net.sock, peer};
    Bytes got(52 + 65536);
    ASSERT_EQ(midRecv(&srv, got.data(), nullptr, 52), kOk);
    ASSERT_EQ(midRecv(&srv, got.data() + 52, nullptr, 65536), kOk);
    Bytes second(52);
    ASSERT_EQ(midRecv(&srv, second.data(), nullptr, 52), kOk);
    client.join();
    EXPECT_TRUE(std::equal(header.begin(), header.end(), got.begin()));
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin() + 52));
    EXPECT_EQ(second, next);

    // An empty request is one length word and nothing else (one block with DES).
    ASSERT_EQ(midCall(&net), kOk);
    EXPECT_EQ(readExactly(peer, GetParam() ? 8 : 4), side.frame({}));
    EXPECT_TRUE(drained(peer));

    // Server to client: empty messages between and before the reply's bytes.
    Bytes reply = pattern(30, 17);
    Bytes wire = side.frame({});
    for (const Bytes& m : {side.frame(Bytes(reply.begin(), reply.begin() + 10)), side.frame({}),
                           side.frame(Bytes(reply.begin() + 10, reply.end()))}) {
        wire.insert(wire.end(), m.begin(), m.end());
    }
    writeAll(peer, wire);
    Bytes in(30);
    ASSERT_EQ(midRecv(&net, in.data(), nullptr, 30), kOk);
    EXPECT_EQ(in, reply);
    EXPECT_EQ(midRecv(&net, in.data(), nullptr, 0), kOk);  // reads nothing
    netClear(&srv);
}

TEST_P(Stream, ReceivesSpanMessagesAndGrowTheBuffer) {
    // Messages of 80 and 40 bytes read as 52 + 52 + 16: the second receive takes
    // the 28 unread bytes and 24 of the next message.
    Bytes data = pattern(120, 21);
    Bytes wire = side.frame(Bytes(data.begin(), data.begin() + 80));
    Bytes m2 = side.frame(Bytes(data.begin() + 80, data.end()));
    wire.insert(wire.end(), m2.begin(), m2.end());
    writeAll(peer, wire);
    Bytes got(120);
    ASSERT_EQ(midRecv(&net, got.data(), nullptr, 52), kOk);
    EXPECT_EQ(net.count, 28);
    ASSERT_EQ(midRecv(&net, got.data() + 52, nullptr, 52), kOk);
    EXPECT_EQ(net.count, 16);
    ASSERT_EQ(midClear(&net, 10), kOk);
    ASSERT_EQ(midRecv(&net, got.data() + 114, nullptr, 6), kOk);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 104, got.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 114, data.end(), got.begin() + 114));
    EXPECT_EQ(net.count, 0);
    EXPECT_EQ(net.readOff, 0);

    // A message longer than the buffer, written a few bytes at a time, grows
    // the buffer to its length; midClear discards part of it in steps.
    Bytes big = pattern(100000, 23);
    Bytes bigWire = side.frame(big);
    std::jthread writer([&] {
        for (size_t at = 0; at < bigWire.size(); at += 997) {
            size_t n = std::min<size_t>(997, bigWire.size() - at);
            writeAll(peer, Bytes(bigWire.begin() + at, bigWire.begin() + at + n));
            std::this_thread::yield();
        }
    });
    UnblockOnFailure unblock{net.sock, peer};
    Bytes head(50);
    ASSERT_EQ(midRecv(&net, head.data(), nullptr, 50), kOk);
    writer.join();
    EXPECT_EQ(net.bufSize, 100000);
    ASSERT_EQ(midClear(&net, 99900), kOk);
    Bytes tail(50);
    ASSERT_EQ(midRecv(&net, tail.data(), nullptr, 50), kOk);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), big.begin()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), big.end() - 50));
}

TEST_P(Stream, RawReadsTakeWholeBlocks) {
    // With DES a read of 4 bytes consumes exactly one 8-byte block.
    writeAll(peer, side.raw(pattern(16, 31)));
    u8 four[4];
    ASSERT_EQ(readS(net.sock, four, 4, net.encMode, net.decKeys), 4);
    EXPECT_EQ(Bytes(four, four + 4), pattern(4, 31));
    readExactly(net.sock, GetParam() ? 8 : 12);
    EXPECT_TRUE(drained(net.sock));
    // Zero bytes: no I/O at all in either direction.
    EXPECT_EQ(writeS(net.sock, four, 0, net.encMode, net.encKeys), 0);
    EXPECT_EQ(readS(net.sock, four, 0, net.encMode, net.decKeys), 0);
    EXPECT_TRUE(drained(peer));
}

TEST_P(Stream, PeerClosingMidMessageFailsTheReceive) {
    struct Case {
        size_t keep;  // raw bytes of the message the peer writes before closing
        u32 detail0;  // count read, as recorded
    };
    // Plain: 2 bytes of the length word; the length word and 40 of 100 bytes.
    // DES: 2 bytes of the length block; the length block and 40 of 104 bytes.
    const Case cases[] = {{2, 2}, {(GetParam() ? 8u : 4u) + 40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        TearDown();
        open(GetParam());
        Bytes wire = side.frame(pattern(100));
        wire.resize(c.keep);
        writeAll(peer, wire);
        ::shutdown(peer, SHUT_WR);
        Bytes got(100);
        EXPECT_EQ(midRecv(&net, got.data(), nullptr, 100), kCantRdSrv);
        expectLost(kCantRdSrv, c.detail0);
        // Every later receive and send fails with the transport's codes.
        EXPECT_EQ(midRecv(&net, got.data(), nullptr, 1), kCantRdSrv);
        EXPECT_EQ(midSend(&net, got.data(), nullptr, 4), kOk);
        EXPECT_EQ(midCall(&net), kCantSndSrv);
    }
}

TEST_P(Stream, HugeAnnouncedLengthIsRefusedBeforeAllocating) {
    for (u32 length : {kNetMaxMessage + 1, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        TearDown();
        open(GetParam());
        writeAll(peer, side.frame(pattern(8), length));
        ::shutdown(peer, SHUT_WR);
        u8 got[8];
        EXPECT_EQ(midRecv(&net, got, nullptr, 8), kCantRdSrv);
        expectLost(kCantRdSrv, length);
        EXPECT_EQ(net.details[1], static_cast<u32>(EMSGSIZE));
    }
}

TEST_P(Stream, RecoveryPointReturnsTheCodeAndIsDisarmed) {
    writeAll(peer, side.frame(pattern(10)));
    ::shutdown(peer, SHUT_WR);
    bool reached = false;
    u8 got[52];
    DrvCode rc = netExchange(&net, [&] {
        midRecv(&net, got, nullptr, 52);
        reached = true;
        return kOk;
    });
    EXPECT_EQ(rc, kCantRdSrv);
    EXPECT_FALSE(reached);
    EXPECT_EQ(net.armed, 0);
    expectLost(kCantRdSrv, 0);

    // Outside an exchange the receive returns its code instead of throwing.
    EXPECT_EQ(midRecv(&net, got, nullptr, 1), kCantRdSrv);

    // A guard restores the state it found, also when a failure unwinds it.
    NetArm outer(&net);
    EXPECT_EQ(netExchange(&net, [&] { return midRecv(&net, got, nullptr, 1); }), kCantRdSrv);
    EXPECT_EQ(net.armed, 1);
}

TEST_P(Stream, SuccessfulExchangeReturnsTheBodysResult) {
    Bytes reply = pattern(52, 41);
    writeAll(peer, side.frame(reply));
    Bytes got(52);
    DrvCode rc = netExchange(&net, [&] {
        midRecv(&net, got.data(), nullptr, 52);
        return DrvCode{99};
    });
    EXPECT_EQ(rc, 99);
    EXPECT_EQ(got, reply);
    EXPECT_EQ(net.armed, 0);
    EXPECT_EQ(net.errCode, 0);
}

TEST_P(Stream, UnreadReplyBytesNeverStartTheNextRequest) {
    enum Next { kSend, kCall, kRecvWhileQueued };
    for (Next next : {kSend, kCall, kRecvWhileQueued}) {
        SCOPED_TRACE(next);
        TearDown();
        open(GetParam());
        u8 got[52];
        if (next == kRecvWhileQueued) {
            // A receive while a request is still queued would overwrite it.
            ASSERT_EQ(midSend(&net, got, nullptr, 20), kOk);
            EXPECT_EQ(midRecv(&net, got, nullptr, 4), kCantRdSrv);
            expectLost(kCantRdSrv, 20);
        } else {
            writeAll(peer, side.frame(pattern(80)));
            ASSERT_EQ(midRecv(&net, got, nullptr, 52), kOk);  // 28 bytes left unread
            if (next == kSend) {
                EXPECT_EQ(midSend(&net, got, nullptr, 52), kCantRdSrv);
            }
            EXPECT_EQ(midCall(&net), kCantRdSrv);
            expectLost(kCantRdSrv, 28);
            EXPECT_EQ(midCall(&net), kCantSndSrv);  // reported once, then no socket
        }
        ::shutdown(peer, SHUT_WR);
        u8 c;
        EXPECT_EQ(::read(peer, &c, 1), 0);  // nothing was sent: the peer sees the close
    }
}

TEST_P(Stream, ClosedPeerFailsTheSendWithoutSignal) {
    // The default SIGPIPE disposition would end the process on a write to a
    // closed peer.
    struct sigaction dfl {
    }, old{};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);
    ::close(peer);
    peer = -1;
    Bytes item = pattern(52);
    EXPECT_EQ(midSend(&net, item.data(), nullptr, 52), kOk);
    EXPECT_EQ(midCall(&net), kCantSndSrv);
    expectLost(kCantSndSrv, 0);
    EXPECT_EQ(net.details[1], static_cast<u32>(EPIPE));
    // A large item with no socket is kept as the sticky error for midCall.
    Bytes big = pattern(70000);
    EXPECT_EQ(midSend(&net, big.data(), nullptr, 70000), kCantSndSrv);
    EXPECT_EQ(net.sendErr, kCantSndSrv);
    EXPECT_EQ(midCall(&net), kCantSndSrv);
    EXPECT_EQ(net.sendErr, 0);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST_P(Stream, OutgoingItemAboveTheCapIsRefused) {
    // The length is checked before anything is read from the item or written.
    u8 small[4] = {};
    EXPECT_EQ(midSend(&net, small, nullptr, kNetMaxMessage + 1), kCantSndSrv);
    EXPECT_EQ(midCall(&net), kCantSndSrv);
    expectLost(kCantSndSrv, kNetMaxMessage + 1);
    u8 c;
    EXPECT_EQ(::read(peer, &c, 1), 0);
}

void onSignal(int) {}

TEST_P(Stream, WritenRetriesWritesInterruptedBySignals) {
    // A handler without SA_RESTART, as an interpreter installs for SIGINT.
    struct sigaction sa {
    }, old{};
    sa.sa_handler = onSignal;
    sigaction(SIGUSR1, &sa, &old);

    // Fill the socket so that the next write blocks until the peer reads.
    Bytes junk(4096);
    size_t filled = 0;
    for (ssize_t w; (w = ::send(net.sock, junk.data(), junk.size(), MSG_DONTWAIT)) > 0;) {
        filled += static_cast<size_t>(w);
    }
    Bytes payload = pattern(3000, 51);
    std::atomic<bool> done{false};
    i64 result = 0;
    std::jthread writer([&] {
        result = writeS(net.sock, payload.data(), 3000, net.encMode, net.encKeys);
        if (result != 3000) ::shutdown(net.sock, SHUT_RDWR);  // let the reader see it
        done = true;
    });
    // Fewer signals than the 20 interruptions in a row that give up.
    for (int i = 0; i < 10 && !done; i++) {
        pthread_kill(writer.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    readExactly(peer, filled);
    Bytes got = side.read(peer, 3000);
    writer.join();
    EXPECT_EQ(result, 3000);
    EXPECT_EQ(got, payload);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(StreamNoSocket, NothingIsWrittenToDescriptorZero) {
    // A net context that was only zero-filled has socket 0: it must act as one
    // without a socket, not write to (or close) descriptor 0.
    int saved = ::dup(0);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    ASSERT_EQ(::dup2(pipefd[1], 0), 0);
    ::close(pipefd[1]);

    NetCtx net;
    std::memset(&net, 0, sizeof net);
    u8 item[52] = {};
    EXPECT_EQ(midSend(&net, item, nullptr, 52), kOk);
    EXPECT_EQ(midCall(&net), kCantSndSrv);
    EXPECT_EQ(midRecv(&net, item, nullptr, 52), kCantRdSrv);
    EXPECT_EQ(writen(0, item, 52), -1);
    EXPECT_EQ(writeS(0, item, 52, 1, net.encKeys), -1);
    EXPECT_EQ(readn(-1, item, 52), -1);
    std::memset(&net, 0, sizeof net);
    netClear(&net);
    EXPECT_EQ(net.sock, -1);
    EXPECT_NE(::fcntl(0, F_GETFD), -1);  // descriptor 0 still open

    ASSERT_EQ(::dup2(saved, 0), 0);
    ::close(saved);
    u8 c;
    ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(::read(pipefd[0], &c, 1), 0);  // the pipe got nothing and has no writer left
    ::close(pipefd[0]);
}

TEST(StreamNoSocket, FreshContextAnswersTheTransportCodes) {
    NetCtx net{};
    netClear(&net);
    u8 item[8] = {};
    EXPECT_EQ(midCall(&net), kCantSndSrv);
    EXPECT_EQ(net.errCode, kCantSndSrv);
    DrvCode rc = netExchange(&net, [&] {
        midRecv(&net, item, nullptr, 8);
        return kOk;
    });
    EXPECT_EQ(rc, kCantRdSrv);
    EXPECT_EQ(net.errCode, kCantRdSrv);
}

}  // namespace
