// svxlate.h - the statement translator of qvserver: a statement of the
// server's SQL written out as the SQL that SQLite runs.
//
// The text is read token by token with the literal lexer (utlex.h; comments,
// quoted identifiers and hexadecimal integers are read around it) and copied
// through, except that:
//
//   - every column definition of CREATE TABLE and ALTER TABLE ... ADD
//     [COLUMN] must have a type of the server's SQL within its limits
//     (svCheckTypeName: 6551, 6529, 6530, 6528, 6527, the argument naming the
//     column and its type); a table made by a query (6551), without a rowid
//     or with generated columns (5379) is refused;
//   - the names a statement gives are of at most 18 bytes, owners of at most
//     8 (6171 with the name): tables, views, indexes and triggers created,
//     columns defined, added or renamed, constraints, aliases after AS, the
//     cursor of CURRENT OF;
//   - those definitions declare DECIMAL, NUMERIC and MONEY columns for SQLite
//     as text in the
//     collation QVDECIMAL ("DECIMAL TEXT(p,s) COLLATE QVDECIMAL", "MONEY
//     TEXT COLLATE QVDECIMAL"): their values are kept as exact decimal texts
//     (svStoreValue), which numbers are compared with by value;
//   - a decimal literal with a fraction and more than 15 significant digits
//     (more than a double keeps) is written as a text literal of its exact
//     digits; a sign before it that is a binary operator stays one;
//   - the typed literals of the lexer ('1999-01-02'D, {d '1999-01-02'},
//     '10:20'T, {t '10:20'}, '...'TS, {ts '...'}, '0aFF'X, {x '0aFF'}, read
//     in any of the date and time formats) and those of SQL-92 (DATE '...',
//     TIME '...', TIMESTAMP '...') become text literals of their stored forms
//     ('1999-01-02', '10:20:00', 'yyyy-mm-dd hh:mm:ss[.fff]') and blob
//     literals (X'0AFF'); an SQL-92 literal that is no such value refuses the
//     statement with the date or time code and the text as the argument;
//   - the escapes: {fn NAME(...)} becomes qv_fn_NAME(...) for the functions
//     of svfunc.h (another name is refused with 6534), the interval of
//     TIMESTAMPADD and TIMESTAMPDIFF a text ('SQL_TSI_DAY'); {oj join} the
//     join; {escape 'c'} ESCAPE 'c'; {call ...} and {? = call ...} are refused
//     with 5379 (there are no procedures); an escape without its '}' gives
//     6014, any other brace is left to SQLite, which refuses it;
//   - CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP are local time (as
//     CURDATE(), CURTIME() and NOW()), SUBSTRING(s FROM a [FOR b]) is
//     SUBSTRING(s, a [, b]), TRIM(LEADING [c] FROM s) and TRIM(TRAILING [c]
//     FROM s) are qv_trim('L' or 'T', c or ' ', s);
//   - the forms of the driver's catalog statements:
//       SELECT ... INTO T (the INTO clause last) inserts the rows into T by
//       position: INSERT INTO T (its first k columns) SELECT ..., k the
//       query's result columns;
//       INSERT INTO T VALUES (, 'a', , 3) takes an empty position as NULL,
//       and a list shorter than T's columns (no column list given) is
//       padded with NULL;
//       x LIKE 'pattern' ESCAPE 'c' (also with {escape 'c'}) compares with
//       case, as GLOB with the pattern turned into GLOB's (% *, _ ?, the
//       escaped character and GLOB's own * ? [ as themselves); a backslash
//       is never a string escape;
//       a select item that is SQLCH8NULL() or SQLCH18NULL() (a NULL, the
//       SQL functions of svcatalog.h) describes its column as CHAR(8) or
//       CHAR(18) (SqlTranslation::hints).
//     The first two ask the table's columns and the query's result columns
//     of the SqlSchema given; without one, or when they cannot be had (no
//     such table, a query SQLite refuses, more values than columns), the
//     statement goes to SQLite without them, which then answers for it.
//
// The lexer's refusals refuse the statement with the lexer's code and
// argument (6005 an unclosed quote, 6007 more than 17 integer digits, 6010 a
// floating-point overflow, 8050, 8054, 8058 a bad typed literal, 6014 a
// missing brace, ...); its warning 63 (fraction digits cut to 17) is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "svtypes.h"
#include "utbase.h"

namespace qv {

// The type a result column is described with whatever its values (a select
// item that is a typed NULL).
struct SqlTypeHint {
    u32 column;   // 0-based result column
    SvType type;  // its type
};

// What the translator made of a statement.
struct SqlTranslation {
    DrvCode code = 0;                // 0, the warning 63, or the code of the refusal
    std::string arg;                 // the refusal's message argument
    std::string text;                // the statement for SQLite (when not refused)
    std::vector<SqlTypeHint> hints;  // result columns of fixed types, ascending
};

// What the translator asks of the database for the statements whose
// translation depends on tables.
class SqlSchema {
  public:
    virtual ~SqlSchema() = default;
    // The column names of table (schema empty: the table SQLite finds by
    // its name), in order; false when there is no such table.
    virtual bool columns(const std::string& schema, const std::string& table,
                         std::vector<std::string>* names) = 0;
    // The number of result columns of the SQLite statement sql, or -1 when
    // SQLite does not take it.
    virtual int resultColumns(const std::string& sql) = 0;
};

SqlTranslation svTranslate(std::string_view text, SqlSchema* schema = nullptr);

}  // namespace qv
