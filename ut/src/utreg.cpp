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

// What one thread remembers, in one thread-local record (one lookup of its
// address per call).
struct Seen {
    std::uintptr_t addr[kSeen];     // addresses found live; 0 for none
    std::uint64_t removals[kSeen];  // the generation each was found under
    unsigned next;                  // the slot the next address takes
};
thread_local Seen tSeen;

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
    if (regSet().erase(reinterpret_cast<std::uintptr_t>(p)) != 0) {
        gRemovals.fetch_add(1, std::memory_order_release);
    }
}

bool regLive(const void* p) noexcept {
    if (p == nullptr) return false;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const std::uint64_t gen = gRemovals.load(std::memory_order_acquire);
    Seen* mine = &tSeen;
    asm("" : "+r"(mine));  // one lookup of the thread's record, kept in a register
    Seen& seen = *mine;
    for (int i = 0; i < kSeen; i++) {
        if (seen.addr[i] == a && seen.removals[i] == gen) return true;
    }
    bool live;
    {
        std::lock_guard<std::mutex> g(regLock());
        live = regSet().count(a) != 0;
    }
    if (live) {
        const unsigned slot = seen.next++ % kSeen;
        seen.addr[slot] = a;
        seen.removals[slot] = gen;
    }
    return live;
}

void regForgetRange(const void* lo, std::size_t n) noexcept {
    auto a = reinterpret_cast<std::uintptr_t>(lo);
    std::lock_guard<std::mutex> g(regLock());
    auto& s = regSet();
    if (s.empty()) return;
    const auto first = s.lower_bound(a);
    const auto last = s.lower_bound(a + n);
    if (first == last) return;  // nothing forgotten: remembered answers stand
    s.erase(first, last);
    gRemovals.fetch_add(1, std::memory_order_release);
}

}  // namespace qv
