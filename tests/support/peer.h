// peer.h - the scripted server end of a client session, for the unit tests
// that run the driver against a socketpair; a client net context of a test;
// the transport's seams.
//
// attachSocket() makes a connection block's session one end of a new
// socketpair.  RawPeer speaks on the other end in whole frames written and
// read by hand (host byte order); NetPeer speaks through a net context of its
// own, in either byte order, with the records' converters.  Replies are
// queued before the operation runs (the socket holds them); the requests are
// read afterwards.
#pragma once

#include <string>
#include <vector>

#include "apihandle.h"
#include "netconn.h"
#include "netctx.h"
#include "netrec.h"
#include "support/bytes.h"

namespace qvtest {

// Makes d's session one end of a new socketpair: the socket, the byte order
// swap, no encryption and buffers of kNetBufSize.  Returns the other end for
// the peer (the caller owns it), or -1 after a test failure.
int attachSocket(qv::Dcb* d, bool swap = false);

// A reply header with the status, flags and the words at 40, 44 and 48.
qv::RMSG1 head(qv::i16 status, qv::u16 flags = 0, qv::u32 w40 = 0, qv::u32 w44 = 0,
               qv::u32 w48 = 0);

// One item of a reply with the converter that turns it into the peer's
// byte order.
struct Piece {
    Bytes bytes;        // the item in host order
    qv::Converter out;  // its converter, or none for plain bytes
};

// A row block (host order) as the pieces the client receives it in: the
// head, the row OIDs of the kinds that have them, then the data part.
std::vector<Piece> rowPieces(const Bytes& block);

// A request as a NetPeer received it.
struct Req {
    qv::RSQL h{};              // the header
    std::vector<Bytes> items;  // the eight items, empty where absent
    qv::u32 room() const { return qv::u32(h.word38) << 16 | h.word40; }  // words 38 and 40
    qv::i32 offset() const { return qv::i32(h.word48); }                 // word 48
};

// The server's end over a net context of its own on fd (owned: closed when
// the peer goes), in the byte order swap; reads wait at most timeoutSeconds.
class NetPeer {
  public:
    NetPeer(int fd, bool swap, int timeoutSeconds);
    ~NetPeer();
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    // Queues one reply: the header, the error record (origin "svtest",
    // errText) after a status above 99, then the non-empty pieces.
    void send(qv::RMSG1 h, const std::vector<Piece>& pieces = {},
              const char* errText = "server says no");
    // Reads the next request whole (the first item of a two-phase commit's
    // end-transaction request through the XID converter); false when the
    // client is gone or the request cannot be read.
    bool next(Req* r);
    // The next request; a test failure when there is none.
    Req take();
    // True when no request waits.
    bool quiet() const;

  protected:
    qv::NetCtx net_{};  // the peer's session
};

// The far end of a DCB's socket, speaking whole frames (a length word, then
// the message) in host order.
class RawPeer {
  public:
    explicit RawPeer(qv::Dcb* d);  // attaches d to a new socketpair
    ~RawPeer() { hangUp(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    struct Request {
        qv::RSQL head;      // the header
        std::string items;  // the bytes after it
    };
    // Queues the reply r, then an error record (origin, a text of 12
    // characters, "refused by the server") for a status above 99, then item.
    void replyWith(const qv::RMSG1& r, const char* origin, const std::string& item);
    // Reads the next request message.
    Request request();
    // True when no request is waiting.
    bool idle() const;
    // Closes the peer's end: the client reads the end of the stream.
    void hangUp();

  private:
    int fd_ = -1;  // the peer's end, -1 once hung up
};

// A client net context of a test, cleared when made and when it goes.
struct NetClient {
    qv::NetCtx net{};  // the session
    qv::i32 sid = -1;  // the session id the login gave

    NetClient();
    ~NetClient();
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    // The transport's session set-up and login to data source dsn.
    qv::DrvCode login(const char* dsn, const char* user, const char* password, qv::u8 mode,
                      qv::i32 timeout);
    // Expects the session closed and its buffer released.
    void expectClosed() const;
};

// Counts the waits between connect attempts instead of sleeping, for the
// object's lifetime.
class CountPauses {
  public:
    CountPauses();
    ~CountPauses();
    CountPauses(const CountPauses&) = delete;
    CountPauses& operator=(const CountPauses&) = delete;
    // The waits counted since the object was made or last reset.
    int waits() const;
    // The connect attempts made: one more than the waits between them.
    int attempts() const { return waits() + 1; }
    // Starts counting afresh.
    void reset();

  private:
    qv::NetPause old_;  // the pause before
};

}  // namespace qvtest
