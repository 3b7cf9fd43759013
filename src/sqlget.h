// sqlget.h - the column getters: one column of the current row as a Python
// value, and the module's data-source listing.
#pragma once

#include "sqlmod.h"

namespace qv::py {

// SQLGetString(stmt, column, binary): the whole value, read in 128-byte
// pieces; bytes when binary is non-zero, else str.  NULL gives an empty
// value.
PyObject* wrapGetString(PyObject* self, PyObject* args);

// SQLGetInt(stmt, column): the value as SQL_C_SLONG; NULL gives 0.
PyObject* wrapGetInt(PyObject* self, PyObject* args);

// SQLGetFloat(stmt, column): the value as SQL_C_DOUBLE; NULL gives 0.0.
PyObject* wrapGetFloat(PyObject* self, PyObject* args);

// SQLDataSources(direction): the driver lists no data sources: always
// (SQL_NO_DATA_FOUND, "", "").
PyObject* wrapDataSources(PyObject* self, PyObject* args);

}  // namespace qv::py
