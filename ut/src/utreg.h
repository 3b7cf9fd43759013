// utreg.h - the process-wide registry of live handle blocks.
//
// Before a handle's tag is read, the handle is looked up here: a freed,
// foreign or null pointer is answered as an invalid handle without being
// dereferenced.  Blocks that live in a memory pool die with the pool: the heap
// forgets every registered address inside a block when it frees the block.
#pragma once

#include <cstddef>

namespace qv {

// Records p as a live block.  false (nothing recorded) when memory runs out.
bool regAdd(const void* p) noexcept;

// Forgets p (no effect when it is not recorded).
void regRemove(const void* p) noexcept;

// true when p is recorded as a live block.  A null p is never live.
bool regLive(const void* p) noexcept;

// Forgets every recorded address in [lo, lo + n).
void regForgetRange(const void* lo, std::size_t n) noexcept;

}  // namespace qv
