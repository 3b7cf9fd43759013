// Descriptor fields through the exported entry points of the built library:
// the access rules of every field for each kind of descriptor, the frame over
// a descriptor handle (invalid handles, return codes, what it records),
// SQLGetFunctions claiming both entry points, the bind type's width through
// the statement attributes, and explicit descriptors filled before use and
// then taken as ARD and APD.  The statement's server side is a socketpair
// whose replies are queued before each call.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apidescrec.h"
#include "apihandle.h"
#include "netrec.h"
#include "odbcapi.h"
#include "support/entry.h"

using namespace qv;

namespace {

struct EntryDesc : qvtest::EntryPeer {
    void SetUp() override { open(SQL_OV_ODBC3); }

    // The statement's descriptor of a statement attribute (10010..10013).
    SQLHDESC stmtDesc(SQLINTEGER attr) const {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(stmt, attr, &d, 0, nullptr), SQL_SUCCESS);
        return d;
    }
    static Desc* block(SQLHDESC d) { return static_cast<Desc*>(d); }
    static SQLPOINTER arg(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }
};

// Who may read and write each field: one character per kind (APD, ARD,
// IPD, IRD, explicit not yet taken): r read, w write, b both, - neither.
TEST_F(EntryDesc, AccessRulesOfEachKind) {
    struct Row {
        SQLSMALLINT field;
        const char* access;
    };
    const Row rows[] = {
        {SQL_DESC_ALLOC_TYPE, "rrrrr"},
        {SQL_DESC_COUNT, "bbbrb"},
        {SQL_DESC_TYPE, "bbbrb"},
        {SQL_DESC_LENGTH, "bbbrb"},
        {SQL_DESC_OCTET_LENGTH_PTR, "bb--b"},
        {SQL_DESC_PRECISION, "bbbrb"},
        {SQL_DESC_SCALE, "bbbrb"},
        {SQL_DESC_DATETIME_INTERVAL_CODE, "bbbrb"},
        {SQL_DESC_NULLABLE, "--rr-"},
        {SQL_DESC_INDICATOR_PTR, "bb--b"},
        {SQL_DESC_DATA_PTR, "bbw-b"},
        {SQL_DESC_NAME, "--br-"},
        {SQL_DESC_UNNAMED, "--br-"},
        {SQL_DESC_OCTET_LENGTH, "bbbrb"},
        {SQL_DESC_SEARCHABLE, "---r-"},
        {SQL_DESC_TYPE_NAME, "--rr-"},
        {SQL_DESC_TABLE_NAME, "---r-"},
        {SQL_DESC_SCHEMA_NAME, "---r-"},
        {SQL_DESC_CATALOG_NAME, "---r-"},
        {SQL_DESC_LABEL, "---r-"},
        {19, "bb--b"},
        {SQL_DESC_ARRAY_SIZE, "bb--b"},
        {SQL_DESC_ARRAY_STATUS_PTR, "bbbbb"},
        {SQL_DESC_BASE_COLUMN_NAME, "---r-"},
        {SQL_DESC_BASE_TABLE_NAME, "---r-"},
        {SQL_DESC_BIND_OFFSET_PTR, "bb--b"},
        {SQL_DESC_BIND_TYPE, "bb--b"},
        {SQL_DESC_DATETIME_INTERVAL_PRECISION, "bbbrb"},
        {SQL_DESC_LITERAL_PREFIX, "---r-"},
        {SQL_DESC_LITERAL_SUFFIX, "---r-"},
        {SQL_DESC_LOCAL_TYPE_NAME, "--rr-"},
        {SQL_DESC_CONCISE_TYPE, "bbbrb"},
        {30, "bbbrb"},
        {SQL_DESC_DISPLAY_SIZE, "---r-"},
        {31, "---r-"},
        {SQL_DESC_NUM_PREC_RADIX, "bbbrb"},
        {SQL_DESC_PARAMETER_TYPE, "--b--"},
        {SQL_DESC_ROWS_PROCESSED_PTR, "--bb-"},
        {SQL_DESC_UNSIGNED, "--rr-"},
        {35, "--rr-"},
        {SQL_DESC_FIXED_PREC_SCALE, "--rr-"},
        {36, "--rr-"},
        {SQL_DESC_UPDATABLE, "---r-"},
        {37, "---r-"},
        {SQL_DESC_AUTO_UNIQUE_VALUE, "---r-"},
        {38, "---r-"},
        {SQL_DESC_CASE_SENSITIVE, "--rr-"},
        {39, "--rr-"},
        {7, "....."},  // no row: 5312
        {1014, "....."},
        {1098, "....."},
    };
    SQLHDESC explicitDesc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &explicitDesc), SQL_SUCCESS);
    const SQLHDESC kinds[] = {stmtDesc(SQL_ATTR_APP_PARAM_DESC), stmtDesc(SQL_ATTR_APP_ROW_DESC),
                              stmtDesc(SQL_ATTR_IMP_PARAM_DESC), stmtDesc(SQL_ATTR_IMP_ROW_DESC),
                              explicitDesc};
    static char text[] = "N";  // a value every write can take without harm
    // Reads first: every COUNT is 0, so a readable record field answers
    // SQL_NO_DATA for record 1 and a header field succeeds.
    for (const Row& row : rows) {
        for (int k = 0; k < 5; k++) {
            SCOPED_TRACE(testing::Message() << "field " << row.field << " kind " << k);
            const char a = row.access[k];
            char buf[64];
            SQLINTEGER len = 0;
            const SQLRETURN rc = SQLGetDescField(kinds[k], 1, row.field, buf, sizeof buf, &len);
            const u16 code = block(kinds[k])->err.code;
            if (a == '.') {
                EXPECT_EQ(code, 5312);
            } else if (a == 'r' || a == 'b') {
                EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA) << rc << " code " << code;
            } else {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(code, 5369);
            }
        }
    }
    for (const Row& row : rows) {
        for (int k = 0; k < 5; k++) {
            SCOPED_TRACE(testing::Message() << "field " << row.field << " kind " << k);
            const char a = row.access[k];
            SQLSetDescField(kinds[k], 1, row.field, text, SQL_NTS);
            const u16 code = block(kinds[k])->err.code;
            if (k == 3 && a != 'b') {
                EXPECT_EQ(code, 5367);  // an IRD
            } else if (a == '.') {
                EXPECT_EQ(code, 5312);
            } else if (a == 'w' || a == 'b') {
                EXPECT_NE(code, 5369);
            } else {
                EXPECT_EQ(code, 5369);
            }
        }
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
}

TEST_F(EntryDesc, FrameOverADescriptorHandle) {
    SQLHDESC ipd = stmtDesc(SQL_ATTR_IMP_PARAM_DESC);
    Desc* d = block(ipd);
    auto expectRecorded = [d](u16 code, i32 count) {
        EXPECT_EQ(d->err.code, code);
        EXPECT_EQ(d->diag->count, count);
        EXPECT_EQ(d->diag->cursor, code != 0 ? 1 : 0);
    };
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, arg(reinterpret_cast<intptr_t>("PARAMETER")),
                              SQL_NTS),
              SQL_SUCCESS);
    expectRecorded(0, 0);
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, buf, 5, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "PARA");
    EXPECT_EQ(len, 5);
    expectRecorded(64, 1);
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[128];
    SQLSMALLINT msgLen = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DESC, ipd, 1, state, &native, msg, sizeof msg, &msgLen),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "01004");
    // A zero-length buffer gets nothing.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, buf, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(buf[0], '#');
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLGetDescField(ipd, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    expectRecorded(0, 0);
    EXPECT_EQ(SQLGetDescField(ipd, 2, SQL_DESC_NAME, buf, sizeof buf, &len), SQL_NO_DATA);
    expectRecorded(62, 1);
    EXPECT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_INDICATOR_PTR, buf, sizeof buf, &len), SQL_ERROR);
    expectRecorded(5369, 1);
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_PARAMETER_TYPE, arg(3), 0), SQL_ERROR);
    expectRecorded(5329, 1);

    // Invalid handles answer SQL_INVALID_HANDLE and touch nothing.
    int foreign[64] = {};
    for (SQLHDESC bad : {static_cast<SQLHDESC>(nullptr), static_cast<SQLHDESC>(foreign),
                         static_cast<SQLHDESC>(stmt), static_cast<SQLHDESC>(dbc)}) {
        EXPECT_EQ(SQLGetDescField(bad, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLSetDescField(bad, 0, SQL_DESC_COUNT, arg(1), 0), SQL_INVALID_HANDLE);
    }
    for (int x : foreign) EXPECT_EQ(x, 0);
    SQLHDESC freed = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &freed), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, freed), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(freed, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(EntryDesc, GetFunctionsClaimsBothEntryPoints) {
    for (SQLUSMALLINT id : {SQL_API_SQLGETDESCFIELD, SQL_API_SQLSETDESCFIELD}) {
        SQLUSMALLINT exists = SQL_FALSE;
        EXPECT_EQ(SQLGetFunctions(dbc, id, &exists), SQL_SUCCESS);
        EXPECT_EQ(exists, SQL_TRUE) << id;
    }
}

// The bind types are SQLULEN statement attributes over a 32-bit descriptor
// field: what fits 32 bits goes there and back, a larger value is refused.
TEST_F(EntryDesc, BindTypesAreThirtyTwoBits) {
    for (SQLINTEGER attr : {SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_PARAM_BIND_TYPE}) {
        SCOPED_TRACE(attr);
        const SQLULEN big = 0xFFFFFFF0u;
        EXPECT_EQ(SQLSetStmtAttr(stmt, attr, reinterpret_cast<SQLPOINTER>(big), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(stmt, attr, reinterpret_cast<SQLPOINTER>(SQLULEN{1} << 32), 0),
                  SQL_ERROR);
        EXPECT_EQ(static_cast<Cmd*>(stmt)->err.code, 5308);
        SQLULEN got = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt, attr, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, big);
        const SQLHDESC d = stmtDesc(attr == SQL_ATTR_ROW_BIND_TYPE ? SQL_ATTR_APP_ROW_DESC
                                                                   : SQL_ATTR_APP_PARAM_DESC);
        u64 cell = ~u64{0};
        SQLINTEGER len = 0;
        EXPECT_EQ(SQLGetDescField(d, 0, SQL_DESC_BIND_TYPE, &cell, 0, &len), SQL_SUCCESS);
        EXPECT_EQ(len, 4);
        EXPECT_EQ(cell, 0xFFFFFFFF00000000u | big);  // four bytes written
    }
}

// Explicit descriptors filled through SQLSetDescField before any statement
// uses them, then taken as the statement's ARD and APD.
TEST_F(EntryDesc, ExplicitDescriptorsFilledBeforeUse) {
    SQLHDESC rows = nullptr, params = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &rows), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &params), SQL_SUCCESS);
    SQLINTEGER v = 0;
    SQLLEN ind = 0, len = 0;
    char name[21] = {};
    ASSERT_EQ(SQLSetDescField(rows, 1, SQL_DESC_CONCISE_TYPE, arg(SQL_C_LONG), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(rows, 1, SQL_DESC_INDICATOR_PTR, &ind, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(rows, 1, SQL_DESC_DATA_PTR, &v, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(rows, 3, SQL_DESC_CONCISE_TYPE, arg(SQL_C_CHAR), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(rows, 3, SQL_DESC_OCTET_LENGTH, arg(sizeof name), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(rows, 3, SQL_DESC_OCTET_LENGTH_PTR, &len, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(rows, 3, SQL_DESC_DATA_PTR, name, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(params, 1, SQL_DESC_CONCISE_TYPE, arg(SQL_C_LONG), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(params, 1, SQL_DESC_DATA_PTR, &v, 0), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLGetDescField(rows, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 3);

    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, rows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, params, 0), SQL_SUCCESS);
    EXPECT_EQ(stmtDesc(SQL_ATTR_APP_ROW_DESC), rows);
    EXPECT_EQ(stmtDesc(SQL_ATTR_APP_PARAM_DESC), params);
    EXPECT_EQ(block(rows)->kind, kDescArd);
    EXPECT_EQ(block(params)->kind, kDescApd);
    // The rows are bound as SQLBindCol would have bound them, with the
    // per-row arrays that fetching needs.
    const BindRec* r1 = bindRecAt(block(rows), 1);
    EXPECT_EQ(r1->bound, 1);
    EXPECT_EQ(r1->value, &v);
    EXPECT_EQ(r1->indicator, &ind);
    EXPECT_NE(r1->rowValues, nullptr);
    const BindRec* r3 = bindRecAt(block(rows), 3);
    EXPECT_EQ(r3->value, name);
    EXPECT_EQ(r3->lengthPtr, &len);
    EXPECT_EQ(r3->c.octetLength, static_cast<i64>(sizeof name));
    EXPECT_EQ(bindRecAt(block(params), 1)->value, &v);
    SQLPOINTER got = nullptr;
    EXPECT_EQ(
        SQLGetDescField(stmtDesc(SQL_ATTR_APP_ROW_DESC), 3, SQL_DESC_DATA_PTR, &got, 0, nullptr),
        SQL_SUCCESS);
    EXPECT_EQ(got, name);

    // The roles stay apart: a descriptor taken as an APD is no ARD.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, params, 0), SQL_ERROR);
    EXPECT_EQ(static_cast<Cmd*>(stmt)->err.code, 5308);
    EXPECT_EQ(stmtDesc(SQL_ATTR_APP_ROW_DESC), rows);
    // Unbinding through the descriptor while the statement uses it.
    ASSERT_EQ(SQLSetDescField(rows, 3, SQL_DESC_DATA_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(rows, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);

    reply(0);  // the free-statement request
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, rows), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, params), SQL_SUCCESS);
}

}  // namespace
