// support_config.h - a qvconfig.ini of a unit test's own, found through
// TAVRUNE, for the tests that run the driver's configuration search.
#pragma once

#include <optional>
#include <string>

namespace qvtest {

// A fresh temporary folder that TAVRUNE points at for the object's
// lifetime; the former TAVRUNE, or its absence, comes back and the folder
// is removed when it goes.
class ConfigDir {
  public:
    ConfigDir();
    ~ConfigDir();
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;

    // Replaces the folder's qvconfig.ini with text.
    void write(const std::string& text) const;
    // One section dsn for 127.0.0.1:port with the extra lines.
    void server(const std::string& dsn, int port, const std::string& more = "") const;
    // The folder's path.
    const std::string& dir() const { return dir_; }
    // The whole of the folder's file name; empty when it cannot be read.
    std::string read(const std::string& name) const;

  private:
    std::string dir_;                 // the folder
    std::optional<std::string> old_;  // TAVRUNE before, when it was set
};

}  // namespace qvtest
