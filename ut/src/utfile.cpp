// utfile.cpp - file-name helpers (see utfile.h).
#include "utfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utstr.h"

namespace qv {

// Turns file names, blank-padded name fields and errno values into the forms the driver works
// with, and probes paths through stat and access. The functions share no state and do not call one
// another, so no call order is needed. Results come back through the caller's buffers or as the
// return value, where a DrvCode of kOk means success.
DrvCode utFileExtName(const char* name, int* hasExt, char ext[kExtNameSize], int* dotIndex) {
    *hasExt = 0;
    ext[0] = '\0';
    *dotIndex = -1;
    std::size_t len = std::strlen(name);
    std::size_t i = len;
    while (i > 0 && name[i - 1] != '/' && name[i - 1] != '.') --i;
    if (i == 0 || name[i - 1] != '.') return kOk;
    *dotIndex = static_cast<int>(i - 1);
    // For "x.SOURCE" len is 8 and i stops at 2, so extLen is 6 and the copy below takes 7 bytes,
    // the last being the terminator.
    std::size_t extLen = len - i;
    if (extLen > kExtNameSize - 1) return kExtnameTooLong;
    std::memcpy(ext, name + i, extLen + 1);
    *hasExt = extLen > 0 ? 1 : 0;
    return kOk;
}

int utFileMatchPat(const char* name, const char* pattern) {
    for (; *pattern != '\0'; ++name, ++pattern) {
        if (*name == '\0' || (*pattern != '?' && *pattern != *name)) return 0;
    }
    return *name == '\0' ? 1 : 0;
}

void fnNts2Spc(char field[kFileNameField], const char* text) {
    cpynpad(field, text, kFileNameField, ' ');
}

void fnSpc2Nts(char* text, const char field[kFileNameField]) {
    utStrTrnCpy(text, field, kFileNameField);
}

DrvCode filOpenErr(int err) {
    switch (err) {
        case ENOENT:
            return 11213;
        case EACCES:
        case EROFS:
            return 11210;
        case EEXIST:
            return 1201;
        case ENFILE:
        case EMFILE:
            return 11212;
        case ENOSPC:
        case EDQUOT:
            return 11211;
        default:
            return 11206;
    }
}

int utFileExist(const char* path) {
    struct stat st;
    // Other stat failures, such as a denied search permission, count as existing, because they do
    // not prove that the name is absent.
    if (::stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return 0;
    return 1;
}

DrvCode dirRW(const char* path, int mode, char* msg, std::size_t msgSize) {
    DrvCode rc = kOk;
    struct stat st;
    if (::stat(path, &st) != 0) {
        rc = errno == ENOENT ? 859 : 9000 + errno;
    } else if (!S_ISDIR(st.st_mode)) {
        rc = 857;
    } else if ((mode == 2 || mode == 3) && ::access(path, R_OK) != 0) {
        // Readability is tested before writability, so a mode 3 directory that allows neither
        // reports 860, not 858.
        rc = 860;
    } else if (mode == 3 && ::access(path, W_OK) != 0) {
        rc = 858;
    }
    if (rc != kOk && msg != nullptr && msgSize > 0) std::snprintf(msg, msgSize, " : %s", path);
    return rc;
}

}  // namespace qv
