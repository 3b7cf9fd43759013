// odbcconn.cpp - the entry points that connect and disconnect an application
// connection handle, each the connection frame around its operation.
#include "apiconn.h"
#include "odbcframe.h"

using namespace qv;

extern "C" {

SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* name, SQLSMALLINT nameLen, SQLCHAR* user,
                             SQLSMALLINT userLen, SQLCHAR* password,
                             SQLSMALLINT passwordLen) QV_ENTRY_NOEXCEPT {
    return connFrame(
        traced(SQL_API_SQLCONNECT, hdbc, name, nameLen, user, userLen, password, passwordLen), hdbc,
        [&](AppConn* ac) {
            return apiConnectHandle(ac, reinterpret_cast<const char*>(name), nameLen,
                                    reinterpret_cast<const char*>(user), userLen,
                                    reinterpret_cast<const char*>(password), passwordLen);
        });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) QV_ENTRY_NOEXCEPT {
    return connFrame(traced(SQL_API_SQLDISCONNECT, hdbc), hdbc,
                     [](AppConn* ac) { return apiDisconnectHandle(ac); });
}

}  // extern "C"
