// odbcgetdata.cpp - SQLGetData.
//
// The statement frame around apiGetData: the handle goes unchecked to the
// operation (which answers 5104 for a bad one: SQL_INVALID_HANDLE with nothing
// recorded); the code is mapped through the catalogue, recorded on the
// statement and its diagnostic counted.
#include <type_traits>

#include "apigetdata.h"
#include "odbcapi.h"

using namespace qv;

static_assert(std::is_same_v<SQLLEN, i64>, "the 64-bit ODBC lengths are the driver's i64");

extern "C" {

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER target, SQLLEN bufLen, SQLLEN* lenOut) noexcept {
    QV_GUARD_BEGIN
    auto* cmd = static_cast<Cmd*>(stmt);
    return stmtReturn(cmd, apiGetData(cmd, column, cType, target, bufLen, lenOut));
    QV_GUARD_END
}

}  // extern "C"
