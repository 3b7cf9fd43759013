// apiexec.h - prepare and execute, and the command cache.
//
// SQLPrepare sends the statement text with the prepare request (code 1) and
// keeps the description of its result columns and parameter markers;
// SQLExecute runs a prepared statement with the execute request (code 2);
// SQLExecDirect does both with the execute-direct request (code 4), followed
// by an execute when the statement needs one (parameter markers, a
// positioned update or delete, a stored procedure).
//
// Prepare (1) and execute direct (4): the RSQL header and one item, the text
// without terminator, sent without byte-order converter.
//
//   RSQL byte  prepare              execute direct
//   4          text length          text length (the item)
//   36         1                    4
//   38         text length          text length
//   42         0                    0x2000: the room offered for a row block
//   44         server statement id  server statement id
//
// Execute (2): items in this order: the parameter-set table (PRMBUFTBL) when
// the statement has parameter markers, then for a positioned statement the
// 8-byte OID of the named cursor's current row.
//
//   RSQL byte  execute
//   4          byte length of the parameter-set table, else 0
//   8          8 for a positioned statement (the OID), else 0
//   36         2
//   40         0x2000: the room offered for a row block
//   42         positioned: low 16 bits of the server statement id holding the
//              named cursor; else 0xFFFF
//   44         server statement id
//   48         byte length of the parameter-set table, else 0
//
// Reply: RMSG1 (status 36, flags 38, description length 40, row-block length
// or, for a prepare, the plan value 44, rows affected 48, output-parameter
// block length in the item length at 8), an RMSGERR after a status above 99,
// then the blocks the flags announce, read in this order (up to a status of
// 10000):
//
//   prepare:         0x1 description, 0x10 named cursor (18 bytes)
//   execute direct:  0x10 named cursor and 0x100 (an execute follows), both
//                    only for a status of 99 or less; 0x1 description; 0x2 the
//                    first row block when no execute follows
//   execute:         0x2 the first row block, 0x100 a procedure source file
//                    name (80 bytes), 0x400 output parameters, 0x800 the
//                    server log: a series of RMSG1, RMSGERR (status above 99)
//                    and a piece of u32-at-44 bytes, until the piece flags (u32
//                    at 40) say last (0x4)
//
// Every announced block is consumed, whatever becomes of it.  Description,
// row and output-parameter blocks live in the statement's execution memory,
// which a prepare or execute direct releases whole and marks at the end of a
// successful prepare, and which every execute truncates to its mark.
//
// The command cache (connections whose DB_CMCHE is 1) keeps one dropped
// statement with its server statement alive, keyed by its text (at most 255
// bytes), so that a later prepare or execute direct of the same text on
// another statement takes it over and skips the server's compile step.
#pragma once

#include "apihandle.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

inline constexpr i32 kMaxStmtLen = 32767;  // longest statement text
inline constexpr u32 kCacheKeyMax = 255;   // longest text the command cache keeps
inline constexpr u16 kRowRoom = 0x2000;    // room offered for the first row block

// A data-at-execution entry (in the execution memory, one per parameter given
// at execution, in parameter order).
struct DaeEntry {
    u16 param;       // parameter number, 1-based
    u16 pieceState;  // 0 at creation
    i16 srvType;     // server data type code of the value
    u16 unused;      // 0
    u32 length;      // bytes collected; the binding record's element size at creation
    void* value;     // the collected value; null at creation
};

// SQLPrepare [19].  text: len bytes, or terminated when len is -3 (SQL_NTS).
// 5104 for a statement that is not an application's (without touching the
// error area), then 5371 (null text), 5327 (len at most 0 and not -3,
// detail: len) and 5320 (longer than 32767, detail: len) before the state
// check.  Returns the reply status (with the server's record for one above
// 99) combined with the autocommit step, a code of the reply handling, or the
// transport's code with the connection lost (apiConnFail).  A success keeps
// the text as the cache key (at most 255 bytes, else none).
DrvCode apiPrepare(Cmd* cmd, const char* text, i32 len);

// SQLExecute [12].  Runs the prepared statement.  Rows that come with the
// reply stay in the prefetch control block; their status waits in the
// deferred code for the fetch that reaches their end, and the result is the
// parameter warning (0 when none).  Otherwise the status, the warning and the
// autocommit step combined; an ODBC 3 application's statement without result
// columns that affects no rows gives 41; 10027 gives 0.  5316 when a
// parameter needs data at execution (nothing sent).
DrvCode apiExecute(Cmd* cmd);

// SQLExecDirect [11].  Text checks and results as for apiPrepare and
// apiExecute; row count -1 until the reply says.
DrvCode apiExecDirect(Cmd* cmd, const char* text, i32 len);

// The execute request and its reply (see the file comment).  Returns the
// status, a code of the reply handling, or the transport's code with the
// connection lost; leaves the parameter-building warning (0, or 1..99) in
// the statement's deferred code.
DrvCode ExecMain(Cmd* cmd);

// The code of an execution (function id fn: execute, execute direct, the
// SQLParamData that runs it) from the code of its reply handling and the
// parameter warning: the connection-wide effects of the status classes,
// NextState, the autocommit step, the ODBC 3 no-data rule for statements
// without result columns, and the cursor-open flag.  Rows that came with the
// reply keep the code (and its error record) for the fetch that reaches
// their end.
DrvCode finishExecution(Cmd* cmd, i16 fn, DrvCode code, DrvCode warning);

// SQLRowCount [20]: *count := the rows affected by the last execution (0
// after a prepare, -1 for a query or DDL).  A null count is not written.
DrvCode apiRowCount(Cmd* cmd, i64* count);

// ---------------------------------------------------------------------------
// Parameters before an execution.

// Applies the APD's bind offset to the bound parameters' saved pointers.
// 0, or 5380 (recorded, detail: the offset) for a negative offset.
DrvCode AdjustParmAddr(Cmd* cmd);

// The parameter check of an execution: AdjustParmAddr, then the bound APD
// records against the IPD's server parameter count (5309 when fewer are
// bound, or a parameter has neither value nor a special length; 5378 for an
// output-only parameter without value and indicator pointers).  Parameters
// given at execution (length -2 or at most -100) are listed in the
// data-at-execution entries (execution memory) and answer 5316.  Else 0.
DrvCode ChkParm(Cmd* cmd);

// The checks of ChkParm without the list: *count := the number of parameters
// given at execution.  0 or the refusal.
DrvCode GetNeedParm(Cmd* cmd, u16* count);

// Finds the statement of dcb's ring whose cursor name is name (18
// characters, trailing blanks ignored) and the OID of its cursor's current
// row, with its server statement id.  0; 5306 (no such cursor), 5307 (no
// current row), 5342 (no row OIDs, or a block cursor not positioned),
// recorded on cmd.
DrvCode FindCursor(Cmd* cmd, const char name[18], OID* oid, u32* srvId);

// ---------------------------------------------------------------------------
// The command cache.

// Looks text (len bytes, at most 255) up for cmd.  A statement whose own key
// is the text hits with nothing changed.  Otherwise a statement it took
// earlier is dropped for good (cmd returns to its own server statement and
// descriptors), and a parked statement keyed by the text is taken: cmd uses
// its server statement, IRD and IPD and holds it (tag 0x48434143, so that no
// application call accepts it).  *hit tells whether the text was found.
// Returns the code of a drop it performs, else 0.
DrvCode xsrhCmdCache(Cmd* cmd, const char* text, u32 len, u8* hit);

// Offers a dropped statement (or a taker's held statement) to the cache under
// key (keyLen bytes): a statement parked before is displaced and dropped; a
// statement with data-at-execution entries or a positioned one is not
// parked.  *parked := 1 when cmd stays allocated, parked (cache state 2).
// Returns the code of the displaced statement's drop, else 0.
DrvCode xputCmdCache(Cmd* cmd, const char* key, int keyLen, int* parked);

// Empties dcb's cache slot; the parked statement stays on the ring and goes
// with the others at disconnect.  Returns 0.
DrvCode xclearCmdCache(Dcb* dcb);

// Drops the statement cmd took from the cache, if any, for good and returns
// cmd to its own server statement and descriptors.  Returns the drop's code,
// else 0.
DrvCode releaseHeld(Cmd* cmd);

}  // namespace qv
