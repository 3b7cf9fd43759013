// apipending.h - connection-wide operations that statement release relies on:
// ending a transaction, resetting statements, marking a connection lost, the
// command cache and the free-statement exchange.
#pragma once

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Commits (completion 1) the DCB's transaction.
DrvCode apiEndTran(Dcb* dcb, u16 completion, u16 keep);

// Resets one statement's result; resets every statement of the connection.
DrvCode resetcmd(Cmd* cmd);
DrvCode atResetcmd(Dcb* dcb);

// Marks the connection lost after a transport failure or a status of 20000
// and above; returns the code it was given.
DrvCode apiConnFail(Dcb* dcb, DrvCode code);

// Offers a dropped statement to the command cache; *parked tells whether it
// was kept.
DrvCode xputCmdCache(Cmd* cmd, const char* key, int keyLen, int* parked);

// Sends the free-statement request (code 9) with the option and reads the
// reply into the statement's error area.  Returns the status or transport code.
DrvCode freeStmtExchange(Cmd* cmd, u16 option);

// Sends the allocate-statement request (code 8); *srvId is the new id.
DrvCode allocStmtExchange(Dcb* dcb, i16* srvId);

}  // namespace qv
