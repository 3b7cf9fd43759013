// apipfc.cpp - the prefetch control block and the first row block of an
// execute reply (see apipfc.h).
#include "apipfc.h"

#include <algorithm>
#include <cstring>

#include "apierr.h"
#include "netio.h"

namespace qv {

namespace {

constexpr const char* kOrigin = "cli/api/apipfc";

// Allocates size bytes in the statement's execution memory.
DrvCode execAlloc(Cmd* cmd, u32 size, void** out) {
    return utAllocMem(cmd->dcb->heap, kHeapCommand, size, out, &cmd->execMem);
}

// Records a heap failure of allocPfhBuf and discards the waiting block.
DrvCode allocFailed(Cmd* cmd, DrvCode rc, u32 line, u32 size, u32 length) {
    _apiErr(cmd, rc, line, kOrigin, size, length);
    midClear(cmd->dcb->net, length);
    return rc;
}

}  // namespace

void replyFault(Dcb* dcb, int line, u32 a, u32 b) {
    throw NetFailure{midFail(dcb->net, kNetInvRb, kOrigin, line, a, b)};
}

void checkBlockLen(Dcb* dcb, u32 len) {
    if (len > kNetMaxMessage) replyFault(dcb, __LINE__, len, kNetMaxMessage);
}

DrvCode allocPfhBuf(Cmd* cmd, u32 length) {
    checkBlockLen(cmd->dcb, length);
    void* p = nullptr;
    DrvCode rc = execAlloc(cmd, sizeof(PrefetchCtl), &p);
    if (rc != kOk) return allocFailed(cmd, rc, __LINE__, sizeof(PrefetchCtl), length);
    auto* pfc = static_cast<PrefetchCtl*>(p);
    pfc->current = -1;
    pfc->currentRow = 1;
    pfc->rowPtrCap = 1;
    // The row pointer array goes with the control block: the fetch regrows it
    // in the execution memory as well.
    rc = execAlloc(cmd, sizeof(u8*), &p);
    if (rc != kOk) return allocFailed(cmd, rc, __LINE__, sizeof(u8*), length);
    pfc->rowPtrs = static_cast<u8**>(p);
    const u64 size =
        std::max<u64>(kPfhBufSize, (u64{length} + kPfhBufSize - 1) / kPfhBufSize * kPfhBufSize);
    rc = execAlloc(cmd, static_cast<u32>(size), &p);
    if (rc != kOk) return allocFailed(cmd, rc, __LINE__, static_cast<u32>(size), length);
    pfc->buf = static_cast<u8*>(p);
    pfc->bufSize = static_cast<i32>(size);
    cmd->pfc = pfc;
    return kOk;
}

void recvPfhInfo(Cmd* cmd, u32 length) {
    Dcb* dcb = cmd->dcb;
    NetCtx* net = dcb->net;
    PrefetchCtl* pfc = cmd->pfc;
    if (length < kPfhHeadSize || length > static_cast<u32>(pfc->bufSize)) {
        replyFault(dcb, __LINE__, length, static_cast<u32>(pfc->bufSize));
    }
    u8* buf = pfc->buf;
    midRecv(net, buf, utCvtPFH_HDR, kPfhHeadSize);
    PfhHead head{};
    DecodePfhHead(buf, kPfhHeadSize, &head);
    pfc->kind = head.kind;
    pfc->columns = head.columns;
    pfc->rows = head.rows;
    const u64 oidBytes = PfhHasOids(head.kind) ? u64{kOidSize} * head.rows : 0;
    if (kPfhHeadSize + oidBytes > length) replyFault(dcb, __LINE__, head.rows, length);
    u8* oids = buf + kPfhHeadSize;
    if (oidBytes > 0) {
        midRecv(net, oids, utCvtPFH_OID, static_cast<u32>(oidBytes));
        pfc->oids = oids;
    }
    const u32 rest = length - kPfhHeadSize - static_cast<u32>(oidBytes);
    if (!PfhHasRows(head.kind)) {
        midClear(net, rest);  // nothing of such a block follows its OIDs
        return;
    }
    u8* data = oids + oidBytes;
    if (rest < kPfhHeadSize) replyFault(dcb, __LINE__, rest, length);
    midRecv(net, data, utCvtPFH_DATA, rest);
    if (CheckPfhData(data, rest) != kOk || std::memcmp(data, buf, kPfhHeadSize) != 0) {
        replyFault(dcb, __LINE__, head.kind, rest);
    }
    pfc->curTuple = data + kPfhHeadSize;
    pfc->curValue = pfc->curTuple + 2 * head.columns;
    pfc->unread = static_cast<i32>(rest - kPfhHeadSize);
}

}  // namespace qv
