// odbcstattr.cpp - the statement attribute entry points SQLSetStmtAttr and
// SQLGetStmtAttr, and the ODBC 2 option forms SQLSetStmtOption and
// SQLGetStmtOption.
//
// Each is the statement frame around one operation.  Attribute ids pass as
// 16-bit numbers.  The ODBC 2 forms map option 1113 to 15, refuse the ODBC 3
// attributes themselves, and read variable answers with the buffer size that
// ODBC 2 guarantees for option strings.
#include "apierr.h"
#include "apistattr.h"
#include "attrtbl.h"
#include "odbcframe.h"

using namespace qv;

namespace {

constexpr const char* kOrigin = "cli/odbc/odbcstattr";

constexpr SQLUSMALLINT kAutoIpdOption = 1113;  // the ODBC 2 name of attribute 15

static_assert(kStmtQueryTimeout == SQL_QUERY_TIMEOUT && kStmtMaxRows == SQL_MAX_ROWS &&
              kStmtNoscan == SQL_NOSCAN && kStmtMaxLength == SQL_MAX_LENGTH &&
              kStmtAsyncEnable == SQL_ASYNC_ENABLE && kStmtBindType == SQL_BIND_TYPE &&
              kStmtCursorType == SQL_CURSOR_TYPE && kStmtConcurrency == SQL_CONCURRENCY &&
              kStmtKeysetSize == SQL_KEYSET_SIZE && kStmtRowsetSize == SQL_ROWSET_SIZE &&
              kStmtSimulateCursor == SQL_SIMULATE_CURSOR &&
              kStmtRetrieveData == SQL_RETRIEVE_DATA && kStmtUseBookmarks == SQL_USE_BOOKMARKS &&
              kStmtGetBookmark == SQL_GET_BOOKMARK && kStmtRowNumber == SQL_ROW_NUMBER);
static_assert(kStmtEnableAutoIpd == SQL_ATTR_ENABLE_AUTO_IPD &&
              kStmtFetchBookmarkPtr == SQL_ATTR_FETCH_BOOKMARK_PTR &&
              kStmtParamBindOffset == SQL_ATTR_PARAM_BIND_OFFSET_PTR &&
              kStmtParamBindType == SQL_ATTR_PARAM_BIND_TYPE &&
              kStmtParamOperationPtr == SQL_ATTR_PARAM_OPERATION_PTR &&
              kStmtParamStatusPtr == SQL_ATTR_PARAM_STATUS_PTR &&
              kStmtParamsProcessedPtr == SQL_ATTR_PARAMS_PROCESSED_PTR &&
              kStmtParamsetSize == SQL_ATTR_PARAMSET_SIZE &&
              kStmtRowBindOffset == SQL_ATTR_ROW_BIND_OFFSET_PTR &&
              kStmtRowOperationPtr == SQL_ATTR_ROW_OPERATION_PTR &&
              kStmtRowStatusPtr == SQL_ATTR_ROW_STATUS_PTR &&
              kStmtRowsFetchedPtr == SQL_ATTR_ROWS_FETCHED_PTR &&
              kStmtRowArraySize == SQL_ATTR_ROW_ARRAY_SIZE);
static_assert(kStmtAppRowDesc == SQL_ATTR_APP_ROW_DESC &&
              kStmtAppParamDesc == SQL_ATTR_APP_PARAM_DESC &&
              kStmtImpRowDesc == SQL_ATTR_IMP_ROW_DESC &&
              kStmtImpParamDesc == SQL_ATTR_IMP_PARAM_DESC &&
              kStmtMetadataId == SQL_ATTR_METADATA_ID &&
              kStmtCursorSensitivity == static_cast<u16>(SQL_ATTR_CURSOR_SENSITIVITY) &&
              kStmtCursorScrollable == static_cast<u16>(SQL_ATTR_CURSOR_SCROLLABLE));

// The attribute an ODBC 2 option stands for (1113 for 15), or 0 with 5312
// recorded on the statement (live: the frame checked it; option as detail)
// for the ODBC 3 attributes and 15 itself; *attr receives the attribute
// either way.
DrvCode optionAttr(Cmd* cmd, SQLUSMALLINT option, u16* attr) {
    *attr = option == kAutoIpdOption ? u16{kStmtEnableAutoIpd} : option;
    bool refused = option == kStmtEnableAutoIpd;
    switch (*attr) {
        case kStmtFetchBookmarkPtr:
        case kStmtParamBindOffset:
        case kStmtCursorSensitivity:
        case kStmtCursorScrollable:
            refused = true;
            break;
        default:
            refused = refused || (*attr >= kStmtParamStatusPtr && *attr <= kStmtRowArraySize) ||
                      (*attr >= kStmtAppRowDesc && *attr <= kStmtMetadataId);
            break;
    }
    if (!refused) return kOk;
    ClearErrInfo(cmd);
    return API_ERR(cmd, kOptionOutOfRange, *attr);
}

DrvCode setStmtOption(Cmd* cmd, SQLUSMALLINT option, SQLULEN value) {
    u16 attr = 0;
    if (const DrvCode rc = optionAttr(cmd, option, &attr); rc != kOk) return rc;
    return apiSetStmtAttr(cmd, attr, reinterpret_cast<void*>(value),
                          attr == kStmtExtName ? SQL_NTS : 0);
}

// Variable answers (texts and the server's byte answers) are bounded by the
// option-string size, or by the block's own size; integers are written whole.
DrvCode getStmtOption(Cmd* cmd, SQLUSMALLINT option, SQLPOINTER value) {
    u16 attr = 0;
    if (const DrvCode rc = optionAttr(cmd, option, &attr); rc != kOk) return rc;
    const AttrInfo* info = attrInfo(AttrScope::stmt, attr);
    i32 bufLen = 0;
    if (info != nullptr && info->kind == AttrKind::text) bufLen = SQL_MAX_OPTION_STRING_LENGTH;
    if (info != nullptr && info->kind == AttrKind::block) bufLen = info->size;
    return apiGetStmtAttr(cmd, attr, value, bufLen, nullptr);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                 SQLINTEGER length) QV_ENTRY_NOEXCEPT {
    return stmtFrame(
        traced(SQL_API_SQLSETSTMTATTR, stmt, attr, value, length), stmt,
        [&](Cmd* cmd) { return apiSetStmtAttr(cmd, static_cast<u16>(attr), value, length); });
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value,
                                 SQLINTEGER bufLen, SQLINTEGER* lenOut) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLGETSTMTATTR, stmt, attr, value, bufLen, lenOut), stmt,
                     [&](Cmd* cmd) {
                         return apiGetStmtAttr(cmd, static_cast<u16>(attr), value, bufLen, lenOut);
                     });
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option,
                                   SQLULEN value) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLSETSTMTOPTION, stmt, option, value), stmt,
                     [&](Cmd* cmd) { return setStmtOption(cmd, option, value); });
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option,
                                   SQLPOINTER value) QV_ENTRY_NOEXCEPT {
    return stmtFrame(traced(SQL_API_SQLGETSTMTOPTION, stmt, option, value), stmt,
                     [&](Cmd* cmd) { return getStmtOption(cmd, option, value); });
}

}  // extern "C"
