// netconn.h - opening and closing a server session: set-up, login, logout.
//
// A session starts with the data source's transport settings from the
// configuration file (DB_SVADR, DB_PTNUM, DB_DTCLT of its section), a TCP
// connect with retries and an optional time-out, and a raw set-up that is
// neither framed nor encrypted:
//
//   server -> client  greeting, a u32 in the server's byte order: the protocol
//                     version 0x300 in the high 16 bits and 1 in the low 16
//                     bits; 0 when the server cannot start a session process
//   server -> client  the session key, 8 bytes, each the modular encryption of
//                     one DES key byte (Drsa decodes them)
//   client -> server  the client words, u16 each in network order: DB_DTCLT
//                     and the probe port 7, or a single 0 when DB_DTCLT is 0
//
// Then the login request (code 10) travels through the message stream DES-
// encrypted under the session key, whatever mode the server chooses later.
// After the login reply message the server sends three raw 4-byte words
// outside the framing, each read as one readS: the encryption mode of the rest
// of the session (still read under DES), then two server words under that
// mode.  The logout (code 11) is an ordinary exchange.
//
// Every transport failure of the set-up or of the login leaves the socket
// closed (-1) and the message buffer released; so does a login that the server
// refuses.  The connect itself is bounded by the login time-out without any
// signal: it is a non-blocking connect that waits for its answer until a
// deadline.  SIGPIPE is ignored from the first login of the process on.
// Nothing here keeps process-wide state except the connect pause (a test
// seam) and the SIGPIPE disposition; sessions of different net contexts may
// be opened in different threads at once.
#pragma once

#include <string_view>

#include "netctx.h"
#include "utbase.h"

namespace qv {

struct CfgCtx;  // an open configuration section (utconfig.h)

inline constexpr u16 kProtocolVersion = 0x300;  // greeting version and word 48 of the login
inline constexpr u16 kGreetingLow = 1;          // low half of a same-order greeting
inline constexpr u16 kProbePort = 7;            // second client word
inline constexpr u8 kConnectInternal = 2;       // connect mode of the internal user
inline constexpr i32 kLoginTimeoutDefault = 5;  // seconds, for a negative login time-out
inline constexpr int kNoTimeoutRetries = 5;     // retries after refusals without a time-out
inline constexpr u32 kHostFieldSize = 40;       // host field: 39 characters and a terminator
inline constexpr u32 kConnectFieldMax = 255;    // bytes of one connect record field
inline constexpr u32 kConnectRecordMax = 4 * (1 + kConnectFieldMax);  // largest connect record

// Opens a server session for the data source dsn (terminated, at most 79
// characters) and logs in as user with password (null counts as empty).
// serverName is left untouched (it may be null).  connectMode goes into the
// login request (kConnectInternal: the internal user; a missing configuration
// file or section is then no error).  timeout: the login time-out in seconds
// (negative: 5; 0: no time-out).  The net context must be cleared (netClear)
// or left by an earlier session; a socket or buffer it still holds is closed
// and released first.
//
// Returns 0 with *sessionId written, the net context logged in (error line:
// the session id; first detail: the login reply's second word, 1 = server
// mode; swap flag, encryption mode and server words set).  Otherwise the code
// and, in the net context, its line, details and origin: 8007 no section; the
// codes of connectTCP; 8002 or 8003 when DB_SVADR could not be read and the
// connect failed, or at once, without any network activity, when a connect was
// attempted on this net context before; 5001; 9000 + errno when SIGPIPE cannot
// be ignored; 5334 to 5336 for a name or password of more than 255 bytes; the
// stream's codes (21521, 21522, 10105; 21527 for a reply status that no server
// sends, netCheckStatus); the status of a refused login (100 and above), with
// the server's line, details, origin name and text (both terminated) in the
// net context and its code as the context's error code.  A failed receive of
// the reply or of the three raw words sets *sessionId to 0.  On every failure
// the socket is closed and the buffer released.  The password is kept in the
// clear only while the login request is built and sent; its bytes are cleared
// afterwards.
DrvCode midConnect(NetCtx* net, char* serverName, const char* dsn, const char* user,
                   const char* password, i32* sessionId, u8 connectMode, i32 timeout);

// midConnect with dsn's section open already in section (proc_file_open's
// context, which stays open; a failed open, whose every keyword reads as
// absent, means no section): every setting of the connect comes from it.
DrvCode midConnect(NetCtx* net, char* serverName, CfgCtx* section, const char* dsn,
                   const char* user, const char* password, i32* sessionId, u8 connectMode,
                   i32 timeout);

// Sends the logout of session sessionId with disconnect mode mode.  Returns the
// reply's status: up to 99 the socket is closed and the buffer released; 100
// and above the server's error record is in the net context (as for a refused
// login) and the session stays as it is.  A failed exchange (netRequest)
// returns the stream's code, or 21527 for a reply with bytes after its end or
// a status that no server sends, with the error in the net context.
DrvCode midDisConn(NetCtx* net, i32 sessionId, u8 mode);

// Reads the transport settings of dsn's section, connects to the server,
// checks the greeting, takes the session key and sends the client words.
// timeout: 0 for none, else the seconds an attempt may wait for its answer,
// counted from the first attempt (an attempt made after a refusal waits at
// least one second, so the whole connect ends within timeout + 1 seconds;
// without a time-out the system's own connect time-out applies).  Sets the
// connect-attempted flag first.  Returns 0 with the socket in the net context,
// the byte-swap flag set from the greeting, the key schedules built and the
// sticky send error cleared.  Failures close the socket (-1) and record the
// code: 1502 the host cannot be resolved (also a DB_SVADR that begins like a
// dotted address, a digit and then a digit or '.', but is none); 1501 no
// socket; 1503 the connect was refused on every attempt (timeout + 1 attempts,
// 6 without a time-out, one second apart) or failed otherwise (details: errno);
// 1506 no answer in time (details: ETIMEDOUT); 21522 a short read of the
// greeting or the key (details: count, errno); 21528 a greeting of 0; 20912
// another version (details: 0x300, the version); 21521 a short write of a
// client word (first detail 7, 8 or 9 for the first, second or single word).
DrvCode connectTCP(NetCtx* net, const char* dsn, i32 timeout);

// connectTCP with the settings of the open section (as for midConnect).
DrvCode connectTCP(NetCtx* net, CfgCtx* section, i32 timeout);

// Builds the encryption and decryption key schedules of the net context from
// its session key.
void midInitDesMatrix(NetCtx* net);

// Decodes the 8 session-key bytes at in into out (in and out may be the same):
// each byte b becomes b^d mod n with the key material's private exponent d and
// modulus n.  Bytes below n decode to what the server encoded.
void Drsa(const u8* in, u8* out);

// Packs the connect record into out (kConnectRecordMax bytes) and stores its
// length: each field a u8 length and its bytes, in the order database, user,
// password, host; an empty host is sent as "anonymous", and at most 255 bytes
// of the host are taken.  Returns 0, or 5334, 5335, 5336 (nothing written)
// when the database name, the user or the password is longer than 255 bytes.
DrvCode utEncodeDB(std::string_view db, std::string_view user, std::string_view password,
                   std::string_view host, u8* out, u16* length);

// Splits a data source name at its first at sign into the database name
// before it and the server part after it (empty when there is none).  The
// results point into dsn.
void utDecodeDBSV(std::string_view dsn, std::string_view* db, std::string_view* server);

// The wait between two connect attempts: seconds to wait.  The default sleeps;
// a test installs one that returns at once and counts the calls (a connect of
// k attempts waits k - 1 times).
using NetPause = void (*)(u32 seconds);

// Installs pause (null: the default) for every connect of the process and
// returns the one it replaces.  Not locked: install it while no connect runs.
NetPause netSetConnectPause(NetPause pause);

}  // namespace qv
