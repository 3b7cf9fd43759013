// netio.cpp - the message stream and the request exchange (see netio.h).
#include "netio.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "netcvt.h"
#include "netdes.h"
#include "netrec.h"
#include "uterr.h"
#include "utheap.h"
#include "utstr.h"

namespace qv {

static_assert(std::is_same_v<NetCvt, Converter>, "the stream runs the record converters");

namespace {

constexpr char kOrigin[] = "net/src/netio";  // origin of the stream's errors
constexpr int kIntrRetries = 20;             // interrupted reads or writes retried in a row
constexpr int kEofRetries = 10;              // empty reads retried in a row
constexpr u32 kDesChunk = 4096;              // bytes writeS encrypts and writes per send
constexpr u32 kSlack = kDesBlock;            // bytes behind a message buffer's size: room for
                                             // the DES padding of a payload that fills it
// The catalogue's return classes that only the driver's own checks of the
// application's handles and parameters raise (SQL_INVALID_HANDLE and
// SQL_NEED_DATA of <sql.h>).
constexpr i32 kClassInvalidHandle = -2;
constexpr i32 kClassNeedData = 99;

bool hasSocket(const NetCtx* net) {
    return net->sock > 0;
}

// Fails the connection with an error of the stream (midFail).
DrvCode dropConn(NetCtx* net, DrvCode code, int line, u32 a, u32 b) {
    return midFail(net, code, kOrigin, line, a, b);
}

// A failed receive: fails the connection, then throws through the recovery
// point when it is armed, else returns code.
DrvCode recvFail(NetCtx* net, DrvCode code, int line, u32 a, u32 b) {
    dropConn(net, code, line, a, b);
    if (net->armed) throw NetFailure{code};
    return code;
}

// A failed send: fails the connection and keeps the code for midCall.
DrvCode sendFail(NetCtx* net, DrvCode code, int line, u32 a, u32 b) {
    dropConn(net, code, line, a, b);
    net->sendErr = static_cast<i16>(code);
    return code;
}

// The count a raw read or write reports in an error's details.
u32 countOf(i64 r) {
    return r > 0 ? static_cast<u32>(r) : 0;
}

// A new request while bytes of the last incoming message are unread: the
// exchange before did not consume its reply, so the stream no longer stands at
// a message boundary the two sides agree on.  The bytes are dropped and the
// connection fails with 21522 (details: the bytes dropped, 0).
DrvCode dropUnread(NetCtx* net, int line) {
    return dropConn(net, kCantRdSrv, line, static_cast<u32>(net->count), 0);
}

// Replaces the message buffer by one of size bytes (and kSlack more, for the
// padding of a payload encrypted or decrypted in place).  0 or utMeal's code,
// with no buffer left.
DrvCode remakeBuffer(NetCtx* net, u32 size) {
    midRelease(net);
    void* p = nullptr;
    DrvCode rc = utMeal(size + kSlack, &p);
    if (rc != kOk) return rc;
    net->buf = static_cast<u8*>(p);
    net->bufSize = static_cast<i32>(size);
    return kOk;
}

// writen with extra send flags.
i64 sendAll(int sock, const void* buffer, u32 n, int flags) {
    if (sock <= 0) {
        errno = EBADF;
        return -1;
    }
    const u8* p = static_cast<const u8*>(buffer);
    u32 sent = 0;
    int intr = 0;
    while (sent < n) {
        errno = 0;
        ssize_t w = ::send(sock, p + sent, n - sent, MSG_NOSIGNAL | flags);
        if (w > 0) {
            sent += static_cast<u32>(w);
            intr = 0;
        } else if (errno == EINTR) {
            if (++intr > kIntrRetries) return -1;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return w;
        }
    }
    return n;
}

// Writes the count iovecs at iov in full, total bytes in all, by sendmsg
// (MSG_NOSIGNAL), with the retry rules of writen.  iov is advanced past what
// was written.  Returns total, or -1 with the bytes written in *written.
i64 sendVec(int sock, iovec* iov, int count, u64 total, u64* written) {
    *written = 0;
    if (sock <= 0) {
        errno = EBADF;
        return -1;
    }
    int intr = 0;
    while (*written < total) {
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(count);
        errno = 0;
        ssize_t w = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (w > 0) {
            *written += static_cast<u64>(w);
            intr = 0;
            for (size_t left = static_cast<size_t>(w); left > 0;) {
                size_t step = std::min(left, iov->iov_len);
                iov->iov_base = static_cast<u8*>(iov->iov_base) + step;
                iov->iov_len -= step;
                left -= step;
                if (iov->iov_len == 0) {
                    iov++;
                    count--;
                }
            }
        } else if (errno == EINTR) {
            if (++intr > kIntrRetries) return -1;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
    }
    return static_cast<i64>(total);
}

// Sends one message on the net context's socket: the length word n
// (converted when the byte-swap flag is set), then the n payload bytes at
// payload, both in one sendmsg where the socket takes them whole.  Under DES
// the word travels as a block of its own and the payload is padded with
// zeros and encrypted in place: payload must have room for n rounded up to
// whole blocks (a message buffer's slack), and holds cipher text afterwards.
// Returns true when everything was written; else false with the wire bytes
// written in *written and errno from the failing call.
bool sendMessage(NetCtx* net, u8* payload, u32 n, u64* written) {
    u32 word = n;
    if (net->swap) CvtL(&word);
    u8 head[kDesBlock] = {};
    std::memcpy(head, &word, 4);
    u32 headLen = 4;
    u32 wire = n;
    if (net->encMode != 0) {
        headLen = kDesBlock;
        des(head, head, net->encKeys);
        wire = (n + kDesBlock - 1) & ~(kDesBlock - 1);
        std::memset(payload + n, 0, wire - n);
        desEcb(payload, payload, wire / kDesBlock, net->encKeys);
    }
    iovec iov[2] = {{head, headLen}, {payload, wire}};
    return sendVec(net->sock, iov, wire > 0 ? 2 : 1, u64{headLen} + wire, written) >= 0;
}

// Reads the next message into the buffer: its length word, then the whole
// payload.  0, or the code of recvFail.
DrvCode nextMessage(NetCtx* net) {
    u32 length = 0;
    i64 r = readS(net->sock, &length, 4, net->encMode, net->decKeys);
    if (r != 4) return recvFail(net, kCantRdSrv, __LINE__, countOf(r), errno);
    if (net->swap) CvtL(&length);
    if (length > kNetMaxMessage) return recvFail(net, kCantRdSrv, __LINE__, length, EMSGSIZE);
    if (length > static_cast<u32>(net->bufSize)) {
        DrvCode rc = remakeBuffer(net, length);
        if (rc != kOk) return recvFail(net, kOutOfMem, __LINE__, rc, errno);
    }
    if (net->encMode == 0) {
        r = readn(net->sock, net->buf, length);
        if (r != length) return recvFail(net, kCantRdSrv, __LINE__, countOf(r), errno);
    } else if (length > 0) {
        // The padded payload in one read: the buffer's slack holds the pad.
        const u32 wire = (length + kDesBlock - 1) & ~(kDesBlock - 1);
        r = readn(net->sock, net->buf, wire);
        if (r != wire) {
            // A short read reports the payload bytes that came, never length.
            const u32 got = std::min(countOf(r), length);
            return recvFail(net, kCantRdSrv, __LINE__, got == length ? 0 : got, errno);
        }
        desEcb(net->buf, net->buf, wire / kDesBlock, net->decKeys);
    }
    net->readOff = 0;
    net->count = static_cast<i32>(length);
    return kOk;
}

}  // namespace

void netClear(NetCtx* net) {
    midRelease(net);
    netClose(net);
    std::memset(net, 0, sizeof *net);
    net->sock = -1;
}

DrvCode _midErr(NetCtx* net, DrvCode code, const char* origin, int line, u32 a, u32 b, u32 c) {
    net->errCode = static_cast<i16>(code);
    net->errLine = line;
    net->details[0] = a;
    net->details[1] = b;
    net->details[2] = c;
    size_t len = origin == nullptr ? 0 : strnlen(origin, sizeof net->origin - 1);
    if (len > 0) std::memcpy(net->origin, origin, len);
    net->origin[len] = '\0';
    net->text[0] = '\0';
    return code;
}

DrvCode midFail(NetCtx* net, DrvCode code, const char* origin, int line, u32 a, u32 b) {
    netClose(net);
    midRelease(net);
    return _midErr(net, code, origin, line, a, b, 0);
}

DrvCode midAlloc(NetCtx* net, u32 size) {
    DrvCode rc = remakeBuffer(net, size);
    if (rc != kOk) return _midErr(net, kOutOfMemory, kOrigin, __LINE__, rc, 0, 0);
    return kOk;
}

void midRelease(NetCtx* net) {
    // The buffer may still hold a connect record or reply data: wipe it
    // before it goes back to the process heap.
    if (net->buf != nullptr && net->bufSize > 0) utWipe(net->buf, net->bufSize + size_t{kSlack});
    _utFree(net->buf);
    net->buf = nullptr;
    net->bufSize = 0;
    net->readOff = 0;
    net->count = 0;
    net->queued = 0;
}

void netClose(NetCtx* net) {
    if (hasSocket(net)) ::close(net->sock);
    net->sock = -1;
}

DrvCode midSend(NetCtx* net, const void* item, NetCvt cvt, u32 length) {
    if (net->sendErr != 0) return net->sendErr;
    if (net->queued == 0 && net->count > 0) {
        net->sendErr = static_cast<i16>(dropUnread(net, __LINE__));
        return net->sendErr;
    }
    if (length > kNetMaxMessage) return sendFail(net, kCantSndSrv, __LINE__, length, EMSGSIZE);
    if (net->buf == nullptr) {
        DrvCode rc = remakeBuffer(net, kNetBufSize);
        if (rc != kOk) {
            // Nothing of this request was written: the stream stays usable,
            // but the request must not leave without this item.
            net->sendErr = kOutOfMem;
            return _midErr(net, kOutOfMem, kOrigin, __LINE__, rc, errno, 0);
        }
    }
    u32 size = static_cast<u32>(net->bufSize);
    if (net->queued > 0 && u64{static_cast<u32>(net->queued)} + length > size) {
        DrvCode rc = midCall(net);
        if (rc != kOk) return rc;
    }
    if (length < size) {
        u8* at = net->buf + net->queued;
        if (length > 0) std::memcpy(at, item, length);
        if (net->swap && cvt != nullptr && length > 0) {
            DrvCode rc = cvt(at, length);
            if (rc != kOk) return sendFail(net, rc, __LINE__, length, 0);
        }
        net->queued += static_cast<i32>(length);
        return kOk;
    }

    // An item of the buffer's size or longer, with the queue empty: a message
    // of its own.
    if (!hasSocket(net)) {
        net->sendErr = kCantSndSrv;
        return _midErr(net, kCantSndSrv, kOrigin, __LINE__, 0, errno, 0);
    }
    DrvCode rc = remakeBuffer(net, length);
    if (rc != kOk) {
        // Nothing was written: as for the first buffer above.
        net->sendErr = kOutOfMem;
        return _midErr(net, kOutOfMem, kOrigin, __LINE__, rc, errno, 0);
    }
    std::memcpy(net->buf, item, length);
    if (net->swap && cvt != nullptr) {
        rc = cvt(net->buf, length);
        if (rc != kOk) return sendFail(net, rc, __LINE__, length, 0);
    }
    u64 written = 0;
    if (!sendMessage(net, net->buf, length, &written)) {
        return sendFail(net, kCantSndSrv, __LINE__, countOf(static_cast<i64>(written)), errno);
    }
    return kOk;
}

DrvCode midCall(NetCtx* net) {
    if (net->sendErr != 0) {
        DrvCode code = net->sendErr;
        net->sendErr = 0;
        net->queued = 0;
        return code;
    }
    if (net->count > 0) return dropUnread(net, __LINE__);
    if (!hasSocket(net)) {
        midRelease(net);
        return _midErr(net, kCantSndSrv, kOrigin, __LINE__, 0, errno, 0);
    }
    u8 none[kDesBlock];  // the payload of an empty queue with no buffer yet
    u8* payload = net->buf != nullptr ? net->buf : none;
    u64 written = 0;
    if (!sendMessage(net, payload, static_cast<u32>(net->queued), &written)) {
        return dropConn(net, kCantSndSrv, __LINE__, countOf(static_cast<i64>(written)), errno);
    }
    net->queued = 0;
    net->readOff = 0;
    return kOk;
}

DrvCode netSendRequest(NetCtx* net, RSQL& req, std::initializer_list<NetItem> items) {
    u32 i = 0;
    u64 total = sizeof req;
    bool secret = false;
    for (const NetItem& it : items) {
        if (i < 8) req.itemLen[i++] = it.len;
        total += it.len;
        secret = secret || it.secret;
    }
    midSend(net, &req, utCvtRSQL, sizeof req);
    for (const NetItem& it : items) {
        if (it.len > 0) midSend(net, it.data, it.cvt, it.len);
    }
    const DrvCode rc = midCall(net);
    if (secret && net->buf != nullptr) {
        utWipe(net->buf, static_cast<u32>(std::min<u64>(static_cast<u32>(net->bufSize), total)));
    }
    return rc;
}

DrvCode netEndReply(NetCtx* net) {
    if (net->count == 0) return kOk;
    return dropConn(net, kNetInvRb, __LINE__, static_cast<u32>(net->count), 0);
}

DrvCode netCheckStatus(NetCtx* net, i16 status) {
    if (status == 0) return kOk;
    i32 cls = 0;
    const bool driverOnly = status > 0 && utRetType(status, &cls) == kOk &&
                            (cls == kClassInvalidHandle || cls == kClassNeedData);
    if (status > 0 && !driverOnly) return kOk;
    return recvFail(net, kNetInvRb, __LINE__, static_cast<u16>(status), 0);
}

DrvCode midRecv(NetCtx* net, void* dst, NetCvt cvt, u32 n) {
    if (!hasSocket(net)) return recvFail(net, kCantRdSrv, __LINE__, 0, errno);
    if (net->queued > 0) {
        return recvFail(net, kCantRdSrv, __LINE__, static_cast<u32>(net->queued), 0);
    }
    if (net->buf == nullptr) {
        DrvCode rc = remakeBuffer(net, kNetBufSize);
        if (rc != kOk) return recvFail(net, kOutOfMem, __LINE__, rc, errno);
    }
    u8* out = static_cast<u8*>(dst);
    u32 done = 0;
    while (done < n) {
        if (net->count == 0) {
            DrvCode rc = nextMessage(net);
            if (rc != kOk) return rc;
            continue;
        }
        u32 take = std::min(static_cast<u32>(net->count), n - done);
        std::memcpy(out + done, net->buf + net->readOff, take);
        done += take;
        net->readOff += static_cast<i32>(take);
        net->count -= static_cast<i32>(take);
        if (net->count == 0) net->readOff = 0;
    }
    if (net->swap && cvt != nullptr && n > 0) {
        DrvCode rc = cvt(dst, n);
        if (rc != kOk) return recvFail(net, rc, __LINE__, n, 0);
    }
    return kOk;
}

DrvCode midClear(NetCtx* net, u32 n) {
    u8 sink[kNetClearStep];
    while (n > 0) {
        u32 take = std::min(n, kNetClearStep);
        DrvCode rc = midRecv(net, sink, nullptr, take);
        if (rc != kOk) return rc;
        n -= take;
    }
    return kOk;
}

i64 readS(int sock, void* buffer, u32 n, i32 mode, const u32* keys) {
    if (mode == 0) return readn(sock, buffer, n);
    if (n == 0) return 0;
    u8* out = static_cast<u8*>(buffer);
    u32 head = (n - 1) & ~u32{7};  // the whole blocks before the last one
    if (head > 0) {
        i64 r = readn(sock, out, head);
        if (r != head) return r;
        desEcb(out, out, head / kDesBlock, keys);
    }
    u8 last[kDesBlock];
    i64 r = readn(sock, last, kDesBlock);
    if (r != kDesBlock) {
        i64 total = head + countOf(r);
        return total == n ? 0 : total;  // never n: the caller sees the failure
    }
    des(last, last, keys);
    std::memcpy(out + head, last, n - head);
    return n;
}

i64 writeS(int sock, const void* buffer, u32 n, i32 mode, const u32* keys) {
    if (mode == 0) return writen(sock, buffer, n);
    const u8* in = static_cast<const u8*>(buffer);
    u8 chunk[kDesChunk];
    for (u32 done = 0; done < n;) {
        u32 take = std::min(n - done, kDesChunk);
        u32 padded = (take + 7) & ~u32{7};
        std::memcpy(chunk, in + done, take);
        std::memset(chunk + take, 0, padded - take);
        desEcb(chunk, chunk, padded / kDesBlock, keys);
        done += take;
        i64 w = sendAll(sock, chunk, padded, done < n ? MSG_MORE : 0);
        if (w != padded) return w;
    }
    return n;
}

i64 writeSInPlace(int sock, u8* buffer, u32 n, i32 mode, const u32* keys) {
    if (mode == 0) return writen(sock, buffer, n);
    const u32 padded = (n + kDesBlock - 1) & ~(kDesBlock - 1);
    std::memset(buffer + n, 0, padded - n);
    desEcb(buffer, buffer, padded / kDesBlock, keys);
    const i64 w = writen(sock, buffer, padded);
    return w == padded ? n : w;
}

i64 readn(int sock, void* buffer, u32 n) {
    if (sock <= 0) {
        errno = EBADF;
        return -1;
    }
    u8* p = static_cast<u8*>(buffer);
    u32 got = 0;
    int intr = 0;
    int eof = 0;
    while (got < n) {
        ssize_t r = ::read(sock, p + got, n - got);
        if (r > 0) {
            got += static_cast<u32>(r);
            intr = 0;
            eof = 0;
        } else if (r == 0) {
            if (++eof > kEofRetries) {
                errno = 0;
                return got;
            }
        } else if (errno == EINTR) {
            if (++intr > kIntrRetries) return -1;
        } else {
            return -1;
        }
    }
    return n;
}

i64 writen(int sock, const void* buffer, u32 n) {
    return sendAll(sock, buffer, n, 0);
}

}  // namespace qv
