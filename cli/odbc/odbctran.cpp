// odbctran.cpp - the entry points that end transactions: SQLEndTran over one
// connection or over every connection of an environment, and its ODBC 2
// form SQLTransact.
//
// Over a connection handle the frame is the connection frame around
// apiCompleteTran.  Over an environment handle every connected handle of the
// environment block is ended in turn; a DCB shared by several handles is
// ended once, and the handles after the first get its code.
#include "apierr.h"
#include "apitran.h"
#include "odbcapi.h"

using namespace qv;

namespace {

constexpr const char* kOrigin = "cli/odbc/odbctran";

static_assert(kCompleteCommit == SQL_COMMIT && kCompleteRollback == SQL_ROLLBACK);

SQLRETURN endConnection(AppConn* ac, SQLSMALLINT completion) {
    const DrvCode code = apiCompleteTran(ac->dcb, completion);
    if (code == kInvDcbHandle) return SQL_INVALID_HANDLE;
    return connReturn(ac, code);
}

// Ends every connected handle's DCB once; the environment's code is the last
// code above 99 among them, or 0.
SQLRETURN endEnvironment(AppEnv* ae, SQLSMALLINT completion) {
    Env* env = ae->env;
    ClearErrInfo(env);
    DrvCode envCode = kOk;
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
        envCode = API_ERR(env, kInvTranxOption, static_cast<u32>(completion));
    } else {
        for (AppConn* ac = env->conns; ac != nullptr; ac = ac->next) {
            if (!isConnected(ac) || !isDcb(ac->dcb)) continue;
            Dcb* dcb = ac->dcb;
            if (dcb->connectedCount < 1) {
                ac->lastCode = dcb->err.code;  // ended already in this walk
                continue;
            }
            const DrvCode code = apiCompleteTran(dcb, completion);
            connReturn(ac, code);
            dcb->connectedCount = static_cast<i16>(-dcb->connectedCount);
            if (isError(code)) envCode = code;
        }
        for (AppConn* ac = env->conns; ac != nullptr; ac = ac->next) {
            if (isDcb(ac->dcb) && ac->dcb->connectedCount < 0) {
                ac->dcb->connectedCount = static_cast<i16>(-ac->dcb->connectedCount);
            }
        }
    }
    SQLRETURN rc;
    ae->lastCode = static_cast<u16>(getSQLrc(kKindEnv, env, envCode, &rc));
    if (envCode != 0) countDiag(kKindEnv, env);
    return rc;
}

SQLRETURN endTran(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT completion) {
    switch (kind) {
        case SQL_HANDLE_ENV: {
            auto* ae = static_cast<AppEnv*>(handle);
            if (!isAppEnv(ae) || !isEnv(ae->env)) return SQL_INVALID_HANDLE;
            return endEnvironment(ae, completion);
        }
        case SQL_HANDLE_DBC: {
            auto* ac = static_cast<AppConn*>(handle);
            if (!isAppConn(ac)) return SQL_INVALID_HANDLE;
            return endConnection(ac, completion);
        }
        default:
            return SQL_ERROR;
    }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT completion) noexcept {
    QV_GUARD_BEGIN
    return endTran(kind, handle, completion);
    QV_GUARD_END
}

SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) noexcept {
    QV_GUARD_BEGIN
    const auto type = static_cast<SQLSMALLINT>(completion);
    if (isAppEnv(env) && dbc == SQL_NULL_HDBC) return endTran(SQL_HANDLE_ENV, env, type);
    if (isAppConn(dbc)) return endTran(SQL_HANDLE_DBC, dbc, type);
    return SQL_INVALID_HANDLE;
    QV_GUARD_END
}

}  // extern "C"
