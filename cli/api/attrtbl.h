// attrtbl.h - the form of every attribute's value at the call interface of
// the 64-bit ODBC ABI.
//
// One row per attribute gives its width and kind: whether the value travels
// as an integer inside the pointer argument (and how wide it is when a get
// writes it), as a pointer kept as given, as a character string, or as a
// pointer to a block of fixed size.  The attribute operations read and write
// values by this table; the statement-attribute and descriptor-field code add
// their rows under their own scopes; the Python module sizes the value areas
// of the option calls from it.
//
// The table and its lookup depend on nothing but utbase.h, so code that does
// not link the driver's internal libraries can compile attrtbl.cpp in.
#pragma once

#include <cstddef>

#include "utbase.h"

namespace qv {

// The call family an attribute belongs to.
enum class AttrScope : u8 {
    env = 1,      // SQLSetEnvAttr, SQLGetEnvAttr
    conn = 2,     // SQLSetConnectAttr, SQLGetConnectAttr, SQLSetConnectOption, SQLGetConnectOption
    stmt = 3,     // statement attributes and options
    desc = 4,     // descriptor header fields
    descRec = 5,  // descriptor record fields
};

// What a value is.
enum class AttrKind : u8 {
    u16,   // a 16-bit integer (SQLSMALLINT, SQLUSMALLINT) in the pointer argument; 2 bytes written
    u32,   // a 32-bit integer (SQLINTEGER, SQLUINTEGER) in the pointer argument; 4 bytes written
    ulen,  // a 64-bit integer (SQLLEN, SQLULEN) in the pointer argument; 8 bytes written
    pointer,  // a pointer kept as given (a pointer-valued attribute); 8 bytes written
    text,     // a character string: a pointer with a byte length or SQL_NTS; a get writes a
              // terminated text bounded by the caller's buffer length
    block,    // a pointer to a block of `size` bytes, read whole on set and written whole on get
};

// One attribute.
struct AttrInfo {
    AttrScope scope;  // call family
    u16 id;           // attribute, option or field number
    AttrKind kind;    // form of the value
    u16 size;         // bytes of the value: 2, 4 or 8 for integers and pointers, the block's
                      // size; 0 for text
};

// Every row, sorted by scope and then id, each (scope, id) once.
extern const AttrInfo kAttrTable[];
extern const std::size_t kAttrTableRows;

// The row of attribute id in scope, or null when the table has none (an id
// outside 0..65535 has none).
const AttrInfo* attrInfo(AttrScope scope, i32 id);

}  // namespace qv
