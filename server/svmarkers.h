// svmarkers.h - what each parameter marker of a statement meets: the table
// column whose type describes it and whose default DEFAULT gives it.
//
// The statement's text is read as tokens (quoted texts and comments skipped,
// quoted identifiers taken as names) and a marker is tied to a column where
// the statement says so plainly:
//
//   INSERT INTO t [(c1, c2, ...)] VALUES (v1, v2, ...)[, (...)]
//                                 a marker that is a whole value vk meets ck
//                                 (the k-th column of t without a list)
//   UPDATE t SET c = ?            the marker meets c
//   c op ?, ? op c                op one of = <> != < > <= >= LIKE, anywhere
//                                 (WHERE, ON, HAVING, ...)
//   c [NOT] BETWEEN ? AND ?       both markers meet c
//   c [NOT] IN (?, ?, ...)        every marker of the list that is a whole
//                                 element meets c
//
// c may be qualified by a table or alias of the statement (FROM, JOIN,
// UPDATE, INSERT INTO); an unqualified one is looked for in those tables in
// their order.  A marker that is part of a larger expression (c = ? + 1)
// meets nothing.  Only plain '?' markers are tied; a statement that uses
// numbered or named markers ties none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "svtypes.h"
#include "utbase.h"

struct sqlite3;

namespace qv {

// What one marker meets, as the text says.
struct MarkerRef {
    std::string qualifier;     // table or alias before the column, or empty
    std::string column;        // the column's name; empty when nothing tells
    int insertIndex = -1;      // INSERT without a column list: the column's position
    bool insertValue = false;  // the marker is a whole value of INSERT ... VALUES
    std::string insertTable;   // that INSERT's table
};

// The markers of text in their order (one entry per marker).
std::vector<MarkerRef> svMarkerRefs(std::string_view text);

// The column a marker meets, found in the database.
struct MarkerColumn {
    bool found = false;        // false: nothing tells (VARCHAR(3990) describes it)
    SvType type;               // the column's type
    bool nullable = true;      // the column takes NULL
    bool insertValue = false;  // DEFAULT gives it the column's default
    std::string table;         // the column's table
    std::string column;        // its name
};

// Resolves the markers of text against the tables of db: one entry per
// marker.  A column of a type outside the server's SQL, or of no table of the
// statement, is not found.  SERIAL columns are described as INTEGER and
// MONEY columns as DECIMAL(17,2), the types their values are given in.
std::vector<MarkerColumn> svMarkerColumns(sqlite3* db, std::string_view text);

// Evaluates the default of column of table in db into a value bound to
// parameter index of st: NULL when the column has no default.  Returns
// SQLite's result code.
int svBindColumnDefault(sqlite3* db, const std::string& table, const std::string& column,
                        struct sqlite3_stmt* st, int index);

}  // namespace qv
