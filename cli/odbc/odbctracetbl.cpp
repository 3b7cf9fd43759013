// odbctracetbl.cpp - the rows of the call trace tables (see odbctracetbl.h).
//
// Arguments that the 64-bit ODBC prototypes declare as SQLLEN, SQLULEN or
// SQLSETPOSIROW are traced as such, whole; the password of SQLConnect is
// traced by its address alone.
#include "odbctracetbl.h"

#include <sql.h>
#include <sqlext.h>

#include <iterator>

namespace qv {
namespace {

constexpr TraceArg in(TraceType t) {
    return {t, 0, kMIn};
}
constexpr TraceArg out(TraceType t) {
    return {t, 0, kMOut};
}
constexpr TraceArg len(TraceType t) {
    return {t, 0, kMLen};
}
// An output pointer to a value of type 17 to 38.
constexpr TraceArg ptrOut(TraceType t) {
    return {t, 1, kMOut};
}
// An output SQLSTATE buffer.
constexpr TraceArg state() {
    return {kTText, 0, kMState};
}
// A text input followed by its length.
constexpr TraceArg text() {
    return in(kTText);
}
constexpr TraceArg textLen() {
    return len(kTShort);
}

template <class... A>
constexpr TraceFunc row(u16 id, const char* name, A... args) {
    static_assert(sizeof...(A) <= kTraceMaxArgs);
    return {id, name, static_cast<u8>(sizeof...(A)), {args...}};
}

}  // namespace

const char* const gbArgTypeNames[kTTypeCount] = {
    "",
    "SQLINTEGER",
    "SQLINTEGER *",
    "SQLUINTEGER",
    "SQLUINTEGER *",
    "SQLSMALLINT",
    "SQLSMALLINT *",
    "SQLUSMALLINT",
    "SQLUSMALLINT *",
    "SQLCHAR *",
    "SQLPOINTER",
    "SQLHANDLE",
    "SQLHANDLE *",
    "SQLHENV",
    "SQLHDBC",
    "SQLHSTMT",
    "SQLHDESC",
    "SQLSMALLINT",
    "SQLUINTEGER",
    "SQLUINTEGER",
    "SQLUINTEGER",
    "SQLUINTEGER",
    "SQLUINTEGER",
    "SQLUINTEGER",
    "SQLUINTEGER",
    "SQLUINTEGER",
    "SQLINTEGER",
    "SQLSMALLINT",
    "SQLUSMALLINT",
    "SQLSMALLINT",
    "SQLUSMALLINT",
    "SQLSMALLINT",
    "SQLSMALLINT",
    "SQLSMALLINT",
    "SQLUINTEGER",
    "SQLINTEGER",
    "SQLUSMALLINT",
    "SQLSMALLINT",
    "SQLSMALLINT",
    "SQLLEN",
    "SQLLEN *",
    "SQLULEN",
    "SQLULEN *",
    "SQLCHAR *",
};

const TraceFunc gbFuncTable[] = {
    row(SQL_API_SQLALLOCHANDLE, "SQLAllocHandle", in(kTHandleKind), in(kTHandle), out(kTHandlePtr)),
    row(SQL_API_SQLFREEHANDLE, "SQLFreeHandle", in(kTHandleKind), in(kTHandle)),
    row(SQL_API_SQLSETENVATTR, "SQLSetEnvAttr", in(kTHenv), in(kTAttr), in(kTPointer), len(kTInt)),
    row(SQL_API_SQLGETENVATTR, "SQLGetEnvAttr", in(kTHenv), in(kTAttr), out(kTPointer), len(kTInt),
        out(kTIntPtr)),
    row(SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr", in(kTHdbc), in(kTAttr), in(kTPointer),
        len(kTInt)),
    row(SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr", in(kTHdbc), in(kTAttr), out(kTPointer),
        len(kTInt), out(kTIntPtr)),
    row(SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr", in(kTHstmt), in(kTAttr), in(kTPointer),
        len(kTInt)),
    row(SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr", in(kTHstmt), in(kTAttr), out(kTPointer),
        len(kTInt), out(kTIntPtr)),
    row(SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption", in(kTHdbc), in(kTUShort),
        out(kTPointer)),
    row(SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption", in(kTHdbc), in(kTUShort), in(kTULen)),
    row(SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption", in(kTHstmt), in(kTUShort), out(kTPointer)),
    row(SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption", in(kTHstmt), in(kTUShort), in(kTULen)),
    row(SQL_API_SQLCOLATTRIBUTES, "SQLColAttributes", in(kTHstmt), in(kTUShort), in(kTUShort),
        out(kTPointer), len(kTShort), out(kTShortPtr), out(kTLenPtr)),
    // Shadowed by the row above, which has the same id.
    row(SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute", in(kTHstmt), in(kTUShort), in(kTUShort),
        out(kTPointer), len(kTShort), out(kTShortPtr), out(kTPointer)),
    row(SQL_API_SQLCONNECT, "SQLConnect", in(kTHdbc), text(), textLen(), text(), textLen(),
        in(kTSecret), textLen()),
    row(SQL_API_SQLDISCONNECT, "SQLDisconnect", in(kTHdbc)),
    row(SQL_API_SQLERROR, "SQLError", in(kTHenv), in(kTHdbc), in(kTHstmt), state(), out(kTIntPtr),
        out(kTText), len(kTShort), out(kTShortPtr)),
    row(SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField", in(kTHandleKind), in(kTHandle), in(kTShort),
        in(kTDiagField), out(kTPointer), len(kTShort), out(kTShortPtr)),
    row(SQL_API_SQLGETDIAGREC, "SQLGetDiagRec", in(kTHandleKind), in(kTHandle), in(kTShort),
        state(), out(kTIntPtr), out(kTText), len(kTShort), out(kTShortPtr)),
    row(SQL_API_SQLPREPARE, "SQLPrepare", in(kTHstmt), text(), len(kTInt)),
    row(SQL_API_SQLEXECDIRECT, "SQLExecDirect", in(kTHstmt), text(), len(kTInt)),
    row(SQL_API_SQLEXECUTE, "SQLExecute", in(kTHstmt)),
    row(SQL_API_SQLFETCH, "SQLFetch", in(kTHstmt)),
    row(SQL_API_SQLFETCHSCROLL, "SQLFetchScroll", in(kTHstmt), in(kTFetchOrient), in(kTLen)),
    row(SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch", in(kTHstmt), in(kTFetchOrient), in(kTLen),
        out(kTULenPtr), in(kTUShortPtr)),
    row(SQL_API_SQLSETPOS, "SQLSetPos", in(kTHstmt), in(kTULen), in(kTSetPosOp), in(kTLockType)),
    row(SQL_API_SQLBULKOPERATIONS, "SQLBulkOperations", in(kTHstmt), in(kTBulkOp)),
    row(SQL_API_SQLDESCRIBECOL, "SQLDescribeCol", in(kTHstmt), in(kTUShort), out(kTText),
        len(kTShort), out(kTShortPtr), ptrOut(kTSqlType), out(kTULenPtr), out(kTShortPtr),
        out(kTShortPtr)),
    row(SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam", in(kTHstmt), in(kTUShort), ptrOut(kTSqlType),
        out(kTULenPtr), out(kTShortPtr), out(kTShortPtr)),
    row(SQL_API_SQLSETPARAM, "SQLSetParam", in(kTHstmt), in(kTUShort), in(kTShort), in(kTShort),
        in(kTULen), in(kTShort), in(kTPointer), in(kTLenPtr)),
    row(SQL_API_SQLBINDPARAMETER, "SQLBindParameter", in(kTHstmt), in(kTUShort), in(kTParamType),
        in(kTCType), in(kTSqlType), in(kTULen), in(kTShort), in(kTPointer), in(kTLen),
        in(kTLenPtr)),
    row(SQL_API_SQLBINDCOL, "SQLBindCol", in(kTHstmt), in(kTUShort), in(kTCType), in(kTPointer),
        in(kTLen), in(kTLenPtr)),
    row(SQL_API_SQLPARAMDATA, "SQLParamData", in(kTHstmt), in(kTPointer)),
    row(SQL_API_SQLGETDATA, "SQLGetData", in(kTHstmt), in(kTUShort), in(kTCType), in(kTPointer),
        in(kTLen), out(kTLenPtr)),
    row(SQL_API_SQLPUTDATA, "SQLPutData", in(kTHstmt), in(kTPointer), in(kTLen)),
    row(SQL_API_SQLCANCEL, "SQLCancel", in(kTHstmt)),
    row(SQL_API_SQLGETINFO, "SQLGetInfo", in(kTHdbc), in(kTInfoType), out(kTPointer), len(kTShort),
        out(kTShortPtr)),
    row(SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions", in(kTHdbc), in(kTUShort), out(kTUShortPtr)),
    row(SQL_API_SQLSETSCROLLOPTIONS, "SQLSetScrollOptions", in(kTHstmt), in(kTUShort), in(kTLen),
        in(kTUShort)),
    row(SQL_API_SQLMORERESULTS, "SQLMoreResults", in(kTHstmt)),
    row(SQL_API_SQLCLOSECURSOR, "SQLCloseCursor", in(kTHstmt)),
    row(SQL_API_SQLCOPYDESC, "SQLCopyDesc", in(kTHdesc), in(kTHdesc)),
    row(SQL_API_SQLGETDESCFIELD, "SQLGetDescField", in(kTHdesc), in(kTShort), in(kTShort),
        out(kTPointer), len(kTInt), in(kTIntPtr)),
    row(SQL_API_SQLSETDESCFIELD, "SQLSetDescField", in(kTHdesc), in(kTShort), in(kTShort),
        in(kTPointer), len(kTInt)),
    row(SQL_API_SQLGETDESCREC, "SQLGetDescRec", in(kTHdesc), in(kTShort), out(kTText), len(kTShort),
        out(kTShortPtr), out(kTShortPtr), out(kTShortPtr), out(kTLenPtr), out(kTShortPtr),
        out(kTShortPtr), out(kTShortPtr)),
    row(SQL_API_SQLSETDESCREC, "SQLSetDescRec", in(kTHdesc), in(kTShort), in(kTShort), in(kTShort),
        in(kTLen), in(kTShort), in(kTShort), in(kTPointer), in(kTLenPtr), in(kTLenPtr)),
    row(SQL_API_SQLGETCURSORNAME, "SQLGetCursorName", in(kTHstmt), out(kTText), len(kTShort),
        out(kTShortPtr)),
    row(SQL_API_SQLSETCURSORNAME, "SQLSetCursorName", in(kTHstmt), text(), textLen()),
    row(SQL_API_SQLTRANSACT, "SQLTransact", in(kTHenv), in(kTHdbc), in(kTCompletion)),
    row(SQL_API_SQLENDTRAN, "SQLEndTran", in(kTHandleKind), in(kTHandle), in(kTCompletion)),
    row(SQL_API_SQLROWCOUNT, "SQLRowCount", in(kTHstmt), out(kTLenPtr)),
    row(SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols", in(kTHstmt), out(kTShortPtr)),
    row(SQL_API_SQLNUMPARAMS, "SQLNumParams", in(kTHstmt), out(kTShortPtr)),
    row(SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo", in(kTHstmt), in(kTShort)),
    row(SQL_API_SQLTABLES, "SQLTables", in(kTHstmt), text(), textLen(), text(), textLen(), text(),
        textLen(), text(), textLen()),
    row(SQL_API_SQLCOLUMNS, "SQLColumns", in(kTHstmt), text(), textLen(), text(), textLen(), text(),
        textLen(), text(), textLen()),
    row(SQL_API_SQLSTATISTICS, "SQLStatistics", in(kTHstmt), text(), textLen(), text(), textLen(),
        text(), textLen(), in(kTUShort), in(kTUShort)),
    row(SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns", in(kTHstmt), in(kTUShort), text(),
        textLen(), text(), textLen(), text(), textLen(), in(kTUShort), in(kTUShort)),
    row(SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns", in(kTHstmt), text(), textLen(), text(),
        textLen(), text(), textLen(), text(), textLen()),
    row(SQL_API_SQLPROCEDURES, "SQLProcedures", in(kTHstmt), text(), textLen(), text(), textLen(),
        text(), textLen()),
    row(SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys", in(kTHstmt), text(), textLen(), text(), textLen(),
        text(), textLen()),
    row(SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys", in(kTHstmt), text(), textLen(), text(), textLen(),
        text(), textLen(), text(), textLen(), text(), textLen(), text(), textLen()),
};
const std::size_t kFuncTableRows = std::size(gbFuncTable);

namespace {

// Value-name maps.

constexpr TraceName kHandleKinds[] = {
    {1, "SQL_HANDLE_ENV", kTHenv},
    {2, "SQL_HANDLE_DBC", kTHdbc},
    {3, "SQL_HANDLE_STMT", kTHstmt},
    {4, "SQL_HANDLE_DESC", kTHdesc},
};
constexpr TraceName kConcurrency[] = {
    {1, "SQL_CONCUR_READ_ONLY", 0},
    {2, "SQL_CONCUR_LOCK", 0},
    {3, "SQL_CONCUR_ROWVER", 0},
    {4, "SQL_CONCUR_VALUES", 0},
};
constexpr TraceName kCursorScroll[] = {
    {0, "SQL_NONSCROLLABLE", 0},
    {1, "SQL_SCROLLABLE", 0},
};
constexpr TraceName kNoscan[] = {
    {1, "SQL_NOSCAN_ON", 0},
    {0, "SQL_NOSCAN_OFF", 0},
};
constexpr TraceName kOdbcVersion[] = {
    {2, "SQL_OV_ODBC2", 0},
    {3, "SQL_OV_ODBC3", 0},
};
constexpr TraceName kRetrieveData[] = {
    {1, "SQL_RD_ON", 0},
    {0, "SQL_RD_OFF", 0},
};
constexpr TraceName kDumpPlan[] = {
    {1, "SQL_DUMP_PLAN_ON", 0},
    {0, "SQL_DUMP_PLAN_OFF", 0},
};
constexpr TraceName kNoCascade[] = {
    {1, "SQL_ATR_NOCASCADE_ON", 0},
    {0, "SQL_ATR_NOCASCADE_OFF", 0},
};
constexpr TraceName kBindType[] = {
    {0, "SQL_BIND_BY_COLUMN", 0},
};
constexpr TraceName kAttrs[] = {
    {2, "SQL_ATTR_NOSCAN", kTNoscan},
    {11, "SQL_RETRIEVE_DATA", kTRetrieveData},
    {1104, "SQL_DUMP_PLAN", kTDumpPlan},
    {1111, "SQL_ATR_NOCASCADE", kTNoCascade},
    {1109, "SQL_SPOS_FO", kTUInt},
    {10012, "SQL_ATTR_IMP_ROW_DESC", kTHdesc},
    {10013, "SQL_ATTR_IMP_PARAM_DESC", kTHdesc},
    {10010, "SQL_ATTR_APP_ROW_DESC", kTHdesc},
    {10011, "SQL_ATTR_APP_PARAM_DESC", kTHdesc},
    {200, "SQL_ATTR_ODBC_VERSION", kTOdbcVersion},
    {7, "SQL_ATTR_CONCURRENCY", kTConcurrency},
    {-1, "SQL_ATTR_CURSOR_SCROLLABLE", kTCursorScroll},
    {5, "SQL_ATTR_ROW_BIND_TYPE", kTBindType},
    {27, "SQL_ATTR_ROW_ARRAY_SIZE", kTUInt},
    {9, "SQL_ROWSET_SIZE", kTUInt},
    {25, "SQL_ATTR_ROW_STATUS_PTR", kTUShortPtr},
    {26, "SQL_ATTR_ROWS_FETCHED_PTR", kTUIntPtr},
};
constexpr TraceName kFetchOrient[] = {
    {1, "SQL_FETCH_NEXT", 0}, {2, "SQL_FETCH_FIRST", 0},    {4, "SQL_FETCH_PRIOR", 0},
    {3, "SQL_FETCH_LAST", 0}, {5, "SQL_FETCH_ABSOLUTE", 0}, {6, "SQL_FETCH_RELATIVE", 0},
};
constexpr TraceName kSetPosOps[] = {
    {0, "SQL_POSITION", 0}, {1, "SQL_REFRESH", 0}, {2, "SQL_UPDATE", 0},
    {3, "SQL_DELETE", 0},   {4, "SQL_ADD", 0},
};
constexpr TraceName kBulkOps[] = {
    {4, "SQL_ADD", 0},
    {5, "SQL_UPDATE_BY_BOOKMARK", 0},
    {6, "SQL_DELETE_BY_BOOKMARK", 0},
    {7, "SQL_FETCH_BY_BOOKMARK", 0},
};
constexpr TraceName kLockTypes[] = {
    {0, "SQL_LOCK_NO_CHANGE", 0},
    {1, "SQL_LOCK_EXCLUSIVE", 0},
    {2, "SQL_LOCK_UNLOCK", 0},
};
constexpr TraceName kCTypes[] = {
    {1, "SQL_C_CHAR", 0},
    {4, "SQL_C_LONG", 0},
    {5, "SQL_C_SHORT", 0},
    {7, "SQL_C_FLOAT", 0},
    {8, "SQL_C_DOUBLE", 0},
    {2, "SQL_C_NUMERIC", 0},
    {99, "SQL_C_DEFAULT", 0},
    {9, "SQL_C_DATE", 0},
    {10, "SQL_C_TIME", 0},
    {11, "SQL_C_TIMESTAMP", 0},
    {91, "SQL_C_TYPE_DATE", 0},
    {92, "SQL_C_TYPE_TIME", 0},
    {93, "SQL_C_TYPE_TIMESTAMP", 0},
    {-2, "SQL_C_BINARY", 0},
    {-7, "SQL_C_BIT", 0},
    {-25, "SQL_C_SBIGINT", 0},
    {-27, "SQL_C_UBIGINT", 0},
    {-6, "SQL_C_TINYINT", 0},
    {-6, "SQL_C_FILE", 0},
    {-16, "SQL_C_SLONG", 0},
    {-15, "SQL_C_SSHORT", 0},
    {-26, "SQL_C_STINYINT", 0},
    {-18, "SQL_C_ULONG", 0},
    {-17, "SQL_C_USHORT", 0},
    {-28, "SQL_C_UTINYINT", 0},
    {-18, "SQL_C_BOOKMARK", 0},
    {-2, "SQL_C_VARBOOKMARK", 0},
};
constexpr TraceName kSqlTypes[] = {
    {-7, "SQL_BIT", 0},
    {-6, "SQL_FILE", 0},
    {-5, "SQL_BIGINT", 0},
    {-4, "SQL_LONGVARBINARY", 0},
    {-3, "SQL_VARBINARY", 0},
    {-2, "SQL_BINARY", 0},
    {-1, "SQL_LONGVARCHAR", 0},
    {1, "SQL_CHAR", 0},
    {2, "SQL_NUMERIC", 0},
    {3, "SQL_DECIMAL", 0},
    {4, "SQL_INTEGER", 0},
    {5, "SQL_SMALLINT", 0},
    {7, "SQL_REAL", 0},
    {6, "SQL_FLOAT", 0},
    {8, "SQL_DOUBLE", 0},
    {9, "SQL_DATETIME", 0},
    {9, "SQL_DATE", 0},
    {10, "SQL_TIME", 0},
    {11, "SQL_TIMESTAMP", 0},
    {12, "SQL_VARCHAR", 0},
    {91, "SQL_TYPE_DATE", 0},
    {92, "SQL_TYPE_TIME", 0},
    {93, "SQL_TYPE_TIMESTAMP", 0},
};
constexpr TraceName kParamTypes[] = {
    {0, "SQL_PARAM_TYPE_UNKNOWN", 0}, {1, "SQL_PARAM_INPUT", 0},  {2, "SQL_PARAM_INPUT_OUTPUT", 0},
    {3, "SQL_RESULT_COL", 0},         {4, "SQL_PARAM_OUTPUT", 0}, {5, "SQL_RETURN_VALUE", 0},
};
constexpr TraceName kOjCaps[] = {
    {1, "SQL_OJ_LEFT", 0},
    {2, "SQL_OJ_RIGHT", 0},
    {4, "SQL_OJ_FULL", 0},
    {8, "SQL_OJ_NESTED", 0},
    {16, "SQL_OJ_NOT_ORDERED", 0},
    {32, "SQL_OJ_INNER", 0},
    {64, "SQL_OJ_ALL_COMPARISON_OPS", 0},
};
constexpr TraceName kPosStmts[] = {
    {1, "SQL_PS_POSITIONED_DELETE", 0},
    {2, "SQL_PS_POSITIONED_UPDATE", 0},
    {4, "SQL_PS_SELECT_FOR_UPDATE", 0},
};
constexpr TraceName kInfoTypes[] = {
    {20, "SQL_ACCESSIBLE_PROCEDURES", kTText}, {19, "SQL_ACCESSIBLE_TABLES", kTText},
    {116, "SQL_ACTIVE_ENVIRONMENTS", kTShort}, {0, "SQL_ACTIVE_CONNECTIONS", kTShort},
    {169, "SQL_AGGREGATE_FUNCTIONS", kTInt},   {80, "SQL_POSITIONED_STATEMENTS", kTPosStmts},
    {115, "SQL_OJ_CAPABILITIES", kTOjCaps},
};
// The row counts and the row number are SQLLEN fields of the 64-bit ABI.
constexpr TraceName kDiagFields[] = {
    {2, "SQL_DIAG_NUMBER", kTInt},
    {1, "SQL_DIAG_RETURNCODE", kTShort},
    {3, "SQL_DIAG_ROW_COUNT", kTLen},
    {6, "SQL_DIAG_MESSAGE_TEXT", kTText},
    {5, "SQL_DIAG_NATIVE", kTInt},
    {-1248, "SQL_DIAG_ROW_NUMBER", kTLen},
    {11, "SQL_DIAG_SERVER_NAME", kTText},
    {4, "SQL_DIAG_SQLSTATE", kTText},
    {9, "SQL_DIAG_SUBCLASS_ORIGIN", kTText},
    {8, "SQL_DIAG_CLASS_ORIGIN", kTText},
    {10, "SQL_DIAG_CONNECTION_NAME", kTText},
    {-1249, "SQL_DIAG_CURSOR_ROW_COUNT", kTLen},
    {7, "SQL_DIAG_DYNAMIC_FUNCTION", kTText},
    {12, "SQL_DIAG_DYNAMIC_FUNCTION_CODE", kTInt},
    {-1247, "SQL_DIAG_COLUMN_NUMBER", kTInt},
};
constexpr TraceName kCompletions[] = {
    {0, "SQL_COMMIT", 0},
    {1, "SQL_ROLLBACK", 0},
};

template <std::size_t N>
constexpr TraceMap mapOf(const TraceName (&rows)[N], bool bitmask = false) {
    return {rows, N, bitmask};
}

// The maps of types 17 to 38, in type order.
constexpr TraceMap kTypeMaps[] = {
    mapOf(kHandleKinds), mapOf(kConcurrency),  mapOf(kCursorScroll),   mapOf(kNoscan),
    mapOf(kOdbcVersion), mapOf(kRetrieveData), mapOf(kDumpPlan),       mapOf(kNoCascade),
    mapOf(kBindType),    mapOf(kAttrs),        mapOf(kFetchOrient),    mapOf(kSetPosOps),
    mapOf(kBulkOps),     mapOf(kLockTypes),    mapOf(kCTypes),         mapOf(kSqlTypes),
    mapOf(kParamTypes),  mapOf(kOjCaps, true), mapOf(kPosStmts, true), mapOf(kInfoTypes),
    mapOf(kDiagFields),  mapOf(kCompletions),
};
static_assert(std::size(kTypeMaps) == kTCompletion - kTHandleKind + 1);

}  // namespace

const TraceMap* traceMapOf(u8 type) {
    if (type < kTHandleKind || type > kTCompletion) return nullptr;
    return &kTypeMaps[type - kTHandleKind];
}

const TraceFunc* traceFunc(u16 id) {
    for (const TraceFunc& f : gbFuncTable) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

}  // namespace qv
