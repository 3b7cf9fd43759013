// Tests of the forms in which qvserver keeps column values: every kind of
// value into every column type (the stored value or the refusal), every stored
// value reading back as the value it was given for, and the write triggers on
// an in-memory database (literals, defaults, a query's rows, refusals that
// leave the table as it was, tables without typed columns or a rowid).
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netrec.h"
#include "support/sqlvalue.h"
#include "svfunc.h"
#include "svschema.h"
#include "svsql.h"
#include "svtypes.h"
#include "utdec.h"

using namespace qv;
using namespace qvtest;

namespace {

// The SqlValue that a stored value is when SQLite hands it back.
SqlValue Back(const StoredValue& s) {
    SqlValue v;
    v.kind = s.kind;
    v.i = s.i;
    v.d = s.d;
    v.bytes = reinterpret_cast<const u8*>(s.bytes.data());
    v.len = static_cast<u32>(s.bytes.size());
    return v;
}

// A stored value as "kind:text" ("i:7", "r:0.5", "t:2001-02-03", "b:4142", "null").
std::string Show(const StoredValue& s) {
    switch (s.kind) {
        case SqlValue::kInteger:
            return "i:" + std::to_string(s.i);
        case SqlValue::kReal: {
            char b[40];
            std::snprintf(b, sizeof b, "%.17g", s.d);
            return std::string("r:") + b;
        }
        case SqlValue::kText:
            return "t:" + s.bytes;
        case SqlValue::kBlob: {
            std::string h = "b:";
            char b[3];
            for (unsigned char c : s.bytes) {
                std::snprintf(b, sizeof b, "%02X", c);
                h += b;
            }
            return h;
        }
        default:
            return "null";
    }
}

TEST(ServerStore, EveryValueIntoEveryType) {
    struct Case {
        const char* type;
        SqlValue v;
        DrvCode rc;
        const char* stored;  // Show() of the stored value; "" when refused
    } const cases[] = {
        {"INTEGER", Int(2147483647), 0, "i:2147483647"},
        {"INTEGER", Int(2147483648LL), 5002, ""},
        {"INTEGER", Text(" -12 "), 0, "i:-12"},
        {"INTEGER", Real(2.75), 63, "i:2"},
        {"INTEGER", Text("abc"), 5003, ""},
        {"INTEGER", Blob("1"), 5003, ""},
        {"SMALLINT", Int(32767), 0, "i:32767"},
        {"SMALLINT", Int(32768), 5002, ""},
        {"SMALLINT", Int(-32769), 5002, ""},
        {"SERIAL", Text("9"), 0, "i:9"},
        {"FLOAT", Real(1e39), 5002, ""},
        {"FLOAT", Text("2.5"), 0, "r:2.5"},
        {"DOUBLE", Text("1e308"), 0, "r:1e+308"},
        {"DOUBLE", Text("inf"), 5002, ""},
        {"DOUBLE", Text("x"), 5003, ""},
        {"DECIMAL(17,4)", Text("-1234567890123.4567"), 0, "t:-1234567890123.4567"},
        {"DECIMAL(17,4)", Text("12345678901234.5"), 5002, ""},
        {"DECIMAL(17,4)", Int(5), 0, "t:5.0000"},
        {"DECIMAL(17,4)", Real(0.1), 0, "t:0.1000"},
        {"DECIMAL(5,2)", Text("1.005"), 63, "t:1.00"},
        {"DECIMAL(5,2)", Text("-0.001"), 63, "t:0.00"},
        {"DECIMAL(17,0)", Text("99999999999999999"), 0, "t:99999999999999999"},
        {"DECIMAL(17,17)", Text(".12345678901234567"), 0, "t:0.12345678901234567"},
        {"DECIMAL(5,2)", Text("1e2"), 0, "t:100.00"},
        {"DECIMAL(5,2)", Text("1,5"), 5003, ""},
        {"MONEY", Text("-3"), 0, "t:-3.00"},
        {"CHAR(5)", Text("abcdefg"), 5002, ""},
        {"CHAR(5)", Text("abc     "), 0, "t:abc  "},
        {"CHAR(5)", Int(12), 0, "t:12"},
        {"VARCHAR(3)", Real(0.5), 0, "t:0.5"},
        {"VARCHAR(3)", Text("abcd"), 5002, ""},
        {"BINARY(2)", Blob("AB"), 0, "b:4142"},
        {"BINARY(2)", Blob("AB "), 5002, ""},
        {"DATE", Text("2001-2-3"), 0, "t:2001-02-03"},
        {"DATE", Text("03-feb-2001"), 0, "t:2001-02-03"},
        {"DATE", Text("2001-02-30"), 8052, ""},
        {"DATE", Text("1752-09-05"), 8052, ""},
        {"DATE", Text("1752-09-14"), 0, "t:1752-09-14"},
        {"DATE", Text("0001-01-01"), 0, "t:0001-01-01"},
        {"DATE", Text("02/30"), 8050, ""},
        {"DATE", Int(20010203), 5003, ""},
        {"TIME", Text("24:00:00"), 0, "t:24:00:00"},
        {"TIME", Text("24:00:01"), 8056, ""},
        {"TIME", Text("9:05 PM"), 0, "t:21:05:00"},
        {"TIME", Text("10:20:30.5"), 0, "t:10:20:30.500"},
        {"TIME", Text("10:20:30.12345"), 63, "t:10:20:30.123"},
        {"TIMESTAMP", Text("2001-02-03T04:05:06.007"), 0, "t:2001-02-03 04:05:06.007"},
        {"TIMESTAMP", Text("2001-02-03"), 0, "t:2001-02-03 00:00:00"},
        {"TIMESTAMP", Text("2001-02-29 10:00:00"), 8052, ""},
        {"OID", Int(258), 0, "b:0000000000000102"},
        {"OID", Blob("123"), 5003, ""},
        {"LONG VARCHAR", Int(5), 0, "i:5"},
        {"DATE", SqlValue{}, 0, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " <- " + svValueText(c.v, 40));
        const SvType t = Type(c.type);
        StoredValue s;
        s.kind = SqlValue::kText;  // a refusal leaves NULL
        ASSERT_EQ(svStoreValue(t, c.v, &s), c.rc);
        if (isError(c.rc)) {
            EXPECT_EQ(s.kind, SqlValue::kNull);
            continue;
        }
        EXPECT_EQ(Show(s), c.stored);
        if (svIsLong(t)) continue;
        // The stored value reads back as the value given (cut as stored),
        // without a warning, and stores again as itself.
        std::vector<u8> given, back;
        u8 cls1 = 0, cls2 = 0;
        EXPECT_FALSE(isError(svEncodeValue(t, c.v, &given, &cls1)));
        EXPECT_EQ(svEncodeValue(t, Back(s), &back, &cls2), kOk);
        EXPECT_EQ(cls2, cls1);
        if (cls1 == kValueDecimal) {  // a negative zero is stored as zero
            ASSERT_EQ(back.size(), given.size());
            EXPECT_EQ(DecCmpDec(back.data(), given.data()), 0);
        } else {
            EXPECT_EQ(back, given);
        }
        StoredValue again;
        EXPECT_EQ(svStoreValue(t, Back(s), &again), kOk);
        EXPECT_EQ(Show(again), Show(s));
    }
}

TEST(ServerStore, FunctionFailuresCarryTheirCode) {
    DrvCode code = 0;
    std::string arg;
    ASSERT_TRUE(svParseFunctionError(svFunctionError(8052, "column D: 'x:y'"), &code, &arg));
    EXPECT_EQ(code, 8052);
    EXPECT_EQ(arg, "column D: 'x:y'");
    for (const char* not_ours : {"qv:", "qv:12:x", "qv:abc:x", "no such table: qv:5002:x"}) {
        EXPECT_FALSE(svParseFunctionError(not_ours, &code, &arg)) << not_ours;
    }
    const SqlFailure f = svMapSqliteError(SQLITE_CONSTRAINT_TRIGGER, "qv:6561:column S");
    EXPECT_EQ(f.code, 6561);
    EXPECT_EQ(f.arg, "column S");
}

// The triggers on a connection of its own.
class Triggers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        ASSERT_EQ(svRegisterFunctions(db_, &ctx_), SQLITE_OK);
        exec("PRAGMA recursive_triggers = OFF");
    }
    void TearDown() override { sqlite3_close(db_); }
    int exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // The code and argument of the last failure.
    SqlFailure failure() {
        return svMapSqliteError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
    }
    // The rows of sql as "name:class:value" cells (class t for a text, n for
    // any other) joined by blanks, rows by '|'.
    std::string rows(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        std::string out;
        while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
            if (!out.empty()) out += "|";
            for (int c = 0; c < sqlite3_column_count(st); c++) {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                out += std::string(c ? " " : "") + sqlite3_column_name(st, c) + ":" +
                       (sqlite3_column_type(st, c) == SQLITE_TEXT ? "t" : "n") + ":" +
                       (t ? t : "NULL");
            }
        }
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db_ = nullptr;
    SqlFuncContext ctx_;
};

TEST_F(Triggers, EveryWriteIsStoredTypedOrRefused) {
    ASSERT_EQ(exec("CREATE TABLE T (I INTEGER, D DATE DEFAULT '2001-2-3', V VARCHAR(3), X)"),
              SQLITE_OK);
    std::string why;
    ASSERT_EQ(svEnsureTriggers(db_, "main", "T", &why), SQLITE_OK) << why;
    ASSERT_EQ(svEnsureTriggers(db_, "main", "T", &why), SQLITE_OK) << why;  // once is enough
    ASSERT_EQ(exec("INSERT INTO T (I, V, X) VALUES ('7', 12, 'free')"), SQLITE_OK);
    EXPECT_EQ(rows("SELECT I, D, V, X FROM T"), "I:n:7 D:t:2001-02-03 V:t:12 X:t:free");
    // A query's rows and an update go the same way.
    ASSERT_EQ(exec("INSERT INTO T (I, D) SELECT I + 1, '2002-1-1' FROM T"), SQLITE_OK);
    ASSERT_EQ(exec("UPDATE T SET D = '03-feb-2003' WHERE I = 8"), SQLITE_OK);
    EXPECT_EQ(rows("SELECT I, D FROM T ORDER BY I"), "I:n:7 D:t:2001-02-03|I:n:8 D:t:2003-02-03");
    // A refusal fails the statement, which leaves every row as it was.
    const std::string before = rows("SELECT * FROM T ORDER BY I");
    struct Case {
        const char* sql;
        DrvCode code;
        const char* arg;
    } const refused[] = {
        {"INSERT INTO T (I) VALUES (1), ('x')", 5003, "column I: 'x'"},
        {"UPDATE T SET V = 'abcd'", 5002, "column V: 'abcd'"},
        {"UPDATE T SET D = '2001-02-30' WHERE I = 8", 8052, "column D: '2001-02-30'"},
        {"INSERT INTO T (I) SELECT 2147483641 + I FROM T WHERE I = 7", 5002,
         "column I: 2147483648"},
    };
    for (const Case& c : refused) {
        EXPECT_NE(exec(c.sql), SQLITE_OK) << c.sql;
        const SqlFailure f = failure();
        EXPECT_EQ(f.code, c.code) << c.sql;
        EXPECT_EQ(f.arg, c.arg) << c.sql;
        EXPECT_EQ(rows("SELECT * FROM T ORDER BY I"), before) << c.sql;
    }
    // A cut value is stored cut and leaves the warning.
    ctx_.warning = 0;
    ASSERT_EQ(exec("UPDATE T SET I = 2.5 WHERE I = 8"), SQLITE_OK);
    EXPECT_EQ(ctx_.warning, 63);
    EXPECT_EQ(rows("SELECT I FROM T ORDER BY I"), "I:n:2|I:n:7");
    // Dropped and made again, the triggers keep working.
    ASSERT_EQ(svDropTriggers(db_, "main", "T"), SQLITE_OK);
    ASSERT_EQ(exec("INSERT INTO T (I) VALUES ('x')"), SQLITE_OK);  // nothing checks it now
    ASSERT_EQ(exec("DELETE FROM T WHERE I = 'x'"), SQLITE_OK);
    ASSERT_EQ(svEnsureTriggers(db_, "main", "T", &why), SQLITE_OK) << why;
    EXPECT_NE(exec("INSERT INTO T (I) VALUES ('x')"), SQLITE_OK);
}

TEST_F(Triggers, OnlyTablesThatNeedThem) {
    ASSERT_EQ(exec("CREATE TABLE U (X, Y BLOB); CREATE TABLE W (K INTEGER PRIMARY KEY, "
                   "D DATE) WITHOUT ROWID; CREATE TEMP TABLE P (D DATE)"),
              SQLITE_OK);
    std::string why;
    for (const char* t : {"U", "W", "NOSUCH"}) {
        EXPECT_EQ(svEnsureTriggers(db_, "main", t, &why), SQLITE_OK) << t;
    }
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'trigger'"), "");
    ASSERT_EQ(svEnsureTriggers(db_, "temp", "P", &why), SQLITE_OK) << why;
    EXPECT_NE(exec("INSERT INTO P VALUES ('2001-02-30')"), SQLITE_OK);
    EXPECT_EQ(failure().code, 8052);
}

}  // namespace
