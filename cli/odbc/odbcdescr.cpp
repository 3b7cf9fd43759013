// odbcdescr.cpp - entry points that describe results and parameters, bind
// columns, cancel and close statements: SQLNumResultCols, SQLDescribeCol,
// SQLColAttribute, SQLColAttributes, SQLNumParams, SQLDescribeParam,
// SQLBindCol, SQLCancel, SQLCloseCursor, SQLMoreResults and
// SQLSetScrollOptions.
//
// Each is the statement frame around one operation.  The ODBC 2 forms that
// do more keep that work in a named helper beside the frame.
#include <type_traits>

#include "apialloc.h"
#include "apierr.h"
#include "apiresult.h"
#include "apistattr.h"
#include "odbcframe.h"

using namespace qv;

namespace {

constexpr const char* kOrigin = "cli/odbc/odbcdescr";

static_assert(std::is_same_v<SQLLEN, i64> && std::is_same_v<SQLULEN, u64>,
              "the 64-bit ODBC lengths are the driver's i64 and u64");

// SQLColAttributes past its money attribute: a column outside the
// description is a bound-column error, and the date-time types come in their
// ODBC 2 codes.
DrvCode colAttributes(Cmd* cmd, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER buf,
                      SQLSMALLINT bufLen, SQLSMALLINT* strLen, SQLLEN* number) {
    DrvCode code = apiColAttribute(cmd, column, attribute, buf, bufLen, strLen, number);
    if (code == kInvDescIndex) code = API_ERR(cmd, kColOutOfRange, attribute);
    if (attribute == SQL_COLUMN_TYPE && number != nullptr && *number >= SQL_TYPE_DATE &&
        *number <= SQL_TYPE_TIMESTAMP) {
        *number += SQL_DATE - SQL_TYPE_DATE;
    }
    return code;
}

// SQLColAttributes' money attribute: 0 for every column of any statement,
// answered before the frame with the handle unchecked and nothing recorded.
SQLRETURN columnMoney(SQLLEN* number) {
    if (number != nullptr) *number = 0;
    return SQL_SUCCESS;
}

// SQLMoreResults: the cursor is closed, and a statement has one result at
// most, so a close that did not fail answers no more results.
DrvCode moreResults(Cmd* cmd) {
    const DrvCode code = apiFreeCmd(cmd, kFreeClose);
    return code >= kOk && !isError(code) ? kNoMoreRec : code;
}

// SQLSetScrollOptions: the ODBC 2 scroll options for an environment of ODBC
// version 2 (or none), else their ODBC 3 statement attributes.
DrvCode setScrollOptions(Cmd* cmd, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
    const Env* env = cmd->dcb->env;
    const bool odbc2 = env == nullptr || env->odbcVersion == SQL_OV_ODBC2;
    return odbc2 ? apiSetScrollOptions(cmd, concurrency, keyset, rowset)
                 : apiSetScrollAttrs(cmd, concurrency, keyset, rowset);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLNUMRESULTCOLS, stmt, count), stmt,
                     [&](Cmd* cmd) { return apiDescColNum(cmd, count); });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT bufLen, SQLSMALLINT* nameLen, SQLSMALLINT* sqlType,
                                 SQLULEN* columnSize, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLDESCRIBECOL, stmt, column, name, bufLen, nameLen, sqlType,
                            columnSize, digits, nullable),
                     stmt, [&](Cmd* cmd) {
                         return apiDescCol(cmd, column, reinterpret_cast<char*>(name), bufLen,
                                           nameLen, sqlType, columnSize, digits, nullable);
                     });
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER buf, SQLSMALLINT bufLen, SQLSMALLINT* strLen,
                                  SQLLEN* number) QV_ENTRY_NOEXCEPT {
    return stmtFrame(
        traced(SQL_API_SQLCOLATTRIBUTE, stmt, column, field, buf, bufLen, strLen, number), stmt,
        [&](Cmd* cmd) { return apiColAttribute(cmd, column, field, buf, bufLen, strLen, number); });
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                                   SQLPOINTER buf, SQLSMALLINT bufLen, SQLSMALLINT* strLen,
                                   SQLLEN* number) QV_ENTRY_NOEXCEPT {
    const auto trace =
        traced(SQL_API_SQLCOLATTRIBUTES, stmt, column, attribute, buf, bufLen, strLen, number);
    if (attribute == SQL_COLUMN_MONEY) {
        return guardFrame(trace, kNoHandle, nullptr, [&] { return columnMoney(number); });
    }
    return stmtFrame(trace, stmt, [&](Cmd* cmd) {
        return colAttributes(cmd, column, attribute, buf, bufLen, strLen, number);
    });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLNUMPARAMS, stmt, count), stmt,
                     [&](Cmd* cmd) { return apiDescParamNum(cmd, count); });
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT param, SQLSMALLINT* sqlType,
                                   SQLULEN* size, SQLSMALLINT* digits,
                                   SQLSMALLINT* nullable) QV_ENTRY_NOEXCEPT {
    return stmtFrame(
        traced(SQL_API_SQLDESCRIBEPARAM, stmt, param, sqlType, size, digits, nullable), stmt,
        [&](Cmd* cmd) { return apiDescParam(cmd, param, sqlType, size, digits, nullable); });
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER value, SQLLEN bufLen, SQLLEN* ind) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLBINDCOL, stmt, column, cType, value, bufLen, ind), stmt,
                     [&](Cmd* cmd) { return apiBindCol(cmd, column, cType, value, bufLen, ind); });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLCANCEL, stmt), stmt,
                     [](Cmd* cmd) { return apiCancel(cmd); });
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLCLOSECURSOR, stmt), stmt,
                     [](Cmd* cmd) { return apiCloseCursor(cmd); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLMORERESULTS, stmt), stmt,
                     [](Cmd* cmd) { return moreResults(cmd); });
}

SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT stmt, SQLUSMALLINT concurrency, SQLLEN keyset,
                                      SQLUSMALLINT rowset) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLSETSCROLLOPTIONS, stmt, concurrency, keyset, rowset), stmt,
                     [&](Cmd* cmd) { return setScrollOptions(cmd, concurrency, keyset, rowset); });
}

}  // extern "C"
