// odbcdiag.cpp - the diagnostic entry points SQLError, SQLGetDiagRec and
// SQLGetDiagField.
//
// They read what the last call left and so run in guardFrame rather than the
// frame of their handle: nothing is recorded and no record counted, which
// would overwrite the record being read; a stray exception too answers
// SQL_ERROR with nothing recorded.  They hold the handle's lock (apilock.h)
// as the frame would: reading further records is a request to the server.  Each copies the
// application handle's last code back into the error area of the block behind it (a DCB may be
// shared and carry another handle's code) and maps the operation's code with its own small table.
#include "apidiag.h"
#include "odbcframe.h"

using namespace qv;

namespace {

static_assert(kDiagReturnCode == SQL_DIAG_RETURNCODE && kDiagNumber == SQL_DIAG_NUMBER &&
              kDiagRowCount == SQL_DIAG_ROW_COUNT && kDiagSqlState == SQL_DIAG_SQLSTATE &&
              kDiagNative == SQL_DIAG_NATIVE && kDiagMessageText == SQL_DIAG_MESSAGE_TEXT &&
              kDiagDynamicFunction == SQL_DIAG_DYNAMIC_FUNCTION &&
              kDiagClassOrigin == SQL_DIAG_CLASS_ORIGIN &&
              kDiagSubclassOrigin == SQL_DIAG_SUBCLASS_ORIGIN &&
              kDiagConnectionName == SQL_DIAG_CONNECTION_NAME &&
              kDiagServerName == SQL_DIAG_SERVER_NAME &&
              kDiagDynamicFunctionCode == SQL_DIAG_DYNAMIC_FUNCTION_CODE &&
              kDiagColumnNumber == SQL_DIAG_COLUMN_NUMBER &&
              kDiagRowNumber == SQL_DIAG_ROW_NUMBER &&
              kDiagCursorRowCount == SQL_DIAG_CURSOR_ROW_COUNT);

// The return code of a diagnostic read.
SQLRETURN diagRc(DrvCode code) {
    switch (code) {
        case kOk:
            return SQL_SUCCESS;
        case kNoMoreRec:
            return SQL_NO_DATA;
        case kDataTruncated:
            return SQL_SUCCESS_WITH_INFO;
        case kInvEnvHandle:
        case kInvDcbHandle:
        case kInvCmdHandle:
        case kInvDescHandle:
        case kInvHandleType:
            return SQL_INVALID_HANDLE;
        default:
            return SQL_ERROR;
    }
}

// The environment block behind a valid application environment handle, with
// the handle's last code copied into its error area; null otherwise.
Env* envBehind(SQLHANDLE handle) {
    auto* ae = static_cast<AppEnv*>(handle);
    if (!isAppEnv(ae)) return nullptr;
    if (isEnv(ae->env)) ae->env->err.code = ae->lastCode;
    return ae->env;
}

// The DCB behind a valid application connection handle, likewise.
Dcb* dcbBehind(SQLHANDLE handle) {
    auto* ac = static_cast<AppConn*>(handle);
    if (!isAppConn(ac)) return nullptr;
    if (isDcb(ac->dcb)) ac->dcb->err.code = ac->lastCode;
    return ac->dcb;
}

// The driver block that the diagnostics of handle of the kind are read from.
void* diagBlock(SQLSMALLINT kind, SQLHANDLE handle) {
    if (kind == SQL_HANDLE_ENV) return envBehind(handle);
    if (kind == SQL_HANDLE_DBC) return dcbBehind(handle);
    return handle;
}

char* text(SQLCHAR* p) {
    return reinterpret_cast<char*>(p);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState,
                           SQLINTEGER* native, SQLCHAR* msg, SQLSMALLINT bufLen,
                           SQLSMALLINT* lenOut) QV_ENTRY_NOEXCEPT {
    const auto trace =
        traced(SQL_API_SQLERROR, env, dbc, stmt, sqlState, native, msg, bufLen, lenOut);
    return guardFrame(trace, kNoHandle, nullptr, [&] {
        // The most specific handle given is the one read.
        const int kind = stmt != SQL_NULL_HSTMT ? kKindStmt
                         : dbc != SQL_NULL_HDBC ? kKindConn
                                                : kKindEnv;
        HandleLock lock(kind, kind == kKindStmt ? stmt : kind == kKindConn ? dbc : env);
        Env* e = envBehind(env);
        Dcb* d = dcbBehind(dbc);
        return diagRc(apiError(e, d, static_cast<Cmd*>(stmt), text(sqlState), native, text(msg),
                               bufLen, lenOut));
    });
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT recNo,
                                SQLCHAR* sqlState, SQLINTEGER* native, SQLCHAR* msg,
                                SQLSMALLINT bufLen, SQLSMALLINT* lenOut) QV_ENTRY_NOEXCEPT {
    const auto trace =
        traced(SQL_API_SQLGETDIAGREC, kind, handle, recNo, sqlState, native, msg, bufLen, lenOut);
    return guardFrame(trace, kNoHandle, nullptr, [&] {
        HandleLock lock(kind, handle);
        return diagRc(apiGetDiagRec(kind, diagBlock(kind, handle), recNo, text(sqlState), native,
                                    text(msg), bufLen, lenOut));
    });
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT recNo,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufLen,
                                  SQLSMALLINT* lenOut) QV_ENTRY_NOEXCEPT {
    const auto trace =
        traced(SQL_API_SQLGETDIAGFIELD, kind, handle, recNo, field, value, bufLen, lenOut);
    return guardFrame(trace, kNoHandle, nullptr, [&] {
        HandleLock lock(kind, handle);
        return diagRc(
            apiGetDiagField(kind, diagBlock(kind, handle), recNo, field, value, bufLen, lenOut));
    });
}

}  // extern "C"
