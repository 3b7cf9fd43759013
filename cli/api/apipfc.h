// apipfc.h - the prefetch control block (a statement's buffer of row blocks
// and the position of the fetch in it) and the reading of reply blocks.
//
// Rows reach the client in row blocks (PFH, netrec.h).  The first block comes
// with the execute reply; allocPfhBuf makes the control block for it and
// recvPfhInfo takes the block in.  In the buffer the block keeps its three
// pieces one after the other: the 4-byte head, the row OIDs (kinds 1, 5, 7)
// and the data part with its own copy of the head (kinds 4 to 7), so that the
// fetch serves rows from it in place.
//
// The control block, its buffer and its row pointer array live in the
// statement's execution memory and go with it (a truncation to the execution
// mark, a release).  The functions here receive from the statement's session
// and must run inside an exchange (apiexch.h), with the recovery point armed:
// a receive that fails, and a block that fails its checks, fail the
// connection through it.
//
// Every reply is read to the end of what its flags announce, also when its
// handling fails on the way (the failing block is discarded): the exchange
// refuses a reply that leaves bytes behind.
#pragma once

#include <algorithm>

#include "apihandle.h"
#include "netio.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

inline constexpr i32 kPfhBufSize = 16384;  // size of a fresh row buffer

// Where one row held in the row buffer lies, as offsets from the buffer's
// start.  The fetch fills one per row when a block arrives (apifetch.h).
struct RowLoc {
    u32 base;   // where the row's end offsets count from: its own offset table (kinds 6, 7),
                // or 2 x columns bytes before its first value (kinds 4, 5)
    u32 table;  // the offset words that describe the row (kinds 4, 5: its block's shared table)
};

// The offset table of the row at loc of buf (columns offset words), read
// within the first limit bytes of buf: for the rows held, the control block's
// dataEnd.
inline PfhRowTable rowTableAt(const u8* buf, u8 columns, const RowLoc& loc, u32 limit) {
    const auto within = [limit](u32 off) { return off < limit ? limit - off : 0; };
    const u32 tableBytes = std::min<u32>(2u * columns, within(loc.table));
    return PfhRowTable(WireReader(buf + loc.table, tableBytes), columns,
                       WireReader(buf + loc.base, within(loc.base)));
}

struct FetchPlan;  // the conversion chosen for a bound column (apifetch.h)

// The prefetch control block.
struct PrefetchCtl {
    u8* buf;           // the row buffer
    u8* curTuple;      // start of the current row (its offset table)
    u8* oids;          // the row OIDs in the buffer; null for kinds without them
    u8* curValue;      // first value of the current row
    i32 rows;          // rows held in the buffer (the head's u16 count)
    i32 current;       // index of the current row in the buffer; -1 before the first
    i32 bufSize;       // bytes of the buffer
    u8 kind;           // block kind, from the head
    u8 columns;        // column count, from the head
    i32 rowsFetched;   // rows delivered into the last rowset
    OID* rowsetOids;   // the OID of each row of the rowset (scrollable fetch)
    i32 rowsetOidCap;  // entries of rowsetOids
    u16* statusOut;    // the application's row status array
    i32 rowsetSize;    // rows per rowset of the current call
    i32 statusCap;     // entries of status
    u16* status;       // the driver's own row status array
    u16 currentRow;    // 1-based row of the rowset that SQLGetData and SQLSetPos address
    i32 kept;          // rows kept at the front of the buffer when it is refilled
    i32 unread;        // bytes of row data after the current row
    i32 rowPtrCap;     // entries of rowPtrs
    u8** rowPtrs;      // for each row of the rowset, where the row starts in the buffer
    // Kept by the fetch (apifetch.cpp); zero as allocPfhBuf leaves them.
    RowLoc* rowDir;    // one entry per row held; valid once rowDirReady is 1
    i32 rowDirCap;     // entries of rowDir
    u8 rowDirReady;    // 1 once rowDir describes the rows held (0: the execute's block, not yet)
    u32 dataEnd;       // offset in buf just past the bytes of the last row held
    FetchPlan* plans;  // per result column, the conversion chosen for its binding; or null
    i32 planCap;       // entries of plans
    // Positioned data at execution (the entries of apiexec.h, for columns).
    u16 daeHdr[4];         // entries, entry being served, entries still to come
    DaeEntry* daeEntries;  // the entries, in the execution memory; or null
};

// Makes the statement's prefetch control block for a row block of length
// bytes that waits in the reply: every field zero but current -1, current row
// 1, a one-entry row pointer array holding null, and a buffer of 16384 bytes,
// or of length rounded up to a multiple of 16384 when the block is larger.
// cmd->pfc points to it on success.  A heap failure is recorded on the
// statement (details: the size asked for, length) and returned after the
// block's bytes are discarded; cmd->pfc is then left as it was.  Must run
// armed; a length above the message cap fails the connection.
DrvCode allocPfhBuf(Cmd* cmd, u32 length);

// Receives the row block of length bytes into the control block's buffer and
// fills kind, columns, rows, the OID array, the current tuple and value and
// the unread count (bytes of row data, 0 for kinds without rows).  Bytes of a
// kind without rows beyond its head are discarded.  Must run armed: a block
// whose head, OIDs or rows do not fit length, whose data part fails its
// checks or whose repeated head differs from its head fails the connection.
void recvPfhInfo(Cmd* cmd, u32 length);

// Fails the statement's connection over a reply that fails a check: records
// 21527 in the net context (midFail, details a, b) and throws NetFailure
// through the armed recovery point, as a receive that fails does.
[[noreturn]] void replyFault(Dcb* dcb, int line, u32 a, u32 b);

// Fails the connection (replyFault) when an announced block of len bytes
// cannot be a block of one reply: longer than the largest message.
void checkBlockLen(Dcb* dcb, u32 len);

}  // namespace qv
