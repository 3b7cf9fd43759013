// odbcfetch.cpp - entry points that fetch rows: SQLFetch, SQLFetchScroll and
// SQLExtendedFetch, each the statement frame around its operation.
#include <type_traits>

#include "apifetch.h"
#include "odbcframe.h"

using namespace qv;

namespace {

// Moves the cursor and fetches rows on the Cmd that stmtFrame hands over after its check and lock.
// Offsets, row counts and row statuses cross to the driver without conversion, rowCount and
// rowStatus as pointers to the caller's memory, so the types must be identical and not merely of
// equal size.
static_assert(std::is_same_v<SQLLEN, i64> && std::is_same_v<SQLULEN, u64>,
              "the 64-bit ODBC offsets and row counts are the driver's i64 and u64");
static_assert(std::is_same_v<SQLUSMALLINT, u16>, "row statuses are the driver's u16");

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLFETCH, stmt), stmt, [](Cmd* cmd) { return apiFetch(cmd); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation,
                                 SQLLEN offset) QV_ENTRY_NOEXCEPT {
    // ODBC declares this orientation signed but SQLExtendedFetch's unsigned; the cast brings it to
    // the same u16 form. A negative value wraps, -1 to 65535, and is left for the operation to
    // judge.
    return stmtFrame(
        traced(SQL_API_SQLFETCHSCROLL, stmt, orientation, offset), stmt,
        [&](Cmd* cmd) { return apiFetchScroll(cmd, static_cast<u16>(orientation), offset); });
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* rowCount, SQLUSMALLINT* rowStatus) QV_ENTRY_NOEXCEPT {
    return stmtFrame(
        traced(SQL_API_SQLEXTENDEDFETCH, stmt, orientation, offset, rowCount, rowStatus), stmt,
        [&](Cmd* cmd) { return apiExtendedFetch(cmd, orientation, offset, rowCount, rowStatus); });
}

}  // extern "C"
