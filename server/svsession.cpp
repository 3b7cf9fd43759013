// svsession.cpp - one server session of qvserver (see svsession.h).
#include "svsession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "netcvt.h"
#include "netdes.h"
#include "netio.h"
#include "svkey.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr int kDrainRounds = 64;  // reads of unread input before a close

std::string hex32(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// The four fields of a connect record; views into the request's item.
struct ConnectRecord {
    std::string_view database;  // data source name up to its first '@'
    std::string_view user;      // user name
    std::string_view password;  // password: never logged, wiped after the check
    std::string_view host;      // client host name
};

// Connect record: four fields, each a u8 length and that many bytes, filling
// the item exactly.  Returns false when they do not.
bool decodeConnectRecord(WireReader r, ConnectRecord* out) {
    std::string_view* fields[] = {&out->database, &out->user, &out->password, &out->host};
    for (std::string_view* f : fields) {
        u8 n = 0;
        const u8* p = nullptr;
        if (!r.GetU8(&n) || !r.Take(n, &p)) return false;
        *f = std::string_view(reinterpret_cast<const char*>(p), n);
    }
    return r.remaining() == 0;
}

// Duplicates sock for the stream (its own descriptor, closed by netClose).
int dupSocket(int sock) {
    return fcntl(sock, F_DUPFD_CLOEXEC, 3);
}

// The base name of the source file at path without its extension.
std::string sourceName(const char* path) {
    std::string_view s = path;
    const std::size_t slash = s.rfind('/');
    if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
    return std::string(s.substr(0, s.find('.')));
}

}  // namespace

bool Request::itemsAre(std::initializer_list<u32> lengths) const {
    int i = 0;
    for (u32 len : lengths) {
        if (i == 8 || head.itemLen[i++] != len) return false;
    }
    for (; i < 8; i++) {
        if (head.itemLen[i] != 0) return false;
    }
    return true;
}

void Reply::fail(DrvCode code, int line, std::string_view text, u32 a, u32 b, u32 c,
                 const char* file) {
    head = RMSG1{};
    head.status = static_cast<i16>(code);
    blocks.clear();
    err = RMSGERR{};
    err.line = static_cast<u32>(line);
    err.detail[0] = a;
    err.detail[1] = b;
    err.detail[2] = c;
    cpfname(err.origin, sourceName(file).c_str());
    std::memcpy(err.text, text.data(), std::min(text.size(), sizeof err.text - 1));
}

void Reply::malformed(int line, std::string_view what, u32 a, u32 b, const char* file) {
    fail(kNetInvRb, line, what, a, b, 0, file);
    end = "bad request: " + std::string(what) + " (" + std::to_string(a) + ", " +
          std::to_string(b) + ")";
}

bool ServerShared::takeSlot() {
    u32 n = liveSessions.load();
    do {
        if (n >= opts.maxSessions) return false;
    } while (!liveSessions.compare_exchange_weak(n, n + 1));
    return true;
}

Session::Session(ServerShared& shared, int sock, u64 conn)
    : sh_(shared), opt_(shared.opts), connFd_(sock), conn_(conn), net_{} {
    net_.sock = dupSocket(sock);
    net_.swap = opt_.swap ? 1 : 0;
}

Session::~Session() {
    closeConn();
    netClear(&net_);
    if (db_ != nullptr) sqlite3_close_v2(db_);
    releaseSlot();
}

void Session::releaseSlot() {
    if (!holdsSlot_) return;
    holdsSlot_ = false;
    sh_.giveSlot();
}

void Session::logf(std::string_view text) {
    sh_.log.line(conn_, text);
}

void Session::endSession(std::string_view why) {
    if (!ended_) {
        ended_ = true;
        logf("ended: " + std::string(why));
    }
    // Before the close, which is what the client sees of the end.
    releaseSlot();
    closeConn();
}

void Session::closeConn() {
    if (net_.sock < 0 && ended_) return;
    ::shutdown(connFd_, SHUT_WR);
    // Read away what the client sent and the session did not read: closing a
    // socket with unread input resets the connection, which may cost the
    // client the last reply.
    char sink[4096];
    for (int i = 0; i < kDrainRounds; i++) {
        if (::recv(connFd_, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    }
    netClose(&net_);
}

void Session::awaitClose() {
    char sink[4096];
    for (;;) {
        const ssize_t n = ::recv(connFd_, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
}

void Session::run() {
    if (!setUp()) return;
    for (;;) {
        Request rq{};
        Reply rp;
        DrvCode rc = readRequest(&rq, &rp);
        if (rc == kNetInvRb) {
            rq.head.code = 0;  // no request code: faults by code do not apply
        } else if (rc != kOk) {
            endSession(net_.details[0] == 0 && net_.details[1] == 0
                           ? std::string("closed by the client")
                           : "connection failed: " + std::to_string(rc));
            return;
        } else {
            logRequest(rq.head);
            dispatch(rq, rp);
        }
        if (!sendReply(rq.head.code, rp)) return;
    }
}

// ---------------------------------------------------------------------------
// Set-up: greeting, session key, client words.

bool Session::setUp() {
    u32 word = opt_.greeting;
    logf("greeting " + hex32(word) + (net_.swap ? " (byte order swapped)" : ""));
    if (net_.swap) CvtL(&word);
    if (writen(net_.sock, &word, 4) != 4) {
        endSession("cannot send the greeting");
        return false;
    }
    if (opt_.greeting == 0) {
        endSession("greeting 0: no session");
        return false;
    }

    u8 key[kDesBlock];
    u8 coded[kDesBlock];
    if (!svDrawKey(key)) {
        endSession("no random bytes for a session key");
        return false;
    }
    deskey(key, kDesEncrypt, net_.encKeys);
    deskey(key, kDesDecrypt, net_.decKeys);
    svEncodeKey(key, coded);
    utWipe(key, sizeof key);
    if (writen(net_.sock, coded, sizeof coded) != sizeof coded) {
        endSession("cannot send the session key");
        return false;
    }
    logf("session key sent");

    u16 w[2] = {0, 0};
    if (readn(net_.sock, &w[0], 2) != 2) {
        endSession("no client words");
        return false;
    }
    w[0] = ntohs(w[0]);
    if (w[0] != 0) {
        if (readn(net_.sock, &w[1], 2) != 2) {
            endSession("no second client word");
            return false;
        }
        w[1] = ntohs(w[1]);
        logf("client words " + std::to_string(w[0]) + " " + std::to_string(w[1]));
    } else {
        logf("client words 0");
    }
    net_.encMode = 1;  // the login travels under DES whatever the session's mode
    return true;
}

// ---------------------------------------------------------------------------
// Reading requests.

// The header and the items are taken from the stream as they come, over as
// many messages as the client sent them in; the last item must end where a
// message ends.
DrvCode Session::readRequest(Request* rq, Reply* rp) {
    DrvCode rc = netExchange(&net_, [&]() -> DrvCode {
        midRecv(&net_, &rq->head, nullptr, sizeof rq->head);
        if (net_.swap) (void)utCvtRSQL(&rq->head, sizeof rq->head);
        const RSQL& h = rq->head;
        if (h.magic != kRsqlMagic) {
            rp->malformed(__LINE__, "bad magic word", h.magic, 0);
            return kNetInvRb;
        }
        u64 total = 0;
        for (u32 len : h.itemLen) total += len;
        if (total > kNetMaxMessage) {
            rp->malformed(__LINE__, "items above the message cap", h.code,
                          static_cast<u32>(std::min<u64>(total, 0xFFFFFFFF)));
            return kNetInvRb;
        }
        items_.resize(static_cast<std::size_t>(total));
        midRecv(&net_, items_.data(), nullptr, static_cast<u32>(total));
        u32 at = 0;
        for (int i = 0; i < 8; i++) {
            rq->item[i] = items_.data() + at;
            at += h.itemLen[i];
        }
        if (net_.count > 0) {
            rp->malformed(__LINE__, "bytes after the items", h.code, static_cast<u32>(net_.count));
            return kNetInvRb;
        }
        return kOk;
    });
    if (rc == kCantRdSrv && net_.details[1] == EMSGSIZE) {
        // The stream refused a length word above the cap before reading on and
        // closed its socket; answer on a new duplicate of the connection.
        net_.sock = dupSocket(connFd_);
        rp->malformed(__LINE__, "message above the cap", net_.details[0], kNetMaxMessage);
        return kNetInvRb;
    }
    return rc;
}

void Session::logRequest(const RSQL& h) {
    if (!sh_.log.on()) return;
    std::string s = "request " + std::to_string(h.code) + " h38 " + std::to_string(h.word38) +
                    " h40 " + std::to_string(h.word40) + " h42 " + std::to_string(h.word42) +
                    " h44 " + std::to_string(h.id) + " h48 " + std::to_string(h.word48) +
                    " items [";
    int last = 7;
    while (last >= 0 && h.itemLen[last] == 0) last--;
    for (int i = 0; i <= last; i++) s += (i ? " " : "") + std::to_string(h.itemLen[i]);
    logf(s + "]");
}

// ---------------------------------------------------------------------------
// Dispatching and replying.

Session::Handler Session::handlerFor(u16 code) {
    struct Route {
        u16 code;        // request code
        Handler handle;  // its handler
    };
    static const Route kRoutes[] = {
        {kReqAllocStmt, &Session::allocStmt},
        {kReqFreeStmt, &Session::freeStmt},
        {kReqLogout, &Session::logout},
        {kReqSetConnOpt, &Session::setConnOption},
        {kReqGetConnOpt, &Session::getConnOption},
        {kReqDiagnostics, &Session::furtherDiagnostics},
        {kReqSetStmtOpt, &Session::setStmtOption},
        {kReqGetStmtOpt, &Session::getStmtOption},
        {kReqPrepare, &Session::sqlRequest},
        {kReqExecute, &Session::sqlRequest},
        {kReqFetch, &Session::sqlRequest},
        {kReqExecDirect, &Session::sqlRequest},
        {kReqEndTran, &Session::sqlRequest},
        {kReqRollback, &Session::sqlRequest},
        {kReqScrollFetch, &Session::sqlRequest},
        {kReqPutPiece, &Session::putPiece},
        {kReqGetPiece, &Session::getPiece},
    };
    for (const Route& r : kRoutes) {
        if (r.code == code) return r.handle;
    }
    return nullptr;
}

void Session::dispatch(const Request& rq, Reply& rp) {
    const u16 code = rq.head.code;
    const i16 injected = opt_.faults.statusFor(code);
    if (isError(injected)) {
        rp.fail(injected, __LINE__, "injected status", code);
    } else if (!loggedIn_ || code == kReqLogin) {
        if (!loggedIn_ && code == kReqLogin) {
            login(rq, rp);
        } else {
            rp.malformed(__LINE__, loggedIn_ ? "second login" : "login expected", code);
        }
    } else if (Handler handle = handlerFor(code)) {
        (this->*handle)(rq, rp);
    } else {
        rp.fail(kOptFtrNotImp, __LINE__, "request not supported", code);
    }
    if (injected > 0 && rp.head.status == 0) rp.head.status = injected;
    if (code != kReqDiagnostics) further_.track(rq, rp, opt_.faults);
}

bool Session::appendBlock(const void* data, u32 len, Converter toPeer) {
    const std::size_t at = out_.size();
    const u8* p = static_cast<const u8*>(data);
    out_.insert(out_.end(), p, p + len);
    return !net_.swap || toPeer == nullptr || len == 0 || toPeer(out_.data() + at, len) == kOk;
}

bool Session::sendReply(u16 code, Reply& rp) {
    const FaultOptions& f = opt_.faults;
    if (f.closeAfter >= 0 && replies_ >= static_cast<u32>(f.closeAfter)) {
        endSession("fault: closed instead of reply " + std::to_string(replies_ + 1));
        return false;
    }
    if (static_cast<i32>(code) == f.stallCode) {
        logf("fault: reply " + std::to_string(replies_ + 1) + " stalled");
        awaitClose();
        endSession("fault: stalled until the connection closed");
        return false;
    }

    // The frame: the length word (a DES block of its own under encryption),
    // then the payload.  A block that does not convert is the server's fault:
    // the reply becomes an internal error.
    const u32 frameHead = net_.encMode != 0 ? kDesBlock : 4;
    auto frame = [&]() {
        out_.assign(frameHead, 0);
        bool ok = appendBlock(&rp.head, sizeof rp.head, utCvtRMSG1);
        if (isError(rp.head.status)) return ok && appendBlock(&rp.err, sizeof rp.err, utCvtRMSGERR);
        for (const Reply::Block& b : rp.blocks) {
            ok = ok && appendBlock(b.bytes.data(), static_cast<u32>(b.bytes.size()), b.toPeer);
        }
        return ok;
    };
    if (!frame()) {
        rp.fail(kSystemInternal, __LINE__, "reply block does not convert", code);
        frame();
    }

    const u32 payload = static_cast<u32>(out_.size()) - frameHead;
    u32 word = payload;
    u32 sent = payload;
    const char* fault = nullptr;
    if (code == f.cutCode) {
        sent = std::min(f.cutBytes, payload);
        fault = "fault: reply cut short";
    }
    if (code == f.lengthCode) {
        word = f.lengthWord;
        fault = "fault: reply with a wrong length";
    }
    if (net_.swap) CvtL(&word);
    std::memcpy(out_.data(), &word, 4);
    const u32 n = frameHead + sent;
    if (writeS(net_.sock, out_.data(), n, net_.encMode, net_.encKeys) != n) {
        endSession("cannot send a reply");
        return false;
    }
    replies_++;
    if (fault != nullptr) {
        endSession(fault);
        return false;
    }
    if (rp.loginWords && !sendLoginWords()) return false;

    std::string why = rp.end;
    if (why.empty() && losesConnection(rp.head.status)) {
        why = "status " + std::to_string(rp.head.status) + ": the session is unusable";
    }
    if (why.empty() && !loggedIn_) why = "login refused";
    if (why.empty()) return true;
    endSession(why);
    return false;
}

bool Session::sendLoginWords() {
    u32 words[3] = {static_cast<u32>(opt_.encryption), kSvProtocolVersion, sessionId_};
    if (net_.swap) {
        for (u32& w : words) CvtL(&w);
    }
    // The mode word still travels under the login's DES, the others under the
    // session's mode.
    bool ok = writeS(net_.sock, &words[0], 4, net_.encMode, net_.encKeys) == 4;
    net_.encMode = opt_.encryption;
    for (int i = 1; ok && i < 3; i++) {
        ok = writeS(net_.sock, &words[i], 4, net_.encMode, net_.encKeys) == 4;
    }
    if (!ok) endSession("cannot send the login words");
    return ok;
}

// ---------------------------------------------------------------------------
// Handlers.

bool Session::sameSession(const Request& rq, Reply& rp) {
    if (rq.head.id == sessionId_) return true;
    rp.fail(kConnHasNonexisted, __LINE__, "", rq.head.id, sessionId_);
    return false;
}

// Request 10, login: checks user and password whatever the connect mode (at
// 40), takes a session slot (962 when none is free), opens the database (and
// no other file: no database can be attached), answers the session id at 40
// and the server-mode word at 44; the three raw words follow the reply.
void Session::login(const Request& rq, Reply& rp) {
    const RSQL& h = rq.head;
    ConnectRecord rec;
    if (!rq.itemsAre({h.word38}) || !decodeConnectRecord(rq.reader(0), &rec)) {
        return rp.malformed(__LINE__, "malformed connect record", h.itemLen[0], h.word38);
    }
    logf("login database " + svQuote(rec.database) + " user " + svQuote(rec.user) + " host " +
         svQuote(rec.host) + " mode " + std::to_string(h.word40));
    const bool known = sh_.accounts.has(rec.user);
    const bool accepted = sh_.accounts.check(rec.user, rec.password);
    if (accepted) sql_.setIdentity(rec.user, rec.database);
    // The password is no longer needed: wipe the item and the message buffer
    // that held it (rec's views die here too).
    if (!items_.empty()) utWipe(items_.data(), items_.size());
    if (net_.buf != nullptr) utWipe(net_.buf, static_cast<std::size_t>(net_.bufSize));
    if (!accepted) {
        logf(known ? "login refused: wrong password" : "login refused: unknown user");
        rp.fail(kConnInvPwd, __LINE__, "");
        return;
    }
    if (!sh_.takeSlot()) {
        logf("login refused: " + std::to_string(opt_.maxSessions) +
             " sessions, the maximum, are logged in");
        rp.fail(kOverMaxSn, __LINE__, "", opt_.maxSessions);
        return;
    }
    holdsSlot_ = true;
    int rc =
        sqlite3_open_v2(opt_.database.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        logf("login refused: cannot open the database: " + std::string(sqlite3_errstr(rc)));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        releaseSlot();
        rp.fail(kEngNotStr, __LINE__, "", static_cast<u32>(rc));
        return;
    }
    // The session works on its database file alone: SQL that would open
    // another file of the server's host (ATTACH, VACUUM, VACUUM INTO) fails.
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    sessionId_ = sh_.nextSessionId.fetch_add(1);
    loggedIn_ = true;
    rp.head.word40 = sessionId_;
    rp.head.word44 = opt_.serverMode;
    rp.loginWords = true;
    logf("login accepted: session " + std::to_string(sessionId_) + ", encryption " +
         (opt_.encryption != 0 ? "des" : "plain"));
}

// Request 8, allocate statement: the lowest free id of 1 to 32767, as a u32
// at 40.
void Session::allocStmt(const Request& rq, Reply& rp) {
    if (!sameSession(rq, rp)) return;
    while (nextFree_ <= kSvMaxStmtId && stmts_.count(nextFree_) != 0) nextFree_++;
    if (nextFree_ > kSvMaxStmtId) {
        rp.fail(kTooManyCmdHandle, __LINE__, "32767 statements", kSvMaxStmtId);
        return;
    }
    stmts_.emplace(nextFree_, Statement{});
    rp.head.word40 = nextFree_;
}

// Request 9, free statement: the statement id at 44, the option at 38: 0
// close its cursor, 1 drop it, 4 cancel the long value being put.
void Session::freeStmt(const Request& rq, Reply& rp) {
    const u32 id = rq.head.id;
    auto it = id <= kSvMaxStmtId ? stmts_.find(static_cast<u16>(id)) : stmts_.end();
    if (it == stmts_.end()) {
        rp.fail(kInvRcmdiBlock, __LINE__, "no such statement", id);
        return;
    }
    switch (rq.head.word38) {
        case 0:
            it->second.cursorOpen = false;
            sql_.closeCursor(static_cast<u16>(id));
            break;
        case 1:
            stmts_.erase(it);
            sql_.drop(static_cast<u16>(id));
            longs_.cancel(static_cast<u16>(id));
            nextFree_ = std::min(nextFree_, static_cast<u16>(id));
            break;
        case 4:
            longs_.cancel(static_cast<u16>(id));
            logf("long data cancelled: long values held: " + std::to_string(longs_.size()));
            break;
        default:
            rp.fail(kOptionOutOfRange, __LINE__, "", rq.head.word38);
            break;
    }
}

// Request 11, logout: the disconnect mode at 40.  Frees every statement and
// the database connection; the session ends after the reply.
void Session::logout(const Request& rq, Reply& rp) {
    if (!sameSession(rq, rp)) return;
    const std::size_t n = stmts_.size();
    stmts_.clear();
    sql_.clear();
    longs_.clear();
    nextFree_ = 1;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // The slot is free before the client reads the reply: a client that
    // logs out and logs in again at once finds it free.
    releaseSlot();
    logf("logout mode " + std::to_string(rq.head.word40) + ": " + std::to_string(n) +
         " statements freed");
    rp.end = "logout";
}

}  // namespace qv
