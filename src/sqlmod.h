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

struct ParamSet;  // the input parameters a statement has bound (sqlbind.cpp)

// The cell behind a handle capsule, a Connection or a Statement.  A
// statement's cell holds a counted reference to the object that owns its
// connection (the connection's capsule or Connection), so that the
// connection is released after its statements.  A cell whose handle the
// driver has released (a drop, or a disconnect of its connection, through a
// wrapper) is emptied and releases nothing.
struct HandleCell {
    SQLHANDLE handle = nullptr;  // the driver handle, or null once released
    bool stmt = false;           // a statement cell (else a connection cell)
    bool connected = false;      // connection: connected through the module
    SQLHDBC conn = nullptr;      // statement: the connection it was allocated on
    PyObject* owner = nullptr;   // statement: the connection's owner (counted), or null
    ParamSet* params = nullptr;  // statement: its input parameter bindings, or null
};

// The objects that hold one handle each (sqlobj.cpp): a Connection holds a
// connected connection, a Statement a statement allocated on a Connection
// (its cell's owner).
struct ConnectionObject {
    PyObject ob_base;  // the interpreter's object header
    HandleCell cell;   // the handle
};
struct StatementObject {
    PyObject ob_base;  // the interpreter's object header
    HandleCell cell;   // the handle
};
extern PyTypeObject ConnectionType;
extern PyTypeObject StatementType;

// A handle argument: the handle, and the cell it came from (null for None).
struct HandleArg {
    SQLHANDLE handle = nullptr;
    HandleCell* cell = nullptr;
    PyObject* object = nullptr;  // the capsule or object (borrowed), or null for None
};

// The place a handle argument fills.
enum class Slot { conn, stmt };

// The handle rule: None gives a null handle; a connection or statement
// capsule of this module gives the handle in its cell (either kind in either
// slot: the driver checks the handle's kind); a Connection gives its handle
// in a connection slot, a Statement in a statement slot.  Anything else:
// TypeError "Expected CObject", false.
bool handleArg(PyObject* obj, HandleArg* out, Slot slot);

// A new connection capsule owning a new cell for a handle that the driver
// allocated; null with an exception set (the handle is then freed).
PyObject* newConnCapsule(SQLHDBC handle);

// A new statement capsule for a handle allocated on the connection conn; it
// holds a reference to the connection's capsule or Connection when conn came
// from one.  Null with an exception set (the handle is then dropped).
PyObject* newStmtCapsule(SQLHSTMT handle, const HandleArg& conn);

// Enters a statement cell (handle and conn set) among the statements handed
// out on its connection.  May throw std::bad_alloc.
void trackStmt(HandleCell* cell);

// Releases what the module holds for a statement cell once the driver has
// let go of its handle: its entry among its connection's statements and its
// parameter bindings.  The handle field is left as it is.
void stmtForget(HandleCell* cell);

// After a successful drop through a wrapper: empties the statement's cell.
void stmtReleased(HandleCell* cell);

// After a successful disconnect or connect of conn through a wrapper:
// empties the cells of every statement handed out on it (the driver has
// released them).
void connStmtsReleased(SQLHDBC conn);

// Runs release (a driver call that frees or ends a handle, returning its
// ODBC code) with the current exception, if any, kept aside.  A call that
// fails is made once more: a drop or disconnect that finds the session gone
// marks the connection lost and leaves the handle, which the next call then
// releases on the client side.  A final result other than SQL_SUCCESS is
// reported as an unraisable sql.error with msg unless quiet(result) holds.
// Returns that result.
template <typename Release>
SQLRETURN releaseReported(Release release, const char* msg, bool (*quiet)(SQLRETURN) = nullptr) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    SQLRETURN rc = release();
    if (rc == SQL_ERROR) rc = release();
    if (rc != SQL_SUCCESS && (quiet == nullptr || !quiet(rc))) {
        PyErr_SetString(gError, msg);
        PyErr_WriteUnraisable(nullptr);
    }
    PyErr_Restore(type, value, traceback);
    return rc;
}

// Stores a new reference in an owned slot and releases the old one (after
// the store, so that the release sees the slot already changed).
inline void assignRef(PyObject** slot, PyObject* value) {
    PyObject* old = *slot;
    *slot = value;
    Py_XDECREF(old);
}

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
