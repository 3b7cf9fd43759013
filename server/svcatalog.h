// svcatalog.h - the SYSTEM catalog of qvserver, the owners of its tables, and
// the catalog requests 16, 18 and 26.
//
// The catalog.  Every session's connection has a database SYSTEM of its own
// (in memory) with three read-only virtual tables over the session's main
// database, read afresh by each query, so that they are always in step with
// every CREATE, ALTER and DROP of any session:
//
//   SYSTEM.SYSTABLE     TABLE_QUALIFIER CHAR(18) (''), TABLE_OWNER CHAR(8),
//                       TABLE_NAME CHAR(18), TABLE_TYPE CHAR(18) ('TABLE',
//                       'VIEW', 'SYSTEM TABLE'), REMARKS CHAR(8) (null)
//   SYSTEM.SYSCOLUMN    TABLE_QUALIFIER CHAR(18), TABLE_OWNER CHAR(8),
//                       TABLE_NAME CHAR(18), COLUMN_NAME CHAR(18), DATA_TYPE
//                       SMALLINT (the ODBC 2 SQL type: 9, 10, 11 for dates,
//                       times, timestamps), TYPE_NAME CHAR(18), PRECISION
//                       INTEGER (the ODBC column size), LENGTH INTEGER (the
//                       buffer length), SCALE SMALLINT (decimal digits, null
//                       where they do not apply), RADIX SMALLINT (10 for
//                       numbers, else null), NULLABLE SMALLINT (0 or 1),
//                       REMARKS CHAR(8) (null), ASCII_DEF CHAR(32) (the
//                       default's SQL text, TRUNCATED when longer),
//                       COLUMN_ORDER INTEGER (from 1), RESERVE1 SMALLINT (the
//                       server data type code)
//   SYSTEM.SYSTYPEINFO  the 19 columns of SQLGetTypeInfo, one row per type of
//                       the server (the type table gbTPDATA, utstr.h),
//                       ordered by DATA_TYPE; SQL_DATA_TYPE 9 and
//                       SQL_DATETIME_SUB 1, 2, 3 for dates, times and
//                       timestamps
//
// The main database's tables and views are listed (not those whose names
// begin with "sqlite_" or "qv:", nor those whose names or owners are longer
// than the catalog's columns), and the three SYSTEM tables themselves, owned
// by SYSTEM.  Column types are those of svtypes.h; a view column without one
// is VARCHAR(3990).  The size functions the driver's statements call,
// SQLPRECISION(RESERVE1, PRECISION), SQLLENGTH, SQLSCALE and SQLRADIX, give
// their second argument: SYSCOLUMN keeps the ODBC values.  SQLCH8NULL() and
// SQLCH18NULL() give NULL, which the statement translator describes as
// CHAR(8) and CHAR(18).
//
// Owners.  SQLite has none: a table or view belongs to the account that
// created it, kept in the main database's table "qv:owners" (name, owner;
// the login user's name, at most 8 bytes).  A table made outside qvserver
// has the owner ''.  The session records the owner of every table or view a
// CREATE makes, moves it with an ALTER TABLE ... RENAME and forgets it with
// a DROP, right after the statement and in its transaction when one is open
// (a rollback takes both back).
//
// Requests.  16 (statistics) and 18 (special columns) carry the INFO block
// (netrec.h) and the catalog, schema and table names (the catalog is not
// used; a schema "%" stands for any owner, another must be the table's
// owner; the table name is compared as SQLite compares names).  The reply
// is that of an execute direct: the description (92-byte column records)
// and the first row block (room at 48), later rows by request 3; columns
// named by the INFO version word (2 or 3):
//
//   16  TABLE_CAT/TABLE_QUALIFIER, TABLE_SCHEM/TABLE_OWNER, TABLE_NAME,
//       NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME, TYPE,
//       ORDINAL_POSITION/SEQ_IN_INDEX, COLUMN_NAME, ASC_OR_DESC/COLLATION,
//       CARDINALITY, PAGES, FILTER_CONDITION: the table's row (TYPE 0,
//       CARDINALITY its row count for SQL_ENSURE, null for SQL_QUICK), then
//       one row per column of each index (TYPE 3), all indexes or the unique
//       ones, ordered by NON_UNIQUE, INDEX_NAME, ORDINAL_POSITION
//   18  SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE/PRECISION,
//       BUFFER_LENGTH/LENGTH, DECIMAL_DIGITS/SCALE, PSEUDO_COLUMN: for
//       SQL_BEST_ROWID the first of the table's INTEGER PRIMARY KEY, its
//       primary key, a unique index and its rowid (pseudo column ROWID,
//       scope SQL_SCOPE_CURROW) that meets the scope and nullable asked for
//       (the others have scope SQL_SCOPE_SESSION); for SQL_ROWVER no rows.
//       Dates, times and timestamps are 91, 92, 93 for version 3.
//
// 26 (type information, answered only by a server in server mode): the SQL
// type at 38 (0 all types); the rows of SYSTEM.SYSTYPEINFO of that DATA_TYPE,
// described with 28-byte column records and no parameter records.
//
// Refusals: 5324, 5325 (statistics unique and accuracy), 5321, 5322, 5323
// (identifier type, scope, nullable); a request whose items are not the
// INFO block and the three names is malformed.
#pragma once

#include <string>
#include <vector>

#include "svsql.h"
#include "svtypes.h"
#include "svxlate.h"
#include "utbase.h"

struct sqlite3;

namespace qv {

inline constexpr u32 kSvCatalogNameWidth = 18;  // names in the catalog
inline constexpr u32 kSvCatalogOwnerWidth = 8;  // owners in the catalog
inline constexpr char kSvSystemOwner[] = "SYSTEM";

// Registers the catalog's SQL functions and module on db, attaches the
// database SYSTEM with its three tables and makes the owners table when it
// is missing.  Must run before any transaction of db.  Returns "" or why a
// part could not be set up (the session works on without it).
std::string svAttachCatalog(sqlite3* db);

// The ODBC view of a column type.
struct SvOdbcType {
    i16 dataType = 12;      // the ODBC 2 SQL type
    const char* name = "";  // TYPE_NAME
    i32 size = 0;           // COLUMN_SIZE
    i32 length = 0;         // BUFFER_LENGTH
    i32 digits = -1;        // DECIMAL_DIGITS, -1 where it does not apply
    i32 radix = -1;         // NUM_PREC_RADIX, -1 where it does not apply
};
SvOdbcType svOdbcType(const SvType& t);

// The ODBC 3 code of an ODBC 2 date, time or timestamp type (91, 92, 93);
// any other type as it is.
i16 svOdbc3Type(i16 dataType);

// The work of a DDL statement on the owners, taken before it runs.
struct SvOwnerPlan {
    std::vector<std::string> fresh;                    // main tables and views that did not exist
    std::vector<std::pair<std::string, i64>> altered;  // main tables altered, with their root page
};

// What the owners need to know before a statement that creates tables or
// views (creates: tables and views, any schema) or alters tables runs.
SvOwnerPlan svOwnersBefore(sqlite3* db, const std::vector<SqlTableRef>& creates,
                           const std::vector<SqlTableRef>& alters);

// After the statement succeeded: the tables and views of the plan that now
// exist belong to user, a table an ALTER renamed keeps its owner under its
// new name, the dropped ones (any schema) are forgotten.  Returns "" or why
// the owners table could not be written.
std::string svOwnersAfter(sqlite3* db, const SvOwnerPlan& plan,
                          const std::vector<SqlTableRef>& drops, const std::string& user);

// The translator's view of db (svxlate.h).
class SvSchemaOf : public SqlSchema {
  public:
    explicit SvSchemaOf(sqlite3* db) : db_(db) {}
    bool columns(const std::string& schema, const std::string& table,
                 std::vector<std::string>* names) override;
    int resultColumns(const std::string& sql) override;

  private:
    sqlite3* db_;
};

}  // namespace qv
