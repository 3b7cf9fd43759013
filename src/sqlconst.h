// sqlconst.h - the module's constants and the pointer type equivalences that
// it registers at import.
#pragma once

#include <cstddef>

namespace qv::py {

// One module constant: an integer, or a text when text is not null.
struct ConstEntry {
    const char* name;  // attribute name in the module
    long value;        // the integer (0 for a text)
    const char* text;  // the text of a string constant, else null
};

// The ODBC 2.50 constants in the order they are entered into the module:
// 603 integers and 2 texts.
extern const ConstEntry kConstants[];
extern const std::size_t kConstantCount;

// One registration: a reader that expects the tag expected also takes accepted.
struct Equivalence {
    const char* expected;
    const char* accepted;
};

// The 162 equivalences among the integer, floating-point, character and
// window-handle tags, grouped by expected tag, accepted tags in the order
// they are tried.
extern const Equivalence kEquivalences[];
extern const std::size_t kEquivalenceCount;

}  // namespace qv::py
