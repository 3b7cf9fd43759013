// benchrows.h - what the end-to-end benchmarks share: the generated rows of
// the table bench_rows and their checksum, the table written and read through
// SQLite's C API (the baseline), checked ODBC calls, the measurement of one
// run (wall time, CPU time, heap allocations) and the memory figures of a
// process.
//
// The heap allocations of the whole process are counted by benchalloc.cpp,
// which each benchmark program links: it interposes glibc's malloc, calloc
// and realloc (memalign and its kin are not counted, so the count is a
// floor).  A build with the address sanitizer keeps the sanitizer's
// allocator and counts nothing.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/resource.h>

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

#include "utbase.h"

namespace qv {

extern std::atomic<std::uint64_t> gAllocations;  // heap allocations of the process so far

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCountsAllocations = false;
#else
inline constexpr bool kCountsAllocations = true;
#endif

// ---------------------------------------------------------------------------
// The data.

inline constexpr const char* kDsn = "BENCH";  // data source section written for the server
inline constexpr const char* kUser = "test";  // the fixture's account
inline constexpr const char* kPassword = "secret";
inline constexpr const char* kCreate =
    "CREATE TABLE bench_rows (id INTEGER, name VARCHAR(40), amount DECIMAL(12,2), "
    "stamp TIMESTAMP, val DOUBLE)";
inline constexpr const char* kSelect = "SELECT id, name, amount, stamp, val FROM bench_rows";
inline constexpr int kNameMax = 40;          // VARCHAR(40)
inline constexpr int kRowsetSize = 100;      // the rowset of the array fetch
inline constexpr i64 kEpochDay2020 = 18262;  // days from 1970-01-01 to 2020-01-01

// A failure that ends the benchmark; the message says what failed.
struct BenchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a read of the result folds its values into.  Sums are modular (u64),
// except val, whose values (multiples of 1/8 below 2^20) add up exactly.
struct Checksum {
    u64 rows = 0;     // rows read
    u64 ids = 0;      // sum of id
    u64 nameLen = 0;  // sum of the name lengths in bytes
    u64 names = 0;    // sum of the names' first and last bytes
    u64 cents = 0;    // sum of amount * 100
    u64 stamps = 0;   // sum of the timestamps as mixed-radix numbers of their fields
    double vals = 0;  // sum of val

    bool operator==(const Checksum&) const = default;

    void addName(const char* s, u64 len) {
        nameLen += len;
        if (len > 0) names += u64(u8(s[0])) * 256 + u8(s[len - 1]);
    }
    void addStamp(u64 y, u64 mo, u64 d, u64 h, u64 mi, u64 s, u64 ms) {
        stamps += (((((y * 13 + mo) * 32 + d) * 24 + h) * 60 + mi) * 60 + s) * 1000 + ms;
    }
};

// One generated row.
struct Row {
    i32 id;                   // 1..ROWS
    char name[kNameMax + 1];  // 8 to 40 bytes, terminated
    int nameLen;              // its length
    i64 cents;                // amount * 100, below 10^12
    int y, mo, d, h, mi, s;   // the timestamp's fields
    int ms;                   // its milliseconds
    double val;               // id + (id % 8) / 8
};

// The civil date of a day count from 1970-01-01.
inline void CivilFromDays(i64 z, int* y, int* m, int* d) {
    z += 719468;
    const i64 era = (z >= 0 ? z : z - 146096) / 146097;
    const i64 doe = z - era * 146097;
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// Row i (1-based) of the table.
inline Row MakeRow(i32 i) {
    Row r{};
    r.id = i;
    std::snprintf(r.name, sizeof r.name, "n%06d-", i % 1000000);
    r.nameLen = 8 + (i * 13) % (kNameMax - 7);
    for (int k = 8; k < r.nameLen; k++) r.name[k] = char('a' + (i + k) % 26);
    r.name[r.nameLen] = '\0';
    r.cents = (i64(i) * 7919 * 104729) % 1000000000000;
    const i64 secs = i64(i) * 37;
    CivilFromDays(kEpochDay2020 + secs / 86400, &r.y, &r.mo, &r.d);
    r.h = int(secs % 86400 / 3600);
    r.mi = int(secs % 3600 / 60);
    r.s = int(secs % 60);
    r.ms = (i * 7) % 1000;
    r.val = i + (i % 8) / 8.0;
    return r;
}

inline void AddRow(Checksum* c, const Row& r) {
    c->rows++;
    c->ids += u64(r.id);
    c->addName(r.name, u64(r.nameLen));
    c->cents += u64(r.cents);
    c->addStamp(u64(r.y), u64(r.mo), u64(r.d), u64(r.h), u64(r.mi), u64(r.s), u64(r.ms));
    c->vals += r.val;
}

// The checksum of the first rows rows.
inline Checksum ExpectedChecksum(i32 rows) {
    Checksum c;
    for (i32 i = 1; i <= rows; i++) AddRow(&c, MakeRow(i));
    return c;
}

// The n bytes at p as a decimal number scaled to hundredths ("-12.3" gives
// -1230); digits beyond the hundredths are ignored.
inline i64 CentsOf(const char* p, u64 n) {
    i64 v = 0;
    int frac = -1;  // fraction digits seen, -1 before the point
    bool neg = false;
    for (u64 k = 0; k < n; k++) {
        const char c = p[k];
        if (c == '-') {
            neg = true;
        } else if (c == '.') {
            frac = 0;
        } else if (c >= '0' && c <= '9' && frac < 2) {
            v = v * 10 + (c - '0');
            if (frac >= 0) frac++;
        }
    }
    for (int k = std::max(frac, 0); k < 2; k++) v *= 10;
    return neg ? -v : v;
}

// The two-digit (or n-digit) number at p.
inline int DigitsAt(const unsigned char* p, int n) {
    int v = 0;
    for (int k = 0; k < n; k++) v = v * 10 + (p[k] - '0');
    return v;
}

inline std::string SqliteMessage(sqlite3* db, int rc) {
    return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

inline void CheckSqlite(sqlite3* db, int rc, int want, const char* what) {
    if (rc != want) throw BenchError(std::string(what) + ": " + SqliteMessage(db, rc));
}

// An open SQLite connection, closed when it goes.
struct SqliteDb {
    sqlite3* db = nullptr;
    SqliteDb(const std::string& path, int flags) {
        const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        CheckSqlite(db, rc, SQLITE_OK, "sqlite3_open_v2");
    }
    ~SqliteDb() { sqlite3_close_v2(db); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
};

// Writes the table of rows rows into the database file at path, in the column
// forms the server itself stores: integers, text, the decimal's exact text,
// the timestamp's ISO text, doubles.
inline void LoadTable(const std::string& path, i32 rows) {
    SqliteDb d(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    CheckSqlite(d.db, sqlite3_exec(d.db, kCreate, nullptr, nullptr, nullptr), SQLITE_OK,
                "CREATE TABLE");
    CheckSqlite(d.db, sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK, "BEGIN");
    sqlite3_stmt* st = nullptr;
    CheckSqlite(
        d.db,
        sqlite3_prepare_v2(d.db, "INSERT INTO bench_rows VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr),
        SQLITE_OK, "prepare INSERT");
    for (i32 i = 1; i <= rows; i++) {
        const Row r = MakeRow(i);
        char amount[24];
        char stamp[32];
        const int amountLen = std::snprintf(amount, sizeof amount, "%" PRId64 ".%02d",
                                            r.cents / 100, int(r.cents % 100));
        const int stampLen =
            std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", r.y, r.mo, r.d,
                          r.h, r.mi, r.s, r.ms);
        sqlite3_bind_int(st, 1, r.id);
        sqlite3_bind_text(st, 2, r.name, r.nameLen, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, amount, amountLen, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, stamp, stampLen, SQLITE_STATIC);
        sqlite3_bind_double(st, 5, r.val);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(st);
            CheckSqlite(d.db, rc, SQLITE_DONE, "INSERT");
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    CheckSqlite(d.db, sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, "COMMIT");
}

// The baseline: sql read through SQLite's C API from the file at path, each
// column in the form SQLite holds it (the timestamp's fields read from its
// text).
inline Checksum ReadSqlite(const std::string& path, const std::string& sql) {
    SqliteDb d(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    CheckSqlite(d.db, sqlite3_prepare_v2(d.db, sql.c_str(), -1, &st, nullptr), SQLITE_OK,
                "prepare SELECT");
    Checksum c;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        c.rows++;
        c.ids += u64(sqlite3_column_int(st, 0));
        const unsigned char* name = sqlite3_column_text(st, 1);
        c.addName(reinterpret_cast<const char*>(name), u64(sqlite3_column_bytes(st, 1)));
        c.cents += u64(std::llround(sqlite3_column_double(st, 2) * 100));
        const unsigned char* ts = sqlite3_column_text(st, 3);
        if (ts != nullptr && sqlite3_column_bytes(st, 3) == 23) {
            c.addStamp(u64(DigitsAt(ts, 4)), u64(DigitsAt(ts + 5, 2)), u64(DigitsAt(ts + 8, 2)),
                       u64(DigitsAt(ts + 11, 2)), u64(DigitsAt(ts + 14, 2)),
                       u64(DigitsAt(ts + 17, 2)), u64(DigitsAt(ts + 20, 3)));
        }
        c.vals += sqlite3_column_double(st, 4);
    }
    sqlite3_finalize(st);
    CheckSqlite(d.db, rc, SQLITE_DONE, "SELECT");
    return c;
}

// ---------------------------------------------------------------------------
// ODBC.

inline const char* ReturnCodeName(SQLRETURN rc) {
    switch (rc) {
        case SQL_SUCCESS:
            return "SQL_SUCCESS";
        case SQL_SUCCESS_WITH_INFO:
            return "SQL_SUCCESS_WITH_INFO";
        case SQL_NO_DATA:
            return "SQL_NO_DATA";
        case SQL_ERROR:
            return "SQL_ERROR";
        case SQL_INVALID_HANDLE:
            return "SQL_INVALID_HANDLE";
        case SQL_NEED_DATA:
            return "SQL_NEED_DATA";
        default:
            return "unknown return code";
    }
}

// Every diagnostic record of handle h (of kind kind), one per line.
inline std::string Diagnostics(SQLSMALLINT kind, SQLHANDLE h) {
    std::string out;
    for (SQLSMALLINT rec = 1;; rec++) {
        SQLCHAR state[6] = {};
        SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        const SQLRETURN rc =
            SQLGetDiagRec(kind, h, rec, state, &native, msg, SQLSMALLINT(sizeof msg), &len);
        if (!SQL_SUCCEEDED(rc)) break;
        out += "  [" + std::string(reinterpret_cast<char*>(state)) + "] native " +
               std::to_string(native) + ": " + reinterpret_cast<char*>(msg) + "\n";
    }
    return out.empty() ? "  (no diagnostic record)\n" : out;
}

// Throws with the call, its code and the handle's diagnostics unless rc is
// SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO when info is allowed.
inline void Check(SQLRETURN rc, SQLSMALLINT kind, SQLHANDLE h, const char* what,
                  bool info = false) {
    if (rc == SQL_SUCCESS || (info && rc == SQL_SUCCESS_WITH_INFO)) return;
    throw BenchError(std::string(what) + " returned " + ReturnCodeName(rc) + " (" +
                     std::to_string(rc) + ")\n" + Diagnostics(kind, h));
}

inline SQLCHAR* Text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// An environment and a connection to the data source kDsn, freed when it goes.
class Connection {
  public:
    Connection() {
        Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_HANDLE_ENV, env_,
              "SQLAllocHandle(ENV)");
        Check(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_OV_ODBC3)), 0),
              SQL_HANDLE_ENV, env_, "SQLSetEnvAttr(ODBC_VERSION)");
        Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_,
              "SQLAllocHandle(DBC)");
        Check(SQLConnect(dbc_, Text(kDsn), SQL_NTS, Text(kUser), SQL_NTS, Text(kPassword), SQL_NTS),
              SQL_HANDLE_DBC, dbc_, "SQLConnect", true);
        connected_ = true;
    }
    ~Connection() {
        if (connected_) SQLDisconnect(dbc_);
        if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLHDBC dbc() const { return dbc_; }

  private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

// A statement handle of a connection, freed when it goes.
class Statement {
  public:
    explicit Statement(SQLHDBC dbc) {
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_), SQL_HANDLE_DBC, dbc,
              "SQLAllocHandle(STMT)");
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT h() const { return h_; }

    // Checks a call on this statement (see Check).
    void check(SQLRETURN rc, const char* what, bool info = false) const {
        Check(rc, SQL_HANDLE_STMT, h_, what, info);
    }
    void setAttr(SQLINTEGER attr, SQLPOINTER v, const char* what) const {
        check(SQLSetStmtAttr(h_, attr, v, 0), what);
    }
    // Runs sql and checks that its result has the table's five columns.
    void execute(const std::string& sql) const {
        check(SQLExecDirect(h_, Text(sql.c_str()), SQL_NTS), "SQLExecDirect", true);
        SQLSMALLINT cols = 0;
        check(SQLNumResultCols(h_, &cols), "SQLNumResultCols");
        if (cols != 5) throw BenchError("the SELECT has " + std::to_string(cols) + " columns");
    }
    // A fetch's code, checked: true for a rowset, false at the end of the data.
    bool fetched(SQLRETURN rc, const char* what) const {
        if (rc == SQL_NO_DATA) return false;
        check(rc, what);
        return true;
    }
    void close() const { check(SQLCloseCursor(h_), "SQLCloseCursor"); }

  private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Throws unless got equals want.
inline void Verify(const Checksum& got, const Checksum& want, const char* what) {
    if (got == want) return;
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "%s read other values than were loaded:\n"
        "  rows %" PRIu64 " (want %" PRIu64 "), ids %" PRIu64 " (%" PRIu64 "), names %" PRIu64
        "/%" PRIu64 " (%" PRIu64 "/%" PRIu64
        "),\n"
        "  cents %" PRIu64 " (%" PRIu64 "), stamps %" PRIu64 " (%" PRIu64 "), vals %.3f (%.3f)",
        what, got.rows, want.rows, got.ids, want.ids, got.nameLen, got.names, want.nameLen,
        want.names, got.cents, want.cents, got.stamps, want.stamps, got.vals, want.vals);
    throw BenchError(buf);
}

// Wall time, client CPU time and heap allocations of one read.
struct Cost {
    double wall = 1e300;  // seconds
    double cpu = 0;       // seconds of this process, user and system
    u64 allocations = 0;  // malloc, calloc and realloc calls of this process
};

inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs read() and keeps its cost in *best when it is the fastest so far;
// returns what read() returned.
template <class F>
inline Checksum Measure(Cost* best, F&& read) {
    const u64 a0 = gAllocations.load(std::memory_order_relaxed);
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Checksum c = read();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (wall < best->wall) {
        best->wall = wall;
        best->cpu = CpuSeconds() - c0;
        best->allocations = gAllocations.load(std::memory_order_relaxed) - a0;
    }
    return c;
}

inline void PrintCost(const char* name, const Cost& c, i32 rows, double baseRate) {
    const double rate = rows / c.wall;
    const std::string allocs = kCountsAllocations ? std::to_string(c.allocations) : "-";
    std::printf("%-38s %10.0f %8.3f %7.3f %9.3f %9s\n", name, rate, c.wall, rate / baseRate, c.cpu,
                allocs.c_str());
}

inline bool ParseCount(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The command line of a run, [--plain] [ROWS [REPEATS]]: *plain, and *rows
// and *repeats when given (ROWS 10 to 10000000, REPEATS 1 to 100).  False for
// anything else.
inline bool ParseRunArgs(int argc, char** argv, bool* plain, long* rows, long* repeats) {
    int at = 1;
    *plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
    if (*plain) at++;
    return argc - at <= 2 && (argc - at < 1 || ParseCount(argv[at], 10, 10000000, rows)) &&
           (argc - at < 2 || ParseCount(argv[at + 1], 1, 100, repeats));
}

// A "key:" figure of a process's status file ("/proc/self/status" or
// "/proc/PID/status"): a "Vm...:" figure in KiB, or a count such as
// "Threads"; -1 when the file or the key is missing.
inline long StatusKib(const char* key, const std::string& path = "/proc/self/status") {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    long v = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            v = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return v;
}

// The exit code of main(argc, argv) of the program name: a BenchError (or
// any other exception) ends it with its message and exit code 1.
template <class Main>
int GuardMain(const char* name, Main&& main, int argc, char** argv) {
    try {
        return main(argc, argv);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace qv
