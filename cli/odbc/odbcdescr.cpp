// odbcdescr.cpp - entry points that describe results and parameters, bind
// columns, cancel and close statements: SQLNumResultCols, SQLDescribeCol,
// SQLColAttribute, SQLColAttributes, SQLNumParams, SQLDescribeParam,
// SQLBindCol, SQLCancel, SQLCloseCursor, SQLMoreResults and
// SQLSetScrollOptions.
//
// Each is the statement frame around one operation: call it with the handle
// unchecked (the operation answers 5104 for a bad one, which becomes
// SQL_INVALID_HANDLE with nothing recorded), map its code through the
// catalogue, record it on the statement and count the diagnostic.  The ODBC 2
// forms that do more keep that work in a named helper beside the frame.
#include <type_traits>

#include "apialloc.h"
#include "apierr.h"
#include "apiresult.h"
#include "apistattr.h"
#include "odbcapi.h"

using namespace qv;

namespace {

constexpr const char* kOrigin = "cli/odbc/odbcdescr";

constexpr SQLUSMALLINT kColumnMoney = 9;  // SQL_COLUMN_MONEY
constexpr SQLUSMALLINT kColumnType = 2;   // SQL_COLUMN_TYPE

static_assert(std::is_same_v<SQLLEN, i64> && std::is_same_v<SQLULEN, u64>,
              "the 64-bit ODBC lengths are the driver's i64 and u64");

Cmd* stmtOf(SQLHSTMT stmt) {
    return static_cast<Cmd*>(stmt);
}

// SQLColAttributes past its money attribute: a column outside the
// description is a bound-column error, and the date-time types come in their
// ODBC 2 codes.
DrvCode colAttributes(Cmd* cmd, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER buf,
                      SQLSMALLINT bufLen, SQLSMALLINT* strLen, SQLLEN* number) {
    DrvCode code = apiColAttribute(cmd, column, attribute, buf, bufLen, strLen, number);
    if (code == kInvDescIndex) code = API_ERR(cmd, kColOutOfRange, attribute);
    if (attribute == kColumnType && number != nullptr && *number >= 91 && *number <= 93) {
        *number -= 82;
    }
    return code;
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiDescColNum(stmtOf(stmt), count));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT bufLen, SQLSMALLINT* nameLen, SQLSMALLINT* sqlType,
                                 SQLULEN* columnSize, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) noexcept {
    QV_GUARD_BEGIN
    Cmd* cmd = stmtOf(stmt);
    return stmtReturn(cmd, apiDescCol(cmd, column, reinterpret_cast<char*>(name), bufLen, nameLen,
                                      sqlType, columnSize, digits, nullable));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER buf, SQLSMALLINT bufLen, SQLSMALLINT* strLen,
                                  SQLLEN* number) noexcept {
    QV_GUARD_BEGIN
    Cmd* cmd = stmtOf(stmt);
    return stmtReturn(cmd, apiColAttribute(cmd, column, field, buf, bufLen, strLen, number));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                                   SQLPOINTER buf, SQLSMALLINT bufLen, SQLSMALLINT* strLen,
                                   SQLLEN* number) noexcept {
    QV_GUARD_BEGIN
    if (attribute == kColumnMoney) {
        if (number != nullptr) *number = 0;
        return SQL_SUCCESS;
    }
    Cmd* cmd = stmtOf(stmt);
    return stmtReturn(cmd, colAttributes(cmd, column, attribute, buf, bufLen, strLen, number));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiDescParamNum(stmtOf(stmt), count));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT param, SQLSMALLINT* sqlType,
                                   SQLULEN* size, SQLSMALLINT* digits,
                                   SQLSMALLINT* nullable) noexcept {
    QV_GUARD_BEGIN
    Cmd* cmd = stmtOf(stmt);
    return stmtReturn(cmd, apiDescParam(cmd, param, sqlType, size, digits, nullable));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER value, SQLLEN bufLen, SQLLEN* ind) noexcept {
    QV_GUARD_BEGIN
    Cmd* cmd = stmtOf(stmt);
    return stmtReturn(cmd, apiBindCol(cmd, column, cType, value, bufLen, ind));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiCancel(stmtOf(stmt)));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) noexcept {
    QV_GUARD_BEGIN
    return stmtReturn(stmtOf(stmt), apiCloseCursor(stmtOf(stmt)));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) noexcept {
    QV_GUARD_BEGIN
    Cmd* cmd = stmtOf(stmt);
    DrvCode code = apiFreeCmd(cmd, kFreeClose);
    if (code >= 0 && !isError(code)) code = kNoMoreRec;  // a statement has one result at most
    return stmtReturn(cmd, code);
    QV_GUARD_END
}

SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT stmt, SQLUSMALLINT concurrency, SQLLEN keyset,
                                      SQLUSMALLINT rowset) noexcept {
    QV_GUARD_BEGIN
    Cmd* cmd = stmtOf(stmt);
    if (!isCmd(cmd)) return SQL_INVALID_HANDLE;
    const Env* env = cmd->dcb->env;
    const bool odbc2 = env == nullptr || env->odbcVersion == 2;
    return stmtReturn(cmd, odbc2 ? apiSetScrollOptions(cmd, concurrency, keyset, rowset)
                                 : apiSetScrollAttrs(cmd, concurrency, keyset, rowset));
    QV_GUARD_END
}

}  // extern "C"
