// sqlmod.h - what the parts of the Python module `sql` share: the module's
// environment handle and exception, the argument rules every wrapper
// follows, the handle capsules and the exception builder.
//
// The module calls only the exported ODBC entry points of libqvodbc.so and
// holds the interpreter's lock for every driver call: the lock is what
// serialises the driver's process-wide state.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
// Python.h comes first.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <exception>
#include <new>

namespace qv::py {

extern SQLHENV gEnv;      // the module's one environment (ODBC 2 application)
extern PyObject* gError;  // the exception class sql.error

// Runs a wrapper body so that no C++ exception reaches the interpreter:
// std::bad_alloc becomes MemoryError, anything else sql.error.
template <typename F>
PyObject* guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(gError, e.what());
    } catch (...) {
        PyErr_SetString(gError, "internal error in the sql module");
    }
    return nullptr;
}

// ---- Handles ---------------------------------------------------------------

// The cell behind a handle capsule.  A statement cell holds a counted
// reference to the capsule of its connection, so that the connection is
// released after its statements.  A cell whose handle the driver has
// released (a drop, or a disconnect of its connection, through a wrapper) is
// emptied and releases nothing.
struct HandleCell {
    SQLHANDLE handle = nullptr;  // the driver handle, or null once released
    bool stmt = false;           // a statement cell (else a connection cell)
    SQLHDBC conn = nullptr;      // statement: the connection it was allocated on
    PyObject* owner = nullptr;   // statement: the connection's capsule (counted), or null
};

// A handle argument: the handle, and the cell it came from (null for None).
struct HandleArg {
    SQLHANDLE handle = nullptr;
    HandleCell* cell = nullptr;
    PyObject* object = nullptr;  // the capsule (borrowed), or null for None
};

// The handle rule: None gives a null handle; a connection or statement
// capsule of this module gives the handle in its cell (either kind in either
// place: the driver checks the handle's kind).  Anything else: TypeError
// "Expected CObject", false.
bool handleArg(PyObject* obj, HandleArg* out);

// A new connection capsule owning a new cell for a handle that the driver
// allocated; null with an exception set (the handle is then freed).
PyObject* newConnCapsule(SQLHDBC handle);

// A new statement capsule for a handle allocated on the connection conn; it
// holds a reference to the connection's capsule when conn came from one.
// Null with an exception set (the handle is then dropped).
PyObject* newStmtCapsule(SQLHSTMT handle, const HandleArg& conn);

// After a successful drop through a wrapper: empties the statement's cell.
void stmtReleased(HandleCell* cell);

// After a successful disconnect or connect of conn through a wrapper:
// empties the cells of every statement handed out on it (the driver has
// released them).
void connStmtsReleased(SQLHDBC conn);

// ---- Texts and integers ----------------------------------------------------

// A character argument by the string rule: None gives null and 0; bytes and
// bytearray their bytes; str its UTF-8 encoding with surrogateescape (so any
// bytes round-trip).  The object (or the encoding) is kept alive as long as
// the TextArg.  Anything else: TypeError "expected str, bytes or None".
class TextArg {
  public:
    TextArg() = default;
    ~TextArg() { Py_XDECREF(keep_); }
    TextArg(const TextArg&) = delete;
    TextArg& operator=(const TextArg&) = delete;

    bool set(PyObject* obj);
    // Overwrites the bytes when they are the module's own copy (the encoding
    // of a str, held by nobody else), so that a password does not stay in
    // freed memory.
    void wipe();
    const char* data() const { return data_; }
    Py_ssize_t size() const { return size_; }
    // The data as the driver's text pointer.
    SQLCHAR* sql() const { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(data_)); }

  private:
    PyObject* keep_ = nullptr;
    bool encoded_ = false;  // keep_ is an encoding the module made
    const char* data_ = nullptr;
    Py_ssize_t size_ = 0;
};

// A text output: the bytes decoded as UTF-8 with surrogateescape.
PyObject* textOut(const void* data, Py_ssize_t size);

// Converters for PyArg_ParseTuple "O&".  u16Arg takes an int in
// -32768..65535 and keeps its low 16 bits (options, types, columns and the
// other 16-bit arguments); i32Arg an int in the 32-bit signed range.
// Outside: OverflowError; not an int: TypeError.
int u16Arg(PyObject* obj, void* out);  // out: std::uint16_t*
int i32Arg(PyObject* obj, void* out);  // out: std::int32_t*

// ---- Results and failures --------------------------------------------------

// Whether an ODBC return code is success (SQL_SUCCESS or
// SQL_SUCCESS_WITH_INFO); every other code, taken as unsigned 16 bits, fails.
inline bool succeeded(SQLRETURN rc) {
    return static_cast<std::uint16_t>(rc) <= 1;
}

// The return code as a Python integer.
inline PyObject* rcObject(SQLRETURN rc) {
    return PyLong_FromLong(rc);
}

// Appends value to a wrapper's result: a bare result becomes the pair
// (result, value), a tuple grows by one.  Takes both references; null when
// either is null (the exception stays set).
PyObject* outputHelper(PyObject* result, PyObject* value);

// Raises sql.error with the next diagnostic record of stmt if given, else of
// conn if given, else of the environment: the value (SQLSTATE, native code,
// message), or None when there is no record to be had.  Returns null.
PyObject* raiseDiag(SQLHDBC conn, SQLHSTMT stmt);

}  // namespace qv::py
