// apitran.cpp - commit, two-phase prepare and rollback, and the statement
// resets that follow them (see apitran.h).
#include "apitran.h"

#include <cstring>

#include "apierr.h"
#include "apiexch.h"
#include "apistate.h"

namespace qv {

namespace {

constexpr const char* kOrigin = "cli/api/apitran";

// Calls f(statement) for each statement of dcb's ring once around from its
// head, until f answers a code other than 0, which is returned.
template <class F>
DrvCode forEachCmd(Dcb* dcb, F&& f) {
    Cmd* head = dcb->stmts;
    if (head == nullptr) return kOk;
    Cmd* c = head;
    do {
        Cmd* next = c->next;
        const DrvCode rc = f(c);
        if (rc != kOk) return rc;
        c = next;
    } while (c != head);
    return kOk;
}

void closeCursors(Cmd* cmd) {
    cmd->cursorOpen[0] = cmd->cursorOpen[1] = cmd->cursorOpen[2] = 0;
}

// The reset that follows a commit, by the cursor commit behaviour: with 1 every
// statement, whose cursor-open flags are cleared; otherwise every statement
// whose rows did not come with its reply, cursor-open flags untouched.  With
// skipWaiting, statements waiting for data are passed over.  Returns 0 or the
// first failure, which ends the walk.
DrvCode resetByBehaviour(Dcb* dcb, bool skipWaiting) {
    const bool closeAll = dcb->cursorCommit == 1;
    return forEachCmd(dcb, [&](Cmd* c) -> DrvCode {
        if (skipWaiting && (c->state & kStateMask) > 7) return kOk;
        if (!closeAll && c->rowsWithReply == 1) return kOk;
        const DrvCode rc = resetcmd(c);
        if (rc == kOk && closeAll) closeCursors(c);
        return rc;
    });
}

// Sends req (with items) on dcb's session and reads the reply header, and the
// error record into the DCB's error area after a status above 99.  Returns
// true with *status the reply's status; false when the exchange failed, with
// the connection lost and *status its code.
bool tranExchange(Dcb* dcb, RSQL& req, std::initializer_list<NetItem> items, DrvCode* status) {
    const NetReply r = apiSimpleExchange(dcb, req, items, &dcb->err);
    *status = r.code;
    return !r.failed;
}

// The connection-wide effect of a final code (10000 to 19999 reset every
// statement, 20000 and above mark the connection lost), else NextState with
// fn.  Returns the code to report.
DrvCode finish(Dcb* dcb, i16 fn, DrvCode code) {
    if (affectsConnection(code)) return apiStatusEffect(dcb, code);
    NextState(dcb, fn, static_cast<i16>(code));
    return code;
}

}  // namespace

DrvCode resetcmd(Cmd* cmd) {
    if (cmd->execMem == nullptr) return kOk;
    const DrvCode rc = utTrncMem(cmd->dcb->heap, kHeapCommand, cmd->execMem);
    if (rc != kOk && rc != kHeapNoMark) return rc;
    cmd->pfc = nullptr;
    std::memset(cmd->daeHdr, 0, sizeof cmd->daeHdr);
    cmd->daeEntries = nullptr;
    cmd->prmSets = nullptr;
    return kOk;
}

DrvCode atResetcmd(Dcb* dcb) {
    return forEachCmd(dcb, [](Cmd* c) -> DrvCode {
        const DrvCode rc = resetcmd(c);
        if (rc == kOk) closeCursors(c);
        return rc;
    });
}

DrvCode apiEndTran(Dcb* dcb, u16 type, const XID* xid) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    const i16 fn = dcb->cursorCommit == 1 ? kFnTransact : kFnEndTranKeep;
    // A statement that completed under autocommit has just run on this
    // connection; another statement waiting for data does not concern it.
    if (type != kTranStatement) {
        const DrvCode rc = CheckState(dcb, fn);
        if (rc != kOk) return rc;
    }
    if (dcb->prepareCommit && type != kTranCommit) return API_ERR(dcb, kPrecmtSeq, type);
    if (type == kTranPrepare && xid == nullptr) return API_ERR(dcb, kInvUseNullPointer);
    DrvCode code = kOk;
    if (type != kTranStatement) {
        RSQL req = NewRSQL(kReqEndTran);
        req.word38 = type == kTranPrepare ? 1 : 0;
        req.id = static_cast<u32>(dcb->sessionId);
        DrvCode status = kOk;
        const bool replied = type == kTranPrepare
                                 ? tranExchange(dcb, req, {{xid, utCvtXID, sizeof(XID)}}, &status)
                                 : tranExchange(dcb, req, {}, &status);
        if (!replied) return status;
        if (isError(status)) {
            dcb->prepareCommit = 0;
            return finish(dcb, fn, status);
        }
        dcb->prepareCommit = type == kTranPrepare && status != kReadCommit ? 1 : 0;
        if (type == kTranPrepare && status == kReadCommit) code = kReadCommit;
    }
    const DrvCode rc = resetByBehaviour(dcb, type == kTranStatement);
    if (rc != kOk) return API_ERR(dcb, rc);
    return finish(dcb, fn, code);
}

DrvCode apiAbortTran(Dcb* dcb) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    DrvCode rc = CheckState(dcb, kFnTransact);
    if (rc != kOk) return rc;
    RSQL req = NewRSQL(kReqRollback);
    req.id = static_cast<u32>(dcb->sessionId);
    DrvCode status = kOk;
    if (!tranExchange(dcb, req, {}, &status)) return status;
    dcb->prepareCommit = 0;
    if (isError(status)) return finish(dcb, kFnTransact, status);
    rc = atResetcmd(dcb);
    if (rc != kOk) return API_ERR(dcb, rc);
    return finish(dcb, kFnTransact, kOk);
}

DrvCode apiCompleteTran(Dcb* dcb, i16 completion) {
    DrvCode code;
    if (completion == kCompleteCommit) {
        code = apiEndTran(dcb, kTranCommit);
    } else if (completion == kCompleteRollback) {
        code = apiAbortTran(dcb);
    } else {
        if (!isDcb(dcb)) return kInvDcbHandle;
        ClearErrInfo(dcb);
        return API_ERR(dcb, kInvTranxOption, static_cast<u32>(completion));
    }
    if (code == kCantSndSrv) return kConnFailure;
    if (code == kCantRdSrv) return kConnFailInTranx;
    return code;
}

}  // namespace qv
