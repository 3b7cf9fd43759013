// apifetch.h - fetching rows from the prefetched row blocks: SQLFetch,
// SQLFetchScroll and SQLExtendedFetch.
//
// Rows reach the client in row blocks (PFH, netrec.h).  The first block comes
// with the execute reply (apipfc.h); each fetch call takes the next rows from
// the statement's prefetch control block, converts the bound columns straight
// from the buffer into the application's buffers, records where the unbound
// columns' values lie for SQLGetData, and asks the server for a further block
// when the buffer is used up.
//
// Fetch request (RSQL, no items):
//
//   byte  value
//   36    3 for SQLFetch (function id 13), 22 for the scrolling fetches (59)
//   38    high half of the room offered for the block
//   40    low half of the room offered (8192 unless rows are kept, see below)
//   42    direction (kDir...)
//   44    server statement id
//   48    offset (i32)
//
// Fetch reply: RMSG1 (status at 36; an RMSGERR follows a status above 99;
// above 10000 the fetch ends with it), flags at 38: exactly 2 announces a row
// block of u32-at-44 bytes; any other value, none.  For direction 8 the u32
// at 40 is the row reached.  A reply that brings no row ends the data: its
// status when above 99, else 41; a block that does not fit the free buffer,
// or whose kind or columns do not match what it must continue, fails the
// connection as a protocol failure.
//
// The buffer.  A block is received in place: head, row OIDs (kinds 1, 5, 7),
// then its data part, and a directory of row locations (RowLoc, apipfc.h) is
// made in one pass over the block, so that rows of every kind (one offset
// table per row, or one shared by all rows of the block) are found without a
// walk.  When SQLGetData must still reach every row of a rowset (a column of
// the result is not bound), the fetch first tops the buffer up, keeping the
// rows not yet delivered at its front and receiving further blocks behind
// them (in the same buffer, or in a larger one made in steps of 16384 bytes
// when they do not fit), until the buffer holds the whole rowset or the data
// ends; the rowset is then delivered without refilling the buffer under it.
//
// What SQLGetData reads (apigetdata.h): for rowset row j (0-based) the
// control block's rowPtrs[j] is the offset table that describes the row (its
// own for kinds 6 and 7, which is also where it starts; the block's shared one
// for kinds 4 and 5), and, for every unbound column, the ARD binding record's
// rowValues[j] is the address of its value, rowConsumed[j] 0 and rowStates[j]
// 1.  rowPtrs entries of rows not delivered by the last fetch call are null.
// Those locations stay valid until the next fetch call or the end of the
// result.
//
// Nothing is allocated per row: the directory, the status and row pointer
// arrays, the per-row arrays of the binding records and the conversion plans
// grow only when a block or a rowset is larger than before, and each bound
// column's conversion is chosen once per result and C type (FetchPlan).
#pragma once

#include "apiconv.h"
#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Fetch directions (the u16 at 42 of the request).
enum : u16 {
    kDirNext = 0,          // the rows after those the client has
    kDirFirst = 1,         // from the first row
    kDirLast = 2,          // offset rows before the end (minus the rowset size: the last rowset)
    kDirAbsolute = 4,      // from row offset (1-based)
    kDirRelative = 8,      // offset rows on; the reply's u32 at 40 is the row reached
    kDirBeforeFirst = 32,  // before the first row; no rows
    kDirBackUnread = 128,  // back over the rows the client holds unread (offset minus their count)
};

// Row status values written into the rowset's status arrays.
enum : u16 {
    kRowFetched = 0,  // SQL_ROW_SUCCESS
    kRowNone = 3,     // SQL_ROW_NOROW: preset for every row of a rowset
    kRowFailed = 5,   // SQL_ROW_ERROR
};

// The conversion chosen for one bound column of the current result: made for
// the binding's C type when the column is first converted, made again when the
// binding's C type changed.  Lives in the execution memory with the control
// block.
struct FetchPlan {
    CvtPlan plan;  // cells for the column's values
    i16 cType;     // the binding record's concise C type the plan was made for
    u8 ready;      // 1 once plan is made
};

// SQLFetch [13].  An ODBC 2 application: FetchV2; ODBC 3 with a forward-only
// cursor: ForwardFetch; ODBC 3 with a scrollable one: ExtendedFetch (next,
// the IRD's rows-processed and array status pointers).  Then NextState, the
// current row of the rowset 1, and for a result up to 99 the fetch
// cursor-open flag.  5104 for a statement an application may not use
// (nothing recorded); CheckState's refusal.
DrvCode apiFetch(Cmd* cmd);

// SQLFetchScroll [1021].  orientation 1 next, 2 first, 3 last, 4 prior, 5
// absolute, 6 relative, 8 bookmark; any other: 5377 before the state check.
// A forward-only cursor takes only next (else 5377) and runs ForwardFetch; a
// scrollable one ExtendedFetch with the IRD's pointers.  offset is clamped to
// the 32 bits the request carries.  Then as apiFetch.
DrvCode apiFetchScroll(Cmd* cmd, u16 orientation, i64 offset);

// SQLExtendedFetch [59].  orientation as for apiFetchScroll, else 5308
// before the state check; ExtendedFetch with the caller's row count and
// status array (either may be null); NextState, current row 1, and for a
// result up to 99 the extended-fetch cursor-open flag.
DrvCode apiExtendedFetch(Cmd* cmd, u16 orientation, i64 offset, u64* rowCount, u16* rowStatus);

// The fetch of an ODBC 2 application: one row.  At the end of the data (41)
// and on a row error (99 to 9999) the transaction is committed under
// autocommit (a larger code of the commit replaces the result), else the
// result's fetch memory is released (cmd->pfc and the data-at-execution and
// parameter-set pointers dropped, the execution memory truncated to its mark).
// Returns the driver code (20000 and above at once, without either).
DrvCode FetchV2(Cmd* cmd);

// The fetch of an ODBC 3 application over a forward-only cursor: a rowset of
// the ARD's array size rows, each row's status in the driver's status array
// and copied to the IRD's array status pointer, the rows fetched through its
// rows-processed pointer.  A row error (100 to 9999) ends the rowset and
// commits or releases as FetchV2 does; 41 after at least one row returns 0.
DrvCode ForwardFetch(Cmd* cmd);

// The fetch over a scrollable cursor: the rowset of orientation (1 to 6, 8 as
// for apiFetchScroll) and offset; rowCount and status (either may be null)
// receive the rows fetched and each row's status.  Otherwise as ForwardFetch.
// Bookmark fetches answer 5330.
DrvCode ExtendedFetch(Cmd* cmd, u16 orientation, i32 offset, u64* rowCount, u16* status);

// One row into rowset entry index: the next row of the buffer (direction
// kDirNext), fetching a block when the buffer is used up, or the first row of
// a block fetched with another direction and offset.  fn 13 sends request 3,
// 59 request 22.  Bound columns are converted into their buffers, the unbound
// ones located; *rowNumber (when given) receives the row reached by a
// relative move (kept when the reply has no block).  Returns 0, a warning (the
// block's status with its last row, or a conversion's), 41 when no row came,
// or an error: the block's error status after its last row, a conversion's
// or 5378 (NULL into a column bound without indicator), a heap code, 10000
// to 19999 after the connection's statements were reset, 20000 and above with
// the connection lost.  Directions 32 and 128 bring no row: their result is
// the reply's status.
DrvCode FetchTuple(Cmd* cmd, i16 fn, u16 direction, i32 offset, i32 index, i32* rowNumber);

// Sets the bound columns' pointers in use for a rowset: mode 0 to the saved
// pointers plus the ARD's bind offset (5380, recorded, for a negative one);
// mode 1 one row on (by the ARD's bind type when row-wise, else the value by
// the record's element size and indicator and length by one SQLLEN).  Null
// pointers stay null.
DrvCode AdjustBindVaddr(Cmd* cmd, i16 mode);

// 1 when a result column has no bound binding record (a record never made
// counts as unbound), else 0.
int ChkUnbind(Cmd* cmd);

// Rows held in the buffer after the current one.
i32 NumTupBuffer(const Cmd* cmd);

// Makes *array hold at least n elements of size bytes: when *cap is smaller,
// a new zero-filled array of n rounded up to a multiple of 64 elements is
// taken from the heap level 3 pool *pool (contents are not copied) and *cap
// updated.  0 or the heap's code, recorded on the statement (details: the
// capacity, the size).
DrvCode enlargeExtfetInfo(Cmd* cmd, void** array, i32* cap, i32 n, u16 size, CmdPtr** pool);

}  // namespace qv
