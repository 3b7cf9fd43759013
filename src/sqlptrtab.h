// sqlptrtab.h - pointer strings and the table of pointer type equivalences.
//
// Python has no pointers, so the module writes a raw address as a pointer
// string: "NULL", or "_", the address in lower-case hexadecimal without
// leading zeros, and a type tag ("_" and a C type name with every white-space
// character made "_" and every "*" or "&" made "p": "char *" is "_char_p").
// A reader that expects one tag also accepts the tags registered as
// equivalent to it, with the same suffix kept ("_long_p" where "_SQLINTEGER_p"
// is asked for).  The table is sorted and indexed by the second character of
// the expected tag once after registrations, and the last eight accepted
// pairs are cached.
//
// Nothing here knows Python; everything is process-wide, unguarded state
// (the module runs it under the interpreter's lock).
#pragma once

#include <cstdint>
#include <string>

namespace qv::py {

// A conversion applied to an accepted pointer (none of the module's own
// registrations has one).
using PtrCast = std::uintptr_t (*)(std::uintptr_t);

// The pointer string of ptr with tag: "NULL" for 0, else "_", the hexadecimal
// digits of ptr (modulo 2^64) and the tag.
std::string SqlMakePtr(std::uintptr_t ptr, const char* tag);

// The type tag of a C type name: "_" and the name with every white-space
// character (of the C locale) made "_" and every "*" or "&" made "p".
std::string SqlTypeTag(const char* typeName);

// Reads the pointer string text (zero-terminated).  expected is the tag with
// suffix that the caller asks for, or null for any.  On success returns null
// and sets *out to the address (0 for "NULL", whatever is expected).  On
// failure returns the unmatched rest: the whole text when it is neither
// "NULL" nor begins with "_" (*out is then 0), else the given tag (*out holds
// the address read).  Hexadecimal digits are 0-9 and a-f only; the first other
// character starts the tag.
const char* SqlGetPtr(const char* text, std::uintptr_t* out, const char* expected);

// Registers accepted as a tag that a reader expecting the tag expected also
// takes.  Registering a pair again changes nothing but a non-null cast.  The
// names are copied.  May throw std::bad_alloc.
void SqlRegisterMapping(const char* expected, const char* accepted, PtrCast cast);

// One entry of the cache of accepted pairs (stat 0: empty, else 1 plus the
// number of hits).  Exposed for tests.
struct SqlCacheEntry {
    int stat = 0;            // 0 empty, else 1 + hits
    PtrCast cast = nullptr;  // conversion of the link that accepted the pair
    std::string name;        // the expected text, such as "_SQLINTEGER_p"
    std::string mapped;      // the given text it accepted, such as "_long_p"
};
inline constexpr int kSqlCacheSize = 8;
const SqlCacheEntry& sqlCacheEntry(int i);

}  // namespace qv::py
