// apitran.h - ending a connection's transaction and resetting its statements.
//
// A transaction ends by a commit request (code 12, which with 1 at 38 and an
// XID is the prepare of a two-phase commit instead) or a rollback request
// (code 13), sent with the session id and no other item:
//
//   RSQL byte  commit  two-phase prepare  rollback
//   36         12      12                 13
//   38         0       1                  0
//   44         session id (all three)
//   items      none    the 140-byte XID   none
//
// The reply is an RMSG1, and an RMSGERR into the DCB's error area after a
// status above 99.
//
// After the end of a transaction the connection's statements lose what their
// executions kept (execution memory back to its mark, prefetched rows,
// data-at-execution entries, parameter sets): by the connection's cursor
// commit behaviour after a commit (1: every statement, and their cursors are
// closed; otherwise statements whose execution brought rows keep them), all
// of them after a rollback and after a server status from 10000 to 19999.
#pragma once

#include "apihandle.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

// Completion types of apiEndTran.
enum : u16 {
    kTranStatement = 0,  // a statement completed under autocommit: no request, only the reset
    kTranCommit = 1,     // commit
    kTranPrepare = 2,    // prepare of a two-phase commit with an XID
};

// Ends dcb's transaction by the completion type (above).  The state check
// (function id 23 with cursor commit behaviour 1, else 34) refuses a
// connection that is not connected or lost and, for types 1 and 2, one with a
// statement waiting for data; while a two-phase prepare is pending only type
// 1 is accepted (1021).  Type 0 sends nothing and resets the statements by
// the cursor commit behaviour, passing over statements that wait for data
// (their execution has not reached the server).  Types 1 and 2 send the
// request (type 2 with *xid) and reset the statements after a status below
// 100; a two-phase prepare answered below 100 but not 88 sets the
// prepare-commit flag, any reply that reaches the client clears it
// otherwise.  Returns 0 (a commit's warning status is not passed on), 88 for
// a two-phase prepare answered 88, the server's status above 99 with its
// record in the DCB's error area (10000 to 19999 also reset every
// statement), the transport's or apiConnFail's code with the connection lost,
// a heap code of the reset (recorded on the DCB), or 5371 for type 2 without
// an XID.
DrvCode apiEndTran(Dcb* dcb, u16 type, const XID* xid = nullptr);

// Completions of apiCompleteTran: the application's commit and rollback.
enum : i16 { kCompleteCommit = 0, kCompleteRollback = 1 };

// Ends dcb's transaction as the application asks: kCompleteCommit by
// apiEndTran(dcb, kTranCommit), kCompleteRollback by apiAbortTran; another
// completion is 5105 on the DCB (5103 for a bad DCB).  The transport's codes
// come back in their transaction forms: 21521 (cannot send) as 5106
// (connection not open), 21522 (cannot read) as 5107 (failure during the
// transaction); the connection is lost either way.  Every other code is the
// operation's.
DrvCode apiCompleteTran(Dcb* dcb, i16 completion);

// Rolls back dcb's transaction (state check 23) and resets every statement.
// Returns 0, the server's status above 99 with its record in the DCB's error
// area, the transport's or apiConnFail's code, or a heap code of the reset.
// The prepare-commit flag is cleared by any reply.
DrvCode apiAbortTran(Dcb* dcb);

// Resets one statement's execution state: its execution memory, when it has
// one, goes back to its mark (no mark counts as success) and its prefetch
// control block, data-at-execution entries and parameter sets are forgotten.
// Returns 0 or the heap code; a statement without execution memory is left as
// it is.
DrvCode resetcmd(Cmd* cmd);

// Resets every statement of dcb's ring once around from its head and clears
// their cursor-open flags.  Returns 0 or the first failure, which ends the
// walk.
DrvCode atResetcmd(Dcb* dcb);

}  // namespace qv
