// apiexch.h - one request and its reply, as every driver operation that talks
// to the server exchanges them, and what a final code does to the connection.
//
// The request is an RSQL header (its item lengths filled in from the items)
// and up to eight items.  apiExchange is the only way a driver operation
// sends a request and reads its reply: it runs the exchange of the DCB's
// session (netRequest), with the recovery point armed while the reply is
// read, also when the reply runs to several blocks in sequence (the blocks of
// an execute, a row block, further diagnostics, an attribute's item).  The
// reply starts with an RMSG1; apiRecvHeader reads it and, after a status
// above 99, the RMSGERR that follows into the caller's error area.  The
// caller's read function then reads exactly the blocks the reply's flags
// announce; a reply that holds bytes beyond them is a protocol failure.
//
// An exchange that fails (a failed send or receive, a reply that fails a
// check, bytes left after the reply) marks the connection lost (apiConnFail)
// before it returns.  A status keeps its meaning for the connection until the
// operation decides its final code, which goes through apiStatusEffect: from
// 10000 to 19999 every statement of the connection is reset (atResetcmd),
// from 20000 on the connection is lost.
#pragma once

#include <initializer_list>

#include "apiconn.h"
#include "apihandle.h"
#include "apitran.h"
#include "netio.h"
#include "netrec.h"

namespace qv {

// Receives the reply header into *reply and, for a status above 99, the error
// record into err (origin and text terminated; err may be null: the record is
// read and dropped).  Must run armed: a failed receive, and a status that no
// server sends (netCheckStatus), throw.  Returns the status.
DrvCode apiRecvHeader(Dcb* dcb, RMSG1* reply, ErrArea* err);

// Applies the connection-wide effect of a final code: 10000..19999 reset the
// connection's statements (the larger of code and the reset's code is
// returned), 20000 and above mark it lost (apiConnFail, once: a connection
// that is lost already keeps its state).  Returns the code to report.
DrvCode apiStatusEffect(Dcb* dcb, DrvCode code);

// The exchange of req with items on dcb's session (see the file comment).
// read() returns a DrvCode; it runs armed, reads the whole reply (its header
// with apiRecvHeader first) and does what the operation does with it.
// Returns read's result with failed false; or, with failed true and the
// connection lost, the code of the failure.  No status effect is applied.
template <class Read>
NetReply apiExchange(Dcb* dcb, RSQL& req, std::initializer_list<NetItem> items, Read&& read) {
    NetReply r = netRequest(dcb->net, req, items, read);
    if (r.failed) r.code = apiConnFail(dcb, r.code);
    return r;
}

// The exchange of a request whose reply carries no blocks: the header, the
// error record into err after a status above 99.  The code is the status.
inline NetReply apiSimpleExchange(Dcb* dcb, RSQL& req, std::initializer_list<NetItem> items,
                                  ErrArea* err) {
    RMSG1 reply{};
    return apiExchange(dcb, req, items, [&] { return apiRecvHeader(dcb, &reply, err); });
}

}  // namespace qv
