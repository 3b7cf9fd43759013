// svlog.cpp - the server's log file (see svlog.h).
#include "svlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "svfile.h"

namespace qv {

ServerLog::~ServerLog() {
    if (file_ != nullptr) std::fclose(file_);
}

std::string ServerLog::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot open log file " + path + ": " + std::strerror(errno);
    // An existing regular file that others may reach is made private when it
    // is the server's user's own and refused when another user's can be read
    // (a terminal or a pipe is left as it is).
    struct stat st;
    std::string err;
    if (fstat(fd, &st) != 0) {
        err = "cannot read log file " + path + ": " + std::strerror(errno);
    } else if (S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        const mode_t readers = st.st_mode & (S_IRGRP | S_IROTH);
        if (st.st_uid == geteuid()) {
            if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
                err = "cannot make log file " + path + " private: " + std::strerror(errno);
            }
        } else if (readers != 0) {
            err = "log file " + path + " is " + svSharedAccess(readers) + " and " +
                  svForeignOwner(st.st_uid) + "; make it private (chmod 600 " + path + ")";
        }
    }
    if (!err.empty()) {
        ::close(fd);
        return err;
    }
    file_ = fdopen(fd, "a");
    if (file_ == nullptr) {
        ::close(fd);
        return "cannot open log file " + path + ": " + std::strerror(errno);
    }
    return "";
}

void ServerLog::line(u64 conn, std::string_view text) {
    if (file_ == nullptr) return;
    std::string s = "conn " + std::to_string(conn) + " ";
    s.append(text);
    s.push_back('\n');
    std::lock_guard<std::mutex> lock(mu_);
    std::fwrite(s.data(), 1, s.size(), file_);
    std::fflush(file_);
}

std::string svQuote(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s.push_back(static_cast<char>(c));
        } else {
            s += "\\x";
            s.push_back(kHex[c >> 4]);
            s.push_back(kHex[c & 15]);
        }
    }
    s.push_back('"');
    return s;
}

}  // namespace qv
