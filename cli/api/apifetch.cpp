// apifetch.cpp - SQLFetch, SQLFetchScroll and SQLExtendedFetch over the
// statement's prefetch control block (see apifetch.h).
#include "apifetch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "apiconn.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apiexch.h"
#include "apiexec.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistate.h"
#include "apitran.h"
#include "netio.h"
#include "netrec.h"

namespace qv {

namespace {

constexpr const char* kOrigin = "cli/api/apifetch";

// Orientations of SQLFetchScroll and SQLExtendedFetch.
enum : u16 {
    kOriNext = 1,
    kOriFirst = 2,
    kOriLast = 3,
    kOriPrior = 4,
    kOriAbsolute = 5,
    kOriRelative = 6,
    kOriBookmark = 8,
};

constexpr i64 kMaxRowset = std::numeric_limits<i32>::max() / 64;  // rows a rowset may have
constexpr i64 kMaxBuffer = std::numeric_limits<i32>::max() / 2;   // bytes a row buffer may have
constexpr i64 kMaxPresize = 1 << 24;  // largest buffer made ahead for a rowset that is kept
constexpr u32 kMaxTable = 2 * 255;    // bytes of the largest offset table

bool appCmd(const Cmd* cmd) {
    return isCmd(cmd) && cmd->tag == kTagCmd;
}

bool odbc3(const Cmd* cmd) {
    return cmd->dcb->env != nullptr && cmd->dcb->env->odbcVersion == 3;
}

bool validOrientation(u16 o) {
    return (o >= kOriNext && o <= kOriRelative) || o == kOriBookmark;
}

i32 clamp32(i64 v) {
    return static_cast<i32>(
        std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// True when the server sends no further rows to a plain next: it said the data
// ended (41), or failed (above 99).
bool endOfData(DrvCode deferred) {
    return deferred == kNoMoreRec || isError(deferred);
}

template <class T>
T* shifted(T* p, i64 by) {
    if (p == nullptr) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(by));
}

DrvCode execAlloc(Cmd* cmd, u64 size, void** out) {
    if (size > std::numeric_limits<u32>::max()) return kOutOfMemory;
    return utAllocMem(cmd->dcb->heap, kHeapCommand, static_cast<u32>(size), out, &cmd->execMem);
}

// The connection-wide effect of a fetch's code (apiStatusEffect).
DrvCode finish(Cmd* cmd, DrvCode code) {
    return apiStatusEffect(cmd->dcb, code);
}

// Fails the connection over a row block that the fetch cannot read, outside a
// reply (as replyFault does inside one): its transport goes, and the code
// marks the connection lost once it reaches finish.  Returns 21527.
DrvCode blockFault(Cmd* cmd, int line, u32 a, u32 b) {
    return midFail(cmd->dcb->net, kNetInvRb, kOrigin, line, a, b);
}

// The code of a fetch that finds no rows to come: the deferred code with its
// error record, or 41.
DrvCode noRows(Cmd* cmd) {
    const DrvCode d = cmd->err.deferred;
    shiftErrOut(cmd);
    return d != 0 ? d : kNoMoreRec;
}

// Whether rows of a block of kind and columns can serve this result: they
// carry row data, with at least the result's columns.
bool rowsReadable(const Cmd* cmd, u8 kind, u8 columns) {
    return PfhHasRows(kind) && columns >= cmd->ird->count;
}

// ---------------------------------------------------------------------------
// The directory of the rows held.

// Makes the directory hold n entries, keeping the ones it has.  0 or a heap
// code (recorded).
DrvCode reserveDir(Cmd* cmd, i32 n) {
    PrefetchCtl* pfc = cmd->pfc;
    if (n <= pfc->rowDirCap) return kOk;
    const i64 cap = std::max<i64>({n, 2 * i64{pfc->rowDirCap}, 64});
    void* p = nullptr;
    const DrvCode rc = execAlloc(cmd, u64(cap) * sizeof(RowLoc), &p);
    if (rc != kOk) return API_ERR(cmd, rc, u32(cap), u32(sizeof(RowLoc)));
    if (pfc->rowDirCap > 0) std::memcpy(p, pfc->rowDir, sizeof(RowLoc) * size_t(pfc->rowDirCap));
    pfc->rowDir = static_cast<RowLoc*>(p);
    pfc->rowDirCap = static_cast<i32>(cap);
    return kOk;
}

// Describes count rows of a checked data part (CheckPfhData) as directory
// entries first.. and sets dataEnd: the rows (for kinds 4 and 5 led by their
// shared offset table) start at offset from of the buffer and fill len
// bytes.  The checks keep every offset word within the rows; the tables are
// read within those bytes all the same (rowTableAt).
void describeRows(PrefetchCtl* pfc, u32 from, u32 len, i32 count, i32 first) {
    const u32 limit = from + len;
    const u32 table = 2u * pfc->columns;
    auto spanAt = [&](u32 at) {
        return rowTableAt(pfc->buf, pfc->columns, {at, at}, limit).Span();
    };
    u32 end = from;
    if (!PfhRowTables(pfc->kind)) {
        // One table for every row: all rows have its layout.
        const u32 step = spanAt(from) - table;
        for (i32 r = 0; r < count; r++) pfc->rowDir[first + r] = {from + u32(r) * step, from};
        end = from + table + u32(count) * step;
    } else {
        for (i32 r = 0; r < count; r++) {
            pfc->rowDir[first + r] = {end, end};
            end += spanAt(end);
        }
    }
    pfc->dataEnd = std::min(end, limit);  // the pad byte after the last row may be missing
}

// Describes the block that came with the execute reply, once.  A block that
// holds rows this result cannot be read from fails the connection
// (blockFault).  0, a heap code, or 21527.
DrvCode takeFirstBlock(Cmd* cmd) {
    PrefetchCtl* pfc = cmd->pfc;
    if (pfc->rowDirReady) return kOk;
    if (pfc->rows > 0) {
        if (!rowsReadable(cmd, pfc->kind, pfc->columns)) {
            return blockFault(cmd, __LINE__, pfc->kind, pfc->columns);
        }
        if (const DrvCode rc = reserveDir(cmd, pfc->rows); rc != kOk) return rc;
        describeRows(pfc, u32(pfc->curTuple - pfc->buf), u32(pfc->unread), pfc->rows, 0);
    }
    pfc->rowDirReady = 1;
    return kOk;
}

void clearRowPtrs(PrefetchCtl* pfc) {
    if (pfc->rowPtrs != nullptr) std::fill_n(pfc->rowPtrs, pfc->rowPtrCap, nullptr);
}

// Forgets the rows held: the buffer is about to be filled anew.
void dropRows(PrefetchCtl* pfc) {
    pfc->rows = 0;
    pfc->current = -1;
    pfc->kept = 0;
    pfc->unread = 0;
    pfc->curTuple = pfc->curValue = nullptr;
    clearRowPtrs(pfc);
}

// ---------------------------------------------------------------------------
// Receiving a block.

// The rows kept at the front of the buffer when a block is received.
struct Keep {
    i32 from;      // first row kept; the rows held when none
    i32 count;     // rows kept
    u32 oidBytes;  // bytes of their row OIDs
    u32 start;     // offset of their data: the first kept row's base
    u32 bytes;     // bytes of their data (for kinds 4 and 5 with room for their table in front)
};

Keep keepOf(const PrefetchCtl* pfc, i32 from) {
    Keep k{from, pfc->rows - from, 0, 0, 0};
    if (k.count <= 0) return {pfc->rows, 0, 0, 0, 0};
    k.oidBytes = PfhHasOids(pfc->kind) ? kOidSize * u32(k.count) : 0;
    k.start = pfc->rowDir[from].base;
    k.bytes = pfc->dataEnd - k.start;
    return k;
}

// Receives the row block of len bytes into dst (size bytes: the control
// block's buffer, or a larger one that replaces it) behind the kept rows,
// which move to its front: head, the kept rows' OIDs and the block's, the kept
// rows' data (for kinds 4 and 5 led by a copy of their offset table), then the
// block's data part.  The caller has checked that the block fits.  *got := the
// block's rows; afterwards no row of the buffer has been delivered (current
// -1).  Runs armed: a block that fails its checks, or that does not continue
// the kept rows (another kind or column count), fails the connection.
// Returns 0, or a heap code when the directory cannot grow (the rest of the
// block is discarded, the buffer left as it was).
DrvCode recvRows(Cmd* cmd, u32 len, const Keep& keep, u8* dst, i64 size, i32* got) {
    Dcb* dcb = cmd->dcb;
    NetCtx* net = dcb->net;
    PrefetchCtl* pfc = cmd->pfc;
    if (len < kPfhHeadSize) replyFault(dcb, __LINE__, len, 0);
    u8 head[kPfhHeadSize];
    midRecv(net, head, utCvtPFH_HDR, kPfhHeadSize);
    PfhHead h{};
    DecodePfhHead(head, kPfhHeadSize, &h);
    if (h.rows > 0) {
        if (!rowsReadable(cmd, h.kind, h.columns)) replyFault(dcb, __LINE__, h.kind, h.columns);
        if (keep.count > 0 && (h.kind != pfc->kind || h.columns != pfc->columns)) {
            replyFault(dcb, __LINE__, h.kind, pfc->kind);
        }
    }
    const u8 kind = h.rows > 0 || keep.count == 0 ? h.kind : pfc->kind;
    const u8 columns = h.rows > 0 || keep.count == 0 ? h.columns : pfc->columns;
    const u32 oidBytes = PfhHasOids(h.kind) ? kOidSize * h.rows : 0;
    if (kPfhHeadSize + u64{oidBytes} > len) replyFault(dcb, __LINE__, h.rows, len);
    const i32 total = keep.count + h.rows;
    if (const DrvCode rc = reserveDir(cmd, total); rc != kOk) {
        midClear(net, len - kPfhHeadSize);
        return rc;
    }

    // The kept rows to the front.  Their OIDs go first (leftwards, out of the
    // way of their data); then their data, behind the room for the block's
    // OIDs; a shared offset table is copied first, as the move may cover it.
    const bool shared = !PfhRowTables(pfc->kind);
    const u32 tableLen = 2u * pfc->columns;
    u8 table[kMaxTable];
    u32 firstTable = 0;
    if (keep.count > 0 && shared) {
        firstTable = pfc->rowDir[keep.from].table;
        std::memcpy(table, pfc->buf + firstTable, tableLen);
    }
    if (keep.oidBytes > 0) {
        std::memmove(dst + kPfhHeadSize, pfc->oids + kOidSize * u32(keep.from), keep.oidBytes);
    }
    const u32 at = kPfhHeadSize + keep.oidBytes + oidBytes;
    if (keep.bytes > 0) std::memmove(dst + at, pfc->buf + keep.start, keep.bytes);
    if (keep.count > 0 && shared) std::memcpy(dst + at, table, tableLen);
    std::memcpy(dst, head, kPfhHeadSize);

    if (oidBytes > 0) midRecv(net, dst + kPfhHeadSize + keep.oidBytes, utCvtPFH_OID, oidBytes);
    const u32 rest = len - kPfhHeadSize - oidBytes;
    const u32 data = at + keep.bytes;
    if (PfhHasRows(h.kind)) {
        if (rest < kPfhHeadSize) replyFault(dcb, __LINE__, rest, len);
        midRecv(net, dst + data, utCvtPFH_DATA, rest);
        if (CheckPfhData(dst + data, rest) != kOk ||
            std::memcmp(dst + data, head, kPfhHeadSize) != 0) {
            replyFault(dcb, __LINE__, h.kind, rest);
        }
    } else {
        midClear(net, rest);  // nothing of such a block follows its OIDs
    }

    for (i32 j = 0; j < keep.count; j++) {
        const RowLoc old = pfc->rowDir[keep.from + j];
        const u32 base = old.base - keep.start + at;
        // Rows of the first kept block use the copied table; later blocks'
        // tables lie inside the moved bytes.
        const u32 t = !shared ? base : old.table <= keep.start ? at : old.table - keep.start + at;
        pfc->rowDir[j] = {base, t};
    }
    pfc->buf = dst;
    pfc->bufSize = static_cast<i32>(size);
    pfc->kind = kind;
    pfc->columns = columns;
    pfc->oids = PfhHasOids(kind) ? dst + kPfhHeadSize : nullptr;
    pfc->dataEnd = data;
    if (h.rows > 0) describeRows(pfc, data + kPfhHeadSize, rest - kPfhHeadSize, h.rows, keep.count);
    pfc->rows = total;
    pfc->current = -1;
    pfc->kept = keep.count;
    pfc->curTuple = total > 0 ? dst + pfc->rowDir[0].base : nullptr;
    pfc->curValue = total > 0 ? pfc->curTuple + 2 * columns : nullptr;
    pfc->unread = total > 0 ? i32(pfc->dataEnd - pfc->rowDir[0].base) : 0;
    pfc->rowDirReady = 1;
    clearRowPtrs(pfc);
    *got = h.rows;
    return kOk;
}

// Where a block goes and the room offered for it.
struct Target {
    i64 size;  // bytes of the buffer that receives it
    i32 room;  // bytes offered
};

// The buffer and room for a block behind the kept rows.  Without kept rows:
// the buffer as it is, room 8192.  With kept rows: a buffer sized for the
// rowset, (rowset size / rows held + 1) x 16384 bytes, when that is larger
// than the buffer; room 8192 - max(8 x kept rows, kept bytes) in a buffer of
// 16384 bytes, else 8192.  A room that is not positive or is larger than
// the buffer left free takes a buffer with 8192 bytes free instead, in steps
// of 16384 bytes.
Target targetFor(const PrefetchCtl* pfc, const Keep& keep) {
    const i64 used = i64{keep.oidBytes} + keep.bytes;
    Target t{pfc->bufSize, kRowRoom};
    if (keep.count > 0) {
        const i64 held = std::max(pfc->rows, 1);  // never a division by zero
        const i64 wanted = std::min<i64>((pfc->rowsetSize / held + 1) * kPfhBufSize, kMaxPresize);
        t.size = std::max(t.size, wanted);
        if (t.size <= kPfhBufSize) {
            t.room =
                static_cast<i32>(kRowRoom - std::max<i64>(kOidSize * i64{keep.count}, keep.bytes));
        }
    }
    if (t.room <= 0 || t.room > t.size - used) {
        const i64 need = (used + kRowRoom + kPfhBufSize - 1) / kPfhBufSize * kPfhBufSize;
        t.size = std::max(t.size, need);
        t.room = kRowRoom;
    }
    return t;
}

// One fetch exchange (request 3 for fn 13, else 22) with direction and
// offset, keeping the rows from keepFrom on (the rows held: none).  A block
// that comes is received behind the kept rows; *added := its rows.  Kept rows
// make the request carry their count as offset: plus in the same buffer, minus
// in a larger one (made when the block arrives; a heap failure then discards
// the block).  The deferred code becomes the reply's status when rows
// came (a warning of the kept rows stays when it is the larger); when none
// came it ends the kept rows (the status above 99, else 41), or, without kept
// rows, the result is the status above 99, else 41 (directions 32 and 128:
// the status).  *rowNumber := the reply's u32 at 40 when it announces a
// block.  Returns 0, that result, a heap code, or the reply's status above
// 10000, or the transport's code with the connection lost.
DrvCode refill(Cmd* cmd, i16 fn, u16 dir, i32 offset, i32 keepFrom, i32* rowNumber, i32* added) {
    *added = 0;
    Dcb* dcb = cmd->dcb;
    PrefetchCtl* pfc = cmd->pfc;
    if (const DrvCode rc = takeFirstBlock(cmd); rc != kOk) return rc;
    const DrvCode deferred = cmd->err.deferred;
    const Keep keep = keepOf(pfc, keepFrom);
    if (isError(deferred)) {  // the server failed already: nothing more is asked
        if (keep.count == 0) dropRows(pfc);
        shiftErrOut(cmd);
        return deferred;
    }
    const Target t = targetFor(pfc, keep);
    const bool larger = t.size > pfc->bufSize;
    if (larger && t.size > kMaxBuffer)
        return API_ERR(cmd, kOutOfMemory, u32(t.size), u32(keep.count));
    if (keep.count > 0) offset = larger ? -keep.count : keep.count;
    if (keep.count == 0) dropRows(pfc);

    RSQL req = NewRSQL(fn == kFnFetch ? kReqFetch : kReqScrollFetch);
    req.word38 = static_cast<u16>(u32(t.room) >> 16);
    req.word40 = static_cast<u16>(u32(t.room) & 0xFFFF);
    req.word42 = dir;
    req.id = static_cast<u32>(cmd->srvStmtId);
    req.word48 = static_cast<u32>(offset);
    RMSG1 r{};
    DrvCode status = 0;
    DrvCode fail = kOk;
    i32 got = 0;
    const NetReply x = apiExchange(dcb, req, {}, [&]() -> DrvCode {
        status = apiRecvHeader(dcb, &r, &cmd->err);
        if (affectsConnection(status) || r.flags != kReplyRows || r.word44 == 0) return kOk;
        const u64 left = u64(t.size) - keep.oidBytes - keep.bytes;
        if (r.word44 > left) replyFault(dcb, __LINE__, r.word44, u32(left));
        // The larger buffer is made once a block is there to fill it.
        u8* dst = pfc->buf;
        if (larger) {
            void* p = nullptr;
            if (const DrvCode a = execAlloc(cmd, u64(t.size), &p); a != kOk) {
                midClear(dcb->net, r.word44);
                fail = API_ERR(cmd, a, u32(t.size), u32(keep.count));
                return kOk;
            }
            dst = static_cast<u8*>(p);
        }
        fail = recvRows(cmd, r.word44, keep, dst, t.size, &got);
        return kOk;
    });
    if (x.failed) return x.code;
    if (affectsConnection(status)) return status;
    if (fail != kOk) return fail;
    if (r.flags == kReplyRows && rowNumber != nullptr) *rowNumber = static_cast<i32>(r.word40);

    const DrvCode pending =
        keep.count > 0 && isWarning(deferred) && deferred != kNoMoreRec ? deferred : 0;
    cmd->err.deferred = 0;
    if (got > 0) {
        *added = got;
        if (status > pending) {
            cmd->err.deferred = static_cast<u16>(status);
            shiftErrIn(cmd);
        } else {
            cmd->err.deferred = static_cast<u16>(pending);
        }
        return kOk;
    }
    if (keep.count > 0) {
        const DrvCode end = isError(status) ? status : pending != 0 ? pending : kNoMoreRec;
        cmd->err.deferred = static_cast<u16>(end);
        if (isError(status)) shiftErrIn(cmd);
        return kOk;
    }
    if (dir == kDirBeforeFirst || dir == kDirBackUnread) return status;
    return isError(status) ? status : kNoMoreRec;
}

// ---------------------------------------------------------------------------
// Delivering a row.

// Makes an unbound column's per-row arrays hold n rows, from the explicit
// ARD's memory when the application allocated it, else the statement's.
DrvCode growRowArrays(Cmd* cmd, BindRec* rec, i32 n) {
    Desc* ard = cmd->ard;
    CmdPtr** pool = ard->allocType == 2 ? &ard->mem : &cmd->stmtMem;
    void* values = rec->rowValues;
    void* consumed = rec->rowConsumed;
    void* states = rec->rowStates;
    i32 c1 = rec->rowCap, c2 = rec->rowCap, c3 = rec->rowCap;
    DrvCode rc = enlargeExtfetInfo(cmd, &values, &c1, n, sizeof(uintptr_t), pool);
    if (rc == kOk) rc = enlargeExtfetInfo(cmd, &consumed, &c2, n, sizeof(i64), pool);
    if (rc == kOk) rc = enlargeExtfetInfo(cmd, &states, &c3, n, sizeof(u16), pool);
    if (rc != kOk) return rc;
    rec->rowValues = static_cast<uintptr_t*>(values);
    rec->rowConsumed = static_cast<i64*>(consumed);
    rec->rowStates = static_cast<u16*>(states);
    rec->rowCap = std::min({c1, c2, c3});
    return kOk;
}

// The conversion for bound column col: the plan kept for the result, made
// again when the binding's C type changed; *local when no plans can be kept.
const CvtPlan& planFor(Cmd* cmd, i32 col, const BindRec* rec, CvtPlan* local) {
    PrefetchCtl* pfc = cmd->pfc;
    const IrdRec& ird = cmd->ird->irdRecs[col - 1];
    const i16 cType = rec->c.conciseType;
    if (pfc->planCap == 0) {
        void* p = nullptr;
        const i32 n = cmd->ird->count;
        const bool made = execAlloc(cmd, u64(n) * sizeof(FetchPlan), &p) == kOk && p != nullptr;
        pfc->plans = static_cast<FetchPlan*>(p);
        pfc->planCap = made ? n : -1;  // -1: not tried again for this result
    }
    if (col > pfc->planCap) {
        cvtPlan(ird, cType, local);
        return *local;
    }
    FetchPlan& fp = pfc->plans[col - 1];
    if (!fp.ready || fp.cType != cType) {
        cvtPlan(ird, cType, &fp.plan);
        fp.cType = cType;
        fp.ready = 1;
    }
    return fp.plan;
}

void putLength(i64* p, i64 v) {
    std::memcpy(p, &v, sizeof v);  // the application's pointer may be unaligned
}

// Converts the value of bound column col (len bytes of class cls at value)
// into the binding's buffer and its length through the indicator and length
// pointers.  Returns 0, a warning, or an error (recorded): the conversion's,
// or 5378 for NULL without an indicator pointer.
DrvCode convertBound(Cmd* cmd, i32 col, BindRec* rec, i32 index, const CvtEnv& env, const u8* value,
                     u32 len, u8 cls) {
    i64 scratchConsumed = 0;
    u16 scratchState = 0;
    i64* consumed = &scratchConsumed;
    u16* state = &scratchState;
    if (rec->rowCap > 0 && rec->rowValues && rec->rowConsumed && rec->rowStates) {
        const i32 e = index < rec->rowCap ? index : 0;
        rec->rowValues[e] = 0;
        consumed = &rec->rowConsumed[e];
        state = &rec->rowStates[e];
        *consumed = 0;
        *state = 0;
    }
    CvtPlan local;
    const CvtPlan& plan = planFor(cmd, col, rec, &local);
    CvtCall call{&env, value, len, cls, rec->value, rec->c.octetLength, consumed, state, 0, {}};
    const DrvCode rc = fhDataTypeCvt(cmd, plan, call);
    if (isError(rc)) return rc;
    if (rec->indicator != nullptr) {
        putLength(rec->indicator, call.length);
    } else if (call.length == kNullData) {
        return API_ERR(cmd, kIndicatorNotSupplied, u32(col));
    }
    if (rec->lengthPtr != nullptr && rec->lengthPtr != rec->indicator && call.length >= 0) {
        putLength(rec->lengthPtr, call.length);
    }
    return rc;
}

// Delivers the next row of the buffer (there is one) into rowset entry index:
// bound columns converted, unbound ones located.  With the buffer's last row
// comes the deferred code of its block when it is a warning.  Returns 0, a
// warning, or an error (recorded).
DrvCode deliver(Cmd* cmd, i16 fn, i32 index) {
    PrefetchCtl* pfc = cmd->pfc;
    const i32 cur = ++pfc->current;
    const RowLoc loc = pfc->rowDir[cur];
    PfhRowTable row = rowTableAt(pfc->buf, pfc->columns, loc, pfc->dataEnd);
    u8* const base = pfc->buf + loc.base;
    pfc->curTuple = base;
    pfc->curValue = base + 2u * pfc->columns;
    pfc->unread = static_cast<i32>(pfc->dataEnd - std::min(loc.base + row.Span(), pfc->dataEnd));

    DrvCode result = kOk;
    if (cur == pfc->rows - 1) {
        const DrvCode d = cmd->err.deferred;
        if (!isError(d) && d != kNoMoreRec) {
            result = d;
            shiftErrOut(cmd);
        }
    }
    if (fn == kFnExtendedFetch && pfc->oids != nullptr && pfc->rowsetOids != nullptr &&
        index < pfc->rowsetOidCap) {
        std::memcpy(&pfc->rowsetOids[index], pfc->oids + kOidSize * u32(cur), kOidSize);
    }

    const CvtEnv env = cvtEnvOf(cmd);
    const i32 count = cmd->ird->count;
    const i32 rowsetRows = std::max(pfc->rowsetSize, index + 1);
    for (i32 col = 1; col <= count; col++) {
        BindRec* rec = bindRecAt(cmd->ard, col);
        if (rec == nullptr) {
            if (const DrvCode rc = enlargeBindtbl(cmd, u16(col - 1)); isError(rc)) return rc;
            if ((rec = bindRecAt(cmd->ard, col)) == nullptr) continue;
        }
        PfhValue value{};
        if (!row.Value(u32(col), &value)) return blockFault(cmd, __LINE__, u32(col), u32(cur));
        if (rec->bound != 1) {
            if (rec->rowCap < rowsetRows || rec->rowValues == nullptr ||
                rec->rowConsumed == nullptr || rec->rowStates == nullptr) {
                if (const DrvCode rc = growRowArrays(cmd, rec, rowsetRows); rc != kOk) return rc;
            }
            rec->rowValues[index] = reinterpret_cast<uintptr_t>(value.bytes);
            rec->rowConsumed[index] = 0;
            rec->rowStates[index] = 1;
            continue;
        }
        const DrvCode rc =
            convertBound(cmd, col, rec, index, env, value.bytes, value.len, value.cls);
        if (isError(rc)) return rc;
        result = std::max(result, rc);
    }
    if (index >= pfc->rowPtrCap) {
        void* p = pfc->rowPtrs;
        const DrvCode rc =
            enlargeExtfetInfo(cmd, &p, &pfc->rowPtrCap, rowsetRows, sizeof(u8*), &cmd->execMem);
        if (rc != kOk) return rc;
        pfc->rowPtrs = static_cast<u8**>(p);
    }
    pfc->rowPtrs[index] = pfc->buf + loc.table;
    return result;
}

// ---------------------------------------------------------------------------
// Rowsets.

// The rows of a rowset: the ARD's array size, at least 1.  0, or 5001
// (recorded) for a size no buffer can hold.
DrvCode rowsetSizeOf(Cmd* cmd, i32* n) {
    const u64 size = cmd->ard->arraySize;
    *n = 1;
    if (size > u64(kMaxRowset)) return API_ERR(cmd, kOutOfMemory, u32(size >> 32), u32(size));
    if (size > 0) *n = static_cast<i32>(size);
    return kOk;
}

// Gets the control block ready for a rowset of n rows: the rowset size, the
// application's status array, the driver's status array (n entries, all 3),
// the row pointer array (all null) and, when oids is set and the block carries
// row OIDs, the rowset's OID array.  0 or a heap code (recorded).
DrvCode prepareRowset(Cmd* cmd, i32 n, u16* statusOut, bool oids) {
    PrefetchCtl* pfc = cmd->pfc;
    pfc->rowsetSize = n;
    pfc->statusOut = statusOut;
    void* p = pfc->status;
    DrvCode rc = enlargeExtfetInfo(cmd, &p, &pfc->statusCap, n, sizeof(u16), &cmd->execMem);
    if (rc != kOk) return rc;
    pfc->status = static_cast<u16*>(p);
    std::fill_n(pfc->status, n, kRowNone);
    p = pfc->rowPtrs;
    rc = enlargeExtfetInfo(cmd, &p, &pfc->rowPtrCap, n, sizeof(u8*), &cmd->execMem);
    if (rc != kOk) return rc;
    pfc->rowPtrs = static_cast<u8**>(p);
    clearRowPtrs(pfc);
    if (oids && PfhHasOids(pfc->kind)) {
        p = pfc->rowsetOids;
        rc = enlargeExtfetInfo(cmd, &p, &pfc->rowsetOidCap, n, sizeof(OID), &cmd->execMem);
        if (rc != kOk) return rc;
        pfc->rowsetOids = static_cast<OID*>(p);
    }
    return kOk;
}

// Tops the buffer up for a rowset of n rows that starts after the current
// row: while fewer than n such rows are held and the server may have more,
// asks for the next block keeping them.  Returns 0 (rows held, or none to
// come), or a failure of a fetch: a heap code, 41 or the status when no row
// at all is held or came, 10000 and above after their effects.
DrvCode topUp(Cmd* cmd, i16 fn, i32 n) {
    for (;;) {
        const PrefetchCtl* pfc = cmd->pfc;
        const i32 from = pfc->current + 1;
        if (pfc->rows - from >= n || endOfData(cmd->err.deferred)) return kOk;
        i32 added = 0;
        const DrvCode rc = refill(cmd, fn, kDirNext, 0, from, nullptr, &added);
        if (rc != kOk) return finish(cmd, rc);
        if (added == 0) return kOk;
    }
}

// The end of a rowset whose rows are kept in the buffer, reached within it:
// the deferred error, or 41.
DrvCode endOfKept(Cmd* cmd) {
    const DrvCode d = cmd->err.deferred;
    shiftErrOut(cmd);
    return isError(d) ? d : kNoMoreRec;
}

// Rowset row index (1 and on): the next row of the buffer.  When the rowset
// keeps its rows, a buffer used up ends it rather than being refilled under
// the rows delivered.
DrvCode nextRow(Cmd* cmd, i16 fn, i32 index, bool keep) {
    if (keep && cmd->pfc != nullptr && NumTupBuffer(cmd) == 0) return endOfKept(cmd);
    return FetchTuple(cmd, fn, kDirNext, 0, index, nullptr);
}

// What a row's result means for the rowset.
enum class Step { kGoOn, kEnd, kReturn };

// The rowset's running account.
struct Rowset {
    i32 fetched = 0;     // rows delivered
    DrvCode code = kOk;  // the largest warning or the error
    bool ended = false;  // 41 ended it
};

// Accounts row index's result r: its status, the count and the code.
Step takeRow(Cmd* cmd, i32 index, DrvCode r, Rowset* rs) {
    u16* status = cmd->pfc != nullptr ? cmd->pfc->status : nullptr;
    if (r == kNoMoreRec) {
        rs->ended = true;
        return Step::kEnd;
    }
    if (r <= 98) {
        if (status != nullptr) status[index] = kRowFetched;
        rs->fetched++;
        rs->code = std::max(rs->code, r);
        return Step::kGoOn;
    }
    if (isStatementError(r)) {
        if (status != nullptr) status[index] = kRowFailed;
        rs->code = r;
        return Step::kEnd;
    }
    return Step::kReturn;
}

// Rows 1..n-1 of a rowset whose first row was delivered.  Returns kReturn
// with *r the result to return at once, else the rowset is complete.
Step restOfRowset(Cmd* cmd, i16 fn, i32 n, bool keep, Rowset* rs, DrvCode* r) {
    for (i32 i = 1; i < n; i++) {
        AdjustBindVaddr(cmd, 1);  // mode 1 cannot fail
        *r = nextRow(cmd, fn, i, keep);
        const Step s = takeRow(cmd, i, *r, rs);
        if (s != Step::kGoOn) return s;
    }
    return Step::kEnd;
}

// A fetch whose rowset ended the result: the transaction is committed under
// autocommit, else the result's fetch memory released.  Returns code, raised
// by a larger code of either.
DrvCode closeResult(Cmd* cmd, DrvCode code) {
    Dcb* dcb = cmd->dcb;
    if (dcb->autocommit == 1) {
        const DrvCode rc = apiEndTran(dcb, kTranCommit);
        return rc > code ? rc : code;
    }
    if (cmd->execMem != nullptr) {
        const DrvCode rc = utTrncMem(dcb->heap, kHeapCommand, cmd->execMem);
        if (rc != kOk && rc != kHeapNoMark && rc > code) code = API_ERR(cmd, rc);
    }
    cmd->pfc = nullptr;
    std::memset(cmd->daeHdr, 0, sizeof cmd->daeHdr);
    cmd->daeEntries = nullptr;
    cmd->prmSets = nullptr;
    return code;
}

// The end of a rowset: the rows fetched kept and reported, the statuses
// copied out, the result ended on a row error.  41 after at least one row
// returns the other codes.
DrvCode endRowset(Cmd* cmd, const Rowset& rs, u64* rowsOut, u16* statusOut) {
    PrefetchCtl* pfc = cmd->pfc;
    pfc->rowsFetched = rs.fetched;
    if (rowsOut != nullptr) *rowsOut = u64(rs.fetched);
    if (statusOut != nullptr && pfc->status != nullptr && pfc->statusCap >= pfc->rowsetSize) {
        std::copy_n(pfc->status, pfc->rowsetSize, statusOut);
    }
    DrvCode code = rs.code;
    if (isStatementError(code)) code = closeResult(cmd, code);
    if (code == kOk && rs.ended && rs.fetched == 0) code = kNoMoreRec;
    return code;
}

// Direction 32 ends a scrolling fetch before the first row: 0 becomes 41.
DrvCode beforeFirst(Cmd* cmd) {
    const DrvCode r = FetchTuple(cmd, kFnExtendedFetch, kDirBeforeFirst, 0, 0, nullptr);
    return r == kOk ? kNoMoreRec : r;
}

// A relative move by d rows from the server's position.  A move that lands
// at least n rows before the start goes before the first row; one that lands
// fewer before it starts at the first row.
DrvCode relativeMove(Cmd* cmd, i64 d, i32 n) {
    i32 row = 0;
    const DrvCode r = FetchTuple(cmd, kFnExtendedFetch, kDirRelative, clamp32(d), 0, &row);
    if (affectsConnection(r)) return r;
    const i64 before = -i64{row};
    if (before >= n) return beforeFirst(cmd);
    if (before > 0) return FetchTuple(cmd, kFnExtendedFetch, kDirFirst, 0, 0, nullptr);
    return r;
}

// The first row of a scrolling rowset by orientation, into entry 0.  When the
// rowset keeps its rows, the buffer is topped up to hold it: for next before
// the first row is taken, for the others after it, the row then kept and
// delivered again.
DrvCode firstRow(Cmd* cmd, u16 orientation, i32 offset, i32 n, bool keep) {
    constexpr i16 f = kFnExtendedFetch;
    DrvCode r = kOk;
    switch (orientation) {
        case kOriNext:
            if (keep) {
                if (const DrvCode rc = topUp(cmd, f, n); rc != kOk) return rc;
            }
            return FetchTuple(cmd, f, kDirNext, 0, 0, nullptr);
        case kOriFirst:
            r = FetchTuple(cmd, f, kDirFirst, 0, 0, nullptr);
            break;
        case kOriLast:
            r = FetchTuple(cmd, f, kDirLast, -n, 0, nullptr);
            break;
        case kOriPrior:
            r = relativeMove(cmd, -(i64{cmd->pfc->rowsFetched} + NumTupBuffer(cmd) + n), n);
            break;
        case kOriAbsolute:
            if (offset == 0) return beforeFirst(cmd);
            if (offset > 0) {
                r = FetchTuple(cmd, f, kDirAbsolute, offset, 0, nullptr);
                break;
            }
            // From the end: a position step whose no-row answer is passed over.
            r = FetchTuple(cmd, f, kDirLast, 0, 0, nullptr);
            if (isError(r) && r != kNoMoreRec) return r;
            r = relativeMove(cmd, offset, n);
            break;
        case kOriRelative: {
            if (const i32 m = NumTupBuffer(cmd); m > 0) {
                r = FetchTuple(cmd, f, kDirBackUnread, -m, 0, nullptr);
                if (affectsConnection(r)) return r;
                if (r == kNoMoreRec && offset < 1) return r;
            }
            const i64 d = i64{offset} - cmd->pfc->rowsFetched;
            r = d < 0 ? relativeMove(cmd, d, n)
                      : FetchTuple(cmd, f, kDirRelative, clamp32(d), 0, nullptr);
            break;
        }
        default:
            return API_ERR(cmd, kInvFetchType, orientation);
    }
    if (!keep || r > 98 || r == kNoMoreRec) return r;
    PrefetchCtl* pfc = cmd->pfc;
    if (pfc->rows - pfc->current >= n || endOfData(cmd->err.deferred)) return r;
    pfc->current--;  // the first row is kept with the rest and delivered again
    if (const DrvCode rc = topUp(cmd, f, n); rc != kOk) return rc;
    const DrvCode again = FetchTuple(cmd, f, kDirNext, 0, 0, nullptr);
    return again <= 98 && again != kNoMoreRec ? std::max(r, again) : again;
}

// Fetches the rowset into the control block's arrays.  rowsOut and statusOut
// as for ExtendedFetch.  scroll: ExtendedFetch by orientation and offset,
// else ForwardFetch.
DrvCode fetchRowset(Cmd* cmd, bool scroll, u16 orientation, i32 offset, u64* rowsOut,
                    u16* statusOut) {
    if (cmd->pfc == nullptr) {
        if (rowsOut != nullptr) *rowsOut = 0;
        return noRows(cmd);
    }
    const i16 fn = scroll ? kFnExtendedFetch : kFnFetch;
    i32 n = 1;
    Rowset rs;
    DrvCode rc = rowsetSizeOf(cmd, &n);
    if (rc == kOk) rc = prepareRowset(cmd, n, statusOut, scroll);
    if (rc == kOk) rc = AdjustBindVaddr(cmd, 0);
    if (rc == kOk && orientation == kOriBookmark) rc = API_ERR(cmd, kDrvNotCapable, orientation);
    if (rc != kOk) {
        rs.code = rc;
        return endRowset(cmd, rs, rowsOut, statusOut);
    }
    const bool keep = n > 1 && ChkUnbind(cmd);
    DrvCode r = kOk;
    if (scroll) {
        r = firstRow(cmd, orientation, offset, n, keep);
    } else {
        r = keep ? topUp(cmd, fn, n) : kOk;
        if (r == kOk) r = FetchTuple(cmd, fn, kDirNext, 0, 0, nullptr);
    }
    Step s = takeRow(cmd, 0, r, &rs);
    if (s == Step::kGoOn) s = restOfRowset(cmd, fn, n, keep, &rs, &r);
    if (s == Step::kReturn) return r;
    return endRowset(cmd, rs, rowsOut, statusOut);
}

// The end of every fetch entry: NextState, the rowset's current row 1, and
// for a result up to 99 cursor-open flag `flag`.
DrvCode afterFetch(Cmd* cmd, i16 fn, DrvCode rc, int flag) {
    NextState(cmd, fn, static_cast<i16>(rc));
    if (cmd->pfc != nullptr) cmd->pfc->currentRow = 1;
    if (!isError(rc)) cmd->cursorOpen[flag] = 1;
    return rc;
}

}  // namespace

// ---------------------------------------------------------------------------

DrvCode FetchTuple(Cmd* cmd, i16 fn, u16 direction, i32 offset, i32 index, i32* rowNumber) {
    PrefetchCtl* pfc = cmd->pfc;
    if (pfc == nullptr) return finish(cmd, noRows(cmd));
    if (const DrvCode rc = takeFirstBlock(cmd); rc != kOk) return finish(cmd, rc);
    if (direction != kDirNext || pfc->current + 1 >= pfc->rows) {
        const DrvCode d = cmd->err.deferred;
        if (direction == kDirNext && (isError(d) || (fn == kFnFetch && d == kNoMoreRec))) {
            shiftErrOut(cmd);
            return finish(cmd, d);
        }
        i32 added = 0;
        const DrvCode rc = refill(cmd, fn, direction, offset, pfc->rows, rowNumber, &added);
        if (rc != kOk || pfc->current + 1 >= pfc->rows) return finish(cmd, rc);
    }
    return finish(cmd, deliver(cmd, fn, index));
}

DrvCode AdjustBindVaddr(Cmd* cmd, i16 mode) {
    Desc* ard = cmd->ard;
    i64 offset = 0;
    if (mode == 0 && ard->bindOffset != nullptr) {
        std::memcpy(&offset, ard->bindOffset, sizeof offset);
        if (offset < 0) return API_ERR(cmd, kInvBindOffsetVal, u32(offset >> 32), u32(offset));
    }
    const i64 rowSize = static_cast<i64>(ard->bindType);
    const i32 count = cmd->ird->count;
    for (i32 col = 1; col <= count; col++) {
        BindRec* rec = bindRecAt(ard, col);
        if (rec == nullptr || rec->bound != 1) continue;
        if (mode == 0) {
            rec->value = shifted(rec->savedValue, offset);
            rec->indicator = shifted(rec->savedIndicator, offset);
            rec->lengthPtr = shifted(rec->savedLength, offset);
        } else if (rowSize != 0) {
            rec->value = shifted(rec->value, rowSize);
            rec->indicator = shifted(rec->indicator, rowSize);
            rec->lengthPtr = shifted(rec->lengthPtr, rowSize);
        } else {
            rec->value = shifted(rec->value, rec->c.length);
            rec->indicator = shifted(rec->indicator, i64{sizeof(i64)});
            rec->lengthPtr = shifted(rec->lengthPtr, i64{sizeof(i64)});
        }
    }
    return kOk;
}

int ChkUnbind(Cmd* cmd) {
    const i32 count = cmd->ird->count;
    for (i32 col = 1; col <= count; col++) {
        const BindRec* rec = bindRecAt(cmd->ard, col);
        if (rec == nullptr || rec->bound != 1) return 1;
    }
    return 0;
}

i32 NumTupBuffer(const Cmd* cmd) {
    const PrefetchCtl* pfc = cmd->pfc;
    if (pfc == nullptr || pfc->rows == 0) return 0;
    return std::max(pfc->rows - pfc->current - 1, 0);
}

DrvCode enlargeExtfetInfo(Cmd* cmd, void** array, i32* cap, i32 n, u16 size, CmdPtr** pool) {
    if (n <= *cap && *array != nullptr) return kOk;
    const i64 want = (i64{n} + 63) / 64 * 64;
    const u64 bytes = u64(want) * size;
    void* p = nullptr;
    const DrvCode rc = bytes > std::numeric_limits<u32>::max()
                           ? kOutOfMemory
                           : utAllocMem(cmd->dcb->heap, kHeapCommand, u32(bytes), &p, pool);
    if (rc != kOk) return API_ERR(cmd, rc, u32(want), size);
    *array = p;
    *cap = static_cast<i32>(want);
    return kOk;
}

DrvCode FetchV2(Cmd* cmd) {
    if (PrefetchCtl* pfc = cmd->pfc) {
        pfc->rowsetSize = 1;
        clearRowPtrs(pfc);
    }
    DrvCode r = AdjustBindVaddr(cmd, 0);
    if (r == kOk) r = FetchTuple(cmd, kFnFetch, kDirNext, 0, 0, nullptr);
    if (losesConnection(r)) return r;
    if (r == kNoMoreRec || isStatementError(r)) r = closeResult(cmd, r);
    return r;
}

DrvCode ForwardFetch(Cmd* cmd) {
    return fetchRowset(cmd, false, kOriNext, 0, cmd->ird->rowsProcessed, cmd->ird->arrayStatus);
}

DrvCode ExtendedFetch(Cmd* cmd, u16 orientation, i32 offset, u64* rowCount, u16* status) {
    return fetchRowset(cmd, true, orientation, offset, rowCount, status);
}

DrvCode apiFetch(Cmd* cmd) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckStmtState(cmd, kFnFetch);
    if (rc != kOk) return rc;
    if (!odbc3(cmd)) {
        rc = FetchV2(cmd);
    } else if (cmd->scrollable == 0) {
        rc = ForwardFetch(cmd);
    } else {
        rc = ExtendedFetch(cmd, kOriNext, 0, cmd->ird->rowsProcessed, cmd->ird->arrayStatus);
    }
    return afterFetch(cmd, kFnFetch, rc, 1);
}

DrvCode apiFetchScroll(Cmd* cmd, u16 orientation, i64 offset) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    if (!validOrientation(orientation)) return API_ERR(cmd, kInvFetchType, orientation);
    DrvCode rc = CheckStmtState(cmd, kFnFetchScroll);
    if (rc != kOk) return rc;
    if (cmd->scrollable == 0) {
        rc = orientation == kOriNext ? ForwardFetch(cmd) : API_ERR(cmd, kInvFetchType, orientation);
    } else {
        rc = ExtendedFetch(cmd, orientation, clamp32(offset), cmd->ird->rowsProcessed,
                           cmd->ird->arrayStatus);
    }
    return afterFetch(cmd, kFnFetchScroll, rc, 1);
}

DrvCode apiExtendedFetch(Cmd* cmd, u16 orientation, i64 offset, u64* rowCount, u16* rowStatus) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    if (!validOrientation(orientation)) return API_ERR(cmd, kInvArgVal, orientation);
    DrvCode rc = CheckState(cmd, kFnExtendedFetch);
    if (rc != kOk) return rc;
    rc = ExtendedFetch(cmd, orientation, clamp32(offset), rowCount, rowStatus);
    return afterFetch(cmd, kFnExtendedFetch, rc, 2);
}

}  // namespace qv
