// files.h - temporary folders, environment variables and the working
// directory for a test's lifetime, qvconfig.ini files found through TAVRUNE,
// and the process's open file descriptors.  Nothing here uses the driver.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qvtest {

// A fresh folder below the system's temporary directory, named prefix and six
// random characters (its path resolved of links), removed with its contents
// when the object goes.  path() is empty, after a test failure, when no
// folder could be made.
class TempDir {
  public:
    explicit TempDir(const char* prefix = "qvtest-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A folder made inside this one whose path has exactly len characters;
    // empty when this folder's own path is too long for it.
    std::filesystem::path subdirOfLength(std::size_t len) const;

  private:
    std::filesystem::path path_;  // the folder, empty when none was made
};

// Sets the environment variable name to value (unsets it for a null value)
// for the object's lifetime; its former value, or its absence, comes back
// when the object goes.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;                // the variable
    std::optional<std::string> old_;  // its value before, when it was set
};

// Makes dir the current directory for the object's lifetime; the former one
// comes back when it goes.
class WorkDir {
  public:
    explicit WorkDir(const std::filesystem::path& dir);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

  private:
    std::filesystem::path old_;  // the current directory before
};

// Points the configuration search (TAVRUNE) at dir for the object's lifetime.
class UseConfig : public ScopedEnv {
  public:
    explicit UseConfig(const std::string& dir) : ScopedEnv("TAVRUNE", dir.c_str()) {}
};

// The qvconfig.ini section of data source dsn served at host:port, with the
// extra lines more (each ended by a newline).
std::string dsnSection(const std::string& dsn, const std::string& host, int port,
                       const std::string& more = "");

// The whole of the file at path; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// A fresh temporary folder that TAVRUNE points at for the object's lifetime,
// for the tests that run the driver's configuration search.
class ConfigDir {
  public:
    ConfigDir();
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
    TempDir folder_;   // the folder
    std::string dir_;  // its path
    UseConfig use_;    // TAVRUNE at it
};

// The number of file descriptors the process holds open.
int openFds();

}  // namespace qvtest
