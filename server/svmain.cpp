// svmain.cpp - the qvserver program: reads the command line and the accounts,
// makes room for the maximum of sessions within the descriptor limit,
// listens, runs one session thread per accepted connection, and ends cleanly
// on SIGTERM or SIGINT.
//
// Standard output carries one line, "listening on ADDR:PORT", once the socket
// listens; errors that stop the start go to standard error with exit code 2.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "svaccount.h"
#include "svcmdline.h"
#include "svlog.h"
#include "svsession.h"

namespace qv {
namespace {

constexpr int kSvMaxSegment = 4096;  // TCP segment size of the accepted connections

// The session threads that run, each with its accepted socket.
class SessionSet {
  public:
    // Runs a session over the accepted socket fd in a thread of its own; the
    // set closes fd when the session is over.
    void start(ServerShared& shared, int fd, u64 conn) {
        std::lock_guard<std::mutex> lock(mu_);
        Entry& e = live_.emplace_back();
        e.fd = fd;
        try {
            e.thread = std::thread([this, &shared, &e, conn] { serve(shared, &e, conn); });
        } catch (const std::exception&) {
            ::close(fd);
            live_.pop_back();
            shared.log.line(conn, "ended: no thread for the session");
        }
    }

    // Joins the threads of the sessions that are over.
    void reap() {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = live_.begin(); it != live_.end();) {
            if (it->done) {
                it->thread.join();
                it = live_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Shuts every connection down, which ends its session, and joins all.
    void stopAll() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (Entry& e : live_) {
                if (e.fd >= 0) ::shutdown(e.fd, SHUT_RDWR);
            }
        }
        for (Entry& e : live_) e.thread.join();
        live_.clear();
    }

  private:
    struct Entry {
        std::thread thread;  // the session's thread
        int fd = -1;         // the accepted socket; -1 once closed
        bool done = false;   // the session is over (the thread only returns)
    };

    void serve(ServerShared& shared, Entry* e, u64 conn) {
        try {
            Session s(shared, e->fd, conn);
            s.run();
        } catch (...) {
            shared.log.line(conn, "ended: internal failure");
        }
        std::lock_guard<std::mutex> lock(mu_);
        ::close(e->fd);
        e->fd = -1;
        e->done = true;
    }

    std::mutex mu_;          // guards live_ and its entries' fd and done
    std::list<Entry> live_;  // the sessions, oldest first
};

int refuseStart(const std::string& why) {
    std::fprintf(stderr, "qvserver: %s\nTry 'qvserver --help'.\n", why.c_str());
    return 2;
}

// Opens the database once and reads its schema version, so that a path that
// is no SQLite database stops the start.
std::string checkDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    std::string err;
    if (rc != SQLITE_OK) err = "cannot open database " + path + ": " + sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return err;
}

// Descriptors one session holds: the accepted socket and the stream's
// duplicate of it, its database connection's database and write-ahead log
// files, and one to spare for a temporary file of a large sort.
constexpr u64 kFdsPerSession = 5;
// Descriptors the server holds besides its sessions (standard streams, the
// listening socket, the signal descriptor, the log, the database's shared
// memory index), with room for connections whose login is refused.
constexpr u64 kFdsReserved = 64;

// Raises the soft limit on open descriptors, when it is lower, to what
// maxSessions sessions need, so that a session below the maximum never fails
// for want of a descriptor.  Returns "" or why the hard limit cannot hold
// them.
std::string fitDescriptorLimit(u32 maxSessions) {
    const u64 need = kFdsReserved + kFdsPerSession * maxSessions;
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return std::string("cannot read the descriptor limit: ") + std::strerror(errno);
    }
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= need) return "";
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < need) {
        return "--max-sessions " + std::to_string(maxSessions) + " needs " + std::to_string(need) +
               " file descriptors; the hard limit is " + std::to_string(lim.rlim_max) +
               " (ulimit -Hn)";
    }
    lim.rlim_cur = need;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return std::string("cannot raise the descriptor limit: ") + std::strerror(errno);
    }
    return "";
}

// A listening socket on the options' address, or -1 with *err set.
int listenOn(const ServerOptions& o, std::string* err, sockaddr_in* bound) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = std::string("cannot create a socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Segments no larger than the client's small receive buffer, so that a
    // reply of many kilobytes (a long value's piece) flows without waiting
    // for the window probes a segment size above the window leads to.
    int segment = kSvMaxSegment;
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(o.listenAddr);
    a.sin_port = htons(o.listenPort);
    socklen_t len = sizeof *bound;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(bound), &len) != 0) {
        *err = std::string("cannot listen: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string addrText(const sockaddr_in& a) {
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

// Accepts connections until a signal arrives on sigFd.
void serve(int listenFd, int sigFd, ServerShared& shared) {
    SessionSet sessions;
    u64 conn = 0;
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {sigFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: give the running sessions a
            // moment rather than spinning on the waiting connection.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                usleep(10000);
            }
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sessions.reap();
        shared.log.line(++conn, "accepted from " + addrText(peer));
        sessions.start(shared, fd, conn);
    }
    ::close(listenFd);
    sessions.stopAll();
}

int serverMain(int argc, char** argv) {
    ServerOptions opts;
    std::string err = svParseOptions(argc, argv, &opts);
    if (!err.empty()) return refuseStart(err);
    if (opts.help) {
        std::fputs(kSvUsage, stdout);
        return 0;
    }
    Accounts accounts;
    for (const std::string& spec : opts.users) {
        err = accounts.add(spec);
        if (!err.empty()) return refuseStart("--user: " + err);
    }
    if (!opts.accountsFile.empty()) {
        err = accounts.load(opts.accountsFile);
        if (!err.empty()) return refuseStart(err);
    }
    if (accounts.size() == 0) return refuseStart("no account: the accounts file names none");
    err = fitDescriptorLimit(opts.maxSessions);
    if (!err.empty()) return refuseStart(err);
    err = checkDatabase(opts.database);
    if (!err.empty()) return refuseStart(err);
    ServerLog log;
    if (!opts.logFile.empty()) {
        err = log.open(opts.logFile);
        if (!err.empty()) return refuseStart(err);
    }

    // Signals: no SIGPIPE from a closed client; SIGTERM and SIGINT are taken
    // through a descriptor by the accepting loop (blocked in every thread).
    signal(SIGPIPE, SIG_IGN);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int sigFd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (sigFd < 0) return refuseStart(std::string("no signal descriptor: ") + std::strerror(errno));

    sockaddr_in bound{};
    int listenFd = listenOn(opts, &err, &bound);
    if (listenFd < 0) return refuseStart(err);
    std::printf("listening on %s\n", addrText(bound).c_str());
    std::fflush(stdout);

    ServerShared shared{opts, accounts, log};
    serve(listenFd, sigFd, shared);
    ::close(sigFd);
    return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    return qv::serverMain(argc, argv);
}
