// files.cpp - temporary folders, environment variables, the working
// directory and qvconfig.ini files of a test (see files.h).
#include "support/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qvtest {

TempDir::TempDir(const char* prefix) {
    std::error_code ec;
    // mkdtemp overwrites the six X characters in place, so tmpl must be writable and afterwards
    // holds the folder's real name.
    std::string tmpl = (fs::temp_directory_path(ec) / (std::string(prefix) + "XXXXXX")).string();
    if (ec || mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder " << tmpl;
        return;
    }
    path_ = fs::canonical(tmpl, ec);
    if (ec) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

fs::path TempDir::subdirOfLength(std::size_t len) const {
    // The extra 1 is the separator. With a 20-character path and len 30, base is 21 and the name
    // is nine d's: 20 + 1 + 9 = 30. A len of 21 leaves no room for a name, so the result is empty.
    const std::size_t base = path_.string().size() + 1;
    if (path_.empty() || len < base + 1) return {};
    fs::path dir = path_ / std::string(len - base, 'd');
    fs::create_directories(dir);
    return dir;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before setenv, which may invalidate getenv's pointer. A variable set to an empty
    // string stays distinct from an unset one.
    if (const char* v = std::getenv(name)) old_ = v;
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

WorkDir::WorkDir(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
}

WorkDir::~WorkDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

std::string dsnSection(const std::string& dsn, const std::string& host, int port,
                       const std::string& more) {
    return "[" + dsn + "]\nDB_SVADR=" + host + "\nDB_PTNUM=" + std::to_string(port) + "\n" + more;
}

std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Members are built in declared order, so the folder exists before TAVRUNE points at it;
// destruction runs in reverse, restoring TAVRUNE before the folder is removed.
ConfigDir::ConfigDir()
    : folder_("qvconfig-"), dir_(folder_.path().string()), use_(folder_.path().string()) {}

void ConfigDir::write(const std::string& text) const {
    std::ofstream(dir_ + "/qvconfig.ini") << text;
}

void ConfigDir::server(const std::string& dsn, int port, const std::string& more) const {
    write(dsnSection(dsn, "127.0.0.1", port, more));
}

std::string ConfigDir::read(const std::string& name) const {
    return readFile(dir_ + "/" + name);
}

int openFds() {
    int n = 0;
    std::error_code ec;
    // The iterator's own descriptor is counted too: with just 0, 1 and 2 open the result is 4. The
    // extra one cancels out when two counts are compared.
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        n++;
    }
    return n;
}

}  // namespace qvtest
