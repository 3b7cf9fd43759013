// odbcconn.cpp - the entry points that connect and disconnect an application
// connection handle.
#include "apiconn.h"
#include "odbcapi.h"

using namespace qv;

extern "C" {

SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* name, SQLSMALLINT nameLen, SQLCHAR* user,
                             SQLSMALLINT userLen, SQLCHAR* password,
                             SQLSMALLINT passwordLen) noexcept {
    QV_GUARD_BEGIN
    auto* ac = static_cast<AppConn*>(hdbc);
    if (!isAppConn(ac) || !isDcb(ac->dcb)) return SQL_INVALID_HANDLE;
    const DrvCode code = apiConnectHandle(ac, reinterpret_cast<const char*>(name), nameLen,
                                          reinterpret_cast<const char*>(user), userLen,
                                          reinterpret_cast<const char*>(password), passwordLen);
    return connReturn(ac, code);
    QV_GUARD_END
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) noexcept {
    QV_GUARD_BEGIN
    auto* ac = static_cast<AppConn*>(hdbc);
    if (!isAppConn(ac) || !isDcb(ac->dcb)) return SQL_INVALID_HANDLE;
    return connReturn(ac, apiDisconnectHandle(ac));
    QV_GUARD_END
}

}  // extern "C"
