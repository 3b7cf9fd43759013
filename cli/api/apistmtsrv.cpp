// apistmtsrv.cpp - the server side of a statement's life: allocating its
// server statement (request 8) and freeing, closing or cancelling it
// (request 9).
//
// Allocate statement, RSQL header (zero-filled, magic "SQSQ", no items):
//   offset  size  value
//   36      2     8
//   44      4     the DCB's session id
// Reply: RMSG1; status 100 and above is followed by an RMSGERR (into the
// DCB's error area); otherwise the i16 at 40 (the low half of the u32 there)
// is the new server statement id.
//
// Free statement, RSQL header (zero-filled, magic "SQSQ", no items):
//   offset  size  value
//   36      2     9
//   38      2     the option: 0 close, 1 drop, 4 cancel a long value
//   44      4     the server statement id
// Reply: RMSG1; status 100 and above is followed by an RMSGERR (into the
// statement's error area).
#include "apistmtsrv.h"

#include "apiexch.h"

namespace qv {

DrvCode allocStmtExchange(Dcb* dcb, i16* srvId) {
    RSQL req = NewRSQL(kReqAllocStmt);
    req.id = static_cast<u32>(dcb->sessionId);
    RMSG1 reply{};
    const NetReply r = apiExchange(dcb, req, {}, [&]() -> DrvCode {
        const DrvCode status = apiRecvHeader(dcb, &reply, &dcb->err);
        if (!isError(status)) *srvId = static_cast<i16>(static_cast<u16>(reply.word40));
        return status;
    });
    return apiStatusEffect(dcb, r.code);
}

DrvCode freeStmtExchange(Cmd* cmd, u16 option) {
    RSQL req = NewRSQL(kReqFreeStmt);
    req.word38 = option;
    req.id = static_cast<u32>(cmd->srvStmtId);
    // The status goes back as it is: the caller applies its connection-wide
    // effect once the option's work is decided.
    return apiSimpleExchange(cmd->dcb, req, {}, &cmd->err).code;
}

}  // namespace qv
