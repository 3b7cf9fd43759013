// attrtbl.cpp - the rows of the attribute form table (see attrtbl.h).
#include "attrtbl.h"

#include <algorithm>
#include <iterator>

namespace qv {
namespace {

using K = AttrKind;

constexpr AttrInfo env(u16 id, K kind, u16 size) {
    return {AttrScope::env, id, kind, size};
}
constexpr AttrInfo conn(u16 id, K kind, u16 size) {
    return {AttrScope::conn, id, kind, size};
}
constexpr AttrInfo connInt(u16 id) {
    return conn(id, K::u32, 4);
}
constexpr AttrInfo connText(u16 id) {
    return conn(id, K::text, 0);
}
constexpr AttrInfo desc(u16 id, K kind, u16 size) {
    return {AttrScope::desc, id, kind, size};
}
constexpr AttrInfo rec(u16 id, K kind, u16 size) {
    return {AttrScope::descRec, id, kind, size};
}
constexpr AttrInfo recShort(u16 id) {
    return rec(id, K::u16, 2);
}
constexpr AttrInfo recText(u16 id) {
    return rec(id, K::text, 0);
}

}  // namespace

constexpr AttrInfo kAttrTable[] = {
    // Environment attributes.
    env(200, K::u32, 4),    // SQL_ATTR_ODBC_VERSION
    env(201, K::u32, 4),    // SQL_ATTR_CONNECTION_POOLING
    env(202, K::u32, 4),    // SQL_ATTR_CP_MATCH
    env(10001, K::u32, 4),  // SQL_ATTR_OUTPUT_NTS

    // Connection attributes and options.
    connInt(0),                // SQL_QUERY_TIMEOUT at connection level
    conn(1, K::ulen, 8),       // SQL_MAX_ROWS at connection level
    conn(4, K::ulen, 8),       // SQL_ATTR_ASYNC_ENABLE
    connText(25),              // data source read-only ("N" or "Y")
    connInt(28),               // identifier case
    connInt(101),              // SQL_ATTR_ACCESS_MODE
    connInt(102),              // SQL_ATTR_AUTOCOMMIT
    connInt(103),              // SQL_ATTR_LOGIN_TIMEOUT
    connInt(104),              // SQL_ATTR_TRACE
    connText(105),             // SQL_ATTR_TRACEFILE
    connText(106),             // SQL_ATTR_TRANSLATE_LIB
    connInt(107),              // SQL_ATTR_TRANSLATE_OPTION
    connInt(108),              // SQL_ATTR_TXN_ISOLATION
    connText(109),             // SQL_ATTR_CURRENT_CATALOG
    conn(110, K::ulen, 8),     // SQL_ATTR_ODBC_CURSORS
    conn(111, K::pointer, 8),  // SQL_ATTR_QUIET_MODE (a window handle)
    connInt(112),              // SQL_ATTR_PACKET_SIZE
    connInt(113),              // SQL_ATTR_CONNECTION_TIMEOUT
    connInt(1105), connInt(1106),
    connInt(1107),  // lock timeout
    connInt(1108),
    connInt(1110),  // date input format id
    connInt(1111),  // date output format id
    connInt(1112),  // time input format id
    connInt(1113),  // time output format id
    connInt(1114), connInt(1115), connInt(1117), connInt(1119), connInt(1120), connInt(1121),
    connInt(1122),
    connText(1123),           // server text option (80 bytes at most on get)
    conn(1124, K::block, 8),  // two u32
    connInt(1125),
    connInt(1126),                                          // cursor commit behaviour
    connInt(1127),                                          // internal-types flag
    connInt(1128), connInt(1129), conn(1130, K::block, 8),  // two u32
    connInt(1131), connInt(1132), connInt(1133), connInt(1135),
    connInt(1136),  // file-object type
    connInt(1137),  // remove-padding flag
    connInt(1138), connInt(1401),
    connInt(1402),  // connect mode
    connInt(1403),  // disconnect mode
    connInt(1404),  // detailed messages
    connInt(1405),  // packed date and time format ids
    connInt(1406), connInt(1407), connInt(1408), conn(1409, K::block, 84),  // option block
    connInt(1410),
    connInt(1412),              // number of statements
    conn(1413, K::block, 140),  // transaction id
    conn(1414, K::block, 140),  // transaction id
    connInt(1415), connInt(1416),
    connInt(1417),  // string size
    connInt(1418),  // language code
    connInt(1419), connInt(1420),
    connInt(1421),   // protocol level
    connInt(1422),   // large-object block length
    connText(2001),  // file-object extension name
    connInt(2002),
    connInt(10001),  // SQL_ATTR_AUTO_IPD
    connInt(10014),  // SQL_ATTR_METADATA_ID

// Statement attributes and options.
#include "attrtbl_stmt.inc"

    // Descriptor header fields.
    desc(20, K::ulen, 8),     // SQL_DESC_ARRAY_SIZE (SQLULEN)
    desc(21, K::pointer, 8),  // SQL_DESC_ARRAY_STATUS_PTR
    desc(24, K::pointer, 8),  // SQL_DESC_BIND_OFFSET_PTR
    desc(25, K::u32, 4),      // SQL_DESC_BIND_TYPE (SQLINTEGER; 0..2^32-1 accepted)
    desc(34, K::pointer, 8),  // SQL_DESC_ROWS_PROCESSED_PTR
    desc(1001, K::u16, 2),    // SQL_DESC_COUNT
    desc(1099, K::u16, 2),    // SQL_DESC_ALLOC_TYPE

    // Descriptor record fields.
    recShort(2),               // SQL_DESC_CONCISE_TYPE
    rec(6, K::ulen, 8),        // SQL_DESC_DISPLAY_SIZE (SQLLEN)
    recShort(8),               // SQL_DESC_UNSIGNED
    recShort(9),               // SQL_DESC_FIXED_PREC_SCALE
    recShort(10),              // SQL_DESC_UPDATABLE
    rec(11, K::u32, 4),        // SQL_DESC_AUTO_UNIQUE_VALUE
    rec(12, K::u32, 4),        // SQL_DESC_CASE_SENSITIVE
    recShort(13),              // SQL_DESC_SEARCHABLE
    recText(14),               // SQL_DESC_TYPE_NAME
    recText(15),               // SQL_DESC_TABLE_NAME
    recText(16),               // SQL_DESC_SCHEMA_NAME
    recText(17),               // SQL_DESC_CATALOG_NAME
    recText(18),               // SQL_DESC_LABEL
    recText(22),               // SQL_DESC_BASE_COLUMN_NAME
    recText(23),               // SQL_DESC_BASE_TABLE_NAME
    rec(26, K::u32, 4),        // SQL_DESC_DATETIME_INTERVAL_PRECISION
    recText(27),               // SQL_DESC_LITERAL_PREFIX
    recText(28),               // SQL_DESC_LITERAL_SUFFIX
    recText(29),               // SQL_DESC_LOCAL_TYPE_NAME
    rec(32, K::u32, 4),        // SQL_DESC_NUM_PREC_RADIX
    recShort(33),              // SQL_DESC_PARAMETER_TYPE
    recShort(1002),            // SQL_DESC_TYPE
    rec(1003, K::ulen, 8),     // SQL_DESC_LENGTH (SQLULEN)
    rec(1004, K::pointer, 8),  // SQL_DESC_OCTET_LENGTH_PTR (SQLLEN *)
    recShort(1005),            // SQL_DESC_PRECISION
    recShort(1006),            // SQL_DESC_SCALE
    recShort(1007),            // SQL_DESC_DATETIME_INTERVAL_CODE
    recShort(1008),            // SQL_DESC_NULLABLE
    rec(1009, K::pointer, 8),  // SQL_DESC_INDICATOR_PTR (SQLLEN *)
    rec(1010, K::pointer, 8),  // SQL_DESC_DATA_PTR
    recText(1011),             // SQL_DESC_NAME
    recShort(1012),            // SQL_DESC_UNNAMED
    rec(1013, K::ulen, 8),     // SQL_DESC_OCTET_LENGTH (SQLLEN)
};

const std::size_t kAttrTableRows = std::size(kAttrTable);

namespace {

constexpr bool before(const AttrInfo& a, AttrScope scope, u16 id) {
    return a.scope < scope || (a.scope == scope && a.id < id);
}

constexpr bool strictlySorted() {
    for (std::size_t i = 1; i < std::size(kAttrTable); i++) {
        if (!before(kAttrTable[i - 1], kAttrTable[i].scope, kAttrTable[i].id)) return false;
    }
    return true;
}
static_assert(strictlySorted(), "rows must be sorted by scope and id, each once");

constexpr bool sizesMatchKinds() {
    for (const AttrInfo& a : kAttrTable) {
        const bool ok = a.kind == K::u16                            ? a.size == 2
                        : a.kind == K::u32                          ? a.size == 4
                        : a.kind == K::ulen || a.kind == K::pointer ? a.size == 8
                        : a.kind == K::text                         ? a.size == 0
                                                                    : a.size > 0;
        if (!ok) return false;
    }
    return true;
}
static_assert(sizesMatchKinds(), "a row's size must agree with its kind");

}  // namespace

const AttrInfo* attrInfo(AttrScope scope, i32 id) {
    if (id < 0 || id > 0xFFFF) return nullptr;
    const u16 want = static_cast<u16>(id);
    const AttrInfo* end = kAttrTable + kAttrTableRows;
    const AttrInfo* it = std::lower_bound(
        kAttrTable, end, want, [scope](const AttrInfo& a, u16 v) { return before(a, scope, v); });
    return it != end && it->scope == scope && it->id == want ? it : nullptr;
}

}  // namespace qv
