// odbctran.cpp - the entry points that end transactions: SQLEndTran over one
// connection or over every connection of an environment, and its ODBC 2
// form SQLTransact.
//
// Over a connection handle the entry point is the connection frame around
// apiCompleteTran.  Over an environment handle it is the environment frame
// around endEnvironment, which ends every connected handle of the
// environment block in turn and records each as the connection frame does; a
// DCB shared by several handles is ended once, and the handles after the
// first get its code.
#include <algorithm>
#include <vector>

#include "apierr.h"
#include "apitran.h"
#include "odbcframe.h"

using namespace qv;

namespace {

constexpr const char* kOrigin = "cli/odbc/odbctran";

static_assert(kCompleteCommit == SQL_COMMIT && kCompleteRollback == SQL_ROLLBACK);

// Ends every connected handle's DCB once, each under its session lock (the
// handles are taken from the environment block under the connection lock,
// then visited one by one: a handle released meanwhile is passed over).
// Returns 5105 on the environment block for a completion other than
// SQL_COMMIT and SQL_ROLLBACK, else the last error code among the
// connections, or 0.
DrvCode endEnvironment(AppEnv* ae, SQLSMALLINT completion) {
    Env* env = ae->env;
    std::vector<AppConn*> conns;
    {
        std::lock_guard<std::recursive_mutex> lists(connLock());
        ClearErrInfo(env);
        if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
            return API_ERR(env, kInvTranxOption, static_cast<u32>(completion));
        }
        for (AppConn* ac = env->conns; ac != nullptr; ac = ac->next) conns.push_back(ac);
    }
    std::vector<const Dcb*> ended;  // DCBs ended in this walk
    DrvCode envCode = kOk;
    for (AppConn* ac : conns) {
        HandleLock lock(kKindConn, ac);
        if (!lock.live() || !isConnected(ac)) continue;
        Dcb* dcb = ac->dcb;
        i16 connected = 0;
        {
            std::lock_guard<std::recursive_mutex> lists(connLock());
            connected = dcb->connectedCount;
        }
        if (connected < 1 || std::find(ended.begin(), ended.end(), dcb) != ended.end()) {
            ac->lastCode = dcb->err.code;  // ended already in this walk
            continue;
        }
        const DrvCode code = apiCompleteTran(dcb, completion);
        if (code != kInvDcbHandle) frame::finish<frame::ConnKind>(ac, code);
        ended.push_back(dcb);
        if (isError(code)) envCode = code;
    }
    return envCode;
}

// SQLEndTran over a handle of the kind.
SQLRETURN endTran(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT completion) {
    const auto trace = traced(SQL_API_SQLENDTRAN, kind, handle, completion);
    switch (kind) {
        case SQL_HANDLE_ENV:
            return envWalkFrame(trace, handle,
                                [&](AppEnv* ae) { return endEnvironment(ae, completion); });
        case SQL_HANDLE_DBC:
            return connFrame(trace, handle,
                             [&](AppConn* ac) { return apiCompleteTran(ac->dcb, completion); });
        default:
            return guardFrame(trace, kNoHandle, nullptr, [] { return SQLRETURN{SQL_ERROR}; });
    }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT kind, SQLHANDLE handle,
                             SQLSMALLINT completion) QV_ENTRY_NOEXCEPT {
    return endTran(kind, handle, completion);
}

// Without a connection handle the environment's connections are ended.  Its
// records enclose those of the SQLEndTran it runs.
SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) QV_ENTRY_NOEXCEPT {
    return guardFrame(traced(SQL_API_SQLTRANSACT, env, dbc, completion), kNoHandle, nullptr, [&] {
        const auto type = static_cast<SQLSMALLINT>(completion);
        if (dbc == SQL_NULL_HDBC) return endTran(SQL_HANDLE_ENV, env, type);
        return endTran(SQL_HANDLE_DBC, dbc, type);
    });
}

}  // extern "C"
