// netdes.cpp - the DES block cipher of the transport (see netdes.h).
//
// The tables are those of FIPS 46, zero-based.  The eight combined lookup
// tables gbSP1 to gbSP8 are computed at compile time from the standard's
// S-boxes and the permutation P: entry v of table k is P applied to the 4-bit
// output of S-box k for the 6-bit input v, rotated left by one bit, because the
// block function keeps both halves rotated left by one so that every 6-bit
// group of the expansion E lies in consecutive bits.
#include "netdes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "netdessbox.h"

namespace qv {

const u32 gbKnL[kDesKeyWords] = {};
const u32 gbKnR[kDesKeyWords] = {};
const u32 gbKn3[kDesKeyWords] = {};

namespace {

// Bit masks of the bits of a key byte, the most significant first.
constexpr u8 gbBytebit[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Bit masks of the 24 bits of a raw subkey word, the most significant first.
constexpr u32 gbBigbyte[24] = {
    0x800000, 0x400000, 0x200000, 0x100000, 0x080000, 0x040000, 0x020000, 0x010000,
    0x008000, 0x004000, 0x002000, 0x001000, 0x000800, 0x000400, 0x000200, 0x000100,
    0x000080, 0x000040, 0x000020, 0x000010, 0x000008, 0x000004, 0x000002, 0x000001,
};

// Permuted choice 1: the key bits that form the two 28-bit halves (bit b is
// bit b % 8 of byte b / 8, bit 0 the most significant).
constexpr u8 gbPc1[56] = {
    56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42,
    34, 26, 18, 10, 2,  59, 51, 43, 35, 62, 54, 46, 38, 30, 22, 14, 6,  61, 53,
    45, 37, 29, 21, 13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3,
};

// Cumulative left rotations of the key halves before each round.
constexpr u8 gbTotrot[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// Permuted choice 2: the 48 bits of the rotated halves that form a subkey.
constexpr u8 gbPc2[48] = {
    13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,  25, 7,  15, 6,  26, 19, 12, 1,
    40, 51, 30, 36, 46, 54, 29, 39, 50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31,
};

// The S-boxes, each four rows of sixteen columns.
constexpr u8 kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// The permutation P: output bit i (1-based, the most significant first) is bit
// kPerm[i - 1] of the S-box outputs.
constexpr u8 kPerm[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

struct SpTables {
    u32 t[8][64];  // one table per S-box, indexed by the 6-bit group
};

constexpr SpTables makeSp() {
    SpTables sp{};
    for (int box = 0; box < 8; box++) {
        for (int v = 0; v < 64; v++) {
            int row = ((v >> 4) & 2) | (v & 1);
            int col = (v >> 1) & 0xF;
            int s = kSbox[box][row * 16 + col];
            u32 word = 0;
            for (int j = 0; j < 4; j++) {
                if ((s & (8 >> j)) == 0) continue;
                int bit = box * 4 + j + 1;  // 1-based input bit of P
                for (int i = 0; i < 32; i++) {
                    if (kPerm[i] == bit) word |= u32{0x80000000} >> i;
                }
            }
            sp.t[box][v] = std::rotl(word, 1);
        }
    }
    return sp;
}

constexpr SpTables kSp = makeSp();
constexpr const auto& gbSP1 = kSp.t[0];
constexpr const auto& gbSP2 = kSp.t[1];
constexpr const auto& gbSP3 = kSp.t[2];
constexpr const auto& gbSP4 = kSp.t[3];
constexpr const auto& gbSP5 = kSp.t[4];
constexpr const auto& gbSP6 = kSp.t[5];
constexpr const auto& gbSP7 = kSp.t[6];
constexpr const auto& gbSP8 = kSp.t[7];

static_assert(gbSP1[0] == 0x01010400);  // S1(0) = 14 through P, rotated

// The round function f of one half (kept rotated left by one) under the two
// cooked schedule words of its round.
inline u32 roundF(u32 half, u32 k1, u32 k2) {
    u32 work = std::rotr(half, 4) ^ k1;
    u32 f = gbSP7[work & 0x3F] | gbSP5[(work >> 8) & 0x3F] | gbSP3[(work >> 16) & 0x3F] |
            gbSP1[(work >> 24) & 0x3F];
    work = half ^ k2;
    f |= gbSP8[work & 0x3F] | gbSP6[(work >> 8) & 0x3F] | gbSP4[(work >> 16) & 0x3F] |
         gbSP2[(work >> 24) & 0x3F];
    return f;
}

// Exchanges the bits of a selected by mask, shifted right by shift, with the
// bits of b selected by mask: one step of the initial or final permutation.
inline void swapBits(u32& a, u32& b, int shift, u32 mask) {
    u32 work = ((a >> shift) ^ b) & mask;
    b ^= work;
    a ^= work << shift;
}

}  // namespace

void scrunch(const u8* in, u32* halves) {
    halves[0] = (u32{in[0]} << 24) | (u32{in[1]} << 16) | (u32{in[2]} << 8) | in[3];
    halves[1] = (u32{in[4]} << 24) | (u32{in[5]} << 16) | (u32{in[6]} << 8) | in[7];
}

void unscrun(const u32* halves, u8* out) {
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<u8>(halves[0] >> (24 - 8 * i));
        out[4 + i] = static_cast<u8>(halves[1] >> (24 - 8 * i));
    }
}

void usekey(const u32* from, u32* schedule) {
    for (int i = 0; i < kDesKeyWords; i++) schedule[i] = from[i];
}

void cookey(const u32* raw, u32* schedule) {
    u32 dough[kDesKeyWords];
    for (int i = 0; i < kDesKeyWords; i += 2) {
        u32 a = raw[i];
        u32 b = raw[i + 1];
        dough[i] = ((a & 0xFC0000) << 6) | ((a & 0xFC0) << 10) | ((b & 0xFC0000) >> 10) |
                   ((b & 0xFC0) >> 6);
        dough[i + 1] =
            ((a & 0x3F000) << 12) | ((a & 0x3F) << 16) | ((b & 0x3F000) >> 4) | (b & 0x3F);
    }
    usekey(dough, schedule);
}

void deskey(const u8* key, int mode, u32* schedule) {
    u8 pc1m[56];  // the key bits chosen by PC-1
    u8 pcr[56];   // the same, both halves rotated for the round
    u32 raw[kDesKeyWords];
    for (int j = 0; j < 56; j++) {
        int l = gbPc1[j];
        pc1m[j] = (key[l >> 3] & gbBytebit[l & 7]) != 0;
    }
    for (int i = 0; i < 16; i++) {
        int m = (mode == kDesDecrypt ? 15 - i : i) * 2;
        raw[m] = raw[m + 1] = 0;
        for (int j = 0; j < 56; j++) {
            int l = j + gbTotrot[i];
            int end = j < 28 ? 28 : 56;
            pcr[j] = pc1m[l < end ? l : l - 28];
        }
        for (int j = 0; j < 24; j++) {
            if (pcr[gbPc2[j]]) raw[m] |= gbBigbyte[j];
            if (pcr[gbPc2[j + 24]]) raw[m + 1] |= gbBigbyte[j];
        }
    }
    cookey(raw, schedule);
}

void desfunc(u32* halves, const u32* schedule) {
    u32 left = halves[0];
    u32 right = halves[1];

    // Initial permutation; both halves end rotated left by one bit.
    swapBits(left, right, 4, 0x0F0F0F0F);
    swapBits(left, right, 16, 0x0000FFFF);
    swapBits(right, left, 2, 0x33333333);
    swapBits(right, left, 8, 0x00FF00FF);
    right = std::rotl(right, 1);
    u32 work = (left ^ right) & 0xAAAAAAAA;
    left ^= work;
    right ^= work;
    left = std::rotl(left, 1);

    for (int round = 0; round < 8; round++) {
        const u32* k = schedule + 4 * round;
        left ^= roundF(right, k[0], k[1]);
        right ^= roundF(left, k[2], k[3]);
    }

    // Final permutation, the inverse of the initial one.
    right = std::rotr(right, 1);
    work = (left ^ right) & 0xAAAAAAAA;
    left ^= work;
    right ^= work;
    left = std::rotr(left, 1);
    swapBits(left, right, 8, 0x00FF00FF);
    swapBits(left, right, 2, 0x33333333);
    swapBits(right, left, 16, 0x0000FFFF);
    swapBits(right, left, 4, 0x0F0F0F0F);
    halves[0] = right;
    halves[1] = left;
}

void des(const u8* in, u8* out, const u32* schedule) {
    u32 halves[2];
    scrunch(in, halves);
    desfunc(halves, schedule);
    unscrun(halves, out);
}

namespace {

// The bitsliced form.  A batch is a W: a vector of kLanes<W> 64-bit lanes,
// one bit per block, so 64 * kLanes<W> blocks at a time.  The 64 bits of the
// blocks (the first byte's most significant bit first) become 64 words by a
// transposition; the permutations IP, E, P and IP^-1 are then choices of words
// and cost nothing, each S-box is a fixed sequence of logic operations
// (netdessbox.h), and a key bit is a word of all zeros or all ones.

using V2 = u64 __attribute__((vector_size(16)));  // 128 blocks: SSE2, in every x86-64
using V4 = u64 __attribute__((vector_size(32)));  // 256 blocks: AVX2, where present

template <class W>
constexpr int kLanes = sizeof(W) / sizeof(u64);

constexpr int kRoundKeyBits = 48;              // subkey bits of a round
constexpr int kKeyMasks = 16 * kRoundKeyBits;  // subkey bits of a schedule
constexpr size_t kBatchMin = 24;               // fewer blocks go through des
constexpr u64 kHalf = 0x00000000FFFFFFFF;      // first mask of the transposition

// Bit indexes (0 = the block's first bit) in the standard's tables, zero-based.
struct BitTables {
    u8 ip[64];    // initial permutation: bit i of L0 R0 is bit ip[i] of the block
    u8 fp[64];    // final permutation: bit i of the result is bit fp[i] of R16 L16
    u8 e[48];     // expansion: bit i of E(R) is bit e[i] of R
    u8 pinv[32];  // bit t of the S-box outputs is bit pinv[t] of f
};

constexpr BitTables makeBitTables() {
    BitTables t{};
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) {
            int bit = (r < 4 ? 58 + 2 * r : 57 + 2 * (r - 4)) - 8 * c;  // 1-based
            t.ip[8 * r + c] = static_cast<u8>(bit - 1);
        }
    }
    for (int i = 0; i < 64; i++) t.fp[t.ip[i]] = static_cast<u8>(i);
    for (int k = 0; k < 8; k++) {
        for (int m = 0; m < 6; m++) t.e[6 * k + m] = static_cast<u8>((4 * k + m + 31) % 32);
    }
    for (int i = 0; i < 32; i++) t.pinv[kPerm[i] - 1] = static_cast<u8>(i);
    return t;
}

constexpr BitTables kBits = makeBitTables();
static_assert(kBits.ip[0] == 57 && kBits.ip[63] == 6 && kBits.fp[0] == 39);

// The subkey bits of the 16 rounds as masks, round r's bit m (the order of
// E's output) at 48 * r + m.  A cooked schedule holds round r in words 2r
// and 2r + 1: the first carries the 6-bit groups of S-boxes 1, 3, 5, 7 at
// bits 24, 16, 8, 0, the second those of S-boxes 2, 4, 6, 8; a group's most
// significant bit is its first.
void keyMasks(const u32* schedule, u64* masks) {
    for (int r = 0; r < 16; r++) {
        for (int k = 0; k < 8; k++) {
            u32 word = schedule[2 * r + (k & 1)];
            u32 group = (word >> (24 - 8 * (k >> 1))) & 0x3F;
            for (int m = 0; m < 6; m++) {
                masks[kRoundKeyBits * r + 6 * k + m] = u64{0} - ((group >> (5 - m)) & 1);
            }
        }
    }
}

// Transposes, in every lane, the 64 x 64 bit matrix whose row i is lane
// word a[i] (columns counted from the most significant bit): afterwards bit
// c of row r is what bit r of row c was.  Its own inverse.
template <class W>
inline void transpose(W* a) {
    u64 mask = kHalf;
    for (int j = 32; j != 0; j >>= 1, mask ^= mask << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            W t = (a[k] ^ (a[k | j] >> j)) & mask;
            a[k] ^= t;
            a[k | j] ^= t << j;
        }
    }
}

// Sets every lane of w to v.
template <class W>
inline void broadcast(u64 v, W& w) {
    for (int l = 0; l < kLanes<W>; l++) w[l] = v;
}

// S-box k of one round: its six inputs from R and the round's subkey bits,
// its four outputs into the words of L that P sends them to.
template <int K, class W>
inline void sboxStep(const W* right, W* left, const u64* key) {
    constexpr int b = 6 * K;
    W x[6];
    for (int m = 0; m < 6; m++) {
        broadcast(key[b + m], x[m]);
        x[m] ^= right[kBits.e[b + m]];
    }
    W& o1 = left[kBits.pinv[4 * K]];
    W& o2 = left[kBits.pinv[4 * K + 1]];
    W& o3 = left[kBits.pinv[4 * K + 2]];
    W& o4 = left[kBits.pinv[4 * K + 3]];
    if constexpr (K == 0) sbox1(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
    if constexpr (K == 1) sbox2(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
    if constexpr (K == 2) sbox3(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
    if constexpr (K == 3) sbox4(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
    if constexpr (K == 4) sbox5(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
    if constexpr (K == 5) sbox6(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
    if constexpr (K == 6) sbox7(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
    if constexpr (K == 7) sbox8(x[0], x[1], x[2], x[3], x[4], x[5], o1, o2, o3, o4);
}

// One round: left ^= f(right, subkey).
template <class W>
inline void roundStep(const W* right, W* left, const u64* key) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
        (sboxStep<K>(right, left, key), ...);
    }
    (std::make_integer_sequence<int, 8>{});
}

inline u64 loadBlock(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void storeBlock(u8* p, u64 v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// One batch of up to 64 * kLanes<W> blocks; block b is row b % 64 of lane
// b / 64, missing blocks are zeros and their results are dropped.
template <class W>
inline void batch(const u8* in, u8* out, size_t blocks, const u64* masks) {
    W a[64];
    for (int r = 0; r < 64; r++) {
        for (int l = 0; l < kLanes<W>; l++) {
            size_t b = 64 * size_t(l) + r;
            a[r][l] = b < blocks ? loadBlock(in + 8 * b) : 0;
        }
    }
    transpose(a);
    W lr[64];  // L0 then R0
    for (int i = 0; i < 64; i++) lr[i] = a[kBits.ip[i]];
    W* left = lr;
    W* right = lr + 32;
    for (int r = 0; r < 16; r += 2) {
        roundStep(right, left, masks + kRoundKeyBits * r);
        roundStep(left, right, masks + kRoundKeyBits * (r + 1));
    }
    // R16 L16 through IP^-1: after an even number of rounds left holds L16.
    for (int i = 0; i < 64; i++) {
        int j = kBits.fp[i];
        a[i] = j < 32 ? right[j] : left[j - 32];
    }
    transpose(a);
    for (int r = 0; r < 64; r++) {
        for (int l = 0; l < kLanes<W>; l++) {
            size_t b = 64 * size_t(l) + r;
            if (b < blocks) storeBlock(out + 8 * b, a[r][l]);
        }
    }
}

[[gnu::flatten]] void batchesV2(const u8* in, u8* out, size_t blocks, const u64* masks) {
    constexpr size_t step = 64 * kLanes<V2>;
    for (size_t done = 0; done < blocks; done += step) {
        batch<V2>(in + 8 * done, out + 8 * done, std::min(step, blocks - done), masks);
    }
}

[[gnu::flatten, gnu::target("avx2")]] void batchesV4(const u8* in, u8* out, size_t blocks,
                                                     const u64* masks) {
    constexpr size_t step = 64 * kLanes<V4>;
    for (size_t done = 0; done < blocks; done += step) {
        batch<V4>(in + 8 * done, out + 8 * done, std::min(step, blocks - done), masks);
    }
}

bool hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

void desEcb(const u8* in, u8* out, size_t blocks, const u32* schedule) {
    if (blocks < kBatchMin) {
        for (size_t b = 0; b < blocks; b++) des(in + 8 * b, out + 8 * b, schedule);
        return;
    }
    u64 masks[kKeyMasks];
    keyMasks(schedule, masks);
    if (hasAvx2()) {
        batchesV4(in, out, blocks, masks);
    } else {
        batchesV2(in, out, blocks, masks);
    }
}

void Ddes(const u8* in, u8* out, const u32* schedule) {
    des(in, out, schedule);
    des(out, out, gbKnR);
    des(out, out, gbKn3);
}

}  // namespace qv
