// test_connect_config.cpp - a connect reads its data source's section once:
// the configuration file is opened one time for the whole connect, and every
// setting of the section still takes effect.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "apialloc.h"
#include "apiattr.h"
#include "apiconn.h"
#include "apihandle.h"
#include "support/files.h"
#include "support/qvserver.h"

namespace {

using namespace qv;
using qvtest::QvServer;
using qvtest::UseConfig;

constexpr i16 kText = -3;  // SQL_NTS

// Counts the opens of one file from the watch's start (inotify: every open is
// queued as it happens, so the count is complete once the opens returned;
// closes are watched too, since identical events in a row are merged).
class OpenCounter {
  public:
    explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE), 0);
    }
    ~OpenCounter() { ::close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // The opens since the last call.
    int take() {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN) n++;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return n;
    }

  private:
    int fd_;  // the inotify instance
};

TEST(ConnectConfig, TheSectionIsOpenedOncePerConnect) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    UseConfig use(srv.writeConfig("E2E_SECTION", "DB_CMCHE=1\nDB_BBLEN=4096\nDB_LTIMO=7\n"));
    AppEnv* ae = nullptr;
    AppConn* ac = nullptr;
    ASSERT_EQ(allocEnvHandle(&ae), kOk);
    apiSetEnvAttr(ae->env, kEnvOdbcVersion, reinterpret_cast<void*>(intptr_t{3}));
    ASSERT_EQ(allocConnHandle(ae, &ac), kOk);

    OpenCounter opens(srv.dir() + "/qvconfig.ini");
    const DrvCode rc = apiConnectHandle(ac, "E2E_SECTION", kText, "test", kText, "secret", kText);
    if (rc == kOptFtrNotImp) GTEST_SKIP() << "qvserver does not serve the connect";
    ASSERT_LE(rc, 99);
    EXPECT_EQ(opens.take(), 1);
    EXPECT_EQ(ac->dcb->cacheOn, 1);
    EXPECT_EQ(ac->dcb->lobBlockLen, 4096u);

    EXPECT_EQ(apiDisconnectHandle(ac), kOk);
    EXPECT_EQ(freeConnHandle(ac), kOk);
    EXPECT_EQ(freeEnvHandle(ae), kOk);
}

}  // namespace
