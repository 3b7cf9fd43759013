// apiconn.h - opening, sharing and ending server sessions, and marking a
// connection lost.
//
// A server session belongs to a DCB.  Every application connection handle
// brings a DCB of its own; a handle that connects to a data source that
// another handle of the process already serves (same user, same password,
// DB_DIFCO 0 in the data source's section) shares that handle's DCB instead,
// and its own DCB waits on the environment block's spare list until a handle
// leaves a shared session and takes one back.  The number of DCBs always
// equals the number of handles, so when k handles share one DCB at least
// k - 1 DCBs lie on the spare list.
//
// A DCB that goes to the spare list is emptied first: its statements and
// explicit descriptors are released, its command-cache slot and net context
// cleared and its session id set to -1, so that nothing of one handle's
// connection reaches the handle that later takes the DCB.
//
// The connection keeps a SHA-256 digest of the login password for the sharing
// comparison; the password itself lives only in buffers of the connect call,
// which are wiped before it returns.
#pragma once

#include <atomic>

#include "apihandle.h"
#include "utbase.h"

namespace qv {

struct CfgCtx;  // an open configuration section (utconfig.h)

inline constexpr i16 kNts = -3;           // SQL_NTS: terminated by NUL
inline constexpr int kDsnShortMax = 18;   // longest name without an at sign
inline constexpr int kDsnMax = 51;        // longest name with an at sign
inline constexpr int kUserMax = 8;        // longest user name
inline constexpr int kPasswordMax = 8;    // longest password
inline constexpr u32 kDigestSize = 32;    // SHA-256
inline constexpr u16 kProtocolLevel = 2;  // value of connection option 1421

// The internal user: two control bytes and five capital letters, the login of
// connect mode 2.  A session opened under it is never shared.
inline constexpr char kInternalUser[] = "\x01\x02QVSYS";
static_assert(sizeof kInternalUser == 8);

// The process-wide language code: the last connection opened sets it from the
// server's answer to connection option 1418 (0 single-byte, 1 BIG5, 2
// Shift-JIS, 3 GB), together with the lexer's code-set tables.
extern std::atomic<i32> gbEncode;

// SHA-256 of the n bytes at data into out.  false when libcrypto fails (out
// is then zero-filled).
bool pwDigest(const void* data, std::size_t n, u8 out[kDigestSize]);

// Looks for a connection of the process that serves the data source dsn
// (upper-cased, terminated): the first handle of the environment block's list
// whose state and DCB session id are neither -1 nor -2 and whose DCB's data
// source name equals dsn.  That DCB alone decides: 902 when it serves the
// internal user, 5108 when its user differs from user, 6804 when its password
// digest differs from that of password; else 0 with *found set.  No match: 0
// with *found null.  Comparisons are exact.  ac is the asking handle, which
// is never matched (it is not connected).
DrvCode hdbciFindConn(AppConn* ac, const char* dsn, const char* user, const char* password,
                      Dcb** found);

// Opens a server session on dcb for the data source dsn (upper-cased,
// terminated, at most 51 characters) as user with password (terminated),
// with every setting from the data source's section, open in section
// (proc_file_open's context; a failed open means no section).  Frees the
// statements a lost session left on the DCB, reads the connection settings
// of the section, logs in (midConnect), keeps the session id, data source
// name, user and password digest, then sets the connection options the
// settings call for and fetches the language code.  Returns below 100 with
// the session open: 0, or warning 79 when an option was refused.  Otherwise
// the session is not open (a session that was opened is ended again): 5103,
// the state refusal 5304, the transport's or the server's code of the login
// (with the net context's details in the error area), 20912 when the server
// refused the protocol level, or the code of the failed language-code fetch.
DrvCode apiConn(Dcb* dcb, CfgCtx* section, const char* dsn, const char* user, const char* password);

// Ends dcb's session (logout with its disconnect mode).  Returns below 100
// with the session closed, every statement freed and the command cache empty:
// 0 or the server's warning, or warning 98 (01002, disconnect error) when the
// server refused the logout or the session failed on the way (the logout's
// code had its effect through apiStatusEffect, the socket and buffers are
// released, and the error area's text is what the server or the transport
// said).  Otherwise the session stays open: 5103, or the state refusals 1021,
// 5305, 5313, 25350.
DrvCode apiDisConn(Dcb* dcb);

// Marks dcb's connection lost after a failed send or receive (code: the net
// context's code) or a server status of 20000 and above, and returns code.
// The socket is closed.  The DCB's error area gets the code (and, when it is
// the net context's last error, its line, details and origin; an error record
// the server sent for this very code stays).  Every statement stays on the
// ring, reset: its execution memory released, everything before its implicit
// descriptors cleared except its statement memory, DCB and ring links, its
// current descriptors the implicit ones again (it leaves the user chains of
// explicit ones), its error area a copy of the DCB's and its diagnostic
// header the DCB's.  Every handle on the DCB gets state -2; the first keeps
// the DCB, each later one takes a spare DCB, which gets session id -2 and a
// copy of the error area (the handle that made the failing call may be one of
// them: its entry point records the code on the DCB the handle then holds);
// every handle's last code becomes code.  Each of those DCBs counts the
// handles it then holds.
DrvCode apiConnFail(Dcb* dcb, DrvCode code);

// The body of SQLConnect on a checked application connection handle: checks
// the names, takes the missing user name and password from the data source's
// section, shares a connected session of the process or opens one (apiConn).
// Returns 0 or a warning with the handle connected, else the handle and the
// counts as they were: 5304 (detail: the state), 5327 (details: the three
// lengths), 5337, 5334 (detail: the name's length), 5335, 5336, the codes of
// hdbciFindConn, 903, and apiConn's codes.  Lengths are 16-bit, -3 (SQL_NTS)
// meaning terminated; a null user or password counts as empty.
DrvCode apiConnectHandle(AppConn* ac, const char* name, i16 nameLen, const char* user, i16 userLen,
                         const char* password, i16 passwordLen);

// The body of SQLDisconnect on a checked application connection handle: ends
// a session of its own, leaves a shared one (disconnect mode 0, no request)
// or ends a shared one for all (modes 1 and 2: the other handles get spare
// DCBs with session id -2 and 25350 waiting in their error areas).  A lost
// connection is released on the client side: its statements are freed, the
// handle is disconnected and the result is warning 43 (the transaction was aborted).  Below 100 the
// DCB the handle then holds has a cleared net context.  Otherwise apiDisConn's codes, or 5301 when
// a handle leaving a shared session finds no spare DCB.
DrvCode apiDisconnectHandle(AppConn* ac);

}  // namespace qv
