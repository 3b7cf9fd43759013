// utreg.h - the process-wide registry of live handle blocks.
//
// Before a handle's tag is read, the handle is looked up here: a freed,
// foreign or null pointer is answered as an invalid handle without being
// dereferenced.  Blocks that live in a memory pool die with the pool: the heap
// forgets every registered address inside a block when it frees the block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv {

namespace reg {

// The readers' table of live addresses (utreg.cpp): open addressing over
// kSlots atomic slots, an address's probes starting at slotOf(address, 0).
inline constexpr std::size_t kSlotBits = 12;
inline constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;  // slots of the table
inline constexpr std::uintptr_t kEmpty = 0;                         // a slot never used
inline constexpr std::uintptr_t kTombstone = 1;                     // a slot whose address left

extern std::atomic<std::uintptr_t> gSlots[kSlots];

inline std::size_t slotOf(std::uintptr_t a, std::size_t probe) {
    const std::uint64_t h = (static_cast<std::uint64_t>(a) >> 3) * 0x9E3779B97F4A7C15ull;
    return (static_cast<std::size_t>(h >> (64 - kSlotBits)) + probe) & (kSlots - 1);
}

// regLive past the first probe.
bool liveAfterFirst(std::uintptr_t a) noexcept;

}  // namespace reg

// Records p as a live block.  false (nothing recorded) when memory runs out.
bool regAdd(const void* p) noexcept;

// Forgets p (no effect when it is not recorded).
void regRemove(const void* p) noexcept;

// true when p is recorded as a live block.  A null p is never live.  Every
// call checks its handles here: the first probe of the table is inline.
inline bool regLive(const void* p) noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    if (a == 0) return false;
    if (reg::gSlots[reg::slotOf(a, 0)].load(std::memory_order_acquire) == a) return true;
    return reg::liveAfterFirst(a);
}

// Forgets every recorded address in [lo, lo + n).
void regForgetRange(const void* lo, std::size_t n) noexcept;

}  // namespace qv
