// fuzz_client.cpp - the driver as a whole, through its exported entry
// points, against a hostile server.
//
// Every run opens a session with SQLConnect to a scripted server on a
// loopback socket.  The server thread greets, sends its session key and
// accepts the login as a real server does, then sends the input's replies,
// whatever the driver asks, and ends the stream.  Meanwhile the call script
// drives the connection and two statements through the entry points; at its
// end every handle is freed.
//
// Input:
//   byte 0     flags: bit 0 the server speaks the other byte order; bit 1
//              the session is DES-encrypted after the login; bit 2 an ODBC 2
//              application; bits 3 and 4 the data source (its settings)
//   byte 1     n, the length of the call script
//   n bytes    the call script: operation bytes (the operations of
//              App::step), some followed by argument bytes
//   the rest   the server's replies in order, each a u16 length (least
//              significant byte first) and that many bytes, sent as one
//              message of the session's framing; the length 0xFFFF sends all
//              that follows as it is, unframed
//
// Besides the sanitizers, a run fails when an entry point answers
// SQL_INVALID_HANDLE for a live handle, when SQL_ERROR leaves no diagnostic
// record, when the connection or environment handle cannot be freed at the
// end, or when the driver keeps the session's socket open after that.
//
// The seed corpus comes from real sessions: with QV_FUZZ_CLIENT_CAPTURE set
// to a folder, the program instead runs the seed scripts of captureSeeds,
// with the server thread relaying every request to a qvserver session in
// this process (on a database of its own) and keeping the replies, writes
// each as an input into the folder and exits.
#include <fcntl.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netconn.h"
#include "netcvt.h"
#include "netio.h"
#include "netrec.h"
#include "svaccount.h"
#include "svcmdline.h"
#include "svkey.h"
#include "svlog.h"
#include "svsession.h"

namespace {

using qv::u16;
using qv::u32;
using qv::u8;
using Bytes = std::vector<u8>;

constexpr u32 kSessionId = 1;  // the session id the login answers
constexpr u8 kKey[qv::kDesBlock] = {0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A, 0x79, 0x88};  // below 247
constexpr u16 kRawRest = 0xFFFF;  // reply length: the rest goes unframed
constexpr char kUser[] = "fuzz";
constexpr char kPassword[] = "fuzz-pw";

// The parts of an input.
struct Input {
    bool swap = false;   // the server's byte order is the other one
    u32 mode = 0;        // the session's encryption mode after the login
    bool odbc2 = false;  // an ODBC 2 application
    int dsn = 0;         // data source 0 to 3
    const u8* script = nullptr;
    std::size_t scriptLen = 0;
    const u8* replies = nullptr;
    std::size_t repliesLen = 0;
};

Input parse(const u8* data, std::size_t size) {
    Input in;
    if (size < 2) return in;
    in.swap = data[0] & 1;
    in.mode = data[0] >> 1 & 1;
    in.odbc2 = data[0] >> 2 & 1;
    in.dsn = data[0] >> 3 & 3;
    in.script = data + 2;
    in.scriptLen = std::min<std::size_t>(data[1], size - 2);
    in.replies = in.script + in.scriptLen;
    in.repliesLen = size - 2 - in.scriptLen;
    return in;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_client: %s\n", what);
    std::abort();
}

// ---------------------------------------------------------------------------
// The process's fixtures: the configuration folder and the listening socket.

struct Fixture {
    std::string dir;    // TAVRUNE: qvconfig.ini and the server log link
    int listenFd = -1;  // 127.0.0.1, a free port
    int port = 0;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Removes the folder with what the runs left in it.
void removeFolder() {
    const std::string& dir = fixture().dir;
    for (const char* name : {"/qvconfig.ini", "/_spusr.log", "/capture.db"}) {
        ::unlink((dir + name).c_str());
    }
    ::rmdir(dir.c_str());
}

// The four data sources: the scripted server's address and port, the server
// log folder, and the settings each one tries.
void setUp() {
    Fixture& f = fixture();
    char tmpl[] = "/tmp/fuzz_client-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) fail("no temporary folder");
    f.dir = tmpl;
    std::atexit(removeFolder);
    f.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (f.listenFd < 0 || ::bind(f.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(f.listenFd, 8) != 0 ||
        ::getsockname(f.listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        fail("cannot listen on loopback");
    }
    f.port = ntohs(a.sin_port);
    // What the driver appends to the server log goes nowhere.
    if (::symlink("/dev/null", (f.dir + "/_spusr.log").c_str()) != 0) fail("no server log link");
    const char* extra[4] = {
        "",
        "DB_ATCMT=0\nDB_CMCHE=1\nDB_RMPAD=1\n",
        "DB_STRSZ=16\nDB_BROWS=0\nDB_LTIMO=9\nDB_FOTYP=1\n",
        "DB_DTCLT=0\nDB_STCHK=0\nDB_BBLEN=64\nDB_QVINT=1\n",
    };
    std::string ini;
    for (int i = 0; i < 4; i++) {
        ini += "[FUZZ" + std::to_string(i) +
               "]\nDB_SVADR=127.0.0.1\nDB_PTNUM=" + std::to_string(f.port) +
               "\nDB_CTIMO=2\nDB_SPLOG=" + f.dir + "\n" + extra[i];
    }
    writeFile(f.dir + "/qvconfig.ini", ini);
    setenv("TAVRUNE", f.dir.c_str(), 1);
    qv::netSetConnectPause([](u32) {});
}

// ---------------------------------------------------------------------------
// The scripted server.

// One reply of the input: its bytes, or the unframed rest.
struct Chunk {
    const u8* data;
    std::size_t len;
    bool raw;
};

std::vector<Chunk> splitReplies(const Input& in) {
    std::vector<Chunk> v;
    const u8* p = in.replies;
    std::size_t left = in.repliesLen;
    while (left >= 2) {
        const u16 len = static_cast<u16>(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
        if (len == kRawRest) {
            v.push_back({p, left, true});
            return v;
        }
        const std::size_t n = std::min<std::size_t>(len, left);
        v.push_back({p, n, false});
        p += n;
        left -= n;
    }
    return v;
}

// The server's end of one session: the net context over the accepted socket.
class ServerEnd {
  public:
    ServerEnd(int fd, const Input& in) : in_(in) {
        qv::netClear(&net_);
        net_.sock = fd;
        net_.swap = in.swap ? 1 : 0;
        static const qv::NetCtx keyed = [] {
            qv::NetCtx k{};
            std::memcpy(k.sessKey, kKey, sizeof kKey);
            qv::midInitDesMatrix(&k);
            return k;
        }();
        std::memcpy(net_.encKeys, keyed.encKeys, sizeof net_.encKeys);
        std::memcpy(net_.decKeys, keyed.decKeys, sizeof net_.decKeys);
        if (qv::midAlloc(&net_, qv::kNetBufSize) != qv::kOk) fail("no message buffer");
    }
    ~ServerEnd() { qv::netClear(&net_); }
    ServerEnd(const ServerEnd&) = delete;
    ServerEnd& operator=(const ServerEnd&) = delete;

    qv::NetCtx* net() { return &net_; }

    // The greeting and the session key, raw.
    bool greet() {
        u32 word = qv::kGreeting;
        if (in_.swap) qv::CvtL(&word);
        u8 coded[qv::kDesBlock];
        qv::svEncodeKey(kKey, coded);
        return qv::writen(net_.sock, &word, 4) == 4 &&
               qv::writen(net_.sock, coded, sizeof coded) == sizeof coded;
    }

    // Reads the client words and the login request (under DES), for a
    // server that reads what the client sends.
    bool readLogin() {
        u16 w = 0;
        if (qv::readn(net_.sock, &w, 2) != 2) return false;
        if (w != 0 && qv::readn(net_.sock, &w, 2) != 2) return false;
        net_.encMode = 1;
        Bytes request;
        return readRequest(&request);
    }

    // The accepted login: the reply under DES, then the encryption mode word
    // under DES and the protocol version and session id under the new mode.
    bool acceptLogin() {
        net_.encMode = 1;
        qv::RMSG1 r{};
        r.word40 = kSessionId;
        if (qv::midSend(&net_, &r, qv::utCvtRMSG1, sizeof r) != qv::kOk ||
            qv::midCall(&net_) != qv::kOk) {
            return false;
        }
        u32 words[3] = {in_.mode, qv::kSvProtocolVersion, kSessionId};
        if (in_.swap) {
            for (u32& w : words) qv::CvtL(&w);
        }
        bool ok = qv::writeS(net_.sock, &words[0], 4, net_.encMode, net_.encKeys) == 4;
        net_.encMode = static_cast<qv::i32>(in_.mode);
        for (int i = 1; ok && i < 3; i++) {
            ok = qv::writeS(net_.sock, &words[i], 4, net_.encMode, net_.encKeys) == 4;
        }
        return ok;
    }

    // Sends bytes as one message.
    bool sendMessage(const u8* p, std::size_t n) {
        if (n > 0 && qv::midSend(&net_, p, nullptr, static_cast<u32>(n)) != qv::kOk) return false;
        return qv::midCall(&net_) == qv::kOk;
    }

    // Reads one request whole (the header in the client's byte order and its
    // items) into *out.  False when the client is gone or sent no request.
    bool readRequest(Bytes* out) {
        qv::RSQL h;
        if (qv::midRecv(&net_, &h, nullptr, sizeof h) != qv::kOk) return false;
        qv::RSQL host = h;
        if (net_.swap) (void)qv::utCvtRSQL(&host, sizeof host);
        u64 total = 0;
        for (u32 len : host.itemLen) total += len;
        if (total > qv::kNetMaxMessage) return false;
        out->assign(reinterpret_cast<const u8*>(&h), reinterpret_cast<const u8*>(&h) + sizeof h);
        out->resize(sizeof h + total);
        return total == 0 || qv::midRecv(&net_, out->data() + sizeof h, nullptr,
                                         static_cast<u32>(total)) == qv::kOk;
    }

  private:
    using u64 = std::uint64_t;
    const Input& in_;
    qv::NetCtx net_{};
};

// Sends the input's replies after the login, ends the stream and reads
// what the client sends until it closes its end.
void serveScripted(int fd, const Input& in) {
    ServerEnd s(fd, in);
    // Corked, the stream leaves in whole segments rather than a packet a
    // write; a send buffer for the whole input lets it be written at once.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    int room = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    bool ok = s.greet() && s.acceptLogin();
    for (const Chunk& c : splitReplies(in)) {
        if (!ok) break;
        ok = c.raw ? qv::writen(fd, c.data, static_cast<u32>(c.len)) == static_cast<qv::i64>(c.len)
                   : s.sendMessage(c.data, c.len);
    }
    on = 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {}
}

// The capture: a qvserver session of this process behind the scripted
// login, every request relayed to it and its reply kept.
struct Capture {
    std::string database;  // the capture's database file
    Bytes replies;         // the replies so far, in the input's format
};

Capture* gbCapture = nullptr;  // set while seeds are captured
bool gbVerbose = false;        // QV_FUZZ_CLIENT_VERBOSE is set: every return code is traced

// The client side of a login to the qvserver session on fd.
bool loginUpstream(qv::NetCtx* up, int fd) {
    qv::netClear(up);
    up->sock = fd;
    u32 word = 0;
    if (qv::readn(fd, &word, 4) != 4) return false;
    up->swap = (word & 0xFFFF) == qv::kGreetingLow ? 0 : 1;
    if (qv::readn(fd, up->sessKey, qv::kDesBlock) != qv::kDesBlock) return false;
    qv::Drsa(up->sessKey, up->sessKey);
    qv::midInitDesMatrix(up);
    u16 zero = 0;
    if (qv::writen(fd, &zero, 2) != 2) return false;
    up->encMode = 1;
    if (qv::midAlloc(up, qv::kNetBufSize) != qv::kOk) return false;
    u8 record[qv::kConnectRecordMax];
    u16 length = 0;
    qv::utEncodeDB("FUZZ", kUser, kPassword, "fuzz", record, &length);
    qv::RSQL h = qv::NewRSQL(qv::kReqLogin);
    h.word38 = length;
    h.word48 = qv::kProtocolVersion;
    const qv::NetReply r = qv::netRequest(up, h, {{record, nullptr, length}}, [&]() -> qv::DrvCode {
        qv::RMSG1 reply;
        qv::midRecv(up, &reply, qv::utCvtRMSG1, sizeof reply);
        if (reply.status != 0 || reply.word40 != kSessionId) return 1;
        u32 w[3];
        if (qv::readS(fd, &w[0], 4, up->encMode, up->decKeys) != 4) return 1;
        if (up->swap) qv::CvtL(&w[0]);
        up->encMode = static_cast<qv::i32>(w[0]);
        for (int i = 1; i < 3; i++) {
            if (qv::readS(fd, &w[i], 4, up->encMode, up->decKeys) != 4) return 1;
        }
        return qv::kOk;
    });
    return !r.failed && r.code == qv::kOk;
}

void serveRelay(int fd, const Input& in) {
    qv::ServerOptions opts;
    opts.database = gbCapture->database;
    opts.encryption = static_cast<qv::i32>(in.mode);
    opts.swap = in.swap;
    qv::Accounts accounts;
    accounts.add(std::string(kUser) + ":" + kPassword);
    qv::ServerLog log;
    qv::ServerShared shared{opts, accounts, log};
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) fail("no socketpair");
    std::thread server([&] {
        qv::Session session(shared, sv[1], 1);
        session.run();
    });
    qv::NetCtx up{};
    if (!loginUpstream(&up, sv[0])) fail("the capture's login failed");

    ServerEnd s(fd, in);
    if (!s.greet() || !s.readLogin() || !s.acceptLogin()) fail("the scripted login failed");
    Bytes request;
    while (s.readRequest(&request)) {
        if (qv::midSend(&up, request.data(), nullptr, static_cast<u32>(request.size())) !=
                qv::kOk ||
            qv::midCall(&up) != qv::kOk) {
            fail("cannot relay a request");
        }
        Bytes reply(sizeof(qv::RMSG1));
        if (qv::midRecv(&up, reply.data(), nullptr, static_cast<u32>(reply.size())) != qv::kOk) {
            fail("no reply to relay");
        }
        reply.resize(reply.size() + static_cast<std::size_t>(up.count));
        if (up.count > 0 &&
            qv::midRecv(&up, reply.data() + sizeof(qv::RMSG1), nullptr,
                        static_cast<u32>(reply.size() - sizeof(qv::RMSG1))) != qv::kOk) {
            fail("a reply cut short");
        }
        if (reply.size() >= kRawRest) fail("a reply too long for the input format");
        gbCapture->replies.push_back(static_cast<u8>(reply.size()));
        gbCapture->replies.push_back(static_cast<u8>(reply.size() >> 8));
        gbCapture->replies.insert(gbCapture->replies.end(), reply.begin(), reply.end());
        if (!s.sendMessage(reply.data(), reply.size())) break;
    }
    qv::netClear(&up);
    server.join();
    ::close(sv[1]);
}

// The server thread, made once: in every run it accepts the driver's
// connection (none when the script ends first) and serves it.  begin hands it
// the run's input; end tells it that the script is over and waits for it.
class Server {
  public:
    static Server& get() {
        static Server* server = new Server;  // lives as long as the process
        return *server;
    }

    void begin(const Input& in) {
        std::lock_guard<std::mutex> lock(mu_);
        in_ = &in;
        done_ = false;
        cv_.notify_all();
    }

    // Once the script has freed every handle: a driver that still holds the
    // session's socket fails the run.
    void end() {
        const std::uint64_t one = 1;
        if (::write(endFd_, &one, sizeof one) != sizeof one) fail("eventfd");
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
            fail("the driver keeps the session's socket open after every handle is freed");
        }
        std::uint64_t n;
        (void)!::read(endFd_, &n, sizeof n);  // the next run starts unsignalled
    }

  private:
    Server() : endFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (endFd_ < 0) fail("no eventfd");
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        for (;;) {
            const Input* in;
            {
                std::unique_lock<std::mutex> lock(mu_);
                cv_.wait(lock, [this] { return in_ != nullptr; });
                in = in_;
            }
            serve(*in);
            std::lock_guard<std::mutex> lock(mu_);
            in_ = nullptr;
            done_ = true;
            cv_.notify_all();
        }
    }

    void serve(const Input& in) {
        const int listenFd = fixture().listenFd;
        pollfd p[2] = {{listenFd, POLLIN, 0}, {endFd_, POLLIN, 0}};
        while (::poll(p, 2, -1) < 0) {}
        if ((p[0].revents & POLLIN) == 0) return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        if (gbCapture != nullptr) {
            serveRelay(fd, in);
        } else {
            serveScripted(fd, in);
        }
        ::close(fd);
    }

    const int endFd_;  // signalled by end
    std::mutex mu_;
    std::condition_variable cv_;
    const Input* in_ = nullptr;  // the run's input while it is served
    bool done_ = true;           // the run's connection is served
};

// ---------------------------------------------------------------------------
// The application.

constexpr int kMaxRows = 8;    // largest rowset the script sets
constexpr int kMaxCols = 8;    // columns bound or read at most
constexpr int kValueLen = 24;  // a bound value's room (the largest fixed C type fits)

// The operations of the call script (App::step).  An operation above
// kOpConn needs no statement; the others are skipped while the current slot
// has none (kOpRealloc and kOpSwitch make one).
enum Op : u8 {
    kOpExecDirect,
    kOpPrepare,
    kOpExecute,
    kOpDescribe,
    kOpColAttribute,
    kOpFetch,
    kOpFetchScroll,
    kOpExtendedFetch,
    kOpGetData,
    kOpGetDataAll,
    kOpBindCol,
    kOpStmtDiag,
    kOpSetStmtAttr,
    kOpGetStmtAttr,
    kOpFreeClose,
    kOpCloseCursor,
    kOpFreeUnbind,
    kOpRowCount,
    kOpNumParams,
    kOpCancel,
    kOpDescriptors,
    kOpOdbc2Stmt,
    kOpExecText,
    kOpRealloc,
    kOpSwitch,
    // Operations on the connection and the environment.
    kOpConn,
    kOpConnDiag = kOpConn,
    kOpSetConnAttr,
    kOpGetConnAttr,
    kOpCommit,
    kOpRollback,
    kOpEnvTran,
    kOpGetInfo,
    // Appended after the connection's operations; they need a statement.
    kOpBindParam,
    kOpParamData,
    kOpCatalog,
    kOpCount
};

// Statement texts of the script.
const char* const kTexts[] = {
    "SELECT a, b, c, d, e, f, g, h FROM t ORDER BY a",
    "SELECT * FROM t WHERE a > 2",
    "INSERT INTO t (a, b) VALUES (100, 'new')",
    "UPDATE t SET b = 'upd' WHERE a < 3",
    "DELETE FROM t WHERE a = 4",
    "SELECT x FROM missing",
    "SELECT u1, u2, u3, u4, u5 FROM u",
    "SELECT COUNT(*), MAX(a), 'it''s', {d '2024-02-29'} FROM t WHERE b LIKE 'r%'",
    "INSERT INTO t (a, b, c, d, e, g) VALUES (?, ?, ?, ?, ?, ?)",
    "SELECT a, b, c FROM t WHERE a > ? AND b <> ?",
    "INSERT INTO u (u1, u2) VALUES (?, ?)",
};
constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];

// C types with the bytes a value of each takes (0: as long as the buffer).
struct CType {
    SQLSMALLINT type;
    int size;
};
const CType kCTypes[] = {
    {SQL_C_CHAR, 0},    {SQL_C_SLONG, 4},           {SQL_C_DOUBLE, 8},
    {SQL_C_BINARY, 0},  {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_NUMERIC, 19},
    {SQL_C_SBIGINT, 8}, {SQL_C_DEFAULT, kValueLen}, {SQL_C_SHORT, 2},
    {SQL_C_FLOAT, 4},   {SQL_C_TYPE_DATE, 6},       {SQL_C_TYPE_TIME, 6},
    {SQL_C_BIT, 1},     {SQL_C_UTINYINT, 1},        {SQL_C_ULONG, 4},
    {SQL_C_WCHAR, 0},
};
constexpr int kCTypeCount = sizeof kCTypes / sizeof kCTypes[0];
const SQLLEN kBufLens[] = {0, 1, 3, 8, 17, kValueLen, 64, 300};

// A statement slot of the script with the buffers its attributes and
// bindings point into (they live until the run ends).
struct Slot {
    SQLHSTMT stmt = nullptr;
    bool rowWise = false;  // the bind type is row-wise (sizeof(Row))
    bool bound = false;    // columns are bound
};

struct Row {
    u8 value[kMaxCols][kValueLen];
    SQLLEN ind[kMaxCols];
};

class App {
  public:
    explicit App(const Input& in) : in_(in) {}

    void run() {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
            fail("no environment");
        }
        check(
            SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(in_.odbc2 ? SQL_OV_ODBC2 : SQL_OV_ODBC3), 0),
            SQL_HANDLE_ENV, env_);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) fail("no connection");
        const std::string dsn = "FUZZ" + std::to_string(in_.dsn);
        const SQLRETURN rc = SQLConnect(dbc_, text(dsn.c_str()), SQL_NTS, text(kUser), SQL_NTS,
                                        text(kPassword), SQL_NTS);
        check(rc, SQL_HANDLE_DBC, dbc_);
        if (SQL_SUCCEEDED(rc)) {
            connected_ = true;
            current().stmt = alloc();
            script();
        }
        end();
    }

  private:
    static SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

    u8 next() { return at_ < in_.scriptLen ? in_.script[at_++] : 0; }

    Slot& current() { return slots_[cur_]; }

    u8* arena(std::size_t n) {
        buffers_.emplace_back(n);
        return buffers_.back().data();
    }

    // The checks on every return code: a known code, never an invalid
    // handle for a live one, and a readable record after every SQL_ERROR.
    void check(SQLRETURN rc, SQLSMALLINT kind, SQLHANDLE h, int line = __builtin_LINE()) {
        if (gbVerbose) report(rc, kind, h, line);
        switch (rc) {
            case SQL_SUCCESS:
            case SQL_SUCCESS_WITH_INFO:
            case SQL_NO_DATA:
            case SQL_NEED_DATA:
                return;
            case SQL_ERROR:
                break;
            case SQL_INVALID_HANDLE:
                fail("SQL_INVALID_HANDLE for a live handle");
            default:
                fail("a return code outside ODBC's");
        }
        SQLCHAR state[6];
        SQLINTEGER native = 0;
        SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH];
        SQLSMALLINT len = 0;
        const SQLRETURN d = SQLGetDiagRec(kind, h, 1, state, &native, msg, sizeof msg, &len);
        if (d != SQL_SUCCESS && d != SQL_SUCCESS_WITH_INFO) {
            std::fprintf(stderr, "fuzz_client: SQLGetDiagRec answers %d\n", d);
            fail("SQL_ERROR without a record");
        }
    }
    // The trace of QV_FUZZ_CLIENT_VERBOSE: the script position, the return
    // code and the first diagnostic record.
    void report(SQLRETURN rc, SQLSMALLINT kind, SQLHANDLE h, int line) {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH] = "";
        SQLSMALLINT len = 0;
        if (rc != SQL_SUCCESS) SQLGetDiagRec(kind, h, 1, state, &native, msg, sizeof msg, &len);
        std::fprintf(stderr, "  script byte %zu, line %d: rc %d %s %d %s\n", at_, line, rc,
                     reinterpret_cast<char*>(state), static_cast<int>(native),
                     reinterpret_cast<char*>(msg));
    }
    void checkStmt(SQLRETURN rc, int line = __builtin_LINE()) {
        check(rc, SQL_HANDLE_STMT, current().stmt, line);
    }
    void checkDbc(SQLRETURN rc, int line = __builtin_LINE()) {
        check(rc, SQL_HANDLE_DBC, dbc_, line);
    }

    SQLHSTMT alloc() {
        SQLHSTMT s = nullptr;
        const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s);
        checkDbc(rc);
        return SQL_SUCCEEDED(rc) ? s : nullptr;
    }

    SQLSMALLINT columns() {
        SQLSMALLINT n = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(current().stmt, &n))) return 0;
        return std::min<SQLSMALLINT>(std::max<SQLSMALLINT>(n, 0), kMaxCols);
    }

    void script() {
        while (at_ < in_.scriptLen) {
            const u8 op = next() % kOpCount;
            if (current().stmt == nullptr && op != kOpSwitch && op != kOpRealloc && op < kOpConn) {
                continue;
            }
            step(op);
        }
    }

    void step(u8 op) {
        SQLHSTMT st = current().stmt;
        switch (op) {
            case kOpExecDirect:
                checkStmt(SQLExecDirect(st, text(kTexts[next() % kTextCount]), SQL_NTS));
                break;
            case kOpPrepare:
                checkStmt(SQLPrepare(st, text(kTexts[next() % kTextCount]), SQL_NTS));
                break;
            case kOpExecute:
                checkStmt(SQLExecute(st));
                break;
            case kOpDescribe: {
                SQLSMALLINT n = 0;
                checkStmt(SQLNumResultCols(st, &n));
                for (SQLSMALLINT c = 1; c <= std::min<SQLSMALLINT>(n, kMaxCols); c++) {
                    SQLCHAR name[32];
                    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
                    SQLULEN size = 0;
                    checkStmt(SQLDescribeCol(st, c, name, c == 2 ? 4 : sizeof name, &nameLen, &type,
                                             &size, &digits, &nullable));
                }
                break;
            }
            case kOpColAttribute: {
                const SQLUSMALLINT col = next() % (kMaxCols + 2);
                static const SQLUSMALLINT kFields[] = {
                    SQL_DESC_COUNT,
                    SQL_DESC_NAME,
                    SQL_DESC_TYPE,
                    SQL_DESC_CONCISE_TYPE,
                    SQL_DESC_LENGTH,
                    SQL_DESC_OCTET_LENGTH,
                    SQL_DESC_PRECISION,
                    SQL_DESC_SCALE,
                    SQL_DESC_NULLABLE,
                    SQL_DESC_DISPLAY_SIZE,
                    SQL_DESC_TYPE_NAME,
                    SQL_DESC_LABEL,
                    SQL_DESC_UNSIGNED,
                    SQL_DESC_UPDATABLE,
                    SQL_DESC_TABLE_NAME,
                    SQL_DESC_BASE_COLUMN_NAME,
                    SQL_DESC_LITERAL_PREFIX,
                    SQL_DESC_NUM_PREC_RADIX,
                    SQL_DESC_AUTO_UNIQUE_VALUE,
                    SQL_DESC_CASE_SENSITIVE,
                    SQL_DESC_SEARCHABLE,
                };
                for (SQLUSMALLINT f : kFields) {
                    char buf[64];
                    SQLSMALLINT len = 0;
                    SQLLEN num = 0;
                    checkStmt(SQLColAttribute(st, col, f, buf, sizeof buf, &len, &num));
                }
                break;
            }
            case kOpFetch:
                checkStmt(SQLFetch(st));
                break;
            case kOpFetchScroll: {
                static const SQLSMALLINT kOrient[] = {
                    SQL_FETCH_NEXT,     SQL_FETCH_PRIOR,    SQL_FETCH_FIRST,   SQL_FETCH_LAST,
                    SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE, SQL_FETCH_BOOKMARK};
                const SQLSMALLINT o = kOrient[next() % 7];
                const auto offset = static_cast<std::int8_t>(next());
                checkStmt(SQLFetchScroll(st, o, offset));
                break;
            }
            case kOpExtendedFetch: {
                const SQLUSMALLINT o = static_cast<SQLUSMALLINT>(1 + next() % 6);
                const auto offset = static_cast<std::int8_t>(next());
                auto* status =
                    reinterpret_cast<SQLUSMALLINT*>(arena(kMaxRows * sizeof(SQLUSMALLINT)));
                auto* count = reinterpret_cast<SQLULEN*>(arena(sizeof(SQLULEN)));
                checkStmt(SQLExtendedFetch(st, o, offset, count, status));
                break;
            }
            case kOpGetData: {
                const SQLUSMALLINT col = next() % (kMaxCols + 2);
                const CType t = kCTypes[next() % kCTypeCount];
                getData(col, t, kBufLens[next() % 8]);
                break;
            }
            case kOpGetDataAll: {
                const CType t = kCTypes[next() % kCTypeCount];
                const SQLSMALLINT n = columns();
                for (SQLUSMALLINT c = 1; c <= n; c++) getData(c, t, 64);
                break;
            }
            case kOpBindCol:
                bindCol(kCTypes[next() % kCTypeCount], kBufLens[next() % 8]);
                break;
            case kOpStmtDiag:
                diagnostics(SQL_HANDLE_STMT, st);
                break;
            case kOpSetStmtAttr:
                setStmtAttr(next(), next());
                break;
            case kOpGetStmtAttr: {
                static const SQLINTEGER kAttrs[] = {
                    SQL_ATTR_CURSOR_TYPE,   SQL_ATTR_CONCURRENCY,   SQL_ATTR_ROW_ARRAY_SIZE,
                    SQL_ROWSET_SIZE,        SQL_ATTR_MAX_ROWS,      SQL_ATTR_QUERY_TIMEOUT,
                    SQL_ATTR_ROW_NUMBER,    SQL_ATTR_USE_BOOKMARKS, SQL_ATTR_CURSOR_SCROLLABLE,
                    SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_KEYSET_SIZE,   SQL_ATTR_RETRIEVE_DATA,
                    SQL_ATTR_NOSCAN,        SQL_ATTR_MAX_LENGTH,    SQL_ATTR_CURSOR_SENSITIVITY,
                };
                for (SQLINTEGER a : kAttrs) {
                    SQLULEN v = 0;
                    SQLINTEGER len = 0;
                    checkStmt(SQLGetStmtAttr(st, a, &v, sizeof v, &len));
                }
                break;
            }
            case kOpFreeClose:
                checkStmt(SQLFreeStmt(st, SQL_CLOSE));
                break;
            case kOpCloseCursor:
                checkStmt(SQLCloseCursor(st));
                break;
            case kOpFreeUnbind: {
                const SQLUSMALLINT option = next() & 1 ? SQL_RESET_PARAMS : SQL_UNBIND;
                const SQLRETURN rc = SQLFreeStmt(st, option);
                checkStmt(rc);
                if (option == SQL_UNBIND && SQL_SUCCEEDED(rc)) current().bound = false;
                break;
            }
            case kOpRowCount: {
                SQLLEN n = 0;
                checkStmt(SQLRowCount(st, &n));
                checkStmt(SQLMoreResults(st));
                break;
            }
            case kOpNumParams: {
                SQLSMALLINT n = 0;
                checkStmt(SQLNumParams(st, &n));
                for (SQLUSMALLINT p = 1; p <= std::min<SQLSMALLINT>(n, 4); p++) {
                    SQLSMALLINT type = 0, digits = 0, nullable = 0;
                    SQLULEN size = 0;
                    checkStmt(SQLDescribeParam(st, p, &type, &size, &digits, &nullable));
                }
                break;
            }
            case kOpCancel:
                checkStmt(SQLCancel(st));
                break;
            case kOpDescriptors:
                descriptors(next());
                break;
            case kOpOdbc2Stmt:
                odbc2Stmt(next());
                break;
            case kOpExecText: {
                // A statement text from the script itself.
                const std::size_t n = std::min<std::size_t>(next() % 64, in_.scriptLen - at_);
                std::string sql(reinterpret_cast<const char*>(in_.script + at_), n);
                at_ += n;
                checkStmt(SQLExecDirect(st, text(sql.c_str()), static_cast<SQLINTEGER>(n)));
                break;
            }
            case kOpRealloc:
                if (st != nullptr) freeStmt(cur_);
                current().stmt = alloc();
                break;
            case kOpSwitch:
                cur_ ^= 1;
                if (current().stmt == nullptr) current().stmt = alloc();
                break;
            case kOpConnDiag:
                diagnostics(SQL_HANDLE_DBC, dbc_);
                diagnostics(SQL_HANDLE_ENV, env_);
                errors();
                break;
            case kOpSetConnAttr:
                setConnAttr(next(), next());
                break;
            case kOpGetConnAttr: {
                static const SQLINTEGER kAttrs[] = {
                    SQL_ATTR_AUTOCOMMIT,
                    SQL_ATTR_TXN_ISOLATION,
                    SQL_ATTR_ACCESS_MODE,
                    SQL_ATTR_CONNECTION_DEAD,
                    SQL_ATTR_LOGIN_TIMEOUT,
                    SQL_ATTR_CURRENT_CATALOG,
                    SQL_ATTR_ODBC_CURSORS,
                    1107,
                    1405,
                    1417,
                    1420,
                    1126,
                };
                for (SQLINTEGER a : kAttrs) {
                    char v[64] = {};
                    SQLINTEGER len = 0;
                    checkDbc(SQLGetConnectAttr(dbc_, a, v, sizeof v, &len));
                }
                break;
            }
            case kOpCommit:
                checkDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT));
                break;
            case kOpRollback:
                checkDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK));
                break;
            case kOpEnvTran: {
                const u8 a = next();
                const SQLUSMALLINT kind = a & 1 ? SQL_COMMIT : SQL_ROLLBACK;
                if (a & 2) {
                    check(SQLTransact(env_, SQL_NULL_HDBC, kind), SQL_HANDLE_ENV, env_);
                } else {
                    check(SQLEndTran(SQL_HANDLE_ENV, env_, kind), SQL_HANDLE_ENV, env_);
                }
                break;
            }
            case kOpGetInfo: {
                static const SQLUSMALLINT kInfo[] = {
                    SQL_DRIVER_NAME,
                    SQL_DBMS_NAME,
                    SQL_DBMS_VER,
                    SQL_DATA_SOURCE_NAME,
                    SQL_USER_NAME,
                    SQL_SERVER_NAME,
                    SQL_DATABASE_NAME,
                    SQL_TXN_CAPABLE,
                    SQL_DEFAULT_TXN_ISOLATION,
                    SQL_CURSOR_COMMIT_BEHAVIOR,
                    SQL_GETDATA_EXTENSIONS,
                    SQL_SCROLL_OPTIONS,
                    SQL_MAX_COLUMN_NAME_LEN,
                    SQL_DATA_SOURCE_READ_ONLY,
                    SQL_ACTIVE_STATEMENTS,
                };
                for (SQLUSMALLINT i : kInfo) {
                    char v[64];
                    SQLSMALLINT len = 0;
                    checkDbc(SQLGetInfo(dbc_, i, v, sizeof v, &len));
                }
                SQLUSMALLINT supported[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
                checkDbc(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, supported));
                break;
            }
            case kOpBindParam:
                if (st != nullptr) bindParam(next(), next(), next());
                break;
            case kOpParamData:
                if (st != nullptr) paramData(next());
                break;
            case kOpCatalog:
                if (st != nullptr) catalog(next());
                break;
            default:
                break;
        }
    }

    // SQLBindParameter of marker 1 + number % 6 with a value of one of the
    // kinds below; the indicator gives its length, SQL_NTS, SQL_NULL_DATA or
    // data at execution (of unknown or of a given length).
    void bindParam(u8 number, u8 kind, u8 indicator) {
        struct Kind {
            SQLSMALLINT cType, sqlType;
            SQLULEN size;
            SQLSMALLINT digits;
            const char* text;  // the value as text, or null for a binary one
            std::size_t len;   // its bytes
        };
        static const SQL_TIMESTAMP_STRUCT kStamp = {2024, 2, 29, 23, 59, 58, 123000000};
        static const SQL_DATE_STRUCT kDate = {1999, 12, 31};
        static const SQLINTEGER kInt = -42;
        static const double kDouble = 2.5e-3;
        static const Kind kKinds[] = {
            {SQL_C_SLONG, SQL_INTEGER, 10, 0, reinterpret_cast<const char*>(&kInt), sizeof kInt},
            {SQL_C_CHAR, SQL_VARCHAR, 20, 0, "param", 5},
            {SQL_C_CHAR, SQL_DECIMAL, 10, 2, "-12.345", 7},
            {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, reinterpret_cast<const char*>(&kDate),
             sizeof kDate},
            {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, reinterpret_cast<const char*>(&kDouble),
             sizeof kDouble},
            {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
             reinterpret_cast<const char*>(&kStamp), sizeof kStamp},
            {SQL_C_CHAR, SQL_INTEGER, 10, 0, "77", 2},
            {SQL_C_BINARY, SQL_BINARY, 4, 0, "\x01\x02\x03\x04", 4},
            {SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, "long", 4},
            {SQL_C_BINARY, SQL_LONGVARBINARY, 100000, 0, "\x00\xFF", 2},
        };
        const Kind& k = kKinds[kind % 10];
        u8* value = arena(32);
        std::memcpy(value, k.text, k.len);
        auto* ind = reinterpret_cast<SQLLEN*>(arena(sizeof(SQLLEN)));
        static const SQLLEN kIndicators[] = {0, SQL_NTS, SQL_NULL_DATA, SQL_DATA_AT_EXEC,
                                             SQL_LEN_DATA_AT_EXEC(40)};
        *ind = indicator % 5 == 0 ? static_cast<SQLLEN>(k.len) : kIndicators[indicator % 5];
        checkStmt(SQLBindParameter(current().stmt, 1 + number % 6, SQL_PARAM_INPUT, k.cType,
                                   k.sqlType, k.size, k.digits, value, 32, ind));
    }

    // The values given at execution: SQLParamData and, while it asks for a
    // value, SQLPutData of one piece, two pieces, NULL or a terminated text
    // (two bits of pieces for each value, at most 8 values).
    void paramData(u8 pieces) {
        const SQLHSTMT st = current().stmt;
        for (int i = 0; i < 8; i++) {
            SQLPOINTER token = nullptr;
            const SQLRETURN rc = SQLParamData(st, &token);
            checkStmt(rc);
            if (rc != SQL_NEED_DATA) return;
            static const char kPiece[] = "a piece of a value given at execution";
            const SQLLEN n = sizeof kPiece - 1;
            u8* piece = arena(n);
            std::memcpy(piece, kPiece, n);
            switch (pieces >> (2 * (i % 4)) & 3) {
                case 0:
                    checkStmt(SQLPutData(st, piece, n));
                    break;
                case 1:
                    checkStmt(SQLPutData(st, piece, 7));
                    checkStmt(SQLPutData(st, piece + 7, n - 7));
                    break;
                case 2:
                    checkStmt(SQLPutData(st, nullptr, SQL_NULL_DATA));
                    break;
                default: {
                    u8* text = arena(n + 1);
                    std::memcpy(text, kPiece, n + 1);
                    checkStmt(SQLPutData(st, text, SQL_NTS));
                    break;
                }
            }
        }
    }

    // One of the catalog functions on the table t (or every type).
    void catalog(u8 which) {
        const SQLHSTMT st = current().stmt;
        SQLCHAR table[] = "t";
        SQLCHAR pattern[] = "%";
        SQLCHAR all[] = "%";
        SQLCHAR type[] = "TABLE";
        switch (which % 6) {
            case 0:
                checkStmt(SQLTables(st, nullptr, 0, nullptr, 0, pattern, SQL_NTS, type, SQL_NTS));
                break;
            case 1:
                checkStmt(SQLColumns(st, nullptr, 0, nullptr, 0, table, SQL_NTS, all, SQL_NTS));
                break;
            case 2:
                checkStmt(SQLStatistics(st, nullptr, 0, nullptr, 0, table, SQL_NTS, SQL_INDEX_ALL,
                                        SQL_QUICK));
                break;
            case 3:
                checkStmt(SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, table,
                                            SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE));
                break;
            case 4:
                checkStmt(SQLGetTypeInfo(st, SQL_ALL_TYPES));
                break;
            default:
                checkStmt(SQLGetTypeInfo(st, SQL_INTEGER));
                break;
        }
    }

    // SQLGetData of column col into a buffer of bufLen bytes (at least the
    // type's size), repeated while pieces remain (at most 4 times).
    void getData(SQLUSMALLINT col, CType t, SQLLEN bufLen) {
        const std::size_t room = t.size > 0 ? std::max<std::size_t>(t.size, bufLen) : bufLen;
        u8* buf = arena(std::max<std::size_t>(room, 1));
        for (int i = 0; i < 4; i++) {
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(current().stmt, col, t.type, buf, bufLen, &ind);
            checkStmt(rc);
            if (rc != SQL_SUCCESS_WITH_INFO) break;
        }
    }

    // Binds columns 1 to columns() (at most kMaxCols) as type t, column-wise
    // with buffers of kMaxRows values of bufLen bytes (at least the type's
    // room) or into a row array, as the slot's bind type says.
    void bindCol(CType t, SQLLEN bufLen) {
        Slot& s = current();
        const SQLSMALLINT n = std::max<SQLSMALLINT>(columns(), 1);
        if (s.rowWise) {
            auto* rows = reinterpret_cast<Row*>(arena(kMaxRows * sizeof(Row)));
            const SQLLEN len = std::min<SQLLEN>(bufLen, kValueLen);
            for (SQLUSMALLINT c = 1; c <= n; c++) {
                checkStmt(
                    SQLBindCol(s.stmt, c, t.type, rows[0].value[c - 1], len, &rows[0].ind[c - 1]));
            }
        } else {
            const std::size_t stride = std::max<std::size_t>(bufLen, kValueLen);
            for (SQLUSMALLINT c = 1; c <= n; c++) {
                u8* values = arena(kMaxRows * stride);
                auto* inds = reinterpret_cast<SQLLEN*>(arena(kMaxRows * sizeof(SQLLEN)));
                checkStmt(SQLBindCol(s.stmt, c, t.type, values, bufLen, inds));
            }
        }
        s.bound = true;
    }

    void setStmtAttr(u8 which, u8 arg) {
        Slot& s = current();
        SQLINTEGER attr = 0;
        SQLULEN value = 0;
        SQLPOINTER ptr = nullptr;
        static const SQLULEN kCursorTypes[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC,
                                               SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC};
        switch (which % 13) {
            case 0:
                attr = SQL_ATTR_CURSOR_TYPE;
                value = kCursorTypes[arg % 4];
                break;
            case 1:
                attr = SQL_ATTR_ROW_ARRAY_SIZE;
                value = 1 + arg % kMaxRows;
                break;
            case 2:
                attr = SQL_ROWSET_SIZE;
                value = 1 + arg % kMaxRows;
                break;
            case 3:
                attr = SQL_ATTR_CONCURRENCY;
                value = 1 + arg % 4;
                break;
            case 4:
                attr = SQL_ATTR_MAX_ROWS;
                value = arg % 8;
                break;
            case 5:
                attr = SQL_ATTR_QUERY_TIMEOUT;
                value = arg % 3;
                break;
            case 6:
                attr = SQL_ATTR_CURSOR_SCROLLABLE;
                value = arg & 1;
                break;
            case 7:
                attr = SQL_ATTR_USE_BOOKMARKS;
                value = arg % 3;
                break;
            case 8:
                attr = SQL_ATTR_ROW_STATUS_PTR;
                ptr = arena(kMaxRows * sizeof(SQLUSMALLINT));
                break;
            case 9:
                attr = SQL_ATTR_ROWS_FETCHED_PTR;
                ptr = arena(sizeof(SQLULEN));
                break;
            case 10:
                // The bind type changes only while nothing is bound, so that
                // the buffers always have the layout it gives.
                if (s.bound) return;
                attr = SQL_ATTR_ROW_BIND_TYPE;
                value = arg & 1 ? sizeof(Row) : SQL_BIND_BY_COLUMN;
                break;
            case 11:
                attr = SQL_ATTR_RETRIEVE_DATA;
                value = arg & 1;
                break;
            default:
                attr = SQL_ATTR_NOSCAN;
                value = arg & 1;
                break;
        }
        if (ptr == nullptr) ptr = reinterpret_cast<SQLPOINTER>(value);
        checkStmt(SQLSetStmtAttr(s.stmt, attr, ptr, 0));
        if (attr == SQL_ATTR_ROW_BIND_TYPE) {
            SQLULEN now = 0;
            SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_BIND_TYPE, &now, sizeof now, nullptr);
            s.rowWise = now == sizeof(Row);
        }
    }

    void setConnAttr(u8 which, u8 arg) {
        SQLINTEGER attr = 0;
        SQLULEN value = 0;
        static const SQLULEN kIsolation[] = {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED,
                                             SQL_TXN_REPEATABLE_READ, SQL_TXN_SERIALIZABLE};
        switch (which % 8) {
            case 0:
                attr = SQL_ATTR_AUTOCOMMIT;
                value = arg & 1;
                break;
            case 1:
                attr = SQL_ATTR_TXN_ISOLATION;
                value = kIsolation[arg % 4];
                break;
            case 2:
                attr = SQL_ATTR_ACCESS_MODE;
                value = arg & 1;
                break;
            case 3:
                attr = 1107;
                value = arg % 10;
                break;  // lock time-out
            case 4:
                attr = 1417;
                value = arg % 40;
                break;  // string size
            case 5:
                attr = 1420;
                value = arg % 3;
                break;
            case 6:
                attr = 1126;
                value = arg % 3;
                break;  // cursor commit behaviour
            default:
                attr = SQL_ATTR_LOGIN_TIMEOUT;
                value = arg % 3;
                break;
        }
        checkDbc(SQLSetConnectAttr(dbc_, attr, reinterpret_cast<SQLPOINTER>(value), 0));
    }

    // Every diagnostic record of the handle (at most 8) with the header and
    // record fields, then the first record into a small buffer.
    void diagnostics(SQLSMALLINT kind, SQLHANDLE h) {
        for (SQLSMALLINT r = 1; r <= 8; r++) {
            SQLCHAR state[6];
            SQLINTEGER native = 0;
            SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH];
            SQLSMALLINT len = 0;
            const SQLRETURN rc = SQLGetDiagRec(kind, h, r, state, &native, msg, sizeof msg, &len);
            if (rc == SQL_NO_DATA || rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
                if (rc == SQL_INVALID_HANDLE) fail("SQL_INVALID_HANDLE for a live handle");
                break;
            }
        }
        static const SQLSMALLINT kHeader[] = {SQL_DIAG_NUMBER, SQL_DIAG_RETURNCODE,
                                              SQL_DIAG_ROW_COUNT, SQL_DIAG_CURSOR_ROW_COUNT,
                                              SQL_DIAG_DYNAMIC_FUNCTION};
        for (SQLSMALLINT f : kHeader) {
            SQLLEN v = 0;
            SQLSMALLINT len = 0;
            SQLGetDiagField(kind, h, 0, f, &v, sizeof v, &len);
        }
        static const SQLSMALLINT kRecord[] = {SQL_DIAG_SQLSTATE,        SQL_DIAG_NATIVE,
                                              SQL_DIAG_MESSAGE_TEXT,    SQL_DIAG_CLASS_ORIGIN,
                                              SQL_DIAG_SUBCLASS_ORIGIN, SQL_DIAG_SERVER_NAME,
                                              SQL_DIAG_COLUMN_NUMBER,   SQL_DIAG_ROW_NUMBER};
        for (SQLSMALLINT r = 1; r <= 2; r++) {
            for (SQLSMALLINT f : kRecord) {
                char v[64];
                SQLSMALLINT len = 0;
                SQLGetDiagField(kind, h, r, f, v, sizeof v, &len);
            }
        }
        SQLCHAR state[6];
        SQLINTEGER native = 0;
        SQLCHAR small[5];
        SQLSMALLINT len = 0;
        SQLGetDiagRec(kind, h, 1, state, &native, small, sizeof small, &len);
    }

    // SQLError over the statement, connection and environment until none is
    // left (at most 8 of each).
    void errors() {
        const SQLHSTMT st = current().stmt;
        for (int i = 0; i < 24; i++) {
            SQLCHAR state[6];
            SQLINTEGER native = 0;
            SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH];
            SQLSMALLINT len = 0;
            const SQLRETURN rc = SQLError(env_, dbc_, st != nullptr ? st : SQL_NULL_HSTMT, state,
                                          &native, msg, i % 3 == 2 ? 4 : sizeof msg, &len);
            if (rc == SQL_INVALID_HANDLE) fail("SQL_INVALID_HANDLE for a live handle");
            if (rc == SQL_NO_DATA || rc == SQL_ERROR) break;
        }
    }

    // The implicit descriptors' fields; a field of the row descriptor set.
    void descriptors(u8 arg) {
        const SQLHSTMT st = current().stmt;
        static const SQLINTEGER kDescs[] = {SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_APP_ROW_DESC,
                                            SQL_ATTR_IMP_PARAM_DESC, SQL_ATTR_APP_PARAM_DESC};
        SQLHDESC d = nullptr;
        checkStmt(SQLGetStmtAttr(st, kDescs[arg % 4], &d, sizeof d, nullptr));
        if (d == nullptr) return;
        static const SQLSMALLINT kFields[] = {
            SQL_DESC_TYPE,    SQL_DESC_CONCISE_TYPE, SQL_DESC_LENGTH, SQL_DESC_OCTET_LENGTH,
            SQL_DESC_NAME,    SQL_DESC_PRECISION,    SQL_DESC_SCALE,  SQL_DESC_NULLABLE,
            SQL_DESC_UNNAMED, SQL_DESC_TYPE_NAME};
        SQLSMALLINT count = 0;
        check(SQLGetDescField(d, 0, SQL_DESC_COUNT, &count, sizeof count, nullptr), SQL_HANDLE_DESC,
              d);
        for (SQLSMALLINT r = 1; r <= std::min<SQLSMALLINT>(count, kMaxCols); r++) {
            for (SQLSMALLINT f : kFields) {
                char v[64];
                SQLINTEGER len = 0;
                check(SQLGetDescField(d, r, f, v, sizeof v, &len), SQL_HANDLE_DESC, d);
            }
        }
        if (kDescs[arg % 4] == SQL_ATTR_APP_ROW_DESC && (arg & 4) && !current().bound) {
            check(
                SQLSetDescField(d, 0, SQL_DESC_COUNT,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(arg >> 4 & 3)), 0),
                SQL_HANDLE_DESC, d);
        }
    }

    // The ODBC 2 forms on the statement.
    void odbc2Stmt(u8 arg) {
        const SQLHSTMT st = current().stmt;
        switch (arg % 4) {
            case 0: {
                SQLULEN v = 0;
                checkStmt(SQLGetStmtOption(st, SQL_ROWSET_SIZE, &v));
                checkStmt(SQLSetStmtOption(st, SQL_ROWSET_SIZE, 1 + arg % kMaxRows));
                break;
            }
            case 1:
                checkStmt(SQLSetScrollOptions(st, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC,
                                              1 + (arg >> 2) % kMaxRows));
                break;
            case 2: {
                char buf[64];
                SQLSMALLINT len = 0;
                SQLLEN num = 0;
                for (SQLUSMALLINT f :
                     {SQL_COLUMN_COUNT, SQL_COLUMN_NAME, SQL_COLUMN_TYPE, SQL_COLUMN_LENGTH,
                      SQL_COLUMN_PRECISION, SQL_COLUMN_MONEY, SQL_COLUMN_DISPLAY_SIZE}) {
                    checkStmt(
                        SQLColAttributes(st, 1 + (arg >> 2) % 3, f, buf, sizeof buf, &len, &num));
                }
                break;
            }
            default: {
                SQLULEN v = 0;
                checkDbc(SQLGetConnectOption(dbc_, SQL_AUTOCOMMIT, &v));
                checkDbc(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, arg >> 2 & 1));
                break;
            }
        }
    }

    // Frees the slot's statement; one that waits for values given at
    // execution, which ODBC lets nothing free, is cancelled first.
    void freeStmt(int slot) {
        Slot& s = slots_[slot];
        if (s.stmt == nullptr) return;
        SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
        check(rc, SQL_HANDLE_STMT, s.stmt);
        if (rc == SQL_ERROR) {
            check(SQLCancel(s.stmt), SQL_HANDLE_STMT, s.stmt);
            rc = SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
            check(rc, SQL_HANDLE_STMT, s.stmt);
        }
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) s = Slot{};
    }

    // Frees every handle.  A statement that cannot be freed goes with the
    // disconnect; the connection and the environment must be freeable
    // after it, whatever the server said.
    void end() {
        if (connected_) {
            freeStmt(0);
            freeStmt(1);
            const SQLRETURN rc = SQLDisconnect(dbc_);
            checkDbc(rc);
            if (rc == SQL_ERROR) {
                // An open transaction keeps the session: roll it back first.
                checkDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK));
                checkDbc(SQLDisconnect(dbc_));
            }
        }
        if (SQLFreeHandle(SQL_HANDLE_DBC, dbc_) != SQL_SUCCESS) fail("the connection stays");
        if (SQLFreeHandle(SQL_HANDLE_ENV, env_) != SQL_SUCCESS) fail("the environment stays");
    }

    const Input& in_;
    std::size_t at_ = 0;  // next script byte
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    bool connected_ = false;
    Slot slots_[2];
    int cur_ = 0;                // the current slot
    std::deque<Bytes> buffers_;  // what attributes and bindings point into
};

// One run: the server thread and the application.
void runOnce(const Input& in) {
    Server::get().begin(in);
    App(in).run();
    Server::get().end();
}

// ---------------------------------------------------------------------------
// Capturing the seed corpus.

struct Seed {
    const char* name;
    std::vector<u8> script;
};

// clang-format off
const Seed kSeeds[] = {
    {"select-fetch", {kOpExecDirect, 0, kOpDescribe, kOpColAttribute, 1, kOpFetch,
                      kOpGetDataAll, 0, kOpFetch, kOpGetDataAll, 2, kOpFetch, kOpGetData, 3, 4, 2,
                      kOpRowCount, kOpFreeClose}},
    {"prepare-bind", {kOpPrepare, 1, kOpNumParams, kOpDescribe, kOpExecute, kOpBindCol, 0, 5,
                      kOpFetch, kOpFetch, kOpFetch, kOpFreeUnbind, 0, kOpBindCol, 1, 3, kOpFetch,
                      kOpCloseCursor}},
    {"rowset", {kOpSetStmtAttr, 1, 3, kOpSetStmtAttr, 8, 0, kOpSetStmtAttr, 9, 0,
                kOpExecDirect, 0, kOpBindCol, 0, 7, kOpFetch, kOpFetch, kOpFetch, kOpFetch,
                kOpGetData, 2, 0, 6}},
    {"row-wise", {kOpSetStmtAttr, 10, 1, kOpSetStmtAttr, 1, 4, kOpExecDirect, 0, kOpBindCol, 5, 5,
                  kOpFetch, kOpFetch, kOpGetStmtAttr}},
    {"scroll", {kOpSetStmtAttr, 0, 1, kOpSetStmtAttr, 6, 1, kOpExecDirect, 0, kOpFetchScroll, 3, 0,
                kOpFetchScroll, 1, 0, kOpFetchScroll, 4, 5, kOpFetchScroll, 5, 0xFE,
                kOpFetchScroll, 2, 0, kOpGetDataAll, 4, kOpExtendedFetch, 0, 0, kOpFetchScroll, 0,
                0}},
    {"dml", {kOpExecDirect, 2, kOpRowCount, kOpExecDirect, 3, kOpRowCount, kOpPrepare, 4,
             kOpExecute, kOpRowCount, kOpCommit}},
    {"transactions", {kOpSetConnAttr, 0, 0, kOpExecDirect, 2, kOpRollback, kOpExecDirect, 3,
                      kOpCommit, kOpEnvTran, 1, kOpSetConnAttr, 0, 1, kOpGetConnAttr}},
    {"error-diag", {kOpExecDirect, 5, kOpStmtDiag, kOpConnDiag, kOpExecDirect, 0, kOpExecDirect,
                    0, kOpStmtDiag, kOpPrepare, 5, kOpStmtDiag}},
    {"attributes", {kOpGetConnAttr, kOpSetConnAttr, 1, 3, kOpSetConnAttr, 3, 4, kOpSetConnAttr, 4,
                    20, kOpSetConnAttr, 2, 1, kOpGetConnAttr, kOpSetStmtAttr, 4, 5,
                    kOpSetStmtAttr, 5, 1, kOpGetStmtAttr, kOpGetInfo}},
    {"odd-types", {kOpExecDirect, 6, kOpDescribe, kOpFetch, kOpGetDataAll, 0, kOpGetData, 1, 3, 1,
                   kOpGetData, 4, 1, 2, kOpFetch, kOpGetDataAll, 5, kOpExecDirect, 7, kOpFetch,
                   kOpGetDataAll, 0}},
    {"two-statements", {kOpExecDirect, 0, kOpFetch, kOpSwitch, kOpExecDirect, 1, kOpFetch,
                        kOpSwitch, kOpFetch, kOpRealloc, kOpExecDirect, 0, kOpFetch,
                        kOpDescriptors, 0, kOpDescriptors, 1}},
    {"odbc2", {kOpOdbc2Stmt, 0, kOpOdbc2Stmt, 1, kOpExecDirect, 0, kOpOdbc2Stmt, 2,
               kOpExtendedFetch, 0, 0, kOpExtendedFetch, 1, 0, kOpOdbc2Stmt, 3, kOpConnDiag}},
    {"parameters", {kOpPrepare, 8, kOpNumParams, kOpBindParam, 0, 0, 0, kOpBindParam, 1, 1, 1,
                    kOpBindParam, 2, 2, 0, kOpBindParam, 3, 3, 0, kOpBindParam, 4, 4, 2,
                    kOpBindParam, 5, 5, 0, kOpExecute, kOpRowCount, kOpFreeUnbind, 1,
                    kOpBindParam, 0, 6, 0, kOpBindParam, 1, 1, 0, kOpExecDirect, 9, kOpFetch,
                    kOpGetDataAll, 0}},
    {"data-at-exec", {kOpPrepare, 10, kOpBindParam, 0, 8, 3, kOpBindParam, 1, 9, 4, kOpExecute,
                      kOpParamData, 0x01, kOpRowCount, kOpBindParam, 0, 1, 3, kOpBindParam, 1, 9,
                      2, kOpPrepare, 8, kOpExecute, kOpParamData, 0x0E, kOpExecDirect, 6,
                      kOpFetch, kOpGetData, 1, 0, 2, kOpGetData, 1, 0, 2, kOpGetData, 2, 3, 6}},
    {"catalog", {kOpCatalog, 0, kOpFetch, kOpGetDataAll, 0, kOpFreeClose, kOpCatalog, 1,
                 kOpDescribe, kOpFetch, kOpGetDataAll, 0, kOpFreeClose, kOpCatalog, 2, kOpFetch,
                 kOpFreeClose, kOpCatalog, 3, kOpFetch, kOpFreeClose, kOpCatalog, 4, kOpFetch,
                 kOpFetch, kOpGetDataAll, 0, kOpFreeClose, kOpCatalog, 5, kOpFetch}},
    {"cancel-free", {kOpExecDirect, 0, kOpFetch, kOpCancel, kOpFreeClose, kOpExecDirect, 0,
                     kOpFetch, kOpRealloc, kOpDescribe}},
};
// clang-format on

// Makes the capture's database afresh: the tables t and u with their rows.
void makeDatabase(const std::string& path) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    const char* setup =
        "CREATE TABLE t (a INTEGER, b VARCHAR(20), c DECIMAL(10,2), d DATE, e DOUBLE, "
        "f CHAR(6), g TIMESTAMP, h SMALLINT);"
        "INSERT INTO t WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
        "WHERE x < 40) SELECT x, 'row' || x, x * 1.25, printf('2024-01-%02d', x % 28 + 1), x / "
        "3.0, "
        "'f' || x, '2024-03-04 05:06:07', x - 20 FROM n;"
        "INSERT INTO t (a) VALUES (NULL);"
        "CREATE TABLE u (u1 LONG VARCHAR, u2 LONG VARBINARY, u3 TIME, u4 MONEY, u5 BINARY(4));"
        "INSERT INTO u VALUES ('long text', x'00010203', '12:34:56', 12.5, x'0A0B0C0D');";
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot make the capture's database");
    }
    sqlite3_close(db);
}

void captureSeeds(const char* folder) {
    Capture capture;
    capture.database = fixture().dir + "/capture.db";
    gbCapture = &capture;
    int written = 0;
    for (const Seed& seed : kSeeds) {
        if (seed.script.size() > 255) fail("a seed script above 255 bytes");
        for (int flags : {0, 1, 2, 3, 4, 8, 16, 24}) {
            makeDatabase(capture.database);
            Bytes input = {static_cast<u8>(flags), static_cast<u8>(seed.script.size())};
            input.insert(input.end(), seed.script.begin(), seed.script.end());
            capture.replies.clear();
            Input in = parse(input.data(), input.size());
            runOnce(in);
            input.insert(input.end(), capture.replies.begin(), capture.replies.end());
            const std::string path =
                std::string(folder) + "/" + seed.name + "-" + std::to_string(flags);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(input.data()),
                       static_cast<std::streamsize>(input.size()));
            written++;
        }
    }
    gbCapture = nullptr;
    std::fprintf(stderr, "fuzz_client: %d seeds written to %s\n", written, folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUp();
    gbVerbose = std::getenv("QV_FUZZ_CLIENT_VERBOSE") != nullptr;
    if (const char* folder = std::getenv("QV_FUZZ_CLIENT_CAPTURE")) {
        captureSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    // An exactly sized heap copy, so that the sanitizer sees any access past it.
    const Bytes copy(data, data + size);
    if (gbVerbose) std::fprintf(stderr, "run of %zu bytes\n", size);
    runOnce(parse(copy.data(), copy.size()));
    return 0;
}
