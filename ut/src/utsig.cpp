// utsig.cpp - signal installation and one-word signal masks (see utsig.h).
#include "utsig.h"

#include <signal.h>

namespace qv {

namespace {

// This is the width of the u32 mask, so toSet and toMask neither carry nor report a signal
// numbered above 32.
constexpr int kMaskSignals = 32;  // signals a one-word mask can name

sigset_t toSet(u32 mask) {
    sigset_t set;
    sigemptyset(&set);
    for (int s = 1; s <= kMaskSignals; ++s) {
        // Signal numbers start at 1 while bits start at 0, hence the shift by s - 1: signal 1 is
        // bit 0 and signal 32 is bit 31.
        if (mask & (u32{1} << (s - 1))) sigaddset(&set, s);
    }
    return set;
}

u32 toMask(const sigset_t& set) {
    u32 mask = 0;
    for (int s = 1; s <= kMaskSignals; ++s) {
        // sigismember answers -1 for an error, which a plain truth test would take for membership.
        if (sigismember(&set, s) == 1) mask |= u32{1} << (s - 1);
    }
    return mask;
}

// Changes the blocked signals by how and set; returns the old mask.
u32 changeMask(int how, const sigset_t& set) {
    sigset_t old;
    // Emptying the set first gives toMask defined contents even when sigprocmask fails; the result
    // is then 0.
    sigemptyset(&old);
    sigprocmask(how, &set, &old);
    return toMask(old);
}

}  // namespace

void QV_SIGNAL(int sig, SigHandler handler, SigHandler* previous) {
    struct sigaction act {};
    // With a null new action, sigaction only reads the current one, whose mask and flags are then
    // reused below.
    if (sigaction(sig, nullptr, &act) != 0) {
        if (previous != nullptr) *previous = SIG_ERR;
        return;
    }
    if (previous != nullptr) *previous = act.sa_handler;
    act.sa_handler = handler;
    act.sa_flags &= ~SA_RESETHAND;
    sigaction(sig, &act, nullptr);
}

void QV_SIGNAL2(int sig, SigHandler handler) {
    QV_SIGNAL(sig, handler, nullptr);
}

u32 QV_SIGBLOCK(u32 mask) {
    return changeMask(SIG_BLOCK, toSet(mask));
}

u32 QV_SIGSETMASK(u32 mask) {
    return changeMask(SIG_SETMASK, toSet(mask));
}

void QV_SIGPAUSE(u32 mask) {
    sigset_t set = toSet(mask);
    // sigsuspend swaps the mask and starts waiting in one atomic step, so a signal that mask
    // unblocks cannot slip in between.
    sigsuspend(&set);
}

u32 QV_SIGBLOCK_U2_TM() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGTERM);
    return changeMask(SIG_BLOCK, set);
}

}  // namespace qv
