// bench_insert.cpp - the end-to-end insert benchmark: an ODBC application on
// libqvodbc.so that inserts the rows of the fetch benchmark's table into a
// qvserver of its own over loopback with one prepared INSERT and bound
// parameters inside one transaction.
//
//   usage: bench_insert [--plain] [ROWS [REPEATS]]   (100000 rows, best of 3)
//
// The program starts qvserver on a free port of 127.0.0.1 with a fresh
// database in a temporary folder (with --plain, a session without
// encryption; else the server's default, des) and, REPEATS times, in turn:
//
//   - writes the table through SQLite's own C API, in process, into a new
//     file in the same folder: one prepared INSERT, one transaction (the
//     baseline);
//   - through the driver: creates the table afresh, turns autocommit off,
//     prepares "INSERT INTO bench_rows VALUES (?, ?, ?, ?, ?)", binds the five
//     parameters once (SQL_C_LONG, SQL_C_CHAR, SQL_C_NUMERIC,
//     SQL_C_TIMESTAMP, SQL_C_DOUBLE), fills the bound buffers and executes
//     for every row, and commits.
//
// Each way reports the rows per second of its fastest run, its ratio to the
// baseline of the same run, this process's CPU time and its heap allocations
// during that run (for the driver also per execution: the execution memory
// that every execute truncates and takes again).  Both tables are read back
// (the baseline's through SQLite, the server's through the driver: count,
// sums of id and val, and every column of the last row), so that a benchmark
// that writes wrong values fails rather than reports.
//
// Every call is checked; a failure prints the call, its return code and the
// diagnostics, and the program ends with exit code 1.  Exit code 2 is a usage
// error.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "benchrows.h"
#include "support/qvserver.h"
#include "utbase.h"

namespace qv {
namespace {

constexpr const char* kInsert = "INSERT INTO bench_rows VALUES (?, ?, ?, ?, ?)";
constexpr const char* kSums = "SELECT COUNT(*), SUM(id), SUM(val) FROM bench_rows";

// The bound parameter buffers of one row.
struct Params {
    SQLINTEGER id = 0;
    char name[kNameMax + 1] = {};
    SQLLEN nameLen = 0;
    SQL_NUMERIC_STRUCT amount{};
    SQL_TIMESTAMP_STRUCT stamp{};
    SQLDOUBLE val = 0;
    SQLLEN fixed = 0;  // the length word of the fixed-size values

    void fill(const Row& r) {
        id = r.id;
        std::memcpy(name, r.name, static_cast<size_t>(r.nameLen));
        nameLen = r.nameLen;
        amount.precision = 12;
        amount.scale = 2;
        amount.sign = r.cents >= 0 ? 1 : 0;
        u64 m = static_cast<u64>(r.cents >= 0 ? r.cents : -r.cents);
        std::memset(amount.val, 0, sizeof amount.val);
        for (int k = 0; k < 8; k++, m >>= 8) amount.val[k] = static_cast<SQLCHAR>(m & 0xFF);
        stamp = {static_cast<SQLSMALLINT>(r.y),
                 static_cast<SQLUSMALLINT>(r.mo),
                 static_cast<SQLUSMALLINT>(r.d),
                 static_cast<SQLUSMALLINT>(r.h),
                 static_cast<SQLUSMALLINT>(r.mi),
                 static_cast<SQLUSMALLINT>(r.s),
                 static_cast<SQLUINTEGER>(r.ms) * 1000000u};
        val = r.val;
    }
};

// Runs sql on st, closing any result.
void Run(const Statement& st, const char* sql, bool info = false) {
    const SQLRETURN rc = SQLExecDirect(st.h(), Text(sql), SQL_NTS);
    if (rc != SQL_NO_DATA) st.check(rc, sql, info);
    SQLFreeStmt(st.h(), SQL_CLOSE);
}

// The driver's inserts of rows rows into a fresh table, in one transaction.
Checksum InsertOdbc(SQLHDBC dbc, i32 rows) {
    {
        Statement ddl(dbc);
        const SQLRETURN rc = SQLExecDirect(ddl.h(), Text("DROP TABLE bench_rows"), SQL_NTS);
        (void)rc;  // absent the first time
        SQLFreeStmt(ddl.h(), SQL_CLOSE);
        Run(ddl, kCreate);
    }
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)), 0),
          SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(AUTOCOMMIT off)");
    Statement st(dbc);
    st.check(SQLPrepare(st.h(), Text(kInsert), SQL_NTS), "SQLPrepare");
    Params p;
    const SQLHSTMT h = st.h();
    st.check(
        SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &p.id, 0, &p.fixed),
        "SQLBindParameter(id)");
    st.check(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kNameMax, 0, p.name,
                              sizeof p.name, &p.nameLen),
             "SQLBindParameter(name)");
    st.check(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 12, 2, &p.amount,
                              0, &p.fixed),
             "SQLBindParameter(amount)");
    st.check(SQLBindParameter(h, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23,
                              3, &p.stamp, 0, &p.fixed),
             "SQLBindParameter(stamp)");
    st.check(SQLBindParameter(h, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &p.val, 0,
                              &p.fixed),
             "SQLBindParameter(val)");
    for (i32 i = 1; i <= rows; i++) {
        p.fill(MakeRow(i));
        st.check(SQLExecute(h), "SQLExecute");
    }
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "SQLEndTran(COMMIT)");
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)), 0),
          SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(AUTOCOMMIT on)");
    return Checksum{};
}

// Reads the server's table back through the driver: the count, the sums of
// id and val, and every column of row rows; throws when they differ from the
// generated ones.
void VerifyOdbc(SQLHDBC dbc, i32 rows) {
    const Checksum want = ExpectedChecksum(rows);
    Statement st(dbc);
    st.check(SQLExecDirect(st.h(), Text(kSums), SQL_NTS), "SELECT sums");
    st.check(SQLFetch(st.h()), "SQLFetch");
    SQLINTEGER count = 0;
    SQLDOUBLE ids = 0, vals = 0;  // exact: both sums stay below 2^53
    st.check(SQLGetData(st.h(), 1, SQL_C_LONG, &count, 0, nullptr), "SQLGetData(count)");
    st.check(SQLGetData(st.h(), 2, SQL_C_DOUBLE, &ids, 0, nullptr), "SQLGetData(ids)");
    st.check(SQLGetData(st.h(), 3, SQL_C_DOUBLE, &vals, 0, nullptr), "SQLGetData(vals)");
    st.close();
    if (u64(count) != want.rows || u64(ids) != want.ids || vals != want.vals) {
        throw BenchError("the server's table holds other rows than were inserted");
    }
    const Row r = MakeRow(rows);
    const std::string last = std::string(kSelect) + " WHERE id = " + std::to_string(rows);
    st.check(SQLExecDirect(st.h(), Text(last.c_str()), SQL_NTS), "SELECT last row");
    st.check(SQLFetch(st.h()), "SQLFetch");
    SQLINTEGER id = 0;
    char name[kNameMax + 1] = {};
    char amount[32] = {};
    SQL_TIMESTAMP_STRUCT stamp{};
    SQLDOUBLE val = 0;
    SQLLEN nameLen = 0, amountLen = 0;
    st.check(SQLGetData(st.h(), 1, SQL_C_LONG, &id, 0, nullptr), "SQLGetData(id)");
    st.check(SQLGetData(st.h(), 2, SQL_C_CHAR, name, sizeof name, &nameLen), "SQLGetData(name)");
    st.check(SQLGetData(st.h(), 3, SQL_C_CHAR, amount, sizeof amount, &amountLen),
             "SQLGetData(amount)");
    st.check(SQLGetData(st.h(), 4, SQL_C_TYPE_TIMESTAMP, &stamp, 0, nullptr), "SQLGetData(stamp)");
    st.check(SQLGetData(st.h(), 5, SQL_C_DOUBLE, &val, 0, nullptr), "SQLGetData(val)");
    st.close();
    const bool same = id == r.id && nameLen == r.nameLen && std::strcmp(name, r.name) == 0 &&
                      CentsOf(amount, u64(amountLen)) == r.cents && stamp.year == r.y &&
                      stamp.month == r.mo && stamp.day == r.d && stamp.hour == r.h &&
                      stamp.minute == r.mi && stamp.second == r.s &&
                      stamp.fraction == u32(r.ms) * 1000000u && val == r.val;
    if (!same) throw BenchError("the server's last row differs from the inserted one");
}

int BenchMain(i32 rows, int repeats, bool plain) {
    std::vector<std::string> options;
    if (plain) options = {"--encryption", "plain"};
    qvtest::QvServer server(options);
    if (!server.ok()) throw BenchError("qvserver (" QV_SERVER_BIN ") did not start");
    setenv("TAVRUNE", server.writeConfig(kDsn).c_str(), 1);
    std::printf(
        "bench_insert: %d rows of (INTEGER, VARCHAR(40), DECIMAL(12,2), TIMESTAMP, DOUBLE), one "
        "prepared INSERT, one transaction\nqvserver on %s:%d, session encryption %s, best of %d "
        "runs\n",
        rows, server.host().c_str(), server.port(), plain ? "plain" : "des", repeats);

    const Checksum want = ExpectedChecksum(rows);
    Connection conn;
    const char* baseName = "SQLite C API, in process (baseline)";
    const char* odbcName = "driver, bound parameters";
    Cost base;
    Cost odbc;
    for (int rep = 0; rep < repeats; rep++) {
        const std::string path = server.dir() + "/baseline.db";
        std::filesystem::remove(path);
        Measure(&base, [&] {
            LoadTable(path, rows);
            return Checksum{};
        });
        Verify(ReadSqlite(path, kSelect), want, baseName);
        Measure(&odbc, [&] { return InsertOdbc(conn.dbc(), rows); });
        VerifyOdbc(conn.dbc(), rows);
    }

    const double baseRate = rows / base.wall;
    std::printf("\n%-38s %10s %8s %7s %9s %9s\n", "insert", "rows/s", "seconds", "ratio", "cpu s",
                "allocs");
    PrintCost(baseName, base, rows, baseRate);
    PrintCost(odbcName, odbc, rows, baseRate);
    if (kCountsAllocations) {
        std::printf("driver allocations per execution: %.2f\n", double(odbc.allocations) / rows);
    }
    std::printf(
        "(ratio: rows/s over the baseline's in this run; cpu s: this process only, the server "
        "not\ncounted; allocs: heap allocations of this process during the run; both tables "
        "read back)\n");
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_insert [--plain] [ROWS [REPEATS]]\n"
                 "  --plain  run the session without encryption (default: the server's des)\n"
                 "  ROWS     rows to insert, 10 to 10000000 (100000)\n"
                 "  REPEATS  runs of each way, the fastest counts, 1 to 100 (3)\n");
    return 2;
}

int Main(int argc, char** argv) {
    long rows = 100000;
    long repeats = 3;
    bool plain = false;
    if (!ParseRunArgs(argc, argv, &plain, &rows, &repeats)) return Usage();
    return BenchMain(i32(rows), int(repeats), plain);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    return qv::GuardMain("bench_insert", qv::Main, argc, argv);
}
