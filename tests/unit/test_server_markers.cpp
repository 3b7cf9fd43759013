// What the parameter markers of a statement meet: the columns read from the
// text, their types found in a database, and the column defaults that
// DEFAULT gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "svmarkers.h"

using namespace qv;

namespace {

// "qualifier.column" per marker ("" when nothing tells; "#k" for the k-th
// column of an INSERT without a list), "+" appended for an INSERT value.
std::vector<std::string> refs(const char* text) {
    // Holds one entry for each marker that svMarkerRefs reports, in its order, so a test that
    // compares lists also checks how many markers were seen.
    std::vector<std::string> out;
    for (const MarkerRef& m : svMarkerRefs(text)) {
        // The position is tried first, so a marker with an insertIndex shows as "#1" whatever its
        // column says. Without a column the entry stays "", even if a qualifier is set.
        std::string s = m.insertIndex >= 0 ? "#" + std::to_string(m.insertIndex)
                        : m.column.empty()
                            ? ""
                            : (m.qualifier.empty() ? "" : m.qualifier + ".") + m.column;
        // A marker with insertValue set but no column would read "+", so an expected "" also
        // states that the marker is no INSERT value.
        if (m.insertValue) s += "+";
        out.push_back(s);
    }
    return out;
}

using V = std::vector<std::string>;

TEST(ServerMarkers, ColumnsTheTextNames) {
    // A marker counts as an INSERT value only when it is the whole value: "? + 1" gives "". A
    // question mark inside a quoted text or a comment is no marker and adds no entry. One named
    // marker blanks its neighbours too: in "a = :name AND b = ?" both entries are "". Of a name in
    // three parts the last two are kept, so s.t.c gives "t.c".
    struct Case {
        const char* text;
        V want;
    } cases[] = {
        {"INSERT INTO t (a, b, c) VALUES (?, 1, ?)", {"t.a+", "t.c+"}},
        {"insert into t values (?, ?), (?, ?)", {"#0+", "#1+", "#0+", "#1+"}},
        {"INSERT INTO t (a, b) VALUES (? + 1, ?)", {"", "t.b+"}},
        {"INSERT INTO t (a) SELECT x FROM u WHERE y = ?", {"y"}},
        {"UPDATE t SET a = ?, b = ? WHERE c = ?", {"a", "b", "c"}},
        {"SELECT * FROM t x JOIN u ON x.a = ? AND ? < u.b", {"x.a", "u.b"}},
        {"SELECT * FROM t WHERE a BETWEEN ? AND ? AND b NOT BETWEEN 1 AND ?", {"a", "a", "b"}},
        {"SELECT * FROM t WHERE a IN (?, ?, 3) OR b NOT IN (?)", {"a", "a", "b"}},
        {"SELECT * FROM t WHERE a LIKE ? AND ? = \"Mixed Case\"", {"a", "Mixed Case"}},
        {"SELECT ? FROM t WHERE a = ? * 2 AND b = 'x = ?' -- c = ?", {"", ""}},
        {"SELECT * FROM t WHERE a = ?1", {""}},
        {"SELECT * FROM t WHERE a = :name AND b = ?", {"", ""}},
        {"SELECT * FROM t WHERE f(a) = ? AND s.t.c = ?", {"", "t.c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(refs(c.text), c.want);
    }
}

struct Db : ::testing::Test {
    sqlite3* db = nullptr;
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // The order of t's columns matters, because the INSERT without a list in the next test
        // meets them by position. Both tables have a column i, of different types, so a test can
        // tell which one an unqualified i was taken from.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE t (i INTEGER NOT NULL, d DECIMAL(8,3), "
                               "v VARCHAR(12) DEFAULT 'dflt', s SERIAL, m MONEY, "
                               "n INTEGER DEFAULT (6 * 7), x BLOB);"
                               "CREATE TABLE u (i DATE)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // SQLite refuses to close a connection that still has a prepared statement, so a test must
    // finalize its own first.
    void TearDown() override { sqlite3_close(db); }
};

TEST_F(Db, TypesOfTheColumnsMet) {
    const auto cols = svMarkerColumns(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)");
    // Stops the test here, since the checks below index cols up to 6.
    ASSERT_EQ(cols.size(), 7u);
    // One row per column of t, in table order, without the BLOB. SERIAL is expected as a plain
    // integer and MONEY as a decimal of precision 17 and scale 2. Only i is declared NOT NULL, so
    // only its row is not nullable.
    struct Want {
        i16 code, length, precision, scale;
        bool nullable;
    } want[] = {
        {kSvTypeInteger, 4, 10, 0, false}, {kSvTypeDecimal, 7, 8, 3, true},
        {kSvTypeVarchar, 12, 0, 0, true},  {kSvTypeInteger, 4, 10, 0, true},
        {kSvTypeDecimal, 11, 17, 2, true}, {kSvTypeInteger, 4, 10, 0, true},
    };
    for (std::size_t k = 0; k < std::size(want); k++) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(cols[k].found);
        EXPECT_EQ(cols[k].type.code, want[k].code);
        EXPECT_EQ(cols[k].type.length, want[k].length);
        EXPECT_EQ(cols[k].type.precision, want[k].precision);
        EXPECT_EQ(cols[k].type.scale, want[k].scale);
        EXPECT_EQ(cols[k].nullable, want[k].nullable);
        EXPECT_TRUE(cols[k].insertValue);
    }
    EXPECT_FALSE(cols[6].found);  // BLOB: no type of the server's SQL

    // Qualified and unqualified columns of several tables; a name of no table.
    const auto where =
        svMarkerColumns(db, "SELECT * FROM t a, u WHERE a.v = ? AND u.i = ? AND i > ? AND z = ?");
    ASSERT_EQ(where.size(), 4u);
    // The qualifier a is an alias, so a VARCHAR here means that it was followed to t and its
    // column v.
    EXPECT_EQ(where[0].type.code, kSvTypeVarchar);
    EXPECT_EQ(where[1].type.code, kSvTypeDate);
    EXPECT_EQ(where[2].table, "t");  // the first table of the statement
    // A column that no table has still keeps its place in the result, with found false.
    EXPECT_FALSE(where[3].found);
    EXPECT_FALSE(where[0].insertValue);
}

TEST_F(Db, DefaultsOfTheColumns) {
    sqlite3_stmt* st = nullptr;
    // This statement only hands back what was bound to it. Markers count from 1 and result columns
    // from 0, so the default bound to marker 2 is read from column 1.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?, ?, ?", -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(svBindColumnDefault(db, "t", "v", st, 1), SQLITE_OK);
    EXPECT_EQ(svBindColumnDefault(db, "t", "n", st, 2), SQLITE_OK);
    EXPECT_EQ(svBindColumnDefault(db, "t", "i", st, 3), SQLITE_OK);  // none: NULL
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "dflt");
    // The default is an expression and must be evaluated before it is bound: the text "6 * 7"
    // would read as the integer 6, not 42.
    EXPECT_EQ(sqlite3_column_int(st, 1), 42);
    EXPECT_EQ(sqlite3_column_type(st, 2), SQLITE_NULL);
    sqlite3_finalize(st);
}

}  // namespace
