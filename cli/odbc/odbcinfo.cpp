// odbcinfo.cpp - the driver information entry points SQLGetInfo and
// SQLGetFunctions, each the connection frame around its operation on the DCB.
#include "apiinfo.h"
#include "odbcframe.h"

using namespace qv;

namespace {

static_assert(kApiAllFunctions == SQL_API_ALL_FUNCTIONS &&
              kApiOdbc3AllFunctions == SQL_API_ODBC3_ALL_FUNCTIONS &&
              kOdbc3FunctionsWords == SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLGetInfo(SQLHDBC conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen,
                             SQLSMALLINT* lenOut) QV_ENTRY_NOEXCEPT {
    return connFrame(traced(SQL_API_SQLGETINFO, conn, type, value, bufLen, lenOut), conn,
                     [&](AppConn* ac) { return apiGetInfo(ac->dcb, type, value, bufLen, lenOut); });
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC conn, SQLUSMALLINT id,
                                  SQLUSMALLINT* out) QV_ENTRY_NOEXCEPT {
    return connFrame(traced(SQL_API_SQLGETFUNCTIONS, conn, id, out), conn,
                     [&](AppConn* ac) { return apiGetFunctions(ac->dcb, id, out); });
}

}  // extern "C"
