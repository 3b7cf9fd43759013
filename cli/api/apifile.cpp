// apifile.cpp - long values in client files (see apifile.h).
#include "apifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "apierr.h"
#include "apiexch.h"
#include "apilong.h"
#include "utfile.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apifile";

constexpr i64 kNameMax = 80;    // a name with its terminator
constexpr int kNameShown = 77;  // characters of a name in a message argument

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Records code with ": " and the name as the message argument.
DrvCode fileErr(Cmd* cmd, DrvCode code, u32 line, const char* name, i64 n) {
    cmdErrMsg(cmd, ": %.*s", static_cast<int>(std::min<i64>(n, kNameShown)), name);
    return _apiErr(cmd, code, line, kOrigin, static_cast<u32>(n));
}

// Copies a name of n bytes (below 80) into out, terminated.
void copyName(const char* name, i64 n, char out[kNameMax]) {
    std::memcpy(out, name, static_cast<size_t>(n));
    out[n] = '\0';
}

// Sets the file-object extension ext on the server statement (option 2001),
// the statement's own setting unchanged.
DrvCode sendExtension(Cmd* cmd, const char* ext) {
    const auto len = static_cast<u32>(std::strlen(ext));
    RSQL req = NewRSQL(kReqSetStmtOpt);
    req.word38 = 2001;
    req.word48 = len;
    req.id = static_cast<u32>(cmd->srvStmtId);
    const NetReply r = apiSimpleExchange(cmd->dcb, req, {{ext, nullptr, len}}, &cmd->err);
    if (r.failed) return r.code;
    return isError(r.code) ? apiStatusEffect(cmd->dcb, r.code) : kOk;
}

bool extensionIsSource(const Cmd* cmd) {
    return std::strncmp(cmd->foExt, "SOURCE", sizeof cmd->foExt) == 0;
}

}  // namespace

DrvCode setUploadExtension(Cmd* cmd, const char* ext) {
    return extensionIsSource(cmd) ? sendExtension(cmd, ext) : kOk;
}

DrvCode apiPutFile(Cmd* cmd, const char* name, i64 n, u8* desc, u16 fileFlag) {
    if (n < 0 || n >= kNameMax) return fileErr(cmd, kFnameTooLong, __LINE__, name, n < 0 ? 0 : n);
    char path[kNameMax];
    copyName(name, n, path);
    n = static_cast<i64>(std::strlen(path));
    if (n > 0 && path[n - 1] == '/') return fileErr(cmd, kFilenameEndWithSlash, __LINE__, path, n);
    struct stat st {};
    if (::stat(path, &st) != 0) return fileErr(cmd, kClientFileNotExist, __LINE__, path, n);
    if (S_ISDIR(st.st_mode)) return fileErr(cmd, kClientFileIsDir, __LINE__, path, n);
    File f(std::fopen(path, "rb"));
    if (f == nullptr) return fileErr(cmd, kOpenClientFile, __LINE__, path, n);
    if (extensionIsSource(cmd)) {
        int hasExt = 0, dot = -1;
        char ext[kExtNameSize] = {};
        const DrvCode rc = utFileExtName(path, &hasExt, ext, &dot);
        if (rc != kOk) {
            const char* e = dot >= 0 ? path + dot + 1 : "";
            cmdErrMsg(cmd, ": %.*s", kNameShown, e);
            return API_ERR(cmd, rc, static_cast<u32>(n));
        }
        const DrvCode sent = sendExtension(cmd, hasExt ? ext : "FOB");
        if (sent != kOk) return sent;
    }
    u32 total = 0;
    std::memcpy(desc + 8, &total, sizeof total);
    u8 buf[kFileChunk];
    u16 piece = kPieceFirst;
    for (;;) {
        const size_t got = std::fread(buf, 1, sizeof buf, f.get());
        if (std::ferror(f.get())) return fileErr(cmd, kReadClientFile, __LINE__, path, n);
        const bool last = got < sizeof buf;
        const auto flags = static_cast<u16>(piece | fileFlag | (last ? kPieceLast : 0));
        const DrvCode rc = PutSmallPiece(cmd, buf, static_cast<u32>(got), flags, desc);
        if (rc != kOk) return rc;
        total += static_cast<u32>(got);
        std::memcpy(desc + 8, &total, sizeof total);
        if (last) return kOk;
        piece = kPieceNext;
    }
}

DrvCode PutData2File(Cmd* cmd, const void* bytes, u32 n, u8* desc) {
    DrvCode rc = setUploadExtension(cmd, "FOB");
    if (rc != kOk) return rc;
    u32 total = 0;
    std::memcpy(desc + 8, &total, sizeof total);
    rc = PutSmallPiece(cmd, bytes, bytes != nullptr ? n : 0, kPieceFirst | kPieceLast | kPieceFile,
                       desc);
    if (rc != kOk) return rc;
    std::memcpy(desc + 8, &n, sizeof n);
    return kOk;
}

DrvCode Ret_BLOB_to_File(Cmd* cmd, i64* consumed, u16* state, const u8* value, u32 len,
                         const char* name, i64 n, u64* available) {
    *available = 0;
    if (len < kLongDescLen) return API_ERR(cmd, kApiInternal, len);
    char path[kNameMax] = {};
    int fd = -1;
    if (n != 0) {
        if (n < 0 || n >= kNameMax)
            return fileErr(cmd, kFnameTooLong, __LINE__, name, n < 0 ? 0 : n);
        copyName(name, n, path);
        fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return fileErr(cmd, kOpenClientFile, __LINE__, path, n);
    }
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    // Writes all of the n bytes at the file position at.
    auto writeAt = [&](const u8* p, u64 count, u64 at) {
        while (count > 0) {
            const ssize_t w = ::pwrite(fd, p, count, static_cast<off_t>(at));
            if (w <= 0) return false;
            p += w;
            at += static_cast<u64>(w);
            count -= static_cast<u64>(w);
        }
        return true;
    };
    const u8* desc = value;
    u64 pos = static_cast<u64>(std::max<i64>(*consumed, 0));
    DrvCode rc = kOk;
    if (!longInline(desc)) {
        const u64 chunk = fd >= 0 ? kFileChunk : 0;
        u8 area[kFileChunk];
        u64 got = 0, avail = 0;
        rc = GetBlob(cmd, desc, area, chunk, pos, &got, &avail);
        if (!isError(rc)) *available = avail;
        u64 filePos = 0;
        while (fd >= 0 && rc == kOk) {
            if (!writeAt(area, got, filePos)) {
                rc = fileErr(cmd, kWriteClientFile, __LINE__, path, n);
                break;
            }
            filePos += got;
            pos += got;
            if (got < chunk) break;
            rc = GetBlob(cmd, desc, area, chunk, pos, &got, &avail);
        }
    } else {
        const u32 total = longTotal(desc);
        if (total > len - kLongDescLen) return API_ERR(cmd, kApiInternal, total, len);
        if (total > 0 && pos < total) {
            *available = total - pos;
            if (fd >= 0 && !writeAt(desc + kLongDescLen + pos, *available, 0)) {
                rc = fileErr(cmd, kWriteClientFile, __LINE__, path, n);
            }
        }
    }
    *consumed = static_cast<i64>(pos);
    *state = 0;
    return rc;
}

}  // namespace qv
