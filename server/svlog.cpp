// svlog.cpp - the server's log file (see svlog.h).
#include "svlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

ServerLog::~ServerLog() {
    if (file_ != nullptr) std::fclose(file_);
}

std::string ServerLog::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot open log file " + path + ": " + std::strerror(errno);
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
