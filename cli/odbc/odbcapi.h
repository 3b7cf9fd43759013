// odbcapi.h - what every exported entry point needs: the ODBC declarations
// with default visibility (everything else of the library is hidden), the
// return-code mapping and the shape of the entry-point frame.
#pragma once

#pragma GCC visibility push(default)
#include <sql.h>
#include <sqlext.h>
#pragma GCC visibility pop

#include "apihandle.h"
#include "utbase.h"

namespace qv {

// Driver code of a stray exception caught at an entry point: system internal error.

// Maps a driver code to an ODBC return code.  When block carries the tag of
// the handle kind (1 environment block, 2 DCB, 3 CMD, 4 descriptor), the code
// (its low 16 bits) becomes the block's error-area code and its SQLError
// cursor becomes 1 (code not 0) or 0.  *rc is 0 for code 0, else the return
// class of the code's catalogue row after its redirect (SQL_ERROR without a
// row).  Returns the code itself.
DrvCode getSQLrc(int kind, void* block, DrvCode code, SQLRETURN* rc);

// Adds one to the diagnostic record count of a live block of the kind.
void countDiag(int kind, void* block);

// The end of the statement frame: 5104 answers SQL_INVALID_HANDLE with
// nothing recorded; any other code is recorded on the statement (getSQLrc)
// and, when not 0, counted as a diagnostic record.
SQLRETURN stmtReturn(Cmd* cmd, DrvCode code);

// The end of the connection frame: 5103 answers SQL_INVALID_HANDLE; any
// other code is recorded on the DCB that the handle holds now (a connect or
// a loss may have given it another), kept as the handle's last code and
// counted when not 0.
SQLRETURN connReturn(AppConn* ac, DrvCode code);

// The end of the environment frame: as connReturn, with 5102 and the
// environment block.
SQLRETURN envReturn(AppEnv* ae, DrvCode code);

}  // namespace qv

// Wraps the body of an entry point: no exception ever crosses it.
#define QV_GUARD_BEGIN try {
#define QV_GUARD_END      \
    }                     \
    catch (...) {         \
        return SQL_ERROR; \
    }
