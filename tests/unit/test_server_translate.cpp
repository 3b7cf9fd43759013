// Tests of qvserver's statement translator: the texts SQLite is given for
// statements of the server's SQL (column types, long decimal literals, typed
// literals; everything else copied as it stands) and the statements the
// lexer refuses; and of the collation DECIMAL and MONEY columns sort in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svfunc.h"
#include "svxlate.h"

using namespace qv;

namespace {

// What out means depends on the loop that reads it. Check compares it as text, so rows given to
// Check need a real string. The pass-through test leaves it null because it compares with in, and
// the lexer test takes null to mean that the argument is not looked at.
struct Case {
    const char* in;
    const char* out;  // the text for SQLite; for a refusal the message argument
    DrvCode code;     // 0, 63, or the refusal's code
};

// The expected code decides which half of the result is compared. A refusal is judged by its
// argument, while success and the warning 63 are judged by the text, since a cut literal still
// gives a statement to run.
void Check(const Case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
        const Case& c = cases[i];
        const SqlTranslation t = svTranslate(c.in);
        EXPECT_EQ(t.code, c.code) << c.in;
        EXPECT_EQ(isError(c.code) ? t.arg : t.text, c.out) << c.in;
    }
}

// These rows sit on the near side of limits tested further down. An integer of 17 digits passes
// where one of 18 is refused, a literal with an exponent passes however many digits it has, and an
// unclosed block comment passes although an unclosed quote does not.
TEST(ServerTranslate, TextsPassThroughUnchanged) {
    const Case cases[] = {
        {"SELECT a-1, b - 2, x'0AFF', 0x1F, \"we\"\"ird\", [br], `gr`, 'it''s' FROM t", nullptr, 0},
        {"SELECT 1 -- a comment with a ' quote\n, 2 /* and { */ FROM t WHERE a & 1 | ~b", nullptr,
         0},
        {"SELECT printf('%d', ?1), :name, @n, $v, ?, a || b, a->>'$.x' FROM t", nullptr, 0},
        {"SELECT 123456789012345678.5e0, 12345678901234567, 1.5, -0.25, .5 FROM t", nullptr, 0},
        {"SELECT 1.23456789012345 FROM t", nullptr, 0},  // 15 digits: a double holds them
        {"CREATE TABLE t (a INTEGER, b VARCHAR(10) NOT NULL, c DOUBLE PRECISION, d LONG VARCHAR, "
         "PRIMARY KEY (a, b), CONSTRAINT u UNIQUE (c))",
         nullptr, 0},
        {"SELECT 1 /* unclosed", nullptr, 0},
    };
    for (const Case& c : cases) {
        const SqlTranslation t = svTranslate(c.in);
        EXPECT_EQ(t.code, 0) << c.in << ": " << t.arg;
        EXPECT_EQ(t.text, c.in);
    }
}

// SQLite gives a column text affinity when its type name contains TEXT. Plain DECIMAL would get
// numeric affinity and turn long values into doubles. The collation then has to restore ordering
// by value. A missing precision becomes 17 and a missing scale 0, so DEC becomes DECIMAL
// TEXT(17,0). A CAST declares no column and stays as written.
TEST(ServerTranslate, DecimalColumnsAreKeptAsText) {
    const Case cases[] = {
        {"CREATE TABLE t (k INTEGER, n DECIMAL(17,4), m MONEY, p numeric ( 10 ), q DEC)",
         "CREATE TABLE t (k INTEGER, n DECIMAL TEXT(17,4) COLLATE QVDECIMAL, m MONEY TEXT COLLATE "
         "QVDECIMAL, p DECIMAL TEXT(10,0) COLLATE QVDECIMAL, q DECIMAL TEXT(17,0) COLLATE "
         "QVDECIMAL)",
         0},
        {"create temp table if not exists main.t (n decimal(5,2) not null default 0, "
         "primary key (n), check (n > 0))",
         "create temp table if not exists main.t (n DECIMAL TEXT(5,2) COLLATE QVDECIMAL not null "
         "default 0, primary key (n), check (n > 0))",
         0},
        {"ALTER TABLE t ADD COLUMN n DECIMAL(3)",
         "ALTER TABLE t ADD COLUMN n DECIMAL TEXT(3,0) COLLATE QVDECIMAL", 0},
        {"ALTER TABLE s.t ADD \"n\" MONEY",
         "ALTER TABLE s.t ADD \"n\" MONEY TEXT COLLATE QVDECIMAL", 0},
        {"SELECT CAST(x AS DECIMAL(5,2)) FROM t", "SELECT CAST(x AS DECIMAL(5,2)) FROM t", 0},
    };
    Check(cases, std::size(cases));
}

// A precision runs from 1 to 17 and a scale may not exceed it, with separate codes for the two.
// The argument repeats the type as the statement spells it, so NUMERIC is not renamed to DECIMAL
// here, and a quoted column name appears without its quotes.
TEST(ServerTranslate, TypesOutsideTheLimitsAreRefused) {
    const Case cases[] = {
        {"CREATE TABLE t (n DECIMAL(18,4))", ": column n DECIMAL(18,4)", 6529},
        {"CREATE TABLE t (n DECIMAL(0))", ": column n DECIMAL(0)", 6529},
        {"CREATE TABLE t (n NUMERIC(5,6))", ": column n NUMERIC(5,6)", 6530},
        {"CREATE TABLE t (k INTEGER, c CHAR(3991))", ": column c CHAR(3991)", 6527},
        {"CREATE TABLE t (v VARCHAR(123456789))", ": column v VARCHAR(123456789)", 6527},
        {"CREATE TABLE t (b BINARY(0))", ": column b BINARY(0)", 6528},
        {"CREATE TABLE t (v VARCHAR)", ": column v VARCHAR", 6551},
        {"CREATE TABLE t (x TEXT)", ": column x TEXT", 6551},
        {"CREATE TABLE t (\"my col\" BLOB NOT NULL)", ": column my col BLOB", 6551},
        {"CREATE TABLE t (i INTEGER(5))", ": column i INTEGER(5)", 6551},
        {"CREATE TABLE t (a INTEGER, x)", ": column x has no type", 6551},
        {"CREATE TABLE t (a INTEGER, x PRIMARY KEY)", ": column x has no type", 6551},
        {"ALTER TABLE t ADD COLUMN d DATE(3)", ": column d DATE(3)", 6551},
        {"CREATE TABLE t AS SELECT 1 AS a",
         ": the columns of a table made by a query have no types", 6551},
        {"CREATE TABLE t (a INTEGER PRIMARY KEY) WITHOUT ROWID", "WITHOUT ROWID", 5379},
        {"CREATE TABLE t (a INTEGER, b INTEGER GENERATED ALWAYS AS (a + 1))", "generated column b",
         5379},
    };
    Check(cases, std::size(cases));
}

// The default works out to -9223372036854775808, the smallest 64-bit integer, so an INSERT that
// omits the column leaves a recognisable mark. The translator supplies this default itself, so a
// SERIAL column with its own DEFAULT is refused. With two SERIAL columns the argument names the
// second.
TEST(ServerTranslate, SerialColumnsDefaultToNoValue) {
    const Case cases[] = {
        {"CREATE TABLE t (id SERIAL(5) NOT NULL, v INTEGER)",
         "CREATE TABLE t (id SERIAL(5) DEFAULT (-9223372036854775807 - 1) NOT NULL, v INTEGER)", 0},
        {"CREATE TABLE t (a SERIAL, b SERIAL)", "b", 6547},
        {"CREATE TABLE t (a SERIAL DEFAULT 1)", "a", 6553},
        {"ALTER TABLE t ADD b SERIAL", "adding SERIAL column b", 5379},
    };
    Check(cases, std::size(cases));
}

// The limit applies to names a statement gives: tables, columns, constraints, indexes, views,
// triggers and aliases. A 19-byte name that a query only refers to passes, but the cursor name
// after CURRENT OF is checked as well.
TEST(ServerTranslate, NamesOfAtMost18BytesOwnersOf8) {
    const std::string n18(18, 'n');
    const std::string n19(19, 'n');
    const std::vector<std::string> accepted = {
        "CREATE TABLE " + n18 + " (" + n18 + " INTEGER, CONSTRAINT " + n18 + " UNIQUE (" + n18 +
            "))",
        "CREATE TABLE abcdefgh." + n18 + " (a INTEGER)",
        "SELECT " + n19 + " FROM " + n19,  // names used, not given
        "SELECT a AS \"" + n18 + "\" FROM t",
    };
    for (const std::string& sql : accepted) {
        EXPECT_EQ(svTranslate(sql).code, 0) << sql;
    }
    const std::vector<std::string> refused = {
        "CREATE TABLE " + n19 + " (a INTEGER)",
        "CREATE TEMP TABLE IF NOT EXISTS main." + n19 + " (a INTEGER)",
        "CREATE TABLE abcdefghi.t (a INTEGER)",
        "CREATE TABLE t (a INTEGER, " + n19 + " DATE)",
        "CREATE TABLE t (a INTEGER, CONSTRAINT " + n19 + " CHECK (a > 0))",
        "ALTER TABLE t ADD COLUMN " + n19 + " DATE",
        "ALTER TABLE t RENAME TO " + n19,
        "ALTER TABLE t RENAME COLUMN a TO " + n19,
        "CREATE UNIQUE INDEX IF NOT EXISTS " + n19 + " ON t (a)",
        "CREATE VIEW " + n19 + " AS SELECT 1",
        "CREATE VIEW v (a, " + n19 + ") AS SELECT 1, 2",
        "CREATE TRIGGER " + n19 + " AFTER INSERT ON t BEGIN SELECT 1; END",
        "SELECT a AS " + n19 + " FROM t",
        "SELECT x.a FROM t AS \"" + n19 + "\"",
        "UPDATE t SET a = 1 WHERE CURRENT OF " + n19,
    };
    for (const std::string& sql : refused) {
        const SqlTranslation t = svTranslate(sql);
        EXPECT_EQ(t.code, kInvName) << sql;
        // Each refused statement holds exactly one name that is too long, so matching either of
        // the two shows that the right name was reported.
        EXPECT_TRUE(t.arg == n19 || t.arg == "abcdefghi") << sql << ": " << t.arg;
    }
}

// A literal with more than 15 significant digits becomes quoted text, because a double could not
// hold it. A sign belongs to the literal only where no operand precedes it: the minus in
// a-1234567890123.4567 stays an operator. Digits are cut, not rounded: 1.234567890123456789 ends
// in 567, not 568. The last row keeps two significant digits after the cut, so it remains a bare
// number.
TEST(ServerTranslate, LongDecimalLiteralsKeepTheirDigits) {
    const Case cases[] = {
        {"INSERT INTO t VALUES (-1234567890123.4567, 1234567890123.4567)",
         "INSERT INTO t VALUES ('-1234567890123.4567', '1234567890123.4567')", 0},
        {"SELECT a-1234567890123.4567, a - -1234567890123.4567, (1)+.12345678901234567 FROM t",
         "SELECT a- '1234567890123.4567', a - '-1234567890123.4567', (1)+ '0.12345678901234567' "
         "FROM t",
         0},
        {"SELECT 1 FROM t WHERE n = -0.01234567890123456",
         "SELECT 1 FROM t WHERE n = '-0.01234567890123456'", 0},
        // More than 17 digits: the fraction is cut to 17 (warning 63).
        {"SELECT 1.234567890123456789", "SELECT '1.2345678901234567'", 63},
        {"SELECT 1 FROM t WHERE n = -0.0000000000000001234",
         "SELECT 1 FROM t WHERE n = -0.00000000000000012", 63},
    };
    Check(cases, std::size(cases));
}

TEST(ServerTranslate, LexerRefusalsRefuseTheStatement) {
    const Case cases[] = {
        {"SELECT 'abc", "", 6005},
        {"SELECT 123456789012345678", ": 17", 6007},
        {"SELECT 1e999", nullptr, 6010},
        {"SELECT 12abc", "\"12a\"", 6002},
        {"SELECT {d '1999-01-02'", nullptr, 6014},
        {"SELECT '1999-02-30'D", nullptr, 8050},
    };
    for (const Case& c : cases) {
        const SqlTranslation t = svTranslate(c.in);
        EXPECT_EQ(t.code, c.code) << c.in;
        // A null pointer must not reach the comparison with a std::string, so those rows check the
        // code alone.
        if (c.out != nullptr) {
            EXPECT_EQ(t.arg, c.out) << c.in;
        }
    }
}

// Byte order would put 10 before 9.5 and tell -0.5 from -.50, so these rows fail under a plain
// text comparison. The empty text counts as no number and sorts after 1.0e+20.
TEST(ServerTranslate, DecimalTextsCollateByValue) {
    // In ascending order; each line's texts are equal.
    const std::vector<std::vector<const char*>> order = {
        {"-1e20", "-100000000000000000000"},
        {"-1234567890123.4567"},
        {"-1234567890123.4566"},
        {"-0.5", "-.50", " -0.5000 "},
        {"0", "-0", "0.000", "+0e5"},
        {"0.00000000000000001", "1e-17"},
        {"9.5"},
        {"10", "10.0000", "1e1", "0.1E2"},
        {"12345678901234567"},
        {"1.0e+20"},
        {""},  // not numbers: after every number, by their bytes
        {"1.2.3"},
        {"abc"},
    };
    for (std::size_t i = 0; i < order.size(); i++) {
        for (std::size_t j = 0; j < order.size(); j++) {
            for (const char* a : order[i]) {
                for (const char* b : order[j]) {
                    // The group indexes alone give the expected sign. Both loops cover the whole
                    // list, so each pair is compared in both directions and each text with itself,
                    // and the result must be exactly -1, 0 or 1.
                    const int want = i < j ? -1 : (i > j ? 1 : 0);
                    EXPECT_EQ(svCompareDecimalTexts(a, b), want) << "'" << a << "' '" << b << "'";
                }
            }
        }
    }
}

}  // namespace
