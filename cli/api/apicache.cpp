// apicache.cpp - the command cache: a connection's one slot in which a
// dropped statement waits, with its server statement, description and
// execution memory alive, for a statement that prepares the same text (see
// apiexec.h).
//
// Cache states of a statement block: 0 ordinary; 2 parked (in the slot, or
// held by a taker); 1 a taker, which uses a held statement's server statement
// and descriptors and is never parked itself: its drop parks the held
// statement again.  A parked statement stays on the ring; the application no
// longer holds it.
#include <algorithm>
#include <cstring>

#include "apialloc.h"
#include "apierr.h"
#include "apiexec.h"

namespace qv {

namespace {

// Drops a statement of the cache for good: its own server statement id back,
// an application tag so that the drop accepts it, cache state 1 so that the
// drop does not park it again.
DrvCode dropParked(Cmd* c) {
    c->cacheState = 1;
    c->srvStmtId = c->ownSrvStmtId;
    c->tag = kTagCmd;
    return apiFreeCmd(c, kFreeDrop);
}

bool keyIs(const Cmd* c, const char* text, u32 len) {
    return std::strlen(c->cacheKey) == len && std::memcmp(c->cacheKey, text, len) == 0;
}

}  // namespace

DrvCode releaseHeld(Cmd* cmd) {
    Cmd* held = cmd->held;
    if (held == nullptr) return kOk;
    cmd->held = nullptr;
    cmd->srvStmtId = cmd->ownSrvStmtId;
    cmd->ird = &cmd->iIrd;
    cmd->ipd = &cmd->iIpd;
    return isCmd(held) ? dropParked(held) : kOk;
}

DrvCode xsrhCmdCache(Cmd* cmd, const char* text, u32 len, u8* hit) {
    *hit = 0;
    if (keyIs(cmd, text, len)) {
        *hit = 1;
        return kOk;
    }
    Dcb* dcb = cmd->dcb;
    Cmd* parked = dcb->cacheSlot->cmd;
    if (parked != nullptr && !keyIs(parked, text, len)) parked = nullptr;
    const DrvCode rc = releaseHeld(cmd);
    if (parked == nullptr || losesConnection(rc)) return rc;
    dcb->cacheSlot->cmd = nullptr;
    cmd->cacheState = 1;
    cmd->ird = parked->ird;
    cmd->ipd = parked->ipd;
    cmd->srvStmtId = parked->srvStmtId;
    cmd->held = parked;
    parked->tag = kTagParked;
    *hit = 1;
    return rc;
}

DrvCode xputCmdCache(Cmd* cmd, const char* key, int keyLen, int* parked) {
    *parked = 0;
    if (key != cmd->cacheKey) {
        const size_t n = keyLen > 0 ? std::min<size_t>(keyLen, kCacheKeyMax) : 0;
        std::memcpy(cmd->cacheKey, key, n);
        cmd->cacheKey[n] = '\0';
    }
    Dcb* dcb = cmd->dcb;
    CacheSlot* slot = dcb->cacheSlot;
    DrvCode rc = kOk;
    if (dcb->parked == 0) {
        dcb->parked = 1;
    } else if (Cmd* old = slot->cmd; old != nullptr && old != cmd) {
        slot->cmd = nullptr;
        rc = dropParked(old);
    }
    if (cmd->daeEntries != nullptr || cmd->positioned) {
        slot->cmd = nullptr;
        return rc;
    }
    cmd->cacheSlotIdx = 0;
    slot->cmd = cmd;
    cmd->cacheState = 2;
    *parked = 1;
    return rc;
}

DrvCode xclearCmdCache(Dcb* dcb) {
    if (dcb->cacheSlot != nullptr) dcb->cacheSlot->cmd = nullptr;
    return kOk;
}

}  // namespace qv
