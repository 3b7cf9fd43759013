// odbcparam.cpp - entry points that bind statement parameters:
// SQLBindParameter and its ODBC 1 form SQLSetParam (an input parameter
// without buffer length), each the statement frame around apiSetParam.
#include <type_traits>

#include "apiparam.h"
#include "odbcframe.h"

using namespace qv;

namespace {

static_assert(std::is_same_v<SQLLEN, i64> && std::is_same_v<SQLULEN, u64>,
              "the 64-bit ODBC column size, buffer length and indicator are the driver's");

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                                   SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                   SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufLen,
                                   SQLLEN* ind) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLBINDPARAMETER, stmt, number, ioType, cType, sqlType,
                            columnSize, digits, value, bufLen, ind),
                     stmt, [&](Cmd* cmd) {
                         return apiSetParam(cmd, number, cType, sqlType, columnSize, digits, value,
                                            ind, ioType, bufLen);
                     });
}

SQLRETURN SQL_API SQLSetParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType,
                              SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits,
                              SQLPOINTER value, SQLLEN* ind) QV_ENTRY_NOEXCEPT {
    return stmtFrame(
        traced(SQL_API_SQLSETPARAM, stmt, number, cType, sqlType, columnSize, digits, value, ind),
        stmt, [&](Cmd* cmd) {
            return apiSetParam(cmd, number, cType, sqlType, columnSize, digits, value, ind,
                               SQL_PARAM_INPUT, 0);
        });
}

}  // extern "C"
