// utstr.h - string helpers shared by the driver: blank-padded fixed-width
// fields, case folding that respects double-byte characters, quoted texts and
// comma-separated item lists, hexadecimal text, the origin name recorded in
// error areas, and the type information table with its lookups.
//
// Fixed-width text fields are blank-padded without terminator where a wire
// format asks for it, and lose their trailing blanks (and NULs) when read.
// Case folding touches 'a' to 'z' (or 'A' to 'Z') only, whatever the process
// locale, and steps over the trail byte of every double-byte character of the
// code set in use (gbDbcsHi, set at connect by initDbcsMap in utlex.h).
//
// Nothing here allocates; the tables are constant and the one piece of state
// is the flag gbQvServer.
#pragma once

#include <array>
#include <cstddef>

#include "utbase.h"

namespace qv {

inline constexpr std::size_t kOriginSize = 12;   // origin field of an error area
inline constexpr std::size_t kOriginWidth = 10;  // characters of the origin name

// ASCII classification, the same under every locale.
inline bool utIsDigit(u8 c) {
    return c >= '0' && c <= '9';
}
inline bool utIsAlpha(u8 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// The value 0 to 15 of a hexadecimal digit (0-9, A-F, a-f), or -1.
inline int utHexValue(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The identity on bytes, except that the 26 bytes from `from` on map to the
// 26 bytes from `to` on.
constexpr std::array<u8, 256> utCaseTable(u8 from, u8 to) {
    std::array<u8, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<u8>(i);
    for (int i = 0; i < 26; ++i) t[from + i] = static_cast<u8>(to + i);
    return t;
}

// Byte to upper case: 'a' to 'z' map to 'A' to 'Z', every other byte to itself.
inline constexpr std::array<u8, 256> gbUpper = utCaseTable('a', 'A');
// Byte to lower case: 'A' to 'Z' map to 'a' to 'z', every other byte to itself.
inline constexpr std::array<u8, 256> gbLower = utCaseTable('A', 'a');

// Compares a and b over at most n characters, where a text that ends early
// (at its terminator) matches when the other one continues with blanks up to
// n or ends too.  Neither is read past its terminator or past n bytes.
// Returns 0 when they match, nonzero otherwise.  Used with n = 18 for cursor
// names, so that "CUR1" matches "CUR1" blank-padded to 18 bytes.
int utstrComp(const char* a, const char* b, std::size_t n);

// The quote remover.  *text must point to a terminated text of at least two
// characters that begins and ends with a single quote and holds quotes inside
// only doubled ('it''s').  Then the text is unquoted in place: *text moves past
// the opening quote, the closing quote becomes the terminator and every doubled
// quote is folded to one, and the result is 0.  Otherwise the result is -1 and
// neither *text nor the text is changed: a text that is shorter, unquoted, or
// holds a lone inner quote (the three-quote text ''' among them).
// Examples: 'ab''c' gives ab'c, '' gives the empty text, 'a'b' gives -1.
int utchkstr(char** text);

// Copies source to target when they differ (n bytes, or with n = 0 the text
// up to and including its terminator), then upper-cases the target's 'a' to
// 'z' through gbUpper over those bytes, leaving the trail byte after every lead
// byte of gbDbcsHi as it is.  The areas may overlap.
// Overwrites n bytes at p with zeros in a way the compiler cannot drop: for
// buffers that held a password, a key or a record carrying one.
void utWipe(void* p, std::size_t n);

void utStrUpper(const char* source, char* target, std::size_t n);
// The lower-case twin of utStrUpper ('A' to 'Z' through gbLower).
void utStrLower(const char* source, char* target, std::size_t n);
// Copies at most n characters of the terminated source to target, upper-casing
// 'a' to 'z', and terminates the copy when fewer than n characters were copied.
void StrToUpper(char* target, const char* source, std::size_t n);

// Fills the n bytes of target: source characters up to its terminator or n,
// then the pad character.  A null source gives n pad characters.  Writes no
// terminator.
void cpynpad(char* target, const char* source, std::size_t n, char pad);

// Writes the 12-byte origin field of an error area: the part of path after its
// last '/' (the whole path when it has none, "unknown" for a null path), cut or
// blank-padded to 10 characters, then two NULs, so that every byte of the field
// is defined.  Example: "cli/api/apiconn" gives "apiconn   " and two NULs.
void cpfname(char target[kOriginSize], const char* path);

// The length of the n-byte field buf without its trailing blanks and NULs.
std::size_t utTrnSpLen(const char* buf, std::size_t n);
// Copies the n-byte field source without its trailing blanks and NULs to
// target and terminates the copy; target holds at least n + 1 bytes.
void utStrTrnCpy(char* target, const char* source, std::size_t n);

// Takes the next item of a comma-separated list and cuts it out in place.
// *cursor points into the terminated list.  Blanks, tabs and line feeds around
// items are dropped.  A quoted item ('A''B') is given without its quotes but
// keeps doubled quotes as two; it must be followed by a ',' or the end of the
// list.  A plain item runs to the next ',' and may hold doubled quotes only.
// Returns 0 with *item at the item (terminated in place) and *cursor at the
// rest of the list, or 0 with *item null at the end of the list.  Returns 5308
// for a lone quote, a quoted item without its closing quote or text after a
// quoted item; *item is then null and neither *cursor nor the list is changed.
DrvCode utStrtok(char** cursor, char** item);

// Turns n hexadecimal digits (0-9, A-F, a-f) of text into n / 2 bytes at
// target, which may be text itself, and stores the byte count.  Returns 0;
// 6012 when n is below 1; 6013 when n is odd; 8032 when a character is no
// hexadecimal digit.  On failure nothing is written.
DrvCode utHex2Bin(const char* text, u8* target, i64 n, i64* count);

// 1 when the terminated name holds a byte that is neither part of a
// double-byte character of the code set in use (a lead byte of gbDbcsHi with
// its trail byte) nor flagged in gbSbcsId; else 0.
int utchkid(const char* name);

// Reads four blank-separated signed decimal integers of text into out[0..3]
// (locale-independent).  Returns the count read, 0 to 4.
int uf_sscanf(const char* text, i32 out[4]);

// lxValidId (utlex.h) over the n-byte name without its trailing blanks: 1 for
// a plain identifier; the double-quoted (when needed) copy goes to out, which
// holds 2 * n + 3 bytes, and its length to *outLength.
int genSqlIdf(const char* name, std::size_t n, char* out, i32* outLength);

// Answers 1.
int byte_order();

// Set to 1 by utSetQvServer; 0 at start.
extern int gbQvServer;
void utSetQvServer();

// One row of SQL type information (the columns of SQLGetTypeInfo).  Texts are
// terminated inside their fields; TYPE_NAME is blank-padded to 17 characters.
struct TpData {
    char typeName[18];       // TYPE_NAME
    i16 dataType;            // DATA_TYPE: SQL type
    i32 columnSize;          // COLUMN_SIZE
    char literalPrefix[18];  // LITERAL_PREFIX
    char literalSuffix[18];  // LITERAL_SUFFIX
    char createParams[18];   // CREATE_PARAMS
    i16 nullable;            // NULLABLE
    i16 caseSensitive;       // CASE_SENSITIVE
    i16 searchable;          // SEARCHABLE
    i16 unsignedAttribute;   // UNSIGNED_ATTRIBUTE
    i16 fixedPrecScale;      // FIXED_PREC_SCALE
    i16 autoUniqueValue;     // AUTO_UNIQUE_VALUE
    char localTypeName[18];  // LOCAL_TYPE_NAME
    i16 minimumScale;        // MINIMUM_SCALE
    i16 maximumScale;        // MAXIMUM_SCALE
};

inline constexpr int kTpDataRows = 16;
// The types the server offers: CHAR, INTEGER, SMALLINT, FLOAT, DOUBLE, VARCHAR,
// LONG VARCHAR, BINARY, LONG VARBINARY, OID, DATE, TIME, FILE, DECIMAL,
// TIMESTAMP and SERIAL, in that order.
extern const TpData gbTPDATA[kTpDataRows];

// Selectors of gettpinfo.
inline constexpr u16 kTpUnsigned = 1;       // UNSIGNED_ATTRIBUTE
inline constexpr u16 kTpCaseSensitive = 2;  // CASE_SENSITIVE
inline constexpr u16 kTpSearchable = 3;     // SEARCHABLE
inline constexpr u16 kTpMaximumScale = 4;   // MAXIMUM_SCALE

// Stores the selected field of gbTPDATA row `row`, widened to 32 bits, in
// *out.  Another selector, or a row outside 0 to 15, leaves *out unwritten.
void gettpinfo(u16 selector, i16 row, i32* out);

inline constexpr std::size_t kTypeNameSize = 14;  // longest server type name and terminator
// Copies the name of a server data type code ("INTEGER", "BINARY", ...,
// "SERIAL") to out, which holds kTypeNameSize bytes; a code outside 0 to 16
// gives "UNKNOW".
void gettypeName(int code, char* out);

}  // namespace qv
