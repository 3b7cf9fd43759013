// odbcdesc.cpp - the descriptor field entry points SQLGetDescField and
// SQLSetDescField, each the descriptor frame around its operation.
#include "apidescfield.h"
#include "odbcframe.h"

using namespace qv;

namespace {

// Answers the two descriptor field calls by passing the caller's field number straight to
// apiGetDescField or apiSetDescField, with no translation between the ODBC numbers and the
// driver's. The compile-time checks here allow that: each kDesc constant they name must equal its
// SQL_DESC counterpart, so a mismatch stops the build instead of reaching the wrong field. At run
// time descFrame checks and locks the handle, then calls the lambda with the Desc behind it.
static_assert(kDescConciseType == SQL_DESC_CONCISE_TYPE &&
              kDescDisplaySize == SQL_DESC_DISPLAY_SIZE && kDescUnsigned == SQL_DESC_UNSIGNED &&
              kDescFixedPrecScale == SQL_DESC_FIXED_PREC_SCALE &&
              kDescUpdatable == SQL_DESC_UPDATABLE &&
              kDescAutoUnique == SQL_DESC_AUTO_UNIQUE_VALUE &&
              kDescCaseSensitive == SQL_DESC_CASE_SENSITIVE &&
              kDescSearchable == SQL_DESC_SEARCHABLE && kDescTypeName == SQL_DESC_TYPE_NAME &&
              kDescTableName == SQL_DESC_TABLE_NAME && kDescSchemaName == SQL_DESC_SCHEMA_NAME &&
              kDescCatalogName == SQL_DESC_CATALOG_NAME && kDescLabel == SQL_DESC_LABEL);
static_assert(kDescArraySize == SQL_DESC_ARRAY_SIZE &&
              kDescArrayStatusPtr == SQL_DESC_ARRAY_STATUS_PTR &&
              kDescBaseColumnName == SQL_DESC_BASE_COLUMN_NAME &&
              kDescBaseTableName == SQL_DESC_BASE_TABLE_NAME &&
              kDescBindOffsetPtr == SQL_DESC_BIND_OFFSET_PTR &&
              kDescBindType == SQL_DESC_BIND_TYPE &&
              kDescIntervalPrecision == SQL_DESC_DATETIME_INTERVAL_PRECISION &&
              kDescLiteralPrefix == SQL_DESC_LITERAL_PREFIX &&
              kDescLiteralSuffix == SQL_DESC_LITERAL_SUFFIX &&
              kDescLocalTypeName == SQL_DESC_LOCAL_TYPE_NAME &&
              kDescNumPrecRadix == SQL_DESC_NUM_PREC_RADIX &&
              kDescParameterType == SQL_DESC_PARAMETER_TYPE &&
              kDescRowsProcessedPtr == SQL_DESC_ROWS_PROCESSED_PTR);
// A kDesc constant added for callers to pass as a field number needs its own comparison here,
// since nothing in these entry points would notice a difference at run time.
static_assert(kDescCount == SQL_DESC_COUNT && kDescType == SQL_DESC_TYPE &&
              kDescLength == SQL_DESC_LENGTH && kDescOctetLengthPtr == SQL_DESC_OCTET_LENGTH_PTR &&
              kDescPrecision == SQL_DESC_PRECISION && kDescScale == SQL_DESC_SCALE &&
              kDescIntervalCode == SQL_DESC_DATETIME_INTERVAL_CODE &&
              kDescNullable == SQL_DESC_NULLABLE && kDescIndicatorPtr == SQL_DESC_INDICATOR_PTR &&
              kDescDataPtr == SQL_DESC_DATA_PTR && kDescName == SQL_DESC_NAME &&
              kDescUnnamed == SQL_DESC_UNNAMED && kDescOctetLength == SQL_DESC_OCTET_LENGTH &&
              kDescAllocType == SQL_DESC_ALLOC_TYPE);

}  // namespace

extern "C" {

// value, bufLen and lenOut reach the operation just as the caller gave them, null included; this
// layer tests none of them.
SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER bufLen,
                                  SQLINTEGER* lenOut) QV_ENTRY_NOEXCEPT {
    return descFrame(
        traced(SQL_API_SQLGETDESCFIELD, desc, record, field, value, bufLen, lenOut), desc,
        [&](Desc* d) { return apiGetDescField(d, record, field, value, bufLen, lenOut); });
}

SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER length) QV_ENTRY_NOEXCEPT {
    return descFrame(
        traced(SQL_API_SQLSETDESCFIELD, desc, record, field, value, length), desc, [&](Desc* d) {
            // ODBC carries integers and addresses in the same pointer argument, so the cast hands
            // the bits on as an integer and leaves their reading to the operation, which gets the
            // field number with them: a SQLPOINTER made from 5 arrives as 5, a buffer's address as
            // that address.
            return apiSetDescField(d, record, field, reinterpret_cast<intptr_t>(value), length);
        });
}

}  // extern "C"
