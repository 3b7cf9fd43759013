// svoption.h - the options of a qvserver session: its connection options
// (requests 14 and 15), the statement options of its statements (requests 19
// and 20), and the further diagnostic records of request 17.
//
// Connection options.  ConnOptions is the session's option store.  It answers
// the client's connect sequence: the packed date and time format ids 0x1C7B
// (get 1405), the protocol level 2 (set 1421; any other value is refused with
// 6104), the language code 0 (get 1418); and it answers the gets whose values
// the client re-maps with this server's real settings: 25 is 1 when the
// database is read-only (the client shows "Y"), 28 is 1 (SQLite compares
// identifiers without regard to case; the client shows SQL_IC_UPPER, the
// nearest it can show), 108 is 0 (every SQLite connection is serializable;
// the client shows SQL_TXN_SERIALIZABLE) whatever level was set.  Every other
// option is stored as the client sends it, checked against the range the
// client itself enforces, and answered back; the statement layer reads the
// ones that change its work through the accessors (autocommit, lock
// timeout, cursor commit behaviour, format ids, string size).
//
// Statement options.  StmtOptions is the part of a statement record that the
// statement option requests read and write: the options set through request
// 19, and the statement state that request 20 answers from, which the
// statement layer fills (the statement's text, its plan, the positions of its
// parameter markers, its current row).
//
// Further diagnostics.  FurtherRecords holds the diagnostic records that the
// last error reply left behind for one handle, which request 17 on that
// handle answers once.  SQLite reports one error at a time, so only fault
// injection (--inject-error CODE:STATUS:N) makes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netrec.h"
#include "svcmdline.h"
#include "utbase.h"

struct sqlite3;

namespace qv {

struct Request;
struct Reply;

// Reply statuses of the option requests (catalogue codes).

inline constexpr u16 kSvHandleConn = 2;  // handle kind of request 17: a connection
inline constexpr u16 kSvHandleStmt = 3;  // handle kind of request 17: a statement

inline constexpr u32 kSvOptionTextSize = 80;  // the item that answers a get of 1123
inline constexpr u32 kSvExtNameMax = 7;       // bytes of a file-object extension name
inline constexpr u32 kSvParamPosHead = 28;    // bytes before the positions of 1108

// ---------------------------------------------------------------------------
// Connection options.
//
// Set (request 14), RSQL header:
//   offset  size  value
//   4       4     length of the item: 1123 the text's length, 1409 84, 1413 and
//                 1414 140; 0 for the others
//   38      2     option id
//   40      2     1124 and 1130: the high 16 bits of the pair's first u32, else 0
//   42      2     1124 and 1130: the low 16 bits of the pair's first u32, else 0
//   44      4     session id
//   48      4     the value; 1123 the text's length; 1413 and 1414 140; 1409 0;
//                 1124 and 1130 the pair's second u32
// Items: 1123 the text (at most 80 bytes, no terminator, not converted), 1409
// the 84-byte ROPTI (utCvtROPTI), 1413 and 1414 the 140-byte XID (utCvtXID).
// Reply: RMSG1, status 0 (or a warning injected by --refuse-option), nothing
// else.
//
// Get (request 15), RSQL header: option id at 38, session id at 44, the rest
// 0, no items.  Reply: RMSG1 with the value in the u32 at 40; 1124 and 1130
// the pair's first u32 at 40 and its second at 44; 1123 is followed by an
// 80-byte item, the text NUL-filled (not terminated when it is 80 bytes long).
//
// Refusals: 5312 for an id that cannot be set or got, 5308 for a value out of
// range (detail the value), 6104 for a protocol level other than 2, 5308 for
// a text above 80 bytes or an XID whose lengths run past its data; a request
// whose items do not fit its option is malformed (kNetInvRb) and ends the
// session.
class ConnOptions {
  public:
    ConnOptions();

    // Request 14 of the session.  swap: the items are in the opposite byte
    // order.  faults: the refusals asked for on the command line.  Fills rp.
    void set(const Request& rq, bool swap, const FaultOptions& faults, Reply& rp);

    // Request 15 of the session; db is the session's database (for 25).
    // Fills rp.
    void get(const Request& rq, sqlite3* db, Reply& rp) const;

    bool autocommit() const;   // 102: commit after every statement (1 at first)
    u32 lockTimeout() const;   // 1107: seconds to wait for a lock (5 at first)
    u32 cursorCommit() const;  // 1126: 1 closes cursors at commit (2 at first)
    u32 formats() const;       // 1405: the packed format ids (0x1C7B at first)
    u32 stringSize() const;    // 1417: 0 at first
    u32 value(u16 id) const;   // any stored option's value; 0 for an unknown id

  private:
    std::vector<u32> values_;       // by the index of the option's rule
    std::vector<u32> seconds_;      // second u32 of the pair options, by rule index
    char text_[kSvOptionTextSize];  // 1123, NUL-filled
};

// ---------------------------------------------------------------------------
// Statement options.
//
// Set (request 19), RSQL header: option id at 38, server statement id at 44,
// the value at 48; 2001 sends its name (no terminator) as the one item and
// its length at 48 and at 4.  Settable: 1104 and 1111 (0 or 1), 2001 (at most
// 7 bytes, else 5355).  Reply: RMSG1, status 0.
//
// Get (request 20), RSQL header: option id at 38, for 1112 a selector byte at
// 40, server statement id at 44.  Reply: RMSG1 with the answer in the words
// at 40 and 48 and the length n of the data item that follows in the u32 at
// 44 (words and items not listed are 0 and absent):
//   1101  at 40: 1 while a result is open on the statement, else 0
//   1102  item: the current row's 8-byte OID (utCvtOID); 5333 without a
//         current row
//   1103  nothing: no backup id is kept
//   1104  at 40: the dump plan
//   1105  item: the plan text, no terminator; 5114 without a plan
//   1108  item: ParamPos, 28 zero bytes, then one u32 per parameter marker,
//         its byte offset in the statement's text (utCvtParamPos)
//   1110  item: the statement's text, no terminator
//   1112  nothing, for every selector
// Every other id gives 5312; a statement id not allocated gives 6205.

// What the option requests keep and read of one statement.  The statement
// layer fills the second group; everything starts empty.
struct StmtOptions {
    // Kept by request 19.
    u32 dumpPlan = 0;                      // 1104: 1 when a prepare should make a plan
    u32 noCascade = 0;                     // 1111
    char extName[kSvExtNameMax + 1] = {};  // 2001: file-object extension name, NUL-filled
    // Filled by the statement layer.
    std::string text;           // the statement's SQL text as prepared; empty before
    bool hasPlan = false;       // the last prepare made a plan (dump plan on)
    std::string plan;           // its text (svQueryPlan makes one)
    std::vector<u32> paramPos;  // byte offset in text of each parameter marker, in order
    bool rowCurrent = false;    // a row of the open result is current
    OID row{};                  // its OID, as the row blocks carry it
};

// Makes the plan text of the SQL statement sql on db: one line per step of
// SQLite's query plan, indented by two blanks per level, each line ending in
// '\n'.  Returns 0 with the text in *out, or kDumpPlan when SQLite cannot
// plan the statement (*out is then empty).  Runs nothing of the statement.
DrvCode svQueryPlan(sqlite3* db, std::string_view sql, std::string* out);

// Request 19 on the statement st.  Fills rp.
void svSetStmtOption(const Request& rq, StmtOptions& st, Reply& rp);

// Request 20 on the statement st; resultOpen: a result is open on it (for
// 1101).  Fills rp.
void svGetStmtOption(const Request& rq, const StmtOptions& st, bool resultOpen, Reply& rp);

// ---------------------------------------------------------------------------
// Further diagnostics.
//
// Request 17, RSQL header: handle kind at 38 (2 connection, 3 statement), the
// session id or server statement id at 44, no items.  Reply: RMSG1 with
// status 0 and the count of further records in the u32 at 40; when the count
// is above 0, flag 0x40 and the ERRQ block of count x 116 bytes follow
// (utCvtERRQ).  A kind other than 2 and 3 gives 5312.
//
// Further record k of n (1-based) of an error reply with status s to request
// c: code s, deferred code 0, row number k, the source line, details k, n and
// c, origin "svoption", text "further record k of n".
class FurtherRecords {
  public:
    // Called after the reply to every request other than 17: a request on the
    // handle whose records are held drops them; then, when the reply is an
    // error and the faults ask for records after it, holds them for the
    // request's handle (replacing what was held).
    void track(const Request& rq, const Reply& rp, const FaultOptions& faults);

    // Request 17: answers and drops the records held for the handle it names.
    // sessionId: this session's id (a connection handle must name it, else
    // 6149).
    void answer(const Request& rq, u32 sessionId, Reply& rp);

  private:
    u16 kind_ = 0;    // handle kind of the held records; 0: none held
    u32 id_ = 0;      // session id or server statement id
    u16 code_ = 0;    // request code of the error reply
    i16 status_ = 0;  // its status
    u32 count_ = 0;   // records held
};

// The handle kind a request names at 44: kSvHandleConn for the session-level
// requests (8, 10 to 15, 17), else kSvHandleStmt.
u16 svHandleKindOf(u16 code);

}  // namespace qv
