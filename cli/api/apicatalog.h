// apicatalog.h - the catalog functions: tables, columns, type information,
// statistics and special columns.
//
// A catalog call answers by reading the server's system tables
// (SYSTEM.SYSTABLE, SYSTEM.SYSCOLUMN, SYSTEM.SYSTYPEINFO) with SQL that the
// driver writes itself, or by a catalog request of its own (statistics 16,
// special columns 18, and type information 26 on a connection in server
// mode).  Either way the result is left on the application's statement as
// an execute direct of a final select (or the catalog reply) leaves it:
// executed, described, its first rows prefetched, and marked as a catalog
// result (Cmd::catalogResult), whose character values lose their trailing
// blanks.
//
// The query.  A catalog text is built in a 4096-byte buffer on the caller's
// stack and holds at most 4095 characters: a piece is appended only when the
// text with it stays below 4096 characters, else the call fails with 6163
// and nothing is sent.  Search patterns (schema, table, table types, column
// names) are comma-separated value lists (utStrtok: each value plain or in
// single quotes, quotes inside doubled), each value one LIKE condition with
// the backslash as escape character:
//
//   " TABLE_OWNER LIKE '" value "' escape '\'"    joined by " or", the list in
//                                                  parentheses; an empty list
//                                                  is " TABLE_OWNER = ''"
//
// and a null argument adds no condition.  The argument is first copied, with
// a terminator, into the statement's execution memory and cut apart there.
// Every quote of a value is doubled (utStrtok refuses a lone one), so no
// value can end its literal.  Names written as literals of their own (the
// metadata-id form of SQLTables) have every quote doubled.
//
// Columns and type information work through a temporary table of the
// session (_ulocCOLUMNS, _eyptTPINF) and an internal statement allocated on
// the application's connection for the call: the temporary table is created
// (dropped and created again when it exists, 6520), filled by a select into
// it, corrected by updates (the date and time codes of the environment's
// ODBC version), and read by the final select on the application's
// statement.  The internal statement is dropped before the call returns, on
// every path.  A failed internal step answers 5301 on the application's
// statement (its own diagnostics go with it), except that a code of 10000
// and above (the transaction aborted, the connection lost) is passed on as
// it is, so that the application learns what became of its connection.  An
// internal select into that finds nothing is an empty catalog result, also
// for an ODBC 3 application, whose execute answers 41 for it.
#pragma once

#include <initializer_list>

#include "apihandle.h"
#include "netio.h"
#include "netrec.h"
#include "utbase.h"

namespace qv {

inline constexpr i16 kQueryBufSize = 4096;  // bytes of a catalog query buffer
inline constexpr i16 kMetaNameMax = 99;     // longest name of a metadata-id SQLTables

// Appends the n bytes at piece to the query (*len characters in a buffer of
// size bytes, kept terminated): 0, or 6163 recorded on cmd (details: the
// length and n) when the text with the piece would reach size characters.
DrvCode utAppendQuery(Cmd* cmd, char* query, i16* len, i16 size, const char* piece, std::size_t n);

// The schema and table filters of SQLTables and SQLColumns appended to the
// query (*queryLen characters of a buffer of bufSize): " where" (when
// *whereFlag is 0, which becomes 1) or " and", then " (" and the LIKE
// conditions on TABLE_OWNER, ")", and the same on TABLE_NAME.  A null schema
// or table adds nothing; the catalog takes no part.  5327 (details: the three
// lengths) for a length that is negative and not SQL_NTS; 5308 for a value
// list with a lone quote or text after a quoted value; 6163; a heap code.
DrvCode utStrSrh(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                 const char* table, i16 tableLen, char* query, i16* queryLen, i16 bufSize,
                 i16* whereFlag);

// utStrSrh for procedures: conditions on PROC_OWNER and PROC_NAME.
DrvCode utSpStrSrh(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                   const char* proc, i16 procLen, char* query, i16* queryLen, i16 bufSize,
                   i16* whereFlag);

// SQLTables.  Lengths are i16, SQL_NTS (-3) for terminated texts.  5104 for
// a statement that is not an application's (error area untouched); 5327 for
// a negative length other than SQL_NTS of any argument.  Three special cases
// list all catalogs (catalog "%", schema and table empty: no rows), all
// schemas (schema "%": one row per owner) and all table types (types "%":
// one row per type).  Otherwise, with the statement's metadata-id attribute
// 1, schema and table are names matched exactly (5371 when one is null, 5327
// for a name of 100 characters or more); else they are patterns
// (utStrSrh).  A types list adds its filter on TABLE_TYPE ('TABLE','VIEW'
// selects tables and views).  Result columns TABLE_CAT (null), TABLE_SCHEM,
// TABLE_NAME, TABLE_TYPE, REMARKS, ordered by type, owner and name.  The
// final select's code is returned (its server error with its record).
DrvCode apiTables(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                  const char* table, i16 tableLen, const char* types, i16 typesLen);

// SQLColumns.  5104; CheckState(40) before anything else, its code returned
// as it is; 5327 for a negative length other than SQL_NTS.  Schema, table and
// column are patterns.  The 18 result columns carry the ODBC 3 names for every
// application (TABLE_CAT ... IS_NULLABLE); DATA_TYPE is 9, 10, 11 for
// dates, times and timestamps to an ODBC 2 application and 91, 92, 93 to an
// ODBC 3 one (SQL_DATA_TYPE 9 and SQL_DATETIME_SUB 1, 2, 3 for both);
// CHAR_OCTET_LENGTH is set for CHAR, VARCHAR, BINARY and VARBINARY only;
// IS_NULLABLE is "YES" or "NO".  Ordered by owner, table and column order.
DrvCode apiColumns(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema, i16 schemaLen,
                   const char* table, i16 tableLen, const char* column, i16 columnLen);

// SQLGetTypeInfo.  5104; the type checks; CheckState(47) before any other
// work.  In server mode the type must lie in -7..-1 or 1..12 (5318) and
// request 26 answers.  Otherwise an ODBC 3 application's 9, 10 and 11 are
// 5318 and its 91, 92 and 93 stand for them; SQL_ALL_TYPES (0) lists every
// type but OID, FILE and SERIAL (those too when the connection's DB_QVINT is
// not 0), another type -7..12 its rows, anything else is 5318.  The types
// SQL_ALL_TYPES and SQL_FLOAT (6) also get a DOUBLE PRECISION row (DATA_TYPE
// 6, COLUMN_SIZE 15) after the table's rows.  The 19 ODBC result columns.
DrvCode apiGetTypeInfo(Cmd* cmd, i16 type);

// SQLStatistics [53]: request 16 with the INFO block {0, ODBC version, unique,
// accuracy} and the names: the catalog always as "%", a null schema or table
// as "%", a given one as its bytes.  5104; 5327 for a negative length other
// than SQL_NTS (details: the three lengths) or a name longer than 32767
// bytes; 5324 for unique not 0 or 1 (SQL_INDEX_UNIQUE, SQL_INDEX_ALL); 5325
// for accuracy not 0 or 1 (SQL_QUICK, SQL_ENSURE); then CheckState(53).  The
// reply is a server catalog reply (apiCatalogReply).
DrvCode apiStatistics(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema,
                      i16 schemaLen, const char* table, i16 tableLen, u16 unique, u16 accuracy);

// SQLSpecialColumns [52]: request 18 with the INFO block {identifier type,
// ODBC version, scope, nullable} and the names as for SQLStatistics.  5104;
// 5327; 5321 for an identifier type not 1 or 2 (SQL_BEST_ROWID, SQL_ROWVER);
// 5322 for a scope not 0, 1 or 2; 5323 for nullable not 0 or 1; then
// CheckState(52).
DrvCode apiSpecialColumns(Cmd* cmd, u16 idType, const char* catalog, i16 catalogLen,
                          const char* schema, i16 schemaLen, const char* table, i16 tableLen,
                          u16 scope, u16 nullable);

// ---------------------------------------------------------------------------
// Server catalog requests.

// Forgets the statement's execution before a server catalog request: its
// execution memory is released whole, the catalog result flag, the
// prefetched rows, the description (IRD COUNT and records, the IPD's server
// parameter descriptions), the data-at-execution list and the parameter sets
// are cleared, the row count set to rowCount; a statement that holds a
// server statement taken from the command cache gives it back first, so that
// the request goes to its own.  0 or the heap's code (recorded).
DrvCode catalogReset(Cmd* cmd, i64 rowCount);

// Sends a server catalog request (req with items, its code 16, 18, 26, 27 or
// 28) on the statement's connection and reads its reply:
//
//   RMSG1        status, flags, description length (40), row-block length
//                (44), rows (48); an RMSGERR after a status above 99
//   0x1          the description block: 92-byte column records for 16 and
//                18; 28-byte ones (no names block) and the parameter records
//                for 26, 27 and 28
//   0x2          the first row block
//
// A status of 10000 and above ends the reading.  A reply that brought a
// description (16, 18) or rows (26, 27, 28) leaves the statement with its
// result: catalog result flag 1, the status deferred to the first fetch (its
// error record kept for it) and the result 0.  Otherwise the status is the
// result and, with autocommit on, the transaction ends.  NextState runs with
// fn (for 26, 27 and 28 only when rows came); a result of 99 or less with a
// description (16, 18) opens the cursor.  10000..19999 reset the
// connection's statements, 20000 and above lose it; a failed exchange
// answers the transport's code with the connection lost.
DrvCode apiCatalogReply(Cmd* cmd, RSQL& req, std::initializer_list<NetItem> items, i16 fn);

}  // namespace qv
