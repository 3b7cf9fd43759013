// apiinfo.cpp - the driver information tables and their readers (see
// apiinfo.h).
#include "apiinfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "apiattr.h"
#include "apierr.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apiinfo";

// Information types answered before the table is searched.
enum : u16 {
    kInfoDataSourceName = 2,
    kInfoDriverHdbc = 3,
    kInfoDriverHenv = 4,
    kInfoDriverHstmt = 5,
    kInfoOdbcVer = 10,
    kInfoServerName = 13,
    kInfoDatabaseName = 16,
    kInfoCursorCommit = 23,
    kInfoReadOnly = 25,
    kInfoIdentifierCase = 28,
    kInfoUserName = 47,
    kInfoDriverHlib = 76,
    kInfoDriverOdbcVer = 77,
    kInfoQuotedIdentifierCase = 93,
};

// Kinds of a gbGetinfo row.
enum : u16 {
    kInfoNone = 0,   // not supported
    kInfoShort = 1,  // a 16-bit integer: the low 16 bits of the value
    kInfoLong = 2,   // a 32-bit integer
    kInfoText = 3,   // a string
};

struct InfoRow {
    u16 type;          // information type
    u16 kind;          // kInfoNone .. kInfoText
    u32 value;         // the integer answer
    const char* text;  // the string answer (kInfoText)
};

constexpr InfoRow none(u16 t) {
    return {t, kInfoNone, 0, nullptr};
}
constexpr InfoRow i16v(u16 t, u32 v) {
    return {t, kInfoShort, v, nullptr};
}
constexpr InfoRow i32v(u16 t, u32 v) {
    return {t, kInfoLong, v, nullptr};
}
constexpr InfoRow str(u16 t, const char* s) {
    return {t, kInfoText, 0, s};
}

// The file name of the driver library as built, answered as the driver's name.
constexpr char kDriverSoName[] = "libqvodbc.so";

// Sorted by type, each type once.
constexpr InfoRow gbGetinfo[] = {
    i16v(0, 0),             // SQL_ACTIVE_CONNECTIONS
    i16v(1, 0),             // SQL_ACTIVE_STATEMENTS
    str(6, kDriverSoName),  // SQL_DRIVER_NAME
    str(7, "03.50.0000"),   // SQL_DRIVER_VER
    i32v(8, 0x3F),          // SQL_FETCH_DIRECTION
    i16v(9, 1),             // SQL_ODBC_API_CONFORMANCE
    str(11, "N"),           // SQL_ROW_UPDATES
    i16v(12, 1),            // SQL_ODBC_SAG_CLI_CONFORMANCE
    str(14, "\\"),          // SQL_SEARCH_PATTERN_ESCAPE
    i16v(15, 2),            // SQL_ODBC_SQL_CONFORMANCE
    str(17, "Tavrune"),     // SQL_DBMS_NAME
    str(18, "3.5"),         // SQL_DBMS_VER
    str(19, "N"),           // SQL_ACCESSIBLE_TABLES
    str(20, "N"),           // SQL_ACCESSIBLE_PROCEDURES
    str(21, "Y"),           // SQL_PROCEDURES
    i16v(22, 1),            // SQL_CONCAT_NULL_BEHAVIOR
    i16v(24, 1),            // SQL_CURSOR_ROLLBACK_BEHAVIOR
    i32v(26, 1),            // SQL_DEFAULT_TXN_ISOLATION
    str(27, "N"),           // SQL_EXPRESSIONS_IN_ORDERBY
    str(29, "\""),          // SQL_IDENTIFIER_QUOTE_CHAR
    i16v(30, 18),           // SQL_MAX_COLUMN_NAME_LEN
    i16v(31, 18),           // SQL_MAX_CURSOR_NAME_LEN
    i16v(32, 8),            // SQL_MAX_OWNER_NAME_LEN
    i16v(33, 18),           // SQL_MAX_PROCEDURE_NAME_LEN
    i16v(34, 18),           // SQL_MAX_QUALIFIER_NAME_LEN
    i16v(35, 18),           // SQL_MAX_TABLE_NAME_LEN
    str(36, "N"),           // SQL_MULT_RESULT_SETS
    str(37, "N"),           // SQL_MULTIPLE_ACTIVE_TXN
    str(38, "Y"),           // SQL_OUTER_JOINS
    str(39, "owner"),       // SQL_OWNER_TERM
    str(40, "procedure"),   // SQL_PROCEDURE_TERM
    str(41, ":"),           // SQL_QUALIFIER_NAME_SEPARATOR
    str(42, "database"),    // SQL_QUALIFIER_TERM
    i32v(43, 2),            // SQL_SCROLL_CONCURRENCY
    i32v(44, 0x17),         // SQL_SCROLL_OPTIONS
    str(45, "table"),       // SQL_TABLE_TERM
    i16v(46, 2),            // SQL_TXN_CAPABLE
    i32v(48, 0),            // SQL_CONVERT_FUNCTIONS
    i32v(49, 0x7FFFFF),     // SQL_NUMERIC_FUNCTIONS
    i32v(50, 0x4FFFF),      // SQL_STRING_FUNCTIONS
    i32v(51, 3),            // SQL_SYSTEM_FUNCTIONS
    i32v(52, 0x1FFFF),      // SQL_TIMEDATE_FUNCTIONS
    none(53),               // SQL_CONVERT_BIGINT ...
    none(54),
    none(55),
    none(56),
    none(57),
    none(58),
    none(59),
    none(60),
    none(61),
    none(62),
    none(63),
    none(64),
    none(65),
    none(66),
    none(67),
    none(68),
    none(69),
    none(70),
    none(71),             // ... SQL_CONVERT_LONGVARBINARY
    i32v(72, 13),         // SQL_TXN_ISOLATION_OPTION
    str(73, "Y"),         // SQL_ODBC_SQL_OPT_IEF
    i16v(74, 2),          // SQL_CORRELATION_NAME
    i16v(75, 1),          // SQL_NON_NULLABLE_COLUMNS
    str(77, "03.00"),     // SQL_DRIVER_ODBC_VER
    i32v(78, 1),          // SQL_LOCK_TYPES
    i32v(79, 0x1F),       // SQL_POS_OPERATIONS
    i32v(80, 7),          // SQL_POSITIONED_STATEMENTS
    i32v(81, 7),          // SQL_GETDATA_EXTENSIONS
    i32v(82, 0),          // SQL_BOOKMARK_PERSISTENCE
    none(83),             // SQL_STATIC_SENSITIVITY
    i16v(84, 0),          // SQL_FILE_USAGE
    i16v(85, 0),          // SQL_NULL_COLLATION
    i32v(86, 0xA1168),    // SQL_ALTER_TABLE
    str(87, "Y"),         // SQL_COLUMN_ALIAS
    i16v(88, 2),          // SQL_GROUP_BY
    str(89, "JOIN,OID"),  // SQL_KEYWORDS
    str(90, "N"),         // SQL_ORDER_BY_COLUMNS_IN_SELECT
    i32v(91, 0x1B),       // SQL_OWNER_USAGE
    i32v(92, 1),          // SQL_QUALIFIER_USAGE
    str(94, "$#@_"),      // SQL_SPECIAL_CHARACTERS
    i32v(95, 0x1F),       // SQL_SUBQUERIES
    i32v(96, 3),          // SQL_UNION
    i16v(97, 252),        // SQL_MAX_COLUMNS_IN_GROUP_BY
    i16v(98, 16),         // SQL_MAX_COLUMNS_IN_INDEX
    i16v(99, 252),        // SQL_MAX_COLUMNS_IN_ORDER_BY
    i16v(100, 252),       // SQL_MAX_COLUMNS_IN_SELECT
    i16v(101, 252),       // SQL_MAX_COLUMNS_IN_TABLE
    i32v(102, 0),         // SQL_MAX_INDEX_SIZE
    str(103, "Y"),        // SQL_MAX_ROW_SIZE_INCLUDES_LONG
    i32v(104, 0),         // SQL_MAX_ROW_SIZE
    i32v(105, 65535),     // SQL_MAX_STATEMENT_LEN
    i16v(106, 31),        // SQL_MAX_TABLES_IN_SELECT
    i16v(107, 8),         // SQL_MAX_USER_NAME_LEN
    i32v(108, 3992),      // SQL_MAX_CHAR_LITERAL_LEN
    i32v(109, 0x1FF),     // SQL_TIMEDATE_ADD_INTERVALS
    i32v(110, 0x1FF),     // SQL_TIMEDATE_DIFF_INTERVALS
    str(111, "N"),        // SQL_NEED_LONG_DATA_LEN
    i32v(112, 7984),      // SQL_MAX_BINARY_LITERAL_LEN
    str(113, "Y"),        // SQL_LIKE_ESCAPE_CLAUSE
    i16v(114, 1),         // SQL_QUALIFIER_LOCATION
    i32v(115, 0x61),      // SQL_OJ_CAPABILITIES
    i16v(116, 0),         // SQL_ACTIVE_ENVIRONMENTS
    i32v(117, 0),         // SQL_ALTER_DOMAIN
    i32v(118, 1),         // SQL_SQL_CONFORMANCE
    i32v(119, 7),         // SQL_DATETIME_LITERALS
    none(120),            // SQL_BATCH_ROW_COUNT
    none(121),            // SQL_BATCH_SUPPORT
    none(123),            // SQL_CONVERT_INTERVAL_DAY_TIME
    none(124),            // SQL_CONVERT_INTERVAL_YEAR_MONTH
    none(127),            // SQL_CREATE_ASSERTION
    none(128),            // SQL_CREATE_CHARACTER_SET
    none(129),            // SQL_CREATE_COLLATION
    i32v(130, 0x147),     // SQL_CREATE_DOMAIN
    none(131),            // SQL_CREATE_SCHEMA
    i32v(132, 0x1755),    // SQL_CREATE_TABLE
    none(133),            // SQL_CREATE_TRANSLATION
    i32v(134, 1),         // SQL_CREATE_VIEW
    none(136),            // SQL_DROP_ASSERTION
    none(137),            // SQL_DROP_CHARACTER_SET
    none(138),            // SQL_DROP_COLLATION
    i32v(139, 3),         // SQL_DROP_DOMAIN
    none(140),            // SQL_DROP_SCHEMA
    i32v(141, 1),         // SQL_DROP_TABLE
    none(142),            // SQL_DROP_TRANSLATION
    i32v(143, 1),         // SQL_DROP_VIEW
    i32v(144, 0x1FE47),   // SQL_DYNAMIC_CURSOR_ATTRIBUTES1
    i32v(145, 0x11003),   // SQL_DYNAMIC_CURSOR_ATTRIBUTES2
    i32v(146, 0xFFC1),    // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1
    i32v(147, 0x10000),   // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2
    i32v(148, 3),         // SQL_INDEX_KEYWORDS
    none(149),            // SQL_INFO_SCHEMA_VIEWS
    i32v(150, 0x1FE47),   // SQL_KEYSET_CURSOR_ATTRIBUTES1
    i32v(151, 0x11003),   // SQL_KEYSET_CURSOR_ATTRIBUTES2
    i32v(152, 1),         // SQL_ODBC_INTERFACE_CONFORMANCE
    i32v(153, 2),         // SQL_PARAM_ARRAY_ROW_COUNTS
    i32v(154, 3),         // SQL_PARAM_ARRAY_SELECTS
    i32v(155, 7),         // SQL_SQL92_DATETIME_FUNCTIONS
    i32v(156, 15),        // SQL_SQL92_FOREIGN_KEY_DELETE_RULE
    i32v(157, 15),        // SQL_SQL92_FOREIGN_KEY_UPDATE_RULE
    i32v(158, 0x1FE0),    // SQL_SQL92_GRANT
    none(159),            // SQL_SQL92_NUMERIC_VALUE_FUNCTIONS
    i32v(160, 0x3E07),    // SQL_SQL92_PREDICATES
    i32v(161, 0x200),     // SQL_SQL92_RELATIONAL_JOIN_OPERATORS
    i32v(162, 0x7F80),    // SQL_SQL92_REVOKE
    i32v(163, 9),         // SQL_SQL92_ROW_VALUE_CONSTRUCTOR
    i32v(164, 0xCE),      // SQL_SQL92_STRING_FUNCTIONS
    none(165),            // SQL_SQL92_VALUE_EXPRESSIONS
    i32v(166, 2),         // SQL_STANDARD_CLI_CONFORMANCE
    i32v(167, 0x1FE47),   // SQL_STATIC_CURSOR_ATTRIBUTES1
    i32v(168, 0x11003),   // SQL_STATIC_CURSOR_ATTRIBUTES2
    i32v(169, 0x3F),      // SQL_AGGREGATE_FUNCTIONS
    i32v(170, 3),         // SQL_DDL_INDEX
    i32v(172, 5),         // SQL_INSERT_STATEMENT
    str(10000, "1995"),   // SQL_XOPEN_CLI_YEAR
    i32v(10001, 0),       // SQL_CURSOR_SENSITIVITY
    str(10002, "Y"),      // SQL_DESCRIBE_PARAMETER
    str(10003, "Y"),      // SQL_CATALOG_NAME
    str(10004, ""),       // SQL_COLLATION_SEQ
    i32v(10021, 0),       // SQL_ASYNC_MODE
    i32v(10022, 0),       // SQL_MAX_ASYNC_CONCURRENT_STATEMENTS
};

constexpr bool infoSorted() {
    for (std::size_t i = 1; i < std::size(gbGetinfo); i++) {
        if (gbGetinfo[i - 1].type >= gbGetinfo[i].type) return false;
    }
    return true;
}
static_assert(infoSorted(), "gbGetinfo must be sorted by type, each type once");

const InfoRow* infoRow(u16 type) {
    const InfoRow* end = gbGetinfo + std::size(gbGetinfo);
    const InfoRow* r =
        std::lower_bound(gbGetinfo, end, type, [](const InfoRow& a, u16 t) { return a.type < t; });
    return r != end && r->type == type ? r : nullptr;
}

// ---------------------------------------------------------------------------
// The function tables.  The bit of function id n in a bitmap is bit n % 16 of
// word n / 16.

struct IdRange {
    u16 first, last;  // inclusive
};

// Functions of the ODBC 2 table gbTbSQLFuncs (ids 0 to 72).
constexpr IdRange kOdbc2Functions[] = {{0, 23}, {40, 54}, {58, 61}, {63, 63}, {65, 69}, {72, 72}};

// Functions of the ODBC 3 bitmaps: gbFuncSubbitmap1 holds ids 0 to 79,
// gbFuncSubbitmap2 ids 992 to 1023.
constexpr IdRange kOdbc3Functions[] = {{1, 24},  {40, 54},     {58, 61},     {63, 63},    {65, 69},
                                       {72, 72}, {1001, 1012}, {1014, 1014}, {1016, 1021}};

// Entry points inside those ranges that this library does not export, and so
// never claims (a driver manager calls what a driver claims): SQLDriverConnect,
// SQLBindParam, SQLCopyDesc, SQLGetDescRec, SQLSetDescRec, which the driver
// does not provide; and, until they are built, the cursor-name,
// positioned-operation and catalog functions (SQLGetCursorName 17,
// SQLSetCursorName 21, SQLBulkOperations 24, SQLColumns 40, SQLGetTypeInfo
// 47, SQLSpecialColumns 52, SQLStatistics 53, SQLTables 54, SQLForeignKeys 60,
// SQLPrimaryKeys 65, SQLProcedureColumns 66, SQLProcedures 67, SQLSetPos 68).
constexpr u16 kNotExported[] = {17, 21, 24, 40, 41, 47,   52,   53,   54,
                                60, 65, 66, 67, 68, 1002, 1004, 1009, 1018};

constexpr bool claimed(const IdRange* ranges, std::size_t n, u16 id) {
    for (u16 x : kNotExported) {
        if (x == id) return false;
    }
    for (std::size_t i = 0; i < n; i++) {
        if (id >= ranges[i].first && id <= ranges[i].last) return true;
    }
    return false;
}

template <std::size_t Words>
constexpr std::array<u16, Words> bitmap(u16 firstId) {
    std::array<u16, Words> words{};
    for (u16 i = 0; i < Words * 16; i++) {
        const u16 id = static_cast<u16>(firstId + i);
        if (claimed(kOdbc3Functions, std::size(kOdbc3Functions), id)) {
            words[i / 16] = static_cast<u16>(words[i / 16] | (1u << (i % 16)));
        }
    }
    return words;
}

constexpr std::array<u16, 73> odbc2Flags() {
    std::array<u16, 73> flags{};
    for (u16 id = 0; id < flags.size(); id++) {
        flags[id] = claimed(kOdbc2Functions, std::size(kOdbc2Functions), id) ? 1 : 0;
    }
    return flags;
}

constexpr auto gbTbSQLFuncs = odbc2Flags();
constexpr auto gbFuncSubbitmap1 = bitmap<5>(0);
constexpr auto gbFuncSubbitmap2 = bitmap<2>(992);

// The full ODBC 3 bitmap: zero but for the two parts.
constexpr std::array<u16, kOdbc3FunctionsWords> fullBitmap() {
    std::array<u16, kOdbc3FunctionsWords> words{};
    for (std::size_t i = 0; i < gbFuncSubbitmap1.size(); i++) words[i] = gbFuncSubbitmap1[i];
    for (std::size_t i = 0; i < gbFuncSubbitmap2.size(); i++) words[62 + i] = gbFuncSubbitmap2[i];
    return words;
}
constexpr auto gbFuncBitmap = fullBitmap();

constexpr bool bitOf(u16 id) {
    return (gbFuncBitmap[id / 16] >> (id % 16)) & 1;
}
static_assert(!bitOf(24) && !gbTbSQLFuncs[24] && gbTbSQLFuncs[0] && !bitOf(0));
static_assert(!bitOf(41) && !bitOf(1002) && bitOf(1001) && bitOf(1021) && !bitOf(73));

// The integer answers, written whole.
DrvCode putShort(Dcb* d, u16 v, void* buf, i16* lenOut) {
    if (buf == nullptr) return API_ERR(d, kInvUseNullPointer);
    std::memcpy(buf, &v, sizeof v);
    if (lenOut != nullptr) *lenOut = sizeof v;
    return 0;
}
DrvCode putLong(Dcb* d, u32 v, void* buf, i16* lenOut) {
    if (buf == nullptr) return API_ERR(d, kInvUseNullPointer);
    std::memcpy(buf, &v, sizeof v);
    if (lenOut != nullptr) *lenOut = sizeof v;
    return 0;
}

// Types 28 and 93: the server's identifier case, as a u16.
DrvCode identifierCase(Dcb* d, void* buf, i16* lenOut) {
    u32 v = 0;
    const DrvCode rc = apiGetConnectAttr(d, kAttrIdentifierCase, &v, 0, nullptr);
    if (rc != 0) return rc;
    return putShort(d, static_cast<u16>(v), buf, lenOut);
}

// Type 25: the server's read-only flag as "N" or "Y", bounded by the buffer.
DrvCode readOnly(Dcb* d, void* buf, i16 bufLen, i16* lenOut) {
    i32 n = 0;
    const DrvCode rc = apiGetConnectAttr(d, kAttrReadOnlyInfo, buf, bufLen, &n);
    if (!isError(rc) && lenOut != nullptr) *lenOut = static_cast<i16>(n);
    return rc;
}

// GetCharInfo for a text of n bytes.
DrvCode charInfo(Dcb* d, const char* text, std::size_t n, void* buf, i16 bufLen, i16* lenOut) {
    if (lenOut != nullptr) *lenOut = static_cast<i16>(n);
    return putTextAnswer(d, text, n, buf, bufLen);
}

}  // namespace

DrvCode GetCharInfo(Dcb* dcb, const char* text, void* buf, i16 bufLen, i16* lenOut) {
    return charInfo(dcb, text, std::strlen(text), buf, bufLen, lenOut);
}

DrvCode apiGetInfo(Dcb* dcb, u16 type, void* buf, i16 bufLen, i16* lenOut) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    if (!isConnected(dcb) && type != kInfoOdbcVer && type != kInfoDriverOdbcVer) {
        return API_ERR(dcb, kSessionUnconnected, type);
    }
    if (bufLen < 0) return API_ERR(dcb, kInvBufferLen, type);
    switch (type) {
        case kInfoDataSourceName:
        case kInfoServerName:
        case kInfoDatabaseName:
            return charInfo(dcb, dcb->dsn, strnlen(dcb->dsn, sizeof dcb->dsn), buf, bufLen, lenOut);
        case kInfoUserName:
            return charInfo(dcb, dcb->user, strnlen(dcb->user, sizeof dcb->user), buf, bufLen,
                            lenOut);
        case kInfoDriverHdbc:
        case kInfoDriverHenv:
        case kInfoDriverHstmt:
        case kInfoOdbcVer:
        case kInfoDriverHlib:
            return API_ERR(dcb, kDrvNotCapable, type);
        case kInfoCursorCommit: {
            if (buf == nullptr) return API_ERR(dcb, kInvUseNullPointer, type);
            const u16 v = dcb->cursorCommit;
            if (v >= 1 && v <= 3) std::memcpy(buf, &v, sizeof v);
            if (lenOut != nullptr) *lenOut = sizeof v;
            return 0;
        }
        case kInfoReadOnly:
            return readOnly(dcb, buf, bufLen, lenOut);
        case kInfoIdentifierCase:
        case kInfoQuotedIdentifierCase:
            return identifierCase(dcb, buf, lenOut);
        default:
            break;
    }
    const InfoRow* row = infoRow(type);
    if (row == nullptr)
        return API_ERR(dcb, type > 999 ? kDrvNotCapable : kInfoTypeOutOfRange, type);
    switch (row->kind) {
        case kInfoShort:
            return putShort(dcb, static_cast<u16>(row->value), buf, lenOut);
        case kInfoLong:
            return putLong(dcb, row->value, buf, lenOut);
        case kInfoText:
            return GetCharInfo(dcb, row->text, buf, bufLen, lenOut);
        case kInfoNone:
            return API_ERR(dcb, kDrvNotCapable, type);
        default:
            return API_ERR(dcb, kApiInternal, type);
    }
}

DrvCode apiGetFunctions(Dcb* dcb, u16 id, u16* out) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    const bool odbc3 = isEnv(dcb->env) && dcb->env->odbcVersion == 3;
    const bool single = (id >= 1 && id <= 73) || (odbc3 && id >= 1001 && id <= 1021);
    if (id != kApiAllFunctions && id != kApiOdbc3AllFunctions && !single) {
        return API_ERR(dcb, kFunTypeOutOfRange, id);
    }
    if (out == nullptr) return API_ERR(dcb, kInvUseNullPointer, id);
    if (id == kApiOdbc3AllFunctions) {
        std::memcpy(out, gbFuncBitmap.data(), sizeof gbFuncBitmap);
    } else if (id == kApiAllFunctions) {
        std::fill(out, out + kAllFunctionsWords, u16{0});
        for (u16 i = 1; i < gbTbSQLFuncs.size(); i++) {
            if (i <= 24 || i >= 40) out[i] = gbTbSQLFuncs[i];
        }
        if (dcb->serverMode != 0) out[59] = out[68] = 0;  // SQLExtendedFetch, SQLSetPos
    } else {
        *out = bitOf(id) ? 1 : 0;
    }
    return 0;
}

}  // namespace qv
