// Tests of the SQL forms of the driver's catalog statements as qvserver's
// translator writes them for SQLite (select into a table, value lists with
// empty and missing positions, LIKE with an escape character, typed NULLs),
// with a schema of the test's own; and of the account names the catalog can
// keep as owners.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "svaccount.h"
#include "svxlate.h"

using namespace qv;

namespace {

// Tables T (three columns) and W (one); the queries have the result columns
// given by the test.
class FakeSchema : public SqlSchema {
  public:
    bool columns(const std::string& schema, const std::string& table,
                 std::vector<std::string>* names) override {
        asked.push_back(schema.empty() ? table : schema + "." + table);
        auto it = tables.find(table);
        if (it == tables.end()) return false;
        *names = it->second;
        return true;
    }
    int resultColumns(const std::string& sql) override {
        queries.push_back(sql);
        return result;
    }

    std::map<std::string, std::vector<std::string>> tables = {{"T", {"A", "B", "C\"D"}},
                                                              {"W", {"X"}}};
    int result = 2;                    // result columns of every query
    std::vector<std::string> asked;    // the tables asked for
    std::vector<std::string> queries;  // the queries asked about
};

TEST(ServerCatalogForms, SelectIntoInsertsByPosition) {
    FakeSchema schema;
    struct Case {
        const char* in;
        int result;
        const char* out;
    } const cases[] = {
        {"select a, b from X where k = 1 into T", 2,
         "INSERT INTO T (\"A\", \"B\") select a, b from X where k = 1 "},
        {"SELECT * FROM X INTO T;", 3, "INSERT INTO T (\"A\", \"B\", \"C\"\"D\") SELECT * FROM X "},
        {"select a from X into main.T", 1, "INSERT INTO main.T (\"A\") select a from X "},
        // More result columns than the table has, or a query SQLite refuses:
        // SQLite answers for it.
        {"select a, b from X into W", 2, "INSERT INTO W select a, b from X "},
        {"select a, b from X into W", -1, "INSERT INTO W select a, b from X "},
        {"select a from X into NOSUCH", 1, "INSERT INTO NOSUCH select a from X "},
        // INTO elsewhere is left alone.
        {"select a into T from X", 1, "select a into T from X"},
    };
    for (const Case& c : cases) {
        schema.result = c.result;
        const SqlTranslation t = svTranslate(c.in, &schema);
        EXPECT_EQ(t.code, 0) << c.in;
        EXPECT_EQ(t.text, c.out) << c.in;
    }
    EXPECT_EQ(schema.queries.front(), "select a, b from X where k = 1 ");
    // Without a schema the rows go in without a column list.
    EXPECT_EQ(svTranslate("select a from X into T").text, "INSERT INTO T select a from X ");
}

TEST(ServerCatalogForms, ValueListsTakeNullForEmptyAndMissingPositions) {
    FakeSchema schema;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"insert into T values (, 'a', )", "insert into T values (NULL, 'a', NULL)"},
        {"insert into T values ('x')", "insert into T values ('x', NULL, NULL)"},
        {"insert into T values (1), (, 2, 3)",
         "insert into T values (1, NULL, NULL), (NULL, 2, 3)"},
        {"insert into T (A, B) values (1, )", "insert into T (A, B) values (1, NULL)"},
        {"insert into T values (f(1, 2))", "insert into T values (f(1, 2), NULL, NULL)"},
        {"insert or replace into W values ()", "insert or replace into W values (NULL)"},
        {"insert into NOSUCH values (1, )", "insert into NOSUCH values (1, NULL)"},
        {"insert into T select 1", "insert into T select 1"},
    };
    for (const auto& c : cases) {
        const SqlTranslation t = svTranslate(c.in, &schema);
        EXPECT_EQ(t.code, 0) << c.in;
        EXPECT_EQ(t.text, c.out) << c.in;
    }
    // The type information's own row: 19 positions, most of them empty.
    schema.tables["TPINF"] = std::vector<std::string>(19, "C");
    EXPECT_EQ(svTranslate("insert into TPINF values('DOUBLE PRECISION', 6, 15, , , , 1, 0, 2, 0, "
                          "0, , , , , 6, , ,)",
                          &schema)
                  .text,
              "insert into TPINF values('DOUBLE PRECISION', 6, 15, NULL, NULL, NULL, 1, 0, 2, 0, "
              "0, NULL, NULL, NULL, NULL, 6, NULL, NULL,NULL)");
}

TEST(ServerCatalogForms, LikeWithAnEscapeComparesWithCase) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SELECT * FROM t WHERE n LIKE 'A\\_B%' escape '\\'",
         "SELECT * FROM t WHERE n GLOB 'A_B*'"},
        {"SELECT * FROM t WHERE n LIKE 'a_%' ESCAPE '\\'", "SELECT * FROM t WHERE n GLOB 'a?*'"},
        {"SELECT * FROM t WHERE n NOT LIKE 'x*?[y' escape '\\'",
         "SELECT * FROM t WHERE n NOT GLOB 'x[*][?][[]y'"},
        {"SELECT * FROM t WHERE n LIKE 'it''s\\%' escape '\\'",
         "SELECT * FROM t WHERE n GLOB 'it''s%'"},
        {"SELECT * FROM t WHERE n LIKE 'ab\\' escape '\\'", "SELECT * FROM t WHERE n GLOB 'ab\\'"},
        {"SELECT * FROM t WHERE n LIKE 'a#_%' {escape '#'}", "SELECT * FROM t WHERE n GLOB 'a_*'"},
        // Without an escape clause, or with one SQLite refuses, LIKE stays.
        {"SELECT * FROM t WHERE n LIKE 'a_%'", "SELECT * FROM t WHERE n LIKE 'a_%'"},
        {"SELECT * FROM t WHERE n LIKE 'a' escape '\\\\'",
         "SELECT * FROM t WHERE n LIKE 'a' escape '\\\\'"},
    };
    for (const auto& c : cases) {
        const SqlTranslation t = svTranslate(c.in);
        EXPECT_EQ(t.code, 0) << c.in;
        EXPECT_EQ(t.text, c.out) << c.in;
    }
}

TEST(ServerCatalogForms, TypedNullsDescribeTheirColumns) {
    const SqlTranslation t = svTranslate(
        "select distinct SQLCH8NULL() as TABLE_CAT, f(a, b), SQLCH18NULL() T, SQLCH8NULL(), "
        "SQLCH8NULL() || 'x', SQLCH18NULL() as X from SYSTEM.SYSTABLE order by 1");
    ASSERT_EQ(t.hints.size(), 4u);
    const std::vector<std::pair<u32, i16>> want = {{0, 8}, {2, 18}, {3, 8}, {5, 18}};
    for (std::size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(t.hints[i].column, want[i].first);
        EXPECT_EQ(t.hints[i].type.code, 2);  // CHAR
        EXPECT_EQ(t.hints[i].type.length, want[i].second);
    }
    EXPECT_TRUE(svTranslate("select a from t where SQLCH8NULL() is null").hints.empty());
}

TEST(ServerCatalogForms, AccountNamesFitTheCatalogsOwners) {
    Accounts acc;
    EXPECT_EQ(acc.add("EIGHTCHR:pw"), "");
    const std::string e = acc.add("NINECHARS:pw");
    EXPECT_NE(e.find("NINECHARS"), std::string::npos) << e;
    EXPECT_NE(e.find("longer than 8"), std::string::npos) << e;
    EXPECT_EQ(e.find("pw"), std::string::npos) << e;
    EXPECT_FALSE(acc.has("NINECHARS"));
}

}  // namespace
