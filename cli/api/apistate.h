// apistate.h - the statement state machine.
//
// Every operation asks CheckState whether a call is allowed now and tells
// NextState how it ended.  The statement side follows the ODBC statement
// transition tables (gbCmdstate_table); the connection, descriptor and
// environment sides are fixed checks in CheckState.  A connection whose
// state-check switch (Dcb::stateCheck) is not 1 accepts every call on itself,
// its statements and its descriptors, and its statements never move.
#pragma once

#include "utbase.h"

namespace qv {

struct Cmd;

// Function ids: the ODBC function number of a call, or one of the driver's
// own numbers for sub-cases.
enum : i16 {
    kFnAllocDcb = 1,            // SQLAllocConnect: the DCB
    kFnAllocEnv = 2,            // SQLAllocEnv
    kFnAllocStmt = 3,           // SQLAllocStmt
    kFnBindCol = 4,             // SQLBindCol
    kFnCancel = 5,              // SQLCancel
    kFnColAttribute = 6,        // SQLColAttribute(s), any field but the count
    kFnConnect = 7,             // SQLConnect
    kFnDescribeCol = 8,         // SQLDescribeCol
    kFnDisconnect = 9,          // SQLDisconnect
    kFnExecDirect = 11,         // SQLExecDirect
    kFnExecute = 12,            // SQLExecute
    kFnFetch = 13,              // SQLFetch
    kFnFreeConnect = 14,        // SQLFreeConnect: the DCB
    kFnFreeEnv = 15,            // SQLFreeEnv
    kFnFreeStmt = 16,           // SQLFreeStmt with the close option
    kFnGetCursorName = 17,      // SQLGetCursorName
    kFnNumResultCols = 18,      // SQLNumResultCols
    kFnPrepare = 19,            // SQLPrepare
    kFnRowCount = 20,           // SQLRowCount
    kFnSetCursorName = 21,      // SQLSetCursorName
    kFnSetParamDone = 22,       // SQLBindParameter, SQLSetParam: their transitions (no rules)
    kFnTransact = 23,           // transaction end that closes cursors, and abort
    kFnBulkOperations = 24,     // SQLBulkOperations
    kFnDrop = 25,               // SQLFreeStmt with the drop option
    kFnUnbindReset = 26,        // SQLFreeStmt unbind or reset parameters
    kFnGetStmtRowNumber = 27,   // statement attribute read 14
    kFnSetStmtCursorAttr = 29,  // statement attribute writes 6, 7, -1, 10, 12
    kFnSetConnPreConnect = 30,  // connection attribute writes 1402, 103, 112, 110
    kFnGetStmt1105 = 31,        // statement attribute reads 1105, 1106
    kFnSetStmt1104 = 32,        // statement attribute write 1104
    kFnGetStmt1104 = 33,        // statement attribute read 1104
    kFnEndTranKeep = 34,        // transaction end that keeps cursors
    kFnSetStmt1109 = 35,        // statement attribute write 1109
    kFnColCount = 36,           // SQLColAttribute(s) for the column count
    kFnSetConnTxnAttr = 37,     // connection attribute writes 102, 108
    kFnColumns = 40,            // SQLColumns, and the row of every catalog function
    kFnDriverConnect = 41,      // SQLDriverConnect
    kFnGetConnectAttr = 42,     // connection attribute reads
    kFnGetData = 43,            // SQLGetData
    kFnGetStmtAttr = 46,        // other statement attribute reads
    kFnGetTypeInfo = 47,        // SQLGetTypeInfo
    kFnParamData = 48,          // SQLParamData
    kFnPutData = 49,            // SQLPutData
    kFnSetConnectAttr = 50,     // other connection attribute writes
    kFnSetStmtAttr = 51,        // other statement attribute writes
    kFnSpecialColumns = 52,     // SQLSpecialColumns
    kFnStatistics = 53,         // SQLStatistics
    kFnTables = 54,             // SQLTables
    kFnBrowseConnect = 55,      // SQLBrowseConnect
    kFnColumnPrivileges = 56,   // SQLColumnPrivileges
    kFnDataSources = 57,        // SQLDataSources
    kFnDescribeParam = 58,      // SQLDescribeParam
    kFnExtendedFetch = 59,      // SQLExtendedFetch
    kFnForeignKeys = 60,        // SQLForeignKeys
    kFnNumParams = 63,          // SQLNumParams
    kFnPrimaryKeys = 65,        // SQLPrimaryKeys
    kFnProcedureColumns = 66,   // SQLProcedureColumns
    kFnProcedures = 67,         // SQLProcedures
    kFnSetPos = 68,             // SQLSetPos
    kFnSetScrollOptions = 69,   // SQLSetScrollOptions
    kFnTablePrivileges = 70,    // SQLTablePrivileges
    kFnDrivers = 71,            // SQLDrivers
    kFnBindParameter = 72,      // SQLBindParameter
    kFnAllocDesc = 76,          // explicit descriptor allocation
    kFnDiagRowCount = 85,       // SQL_DIAG_ROW_COUNT of a statement
    kFnCloseCursor = 1003,      // SQLCloseCursor
    kFnCopyDesc = 1004,         // SQLCopyDesc
    kFnGetDescField = 1008,     // SQLGetDescField
    kFnGetDescRec = 1009,       // SQLGetDescRec
    kFnGetEnvAttr = 1012,       // SQLGetEnvAttr
    kFnSetDescField = 1017,     // SQLSetDescField
    kFnSetDescRec = 1018,       // SQLSetDescRec
    kFnSetEnvAttr = 1019,       // SQLSetEnvAttr
    kFnFetchScroll = 1021,      // SQLFetchScroll
};

// The statement state word (Cmd::state): the state in the low 8 bits, marks
// above.
inline constexpr u32 kStateMask = 0xFF;
inline constexpr u32 kFromExecute = 0x100;     // SQLExecute reached state 4, 5 or 8
inline constexpr u32 kFromExecDirect = 0x200;  // SQLExecDirect or a catalog function did
inline constexpr u32 kSetPosMark = 0x400;      // SQLSetPos reached a state above 4
inline constexpr u32 kCanceledMark = 0x1000;   // SQLCancel ended a data-at-execution sequence
inline constexpr u32 kBulkOpMark = 0x2000;     // SQLBulkOperations reached a state above 4
inline constexpr u32 kFetchMark = 0x4000;      // SQLFetch or SQLFetchScroll did
inline constexpr u32 kExtFetchMark = 0x8000;   // SQLExtendedFetch did

// Asks whether the call with function id fnId may run now on handle: the
// environment block (ids 1, 1012, 1019), a DCB (connection ids), a descriptor
// block (ids 1004, 1008, 1009, 1017, 1018) or a CMD (every other id).
// Returns 0 to allow it; otherwise the refusal (5104, 5304, 5305, 5307, 5310,
// 5313, 5339, 5375, 5376, 1021 or 25350), already recorded in the handle's
// error area with origin "state" (for 5307 and 5313 on a statement with the
// state description as argument text), except the 5313 of id 1019, which the
// caller records.  A handle that is not a live block of the kind the id needs
// answers that kind's invalid-handle code (5102, 5103, 5104, 5115) and is
// neither read nor written.
DrvCode CheckState(void* handle, i16 fnId);

// Tells the state machine that the call with function id fnId on handle ended
// with code (the code the operation is about to return): moves the statement
// (or, for id 23, every statement of the DCB) along its transition rules.  A
// code above 9999 moves every statement of the connection back.  Never fails;
// a handle that is not a live block of the kind the id needs is left alone.
void NextState(void* handle, i16 fnId, i16 code);

// CheckState and NextState for a statement call (an id that the statement
// rules answer: not one of the connection, descriptor or environment ids)
// on a statement the caller has verified live: the same answers and moves,
// without looking the handle up again.
DrvCode CheckStmtState(Cmd* cmd, i16 fnId);
void NextStmtState(Cmd* cmd, i16 fnId, i16 code);

// Writes the description of the state word into the statement's error-area
// argument text: the state's text, " come from SQLExecute" or " come from
// SQLExecDirect", and " (canceled mark)" as the marks say.
void padStateArg(Cmd* cmd, u32 word);

}  // namespace qv
