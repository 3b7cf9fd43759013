// apilock.cpp - the session locks and the connection lock (see apilock.h).
#include "apilock.h"

namespace qv {
namespace {

std::recursive_mutex gbConnLock;

}  // namespace

std::recursive_mutex& sessionLock(const Dcb* dcb) {
    return const_cast<Dcb*>(dcb)->sessionMutex;
}

std::recursive_mutex& connLock() {
    return gbConnLock;
}

HandleLock::HandleLock(int kind, const void* handle) : kind_(kind), handle_(handle) {
    switch (kind) {
        case kKindEnv: {
            auto* ae = static_cast<const AppEnv*>(handle);
            if (!isAppEnv(ae)) return;
            std::unique_lock<std::recursive_mutex> l(gbConnLock);
            if (isAppEnv(ae) && isEnv(ae->env)) lock_ = std::move(l);
            return;
        }
        case kKindConn: {
            auto* ac = static_cast<const AppConn*>(handle);
            if (isAppConn(ac)) lockConn(ac);
            return;
        }
        case kKindStmt: {
            auto* cmd = static_cast<const Cmd*>(handle);
            if (!isCmd(cmd)) return;
            const Dcb* d = cmd->dcb;
            std::unique_lock<std::recursive_mutex> l(sessionLock(d));
            if (isCmd(cmd) && cmd->dcb == d) {
                dcb_ = d;
                lock_ = std::move(l);
            }
            return;
        }
        case kKindDesc: {
            auto* desc = static_cast<const Desc*>(handle);
            if (!isDesc(desc)) return;
            const Dcb* d = dcbOfDesc(desc);
            std::unique_lock<std::recursive_mutex> l(sessionLock(d));
            if (isDesc(desc) && dcbOfDesc(desc) == d) {
                dcb_ = d;
                lock_ = std::move(l);
            }
            return;
        }
        default:
            return;
    }
}

void HandleLock::lockConn(const AppConn* ac) {
    for (;;) {
        const Dcb* d = nullptr;
        {
            std::lock_guard<std::recursive_mutex> g(gbConnLock);
            if (!isAppConn(ac) || !isDcb(ac->dcb)) return;
            d = ac->dcb;
        }
        std::unique_lock<std::recursive_mutex> l(sessionLock(d));
        std::lock_guard<std::recursive_mutex> g(gbConnLock);
        if (!isAppConn(ac)) return;
        if (ac->dcb == d) {
            dcb_ = d;
            lock_ = std::move(l);
            return;
        }
    }
}

void HandleLock::follow() {
    if (kind_ == kEnvWalk) {
        lock_ = std::unique_lock<std::recursive_mutex>(gbConnLock);
        return;
    }
    if (kind_ != kKindConn || !lock_.owns_lock()) return;
    auto* ac = static_cast<const AppConn*>(handle_);
    {
        std::lock_guard<std::recursive_mutex> g(gbConnLock);
        if (isAppConn(ac) && ac->dcb == dcb_) return;
    }
    lock_.unlock();
    lock_ = std::unique_lock<std::recursive_mutex>();
    dcb_ = nullptr;
    lockConn(ac);
}

}  // namespace qv
