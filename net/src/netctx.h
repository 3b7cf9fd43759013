// netctx.h - the net context: the transport state of one server session.
//
// Every connection block embeds one.  It holds the TCP socket, the session's
// DES key schedules and encryption mode, the one message buffer shared by
// both directions of the message stream with its positions, and the last
// transport error.  The record is plain data: a block that is zero-filled and
// then given socket -1 (netClear) is a net context that never connected, and
// answers every send and receive with the transport's no-socket codes.
//
// The same record serves the server's side of a session: there the socket is
// the accepted connection, requests are read with midRecv and replies sent
// with midSend and midCall (netio.h).
#pragma once

#include "netdes.h"
#include "utbase.h"

namespace qv {

struct NetCtx {
    i16 errCode;                // the transport's last error code; 0 none
    i16 sendErr;                // send failure the next midCall returns without sending; 0 none
    i32 errLine;                // source line of the last error; after login: the session id
    u32 details[3];             // detail words of the last error; after login [0]: 2nd login word
    char origin[16];            // origin of the last error: source path or server origin name
    char text[80];              // message argument text of the last error; "" when none
    i32 bufSize;                // size of the message buffer in bytes; 0 when there is none
    u16 swap;                   // 1 when the peer's byte order differs and converters run
    u16 connTried;              // 1 once a TCP connect was attempted on this context
    u16 armed;                  // 1 while an exchange has armed the recovery point (NetArm)
    i32 sock;                   // TCP socket; -1 when none (0, as zero-filled, also means none)
    u32 svAddr;                 // IPv4 address of the server, network order
    u16 svPort;                 // server port
    u16 probePort;              // probe port in network order, once sent to the server
    u8* buf;                    // the message buffer (utMeal); null when there is none
    i32 encMode;                // 0 plain; any other value: DES over every read and write
    u8 sessKey[kDesBlock];      // the decoded session key
    u32 encKeys[kDesKeyWords];  // DES schedule for writing
    u32 decKeys[kDesKeyWords];  // DES schedule for reading
    i32 readOff;                // incoming: offset of the first unread byte of the message
    i32 count;                  // incoming: unread bytes of the current message
    i32 queued;                 // outgoing: bytes of the request queued from offset 0
    u32 svWords[2];             // the two words the server sends after the encryption mode
};

// Brings a net context to its initial state: frees its message buffer and
// closes its socket when it holds them, then zero-fills it and sets the socket
// to -1.  The record must be zero-filled or a net context in use (a stale
// buffer pointer would be freed).
void netClear(NetCtx* net);

}  // namespace qv
