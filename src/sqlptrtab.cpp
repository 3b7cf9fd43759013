// sqlptrtab.cpp - pointer strings and the equivalence table (see
// sqlptrtab.h).
#include "sqlptrtab.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qv::py {

namespace {

// A tag that an expected tag accepts.
struct PtrLink {
    std::string name;  // the accepted tag
    PtrCast cast;      // conversion applied to an accepted pointer, or null
};

// One expected tag with its chain of accepted tags, in registration order.
struct PtrRow {
    std::string name;            // the expected tag
    std::vector<PtrLink> chain;  // accepted tags
};

std::vector<PtrRow> gRows;              // one row per expected tag
bool gSorted = false;                   // rows sorted and gStart valid
std::array<std::size_t, 256> gStart{};  // first row whose second character is c or greater
std::array<SqlCacheEntry, kSqlCacheSize> gCache;
int gCacheIndex = 0;  // the entry that the next accepted pair takes
int gLastCache = 0;   // the entry where the next cache lookup begins

constexpr std::size_t kMaxTag = 255;  // longest candidate text compared

// The order of the table: byte order of the names.
bool sqlsort(const PtrRow& a, const PtrRow& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
}

// 0 when the row's name is a prefix of expected.
int sqlcmp(const char* expected, const PtrRow& row) {
    return std::strncmp(expected, row.name.c_str(), row.name.size());
}

unsigned char secondChar(const char* s) {
    return s[0] == '\0' ? 0 : static_cast<unsigned char>(s[1]);
}

// Sorts the rows, rebuilds the index by second character and empties the cache.
void sortTable() {
    std::stable_sort(gRows.begin(), gRows.end(), sqlsort);
    gStart.fill(gRows.size());
    for (std::size_t i = gRows.size(); i-- > 0;) gStart[secondChar(gRows[i].name.c_str())] = i;
    for (int c = 255; c >= 1; c--) gStart[c - 1] = std::min(gStart[c - 1], gStart[c]);
    gSorted = true;
    for (auto& e : gCache) e.stat = 0;
}

std::uintptr_t applyCast(PtrCast cast, std::uintptr_t v) {
    return cast != nullptr ? cast(v) : v;
}

// The cached answer for (expected, given), if any; moves gLastCache as it looks.
const SqlCacheEntry* cacheLookup(const char* expected, const char* given) {
    for (int n = 0; n < kSqlCacheSize; n++) {
        SqlCacheEntry& e = gCache[gLastCache];
        if (e.stat != 0 && e.name == expected && e.mapped == given) {
            e.stat++;
            return &e;
        }
        gLastCache = (gLastCache + 1) % kSqlCacheSize;
    }
    return nullptr;
}

void cacheStore(const char* expected, const char* given, PtrCast cast) {
    SqlCacheEntry& e = gCache[gCacheIndex];
    e.stat = 1;
    e.cast = cast;
    e.name = expected;
    e.mapped = given;
    gCacheIndex = (gCacheIndex + 1) % kSqlCacheSize;
}

// The link of the table that accepts given where expected is asked for, or null.
const PtrLink* tableLookup(const char* expected, const char* given) {
    const unsigned char c = secondChar(expected);
    const std::size_t end = c == 255 ? gRows.size() : gStart[c + 1];
    std::size_t i = gStart[c];
    while (i < end && sqlcmp(expected, gRows[i]) != 0) i++;
    for (; i < end && sqlcmp(expected, gRows[i]) == 0; i++) {
        const PtrRow& row = gRows[i];
        const char* suffix = expected + row.name.size();
        for (const PtrLink& link : row.chain) {
            if (link.name.size() > kMaxTag - 1) return nullptr;
            std::string candidate = link.name + suffix;
            if (candidate.size() > kMaxTag) candidate.resize(kMaxTag);
            if (candidate == given) return &link;
        }
    }
    return nullptr;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string SqlMakePtr(std::uintptr_t ptr, const char* tag) {
    if (ptr == 0) return "NULL";
    static constexpr char kDigits[] = "0123456789abcdef";
    char hex[2 * sizeof ptr];
    int n = 0;
    for (; ptr != 0; ptr >>= 4) hex[n++] = kDigits[ptr & 0xF];
    std::string s;
    s.reserve(1 + n + std::strlen(tag));
    s += '_';
    while (n > 0) s += hex[--n];
    s += tag;
    return s;
}

std::string SqlTypeTag(const char* typeName) {
    std::string tag = "_";
    for (const char* p = typeName; *p != '\0'; p++) {
        const char c = *p;
        if (std::strchr(" \t\n\v\f\r", c) != nullptr) {
            tag += '_';
        } else if (c == '*' || c == '&') {
            tag += 'p';
        } else {
            tag += c;
        }
    }
    return tag;
}

const char* SqlGetPtr(const char* text, std::uintptr_t* out, const char* expected) {
    *out = 0;
    if (text[0] != '_') return std::strcmp(text, "NULL") == 0 ? nullptr : text;
    std::uintptr_t value = 0;
    const char* p = text + 1;
    for (int d; (d = hexDigit(*p)) >= 0; p++) value = (value << 4) | static_cast<unsigned>(d);
    const char* given = p;
    *out = value;
    if (expected == nullptr || std::strcmp(expected, given) == 0) return nullptr;
    if (!gSorted) sortTable();
    if (const SqlCacheEntry* e = cacheLookup(expected, given)) {
        *out = applyCast(e->cast, value);
        return nullptr;
    }
    const PtrLink* link = tableLookup(expected, given);
    if (link == nullptr) return given;
    cacheStore(expected, given, link->cast);
    *out = applyCast(link->cast, value);
    return nullptr;
}

void SqlRegisterMapping(const char* expected, const char* accepted, PtrCast cast) {
    if (gRows.capacity() == 0) gRows.reserve(64);
    auto row = std::find_if(gRows.begin(), gRows.end(),
                            [&](const PtrRow& r) { return r.name == expected; });
    if (row == gRows.end()) {
        gRows.push_back(PtrRow{expected, {}});
        row = gRows.end() - 1;
    }
    auto link = std::find_if(row->chain.begin(), row->chain.end(),
                             [&](const PtrLink& l) { return l.name == accepted; });
    if (link == row->chain.end()) {
        row->chain.push_back(PtrLink{accepted, cast});
    } else if (cast != nullptr) {
        link->cast = cast;
    }
    gSorted = false;
}

const SqlCacheEntry& sqlCacheEntry(int i) {
    return gCache[static_cast<std::size_t>(i) % kSqlCacheSize];
}

}  // namespace qv::py
