// bench_soak.cpp - the connect-disconnect soak: an ODBC application on
// libqvodbc.so that opens and ends sessions of a qvserver of its own over and
// over, and checks that neither side keeps anything from one to the next.
//
//   usage: bench_soak [CYCLES [THREADS]]   (100000 cycles, 1 thread)
//
// The program starts qvserver on a free port of 127.0.0.1 with a fresh
// database in a temporary folder (session encryption des, its log sent to
// /dev/null) and writes a data source that gives every connect a session of
// its own (DB_DIFCO = 1).  THREADS threads, each with one connection handle
// of one environment, run the CYCLES cycles between them; a cycle is
// SQLConnect, then SQLDisconnect.
//
// After each tenth of the cycles every thread waits and, once the server has
// ended all of its sessions (the accepting thread is its only thread left),
// the program notes the open file descriptors and the resident memory
// (VmRSS) of both processes.  The first note is the base: the descriptors
// must stay exactly those of the base on both sides, and the resident memory
// within kRssSlackKib of it; exit code 1 when they do not.  It reports the
// cycles per second of each tenth and overall, and the peak resident memory
// (VmHWM) of both processes.
//
// Every ODBC call is checked; a failure prints the call, its return code and
// its diagnostics, and the program ends with exit code 1.  Exit code 2 is a
// usage error.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "benchrows.h"
#include "support/qvserver.h"

namespace qv {
namespace {

constexpr int kTenths = 10;          // notes taken along the way
constexpr long kRssSlackKib = 2048;  // growth of resident memory still counted as flat
constexpr int kQuietWaitMs = 10000;  // how long the server may take to end its sessions

// Open descriptors of the process whose /proc folder is proc, or -1.
int OpenFds(const std::string& proc) {
    DIR* d = opendir((proc + "/fd").c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n - (proc == "/proc/self" ? 1 : 0);  // not the one readdir holds
}

// The /proc folder of the process whose command line names path, or "".
std::string ProcOf(const std::string& path) {
    DIR* d = opendir("/proc");
    if (d == nullptr) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::string proc = std::string("/proc/") + e->d_name;
        std::ifstream f(proc + "/cmdline");
        const std::string cmd((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
        if (cmd.find(path) != std::string::npos) found = proc;
    }
    closedir(d);
    return found;
}

// What one note holds of the two processes.
struct Note {
    int cycles = 0;       // cycles done
    double seconds = 0;   // the wall time of the tenth before it
    int clientFds = -1;   // open descriptors of this program
    long clientRss = -1;  // its VmRSS, KiB
    int serverFds = -1;   // open descriptors of qvserver
    long serverRss = -1;  // its VmRSS, KiB
    long serverThreads = -1;
};

// The connect-disconnect cycles of one thread on its connection handle h.
// The first failure is kept in *err and ends that thread's cycles.
void Cycles(SQLHDBC h, int n, std::string* err) {
    try {
        for (int i = 0; i < n && err->empty(); i++) {
            Check(SQLConnect(h, Text(kDsn), SQL_NTS, nullptr, 0, nullptr, 0), SQL_HANDLE_DBC, h,
                  "SQLConnect");
            Check(SQLDisconnect(h), SQL_HANDLE_DBC, h, "SQLDisconnect");
        }
    } catch (const BenchError& e) {
        *err = e.what();
    }
}

int SoakMain(int cycles, int threads) {
    qvtest::QvServer server({"--log", "/dev/null", "--max-sessions", std::to_string(threads)});
    if (!server.ok()) throw BenchError("qvserver (" QV_SERVER_BIN ") did not start");
    const std::string proc = ProcOf(server.dir() + "/test.db");
    if (proc.empty()) throw BenchError("the qvserver process is not found");
    setenv("TAVRUNE",
           server
               .writeConfig(kDsn, std::string("DB_USRID=") + kUser + "\nDB_PASWD=" + kPassword +
                                      "\nDB_DIFCO=1\n")
               .c_str(),
           1);
    std::printf(
        "bench_soak: %d connect-disconnect cycles from %d thread%s, a session each\n"
        "qvserver on %s:%d, session encryption des\n\n",
        cycles, threads, threads == 1 ? "" : "s", server.host().c_str(), server.port());

    SQLHENV env = SQL_NULL_HENV;
    Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env,
          "SQLAllocHandle(ENV)");
    Check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, env, "SQLSetEnvAttr");
    std::vector<SQLHDBC> conns(threads, SQL_NULL_HDBC);
    for (SQLHDBC& h : conns) {
        Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &h), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
    }

    // The threads run a tenth, wait for the note, run the next tenth.
    std::barrier sync(threads + 1);
    std::vector<std::string> errors(threads);
    std::vector<std::thread> workers;
    auto share = [&](int tenth, int t) {
        const int first = cycles * tenth / kTenths, last = cycles * (tenth + 1) / kTenths;
        return (last - first) / threads + (t < (last - first) % threads ? 1 : 0);
    };
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t] {
            for (int tenth = 0; tenth < kTenths; tenth++) {
                Cycles(conns[t], share(tenth, t), &errors[t]);
                sync.arrive_and_wait();  // the tenth is done
                sync.arrive_and_wait();  // the note is taken
            }
        });
    }

    std::vector<Note> notes;
    std::string failure;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point from = start;
    for (int tenth = 0; tenth < kTenths; tenth++) {
        sync.arrive_and_wait();
        Note n;
        n.seconds = std::chrono::duration<double>(Clock::now() - from).count();
        n.cycles = cycles * (tenth + 1) / kTenths;
        for (int ms = 0; ms < kQuietWaitMs; ms++) {
            n.serverThreads = StatusKib("Threads", proc + "/status");
            if (n.serverThreads <= 1) break;
            usleep(1000);
        }
        n.clientFds = OpenFds("/proc/self");
        n.clientRss = StatusKib("VmRSS");
        n.serverFds = OpenFds(proc);
        n.serverRss = StatusKib("VmRSS", proc + "/status");
        notes.push_back(n);
        for (const std::string& e : errors) {
            if (failure.empty() && !e.empty()) failure = e;
        }
        from = Clock::now();
        sync.arrive_and_wait();
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::thread& w : workers) w.join();
    const long clientHwm = StatusKib("VmHWM");
    const long serverHwm = StatusKib("VmHWM", proc + "/status");
    for (SQLHDBC h : conns) SQLFreeHandle(SQL_HANDLE_DBC, h);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (!failure.empty()) throw BenchError(failure);

    std::printf("%9s %10s   %10s %12s   %10s %12s %8s\n", "cycles", "cycles/s", "client fds",
                "client KiB", "server fds", "server KiB", "threads");
    const Note& base = notes.front();
    int flat = 1;
    for (const Note& n : notes) {
        const double rate = n.seconds > 0 ? (cycles / kTenths) / n.seconds : 0;
        std::printf("%9d %10.0f   %10d %12ld   %10d %12ld %8ld\n", n.cycles, rate, n.clientFds,
                    n.clientRss, n.serverFds, n.serverRss, n.serverThreads);
        flat &= n.clientFds == base.clientFds && n.serverFds == base.serverFds &&
                n.serverThreads == 1 && n.clientRss <= base.clientRss + kRssSlackKib &&
                n.serverRss <= base.serverRss + kRssSlackKib;
    }
    std::printf("\n%d cycles in %.1f s: %.0f connect-disconnect cycles/s\n", cycles, total,
                cycles / total);
    std::printf("peak resident memory (VmHWM): client %ld KiB, qvserver %ld KiB\n", clientHwm,
                serverHwm);
    std::printf("descriptors and resident memory %s (base: the first note; slack %ld KiB)\n",
                flat ? "flat" : "NOT FLAT", kRssSlackKib);
    return flat ? 0 : 1;
}

int Main(int argc, char** argv) {
    const char* usage = "usage: bench_soak [CYCLES [THREADS]]\n";
    int cycles = 100000, threads = 1;
    if (argc > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (argc > 1) cycles = std::atoi(argv[1]);
    if (argc > 2) threads = std::atoi(argv[2]);
    if (cycles < kTenths || threads < 1 || threads > 1000) {
        std::fputs(usage, stderr);
        return 2;
    }
    return SoakMain(cycles, threads);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    return qv::GuardMain("bench_soak", qv::Main, argc, argv);
}
