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

#include "support/qvserver.h"
#include "utbase.h"

// Heap allocations of the whole process (the driver's included), counted by
// interposing glibc's malloc, calloc and realloc; memalign and its kin are
// not counted, so the count is a floor.  A build with the address sanitizer
// keeps the sanitizer's allocator and counts nothing.
namespace qv {
std::atomic<std::uint64_t> gAllocations{0};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;

extern "C" {
void* __libc_malloc(std::size_t n) noexcept;
void* __libc_calloc(std::size_t k, std::size_t n) noexcept;
void* __libc_realloc(void* p, std::size_t n) noexcept;

__attribute__((visibility("default"))) void* malloc(std::size_t n) noexcept {
    qv::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
__attribute__((visibility("default"))) void* calloc(std::size_t k, std::size_t n) noexcept {
    qv::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(k, n);
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t n) noexcept {
    qv::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
#endif

namespace qv {
namespace {

// ---------------------------------------------------------------------------
// The data.

constexpr const char* kDsn = "BENCH";  // data source section written for the server
constexpr const char* kUser = "test";  // the fixture's account
constexpr const char* kPassword = "secret";
constexpr const char* kCreate =
    "CREATE TABLE bench_rows (id INTEGER, name VARCHAR(40), amount DECIMAL(12,2), "
    "stamp TIMESTAMP, val DOUBLE)";
constexpr const char* kSelect = "SELECT id, name, amount, stamp, val FROM bench_rows";
constexpr int kNameMax = 40;          // VARCHAR(40)
constexpr int kRowsetSize = 100;      // the rowset of the array fetch
constexpr i64 kEpochDay2020 = 18262;  // days from 1970-01-01 to 2020-01-01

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
void CivilFromDays(i64 z, int* y, int* m, int* d) {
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
Row MakeRow(i32 i) {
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

void AddRow(Checksum* c, const Row& r) {
    c->rows++;
    c->ids += u64(r.id);
    c->addName(r.name, u64(r.nameLen));
    c->cents += u64(r.cents);
    c->addStamp(u64(r.y), u64(r.mo), u64(r.d), u64(r.h), u64(r.mi), u64(r.s), u64(r.ms));
    c->vals += r.val;
}

// The checksum of the first rows rows.
Checksum ExpectedChecksum(i32 rows) {
    Checksum c;
    for (i32 i = 1; i <= rows; i++) AddRow(&c, MakeRow(i));
    return c;
}

// The n bytes at p as a decimal number scaled to hundredths ("-12.3" gives
// -1230); digits beyond the hundredths are ignored.
i64 CentsOf(const char* p, u64 n) {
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
int DigitsAt(const unsigned char* p, int n) {
    int v = 0;
    for (int k = 0; k < n; k++) v = v * 10 + (p[k] - '0');
    return v;
}

std::string SqliteMessage(sqlite3* db, int rc) {
    return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

void CheckSqlite(sqlite3* db, int rc, int want, const char* what) {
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
void LoadTable(const std::string& path, i32 rows) {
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
Checksum ReadSqlite(const std::string& path, const std::string& sql) {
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

const char* ReturnCodeName(SQLRETURN rc) {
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
std::string Diagnostics(SQLSMALLINT kind, SQLHANDLE h) {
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
void Check(SQLRETURN rc, SQLSMALLINT kind, SQLHANDLE h, const char* what, bool info = false) {
    if (rc == SQL_SUCCESS || (info && rc == SQL_SUCCESS_WITH_INFO)) return;
    throw BenchError(std::string(what) + " returned " + ReturnCodeName(rc) + " (" +
                     std::to_string(rc) + ")\n" + Diagnostics(kind, h));
}

SQLCHAR* Text(const char* s) {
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

// Throws unless got equals want.
void Verify(const Checksum& got, const Checksum& want, const char* what) {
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

// ---------------------------------------------------------------------------
// Memory.

// A "Vm...:" figure of /proc/self/status in KiB, or -1.
long StatusKib(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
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

// Wall time, client CPU time and heap allocations of one read.
struct Cost {
    double wall = 1e300;  // seconds
    double cpu = 0;       // seconds of this process, user and system
    u64 allocations = 0;  // malloc, calloc and realloc calls of this process
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs read() and keeps its cost in *best when it is the fastest so far;
// returns what read() returned.
template <class F>
Checksum Measure(Cost* best, F&& read) {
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

void PrintCost(const char* name, const Cost& c, i32 rows, double baseRate) {
    const double rate = rows / c.wall;
    const std::string allocs = kCountsAllocations ? std::to_string(c.allocations) : "-";
    std::printf("%-38s %10.0f %8.3f %7.3f %9.3f %9s\n", name, rate, c.wall, rate / baseRate, c.cpu,
                allocs.c_str());
}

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

bool ParseCount(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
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
    int at = 1;
    const bool plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
    if (plain) at++;
    if (argc - at > 2 || (argc - at > 0 && !ParseCount(argv[at], 10, 10000000, &rows)) ||
        (argc - at > 1 && !ParseCount(argv[at + 1], 1, 100, &repeats))) {
        return Usage();
    }
    return BenchMain(i32(rows), int(repeats), plain);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    try {
        return qv::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "bench_fetch: %s\n", e.what());
        return 1;
    }
}
