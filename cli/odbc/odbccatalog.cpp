// odbccatalog.cpp - the catalog entry points SQLTables, SQLColumns,
// SQLGetTypeInfo, SQLStatistics and SQLSpecialColumns, each the statement
// frame around its operation.
#include "apicatalog.h"
#include "odbcframe.h"

using namespace qv;

namespace {

// Turns ODBC calls for catalog data into calls of the driver's operations: each entry point hands
// its raw arguments to the trace record, and stmtFrame supplies the Cmd on which the operation
// then runs. Names pass through this cast, which changes only the pointer type: nothing is copied,
// measured or terminated, and a null stays null. Each length must therefore travel beside its own
// pointer.
const char* textOf(const SQLCHAR* text) {
    return reinterpret_cast<const char*>(text);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLen,
                            SQLCHAR* schema, SQLSMALLINT schemaLen, SQLCHAR* table,
                            SQLSMALLINT tableLen, SQLCHAR* types,
                            SQLSMALLINT typesLen) QV_ENTRY_NOEXCEPT {
    // The lambda captures the parameters by reference, so it is valid only until this call returns
    // and must not be kept for later.
    return stmtFrame(traced(SQL_API_SQLTABLES, stmt, catalog, catalogLen, schema, schemaLen, table,
                            tableLen, types, typesLen),
                     stmt, [&](Cmd* cmd) {
                         // Lengths go on signed and unchecked because SQL_NTS (-3) is a legal
                         // value meaning a terminated string. Null and empty names must also stay
                         // distinct: ODBC reads catalog "%" with empty schema and table names as a
                         // request for the list of catalogs.
                         return apiTables(cmd, textOf(catalog), catalogLen, textOf(schema),
                                          schemaLen, textOf(table), tableLen, textOf(types),
                                          typesLen);
                     });
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLen,
                             SQLCHAR* schema, SQLSMALLINT schemaLen, SQLCHAR* table,
                             SQLSMALLINT tableLen, SQLCHAR* column,
                             SQLSMALLINT columnLen) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLCOLUMNS, stmt, catalog, catalogLen, schema, schemaLen, table,
                            tableLen, column, columnLen),
                     stmt, [&](Cmd* cmd) {
                         // The last pair is a column name here but a table type list in SQLTables.
                         // The parameter types are identical, so the compiler would not notice a
                         // mix-up.
                         return apiColumns(cmd, textOf(catalog), catalogLen, textOf(schema),
                                           schemaLen, textOf(table), tableLen, textOf(column),
                                           columnLen);
                     });
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) QV_ENTRY_NOEXCEPT {
    // The type stays signed, since ODBC has negative type codes, such as SQL_BIGINT (-5);
    // SQL_ALL_TYPES (0) asks for every type.
    return stmtFrame(traced(SQL_API_SQLGETTYPEINFO, stmt, type), stmt,
                     [&](Cmd* cmd) { return apiGetTypeInfo(cmd, type); });
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLen,
                                SQLCHAR* schema, SQLSMALLINT schemaLen, SQLCHAR* table,
                                SQLSMALLINT tableLen, SQLUSMALLINT unique,
                                SQLUSMALLINT accuracy) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLSTATISTICS, stmt, catalog, catalogLen, schema, schemaLen,
                            table, tableLen, unique, accuracy),
                     stmt, [&](Cmd* cmd) {
                         // Both trailing options are 16-bit integers, so swapping them would still
                         // compile: SQL_INDEX_ALL and SQL_ENSURE are both 1. Neither is
                         // range-checked here.
                         return apiStatistics(cmd, textOf(catalog), catalogLen, textOf(schema),
                                              schemaLen, textOf(table), tableLen, unique, accuracy);
                     });
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT idType, SQLCHAR* catalog,
                                    SQLSMALLINT catalogLen, SQLCHAR* schema, SQLSMALLINT schemaLen,
                                    SQLCHAR* table, SQLSMALLINT tableLen, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLSPECIALCOLUMNS, stmt, idType, catalog, catalogLen, schema,
                            schemaLen, table, tableLen, scope, nullable),
                     stmt, [&](Cmd* cmd) {
                         // The identifier type precedes the names, while scope and nullable follow
                         // them, in the order of the ODBC signature.
                         return apiSpecialColumns(cmd, idType, textOf(catalog), catalogLen,
                                                  textOf(schema), schemaLen, textOf(table),
                                                  tableLen, scope, nullable);
                     });
}

}  // extern "C"
