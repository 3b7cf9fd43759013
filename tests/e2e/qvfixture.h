// qvfixture.h - starts a qvserver of a test's own.
//
// QvServer makes a fresh temporary folder, starts qvserver in it with a new
// database on 127.0.0.1 port 0 and the given extra options, reads the port
// from the server's first line ("listening on ADDR:PORT") and stops the
// server (SIGTERM, then SIGKILL) and removes the folder when it goes.
// Nothing depends on a fixed port, on the current directory or on another
// test.  UseConfig points the configuration search at such a folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

class QvServer {
  public:
    // Starts the server with --user test:secret (unless extra names users)
    // and the extra arguments.  ok() tells whether it came up.
    explicit QvServer(std::vector<std::string> extra = {}, bool defaultUser = true) {
        char tmpl[] = "/tmp/qvtest-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        dir_ = tmpl;
        std::vector<std::string> args = {QV_SERVER_BIN,       "--listen",        "127.0.0.1:0",
                                         "--database",        dir_ + "/test.db", "--log",
                                         dir_ + "/server.log"};
        if (defaultUser) {
            args.push_back("--user");
            args.push_back("test:secret");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The server dies with the test, and never holds the test
            // runner's output open after the test is gone.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], 1);
            const int err =
                open((dir_ + "/server.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            for (int fd = 3; fd < 1024; fd++) close(fd);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        const std::string prefix = "listening on ";
        auto colon = line.rfind(':');
        if (line.rfind(prefix, 0) == 0 && colon != std::string::npos) {
            host_ = line.substr(prefix.size(), colon - prefix.size());
            port_ = std::atoi(line.c_str() + colon + 1);
        }
    }
    ~QvServer() {
        stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    QvServer(const QvServer&) = delete;
    QvServer& operator=(const QvServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& host() const { return host_; }
    const std::string& dir() const { return dir_; }

    // Stops the server now (kills it: no goodbye to any client).
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 200; i++) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    return;
                }
                usleep(10000);
            }
            kill();
        }
    }

    // The server's log as it stands.
    std::string log() const {
        std::ifstream f(dir_ + "/server.log");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // Writes a qvconfig.ini into the folder with one section for this server
    // and returns the folder (point TAVRUNE at it, or chdir into it).
    std::string writeConfig(const std::string& dsn, const std::string& more = "") const {
        std::ofstream f(dir_ + "/qvconfig.ini");
        f << "[" << dsn << "]\n"
          << "DB_SVADR=" << host_ << "\n"
          << "DB_PTNUM=" << port_ << "\n"
          << more;
        return dir_;
    }

  private:
    std::string dir_;
    std::string host_;
    int port_ = -1;
    pid_t pid_ = -1;
};

// Points the configuration search (TAVRUNE) at dir for the object's
// lifetime; the former value, or its absence, comes back when it goes.
class UseConfig {
  public:
    explicit UseConfig(const std::string& dir) {
        if (const char* t = std::getenv("TAVRUNE")) old_ = t;
        setenv("TAVRUNE", dir.c_str(), 1);
    }
    ~UseConfig() {
        if (old_) {
            setenv("TAVRUNE", old_->c_str(), 1);
        } else {
            unsetenv("TAVRUNE");
        }
    }
    UseConfig(const UseConfig&) = delete;
    UseConfig& operator=(const UseConfig&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace qvtest
