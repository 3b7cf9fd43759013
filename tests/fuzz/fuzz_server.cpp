// fuzz_server.cpp - qvserver's session after a login, on arbitrary requests.
//
// Every input runs one whole session of the server's own code (Session, as
// qvserver runs it for an accepted connection) in a thread of its own over
// one end of a socketpair, with a fresh in-memory SQLite database.  The
// fuzzing thread is the client: it takes the greeting and the session key,
// sends the client words and logs in as test/secret with the transport's own
// pieces, as the driver does; then it sends the input's messages while a
// third thread reads and drops whatever the server answers, closes its side
// for writing, and waits until the session is over.
//
// Input: a flags byte, then the messages.
//   bit 0  the server speaks the byte order opposite to the host's
//   bit 1  the session stays under DES after the login (else plain)
//   bit 2  the rest goes to the stream as it is, length words and all;
//          otherwise it is cut at every kCut into messages, each sent with
//          its true length word
// Requests are the messages' bytes as the server reads them: a request's
// header and items may come in several messages, and one message may hold
// several requests.
//
// The database connections of the process are bounded: no attached database
// (nothing is written outside memory), values of at most 1 MiB, and at most
// about ten million steps of SQL per session, so that a statement that runs
// for ever, or asks for a gigabyte, ends in an error instead of a time-out.
#include <arpa/inet.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "netconn.h"
#include "netcvt.h"
#include "netio.h"
#include "netrec.h"
#include "svaccount.h"
#include "svcmdline.h"
#include "svlog.h"
#include "svsession.h"

namespace {

using namespace qv;

constexpr char kCut[] = "\xF0QV\x0F";  // the message separator of a framed input
constexpr std::size_t kCutLen = 4;     // its length
constexpr int kProgressStep = 1000;    // SQL steps between two progress calls
constexpr int kProgressCalls = 10000;  // progress calls a session may take
thread_local int tProgressCalls = 0;   // taken by the session of this thread

int stopRunaway(void*) {
    return ++tProgressCalls > kProgressCalls;
}

// Bounds every database connection the process opens.
int boundConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_progress_handler(db, kProgressStep, stopRunaway, nullptr);
    return SQLITE_OK;
}

// The server's side of the process: options for each byte order and mode,
// one account, no log.
struct Server {
    ServerOptions opts[4];  // by flags bits 0 and 1
    Accounts accounts;
    ServerLog log;

    Server() {
        for (int i = 0; i < 4; i++) {
            opts[i].database = ":memory:";
            opts[i].users = {"test:secret"};
            opts[i].swap = (i & 1) != 0;
            opts[i].encryption = (i & 2) != 0 ? 1 : 0;
            opts[i].maxSessions = 1;
        }
        accounts.add("test:secret");
        signal(SIGPIPE, SIG_IGN);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(boundConnection));
    }
};

// Runs one session with options opts on the accepted end sock, which it
// closes when the session is over.
void serve(Server* srv, const ServerOptions* opts, int sock) {
    ServerShared shared{*opts, srv->accounts, srv->log};
    tProgressCalls = 0;
    {
        Session s(shared, sock, 1);
        s.run();
    }
    ::close(sock);
}

// The client's set-up and login on net (its socket connected to the server).
// false when the server did not let it in.
bool logIn(NetCtx* net) {
    u32 greeting = 0;
    u8 key[kDesBlock];
    if (readn(net->sock, &greeting, 4) != 4 || readn(net->sock, key, kDesBlock) != kDesBlock) {
        return false;
    }
    net->swap = (greeting & 0xFFFF) == kGreetingLow ? 0 : 1;
    Drsa(key, net->sessKey);
    midInitDesMatrix(net);
    const u16 words[2] = {htons(300), htons(kProbePort)};
    if (writen(net->sock, words, sizeof words) != sizeof words) return false;
    net->encMode = 1;

    u8 rec[kConnectRecordMax];
    u16 len = 0;
    if (utEncodeDB("db1", "test", "secret", "fuzzhost", rec, &len) != kOk) return false;
    RSQL h = NewRSQL(kReqLogin);
    h.itemLen[0] = len;
    h.word38 = len;
    h.word48 = kProtocolVersion;
    if (net->swap) utCvtRSQL(&h, sizeof h);
    if (midSend(net, &h, nullptr, sizeof h) != kOk || midSend(net, rec, nullptr, len) != kOk ||
        midCall(net) != kOk) {
        return false;
    }
    RMSG1 reply{};
    const DrvCode rc = netExchange(net, [&]() -> DrvCode {
        midRecv(net, &reply, utCvtRMSG1, sizeof reply);
        return kOk;
    });
    if (rc != kOk || reply.status != 0 || net->count != 0) return false;
    // The encryption mode under the login's DES, then two words under it.
    u32 w[3];
    for (int i = 0; i < 3; i++) {
        if (readS(net->sock, &w[i], 4, net->encMode, net->decKeys) != 4) return false;
        if (net->swap) CvtL(&w[i]);
        if (i == 0) net->encMode = static_cast<i32>(w[0]);
    }
    return true;
}

// Sends the input's messages, or its raw stream, after the flags byte.
void sendAll(NetCtx* net, bool raw, const std::uint8_t* p, std::size_t n) {
    if (raw) {
        (void)writeS(net->sock, p, static_cast<u32>(n), net->encMode, net->encKeys);
        return;
    }
    const std::uint8_t* end = p + n;
    for (;;) {
        const void* cut = memmem(p, static_cast<std::size_t>(end - p), kCut, kCutLen);
        const std::uint8_t* stop = cut != nullptr ? static_cast<const std::uint8_t*>(cut) : end;
        u32 word = static_cast<u32>(stop - p);
        const u32 len = word;
        if (net->swap) CvtL(&word);
        if (writeS(net->sock, &word, 4, net->encMode, net->encKeys) != 4 ||
            (len > 0 && writeS(net->sock, p, len, net->encMode, net->encKeys) != len) ||
            cut == nullptr) {
            return;
        }
        p = stop + kCutLen;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server srv;
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    std::thread server(serve, &srv, &srv.opts[flags & 3], fds[1]);

    NetCtx net{};
    netClear(&net);
    net.sock = fds[0];
    if (logIn(&net)) {
        std::thread drain([sock = fds[0]] {
            char sink[4096];
            while (::read(sock, sink, sizeof sink) > 0) {}
        });
        sendAll(&net, (flags & 4) != 0, data + 1, size - 1);
        ::shutdown(fds[0], SHUT_WR);
        drain.join();
    } else {
        ::shutdown(fds[0], SHUT_RDWR);
    }
    server.join();
    netClear(&net);  // closes fds[0]
    return 0;
}
