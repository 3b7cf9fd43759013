// svcatalog.cpp - the SYSTEM catalog, the owners of tables and the catalog
// requests of qvserver (see svcatalog.h).
#include "svcatalog.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "netrec.h"
#include "svsession.h"
#include "utstr.h"

namespace qv {
namespace {

// The name is kept already quoted, since the colon would not parse in a bare identifier. It can
// therefore be spliced into SQL as it stands.
constexpr char kOwnersTable[] = "\"qv:owners\"";
constexpr std::size_t kDefaultWidth = 32;  // ASCII_DEF
constexpr i32 kUnlimited = 2147483647;     // the size of the long types
constexpr u32 kCatalogRoom = 8192;         // room for the first row block of request 26

// ---------------------------------------------------------------------------
// Small helpers.

std::string Text(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    // A NULL column comes back as an empty string, so callers that care about the difference must
    // ask SQLite themselves. The text is read up to its first NUL byte.
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// Maps byte by byte through gbUpper. The cast to u8 keeps a byte above 0x7F from becoming a
// negative index.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(gbUpper[static_cast<u8>(c)]);
    return s;
}

bool StartsWith(const std::string& s, const char* p) {
    // compare clamps the length to the end of s, so a name shorter than the prefix simply compares
    // unequal.
    return s.compare(0, std::strlen(p), p) == 0;
}

// Names compared as SQLite compares them: ASCII letters without case.
struct NoCase {
    // Both sides are folded before comparing, so "Orders" and "ORDERS" are one key of the map and
    // a lookup works with either spelling.
    bool operator()(const std::string& a, const std::string& b) const {
        return Upper(a) < Upper(b);
    }
};
using OwnerMap = std::map<std::string, std::string, NoCase>;

// A prepared statement that finalizes itself.
struct Stmt {
    // Null when the SQL did not prepare; callers test the object as a bool before they step it.
    // Copying is deleted because two owners would finalize the same statement twice.
    sqlite3_stmt* st = nullptr;
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            // After a failed prepare the statement is already null and finalizing null does
            // nothing, so this path and the destructor need no special case.
            sqlite3_finalize(st);
            st = nullptr;
        }
    }
    ~Stmt() { sqlite3_finalize(st); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return st != nullptr; }
    // Binds s to parameter i, counted from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so a
    // temporary string may be passed.
    void text(int i, const std::string& s) {
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
};

// The owners of the main database's tables; empty when there is no owners
// table.
OwnerMap Owners(sqlite3* db) {
    OwnerMap m;
    // Without the owners table the prepare fails and q is false, so the loop below does not run
    // and the map stays empty.
    Stmt q(db, "SELECT name, owner FROM main.\"qv:owners\"");
    while (q && sqlite3_step(q.st) == SQLITE_ROW) m[Text(q.st, 0)] = Text(q.st, 1);
    return m;
}

// ---------------------------------------------------------------------------
// Rows of the virtual tables.

// One value of a row.
struct Cell {
    // A default-built cell is NULL. Only the member that belongs to kind is meaningful: i for
    // kInt, s for kText.
    enum Kind : u8 { kNull, kInt, kText } kind = kNull;
    i64 i = 0;
    std::string s;
};
Cell Null() {
    return {};
}
Cell Int(i64 v) {
    Cell c;
    c.kind = Cell::kInt;
    c.i = v;
    return c;
}
Cell Str(std::string v) {
    Cell c;
    c.kind = Cell::kText;
    c.s = std::move(v);
    return c;
}
// A negative number means "does not apply" here: svOdbcType gives -1 for the digits or radix of a
// type that has none, and the client then sees NULL. Zero is kept as a real value.
Cell IntOrNull(i32 v) {
    return v < 0 ? Null() : Int(v);
}
// For columns where an empty text and a missing one mean the same; a column that must show '' uses
// Str instead.
Cell StrOrNull(std::string v) {
    return v.empty() ? Null() : Str(std::move(v));
}
using Row = std::vector<Cell>;

// A column of a table of the catalog, as declared.
struct Column {
    const char* name;
    const char* type;
};

// The order of these columns is the order of the cells in TableRows, because ColumnOf picks a cell
// by column index alone. A column added or moved here has to be added or moved there too.
constexpr Column kSysTable[] = {
    {"TABLE_QUALIFIER", "CHAR(18)"}, {"TABLE_OWNER", "CHAR(8)"}, {"TABLE_NAME", "CHAR(18)"},
    {"TABLE_TYPE", "CHAR(18)"},      {"REMARKS", "CHAR(8)"},
};
// ColumnRow builds its cells in this order.
constexpr Column kSysColumn[] = {
    {"TABLE_QUALIFIER", "CHAR(18)"}, {"TABLE_OWNER", "CHAR(8)"},  {"TABLE_NAME", "CHAR(18)"},
    {"COLUMN_NAME", "CHAR(18)"},     {"DATA_TYPE", "SMALLINT"},   {"TYPE_NAME", "CHAR(18)"},
    {"PRECISION", "INTEGER"},        {"LENGTH", "INTEGER"},       {"SCALE", "SMALLINT"},
    {"RADIX", "SMALLINT"},           {"NULLABLE", "SMALLINT"},    {"REMARKS", "CHAR(8)"},
    {"ASCII_DEF", "CHAR(32)"},       {"COLUMN_ORDER", "INTEGER"}, {"RESERVE1", "SMALLINT"},
};
// TypeRows builds its cells in this order, and its sort relies on DATA_TYPE being the second
// column.
constexpr Column kSysTypeInfo[] = {
    {"TYPE_NAME", "CHAR(18)"},          {"DATA_TYPE", "SMALLINT"},
    {"COLUMN_SIZE", "INTEGER"},         {"LITERAL_PREFIX", "CHAR(18)"},
    {"LITERAL_SUFFIX", "CHAR(18)"},     {"CREATE_PARAMS", "CHAR(18)"},
    {"NULLABLE", "SMALLINT"},           {"CASE_SENSITIVE", "SMALLINT"},
    {"SEARCHABLE", "SMALLINT"},         {"UNSIGNED_ATTRIBUTE", "SMALLINT"},
    {"FIXED_PREC_SCALE", "SMALLINT"},   {"AUTO_UNIQUE_VALUE", "SMALLINT"},
    {"LOCAL_TYPE_NAME", "CHAR(18)"},    {"MINIMUM_SCALE", "SMALLINT"},
    {"MAXIMUM_SCALE", "SMALLINT"},      {"SQL_DATA_TYPE", "SMALLINT"},
    {"SQL_DATETIME_SUB", "SMALLINT"},   {"NUM_PREC_RADIX", "INTEGER"},
    {"INTERVAL_PRECISION", "SMALLINT"},
};

// The tables of SYSTEM, in the order of the enum.
enum Which { kTables, kColumns, kTypes };
struct SystemTable {
    const char* name;
    const Column* columns;
    std::size_t count;
};
constexpr SystemTable kSystem[] = {
    {"SYSTABLE", kSysTable, std::size(kSysTable)},
    {"SYSCOLUMN", kSysColumn, std::size(kSysColumn)},
    {"SYSTYPEINFO", kSysTypeInfo, std::size(kSysTypeInfo)},
};

// Builds the statement that sqlite3_declare_vtab wants, such as "CREATE TABLE x(TABLE_QUALIFIER
// CHAR(18), TABLE_OWNER CHAR(8), ...)". SQLite takes the columns from it and ignores the name x.
std::string Declaration(const SystemTable& t) {
    std::string s = "CREATE TABLE x(";
    for (std::size_t i = 0; i < t.count; i++) {
        s += std::string(i ? ", " : "") + t.columns[i].name + " " + t.columns[i].type;
    }
    return s + ")";
}

// A table or view of the catalog: its name, owner and kind.
struct Listed {
    std::string name;
    std::string owner;
    const char* type;  // TABLE_TYPE
    bool system;       // one of SYSTEM's own
};

// The tables and views the catalog lists, SYSTEM's own last.
std::vector<Listed> ListedTables(sqlite3* db) {
    std::vector<Listed> out;
    const OwnerMap owners = Owners(db);
    Stmt q(db,
           "SELECT name, type FROM main.sqlite_schema WHERE type IN ('table', 'view') ORDER BY "
           "name");
    while (q && sqlite3_step(q.st) == SQLITE_ROW) {
        Listed t{Text(q.st, 0), "", Text(q.st, 1) == "view" ? "VIEW" : "TABLE", false};
        // SQLite's internal tables and the server's own bookkeeping tables stay out of the
        // listing.
        if (StartsWith(t.name, "sqlite_") || StartsWith(t.name, "qv:")) continue;
        auto it = owners.find(t.name);
        // A table without a recorded owner is still listed, with an empty owner.
        if (it != owners.end()) t.owner = it->second;
        // The name and owner columns have a fixed width, so an entry that does not fit is left out
        // altogether; a cut name would refer to no table or to another one.
        if (t.name.size() > kSvCatalogNameWidth || t.owner.size() > kSvCatalogOwnerWidth) continue;
        out.push_back(std::move(t));
    }
    // SYSTEM's tables live in another database, so the query on main cannot find them and they are
    // appended by hand.
    for (const SystemTable& s : kSystem)
        out.push_back({s.name, kSvSystemOwner, "SYSTEM TABLE", true});
    return out;
}

// The SYSCOLUMN row of one column.
Row ColumnRow(const Listed& t, const std::string& column, const std::string& decl, bool notNull,
              const char* def, int order) {
    SvType type;
    // SQLite accepts any text as a declared type, or none. A type the parser does not know is
    // reported as a VARCHAR of the greatest length.
    if (!svParseTypeName(decl, &type)) {
        type = SvType{};
        type.code = kSvTypeVarchar;
        type.length = kSvMaxCharLen;
    }
    const SvOdbcType o = svOdbcType(type);
    std::string dflt = def != nullptr ? def : "";
    // A SERIAL column, or one whose default is the marker kSvSerialUnset, has no default a client
    // could use, so the cell becomes NULL.
    if (type.code == kSvTypeSerial || dflt == kSvSerialUnset) dflt.clear();
    // ASCII_DEF holds 32 bytes. A default of 33 bytes or more is replaced by this word, since a
    // cut expression could read as a different valid one.
    if (dflt.size() > kDefaultWidth) dflt = "TRUNCATED";
    return {Str(""),
            Str(t.owner),
            Str(t.name),
            Str(column),
            Int(o.dataType),
            Str(o.name),
            Int(o.size),
            Int(o.length),
            IntOrNull(o.digits),
            IntOrNull(o.radix),
            Int(notNull ? 0 : 1),
            Null(),
            StrOrNull(dflt),
            Int(order),
            Int(type.code)};
}

// One row for each entry of ListedTables, with TABLE_QUALIFIER empty and REMARKS NULL throughout.
std::vector<Row> TableRows(sqlite3* db) {
    std::vector<Row> rows;
    for (const Listed& t : ListedTables(db)) {
        rows.push_back({Str(""), Str(t.owner), Str(t.name), Str(t.type), Null()});
    }
    return rows;
}

std::vector<Row> ColumnRows(sqlite3* db) {
    std::vector<Row> rows;
    Stmt q(db,
           "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, 'main') "
           "ORDER BY cid");
    for (const Listed& t : ListedTables(db)) {
        if (t.system) {
            // The search cannot miss: ListedTables takes the names of its system entries from this
            // same array.
            const SystemTable& s =
                *std::find_if(std::begin(kSystem), std::end(kSystem),
                              [&t](const SystemTable& x) { return t.name == x.name; });
            for (std::size_t i = 0; i < s.count; i++) {
                rows.push_back(ColumnRow(t, s.columns[i].name, s.columns[i].type, false, nullptr,
                                         static_cast<int>(i + 1)));
            }
            continue;
        }
        if (!q) break;
        // The statement has to be reset before it can be bound again; binding to a statement that
        // is still stepping fails and would leave the previous table's name in place.
        sqlite3_reset(q.st);
        q.text(1, t.name);
        // The columns of a table, or of a view whose query still compiles.
        std::vector<Row> own;
        int order = 0;
        while (sqlite3_step(q.st) == SQLITE_ROW) {
            const std::string name = Text(q.st, 0);
            const std::string decl = Text(q.st, 1);
            // An INTEGER PRIMARY KEY is the rowid: never NULL.
            const bool rowid = sqlite3_column_int(q.st, 4) == 1 && Upper(decl) == "INTEGER";
            const bool notNull = sqlite3_column_int(q.st, 2) != 0 || rowid;
            const auto* def = reinterpret_cast<const char*>(sqlite3_column_text(q.st, 3));
            // A column whose name is too wide is skipped before order is raised, so COLUMN_ORDER
            // has no gaps: of columns a, an overlong one and b, the rows for a and b carry 1 and
            // 2.
            if (name.size() > kSvCatalogNameWidth) continue;
            own.push_back(ColumnRow(t, name, decl, notNull, def, ++order));
        }
        for (Row& r : own) rows.push_back(std::move(r));
    }
    return rows;
}

// Covers the numeric codes that svOdbcType hands out: 3 DECIMAL, 4 INTEGER, 5 SMALLINT, 7 FLOAT
// and 8 DOUBLE.
bool IsNumber(i16 dataType) {
    return dataType >= 2 && dataType <= 8;
}

// Turns the table gbTPDATA into rows of SYSTYPEINFO, setting to NULL the cells that have no
// meaning for a type, such as the sign attribute of a type that is not a number.
std::vector<Row> TypeRows() {
    std::vector<Row> rows;
    for (const TpData& t : gbTPDATA) {
        const i16 dt = t.dataType;
        const bool number = IsNumber(dt);
        // The date and time types share SQL_DATA_TYPE 9 and are told apart by SQL_DATETIME_SUB,
        // the code minus 8. DATE 9 gives 9 and 1, TIME 10 gives 9 and 2, TIMESTAMP 11 gives 9 and
        // 3.
        const bool dated = dt >= 9 && dt <= 11;
        // The fields are fixed-size arrays that may be filled to the last byte without a NUL,
        // hence strnlen with the size of the array.
        std::string name(t.typeName, strnlen(t.typeName, sizeof t.typeName));
        // Strips trailing blanks. For a name of blanks only, find_last_not_of returns npos, which
        // plus 1 wraps to 0, and the whole name is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        auto field = [](const char* f, std::size_t n) { return std::string(f, strnlen(f, n)); };
        rows.push_back({Str(name), Int(dt), Int(t.columnSize),
                        StrOrNull(field(t.literalPrefix, sizeof t.literalPrefix)),
                        StrOrNull(field(t.literalSuffix, sizeof t.literalSuffix)),
                        StrOrNull(field(t.createParams, sizeof t.createParams)), Int(t.nullable),
                        Int(t.caseSensitive), Int(t.searchable),
                        number ? Int(t.unsignedAttribute) : Null(), Int(t.fixedPrecScale),
                        number ? Int(t.autoUniqueValue) : Null(),
                        StrOrNull(field(t.localTypeName, sizeof t.localTypeName)),
                        number || dt == 11 ? Int(t.minimumScale) : Null(),
                        number || dt == 11 ? Int(t.maximumScale) : Null(), Int(dated ? 9 : dt),
                        dated ? Int(dt - 8) : Null(), number ? Int(10) : Null(), Null()});
    }
    // Orders by DATA_TYPE, so the negative codes come first. The stable sort keeps types of one
    // code in the order of gbTPDATA.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a[1].i < b[1].i; });
    return rows;
}

// ---------------------------------------------------------------------------
// The virtual table module.

struct SysVtab {
    // SQLite allocates nothing itself and passes back a pointer to this member; the casts from it
    // to SysVtab hold only while it is the first one.
    sqlite3_vtab base;  // first: SQLite's part
    sqlite3* db;        // the connection whose main database it reads
    int which;          // kTables, kColumns, kTypes
};

struct SysCursor {
    sqlite3_vtab_cursor base;  // first: SQLite's part
    // Owned by the cursor: made in Open, refilled by each Filter and deleted in Close.
    std::vector<Row>* rows;    // the rows of the current scan
    std::size_t at;            // the current row
};

// Serves both creating and reopening a table, since nothing is stored for it. The name of the
// table being created, argv[2], selects which of SYSTEM's tables it is.
int Connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
    const std::string name = argc > 2 ? Upper(argv[2]) : "";
    int which = -1;
    for (int i = 0; i < static_cast<int>(std::size(kSystem)); i++) {
        if (name == kSystem[i].name) which = i;
    }
    if (which < 0) {
        *err = sqlite3_mprintf("no catalog table %s", name.c_str());
        // SQLite takes over the message in *err and frees it, which is why it comes from
        // sqlite3_mprintf.
        return SQLITE_ERROR;
    }
    const int rc = sqlite3_declare_vtab(db, Declaration(kSystem[which]).c_str());
    if (rc != SQLITE_OK) return rc;
    // The braces zero the SQLite part of the object as well. Disconnect deletes it.
    auto* v = new SysVtab{};
    v->db = db;
    v->which = which;
    *out = &v->base;
    return SQLITE_OK;
}

// Takes up none of the constraints offered, so each scan yields all rows and SQLite applies the
// WHERE clause itself. The fixed estimates only weigh this scan against others in a join.
int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    info->estimatedCost = 1000;
    info->estimatedRows = 100;
    return SQLITE_OK;
}

// Also used as xDestroy: dropping the table has nothing more to remove than closing it.
int Disconnect(sqlite3_vtab* v) {
    delete reinterpret_cast<SysVtab*>(v);
    return SQLITE_OK;
}

// The cursor starts with no rows; SQLite calls Filter before it asks for the first one.
int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* c = new SysCursor{};
    c->rows = new std::vector<Row>();
    *out = &c->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cur) {
    auto* c = reinterpret_cast<SysCursor*>(cur);
    delete c->rows;
    delete c;
    return SQLITE_OK;
}

// Starts a scan by building all its rows at once. The scan then reads this copy, so tables created
// or dropped meanwhile do not disturb it, and the next scan sees the schema as it is by then. As
// the inner side of a join, it is rebuilt for every outer row.
int Filter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
    auto* c = reinterpret_cast<SysCursor*>(cur);
    const auto* v = reinterpret_cast<const SysVtab*>(cur->pVtab);
    switch (v->which) {
        case kTables:
            *c->rows = TableRows(v->db);
            break;
        case kColumns:
            *c->rows = ColumnRows(v->db);
            break;
        default:
            *c->rows = TypeRows();
            break;
    }
    c->at = 0;
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* cur) {
    reinterpret_cast<SysCursor*>(cur)->at++;
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* cur) {
    const auto* c = reinterpret_cast<const SysCursor*>(cur);
    return c->at >= c->rows->size();
}

int ColumnOf(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
    const auto* c = reinterpret_cast<const SysCursor*>(cur);
    const Row& r = (*c->rows)[c->at];
    // When no result is set, SQLite takes the value as NULL, so an index outside the row reads as
    // NULL.
    if (i < 0 || static_cast<std::size_t>(i) >= r.size()) return SQLITE_OK;
    const Cell& cell = r[static_cast<std::size_t>(i)];
    switch (cell.kind) {
        case Cell::kInt:
            sqlite3_result_int64(ctx, cell.i);
            break;
        case Cell::kText:
            // SQLite copies the text, because a later Filter on this cursor replaces the row it
            // points into.
            sqlite3_result_text(ctx, cell.s.data(), static_cast<int>(cell.s.size()),
                                SQLITE_TRANSIENT);
            break;
        default:
            sqlite3_result_null(ctx);
            break;
    }
    return SQLITE_OK;
}

int RowId(sqlite3_vtab_cursor* cur, sqlite3_int64* out) {
    *out = static_cast<sqlite3_int64>(reinterpret_cast<const SysCursor*>(cur)->at + 1);
    return SQLITE_OK;
}

// The members left null matter too: without xUpdate, SQLite refuses INSERT, UPDATE and DELETE on
// these tables. With xCreate equal to xConnect, SQLite also lets a query use the module's name as
// a table, but Connect finds no qv_system in kSystem and answers with an error.
sqlite3_module MakeModule() {
    sqlite3_module m{};
    m.xCreate = Connect;
    m.xConnect = Connect;
    m.xBestIndex = BestIndex;
    m.xDisconnect = Disconnect;
    m.xDestroy = Disconnect;
    m.xOpen = Open;
    m.xClose = Close;
    m.xFilter = Filter;
    m.xNext = Next;
    m.xEof = Eof;
    m.xColumn = ColumnOf;
    m.xRowid = RowId;
    return m;
}

// SQLite keeps the pointer to the module for as long as the connection uses it, so this must have
// static storage.
const sqlite3_module kModule = MakeModule();

// ---------------------------------------------------------------------------
// The SQL functions of the catalog statements.

void TypedNull(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_null(ctx);
}

// Registered with exactly two arguments, so argv[1] exists. The first argument is evaluated and
// ignored.
void SecondArgument(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, argv[1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Types.

SvOdbcType svOdbcType(const SvType& t) {
    SvOdbcType o;
    switch (t.code) {
        case kSvTypeInteger:
            // One type code stands for two SQL types here, told apart by the stored length in
            // bytes; FLOAT and DOUBLE below work the same way.
            if (t.length == 2) return {5, "SMALLINT", 5, 2, 0, 10};
            return {4, "INTEGER", 10, 4, 0, 10};
        case kSvTypeSerial:
            return {4, "SERIAL", 10, 4, 0, 10};
        case kSvTypeFloat:
            if (t.length == 8) return {8, "DOUBLE", 15, 8, -1, 10};
            return {7, "FLOAT", 7, 4, -1, 10};
        case kSvTypeDecimal:
            return {3, "DECIMAL", t.precision, t.precision + 2, t.scale, 10};
        case kSvTypeMoney:
            return {-2, "MONEY", t.length, t.length, -1, -1};
        case kSvTypeChar:
            return {1, "CHAR", t.length, t.length, -1, -1};
        case kSvTypeVarchar:
            return {12, "VARCHAR", t.length, t.length, -1, -1};
        case kSvTypeBinary:
            return {-2, "BINARY", t.length, t.length, -1, -1};
        case kSvTypeOid:
            return {-2, "OID", t.length, t.length, -1, -1};
        case kSvTypeDate:
            return {9, "DATE", 11, 6, 0, -1};
        case kSvTypeTime:
            return {10, "TIME", 15, 6, 0, -1};
        case kSvTypeTimestamp:
            return {11, "TIMESTAMP", 27, 16, 3, -1};
        case kSvTypeLongVarchar:
            return {-1, "LONG VARCHAR", kUnlimited, kUnlimited, -1, -1};
        case kSvTypeLongVarbinary:
            return {-4, "LONG VARBINARY", kUnlimited, kUnlimited, -1, -1};
        case kSvTypeFile:
            return {-6, "FILE", kUnlimited, kUnlimited, -1, -1};
        default:
            return o;
    }
}

// ODBC 3 renumbered the date and time types: 9, 10 and 11 become 91, 92 and 93. Other codes are
// the same in both versions.
i16 svOdbc3Type(i16 dataType) {
    return dataType >= 9 && dataType <= 11 ? static_cast<i16>(dataType + 82) : dataType;
}

// ---------------------------------------------------------------------------
// Setting up.

std::string svAttachCatalog(sqlite3* db) {
    std::string why;
    // sqlite3_errmsg tells of the latest call on the connection, so note has to run right after
    // the call it reports on.
    auto note = [&](int rc, const char* what) {
        if (rc != SQLITE_OK)
            why += std::string(why.empty() ? "" : "; ") + what + ": " + sqlite3_errmsg(db);
        return rc == SQLITE_OK;
    };
    const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC;
    int rc = SQLITE_OK;
    for (const char* name : {"SQLCH8NULL", "SQLCH18NULL"}) {
        // Once a registration has failed the rest are skipped, which also keeps the connection's
        // error message that of the failure until note reads it.
        if (rc == SQLITE_OK) {
            rc = sqlite3_create_function_v2(db, name, 0, flags, nullptr, TypedNull, nullptr,
                                            nullptr, nullptr);
        }
    }
    for (const char* name : {"SQLPRECISION", "SQLLENGTH", "SQLSCALE", "SQLRADIX"}) {
        if (rc == SQLITE_OK) {
            rc = sqlite3_create_function_v2(db, name, 2, flags, nullptr, SecondArgument, nullptr,
                                            nullptr, nullptr);
        }
    }
    note(rc, "catalog functions");
    // The session may attach nothing (no SQL of a client opens another file);
    // the in-memory SYSTEM database is let in past that limit, which then
    // holds again.
    const int attachLimit = sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 1);
    // The && stops at the first failure: without the module there is no point in attaching SYSTEM,
    // and without SYSTEM the tables below are not created.
    const bool attached =
        note(sqlite3_create_module_v2(db, "qv_system", &kModule, nullptr, nullptr),
             "catalog module") &&
        note(sqlite3_exec(db, "ATTACH ':memory:' AS SYSTEM", nullptr, nullptr, nullptr), "SYSTEM");
    // Runs whether or not the ATTACH succeeded, so the old limit is back in force before any
    // client statement runs.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, attachLimit);
    if (attached) {
        for (const SystemTable& t : kSystem) {
            const std::string sql =
                std::string("CREATE VIRTUAL TABLE SYSTEM.") + t.name + " USING qv_system";
            note(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), t.name);
        }
    }
    // Runs on each connection and leaves an existing table alone. The NOCASE primary key allows
    // one owner per name whatever its case, which the INSERT OR REPLACE in svOwnersAfter relies
    // on.
    const std::string owners = std::string("CREATE TABLE IF NOT EXISTS main.") + kOwnersTable +
                               " (name TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT NOT NULL)";
    note(sqlite3_exec(db, owners.c_str(), nullptr, nullptr, nullptr), "owners");
    return why;
}

// ---------------------------------------------------------------------------
// Owners.

namespace {

// The root page of main's table or view name, 0 when there is none (a view
// has root page 0 as well).
bool MainHas(sqlite3* db, const std::string& name, i64* rootPage) {
    // *rootPage is written only when the name is found. The comparison ignores case, as SQLite
    // does when it resolves a table name.
    Stmt q(db,
           "SELECT rootpage FROM main.sqlite_schema WHERE type IN ('table', 'view') AND name = ?1 "
           "COLLATE NOCASE");
    if (!q) return false;
    q.text(1, name);
    if (sqlite3_step(q.st) != SQLITE_ROW) return false;
    *rootPage = sqlite3_column_int64(q.st, 0);
    return true;
}

}  // namespace

// Must run before the client's statement, while the old schema can still be seen; svOwnersAfter
// then compares the plan with the new schema.
SvOwnerPlan svOwnersBefore(sqlite3* db, const std::vector<SqlTableRef>& creates,
                           const std::vector<SqlTableRef>& alters) {
    SvOwnerPlan plan;
    i64 page = 0;
    for (const SqlTableRef& t : creates) {
        // Only a name that does not exist yet can gain an owner. CREATE TABLE IF NOT EXISTS on
        // another user's table is thus not planned and cannot take the table over.
        if (t.schema == "main" && !MainHas(db, t.table, &page)) plan.fresh.push_back(t.table);
    }
    // The root page is noted because it stays the same through ALTER TABLE ... RENAME TO, while
    // the name does not.
    for (const SqlTableRef& t : alters) {
        if (t.schema == "main" && MainHas(db, t.table, &page))
            plan.altered.emplace_back(t.table, page);
    }
    return plan;
}

// Brings the owners table in line with what the statement really did, by checking the schema
// instead of trusting the statement's text. Returns "" or the last error met; an error does not
// keep the remaining changes from being tried.
std::string svOwnersAfter(sqlite3* db, const SvOwnerPlan& plan,
                          const std::vector<SqlTableRef>& drops, const std::string& user) {
    std::string why;
    // Runs sql with ?1 a and ?2 b (a statement without ?2 ignores b).
    auto run = [&](const char* sql, const std::string& a, const std::string& b) {
        Stmt q(db, sql);
        if (q) {
            q.text(1, a);
            // Binding a parameter the statement does not have would be an error, so b is bound
            // only where there is a ?2.
            if (sqlite3_bind_parameter_count(q.st) > 1) q.text(2, b);
        }
        // None of the statements passed in returns rows, so anything but SQLITE_DONE is a failure.
        if (!q || sqlite3_step(q.st) != SQLITE_DONE) why = sqlite3_errmsg(db);
    };
    i64 page = 0;
    for (const SqlTableRef& t : drops) {
        // The row goes only when the table is really gone; a DROP that failed leaves the owner as
        // it was.
        if (t.schema == "main" && !MainHas(db, t.table, &page)) {
            run("DELETE FROM main.\"qv:owners\" WHERE name = ?1", t.table, "");
        }
    }
    for (const std::string& name : plan.fresh) {
        // Skips a table whose creation did not take effect. REPLACE overwrites a row left from an
        // earlier table of the same name, so the new creator becomes the owner.
        if (MainHas(db, name, &page)) {
            run("INSERT OR REPLACE INTO main.\"qv:owners\" (name, owner) VALUES (?1, ?2)", name,
                user);
        }
    }
    for (const auto& [name, root] : plan.altered) {
        // A name that still exists was not renamed, as after ADD COLUMN, and keeps its row.
        if (MainHas(db, name, &page)) continue;
        // Finds the new name by the old root page. If t had root page 5 and was renamed to u, t is
        // no longer found, page 5 now belongs to u, and the owner's row moves from t to u.
        Stmt q(db, "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND rootpage = ?1");
        if (!q) continue;
        sqlite3_bind_int64(q.st, 1, root);
        if (sqlite3_step(q.st) != SQLITE_ROW) continue;
        run("UPDATE main.\"qv:owners\" SET name = ?2 WHERE name = ?1", name, Text(q.st, 0));
    }
    return why;
}

// ---------------------------------------------------------------------------
// The translator's view of a database.

bool SvSchemaOf::columns(const std::string& schema, const std::string& table,
                         std::vector<std::string>* names) {
    // With no schema given, SQLite looks the table up in its usual order over the attached
    // databases; otherwise only in the schema named.
    Stmt q(db_, schema.empty() ? "SELECT name FROM pragma_table_info(?1) ORDER BY cid"
                               : "SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid");
    if (!q) return false;
    q.text(1, table);
    if (!schema.empty()) q.text(2, schema);
    names->clear();
    while (sqlite3_step(q.st) == SQLITE_ROW) names->push_back(Text(q.st, 0));
    return !names->empty();
}

// Counts the columns by preparing the statement without running it. Gives 0 for a statement that
// returns no rows and -1 when it does not compile or is empty, as a comment is, for which SQLite
// reports success but yields no statement.
int SvSchemaOf::resultColumns(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    const int n = rc == SQLITE_OK && st != nullptr ? sqlite3_column_count(st) : -1;
    sqlite3_finalize(st);
    return n;
}

// ---------------------------------------------------------------------------
// The catalog requests.

namespace {

// An SQL literal of a cell.
std::string Literal(const Cell& c) {
    switch (c.kind) {
        case Cell::kInt:
            return std::to_string(c.i);
        case Cell::kText: {
            std::string out = "'";
            for (char ch : c.s) {
                out += ch;
                // A quote inside the text is doubled, so O'Brien is written 'O''Brien' and cannot
                // end the literal early.
                if (ch == '\'') out += '\'';
            }
            return out + "'";
        }
        default:
            return "NULL";
    }
}

// A query that yields rows (each of columns cells), in their order.
std::string ValuesQuery(const std::vector<Row>& rows, std::size_t columns) {
    // VALUES needs at least one row, so an empty result is a SELECT of as many NULLs that WHERE 0
    // filters out; the column count still matches the description.
    if (rows.empty()) {
        std::string s = "SELECT NULL";
        for (std::size_t i = 1; i < columns; i++) s += ", NULL";
        return s + " WHERE 0";
    }
    std::string s = "SELECT * FROM (VALUES ";
    for (std::size_t r = 0; r < rows.size(); r++) {
        s += r ? ", (" : "(";
        for (std::size_t i = 0; i < columns; i++) s += (i ? ", " : "") + Literal(rows[r][i]);
        s += ")";
    }
    return s + ")";
}

// A result column: its name, its type text (svParseTypeName) and whether it
// can be null.
SqlColumn ResultColumn(const char* name, const char* type, bool nullable) {
    SqlColumn c;
    c.name = name;
    svParseTypeName(type, &c.type);
    c.flags = nullable ? 1 : 0;
    return c;
}

// The main database's table name (as SQLite compares names), with its exact
// name and its owner ('' when none is recorded).  False when there is none.
bool MainTable(sqlite3* db, std::string_view name, std::string* exact, std::string* owner) {
    Stmt q(db,
           "SELECT name FROM main.sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE "
           "NOCASE");
    if (!q) return false;
    q.text(1, std::string(name));
    if (sqlite3_step(q.st) != SQLITE_ROW) return false;
    *exact = Text(q.st, 0);
    const OwnerMap owners = Owners(db);
    // The lookup ignores case, so it finds the owner even when the recorded spelling differs from
    // the schema's.
    auto it = owners.find(*exact);
    *owner = it != owners.end() ? it->second : "";
    return true;
}

// The table of a request 16 or 18: the one named, when the schema is "%" or
// its owner.
bool RequestedTable(sqlite3* db, std::string_view schema, std::string_view table,
                    std::string* exact, std::string* owner) {
    // Unlike the table name, the schema is compared exactly, case included. A table without an
    // owner matches "%" or an empty schema.
    return MainTable(db, table, exact, owner) && (schema == "%" || schema == *owner);
}

// SQL's name of an identifier, in double quotes.
std::string Identifier(const std::string& name) {
    // The quote character is doubled inside the name, so a"b becomes "a""b".
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// One column of an index.
struct IndexColumn {
    std::string index;   // the index's name
    bool unique;         // a unique index
    i64 position;        // 1-based position in the index
    std::string column;  // the column, empty for an expression
    bool descending;     // DESC
};

// Lists one entry per key column of each index of the table. The condition key = 1 leaves out the
// columns SQLite appends to an index on its own, such as the rowid. seqno counts from 0 and is
// raised by 1 for the client.
std::vector<IndexColumn> IndexColumns(sqlite3* db, const std::string& table) {
    std::vector<IndexColumn> out;
    Stmt q(db,
           "SELECT il.name, il.\"unique\", ix.seqno, ix.name, ix.\"desc\" FROM "
           "pragma_index_list(?1, 'main') AS il JOIN pragma_index_xinfo(il.name, 'main') AS ix "
           "WHERE ix.key = 1");
    if (!q) return out;
    q.text(1, table);
    while (sqlite3_step(q.st) == SQLITE_ROW) {
        out.push_back({Text(q.st, 0), sqlite3_column_int(q.st, 1) != 0,
                       sqlite3_column_int64(q.st, 2) + 1, Text(q.st, 3),
                       sqlite3_column_int(q.st, 4) != 0});
    }
    // Unique indexes come first, then by index name, then by position, so the columns of one index
    // stay together and in order.
    std::sort(out.begin(), out.end(), [](const IndexColumn& a, const IndexColumn& b) {
        if (a.unique != b.unique) return a.unique;
        if (a.index != b.index) return a.index < b.index;
        return a.position < b.position;
    });
    return out;
}

// A column of a table as the special columns need it.
struct TableColumn {
    std::string name;
    std::string decl;
    bool notNull;
    int pk;  // position in the primary key, 0 when not in it
};

// The list is in declaration order, and RowKey::columns holds indexes into it.
std::vector<TableColumn> TableColumns(sqlite3* db, const std::string& table) {
    std::vector<TableColumn> out;
    Stmt q(db,
           "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1, 'main') ORDER BY cid");
    if (!q) return out;
    q.text(1, table);
    while (sqlite3_step(q.st) == SQLITE_ROW) {
        out.push_back({Text(q.st, 0), Text(q.st, 1), sqlite3_column_int(q.st, 2) != 0,
                       sqlite3_column_int(q.st, 3)});
    }
    return out;
}

// A set of columns that identifies a row.
struct RowKey {
    std::vector<int> columns;  // indexes into the table's columns; empty: the rowid
    i16 scope;                 // SQL_SCOPE_CURROW 0, SQL_SCOPE_SESSION 2
    bool nullable;             // one of them can be NULL
};

// The ways the table's rows can be identified, best first: its INTEGER
// PRIMARY KEY, its primary key, its unique indexes on columns, its rowid.
std::vector<RowKey> RowKeys(sqlite3* db, const std::string& table,
                            const std::vector<TableColumn>& cols) {
    constexpr i16 kCurrentRow = 0;  // SQL_SCOPE_CURROW: a rowid may change (VACUUM)
    constexpr i16 kSession = 2;     // SQL_SCOPE_SESSION
    std::vector<RowKey> out;
    auto nullable = [&cols](const std::vector<int>& which) {
        return std::any_of(which.begin(), which.end(),
                           [&cols](int i) { return !cols[static_cast<std::size_t>(i)].notNull; });
    };
    // Sorted by place in the key, not in the table: for columns a, b with PRIMARY KEY (b, a), pk
    // is 2 for a and 1 for b, and the result is the indexes 1, 0.
    std::vector<int> pk;
    for (int i = 0; i < static_cast<int>(cols.size()); i++) {
        if (cols[static_cast<std::size_t>(i)].pk > 0) pk.push_back(i);
    }
    std::sort(pk.begin(), pk.end(), [&cols](int a, int b) {
        return cols[static_cast<std::size_t>(a)].pk < cols[static_cast<std::size_t>(b)].pk;
    });
    if (pk.size() == 1 && Upper(cols[static_cast<std::size_t>(pk[0])].decl) == "INTEGER") {
        out.push_back({pk, kSession, false});  // the rowid itself: never NULL
    } else if (!pk.empty()) {
        // SQLite can allow NULL in a primary key that is not an INTEGER one, so the columns' own
        // NOT NULL decides.
        out.push_back({pk, kSession, nullable(pk)});
    }
    // The index behind the primary key is left out because that key is already listed. A partial
    // index covers only some of the rows, so it cannot identify every one.
    Stmt list(db,
              "SELECT name FROM pragma_index_list(?1, 'main') WHERE \"unique\" = 1 AND origin "
              "!= 'pk' AND partial = 0 ORDER BY name");
    Stmt info(db, "SELECT name FROM pragma_index_info(?1, 'main') ORDER BY seqno");
    if (list && info) {
        list.text(1, table);
        while (sqlite3_step(list.st) == SQLITE_ROW) {
            // The one info statement serves each index in turn and must be reset before the next
            // name is bound.
            sqlite3_reset(info.st);
            info.text(1, Text(list.st, 0));
            std::vector<int> which;
            bool onColumns = true;
            while (sqlite3_step(info.st) == SQLITE_ROW) {
                const std::string name = Text(info.st, 0);
                auto it = std::find_if(cols.begin(), cols.end(),
                                       [&](const TableColumn& c) { return c.name == name; });
                // An expression in an index has no name and arrives as an empty text. One such
                // part rules out the whole index, since its remaining columns alone need not be
                // unique.
                if (name.empty() || it == cols.end()) onColumns = false;
                if (onColumns) which.push_back(static_cast<int>(it - cols.begin()));
            }
            if (onColumns && !which.empty()) out.push_back({which, kSession, nullable(which)});
        }
    }
    // A user column called ROWID hides the real rowid under that name, so it can then not be
    // offered.
    const bool rowidFree = std::none_of(
        cols.begin(), cols.end(), [](const TableColumn& c) { return Upper(c.name) == "ROWID"; });
    if (rowidFree) out.push_back({{}, kCurrentRow, false});
    return out;
}

}  // namespace

// Writes the compact description: four bytes with the column count and a zero, then for each
// column five 16-bit values and its name padded with blanks to a fixed width. What the loop writes
// must add up to kShortColumnDescSize, because the buffer is sized up front.
void SqlSession::addShortDescription(const SqlStmt& s, Reply& rp) {
    const u32 len = 4 + kShortColumnDescSize * static_cast<u32>(s.cols.size());
    std::vector<u8> d(len);
    WireWriter w(d.data(), len);
    w.PutU16(static_cast<u16>(s.cols.size()));
    w.PutU16(0);
    for (const SqlColumn& c : s.cols) {
        w.PutI16(c.type.code);
        w.PutI16(c.type.length);
        w.PutI16(c.type.precision);
        w.PutI16(c.type.scale);
        w.PutU16(c.flags);
        w.PutPadded(c.name.data(), static_cast<u32>(c.name.size()), kSvCatalogNameWidth, ' ');
    }
    rp.head.flags |= kReplyDescription;
    // The header announces the block and its length. The buffer is moved only now, after the
    // writer that points into it is done.
    rp.head.word40 = len;
    rp.blocks.push_back({std::move(d), utCvtDES28_Out});
}

// Runs sql as the result of statement s and fills rp. With cols given they become the description
// as they are; otherwise describe works them out from the statement. brief selects the compact
// form. On an error the status is returned and the caller erases the statement.
DrvCode SqlSession::catalogResult(SqlStmt& s, const std::string& sql,
                                  const std::vector<SqlColumn>* cols, u32 room, bool brief,
                                  Reply& rp) {
    // The statement may still have an open cursor from earlier use, which has to go before new SQL
    // is compiled into it.
    s.cursor.close();
    if (compile(s, sql, rp) != kOk) return rp.head.status;
    if (cols != nullptr) {
        s.cols = *cols;
        // types must match cols one for one, so it is rebuilt from them; the generated query has
        // no parameters.
        s.types.clear();
        for (const SqlColumn& c : s.cols) s.types.push_back(c.type);
        s.params.clear();
        s.described = true;
    } else if (describe(s, Typing::kNoValues, rp) != kOk) {
        return rp.head.status;
    }
    if (brief) {
        addShortDescription(s, rp);
    } else {
        addDescription(s, rp);
    }
    // Comes last, so that the description is already in the reply when the rows are fetched.
    run(s, nullptr, 0, room, false, rp);
    // A status that is no error, though perhaps not kOk itself, is returned as kOk, so the caller
    // keeps the statement.
    return isError(rp.head.status) ? rp.head.status : kOk;
}

// Answers three requests: type information, index statistics and, for whatever other code reaches
// it, special columns. Each checks its arguments before stmts_[id] is touched, so a rejected
// request leaves the statements as they were. The last two compute their rows here and send them
// through ValuesQuery.
void SqlSession::catalog(u16 id, const Request& rq, bool swap, Reply& rp) {
    const RSQL& h = rq.head;
    if (h.code == kReqTypeInfo) {
        if (!rq.itemsAre({})) return rp.malformed(__LINE__, "malformed request", h.code, 0);
        // The word holds a signed code, so 0xFFFC means -4, LONG VARBINARY; 0 asks for all types.
        // Being a number, it can go into the SQL without quoting.
        const i16 type = static_cast<i16>(h.word38);
        const std::string sql = type == 0 ? std::string("SELECT * FROM SYSTEM.SYSTYPEINFO")
                                          : "SELECT * FROM SYSTEM.SYSTYPEINFO WHERE DATA_TYPE = " +
                                                std::to_string(type);
        if (catalogResult(stmts_[id], sql, nullptr, kCatalogRoom, true, rp) != kOk) {
            stmts_.erase(id);
        }
        return;
    }
    // The request has four items: an INFO block and three texts whose lengths stand in the header.
    // The schema and the table are items 2 and 3.
    if (!rq.itemsAre({sizeof(INFO), h.word38, h.word40, h.word42})) {
        return rp.malformed(__LINE__, "malformed request", h.code, h.itemLen[0]);
    }
    INFO info{};
    rq.reader(0).GetBytes(&info, sizeof info);
    // Must happen before any field of info is read, as the 16-bit values are in the client's byte
    // order until then.
    if (swap) utCvtINFO(&info, sizeof info);
    const std::string_view schema = rq.text(2);
    const std::string_view table = rq.text(3);
    const bool odbc3 = info.odbcVersion == 3;
    std::string exact;
    std::string owner;
    // A table that is not found is no error: the client gets the usual columns with no rows.
    const bool found = RequestedTable(db_, schema, table, &exact, &owner);
    std::vector<Row> rows;
    std::vector<SqlColumn> cols;
    if (h.code == kReqStatistics) {
        // Statistics reuse fields of INFO under other meanings: scope carries the choice of
        // indexes (0 unique only, 1 all) and nullable the accuracy wanted.
        const u16 unique = info.scope;
        const u16 accuracy = info.nullable;
        if (unique > 1) return rp.fail(kInvUniType, __LINE__, "", unique);
        if (accuracy > 1) return rp.fail(kInvAccType, __LINE__, "", accuracy);
        // The names of some columns depend on the ODBC version the client speaks; their number and
        // order do not. Each row below must have these 13 cells in this order.
        cols = {ResultColumn(odbc3 ? "TABLE_CAT" : "TABLE_QUALIFIER", "VARCHAR(128)", true),
                ResultColumn(odbc3 ? "TABLE_SCHEM" : "TABLE_OWNER", "VARCHAR(128)", true),
                ResultColumn("TABLE_NAME", "VARCHAR(128)", false),
                ResultColumn("NON_UNIQUE", "SMALLINT", true),
                ResultColumn("INDEX_QUALIFIER", "VARCHAR(128)", true),
                ResultColumn("INDEX_NAME", "VARCHAR(128)", true),
                ResultColumn("TYPE", "SMALLINT", false),
                ResultColumn(odbc3 ? "ORDINAL_POSITION" : "SEQ_IN_INDEX", "SMALLINT", true),
                ResultColumn("COLUMN_NAME", "VARCHAR(128)", true),
                ResultColumn(odbc3 ? "ASC_OR_DESC" : "COLLATION", "CHAR(1)", true),
                ResultColumn("CARDINALITY", "INTEGER", true),
                ResultColumn("PAGES", "INTEGER", true),
                ResultColumn("FILTER_CONDITION", "VARCHAR(128)", true)};
        if (found) {
            constexpr i64 kTableStat = 0;   // SQL_TABLE_STAT
            constexpr i64 kIndexOther = 3;  // SQL_INDEX_OTHER
            Cell cardinality = Null();
            // Counting reads through the table, so it is done only when the client insists on
            // exact figures; otherwise the cardinality is NULL.
            if (accuracy == 1) {  // SQL_ENSURE
                Stmt count(db_, ("SELECT count(*) FROM main." + Identifier(exact)).c_str());
                if (count && sqlite3_step(count.st) == SQLITE_ROW) {
                    cardinality = Int(sqlite3_column_int64(count.st, 0));
                }
            }
            // The row about the table itself comes first and has NULL in all the cells that
            // describe an index.
            rows.push_back({Null(), Str(owner), Str(exact), Null(), Null(), Null(), Int(kTableStat),
                            Null(), Null(), Null(), cardinality, Null(), Null()});
            for (const IndexColumn& c : IndexColumns(db_, exact)) {
                if (unique == 0 && !c.unique) continue;  // SQL_INDEX_UNIQUE
                rows.push_back({Null(), Str(owner), Str(exact), Int(c.unique ? 0 : 1), Null(),
                                Str(c.index), Int(kIndexOther), Int(c.position),
                                StrOrNull(c.column), Str(c.descending ? "D" : "A"), Null(), Null(),
                                Null()});
            }
        }
    } else {
        const u16 idType = info.idType;
        const u16 scope = info.scope;
        const u16 nullable = info.nullable;
        // Type 2 asks for columns that change with each update. It is valid, but no table here has
        // any, so it yields an empty result.
        if (idType != 1 && idType != 2) return rp.fail(kInvColType, __LINE__, "", idType);
        if (scope > 2) return rp.fail(kInvScopeType, __LINE__, "", scope);
        if (nullable > 1) return rp.fail(kInvNullableType, __LINE__, "", nullable);
        cols = {ResultColumn("SCOPE", "SMALLINT", false),
                ResultColumn("COLUMN_NAME", "VARCHAR(128)", false),
                ResultColumn("DATA_TYPE", "SMALLINT", false),
                ResultColumn("TYPE_NAME", "VARCHAR(18)", false),
                ResultColumn(odbc3 ? "COLUMN_SIZE" : "PRECISION", "INTEGER", true),
                ResultColumn(odbc3 ? "BUFFER_LENGTH" : "LENGTH", "INTEGER", true),
                ResultColumn(odbc3 ? "DECIMAL_DIGITS" : "SCALE", "SMALLINT", true),
                ResultColumn("PSEUDO_COLUMN", "SMALLINT", false)};
        if (found && idType == 1) {        // SQL_BEST_ROWID; SQL_ROWVER has none
            constexpr i64 kNotPseudo = 1;  // SQL_PC_NOT_PSEUDO
            constexpr i64 kPseudo = 2;     // SQL_PC_PSEUDO
            const std::vector<TableColumn> tc = TableColumns(db_, exact);
            for (const RowKey& id : RowKeys(db_, exact, tc)) {
                // A key must last at least as long as the scope asked for and, when nullable is 0,
                // have no column that can be NULL. With scope 1, the rowid's scope 0 is too short,
                // so a table with no other key gives no rows.
                if (id.scope < scope || (nullable == 0 && id.nullable)) continue;
                // Adds one row of eight cells in the order of cols; the data type is translated
                // for ODBC 3 clients, as the names are.
                auto row = [&](const std::string& name, const SvType& t, i64 pseudo) {
                    const SvOdbcType o = svOdbcType(t);
                    rows.push_back({Int(id.scope), Str(name),
                                    Int(odbc3 ? svOdbc3Type(o.dataType) : o.dataType), Str(o.name),
                                    Int(o.size), Int(o.length), IntOrNull(o.digits), Int(pseudo)});
                };
                if (id.columns.empty()) {
                    // The rowid has no declaration, so it is described as a four-byte INTEGER:
                    // data type 4, size 10, length 4.
                    SvType t;
                    t.code = kSvTypeInteger;
                    t.length = 4;
                    row("ROWID", t, kPseudo);
                }
                for (int i : id.columns) {
                    const TableColumn& c = tc[static_cast<std::size_t>(i)];
                    SvType t;
                    // The same fallback as in ColumnRow, so a column has one type in both answers.
                    if (!svParseTypeName(c.decl, &t)) {
                        t.code = kSvTypeVarchar;
                        t.length = kSvMaxCharLen;
                    }
                    row(c.name, t, kNotPseudo);
                }
                // RowKeys lists the best key first, so the first one that qualifies is the whole
                // answer; adding rows of a second key would make the two look like one.
                break;
            }
        }
    }
    // The columns are passed along because a VALUES query has no declared types to derive them
    // from. word48 of the request is the room for the first rows.
    if (catalogResult(stmts_[id], ValuesQuery(rows, cols.size()), &cols, h.word48, false, rp) !=
        kOk) {
        stmts_.erase(id);
    }
}

}  // namespace qv
