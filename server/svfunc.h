// svfunc.h - the SQL functions and collations that qvserver adds to each
// session's SQLite connection.
//
//   qv_store(value, type, column)
//                 the value in the stored form of a column of the declared
//                 type (svStoreValue); the write triggers (svschema.h) call
//                 it for every typed column of a row written.  A type that is
//                 not one of the server's SQL leaves the value as it is.
//   qv_fn_NAME(...)
//                 the scalar function NAME of the escape {fn NAME(...)}, for
//                 each name below (the statement translator writes the call):
//                 numeric ABS ACOS ASIN ATAN ATAN2 CEILING COS COT DEGREES
//                 EXP FLOOR LOG LOG10 MOD PI POWER RADIANS RAND ROUND SIGN SIN
//                 SQRT TAN; string ASCII CHAR CONCAT DIFFERENCE INSERT LCASE
//                 LEFT LENGTH LOCATE LTRIM REPEAT REPLACE RIGHT RTRIM SPACE
//                 SUBSTRING UCASE; time and date CURDATE CURTIME DAYNAME
//                 DAYOFMONTH DAYOFWEEK DAYOFYEAR HOUR MINUTE MONTH MONTHNAME
//                 NOW QUARTER SECOND TIMESTAMPADD TIMESTAMPDIFF WEEK YEAR;
//                 system DATABASE USER.  These are the functions the driver's
//                 SQLGetInfo claims.  Strings are bytes (the server's code set
//                 is single-byte); LENGTH does not count trailing blanks;
//                 CONCAT takes a NULL as empty; LOG is the natural logarithm;
//                 ATAN2(x, y) is the angle of the point (x, y); the numeric
//                 functions give NULL where they have no finite result; dates
//                 are read as DATE, TIME and TIMESTAMP values are, in the
//                 server's calendar (Julian before 1752-09-14), a date or time
//                 that cannot be read failing with its code; TIMESTAMPADD and
//                 TIMESTAMPDIFF take their interval as the text 'SQL_TSI_...';
//                 NOW, CURDATE and CURTIME are local time; RAND draws from the
//                 session's own generator, which a seed restarts.
//   qv_trim(side, chars, s)
//                 TRIM(LEADING chars FROM s) (side 'L') and TRIM(TRAILING
//                 chars FROM s) (side 'T').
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
    DrvCode warning = 0;                 // the largest warning raised since it was last cleared
    std::string user;                    // the login user (USER())
    std::string database;                // the data source name of the login (DATABASE())
    u64 random = 0x2545F4914F6CDD1Dull;  // RAND's generator state
};

// The prefix of the SQL names of the escape functions.
inline constexpr const char* kEscapePrefix = "qv_fn_";

// True when name (any case) is one of the escape functions above.
bool svIsEscapeFunction(std::string_view name);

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
