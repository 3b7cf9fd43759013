// uterr.h - driver codes and the message catalogue.
//
// err_map is the one table that gives each driver code its symbolic name,
// message text, ODBC return class, SQLSTATE, an optional redirect to another
// code's row and an argument flag.  The rows stand in a fixed order that is not
// sorted by code (it is the line order of the message file "qverr.msg"); a
// lookup takes the first row with the code and stops at the end row.  A
// redirect is followed once: the target row then supplies the class, SQLSTATE,
// message, argument flag and reported code.
//
// The catalogue in use is err_map until the first utRetErr or utRetCode of the
// process loads it (utReadErr): when a message file is found, a copy of the
// rows with the file's texts takes its place for the rest of the process.
// Classes, SQLSTATEs and redirects are the same in both.
//
// Codes 9000 to 9100 (9000 plus errno of a failed system call) have no row;
// utRetErr answers them specially.  The first lookup of the process loads
// the catalogue in the caller's thread under a lock; lookups in other threads
// meanwhile see the built-in rows.
#pragma once

#include <cstddef>
#include <cstdio>

#include "utbase.h"

namespace qv {

inline constexpr u16 kNoRedirect = 65535;  // redirect field of a row without a redirect

// Return classes of rows that are not ODBC return codes.  Every other row holds
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_ERROR, SQL_NO_DATA, SQL_NEED_DATA or
// SQL_INVALID_HANDLE of <sql.h>.
inline constexpr i32 kClassSrvInternal1 = -101;  // server-internal code (its row redirects)
inline constexpr i32 kClassSrvInternal2 = -102;  // server-internal code (its row redirects)
inline constexpr i32 kClassEndRow = -999;        // the end row only

inline constexpr i32 kEndRowCode = -999;        // code of the end row
inline constexpr DrvCode kSysCallFirst = 9000;  // 9000 + errno: a failed system call ...
inline constexpr DrvCode kSysCallLast = 9100;   // ... up to errno 100

// One catalogue row.
struct ErrRow {
    i32 code;              // the driver code; kEndRowCode in the end row
    const char* name;      // symbolic name, e.g. "ERR_INV_USE_NULL_POINTER"
    const char* message;   // message text
    i32 retClass;          // ODBC return code of the code, or one of the kClass values
    const char* sqlState;  // five characters, ODBC 3 form
    u16 redirect;          // code whose row stands in for this one (below 32768), or kNoRedirect
    u16 argFlag;           // 1: the raiser puts a message argument into the error area
};

// The built-in catalogue, in catalogue order, ending with the end row
// {-999, "ERR_NO_SUCH_ERROR", "No such error code !!!!", -999, "xxxxx", 65535, 0}.
// Codes 1205, 6283 and 6284 have two rows each; lookups find the first.
extern const ErrRow err_map[];
extern const std::size_t kErrMapRows;  // rows of err_map, the end row included

// What utRetErr reports of a code's row (after its redirect).
struct ErrInfo {
    char sqlState[6];     // SQLSTATE and terminator; empty when the result is not 0
    i32 native;           // reported code: the row's code (the target's after a redirect)
    const char* message;  // message text, valid for the rest of the process; "" on failure
    u16 argFlag;          // 1: the diagnostic appends the error area's message argument
    u16 redirected;       // 1 when the code's row redirected to another row
};

// Looks up code in the catalogue in use, loading the catalogue on the first
// call of the process, and fills *out (all fields, whatever the result).
// Returns 0, or 8062 when the code has no row (native = code) or its redirect
// target has none (native = the target code).  Codes 9000 to 9100 give 0 with
// SQLSTATE "S1000", native = code, argument flag 0 and the message "Error
// happens during system call, errno is N" (N = code - 9000).
DrvCode utRetErr(i32 code, ErrInfo* out);

// Stores the ODBC return code of code in *retClass: the class of its row after
// the redirect, SQL_ERROR for a code without a row.  Returns 0, or 8062 (and
// *retClass untouched) when the redirect target has no row.  Does not load the
// catalogue.
DrvCode utRetType(i32 code, i32* retClass);

// The message of code's row (no redirect followed), or the end row's message
// for a code without a row.  Loads the catalogue on the first call.
const char* utRetCode(i32 code);

// Loads the catalogue: when searchFile finds "qverr.msg", a copy of err_map
// takes the texts of the file's lines, line i for row i, each line of the form
// NAME:"text", where NAME must be the row's symbolic name or a beginning of it.
// The first line that is missing, malformed or names another row ends the
// reading; the rows from there on keep their built-in texts.  Without a file,
// or without memory for the copy, the catalogue in use stays err_map.  Nothing
// is reported.  Once a copy is loaded, further calls do nothing.
void utReadErr();

// Opens name with fopen mode, trying in order: the current directory; the
// directory named by the environment variable TAVRUNE (value, "/", name); the
// default directory of utDefDir (directory, name).  A candidate path of more
// than 79 characters is skipped.  Returns the first file that opens, or null.
// The caller closes it.
std::FILE* searchFile(const char* name, const char* mode);

// Advances *index past blanks and tabs of text and returns the character it
// then stands on.
char skipspace(const char* text, int* index);

// For tests only: releases a loaded catalogue and makes the next utRetErr or
// utRetCode load it again.  Messages of the released copy become invalid.
void utErrResetForTest();

}  // namespace qv
