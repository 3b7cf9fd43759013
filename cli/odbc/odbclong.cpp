// odbclong.cpp - entry points of data at execution: SQLParamData, which
// names the parameter wanted next or runs the execution, and SQLPutData,
// which delivers a value in pieces; each the statement frame around its
// operation.
#include <type_traits>

#include "apilong.h"
#include "odbcframe.h"

using namespace qv;

namespace {

static_assert(std::is_same_v<SQLLEN, i64>, "the 64-bit ODBC put length is the driver's");

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* value) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLPARAMDATA, stmt, value), stmt,
                     [&](Cmd* cmd) { return apiParamData(cmd, value); });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN len) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLPUTDATA, stmt, data, len), stmt,
                     [&](Cmd* cmd) { return apiPutData(cmd, data, len); });
}

}  // extern "C"
