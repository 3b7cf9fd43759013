// utheap.cpp - per-connection memory pools (see utheap.h).
#include "utheap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "utreg.h"

namespace qv {
namespace {

// Offset of a block's data area: the first 8-byte boundary after the header.
constexpr u32 kBlockData = (sizeof(HeapBlock) + 7) & ~u32{7};

// Largest request served; beyond it the rounding and the block size would
// leave 32 bits.
constexpr u32 kMaxRequest = 0xFFFFFF00u;

// Frees one chain of blocks, forgetting the handles that lived in them.
void freeChain(HeapBlock* b) {
    while (b != nullptr) {
        // The link and the size live in the block's own header, so both must be read before
        // std::free releases it.
        HeapBlock* next = b->next;
        regForgetRange(b, b->total);
        std::free(b);
        b = next;
    }
}

// The chain head and mark of the pool of a level (1 to 3); false for another
// level or a level 3 without command pointer.
bool poolOf(Heap* heap, u16 level, CmdPtr* cmd, HeapBlock**& newest, uintptr_t*& mark) {
    switch (level) {
        case kHeapSession:
            newest = &heap->sessNewest;
            mark = &heap->sessMark;
            return true;
        case kHeapTransaction:
            newest = &heap->transNewest;
            mark = &heap->transMark;
            return true;
        case kHeapCommand:
            if (cmd == nullptr) return false;
            newest = &cmd->newest;
            mark = &cmd->mark;
            return true;
        default:
            return false;
    }
}

// Gives each slot a pointer back to its group, which is how utFreeCmdPtr gets from a bare CmdPtr
// to the count it has to lower.
void initGroup(CmdPtrGroup* g) {
    g->used = 0;
    for (auto& s : g->slots) s = CmdPtr{nullptr, kMarkNone, g, false};
    g->next = nullptr;
}

// Empties one slot: its chain, mark and in-use mark.
void clearSlot(CmdPtr* s) {
    freeChain(s->newest);
    s->newest = nullptr;
    s->mark = kMarkNone;
    s->inUse = false;
}

void freeAllCommands(Heap* heap) {
    CmdPtrGroup* g = &heap->firstGroup;
    while (g != nullptr) {
        CmdPtrGroup* next = g->next;
        g->used = 0;
        for (auto& s : g->slots) clearSlot(&s);
        // The first group is embedded in the Heap record and is no allocation of its own, so it
        // must not reach std::free; it stays as an emptied group without a successor.
        if (g != &heap->firstGroup) {
            regForgetRange(g, sizeof *g);
            std::free(g);
        } else {
            g->next = nullptr;
        }
        g = next;
    }
}

}  // namespace

DrvCode utInitMem(Heap** out) {
    auto* h = static_cast<Heap*>(std::calloc(1, sizeof(Heap)));
    if (h == nullptr) return kOutOfMemory;
    h->tag = kHeapTag;
    // calloc already left both pool chains null and both marks 0, which is kMarkNone; the group
    // still needs the back pointers in its slots.
    initGroup(&h->firstGroup);
    *out = h;
    return kOk;
}

DrvCode utDropMem(Heap* heap) {
    if (heap == nullptr || heap->tag != kHeapTag) return kHeapHeadPtr;
    // The pools must go first, since their chains and the further groups can be reached only
    // through this record.
    utFreeMem(heap, kHeapEverything);
    heap->tag = 0;
    regForgetRange(heap, sizeof *heap);
    std::free(heap);
    return kOk;
}

DrvCode utGetNewCmdPtr(Heap* heap, CmdPtr** out) {
    CmdPtrGroup* last = nullptr;
    for (CmdPtrGroup* g = &heap->firstGroup; g != nullptr; g = g->next) {
        last = g;
        if (g->used >= kCmdPtrsPerGroup) continue;
        for (auto& s : g->slots) {
            if (!s.inUse && s.newest == nullptr) {
                g->used++;
                s.inUse = true;
                s.mark = kMarkNone;
                *out = &s;
                return kOk;
            }
        }
    }
    // No group had a free slot. The loop ran at least once, so last is not null and is the tail to
    // which the new group is linked.
    auto* g = static_cast<CmdPtrGroup*>(std::calloc(1, sizeof(CmdPtrGroup)));
    if (g == nullptr) return kOutOfMemory;
    initGroup(g);
    g->used = 1;
    g->slots[0].inUse = true;
    last->next = g;
    *out = &g->slots[0];
    return kOk;
}

void utFreeCmdPtr(Heap* heap, CmdPtr* cmd) {
    CmdPtrGroup* g = cmd->group;
    // Must come before clearSlot, which resets inUse. Testing inUse keeps a slot that is not
    // handed out from lowering the count of the others.
    if (cmd->inUse && g->used > 0) g->used--;
    clearSlot(cmd);
    if (g->used == 0 && g != &heap->firstGroup) {
        // Groups are linked forwards only, so the predecessor has to be searched from the first
        // group before g can be unlinked.
        CmdPtrGroup* prev = &heap->firstGroup;
        while (prev != nullptr && prev->next != g) prev = prev->next;
        if (prev != nullptr) {
            prev->next = g->next;
            regForgetRange(g, sizeof *g);
            std::free(g);
        }
    }
}

DrvCode utAllocMem(Heap* heap, u16 level, u32 size, void** data, CmdPtr** cmd) {
    if (level < kHeapSession || level > kHeapCommand) return kHeapNoLvl;
    CmdPtr* slot = nullptr;
    if (level == kHeapCommand) {
        if (cmd == nullptr) return kHeapNoCmdptr;
        // The slot is taken before the size is looked at, so a level 3 request of size 0 with a
        // null *cmd still leaves the caller holding a command pointer.
        if (*cmd == nullptr) {
            DrvCode rc = utGetNewCmdPtr(heap, cmd);
            if (rc != kOk) return rc;
        }
        slot = *cmd;
    }
    if (size == 0) {
        *data = nullptr;
        return kOk;
    }
    if (size > kMaxRequest) return kOutOfMemory;
    HeapBlock** newest = nullptr;
    uintptr_t* mark = nullptr;
    poolOf(heap, level, slot, newest, mark);

    // Rounds up to a multiple of 8: 1 and 8 give 8, 9 gives 16. Size 0 would wrap around in the
    // subtraction, which is why it has returned above.
    const u32 rounded = ((size - 1) & ~u32{7}) + 8;
    HeapBlock* found = nullptr;
    // The search covers only blocks newer than the mark. Space left in the mark block or older
    // ones is not used while the mark is set, because utTrncMem keeps those blocks and could not
    // take back what was handed out from them. If the newest block is the mark itself, or the pool
    // is empty without a mark, there is nothing to search.
    if (reinterpret_cast<uintptr_t>(*newest) != *mark) {
        for (HeapBlock* b = *newest; b != nullptr; b = b->next) {
            if (reinterpret_cast<uintptr_t>(b) == *mark) break;
            if (b->free >= rounded) {
                found = b;
                break;
            }
        }
    }
    if (found == nullptr) {
        // With a 16-byte header, a rounded size of 4072 gets an ordinary block with 4080 bytes
        // free. 4080 is above the limit of 4076 and gets a block of 4100 bytes, of which 4 stay
        // unused after the request.
        const u32 total = rounded <= kHeapBlockSize - 20 ? kHeapBlockSize : rounded + 20;
        auto* b = static_cast<HeapBlock*>(std::calloc(1, total));
        if (b == nullptr) return kOutOfMemory;
        b->total = total;
        b->free = total - kBlockData;
        // New blocks go to the head, oversized ones too. Marks depend on this newest-first order.
        b->next = *newest;
        *newest = b;
        found = b;
    }
    *data = reinterpret_cast<u8*>(found) + found->total - found->free;
    // Lowered only after the address was computed from it. In a fresh 4096-byte block with 4080
    // free, a 24-byte request starts at offset 16 and the next one at offset 40.
    found->free -= rounded;
    return kOk;
}

DrvCode utFreeMem(Heap* heap, u16 level, CmdPtr** cmd) {
    switch (level) {
        case kHeapSession:
            freeChain(heap->sessNewest);
            heap->sessNewest = nullptr;
            heap->sessMark = kMarkNone;
            return kOk;
        case kHeapTransaction:
            freeChain(heap->transNewest);
            heap->transNewest = nullptr;
            heap->transMark = kMarkNone;
            return kOk;
        case kHeapCommand:
            if (cmd != nullptr && *cmd != nullptr) {
                utFreeCmdPtr(heap, *cmd);
                *cmd = nullptr;
            }
            return kOk;
        case kHeapAllCommands:
            freeAllCommands(heap);
            return kOk;
        case kHeapEverything:
            utFreeMem(heap, kHeapSession);
            utFreeMem(heap, kHeapTransaction);
            freeAllCommands(heap);
            return kOk;
        default:
            return kHeapNoLvl;
    }
}

// Records a position without touching any block. A pool has one mark, so a second call replaces
// the first and marks do not nest.
DrvCode utMarkMem(Heap* heap, u16 level, CmdPtr* cmd) {
    HeapBlock** newest;
    uintptr_t* mark;
    if (!poolOf(heap, level, cmd, newest, mark)) {
        return level == kHeapCommand ? kHeapNoCmdptr : kHeapNoLvl;
    }
    *mark = *newest == nullptr ? kMarkEmpty : reinterpret_cast<uintptr_t>(*newest);
    return kOk;
}

DrvCode utTrncMem(Heap* heap, u16 level, CmdPtr* cmd) {
    HeapBlock** newest;
    uintptr_t* markp;
    if (!poolOf(heap, level, cmd, newest, markp)) {
        return level == kHeapCommand ? kHeapNoCmdptr : kHeapNoLvl;
    }
    const uintptr_t mark = *markp;
    *markp = kMarkNone;
    if (mark == kMarkNone) return kHeapNoMark;
    if (mark == kMarkEmpty) {
        freeChain(*newest);
        *newest = nullptr;
        return kOk;
    }
    HeapBlock* b = *newest;
    // Whatever stands before the mark block in the chain is newer than it. With the chain C, B, A
    // and the mark on A, C and B are freed and A becomes the head again, its remaining space open
    // to utAllocMem once more.
    while (b != nullptr && reinterpret_cast<uintptr_t>(b) != mark) {
        HeapBlock* next = b->next;
        regForgetRange(b, b->total);
        std::free(b);
        b = next;
    }
    *newest = b;  // the mark block, or null when it was not in the chain
    return kOk;
}

DrvCode utMeal(u32 size, void** out) {
    void* p = std::malloc(size);
    if (p == nullptr) p = std::malloc(size);
    *out = p;
    return p == nullptr ? kOutOfMem : kOk;
}

void _utFree(void* p) {
    std::free(p);
}

// Compares slot addresses only and does not read through cmd or test inUse, so a slot that is not
// handed out is found as well. *index is left unset when nothing matches.
int utSrchCmd(Heap* heap, const CmdPtr* cmd, CmdPtrGroup** group, int* index) {
    CmdPtrGroup* g = &heap->firstGroup;
    for (;;) {
        for (int i = 0; i < kCmdPtrsPerGroup; i++) {
            if (&g->slots[i] == cmd) {
                *group = g;
                *index = i;
                return 1;
            }
        }
        // Leaves before stepping on, so that g still names the last group for the result below.
        if (g->next == nullptr) break;
        g = g->next;
    }
    *group = g;
    return 0;
}

}  // namespace qv
