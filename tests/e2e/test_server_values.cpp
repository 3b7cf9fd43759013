// Tests of the values qvserver keeps, given as parameters in the server's
// own formats by a client that speaks the protocol by hand: each value into
// a typed column is converted to the column's type and read back exactly, or
// refused with its code, the message argument naming column and value, and
// nothing stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rawclient.h"
#include "utdate.h"

using namespace qv;
using namespace qvtest;

namespace {

i32 dayOf(i16 y, u16 m, u16 d) {
    i32 n = 0;
    EXPECT_EQ(date2i(y, m, d, &n), kOk);
    return n;
}

TEST(ServerValues, ParametersAreConvertedToTheirColumnsOrRefused) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    Client c(srv);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.run("CREATE TABLE P (I INTEGER, S SMALLINT, N DECIMAL(17,4), C CHAR(3), D DATE, "
                    "T TIME)")
                  .status(),
              0);
    i32 t = 0;
    ASSERT_EQ(time2i(24, 0, 0, 0, &t), kOk);
    struct Case {
        const char* column;
        u16 code;          // value code of the parameter
        Bytes value;       // in the server's format
        i16 status;        // of the execute
        Bytes read;        // the value of the row read back, when it was stored
        const char* text;  // the refusal's message argument
    } const cases[] = {
        {"I", 3, textBytes(" 42"), 0, bytesOf<i32>(42), ""},
        {"I", 3, textBytes("abc"), 5003, {}, "column I: 'abc'"},
        {"I", kPrmFloat, bytesOf<double>(2.5), 63, bytesOf<i32>(2), ""},
        {"S", kPrmInteger, bytesOf<i32>(40000), 5002, {}, "column S: 40000"},
        {"N", 5, decimal("-12345678901234567", 4, 17, 4), 0,
         decimal("-12345678901234567", 4, 17, 4), ""},
        {"N", 5, decimal("5", 0, 1, 0), 0, decimal("50000", 4, 17, 4), ""},
        {"N", 3, textBytes("0.00005"), 63, decimal("0", 4, 17, 4), ""},
        {"N", 3, textBytes("12345678901234.5"), 5002, {}, "column N: '12345678901234.5'"},
        {"C", 3, textBytes("abcd"), 5002, {}, "column C: 'abcd'"},
        {"D", kPrmDate, bytesOf<i32>(dayOf(2001, 2, 3)), 0, bytesOf<i32>(dayOf(2001, 2, 3)), ""},
        {"D", 3, textBytes("2001-02-30"), 8052, {}, "column D: '2001-02-30'"},
        {"T", kPrmTime, bytesOf<i32>(t), 0, bytesOf<i32>(t), ""},
        {"T", 3, textBytes("24:00:01"), 8056, {}, "column T: '24:00:01'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.column) + " <- " + std::to_string(k.code));
        ASSERT_EQ(c.run("DELETE FROM P").status(), 0);
        const u16 st = c.alloc();
        ASSERT_EQ(
            c.prepare(st, std::string("INSERT INTO P (") + k.column + ") VALUES (?)").status(), 0);
        const Answer a = c.execute(st, paramTable({{k.code, k.value}}));
        EXPECT_EQ(a.status(), k.status) << a.text();
        const Answer r = c.run(std::string("SELECT ") + k.column + " FROM P");
        ASSERT_EQ(r.status(), 0) << r.text();
        if (isError(k.status)) {
            EXPECT_EQ(a.text(), k.text);
            EXPECT_TRUE(r.rows.empty());
        } else {
            EXPECT_EQ(cell(r), k.read);
        }
    }
}

}  // namespace

TEST(ServerValues, AlteredAndRenamedTablesKeepTheirChecks) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    Client c(srv);
    ASSERT_TRUE(c.ok);
    for (const char* sql : {"CREATE TABLE A (K INTEGER, D DATE)", "ALTER TABLE A ADD COLUMN T TIME",
                            "ALTER TABLE A DROP COLUMN D", "ALTER TABLE A RENAME TO B",
                            "ALTER TABLE B RENAME COLUMN T TO U"}) {
        const Answer a = c.run(sql);
        ASSERT_EQ(a.status(), 0) << sql << ": " << a.text();
    }
    EXPECT_EQ(c.run("INSERT INTO B (K, U) VALUES (1, '24:00:01')").status(), 8056);
    EXPECT_EQ(c.run("INSERT INTO B (K, U) VALUES ('x', '10:00')").status(), 5003);
    ASSERT_EQ(c.run("INSERT INTO B (K, U) VALUES (1, '9:05 PM')").status(), 0);
    i32 t = 0;
    ASSERT_EQ(time2i(21, 5, 0, 0, &t), kOk);
    EXPECT_EQ(cell(c.run("SELECT U FROM B")), bytesOf<i32>(t));
    // A failed ALTER leaves the checks as they were.
    EXPECT_EQ(c.run("ALTER TABLE B DROP COLUMN NOSUCH").status(), 6523);
    EXPECT_EQ(c.run("UPDATE B SET K = 'y'").status(), 5003);
}
