// sqlmod.cpp - initialisation of the Python module `sql`: the method table,
// the constants, the exception sql.error, __version__, the module's
// environment handle and the pointer type equivalences.
//
// The module is single-phase (its state is the process's): the interpreter
// calls PyInit_sql once per process at the first import.  Every insertion is
// checked; on any failure the module is released and the import raises, so
// no half-made module is ever returned.
#include "sqlmod.h"
#include "sqlbind.h"
#include "sqlconst.h"
#include "sqlget.h"
#include "sqlobj.h"
#include "sqlptr.h"
#include "sqlwrap.h"

namespace qv::py {

namespace {

// The functions in the order of the module's method table.
PyMethodDef kMethods[] = {
    {"SQLTables", wrapTables, METH_VARARGS, nullptr},
    {"SQLStatistics", wrapStatistics, METH_VARARGS, nullptr},
    {"SQLSpecialColumns", wrapSpecialColumns, METH_VARARGS, nullptr},
    {"SQLSetStmtOption", wrapSetStmtOption, METH_VARARGS, nullptr},
    {"SQLPutData", wrapPutData, METH_VARARGS, nullptr},
    {"SQLParamData", wrapParamData, METH_VARARGS, nullptr},
    {"SQLGetTypeInfo", wrapGetTypeInfo, METH_VARARGS, nullptr},
    {"SQLGetStmtOption", wrapGetStmtOption, METH_VARARGS, nullptr},
    {"SQLGetData", wrapGetData, METH_VARARGS, nullptr},
    {"SQLColumns", wrapColumns, METH_VARARGS, nullptr},
    {"SQLRowCount", wrapRowCount, METH_VARARGS, nullptr},
    {"SQLPrepare", wrapPrepare, METH_VARARGS, nullptr},
    {"SQLNumResultCols", wrapNumResultCols, METH_VARARGS, nullptr},
    {"SQLExecute", wrapExecute, METH_VARARGS, nullptr},
    {"SQLExecDirect", wrapExecDirect, METH_VARARGS, nullptr},
    {"SQLDescribeCol", wrapDescribeCol, METH_VARARGS, nullptr},
    {"SQLColAttributes", wrapColAttributes, METH_VARARGS, nullptr},
    {"SQLCancel", wrapCancel, METH_VARARGS, nullptr},
    {"SQLBindInputParameter", wrapBindInputParameter, METH_VARARGS, nullptr},
    {"SQLBindCol", wrapBindCol, METH_VARARGS, nullptr},
    {"SQLFreeStmt", wrapFreeStmt, METH_VARARGS, nullptr},
    {"SQLSetConnectOption", wrapSetConnectOption, METH_VARARGS, nullptr},
    {"SQLGetInfo", wrapGetInfo, METH_VARARGS, nullptr},
    {"SQLGetFunctions", wrapGetFunctions, METH_VARARGS, nullptr},
    {"SQLGetConnectOption", wrapGetConnectOption, METH_VARARGS, nullptr},
    {"SQLAllocStmt", wrapAllocStmt, METH_VARARGS, nullptr},
    {"SQLDisconnect", wrapDisconnect, METH_VARARGS, nullptr},
    {"SQLConnect", wrapConnect, METH_VARARGS, nullptr},
    {"SQLAllocConnect", wrapAllocConnect, METH_VARARGS, nullptr},
    {"SQLFetch", wrapFetch, METH_VARARGS, nullptr},
    {"SQLConnection", wrapConnection, METH_VARARGS, nullptr},
    {"SQLGetString", wrapGetString, METH_VARARGS, nullptr},
    {"SQLGetInt", wrapGetInt, METH_VARARGS, nullptr},
    {"SQLGetFloat", wrapGetFloat, METH_VARARGS, nullptr},
    {"SQLException", wrapException, METH_VARARGS, nullptr},
    {"SQLTransact", wrapTransact, METH_VARARGS, nullptr},
    {"SQLError", wrapError, METH_VARARGS, nullptr},
    {"SQLDataSources", wrapDataSources, METH_VARARGS, nullptr},
    {"ptrmap", ptrmap, METH_VARARGS, nullptr},
    {"ptradd", ptradd, METH_VARARGS, nullptr},
    {"ptrfree", ptrfree, METH_VARARGS, nullptr},
    {"ptrcreate", ptrcreate, METH_VARARGS, nullptr},
    {"ptrset", ptrset, METH_VARARGS, nullptr},
    {"ptrvalue", ptrvalue, METH_VARARGS, nullptr},
    {"ptrcast", ptrcast, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "sql",     // m_name
    nullptr,   // m_doc
    -1,        // m_size: single-phase, state is process-wide
    kMethods,  // m_methods
    nullptr,   // m_slots
    nullptr,   // m_traverse
    nullptr,   // m_clear
    nullptr,   // m_free
};

// Fills the module after its functions: the constants, error, __version__.
// 0, or -1 with an exception set.
int fill(PyObject* m) {
    for (std::size_t i = 0; i < kConstantCount; i++) {
        const ConstEntry& c = kConstants[i];
        const int rc = c.text != nullptr ? PyModule_AddStringConstant(m, c.name, c.text)
                                         : PyModule_AddIntConstant(m, c.name, c.value);
        if (rc < 0) return -1;
    }
    if (gError == nullptr) {
        gError = PyErr_NewException("sql.error", PyExc_Exception, nullptr);
        if (gError == nullptr) return -1;
    }
    if (PyModule_AddObjectRef(m, "error", gError) < 0) return -1;
    return PyModule_AddStringConstant(m, "__version__", "1.3");
}

PyObject* init() {
    if (readyObjectTypes() < 0) return nullptr;
    PyObject* m = PyModule_Create(&kModule);
    if (m == nullptr) return nullptr;
    if (fill(m) < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    // The environment is never given an ODBC version: the driver serves the
    // module as an ODBC 2 application.
    if (gEnv == nullptr) {
        SQLHENV env = nullptr;
        if (SQLAllocEnv(&env) != SQL_SUCCESS) {
            if (env != nullptr) SQLFreeEnv(env);
            PyErr_SetString(gError, "could not allocate environment");
            Py_DECREF(m);
            return nullptr;
        }
        gEnv = env;
    }
    try {
        registerEquivalences();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}

}  // namespace

}  // namespace qv::py

PyMODINIT_FUNC PyInit_sql(void) {
    return qv::py::init();
}
