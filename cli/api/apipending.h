// apipending.h - connection-wide operations that statement release relies on:
// ending a transaction, resetting statements, marking a connection lost, the
// command cache and the free-statement exchange.
#pragma once

#include "apiexec.h"
#include "apihandle.h"
#include "apitran.h"
#include "utbase.h"

namespace qv {

// Marks the connection lost after a transport failure or a status of 20000
// and above; returns the code it was given.
DrvCode apiConnFail(Dcb* dcb, DrvCode code);

// Sends the free-statement request (code 9) with the option and reads the
// reply into the statement's error area.  Returns the status or transport code.
DrvCode freeStmtExchange(Cmd* cmd, u16 option);

// Sends the allocate-statement request (code 8); *srvId is the new id.
DrvCode allocStmtExchange(Dcb* dcb, i16* srvId);

}  // namespace qv
