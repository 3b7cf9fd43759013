// diag.h - one diagnostic record as a test reads it.
//
// diagOf reads through SQLGetDiagRec of the ODBC library the program links
// (libqvodbc.so, or the driver manager); it lives in the library qvtest_odbc.
// stmtDiag (handles.h) reads a statement block through the driver
// operations, for the programs on the static libraries.
#pragma once

#include <sql.h>

#include <string>

namespace qvtest {

struct Diag {
    std::string state;    // SQLSTATE, empty when there is no such record
    SQLINTEGER native;    // native code, 0 when there is no such record
    std::string message;  // message text
};

// Record rec of handle h of kind kind, as SQLGetDiagRec gives it.
Diag diagOf(SQLSMALLINT kind, SQLHANDLE h, SQLSMALLINT rec = 1);

}  // namespace qvtest
