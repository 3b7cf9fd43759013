// utreg.cpp - the registry of live handle blocks (see utreg.h).
//
// An ordered set of addresses, so that a released pool block can forget
// every handle inside it with one range erase.  The driver runs in its
// caller's thread, but applications may use separate connections from
// separate threads, so the set is guarded by a mutex.
#include "utreg.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace qv {
namespace {

std::mutex& regLock() {
    static std::mutex m;
    return m;
}

std::set<std::uintptr_t>& regSet() {
    static auto* s = new std::set<std::uintptr_t>();  // never destroyed: used at exit
    return *s;
}

}  // namespace

bool regAdd(const void* p) noexcept {
    if (p == nullptr) return false;
    std::lock_guard<std::mutex> g(regLock());
    try {
        regSet().insert(reinterpret_cast<std::uintptr_t>(p));
    } catch (...) {
        return false;
    }
    return true;
}

void regRemove(const void* p) noexcept {
    std::lock_guard<std::mutex> g(regLock());
    regSet().erase(reinterpret_cast<std::uintptr_t>(p));
}

bool regLive(const void* p) noexcept {
    if (p == nullptr) return false;
    std::lock_guard<std::mutex> g(regLock());
    return regSet().count(reinterpret_cast<std::uintptr_t>(p)) != 0;
}

void regForgetRange(const void* lo, std::size_t n) noexcept {
    auto a = reinterpret_cast<std::uintptr_t>(lo);
    std::lock_guard<std::mutex> g(regLock());
    auto& s = regSet();
    if (s.empty()) return;
    s.erase(s.lower_bound(a), s.lower_bound(a + n));
}

}  // namespace qv
