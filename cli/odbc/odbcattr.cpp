// odbcattr.cpp - the environment and connection attribute entry points, and
// the ODBC 2 connection option forms.
//
// Each is the frame of its handle kind around one operation on the block
// behind the application handle.  The ODBC 2 option forms refuse the ODBC 3
// attributes themselves and read text options with the buffer size that ODBC
// guarantees for them.
#include "apiattr.h"
#include "apierr.h"
#include "attrtbl.h"
#include "odbcframe.h"

using namespace qv;

namespace {

constexpr const char* kOrigin = "cli/odbc/odbcattr";

static_assert(kEnvOdbcVersion == SQL_ATTR_ODBC_VERSION &&
              kEnvConnPooling == SQL_ATTR_CONNECTION_POOLING && kEnvCpMatch == SQL_ATTR_CP_MATCH &&
              kEnvOutputNts == SQL_ATTR_OUTPUT_NTS && kOdbcV2 == SQL_OV_ODBC2 &&
              kOdbcV3 == SQL_OV_ODBC3 && kOdbcV380 == SQL_OV_ODBC3_80);
static_assert(kAttrQueryTimeout == SQL_QUERY_TIMEOUT && kAttrMaxRows == SQL_MAX_ROWS &&
              kAttrAsyncEnable == SQL_ATTR_ASYNC_ENABLE &&
              kAttrAccessMode == SQL_ATTR_ACCESS_MODE && kAttrAutocommit == SQL_ATTR_AUTOCOMMIT &&
              kAttrLoginTimeout == SQL_ATTR_LOGIN_TIMEOUT && kAttrTrace == SQL_ATTR_TRACE &&
              kAttrTraceFile == SQL_ATTR_TRACEFILE && kAttrTranslateLib == SQL_ATTR_TRANSLATE_LIB &&
              kAttrTranslateOption == SQL_ATTR_TRANSLATE_OPTION &&
              kAttrTxnIsolation == SQL_ATTR_TXN_ISOLATION &&
              kAttrCurrentCatalog == SQL_ATTR_CURRENT_CATALOG &&
              kAttrOdbcCursors == SQL_ATTR_ODBC_CURSORS && kAttrQuietMode == SQL_ATTR_QUIET_MODE &&
              kAttrPacketSize == SQL_ATTR_PACKET_SIZE &&
              kAttrConnectionTimeout == SQL_ATTR_CONNECTION_TIMEOUT &&
              kAttrAutoIpd == SQL_ATTR_AUTO_IPD && kAttrMetadataId == SQL_ATTR_METADATA_ID);

// The ODBC 3 attributes that the ODBC 2 option calls do not take: 5312 on
// the DCB (live: the frame checked it) with the option as detail.  0 for
// every other option.
DrvCode refuseOdbc3Option(Dcb* dcb, SQLUSMALLINT option) {
    switch (option) {
        case SQL_ATTR_ASYNC_ENABLE:
        case SQL_ATTR_CONNECTION_TIMEOUT:
        case SQL_ATTR_AUTO_IPD:
        case SQL_ATTR_METADATA_ID:
            ClearErrInfo(dcb);
            return API_ERR(dcb, kOptionOutOfRange, option);
        default:
            return kOk;
    }
}

DrvCode setConnectOption(Dcb* dcb, SQLUSMALLINT option, SQLULEN value) {
    if (const DrvCode rc = refuseOdbc3Option(dcb, option); rc != kOk) return rc;
    return apiSetConnectAttr(dcb, option, reinterpret_cast<void*>(value), SQL_NTS);
}

// A text option is read into the caller's buffer bounded by the size that
// ODBC 2 guarantees it (SQL_MAX_OPTION_STRING_LENGTH bytes); every other
// option is written whole.
DrvCode getConnectOption(Dcb* dcb, SQLUSMALLINT option, SQLPOINTER value) {
    if (const DrvCode rc = refuseOdbc3Option(dcb, option); rc != kOk) return rc;
    const AttrInfo* info = attrInfo(AttrScope::conn, option);
    const bool text = info != nullptr && info->kind == AttrKind::text;
    return apiGetConnectAttr(dcb, option, value, text ? SQL_MAX_OPTION_STRING_LENGTH : 0, nullptr);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value,
                                SQLINTEGER length) QV_ENTRY_NOEXCEPT {
    return envFrame(traced(SQL_API_SQLSETENVATTR, env, attr, value, length), env,
                    [&](AppEnv* ae) { return apiSetEnvAttr(ae->env, attr, value); });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen,
                                SQLINTEGER* lenOut) QV_ENTRY_NOEXCEPT {
    return envFrame(
        traced(SQL_API_SQLGETENVATTR, env, attr, value, bufLen, lenOut), env,
        [&](AppEnv* ae) { return apiGetEnvAttr(ae->env, attr, value, bufLen, lenOut); });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC conn, SQLINTEGER attr, SQLPOINTER value,
                                    SQLINTEGER length) QV_ENTRY_NOEXCEPT {
    return connFrame(traced(SQL_API_SQLSETCONNECTATTR, conn, attr, value, length), conn,
                     [&](AppConn* ac) { return apiSetConnectAttr(ac->dcb, attr, value, length); });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC conn, SQLINTEGER attr, SQLPOINTER value,
                                    SQLINTEGER bufLen, SQLINTEGER* lenOut) QV_ENTRY_NOEXCEPT {
    return connFrame(
        traced(SQL_API_SQLGETCONNECTATTR, conn, attr, value, bufLen, lenOut), conn,
        [&](AppConn* ac) { return apiGetConnectAttr(ac->dcb, attr, value, bufLen, lenOut); });
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC conn, SQLUSMALLINT option,
                                      SQLULEN value) QV_ENTRY_NOEXCEPT {
    return connFrame(traced(SQL_API_SQLSETCONNECTOPTION, conn, option, value), conn,
                     [&](AppConn* ac) { return setConnectOption(ac->dcb, option, value); });
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC conn, SQLUSMALLINT option,
                                      SQLPOINTER value) QV_ENTRY_NOEXCEPT {
    return connFrame(traced(SQL_API_SQLGETCONNECTOPTION, conn, option, value), conn,
                     [&](AppConn* ac) { return getConnectOption(ac->dcb, option, value); });
}

}  // extern "C"
