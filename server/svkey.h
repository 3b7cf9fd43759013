// svkey.h - the session key of a server session.
//
// At the start of every session the server draws an 8-byte DES key, sends it
// with each byte b encoded as b^e mod n (n the session-key modulus, e the
// public exponent; both build settings shared with the driver, which decodes
// with the private exponent) and keys the session's DES layer with it.  Every
// byte is drawn below the modulus, so that its code is again a byte that the
// private exponent maps back to it, and the key is never one of the 16 weak
// and semi-weak DES keys.
#pragma once

#include "utbase.h"

namespace qv {

inline constexpr u32 kKeyModulus = QV_KEY_MODULUS;  // n, a product of two primes
inline constexpr u32 kKeyPublic = QV_KEY_PUBLIC;    // e, used to encode
inline constexpr u32 kKeyPrivate = QV_KEY_PRIVATE;  // d, the driver's decoding exponent
static_assert(kKeyModulus > 1 && kKeyModulus <= 256, "a key byte's code must fit a byte");

// b^e mod kKeyModulus.  b must be below the modulus.
u8 svKeyPow(u8 b, u32 e);

// True when the 8 bytes at key equal one of the 16 weak and semi-weak DES keys
// in every bit but the parity bits (the low bit of each byte, which DES
// ignores: such a key has the same schedule).
bool svWeakKey(const u8* key);

// Draws a key into the 8 bytes at key: uniform random bytes below the
// modulus, drawn again while the key is weak.  Returns false (key undefined)
// when the system's random source fails.
bool svDrawKey(u8* key);

// Encodes the 8 key bytes at key into the 8 bytes at out (b^e mod n each).
void svEncodeKey(const u8* key, u8* out);

}  // namespace qv
