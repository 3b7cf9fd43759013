// apilock.cpp - the session locks and the connection lock (see apilock.h).
#include "apilock.h"

#include <array>
#include <cstdint>

namespace qv {
namespace {

constexpr std::size_t kSessionLocks = 64;  // a power of two

std::array<std::recursive_mutex, kSessionLocks> gbSessionLocks;
std::recursive_mutex gbConnLock;

}  // namespace

std::recursive_mutex& sessionLock(const void* dcb) {
    // Fibonacci hashing of the address: blocks come from 4096-byte pool
    // blocks, so the low bits carry little.
    const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(dcb));
    const std::size_t i = static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> 58);
    return gbSessionLocks[i & (kSessionLocks - 1)];
}

std::recursive_mutex& connLock() {
    return gbConnLock;
}

AppConnGuard::AppConnGuard(const AppConn* ac) {
    for (;;) {
        const Dcb* d = nullptr;
        {
            std::lock_guard<std::recursive_mutex> g(gbConnLock);
            d = ac->dcb;
        }
        std::unique_lock<std::recursive_mutex> l(sessionLock(d));
        std::lock_guard<std::recursive_mutex> g(gbConnLock);
        if (ac->dcb == d) {
            lock_ = std::move(l);
            return;
        }
    }
}

}  // namespace qv
