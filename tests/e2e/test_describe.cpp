// test_describe.cpp - result descriptions against a qvserver of the test's
// own: a table with a column of every server type, prepared as a query and
// described column by column, in ODBC 2 and ODBC 3; parameter markers
// counted and described.  Skipped while the server answers the requests of
// the connect or of SQL with its request-not-supported error.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <optional>
#include <string>

#include "apialloc.h"
#include "apiconn.h"
#include "apiexec.h"
#include "apihandle.h"
#include "apiresult.h"
#include "support/handles.h"
#include "support/qvserver.h"

using namespace qv;

namespace {

constexpr u64 kServerLength = ~u64{0};  // expected size: the length the server described

// A connected handle with one statement on it.
class Describe : public qvtest::ServerTest {
  protected:
    void SetUp() override {
        serve("E2E_DESCRIBE");
        if (HasFatalFailure()) return;
        conn_.emplace(0);
        ae_ = conn_->appEnv();
        const DrvCode rc = conn_->connect("E2E_DESCRIBE");
        if (rc == kOptFtrNotImp) GTEST_SKIP() << "the server does not serve the connect yet";
        ASSERT_LE(rc, 99);
        cmd_ = conn_->stmt();
        ASSERT_NE(cmd_, nullptr);
    }
    void TearDown() override {
        conn_.reset();
        ServerTest::TearDown();
    }
    // Runs text directly; skips the test while the server serves no SQL.
    DrvCode run(const char* text) {
        const DrvCode rc = apiExecDirect(cmd_, text, SQL_NTS);
        if (rc == kOptFtrNotImp) skip_ = true;
        return rc;
    }

    std::optional<qvtest::AppConnection> conn_;
    AppEnv* ae_ = nullptr;
    Cmd* cmd_ = nullptr;
    bool skip_ = false;
};

#define RUN_OR_SKIP(text)                                             \
    do {                                                              \
        const DrvCode rc_ = run(text);                                \
        if (skip_) GTEST_SKIP() << "the server does not run SQL yet"; \
        ASSERT_LE(rc_, 99) << text;                                   \
    } while (0)

TEST_F(Describe, EveryServerTypeColumnByColumn) {
    RUN_OR_SKIP(
        "CREATE TABLE T (I INTEGER, S SMALLINT, F FLOAT, D DOUBLE, DC DECIMAL(10,2), M MONEY, "
        "C CHAR(10), V VARCHAR(20), B BINARY(8), DT DATE, TM TIME, TS TIMESTAMP, SR SERIAL, "
        "O OID, FI FILE, LV LONG VARCHAR, LB LONG VARBINARY)");
    struct Col {
        const char* name;
        i16 srvType;
        i16 sqlType;  // as an ODBC 3 application sees it
        u64 size;
        i16 digits;
    };
    const Col cols[] = {
        {"I", kSdtInteger, SQL_INTEGER, 10, 0},
        {"S", kSdtInteger, SQL_SMALLINT, 5, 0},
        {"F", kSdtFloat, SQL_REAL, 7, 0},
        {"D", kSdtFloat, SQL_DOUBLE, 15, 0},
        {"DC", kSdtDecimal, SQL_DECIMAL, 10, 2},
        {"M", kSdtMoney, SQL_BINARY, kServerLength, 0},
        {"C", kSdtChar, SQL_CHAR, 10, 0},
        {"V", kSdtVarchar, SQL_VARCHAR, 20, 0},
        {"B", kSdtBinary, SQL_BINARY, 8, 0},
        {"DT", kSdtDate, SQL_TYPE_DATE, 11, 0},
        {"TM", kSdtTime, SQL_TYPE_TIME, 15, 0},
        {"TS", kSdtTimestamp, SQL_TYPE_TIMESTAMP, 27, 3},
        {"SR", kSdtSerial, SQL_INTEGER, kServerLength, 0},
        {"O", kSdtOid, SQL_BINARY, kServerLength, 0},
    };
    std::string select = "SELECT ";
    for (const Col& c : cols)
        select += std::string(c.name) + (&c == std::end(cols) - 1 ? "" : ", ");
    select += " FROM T";
    ae_->env->odbcVersion = 3;
    ASSERT_LE(apiPrepare(cmd_, select.c_str(), SQL_NTS), 99) << select;
    i16 count = 0;
    ASSERT_EQ(apiDescColNum(cmd_, &count), kOk);
    ASSERT_EQ(count, static_cast<i16>(std::size(cols)));
    for (u16 i = 0; i < std::size(cols); i++) {
        const Col& c = cols[i];
        SCOPED_TRACE(c.name);
        char name[32];
        i16 nameLen = 0, type = 0, digits = -1;
        u64 size = 0;
        ASSERT_LE(
            apiDescCol(cmd_, i + 1, name, sizeof name, &nameLen, &type, &size, &digits, nullptr),
            99);
        const IrdRec& r = cmd_->ird->irdRecs[i];
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(nameLen, static_cast<i16>(std::strlen(c.name)));
        EXPECT_EQ(r.srvType, c.srvType);
        EXPECT_EQ(type, c.sqlType);
        EXPECT_EQ(size, c.size == kServerLength ? u64{r.srvLength} : c.size);
        EXPECT_EQ(digits, c.digits);
        char typeName[32];
        i16 len = 0;
        EXPECT_EQ(apiColAttribute(cmd_, i + 1, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &len,
                                  nullptr),
                  kOk);
    }
    // An ODBC 2 application: the date-time types in their ODBC 2 codes.
    ae_->env->odbcVersion = 2;
    for (u16 col : {10, 11, 12}) {
        i16 type = 0;
        ASSERT_LE(apiDescCol(cmd_, col, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), 99);
        EXPECT_EQ(type, cols[col - 1].sqlType - 82);
    }
    // Long columns: described, or refused with a catalogue error while long
    // values cannot travel.
    const DrvCode rc = apiPrepare(cmd_, "SELECT FI, LV, LB FROM T", SQL_NTS);
    if (rc <= 99) {
        const i16 want[] = {SQL_TINYINT, SQL_LONGVARCHAR, SQL_LONGVARBINARY};
        for (u16 col = 1; col <= 3; col++) {
            i16 type = 0;
            ASSERT_LE(apiDescCol(cmd_, col, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
                      99);
            EXPECT_EQ(type, want[col - 1]);
        }
    } else {
        EXPECT_LT(rc, 10000);
    }
}

TEST_F(Describe, ParameterMarkers) {
    RUN_OR_SKIP("CREATE TABLE P (K INTEGER, NAME VARCHAR(30))");
    ae_->env->odbcVersion = 3;
    ASSERT_LE(apiPrepare(cmd_, "SELECT NAME FROM P WHERE K = ? AND NAME = ?", SQL_NTS), 99);
    i16 n = 0;
    ASSERT_EQ(apiDescParamNum(cmd_, &n), kOk);
    EXPECT_EQ(n, 2);
    i16 count = 0;
    ASSERT_EQ(apiDescColNum(cmd_, &count), kOk);
    EXPECT_EQ(count, 1);
    for (u16 p = 1; p <= 2; p++) {
        i16 type = 0;
        EXPECT_EQ(apiDescParam(cmd_, p, &type, nullptr, nullptr, nullptr), kOk) << p;
    }
    i16 type = 0;
    EXPECT_EQ(apiDescParam(cmd_, 3, &type, nullptr, nullptr, nullptr), 5303);
    // A statement without result columns has none to describe.
    ASSERT_LE(apiPrepare(cmd_, "DELETE FROM P WHERE K = ?", SQL_NTS), 99);
    ASSERT_EQ(apiDescColNum(cmd_, &count), kOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(apiDescCol(cmd_, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 5375);
}

}  // namespace
