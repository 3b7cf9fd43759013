// utstr.cpp - string helpers, fixed-width fields, item lists, hexadecimal
// text, origin names and the type information table (see utstr.h).
#include "utstr.h"

#include <cstring>

#include "utlex.h"

namespace qv {

void utWipe(void* p, std::size_t n) {
    // A null p or a zero n makes the call do nothing.
    if (p != nullptr && n > 0) explicit_bzero(p, n);
}

namespace {

bool isListBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The terminator is no list blank, so the walk cannot run past the end of a terminated list.
char* skipListBlanks(char* p) {
    while (isListBlank(*p)) ++p;
    return p;
}

// Copies source to target when they differ, then maps the bytes through table,
// stepping over the trail byte of every double-byte character.
void foldCase(const char* source, char* target, std::size_t n, const std::array<u8, 256>& table) {
    std::size_t bytes = n;
    // With n = 0 the length comes from the text itself. The terminator is copied as well, but it
    // is left out of bytes and so is not folded.
    if (n == 0) {
        bytes = std::strlen(source);
        if (source != target) std::memmove(target, source, bytes + 1);
    } else if (source != target) {
        std::memmove(target, source, n);
    }
    for (std::size_t i = 0; i < bytes;) {
        u8 c = static_cast<u8>(target[i]);
        // A lead byte and its trail byte are passed over together, because a trail byte may have
        // the value of an ASCII letter. A lead byte in the last position moves i past bytes, which
        // ends the loop without touching anything beyond.
        if (gbDbcsHi[c]) {
            i += 2;
        } else {
            target[i] = static_cast<char>(table[c]);
            ++i;
        }
    }
}

}  // namespace

int utstrComp(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // From the first terminator on, only the other text decides. With n = 4, "AB" matches "AB
        // C" because just the two blanks are looked at; with n = 5 the C makes them differ. When
        // both end here, the loop below stops at once and the result is 0.
        if (a[i] == '\0' || b[i] == '\0') {
            const char* rest = a[i] == '\0' ? b : a;  // the text that goes on
            for (std::size_t j = i; j < n && rest[j] != '\0'; ++j) {
                if (rest[j] != ' ') return 1;
            }
            return 0;
        }
        if (a[i] != b[i]) return 1;
    }
    return 0;
}

int utchkstr(char** text) {
    char* s = text ? *text : nullptr;
    if (s == nullptr) return -1;
    std::size_t len = std::strlen(s);
    // The length test comes first so that a single quote character is not taken for both the
    // opening and the closing quote.
    if (len < 2 || s[0] != '\'' || s[len - 1] != '\'') return -1;
    std::size_t close = len - 1;  // index of the closing quote
    // This pass only checks, so a refused text is still unchanged on return. An inner quote must
    // have its partner before close, since the closing quote cannot serve as the second half of a
    // pair.
    for (std::size_t i = 1; i < close; ++i) {
        if (s[i] != '\'') continue;
        if (i + 1 >= close || s[i + 1] != '\'') return -1;
        ++i;
    }
    // The write position never gets ahead of the read position, so folding in place is possible.
    // For 'ab''c', indexes 1 to 3 stay, index 4 is skipped, c moves from 5 to 4 and the terminator
    // lands at 5.
    char* w = s + 1;
    for (std::size_t i = 1; i < close; ++i) {
        *w++ = s[i];
        if (s[i] == '\'') ++i;
    }
    *w = '\0';
    *text = s + 1;
    return 0;
}

void utStrUpper(const char* source, char* target, std::size_t n) {
    foldCase(source, target, n, gbUpper);
}

void utStrLower(const char* source, char* target, std::size_t n) {
    foldCase(source, target, n, gbLower);
}

void StrToUpper(char* target, const char* source, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && source[i] != '\0'; ++i) {
        target[i] = static_cast<char>(gbUpper[static_cast<u8>(source[i])]);
    }
    // A source of n or more characters fills target completely and leaves it without a terminator.
    if (i < n) target[i] = '\0';
}

void cpynpad(char* target, const char* source, std::size_t n, char pad) {
    std::size_t i = 0;
    if (source != nullptr) {
        for (; i < n && source[i] != '\0'; ++i) target[i] = source[i];
    }
    // i is still 0 for a null source, so the whole field is padded; a source that fills the field
    // leaves nothing to pad.
    if (i < n) std::memset(target + i, pad, n - i);
}

void cpfname(char target[kOriginSize], const char* path) {
    const char* name = "unknown";
    if (path != nullptr) {
        const char* slash = std::strrchr(path, '/');
        // A path that ends in '/' gives an empty name, and the origin field then holds ten blanks.
        name = slash != nullptr ? slash + 1 : path;
    }
    cpynpad(target, name, kOriginWidth, ' ');
    std::memset(target + kOriginWidth, 0, kOriginSize - kOriginWidth);
}

// Scanning goes from the end, so blanks and NULs inside the text stay. "AB", a blank and a NUL
// with n = 4 give 2; a field of nothing but blanks gives 0.
std::size_t utTrnSpLen(const char* buf, std::size_t n) {
    while (n > 0 && (buf[n - 1] == ' ' || buf[n - 1] == '\0')) --n;
    return n;
}

void utStrTrnCpy(char* target, const char* source, std::size_t n) {
    std::size_t len = utTrnSpLen(source, n);
    // len is fixed before anything is written and memmove accepts overlap, so a field can be
    // trimmed onto itself.
    std::memmove(target, source, len);
    target[len] = '\0';
}

// Item lists.  The list is checked before anything is cut, so that a refused
// list is left as it was.
DrvCode utStrtok(char** cursor, char** item) {
    *item = nullptr;
    char* p = skipListBlanks(*cursor);
    if (*p == '\0') {
        *cursor = p;
        return kOk;
    }
    if (*p == '\'') {
        char* q = p + 1;  // walks the quoted item
        for (;;) {
            if (*q == '\0') return kInvArgVal;
            if (*q == '\'') {
                // A quote not followed by another one closes the item. For a doubled quote both
                // increments run, so the pair is passed as a unit and cannot end the item.
                if (q[1] != '\'') break;
                ++q;
            }
            ++q;
        }
        // The text after the closing quote is judged before the quote is overwritten, which keeps
        // a refused list intact.
        char* after = skipListBlanks(q + 1);
        if (*after != ',' && *after != '\0') return kInvArgVal;
        *q = '\0';
        *item = p + 1;
        *cursor = *after == ',' ? after + 1 : after;
        return kOk;
    }
    char* q = p;  // walks the plain item
    for (; *q != '\0' && *q != ','; ++q) {
        if (*q == '\'') {
            if (q[1] != '\'') return kInvArgVal;
            ++q;
        }
    }
    // The rest of the list is noted before trailing blanks are trimmed, because trimming moves q
    // back. In "A,,B" the middle item comes back as an empty text, not as null, whereas "A," gives
    // A and then the end of the list.
    char* rest = q;
    if (*q == ',') {
        *q = '\0';
        ++rest;
    }
    while (q > p && isListBlank(q[-1])) *--q = '\0';
    *item = p;
    *cursor = rest;
    return kOk;
}

DrvCode utHex2Bin(const char* text, u8* target, i64 n, i64* count) {
    if (n < 1) return kQuoteNoHex;
    if (n % 2 != 0) return kOddNumHex;
    // Every digit is checked before the first byte is written, so a failure leaves even an
    // in-place text unchanged and the second loop need not test for -1.
    for (i64 i = 0; i < n; ++i) {
        if (utHexValue(static_cast<u8>(text[i])) < 0) return kUtInvHex;
    }
    // Byte i is written after digits 2i and 2i + 1 are read, so the text may
    // be its own target.
    for (i64 i = 0; i < n / 2; ++i) {
        int hi = utHexValue(static_cast<u8>(text[2 * i]));
        int lo = utHexValue(static_cast<u8>(text[2 * i + 1]));
        // The first digit is the high half: "4F" gives 4 and 15, and 4 << 4 | 15 is 79.
        target[i] = static_cast<u8>(hi << 4 | lo);
    }
    *count = n / 2;
    return kOk;
}

int utchkid(const char* name) {
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        u8 c = static_cast<u8>(name[i]);
        if (gbDbcsHi[c]) {
            // A lead byte right before the terminator ends the scan with result 0; stepping over a
            // trail byte here would jump past the terminator.
            if (name[i + 1] == '\0') break;
            ++i;
        } else if (!gbSbcsId[c]) {
            return 1;
        }
    }
    return 0;
}

int uf_sscanf(const char* text, i32 out[4]) {
    const char* p = text;
    for (int k = 0; k < 4; ++k) {
        while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        // A missing digit ends the reading, also after a sign. Numbers already stored stay in out:
        // "12 x" returns 1 with out[0] = 12.
        if (!utIsDigit(static_cast<u8>(*p))) return k;
        i64 v = 0;
        for (; utIsDigit(static_cast<u8>(*p)); ++p) {
            v = v * 10 + (*p - '0');
            // The limit is one above the largest i32 so that -2147483648 can still be read; the
            // test after the sign is applied refuses the positive 2147483648. Stopping inside the
            // loop also keeps v from overflowing on long digit strings.
            if (v > 2147483648LL) return k;
        }
        if (negative) v = -v;
        if (v > 2147483647LL) return k;
        out[k] = static_cast<i32>(v);
    }
    return 4;
}

int genSqlIdf(const char* name, std::size_t n, char* out, i32* outLength) {
    i32 doubled = 0;
    // lxValidId requires a place for doubled, but its value is not passed on to the caller.
    return lxValidId(name, static_cast<i32>(utTrnSpLen(name, n)), out, outLength, &doubled);
}

int byte_order() {
    return 1;
}

int gbQvServer = 0;

void utSetQvServer() {
    gbQvServer = 1;
}

namespace {

// Fills an 18-byte text field: the text, then pad up to 17 characters, then a
// terminator.
constexpr void setField(char (&field)[18], const char* text, char pad) {
    // At most 17 characters are taken, so index 17 is free for the terminator whatever the length
    // of text.
    std::size_t i = 0;
    for (; text[i] != '\0' && i < 17; ++i) field[i] = text[i];
    for (; i < 17; ++i) field[i] = pad;
    field[17] = '\0';
}

// A row with the values shared by every type: nullable, signed, not of fixed
// precision, no local name, minimum scale 0.
constexpr TpData tpRow(const char* name, i16 dataType, i32 columnSize, const char* prefix,
                       const char* suffix, const char* createParams, i16 caseSensitive,
                       i16 searchable, i16 autoUnique, i16 maximumScale) {
    TpData row{};
    // Only the type name is padded with blanks: "CHAR" is followed by 13 of them. The other texts
    // are filled up with NULs and so end at their own length.
    setField(row.typeName, name, ' ');
    row.dataType = dataType;
    row.columnSize = columnSize;
    setField(row.literalPrefix, prefix, '\0');
    setField(row.literalSuffix, suffix, '\0');
    setField(row.createParams, createParams, '\0');
    row.nullable = 1;
    row.caseSensitive = caseSensitive;
    row.searchable = searchable;
    row.unsignedAttribute = 0;
    row.fixedPrecScale = 0;
    row.autoUniqueValue = autoUnique;
    setField(row.localTypeName, "", '\0');
    row.minimumScale = 0;
    row.maximumScale = maximumScale;
    return row;
}

// The index is the server type code, 0 to 16, which is not a row number of gbTPDATA: code 0 is
// INTEGER, while row 0 is CHAR. A longer name than LONGVARBINARY would need a larger
// kTypeNameSize.
constexpr const char* kServerTypeNames[] = {
    "INTEGER", "BINARY",    "CHAR", "VARCHAR", "FLOAT",       "DECIMAL",
    "OID",     "TIMESTAMP", "DATE", "MONEY",   "LONGVARCHAR", "LONGVARBINARY",
    "TIME",    "UNKNOW",    "FILE", "SERIAL",  "UNKNOW",
};

}  // namespace

// name, DATA_TYPE, COLUMN_SIZE, prefix, suffix, CREATE_PARAMS, CASE_SENSITIVE,
// SEARCHABLE, AUTO_UNIQUE_VALUE, MAXIMUM_SCALE
constinit const TpData gbTPDATA[kTpDataRows] = {
    tpRow("CHAR", 1, 3990, "'", "'", "length", 1, 3, 0, 0),
    tpRow("INTEGER", 4, 10, "", "", "", 0, 2, 0, 0),
    tpRow("SMALLINT", 5, 5, "", "", "", 0, 2, 0, 0),
    tpRow("FLOAT", 7, 7, "", "", "", 0, 2, 0, 0),
    tpRow("DOUBLE", 8, 15, "", "", "", 0, 2, 0, 0),
    tpRow("VARCHAR", 12, 3990, "'", "'", "max length", 1, 3, 0, 0),
    tpRow("LONG VARCHAR", -1, 2147483647, "'", "'", "", 1, 0, 0, 0),
    tpRow("BINARY", -2, 3990, "'", "'X", "length", 0, 2, 0, 0),
    tpRow("LONG VARBINARY", -4, 2147483647, "'", "'X", "", 0, 0, 0, 0),
    tpRow("OID", -2, 8, "'", "'X", "", 0, 2, 0, 0),
    tpRow("DATE", 9, 11, "'", "'d", "", 0, 2, 0, 0),
    tpRow("TIME", 10, 15, "'", "'t", "", 0, 2, 0, 0),
    tpRow("FILE", -6, 80, "'", "'", "", 1, 0, 0, 0),
    tpRow("DECIMAL", 3, 17, "", "", "precision,scale", 0, 2, 0, 17),
    tpRow("TIMESTAMP", 11, 27, "'", "'ts", "", 0, 2, 0, 3),
    tpRow("SERIAL", 4, 10, "", "", "", 0, 2, 1, 0),
};

void gettpinfo(u16 selector, i16 row, i32* out) {
    // row is signed, so both ends are checked before the table is indexed. Callers should set *out
    // beforehand, as this return stores nothing and reports nothing.
    if (row < 0 || row >= kTpDataRows) return;
    const TpData& t = gbTPDATA[row];
    switch (selector) {
        case kTpUnsigned:
            *out = t.unsignedAttribute;
            break;
        case kTpCaseSensitive:
            *out = t.caseSensitive;
            break;
        case kTpSearchable:
            *out = t.searchable;
            break;
        case kTpMaximumScale:
            *out = t.maximumScale;
            break;
        default:
            break;
    }
}

void gettypeName(int code, char* out) {
    // The bound 16 is the last index of kServerTypeNames and has to change together with that
    // table.
    const char* name = code >= 0 && code <= 16 ? kServerTypeNames[code] : "UNKNOW";
    std::memcpy(out, name, std::strlen(name) + 1);
}

}  // namespace qv
