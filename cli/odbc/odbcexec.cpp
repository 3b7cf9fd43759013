// odbcexec.cpp - entry points that prepare and execute statements: SQLPrepare,
// SQLExecute, SQLExecDirect and SQLRowCount, each the statement frame around
// its operation.
#include <type_traits>

#include "apiexec.h"
#include "odbcframe.h"

using namespace qv;

namespace {

// Prepares and runs statement text and reports row counts, all on the Cmd that stmtFrame has
// checked and locked. The SQLRowCount pointer goes to apiRowCount without a cast, so SQLLEN must
// be the very type i64; equal size alone would not let the pointer convert.
static_assert(std::is_same_v<SQLLEN, i64>, "the 64-bit ODBC row count is the driver's i64");

// Changes only the pointer's type: no copy is made and null stays null, so the text remains the
// caller's buffer, and len, SQL_NTS included, is left for the operation to interpret.
const char* textOf(const SQLCHAR* text) {
    return reinterpret_cast<const char*>(text);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLPREPARE, stmt, text, len), stmt,
                     [&](Cmd* cmd) { return apiPrepare(cmd, textOf(text), len); });
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLEXECUTE, stmt), stmt,
                     [](Cmd* cmd) { return apiExecute(cmd); });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLEXECDIRECT, stmt, text, len), stmt,
                     [&](Cmd* cmd) { return apiExecDirect(cmd, textOf(text), len); });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLROWCOUNT, stmt, count), stmt,
                     [&](Cmd* cmd) { return apiRowCount(cmd, count); });
}

}  // extern "C"
