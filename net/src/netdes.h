// netdes.h - the DES block cipher of the transport.
//
// Single DES (FIPS 46) on one 8-byte block at a time, in the table-driven form
// whose key schedule is a caller-owned array of 32 words: two words per round,
// each carrying four 6-bit subkey groups at bit positions 24, 16, 8 and 0 (the
// first word the odd-numbered groups, the second the even-numbered ones).  A
// schedule is made for one direction; the decryption schedule holds the
// subkeys in reverse order.  Blocks are big-endian: the first byte is the most
// significant byte of the first 32-bit half.
//
// desEcb runs the same cipher over many blocks at once (electronic codebook:
// every block on its own), bitsliced: 64 words of as many lanes as a batch
// has blocks, word i holding bit i of every block, with the S-boxes as fixed
// sequences of logic operations.  Its result equals des block by block.
#pragma once

#include <cstddef>

#include "utbase.h"

namespace qv {

inline constexpr int kDesEncrypt = 0;    // deskey mode: encryption schedule
inline constexpr int kDesDecrypt = 1;    // deskey mode: decryption schedule
inline constexpr int kDesKeyWords = 32;  // words of a key schedule
inline constexpr int kDesBlock = 8;      // bytes of a block and of a key

// The all-zero schedules: the schedule of a weak key, under which DES is its
// own inverse.
extern const u32 gbKnL[kDesKeyWords];
extern const u32 gbKnR[kDesKeyWords];
extern const u32 gbKn3[kDesKeyWords];

// Builds into schedule the key schedule of the 8 bytes at key for mode
// kDesEncrypt or kDesDecrypt (any other value builds the encryption schedule).
// The low bit of every key byte (its parity bit) is ignored.
void deskey(const u8* key, int mode, u32* schedule);

// Encrypts or decrypts, as the schedule's direction says, the 8 bytes at in
// into the 8 bytes at out.  in and out may be the same buffer.
void des(const u8* in, u8* out, const u32* schedule);

// Encrypts or decrypts, as the schedule's direction says, the blocks 8-byte
// blocks at in into the same number of blocks at out, each exactly as des
// would.  in and out may be the same buffer; otherwise they must not overlap.
// The schedule is one that deskey built (or any 32 words: the result is DES
// under those subkeys, as for des).
void desEcb(const u8* in, u8* out, size_t blocks, const u32* schedule);

// des with the given schedule, then twice with the all-zero schedule (gbKnR,
// gbKn3).  The two weak-key passes cancel, so the result always equals des.
void Ddes(const u8* in, u8* out, const u32* schedule);

// The block function on two 32-bit halves in place: initial permutation,
// sixteen rounds under the 32 schedule words, final permutation.
void desfunc(u32* halves, const u32* schedule);

// Turns 16 raw subkey pairs (the first 24 selected bits of a round in the low
// 24 bits of the first word, the other 24 in the second) into the cooked
// schedule form and copies the result into schedule.
void cookey(const u32* raw, u32* schedule);

// Copies the 32 words at from into schedule.
void usekey(const u32* from, u32* schedule);

// 8 bytes to two big-endian halves, and back.
void scrunch(const u8* in, u32* halves);
void unscrun(const u32* halves, u8* out);

}  // namespace qv
