// odbcexec.cpp - entry points that prepare and execute statements: SQLPrepare,
// SQLExecute, SQLExecDirect and SQLRowCount.
//
// Each is the statement frame around one operation: call it with the handle
// unchecked (the operation answers 5104 for a bad one, which becomes
// SQL_INVALID_HANDLE with nothing recorded), map its code through the
// catalogue, record it on the statement and count the diagnostic.
#include <type_traits>

#include "apiexec.h"
#include "odbcapi.h"

using namespace qv;

namespace {

static_assert(std::is_same_v<SQLLEN, i64>, "the 64-bit ODBC row count is the driver's i64");

Cmd* stmtOf(SQLHSTMT stmt) {
    return static_cast<Cmd*>(stmt);
}

const char* textOf(const SQLCHAR* text) {
    return reinterpret_cast<const char*>(text);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiPrepare(stmtOf(stmt), textOf(text), len));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiExecute(stmtOf(stmt)));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiExecDirect(stmtOf(stmt), textOf(text), len));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiRowCount(stmtOf(stmt), count));
    QV_GUARD_END
}

}  // extern "C"
