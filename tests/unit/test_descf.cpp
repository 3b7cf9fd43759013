// Descriptor fields: every concise C and SQL type set through the field
// setter and checked for consistency, record writes with their refusals (a
// refused value changes nothing), records whose chunk was never made, the
// data pointer of each kind, the COUNT going down and up, IPD names, and the
// widths and buffer rules of the answers.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "apialloc.h"
#include "apidescfield.h"
#include "apiresult.h"
#include "support/handles.h"

using namespace qv;

namespace {

constexpr i32 kNts = -3;  // SQL_NTS

intptr_t ptr(const void* p) {
    return reinterpret_cast<intptr_t>(p);
}

// A concise type set on a record: the code and, when it is accepted, the
// type fields it leaves.
struct TypeCase {
    i64 value;
    DrvCode code;
    i16 type = 0, intervalCode = 0;
    i32 radix = 0;
};

// A connection block that counts as connected, one statement on it and one
// explicit descriptor not yet taken.
struct DescFields : qvtest::StmtFixture {
    Desc* xd = nullptr;

    void SetUp() override {
        StmtFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(apiAllocDesc(dcb, &xd), 0);
    }
    void TearDown() override {
        if (cmd != nullptr) {
            cmd->ird->irdRecs = nullptr;
            cmd->ird->count = 0;
        }
        StmtFixture::TearDown();
    }

    static DrvCode set(Desc* d, i16 n, i16 field, intptr_t value, i32 len = 0) {
        return apiSetDescField(d, n, field, value, len);
    }
    static i64 num(Desc* d, i16 n, i16 field) {
        i64 v = -12345;
        EXPECT_EQ(getDescNumber(d, n, field, &v), 0) << "field " << field;
        return v;
    }
    // Sets record 1's concise type to base, then to c.value, and expects
    // c's code with the type fields it gives (base left in place by a
    // refusal).  Whether c.value was accepted.
    static bool setsType(Desc* d, i16 base, const TypeCase& c) {
        EXPECT_EQ(set(d, 1, SQL_DESC_CONCISE_TYPE, base), 0);
        EXPECT_EQ(set(d, 1, SQL_DESC_CONCISE_TYPE, static_cast<intptr_t>(c.value)), c.code);
        if (c.code != 0) {
            EXPECT_EQ(num(d, 1, SQL_DESC_CONCISE_TYPE), base);
            return false;
        }
        EXPECT_EQ(num(d, 1, SQL_DESC_CONCISE_TYPE), c.value);
        EXPECT_EQ(num(d, 1, SQL_DESC_TYPE), c.type);
        EXPECT_EQ(num(d, 1, SQL_DESC_DATETIME_INTERVAL_CODE), c.intervalCode);
        EXPECT_EQ(num(d, 1, SQL_DESC_NUM_PREC_RADIX), c.radix);
        return true;
    }
    // The descriptor of each kind: APD, ARD, IPD, IRD, explicit.
    Desc* ofKind(u16 kind) const {
        Desc* all[] = {cmd->apd, cmd->ard, cmd->ipd, cmd->ird, xd};
        return all[kind];
    }
};

// Every concise C type through a binding record: the code, the fields it
// leaves, and that the record then passes the consistency check that setting
// the data pointer runs.
TEST_F(DescFields, EveryConciseCType) {
    const TypeCase cases[] = {
        {SQL_C_CHAR, 0, SQL_C_CHAR, 0, 0},
        {SQL_C_NUMERIC, 0, SQL_C_NUMERIC, 0, 0},
        {SQL_C_LONG, 0, SQL_C_LONG, 0, 10},
        {SQL_C_SHORT, 0, SQL_C_SHORT, 0, 10},
        {SQL_C_FLOAT, 0, SQL_C_FLOAT, 0, 2},
        {SQL_C_DOUBLE, 0, SQL_C_DOUBLE, 0, 2},
        {SQL_C_TINYINT, 0, SQL_C_TINYINT, 0, 0},
        {SQL_C_BINARY, 0, SQL_C_BINARY, 0, 0},
        {SQL_C_BIT, 0, SQL_C_BIT, 0, 10},
        {SQL_C_SSHORT, 0, SQL_C_SSHORT, 0, 10},
        {SQL_C_SLONG, 0, SQL_C_SLONG, 0, 10},
        {SQL_C_USHORT, 0, SQL_C_USHORT, 0, 10},
        {SQL_C_ULONG, 0, SQL_C_ULONG, 0, 10},
        {SQL_C_DEFAULT, 0, SQL_C_DEFAULT, 0, 0},
        {SQL_C_TYPE_DATE, 0, SQL_DATETIME, SQL_CODE_DATE, 0},
        {SQL_C_TYPE_TIME, 0, SQL_DATETIME, SQL_CODE_TIME, 0},
        {SQL_C_TYPE_TIMESTAMP, 0, SQL_DATETIME, SQL_CODE_TIMESTAMP, 0},
        {SQL_C_STINYINT, 5330},
        {SQL_C_UTINYINT, 5330},
        {SQL_C_SBIGINT, 5330},
        {SQL_C_UBIGINT, 5330},
        {SQL_C_DATE, 5368},
        {SQL_C_TIME, 5368},
        {SQL_C_TIMESTAMP, 5368},
        {SQL_C_INTERVAL_YEAR, 5330},
        {SQL_DECIMAL, 5317},
        {SQL_C_WCHAR, 5317},
        {1234, 5317},
        {i64{1} << 20, 5317},
    };
    for (u16 kind : {kDescArd, kDescApd, kDescExplicit}) {
        Desc* d = ofKind(kind);
        for (const TypeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " type " << c.value);
            if (!setsType(d, SQL_C_CHAR, c)) continue;
            int buf = 0;
            EXPECT_EQ(set(d, 1, SQL_DESC_DATA_PTR, ptr(&buf)), 0);
            EXPECT_EQ(set(d, 1, SQL_DESC_DATA_PTR, 0), 0);
        }
    }
}

// Every concise SQL type through an IPD record, whose server data type code
// follows the concise type (a timestamp goes as a timestamp, not as the date
// that SQL_DATETIME's code 9 would stand for).
TEST_F(DescFields, EveryConciseSqlType) {
    const TypeCase cases[] = {
        {SQL_CHAR, 0, SQL_CHAR, 0, 0},
        {SQL_VARCHAR, 0, SQL_VARCHAR, 0, 0},
        {SQL_LONGVARCHAR, 0, SQL_LONGVARCHAR, 0, 0},
        {SQL_BINARY, 0, SQL_BINARY, 0, 0},
        {SQL_LONGVARBINARY, 0, SQL_LONGVARBINARY, 0, 0},
        {SQL_TINYINT, 0, SQL_TINYINT, 0, 0},
        {SQL_DECIMAL, 0, SQL_DECIMAL, 0, 10},
        {SQL_INTEGER, 0, SQL_INTEGER, 0, 10},
        {SQL_SMALLINT, 0, SQL_SMALLINT, 0, 10},
        {SQL_FLOAT, 0, SQL_FLOAT, 0, 2},
        {SQL_REAL, 0, SQL_REAL, 0, 2},
        {SQL_DOUBLE, 0, SQL_DOUBLE, 0, 2},
        {SQL_TYPE_DATE, 0, SQL_DATETIME, SQL_CODE_DATE, 0},
        {SQL_TYPE_TIME, 0, SQL_DATETIME, SQL_CODE_TIME, 0},
        {SQL_TYPE_TIMESTAMP, 0, SQL_DATETIME, SQL_CODE_TIMESTAMP, 0},
        {SQL_BIT, 5330},
        {SQL_BIGINT, 5330},
        {SQL_VARBINARY, 5330},
        {SQL_NUMERIC, 5330},
        {SQL_DATE, 5368},
        {SQL_INTERVAL_DAY, 5330},
        {SQL_C_DEFAULT, 5318},
        {1234, 5318},
        {-40000, 5318},
    };
    Desc* ipd = cmd->ipd;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.value);
        if (!setsType(ipd, SQL_CHAR, c)) continue;
        i16 code = -1;
        ASSERT_TRUE(sql2sdt(ipdRecAt(ipd, 1)->c.conciseType, &code));
        EXPECT_EQ(ipdRecAt(ipd, 1)->srvType, code);
        EXPECT_EQ(set(ipd, 1, SQL_DESC_DATA_PTR, 0), 0);  // consistent
    }
    ASSERT_EQ(set(ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP), 0);
    EXPECT_EQ(ipdRecAt(ipd, 1)->srvType, kSdtTimestamp);
    ASSERT_EQ(set(ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER), 0);
    ASSERT_EQ(set(ipd, 1, SQL_DESC_TYPE, SQL_DATETIME), 0);
    EXPECT_EQ(num(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(num(ipd, 1, SQL_DESC_PRECISION), 6);
    EXPECT_EQ(ipdRecAt(ipd, 1)->srvType, kSdtTimestamp);
}

TEST_F(DescFields, ConsistencyCheck) {
    struct Case {
        i16 concise, type, intervalCode;
        DrvCode code;
    };
    const Case cases[] = {
        {11, 9, 3, 0},     {9, 9, 1, 0},      {10, 9, 2, 0},    {11, 9, 1, 5368},
        {11, 11, 3, 5368}, {4, 4, 0, 0},      {4, 9, 0, 5368},  {4, 4, 1, 5368},
        {-7, -7, 0, 0},    {99, 99, 0, 0},    {-18, -18, 0, 0}, {-25, -25, 0, 5301},
        {0, 0, 0, 5301},   {-5, -5, 0, 5301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.concise);
        RecCommon r{};
        r.conciseType = c.concise;
        r.type = c.type;
        r.intervalCode = c.intervalCode;
        EXPECT_EQ(utChkType(r), c.code);
    }
    // An interval code written over a consistent record shows when the data
    // pointer is set.
    Desc* ard = cmd->ard;
    ASSERT_EQ(set(ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_LONG), 0);
    ASSERT_EQ(set(ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE), 0);
    int buf = 0;
    EXPECT_EQ(set(ard, 1, SQL_DESC_DATA_PTR, ptr(&buf)), 5368);
    EXPECT_EQ(ard->err.code, 5368);
    // SQL_DESC_TYPE 9 on an integer record makes a timestamp.
    ASSERT_EQ(set(ard, 2, SQL_DESC_CONCISE_TYPE, SQL_C_LONG), 0);
    ASSERT_EQ(set(ard, 2, SQL_DESC_TYPE, SQL_DATETIME), 0);
    EXPECT_EQ(num(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);
    EXPECT_EQ(num(ard, 2, SQL_DESC_PRECISION), 6);
    EXPECT_EQ(num(ard, 2, SQL_DESC_DATETIME_INTERVAL_PRECISION), 6);
    EXPECT_EQ(set(ard, 2, SQL_DESC_DATA_PTR, ptr(&buf)), 0);
    EXPECT_EQ(set(ard, 2, SQL_DESC_TYPE, SQL_INTERVAL), 5330);
    EXPECT_EQ(set(ard, 2, SQL_DESC_TYPE, SQL_C_TIMESTAMP), 5373);
    EXPECT_EQ(set(ard, 2, SQL_DESC_TYPE, SQL_C_INTERVAL_YEAR), 5373);
}

// Record writes by value: the code, and for a refusal that neither the
// record nor the COUNT changed.
TEST_F(DescFields, RecordWritesAndTheirRefusals) {
    struct Case {
        u16 kind;
        i16 type;  // concise type set on record 1 first
        i16 field;
        intptr_t value;
        DrvCode code;
    };
    const Case cases[] = {
        {kDescIpd, SQL_DECIMAL, SQL_DESC_PRECISION, 17, 0},
        {kDescIpd, SQL_DECIMAL, SQL_DESC_PRECISION, 18, 5319},
        {kDescIpd, SQL_DECIMAL, SQL_DESC_PRECISION, -1, 5319},
        {kDescIpd, SQL_LONGVARCHAR, SQL_DESC_PRECISION, -1, 0},
        {kDescIpd, SQL_LONGVARCHAR, SQL_DESC_PRECISION, -4, 0},
        {kDescIpd, SQL_LONGVARCHAR, SQL_DESC_PRECISION, -2, 5319},
        {kDescIpd, SQL_CHAR, SQL_DESC_PRECISION, 40000, 5319},
        {kDescIpd, SQL_DECIMAL, SQL_DESC_SCALE, -1, 5340},
        {kDescIpd, SQL_INTEGER, SQL_DESC_SCALE, -1, 0},
        {kDescIpd, SQL_INTEGER, SQL_DESC_SCALE, 40000, 5340},
        {kDescArd, SQL_C_LONG, SQL_DESC_NUM_PREC_RADIX, 2, 0},
        {kDescArd, SQL_C_LONG, SQL_DESC_NUM_PREC_RADIX, 3, 5366},
        {kDescArd, SQL_C_LONG, SQL_DESC_NUM_PREC_RADIX, -1, 5308},
        {kDescArd, SQL_C_LONG, SQL_DESC_DATETIME_INTERVAL_CODE, -1, 5308},
        {kDescArd, SQL_C_LONG, SQL_DESC_DATETIME_INTERVAL_PRECISION, -1, 5308},
        {kDescArd, SQL_C_LONG, SQL_DESC_DATETIME_INTERVAL_PRECISION, 1 << 16, 5308},
        {kDescArd, SQL_C_LONG, SQL_DESC_LENGTH, intptr_t{1} << 40, 0},
        {kDescApd, SQL_C_CHAR, SQL_DESC_OCTET_LENGTH, intptr_t{1} << 40, 0},
        {kDescIpd, SQL_CHAR, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT, 0},
        {kDescIpd, SQL_CHAR, SQL_DESC_PARAMETER_TYPE, 3, 5329},
        {kDescIpd, SQL_CHAR, SQL_DESC_UNNAMED, SQL_UNNAMED, 0},
        {kDescIpd, SQL_CHAR, SQL_DESC_UNNAMED, SQL_NAMED, 5366},
        {kDescArd, SQL_C_LONG, 19, 1, 5312},
        {kDescIpd, SQL_CHAR, 30, 1, 5312},
        {kDescIpd, SQL_CHAR, SQL_DESC_NAME, 0, 5366},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " field " << c.field << " value " << c.value);
        Desc* d = ofKind(c.kind);
        ASSERT_EQ(set(d, 2, SQL_DESC_CONCISE_TYPE, c.type), 0);
        const bool numeric = c.field != 19 && c.field != 30 && c.field != SQL_DESC_NAME;
        const i64 before = numeric ? num(d, 2, c.field) : 0;
        EXPECT_EQ(set(d, 2, c.field, c.value), c.code);
        EXPECT_EQ(d->err.code, c.code);
        if (numeric) {
            EXPECT_EQ(num(d, 2, c.field), c.code == 0 ? c.value : before);
        }
    }
    // A write above the COUNT raises it once the value is accepted.
    Desc* ipd = cmd->ipd;
    ASSERT_EQ(set(ipd, 0, SQL_DESC_COUNT, 0), 0);
    EXPECT_EQ(set(ipd, 4, SQL_DESC_PRECISION, -2), 5319);
    EXPECT_EQ(ipd->count, 0);
    EXPECT_EQ(set(ipd, 4, SQL_DESC_PRECISION, 5), 0);
    EXPECT_EQ(ipd->count, 4);
    EXPECT_EQ(num(ipd, 4, SQL_DESC_PRECISION), 5);
    EXPECT_EQ(set(cmd->ard, 0, SQL_DESC_PRECISION, 1), 5370);
    EXPECT_EQ(set(cmd->ard, 256, SQL_DESC_PRECISION, 1), 5370);
    EXPECT_EQ(set(cmd->ard, -1, SQL_DESC_PRECISION, 1), 5370);
    // The IRD is written only through its two pointer fields.
    EXPECT_EQ(set(cmd->ird, 0, SQL_DESC_ARRAY_SIZE, 2), 5367);
    EXPECT_EQ(set(cmd->ird, 0, 4711, 2), 5367);
    u64 rows = 0;
    EXPECT_EQ(set(cmd->ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, ptr(&rows)), 0);
    EXPECT_EQ(cmd->ird->rowsProcessed, &rows);
    EXPECT_EQ(set(cmd->ipd, 1, SQL_DESC_TYPE_NAME, 1), 5369);
    EXPECT_EQ(set(cmd->ard, 0, SQL_DESC_ALLOC_TYPE, 2), 5369);
}

// A binding operation made only the chunk of a high record: the lower
// records within the COUNT read as fresh records, and writing one makes its
// chunk without touching the high one.
TEST_F(DescFields, RecordsWhoseChunkWasNeverMade) {
    i32 v = 0;
    ASSERT_EQ(apiBindCol(cmd, 40, SQL_C_LONG, &v, 0, nullptr), 0);
    Desc* ard = cmd->ard;
    ASSERT_EQ(ard->count, 40);
    ASSERT_EQ(ard->chunks[0], nullptr);
    EXPECT_EQ(num(ard, 5, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT);
    EXPECT_EQ(num(ard, 5, SQL_DESC_DATA_PTR), 0);
    EXPECT_EQ(ard->chunks[0], nullptr);  // reading makes nothing
    i64 ind = 0;
    EXPECT_EQ(set(ard, 5, SQL_DESC_INDICATOR_PTR, ptr(&ind)), 0);
    ASSERT_NE(ard->chunks[0], nullptr);
    EXPECT_EQ(bindRecAt(ard, 5)->indicator, &ind);
    EXPECT_NE(bindRecAt(ard, 5)->rowValues, nullptr);  // the new chunk's per-row arrays
    EXPECT_EQ(bindRecAt(ard, 40)->value, &v);
    EXPECT_EQ(ard->count, 40);
    // The same for an IPD whose COUNT was raised without its chunks (as a
    // damaged or partial description could leave it).
    Desc* ipd = cmd->ipd;
    ipd->count = 3;
    EXPECT_EQ(num(ipd, 2, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_INPUT);
    EXPECT_EQ(set(ipd, 2, SQL_DESC_DATA_PTR, 0), 0);  // checks a fresh record
    EXPECT_EQ(ipd->ipdChunks[0], nullptr);
    EXPECT_EQ(set(ipd, 2, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), 0);
    ASSERT_NE(ipd->ipdChunks[0], nullptr);
    EXPECT_EQ(ipdRecAt(ipd, 2)->paramType, SQL_PARAM_OUTPUT);
    EXPECT_EQ(ipdRecAt(ipd, 1)->paramType, SQL_PARAM_INPUT);
}

// SQL_DESC_DATA_PTR by kind: an ARD or a not yet taken explicit descriptor
// binds and unbinds, an APD stores, an IPD stores nothing.
TEST_F(DescFields, DataPointerOfEachKind) {
    int a = 0, b = 0;
    for (u16 kind : {kDescArd, kDescExplicit}) {
        SCOPED_TRACE(kind);
        Desc* d = ofKind(kind);
        ASSERT_EQ(set(d, 1, SQL_DESC_DATA_PTR, ptr(&a)), 0);
        ASSERT_EQ(set(d, 3, SQL_DESC_DATA_PTR, ptr(&b)), 0);
        EXPECT_EQ(d->count, 3);
        EXPECT_EQ(bindRecAt(d, 3)->bound, 1);
        EXPECT_EQ(bindRecAt(d, 3)->value, &b);
        EXPECT_EQ(num(d, 3, SQL_DESC_DATA_PTR), ptr(&b));
        ASSERT_EQ(set(d, 3, SQL_DESC_DATA_PTR, 0), 0);
        EXPECT_EQ(d->count, 1);  // the highest bound record below
        EXPECT_EQ(bindRecAt(d, 3)->bound, 0);
        ASSERT_EQ(set(d, 1, SQL_DESC_DATA_PTR, 0), 0);
        EXPECT_EQ(d->count, 0);
        EXPECT_NE(bindRecAt(d, 1)->rowValues, nullptr);  // fetching's arrays stay
    }
    Desc* apd = cmd->apd;
    ASSERT_EQ(set(apd, 2, SQL_DESC_DATA_PTR, ptr(&a)), 0);
    EXPECT_EQ(apd->count, 2);
    EXPECT_EQ(bindRecAt(apd, 2)->value, &a);
    EXPECT_EQ(bindRecAt(apd, 2)->bound, 0);  // the direction is the parameter binding's
    Desc* ipd = cmd->ipd;
    ASSERT_EQ(set(ipd, 2, SQL_DESC_DATA_PTR, ptr(&a)), 0);
    EXPECT_EQ(ipd->count, 0);
    i64 v = 0;
    EXPECT_EQ(getDescNumber(ipd, 2, SQL_DESC_DATA_PTR, &v), 5369);  // write-only
}

// The COUNT going down clears the records above it whatever their state,
// keeping the per-row arrays of every kind that has them; going up again
// gives fresh records.
TEST_F(DescFields, CountDownAndUp) {
    Desc* apd = cmd->apd;
    ASSERT_EQ(set(apd, 0, SQL_DESC_COUNT, 5), 0);
    for (int n = 1; n <= 5; n++) {
        BindRec* r = bindRecAt(apd, n);
        r->bound = static_cast<u16>(n % 4);  // not bound, input, output, both
        r->c.octetLength = 10;
    }
    ASSERT_EQ(set(apd, 0, SQL_DESC_COUNT, 2), 0);
    for (int n = 3; n <= 5; n++) EXPECT_EQ(bindRecAt(apd, n)->bound, 0) << n;
    EXPECT_EQ(bindRecAt(apd, 3)->c.octetLength, 0);
    EXPECT_EQ(bindRecAt(apd, 4)->c.conciseType, SQL_C_DEFAULT);
    EXPECT_EQ(bindRecAt(apd, 2)->bound, 2);

    int a = 0;
    for (u16 kind : {kDescArd, kDescExplicit}) {
        SCOPED_TRACE(kind);
        Desc* d = ofKind(kind);
        ASSERT_EQ(set(d, 2, SQL_DESC_DATA_PTR, ptr(&a)), 0);
        BindRec* r = bindRecAt(d, 2);
        uintptr_t* rows = r->rowValues;
        ASSERT_NE(rows, nullptr);
        rows[0] = 77;
        ASSERT_EQ(set(d, 0, SQL_DESC_COUNT, 1), 0);
        EXPECT_EQ(r->bound, 0);
        EXPECT_EQ(r->value, nullptr);
        EXPECT_EQ(r->rowValues, rows);
        EXPECT_EQ(r->rowCap, 1);
        EXPECT_EQ(rows[0], 0u);
    }

    Desc* ipd = cmd->ipd;
    ASSERT_EQ(set(ipd, 2, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), 0);
    ASSERT_EQ(set(ipd, 2, SQL_DESC_CONCISE_TYPE, SQL_INTEGER), 0);
    ASSERT_EQ(set(ipd, 0, SQL_DESC_COUNT, 1), 0);
    ASSERT_EQ(set(ipd, 0, SQL_DESC_COUNT, 2), 0);
    EXPECT_EQ(num(ipd, 2, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_INPUT);
    EXPECT_EQ(num(ipd, 2, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT);
    EXPECT_EQ(set(ipd, 2, SQL_DESC_DATA_PTR, 0), 0);  // a cleared record is consistent
}

TEST_F(DescFields, IpdNames) {
    Desc* ipd = cmd->ipd;
    struct Case {
        const char* name;
        i32 length;
        DrvCode code;
        std::string stored;
    };
    const Case cases[] = {
        {"P1", kNts, 0, "P1"},
        {"EIGHTEEN_CHARS_ABC", kNts, 0, "EIGHTEEN_CHARS_ABC"},
        {"NINETEEN_CHARS_ABCD", kNts, kDataTruncated, "NINETEEN_CHARS_ABC"},
        {"A_NAME_OF_THIRTY_CHARACTERS_X", 29, kDataTruncated, "A_NAME_OF_THIRTY_C"},
        {"PARTLY", 4, 0, "PART"},
        {"X", -1, 5327, "PART"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(ipd, 1, SQL_DESC_NAME, ptr(c.name), c.length), c.code);
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        i32 len = -1;
        ASSERT_EQ(apiGetDescField(ipd, 1, SQL_DESC_NAME, buf, sizeof buf, &len), 0);
        EXPECT_EQ(std::string(buf), c.stored);
        EXPECT_EQ(len, static_cast<i32>(c.stored.size()));
    }
    // Eighteen characters are stored without terminator.
    ASSERT_EQ(set(ipd, 1, SQL_DESC_NAME, ptr("EIGHTEEN_CHARS_ABC"), kNts), 0);
    EXPECT_EQ(std::memcmp(ipdRecAt(ipd, 1)->name, "EIGHTEEN_CHARS_ABC", 18), 0);
}

// Numbers are written in the widths of the 64-bit ABI whatever the buffer
// length; texts are bounded by it.
TEST_F(DescFields, WidthsAndBuffers) {
    IrdRec rec{};
    rec.c.conciseType = rec.c.type = SQL_CHAR;
    rec.c.length = 30;
    rec.c.octetLength = 30;
    rec.flags = 3;
    std::memcpy(rec.colName, "COLUMN_NAME       ", 18);
    std::memcpy(rec.tableName, "T1                ", 18);
    cmd->ird->irdRecs = &rec;
    cmd->ird->count = 1;
    int dummy = 0;
    ASSERT_EQ(set(cmd->ard, 1, SQL_DESC_DATA_PTR, ptr(&dummy)), 0);
    ASSERT_EQ(set(cmd->ard, 0, SQL_DESC_BIND_TYPE, 24), 0);
    struct Case {
        u16 kind;
        i16 n, field;
        i32 width;
    };
    const Case cases[] = {
        {kDescArd, 0, SQL_DESC_COUNT, 2},
        {kDescArd, 0, SQL_DESC_ALLOC_TYPE, 2},
        {kDescArd, 0, SQL_DESC_ARRAY_SIZE, 8},
        {kDescArd, 0, SQL_DESC_BIND_TYPE, 4},
        {kDescArd, 0, SQL_DESC_BIND_OFFSET_PTR, 8},
        {kDescArd, 0, SQL_DESC_ARRAY_STATUS_PTR, 8},
        {kDescIrd, 0, SQL_DESC_ROWS_PROCESSED_PTR, 8},
        {kDescArd, 1, SQL_DESC_CONCISE_TYPE, 2},
        {kDescArd, 1, SQL_DESC_TYPE, 2},
        {kDescArd, 1, SQL_DESC_LENGTH, 8},
        {kDescArd, 1, SQL_DESC_OCTET_LENGTH, 8},
        {kDescArd, 1, SQL_DESC_PRECISION, 2},
        {kDescArd, 1, SQL_DESC_SCALE, 2},
        {kDescArd, 1, SQL_DESC_DATETIME_INTERVAL_CODE, 2},
        {kDescArd, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION, 4},
        {kDescArd, 1, SQL_DESC_NUM_PREC_RADIX, 4},
        {kDescArd, 1, SQL_DESC_DATA_PTR, 8},
        {kDescArd, 1, SQL_DESC_INDICATOR_PTR, 8},
        {kDescArd, 1, SQL_DESC_OCTET_LENGTH_PTR, 8},
        {kDescIrd, 1, SQL_DESC_DISPLAY_SIZE, 8},
        {kDescIrd, 1, SQL_DESC_NULLABLE, 2},
        {kDescIrd, 1, SQL_DESC_AUTO_UNIQUE_VALUE, 4},
        {kDescIrd, 1, SQL_DESC_CASE_SENSITIVE, 4},
        {kDescIrd, 1, SQL_DESC_SEARCHABLE, 2},
        {kDescIrd, 1, SQL_DESC_UNSIGNED, 2},
        {kDescIrd, 1, SQL_DESC_FIXED_PREC_SCALE, 2},
        {kDescIrd, 1, SQL_DESC_UPDATABLE, 2},
        {kDescIrd, 1, SQL_DESC_UNNAMED, 2},
        {kDescIpd, 0, SQL_DESC_COUNT, 2},
    };
    ASSERT_EQ(set(cmd->ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        u8 cell[16];
        std::memset(cell, 0xAB, sizeof cell);
        i32 len = -1;
        ASSERT_EQ(apiGetDescField(ofKind(c.kind), c.n, c.field, cell, 1, &len), 0);
        EXPECT_EQ(len, c.width);
        for (int i = c.width; i < 16; i++) EXPECT_EQ(cell[i], 0xAB) << "byte " << i;
    }
    for (i16 f : {SQL_DESC_PARAMETER_TYPE, SQL_DESC_NULLABLE, SQL_DESC_UNNAMED,
                  SQL_DESC_CASE_SENSITIVE, SQL_DESC_UNSIGNED}) {
        SCOPED_TRACE(f);
        i64 v = 0;
        EXPECT_EQ(getDescNumber(cmd->ipd, 1, f, &v), 0);
    }
    EXPECT_EQ(num(cmd->ird, 1, SQL_DESC_AUTO_UNIQUE_VALUE), 1);
    EXPECT_EQ(num(cmd->ird, 1, SQL_DESC_DISPLAY_SIZE), 30);

    // Texts: whole with a terminator, cut with warning 64, nothing into a
    // zero-length buffer, nothing with SQL_NTS.
    struct TextCase {
        i32 bufLen;
        DrvCode code;
        std::string written;
        i32 len;
    };
    const TextCase texts[] = {
        {32, 0, "COLUMN_NAME", 11},
        {12, 0, "COLUMN_NAME", 11},
        {11, kDataTruncated, "COLUMN_NAM", 11},
        {5, kDataTruncated, "COLU", 5},
        {1, kDataTruncated, "", 1},
        {0, kDataTruncated, "#", 0},
        {kNts, 0, "#", 11},
        {-1, 5327, "#", -7},
    };
    for (const TextCase& t : texts) {
        SCOPED_TRACE(t.bufLen);
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        buf[31] = '\0';
        i32 len = -7;
        EXPECT_EQ(apiGetDescField(cmd->ird, 1, SQL_DESC_NAME, buf, t.bufLen, &len), t.code);
        EXPECT_EQ(std::string(buf, t.written.size()), t.written);
        if (t.written != "#") {  // "#" stands for a buffer left untouched
            EXPECT_EQ(buf[t.written.size()], '\0');
        }
        EXPECT_EQ(len, t.len);
    }
    char small[4] = "##";
    i32 len = 0;
    EXPECT_EQ(apiGetDescField(cmd->ird, 1, SQL_DESC_TABLE_NAME, small, 0, &len), kDataTruncated);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(apiGetDescField(cmd->ird, 1, SQL_DESC_TABLE_NAME, nullptr, 0, &len), 0);
    EXPECT_EQ(len, 2);
}

// SQL_DESC_BIND_TYPE is 32 bits wide: a larger value is refused rather
// than cut.
TEST_F(DescFields, BindTypeIsThirtyTwoBits) {
    Desc* ard = cmd->ard;
    EXPECT_EQ(set(ard, 0, SQL_DESC_BIND_TYPE, 0xFFFFFFF0), 0);
    EXPECT_EQ(ard->bindType, 0xFFFFFFF0u);
    EXPECT_EQ(set(ard, 0, SQL_DESC_BIND_TYPE, intptr_t{1} << 32), 5308);
    EXPECT_EQ(set(ard, 0, SQL_DESC_BIND_TYPE, -1), 5308);
    EXPECT_EQ(ard->bindType, 0xFFFFFFF0u);
    u32 v = 0;
    EXPECT_EQ(apiGetDescField(ard, 0, SQL_DESC_BIND_TYPE, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 0xFFFFFFF0u);
}

}  // namespace
