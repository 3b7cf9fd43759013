// utheap.h - per-connection memory pools.
//
// A heap holds the session pool (level 1), the transaction pool (level 2) and
// any number of command pointers (level 3), each a pool of its own.  Pools grow
// in zero-filled blocks of 4096 bytes (a request that does not fit an empty
// block gets a block of its own) and are released whole, back to a mark, or
// with the heap.  Nothing is ever freed piece by piece, so allocations carry no
// headers and every allocation starts out all zero and 8-byte aligned.
//
// Released blocks are reported to the handle registry (utreg.h), so that a
// handle block that lived in a released pool is no longer taken as live.
#pragma once

#include "utbase.h"

namespace qv {

inline constexpr u32 kHeapTag = 0x48454150;  // "PAEH" in memory
inline constexpr u32 kHeapBlockSize = 4096;  // size of an ordinary block
inline constexpr int kCmdPtrsPerGroup = 8;   // command pointers per group

// Heap levels.
enum : u16 {
    kHeapSession = 1,      // the session pool
    kHeapTransaction = 2,  // the transaction pool
    kHeapCommand = 3,      // one command pointer
    kHeapAllCommands = 4,  // every command pointer (release only)
    kHeapEverything = 5,   // every pool (release only)
};

// Mark values.  Marks are pointer-sized: any other value is the address of the
// pool's newest block when the mark was set.
inline constexpr uintptr_t kMarkNone = 0;               // no mark set
inline constexpr uintptr_t kMarkEmpty = ~uintptr_t{0};  // pool was empty when marked

struct HeapBlock {
    HeapBlock* next;  // next older block of the same pool; null for the oldest
    u32 total;        // size of the block in bytes as allocated
    u32 free;         // bytes not yet handed out at the end of the block
    // data follows at the first 8-byte boundary after the header
};

struct CmdPtrGroup;

// One pool handed to a caller (a statement, a descriptor, an execution).
struct CmdPtr {
    HeapBlock* newest;   // head of the chain, newest first; null when empty
    uintptr_t mark;      // kMarkNone, kMarkEmpty or a block address
    CmdPtrGroup* group;  // the group holding this slot
    bool inUse;          // slot handed out (an empty chain does not make it free)
};

struct CmdPtrGroup {
    u32 used;                        // slots handed out (0..8)
    CmdPtr slots[kCmdPtrsPerGroup];  // the command pointers
    CmdPtrGroup* next;               // next group; null at the end
};

struct Heap {
    u32 tag;                 // kHeapTag while alive
    HeapBlock* sessNewest;   // session pool chain
    uintptr_t sessMark;      // session pool mark
    HeapBlock* transNewest;  // transaction pool chain
    uintptr_t transMark;     // transaction pool mark
    CmdPtrGroup firstGroup;  // first group of command pointers, never freed before the heap
};

// Makes an empty heap in *out.  5001 when the process heap refuses the record.
DrvCode utInitMem(Heap** out);

// Frees every pool and the heap record.  18036 (nothing freed) when the tag is
// not kHeapTag.
DrvCode utDropMem(Heap* heap);

// Allocates size bytes, zero-filled and 8-byte aligned, from the pool of the
// level (1, 2, or 3 with *cmd; a null *cmd takes a new command pointer first and
// stores it there).  Size 0 yields a null *data and 0.  18037 for another level,
// 5001 when a block or group cannot be had (the pool unchanged).
DrvCode utAllocMem(Heap* heap, u16 level, u32 size, void** data, CmdPtr** cmd = nullptr);

// Releases a pool.  Level 1 or 2: the pool's chain and mark.  Level 3: the
// command pointer *cmd (nothing for a null one); *cmd is cleared, so a stale
// copy can never release the slot's next owner.  Level 4: every command pointer.
// Level 5: everything.  18037 for another level.
DrvCode utFreeMem(Heap* heap, u16 level, CmdPtr** cmd = nullptr);

// Sets the mark of the pool of the level (1 to 3) to its newest block, or to
// kMarkEmpty when it has none.  18037 for another level.
DrvCode utMarkMem(Heap* heap, u16 level, CmdPtr* cmd = nullptr);

// Frees the blocks allocated after the pool's mark and clears the mark.  18039
// (nothing freed) when no mark is set, 18037 for a level other than 1 to 3.
DrvCode utTrncMem(Heap* heap, u16 level, CmdPtr* cmd = nullptr);

// Takes a free command pointer.  5001 when a new group cannot be had.
DrvCode utGetNewCmdPtr(Heap* heap, CmdPtr** out);

// Frees the command pointer's chain, returns the slot to its group and frees a
// group other than the first once it is empty.
void utFreeCmdPtr(Heap* heap, CmdPtr* cmd);

// Process-heap allocation with one retry.  10105 (and a null *out) when both
// attempts fail.
DrvCode utMeal(u32 size, void** out);

// Returns a pointer from utMeal to the process heap (null allowed).
void _utFree(void* p);

// Finds the group and slot index of a command pointer: 1 when found, else 0
// with *group the last group.
int utSrchCmd(Heap* heap, const CmdPtr* cmd, CmdPtrGroup** group, int* index);

}  // namespace qv
