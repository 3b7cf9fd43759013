// odbctrace.cpp - the call trace: its configuration, the no-trace list and
// the writing of one ENTER or EXIT record (see odbctrace.h).
//
// A record is a header line, one line per argument and a blank line:
//
//     "  ENTER SQLExecDirect\n"
//     "\t( 1) SQLHSTMT    \t0x000055d0c0a81230\n"
//     "\t( 2) SQLCHAR *   \t0x000055d0c0a80010 [SQL_NTS] \"select 1\"\n"
//     "\t( 3) SQLINTEGER  \t-3 [SQL_NTS]\n"
//     "\n"
//     "  EXIT  SQLExecDirect RETURN 0 <SQL_SUCCESS>\n"
//     "\n"
//
// ENTER writes every argument, EXIT the outputs again.  Handles and pointers
// are written as hex of their full 64 bits.  An output is read only at EXIT of
// a call that returned SQL_SUCCESS or SQL_SUCCESS_WITH_INFO, only as wide as
// its type (or its attribute's entry in the attribute table) says, and an
// output text never past the call's own buffer length; otherwise only its
// address is written.  A password is written by its address alone.
//
// The record is put together in memory and written with one open, write and
// close of the trace file, which is created owner-only and opened for
// appending, so that it may be removed or rotated while the process runs.
#include "odbctrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "attrtbl.h"
#include "odbctracetbl.h"
#include "utconfig.h"

namespace qv {

std::atomic<i32> gbODBCLog{-1};
char gbODBCLogPath[kTracePathSize];
i32 gbODBCLogTimer;
i32 gbODBCLogUsrAct;
char gbODBCLogNPFuncs[kTraceNPSlots][kTraceNPNameSize];

namespace {

constexpr char kTraceSection[] = "_QVTRACE_";
constexpr char kDefaultPath[] = "./odbclog.log";
constexpr u32 kPathWord = 200;    // LG_PATH: at most 199 characters
constexpr u32 kNamesWord = 1024;  // LG_NPFUN: at most 1023 characters
constexpr std::size_t kMaskNameMax = 1023;
constexpr i64 kNts = -3;        // SQL_NTS
constexpr i64 kStateBytes = 6;  // a SQLSTATE buffer: five characters and the terminator

std::mutex gConfigLock;
std::atomic<std::clock_t> gStartClock{0};  // the CPU clock at the last ENTER record

// The text of one record.
class Record {
  public:
    void add(const char* s) { text_ += s; }
    void add(const char* s, std::size_t n) { text_.append(s, n); }
    void addf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[128];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        if (n > 0) text_.append(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
    }
    void hex(u64 v) { addf("0x%016" PRIx64, v); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

bool isSignedType(u8 t) {
    switch (t) {
        case kTInt:
        case kTShort:
        case kTHandleKind:
        case kTAttr:
        case kTFetchOrient:
        case kTBulkOp:
        case kTCType:
        case kTSqlType:
        case kTParamType:
        case kTPosStmts:
        case kTDiagField:
        case kTCompletion:
        case kTLen:
            return true;
        default:
            return false;
    }
}

// Bytes of a value of the type: 2, 4 or 8 (pointers, handles and the 64-bit
// lengths).
int widthOf(u8 t) {
    switch (t) {
        case kTShort:
        case kTUShort:
        case kTHandleKind:
        case kTFetchOrient:
        case kTSetPosOp:
        case kTBulkOp:
        case kTLockType:
        case kTCType:
        case kTSqlType:
        case kTParamType:
        case kTInfoType:
        case kTDiagField:
        case kTCompletion:
            return 2;
        case kTInt:
        case kTUInt:
        case kTConcurrency:
        case kTCursorScroll:
        case kTNoscan:
        case kTOdbcVersion:
        case kTRetrieveData:
        case kTDumpPlan:
        case kTNoCascade:
        case kTBindType:
        case kTAttr:
        case kTOjCaps:
        case kTPosStmts:
            return 4;
        default:
            return 8;
    }
}

bool isNumberType(u8 t) {
    return t == kTInt || t == kTUInt || t == kTShort || t == kTUShort || t == kTLen ||
           t == kTULen || (t >= kTHandleKind && t <= kTCompletion);
}

// The value of a word (or of the bytes read from a pointer) as the type's
// width and sign say, widened to 64 bits.
i64 narrow(u8 t, u64 w) {
    const bool sgn = isSignedType(t);
    switch (widthOf(t)) {
        case 2:
            return sgn ? static_cast<i64>(static_cast<i16>(w))
                       : static_cast<i64>(static_cast<u16>(w));
        case 4:
            return sgn ? static_cast<i64>(static_cast<i32>(w))
                       : static_cast<i64>(static_cast<u32>(w));
        default:
            return static_cast<i64>(w);
    }
}

// Reads width bytes at p (an application buffer, perhaps unaligned).
u64 readAt(u64 p, int width) {
    const void* src = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(p));
    switch (width) {
        case 2: {
            u16 v;
            std::memcpy(&v, src, sizeof v);
            return v;
        }
        case 4: {
            u32 v;
            std::memcpy(&v, src, sizeof v);
            return v;
        }
        default: {
            u64 v;
            std::memcpy(&v, src, sizeof v);
            return v;
        }
    }
}

void addNumber(Record& r, u8 t, i64 v) {
    if (isSignedType(t)) {
        r.addf("%" PRId64, v);
    } else {
        r.addf("%" PRIu64, static_cast<u64>(v));
    }
}

// " (name)" of v in the map of type t (17 to 38); nothing for another type.
// A value that the map does not hold gets the empty name.
void addName(Record& r, u8 t, i64 v) {
    const TraceMap* map = traceMapOf(t);
    if (map == nullptr) return;
    r.add(" (");
    if (map->bitmask) {
        std::size_t used = 0;
        bool first = true;
        for (std::size_t i = 0; i < map->count; i++) {
            const TraceName& n = map->rows[i];
            if ((v & n.value) == 0) continue;
            const std::size_t len = std::strlen(n.name) + (first ? 0 : 1);
            if (used + len > kMaskNameMax) break;
            if (!first) r.add("+");
            r.add(n.name);
            used += len;
            first = false;
        }
    } else {
        for (std::size_t i = 0; i < map->count; i++) {
            if (map->rows[i].value == v) {
                r.add(map->rows[i].name);
                break;
            }
        }
    }
    r.add(")");
}

// The row of v in the map of type t, or null.
const TraceName* findName(u8 t, i64 v) {
    const TraceMap* map = traceMapOf(t);
    if (map == nullptr || map->bitmask) return nullptr;
    for (std::size_t i = 0; i < map->count; i++) {
        if (map->rows[i].value == v) return &map->rows[i];
    }
    return nullptr;
}

void addQuoted(Record& r, const char* s, std::size_t n) {
    r.add("\"");
    r.add(s, n);
    r.add("\"");
}

// An output text at p of at most bound bytes, up to its terminator.
void addOutText(Record& r, u64 p, i64 bound) {
    const char* s = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(p));
    const std::size_t n = bound > 0 ? strnlen(s, static_cast<std::size_t>(bound)) : 0;
    addQuoted(r, s, n);
}

// One call being written.
struct Call {
    const TraceFunc* fn;
    const u64* words;  // fn->argc words
    bool enter;        // ENTER record
    bool succeeded;    // EXIT of a call that returned 0 or 1
};

// The value of the length argument that follows argument i, when there is one.
bool lengthAfter(const Call& c, int i, i64* len) {
    if (i + 1 >= c.fn->argc || c.fn->args[i + 1].mode != kMLen) return false;
    *len = narrow(c.fn->args[i + 1].type, c.words[i + 1]);
    return true;
}

// The attribute family of a get or set attribute function.
bool attrScopeOf(u16 id, AttrScope* scope) {
    switch (id) {
        case 1012:  // SQLGetEnvAttr
        case 1019:  // SQLSetEnvAttr
            *scope = AttrScope::env;
            return true;
        case 1007:  // SQLGetConnectAttr
        case 1016:  // SQLSetConnectAttr
            *scope = AttrScope::conn;
            return true;
        case 1014:  // SQLGetStmtAttr
        case 1020:  // SQLSetStmtAttr
            *scope = AttrScope::stmt;
            return true;
        default:
            return false;
    }
}

// The SQLPOINTER argument i rendered through the last argument before it of
// type 17, 26, 36 or 37: at ENTER the name of the pointer word in the map of
// the rendering type the associated value gives; at EXIT the pointed value
// with that name.  The hex address is already written at ENTER.
void addAssociated(Record& r, const Call& c, int i) {
    int j = i - 1;
    for (; j >= 0; j--) {
        const TraceArg& a = c.fn->args[j];
        if (a.isPtr == 0 && (a.type == kTHandleKind || a.type == kTAttr || a.type == kTInfoType ||
                             a.type == kTDiagField)) {
            break;
        }
    }
    const u64 w = c.words[i];
    const TraceName* assoc = nullptr;
    u8 assocType = 0;
    i64 assocValue = 0;
    if (j >= 0) {
        assocType = c.fn->args[j].type;
        assocValue = narrow(assocType, c.words[j]);
        assoc = findName(assocType, assocValue);
    }
    const u8 t = assoc != nullptr ? assoc->type : 0;
    if (c.enter) {
        if (j >= 0) addName(r, t, static_cast<i64>(w));
        return;
    }
    // EXIT: the form of the pointed value.
    enum class Form { none, text, number, pointer } form = Form::none;
    int width = 0;
    bool sgn = true;
    AttrScope scope;
    if (assocType == kTAttr && attrScopeOf(c.fn->id, &scope)) {
        const AttrInfo* info = attrInfo(scope, static_cast<u16>(assocValue));
        if (info != nullptr) {
            switch (info->kind) {
                case AttrKind::u16:
                    form = Form::number, width = 2, sgn = false;
                    break;
                case AttrKind::u32:
                    form = Form::number, width = 4;
                    break;
                case AttrKind::ulen:
                    form = Form::number, width = 8;
                    break;
                case AttrKind::pointer:
                    form = Form::pointer;
                    break;
                case AttrKind::text:
                    form = Form::text;
                    break;
                case AttrKind::block:
                    break;
            }
        }
    } else if (t == kTText) {
        form = Form::text;
    } else if (isNumberType(t)) {
        form = Form::number, width = widthOf(t), sgn = isSignedType(t) || widthOf(t) == 4;
    } else if (t != 0) {
        form = Form::pointer;
    }
    i64 bound = 0;
    if (form == Form::text && !lengthAfter(c, i, &bound)) form = Form::none;
    switch (form) {
        case Form::none:
            r.hex(w);
            return;
        case Form::text:
            addOutText(r, w, bound);
            return;
        case Form::pointer:
            r.hex(readAt(w, 8));
            return;
        case Form::number: {
            const u64 raw = readAt(w, width);
            i64 v = static_cast<i64>(raw);
            if (sgn && width == 2) v = static_cast<i16>(raw);
            if (sgn && width == 4) v = static_cast<i32>(raw);
            r.addf("%" PRId64, v);
            addName(r, t, v);
            return;
        }
    }
}

// The value of argument i at ENTER.
void addInput(Record& r, const Call& c, int i) {
    const TraceArg& a = c.fn->args[i];
    const u64 w = c.words[i];
    if (a.isPtr != 0) {
        r.hex(w);
        return;
    }
    switch (a.type) {
        case kTInt:
        case kTUInt:
        case kTShort:
        case kTUShort:
        case kTLen:
        case kTULen: {
            addNumber(r, a.type, narrow(a.type, w));
            // The signed reading of the same bits tells SQL_NTS.
            const int width = widthOf(a.type);
            const i64 s = width == 2   ? static_cast<i16>(w)
                          : width == 4 ? static_cast<i32>(w)
                                       : static_cast<i64>(w);
            if (a.mode == kMLen && s == kNts) r.add(" [SQL_NTS]");
            return;
        }
        case kTText: {
            r.hex(w);
            if (a.mode != kMIn) return;
            if (w == 0) {
                r.add(" (NULL)");
                return;
            }
            i64 len = 0;
            if (!lengthAfter(c, i, &len)) return;
            const char* s = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(w));
            if (len == kNts) {
                r.add(" [SQL_NTS] ");
                addQuoted(r, s, std::strlen(s));
            } else if (len >= 0) {
                r.addf(" [%" PRId64 "] ", len);
                addQuoted(r, s, static_cast<std::size_t>(len));
            }
            return;
        }
        case kTPointer:
            r.hex(w);
            if (a.mode == kMIn) addAssociated(r, c, i);
            return;
        default:
            if (a.type >= kTHandleKind && a.type <= kTCompletion) {
                const i64 v = narrow(a.type, w);
                addNumber(r, a.type, v);
                addName(r, a.type, v);
                return;
            }
            r.hex(w);  // handles, pointers and the password
            return;
    }
}

// The value of output argument i at EXIT.
void addOutput(Record& r, const Call& c, int i) {
    const TraceArg& a = c.fn->args[i];
    const u64 w = c.words[i];
    if (w == 0) {
        r.add("(NULL)");
        return;
    }
    if (!c.succeeded || a.type == kTSecret) {
        r.hex(w);  // not written by the call: nothing to read
        return;
    }
    if (a.isPtr != 0) {
        const i64 v = narrow(a.type, readAt(w, widthOf(a.type)));
        addNumber(r, a.type, v);
        addName(r, a.type, v);
        return;
    }
    switch (a.type) {
        case kTIntPtr:
        case kTUIntPtr:
        case kTShortPtr:
        case kTUShortPtr:
        case kTLenPtr:
        case kTULenPtr: {
            const u8 base = a.type == kTIntPtr      ? kTInt
                            : a.type == kTUIntPtr   ? kTUInt
                            : a.type == kTShortPtr  ? kTShort
                            : a.type == kTUShortPtr ? kTUShort
                            : a.type == kTLenPtr    ? kTLen
                                                    : kTULen;
            addNumber(r, base, narrow(base, readAt(w, widthOf(base))));
            return;
        }
        case kTHandlePtr:
            r.hex(readAt(w, 8));
            return;
        case kTText: {
            i64 bound = kStateBytes;
            if (a.mode != kMState && !lengthAfter(c, i, &bound)) {
                r.hex(w);  // no length known: the text is not read
                return;
            }
            addOutText(r, w, bound);
            return;
        }
        case kTPointer:
            addAssociated(r, c, i);
            return;
        default:
            r.hex(w);
            return;
    }
}

const char* returnName(i32 rc) {
    switch (rc) {
        case 0:
            return " <SQL_SUCCESS>\n";
        case 1:
            return " <SQL_SUCCESS_WITH_INFO>\n";
        case -1:
            return " <SQL_ERROR>\n";
        case -2:
            return " <SQL_INVALID_HANDLE>\n";
        case 2:
            return " <SQL_STILL_EXECUTING>\n";
        case 99:
            return " <SQL_NEED_DATA>\n";
        case 100:
            return " <SQL_NO_DATA>\n";
        default:
            return "\n";
    }
}

bool excluded(const char* name) {
    for (const auto& slot : gbODBCLogNPFuncs) {
        if (slot[0] == '\0') return false;
        if (std::strcmp(slot, name) == 0) return true;
    }
    return false;
}

// Appends the record to the trace file: created owner-only, opened for
// appending, closed again.  Failures are silent.
void writeRecord(const std::string& text) {
    const int fd =
        ::open(gbODBCLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void render(Record& r, const Call& c, u16 phase, i32 rc) {
    r.add(phase == kTraceEnter ? "  ENTER " : phase == kTraceExit ? "  EXIT  " : "  ????  ");
    r.add(c.fn->name);
    if (phase == kTraceExit) {
        r.addf(" RETURN %d", rc);
        r.add(returnName(rc));
    } else {
        r.add("\n");
    }
    for (int i = 0; i < c.fn->argc; i++) {
        const TraceArg& a = c.fn->args[i];
        const bool output = a.mode == kMOut || a.mode == kMState;
        if (!c.enter && !output) continue;
        if (a.isPtr != 0) {
            r.addf("\t(%2d) %-10s *\t", i + 1, gbArgTypeNames[a.type]);
        } else {
            r.addf("\t(%2d) %-12s\t", i + 1, gbArgTypeNames[a.type]);
        }
        if (c.enter) {
            addInput(r, c, i);
        } else {
            addOutput(r, c, i);
        }
        r.add("\n");
    }
    if (gbODBCLogTimer == 1) {
        const std::clock_t now = std::clock();
        if (c.enter) {
            gStartClock.store(now, std::memory_order_relaxed);
        } else {
            const std::clock_t ticks = now - gStartClock.load(std::memory_order_relaxed);
            const i64 micros = static_cast<i64>(ticks) * 1000000 / CLOCKS_PER_SEC;
            r.addf("  CPU time spent: %" PRId64 ".%06" PRId64 " seconds\n", micros / 1000000,
                   micros % 1000000);
        }
    }
    r.add("\n");
}

}  // namespace

DrvCode getODBCLogConfig() {
    gbODBCLogPath[0] = '\0';
    gbODBCLogTimer = 0;
    gbODBCLogUsrAct = 0;
    getNPFuncs(nullptr);

    CfgCtx ctx;
    const DrvCode open = proc_file_open(&ctx, nullptr, kTraceSection, "r");
    if (open != kOk) {
        gbODBCLog.store(0, std::memory_order_release);
        return open;
    }
    i32 value = 0;
    const bool on =
        proc_get_para(&ctx, nullptr, "LG_TRACE", &value, kCfgInt, 4) == kOk && value != 0;
    if (on) {
        char path[kPathWord];
        if (proc_get_para(&ctx, nullptr, "LG_PATH", path, kCfgWord, sizeof path) != kOk) {
            std::snprintf(path, sizeof path, "%s", kDefaultPath);
        }
        std::snprintf(gbODBCLogPath, sizeof gbODBCLogPath, "%s", path);
        value = 0;
        gbODBCLogTimer =
            proc_get_para(&ctx, nullptr, "LG_TIME", &value, kCfgInt, 4) == kOk && value != 0;
        value = 0;
        gbODBCLogUsrAct =
            proc_get_para(&ctx, nullptr, "LG_IDUMP", &value, kCfgInt, 4) == kOk ? value != 0 : 1;
        char names[kNamesWord];
        if (proc_get_para(&ctx, nullptr, "LG_NPFUN", names, kCfgWord, sizeof names) != kOk) {
            names[0] = '\0';
        }
        getNPFuncs(names);
    }
    const DrvCode close = proc_file_close(&ctx);
    gbODBCLog.store(on ? 1 : 0, std::memory_order_release);
    return close;
}

void traceConfigure() noexcept {
    if (gbODBCLog.load(std::memory_order_acquire) != -1) return;
    try {
        std::lock_guard<std::mutex> hold(gConfigLock);
        if (gbODBCLog.load(std::memory_order_relaxed) == -1) getODBCLogConfig();
    } catch (...) {
        // A lock that cannot be taken leaves the trace unconfigured.
    }
}

void getNPFuncs(const char* text) {
    int slot = 0;
    const char* p = text != nullptr ? text : "";
    auto isSep = [](char ch) { return ch == ',' || ch == ' ' || ch == '\t'; };
    while (slot < kTraceNPSlots) {
        while (*p != '\0' && isSep(*p)) p++;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && !isSep(*p)) p++;
        std::size_t n = static_cast<std::size_t>(p - start);
        if (n > kTraceNPNameSize - 1) n = kTraceNPNameSize - 1;
        std::memcpy(gbODBCLogNPFuncs[slot], start, n);
        gbODBCLogNPFuncs[slot][n] = '\0';
        slot++;
    }
    if (slot < kTraceNPSlots) gbODBCLogNPFuncs[slot][0] = '\0';
}

void xODBCLog(u16 id, u16 phase, i32 rc, const u64* args, int count) noexcept {
    if (gbODBCLog.load(std::memory_order_acquire) != 1) return;
    const TraceFunc* fn = traceFunc(id);
    if (fn == nullptr || excluded(fn->name)) return;
    const int saved = errno;
    try {
        u64 words[kTraceMaxArgs] = {};
        for (int i = 0; i < fn->argc && i < count; i++) words[i] = args[i];
        const bool enter = phase == kTraceEnter;
        const Call call{fn, words, enter, !enter && (rc == 0 || rc == 1)};
        Record r;
        render(r, call, phase, rc);
        writeRecord(r.text());
    } catch (...) {
        // Out of memory: the record is skipped.
    }
    errno = saved;
}

}  // namespace qv
