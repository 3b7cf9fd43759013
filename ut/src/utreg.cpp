// utreg.cpp - the registry of live handle blocks (see utreg.h).
//
// An ordered set of addresses, so that a released pool block can forget
// every handle inside it with one range erase.  The driver runs in its
// caller's thread, but applications may use separate connections from
// separate threads, so the set is guarded by a mutex.
//
// Every call checks its handles here, so each thread keeps the last few
// addresses it found live, each with the removal generation it was found
// under: a counter that every removal raises (under the lock, after the
// erase).  A remembered address answers live only while the generation has
// not moved since it was read before the lookup, so a removal makes every
// remembered answer of every thread stale, and an address that was freed and
// reused is looked up afresh.
#include "utreg.h"

#include <atomic>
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

std::atomic<std::uint64_t> gRemovals{0};  // the removal generation

constexpr int kSeen = 4;  // addresses each thread remembers

struct Seen {
    std::uintptr_t addr = 0;  // an address found live; 0 for none
    std::uint64_t removals;   // the generation it was found under
};
thread_local Seen tSeen[kSeen];
thread_local unsigned tNext = 0;  // the slot the next address takes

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
    gRemovals.fetch_add(1, std::memory_order_release);
}

bool regLive(const void* p) noexcept {
    if (p == nullptr) return false;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const std::uint64_t gen = gRemovals.load(std::memory_order_acquire);
    for (const Seen& s : tSeen) {
        if (s.addr == a && s.removals == gen) return true;
    }
    bool live;
    {
        std::lock_guard<std::mutex> g(regLock());
        live = regSet().count(a) != 0;
    }
    if (live) tSeen[tNext++ % kSeen] = Seen{a, gen};
    return live;
}

void regForgetRange(const void* lo, std::size_t n) noexcept {
    auto a = reinterpret_cast<std::uintptr_t>(lo);
    std::lock_guard<std::mutex> g(regLock());
    auto& s = regSet();
    if (s.empty()) return;
    s.erase(s.lower_bound(a), s.lower_bound(a + n));
    gRemovals.fetch_add(1, std::memory_order_release);
}

}  // namespace qv
