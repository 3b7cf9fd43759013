// odbchandle.cpp - entry points that allocate and free handles.
#include "apialloc.h"
#include "odbcapi.h"

using namespace qv;

namespace {

// Maps the code of an environment allocation without the catalogue.
SQLRETURN envAllocRc(DrvCode code) {
    if (code == 0) return SQL_SUCCESS;
    if (code == kInvEnvHandle) return SQL_INVALID_HANDLE;
    if (code >= 1 && code <= 98) return SQL_SUCCESS_WITH_INFO;
    return SQL_ERROR;
}

SQLRETURN allocHandle(SQLSMALLINT kind, SQLHANDLE input, SQLHANDLE* out) {
    switch (kind) {
        case SQL_HANDLE_ENV:
            return envAllocRc(allocEnvHandle(reinterpret_cast<AppEnv**>(out)));
        case SQL_HANDLE_DBC: {
            auto* ae = static_cast<AppEnv*>(input);
            DrvCode code = allocConnHandle(ae, reinterpret_cast<AppConn**>(out));
            if (code == kInvEnvHandle) return SQL_INVALID_HANDLE;
            return envReturn(ae, code);
        }
        case SQL_HANDLE_STMT:
        case SQL_HANDLE_DESC: {
            auto* ac = static_cast<AppConn*>(input);
            if (!isAppConn(ac)) return SQL_INVALID_HANDLE;
            Dcb* dcb = ac->dcb;
            DrvCode code = kind == SQL_HANDLE_STMT
                               ? apiAllocCmd(dcb, reinterpret_cast<Cmd**>(out))
                               : apiAllocDesc(dcb, reinterpret_cast<Desc**>(out));
            if (code == kInvEnvHandle) return SQL_INVALID_HANDLE;
            return connReturn(ac, code);
        }
        default:
            return SQL_ERROR;
    }
}

SQLRETURN freeHandle(SQLSMALLINT kind, SQLHANDLE handle) {
    switch (kind) {
        case SQL_HANDLE_ENV: {
            auto* ae = static_cast<AppEnv*>(handle);
            if (!isAppEnv(ae)) return SQL_INVALID_HANDLE;
            DrvCode code = freeEnvHandle(ae);
            if (code == kInvEnvHandle) return SQL_INVALID_HANDLE;
            return code == 0 ? SQL_SUCCESS : envReturn(ae, code);
        }
        case SQL_HANDLE_DBC: {
            auto* ac = static_cast<AppConn*>(handle);
            if (!isAppConn(ac)) return SQL_INVALID_HANDLE;
            DrvCode code = freeConnHandle(ac);
            if (code == kInvDcbHandle) return SQL_INVALID_HANDLE;
            return code == 0 ? SQL_SUCCESS : connReturn(ac, code);
        }
        default: {
            DrvCode code = kind == SQL_HANDLE_STMT
                               ? apiFreeCmd(static_cast<Cmd*>(handle), kFreeDrop)
                           : kind == SQL_HANDLE_DESC ? apiFreeDesc(static_cast<Desc*>(handle))
                                                     : kInvAttrId;
            if (code == kInvDescHandle) return SQL_INVALID_HANDLE;
            if (code == 0) return SQL_SUCCESS;
            SQLRETURN rc;
            getSQLrc(kind, handle, code, &rc);
            countDiag(kind, handle);
            return rc;
        }
    }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT kind, SQLHANDLE input, SQLHANDLE* out) noexcept {
    QV_GUARD_BEGIN
    return allocHandle(kind, input, out);
    QV_GUARD_END
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT kind, SQLHANDLE handle) noexcept {
    QV_GUARD_BEGIN
    return freeHandle(kind, handle);
    QV_GUARD_END
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* out) noexcept {
    QV_GUARD_BEGIN
    return allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, reinterpret_cast<SQLHANDLE*>(out));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* out) noexcept {
    QV_GUARD_BEGIN
    return allocHandle(SQL_HANDLE_DBC, env, reinterpret_cast<SQLHANDLE*>(out));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC conn, SQLHSTMT* out) noexcept {
    QV_GUARD_BEGIN
    return allocHandle(SQL_HANDLE_STMT, conn, reinterpret_cast<SQLHANDLE*>(out));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) noexcept {
    QV_GUARD_BEGIN
    return freeHandle(SQL_HANDLE_ENV, env);
    QV_GUARD_END
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC conn) noexcept {
    QV_GUARD_BEGIN
    return freeHandle(SQL_HANDLE_DBC, conn);
    QV_GUARD_END
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) noexcept {
    QV_GUARD_BEGIN
    auto* cmd = static_cast<Cmd*>(stmt);
    const DrvCode code = apiFreeCmd(cmd, option);
    return code == 0 ? SQL_SUCCESS : stmtReturn(cmd, code);  // a dropped statement is gone
    QV_GUARD_END
}

}  // extern "C"
