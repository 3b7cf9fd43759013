// uterr.cpp - the message catalogue err_map, its lookups and the loading of
// the message file "qverr.msg" (see uterr.h).
#include "uterr.h"

#include <sql.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "utdefdir.h"
#include "utheap.h"

namespace qv {

constexpr ErrRow err_map[] = {
#include "errmap.inc"
};
const std::size_t kErrMapRows = std::size(err_map);

static_assert(err_map[std::size(err_map) - 1].code == kEndRowCode, "err_map ends with the end row");

namespace {

constexpr std::size_t kPathSize = 80;      // path buffers: 79 characters and a terminator
constexpr int kLineSize = 256;             // message-file line buffer
constexpr std::size_t kChunkBytes = 4096;  // text bytes of one chunk
constexpr std::size_t kChunkFill = 4095;   // a chunk never holds more than this

// Message-file texts, packed so that loading makes one allocation per chunk.
struct TextChunk {
    TextChunk* older;        // chunk taken before this one; null for the first
    std::size_t used;        // bytes of text handed out
    char text[kChunkBytes];  // terminated texts, one after another
};

// The catalogue in use.  The first lookup of the process loads it under
// gbLoadLock while other threads may already look codes up; they see err_map
// or the whole loaded copy, never a part of it.
std::atomic<const ErrRow*> gbErrInfo{err_map};
std::atomic<int> gbFirstReadErr{1};  // 1 until the first load
std::mutex gbLoadLock;
ErrRow* gbErrCopy = nullptr;       // the loaded copy, when there is one
TextChunk* gbErrChunks = nullptr;  // newest chunk of the loaded copy

// "Error happens during system call, errno is N" for every N of 0 to 100,
// built at compile time so that utRetErr can hand out a text that stays valid.
constexpr char kSysCallPrefix[] = "Error happens during system call, errno is ";
constexpr int kSysCallCount = kSysCallLast - kSysCallFirst + 1;
constexpr std::size_t kSysCallTextSize = sizeof kSysCallPrefix + 3;  // up to 3 digits

struct SysCallTexts {
    char text[kSysCallCount][kSysCallTextSize];  // one terminated text per errno
};

constexpr SysCallTexts makeSysCallTexts() {
    SysCallTexts t{};
    for (int e = 0; e < kSysCallCount; e++) {
        char* p = t.text[e];
        std::size_t n = 0;
        for (const char* s = kSysCallPrefix; *s != '\0'; s++) p[n++] = *s;
        if (e >= 100) p[n++] = static_cast<char>('0' + e / 100);
        if (e >= 10) p[n++] = static_cast<char>('0' + e / 10 % 10);
        p[n++] = static_cast<char>('0' + e % 10);
        p[n] = '\0';
    }
    return t;
}

constexpr SysCallTexts kSysCallTexts = makeSysCallTexts();

// The first row of catalogue cat with the code, or null when the end row comes
// first.  The end row itself is never a match.
const ErrRow* findRow(const ErrRow* cat, i32 code) {
    for (const ErrRow* row = cat; row->code != kEndRowCode; row++) {
        if (row->code == code) return row;
    }
    return nullptr;
}

// Follows the redirect of row, once.  Returns row when it has none, else the
// target's row, or null when the target has no row; *target is the code that
// was followed (unchanged without a redirect).
const ErrRow* followRedirect(const ErrRow* cat, const ErrRow* row, i32* target) {
    if (row->redirect == kNoRedirect) return row;
    *target = static_cast<i16>(row->redirect);
    return findRow(cat, *target);
}

void loadOnce() {
    if (gbFirstReadErr.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> g(gbLoadLock);
    if (gbFirstReadErr.load(std::memory_order_relaxed) == 1) {
        utReadErr();
        gbFirstReadErr.store(0, std::memory_order_release);
    }
}

// Writes a, b and c joined into out.  false (out unusable) when the path would
// exceed 79 characters: a cut path could name another, existing file.
bool joinPath(char (&out)[kPathSize], const char* a, const char* b, const char* c) {
    const std::size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
    if (la + lb + lc >= kPathSize) return false;
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb);
    std::memcpy(out + la + lb, c, lc);
    out[la + lb + lc] = '\0';
    return true;
}

// Finds the text of a message-file line for the row named rowName.  line is a
// terminated line as fgets read it.  On success *text points at the text
// (after the opening quote) and *len is its length; false when the line has no
// ':', no opening quote right after it, no closing quote, or a name before the
// ':' that is not a beginning of rowName.
bool parseLine(const char* line, const char* rowName, const char** text, std::size_t* len) {
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr || colon[1] != '"') return false;
    const char* start = colon + 2;
    const char* end = std::strchr(start, '"');
    if (end == nullptr) return false;
    if (std::strncmp(line, rowName, static_cast<std::size_t>(colon - line)) != 0) return false;
    *text = start;
    *len = static_cast<std::size_t>(end - start);
    return true;
}

// Copies text[0..len) and a terminator into the newest chunk, taking a new
// chunk when it would then hold more than 4095 bytes.  Returns the copy, or
// null when a new chunk cannot be had.
const char* placeText(const char* text, std::size_t len) {
    TextChunk* chunk = gbErrChunks;
    if (chunk->used + len + 1 > kChunkFill) {
        void* mem = nullptr;
        if (utMeal(sizeof(TextChunk), &mem) != kOk) return nullptr;
        chunk = static_cast<TextChunk*>(mem);
        chunk->older = gbErrChunks;
        chunk->used = 0;
        gbErrChunks = chunk;
    }
    char* dst = chunk->text + chunk->used;
    std::memcpy(dst, text, len);
    dst[len] = '\0';
    chunk->used += len + 1;
    return dst;
}

void freeChunks(TextChunk* chunk) {
    while (chunk != nullptr) {
        TextChunk* older = chunk->older;
        _utFree(chunk);
        chunk = older;
    }
}

}  // namespace

DrvCode utRetErr(i32 code, ErrInfo* out) {
    loadOnce();
    out->sqlState[0] = '\0';
    out->native = code;
    out->message = "";
    out->argFlag = 0;
    out->redirected = 0;

    const ErrRow* row = findRow(gbErrInfo, code);
    if (row == nullptr) {
        if (code < kSysCallFirst || code > kSysCallLast) return kUtInternal;
        std::memcpy(out->sqlState, "S1000", 6);
        out->message = kSysCallTexts.text[code - kSysCallFirst];
        return kOk;
    }
    if (row->redirect != kNoRedirect) {
        row = followRedirect(gbErrInfo, row, &out->native);
        if (row == nullptr) return kUtInternal;
        out->redirected = 1;
    }
    std::memcpy(out->sqlState, row->sqlState, 5);
    out->sqlState[5] = '\0';
    out->native = row->code;
    out->message = row->message;
    out->argFlag = row->argFlag;
    return kOk;
}

DrvCode utRetType(i32 code, i32* retClass) {
    const ErrRow* row = findRow(gbErrInfo, code);
    if (row == nullptr) {
        *retClass = SQL_ERROR;
        return kOk;
    }
    i32 target = code;
    row = followRedirect(gbErrInfo, row, &target);
    if (row == nullptr) return kUtInternal;
    *retClass = row->retClass;
    return kOk;
}

const char* utRetCode(i32 code) {
    loadOnce();
    const ErrRow* row = findRow(gbErrInfo, code);
    return row != nullptr ? row->message : gbErrInfo[kErrMapRows - 1].message;
}

void utReadErr() {
    if (gbErrCopy != nullptr) return;  // loaded already: handed-out texts stay valid
    std::FILE* fp = searchFile("qverr.msg", "r");
    if (fp == nullptr) return;

    void* rows = nullptr;
    void* first = nullptr;
    if (utMeal(static_cast<u32>(sizeof(ErrRow) * kErrMapRows), &rows) != kOk ||
        utMeal(sizeof(TextChunk), &first) != kOk) {
        _utFree(rows);
        std::fclose(fp);
        return;
    }
    ErrRow* copy = static_cast<ErrRow*>(rows);
    TextChunk* chunk = static_cast<TextChunk*>(first);
    chunk->older = nullptr;
    chunk->used = 0;
    gbErrChunks = chunk;

    bool reading = true;
    char line[kLineSize];
    for (std::size_t i = 0; i < kErrMapRows; i++) {
        copy[i] = err_map[i];
        if (!reading) continue;
        const char* text = nullptr;
        std::size_t len = 0;
        const char* placed = nullptr;
        if (std::fgets(line, sizeof line, fp) != nullptr &&
            parseLine(line, copy[i].name, &text, &len)) {
            placed = placeText(text, len);
        }
        if (placed == nullptr) {
            reading = false;
        } else {
            copy[i].message = placed;
        }
    }
    std::fclose(fp);
    gbErrCopy = copy;
    gbErrInfo = copy;
}

std::FILE* searchFile(const char* name, const char* mode) {
    std::FILE* fp = std::fopen(name, mode);
    if (fp != nullptr) return fp;

    char path[kPathSize];
    if (const char* dir = std::getenv("TAVRUNE"); dir != nullptr) {
        if (joinPath(path, dir, "/", name)) {
            fp = std::fopen(path, mode);
            if (fp != nullptr) return fp;
        }
    }

    char defDir[kPathSize];
    if (utDefDir(defDir, sizeof defDir) != kOk) return nullptr;
    if (!joinPath(path, defDir, "", name)) return nullptr;
    return std::fopen(path, mode);
}

char skipspace(const char* text, int* index) {
    while (text[*index] == ' ' || text[*index] == '\t') ++*index;
    return text[*index];
}

void utErrResetForTest() {
    std::lock_guard<std::mutex> g(gbLoadLock);
    freeChunks(gbErrChunks);
    _utFree(gbErrCopy);
    gbErrChunks = nullptr;
    gbErrCopy = nullptr;
    gbErrInfo = err_map;
    gbFirstReadErr = 1;
}

}  // namespace qv
