// support_config.cpp - a qvconfig.ini of a unit test's own (see
// support_config.h).
#include "support_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvtest {

ConfigDir::ConfigDir() {
    // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qvconfig-XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    if (made != nullptr) dir_ = made;
    // Copied before setenv replaces the value, because the pointer from getenv need not outlive
    // that change. When TAVRUNE was unset, old_ stays empty and the destructor unsets it again.
    if (const char* t = std::getenv("TAVRUNE")) old_ = t;
    setenv("TAVRUNE", dir_.c_str(), 1);
}

ConfigDir::~ConfigDir() {
    if (old_) {
        setenv("TAVRUNE", old_->c_str(), 1);
    } else {
        unsetenv("TAVRUNE");
    }
    if (!dir_.empty()) {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void ConfigDir::write(const std::string& text) const {
    std::ofstream(dir_ + "/qvconfig.ini") << text;
}

void ConfigDir::server(const std::string& dsn, int port, const std::string& more) const {
    write("[" + dsn + "]\nDB_SVADR=127.0.0.1\nDB_PTNUM=" + std::to_string(port) + "\n" + more);
}

std::string ConfigDir::read(const std::string& name) const {
    std::ifstream f(dir_ + "/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace qvtest
