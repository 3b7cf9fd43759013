// odbcframe.cpp - the mapping of driver codes to ODBC return codes and the
// recording that ends every entry-point frame (see odbcframe.h).
#include "odbcframe.h"

#include "apierr.h"
#include "uterr.h"

namespace qv {

namespace {

// Turns a driver code into an ODBC return code and, where a live block is at hand, leaves that
// code in its error area and diagnostic header. Frames end in recordCode directly; a caller with
// only a kind and a block pointer goes through recordOn, which finds the two areas with blockOf
// first. A stray exception caught by guardFrame arrives at recordInternalOn, which picks the
// kind's traits and ends as that kind's frame would.
constexpr const char* kOrigin = "cli/odbc/odbcframe";

// The error area and diagnostic header of a live block of the kind.
bool blockOf(int kind, void* block, ErrArea** err, DiagHeader** diag) {
    // The live check comes before each cast, since the pointer may be stale or of another kind; on
    // false, err and diag are left untouched.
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

// 5301 recorded on a live handle of the kind as its frame records it.
template <class Kind>
SQLRETURN internalOn(void* handle) {
    auto* h = static_cast<typename Kind::Record*>(handle);
    if (!Kind::live(h)) return returnCode(kApiInternal);
    // recordInternal runs first, as an argument of finish, which then keeps and counts 5301 like
    // an ordinary result.
    return frame::finish<Kind>(h, recordInternal(Kind::block(h)));
}

}  // namespace

SQLRETURN returnCode(DrvCode code) {
    if (code == kOk) return SQL_SUCCESS;
    i32 cls = SQL_ERROR;
    if (utRetType(code, &cls) != 0) cls = SQL_ERROR;
    return static_cast<SQLRETURN>(cls);
}

SQLRETURN recordCode(ErrArea* err, DiagHeader* diag, DrvCode code) {
    // Only the low 16 bits are stored, while the return code below is mapped from the full value:
    // 5301 stays 5301, but 70000 would be stored as 4464.
    err->code = static_cast<u16>(code);
    if (diag != nullptr) {
        diag->cursor = code != kOk ? 1 : 0;
        // A success resets the cursor but leaves count as it was.
        if (code != kOk) diag->count++;
    }
    return returnCode(code);
}

SQLRETURN recordOn(int kind, void* block, DrvCode code) {
    ErrArea* err = nullptr;
    DiagHeader* diag = nullptr;
    if (!blockOf(kind, block, &err, &diag)) return returnCode(code);
    return recordCode(err, diag, code);
}

DrvCode recordInternal(void* block) {
    // Cleared first so that nothing the failed operation left in the area stays beside 5301.
    ClearErrInfo(block);
    return API_ERR(block, kApiInternal);
}

SQLRETURN recordInternalOn(int kind, void* handle) {
    switch (kind) {
        case kKindEnv:
            return internalOn<frame::EnvKind>(handle);
        case kKindConn:
            return internalOn<frame::ConnKind>(handle);
        case kKindStmt:
            return internalOn<frame::StmtKind>(handle);
        case kKindDesc:
            return internalOn<frame::DescKind>(handle);
        default:
            return returnCode(kApiInternal);
    }
}

}  // namespace qv
