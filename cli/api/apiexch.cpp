// apiexch.cpp - the request exchange of driver operations (see apiexch.h).
#include "apiexch.h"

#include <algorithm>

namespace qv {

DrvCode apiRecvHeader(Dcb* dcb, RMSG1* reply, ErrArea* err) {
    NetCtx* net = dcb->net;
    midRecv(net, reply, utCvtRMSG1, sizeof *reply);
    netCheckStatus(net, reply->status);
    if (!isError(reply->status)) return reply->status;
    ErrRec rec;
    // Taken off the connection even when err is null, so that the next midRecv starts at the block
    // after the record.
    midRecv(net, &rec, utCvtRMSGERR, sizeof rec);
    rec.origin[sizeof rec.origin - 1] = '\0';
    rec.text[sizeof rec.text - 1] = '\0';
    if (err != nullptr) {
        // The area's deferred code stays as it was; the statement reply readers zero it themselves
        // after this call.
        err->code = static_cast<u16>(reply->status);
        err->rec = rec;
    }
    return reply->status;
}

DrvCode apiStatusEffect(Dcb* dcb, DrvCode code) {
    // A reset that returns 0 leaves a code of 10050 as it is.
    if (resetsStatements(code)) return std::max(code, atResetcmd(dcb));
    if (losesConnection(code) && dcb->sessionId != kConnLost) return apiConnFail(dcb, code);
    return code;
}

}  // namespace qv
