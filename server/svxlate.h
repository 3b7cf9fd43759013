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
//     FROM s) are qv_trim('L' or 'T', c or ' ', s).
//
// The lexer's refusals refuse the statement with the lexer's code and
// argument (6005 an unclosed quote, 6007 more than 17 integer digits, 6010 a
// floating-point overflow, 8050, 8054, 8058 a bad typed literal, 6014 a
// missing brace, ...); its warning 63 (fraction digits cut to 17) is kept.
#pragma once

#include <string>
#include <string_view>

#include "utbase.h"

namespace qv {

// What the translator made of a statement.
struct SqlTranslation {
    DrvCode code = 0;  // 0, the warning 63, or the code of the refusal
    std::string arg;   // the refusal's message argument
    std::string text;  // the statement for SQLite (when not refused)
};

SqlTranslation svTranslate(std::string_view text);

}  // namespace qv
