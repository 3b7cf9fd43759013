// apilock.h - the locks that let an application use different handles from
// different threads at once.
//
// Session lock: one recursive lock per connection block, held by the entry
// frame of every call on a statement, descriptor or connection handle for
// the whole call.  Everything of a DCB is used by one thread at a time under
// it: every request and its reply on the session (so the bytes of two
// exchanges never mix), the DCB's heap, statement ring, command cache, error
// area, state and net context, and the failure path that marks the session
// lost.  The locks live in a fixed table indexed by the block's address, never
// in the block itself, so that waiting for a lock never touches memory that
// another thread may be releasing; two blocks may share a lock, which only
// costs concurrency.  A thread holds at most one session lock at a time.
//
// Connection lock (gbConnLock): one recursive lock for the state shared
// between connection blocks: the environment block's reference count and
// error area, its list of application connection handles and its spare
// list, the DCB an application connection handle points to and its state,
// and the fields by which a connect finds a session to share (a DCB's
// session id, counts, names and password digest).  It is held for short
// stretches without any request to a server, and no session lock is taken
// while it is held: the order is session lock, then connection lock.
#pragma once

#include <mutex>

#include "apihandle.h"

namespace qv {

// The session lock of dcb (any address: the block need not be live).
std::recursive_mutex& sessionLock(const void* dcb);

// The connection lock.
std::recursive_mutex& connLock();

// Holds the session lock of the DCB that an application connection handle
// points to: the DCB is read under the connection lock, its session lock
// taken, and the handle checked again (another thread may have moved it to
// another DCB meanwhile, which is then locked instead).  ac must be live.
class AppConnGuard {
  public:
    explicit AppConnGuard(const AppConn* ac);
    AppConnGuard(const AppConnGuard&) = delete;
    AppConnGuard& operator=(const AppConnGuard&) = delete;

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace qv
