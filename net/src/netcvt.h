// netcvt.h - primitive in-place byte-order swaps of wire fields.
//
// Each takes a pointer to the first byte of one field (no alignment needed)
// and reverses its bytes in place.  Record converters are built on these.
#pragma once

#include <cstring>

#include "utbase.h"

namespace qv {

// Reverses the 2 bytes at p.
inline void CvtS(void* p) {
    auto* b = static_cast<u8*>(p);
    u8 t = b[0];
    b[0] = b[1];
    b[1] = t;
}

// Reverses the 4 bytes at p (32-bit integers).
inline void CvtL(void* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Reverses the 4 bytes at p (single-precision float).
inline void CvtF(void* p) {
    CvtL(p);
}

// Reverses the 8 bytes at p (double-precision float).
inline void CvtD(void* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Object ids are opaque and never converted.
inline void CvtOID(void*) {}

}  // namespace qv
