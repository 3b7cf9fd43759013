// apilock.h - the locks that let an application use different handles from
// different threads at once.
//
// Session lock: one recursive lock per connection block (a member of the
// block, made with it), held by the entry frame of every call on a statement,
// descriptor or connection handle for the whole call.  Everything of a DCB is
// used by one thread at a time under it: every request and its reply on the
// session (so the bytes of two exchanges never mix), the DCB's heap,
// statement ring, command cache, error area, state and net context, and the
// failure path that marks the session lost.  Each session has a lock of its
// own: a call waiting for its server's reply never holds up another
// session's calls (that reply may itself wait for the other session, for a
// lock of the database).  A block is released only once no handle can reach
// it (its connection handle disconnected and freed, a spare at the end of the
// environment), so no thread waits on the lock of a block being released
// unless the application frees a handle that another thread is using.  A
// thread holds at most one session lock at a time.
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

// The session lock of a live DCB.
std::recursive_mutex& sessionLock(const Dcb* dcb);

// The connection lock.
std::recursive_mutex& connLock();

// The lock that one call on a handle works under, held from construction to
// destruction: for kKindEnv (an application environment handle) the
// connection lock; for kKindConn (an application connection handle) the
// session lock of the DCB it points to; for kKindStmt and kKindDesc the
// session lock of the statement's or descriptor's DCB.  The handle is checked
// in the registry before its record is read and again once the lock is held:
// another thread may have released it (a shared session's disconnect frees
// every statement of the session) or moved it to another DCB meanwhile
// (which is then locked instead).  live() tells whether the handle was live
// with its lock held; when not, nothing is locked.
//
// kEnvWalk is an application environment handle whose call takes the locks
// of the connections it walks itself (ending every transaction of an
// environment): nothing is held until follow(), which takes the connection
// lock for recording the call's code.
inline constexpr int kEnvWalk = 100;

class HandleLock {
  public:
    HandleLock(int kind, const void* handle);
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    bool live() const { return lock_.owns_lock(); }

    // After the call's operation, before its code is recorded: for an
    // application connection handle that the operation gave another DCB (a
    // connect that shares a session, a disconnect, a loss), holds the
    // session lock of the DCB it points to now; for kEnvWalk, takes the
    // connection lock.  Does nothing otherwise.
    void follow();

  private:
    void lockConn(const AppConn* ac);

    int kind_;
    const void* handle_;
    const void* dcb_ = nullptr;  // the DCB whose session lock is held
    std::unique_lock<std::recursive_mutex> lock_;
};

// The DCB a descriptor belongs to: its statement's, or its own for an
// explicit descriptor.
inline Dcb* dcbOfDesc(const Desc* d) {
    return d->owner != nullptr ? d->owner->dcb : d->dcb;
}

}  // namespace qv
