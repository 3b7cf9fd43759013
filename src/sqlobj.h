// sqlobj.h - the Connection and Statement objects: a Connection holds a
// connected connection handle and disconnects and frees it when it goes; a
// call of a Connection makes a Statement on it, which holds the Connection
// and drops its statement when it goes.
#pragma once

#include "sqlmod.h"

namespace qv::py {

// Readies the two types (once per process).  0, or -1 with an exception set.
int readyObjectTypes();

// SQLConnection(data source, user, password): a new connected Connection.
PyObject* wrapConnection(PyObject* self, PyObject* args);

}  // namespace qv::py
