// odbcapi.h - the ODBC declarations with default visibility (everything else
// of the library is hidden) and the handle records behind them.  The entry
// points run in the frames of odbcframe.h.
#pragma once

#pragma GCC visibility push(default)
#include <sql.h>
#include <sqlext.h>
#pragma GCC visibility pop

#include "apihandle.h"
#include "utbase.h"

// The exception specification of every exported entry point's definition.
// <sql.h> declares the entry points without one; g++ accepts a definition
// that adds noexcept to such a C declaration, clang refuses it.  Under clang
// the definitions carry none: the frames of odbcframe.h, themselves noexcept,
// catch everything, so no exception leaves an entry point either way.
#if defined(__clang__)
#define QV_ENTRY_NOEXCEPT
#else
#define QV_ENTRY_NOEXCEPT noexcept
#endif

static_assert(qv::kKindEnv == SQL_HANDLE_ENV && qv::kKindConn == SQL_HANDLE_DBC &&
                  qv::kKindStmt == SQL_HANDLE_STMT && qv::kKindDesc == SQL_HANDLE_DESC,
              "the driver's handle kinds are the ODBC handle types");
