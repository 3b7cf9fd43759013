// odbcfetch.cpp - entry points that fetch rows: SQLFetch, SQLFetchScroll and
// SQLExtendedFetch.
//
// Each is the statement frame around one operation: call it with the handle
// unchecked (the operation answers 5104 for a bad one, which becomes
// SQL_INVALID_HANDLE with nothing recorded), map its code through the
// catalogue, record it on the statement and count the diagnostic.
#include <type_traits>

#include "apifetch.h"
#include "odbcapi.h"

using namespace qv;

namespace {

static_assert(std::is_same_v<SQLLEN, i64> && std::is_same_v<SQLULEN, u64>,
              "the 64-bit ODBC offsets and row counts are the driver's i64 and u64");
static_assert(std::is_same_v<SQLUSMALLINT, u16>, "row statuses are the driver's u16");

// The statement frame's end: the return code of code, recorded on the
// statement with its diagnostic counted.
SQLRETURN onStmt(Cmd* cmd, DrvCode code) {
    if (code == kInvCmdHandle) return SQL_INVALID_HANDLE;
    SQLRETURN rc;
    getSQLrc(kKindStmt, cmd, code, &rc);
    if (code != 0) countDiag(kKindStmt, cmd);
    return rc;
}

Cmd* stmtOf(SQLHSTMT stmt) {
    return static_cast<Cmd*>(stmt);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) noexcept {
    QV_GUARD_BEGIN
    return onStmt(stmtOf(stmt), apiFetch(stmtOf(stmt)));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) noexcept {
    QV_GUARD_BEGIN
    return onStmt(stmtOf(stmt),
                  apiFetchScroll(stmtOf(stmt), static_cast<u16>(orientation), offset));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* rowCount, SQLUSMALLINT* rowStatus) noexcept {
    QV_GUARD_BEGIN
    return onStmt(stmtOf(stmt),
                  apiExtendedFetch(stmtOf(stmt), orientation, offset, rowCount, rowStatus));
    QV_GUARD_END
}

}  // extern "C"
