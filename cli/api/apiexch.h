// apiexch.h - one request and its reply, as every driver operation that talks
// to the server exchanges them.
//
// The request is an RSQL header (its item lengths filled in from the items)
// and up to eight items, queued with midSend and sent with midCall.  The reply
// starts with an RMSG1; a status above 99 is followed by one RMSGERR, which is
// read into the caller's error area and becomes the result.  Otherwise the
// caller's readBlocks reads exactly the blocks the reply's flags announce,
// with the recovery point armed, and its result is the exchange's.
//
// A failed send or receive, and a status of 20000 and above, mark the
// connection lost (apiConnFail) and return its result; a status from 10000 to
// 19999 resets every statement of the connection (atResetcmd).
#pragma once

#include <initializer_list>

#include "apiconn.h"
#include "apihandle.h"
#include "apitran.h"
#include "netio.h"
#include "netrec.h"

namespace qv {

// One item of a request: its bytes, its converter (null for text and raw
// bytes) and its length.
struct ReqItem {
    const void* data;
    NetCvt cvt;
    u32 len;
};

// Sends req with items on the DCB's session.  Returns 0 or the transport code
// (the connection is then lost: apiConnFail has run).
DrvCode apiSend(Dcb* dcb, RSQL& req, std::initializer_list<ReqItem> items);

// Receives the reply header into *reply and, for a status above 99, the error
// record into err (origin and text terminated).  Must run armed.  Returns the
// status.
DrvCode apiRecvHeader(Dcb* dcb, RMSG1* reply, ErrArea* err);

// Applies the connection-wide effect of a final code: 10000..19999 reset the
// connection's statements, 20000 and above mark it lost (the result is then
// apiConnFail's).  Returns the code to report.
DrvCode apiStatusEffect(Dcb* dcb, DrvCode code);

// The whole exchange (see the file comment).  readBlocks(const RMSG1&) runs
// only for a status of 99 or less and returns the operation's code; it is
// called with the recovery point armed.
template <class ReadBlocks>
DrvCode apiExchange(Dcb* dcb, RSQL& req, std::initializer_list<ReqItem> items, ErrArea* err,
                    RMSG1* reply, ReadBlocks&& readBlocks) {
    DrvCode rc = apiSend(dcb, req, items);
    if (rc != 0) return rc;
    rc = netExchange(dcb->net, [&]() -> DrvCode {
        DrvCode status = apiRecvHeader(dcb, reply, err);
        if (isError(status)) return status;
        return readBlocks(static_cast<const RMSG1&>(*reply));
    });
    return apiStatusEffect(dcb, rc);
}

// The exchange of a request whose reply carries no blocks: the result is the
// reply status.
inline DrvCode apiSimpleExchange(Dcb* dcb, RSQL& req, std::initializer_list<ReqItem> items,
                                 ErrArea* err, RMSG1* reply) {
    return apiExchange(dcb, req, items, err, reply,
                       [](const RMSG1& r) -> DrvCode { return r.status; });
}

}  // namespace qv
