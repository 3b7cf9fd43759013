// svschema.h - the write triggers that keep the values of qvserver's tables in
// their columns' types.
//
// A table with columns of the server's SQL types has two triggers of the
// server's own, "qv:insert:T" and "qv:update:T" for a table T.  They run after
// every row an INSERT or UPDATE writes, whatever the statement's form and
// wherever its values come from (literals, parameters, defaults, a query), and
// write each typed column of the row back through qv_store (svfunc.h): a
// value that does not fit its column fails the statement, which then changes
// nothing, and every value is kept in the stored form that svEncodeValue reads
// (svStoreValue).  Long columns and columns of other types are left as they
// are.  On insert a SERIAL column given no value (NULL, or its default in a
// table this server made) takes the next number: one above the largest of
// the table's other rows, or its start value in an empty table (a number
// freed by deleting the last row is given again); an update that sets it to
// NULL is refused with 6561.  The session turns recursive triggers off, so the triggers' own
// writes run them once more at most.
//
// The session makes the triggers after a CREATE TABLE, drops them before an
// ALTER TABLE and makes them anew after it (the columns may have changed), and
// makes them before the first write into a table that lacks them (a table of
// an older server's database).  A table's triggers go when it is dropped.
// Tables without a rowid get none.
#pragma once

#include <string>

struct sqlite3;

namespace qv {

// Makes the triggers of table in schema ("main", "temp" or an attached
// database's name) unless both exist; nothing for a table that does not
// exist, has no rowid or no typed column.  Returns SQLite's result code and
// sets *why to its message on a failure.
int svEnsureTriggers(sqlite3* db, const std::string& schema, const std::string& table,
                     std::string* why);

// Drops the triggers of table in schema, if it has them.  Returns SQLite's
// result code.
int svDropTriggers(sqlite3* db, const std::string& schema, const std::string& table);

}  // namespace qv
