// utconfig.cpp - the configuration file reader (see utconfig.h).
#include "utconfig.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "utdate.h"
#include "utdefdir.h"
#include "utstr.h"

namespace qv {

const CfgKeyWord gbKeyWord[kCfgKeyWords] = {
    {"DB_SMODE", 1, 1},          {"DB_UMODE", 1, 1},     {"DB_RMODE", 1, 1},
    {"DB_BMODE", 1, 0},          {"DB_NBUFS", 1, 2000},  {"DB_NJNLB", 1, 64},
    {"DB_NTRAN", 1, 20},         {"DB_DBFSZ", 1, 150},   {"DB_JNLSZ", 1, 1000},
    {"DB_RTIME", 1, 0},          {"DB_PTNUM", 1, 23000}, {"DB_LTIMO", 1, 5},
    {"DB_CTIMO", 1, 5},          {"DB_SECUR", 1, 1},     {"DB_DBFIL", 0, 0},
    {"DB_JNFIL", 0, 0},          {"DB_SVADR", 0, 0},     {"DB_USRID", 0, 0},
    {"DB_GCCHK", 1, 40},         {"DB_GCMXT", 1, 2},     {"DB_GCRAT", 1, 5},
    {"DB_GCWTM", 1, 50},         {"DB_GCMXW", 1, 5},     {"DB_SCASZ", 1, 100},
    {"DB_TURBO", 1, 0},          {"DB_BFRSZ", 1, 16},    {"DB_BBFIL", 0, 0},
    {"DB_DBDIR", 0, 0},          {"DB_TPFIL", 0, 0},     {"DB_ATCMT", 1, 1},
    {"DB_BKDIR", 0, 0},          {"DB_BKTIM", 1, 0},     {"DB_BKITV", 1, 0},
    {"DB_BKFUL", 1, 0},          {"DB_BKSVR", 1, 0},     {"DB_FORCS", 1, 0},
    {"DB_FOTYP", 1, 0},          {"DB_FODIR", 0, 0},     {"DB_USRFO", 1, 0},
    {"DB_BKCMP", 1, 1},          {"DB_BBFSZ", 1, 2},     {"DB_LBDIR", 0, 0},
    {"DB_DTCLT", 1, 300},        {"DB_DAIFM", 0, 0},     {"DB_DAOFM", 0, 0},
    {"DB_TMIFM", 0, 0},          {"DB_TMOFM", 0, 0},     {"DB_LETPT", 1, 50},
    {"DB_LETRP", 1, 15},         {"DB_CBMOD", 1, 2},     {"RP_PRIMY", 0, 0},
    {"RP_SLADR", 0, 0},          {"RP_PTNUM", 1, 23001}, {"RP_BTIME", 1, 0},
    {"RP_ITERV", 1, 86400},      {"RP_CLEAR", 1, 0},     {"RP_RETRY", 1, 0},
    {"DD_DDBMD", 1, 0},          {"DD_GTSVR", 1, 1},     {"DD_GTITV", 1, 600},
    {"DD_LTIMO", 1, 5},          {"DD_CTIMO", 1, 5},     {"DB_QVINT", 1, 0},
    {"DB_BKFRM", 0, 0},          {"DB_EXTNP", 1, 20},    {"DB_SQLST", 1, 1},
    {"DB_NETEC", 1, 0},          {"DB_AUDIT", 1, 0},     {"DB_IDCAP", 1, 0},
    {"DB_SVLOG", 1, 0},          {"DB_AUMOD", 1, 0},     {"DB_BROWS", 1, 1},
    {"DB_DBIND", 1, 0},          {"DB_IOSVR", 0, 0},     {"DB_IOITV", 1, 5},
    {"DB_IOBUF", 1, 20},         {"DB_IOSCA", 1, 50},    {"DB_STRSZ", 0, 0},
    {"DB_ATRMD", 1, 0},          {"DB_RMPAD", 1, 0},     {"DB_SHMAT", 0, 0},
    {"DB_CHTIM", 1, 0},          {"DB_CHITV", 1, 0},     {"DB_STROP", 1, 0},
    {"DB_BKODR", 0, 0},          {"DB_FBKTM", 1, 0},     {"DB_FBKTV", 1, 0},
    {"DB_STCHK", 1, 1},          {"DB_NORLT", 1, 0},     {"DB_ITIMO", 1, 0},
    {"DB_IDTRN", 1, 0},          {"DB_FORUX", 1, 0},     {"DB_DIFCO", 1, 0},
    {"DB_BBLEN", 1, 2147483647}, {"DB_JSYNC", 1, 1},     {"LG_TRACE", 1, 0},
    {"LG_TIME", 1, 0},           {"LG_IDUMP", 1, 1},     {"DB_CMCHE", 1, 0},
};

namespace {

constexpr char kDefaultFile[] = "qvconfig.ini";  // file name when the caller names none
constexpr i32 kDefaultHostPort = 23001;          // port of a host item without ':'

// One line of the file as the reader sees it.
struct CfgLine {
    char text[kCfgLineSize];  // the first 255 bytes of the line, its line feed when it fits, NUL
    bool cut;                 // the line went on beyond text with more than blanks and tabs
};

// Reads the next line.  The bytes beyond the first 255 are skipped up to and
// including the line feed; the line counts as cut when they hold anything but
// blanks, tabs and carriage returns.  false at the end of the file or on a read
// error, when nothing was read.
bool readLine(std::FILE* fp, CfgLine* ln) {
    std::size_t len = 0;
    int c = EOF;
    ln->cut = false;
    while ((c = std::getc(fp)) != EOF) {
        if (len < kCfgLineSize - 1) {
            ln->text[len++] = static_cast<char>(c);
        } else if (c != '\n' && c != ' ' && c != '\t' && c != '\r') {
            ln->cut = true;
        }
        if (c == '\n') break;
    }
    ln->text[len] = '\0';
    return len > 0 || c != EOF;
}

// A value reader that stopped at the end of a cut line has lost the rest of
// its value: 8003.  An unclosed quote there counts the same.  Else rc.
DrvCode cutCheck(const CfgLine& ln, const char* cur, DrvCode rc) {
    if (ln.cut && (rc == kUnmatchedDoubleQuotes || (rc == kOk && *cur == '\0'))) return kCfgTooLong;
    return rc;
}

bool isSkip(char c) {
    return c == ' ' || c == ',' || c == '\t';
}

bool isWordEnd(char c) {
    return c == '\0' || isSkip(c) || c == '=' || c == '[' || c == ']' || c == '"' || c == ';' ||
           c == '\n' || c == '\r';
}

// Leading-digits conversion of a signed decimal number: white space, an
// optional sign, digits; whatever follows the digits is ignored, and text
// without digits gives 0.  false (and *out untouched) when the number lies
// outside the i32 range.
bool decimalValue(const char* s, i32* out) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    const bool neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    i64 v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + (*s - '0');
        if (v > i64{2147483648}) return false;
    }
    if (neg) v = -v;
    if (v > i64{2147483647}) return false;
    *out = static_cast<i32>(v);
    return true;
}

// Unsigned leading-digits value of a field, saturated at 2147483647.
i64 fieldValue(const char* s) {
    i64 v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + (*s - '0');
        if (v > 2147483647) v = 2147483647;
    }
    return v;
}

// Writes a, b and c one after the other into out[0..size) when the three
// fit with a terminator; false (out untouched) otherwise.
bool joinFits(char* out, std::size_t size, const char* a, const char* b, const char* c) {
    const std::size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
    if (la + lb + lc >= size) return false;
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb);
    std::memcpy(out + la + lb, c, lc + 1);
    return true;
}

// The default of the first gbKeyWord row whose name begins with key.
bool keyDefault(const char* key, i32* out) {
    const std::size_t len = std::strlen(key);
    for (const CfgKeyWord& row : gbKeyWord) {
        if (std::strncmp(row.name, key, len) == 0) {
            if (row.hasDefault == 0) return false;
            *out = row.def;
            return true;
        }
    }
    return false;
}

// The entry of a keyword: its line and the cursor after its "=".
struct CfgEntry {
    bool found;       // false: the keyword is absent
    CfgLine line;     // the entry line
    const char* cur;  // cursor into line.text after the "="
};

// Looks for the first entry of key in the open section.  fold: upper-case the
// entries' keywords before comparing.  0 (found or not), or 8005 when the
// matching line has no "=" after the keyword.
DrvCode findEntry(CfgCtx* ctx, char* msg, const char* key, bool fold, CfgEntry* e) {
    e->found = false;
    if (ctx->fp == nullptr || std::fseek(ctx->fp, ctx->section_offset, SEEK_SET) != 0) return kOk;
    char word[kCfgLineSize];
    while (readLine(ctx->fp, &e->line) && e->line.text[0] != '[') {
        const char* cur = e->line.text;
        if (getword(&cur, word) != kOk) continue;
        if (fold) utStrUpper(word, word, 0);
        if (std::strcmp(word, key) != 0) continue;
        if (getword(&cur, word) != kOk || std::strcmp(word, "=") != 0) {
            padMsgStr(msg, "%s", key);
            return kInvKeywrd;
        }
        e->found = true;
        e->cur = cur;
        return kOk;
    }
    return kOk;
}

// Writes ", keyword " and key as the message argument; returns rc.
DrvCode keyed(char* msg, const char* key, DrvCode rc) {
    padMsgStr(msg, ", keyword %s", key);
    return rc;
}

// Writes the message argument of 8006 for key and its value; returns 8006.
DrvCode notInt(char* msg, const char* key, const char* value) {
    padMsgStr(msg, ", keyword %s, value %s", key, value);
    return kCfgIntTyp;
}

// Reports a failed value read: the message of 8064 and 8003, then rc.
DrvCode valueError(char* msg, const char* key, DrvCode rc) {
    if (rc == kUnmatchedDoubleQuotes) padMsgStr(msg, "%s", key);
    if (rc == kCfgTooLong) keyed(msg, key, rc);
    return rc;
}

// Reads one word of the entry into word (kCfgLineSize bytes).
DrvCode entryWord(CfgEntry* e, char* msg, const char* key, char* word) {
    return valueError(msg, key, cutCheck(e->line, e->cur, getword(&e->cur, word)));
}

// The next non-empty word of a list value (host list, multi-string) in
// e->cur, or an empty word at its end.  A line that ends is followed by the
// next line of the file, unless that begins with '[' or its second word is
// "=" (the next entry), which is then given back: the file position returns to
// its start.  The end of the file ends the list.
DrvCode nextListWord(CfgEntry* e, std::FILE* fp, char* msg, const char* key, char* word) {
    for (;;) {
        const DrvCode rc = entryWord(e, msg, key, word);
        if (rc != kOk || word[0] != '\0') return rc;
        const long start = std::ftell(fp);
        if (!readLine(fp, &e->line)) return kOk;
        char scratch[kCfgLineSize];
        const char* probe = e->line.text;
        const bool entry = getword(&probe, scratch) == kOk && getword(&probe, scratch) == kOk &&
                           std::strcmp(scratch, "=") == 0;
        if (e->line.text[0] == '[' || entry) {
            if (start >= 0) std::fseek(fp, start, SEEK_SET);
            word[0] = '\0';
            return kOk;
        }
        e->cur = e->line.text;
    }
}

// Makes a value absolute unless it holds a '/'.
DrvCode absName(CfgCtx* ctx, char* msg, const char* name, char* out) {
    if (std::strchr(name, '/') == nullptr) return utFullName(ctx, msg, name, out);
    if (!joinFits(out, kCfgPathSize, name, "", "")) {
        padMsgStr(msg, "full path of filename exceed max length: %s", name);
        return kCfgTooLong;
    }
    return kOk;
}

// The section name with a suffix, made absolute.
DrvCode derivedName(CfgCtx* ctx, char* msg, const char* suffix, char* out) {
    char name[kCfgPathSize + 8];
    joinFits(name, sizeof name, ctx->section, suffix, "");
    return utFullName(ctx, msg, name, out);
}

// Wipes a buffer when it goes out of scope: entry lines and values may hold a
// password (DB_PASWD).
struct WipeOnExit {
    void* p;
    std::size_t n;
    ~WipeOnExit() { utWipe(p, n); }
};

// Word and rest-of-line values: at most n - 1 characters (n = 0: any).
DrvCode getText(CfgEntry* e, char* msg, const char* key, char* dest, u16 type, u32 n) {
    if (!e->found) return keyed(msg, key, kNoDefCfg);
    char value[kCfgLineSize];
    const WipeOnExit wipeValue{value, sizeof value};
    DrvCode rc = kOk;
    if (type == kCfgWord) {
        rc = entryWord(e, msg, key, value);
    } else {
        getrightvalue(&e->cur, value);
        rc = valueError(msg, key, cutCheck(e->line, e->cur, kOk));
    }
    if (rc != kOk) return rc;
    const std::size_t len = std::strlen(value);
    if (n != 0 && len >= n) return keyed(msg, key, kCfgTooLong);
    if (len == 0 && std::strcmp(key, "DB_DBDIR") == 0) return keyed(msg, key, kNoDefCfg);
    std::memcpy(dest, value, len + 1);
    return kOk;
}

// Integer values, or the gbKeyWord default when absent, stored by width n.
DrvCode getInt(CfgEntry* e, char* msg, const char* key, void* dest, u32 n) {
    i32 v = 0;
    if (e->found) {
        char value[kCfgLineSize];
        DrvCode rc = entryWord(e, msg, key, value);
        if (rc != kOk) return rc;
        if (!decimalValue(value, &v) || (v == 0 && std::strcmp(value, "0") != 0)) {
            return notInt(msg, key, value);
        }
    } else if (!keyDefault(key, &v))
        return keyed(msg, key, kNoDefCfg);
    const u32 bits = static_cast<u32>(v);
    switch (n) {
        case 1: {
            const u8 b = static_cast<u8>(bits);
            std::memcpy(dest, &b, 1);
            return kOk;
        }
        case 2: {
            const u16 h = static_cast<u16>(bits);
            std::memcpy(dest, &h, 2);
            return kOk;
        }
        case 4:
            std::memcpy(dest, &bits, 4);
            return kOk;
        default:
            return kCfgLenInc;
    }
}

// Points in time (absent: 0) and intervals (absent: the gbKeyWord default).
DrvCode getTimeKind(CfgEntry* e, char* msg, const char* key, void* dest, u16 type) {
    char value[kCfgLineSize] = "";
    if (e->found) {
        DrvCode rc = valueError(msg, key, cutCheck(e->line, e->cur, inputtime(&e->cur, value)));
        if (rc != kOk) return rc;
    }
    if (type == kCfgTime) {
        CfgTimeVal t{0, 0};
        if (e->found) proc_str_to_time(&t, value, 0);
        std::memcpy(dest, &t, sizeof t);
        return kOk;
    }
    u32 secs = 0;
    if (e->found) {
        proc_str_to_intervl(&secs, value);
    } else {
        i32 def = 0;
        if (!keyDefault(key, &def)) return keyed(msg, key, kNoDefCfg);
        secs = static_cast<u32>(def);
    }
    std::memcpy(dest, &secs, sizeof secs);
    return kOk;
}

// The database, blob and temporary file names: made absolute, derived from
// the section name when absent or empty.  Errors name the kind's own keyword.
DrvCode getFileName(CfgCtx* ctx, CfgEntry* e, char* msg, const char* key, char* dest, u16 type,
                    u32 n) {
    const char* own = type == kCfgDbFile     ? "DB_DBFIL"
                      : type == kCfgBlobFile ? "DB_BBFIL"
                                             : "DB_TPFIL";
    const char* suffix = type == kCfgDbFile ? ".ZKB" : type == kCfgBlobFile ? ".ZKL" : ".TMP";
    char value[kCfgLineSize] = "";
    if (e->found) {
        DrvCode rc = entryWord(e, msg, key, value);
        if (rc != kOk) return rc;
        if (n != 0 && std::strlen(value) >= n) return keyed(msg, own, kCfgTooLong);
    }
    char full[kCfgPathSize];
    const DrvCode rc =
        value[0] != '\0' ? absName(ctx, msg, value, full) : derivedName(ctx, msg, suffix, full);
    if (rc == kCfgTooLong || (rc == kOk && n != 0 && std::strlen(full) >= n)) {
        padMsgStr(msg, ", full path of filename exceed max length: %s", own);
        return kCfgTooLong;
    }
    if (rc != kOk) return rc;
    std::memcpy(dest, full, std::strlen(full) + 1);
    return kOk;
}

// A file name and a number; DB_USRDB and DB_USRBB have derived defaults.
DrvCode getFileNum(CfgCtx* ctx, CfgEntry* e, char* msg, const char* key, CfgFileNum* dest, u32 n) {
    CfgFileNum out{};
    char value[kCfgLineSize] = "";
    if (e->found) {
        DrvCode rc = entryWord(e, msg, key, value);
        if (rc != kOk) return rc;
    }
    if (value[0] != '\0') {
        const std::size_t limit = n != 0 && n < kCfgPathSize ? n : kCfgPathSize;
        if (std::strlen(value) >= limit) return keyed(msg, key, kCfgTooLong);
        char number[kCfgLineSize];
        DrvCode rc = entryWord(e, msg, key, number);
        if (rc != kOk) return rc;
        if (!decimalValue(number, &out.number)) return notInt(msg, key, number);
        rc = absName(ctx, msg, value, out.path);
        if (rc != kOk) return rc;
    } else {
        const bool db = std::strcmp(key, "DB_USRDB") == 0;
        if (!db && std::strcmp(key, "DB_USRBB") != 0) return keyed(msg, key, kNoDefCfg);
        DrvCode rc = derivedName(ctx, msg, db ? ".DB" : ".BB", out.path);
        if (rc != kOk) return rc;
        out.number = db ? 150 : 2;
    }
    *dest = out;
    return kOk;
}

// Up to 8 items "host" or "host:port"; at least one is required.
DrvCode getHosts(CfgCtx* ctx, CfgEntry* e, char* msg, const char* key, CfgHost* dest) {
    CfgHost items[kCfgMaxItems];
    int count = 0;
    if (e->found) {
        char word[kCfgLineSize];
        while (count < kCfgMaxItems) {
            DrvCode rc = nextListWord(e, ctx->fp, msg, key, word);
            if (rc != kOk) return rc;
            if (word[0] == '\0') break;
            if (word[0] == ':') return keyed(msg, key, kNoDefCfg);
            char* colon = std::strchr(word, ':');
            i32 port = kDefaultHostPort;
            if (colon != nullptr) {
                *colon = '\0';
                if (!decimalValue(colon + 1, &port)) return notInt(msg, key, colon + 1);
            }
            if (!joinFits(items[count].host, kCfgPathSize, word, "", "")) {
                return keyed(msg, key, kCfgTooLong);
            }
            items[count++].port = port;
        }
    }
    if (count == 0) return keyed(msg, key, kNoDefCfg);
    std::memcpy(dest, items, sizeof items[0] * count);
    return kOk;
}

// getMstring: up to 8 words of a multi-string entry, over continuation lines;
// the items of DB_JNFIL are made absolute, and DB_JNFIL alone has a default.
DrvCode getMstring(CfgCtx* ctx, CfgEntry* e, char* msg, const char* key, CfgMulti* dest) {
    char items[kCfgMaxItems][kCfgPathSize];
    int count = 0;
    const bool journal = std::strcmp(key, "DB_JNFIL") == 0;
    if (!e->found) {
        if (!journal) return keyed(msg, key, kNoDefCfg);
        DrvCode rc = derivedName(ctx, msg, ".JNL", items[0]);
        if (rc != kOk) return rc;
        count = 1;
    } else {
        char word[kCfgLineSize];
        while (count < kCfgMaxItems) {
            DrvCode rc = nextListWord(e, ctx->fp, msg, key, word);
            if (rc != kOk) return rc;
            if (word[0] == '\0') break;
            if (std::strlen(word) >= kCfgPathSize) return keyed(msg, key, kCfgTooLong);
            if (journal) {
                rc = absName(ctx, msg, word, items[count]);
                if (rc != kOk) return rc;
            } else {
                std::memcpy(items[count], word, std::strlen(word) + 1);
            }
            count++;
        }
    }
    std::memcpy(dest->items, items, sizeof items[0] * count);
    dest->count = count;
    return kOk;
}

}  // namespace

void padMsgStr(char* buf, const char* fmt, ...) {
    if (buf == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, kCfgMsgSize, fmt, ap);
    va_end(ap);
}

DrvCode getword(const char** cur, char* word) {
    const char* p = *cur;
    while (isSkip(*p)) p++;
    std::size_t len = 0;
    if (*p == '"') {
        const char* q = ++p;
        while (*q != '"' && *q != '\0' && *q != '\n' && *q != '\r') q++;
        if (*q != '"') {
            word[0] = '\0';
            *cur = q;
            return kUnmatchedDoubleQuotes;
        }
        len = static_cast<std::size_t>(q - p);
        std::memcpy(word, p, len);
        *cur = q + 1;
    } else if (*p == '=' || *p == '[' || *p == ']') {
        word[len++] = *p;
        *cur = p + 1;
    } else {
        while (!isWordEnd(p[len])) len++;
        std::memcpy(word, p, len);
        *cur = p + len;
    }
    word[len] = '\0';
    return kOk;
}

void getrightvalue(const char** cur, char* out) {
    const char* p = *cur;
    while (*p == ' ' || *p == '\t') p++;
    std::size_t len = std::strcspn(p, "\n\r;");
    *cur = p + len;
    while (len > 0 && p[len - 1] == ' ') len--;
    std::memcpy(out, p, len);
    out[len] = '\0';
}

DrvCode inputtime(const char** cur, char* out) {
    DrvCode rc = getword(cur, out);
    std::size_t len = std::strlen(out);
    char word[kCfgLineSize];
    for (int i = 0; i < 2 && rc == kOk; i++) {
        rc = getword(cur, word);
        const std::size_t wl = std::strlen(word);
        if (rc != kOk || wl == 0 || len + 1 + wl >= kCfgLineSize) break;
        out[len++] = ' ';
        std::memcpy(out + len, word, wl + 1);
        len += wl;
    }
    return rc;
}

namespace {

// Month lengths of normal and leap years.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

bool isLeap(i64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Leap years from year 1 to year y.
i64 leapsThrough(i64 y) {
    return y / 4 - y / 100 + y / 400;
}

// Splits text at the bytes of seps into leading-digit fields (fieldValue),
// runs of blanks counting as one separator.  The fields go to f[start..count),
// start being markStart when the first separator is mark, else 0; fields
// beyond count are dropped.  false when a stop separator follows a mark.
bool splitFields(const char* text, const char* seps, char mark, char stop, int markStart, i64* f,
                 int count) {
    const char* p = text;
    int idx = text[std::strcspn(text, seps)] == mark ? markStart : 0;
    bool marked = false;
    for (;;) {
        if (idx < count) f[idx] = fieldValue(p);
        p += std::strcspn(p, seps);
        if (*p == '\0') return true;
        if (*p == mark) marked = true;
        if (*p == stop && marked) return false;
        if (*p++ == ' ') {
            while (*p == ' ') p++;
        }
        if (idx < count) idx++;
    }
}

}  // namespace

i64 utTimegm(const std::tm* t) {
    const i64 year = 1900 + (t->tm_year < 0 ? -i64{t->tm_year} : i64{t->tm_year});
    const i64 month = i64{t->tm_mon} + 1;
    if (year < 1970 || month < 1 || month > 12) return -1;
    const int* days = kMonthDays[isLeap(year) ? 1 : 0];
    if (t->tm_mday < 1 || t->tm_mday > days[month - 1]) return -1;
    i64 d = 365 * (year - 1970) + leapsThrough(year - 1) - leapsThrough(1969);
    for (int m = 0; m < month - 1; m++) d += days[m];
    d += t->tm_mday - 1;
    return d * 86400 + i64{t->tm_hour} * 3600 + i64{t->tm_min} * 60 + t->tm_sec;
}

DrvCode proc_str_to_time(CfgTimeVal* out, const char* text, int /*flag*/) {
    i64 f[6] = {};  // year, month, day, hour, minute, second
    *out = CfgTimeVal{0, 0};
    if (!splitFields(text, "/: ", ':', '/', 3, f, 6)) return kOk;
    std::tm t{};
    t.tm_year = static_cast<int>(f[0] == 0 ? 70 : f[0] > 1899 ? f[0] - 1900 : f[0]);
    t.tm_mon = static_cast<int>(f[1] == 0 ? 0 : f[1] - 1);
    t.tm_mday = static_cast<int>(f[2] == 0 ? 1 : f[2]);
    t.tm_hour = static_cast<int>(f[3]);
    t.tm_min = static_cast<int>(f[4]);
    t.tm_sec = static_cast<int>(f[5]);
    out->seconds = static_cast<u32>(utTimegm(&t));
    return kOk;
}

DrvCode proc_str_to_intervl(u32* out, const char* text) {
    i64 f[4] = {};  // days, hours, minutes, seconds
    *out = 0;
    if (!splitFields(text, "-:", ':', '-', 1, f, 4)) return kOk;
    *out = static_cast<u32>(((f[0] * 24 + f[1]) * 60 + f[2]) * 60 + f[3]);
    return kOk;
}

DrvCode proc_file_close(CfgCtx* ctx) {
    if (ctx->fp == nullptr) return kOk;
    const int rc = std::fclose(ctx->fp);
    ctx->fp = nullptr;
    return rc == 0 ? kOk : kCfgClose;
}

long proc_sec_search(CfgCtx* ctx) {
    if (ctx->fp == nullptr) return -1;
    std::rewind(ctx->fp);
    CfgLine ln;
    char name[kCfgLineSize];
    while (readLine(ctx->fp, &ln)) {
        if (ln.text[0] != '[') continue;
        const std::size_t len = std::strcspn(ln.text + 1, "] ");
        if (ln.text[1 + len] == '\0') continue;
        std::memcpy(name, ln.text + 1, len);
        name[len] = '\0';
        utStrUpper(name, name, 0);
        if (std::strcmp(name, ctx->section) == 0) return std::ftell(ctx->fp);
    }
    return -1;
}

DrvCode find_section(CfgCtx* ctx, const char* mode, int i) {
    ctx->tried[i][0] = '\0';
    ctx->fp = std::fopen(ctx->path, mode);
    if (ctx->fp == nullptr) return kCfgNoSec;
    std::memcpy(ctx->tried[i], ctx->path, sizeof ctx->path);
    const long offset = proc_sec_search(ctx);
    if (offset >= 0) {
        ctx->section_offset = offset;
        return kOk;
    }
    std::fclose(ctx->fp);
    ctx->fp = nullptr;
    return kCfgNoSec;
}

DrvCode proc_file_open(CfgCtx* ctx, const char* file, const char* section, const char* mode) {
    std::memset(ctx, 0, sizeof *ctx);
    if (file == nullptr) file = kDefaultFile;
    if (!joinFits(ctx->section, sizeof ctx->section, section, "", "")) return kCfgNoSec;
    utStrUpper(ctx->section, ctx->section, 0);

    // Each candidate is tried only when its whole path fits the field.
    if (joinFits(ctx->path, sizeof ctx->path, file, "", "") && find_section(ctx, mode, 0) == kOk) {
        return kOk;
    }
    const char* env = std::getenv("TAVRUNE");
    if (env != nullptr && joinFits(ctx->path, sizeof ctx->path, env, "/", file) &&
        find_section(ctx, mode, 1) == kOk) {
        return kOk;
    }
    char dir[kCfgPathSize];
    if (utDefDir(dir, sizeof dir) == kOk && joinFits(ctx->path, sizeof ctx->path, dir, file, "") &&
        find_section(ctx, mode, 2) == kOk) {
        return kOk;
    }
    return kCfgNoSec;
}

DrvCode proc_get_para(CfgCtx* ctx, char* msg, const char* keyword, void* dest, u16 type, u32 n) {
    const std::size_t keyLen = std::strcspn(keyword, " ");
    if (keyLen >= kCfgPathSize) return kInvKeywrd;
    char key[kCfgPathSize];
    std::memcpy(key, keyword, keyLen);
    key[keyLen] = '\0';
    const bool fold = type != kCfgFileNum;
    if (fold) utStrUpper(key, key, 0);

    CfgEntry e;
    const WipeOnExit wipeEntry{&e, sizeof e};
    const DrvCode rc = findEntry(ctx, msg, key, fold, &e);
    if (rc != kOk) return rc;
    switch (type) {
        case kCfgWord:
        case kCfgRestOfLine:
            return getText(&e, msg, key, static_cast<char*>(dest), type, n);
        case kCfgInt:
        case kCfgIntAlt:
            return getInt(&e, msg, key, dest, n);
        case kCfgTime:
        case kCfgInterval:
            return getTimeKind(&e, msg, key, dest, type);
        case kCfgDbFile:
        case kCfgBlobFile:
        case kCfgTmpFile:
            return getFileName(ctx, &e, msg, key, static_cast<char*>(dest), type, n);
        case kCfgFileNum:
            return getFileNum(ctx, &e, msg, key, static_cast<CfgFileNum*>(dest), n);
        case kCfgHosts:
            return getHosts(ctx, &e, msg, key, static_cast<CfgHost*>(dest));
        case kCfgMulti:
            return getMstring(ctx, &e, msg, key, static_cast<CfgMulti*>(dest));
        default:
            padMsgStr(msg, "%d ", type);
            return kNoCfgTyp;
    }
}

DrvCode cfgGetInt(CfgCtx* ctx, char* msg, const char* keyword, void* dest, u32 n) {
    const DrvCode rc = proc_get_para(ctx, msg, keyword, dest, kCfgInt, n);
    if (rc == kOk || (n != 1 && n != 2 && n != 4)) return rc;
    CfgCtx none{};  // no file: the keyword reads as absent, which gives its default
    if (proc_get_para(&none, nullptr, keyword, dest, kCfgInt, n) != kOk) std::memset(dest, 0, n);
    return rc;
}

i32 cfgDefault(const char* keyword) {
    CfgCtx none{};  // no file: the keyword reads as absent, which gives its default
    i32 v = 0;
    if (proc_get_para(&none, nullptr, keyword, &v, kCfgInt, sizeof v) != kOk) return 0;
    return v;
}

DrvCode utFullName(CfgCtx* ctx, char* msg, const char* name, char* out) {
    const long pos = ctx->fp != nullptr ? std::ftell(ctx->fp) : -1;
    char dir[kCfgPathSize];
    char dirMsg[kCfgMsgSize] = "";
    const DrvCode rc = proc_get_para(ctx, dirMsg, "DB_DBDIR", dir, kCfgWord, kCfgPathSize - 1);
    if (pos >= 0) std::fseek(ctx->fp, pos, SEEK_SET);
    if (rc != kOk && rc != kNoDefCfg) {
        padMsgStr(msg, "%s", dirMsg);
        return rc;
    }
    if (rc == kNoDefCfg && getcwd(dir, sizeof dir) == nullptr) {
        if (joinFits(out, kCfgPathSize, name, "", "")) return kOk;
        padMsgStr(msg, "full path of filename exceed max length: %s", name);
        return kCfgTooLong;
    }
    const std::size_t dirLen = std::strlen(dir);
    const char* sep = dirLen > 0 && dir[dirLen - 1] == '/' ? "" : "/";
    if (!joinFits(out, kCfgPathSize, dir, sep, name)) {
        padMsgStr(msg, "full path of filename exceed max length: %s", name);
        return kCfgTooLong;
    }
    return kOk;
}

DrvCode cliReadConfig(const CfgFmtIds& ids, const char* dsn) {
    CfgCtx ctx;
    proc_file_open(&ctx, nullptr, dsn, "r");
    cliReadConfig(ids, &ctx);
    return proc_file_close(&ctx);
}

DrvCode cliReadConfig(const CfgFmtIds& ids, CfgCtx* ctx) {
    const struct {
        const char* key;  // the entry
        u16 type;         // how it is read
        bool date;        // looked up in datetbl, else in timetbl
        u16* id;          // the connection's format id
    } rows[] = {{"DB_DAIFM", kCfgWord, true, ids.dateIn},
                {"DB_DAOFM", kCfgWord, true, ids.dateOut},
                {"DB_TMIFM", kCfgRestOfLine, false, ids.timeIn},
                {"DB_TMOFM", kCfgRestOfLine, false, ids.timeOut}};
    for (const auto& r : rows) {
        char value[40];
        if (proc_get_para(ctx, nullptr, r.key, value, r.type, sizeof value) != kOk) continue;
        char* text = value;
        char* unquoted = value;
        if (value[0] == '\'' && utchkstr(&unquoted) == 0) text = unquoted;
        int id = 0;
        if (sql_mapfmt(r.date ? datetbl : timetbl, text, &id) == 0) *r.id = static_cast<u16>(id);
    }
    return kOk;
}

}  // namespace qv
