// fuzz_files.cpp - the configuration reader and the message file on
// arbitrary file contents.
//
// Input: a selector byte, then the file.  The file is written into a folder of
// the fuzzing process's own (the current directory is moved there once) as
// "qvconfig.ini" or "qverr.msg", and read back through the readers the driver
// uses: every keyword kind of a section, or every catalogue text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "utconfig.h"
#include "uterr.h"

namespace {

bool enterOwnFolder() {
    static const bool ok = [] {
        char tmpl[] = "/tmp/qvfuzz-files-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        unsetenv("TAVRUNE");
        return dir != nullptr && chdir(dir) == 0;
    }();
    return ok;
}

bool writeFile(const char* name, const std::uint8_t* p, std::size_t n) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(p, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

void readConfig() {
    static const char* const kSections[] = {"DS", "_QVTRACE_", "A"};
    static const char* const kKeys[] = {"DB_SVADR", "DB_PTNUM", "DB_CTIMO", "LG_PATH",
                                        "LG_NPFUN", "DB_DBDIR", "X"};
    static const qv::u16 kTypes[] = {qv::kCfgWord,     qv::kCfgRestOfLine, qv::kCfgInt,
                                     qv::kCfgFileNum,  qv::kCfgHosts,      qv::kCfgTime,
                                     qv::kCfgInterval, qv::kCfgDbFile,     qv::kCfgMulti};
    for (const char* section : kSections) {
        qv::CfgCtx ctx{};
        if (qv::proc_file_open(&ctx, nullptr, section, "r") != qv::kOk) continue;
        for (const char* key : kKeys) {
            for (const qv::u16 type : kTypes) {
                char msg[qv::kCfgMsgSize] = {};
                union {
                    char text[qv::kCfgLineSize];
                    qv::u32 n;
                    qv::CfgFileNum fileNum;
                    qv::CfgHost hosts[qv::kCfgMaxItems];
                    qv::CfgTimeVal time;
                } dest{};
                char items[qv::kCfgMaxItems][qv::kCfgPathSize] = {};
                qv::CfgMulti multi{};
                multi.items = items;
                void* out = type == qv::kCfgMulti ? static_cast<void*>(&multi) : &dest;
                const qv::u32 n = type == qv::kCfgInt ? 4 : sizeof dest.text;
                (void)qv::proc_get_para(&ctx, msg, key, out, type, n);
            }
        }
        (void)qv::proc_file_close(&ctx);
    }
    qv::u16 dateIn = 0, dateOut = 0, timeIn = 0, timeOut = 0;
    const qv::CfgFmtIds ids{&dateIn, &dateOut, &timeIn, &timeOut};
    (void)qv::cliReadConfig(ids, "DS");
}

void readMessages() {
    qv::utErrResetForTest();
    qv::ErrInfo info{};
    for (const qv::i32 code : {0, 41, 5001, 5330, 21527, 9001, 123456}) {
        (void)qv::utRetErr(code, &info);
    }
    qv::utErrResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536 || !enterOwnFolder()) return 0;
    const bool config = (data[0] & 1) == 0;
    const char* name = config ? "qvconfig.ini" : "qverr.msg";
    if (!writeFile(name, data + 1, size - 1)) return 0;
    if (config) {
        readConfig();
    } else {
        readMessages();
    }
    std::remove(name);
    return 0;
}
