// utdefdir.cpp - the default directory: home of the user "tavrune" and
// "/data/" (see utdefdir.h).
#include "utdefdir.h"

#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv {

namespace {

constexpr char kDefUser[] = "tavrune";                   // owner of the default directory
constexpr char kDataSuffix[] = "/data/";                 // appended to the owner's home
constexpr std::size_t kPwBufFirst = 4096;                // first passwd buffer, on the stack
constexpr std::size_t kPwBufMax = std::size_t{1} << 20;  // largest passwd buffer tried

struct DefDirSeam {
    bool active = false;   // true: home below replaces the system's answer
    bool hasUser = false;  // false: the user does not exist
    std::string home;      // home directory of the user
};

DefDirSeam gbDefDirSeam;

// Writes home + "/data/" into out; false when it does not fit.
bool compose(char* out, std::size_t size, const char* home) {
    const std::size_t lh = std::strlen(home);
    if (lh + sizeof kDataSuffix > size) return false;
    std::memcpy(out, home, lh);
    std::memcpy(out + lh, kDataSuffix, sizeof kDataSuffix);
    return true;
}

// Looks up the user's home with getpwnam_r and composes the directory from
// it.  false when the user does not exist or the lookup fails.
bool fromSystem(char* out, std::size_t size) {
    char stackBuf[kPwBufFirst];
    char* buf = stackBuf;
    std::size_t bufSize = sizeof stackBuf;
    bool ok = false;
    for (;;) {
        passwd pw;
        passwd* found = nullptr;
        const int rc = getpwnam_r(kDefUser, &pw, buf, bufSize, &found);
        if (rc == ERANGE && bufSize < kPwBufMax) {
            if (buf != stackBuf) std::free(buf);
            bufSize *= 2;
            buf = static_cast<char*>(std::malloc(bufSize));
            if (buf == nullptr) return false;
            continue;
        }
        ok = rc == 0 && found != nullptr && pw.pw_dir != nullptr && compose(out, size, pw.pw_dir);
        break;
    }
    if (buf != stackBuf) std::free(buf);
    return ok;
}

}  // namespace

DrvCode utDefDir(char* out, std::size_t size) {
    bool ok;
    if (gbDefDirSeam.active) {
        ok = gbDefDirSeam.hasUser && compose(out, size, gbDefDirSeam.home.c_str());
    } else {
        ok = fromSystem(out, size);
    }
    if (ok) return kOk;
    if (size > 0) out[0] = '\0';
    return kNoDefDir;
}

void utSetDefDirSeam(const char* homeOrNull) {
    gbDefDirSeam.active = true;
    gbDefDirSeam.hasUser = homeOrNull != nullptr;
    gbDefDirSeam.home = homeOrNull != nullptr ? homeOrNull : "";
}

void utClearDefDirSeam() {
    gbDefDirSeam.active = false;
    gbDefDirSeam.hasUser = false;
    gbDefDirSeam.home.clear();
}

}  // namespace qv
