// sandbox.h - the driver's file searches (qvconfig.ini, qverr.msg) confined
// to folders of a test's own.
#pragma once

#include <filesystem>

#include "support/files.h"

namespace qvtest {

// For the object's lifetime the current directory is dir, TAVRUNE is unset
// and there is no default directory; all three come back when it goes.
class ConfigSandbox {
  public:
    explicit ConfigSandbox(const std::filesystem::path& dir);
    ~ConfigSandbox();
    ConfigSandbox(const ConfigSandbox&) = delete;
    ConfigSandbox& operator=(const ConfigSandbox&) = delete;

  private:
    WorkDir cwd_;        // the current directory
    ScopedEnv tavrune_;  // TAVRUNE, unset
};

}  // namespace qvtest
