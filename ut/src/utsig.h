// utsig.h - signal installation and signal masks for the transport.
//
// Signal actions and masks are process-wide.  QV_SIGNAL installs a handler
// with sigaction, keeping the mask and flags of the action it replaces but not
// its one-shot flag (SA_RESETHAND), so that the handler stays installed until
// it is replaced; QV_SIGNAL2 puts a handler back the same way.  The transport
// ignores SIGPIPE at login and installs a handler for SIGALRM around the
// connect, restoring the previous one afterwards.  A handler taken by
// QV_SIGNAL comes back with the flags of the action in place when QV_SIGNAL2
// is called (SA_SIGINFO included), but a one-shot handler comes back as a
// lasting one.
//
// Masks of QV_SIGBLOCK, QV_SIGSETMASK and QV_SIGPAUSE are one word: bit s - 1
// stands for signal s (1 to 32).
#pragma once

#include "utbase.h"

namespace qv {

using SigHandler = void (*)(int);

// Installs handler for sig as described above and stores the handler it
// replaced in *previous (SIG_ERR when the current action cannot be read).
// Failures are not reported: a failed sigaction leaves the old handling in
// place.  previous may be null.
void QV_SIGNAL(int sig, SigHandler handler, SigHandler* previous);

// QV_SIGNAL without the previous handler.
void QV_SIGNAL2(int sig, SigHandler handler);

// Adds the signals of mask to the blocked signals; returns the old mask.
u32 QV_SIGBLOCK(u32 mask);
// Makes mask the blocked signals; returns the old mask.
u32 QV_SIGSETMASK(u32 mask);
// Waits, with mask as the blocked signals, until a signal is delivered; then
// the old mask is back.
void QV_SIGPAUSE(u32 mask);
// Returns the current mask and blocks SIGUSR2 and SIGTERM in addition.
u32 QV_SIGBLOCK_U2_TM();

}  // namespace qv
