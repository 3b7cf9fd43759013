// svkey.cpp - drawing and encoding the session key (see svkey.h).
#include "svkey.h"

#include <sys/random.h>

#include <cerrno>

#include "netdes.h"

namespace qv {
namespace {

// The weak keys (the first four) and the six pairs of semi-weak keys of DES,
// with odd parity.
const u8 kWeakKeys[16][kDesBlock] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

// Fills the n bytes at p from the system's random source.  false on failure.
bool randomBytes(u8* p, size_t n) {
    while (n > 0) {
        ssize_t r = getrandom(p, n, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Largest multiple of the modulus that fits a byte's 256 values: bytes at or
// above it are drawn again, so that every byte below the modulus is equally
// likely.
constexpr u32 kDrawLimit = 256 / kKeyModulus * kKeyModulus;

}  // namespace

u8 svKeyPow(u8 b, u32 e) {
    u32 r = 1;
    for (u32 i = 0; i < e; i++) r = r * b % kKeyModulus;
    return static_cast<u8>(r);
}

bool svWeakKey(const u8* key) {
    for (const u8* weak : kWeakKeys) {
        int i = 0;
        while (i < kDesBlock && (key[i] & 0xFE) == (weak[i] & 0xFE)) i++;
        if (i == kDesBlock) return true;
    }
    return false;
}

bool svDrawKey(u8* key) {
    do {
        for (int i = 0; i < kDesBlock; i++) {
            u8 b;
            do {
                if (!randomBytes(&b, 1)) return false;
            } while (b >= kDrawLimit);
            key[i] = static_cast<u8>(b % kKeyModulus);
        }
    } while (svWeakKey(key));
    return true;
}

void svEncodeKey(const u8* key, u8* out) {
    for (int i = 0; i < kDesBlock; i++) out[i] = svKeyPow(key[i], kKeyPublic);
}

}  // namespace qv
