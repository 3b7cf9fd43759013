// sqlblock.cpp - the block registry (see sqlblock.h).
#include "sqlblock.h"

#include <map>

namespace qv::py {

namespace {

// Keeps the blocks ordered by start address, so that blockAt can find the one around an inner
// address while the other functions go by exact start.
std::map<std::uintptr_t, Block> gBlocks;  // by start address

}  // namespace

void blockAdd(std::uintptr_t start, std::size_t size, BlockKind kind) {
    gBlocks[start] = Block{start, size, kind};
}

bool blockRemove(std::uintptr_t start) {
    return gBlocks.erase(start) == 1;
}

const Block* blockAt(std::uintptr_t addr) {
    // The candidate is the last block starting at or before addr. For start 1000 and size 16,
    // address 1015 is inside and 1016 gives null.
    auto it = gBlocks.upper_bound(addr);
    if (it == gBlocks.begin()) return nullptr;
    --it;
    const Block& b = it->second;
    const std::uintptr_t offset = addr - b.start;
    return offset < b.size || (b.size == 0 && offset == 0) ? &b : nullptr;
}

const Block* blockStartingAt(std::uintptr_t start) {
    auto it = gBlocks.find(start);
    return it == gBlocks.end() ? nullptr : &it->second;
}

}  // namespace qv::py
