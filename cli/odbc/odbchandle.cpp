// odbchandle.cpp - entry points that allocate and free handles.
//
// A connection handle is allocated in the environment frame of its
// environment handle, a statement or descriptor in the connection frame of
// its connection handle.  A new environment handle has no handle to check
// before it, and a release leaves no handle to record its success on: those
// keep their logic in the named helpers below, run in guardFrame.
#include "apialloc.h"
#include "odbcframe.h"

using namespace qv;

namespace {

// Maps the code of an environment allocation without the catalogue.
SQLRETURN envAllocRc(DrvCode code) {
    if (code == kOk) return SQL_SUCCESS;
    if (code == kInvEnvHandle) return SQL_INVALID_HANDLE;
    if (isWarning(code)) return SQL_SUCCESS_WITH_INFO;
    return SQL_ERROR;
}

// A statement or descriptor on dcb.  5102 from the allocation is answered as
// the connection's own 5103 is: SQL_INVALID_HANDLE with nothing recorded.
DrvCode allocOnConnection(SQLSMALLINT kind, Dcb* dcb, SQLHANDLE* out) {
    const DrvCode code = kind == SQL_HANDLE_STMT ? apiAllocCmd(dcb, reinterpret_cast<Cmd**>(out))
                                                 : apiAllocDesc(dcb, reinterpret_cast<Desc**>(out));
    return code == kInvEnvHandle ? kInvDcbHandle : code;
}

// The allocation entry points, the ODBC 2 forms with the kind fixed: a
// handle of the kind on input.  All are traced as SQLAllocHandle.  The first
// environment allocation of the process reads the trace settings before its
// ENTER record.
SQLRETURN allocHandle(SQLSMALLINT kind, SQLHANDLE input, SQLHANDLE* out) {
    const auto trace = traced(SQL_API_SQLALLOCHANDLE, kind, input, out);
    switch (kind) {
        case SQL_HANDLE_ENV:
            traceConfigure();
            return guardFrame(trace, kNoHandle, nullptr, [&] {
                return envAllocRc(allocEnvHandle(reinterpret_cast<AppEnv**>(out)));
            });
        case SQL_HANDLE_DBC:
            return envFrame(trace, input, [&](AppEnv* ae) {
                return allocConnHandle(ae, reinterpret_cast<AppConn**>(out));
            });
        case SQL_HANDLE_STMT:
        case SQL_HANDLE_DESC:
            return connFrame(trace, input,
                             [&](AppConn* ac) { return allocOnConnection(kind, ac->dcb, out); });
        default:
            return guardFrame(trace, kNoHandle, nullptr, [] { return SQLRETURN{SQL_ERROR}; });
    }
}

// Releases a handle of the kind.  A released handle is gone, so success
// records nothing; a refusal is recorded on the block when it is still live
// (and kept as the application handle's last code).
SQLRETURN releaseHandle(SQLSMALLINT kind, SQLHANDLE handle) {
    switch (kind) {
        case SQL_HANDLE_ENV: {
            auto* ae = static_cast<AppEnv*>(handle);
            if (!isAppEnv(ae)) return SQL_INVALID_HANDLE;
            const DrvCode code = freeEnvHandle(ae);
            if (code == kInvEnvHandle) return SQL_INVALID_HANDLE;
            if (code == kOk) return SQL_SUCCESS;
            ae->lastCode = static_cast<u16>(code);
            return recordOn(kKindEnv, ae->env, code);
        }
        case SQL_HANDLE_DBC: {
            auto* ac = static_cast<AppConn*>(handle);
            if (!isAppConn(ac)) return SQL_INVALID_HANDLE;
            const DrvCode code = freeConnHandle(ac);
            if (code == kInvDcbHandle) return SQL_INVALID_HANDLE;
            if (code == kOk) return SQL_SUCCESS;
            ac->lastCode = static_cast<u16>(code);
            return recordOn(kKindConn, ac->dcb, code);
        }
        default: {
            HandleLock lock(kind, handle);  // freeing a statement is a request
            const DrvCode code = kind == SQL_HANDLE_STMT
                                     ? apiFreeCmd(static_cast<Cmd*>(handle), kFreeDrop)
                                 : kind == SQL_HANDLE_DESC ? apiFreeDesc(static_cast<Desc*>(handle))
                                                           : kInvAttrId;
            if (code == kInvDescHandle) return SQL_INVALID_HANDLE;
            // Below 100 the handle is gone (a statement dropped with the
            // server's warning among them): nothing is left to record on.
            if (!isError(code)) return SQL_SUCCESS;
            return recordOn(kind, handle, code);
        }
    }
}

// The release entry points, the ODBC 2 forms with the kind fixed; all are
// traced as SQLFreeHandle.
SQLRETURN freeHandle(SQLSMALLINT kind, SQLHANDLE handle) {
    return guardFrame(traced(SQL_API_SQLFREEHANDLE, kind, handle), kind, handle,
                      [&] { return releaseHandle(kind, handle); });
}

// SQLFreeStmt: a dropped statement is gone, so its success (with a warning
// of the server or without) records nothing.
SQLRETURN freeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    HandleLock lock(kKindStmt, stmt);
    const DrvCode code = apiFreeCmd(static_cast<Cmd*>(stmt), option);
    if (code == kOk || (option == SQL_DROP && !isError(code))) return SQL_SUCCESS;
    if (code == kInvCmdHandle) return SQL_INVALID_HANDLE;
    return recordOn(kKindStmt, stmt, code);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT kind, SQLHANDLE input,
                                 SQLHANDLE* out) QV_ENTRY_NOEXCEPT {
    return allocHandle(kind, input, out);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT kind, SQLHANDLE handle) QV_ENTRY_NOEXCEPT {
    return freeHandle(kind, handle);
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* out) QV_ENTRY_NOEXCEPT {
    return allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, reinterpret_cast<SQLHANDLE*>(out));
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* out) QV_ENTRY_NOEXCEPT {
    return allocHandle(SQL_HANDLE_DBC, env, reinterpret_cast<SQLHANDLE*>(out));
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC conn, SQLHSTMT* out) QV_ENTRY_NOEXCEPT {
    return allocHandle(SQL_HANDLE_STMT, conn, reinterpret_cast<SQLHANDLE*>(out));
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) QV_ENTRY_NOEXCEPT {
    return freeHandle(SQL_HANDLE_ENV, env);
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC conn) QV_ENTRY_NOEXCEPT {
    return freeHandle(SQL_HANDLE_DBC, conn);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) QV_ENTRY_NOEXCEPT {
    return guardFrame(traced(SQL_API_SQLFREESTMT, stmt, option), SQL_HANDLE_STMT, stmt,
                      [&] { return freeStmt(stmt, option); });
}

}  // extern "C"
