// apicatalog.cpp - the catalog functions that read the system tables with
// SQL of the driver's own: the query buffer and its filters, the internal
// statement and the temporary tables, SQLTables, SQLColumns and
// SQLGetTypeInfo (see apicatalog.h).
#include "apicatalog.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "apialloc.h"
#include "apierr.h"
#include "apiexec.h"
#include "apiparam.h"
#include "apistate.h"
#include "utstr.h"

namespace qv {

namespace {

constexpr const char* kOrigin = "cli/api/apicatalog";

constexpr i16 kLenNts = -3;         // SQL_NTS
constexpr i16 kLongestArg = 32767;  // a terminated argument is read up to this many bytes
constexpr i16 kTypeAll = 0;         // SQL_ALL_TYPES
constexpr i16 kTypeFloat = 6;       // SQL_FLOAT
constexpr int kOdbc3 = 3;           // the environment's ODBC version of an ODBC 3 application

// A statement an application may use: live and tagged as a statement.
bool appCmd(const Cmd* cmd) {
    return isCmd(cmd) && cmd->tag == kTagCmd;
}

// A length that is neither a byte count nor SQL_NTS.
bool badLen(i16 len) {
    return len < 0 && len != kLenNts;
}

// The bytes of an argument: len, or up to its terminator for SQL_NTS.
std::size_t argLen(const char* s, i16 len) {
    return len == kLenNts ? strnlen(s, kLongestArg) : static_cast<std::size_t>(len);
}

// "%": the terminated text "%", or one byte that is '%'.
bool isAll(const char* s, i16 len) {
    return len == kLenNts ? std::strcmp(s, "%") == 0 : len == 1 && s[0] == '%';
}

// An empty argument: length 0 or a terminator first.
bool isEmpty(const char* s, i16 len) {
    return len == 0 || s[0] == '\0';
}

// The query under construction: the 4096-byte buffer, its length and the
// where flag.
struct Query {
    explicit Query(Cmd* c) : cmd(c) { buf[0] = '\0'; }
    DrvCode add(std::string_view piece) {
        return utAppendQuery(cmd, buf, &len, kQueryBufSize, piece.data(), piece.size());
    }
    // Starts again from empty with piece.
    DrvCode restart(std::string_view piece) {
        len = 0;
        buf[0] = '\0';
        where = 0;
        return add(piece);
    }
    // " where" the first time, " and" after.
    DrvCode conjunction() {
        const DrvCode rc = add(where == 0 ? " where" : " and");
        where = 1;
        return rc;
    }

    Cmd* cmd;
    char buf[kQueryBufSize];
    i16 len = 0;
    i16 where = 0;
};

// A copy of the argument (n bytes) with a terminator in the statement's
// execution memory, for utStrtok to cut apart.  0 or the heap's code
// (recorded, detail: the size).
DrvCode copyArg(Cmd* cmd, const char* s, std::size_t n, char** out) {
    void* p = nullptr;
    const u32 size = static_cast<u32>(n + 1);
    const DrvCode rc = utAllocMem(cmd->dcb->heap, kHeapCommand, size, &p, &cmd->execMem);
    if (rc != kOk) return API_ERR(cmd, rc, size);
    auto* copy = static_cast<char*>(p);
    std::memcpy(copy, s, n);
    copy[n] = '\0';
    *out = copy;
    return kOk;
}

// The texts of one filtered column.
struct Filter {
    const char* like;   // " COL LIKE '"
    const char* empty;  // " COL = ''"
    const char* sep;    // before every value but the first
};

constexpr Filter kOwner{" TABLE_OWNER LIKE '", " TABLE_OWNER = ''", " or"};
constexpr Filter kTableName{" TABLE_NAME LIKE '", " TABLE_NAME = ''", " or"};
constexpr Filter kProcOwner{" PROC_OWNER LIKE '", " PROC_OWNER = ''", " or"};
constexpr Filter kProcName{" PROC_NAME LIKE '", " PROC_NAME = ''", " or"};
constexpr Filter kTableType{" TABLE_TYPE LIKE '", " TABLE_TYPE = ''", " or "};
constexpr Filter kColumnName{" COLUMN_NAME LIKE '", " COLUMN_NAME = ''", " or "};

// One value-list filter appended to the query text: " where" or " and", then
// "(" and a LIKE condition for each value of the argument (len bytes, or
// terminated), or the empty match when it holds none, and ")".
DrvCode valueFilter(Cmd* cmd, const char* arg, i16 len, const Filter& f, char* query, i16* qlen,
                    i16 size, i16* where) {
    char* copy = nullptr;
    DrvCode rc = copyArg(cmd, arg, argLen(arg, len), &copy);
    auto add = [&](const char* piece) {
        return utAppendQuery(cmd, query, qlen, size, piece, std::strlen(piece));
    };
    if (rc == kOk) rc = add(*where == 0 ? " where" : " and");
    *where = 1;
    if (rc == kOk) rc = add(" (");
    bool first = true;
    char* cursor = copy;
    while (rc == kOk) {
        char* item = nullptr;
        rc = utStrtok(&cursor, &item);
        if (rc != kOk) return API_ERR(cmd, rc);
        if (item == nullptr) break;
        if (!first) rc = add(f.sep);
        if (rc == kOk) rc = add(f.like);
        if (rc == kOk) rc = add(item);
        if (rc == kOk) rc = add("' escape '\\'");
        first = false;
    }
    if (rc == kOk && first) rc = add(f.empty);
    if (rc == kOk) rc = add(")");
    return rc;
}

// utStrSrh and utSpStrSrh with the filters of owner and name.
DrvCode ownerNameFilters(Cmd* cmd, i16 catalogLen, const char* schema, i16 schemaLen,
                         const char* name, i16 nameLen, char* query, i16* queryLen, i16 bufSize,
                         i16* whereFlag, const Filter& owner, const Filter& named) {
    if (badLen(catalogLen) || badLen(schemaLen) || badLen(nameLen)) {
        return API_ERR(cmd, kInvBufferLen, static_cast<u32>(catalogLen),
                       static_cast<u32>(schemaLen), static_cast<u32>(nameLen));
    }
    i16 len = *queryLen;
    i16 where = *whereFlag;
    DrvCode rc = kOk;
    if (schema != nullptr) {
        rc = valueFilter(cmd, schema, schemaLen, owner, query, &len, bufSize, &where);
    }
    if (rc == kOk && name != nullptr) {
        rc = valueFilter(cmd, name, nameLen, named, query, &len, bufSize, &where);
    }
    if (rc != kOk) return rc;
    *queryLen = len;
    *whereFlag = where;
    return kOk;
}

// The final select on the application's statement: the execute direct's
// code, and the catalog result flag when it is 0.
DrvCode finalSelect(Cmd* cmd, const char* text) {
    const DrvCode rc = apiExecDirect(cmd, text, kLenNts);
    if (rc == kOk) cmd->catalogResult = 1;
    return rc;
}

// The name with every single quote doubled.
std::string quoted(std::string_view name) {
    std::string out;
    for (char c : name) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// ---------------------------------------------------------------------------
// The internal statement of a catalog call, dropped when the object goes
// (on a failure path, whose code the drop does not change).

class Internal {
  public:
    explicit Internal(Cmd* app) : app_(app) {}
    ~Internal() {
        if (cmd_ == nullptr) return;
        try {
            apiFreeCmd(cmd_, kFreeDrop);
        } catch (...) {  // the drop of a failure path reports nothing
        }
    }
    Internal(const Internal&) = delete;
    Internal& operator=(const Internal&) = delete;

    // Allocates the statement on the application's connection.
    DrvCode open() {
        const DrvCode rc = apiAllocCmd(app_->dcb, &cmd_);
        if (rc == kOk) return kOk;
        cmd_ = nullptr;
        return fail(rc);
    }
    // Runs text (len bytes or SQL_NTS); 0 and 41 (nothing affected) are
    // success, anything else fails the step.
    DrvCode exec(const char* text, i32 len = kLenNts) {
        return check(apiExecDirect(cmd_, text, len));
    }
    DrvCode exec(const std::string& text) { return exec(text.c_str()); }
    // Creates the temporary table name with text (create temp table ...),
    // dropping and creating it again when it exists already (6520).
    DrvCode createTemp(const char* name, const std::string& text) {
        DrvCode rc = apiExecDirect(cmd_, text.c_str(), kLenNts);
        if (rc == kDuplicateTable) {
            rc = apiExecDirect(cmd_, (std::string("drop table ") + name).c_str(), kLenNts);
            if (succeeded(rc)) rc = apiExecDirect(cmd_, text.c_str(), kLenNts);
        }
        return check(rc);
    }
    // Drops the statement: 0 or 5301.
    DrvCode drop() {
        Cmd* c = cmd_;
        cmd_ = nullptr;
        const DrvCode rc = apiFreeCmd(c, kFreeDrop);
        return rc == kOk ? kOk : fail(rc);
    }
    // Records the failure of an internal step on the application's
    // statement: 5301 with the step's code as detail, or the step's own code
    // of 10000 and above (the transaction aborted, the connection lost).
    DrvCode fail(DrvCode rc) {
        if (affectsConnection(rc)) return API_ERR(app_, rc);
        return API_ERR(app_, kApiInternal, static_cast<u32>(rc));
    }
    Cmd* cmd() const { return cmd_; }

    // 0 for a step that succeeded (0, or 41: nothing affected), else fail(rc).
    DrvCode check(DrvCode rc) { return succeeded(rc) ? kOk : fail(rc); }

  private:
    static bool succeeded(DrvCode rc) { return rc == kOk || rc == kNoMoreRec; }

    Cmd* app_;            // the application's statement
    Cmd* cmd_ = nullptr;  // the internal statement, null when there is none
};

// The date and time code correction of a temporary table: DATA_TYPE 9, 10
// and 11 become the environment's codes (91, 92 and 93 for an ODBC 3
// application) with SQL_DATA_TYPE 9 and SQL_DATETIME_SUB 1, 2, 3.  One
// update, prepared once and executed three times with four SMALLINT
// parameters.
DrvCode dateTimeCorrection(Internal& in, Cmd* app, const char* table) {
    constexpr i16 kCShort = 5;      // SQL_C_SHORT
    constexpr i16 kSmallint = 5;    // SQL_SMALLINT
    constexpr i16 kParamInput = 1;  // SQL_PARAM_INPUT
    const bool odbc3 = app->dcb->env->odbcVersion == kOdbc3;
    const std::string text = std::string("update ") + table +
                             " set DATA_TYPE=?, SQL_DATA_TYPE=?, SQL_DATETIME_SUB=?  where "
                             "DATA_TYPE=?";
    DrvCode rc = in.check(apiPrepare(in.cmd(), text.c_str(), kLenNts));
    i16 values[4] = {};  // the new DATA_TYPE, SQL_DATA_TYPE, SQL_DATETIME_SUB; the old DATA_TYPE
    for (u16 k = 1; k <= 4 && rc == kOk; k++) {
        rc = in.check(apiSetParam(in.cmd(), k, kCShort, kSmallint, 0, 0, &values[k - 1], nullptr,
                                  kParamInput, 0));
    }
    for (i16 sub = 1; sub <= 3 && rc == kOk; sub++) {
        const i16 old = static_cast<i16>(8 + sub);  // 9 DATE, 10 TIME, 11 TIMESTAMP
        values[0] = odbc3 ? static_cast<i16>(old + 82) : old;
        values[1] = 9;  // SQL_DATETIME
        values[2] = sub;
        values[3] = old;
        rc = in.check(apiExecute(in.cmd()));
    }
    if (rc == kOk) rc = in.check(apiFreeCmd(in.cmd(), kFreeResetParams));
    return rc;
}

constexpr char kColumnsTable[] = "_ulocCOLUMNS";
constexpr char kTypeInfoTable[] = "_eyptTPINF";

constexpr char kTablesSelect[] =
    "select SQLCH8NULL() as TABLE_CAT,TABLE_OWNER as TABLE_SCHEM,TABLE_NAME,TABLE_TYPE,REMARKS "
    "from SYSTEM.SYSTABLE";
constexpr char kAllSchemas[] =
    "select distinct SQLCH8NULL() as TABLE_CAT,TABLE_OWNER as TABLE_SCHEM,SQLCH18NULL() as "
    "TABLE_NAME,SQLCH18NULL() as TABLE_TYPE,SQLCH8NULL() as REMARKS from SYSTEM.SYSTABLE order by "
    "TABLE_OWNER";
constexpr char kAllTypes[] =
    "select distinct SQLCH8NULL() as TABLE_CAT,SQLCH8NULL() as TABLE_SCHEM,SQLCH18NULL() as "
    "TABLE_NAME,TABLE_TYPE,SQLCH8NULL() as REMARKS from SYSTEM.SYSTABLE order by TABLE_TYPE";

constexpr char kColumnsSelect1[] =
    "select SQLCH8NULL() as TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,COLUMN_NAME,DATA_TYPE,"
    "TYPE_NAME,SQLPRECISION(RESERVE1,PRECISION) as PRECISION,";
constexpr char kColumnsSelect2[] =
    "SQLLENGTH(RESERVE1,LENGTH) as LENGTH,SQLSCALE(RESERVE1,SCALE) as SCALE,SQLRADIX(RESERVE1,"
    "RADIX) as RADIX,NULLABLE,REMARKS, ASCII_DEF, DATA_TYPE,  COLUMN_ORDER from SYSTEM.SYSCOLUMN";
constexpr char kColumnsCreate[] =
    "create temp table %s (TABLE_QUALIFIER char(18), TABLE_OWNER char(8), TABLE_NAME char(18), "
    "COLUMN_NAME char(18), DATA_TYPE smallint, TYPE_NAME char(18), PRECISION int, LENGTH int, "
    "SCALE smallint, RADIX smallint, NULLABLE smallint, REMARKS char(8), ASCII_DEF char(32), "
    "SQL_DATA_TYPE smallint, COLUMN_ORDER int, SQL_DATETIME_SUB smallint, CHAR_OCTET_LENGTH int,  "
    "IS_NULLABLE char(5))";
constexpr char kColumnsOctetLength[] =
    "update %s set CHAR_OCTET_LENGTH=LENGTH where (DATA_TYPE=1 or DATA_TYPE=12 or DATA_TYPE=-2 or "
    "DATA_TYPE=-3)";
constexpr const char* kColumnsUpdates[] = {
    kColumnsOctetLength,
    "update %s set IS_NULLABLE='YES' where NULLABLE=1",
    "update %s set IS_NULLABLE='NO' where NULLABLE=0",
};
constexpr char kColumnsFinal[] =
    "select TABLE_QUALIFIER as TABLE_CAT, TABLE_OWNER as TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, "
    "DATA_TYPE, TYPE_NAME, PRECISION as COLUMN_SIZE, LENGTH as BUFFER_LENGTH, SCALE as "
    "DECIMAL_DIGITS, RADIX as NUM_PREC_RADIX, NULLABLE, REMARKS, ASCII_DEF as COLUMN_DEF, "
    "SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, COLUMN_ORDER as ORDINAL_POSITION, "
    "IS_NULLABLE from %s order by TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, COLUMN_ORDER";

constexpr char kTypeInfoCreate[] =
    "create temp table %s (TYPE_NAME CHAR(18), DATA_TYPE smallint, COLUMN_SIZE int, "
    "LITERAL_PREFIX char(18), LITERAL_SUFFIX char(18), CREATE_PARAMS char(18),NULLABLE smallint, "
    "CASE_SENSITIVE smallint, SEARCHABLE smallint, UNSIGNED_ATTRIBUTE smallint, FIXED_PREC_SCALE "
    "smallint, AUTO_UNIQUE_VALUE smallint, LOCAL_TYPE_NAME char(18), MINIMUM_SCALE smallint, "
    "MAXIMUM_SCALE smallint, SQL_DATA_TYPE smallint, SQL_DATETIME_SUB smallint, NUM_PREC_RADIX  "
    "int, INTERVAL_PRECISION smallint)";
constexpr char kTypeInfoOne[] = "select * from SYSTEM.SYSTYPEINFO where DATA_TYPE=%d into %s";
constexpr char kTypeInfoPublic[] =
    "select * from SYSTEM.SYSTYPEINFO where TYPE_NAME != 'OID' and TYPE_NAME != 'FILE'and "
    "TYPE_NAME != 'SERIAL' into %s";
constexpr char kTypeInfoAll[] = "select * from SYSTEM.SYSTYPEINFO into %s";
constexpr char kTypeInfoSqlType[] = "update %s set SQL_DATA_TYPE=DATA_TYPE";
constexpr char kTypeInfoDouble[] =
    "insert into %s values('%s', %d, %d, , , , %d, %d, %d, %d, %d, , , , , %d, , ,)";
constexpr char kTypeInfoFinal[] = "select * from %s";

// A text of the formats above with its %s and %d conversions filled in,
// formatted within a buffer of 4096 bytes (the texts of this file are far
// shorter; one that did not fit would come out empty and be refused).
template <class... Args>
std::string format(const char* fmt, Args... args) {
    char buf[kQueryBufSize];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return std::string();
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

// ---------------------------------------------------------------------------
// The query buffer and its filters.

DrvCode utAppendQuery(Cmd* cmd, char* query, i16* len, i16 size, const char* piece, std::size_t n) {
    if (static_cast<std::size_t>(*len) + n >= static_cast<std::size_t>(size)) {
        return API_ERR(cmd, kParserStackOverflow, static_cast<u32>(*len), static_cast<u32>(n));
    }
    std::memcpy(query + *len, piece, n);
    *len = static_cast<i16>(*len + n);
    query[*len] = '\0';
    return kOk;
}

DrvCode utStrSrh(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                 const char* table, i16 tableLen, char* query, i16* queryLen, i16 bufSize,
                 i16* whereFlag) {
    (void)catalog;  // catalogs are not supported
    return ownerNameFilters(cmd, catalogLen, schema, schemaLen, table, tableLen, query, queryLen,
                            bufSize, whereFlag, kOwner, kTableName);
}

DrvCode utSpStrSrh(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                   const char* proc, i16 procLen, char* query, i16* queryLen, i16 bufSize,
                   i16* whereFlag) {
    (void)catalog;
    return ownerNameFilters(cmd, catalogLen, schema, schemaLen, proc, procLen, query, queryLen,
                            bufSize, whereFlag, kProcOwner, kProcName);
}

// ---------------------------------------------------------------------------
// SQLTables.

namespace {

// The metadata-id condition: catalog, schema and table as names matched
// exactly.
DrvCode metadataCondition(Query& q, const char* catalog, i16 catalogLen, const char* schema,
                          i16 schemaLen, const char* table, i16 tableLen) {
    Cmd* cmd = q.cmd;
    if (schema == nullptr || table == nullptr) return API_ERR(cmd, kInvUseNullPointer);
    // A name up to its first terminator within its length.
    auto name = [](const char* s, i16 len) -> std::string_view {
        if (s == nullptr) return {};
        const std::size_t n = argLen(s, len);
        return std::string_view(s, strnlen(s, n));
    };
    const std::string_view names[] = {name(catalog, catalogLen), name(schema, schemaLen),
                                      name(table, tableLen)};
    for (const std::string_view& n : names) {
        if (n.size() > static_cast<std::size_t>(kMetaNameMax)) {
            return API_ERR(cmd, kInvBufferLen, static_cast<u32>(n.size()));
        }
    }
    const std::string clause = " where (TABLE_QUALIFIER='" + quoted(names[0]) +
                               "' and TABLE_OWNER='" + quoted(names[1]) + "' and TABLE_NAME='" +
                               quoted(names[2]) + "') ";
    q.where = 1;
    return q.add(clause);
}

}  // namespace

DrvCode apiTables(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                  const char* table, i16 tableLen, const char* types, i16 typesLen) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    if (badLen(catalogLen) || badLen(schemaLen) || badLen(tableLen)) {
        return API_ERR(cmd, kInvBufferLen, static_cast<u32>(catalogLen),
                       static_cast<u32>(schemaLen), static_cast<u32>(tableLen));
    }
    if (badLen(typesLen)) return API_ERR(cmd, kInvBufferLen, static_cast<u32>(typesLen));
    Query q(cmd);
    DrvCode rc = q.add(kTablesSelect);
    if (rc != kOk) return rc;
    if (catalog != nullptr && schema != nullptr && table != nullptr) {
        const bool noCatalog = isEmpty(catalog, catalogLen);
        const bool noSchema = isEmpty(schema, schemaLen);
        const bool noTable = isEmpty(table, tableLen);
        if (isAll(catalog, catalogLen) && noSchema && noTable) {
            rc = q.add(" where");
            if (rc == kOk) rc = q.add(" 1 != 1");
            return rc != kOk ? rc : finalSelect(cmd, q.buf);
        }
        if (isAll(schema, schemaLen) && noCatalog && noTable) {
            rc = q.restart(kAllSchemas);
            return rc != kOk ? rc : finalSelect(cmd, q.buf);
        }
        if (types != nullptr && isAll(types, typesLen) && noCatalog && noSchema && noTable) {
            rc = q.restart(kAllTypes);
            return rc != kOk ? rc : finalSelect(cmd, q.buf);
        }
    }
    if (cmd->metadataId == 1) {
        rc = metadataCondition(q, catalog, catalogLen, schema, schemaLen, table, tableLen);
    } else {
        rc = utStrSrh(cmd, catalog, catalogLen, schema, schemaLen, table, tableLen, q.buf, &q.len,
                      kQueryBufSize, &q.where);
    }
    if (rc == kOk && types != nullptr) {
        rc = valueFilter(cmd, types, typesLen, kTableType, q.buf, &q.len, kQueryBufSize, &q.where);
    }
    if (rc == kOk) rc = q.add(" order by TABLE_TYPE,TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME");
    return rc != kOk ? rc : finalSelect(cmd, q.buf);
}

// ---------------------------------------------------------------------------
// SQLColumns.

DrvCode apiColumns(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                   const char* table, i16 tableLen, const char* column, i16 columnLen) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnColumns);
    if (rc != kOk) return rc;
    if (badLen(columnLen)) return API_ERR(cmd, kInvBufferLen, static_cast<u32>(columnLen));
    Query q(cmd);
    rc = q.add(kColumnsSelect1);
    if (rc == kOk) rc = q.add(kColumnsSelect2);
    if (rc == kOk) {
        rc = utStrSrh(cmd, catalog, catalogLen, schema, schemaLen, table, tableLen, q.buf, &q.len,
                      kQueryBufSize, &q.where);
    }
    if (rc == kOk && column != nullptr) {
        rc = valueFilter(cmd, column, columnLen, kColumnName, q.buf, &q.len, kQueryBufSize,
                         &q.where);
    }
    if (rc == kOk) rc = q.add(std::string(" into ") + kColumnsTable);
    if (rc != kOk) return rc;

    Internal in(cmd);
    rc = in.open();
    if (rc == kOk) rc = in.createTemp(kColumnsTable, format(kColumnsCreate, kColumnsTable));
    if (rc == kOk) rc = in.exec(q.buf, q.len);
    if (rc == kOk) rc = dateTimeCorrection(in, cmd, kColumnsTable);
    for (const char* update : kColumnsUpdates) {
        if (rc == kOk) rc = in.exec(format(update, kColumnsTable));
    }
    if (rc == kOk) rc = in.drop();
    if (rc != kOk) return rc;
    return finalSelect(cmd, format(kColumnsFinal, kColumnsTable).c_str());
}

// ---------------------------------------------------------------------------
// SQLGetTypeInfo.

namespace {

// The server-mode form: request 26 with the type at 38.
DrvCode typeInfoRequest(Cmd* cmd, i16 type) {
    RSQL req = NewRSQL(kReqTypeInfo);
    req.word38 = static_cast<u16>(type);
    req.id = static_cast<u32>(cmd->srvStmtId);
    const DrvCode rc = apiCatalogReply(cmd, req, {}, kFnExecDirect);
    if (rc == kOk) cmd->catalogResult = 1;
    return rc;
}

}  // namespace

DrvCode apiGetTypeInfo(Cmd* cmd, i16 type) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    Dcb* dcb = cmd->dcb;
    if (dcb->serverMode != 0) {
        if (type < -7 || type > 12 || type == 0) return API_ERR(cmd, kInvSqlType, type);
        DrvCode rc = CheckState(cmd, kFnGetTypeInfo);
        if (rc != kOk) return rc;
        cmd->err.deferred = 0;
        rc = catalogReset(cmd, -1);
        return rc != kOk ? rc : typeInfoRequest(cmd, type);
    }
    const bool odbc3 = dcb->env->odbcVersion == kOdbc3;
    if (odbc3 && type >= 9 && type <= 11) return API_ERR(cmd, kInvSqlType, type);
    if (odbc3 && type >= 91 && type <= 93) type = static_cast<i16>(type - 82);
    std::string select;
    if (type == kTypeAll) {
        select = format(dcb->internalTypes == 0 ? kTypeInfoPublic : kTypeInfoAll, kTypeInfoTable);
    } else if (type >= -7 && type <= 12) {
        select = format(kTypeInfoOne, static_cast<int>(type), kTypeInfoTable);
    } else {
        return API_ERR(cmd, kInvSqlType, type);
    }
    DrvCode rc = CheckState(cmd, kFnGetTypeInfo);
    if (rc != kOk) return rc;

    Internal in(cmd);
    rc = in.open();
    if (rc == kOk) rc = in.createTemp(kTypeInfoTable, format(kTypeInfoCreate, kTypeInfoTable));
    if (rc == kOk) rc = in.exec(select);
    if (rc == kOk) rc = in.exec(format(kTypeInfoSqlType, kTypeInfoTable));
    if (rc == kOk) rc = dateTimeCorrection(in, cmd, kTypeInfoTable);
    if (rc == kOk && (type == kTypeAll || type == kTypeFloat)) {
        rc = in.exec(
            format(kTypeInfoDouble, kTypeInfoTable, "DOUBLE PRECISION", 6, 15, 1, 0, 2, 0, 0, 6));
    }
    if (rc == kOk) rc = in.drop();
    if (rc != kOk) return rc;
    return finalSelect(cmd, format(kTypeInfoFinal, kTypeInfoTable).c_str());
}

}  // namespace qv
