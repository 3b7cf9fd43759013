// odbcinfo.cpp - the driver information entry points SQLGetInfo and
// SQLGetFunctions, in the connection frame: check the application handle,
// answer through its DCB (an invalid DCB gives SQL_INVALID_HANDLE with nothing
// recorded), map the code, keep it as the handle's last code and count the
// diagnostic.
#include "apiinfo.h"
#include "odbcapi.h"

using namespace qv;

namespace {

static_assert(kApiAllFunctions == SQL_API_ALL_FUNCTIONS &&
              kApiOdbc3AllFunctions == SQL_API_ODBC3_ALL_FUNCTIONS &&
              kOdbc3FunctionsWords == SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLGetInfo(SQLHDBC conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen,
                             SQLSMALLINT* lenOut) noexcept {
    QV_GUARD_BEGIN
    auto* ac = static_cast<AppConn*>(conn);
    if (!isAppConn(ac)) return SQL_INVALID_HANDLE;
    return connReturn(ac, apiGetInfo(ac->dcb, type, value, bufLen, lenOut));
    QV_GUARD_END
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC conn, SQLUSMALLINT id, SQLUSMALLINT* out) noexcept {
    QV_GUARD_BEGIN
    auto* ac = static_cast<AppConn*>(conn);
    if (!isAppConn(ac)) return SQL_INVALID_HANDLE;
    return connReturn(ac, apiGetFunctions(ac->dcb, id, out));
    QV_GUARD_END
}

}  // extern "C"
