// sqlwrap.h - the module functions named after ODBC calls.  Each takes the
// argument tuple, converts handles, texts, integers and pointer strings by
// the module's argument rules, calls the entry point of the same name and
// returns the return code, followed by the outputs as a tuple; a return
// code other than SQL_SUCCESS and SQL_SUCCESS_WITH_INFO raises sql.error with
// the failing handle's next diagnostic record (SQLFetch, SQLTransact and
// SQLError return every code instead).
#pragma once

#include "sqlmod.h"

namespace qv::py {

PyObject* wrapTables(PyObject* self, PyObject* args);
PyObject* wrapStatistics(PyObject* self, PyObject* args);
PyObject* wrapSpecialColumns(PyObject* self, PyObject* args);
PyObject* wrapSetStmtOption(PyObject* self, PyObject* args);
PyObject* wrapPutData(PyObject* self, PyObject* args);
PyObject* wrapParamData(PyObject* self, PyObject* args);
PyObject* wrapGetTypeInfo(PyObject* self, PyObject* args);
PyObject* wrapGetStmtOption(PyObject* self, PyObject* args);
PyObject* wrapGetData(PyObject* self, PyObject* args);
PyObject* wrapColumns(PyObject* self, PyObject* args);
PyObject* wrapRowCount(PyObject* self, PyObject* args);
PyObject* wrapPrepare(PyObject* self, PyObject* args);
PyObject* wrapNumResultCols(PyObject* self, PyObject* args);
PyObject* wrapExecute(PyObject* self, PyObject* args);
PyObject* wrapExecDirect(PyObject* self, PyObject* args);
PyObject* wrapDescribeCol(PyObject* self, PyObject* args);
PyObject* wrapColAttributes(PyObject* self, PyObject* args);
PyObject* wrapCancel(PyObject* self, PyObject* args);
PyObject* wrapBindCol(PyObject* self, PyObject* args);
PyObject* wrapFreeStmt(PyObject* self, PyObject* args);
PyObject* wrapSetConnectOption(PyObject* self, PyObject* args);
PyObject* wrapGetInfo(PyObject* self, PyObject* args);
PyObject* wrapGetFunctions(PyObject* self, PyObject* args);
PyObject* wrapGetConnectOption(PyObject* self, PyObject* args);
PyObject* wrapAllocStmt(PyObject* self, PyObject* args);
PyObject* wrapDisconnect(PyObject* self, PyObject* args);
PyObject* wrapConnect(PyObject* self, PyObject* args);
PyObject* wrapAllocConnect(PyObject* self, PyObject* args);
PyObject* wrapFetch(PyObject* self, PyObject* args);
PyObject* wrapException(PyObject* self, PyObject* args);
PyObject* wrapTransact(PyObject* self, PyObject* args);
PyObject* wrapError(PyObject* self, PyObject* args);

}  // namespace qv::py
