// sqlptr.h - the pointer library of the module: typed blocks of the process
// heap made, read, written, moved, re-typed and freed through pointer
// strings, and the reading of pointer arguments for the wrappers.
#pragma once

#include "sqlmod.h"

namespace qv::py {

// Registers the module's pointer type equivalences (once per process).
// May throw std::bad_alloc.
void registerEquivalences();

// Reads a pointer argument that the driver will read or write: text must be a
// pointer string that SqlGetPtr accepts with the expected tag (null: any),
// and name either the null pointer or an address inside a block of the
// pointer library with at least room bytes from it to the block's end.
// False otherwise (nothing is set: the caller raises its own TypeError).
bool pointerArg(const char* text, const char* expected, std::size_t room, void** out);

// The Python functions (arguments as in the method table).
PyObject* ptrcreate(PyObject* self, PyObject* args);
PyObject* ptrvalue(PyObject* self, PyObject* args);
PyObject* ptrset(PyObject* self, PyObject* args);
PyObject* ptradd(PyObject* self, PyObject* args);
PyObject* ptrcast(PyObject* self, PyObject* args);
PyObject* ptrfree(PyObject* self, PyObject* args);
PyObject* ptrmap(PyObject* self, PyObject* args);

}  // namespace qv::py
