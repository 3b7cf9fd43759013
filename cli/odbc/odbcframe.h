// odbcframe.h - the frame that every exported entry point runs in, one for
// each handle kind, and the mapping of driver codes to ODBC return codes.
//
// An entry point is the frame of its handle kind around one operation, given
// as a callable that takes the handle's record and returns a driver code:
//
//   trace ENTER                                the entry's function id and arguments
//   check the handle in the registry           invalid: SQL_INVALID_HANDLE
//   take the handle's lock (apilock.h)         released meanwhile: likewise
//   call the operation                         a stray exception: 5301
//   map the code, record it on the handle's block, count the diagnostic
//   release the lock
//   trace EXIT
//
// The check of an application handle takes the block behind it too (the
// environment block, the DCB).  The operation is never called for an
// invalid handle, and nothing is looked up again after it (the operation's
// own check of its block is its own).  When it answers the kind's
// invalid-handle code (5102 environment, 5103 connection, 5104 statement,
// 5115 descriptor) the frame answers SQL_INVALID_HANDLE with nothing
// recorded.  An exception that leaves the operation is caught there: the
// handle's error area is emptied, 5301 (internal error) recorded in it with
// this frame as origin, and the frame answers what 5301 maps to.
//
// The entry points whose work is not one operation on a checked handle (a
// new environment handle, the release of a handle, the diagnostic readers,
// the answers some ODBC 2 forms give by themselves) keep it in a named helper
// beside them and run it in guardFrame: the trace hooks and the catch-all,
// nothing else.  Ending the transactions of an environment is the
// environment frame around a helper.
#pragma once

#include "apierr.h"
#include "apilock.h"
#include "odbcapi.h"
#include "odbctrace.h"

namespace qv {

// The ODBC return code of a driver code: SQL_SUCCESS for 0, else the return
// class of the code's catalogue row after its redirect (SQL_ERROR for a code
// without a row).
SQLRETURN returnCode(DrvCode code);

// Records code as the last code of a block: the error area's code (its low
// 16 bits), the SQLError cursor 1 (code not 0) or 0, and one more diagnostic
// record for a code not 0; diag may be null.  Returns returnCode(code).
SQLRETURN recordCode(ErrArea* err, DiagHeader* diag, DrvCode code);

// recordCode on block when it is a live block of the kind (kKindEnv
// environment block, kKindConn DCB, kKindStmt statement, kKindDesc
// descriptor); anything else is written nowhere and only mapped.  For the
// helpers, whose block may be gone.
SQLRETURN recordOn(int kind, void* block, DrvCode code);

// Empties the error area of a live block (by its tag) and records 5301 in it
// with this frame as origin.  Returns 5301.
DrvCode recordInternal(void* block);

// guardFrame's kind when a stray exception is to be recorded nowhere.
inline constexpr int kNoHandle = 0;

// What a stray exception in guardFrame leaves: 5301 recorded as the frame
// of the kind records it, when handle is a live handle of the kind (an
// application handle for kKindEnv and kKindConn); nothing for kNoHandle or a
// dead handle.  Returns what 5301 maps to.
SQLRETURN recordInternalOn(int kind, void* handle);

namespace frame {

// What the frame of one handle kind needs: the record behind the handle, its
// registry check, the block whose error area and diagnostics take the code,
// the operations' invalid-handle code, and what else the kind keeps of it.

// An application environment handle, recorded on the environment block and
// kept as the handle's last code.
struct EnvKind {
    using Record = AppEnv;
    static constexpr int kLock = kKindEnv;
    static constexpr DrvCode kInvalid = kInvEnvHandle;
    static bool live(const AppEnv* ae) { return isAppEnv(ae) && isEnv(ae->env); }
    static Env* block(AppEnv* ae) { return ae->env; }
    static void keep(AppEnv* ae, DrvCode code) { ae->lastCode = static_cast<u16>(code); }
};

// An application connection handle, recorded on the DCB that it holds after
// the operation (a connect that shares a session, a disconnect or a loss may
// have given it another, a live one each time) and kept as its last code.
struct ConnKind {
    using Record = AppConn;
    static constexpr int kLock = kKindConn;
    static constexpr DrvCode kInvalid = kInvDcbHandle;
    static bool live(const AppConn* ac) { return isAppConn(ac) && isDcb(ac->dcb); }
    static Dcb* block(AppConn* ac) { return ac->dcb; }
    static void keep(AppConn* ac, DrvCode code) {
        if (ac->joined != 0) {  // a shared session was joined: its error area starts empty
            ac->joined = 0;
            ClearErrInfo(ac->dcb);
        }
        ac->lastCode = static_cast<u16>(code);
    }
};

// A statement handle: the statement block itself (parked or not).
struct StmtKind {
    using Record = Cmd;
    static constexpr int kLock = kKindStmt;
    static constexpr DrvCode kInvalid = kInvCmdHandle;
    static bool live(const Cmd* cmd) { return isCmd(cmd); }
    static Cmd* block(Cmd* cmd) { return cmd; }
    static void keep(Cmd*, DrvCode) {}
};

// A descriptor handle: the descriptor block itself.
struct DescKind {
    using Record = Desc;
    static constexpr int kLock = kKindDesc;
    static constexpr DrvCode kInvalid = kInvDescHandle;
    static bool live(const Desc* d) { return isDesc(d); }
    static Desc* block(Desc* d) { return d; }
    static void keep(Desc*, DrvCode) {}
};

// An application environment handle whose operation takes the locks of the
// connections it walks itself (ending the transactions of an environment):
// the frame holds no lock while it runs.
struct EnvWalkKind : EnvKind {
    static constexpr int kLock = kEnvWalk;
};

// The end of the frame: code kept and recorded on the live handle h.
template <class Kind>
SQLRETURN finish(typename Kind::Record* h, DrvCode code) {
    Kind::keep(h, code);
    auto* block = Kind::block(h);
    return recordCode(&block->err, block->diag, code);
}

// The frame between the trace hooks.  The registry checks never throw.
template <class Kind, class Op>
SQLRETURN body(typename Kind::Record* h, Op& op) noexcept {
    HandleLock lock(Kind::kLock, h);
    if (Kind::kLock == kEnvWalk ? !Kind::live(h) : !lock.live()) return SQL_INVALID_HANDLE;
    DrvCode code;
    try {
        code = op(h);
    } catch (...) {
        code = recordInternal(Kind::block(h));
    }
    if (code == Kind::kInvalid) return SQL_INVALID_HANDLE;
    lock.follow();
    return finish<Kind>(h, code);
}

template <class Kind, class Trace, class Op>
SQLRETURN run(const Trace& trace, void* handle, Op& op) noexcept {
    trace.enter();
    const SQLRETURN rc = body<Kind>(static_cast<typename Kind::Record*>(handle), op);
    trace.exit(rc);
    return rc;
}

}  // namespace frame

// The frames of the four handle kinds: op(record) runs on the record behind
// the handle (AppEnv*, AppConn*, Cmd*, Desc*) and returns a driver code.
// trace is the entry point's trace record, traced(id, arguments...) with its
// function id and its own arguments in their order; it writes the ENTER and
// EXIT records when the trace is on.
template <class Trace, class Op>
SQLRETURN envFrame(const Trace& trace, SQLHENV env, Op&& op) noexcept {
    return frame::run<frame::EnvKind>(trace, env, op);
}
template <class Trace, class Op>
SQLRETURN envWalkFrame(const Trace& trace, SQLHENV env, Op&& op) noexcept {
    return frame::run<frame::EnvWalkKind>(trace, env, op);
}
template <class Trace, class Op>
SQLRETURN connFrame(const Trace& trace, SQLHDBC dbc, Op&& op) noexcept {
    return frame::run<frame::ConnKind>(trace, dbc, op);
}
template <class Trace, class Op>
SQLRETURN stmtFrame(const Trace& trace, SQLHSTMT stmt, Op&& op) noexcept {
    return frame::run<frame::StmtKind>(trace, stmt, op);
}
template <class Trace, class Op>
SQLRETURN descFrame(const Trace& trace, SQLHDESC desc, Op&& op) noexcept {
    return frame::run<frame::DescKind>(trace, desc, op);
}

// The frame of an entry point that keeps its own logic in a named helper:
// the trace records and the catch-all around helper(), which returns the
// entry point's return code.  A stray exception is recorded on handle, a
// handle of the kind, by recordInternalOn.
template <class Trace, class Helper>
SQLRETURN guardFrame(const Trace& trace, int kind, void* handle, Helper&& helper) noexcept {
    trace.enter();
    SQLRETURN rc;
    try {
        rc = helper();
    } catch (...) {
        rc = recordInternalOn(kind, handle);
    }
    trace.exit(rc);
    return rc;
}

}  // namespace qv
