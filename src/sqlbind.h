// sqlbind.h - input parameters bound from Python values.
//
// The driver reads a bound parameter's value and length at every execution,
// long after the binding call has returned, so the module owns what it binds:
// one record per (statement, parameter number) holding a reference to the
// bytes of a text, or a copy of an integer or a float, with the length cell
// the driver reads.  A record lives until the parameter is bound again, the
// parameters are reset or the statement is dropped through a wrapper, the
// statement's connection is disconnected through a wrapper, or the statement
// is released.
#pragma once

#include "sqlmod.h"

namespace qv::py {

// Releases every record of a statement cell (no-op for a cell without any).
void releaseParams(HandleCell* cell);

// SQLBindInputParameter(stmt, number, SQL type, value).
PyObject* wrapBindInputParameter(PyObject* self, PyObject* args);

}  // namespace qv::py
