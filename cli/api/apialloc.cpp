// apialloc.cpp - allocation and release of handles and handle blocks, the
// statement ring and the descriptor user chain.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "apialloc.h"
#include "apiconn.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apiexch.h"
#include "apiexec.h"
#include "apilock.h"
#include "apilong.h"
#include "apistate.h"
#include "apistmtsrv.h"
#include "apitran.h"
#include "utreg.h"

namespace qv {

// Creates and releases the driver's handles and keeps the links between them: application handles
// lead to the shared environment block and to DCBs, a DCB heads a ring of statements and a list of
// explicit descriptors, and each explicit descriptor heads a chain of the statements using it. A
// block is stamped with a tag and registered before it is handed out, and the tag is cleared
// before release, so a stale handle fails the is... checks. The application handle functions take
// connLock() first because they share gbEnvp and the environment's connection list. Statements
// pass through allocCmdMem and fillCmd on the way in; a drop goes through apiFreeCmd and FreeCmd
// to dropCmdLocal, after which the CMD must not be touched.
Env* gbEnvp = nullptr;

namespace {

constexpr const char* kOrigin = "cli/api/apialloc";

// The registry is asked first, so memory behind an unregistered pointer is never read. The tag
// then tells the kinds of registered block apart.
bool tagIs(const void* p, u32 tag) {
    if (!regLive(p)) return false;
    u32 t;
    std::memcpy(&t, p, sizeof t);
    return t == tag;
}

// Relies on the block being zeroed, since only the fields that differ from zero are set.
// Allocation type 1 is what makes apiFreeDesc refuse the descriptor: it lives inside the CMD and
// goes with it.
void initImplicitDesc(Desc* d, Cmd* cmd, u16 kind, DiagHeader* hdr) {
    d->tag = kTagDesc;
    d->diag = hdr;
    d->allocType = 1;
    d->arraySize = 1;
    d->kind = kind;
    d->owner = cmd;
    // The IPD and IRD get no dcb here; from them the connection is reached through owner.
    if (kind == kDescApd || kind == kDescArd) d->dcb = cmd->dcb;
}

// Links a statement into its DCB's ring before the head (the head stays the
// oldest statement).
void ringLink(Dcb* dcb, Cmd* cmd) {
    // With ring A, B and new statement C, C gets next A and prev B, then B's next and A's prev
    // become C. head->prev must be read for both uses before the last line overwrites it.
    Cmd* head = dcb->stmts;
    if (head == nullptr) {
        cmd->prev = cmd->next = cmd;
        dcb->stmts = cmd;
        return;
    }
    cmd->next = head;
    cmd->prev = head->prev;
    head->prev->next = cmd;
    head->prev = cmd;
}

void ringUnlink(Dcb* dcb, Cmd* cmd) {
    // A statement that is its own neighbour is the last one, so the ring becomes empty rather than
    // pointing at a released block.
    if (cmd->next == cmd) {
        dcb->stmts = nullptr;
    } else {
        cmd->prev->next = cmd->next;
        cmd->next->prev = cmd->prev;
        // When the head leaves, the next oldest statement takes its place, which keeps the order
        // ringLink sets up.
        if (dcb->stmts == cmd) dcb->stmts = cmd->next;
    }
    cmd->prev = cmd->next = nullptr;
}

// Takes the statement's memory for a new CMD.
DrvCode allocCmdMem(Dcb* dcb, Cmd** out, CmdPtr** mem) {
    void* p = nullptr;
    *mem = nullptr;
    // The block gets a command pointer of its own, returned in mem. fillCmd keeps it in stmtMem,
    // through which dropCmdLocal later releases the whole statement.
    DrvCode rc = utAllocMem(dcb->heap, kHeapCommand, sizeof(Cmd), &p, mem);
    if (rc != kOk) {
        utFreeMem(dcb->heap, kHeapCommand, mem);
        return API_ERR(dcb, rc, sizeof(Cmd));
    }
    *out = static_cast<Cmd*>(p);
    return kOk;
}

// Fills a new statement with its defaults, registers it and links it in.
DrvCode fillCmd(Dcb* dcb, Cmd* cmd, CmdPtr* mem, i16 srvId) {
    cmd->dcb = dcb;
    cmd->srvStmtId = srvId;
    cmd->ownSrvStmtId = srvId;
    cmd->stmtMem = mem;
    cmd->concurrency = 1;
    cmd->autoIpd = 1;
    std::memcpy(cmd->foExt, dcb->foExt, sizeof cmd->foExt);
    // The CMD holds five diagnostic headers: index 0 is the statement's own, and 1 to 4 belong to
    // the implicit APD, ARD, IPD and IRD.
    cmd->diag = &cmd->diagHdrs[0];
    initImplicitDesc(&cmd->iApd, cmd, kDescApd, &cmd->diagHdrs[1]);
    initImplicitDesc(&cmd->iArd, cmd, kDescArd, &cmd->diagHdrs[2]);
    initImplicitDesc(&cmd->iIpd, cmd, kDescIpd, &cmd->diagHdrs[3]);
    initImplicitDesc(&cmd->iIrd, cmd, kDescIrd, &cmd->diagHdrs[4]);
    // apd and ard may later point to explicit descriptors, so implApd and implArd remember the
    // implicit ones for utFdCmd to restore. ipd and ird have no such second pointer.
    cmd->implApd = cmd->apd = &cmd->iApd;
    cmd->implArd = cmd->ard = &cmd->iArd;
    cmd->ipd = &cmd->iIpd;
    cmd->ird = &cmd->iIrd;
    // The default cursor name comes from the server's statement id: id 12 gives SQL_CUR_12.
    std::snprintf(cmd->cursorName, sizeof cmd->cursorName, "SQL_CUR_%hd", srvId);
    cmd->tag = kTagCmd;
    // The implicit descriptors are registered one by one because isDesc must accept their
    // addresses as handles in their own right.
    if (!regAdd(cmd) || !regAdd(&cmd->iApd) || !regAdd(&cmd->iArd) || !regAdd(&cmd->iIpd) ||
        !regAdd(&cmd->iIrd)) {
        // Works on the parameter mem, not on cmd->stmtMem, because that field lies in the memory
        // being released. The statement is not on the ring yet, so nothing has to be unlinked.
        utFreeMem(dcb->heap, kHeapCommand, &mem);  // forgets what was registered
        return API_ERR(dcb, kOutOfMemory);
    }
    ringLink(dcb, cmd);
    NextState(cmd, kFnAllocStmt, 0);
    return kOk;
}

// Takes a statement out of an explicit descriptor's user chain.
void leaveChain(Cmd* cmd, Desc* d) {
    Cmd** slot = nullptr;
    // The slot is only emptied and its node stays in the chain, so utAdCmd can fill it again.
    if (d != nullptr && utFindCmd(cmd, d, &slot) == 1) *slot = nullptr;
}

// Zero-fills a binding record and makes it fresh, keeping (when keepRows) its
// per-row arrays with their capacity, whose entries are cleared.
void unbindRec(BindRec* r, bool keepRows) {
    // The array pointers and the capacity are saved first because the memset below wipes the whole
    // record.
    const i32 cap = r->rowCap;
    uintptr_t* values = r->rowValues;
    i64* consumed = r->rowConsumed;
    u16* states = r->rowStates;
    std::memset(r, 0, sizeof *r);
    r->c.conciseType = r->c.type = kTypeDefault;
    // Without keepRows the record ends with null arrays and capacity 0.
    if (!keepRows) return;
    r->rowCap = cap;
    r->rowValues = values;
    r->rowConsumed = consumed;
    r->rowStates = states;
    if (cap > 0) {
        // The capacity counts entries, not bytes: a rowCap of 10 clears 80 bytes of consumed and
        // 20 bytes of states. Each array may be absent on its own.
        if (values) std::memset(values, 0, sizeof *values * cap);
        if (consumed) std::memset(consumed, 0, sizeof *consumed * cap);
        if (states) std::memset(states, 0, sizeof *states * cap);
    }
}

}  // namespace

bool isAppEnv(const void* p) {
    return tagIs(p, kTagAppEnv);
}
bool isAppConn(const void* p) {
    return tagIs(p, kTagAppConn);
}
bool isEnv(const void* p) {
    return tagIs(p, kTagEnv);
}
bool isDcb(const void* p) {
    return tagIs(p, kTagDcb);
}
bool isCmd(const void* p) {
    // A parked statement still counts as a valid handle here, which lets apiFreeCmd accept a held
    // statement that carries the parked tag.
    return tagIs(p, kTagCmd) || tagIs(p, kTagParked);
}
bool isDesc(const void* p) {
    return tagIs(p, kTagDesc);
}

DrvCode allocEnvHandle(AppEnv** out) {
    std::lock_guard<std::recursive_mutex> lists(connLock());
    if (out == nullptr) return kInvUseNullPointer;
    auto* ae = static_cast<AppEnv*>(std::calloc(1, sizeof(AppEnv)));
    // One branch serves both failures, as free accepts the null left by a failed calloc.
    if (ae == nullptr || !regAdd(ae)) {
        std::free(ae);
        return kOutOfMem;
    }
    ae->tag = kTagAppEnv;
    Env* env = gbEnvp;
    if (env != nullptr) {
        // Later handles share the one environment block, including the ODBC version already set on
        // it; refCount tells freeEnvHandle when the last one goes.
        env->refCount++;
    } else {
        env = static_cast<Env*>(std::calloc(1, sizeof(Env)));
        if (env == nullptr || !regAdd(env)) {
            std::free(env);
            // The application handle is already registered, so it has to be taken back before the
            // error return.
            ae->tag = 0;
            regRemove(ae);
            std::free(ae);
            return kOutOfMem;
        }
        env->tag = kTagEnv;
        env->refCount = 1;
        env->odbcVersion = 2;
        env->diag = &env->diagHdr;
        env->diagHdr.allFetched = 1;
        env->next = gbEnvp;
        gbEnvp = env;
    }
    ae->env = env;
    *out = ae;
    return kOk;
}

DrvCode allocConnHandle(AppEnv* ae, AppConn** out) {
    std::lock_guard<std::recursive_mutex> lists(connLock());
    // Both levels are checked, since errors from here on are recorded on the environment block and
    // need it to be valid.
    if (!isAppEnv(ae) || !isEnv(ae->env)) return kInvEnvHandle;
    Env* env = ae->env;
    ClearErrInfo(env);
    if (out == nullptr) return API_ERR(env, kInvUseNullPointer);
    if (env->odbcVersion != 2 && env->odbcVersion != 3) return API_ERR(env, kFuncSequence);
    auto* ac = static_cast<AppConn*>(std::calloc(1, sizeof(AppConn)));
    if (ac == nullptr || !regAdd(ac)) {
        std::free(ac);
        return API_ERR(env, kNoAvailableDcb);
    }
    ac->tag = kTagAppConn;
    ac->state = kNotConnected;
    ac->appEnv = ae;
    // Linked at the head before the DCB exists. If apiAllocDCB fails, the handle is still the
    // head, so setting conns to ac->next takes it out again.
    ac->next = env->conns;
    env->conns = ac;
    Dcb* dcb = nullptr;
    DrvCode rc = apiAllocDCB(env, &dcb);
    if (rc != kOk) {
        env->conns = ac->next;
        ac->tag = 0;
        regRemove(ac);
        std::free(ac);
        return rc;
    }
    dcb->attachedCount = 1;
    dcb->connectedCount = 0;
    dcb->env = env;
    dcb->explicitDescs = nullptr;
    ac->dcb = dcb;
    // Counted only after everything has succeeded, because freeEnvHandle refuses to work while the
    // count is not 0.
    ae->connCount++;
    *out = ac;
    return kOk;
}

DrvCode freeEnvHandle(AppEnv* ae) {
    std::lock_guard<std::recursive_mutex> lists(connLock());
    if (!isAppEnv(ae) || !isEnv(ae->env)) return kInvEnvHandle;
    Env* env = ae->env;
    if (ae->connCount != 0) {
        // Starts with the code for remaining handles and changes to the one for a live connection
        // if any handle of this application environment is connected. The list also holds
        // connections of other application environments, hence the appEnv test.
        DrvCode rc = kFreeEnvBeforeFreeConn;
        for (AppConn* ac = env->conns; ac != nullptr; ac = ac->next) {
            if (ac->appEnv == ae && isConnected(ac)) rc = kFreeEnvBeforeDiscon;
        }
        ClearErrInfo(env);
        return API_ERR(env, rc);
    }
    ae->tag = 0;
    regRemove(ae);
    std::free(ae);
    // With a count of 3 this leaves 2 and keeps the block; only a count of 1 goes on to release
    // it.
    if (env->refCount >= 2) {
        env->refCount--;
        return kOk;
    }
    // The last handle: spare connection blocks go with the environment.
    while (env->spare != nullptr) {
        Dcb* d = env->spare;
        // The next link is read before the drop because the DCB lies in the heap that utDropMem
        // releases.
        env->spare = d->nextSpare;
        if (isDcb(d)) {
            d->tag = 0;
            utDropMem(d->heap);
        }
    }
    // Walking by the address of each link lets the first block and a later one be unlinked by the
    // same assignment.
    for (Env** pp = &gbEnvp; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == env) {
            *pp = env->next;
            break;
        }
    }
    env->tag = 0;
    regRemove(env);
    std::free(env);
    return kOk;
}

DrvCode freeConnHandle(AppConn* ac) {
    std::lock_guard<std::recursive_mutex> lists(connLock());
    if (!isAppConn(ac) || !isDcb(ac->dcb)) return kInvDcbHandle;
    Dcb* dcb = ac->dcb;
    if (isConnected(ac)) {
        ClearErrInfo(dcb);
        return API_ERR(dcb, kFreeDcbBeforeDiscon);
    }
    // The DCB goes first: if its state forbids the release, the function returns with the
    // application handle still linked and usable. After success ac->dcb must not be followed.
    DrvCode rc = apiFreeDCB(dcb);
    if (rc != kOk) return rc;
    AppEnv* ae = ac->appEnv;
    // The environment is checked again before its list is changed; without a valid one the handle
    // is just released.
    if (isAppEnv(ae) && isEnv(ae->env)) {
        for (AppConn** pp = &ae->env->conns; *pp != nullptr; pp = &(*pp)->next) {
            if (*pp == ac) {
                *pp = ac->next;
                break;
            }
        }
        if (ae->connCount > 0) ae->connCount--;
    }
    ac->tag = 0;
    regRemove(ac);
    std::free(ac);
    return kOk;
}

DrvCode apiAllocDCB(Env* env, Dcb** out) {
    if (!isEnv(env)) return kInvEnvHandle;
    if (out == nullptr) return API_ERR(env, kInvUseNullPointer);
    DrvCode rc = CheckState(env, kFnAllocDcb);
    if (rc != kOk) return rc;
    Heap* heap = nullptr;
    rc = utInitMem(&heap);
    if (rc != kOk) return API_ERR(env, rc);
    void* p = nullptr;
    // The cache slot is taken in the same allocation, directly behind the DCB, so it needs no
    // release of its own.
    rc = utAllocMem(heap, kHeapSession, sizeof(Dcb) + sizeof(CacheSlot), &p);
    if (rc != kOk) {
        utDropMem(heap);
        return API_ERR(env, rc);
    }
    auto* dcb = static_cast<Dcb*>(p);
    new (&dcb->sessionMutex) std::recursive_mutex();  // the pool's zeroed bytes are no lock yet
    dcb->sessionId = kNotConnected;
    dcb->heap = heap;
    dcb->net = &dcb->netCtx;
    netClear(&dcb->netCtx);
    dcb->diag = &dcb->diagHdr;
    dcb->autocommit = 1;
    // These defaults fit the ranges of the packed formats attribute. Packed as storeLocal unpacks
    // them, lowest nibble first, 11, 7, 12 and 1 would be 0x1C7B.
    dcb->dateInFmt = 11;
    dcb->dateOutFmt = 7;
    dcb->timeInFmt = 12;
    dcb->timeOutFmt = 1;
    dcb->env = env;
    dcb->cursorCommit = 1;
    // Seven bytes are the six letters and the terminator. fillCmd copies this name into each new
    // statement.
    std::memcpy(dcb->foExt, "SOURCE", 7);
    // localValue answers 0 for this value and 1 for any other.
    dcb->foType = -6;
    dcb->stateCheck = 1;
    dcb->isolation = 1;
    dcb->lobBlockLen = 2147483647u;
    dcb->cacheSlot = reinterpret_cast<CacheSlot*>(dcb + 1);
    dcb->tag = kTagDcb;
    if (!regAdd(dcb)) {
        // Dropping the heap also releases the DCB, so no separate free is needed.
        utDropMem(heap);
        return API_ERR(env, kOutOfMemory);
    }
    *out = dcb;
    NextState(dcb, kFnAllocDcb, 0);
    return kOk;
}

// Unlike apiAllocCmd, this sends no request and checks neither handle nor state: the caller brings
// a server statement id that already exists. out is written only on success.
DrvCode initCmd(Dcb* dcb, i16 srvId, Cmd** out) {
    Cmd* cmd = nullptr;
    CmdPtr* mem = nullptr;
    DrvCode rc = allocCmdMem(dcb, &cmd, &mem);
    if (rc != kOk) return rc;
    rc = fillCmd(dcb, cmd, mem, srvId);
    if (rc == kOk) *out = cmd;
    return rc;
}

DrvCode apiAllocCmd(Dcb* dcb, Cmd** out) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    if (out == nullptr) return API_ERR(dcb, kInvUseNullPointer);
    DrvCode rc = CheckState(dcb, kFnAllocStmt);
    if (rc != kOk) return rc;
    Cmd* cmd = nullptr;
    CmdPtr* mem = nullptr;
    // Memory is taken before the server is asked, so running out of it here leaves no statement
    // behind on the server.
    rc = allocCmdMem(dcb, &cmd, &mem);
    if (rc != kOk) return rc;
    i16 srvId = 0;
    rc = allocStmtExchange(dcb, &srvId);
    // Only an error ends the call; a warning from the exchange still brings a usable statement id.
    if (isError(rc)) {
        utFreeMem(dcb->heap, kHeapCommand, &mem);
        return rc;
    }
    rc = fillCmd(dcb, cmd, mem, srvId);
    if (rc == kOk) *out = cmd;
    return rc;
}

DrvCode apiAllocDesc(Dcb* dcb, Desc** out) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    if (out == nullptr) return API_ERR(dcb, kInvUseNullPointer);
    DrvCode rc = CheckState(dcb, kFnAllocDesc);
    if (rc != kOk) return rc;
    void* p = nullptr;
    CmdPtr* mem = nullptr;
    rc = utAllocMem(dcb->heap, kHeapCommand, sizeof(Desc), &p, &mem);
    if (rc != kOk) {
        utFreeMem(dcb->heap, kHeapCommand, &mem);
        return API_ERR(dcb, rc, sizeof(Desc));
    }
    auto* d = static_cast<Desc*>(p);
    d->tag = kTagDesc;
    // Allocation type 2 marks the descriptor as one that apiFreeDesc may release.
    d->allocType = 2;
    d->arraySize = 1;
    d->kind = kDescExplicit;
    d->dcb = dcb;
    // This command pointer also takes the user chain nodes that utAdCmd adds, so they go when the
    // descriptor is released.
    d->mem = mem;
    d->diag = &d->ownDiag;
    d->ownDiag.allFetched = 1;
    if (!regAdd(d)) {
        utFreeMem(dcb->heap, kHeapCommand, &mem);
        return API_ERR(dcb, kOutOfMemory);
    }
    d->nextExplicit = dcb->explicitDescs;
    dcb->explicitDescs = d;
    *out = d;
    return kOk;
}

DrvCode apiFreeDCB(Dcb* dcb) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    DrvCode rc = CheckState(dcb, kFnFreeConnect);
    if (rc != kOk) return rc;
    // The tag is cleared while the memory is still there; dcb->heap is then read before utDropMem
    // starts releasing.
    dcb->tag = 0;
    return utDropMem(dcb->heap);  // releases the DCB with everything of the connection
}

DrvCode apiFreeCmd(Cmd* cmd, u16 option) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    // Option 4, kFreeCancelData, is refused here too: it is for direct callers of FreeCmd.
    if (option > kFreeResetParams) return API_ERR(cmd, kOptionOutOfRange, option);
    Dcb* dcb = cmd->dcb;
    if (option == kFreeDrop && dcb->sessionId == kConnLost) {  // no server left to tell
        dropCmdLocal(cmd);
        return kOk;
    }
    // With the statement cache on, a drop may park the statement for reuse instead of releasing
    // it. If parking does not happen, control falls through to the ordinary drop below.
    if (option == kFreeDrop && dcb->cacheOn) {
        if (cmd->ird->count != 0) {
            // A statement that still has result columns is closed first, so that it is not parked
            // with an open result.
            DrvCode rc = FreeCmd(cmd, kFreeClose);
            if (isError(rc)) return rc;
        }
        // strnlen keeps the scan inside the field, as a key that fills it need not have a
        // terminator.
        const size_t keyLen = strnlen(cmd->cacheKey, sizeof cmd->cacheKey);
        if (cmd->cacheState == 0 && keyLen != 0) {
            if (keyLen <= 255) {
                int parked = 0;
                xputCmdCache(cmd, cmd->cacheKey, static_cast<int>(keyLen), &parked);
                if (parked) return kOk;
            }
        } else if (cmd->cacheState == 2) {
            return kOk;
        } else if (cmd->held != nullptr && isCmd(cmd->held) && cmd->held->dcb->cacheOn) {
            // This statement has been working through another one. The held statement is offered
            // to the cache, while this one is still dropped below.
            Cmd* h = cmd->held;
            const size_t hLen = strnlen(h->cacheKey, sizeof h->cacheKey);
            if (hLen <= 255) {
                int parked = 0;
                xputCmdCache(h, h->cacheKey, static_cast<int>(hLen), &parked);
            }
            // Goes back to the statement's own server id, so that the drop request does not name
            // the held statement's.
            cmd->srvStmtId = cmd->ownSrvStmtId;
        }
    }
    i16 fn = kFnUnbindReset;
    if (option == kFreeClose) fn = kFnFreeStmt;
    if (option == kFreeDrop) fn = kFnDrop;
    DrvCode rc = CheckState(cmd, fn);
    if (rc != kOk) return rc;
    rc = FreeCmd(cmd, option);
    if (option == kFreeDrop) return rc;  // the statement is gone unless the server refused
    NextState(cmd, fn, static_cast<i16>(rc));
    if (option == kFreeClose && !isError(rc)) {
        // Cleared only now because FreeCmd reads these flags to decide whether the server must be
        // told and how the close ends.
        cmd->cursorOpen[0] = cmd->cursorOpen[1] = cmd->cursorOpen[2] = 0;
    }
    return rc;
}

DrvCode FreeCmd(Cmd* cmd, u16 option) {
    Dcb* dcb = cmd->dcb;
    const bool cursorOpen = cmd->cursorOpen[0] || cmd->cursorOpen[1] || cmd->cursorOpen[2];
    // Long data at execution is the only pending data the server holds: a
    // value under way is abandoned by a close as by a cancel.
    const bool longPending = longValuePending(cmd);
    DrvCode rc = kOk;
    // A long value under way is cancelled first; if that fails, neither the server request nor the
    // local work below is done.
    if (option == kFreeClose && longPending) rc = CancelBlob(cmd);
    // A drop is always sent, a close only with an open cursor, and a cancel only with long data
    // pending. Unbind and reset are purely local.
    if (!isError(rc) && (option == kFreeDrop || (option == kFreeCancelData && longPending) ||
                         (option == kFreeClose && cursorOpen))) {
        rc = freeStmtExchange(cmd, option);
    }
    if (!isError(rc)) {
        switch (option) {
            case kFreeClose: {
                DrvCode r2;
                // Under autocommit, either of the last two cursor flags makes the close end the
                // transaction; otherwise only this statement is reset.
                if (dcb->autocommit && (cmd->cursorOpen[1] || cmd->cursorOpen[2])) {
                    r2 = apiEndTran(dcb, 1, 0);
                } else {
                    r2 = resetcmd(cmd);
                    if (isError(r2)) API_ERR(cmd, r2);
                }
                // The higher code wins, so a warning survives a plain success: rc 0 and r2 96 give
                // 96.
                if (r2 > rc) rc = r2;
                break;
            }
            case kFreeDrop:
                dropCmdLocal(cmd);
                break;
            case kFreeUnbind:
                cmd->ard->arrayStatus = nullptr;
                // The count is the upper limit of the loop, so it must be read before it is set to
                // 0. With a count of 0 the range 1 to 0 is empty.
                unbindCol(cmd, 1, cmd->ard->count);
                cmd->ard->count = 0;
                break;
            case kFreeResetParams:
                cmd->apd->arrayStatus = nullptr;
                unbindParm(cmd, 1, cmd->apd->count);
                cmd->apd->count = 0;
                break;
            case kFreeCancelData: {
                DrvCode r2 = resetcmd(cmd);
                if (r2 > rc) rc = r2;
                break;
            }
            default:
                break;
        }
    }
    // Uses the saved dcb because after a drop cmd no longer exists.
    return apiStatusEffect(dcb, rc);
}

void dropCmdLocal(Cmd* cmd) {
    Dcb* dcb = cmd->dcb;
    ringUnlink(dcb, cmd);
    cmd->tag = 0;
    // Only explicit descriptors keep a user chain entry for the statement. A slot left behind
    // would have utRevertDesc or utChkCmdState follow a released CMD.
    if (cmd->apd != cmd->implApd) leaveChain(cmd, cmd->apd);
    if (cmd->ard != cmd->implArd) leaveChain(cmd, cmd->ard);
    // The cache slot outlives the statement, so its pointer is cleared if it names this one.
    if (dcb->cacheSlot != nullptr && dcb->cacheSlot->cmd == cmd) dcb->cacheSlot->cmd = nullptr;
    // These command pointers are fields of the CMD, so they are released before the statement's
    // own memory.
    utFreeMem(dcb->heap, kHeapCommand, &cmd->execMem);
    utFreeMem(dcb->heap, kHeapCommand, &cmd->diagMem);
    CmdPtr* mem = cmd->stmtMem;  // the CMD itself lives here: nothing is written after
    utFreeMem(dcb->heap, kHeapCommand, &mem);
}

DrvCode apiFreeDesc(Desc* d) {
    if (!isDesc(d)) return kInvDescHandle;
    if (d->allocType == 1) {
        ClearErrInfo(d);
        return API_ERR(d, kFreeAutoDesc);
    }
    if (d->users != nullptr) {
        // Statements using the descriptor as APD or ARD go back to their implicit one first;
        // otherwise their apd or ard would point into released memory.
        DrvCode rc = utRevertDesc(d, static_cast<i16>(d->kind));
        if (rc != kOk) return rc;
    }
    Dcb* dcb = d->dcb;
    for (Desc** pp = &dcb->explicitDescs; *pp != nullptr; pp = &(*pp)->nextExplicit) {
        if (*pp == d) {
            *pp = d->nextExplicit;
            break;
        }
    }
    // Clearing the tag makes isDesc reject the handle from here on.
    d->tag = 0;
    CmdPtr* mem = d->mem;  // the descriptor lives here: nothing is written after
    return utFreeMem(dcb->heap, kHeapCommand, &mem);
}

// Takes the first empty slot, including those emptied by leaveChain or utFdCmd, and adds a node
// only when all are full. The chain is not searched for cmd, so adding it twice fills two slots.
DrvCode utAdCmd(Cmd* cmd, Desc* d) {
    UserNode* last = nullptr;
    for (UserNode* n = d->users; n != nullptr; n = n->next) {
        last = n;
        for (auto& s : n->cmds) {
            if (s == nullptr) {
                s = cmd;
                return kOk;
            }
        }
    }
    void* p = nullptr;
    // Passing the descriptor's own command pointer ties the node's lifetime to the descriptor. The
    // node relies on zeroed memory for its empty slots and null next.
    if (utAllocMem(d->dcb->heap, kHeapCommand, sizeof(UserNode), &p, &d->mem) != kOk) {
        return kApiInternal;
    }
    auto* node = static_cast<UserNode*>(p);
    if (last == nullptr) {
        d->users = node;
    } else {
        last->next = node;
    }
    d->userSlots += kUserChainSlots;
    node->cmds[0] = cmd;
    return kOk;
}

// Returns 1 with the address of the first matching slot, so the caller can empty it in place, or 0
// with a null slot.
int utFindCmd(Cmd* cmd, Desc* d, Cmd*** slot) {
    for (UserNode* n = d->users; n != nullptr; n = n->next) {
        for (auto& s : n->cmds) {
            if (s == cmd) {
                *slot = &s;
                return 1;
            }
        }
    }
    *slot = nullptr;
    return 0;
}

DrvCode utFdCmd(Cmd* cmd, u16 which) {
    if (which > kDescArd) return kApiInternal;
    // A reference to the statement's own pointer, so the assignment below switches the descriptor
    // in the CMD itself.
    Desc*& current = which == kDescApd ? cmd->apd : cmd->ard;
    Cmd** slot = nullptr;
    const int found = current != nullptr ? utFindCmd(cmd, current, &slot) : 0;
    if (found) *slot = nullptr;
    current = which == kDescApd ? cmd->implApd : cmd->implArd;
    // The implicit descriptor is restored either way; 1 only reports that the statement was not in
    // the chain.
    return found ? kOk : 1;
}

DrvCode utRevertDesc(Desc* d, i16 kind) {
    if (kind == kDescExplicit) return kOk;
    if (kind != kDescApd && kind != kDescArd) return kApiInternal;
    UserNode* n = d->users;
    // userSlots grows by kUserChainSlots per node, so the division gives the number of nodes:
    // three nodes make three turns.
    for (int i = 0; i < d->userSlots / kUserChainSlots && n != nullptr; i++, n = n->next) {
        for (Cmd* c : n->cmds) {
            // utFdCmd empties slots of this same chain, but it frees no node, so the walk can go
            // on.
            if (c != nullptr) utFdCmd(c, static_cast<u16>(kind));
        }
    }
    return kOk;
}

int utChkCmdState(Desc* d) {
    for (UserNode* n = d->users; n != nullptr; n = n->next) {
        for (Cmd* c : n->cmds) {
            // Only the low byte of the state is compared: 0x0107 does not count, 0x0108 does. One
            // such statement is enough for the answer 1.
            if (c != nullptr && (c->state & 0xFF) > 7) return 1;
        }
    }
    return 0;
}

void unbindCol(Cmd* cmd, u16 first, i16 last) {
    // The counter is an int, so a last of 32767 ends the loop at 32768 instead of wrapping.
    for (int n = first; n <= last; n++) {
        BindRec* r = bindRecAt(cmd->ard, n);
        // Row arrays are kept for columns, so a later bind can use their capacity again.
        if (r != nullptr && r->bound != 0) unbindRec(r, true);
    }
}

void unbindParm(Cmd* cmd, i16 first, i16 last) {
    for (int n = first; n <= last; n++) {
        BindRec* r = bindRecAt(cmd->apd, n);
        // The IPD record is reset only along with a bound APD record; for an unbound parameter it
        // keeps its contents.
        if (r == nullptr || r->bound == 0) continue;
        unbindRec(r, false);
        IpdRec* ip = ipdRecAt(cmd->ipd, n);
        if (ip != nullptr) {
            std::memset(ip, 0, sizeof *ip);
            ip->c.conciseType = ip->c.type = kTypeDefault;
        }
    }
    // Set whatever range was given, so unbinding only some parameters also leaves an IPD count of
    // 0.
    cmd->ipd->count = 0;
}

}  // namespace qv
