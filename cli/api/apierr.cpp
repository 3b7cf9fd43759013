// apierr.cpp - error areas: recording, clearing and the argument text.
#include "apierr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "utreg.h"
#include "utstr.h"

namespace qv {
namespace {

// The handle kind of a block (kKindEnv .. kKindDesc), with its error area
// and diagnostic header, from one registry lookup and a dispatch on its tag;
// a parked statement is a statement.  0 for a block that is not live or
// carries any other tag (a freed block has tag 0).
int partsOf(void* block, ErrArea** err, DiagHeader** diag) {
    // The registry is asked first because the tag is read out of the block's own first bytes.
    if (!regLive(block)) return 0;
    u32 tag;
    std::memcpy(&tag, block, sizeof tag);
    switch (tag) {
        case kTagEnv:
            *err = &static_cast<Env*>(block)->err;
            *diag = static_cast<Env*>(block)->diag;
            return kKindEnv;
        case kTagDcb:
            *err = &static_cast<Dcb*>(block)->err;
            *diag = static_cast<Dcb*>(block)->diag;
            return kKindConn;
        case kTagCmd:
        case kTagParked:
            *err = &static_cast<Cmd*>(block)->err;
            *diag = static_cast<Cmd*>(block)->diag;
            return kKindStmt;
        case kTagDesc:
            *err = &static_cast<Desc*>(block)->err;
            *diag = static_cast<Desc*>(block)->diag;
            return kKindDesc;
        default:
            return 0;
    }
}

// Formats into a local buffer first, so an argument may point into the very text being replaced.
void vErrMsg(ErrArea* err, const char* fmt, va_list ap) {
    char buf[sizeof err->rec.text];
    std::vsnprintf(buf, sizeof buf, fmt, ap);  // cuts at 79 characters
    std::memcpy(err->rec.text, buf, sizeof buf);
}

}  // namespace

ErrArea* errAreaOf(void* block) {
    ErrArea* err = nullptr;
    DiagHeader* diag = nullptr;
    return partsOf(block, &err, &diag) != 0 ? err : nullptr;
}

// Hands the code back unchanged even when the block is not live and nothing is recorded, so a
// caller can return the call's result directly. The argument text is left alone, so a text set
// before this call survives it.
DrvCode _apiErr(void* block, DrvCode code, u32 line, const char* path, u32 a, u32 b, u32 c) {
    ErrArea* err = errAreaOf(block);
    if (err == nullptr) return code;
    err->code = static_cast<u16>(code);
    err->rec.line = line;
    err->rec.a = a;
    err->rec.b = b;
    err->rec.c = c;
    cpfname(err->rec.origin, path);
    return code;
}

// The further-records array and its capacity stay in the header, so takeFurtherDiag can refill the
// array without allocating when the next reply fits.
void ClearErrInfo(void* block) {
    ErrArea* err = nullptr;
    DiagHeader* d = nullptr;
    const int kind = partsOf(block, &err, &d);
    if (kind == 0) return;
    if (d != nullptr) {
        d->count = 0;
        // Connections and statements start over with 0 so that a later failure can fetch its
        // server records; environments and descriptors get 1, as apiGetDiagField fetches nothing
        // for them.
        d->allFetched = kind == kKindConn || kind == kKindStmt ? 0 : 1;
        d->postingFn = 0;
        if (kind == kKindStmt) d->rowCount = 0;
    }
    err->code = 0;
    err->rec.line = 0;
    err->rec.a = err->rec.b = err->rec.c = 0;
    std::memset(err->rec.origin, 0, sizeof err->rec.origin);
    std::memset(err->rec.text, 0, sizeof err->rec.text);
}

// targetOf casts a block by its kind alone, so this check has to pass before it is called.
DrvCode verifyHandle(int kind, const void* block) {
    switch (kind) {
        case kKindEnv:
            return isEnv(block) ? 0 : kInvEnvHandle;
        case kKindConn:
            return isDcb(block) ? 0 : kInvDcbHandle;
        case kKindStmt:
            return isCmd(block) ? 0 : kInvCmdHandle;
        case kKindDesc:
            return isDesc(block) ? 0 : kInvDescHandle;
        default:
            return kInvHandleType;
    }
}

// Replaces the text alone and does no registry lookup, so dcb must be a live block.
void dcbErrMsg(Dcb* dcb, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vErrMsg(&dcb->err, fmt, ap);
    va_end(ap);
}

void cmdErrMsg(Cmd* cmd, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vErrMsg(&cmd->err, fmt, ap);
    va_end(ap);
}

// There is one spare slot: a second save overwrites the first. The code and the deferred value are
// not part of it.
void shiftErrIn(Cmd* cmd) {
    std::memcpy(&cmd->spareErr, &cmd->err.rec, sizeof(ErrRec));
}

void shiftErrOut(Cmd* cmd) {
    std::memcpy(&cmd->err.rec, &cmd->spareErr, sizeof(ErrRec));
}

void setElmFlds(DiagRec* rec, const ErrArea* err) {
    // A code above 32767 turns negative here, and apiGetDiagField undoes that with a cast to u16:
    // 40000 is held as -25536 and read as 40000.
    rec->code = static_cast<i16>(err->code);
    rec->deferred = static_cast<i16>(err->deferred);
    rec->rowNumber = 0;
    rec->unused = 0;
    std::memcpy(&rec->rec, &err->rec, sizeof(ErrRec));
}

}  // namespace qv
