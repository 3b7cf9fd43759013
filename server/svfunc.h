// svfunc.h - the SQL functions and collations that qvserver adds to each
// session's SQLite connection.
//
//   qv_store(value, type, column)
//                 the value in the stored form of a column of the declared
//                 type (svStoreValue); the write triggers (svschema.h) call
//                 it for every typed column of a row written.  A type that is
//                 not one of the server's SQL leaves the value as it is.
//
// The collation QVDECIMAL, in which DECIMAL and MONEY columns keep their
// values: texts that read as decimal numbers ([sign] digits [. digits]
// [e [sign] digits], blanks around them) compare by their exact value and come
// before every other text; the others compare by their bytes.
//
// A function that refuses its arguments fails the statement with a message
// "qv:CODE:ARGUMENT" (svFunctionError), which svMapSqliteError turns back
// into the catalogue code and the message argument.  A warning (63, digits
// cut) does not fail the statement: it is kept in the session's context for
// the reply.
#pragma once

#include <string>
#include <string_view>

#include "utbase.h"

struct sqlite3;

namespace qv {

// What the functions of one session read and write.  Owned by the session;
// it outlives the connection's use.
struct SqlFuncContext {
    DrvCode warning = 0;  // the largest warning raised since it was last cleared
};

// Registers the functions and collations on db for ctx.  Returns SQLite's
// result (SQLITE_OK).
int svRegisterFunctions(sqlite3* db, SqlFuncContext* ctx);

// The comparison of QVDECIMAL: -1, 0, 1.
int svCompareDecimalTexts(std::string_view a, std::string_view b);

// The failure message of a function: "qv:" code ":" arg.
std::string svFunctionError(DrvCode code, std::string_view arg);
// Reads such a message back: true with *code and *arg when msg is one.
bool svParseFunctionError(std::string_view msg, DrvCode* code, std::string* arg);

}  // namespace qv
