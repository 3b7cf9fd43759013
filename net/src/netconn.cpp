// netconn.cpp - session set-up, login and logout (see netconn.h).
#include "netconn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>

#include "netcvt.h"
#include "netdes.h"
#include "netio.h"
#include "netrec.h"
#include "utconfig.h"
#include "uterr.h"
#include "utsig.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr char kOrigin[] = "net/src/netconn";  // origin of the set-up's errors
constexpr u32 kSvAdrProbeSize = 40;            // DB_SVADR presence test: a word below 40
constexpr u32 kSvAdrSize = 80;                 // DB_SVADR as the host: a word below 80
constexpr u32 kHostNameBuffer = 256;           // room for any host name (HOST_NAME_MAX 64)
constexpr i16 kMaxWarning = 99;                // reply statuses above are errors
constexpr int kSockBufSize = 8192;             // SO_SNDBUF and SO_RCVBUF of the socket
constexpr char kAnonymous[] = "anonymous";     // host field of a machine without a name

// The key material is a build setting; a setting whose exponents do not invert
// each other for every byte below the modulus fails the build here.
constexpr u32 kModulus = QV_KEY_MODULUS;
constexpr u32 kPrivate = QV_KEY_PRIVATE;
constexpr u32 kPublic = QV_KEY_PUBLIC;

// b^e mod kModulus by e successive multiplications.
constexpr u32 modPow(u32 b, u32 e) {
    u32 r = 1;
    for (u32 i = 0; i < e; ++i) r = r * b % kModulus;
    return r;
}

// True when decoding undoes encoding for every byte below the modulus.
constexpr bool keyMaterialInverts() {
    for (u32 b = 0; b < kModulus; ++b) {
        if (modPow(modPow(b, kPublic), kPrivate) != b) return false;
    }
    return true;
}
static_assert(kModulus > 1 && kModulus < 256, "the session-key modulus must lie below 256");
static_assert(keyMaterialInverts(), "the session-key exponents must invert each other");

void sleepPause(u32 seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

std::atomic<NetPause> gbConnectPause{sleepPause};

// A text argument that may be null.
std::string_view textOf(const char* s) {
    return s == nullptr ? std::string_view() : s;
}

// Fails the set-up: closes the socket and records code with details a, b.
DrvCode setupFail(NetCtx* net, DrvCode code, int line, u32 a, u32 b) {
    netClose(net);
    return _midErr(net, code, kOrigin, line, a, b, 0);
}

// The count a raw read or write reports in an error's details.
u32 countOf(i64 r) {
    return r > 0 ? static_cast<u32>(r) : 0;
}

// ---------------------------------------------------------------------------
// Settings and the server's address.

// The transport settings of a data source's section.
struct Settings {
    char host[kSvAdrSize];  // DB_SVADR; empty: this machine
    u16 port;               // DB_PTNUM
    u16 clientWord;         // DB_DTCLT
};

// Reads the settings of the open section; a missing section or an unreadable
// keyword gives the keyword table's default (no host: this machine).
Settings readSettings(CfgCtx* section) {
    Settings s{};
    if (proc_get_para(section, nullptr, "DB_SVADR", s.host, kCfgWord, kSvAdrSize) != kOk) {
        s.host[0] = '\0';
    }
    cfgGetInt(section, nullptr, "DB_PTNUM", &s.port, sizeof s.port);
    cfgGetInt(section, nullptr, "DB_DTCLT", &s.clientWord, sizeof s.clientWord);
    return s;
}

// Runs f with the section of dsn open (a missing section: a context whose
// every keyword reads as absent) and returns its result.
template <class F>
DrvCode withSection(const char* dsn, F&& f) {
    CfgCtx section;
    proc_file_open(&section, nullptr, dsn, "r");
    const DrvCode rc = f(&section);
    proc_file_close(&section);
    return rc;
}

// This machine's host name, terminated, in a buffer of kHostNameBuffer bytes;
// empty when it cannot be had.
void ownHostName(char* out) {
    if (gethostname(out, kHostNameBuffer - 1) != 0) out[0] = '\0';
    out[kHostNameBuffer - 1] = '\0';
}

// Resolves host to an IPv4 address in network order: a text that begins like
// a dotted address (a digit, then a digit or '.') must be one; any other text
// goes through the resolver.  0 or 1502 recorded (first detail: the resolver's
// code).
DrvCode resolveHost(NetCtx* net, const char* host, u32* addr) {
    if (utIsDigit(host[0]) && (utIsDigit(host[1]) || host[1] == '.')) {
        in_addr in{};
        if (inet_pton(AF_INET, host, &in) != 1) {
            return _midErr(net, kHnmNotFnd, kOrigin, __LINE__, 0, 0, 0);
        }
        *addr = in.s_addr;
        return kOk;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        return _midErr(net, kHnmNotFnd, kOrigin, __LINE__, static_cast<u32>(rc), 0, 0);
    }
    *addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return kOk;
}

// ---------------------------------------------------------------------------
// The TCP connect.

using Clock = std::chrono::steady_clock;

// Waits until the non-blocking connect of sock has its answer or until (when
// set) the later of deadline and one second from now, so that an attempt made
// after a refusal still sees its own answer.  Returns the connect's errno (0
// connected), ETIMEDOUT when the wait ended first.
int awaitConnect(int sock, std::optional<Clock::time_point> deadline) {
    std::optional<Clock::time_point> until;
    if (deadline) until = std::max(*deadline, Clock::now() + std::chrono::seconds(1));
    for (;;) {
        int wait = -1;
        if (until) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        pollfd p{sock, POLLOUT, 0};
        int n = ::poll(&p, 1, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) {
            if (until && Clock::now() >= *until) return ETIMEDOUT;
            continue;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        return err;
    }
}

// One attempt: a socket connected to addr:port in *sock (blocking again), or
// the errno of the failure with no socket left; -1 when no socket could be
// made (errno set).
int attemptConnect(u32 addr, u16 port, std::optional<Clock::time_point> deadline, int* sock) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    int err = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        err = errno;
        // An interrupted non-blocking connect goes on in the background.
        if (err == EINPROGRESS || err == EINTR) err = awaitConnect(s, deadline);
    }
    if (err == 0) {
        int flags = fcntl(s, F_GETFL);
        if (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) err = errno;
    }
    if (err != 0) {
        ::close(s);
        return err;
    }
    *sock = s;
    return 0;
}

// Connects to the net context's address and port: up to timeout + 1 attempts
// (kNoTimeoutRetries + 1 without a time-out) while the server refuses, one
// second apart.  0 with the socket in the net context, else the code recorded.
DrvCode connectSocket(NetCtx* net, i32 timeout) {
    std::optional<Clock::time_point> deadline;
    int retries = kNoTimeoutRetries;
    if (timeout > 0) {
        deadline = Clock::now() + std::chrono::seconds(timeout);
        retries = timeout;
    }
    for (int made = 0;; ++made) {
        int sock = -1;
        int err = attemptConnect(net->svAddr, net->svPort, deadline, &sock);
        if (err == 0) {
            net->sock = sock;
            return kOk;
        }
        if (err < 0) return _midErr(net, kCantCrSoc, kOrigin, __LINE__, 0, 0, 0);
        if (err == ECONNREFUSED && made < retries) {
            gbConnectPause.load()(1);
            continue;
        }
        DrvCode code = err == ETIMEDOUT ? kConTimeout : kCantConSrv;
        return _midErr(net, code, kOrigin, __LINE__, static_cast<u32>(err), 0, 0);
    }
}

// Bounds every blocking read and write on sock by d; a zero d lifts the bound
// (results not examined).
void setIoTimeout(int sock, Clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sets the socket options of a session (results not examined).
void tuneSocket(int sock) {
    int one = 1;
    int size = kSockBufSize;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Reads the greeting and sets the byte-swap flag.  0, or 21522, 21528, 20912
// recorded with the socket closed.
DrvCode readGreeting(NetCtx* net) {
    u32 word = 0;
    i64 r = readn(net->sock, &word, 4);
    if (r != 4) return setupFail(net, kCantRdSrv, __LINE__, countOf(r), errno);
    if (word == 0) return setupFail(net, kCantFkSrv, __LINE__, 0, 0);
    u16 version;
    if ((word & 0xFFFF) == kGreetingLow) {
        net->swap = 0;
        version = static_cast<u16>(word >> 16);
    } else {
        net->swap = 1;
        version = __builtin_bswap16(static_cast<u16>(word & 0xFFFF));
    }
    if (version != kProtocolVersion) {
        return setupFail(net, kVerNotComp, __LINE__, kProtocolVersion, version);
    }
    return kOk;
}

// Writes one client word in network order.  0, or 21521 recorded with the
// socket closed and first detail which.
DrvCode writeClientWord(NetCtx* net, u16 value, u32 which) {
    u16 word = htons(value);
    i64 w = writen(net->sock, &word, 2);
    if (w != 2) return setupFail(net, kCantSndSrv, __LINE__, which, errno);
    return kOk;
}

// ---------------------------------------------------------------------------
// Login and logout.

// Copies the server's error record after a reply status above 99 into the net
// context: line, details, origin name (without its padding) and text, each
// terminated, with status as the error code.  Returns status, or the code of
// a failed receive.
DrvCode takeServerError(NetCtx* net, i16 status) {
    RMSGERR e;
    DrvCode rc = midRecv(net, &e, utCvtRMSGERR, sizeof e);
    if (rc != kOk) return rc;
    std::string_view origin = WireText(e.origin, sizeof e.origin);
    origin = origin.substr(0, utTrnSpLen(origin.data(), origin.size()));
    _midErr(net, status, nullptr, static_cast<int>(e.line), e.detail[0], e.detail[1], e.detail[2]);
    std::memcpy(net->origin, origin.data(), origin.size());
    net->origin[origin.size()] = '\0';
    std::string_view text = WireText(e.text, sizeof e.text);
    text = text.substr(0, sizeof net->text - 1);
    std::memcpy(net->text, text.data(), text.size());
    net->text[text.size()] = '\0';
    return status;
}

// The host field of the connect record: this machine's name cut to
// kHostFieldSize - 1 characters, terminated (empty when it has none).
void hostField(char* out) {
    char name[kHostNameBuffer];
    ownHostName(name);
    size_t n = strnlen(name, kHostFieldSize - 1);
    std::memcpy(out, name, n);
    out[n] = '\0';
}

// Builds the connect record of the login into record (kConnectRecordMax
// bytes) and its length.  0, or the code of utEncodeDB recorded.
DrvCode buildConnectRecord(NetCtx* net, const char* dsn, const char* user, const char* password,
                           u8* record, u16* length) {
    std::string_view db, server;
    utDecodeDBSV(textOf(dsn), &db, &server);
    char host[kHostFieldSize];
    hostField(host);
    DrvCode rc = utEncodeDB(db, textOf(user), textOf(password), host, record, length);
    if (rc != kOk) return _midErr(net, rc, kOrigin, __LINE__, 0, 0, 0);
    return kOk;
}

// Reads one raw word of the login's tail with mode, converted when the byte
// orders differ.  0, or 21522 recorded with the socket closed and the buffer
// released.
DrvCode readRawWord(NetCtx* net, i32 mode, u32* out) {
    i64 r = readS(net->sock, out, 4, mode, net->decKeys);
    if (r != 4) {
        DrvCode rc = setupFail(net, kCantRdSrv, __LINE__, 0, errno);
        midRelease(net);
        return rc;
    }
    if (net->swap) CvtL(out);
    return kOk;
}

// Receives the login reply and the three raw words with the recovery point
// armed (a failed receive of the stream throws).  0 with *sessionId written;
// the status of a refusal; 21522 for a failed raw word, with *sessionId 0.
DrvCode readLoginReply(NetCtx* net, i32* sessionId) {
    RMSG1 reply;
    DrvCode rc = midRecv(net, &reply, utCvtRMSG1, sizeof reply);
    if (rc == kOk) rc = netCheckStatus(net, reply.status);
    if (rc != kOk) return rc;
    if (reply.status > kMaxWarning) return takeServerError(net, reply.status);
    *sessionId = static_cast<i32>(reply.word40);
    net->errLine = static_cast<i32>(reply.word40);
    net->details[0] = reply.word44;

    u32 mode = 0;
    rc = readRawWord(net, net->encMode, &mode);
    if (rc == kOk) {
        net->encMode = static_cast<i32>(mode);
        rc = readRawWord(net, net->encMode, &net->svWords[0]);
    }
    if (rc == kOk) rc = readRawWord(net, net->encMode, &net->svWords[1]);
    if (rc != kOk) *sessionId = 0;
    return rc;
}

}  // namespace

// ---------------------------------------------------------------------------

DrvCode connectTCP(NetCtx* net, const char* dsn, i32 timeout) {
    return withSection(dsn, [&](CfgCtx* section) { return connectTCP(net, section, timeout); });
}

DrvCode connectTCP(NetCtx* net, CfgCtx* section, i32 timeout) {
    net->connTried = 1;
    netClose(net);
    Settings s = readSettings(section);
    net->svPort = s.port;

    char own[kHostNameBuffer];
    const char* host = s.host;
    if (host[0] == '\0') {
        ownHostName(own);
        host = own;
    }
    DrvCode rc = resolveHost(net, host, &net->svAddr);
    if (rc != kOk) return rc;
    const auto start = Clock::now();
    rc = connectSocket(net, timeout);
    if (rc != kOk) return rc;

    net->sendErr = 0;
    tuneSocket(net->sock);
    if (timeout > 0) {
        // The rest of the set-up and the login share the time-out with the
        // connect: a server that accepts and then stays silent cannot hold
        // the caller longer (a read that runs out fails as a short read).
        const auto left = std::chrono::seconds(timeout) - (Clock::now() - start);
        setIoTimeout(net->sock, std::max<Clock::duration>(left, std::chrono::seconds(1)));
    }
    rc = readGreeting(net);
    if (rc != kOk) return rc;

    i64 r = readn(net->sock, net->sessKey, kDesBlock);
    if (r != kDesBlock) return setupFail(net, kCantRdSrv, __LINE__, countOf(r), errno);
    Drsa(net->sessKey, net->sessKey);
    midInitDesMatrix(net);

    if (s.clientWord != 0) {
        rc = writeClientWord(net, s.clientWord, 7);
        if (rc == kOk) rc = writeClientWord(net, kProbePort, 8);
        if (rc == kOk) net->probePort = htons(kProbePort);
        return rc;
    }
    return writeClientWord(net, 0, 9);
}

DrvCode midConnect(NetCtx* net, char* serverName, const char* dsn, const char* user,
                   const char* password, i32* sessionId, u8 connectMode, i32 timeout) {
    return withSection(dsn, [&](CfgCtx* section) {
        return midConnect(net, serverName, section, dsn, user, password, sessionId, connectMode,
                          timeout);
    });
}

DrvCode midConnect(NetCtx* net, char* /*serverName*/, CfgCtx* section, const char* dsn,
                   const char* user, const char* password, i32* sessionId, u8 connectMode,
                   i32 timeout) {
    if (timeout < 0) timeout = kLoginTimeoutDefault;
    net->encMode = 1;

    if (section->fp == nullptr && connectMode != kConnectInternal) {
        return _midErr(net, kCfgNoSec, kOrigin, __LINE__, static_cast<u32>(kCfgNoSec), 0, 0);
    }
    char probe[kSvAdrProbeSize];
    DrvCode addrRc = proc_get_para(section, nullptr, "DB_SVADR", probe, kCfgWord, kSvAdrProbeSize);
    if (addrRc != kOk && net->connTried) return addrRc;

    DrvCode rc = midAlloc(net, kNetBufSize);
    if (rc != kOk) return rc;
    rc = connectTCP(net, section, timeout);
    if (rc != kOk) {
        midRelease(net);
        return addrRc != kOk ? addrRc : rc;
    }

    SigHandler previous = SIG_DFL;
    QV_SIGNAL(SIGPIPE, SIG_IGN, &previous);
    if (previous == SIG_ERR) {
        int err = errno;
        setupFail(net, kSysCallFirst, __LINE__, 0, static_cast<u32>(err));
        net->sendErr = static_cast<i16>(kSysCallFirst);
        midRelease(net);
        return kSysCallFirst + err;
    }

    // The connect record holds the password: it goes as a secret item and is
    // cleared from this frame as soon as the request has left.
    u8 record[kConnectRecordMax];
    u16 length = 0;
    rc = buildConnectRecord(net, dsn, user, password, record, &length);
    if (rc == kOk) {
        RSQL h = NewRSQL(kReqLogin);
        h.word38 = length;
        h.word40 = connectMode;
        h.word48 = kProtocolVersion;
        bool sent = false;
        const NetReply r = netRequest(net, h, {{record, nullptr, length, true}}, [&] {
            sent = true;
            utWipe(record, sizeof record);
            return readLoginReply(net, sessionId);
        });
        if (r.failed && sent) *sessionId = 0;
        rc = r.code;
    }
    utWipe(record, sizeof record);
    if (rc != kOk) {
        netClose(net);
        midRelease(net);
    } else if (timeout > 0) {
        setIoTimeout(net->sock,
                     Clock::duration::zero());  // the session's requests wait as long as they take
    }
    return rc;
}

DrvCode midDisConn(NetCtx* net, i32 sessionId, u8 mode) {
    RSQL h = NewRSQL(kReqLogout);
    h.word40 = mode;
    h.id = static_cast<u32>(sessionId);
    const NetReply r = netRequest(net, h, {}, [&]() -> DrvCode {
        RMSG1 reply;
        midRecv(net, &reply, utCvtRMSG1, sizeof reply);
        netCheckStatus(net, reply.status);
        if (reply.status > kMaxWarning) return takeServerError(net, reply.status);
        return reply.status;
    });
    if (!r.failed && r.code <= kMaxWarning) {
        midRelease(net);
        netClose(net);
    }
    return r.code;
}

void midInitDesMatrix(NetCtx* net) {
    deskey(net->sessKey, kDesEncrypt, net->encKeys);
    deskey(net->sessKey, kDesDecrypt, net->decKeys);
}

void Drsa(const u8* in, u8* out) {
    for (int i = 0; i < kDesBlock; ++i) out[i] = static_cast<u8>(modPow(in[i], kPrivate));
}

DrvCode utEncodeDB(std::string_view db, std::string_view user, std::string_view password,
                   std::string_view host, u8* out, u16* length) {
    if (db.size() > kConnectFieldMax) return kExceedMaxDbname;
    if (user.size() > kConnectFieldMax) return kExceedMaxUsrname;
    if (password.size() > kConnectFieldMax) return kExceedMaxPwd;
    if (host.empty()) host = kAnonymous;
    host = host.substr(0, kConnectFieldMax);
    u32 n = 0;
    for (std::string_view field : {db, user, password, host}) {
        out[n++] = static_cast<u8>(field.size());
        if (!field.empty()) std::memcpy(out + n, field.data(), field.size());
        n += static_cast<u32>(field.size());
    }
    *length = static_cast<u16>(n);
    return kOk;
}

void utDecodeDBSV(std::string_view dsn, std::string_view* db, std::string_view* server) {
    size_t at = dsn.find('@');
    *db = dsn.substr(0, at);
    *server = at == std::string_view::npos ? std::string_view() : dsn.substr(at + 1);
}

NetPause netSetConnectPause(NetPause pause) {
    return gbConnectPause.exchange(pause != nullptr ? pause : sleepPause);
}

}  // namespace qv
