// odbcgetdata.cpp - SQLGetData, the statement frame around apiGetData.
#include <type_traits>

#include "apigetdata.h"
#include "odbcframe.h"

using namespace qv;

// Reads one column's data into the caller's buffer; bufLen and the lenOut pointer go to apiGetData
// unconverted, so SQLLEN must be exactly i64 and not just as wide.
static_assert(std::is_same_v<SQLLEN, i64>, "the 64-bit ODBC lengths are the driver's i64");

extern "C" {

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER target, SQLLEN bufLen, SQLLEN* lenOut) QV_ENTRY_NOEXCEPT {
    return stmtFrame(
        traced(SQL_API_SQLGETDATA, stmt, column, cType, target, bufLen, lenOut), stmt,
        [&](Cmd* cmd) { return apiGetData(cmd, column, cType, target, bufLen, lenOut); });
}

}  // extern "C"
