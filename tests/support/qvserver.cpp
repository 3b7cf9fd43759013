// qvserver.cpp - a qvserver of a test's own (see qvserver.h).
#include "support/qvserver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace qvtest {

// Runs a server process for the object's lifetime: the constructor forks, executes the binary with
// its standard output on a pipe and waits for the first line, which tells the address and port.
// Without that line the port stays -1 and ok() is false. stop() and kill() reap the child and
// reset the pid, so repeated calls do nothing. ServerTest pairs a server with the configuration
// that points at its folder.
QvServer::QvServer(std::vector<std::string> extra, bool defaultUser)
    : folder_("qvtest-"), dir_(folder_.path().string()) {
    if (dir_.empty()) return;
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
        // The server dies with the test, and never holds the test runner's
        // output open after the test is gone.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], 1);
        const int err = open((dir_ + "/server.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) dup2(err, 2);
        // Closes both original pipe ends too; the copy on descriptor 1 stays open for the first
        // line.
        for (int fd = 3; fd < 1024; fd++) close(fd);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its write end, or the read loop would never see end of file when the
    // server dies without printing a line.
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

QvServer::~QvServer() {
    stop();
}

void QvServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void QvServer::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Polls once a millisecond, so the server gets about two seconds to end before SIGKILL.
        for (int i = 0; i < 2000; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(1000);
        }
        kill();
    }
}

std::string QvServer::log() const {
    return readFile(dir_ + "/server.log");
}

std::string QvServer::writeConfig(const std::string& dsn, const std::string& more) const {
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the folder is returned.
    std::ofstream(dir_ + "/qvconfig.ini") << dsnSection(dsn, host_, port_, more);
    return dir_;
}

void ServerTest::serve(const std::string& dsn, std::vector<std::string> args,
                       const std::string& more) {
    // The configuration goes before the server, because it points at the folder that goes with the
    // server.
    use_.reset();
    srv_.reset();
    srv_ = std::make_unique<QvServer>(std::move(args));
    // A failure returns from serve() only, leaving use_ null; the calling test runs on unless it
    // checks.
    ASSERT_TRUE(srv_->ok());
    use_ = std::make_unique<UseConfig>(srv_->writeConfig(dsn, more));
}

void ServerTest::TearDown() {
    use_.reset();
    srv_.reset();
}

}  // namespace qvtest
