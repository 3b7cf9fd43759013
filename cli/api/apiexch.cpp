// apiexch.cpp - the request exchange of driver operations (see apiexch.h).
#include "apiexch.h"

#include <cstring>

namespace qv {

DrvCode apiSend(Dcb* dcb, RSQL& req, std::initializer_list<ReqItem> items) {
    NetCtx* net = dcb->net;
    int i = 0;
    for (const ReqItem& it : items) {
        if (i < 8) req.itemLen[i++] = it.len;
    }
    midSend(net, &req, utCvtRSQL, sizeof req);
    for (const ReqItem& it : items) {
        if (it.len > 0) midSend(net, it.data, it.cvt, it.len);
    }
    DrvCode rc = midCall(net);
    if (rc != 0) return apiConnFail(dcb, rc);
    return 0;
}

DrvCode apiRecvHeader(Dcb* dcb, RMSG1* reply, ErrArea* err) {
    NetCtx* net = dcb->net;
    midRecv(net, reply, utCvtRMSG1, sizeof *reply);
    if (!isError(reply->status)) return reply->status;
    ErrRec rec;
    midRecv(net, &rec, utCvtRMSGERR, sizeof rec);
    rec.origin[sizeof rec.origin - 1] = '\0';
    rec.text[sizeof rec.text - 1] = '\0';
    if (err != nullptr) {
        err->code = static_cast<u16>(reply->status);
        err->rec = rec;
    }
    return reply->status;
}

DrvCode apiStatusEffect(Dcb* dcb, DrvCode code) {
    if (resetsStatements(code)) {
        atResetcmd(dcb);
    } else if (losesConnection(code)) {
        return apiConnFail(dcb, code);
    }
    return code;
}

}  // namespace qv
