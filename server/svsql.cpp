// svsql.cpp - the SQL of a qvserver session (see svsql.h): requests 1, 2, 3,
// 4, 12, 13 and 22 on the session's SQLite connection.
#include "svsql.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "netrec.h"
#include "svschema.h"
#include "svsession.h"
#include "svxlate.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr u32 kMaxRoom = 1u << 20;       // largest row block sent, whatever is offered
constexpr u32 kNoRowCount = 0xFFFFFFFF;  // rows affected of queries, DDL and the rest
constexpr u16 kCommitPrepare = 1;        // 38 of request 12: two-phase prepare
constexpr u32 kSchemaWidth = 8;          // schema name of a column record
constexpr u32 kNameWidth = 18;           // the other names

bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// True when msg starts with prefix; *out := the rest.
bool After(std::string_view msg, std::string_view prefix, std::string* out) {
    if (!StartsWith(msg, prefix)) return false;
    *out = std::string(msg.substr(prefix.size()));
    return true;
}

// A table name without the schema "main.".
std::string Unqualified(std::string name) {
    return StartsWith(name, "main.") ? name.substr(5) : name;
}

// The next number standing as a word of its own in s from position *at (which
// moves past it), or -1.
long NumberIn(std::string_view s, std::size_t* at) {
    auto isDigit = [&s](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    while (*at < s.size() && !(isDigit(*at) && (*at == 0 || s[*at - 1] == ' '))) (*at)++;
    if (*at == s.size()) return -1;
    long n = 0;
    while (*at < s.size() && isDigit(*at) && n < 100000000) {
        n = n * 10 + (s[(*at)++] - '0');
    }
    return n;
}

// SQLITE_ERROR failures, told apart by their message.
SqlFailure MapErrorMessage(std::string_view msg) {
    std::string arg;
    DrvCode code = 0;
    if (svParseFunctionError(msg, &code, &arg)) return {code, arg};
    if (StartsWith(msg, "near ") && msg.size() > 19 &&
        msg.substr(msg.size() - 14) == ": syntax error") {
        return {kSyntaxError, std::string(msg.substr(5, msg.size() - 19))};
    }
    if (msg == "incomplete input") return {kSyntaxError, "end of statement"};
    if (After(msg, "unrecognized token: ", &arg)) return {kSyntaxError, arg};
    if (After(msg, "no such table: ", &arg)) return {kInvalidTable, Unqualified(arg)};
    if (After(msg, "no such column: ", &arg)) return {kInvalidColumn, arg};
    if (After(msg, "no such index: ", &arg)) return {kInvalidIndex, arg};
    if (After(msg, "no such function: ", &arg) ||
        After(msg, "wrong number of arguments to function ", &arg)) {
        return {kInvalidFunction, arg};
    }
    if (After(msg, "ambiguous column name: ", &arg)) return {kAmbiguousColname, arg};
    if (After(msg, "duplicate column name: ", &arg)) return {kColDefDupCol, arg};
    if (msg.size() > 15 && msg.substr(msg.size() - 15) == " already exists") {
        if (StartsWith(msg, "table ") || StartsWith(msg, "view ")) return {kDuplicateTable, ""};
        if (StartsWith(msg, "index ")) return {kDuplicateIndex, ""};
    }
    // "table T has N columns but M values were supplied", "M values for N columns".
    if (msg.find(" values ") != std::string_view::npos &&
        msg.find(" columns") != std::string_view::npos) {
        std::size_t at = 0;
        const long first = NumberIn(msg, &at);
        const long second = NumberIn(msg, &at);
        if (first >= 0 && second >= 0) {
            const bool columnsFirst = msg.find(" columns") < msg.find(" values ");
            const long values = columnsFirst ? second : first;
            const long columns = columnsFirst ? first : second;
            return {values > columns ? kMoreSrcColThanDestCol : kLessSrcColThanDestCol, ""};
        }
    }
    return {kSqlInternal, std::string(msg)};
}

// A code for a failure after which SQLite rolled the transaction back: in the
// range whose codes make the client reset its statements.
DrvCode RolledBack(DrvCode code) {
    return resetsStatements(code) ? code : kDeadlock;
}

std::string NameOf(const char* s) {
    return s != nullptr ? std::string(s) : std::string();
}

}  // namespace

SqlFailure svMapSqliteError(int ext, std::string_view msg) {
    switch (ext & 0xFF) {
        case SQLITE_ERROR:
            return MapErrorMessage(msg);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {ext == SQLITE_BUSY_SNAPSHOT ? kDeadlock : kLkTimeout, ""};
        case SQLITE_CONSTRAINT: {
            std::string arg;
            switch (ext) {
                case SQLITE_CONSTRAINT_UNIQUE:
                case SQLITE_CONSTRAINT_PRIMARYKEY:
                    After(msg, "UNIQUE constraint failed: ", &arg);
                    return {kUniqViolate, arg};
                case SQLITE_CONSTRAINT_NOTNULL:
                    return {kInsNullOnNonullCol, ""};
                case SQLITE_CONSTRAINT_FOREIGNKEY:
                    return {kFkViolate, ""};
                case SQLITE_CONSTRAINT_TRIGGER: {
                    DrvCode code = 0;
                    if (svParseFunctionError(msg, &code, &arg)) return {code, arg};
                    return {kSqlInternal, std::string(msg)};
                }
                default:
                    return {kSqlInternal, std::string(msg)};
            }
        }
        case SQLITE_TOOBIG:
            return {kRecordTooBig, ""};
        case SQLITE_MISMATCH:
            return {kTypeMismatch, ""};
        case SQLITE_NOMEM:
            return {kOutOfMem, ""};
        case SQLITE_READONLY:
            return {kInvReadonlyOp, ""};
        case SQLITE_FULL:
            return {kFlNoSpc, "database"};
        default:
            return {kSqlInternal, std::string(msg)};
    }
}

std::vector<u32> svMarkerOffsets(std::string_view text) {
    std::vector<u32> at;
    auto identChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || static_cast<u8>(c) >= 0x80;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // A quoted text ends at its closing quote; a doubled quote stays inside.
            const char close = c == '[' ? ']' : c;
            for (i++; i < text.size(); i++) {
                if (text[i] != close) continue;
                if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
                    i++;
                    continue;
                }
                break;
            }
            i++;
        } else if (c == '-' && next == '-') {
            i = std::min(text.find('\n', i), text.size());
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (c == '?' || ((c == ':' || c == '@' || c == '$') && identChar(next))) {
            at.push_back(static_cast<u32>(i));
            for (i++; i < text.size() && identChar(text[i]); i++) {}
        } else {
            i++;
        }
    }
    return at;
}

// ---------------------------------------------------------------------------
// Statements and the session.

SqlStmt::~SqlStmt() {
    cursor.close();
    if (st != nullptr) sqlite3_finalize(st);
}

struct SqlSession::Classify {
    SqlStmt::Kind kind = SqlStmt::kOther;  // the strongest kind of action seen
    std::vector<SqlTableRef> writes;       // tables written by the statement itself
    std::vector<SqlTableRef> creates;      // tables created
    std::vector<SqlTableRef> alters;       // tables altered
};

namespace {

void AddTable(std::vector<SqlTableRef>* to, const char* schema, const char* table) {
    if (schema == nullptr || table == nullptr) return;
    SqlTableRef t{schema, table};
    if (std::find(to->begin(), to->end(), t) == to->end()) to->push_back(std::move(t));
}

}  // namespace

SqlSession::~SqlSession() = default;

int SqlSession::authorize(void* self, int action, const char* a, const char* b, const char* c,
                          const char* d) {
    Classify* cl = static_cast<SqlSession*>(self)->classify_;
    if (cl == nullptr) return SQLITE_OK;
    SqlStmt::Kind k = SqlStmt::kOther;
    const bool userTable = a != nullptr && std::strncmp(a, "sqlite_", 7) != 0;
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
            // d names the trigger or view the write comes from, if any.
            if (userTable && d == nullptr) AddTable(&cl->writes, c, a);
            [[fallthrough]];
        case SQLITE_DELETE:
            if (userTable) k = SqlStmt::kDml;
            break;
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            k = SqlStmt::kTransaction;
            break;
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_TABLE:
            AddTable(&cl->creates, action == SQLITE_CREATE_TABLE ? c : "temp", a);
            k = SqlStmt::kDdl;
            break;
        case SQLITE_ALTER_TABLE:
            AddTable(&cl->alters, a, b);
            k = SqlStmt::kDdl;
            break;
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE:
            k = SqlStmt::kDdl;
            break;
        default:
            break;
    }
    cl->kind = std::max(cl->kind, k);
    return SQLITE_OK;
}

std::string SqlSession::attach(sqlite3* db) {
    if (db == db_) return "";
    db_ = db;
    sqlite3_extended_result_codes(db, 1);
    applyLockTimeout();
    sqlite3_set_authorizer(db, &SqlSession::authorize, this);
    // The write triggers update the row they run for; they must not run
    // themselves again.
    exec("PRAGMA recursive_triggers = OFF");
    std::string failed;
    if (svRegisterFunctions(db, &funcs_) != SQLITE_OK) {
        failed = std::string("SQL functions: ") + sqlite3_errmsg(db) + "; ";
    }
    sqlite3_stmt* st = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        mode = NameOf(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    std::string why = mode == "wal" ? "" : "journal mode " + mode + ": " + sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return failed + why;
}

void SqlSession::setLockTimeout(u32 seconds) {
    if (seconds == lockTimeout_) return;
    lockTimeout_ = seconds;
    if (db_ != nullptr) applyLockTimeout();
}

void SqlSession::applyLockTimeout() {
    sqlite3_busy_timeout(db_, static_cast<int>(std::min<u32>(lockTimeout_, INT_MAX / 1000) * 1000));
}

std::string_view SqlSession::sqliteText(u16 id) const {
    auto it = stmts_.find(id);
    return it != stmts_.end() ? std::string_view(it->second.sql) : std::string_view();
}

bool SqlSession::cursorOpen(u16 id) const {
    auto it = stmts_.find(id);
    return it != stmts_.end() && it->second.cursor.isOpen();
}

DrvCode SqlSession::setAutocommit(bool on) {
    if (on && !autocommit_ && db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
        if (exec("COMMIT") != SQLITE_OK) {
            lastError_ = sqlite3_errmsg(db_);
            return svMapSqliteError(sqlite3_extended_errcode(db_), lastError_).code;
        }
    }
    autocommit_ = on;
    return kOk;
}

int SqlSession::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

void SqlSession::closeCursor(u16 id) {
    auto it = stmts_.find(id);
    if (it != stmts_.end()) it->second.cursor.close();
}

void SqlSession::drop(u16 id) {
    stmts_.erase(id);
}

void SqlSession::clear() {
    stmts_.clear();
}

void SqlSession::closeAll() {
    for (auto& [id, s] : stmts_) s.cursor.close();
}

void SqlSession::failSqlite(int rc, bool inTxn, int line, Reply& rp) {
    const int ext = sqlite3_extended_errcode(db_);
    lastError_ = sqlite3_errmsg(db_);
    SqlFailure f = svMapSqliteError(ext, lastError_);
    if (inTxn && sqlite3_get_autocommit(db_) != 0) {
        f.code = RolledBack(f.code);
        closeAll();
    } else if (f.code == kDeadlock && inTxn) {
        // A stale snapshot can never write: the transaction is over.
        exec("ROLLBACK");
        closeAll();
    }
    rp.fail(f.code, line, f.arg, static_cast<u32>(ext), static_cast<u32>(rc));
}

// ---------------------------------------------------------------------------
// Requests.

void SqlSession::serve(const Request& rq, Reply& rp, bool swap) {
    lastError_.clear();
    const RSQL& h = rq.head;
    const u16 id = static_cast<u16>(h.id);
    switch (h.code) {
        case kReqPrepare:
        case kReqExecDirect: {
            if (!rq.itemsAre({h.word38}))
                return rp.malformed(__LINE__, "malformed request", h.code, 0);
            const std::string_view text = rq.text(0);
            if (h.code == kReqPrepare) return prepare(id, text, rp);
            return execDirect(id, text, h.word42, rp);
        }
        case kReqExecute:
            // The parameter-set table, and the OID of a positioned execute.
            if (!rq.itemsAre({h.word48}) && !rq.itemsAre({h.word48, kOidSize})) {
                return rp.malformed(__LINE__, "malformed request", h.code, h.itemLen[0]);
            }
            return execute(id, rq, swap, rp);
        case kReqFetch:
        case kReqScrollFetch:
            if (!rq.itemsAre({}))
                return rp.malformed(__LINE__, "malformed request", h.code, h.itemLen[0]);
            return fetch(id, rq, rp);
        case kReqEndTran:
        case kReqRollback: {
            const bool withXid = h.code == kReqEndTran && h.word38 == kCommitPrepare;
            if (!rq.itemsAre({withXid ? u32{sizeof(XID)} : 0})) {
                return rp.malformed(__LINE__, "malformed request", h.code, h.itemLen[0]);
            }
            return endTran(rq, swap, rp);
        }
        default:
            return rp.fail(kOptFtrNotImp, __LINE__, "request not supported", h.code);
    }
}

void SqlSession::prepare(u16 id, std::string_view text, Reply& rp) {
    SqlStmt& s = stmts_[id];
    s.cursor.close();
    if (compile(s, text, rp) != kOk) {
        stmts_.erase(id);
        return;
    }
    if (describe(s, Typing::kPeek, rp) != kOk) {
        stmts_.erase(id);
        return;
    }
    addDescription(s, rp);
    rp.head.word44 = kNoRowCount;  // plan value -1: no plan
}

void SqlSession::execDirect(u16 id, std::string_view text, u32 room, Reply& rp) {
    SqlStmt& s = stmts_[id];
    s.cursor.close();
    if (compile(s, text, rp) != kOk) {
        stmts_.erase(id);
        return;
    }
    if (sqlite3_bind_parameter_count(s.st) > 0) {
        // Described only: the client sends the values with an execute.
        if (describe(s, Typing::kPeek, rp) != kOk) {
            stmts_.erase(id);
            return;
        }
        addDescription(s, rp);
        rp.head.word48 = kNoRowCount;
        return;
    }
    run(s, nullptr, 0, room, true, rp);
}

void SqlSession::execute(u16 id, const Request& rq, bool swap, Reply& rp) {
    auto it = stmts_.find(id);
    if (it == stmts_.end() || !it->second.described)
        return rp.fail(kFuncSequence, __LINE__, "", id);
    const RSQL& h = rq.head;
    if (h.itemLen[1] == kOidSize) return rp.fail(kOptFtrNotImp, __LINE__, "positioned execute", id);
    const WireReader item = rq.reader(0);
    std::vector<u8> table(item.data(), item.data() + item.size());
    if (swap && !table.empty() && utCvtPRMBUFTBL_In(table.data(), h.itemLen[0]) != kOk) {
        return rp.malformed(__LINE__, "malformed request", h.code, h.itemLen[0]);
    }
    run(it->second, table.empty() ? nullptr : table.data(), h.itemLen[0], h.word40, false, rp);
}

DrvCode SqlSession::compile(SqlStmt& s, std::string_view text, Reply& rp) {
    if (s.st != nullptr && s.text == text) {
        sqlite3_reset(s.st);
        sqlite3_clear_bindings(s.st);
        return kOk;
    }
    if (s.st != nullptr) sqlite3_finalize(s.st);
    s.st = nullptr;
    s.text.clear();
    s.sql.clear();
    s.described = false;
    s.cols.clear();
    s.types.clear();
    s.params.clear();
    s.markers.clear();
    if (text.find('\0') != std::string_view::npos) {
        rp.fail(kSyntaxError, __LINE__, "NUL", static_cast<u32>(text.find('\0')));
        return kSyntaxError;
    }
    const SqlTranslation tr = svTranslate(text);
    if (isError(tr.code)) {
        rp.fail(tr.code, __LINE__, tr.arg);
        return tr.code;
    }
    const std::string_view sql = tr.text;
    Classify c;
    classify_ = &c;
    const char* tail = nullptr;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &st, &tail);
    classify_ = nullptr;
    if (rc != SQLITE_OK) {
        failSqlite(rc, false, __LINE__, rp);
        return rp.head.status;
    }
    if (st == nullptr) {
        rp.fail(kSyntaxError, __LINE__, "end of statement");
        return kSyntaxError;
    }
    // One statement per request: anything after it but blanks, semicolons
    // and comments is refused.
    const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    sqlite3_stmt* more = nullptr;
    rc = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &more, nullptr);
    if (rc != SQLITE_OK || more != nullptr) {
        sqlite3_finalize(more);
        sqlite3_finalize(st);
        const std::size_t skip = std::min(rest.find_first_not_of(" \t\r\n;"), rest.size());
        rp.fail(kSyntaxError, __LINE__, rest.substr(skip, 40));
        return kSyntaxError;
    }
    s.st = st;
    s.text = std::string(text);
    s.sql = tr.text;
    s.kind = c.kind;
    s.warning = tr.code;
    s.writes = std::move(c.writes);
    s.creates = std::move(c.creates);
    s.alters = std::move(c.alters);
    // A table of an older server's database gets its write triggers before
    // its first write (the statement picks them up when it runs).
    for (const SqlTableRef& t : s.writes) ensureTriggers(t);
    return kOk;
}

void SqlSession::ensureTriggers(const SqlTableRef& t) {
    std::string why;
    if (svEnsureTriggers(db_, t.schema, t.table, &why) != SQLITE_OK) {
        lastError_ = "write triggers of " + t.table + ": " + why;
    }
}

DrvCode SqlSession::describe(SqlStmt& s, Typing typing, Reply& rp) {
    if (s.described) return kOk;
    sqlite3_stmt* st = s.st;
    const int columns = sqlite3_column_count(st);
    const int params = sqlite3_bind_parameter_count(st);
    if (columns > static_cast<int>(kSqlMaxColumns)) {
        rp.fail(kTooManyColumns, __LINE__, ": " + std::to_string(columns), columns);
        return kTooManyColumns;
    }
    if (params > static_cast<int>(kSqlMaxColumns)) {
        rp.fail(kTooManyParm, __LINE__, ": " + std::to_string(params), params);
        return kTooManyParm;
    }
    s.cols.assign(static_cast<std::size_t>(columns), SqlColumn{});
    bool byValue = false;
    for (int i = 0; i < columns; i++) {
        SqlColumn& c = s.cols[static_cast<std::size_t>(i)];
        c.name = NameOf(sqlite3_column_name(st, i));
        c.baseName = NameOf(sqlite3_column_origin_name(st, i));
        c.table = NameOf(sqlite3_column_table_name(st, i));
        const char* decl = sqlite3_column_decltype(st, i);
        c.byValue = decl == nullptr || !svParseTypeName(decl, &c.type);
        byValue = byValue || c.byValue;
        int notNull = 0;
        int primaryKey = 0;
        int autoIncrement = 0;
        if (!c.table.empty() && !c.baseName.empty()) {
            sqlite3_table_column_metadata(db_, sqlite3_column_database_name(st, i), c.table.c_str(),
                                          c.baseName.c_str(), nullptr, nullptr, &notNull,
                                          &primaryKey, &autoIncrement);
        }
        c.flags = static_cast<u16>((notNull ? 0 : 1) |
                                   (autoIncrement || c.type.code == kSvTypeSerial ? 2 : 0));
    }
    // Columns typed by their values: the first row's, when there is one.
    bool peeked = false;
    if (byValue && typing == Typing::kPeek && sqlite3_stmt_readonly(st)) {
        peeked = sqlite3_step(st) == SQLITE_ROW;
        if (!peeked) sqlite3_reset(st);
    }
    const bool values = peeked || typing == Typing::kRowReady;
    for (int i = 0; i < columns; i++) {
        SqlColumn& c = s.cols[static_cast<std::size_t>(i)];
        if (c.byValue) c.type = svTypeOfValue(values ? svColumnValue(st, i) : SqlValue{});
    }
    if (peeked) sqlite3_reset(st);
    s.types.clear();
    for (const SqlColumn& c : s.cols) s.types.push_back(c.type);
    s.markers = svMarkerColumns(db_, s.text);
    if (s.markers.size() != static_cast<std::size_t>(params)) {
        s.markers.assign(static_cast<std::size_t>(params), MarkerColumn{});
    }
    s.params.clear();
    for (const MarkerColumn& m : s.markers) {
        s.params.push_back(m.found ? m.type : svTypeOfValue(SqlValue{}));
    }
    s.described = true;
    return kOk;
}

DrvCode SqlSession::beginIfNeeded(const SqlStmt& s, Reply& rp) {
    if (autocommit_ || s.kind == SqlStmt::kTransaction || sqlite3_get_autocommit(db_) == 0) {
        return kOk;
    }
    const int rc = exec("BEGIN");
    if (rc == SQLITE_OK) return kOk;
    failSqlite(rc, false, __LINE__, rp);
    return rp.head.status;
}

DrvCode SqlSession::bindSet(SqlStmt& s, const u8* prmbuf, u32 len, Reply& rp) {
    u32 n = 0;
    if (CheckPRMBUF(prmbuf, len, &n) != kOk) {
        rp.malformed(__LINE__, "malformed request", kReqExecute, len);
        return kNetInvRb;
    }
    const u32 markers = static_cast<u32>(sqlite3_bind_parameter_count(s.st));
    if (n != markers) {
        rp.fail(kScValueNumNotMatchSqlParm, __LINE__, "", n, markers);
        return kScValueNumNotMatchSqlParm;
    }
    for (u32 k = 1; k <= n; k++) {
        PrmBufValue v;
        DrvCode rc = PrmBufValueAt(prmbuf, len, k, &v);
        const MarkerColumn* m = k <= s.markers.size() ? &s.markers[k - 1] : nullptr;
        if (rc == kOk && v.code == kPrmDefault) {
            // DEFAULT stands for the column's default in the values of an
            // INSERT only.
            if (m == nullptr || !m->insertValue || m->column.empty()) {
                rc = kInvNullDefault;
            } else if (svBindColumnDefault(db_, m->table, m->column, s.st, static_cast<int>(k)) !=
                       SQLITE_OK) {
                rc = kSqlInternal;
            }
        } else if (rc == kOk && v.code == kPrmLongDesc) {
            rc = bindLong(s, static_cast<int>(k), m, v.data, v.len);
        } else if (rc == kOk) {
            const SvType* described = m != nullptr && m->found ? &m->type : nullptr;
            rc = svBindValue(s.st, static_cast<int>(k), v.code, v.data, v.len, described);
        }
        if (rc != kOk) {
            rp.fail(rc, __LINE__, "parameter " + std::to_string(k), k, v.code);
            return rc;
        }
    }
    return kOk;
}

DrvCode SqlSession::bindLong(SqlStmt& s, int index, const MarkerColumn* m, const u8* p, u32 n) {
    if (longs_ == nullptr) return kOptFtrNotImp;
    std::string bytes;
    const DrvCode rc = longs_->resolve(p, n, &bytes);
    if (rc != kOk) return rc;
    // A LONG VARCHAR column keeps text, the others bytes.
    const bool text = m != nullptr && m->found && m->type.code == kSvTypeLongVarchar;
    const int len = static_cast<int>(bytes.size());
    const int r = text ? sqlite3_bind_text(s.st, index, bytes.data(), len, SQLITE_TRANSIENT)
                       : sqlite3_bind_blob(s.st, index, bytes.data(), len, SQLITE_TRANSIENT);
    return r == SQLITE_OK ? kOk : kSqlInternal;
}

void SqlSession::run(SqlStmt& s, const u8* table, u32 tableLen, u32 room, bool direct, Reply& rp) {
    sqlite3_stmt* st = s.st;
    s.cursor.close();
    sqlite3_reset(st);
    // The parameter sets: none without markers, at least one with them.
    const bool markers = sqlite3_bind_parameter_count(st) > 0;
    PrmBufTableCursor sets{};
    if (table != nullptr && OpenPRMBUFTBL(table, tableLen, &sets) != kOk) {
        return rp.malformed(__LINE__, "malformed request", kReqExecute, tableLen);
    }
    if (markers != (table != nullptr && sets.count > 0)) {
        return rp.fail(kScValueNumNotMatchSqlParm, __LINE__, "", sets.count,
                       static_cast<u32>(sqlite3_bind_parameter_count(st)));
    }
    if (beginIfNeeded(s, rp) != kOk) return;
    const bool inTxn = sqlite3_get_autocommit(db_) == 0;
    // An ALTER TABLE may change the columns that the write triggers name:
    // they are dropped before it and made anew after it, in a savepoint.
    const bool alter = !s.alters.empty() && exec("SAVEPOINT qv_alter") == SQLITE_OK;
    if (alter) {
        for (const SqlTableRef& t : s.alters) svDropTriggers(db_, t.schema, t.table);
    }
    auto afterDdl = [&](bool done) {
        if (done) {
            for (const SqlTableRef& t : s.creates) ensureTriggers(t);
        }
        if (!alter) return;
        for (const SqlTableRef& t : s.alters) ensureTriggers(t);
        exec("RELEASE qv_alter");
    };
    funcs_.warning = s.warning;
    const bool query = sqlite3_column_count(st) > 0;
    u64 changes = 0;
    int rc = SQLITE_DONE;
    PrmBufTableEntry set{};
    bool more = markers ? NextPrmBufTableEntry(&sets, &set) : true;
    while (more) {
        if (markers && bindSet(s, set.prmbuf, set.indexLen + set.dataLen, rp) != kOk) {
            sqlite3_reset(st);
            afterDdl(false);
            return;
        }
        rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) break;
        if (s.kind == SqlStmt::kDml) changes += static_cast<u64>(sqlite3_changes64(db_));
        sqlite3_reset(st);
        // A query runs with its first parameter set only.
        more = markers && !query && NextPrmBufTableEntry(&sets, &set);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        failSqlite(rc, inTxn, __LINE__, rp);
        sqlite3_reset(st);
        afterDdl(false);
        return;
    }
    afterDdl(true);
    // Values cut to fit their columns: the reply carries the warning.
    rp.head.status = static_cast<i16>(funcs_.warning);
    const bool rows = rc == SQLITE_ROW;
    if (direct && describe(s, rows ? Typing::kRowReady : Typing::kNoValues, rp) != kOk) {
        sqlite3_reset(st);
        return;
    }
    if (direct) addDescription(s, rp);
    rp.head.word48 = query || s.kind != SqlStmt::kDml ? kNoRowCount : static_cast<u32>(changes);
    if (!rows) return;
    s.cursor.open(st, &s.types, true, longs_);
    // A statement that writes and returns rows finishes its writing now.
    if (!sqlite3_stmt_readonly(st)) s.cursor.count();
    RowBlock b;
    const DrvCode status = s.cursor.nextBlock(std::min(room, kMaxRoom), &b);
    if (status == kRecordTooBig) {
        lastError_ = s.cursor.failureText();
        s.cursor.close();
        const RMSG1 head = rp.head;
        rp.fail(status, __LINE__, lastError_);
        rp.head.word48 = head.word48;
        return;
    }
    // A first row that cannot be read is not the statement's failure: the
    // execution stands with an empty first block, and the fetch that reaches
    // the row answers for it.
    if (isError(status)) lastError_ = s.cursor.failureText();
    addRows(b, rp);
    rp.head.status =
        static_cast<i16>(isError(status) ? funcs_.warning : std::max(status, funcs_.warning));
}

void SqlSession::fetch(u16 id, const Request& rq, Reply& rp) {
    auto it = stmts_.find(id);
    if (it == stmts_.end() || !it->second.cursor.isOpen()) {
        rp.head.status = kNoMoreRec;
        return;
    }
    SqlCursor& c = it->second.cursor;
    const RSQL& h = rq.head;
    const u32 room = std::min(static_cast<u32>(h.word38) << 16 | h.word40, kMaxRoom);
    const i64 offset = static_cast<i32>(h.word48);
    if (h.code == kReqFetch) c.forwardOnly();
    // A target row, kept within one past the last row.
    auto within = [&c](i64 row) -> u64 {
        const u64 r = static_cast<u64>(std::max<i64>(row, 0));
        return c.fillTo(r) ? r : std::min(r, c.count());
    };
    i64 reached = 0;
    DrvCode rc = kOk;
    switch (h.word42) {
        case 0:
            break;
        case 1:
            rc = c.seek(0);
            break;
        case 2:
            rc = c.seek(static_cast<u64>(std::max<i64>(0, static_cast<i64>(c.count()) + offset)));
            break;
        case 4:
            rc = c.seek(within(offset - 1));
            break;
        case 8: {
            const i64 target = static_cast<i64>(c.pos()) + offset;
            rc = c.seek(within(target));
            reached = target < 0 ? target : static_cast<i64>(c.pos()) + 1;
            break;
        }
        case 32:
            rc = c.seek(0);
            if (rc != kOk) break;
            rp.head.status = kNoMoreRec;
            return;
        case 128:
            rc = c.seek(within(static_cast<i64>(c.pos()) + offset));
            if (rc == kOk) return;
            break;
        default:
            return rp.fail(kInvFetchType, __LINE__, "", h.word42);
    }
    if (rc != kOk) return rp.fail(rc, __LINE__, "", h.word42, static_cast<u32>(offset));
    RowBlock b;
    const DrvCode status = c.nextBlock(room, &b);
    if (isError(status)) {
        lastError_ = c.failureText();
        return rp.fail(status, __LINE__, lastError_, c.failureRow(), c.failureColumn());
    }
    if (status == kNoMoreRec) {
        rp.head.status = kNoMoreRec;
        return;
    }
    addRows(b, rp);
    rp.head.status = static_cast<i16>(status);
    rp.head.word40 = static_cast<u32>(static_cast<i32>(reached));
}

void SqlSession::endTran(const Request& rq, bool swap, Reply& rp) {
    const RSQL& h = rq.head;
    const bool open = sqlite3_get_autocommit(db_) == 0;
    if (h.code == kReqRollback) {
        const int rc = open ? exec("ROLLBACK") : SQLITE_OK;
        closeAll();
        if (rc != SQLITE_OK) failSqlite(rc, false, __LINE__, rp);
        return;
    }
    if (h.word38 == kCommitPrepare) {
        XID xid;
        rq.reader(0).GetBytes(&xid, sizeof xid);
        if (swap) utCvtXID(&xid, sizeof xid);
        if (CheckXID(xid) != kOk)
            return rp.malformed(__LINE__, "malformed request", h.code, xid.gtridLength);
        // SQLite has no prepared state: a transaction that wrote cannot be
        // prepared; one that did not is simply over.
        if (sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE) {
            return rp.fail(kOptFtrNotImp, __LINE__, "two-phase commit");
        }
        const int rc = open ? exec("COMMIT") : SQLITE_OK;
        if (rc != SQLITE_OK) return failSqlite(rc, true, __LINE__, rp);
        rp.head.status = kReadCommit;
        return;
    }
    if (h.word38 != 0) return rp.fail(kOptionOutOfRange, __LINE__, "", h.word38);
    const int rc = open ? exec("COMMIT") : SQLITE_OK;
    if (rc != SQLITE_OK) failSqlite(rc, true, __LINE__, rp);
}

// ---------------------------------------------------------------------------
// Reply blocks.

void SqlSession::addDescription(const SqlStmt& s, Reply& rp) {
    const u32 len = 4 + kColumnDescSize * static_cast<u32>(s.cols.size()) +
                    kParamDescSize * static_cast<u32>(s.params.size()) + 4;
    std::vector<u8> d(len);
    WireWriter w(d.data(), len);
    auto name = [&w](const std::string& n, u32 width) {
        w.PutPadded(n.data(), static_cast<u32>(n.size()), width, ' ');
    };
    auto sizes = [&w](const SvType& t, u16 flags) {
        w.PutI16(t.code);
        w.PutI16(t.length);
        w.PutI16(t.precision);
        w.PutI16(t.scale);
        w.PutU16(flags);
    };
    w.PutU16(static_cast<u16>(s.cols.size()));
    w.PutU16(static_cast<u16>(s.params.size()));
    for (const SqlColumn& c : s.cols) {
        sizes(c.type, c.flags);
        name(c.name, kNameWidth);
        name(c.baseName, kNameWidth);
        name(c.name, kNameWidth);  // label
        name("", kSchemaWidth);
        name(c.table, kNameWidth);
        w.PutZeros(2);
    }
    for (std::size_t k = 0; k < s.params.size(); k++) {
        const bool nullable = k >= s.markers.size() || !s.markers[k].found || s.markers[k].nullable;
        sizes(s.params[k], nullable ? 1 : 0);
        w.PutI16(0);
    }
    w.PutU16(0);
    w.PutU16(0);
    rp.head.flags |= kReplyDescription;
    rp.head.word40 = len;
    rp.blocks.push_back({std::move(d), utCvtDES_Out});
}

void SqlSession::addRows(RowBlock& b, Reply& rp) {
    rp.head.flags |= kReplyRows;
    rp.head.word44 = static_cast<u32>(b.head.size() + b.data.size());
    rp.blocks.push_back({std::move(b.head), utCvtPFH_HDR});
    rp.blocks.push_back({std::move(b.data), utCvtPFH_DATA_Out});
}

// ---------------------------------------------------------------------------
// The session's handler.

// Requests 1, 2, 3, 4 and 22 name an allocated statement at 44; 12 and 13 the
// session.  The connection options in force (autocommit, lock time-out) are
// applied first; afterwards the statement records get what the option
// requests answer from: whether a result is open, and after a prepare or an
// execute direct the text, the positions of its markers and, with dump plan
// on, its plan (the plan value at 44 of a prepare reply is then the plan's
// line count, else -1).
void Session::sqlRequest(const Request& rq, Reply& rp) {
    const u16 code = rq.head.code;
    const u16 id = static_cast<u16>(rq.head.id);
    Statement* stmt = nullptr;
    if (code == kReqEndTran || code == kReqRollback) {
        if (!sameSession(rq, rp)) return;
    } else {
        auto it = rq.head.id <= kSvMaxStmtId ? stmts_.find(id) : stmts_.end();
        if (it == stmts_.end()) {
            return rp.fail(kInvRcmdiBlock, __LINE__, "no such statement", rq.head.id);
        }
        stmt = &it->second;
    }
    const std::string why = sql_.attach(db_);
    if (!why.empty()) logf("sql: " + why);
    sql_.setLockTimeout(connOpts_.lockTimeout());
    const DrvCode rc = sql_.setAutocommit(connOpts_.autocommit());
    if (rc != kOk) {
        rp.fail(rc, __LINE__, "", code);
    } else {
        sql_.attachLongs(&longs_);
        sql_.serve(rq, rp, net_.swap != 0);
        longs_.releaseTaken();
    }
    if (stmt != nullptr) stmt->cursorOpen = sql_.cursorOpen(id);
    if (code == kReqRollback || (resetsStatements(rp.head.status))) {
        for (auto& [sid, s] : stmts_) s.cursorOpen = sql_.cursorOpen(sid);  // all were closed
    }
    if (stmt != nullptr && (code == kReqPrepare || code == kReqExecDirect) &&
        !isError(rp.head.status)) {
        StmtOptions& o = stmt->opts;
        o.text = rq.text(0);
        o.paramPos = svMarkerOffsets(o.text);
        o.hasPlan = o.dumpPlan == 1 && svQueryPlan(db_, sql_.sqliteText(id), &o.plan) == kOk;
        if (!o.hasPlan) o.plan.clear();
        if (code == kReqPrepare && o.hasPlan) {
            rp.head.word44 = static_cast<u32>(std::count(o.plan.begin(), o.plan.end(), '\n'));
        }
    }
    if (isError(rp.head.status)) {
        logf("sql status " + std::to_string(rp.head.status) +
             (sql_.lastError().empty() ? "" : ": " + svQuote(sql_.lastError())));
    }
}

}  // namespace qv
