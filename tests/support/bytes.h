// bytes.h - byte strings of the tests that write and read wire records by
// hand, and the session-key power of the build's key material.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvtest {

using Bytes = std::vector<std::uint8_t>;

// Writes v into b at byte offset at (host order), growing b as needed.
template <class T>
void put(Bytes& b, std::size_t at, T v) {
    if (b.size() < at + sizeof v) b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
}

// The bytes of v as the host holds them.
template <class T>
Bytes bytesOf(const T& v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// The bytes of the text s, without a terminator.
inline Bytes textBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// b^e modulo the session-key modulus of the build.
inline std::uint8_t keyPow(std::uint32_t b, std::uint32_t e) {
    std::uint32_t r = 1;
    for (std::uint32_t i = 0; i < e; i++) r = r * b % QV_KEY_MODULUS;
    return static_cast<std::uint8_t>(r);
}

}  // namespace qvtest
