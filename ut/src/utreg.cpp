// utreg.cpp - the registry of live handle blocks (see utreg.h).
//
// An ordered set of addresses, so that a released pool block can forget
// every handle inside it with one range erase.  The driver runs in its
// caller's thread, but applications may use separate connections from
// separate threads, so the set is guarded by a mutex.
//
// Every call checks its handles here, so lookups do not take the mutex: a
// fixed open-addressing table of atomic slots mirrors the set for readers.
// Writers change it only under the mutex, after the set: an address is
// placed in a slot once it is in the set, and its slot becomes a tombstone
// as it leaves the set.  A reader that finds the address in a slot has seen
// it live at that load; a reader that does not (an address never added, one
// removed, or one the full table could not take) asks the set under the
// mutex.  So the table can only make an answer faster, never different.
// When tombstones and addresses fill half the table it is rebuilt from the
// set, under the mutex; readers meanwhile miss and ask the set.
#include "utreg.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace qv {

std::atomic<std::uintptr_t> reg::gSlots[reg::kSlots];

namespace {

using reg::gSlots;
using reg::kEmpty;
using reg::kSlots;
using reg::kTombstone;
using reg::slotOf;

constexpr std::size_t kProbes = 16;  // slots a lookup visits at most

std::mutex& regLock() {
    static std::mutex m;
    return m;
}

std::set<std::uintptr_t>& regSet() {
    static auto* s = new std::set<std::uintptr_t>();  // never destroyed: used at exit
    return *s;
}

std::size_t gUsed = 0;   // slots not empty (under the mutex)
std::size_t gTombs = 0;  // tombstones among them (under the mutex)

// Places a in the table when a free slot is near enough (under the mutex).
// When half of the table is used it is rebuilt first if a quarter of it is
// tombstones; else a stays out (the set answers for it).
void tablePut(std::uintptr_t a);

void tableRebuild() {
    for (auto& s : gSlots) s.store(kEmpty, std::memory_order_relaxed);
    gUsed = 0;
    gTombs = 0;
    for (std::uintptr_t a : regSet()) {
        if (gUsed >= kSlots / 2) break;
        tablePut(a);
    }
}

void tablePut(std::uintptr_t a) {
    if (gUsed >= kSlots / 2) {
        if (gTombs < kSlots / 4) return;
        tableRebuild();
        if (gUsed >= kSlots / 2) return;
    }
    std::atomic<std::uintptr_t>* free = nullptr;
    for (std::size_t i = 0; i < kProbes; i++) {
        std::atomic<std::uintptr_t>& s = gSlots[slotOf(a, i)];
        const std::uintptr_t v = s.load(std::memory_order_relaxed);
        if (v == a) return;  // there already: an address has one slot at most
        if (v == kTombstone && free == nullptr) free = &s;
        if (v == kEmpty) {
            if (free == nullptr) {
                free = &s;
                gUsed++;
            }
            break;
        }
    }
    if (free == nullptr) return;
    if (free->load(std::memory_order_relaxed) == kTombstone) gTombs--;
    free->store(a, std::memory_order_release);
}

// Turns a's slot into a tombstone (under the mutex, after the set's erase).
void tableDrop(std::uintptr_t a) {
    for (std::size_t i = 0; i < kProbes; i++) {
        std::atomic<std::uintptr_t>& s = gSlots[slotOf(a, i)];
        const std::uintptr_t v = s.load(std::memory_order_relaxed);
        if (v == kEmpty) return;
        if (v == a) {
            s.store(kTombstone, std::memory_order_release);
            gTombs++;
            return;
        }
    }
}

}  // namespace

bool regAdd(const void* p) noexcept {
    if (p == nullptr) return false;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard<std::mutex> g(regLock());
    try {
        regSet().insert(a);
    } catch (...) {
        return false;
    }
    tablePut(a);
    return true;
}

void regRemove(const void* p) noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard<std::mutex> g(regLock());
    if (regSet().erase(a) != 0) tableDrop(a);
}

bool reg::liveAfterFirst(std::uintptr_t a) noexcept {
    for (std::size_t i = 0; i < kProbes; i++) {
        const std::uintptr_t v = gSlots[slotOf(a, i)].load(std::memory_order_acquire);
        if (v == a) return true;
        if (v == kEmpty) break;
    }
    std::lock_guard<std::mutex> g(regLock());
    return regSet().count(a) != 0;
}

void regForgetRange(const void* lo, std::size_t n) noexcept {
    auto a = reinterpret_cast<std::uintptr_t>(lo);
    std::lock_guard<std::mutex> g(regLock());
    auto& s = regSet();
    if (s.empty()) return;
    const auto first = s.lower_bound(a);
    const auto last = s.lower_bound(a + n);
    for (auto it = first; it != last; ++it) tableDrop(*it);
    s.erase(first, last);
}

}  // namespace qv
