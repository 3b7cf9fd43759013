// svsession.h - one server session of qvserver: set-up, login, the request
// loop with its dispatcher, and logout.
//
// A session runs in a thread of its own over one accepted connection and
// keeps all of its state to itself: its net context (byte order, DES
// schedules, message buffer), its statements (ids 1 to 32767) and its SQLite
// connection.  A session that fails ends alone.
//
// Set-up, in the order the client expects it: the 4-byte greeting (version
// 0x300 in the high half, 1 in the low half, in the server's byte order; raw),
// the 8 encoded session-key bytes (raw), then the client words are read (a
// network-order u16, and a second one when the first is not 0).  The login
// request comes DES-encrypted under the session key; its reply is followed,
// outside the framing, by three words in the server's byte order: the
// encryption mode of the rest of the session as one DES block, then the
// protocol version 0x300 and the session id under the new mode (a DES block
// each, or 4 raw bytes each in plain mode).  A refused login ends the session
// right after the error record.  A login whose user and password check out is
// refused with status 962 (kOverMaxSn, detail: the maximum) while the
// maximum number of sessions (--max-sessions) is logged in: a session holds
// its slot from its login until its logout is answered or, when it ends
// otherwise, until its connection is closed.
//
// Requests.  Every request is read whole before it is handled: the 52-byte
// header, then the items its eight item lengths announce.  Message boundaries
// have no meaning within a request: its bytes are taken from as many messages
// as they come in (the client sends a large item as a message of its own).
// The request must end where a message ends: bytes after its last item in
// the same message, a bad magic word, item lengths above the message cap or a
// message above it get an error reply of kNetInvRb (which the client reads as
// a lost connection) and end the session; so does a request whose items are
// not what its code announces.  A stream that ends inside a request ends the
// session without a reply.  Every reply is one framed message: the reply header,
// then the error record (status above 99) or the reply's blocks.  A reply
// status of 20000 and above ends the session once it is sent.
#pragma once

#include <atomic>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "netctx.h"
#include "netrec.h"
#include "svaccount.h"
#include "svcmdline.h"
#include "svlog.h"
#include "svlong.h"
#include "svoption.h"
#include "svsql.h"
#include "utbase.h"

struct sqlite3;

namespace qv {

// Reply statuses the session layer raises (catalogue codes).
inline constexpr u32 kSvProtocolVersion = 0x300;  // first server word after the login
inline constexpr u16 kSvMaxStmtId = 32767;        // statement ids run from 1 to this

// What every session shares; read-only once the server runs, except the
// session id counter, the session slots and the log, which are safe to use
// from any thread.
struct ServerShared {
    const ServerOptions& opts;          // the command line
    const Accounts& accounts;           // who may log in
    ServerLog& log;                     // the log file (may be off)
    std::atomic<u32> nextSessionId{1};  // id of the next login; ids start at 1
    std::atomic<u32> liveSessions{0};   // slots taken: sessions logged in and not yet over

    // Takes a session slot for a login: true when fewer than opts.maxSessions
    // were taken, false (nothing taken) when all are.
    bool takeSlot();
    // Gives back a slot that takeSlot took.
    void giveSlot() { liveSessions.fetch_sub(1); }
};

// A request read whole: its header in host order and its items.  A handler
// checks the items' shape with itemsAre before it reads them, and reads them
// only through reader and text; a request whose items do not fit is refused
// with Reply::malformed.
struct Request {
    RSQL head;          // the header, converted to host order
    const u8* item[8];  // item i of head.itemLen[i] bytes, in the session's item
                        // buffer (valid until the next request is read)

    // True when items 0 to n - 1 have exactly the n lengths given, in order,
    // and every other item is empty ({} asks for no item at all).
    bool itemsAre(std::initializer_list<u32> lengths) const;
    // A bounded reader over item i (0 to 7).
    WireReader reader(int i) const { return WireReader(item[i], head.itemLen[i]); }
    // Item i as text: its bytes as they came, not converted.
    std::string_view text(int i) const {
        return {reinterpret_cast<const char*>(item[i]), head.itemLen[i]};
    }
};

// A reply being built, in host order; the session converts a copy to the
// client's byte order when it sends it.  A handler fails its request in one
// of two ways: fail (an error status with its record; the session goes on
// unless the status is 20000 or above) or malformed (the request is not what
// its code announces; the session ends).
struct Reply {
    struct Block {
        std::vector<u8> bytes;  // the block in host order
        Converter toPeer;       // converter of its sending direction (null: bytes as they are)
    };
    RMSG1 head{};               // status, flags and words
    RMSGERR err{};              // sent instead of the blocks when the status is above 99
    std::vector<Block> blocks;  // the blocks the flags announce, in order
    std::string end;            // why the session ends once the reply is sent; empty: it goes on
    bool loginWords = false;    // the three raw words of a login follow the reply

    // Makes this an error reply: status code with an error record of the
    // given source line, detail words and message argument text (cut to 79
    // bytes), whose origin is the base name of the calling source file
    // without its extension ("svoption" for server/svoption.cpp).  Drops any
    // blocks.
    void fail(DrvCode code, int line, std::string_view text, u32 a = 0, u32 b = 0, u32 c = 0,
              const char* file = __builtin_FILE());

    // Refuses a malformed request: the error reply kNetInvRb (which the
    // client reads as a lost connection) with what as its text and the
    // details a and b, recorded as fail does; the session logs what and the
    // details and ends once the reply is sent.
    void malformed(int line, std::string_view what, u32 a = 0, u32 b = 0,
                   const char* file = __builtin_FILE());
};

// One allocated statement of a session.
struct Statement {
    bool cursorOpen = false;  // a result is open on it
    StmtOptions opts;         // its statement options and the state they answer from
};

class Session {
  public:
    // Serves the accepted connection sock, which the caller keeps open until
    // the session is destroyed and then closes; the session works on a
    // duplicate of it and shuts sock down to close the connection.  conn
    // numbers the connection in the log.
    Session(ServerShared& shared, int sock, u64 conn);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the set-up and the request loop until the session ends.
    void run();

  private:
    using Handler = void (Session::*)(const Request&, Reply&);

    // Greeting, session key and client words.  false when the session ended.
    bool setUp();
    // Reads the next request whole into *rq.  0; kNetInvRb when the bytes
    // that came make no request (*rp is then the malformed-request reply); or
    // the transport's code when the connection failed or the client closed it.
    DrvCode readRequest(Request* rq, Reply* rp);
    // Builds the reply to rq: injected statuses, the login, the handlers, or
    // an error reply for a request unknown or out of place.
    void dispatch(const Request& rq, Reply& rp);
    // The handler of a request code of a logged-in session, or null.
    static Handler handlerFor(u16 code);
    // Sends rp as one message (applying the faults set for request code) and
    // the login words it asks for.  false when the session ended: by a fault,
    // a failed write, a refused login, the reply's end or a status of 20000
    // and above.
    bool sendReply(u16 code, Reply& rp);
    // Appends len bytes of data to out_, converted with toPeer when the byte
    // orders differ.  false when the converter refuses them.
    bool appendBlock(const void* data, u32 len, Converter toPeer);
    // The encryption mode word under the login's DES, then the two server
    // words under the new mode.  false when the session ended.
    bool sendLoginWords();
    // Reads away whatever the client sends until it closes the connection or
    // the server shuts it down; sends nothing.
    void awaitClose();
    // Closes the connection: shuts the accepted socket down for writing,
    // reads away unread input, closes the stream's socket.  Repeatable.
    void closeConn();
    // Logs the end of the session once, with why, gives its slot back and
    // closes the connection.
    void endSession(std::string_view why);
    // Gives the session's slot back, when it holds one.  Repeatable.
    void releaseSlot();
    // Writes a line about this connection to the log.
    void logf(std::string_view text);
    // Logs a request's code and header words.
    void logRequest(const RSQL& h);
    // True when the session id at 44 of rq is this session's; else makes rp
    // the error reply kConnHasNonexisted.
    bool sameSession(const Request& rq, Reply& rp);

    // Handlers: each fills rp for its request (see .cpp).
    void login(const Request& rq, Reply& rp);
    void allocStmt(const Request& rq, Reply& rp);
    void freeStmt(const Request& rq, Reply& rp);
    void logout(const Request& rq, Reply& rp);
    // The option requests 14, 15, 19, 20 and the further diagnostics of
    // request 17 (svoption.cpp).
    void setConnOption(const Request& rq, Reply& rp);
    void getConnOption(const Request& rq, Reply& rp);
    void setStmtOption(const Request& rq, Reply& rp);
    void getStmtOption(const Request& rq, Reply& rp);
    void furtherDiagnostics(const Request& rq, Reply& rp);
    // The SQL requests 1, 2, 3, 4, 12, 13 and 22 (svsql.cpp).
    void sqlRequest(const Request& rq, Reply& rp);
    // The long-value requests 5 and 6 (svlong.cpp).
    void putPiece(const Request& rq, Reply& rp);
    void getPiece(const Request& rq, Reply& rp);

    ServerShared& sh_;                // shared state
    const ServerOptions& opt_;        // the command line
    const int connFd_;                // the accepted socket (not owned)
    const u64 conn_;                  // connection number in the log
    NetCtx net_;                      // the stream; its socket is a duplicate of connFd_
    bool loggedIn_ = false;           // the login was accepted
    bool holdsSlot_ = false;          // the session holds one of the shared session slots
    bool ended_ = false;              // the end of the session is logged
    u32 sessionId_ = 0;               // id given at login; 0 before
    u32 replies_ = 0;                 // replies sent
    sqlite3* db_ = nullptr;           // the session's database connection; null before login
    std::map<u16, Statement> stmts_;  // allocated statements by id
    ConnOptions connOpts_;            // the session's connection options
    FurtherRecords further_;          // diagnostic records left for request 17
    LongStore longs_;                 // long values; outlives the cursors of sql_
    SqlSession sql_;                  // statements, cursors and transactions on db_
    u16 nextFree_ = 1;                // no id below it is free
    std::vector<u8> items_;           // items of the current request
    std::vector<u8> out_;             // frame of the reply being sent
};

}  // namespace qv
