// Handle allocation and release through the exported entry points of the
// built library: tags, the environment's reference count, invalid and freed
// handles, the order of release and its refusals; and the library loaded with
// dlopen resolves every entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "apihandle.h"
#include "odbcapi.h"
#include "support/entry.h"

using namespace qv;

namespace {

u16 envCode(SQLHENV h) {
    return static_cast<AppEnv*>(h)->env->err.code;
}
u16 dcbCode(SQLHDBC h) {
    return static_cast<AppConn*>(h)->dcb->err.code;
}

TEST(EntryHandles, TwoEnvironmentHandlesShareOneBlock) {
    SQLHENV a = nullptr, b = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &a), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocEnv(&b), SQL_SUCCESS);
    auto* ea = static_cast<AppEnv*>(a);
    auto* eb = static_cast<AppEnv*>(b);
    EXPECT_EQ(ea->tag, kTagAppEnv);
    EXPECT_EQ(ea->env, eb->env);
    EXPECT_EQ(ea->env->tag, kTagEnv);
    EXPECT_EQ(ea->env->refCount, 2);
    EXPECT_EQ(ea->env->odbcVersion, 2);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, a), SQL_SUCCESS);
    EXPECT_EQ(eb->env->refCount, 1);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, a), SQL_INVALID_HANDLE);  // freed
    EXPECT_EQ(SQLFreeEnv(b), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(b), SQL_INVALID_HANDLE);
}

TEST(EntryHandles, InvalidHandlesAndKinds) {
    int foreign[16] = {};
    SQLHANDLE out = nullptr;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, foreign), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeStmt(nullptr, SQL_DROP), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeStmt(foreign, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, foreign, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(7, nullptr, &out), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, foreign), SQL_INVALID_HANDLE);
}

TEST(EntryHandles, ConnectionHandleLifecycleAndRefusals) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    auto* ac = static_cast<AppConn*>(dbc);
    ASSERT_EQ(ac->tag, kTagAppConn);
    EXPECT_EQ(ac->state, kNotConnected);
    Dcb* dcb = ac->dcb;
    EXPECT_EQ(dcb->tag, kTagDcb);
    EXPECT_EQ(dcb->sessionId, -1);
    EXPECT_EQ(dcb->attachedCount, 1);
    EXPECT_EQ(dcb->autocommit, 1);
    EXPECT_STREQ(dcb->foExt, "SOURCE");
    EXPECT_EQ(dcb->netCtx.sock, -1);
    EXPECT_EQ(static_cast<AppEnv*>(env)->connCount, 1);

    // The environment cannot go while a connection handle remains.
    EXPECT_EQ(SQLFreeEnv(env), SQL_ERROR);
    EXPECT_EQ(envCode(env), 5332);
    ac->state = 7;  // as if connected to session 7
    EXPECT_EQ(SQLFreeEnv(env), SQL_ERROR);
    EXPECT_EQ(envCode(env), 5331);
    // A connected handle is not freed, and stays valid.
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_ERROR);
    EXPECT_EQ(dcbCode(dbc), 5310);
    EXPECT_EQ(ac->lastCode, 5310);
    EXPECT_EQ(ac->tag, kTagAppConn);
    ac->state = kNotConnected;

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(static_cast<AppEnv*>(env)->connCount, 0);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(EntryHandles, StatementNeedsAConnection) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(dcbCode(dbc), 5305);  // not connected
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, env, &stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

TEST(EntryHandles, LibraryLoadsAndResolvesItsEntryPoints) {
    void* lib = dlopen(QV_ODBC_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"SQLAllocHandle", "SQLFreeHandle", "SQLAllocEnv", "SQLAllocConnect",
                             "SQLAllocStmt", "SQLFreeEnv", "SQLFreeConnect", "SQLFreeStmt"}) {
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    }
    EXPECT_EQ(dlsym(lib, "gbEnvp"), nullptr);
    using AllocFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    using FreeFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
    auto alloc = reinterpret_cast<AllocFn>(dlsym(lib, "SQLAllocHandle"));
    auto release = reinterpret_cast<FreeFn>(dlsym(lib, "SQLFreeHandle"));
    SQLHANDLE env = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    EXPECT_EQ(release(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    dlclose(lib);
}

// A statement that the server drops with a warning status (one with a
// catalogue row, one without) is gone all the same: both releases answer
// success, never an error for a handle that no longer exists.
struct EntryServer : qvtest::EntryPeer {
    void SetUp() override { open(3); }
};

TEST_F(EntryServer, AWarningOfTheServerIsASuccessfulRelease) {
    for (const i16 status : {i16{8}, i16{64}}) {
        for (const bool odbc2 : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (odbc2 ? " SQLFreeStmt" : " SQLFreeHandle"));
            SQLHSTMT s = nullptr;
            reply(0, 6);
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
            reply(status);
            EXPECT_EQ(odbc2 ? SQLFreeStmt(s, SQL_DROP) : SQLFreeHandle(SQL_HANDLE_STMT, s),
                      SQL_SUCCESS);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_INVALID_HANDLE);
        }
    }
}

// A status of the driver's own handle checks coming from the server is a
// reply that fails a check: the execution fails with the lost connection,
// never with SQL_INVALID_HANDLE for the live statement.
TEST_F(EntryServer, AHandleStatusFromTheServerLosesTheConnection) {
    reply(static_cast<i16>(kInvEnvHandle));
    SQLCHAR text[] = "SELECT 1";
    EXPECT_EQ(SQLExecDirect(stmt, text, SQL_NTS), SQL_ERROR);
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR msg[SQL_MAX_MESSAGE_LENGTH];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, msg, sizeof msg, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "08S01");
}

}  // namespace
