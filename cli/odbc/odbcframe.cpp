// odbcframe.cpp - the mapping of driver codes to ODBC return codes.
#include "odbcapi.h"
#include "uterr.h"

namespace qv {

namespace {

// The error area and diagnostic header of a live block of the kind.
bool blockOf(int kind, void* block, ErrArea** err, DiagHeader** diag) {
    switch (kind) {
        case kKindEnv:
            if (!isEnv(block)) return false;
            *err = &static_cast<Env*>(block)->err;
            *diag = static_cast<Env*>(block)->diag;
            return true;
        case kKindConn:
            if (!isDcb(block)) return false;
            *err = &static_cast<Dcb*>(block)->err;
            *diag = static_cast<Dcb*>(block)->diag;
            return true;
        case kKindStmt:
            if (!isCmd(block)) return false;
            *err = &static_cast<Cmd*>(block)->err;
            *diag = static_cast<Cmd*>(block)->diag;
            return true;
        case kKindDesc:
            if (!isDesc(block)) return false;
            *err = &static_cast<Desc*>(block)->err;
            *diag = static_cast<Desc*>(block)->diag;
            return true;
        default:
            return false;
    }
}

}  // namespace

DrvCode getSQLrc(int kind, void* block, DrvCode code, SQLRETURN* rc) {
    ErrArea* err = nullptr;
    DiagHeader* diag = nullptr;
    if (blockOf(kind, block, &err, &diag)) {
        err->code = static_cast<u16>(code);
        if (diag != nullptr) diag->cursor = code != 0 ? 1 : 0;
    }
    if (code == 0) {
        *rc = SQL_SUCCESS;
        return code;
    }
    i32 cls = SQL_ERROR;
    if (utRetType(code, &cls) != 0) cls = SQL_ERROR;
    *rc = static_cast<SQLRETURN>(cls);
    return code;
}

SQLRETURN stmtReturn(Cmd* cmd, DrvCode code) {
    if (code == kInvCmdHandle) return SQL_INVALID_HANDLE;
    SQLRETURN rc;
    getSQLrc(kKindStmt, cmd, code, &rc);
    if (code != 0) countDiag(kKindStmt, cmd);
    return rc;
}

SQLRETURN connReturn(AppConn* ac, DrvCode code) {
    if (code == kInvDcbHandle) return SQL_INVALID_HANDLE;
    SQLRETURN rc;
    ac->lastCode = static_cast<u16>(getSQLrc(kKindConn, ac->dcb, code, &rc));
    if (code != 0) countDiag(kKindConn, ac->dcb);
    return rc;
}

SQLRETURN envReturn(AppEnv* ae, DrvCode code) {
    if (code == kInvEnvHandle) return SQL_INVALID_HANDLE;
    SQLRETURN rc;
    ae->lastCode = static_cast<u16>(getSQLrc(kKindEnv, ae->env, code, &rc));
    if (code != 0) countDiag(kKindEnv, ae->env);
    return rc;
}

void countDiag(int kind, void* block) {
    ErrArea* err = nullptr;
    DiagHeader* diag = nullptr;
    if (blockOf(kind, block, &err, &diag) && diag != nullptr) diag->count++;
}

}  // namespace qv
