// qvserver.h - a qvserver of a test's own.
//
// QvServer makes a fresh temporary folder, starts qvserver in it with a new
// database on 127.0.0.1 port 0 and the given extra options, reads the port
// from the server's first line ("listening on ADDR:PORT") and stops the
// server (SIGTERM, then SIGKILL) and removes the folder when it goes.
// Nothing depends on a fixed port, on the current directory or on another
// test.  ServerTest is the fixture of the tests that talk to one such server
// through a data source of the configuration search.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/files.h"

namespace qvtest {

class QvServer {
  public:
    // Starts the server with --user test:secret (unless defaultUser is
    // false) and the extra arguments.  ok() tells whether it came up.
    explicit QvServer(std::vector<std::string> extra = {}, bool defaultUser = true);
    ~QvServer();
    QvServer(const QvServer&) = delete;
    QvServer& operator=(const QvServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& host() const { return host_; }
    const std::string& dir() const { return dir_; }

    // Stops the server now (kills it: no goodbye to any client).
    void kill();
    // Stops the server: SIGTERM, then SIGKILL when it does not end in time.
    void stop();

    // The server's log as it stands.
    std::string log() const;

    // Writes a qvconfig.ini into the folder with one section for this server
    // and returns the folder (point TAVRUNE at it, or chdir into it).
    std::string writeConfig(const std::string& dsn, const std::string& more = "") const;

  private:
    TempDir folder_;    // the server's folder
    std::string dir_;   // its path
    std::string host_;  // the address it listens on
    int port_ = -1;     // its port, -1 until it listens
    pid_t pid_ = -1;    // its process, -1 once stopped
};

// A test with a qvserver of its own and the configuration search pointed at
// its folder, whose qvconfig.ini names it as one data source.
class ServerTest : public ::testing::Test {
  protected:
    // (Re)starts the server with the extra arguments and writes the section
    // dsn for it with the extra lines; a test failure when it does not come up.
    void serve(const std::string& dsn, std::vector<std::string> args = {},
               const std::string& more = "");
    void TearDown() override;

    std::unique_ptr<QvServer> srv_;   // the server
    std::unique_ptr<UseConfig> use_;  // TAVRUNE at its folder
};

}  // namespace qvtest
