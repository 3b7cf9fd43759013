// svlog.h - the server's log file.
//
// One line per set-up step and per request of every connection, each line
// "conn N TEXT" with N the connection's number (1 for the first accepted),
// written whole and flushed at once, so that a reader sees complete lines while
// the server runs.  The log never holds a password, a session key or the
// password field of a connect record: callers put only names and numbers into
// it, and svQuote makes any byte of a name readable.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "utbase.h"

namespace qv {

class ServerLog {
  public:
    ServerLog() = default;
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // Opens path for appending, creating it with owner-only permissions.  An
    // existing regular file that its group or others may read or write is
    // made owner-only (mode 0600) when the server's user owns it, and refused
    // when another user owns it and its group or others may read it.  Returns
    // "" or a message naming the failure.
    std::string open(const std::string& path);

    // True when a log file is open; lines written otherwise are dropped.
    bool on() const { return file_ != nullptr; }

    // Writes the line "conn N text".  Safe from any thread.
    void line(u64 conn, std::string_view text);

  private:
    std::mutex mu_;              // one line at a time
    std::FILE* file_ = nullptr;  // the open log; null when there is none
};

// The bytes of a name as log text between double quotes: printable ASCII as
// it is, '"', '\\' and every other byte as \xNN.
std::string svQuote(std::string_view bytes);

}  // namespace qv
