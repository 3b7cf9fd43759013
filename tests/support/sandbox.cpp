// sandbox.cpp - the driver's file searches confined (see sandbox.h).
#include "support/sandbox.h"

#include "utdefdir.h"

namespace qvtest {

ConfigSandbox::ConfigSandbox(const std::filesystem::path& dir)
    : cwd_(dir), tavrune_("TAVRUNE", nullptr) {
    qv::utSetDefDirSeam(nullptr);
}

ConfigSandbox::~ConfigSandbox() {
    qv::utClearDefDirSeam();
}

}  // namespace qvtest
