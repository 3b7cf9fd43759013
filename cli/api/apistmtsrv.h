// apistmtsrv.h - the server side of a statement's life: allocating its server
// statement (request 8) and freeing, closing or cancelling it (request 9).
// The request layouts are in apistmtsrv.cpp.
#pragma once

#include "apihandle.h"

namespace qv {

// Sends the free-statement request (code 9) with the option and reads the
// reply into the statement's error area.  Returns the status or transport code.
DrvCode freeStmtExchange(Cmd* cmd, u16 option);

// Sends the allocate-statement request (code 8); *srvId is the new id.
DrvCode allocStmtExchange(Dcb* dcb, i16* srvId);

}  // namespace qv
