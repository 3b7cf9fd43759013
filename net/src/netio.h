// netio.h - the message stream of a server session and the request exchange.
//
// After the session set-up, all traffic on a session's socket is a stream of
// messages in both directions: a u32 length in the peer's byte order, then
// that many payload bytes.  Message boundaries carry no meaning; a reader takes
// the bytes it asks for and pulls in further messages as needed, so a zero-
// length message is routine and simply skipped.  With an encryption mode other
// than 0 every raw read and write goes through DES (ECB, 8-byte blocks, pad
// bytes 0): the length word travels as one block of its own and the payload as
// ceil(length / 8) blocks; a zero-length payload is no block at all.
//
// A request is queued item by item (midSend) in the net context's message
// buffer and leaves as one message (midCall); an item too large for the buffer
// leaves as a message of its own.  A message leaves in one sendmsg, its length
// word and payload together; under DES the payload is encrypted in place in
// the buffer, whose allocation has one block of room behind its size for the
// padding.  The reply is read with midRecv, which delivers exactly the bytes
// asked for; a message is read in two reads, its length word and then the
// whole payload (never further: bytes that follow a message outside the
// framing, like the words after the login reply, stay in the socket).
// Sending and receiving keep separate positions: a request is queued from
// offset 0, the unread bytes of the current incoming message lie at the read
// offset.
//
// The client's exchange.  Every request of a client session and its reply
// pass through netRequest: it sends the request, reads the reply with the
// recovery point armed and then checks that the reply was read to its end.
// Bytes left in the current message after the reply's last block are a
// protocol failure (21527), reported by the exchange that read that reply.
// (That check sees only the current message: a further message the peer sent
// unasked stays unnoticed in the socket.)  A new request that still finds
// unread bytes drops them as a protocol failure as well (21522): the server
// side, which reads requests and sends replies, relies on that check.
//
// Recovery point.  An exchange arms the net context (NetArm, netExchange) after
// its midCall; a receive that fails while armed records its code in the net
// context, closes the socket, releases the buffer and throws NetFailure, which
// the arming operation catches and turns into its result.  Outside an armed
// exchange a failed receive returns its code.  Sends never throw.
//
// Every failure closes the socket (marked -1) and releases the buffer, except
// where noted; afterwards every send answers 21521 and every receive 21522
// until a new session is made.  Nothing is ever written to a socket below 1,
// and a closed peer never raises SIGPIPE.  The server side uses the same
// functions on its accepted socket: midRecv reads requests, midSend and
// midCall send replies.
#pragma once

#include <initializer_list>

#include "netctx.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

// A record's byte-order converter: swaps the multi-byte fields of the record of
// the given byte length in place.  0, or a code (21527) when the item does not
// hold the record its counts and offsets describe.  The same type as the
// record converters' Converter (netrec.h).
using NetCvt = DrvCode (*)(void* record, u32 length);

inline constexpr u32 kNetBufSize = 65536;         // size of a new message buffer
inline constexpr u32 kNetMaxMessage = 16u << 20;  // largest message sent or accepted
inline constexpr u32 kNetClearStep = 64;          // bytes midClear discards per midRecv

// Thrown by a failed receive of an armed exchange; code is also the net
// context's error code.
struct NetFailure {
    DrvCode code;  // the transport's code (21522, 10105, 21527)
};

// Arms the net context's recovery point for the guard's lifetime and restores
// the previous state when it ends, also when a NetFailure unwinds through it.
class NetArm {
  public:
    explicit NetArm(NetCtx* net) : net_(net), prev_(net->armed) { net->armed = 1; }
    ~NetArm() { net_->armed = prev_; }
    NetArm(const NetArm&) = delete;
    NetArm& operator=(const NetArm&) = delete;

  private:
    NetCtx* net_;  // the armed net context
    u16 prev_;     // armed flag before the guard
};

// Runs body (a callable returning a DrvCode: the receives of one exchange, and
// whatever the operation does with what they deliver) with the recovery point
// armed.  Returns body's result, or the code of a receive that failed in it.
template <class Body>
DrvCode netExchange(NetCtx* net, Body&& body) {
    NetArm arm(net);
    try {
        return body();
    } catch (const NetFailure& failure) {
        return failure.code;
    }
}

// One item of a request.
struct NetItem {
    const void* data;     // its bytes
    NetCvt cvt;           // its converter; null for text and raw bytes
    u32 len;              // its length
    bool secret = false;  // wiped from the message buffer once the request has left
};

// How an exchange ended (netRequest).
struct NetReply {
    DrvCode code;  // the reply handling's result, or the code of the failure
    bool failed;   // true: the request could not be sent, a receive failed or the reply was
                   // refused; the session cannot go on
};

// The two halves of netRequest around the reading of a reply; nothing else
// calls them.
//
// netSendRequest queues the request header req, its item lengths filled in
// from items (the first eight), then the items of non-zero length, and sends
// them as one message.  Items marked secret are wiped from the message
// buffer once it has left.  Returns 0 or the code of the send (midCall's).
DrvCode netSendRequest(NetCtx* net, RSQL& req, std::initializer_list<NetItem> items);

// netEndReply: 0 when the current incoming message was read to its end;
// otherwise the bytes left after the reply's last block fail the connection
// (midFail, 21527, details: the bytes left, 0).
DrvCode netEndReply(NetCtx* net);

// The check of a reply status on a client session.  Statuses run from 0
// (success) through 1..99 (warnings, no data) to 100 and above (errors).  A
// status below 0 is none that a server sends, and neither is one whose
// catalogue row makes an entry point answer SQL_INVALID_HANDLE or
// SQL_NEED_DATA (the driver's own checks of the application's handles and
// parameters: 5102 to 5104, 5115, 5116, 5316): such a reply fails the
// connection as one that fails a check (midFail, 21527, details: the status
// as a u16, 0).  Returns 0; otherwise 21527, thrown as NetFailure when the
// recovery point is armed.
DrvCode netCheckStatus(NetCtx* net, i16 status);

// One request and its reply on a client session.  Sends req with items
// (netSendRequest), then runs read (a callable returning a DrvCode: every
// receive of the reply, and whatever is done with what they deliver) with
// the recovery point armed, then checks the reply's end (netEndReply).
// Returns read's result with failed false, or the code of a failed send,
// receive or end check with failed true.
template <class Read>
NetReply netRequest(NetCtx* net, RSQL& req, std::initializer_list<NetItem> items, Read&& read) {
    // The whole exchange runs here, from the first byte of the request to the
    // last byte of its reply, under the session lock that the caller holds
    // for its whole call: no other thread sends or reads on net meanwhile.
    DrvCode rc = netSendRequest(net, req, items);
    if (rc != 0) return {rc, true};
    bool done = false;
    rc = netExchange(net, [&]() -> DrvCode {
        const DrvCode code = read();
        done = true;
        return code;
    });
    if (!done) return {rc, true};
    if (const DrvCode end = netEndReply(net); end != 0) return {end, true};
    return {rc, false};
}

// Records an error in the net context: code, source line, the three details and
// origin (truncated to 15 characters); clears the message argument text.
// Returns code.
DrvCode _midErr(NetCtx* net, DrvCode code, const char* origin, int line, u32 a, u32 b, u32 c);

// Fails the connection: closes the socket, releases the buffer and records
// code (origin, line, details a, b, 0).  Returns code.
DrvCode midFail(NetCtx* net, DrvCode code, const char* origin, int line, u32 a, u32 b);

// Replaces the message buffer by one of size bytes (size > 0) from utMeal.  0,
// or 5001 (first detail: the allocator's code) with no buffer left.
DrvCode midAlloc(NetCtx* net, u32 size);

// Frees the message buffer when there is one; size, queue and read positions
// become 0.
void midRelease(NetCtx* net);

// Closes the socket when there is one and marks it -1.
void netClose(NetCtx* net);

// Queues length bytes at item, converted by cvt when the byte-swap flag is set
// (cvt may be null), as the next item of the request.  The caller's bytes are
// never changed.  When the item does not fit behind the queued bytes, the queue
// is sent first as a message; an item of the buffer's size or longer leaves at
// once as a message of its own, in a buffer remade to its size.  Returns 0 or
// the code of a failure, which is also kept for midCall (the sticky send
// error): 21521 for a failed write, no socket or an item above kNetMaxMessage;
// 10105 when no buffer can be had (nothing is written then and the socket
// stays open); 21522 when the last incoming message was not read to its end;
// the converter's code when it refuses the copy (nothing of it is sent).
DrvCode midSend(NetCtx* net, const void* item, NetCvt cvt, u32 length);

// Sends the queued bytes as one message (an empty queue as an empty message).
// Returns 0, or the sticky send error (reported once, then cleared; the queue
// is dropped), 21522 when the last incoming message was not read to its end,
// or 21521 with no socket or a failed write (details: count written, errno).
DrvCode midCall(NetCtx* net);

// Delivers exactly the next n bytes of the incoming stream into dst and runs
// cvt over them when the byte-swap flag is set (cvt may be null; not run for
// n 0).  Returns 0.  On failure (no socket; a request still queued; a short
// read of a length word or payload, details: count read, errno; an announced
// length above kNetMaxMessage, details: length, EMSGSIZE; no memory for the
// buffer: 10105; the converter refuses the bytes: its code, details n, 0) it
// records the code, closes the socket, releases the buffer and throws
// NetFailure when the recovery point is armed, else returns the code; dst may
// then hold part of the bytes.  A peer that closed the connection between
// messages gives 21522 with details 0, 0.
DrvCode midRecv(NetCtx* net, void* dst, NetCvt cvt, u32 n);

// Reads and discards the next n bytes through midRecv, at most kNetClearStep
// at a time.  0 or midRecv's code.
DrvCode midClear(NetCtx* net, u32 n);

// Reads n bytes from sock (DES-decrypted with keys when mode is not 0; a
// partial last block is read whole and its first bytes delivered).  Returns n
// on success (0 for n 0, with nothing read); any other result is a failure.
i64 readS(int sock, void* buffer, u32 n, i32 mode, const u32* keys);

// Writes n bytes to sock (padded with 0 to whole blocks and DES-encrypted with
// keys when mode is not 0; the caller's bytes are not changed).  Returns n on
// success (0 for n 0, with nothing written); any other result is a failure.
i64 writeS(int sock, const void* buffer, u32 n, i32 mode, const u32* keys);

// writeS of a buffer the caller gives up: under DES the n bytes are padded
// with 0 and encrypted in place, so buffer must hold n rounded up to whole
// blocks and holds cipher text afterwards; the whole run leaves in one write
// call where the socket takes it.  Returns n on success (0 for n 0); any
// other result is a failure.
i64 writeSInPlace(int sock, u8* buffer, u32 n, i32 mode, const u32* keys);

// Reads exactly n bytes from sock.  A read interrupted by a signal is retried up
// to 20 times in a row, an end of data up to 10 times in a row (both counters
// restart after every read that delivers bytes).  Returns n, a shorter count
// when the data ended (errno 0), or -1 on an error, on a socket below 1
// (EBADF) or on the 21st interruption in a row.
i64 readn(int sock, void* buffer, u32 n);

// Writes exactly n bytes to sock (send with MSG_NOSIGNAL).  A write interrupted
// by a signal is retried up to 20 times in a row, one that would block without
// limit.  Returns n, or the failing write's result (-1 on a socket below 1,
// EBADF).
i64 writen(int sock, const void* buffer, u32 n);

}  // namespace qv
