// The attribute and driver-information entry points of the built library:
// the environment and connection frames (invalid handles, return codes, the
// last code and the diagnostic count), the ODBC 2 option forms with their
// refusals and buffer sizes, SQLGetInfo on an unconnected handle, and
// SQLGetFunctions claiming no entry point that the library does not export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apihandle.h"
#include "odbcapi.h"
#include "support/entry.h"

using namespace qv;

namespace {

// Calls the library's ODBC entry points on its handles, then looks behind them at the environment
// block and the DCB, so that the return code and the state left behind are both checked. The
// helpers of Entry reach those blocks from the handles. A refusal is expected to leave its code in
// err and one counted diagnostic, with the same code as the handle's last code where that is
// checked. No test here logs in to a server; where an option needs a connection, the test sets the
// session id by hand.
struct Entry : qvtest::EntryConn {
    Dcb* dcb() const { return appConn()->dcb; }
    Env* envBlock() const { return appEnv()->env; }
    u16 lastConnCode() const { return appConn()->lastCode; }
};

TEST_F(Entry, EnvironmentFrame) {
    SQLINTEGER v = 0, len = 0;
    EXPECT_EQ(
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0),
        SQL_SUCCESS);
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, &len), SQL_SUCCESS);
    // Version 3.80 is accepted but reads back as plain 3.
    EXPECT_EQ(v, SQL_OV_ODBC3);
    // The length is that of the integer, although the buffer length passed was 0: fixed-size
    // attributes do not depend on it.
    EXPECT_EQ(len, 4);

    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(7), 0),
              SQL_ERROR);
    EXPECT_EQ(envBlock()->err.code, 5308);
    EXPECT_EQ(envBlock()->diag->count, 1);
    EXPECT_EQ(static_cast<AppEnv*>(env)->lastCode, 5308);
    // A successful call must also wipe what the refused one left, so the code and the count are
    // expected back at 0.
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(envBlock()->err.code, 0);
    EXPECT_EQ(envBlock()->diag->count, 0);

    // Readable memory that is no handle. The entry points must turn it away just as they do null
    // and, below, a valid handle of the wrong kind.
    int foreign[16] = {};
    EXPECT_EQ(SQLSetEnvAttr(nullptr, SQL_ATTR_ODBC_VERSION, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetEnvAttr(foreign, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLSetEnvAttr(dbc, SQL_ATTR_ODBC_VERSION, nullptr, 0), SQL_INVALID_HANDLE);
}

TEST_F(Entry, ConnectionFrame) {
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                                reinterpret_cast<SQLPOINTER>(SQL_TXN_REPEATABLE_READ), 0),
              SQL_SUCCESS);
    // Repeatable read was asked for and the stricter serializable is stored, with plain success
    // and no warning.
    EXPECT_EQ(dcb()->isolation, SQL_TXN_SERIALIZABLE);
    EXPECT_EQ(SQLSetConnectAttr(dbc, 1403, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR);
    EXPECT_EQ(dcb()->err.code, 5305);  // not connected
    EXPECT_EQ(lastConnCode(), 5305);
    EXPECT_EQ(dcb()->diag->count, 1);

    // From here the DCB counts as connected, though no login took place.
    dcb()->sessionId = 1;
    EXPECT_EQ(
        SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0),
        SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dcb()->err.code, 96);

    std::strcpy(dcb()->dsn, "LONGNAME");
    // Room for four characters and the terminator: "LONGNAME" is cut to "LONG", while len still
    // reports the full 8 so that a caller can size a second try. The truncation counts as one
    // diagnostic.
    char buf[5];
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "LONG");
    EXPECT_EQ(len, 8);
    EXPECT_EQ(dcb()->err.code, 64);
    EXPECT_EQ(dcb()->diag->count, 1);

    int foreign[16] = {};
    EXPECT_EQ(SQLSetConnectAttr(nullptr, SQL_ATTR_AUTOCOMMIT, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetConnectAttr(foreign, SQL_ATTR_AUTOCOMMIT, buf, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetConnectAttr(env, SQL_ATTR_AUTOCOMMIT, buf, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(Entry, Odbc2OptionForms) {
    dcb()->sessionId = 1;
    // The ODBC 2 forms refuse these outright, even the connection timeout, which SQLSetConnectAttr
    // takes with a warning in the test above. The error record carries the number of the refused
    // option.
    for (SQLUSMALLINT option : {SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_CONNECTION_TIMEOUT,
                                SQL_ATTR_AUTO_IPD, SQL_ATTR_METADATA_ID}) {
        EXPECT_EQ(SQLSetConnectOption(dbc, option, 0), SQL_ERROR) << option;
        EXPECT_EQ(dcb()->err.code, 5312);
        EXPECT_EQ(dcb()->err.rec.a, option);
        EXPECT_EQ(dcb()->diag->count, 1);
        // A marker value: a refused read must leave the caller's variable untouched.
        SQLUINTEGER v = 0xDEADBEEF;
        EXPECT_EQ(SQLGetConnectOption(dbc, option, &v), SQL_ERROR) << option;
        EXPECT_EQ(v, 0xDEADBEEF);
    }
    // A text option passes its text on as a terminated string.
    EXPECT_EQ(SQLSetConnectOption(dbc, 2001, reinterpret_cast<SQLULEN>("auto")), SQL_SUCCESS);
    // The option is stored in upper case, so "auto" comes back as "AUTO".
    EXPECT_STREQ(dcb()->foExt, "AUTO");

    // Text options are read bounded by SQL_MAX_OPTION_STRING_LENGTH, fixed-size
    // answers whole.
    std::memset(dcb()->dsn, 'D', 255);
    dcb()->dsn[255] = '\0';
    char area[300];
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(SQLGetConnectOption(dbc, SQL_CURRENT_QUALIFIER, area), SQL_SUCCESS);
    EXPECT_EQ(strnlen(area, sizeof area), 255u);
    // The limit is 256, so 255 characters and their terminator fit exactly and the call succeeds
    // without truncation. The byte at index 256 is the first one past the limit and must keep its
    // filler.
    EXPECT_EQ(area[SQL_MAX_OPTION_STRING_LENGTH], '#');
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, area), SQL_SUCCESS);
    SQLUINTEGER ac = 0;
    std::memcpy(&ac, area, sizeof ac);
    EXPECT_EQ(ac, 1u);
    // The answer is four bytes wide; the fifth byte shows that nothing was written past it.
    EXPECT_EQ(area[4], '#');
    EXPECT_EQ(SQLGetConnectOption(dbc, SQL_MAX_ROWS, area), SQL_SUCCESS);
    // This answer is as wide as SQLULEN. On a 64-bit platform the area still holds filler from
    // byte 4 on, so an answer of only four bytes would not read as 0 here.
    SQLULEN rows = 1;
    std::memcpy(&rows, area, sizeof rows);
    EXPECT_EQ(rows, 0u);
}

TEST_F(Entry, GetInfoOnAnUnconnectedHandle) {
    char buf[16];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_ODBC_VER, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "03.00");
    EXPECT_EQ(len, 5);
    // ODBC leaves this item to the driver manager, so the driver refuses it with a code of its own
    // rather than as not connected.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_ODBC_VER, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(dcb()->err.code, 5330);
    // The database's name needs a session, unlike the driver's own ODBC version above, so this
    // fails as not connected.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(dcb()->err.code, 5305);
    EXPECT_EQ(lastConnCode(), 5305);
    EXPECT_EQ(dcb()->diag->count, 1);
    EXPECT_EQ(SQLGetInfo(env, SQL_DRIVER_ODBC_VER, buf, sizeof buf, &len), SQL_INVALID_HANDLE);
}

// What SQLGetFunctions claims, a driver manager calls: every claimed entry
// point of this list must be exported, and every one not exported unclaimed.
TEST_F(Entry, ClaimsOnlyExportedEntryPoints) {
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // One bit for each function id, 16 to a word. SQL_FUNC_EXISTS picks the word by id / 16 and
    // the bit by id % 16, so SQLBindParameter, id 72, is bit 8 of word 4.
    SQLUSMALLINT map[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, map), SQL_SUCCESS);
    // A lookup through this handle searches the library and what it depends on, not the test
    // program's own symbols.
    void* lib = dlopen(QV_ODBC_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    struct Fn {
        SQLUSMALLINT id;
        const char* name;
    };
    for (const Fn& f :
         {Fn{SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect"},
          Fn{SQL_API_SQLBINDPARAM, "SQLBindParam"}, Fn{SQL_API_SQLCOPYDESC, "SQLCopyDesc"},
          Fn{SQL_API_SQLBINDPARAMETER, "SQLBindParameter"}, Fn{SQL_API_SQLSETPARAM, "SQLSetParam"},
          Fn{SQL_API_SQLGETDESCFIELD, "SQLGetDescField"},
          Fn{SQL_API_SQLGETDESCREC, "SQLGetDescRec"},
          Fn{SQL_API_SQLSETDESCFIELD, "SQLSetDescField"},
          Fn{SQL_API_SQLSETDESCREC, "SQLSetDescRec"}, Fn{SQL_API_SQLGETINFO, "SQLGetInfo"},
          Fn{SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions"},
          Fn{SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr"},
          Fn{SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr"},
          Fn{SQL_API_SQLSETENVATTR, "SQLSetEnvAttr"}, Fn{SQL_API_SQLGETENVATTR, "SQLGetEnvAttr"},
          Fn{SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption"},
          Fn{SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption"}}) {
        EXPECT_EQ(SQL_FUNC_EXISTS(map, f.id) == SQL_TRUE, dlsym(lib, f.name) != nullptr) << f.name;
        // Starts at neither SQL_TRUE nor SQL_FALSE, so a call that wrote nothing could not pass
        // for a claim. Asking for one function must give the same answer as its bit in the map.
        SQLUSMALLINT one = 7;
        ASSERT_EQ(SQLGetFunctions(dbc, f.id, &one), SQL_SUCCESS);
        EXPECT_EQ(one == SQL_TRUE, SQL_FUNC_EXISTS(map, f.id) == SQL_TRUE) << f.name;
    }
    dlclose(lib);
}

}  // namespace
