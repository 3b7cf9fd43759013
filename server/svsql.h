// svsql.h - the SQL of a qvserver session: statements on the session's SQLite
// connection, their descriptions, executions, cursors and transactions.
//
// Requests served (each with the server statement id at 44, except 12 and 13,
// which carry the session id there):
//
//   1 prepare         item 0 the text (length also at 38).  Reply: flags 0x1,
//                     the description block (length at 40), the plan value at
//                     44 (-1: no plan; the session sets it when it makes one).
//   4 execute direct  as prepare, the room for a row block at 42.  A statement
//                     with parameter markers is only described (the client
//                     executes it with request 2).  Reply: 0x1 the description,
//                     then, for a query with rows, 0x2 its first row block
//                     (length at 44); rows affected at 48.
//   2 execute         item 0 the parameter-set table (PRMBUFTBL, its length
//                     also at 48) for a statement with markers, the room at 40.
//                     Reply: 0x2 the first row block when the query has rows,
//                     else no block; rows affected at 48.
//   3 fetch, 22 scrolling fetch
//                     room (38 high, 40 low half), direction at 42, offset at
//                     48.  Reply: 0x2 a row block, or status 41 at the end.
//   12 commit         38: 0 commit; 1 prepare a two-phase commit (item 0 the
//                     140-byte XID).  13 rollback.
//
// A text holds one statement of the server's SQL, which the statement
// translator (svxlate.h) writes out for SQLite: its literals, escapes, column
// types and names are checked there, and its refusals answer with their codes.
// Anything after the statement but blanks, semicolons and comments answers
// 6002.  Request 2 runs the statement of the last successful
// prepare or execute direct of its id (5313 without one); the same text again
// reuses the compiled statement.  Any status above 99 comes with its error
// record and no block.  Rows affected are the count of an INSERT, UPDATE or
// DELETE (summed over the parameter sets) and -1 for queries, DDL and
// everything else.
//
// Descriptions.  The description block (wire layout in netrec.h) holds one
// 92-byte record per result column (type, length, precision, scale, flags 1
// nullable and 2 auto-unique, the column name, base column name, label and
// table name blank-padded to 18 bytes, the schema name blank), one 12-byte
// record per parameter marker and the two counts 0 and 0.  Column types are
// those of svtypes.h.  A table column is described by its declared type (the
// statement translator refuses a CREATE TABLE or ADD COLUMN whose types are
// not of the server's SQL or outside its limits, svxlate.h); a result column
// without one (an expression) takes the type of its first value: at prepare
// the query is stepped once to
// see it (read-only statements only), at execute direct the first row is read
// before the description is made; without a value it is VARCHAR(3990).  The
// types are fixed from then on: every execution encodes its rows with them.
// A parameter marker is described by the table column it meets
// (svmarkers.h: INSERT values, SET c = ?, c op ?, BETWEEN, IN) with its type,
// sizes and nullability, SERIAL as INTEGER and MONEY as DECIMAL(17,2); a
// marker that meets no column of a server type as nullable VARCHAR(3990).
// More than 255 result columns or parameter markers are refused (6533,
// 6167).
//
// Parameter values.  Every value code of a parameter set is read (svtypes.h,
// svParamValue); a value that converts exactly into the form of its marker's
// column is bound in that form, any other as it came.  DEFAULT gives an
// INSERT value its column's default (NULL when the column has none);
// anywhere else it answers 6159.
//
// Rows.  A query keeps a cursor (svrows.cpp) that reads its rows from SQLite
// as they are needed and holds them encoded; row blocks are of kind 6 (every
// row its offset table of end offsets, values, padding to even) and never
// larger than the room offered; a row above 4095 bytes answers 6137.  A row
// whose coercion failed answers the failure when it is next to be sent (the
// rows before it are delivered first; a failing first row makes the first
// block empty, so the execution stands and the fetch answers), with the
// column's name and the value in the message argument and the row and column
// numbers as the first two detail words; the block that holds a row whose
// coercion warned carries the warning as its status (the client reports it
// with the block's last row).  A query that selects a long column answers
// 5379: long values do not travel yet.  Fetches move the cursor by the
// scrolling model: 0 next; 1 first; 2 last (max(0, count + offset)); 4
// absolute (offset - 1); 8 relative (position += offset, the row reached at
// 40: the 1-based row number, or minus the rows the move went before the
// start, when the block then starts at row 1); 32 before the first row (no
// rows, status 41); 128 back over rows the client holds (no block, status 0).
// A cursor fetched with request 3 is read forward only and releases the rows
// it has sent.
//
// Writes.  Every value an INSERT or UPDATE writes into a typed column goes
// through the table's write triggers (svschema.h): it is stored in its
// column's type or refused with the conversion's code (5002, 5003, the date
// and time codes), the argument "column NAME: VALUE", and nothing of the
// statement stays.  A value cut to fit (63) makes the reply's status 63.
//
// Transactions.  With autocommit on (the default) every statement commits by
// itself (SQLite's autocommit).  With autocommit off the session opens a
// transaction (BEGIN) before any statement that is not itself a transaction
// statement, and requests 12 and 13 end it.  A rollback closes every cursor.
// A failure that makes SQLite roll the transaction back answers a code of
// 10000 to 19999.  Each connection runs in WAL mode with a busy time-out of
// the lock time-out (5 seconds by default); a lock that does not clear in
// time answers 1102.  The two-phase prepare of a transaction that wrote
// nothing commits it and answers 88; of one that wrote, 5379.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "svfunc.h"
#include "svlong.h"
#include "svmarkers.h"
#include "svtypes.h"
#include "utbase.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

struct Request;
struct Reply;

// Catalogue codes of the SQL layer.
inline constexpr u32 kSqlDefaultLockTimeout = 5;  // seconds
inline constexpr u32 kSqlMaxRowBytes = 4095;      // 12-bit end offsets
inline constexpr u32 kSqlMaxColumns = 255;        // columns of a row block (u8)

// A catalogue code for a failure of SQLite (extended result code ext, message
// msg) and the message argument text the client shows after the catalogue
// text (at most 79 bytes): syntax errors 6002 with the text near the error,
// unknown tables 6521 and columns 6523 with the name, duplicates 6520, 6524,
// 6526, constraints 401, 6107, 409, busy and locked 1102 (a stale snapshot
// 11421), and the others by their class; anything unknown 6104 with SQLite's
// message.
struct SqlFailure {
    DrvCode code;     // catalogue code
    std::string arg;  // message argument text
};
SqlFailure svMapSqliteError(int ext, std::string_view msg);

// The byte offset in text of each parameter marker ('?', '?NNN', ':name',
// '@name', '$name'), in order; markers inside string literals, quoted
// identifiers and comments do not count.
std::vector<u32> svMarkerOffsets(std::string_view text);

// A row block being built: the 4-byte head and the data part that starts with
// its copy (kind 6), each sent with its own converter.
struct RowBlock {
    std::vector<u8> head;  // kind, column count, row count
    std::vector<u8> data;  // head copy, then the rows
    u16 rows = 0;          // rows in it
};

// The rows of one execution of a query, read from its statement as they are
// needed and kept encoded (svrows.cpp).  Row numbers are 0-based.
class SqlCursor {
  public:
    // Starts over st (not owned) with the column types *types (which must
    // outlive the cursor's use); rowReady: st stands on its first row already.
    // Long column values too long for a row are held in longs (when not
    // null) until the cursor closes.
    SqlCursor() = default;
    ~SqlCursor();
    SqlCursor(const SqlCursor&) = delete;
    SqlCursor& operator=(const SqlCursor&) = delete;
    void open(sqlite3_stmt* st, const std::vector<SvType>* types, bool rowReady,
              LongStore* longs = nullptr);
    // Forgets the rows and resets the statement when it is still being read.
    void close();
    bool isOpen() const { return open_; }
    // Releases the rows sent from now on (request 3).
    void forwardOnly() { forward_ = true; }
    // The next row to send.
    u64 pos() const { return pos_; }
    // Moves the position to row (at most one past the last row).  0, or 5363
    // when the row was released.
    DrvCode seek(u64 row);
    // Reads rows until row is held; true when it is (false past the end or a
    // failing row).
    bool fillTo(u64 row);
    // Reads every row (up to a failing one) and returns their count.
    u64 count();
    // Fills *out with the rows from the position that fit in room bytes
    // (block head included) and moves the position past them.  Returns 0 or
    // the largest warning of its rows with rows in the block; 41 when no
    // row is left; the failure of the next row when it cannot be read; 6137
    // when the next row does not fit in room.
    DrvCode nextBlock(u32 room, RowBlock* out);
    // The message argument of the last failure nextBlock returned, and the
    // row (1-based) and column (1-based; 0 when none) it stands at.
    const std::string& failureText() const { return errText_; }
    u32 failureRow() const { return static_cast<u32>(held() + 1); }
    u32 failureColumn() const { return errColumn_; }

  private:
    bool readRow();  // steps and encodes one row; false at the end or a failure
    void finish();   // the statement is read out: reset it
    void release();  // drops the held rows before the position
    u64 held() const { return first_ + start_.size(); }  // rows read so far
    u32 rowEnd(std::size_t k) const {
        return k + 1 < start_.size() ? start_[k + 1] : static_cast<u32>(data_.size());
    }

    sqlite3_stmt* st_ = nullptr;                  // statement being read; null once read out
    LongStore* longs_ = nullptr;                  // where long values are held, or null
    const std::vector<SvType>* types_ = nullptr;  // column types
    bool rowReady_ = false;                       // st_ stands on a row not read yet
    bool open_ = false;                           // a result is open
    bool forward_ = false;                        // rows sent are released
    std::vector<u8> data_;                        // the held rows, encoded back to back
    std::vector<u32> start_;                      // offset in data_ of each held row
    u64 first_ = 0;                               // row number of the first held row
    u64 pos_ = 0;                                 // next row to send
    DrvCode err_ = 0;      // failure of row held(), when the reading stopped on it
    std::string errText_;  // its message argument
    u32 errColumn_ = 0;    // the column whose value failed (1-based), or 0
    std::vector<std::pair<u64, DrvCode>> warn_;  // rows whose coercion warned, ascending
};

// One result column as described.
struct SqlColumn {
    SvType type;           // its type
    u16 flags = 1;         // 1 nullable, 2 auto-unique value
    bool byValue = false;  // the type comes from the values
    std::string name;      // column name (label)
    std::string baseName;  // name of the table column it reads, or empty
    std::string table;     // its table, or empty
};

// A table named by a statement: its schema ("main", "temp", ...) and name.
struct SqlTableRef {
    std::string schema;
    std::string table;
    bool operator==(const SqlTableRef&) const = default;
};

// One statement of the session.
struct SqlStmt {
    enum Kind : u8 { kOther, kDml, kTransaction, kDdl };  // in rising precedence
    SqlStmt() = default;
    ~SqlStmt();
    SqlStmt(const SqlStmt&) = delete;
    SqlStmt& operator=(const SqlStmt&) = delete;

    sqlite3_stmt* st = nullptr;         // the prepared statement (owned); null before a prepare
    std::string text;                   // its text
    std::string sql;                    // the text SQLite runs (svTranslate)
    Kind kind = kOther;                 // what it does
    DrvCode warning = 0;                // 63 when its text had literal digits cut
    bool described = false;             // the column types are fixed
    std::vector<SqlColumn> cols;        // result columns
    std::vector<SvType> types;          // their types, for the cursor
    std::vector<SvType> params;         // parameter markers, as described
    std::vector<MarkerColumn> markers;  // the column each marker meets
    std::vector<SqlTableRef> writes;    // tables it inserts into or updates
    std::vector<SqlTableRef> creates;   // tables it creates
    std::vector<SqlTableRef> alters;    // tables it alters
    SqlCursor cursor;                   // the rows of the last execution
};

class SqlSession {
  public:
    SqlSession() = default;
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    // The session's connection (not owned; it outlives the statements or is
    // closed with sqlite3_close_v2).  The first call configures it: extended
    // result codes, the busy time-out, WAL mode.  Returns "" or why WAL mode
    // could not be set (the connection works on in its journal mode).
    std::string attach(sqlite3* db);

    // Serves requests 1, 2, 3, 4, 12, 13 and 22 (the caller has checked the
    // statement id or the session id) into rp.  swap: the items are in the
    // opposite byte order.  A malformed request gets kNetInvRb.
    void serve(const Request& rq, Reply& rp, bool swap);

    // Request 9: closes statement id's cursor (option 0) or drops the
    // statement (option 1).  Unknown ids are ignored.
    void closeCursor(u16 id);
    void drop(u16 id);
    // Drops every statement (before the connection is closed).
    void clear();

    // The client's autocommit (connection option 102).  Switching it on
    // commits an open transaction; returns 0 or that commit's failure.
    DrvCode setAutocommit(bool on);
    bool autocommit() const { return autocommit_; }
    // The login's user and data source name, which USER() and DATABASE()
    // answer.
    void setIdentity(std::string_view user, std::string_view database) {
        funcs_.user = std::string(user);
        funcs_.database = std::string(database);
    }
    // The session's long values (not owned), which long parameters and the
    // long columns of result rows use.
    void attachLongs(LongStore* longs) { longs_ = longs; }
    // The lock time-out (connection option 1107), in seconds.
    void setLockTimeout(u32 seconds);
    u32 lockTimeout() const { return lockTimeout_; }
    // True while statement id has an open result.
    bool cursorOpen(u16 id) const;
    // The text SQLite runs for statement id (its last prepare or execute
    // direct), or "" when it has none.
    std::string_view sqliteText(u16 id) const;

    // SQLite's message of the last failure served, for the log.
    const std::string& lastError() const { return lastError_; }

  private:
    struct Classify;  // what the authorizer saw while a text was compiled

    void prepare(u16 id, std::string_view text, Reply& rp);
    void execDirect(u16 id, std::string_view text, u32 room, Reply& rp);
    void execute(u16 id, const Request& rq, bool swap, Reply& rp);
    void fetch(u16 id, const Request& rq, Reply& rp);
    void endTran(const Request& rq, bool swap, Reply& rp);

    // Compiles text into s (reusing s when it holds the same text).
    DrvCode compile(SqlStmt& s, std::string_view text, Reply& rp);
    // Where the values of the columns without a declared type come from: a
    // row stepped to for the purpose (read-only statements only), the first
    // row of the execution on which the statement stands, or none.
    enum class Typing { kPeek, kRowReady, kNoValues };
    // Fixes the column and parameter types of s (once).
    DrvCode describe(SqlStmt& s, Typing typing, Reply& rp);
    // Runs s with the parameter sets of table (null: none) and answers.
    void run(SqlStmt& s, const u8* table, u32 tableLen, u32 room, bool direct, Reply& rp);
    // Binds parameter set values of a PRMBUF to s.
    DrvCode bindSet(SqlStmt& s, const u8* prmbuf, u32 len, Reply& rp);
    // Binds the long value of descriptor v (inline or uploaded) to parameter
    // index of s, as text for a LONG VARCHAR column, else as bytes.
    DrvCode bindLong(SqlStmt& s, int index, const MarkerColumn* m, const u8* p, u32 n);
    // Opens a transaction before s when autocommit is off and none is open.
    DrvCode beginIfNeeded(const SqlStmt& s, Reply& rp);
    // Makes rp the error reply of SQLite's failure rc, escalated when SQLite
    // rolled back the transaction (inTxn: one was open before).
    void failSqlite(int rc, bool inTxn, int line, Reply& rp);
    // Adds the description and row blocks to rp.
    void addDescription(const SqlStmt& s, Reply& rp);
    void addRows(RowBlock& b, Reply& rp);
    // Closes every cursor (after a rollback).
    void closeAll();
    // Makes the write triggers of table (svschema.h); a failure is logged
    // with lastError_ and otherwise ignored.
    void ensureTriggers(const SqlTableRef& t);
    // Runs a statement of the session's own (BEGIN, COMMIT, ROLLBACK).
    int exec(const char* sql);
    // Sets the connection's busy time-out from lockTimeout_.
    void applyLockTimeout();

    static int authorize(void* self, int action, const char* a, const char* b, const char* c,
                         const char* d);

    sqlite3* db_ = nullptr;                     // the connection; null before attach
    bool autocommit_ = true;                    // the client's autocommit
    u32 lockTimeout_ = kSqlDefaultLockTimeout;  // seconds
    Classify* classify_ = nullptr;              // set while a text is compiled
    std::map<u16, SqlStmt> stmts_;              // statements by server statement id
    std::string lastError_;                     // for the log
    SqlFuncContext funcs_;                      // what the session's SQL functions use
    LongStore* longs_ = nullptr;                // the session's long values
};

}  // namespace qv
