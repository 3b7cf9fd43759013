// sqlblock.h - the registry of the blocks that the pointer library makes.
//
// Every block that ptrcreate allocates, and every text that a "char *" block
// element holds, is entered here with its size and kind, so that the pointer
// library reads and writes only inside its own blocks, frees only what it
// made (and each once), and the wrappers can check that an output area named
// by a pointer string has room for what the driver writes there.
//
// Process-wide and unguarded (used under the interpreter's lock).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::py {

// What a block holds.
enum class BlockKind : std::uint8_t {
    intKind,     // "int": 32-bit signed
    shortKind,   // "short": 16-bit signed
    longKind,    // "long": the C long (64-bit)
    doubleKind,  // "double"
    floatKind,   // "float"
    charKind,    // "char": bytes of a text
    charPtr,     // "char *": text pointers, the last one null
    text,        // a text that a "char *" element points to (not freed by ptrfree itself)
};

// A registered block.
struct Block {
    std::uintptr_t start = 0;  // address of its first byte
    std::size_t size = 0;      // bytes
    BlockKind kind = BlockKind::charKind;
};

// Enters a block (start not 0, not already entered).  May throw std::bad_alloc.
void blockAdd(std::uintptr_t start, std::size_t size, BlockKind kind);

// Removes the block that starts at start; false when there is none.
bool blockRemove(std::uintptr_t start);

// The block that holds the byte at addr (or, for an empty block, starts at
// it), or null.  The pointer stays valid until the next add or remove.
const Block* blockAt(std::uintptr_t addr);

// The block that starts exactly at start, or null.
const Block* blockStartingAt(std::uintptr_t start);

}  // namespace qv::py
