// bench_fetch.cpp - the end-to-end fetch benchmark: an ODBC application on
// libqvodbc.so that reads a table from a qvserver of its own over loopback.
//
//   usage: bench_fetch [--plain] [ROWS [REPEATS]]   (200000 rows, best of 3)
//
// The program starts qvserver on a free port of 127.0.0.1 with a fresh
// database in a temporary folder (with --plain, a session without
// encryption; else the server's default, des), writes the table
//
//   bench_rows (id INTEGER, name VARCHAR(40), amount DECIMAL(12,2),
//               stamp TIMESTAMP, val DOUBLE)
//
// straight into that SQLite file (one transaction, before any session opens
// it), and reads "SELECT id, name, amount, stamp, val FROM bench_rows" four
// ways, in turn, REPEATS times:
//
//   - through SQLite's own C API, in process, from the same file: the baseline;
//   - through the driver with bound columns and a rowset of 1 (SQLFetch);
//   - with bound columns and a rowset of 100 (SQLFetchScroll, rows fetched
//     and row status arrays);
//   - with SQLGetData for every cell.
//
// Each way reports the rows per second of its fastest run, its ratio to the
// baseline of the same run, this process's CPU time and its heap allocations
// during that run.  Every way folds the values it reads into a checksum, which
// must equal the one of the generated rows: a benchmark that reads wrong
// values fails rather than reports.
//
// The client's memory is measured in child processes (this program run with
// "--child WAY ROWS TOTAL"), one per way and result size (ROWS/10 and ROWS
// rows): each connects, reads a small result, notes its peak resident size
// (VmHWM), reads the result and notes the peak again.  The peak must not grow
// with the size of the result; exit code 1 when it does.
//
// Every ODBC call is checked; a failure prints the call, its return code and
// every diagnostic record, and the program ends with exit code 1 after
// freeing its handles and stopping the server.  Exit code 2 is a usage error.
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchrows.h"
#include "support/qvserver.h"
#include "utbase.h"

namespace qv {
namespace {

// The ways of reading the result through the driver, each with its name in
// the report and on a memory child's command line.
enum class Way { kBound1, kBound100, kGetData };
struct WayInfo {
    Way way;           // what it does
    const char* name;  // report
    const char* arg;   // command line
};
constexpr WayInfo kWays[] = {
    {Way::kBound1, "bound columns, rowset 1", "bound1"},
    {Way::kBound100, "bound columns, rowset 100", "bound100"},
    {Way::kGetData, "SQLGetData for every cell", "getdata"},
};

// Folds one fetched row into c, given the five columns' indicators: a value
// whose indicator is not its length (NULL, truncation) is left out, which
// the checksum comparison shows.
void AddFetched(Checksum* c, const SQLLEN (&ind)[5], SQLINTEGER id, const char* name,
                const char* amount, const SQL_TIMESTAMP_STRUCT& ts, double val) {
    c->rows++;
    if (ind[0] == sizeof id) c->ids += u64(id);
    if (ind[1] >= 0 && ind[1] <= kNameMax) c->addName(name, u64(ind[1]));
    if (ind[2] >= 0) c->cents += u64(CentsOf(amount, u64(ind[2])));
    if (ind[3] == sizeof ts) {
        c->addStamp(u64(ts.year), ts.month, ts.day, ts.hour, ts.minute, ts.second,
                    ts.fraction / 1000000);
    }
    if (ind[4] == sizeof val) c->vals += val;
}

// The column buffers of a rowset of n rows, bound column-wise.
struct Columns {
    std::vector<SQLINTEGER> id;
    std::vector<char> name;    // n * (kNameMax + 1)
    std::vector<char> amount;  // n * kAmountSize
    std::vector<SQL_TIMESTAMP_STRUCT> stamp;
    std::vector<double> val;
    std::vector<SQLLEN> ind;  // 5 * n: the indicators, column after column
    static constexpr SQLLEN kNameSize = kNameMax + 1;
    static constexpr SQLLEN kAmountSize = 32;

    explicit Columns(std::size_t n)
        : id(n), name(n * kNameSize), amount(n * kAmountSize), stamp(n), val(n), ind(5 * n) {}

    void bind(const Statement& s) {
        const std::size_t n = id.size();
        s.check(SQLBindCol(s.h(), 1, SQL_C_SLONG, id.data(), 0, &ind[0]), "SQLBindCol(1)");
        s.check(SQLBindCol(s.h(), 2, SQL_C_CHAR, name.data(), kNameSize, &ind[n]), "SQLBindCol(2)");
        s.check(SQLBindCol(s.h(), 3, SQL_C_CHAR, amount.data(), kAmountSize, &ind[2 * n]),
                "SQLBindCol(3)");
        s.check(SQLBindCol(s.h(), 4, SQL_C_TYPE_TIMESTAMP, stamp.data(), 0, &ind[3 * n]),
                "SQLBindCol(4)");
        s.check(SQLBindCol(s.h(), 5, SQL_C_DOUBLE, val.data(), 0, &ind[4 * n]), "SQLBindCol(5)");
    }
    void add(Checksum* c, std::size_t row) const {
        const std::size_t n = id.size();
        const SQLLEN rowInd[5] = {ind[row], ind[n + row], ind[2 * n + row], ind[3 * n + row],
                                  ind[4 * n + row]};
        AddFetched(c, rowInd, id[row], &name[row * kNameSize], &amount[row * kAmountSize],
                   stamp[row], val[row]);
    }
};

// Reads sql's result with bound columns and a rowset of rowset rows: plain
// SQLFetch for 1, else SQLFetchScroll with the rows-fetched and row-status
// arrays (every row must be fetched without warning).
Checksum ReadBound(SQLHDBC dbc, const std::string& sql, std::size_t rowset) {
    Statement s(dbc);
    Columns cols(rowset);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(rowset);
    if (rowset > 1) {
        s.setAttr(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset),
                  "SQLSetStmtAttr(ROW_ARRAY_SIZE)");
        s.setAttr(SQL_ATTR_ROWS_FETCHED_PTR, &fetched, "SQLSetStmtAttr(ROWS_FETCHED_PTR)");
        s.setAttr(SQL_ATTR_ROW_STATUS_PTR, status.data(), "SQLSetStmtAttr(ROW_STATUS_PTR)");
    }
    s.execute(sql);
    cols.bind(s);
    Checksum c;
    if (rowset == 1) {
        while (s.fetched(SQLFetch(s.h()), "SQLFetch")) cols.add(&c, 0);
    } else {
        while (s.fetched(SQLFetchScroll(s.h(), SQL_FETCH_NEXT, 0), "SQLFetchScroll")) {
            if (fetched == 0 || fetched > rowset) {
                throw BenchError("SQLFetchScroll reported " + std::to_string(fetched) + " rows");
            }
            for (std::size_t r = 0; r < fetched; r++) {
                if (status[r] != SQL_ROW_SUCCESS) {
                    throw BenchError("row status " + std::to_string(status[r]) + " at row " +
                                     std::to_string(c.rows + 1));
                }
                cols.add(&c, r);
            }
        }
    }
    s.close();
    return c;
}

// Reads sql's result row by row with SQLGetData for every cell.
Checksum ReadGetData(SQLHDBC dbc, const std::string& sql) {
    Statement s(dbc);
    s.execute(sql);
    Checksum c;
    SQLINTEGER id = 0;
    char name[kNameMax + 1];
    char amount[32];
    SQL_TIMESTAMP_STRUCT stamp{};
    double val = 0;
    SQLLEN ind[5] = {};
    while (s.fetched(SQLFetch(s.h()), "SQLFetch")) {
        s.check(SQLGetData(s.h(), 1, SQL_C_SLONG, &id, 0, &ind[0]), "SQLGetData(1)");
        s.check(SQLGetData(s.h(), 2, SQL_C_CHAR, name, sizeof name, &ind[1]), "SQLGetData(2)");
        s.check(SQLGetData(s.h(), 3, SQL_C_CHAR, amount, sizeof amount, &ind[2]), "SQLGetData(3)");
        s.check(SQLGetData(s.h(), 4, SQL_C_TYPE_TIMESTAMP, &stamp, 0, &ind[3]), "SQLGetData(4)");
        s.check(SQLGetData(s.h(), 5, SQL_C_DOUBLE, &val, 0, &ind[4]), "SQLGetData(5)");
        AddFetched(&c, ind, id, name, amount, stamp, val);
    }
    s.close();
    return c;
}

Checksum ReadOdbc(SQLHDBC dbc, Way w, const std::string& sql) {
    switch (w) {
        case Way::kBound1:
            return ReadBound(dbc, sql, 1);
        case Way::kBound100:
            return ReadBound(dbc, sql, kRowsetSize);
        case Way::kGetData:
            return ReadGetData(dbc, sql);
    }
    return {};
}

// The SELECT of the first rows rows of a table of total rows.
std::string SelectOf(i32 rows, i32 total) {
    return rows >= total ? std::string(kSelect)
                         : std::string(kSelect) + " WHERE id <= " + std::to_string(rows);
}

// ---------------------------------------------------------------------------
// Memory.

// What a child reports: its peak before and after the fetch.
struct MemoryFigures {
    long hwmBefore = -1;  // VmHWM after connecting, before the SELECT (KiB)
    long hwmAfter = -1;   // VmHWM after the whole result was read (KiB)
};

// The child: connects, reads the first rows rows of a table of total rows in
// way w, checks them, and prints "memory HWM_BEFORE HWM_AFTER".
int ChildMain(const WayInfo& w, i32 rows, i32 total) {
    const Checksum want = ExpectedChecksum(rows);
    Connection conn;
    // One small read first, so that the driver's one-time set-up of a
    // statement and a result (handles, pools, plans) counts as the base.
    ReadOdbc(conn.dbc(), w.way, SelectOf(std::min(rows, 1000), total));
    MemoryFigures m;
    m.hwmBefore = StatusKib("VmHWM");
    Verify(ReadOdbc(conn.dbc(), w.way, SelectOf(rows, total)), want, w.name);
    m.hwmAfter = StatusKib("VmHWM");
    std::printf("memory %ld %ld\n", m.hwmBefore, m.hwmAfter);
    return 0;
}

// Runs this program as a child for way w over rows rows of a table of total
// rows and returns what it reports; throws when it fails.
MemoryFigures RunChild(const WayInfo& w, i32 rows, i32 total) {
    int fds[2];
    if (pipe(fds) != 0) throw BenchError("pipe failed");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) throw BenchError("fork failed");
    if (pid == 0) {
        dup2(fds[1], 1);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        const std::string rowsArg = std::to_string(rows);
        const std::string totalArg = std::to_string(total);
        execl("/proc/self/exe", "bench_fetch", "--child", w.arg, rowsArg.c_str(), totalArg.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    MemoryFigures m;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "memory %ld %ld", &m.hwmBefore, &m.hwmAfter) != 2) {
        throw BenchError(std::string("the memory child for ") + w.name + " over " +
                         std::to_string(rows) + " rows failed");
    }
    return m;
}

// ---------------------------------------------------------------------------
// The run.

// The timed reads and the memory children; 0, or 1 when the peak grows.
int BenchMain(i32 rows, int repeats, bool plain) {
    std::vector<std::string> options;
    if (plain) options = {"--encryption", "plain"};
    qvtest::QvServer server(options);
    if (!server.ok()) throw BenchError("qvserver (" QV_SERVER_BIN ") did not start");
    const std::string db = server.dir() + "/test.db";
    setenv("TAVRUNE", server.writeConfig(kDsn).c_str(), 1);

    std::printf(
        "bench_fetch: %d rows of (INTEGER, VARCHAR(40), DECIMAL(12,2), TIMESTAMP, "
        "DOUBLE)\nqvserver on %s:%d, session encryption %s, best of %d runs\n",
        rows, server.host().c_str(), server.port(), plain ? "plain" : "des", repeats);
    Cost load;
    Measure(&load, [&] {
        LoadTable(db, rows);
        return Checksum{};
    });
    std::printf("table written straight into the server's SQLite file in %.2f s\n", load.wall);
    const Checksum want = ExpectedChecksum(rows);

    Connection conn;
    const char* baseName = "SQLite C API, in process (baseline)";
    Cost base;
    Cost ways[std::size(kWays)];
    for (int rep = 0; rep < repeats; rep++) {
        Verify(Measure(&base, [&] { return ReadSqlite(db, kSelect); }), want, baseName);
        for (std::size_t k = 0; k < std::size(kWays); k++) {
            Verify(Measure(&ways[k], [&] { return ReadOdbc(conn.dbc(), kWays[k].way, kSelect); }),
                   want, kWays[k].name);
        }
    }

    const double baseRate = rows / base.wall;
    std::printf("\n%-38s %10s %8s %7s %9s %9s\n", "read", "rows/s", "seconds", "ratio", "cpu s",
                "allocs");
    PrintCost(baseName, base, rows, baseRate);
    for (std::size_t k = 0; k < std::size(kWays); k++) {
        PrintCost(kWays[k].name, ways[k], rows, baseRate);
    }
    std::printf(
        "(ratio: rows/s over the baseline's in this run; cpu s: this process only; "
        "allocs: heap\nallocations of this process during the read; every read checked "
        "against the loaded values)\n");

    const i32 small = std::max(rows / 10, 1);
    std::printf(
        "\nclient peak resident memory (VmHWM, KiB; base: after connecting and one "
        "small read)\n");
    std::printf("%-38s %10s %10s %10s %10s %10s\n", "read", "base", "peak", "base", "peak",
                "peak diff");
    std::printf("%-38s %21d %21d\n", "", small, rows);
    bool grows = false;
    for (const WayInfo& w : kWays) {
        const MemoryFigures a = RunChild(w, small, rows);
        const MemoryFigures b = RunChild(w, rows, rows);
        const long diff = b.hwmAfter - a.hwmAfter;
        std::printf("%-38s %10ld %10ld %10ld %10ld %+10ld\n", w.name, a.hwmBefore, a.hwmAfter,
                    b.hwmBefore, b.hwmAfter, diff);
        // A peak that rises by more than a MiB over ten times the rows is
        // growth with the result, not the noise of the heap.
        if (diff > 1024) grows = true;
    }
    if (grows) {
        std::printf("FAIL: the client's peak memory grows with the size of the result\n");
        return 1;
    }
    std::printf("the client's peak memory does not grow with the size of the result\n");
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_fetch [--plain] [ROWS [REPEATS]]\n"
                 "  --plain  run the session without encryption (default: the server's des)\n"
                 "  ROWS     rows of the table, 10 to 10000000 (200000)\n"
                 "  REPEATS  runs of each read, the fastest counts, 1 to 100 (3)\n");
    return 2;
}

int Main(int argc, char** argv) {
    long rows = 200000;
    long repeats = 3;
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        long total = 0;
        if (!ParseCount(argv[3], 1, 10000000, &rows) || !ParseCount(argv[4], 1, 10000000, &total)) {
            return Usage();
        }
        for (const WayInfo& w : kWays) {
            if (std::strcmp(argv[2], w.arg) == 0) return ChildMain(w, i32(rows), i32(total));
        }
        return Usage();
    }
    bool plain = false;
    if (!ParseRunArgs(argc, argv, &plain, &rows, &repeats)) return Usage();
    return BenchMain(i32(rows), int(repeats), plain);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    return qv::GuardMain("bench_fetch", qv::Main, argc, argv);
}
