// svschema.cpp - the write triggers of qvserver's tables (see svschema.h).
#include "svschema.h"

#include <sqlite3.h>

#include <string_view>
#include <vector>

#include "svfunc.h"
#include "svtypes.h"

namespace qv {
namespace {

constexpr const char* kKinds[] = {"insert", "update"};

// name quoted with q, every q inside doubled.
std::string Quoted(std::string_view name, char q = '"') {
    std::string out(1, q);
    for (char c : name) {
        out += c;
        if (c == q) out += q;
    }
    out += q;
    return out;
}

std::string TriggerName(const char* kind, const std::string& table) {
    return std::string("qv:") + kind + ":" + table;
}

std::string Text(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// One column of a table as PRAGMA table_xinfo gives it.
struct Column {
    std::string name;  // its name
    std::string decl;  // its declared type
    SvType type;       // the type, when decl names one of the server's SQL
    bool typed;        // the triggers write it
};

// The columns of table; false when the table does not exist.
bool ColumnsOf(sqlite3* db, const std::string& schema, const std::string& table,
               std::vector<Column>* out) {
    const std::string sql = "PRAGMA " + Quoted(schema) + ".table_xinfo(" + Quoted(table) + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Column c;
        c.name = Text(st, 1);
        c.decl = Text(st, 2);
        const bool hidden = sqlite3_column_int(st, 6) != 0;  // generated or hidden
        c.typed = !hidden && svParseTypeName(c.decl, &c.type) && !svIsLong(c.type);
        out->push_back(std::move(c));
    }
    sqlite3_finalize(st);
    return !out->empty();
}

bool TriggerExists(sqlite3* db, const std::string& schema, const std::string& name) {
    const std::string sql = "SELECT 1 FROM " + Quoted(schema) +
                            ".sqlite_master WHERE type = 'trigger' AND name = ?1 COLLATE NOCASE";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

bool HasRowid(sqlite3* db, const std::string& schema, const std::string& table) {
    return sqlite3_table_column_metadata(db, schema.c_str(), table.c_str(), "rowid", nullptr,
                                         nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// qv_store of expr for column c.
std::string Store(const Column& c, const std::string& expr) {
    return "qv_store(" + expr + ", " + Quoted(c.decl, '\'') + ", " + Quoted(c.name, '\'') + ")";
}

// The SET list that writes every typed column back in its stored form.  On
// insert a SERIAL column given no value (NULL or its default) takes the next
// number: one above the largest of the other rows, its start in an empty
// table.
std::string Assignments(const std::vector<Column>& columns, const std::string& table, bool insert) {
    std::string set;
    for (const Column& c : columns) {
        if (!c.typed) continue;
        if (!set.empty()) set += ", ";
        const std::string name = Quoted(c.name);
        if (insert && c.type.code == kSvTypeSerial) {
            const std::string next = "(SELECT coalesce(max(" + name + ") + 1, " +
                                     std::to_string(svSerialStart(c.decl)) + ") FROM " +
                                     Quoted(table) + " WHERE rowid <> NEW.rowid)";
            set += name + " = CASE WHEN " + name + " IS NULL OR " + name + " = " + kSvSerialUnset +
                   " THEN " + Store(c, next) + " ELSE " + Store(c, name) + " END";
        } else {
            set += name + " = " + Store(c, name);
        }
    }
    return set;
}

// The statements of an update trigger that come before its SET: a SERIAL
// column set to NULL refuses the update.
std::string SerialChecks(const std::vector<Column>& columns) {
    std::string out;
    for (const Column& c : columns) {
        if (!c.typed || c.type.code != kSvTypeSerial) continue;
        out += "SELECT RAISE(ABORT, " +
               Quoted(svFunctionError(kUpdNullOnSerialCol, "column " + c.name), '\'') +
               ") WHERE NEW." + Quoted(c.name) + " IS NULL; ";
    }
    return out;
}

}  // namespace

int svEnsureTriggers(sqlite3* db, const std::string& schema, const std::string& table,
                     std::string* why) {
    if (TriggerExists(db, schema, TriggerName(kKinds[0], table)) &&
        TriggerExists(db, schema, TriggerName(kKinds[1], table))) {
        return SQLITE_OK;
    }
    std::vector<Column> columns;
    if (!ColumnsOf(db, schema, table, &columns) || !HasRowid(db, schema, table)) return SQLITE_OK;
    if (Assignments(columns, table, false).empty()) return SQLITE_OK;
    for (const char* kind : kKinds) {
        const bool insert = kind == kKinds[0];
        const std::string sql = "CREATE TRIGGER IF NOT EXISTS " + Quoted(schema) + "." +
                                Quoted(TriggerName(kind, table)) + " AFTER " +
                                (insert ? "INSERT" : "UPDATE") + " ON " + Quoted(table) +
                                " BEGIN " + (insert ? "" : SerialChecks(columns)) + "UPDATE " +
                                Quoted(table) + " SET " + Assignments(columns, table, insert) +
                                " WHERE rowid = NEW.rowid; END";
        char* msg = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            *why = msg != nullptr ? msg : sqlite3_errstr(rc);
            sqlite3_free(msg);
            return rc;
        }
    }
    return SQLITE_OK;
}

int svDropTriggers(sqlite3* db, const std::string& schema, const std::string& table) {
    for (const char* kind : kKinds) {
        const std::string sql =
            "DROP TRIGGER IF EXISTS " + Quoted(schema) + "." + Quoted(TriggerName(kind, table));
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace qv
