// qvdemo - a small ODBC application: connects to a data source through the
// driver's entry points, creates a table with a column of each common type
// (dropping the one a previous run left), inserts rows, selects them and
// prints them, and disconnects.  It can run again and again against the same
// database.
//
//   qvdemo DSN [USER [PASSWORD]]
//
// The data source's section of qvconfig.ini (found in the current directory
// or in $TAVRUNE) names the server; a user or password left out is taken
// from its DB_USRID and DB_PASWD.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

// Prints every diagnostic record of a handle to stderr.
void printDiag(SQLSMALLINT kind, SQLHANDLE h) {
    SQLCHAR state[6];
    SQLCHAR msg[512];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (SQLSMALLINT i = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(kind, h, i, state, &native, msg, sizeof msg, &len)); i++) {
        std::fprintf(stderr, "  %s (%d) %s\n", state, static_cast<int>(native), msg);
    }
}

bool check(SQLRETURN rc, const char* what, SQLSMALLINT kind, SQLHANDLE h) {
    if (SQL_SUCCEEDED(rc)) return true;
    std::fprintf(stderr, "%s failed (%d)\n", what, static_cast<int>(rc));
    printDiag(kind, h);
    return false;
}

SQLCHAR* text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// Runs one statement on a new statement handle.  A failure whose first
// diagnostic has the SQLSTATE `tolerated` counts as success and is not
// printed.
bool run(SQLHDBC dbc, const char* sql, const char* tolerated = nullptr) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), "SQLAllocHandle", SQL_HANDLE_DBC, dbc)) {
        return false;
    }
    const SQLRETURN rc = SQLExecDirect(st, text(sql), SQL_NTS);
    bool ok = SQL_SUCCEEDED(rc);
    if (!ok && tolerated != nullptr) {
        SQLCHAR state[6] = {};
        SQLCHAR msg[512];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, msg, sizeof msg, &len);
        ok = std::strcmp(reinterpret_cast<char*>(state), tolerated) == 0;
    }
    if (!ok) check(rc, sql, SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return ok;
}

// Selects every row of the demo table and prints it, each column read as
// text with SQLGetData.
bool printRows(SQLHDBC dbc) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), "SQLAllocHandle", SQL_HANDLE_DBC, dbc)) {
        return false;
    }
    const char* sql = "SELECT id, name, price, ratio, born, wakes, seen FROM demo ORDER BY id";
    bool ok = check(SQLExecDirect(st, text(sql), SQL_NTS), "SELECT", SQL_HANDLE_STMT, st);
    SQLSMALLINT cols = 0;
    if (ok) ok = check(SQLNumResultCols(st, &cols), "SQLNumResultCols", SQL_HANDLE_STMT, st);
    SQLSMALLINT types[16] = {};
    for (SQLSMALLINT c = 1; ok && c <= cols && c <= 16; c++) {
        SQLCHAR name[64] = {};
        SQLSMALLINT len = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(st, c, name, sizeof name, &len, &types[c - 1], &size, &digits, &nullable);
        std::printf("%s%s", c > 1 ? " | " : "", name);
    }
    std::printf("\n");
    while (ok && SQL_SUCCEEDED(SQLFetch(st))) {
        for (SQLSMALLINT c = 1; c <= cols && c <= 16; c++) {
            const bool floating =
                types[c - 1] == SQL_DOUBLE || types[c - 1] == SQL_FLOAT || types[c - 1] == SQL_REAL;
            SQLCHAR buf[128] = {};
            double d = 0;
            SQLLEN ind = 0;
            const SQLRETURN rc = floating ? SQLGetData(st, c, SQL_C_DOUBLE, &d, 0, &ind)
                                          : SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
            if (!check(rc, "SQLGetData", SQL_HANDLE_STMT, st)) ok = false;
            if (ind != SQL_NULL_DATA && floating) {
                std::snprintf(reinterpret_cast<char*>(buf), sizeof buf, "%g", d);
            }
            std::printf("%s%s", c > 1 ? " | " : "",
                        ind == SQL_NULL_DATA ? "NULL" : reinterpret_cast<char*>(buf));
        }
        std::printf("\n");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s DSN [USER [PASSWORD]]\n", argv[0]);
        return 2;
    }
    const char* user = argc > 2 ? argv[2] : "";
    const char* password = argc > 3 ? argv[3] : "";
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return 1;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "SQLAllocHandle", SQL_HANDLE_ENV, env)) {
        return 1;
    }
    int status = 1;
    if (check(SQLConnect(dbc, text(argv[1]), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS),
              "SQLConnect", SQL_HANDLE_DBC, dbc)) {
        // The driver names the user it logged in as, also when it took the
        // user from the data source's section.
        SQLCHAR who[64] = {};
        SQLCHAR dbms[64] = {};
        SQLCHAR ver[64] = {};
        SQLSMALLINT len = 0;
        SQLGetInfo(dbc, SQL_USER_NAME, who, sizeof who, &len);
        SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &len);
        SQLGetInfo(dbc, SQL_DBMS_VER, ver, sizeof ver, &len);
        std::printf("connected to %s as %s (%s %s)\n", argv[1], who, dbms, ver);
        // The table of a previous run goes first; none there (42S02) is fine.
        bool ok = run(dbc, "DROP TABLE demo", "42S02");
        const char* setup[] = {
            "CREATE TABLE demo (id INTEGER, name VARCHAR(20), price DECIMAL(10,2), "
            "ratio DOUBLE, born DATE, wakes TIME, seen TIMESTAMP)",
            "INSERT INTO demo VALUES (1, 'Ada', 1234.50, 0.25, '1815-12-10', '06:30:00', "
            "'2026-12-26 10:42:00')",
            "INSERT INTO demo VALUES (2, 'Grace', 99.99, 3.5, '1906-12-09', '07:15:30', "
            "'2026-12-26 11:00:00')",
            "INSERT INTO demo VALUES (3, NULL, -0.01, -1e10, '2000-02-29', '23:59:59', "
            "'1999-12-31 23:59:59')",
        };
        for (const char* sql : setup) ok = ok && run(dbc, sql);
        ok = ok && printRows(dbc);
        if (check(SQLDisconnect(dbc), "SQLDisconnect", SQL_HANDLE_DBC, dbc) && ok) {
            std::printf("disconnected\n");
            status = 0;
        }
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return status;
}
