// qvdemo - a small ODBC application: connects to a data source through the
// driver's entry points, reports what it is connected to, and disconnects.
//
//   qvdemo DSN USER PASSWORD
//
// The data source's section of qvconfig.ini (found in the current directory
// or in $TAVRUNE) names the server.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DSN USER PASSWORD\n", argv[0]);
        return 2;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return 1;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "SQLAllocHandle", SQL_HANDLE_ENV, env)) {
        return 1;
    }
    int status = 1;
    if (check(
            SQLConnect(dbc, text(argv[1]), SQL_NTS, text(argv[2]), SQL_NTS, text(argv[3]), SQL_NTS),
            "SQLConnect", SQL_HANDLE_DBC, dbc)) {
        SQLCHAR dbms[64] = {};
        SQLCHAR ver[64] = {};
        SQLSMALLINT len = 0;
        SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &len);
        SQLGetInfo(dbc, SQL_DBMS_VER, ver, sizeof ver, &len);
        std::printf("connected to %s as %s (%s %s)\n", argv[1], argv[2], dbms, ver);
        if (check(SQLDisconnect(dbc), "SQLDisconnect", SQL_HANDLE_DBC, dbc)) {
            std::printf("disconnected\n");
            status = 0;
        }
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return status;
}
