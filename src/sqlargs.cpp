// sqlargs.cpp - the argument rules that every wrapper follows, the handle
// capsules with the record of which statements the module handed out on
// which connection, and the exception builder (see sqlmod.h).
#include <cstring>
#include <unordered_map>
#include <vector>

#include "sqlbind.h"
#include "sqlmod.h"

namespace qv::py {

// Turns Python arguments into ODBC handles, texts and integers, and results back into Python
// objects or gError. A handle travels inside a HandleCell, which either a capsule or a connection
// or statement object carries; handleArg finds the cell. Statement cells are also listed in
// gStmtsOf under their connection, so that connStmtsReleased can empty them all at once. A null
// handle in a cell means already released, and the capsule destructors then make no driver call.
// Bound parameter records are let go only after the driver has dropped the statement.
SQLHENV gEnv = nullptr;
PyObject* gError = nullptr;

namespace {

// The capsule names.  A capsule is taken as one of this module's only when it
// carries these very name pointers and the matching release function, so a
// foreign capsule is never dereferenced.
constexpr const char* kConnName = "sql.HDBC";
constexpr const char* kStmtName = "sql.HSTMT";

// The statement cells handed out on each connection handle and not yet
// released through a wrapper.
std::unordered_map<SQLHDBC, std::vector<HandleCell*>> gStmtsOf;

// The list is found through cell->conn, so that field must keep the value it had when the cell was
// tracked. A cell that is not listed is ignored, which lets failure paths call this
// unconditionally, and a list left empty is removed with its key.
void untrack(HandleCell* cell) {
    auto it = gStmtsOf.find(cell->conn);
    if (it == gStmtsOf.end()) return;
    auto& cells = it->second;
    for (auto c = cells.begin(); c != cells.end(); ++c) {
        if (*c == cell) {
            cells.erase(c);
            break;
        }
    }
    if (cells.empty()) gStmtsOf.erase(it);
}

HandleCell* cellOf(PyObject* capsule, const char* name) {
    auto* cell = static_cast<HandleCell*>(PyCapsule_GetPointer(capsule, name));
    // A failed lookup sets a Python exception, which must not leak out of a capsule destructor.
    if (cell == nullptr) PyErr_Clear();
    return cell;
}

// Release of a connection capsule: frees the handle unless it was emptied.
// A handle still connected is not freed: the driver refuses and the failure
// is reported.
void freeConnCapsule(PyObject* capsule) {
    HandleCell* cell = cellOf(capsule, kConnName);
    if (cell == nullptr) return;
    if (cell->handle != nullptr &&
        releaseReported([&] { return SQLFreeConnect(cell->handle); },
                        "error calling SQLFreeConnect in destructor") == SQL_SUCCESS) {
        gStmtsOf.erase(cell->handle);
    }
    delete cell;
}

// Release of a statement capsule: drops the handle unless it was emptied,
// then lets go of the connection's capsule.
void freeStmtCapsule(PyObject* capsule) {
    HandleCell* cell = cellOf(capsule, kStmtName);
    if (cell == nullptr) return;
    if (cell->handle != nullptr) {
        releaseReported([&] { return SQLFreeStmt(cell->handle, SQL_DROP); },
                        "error calling SQLFreeStmt in destructor");
        // Comes after the drop because the driver holds pointers into the parameter records until
        // then.
        stmtForget(cell);
    }
    // Comes after the drop: this may be the last reference to the connection's capsule, whose own
    // destructor then frees the connection handle.
    Py_XDECREF(cell->owner);
    delete cell;
}

bool isOurCapsule(PyObject* obj) {
    if (!PyCapsule_CheckExact(obj)) return false;
    const char* name = PyCapsule_GetName(obj);
    PyCapsule_Destructor destructor = PyCapsule_GetDestructor(obj);
    return (name == kConnName && destructor == freeConnCapsule) ||
           (name == kStmtName && destructor == freeStmtCapsule);
}

}  // namespace

// None gives a null handle with no cell and still succeeds, leaving the driver to judge it. The
// slot selects only which object type is taken, and subclasses are not. A capsule of either kind
// passes in either slot, so callers that need a statement test cell->stmt.
bool handleArg(PyObject* obj, HandleArg* out, Slot slot) {
    *out = HandleArg{};
    if (obj == Py_None) return true;
    HandleCell* objectCell = nullptr;
    if (slot == Slot::conn && Py_IS_TYPE(obj, &ConnectionType)) {
        objectCell = &reinterpret_cast<ConnectionObject*>(obj)->cell;
    } else if (slot == Slot::stmt && Py_IS_TYPE(obj, &StatementType)) {
        objectCell = &reinterpret_cast<StatementObject*>(obj)->cell;
    }
    if (objectCell != nullptr) {
        out->handle = objectCell->handle;
        out->cell = objectCell;
        out->object = obj;
        return true;
    }
    if (isOurCapsule(obj)) {
        auto* cell = static_cast<HandleCell*>(PyCapsule_GetPointer(obj, PyCapsule_GetName(obj)));
        if (cell != nullptr) {
            out->handle = cell->handle;
            out->cell = cell;
            out->object = obj;
            return true;
        }
    }
    PyErr_SetString(PyExc_TypeError, "Expected CObject");
    return false;
}

PyObject* newConnCapsule(SQLHDBC handle) {
    auto* cell = new (std::nothrow) HandleCell{handle, false, false, handle, nullptr, nullptr};
    PyObject* capsule = nullptr;
    if (cell == nullptr) {
        PyErr_NoMemory();
    } else {
        capsule = PyCapsule_New(cell, kConnName, freeConnCapsule);
        if (capsule == nullptr) delete cell;
    }
    // The handle belongs to this function from the call on, so on failure it is freed here and the
    // caller must not free it again.
    if (capsule == nullptr) SQLFreeConnect(handle);
    return capsule;
}

PyObject* newStmtCapsule(SQLHSTMT handle, const HandleArg& conn) {
    auto* cell = new (std::nothrow) HandleCell{handle, true, false, conn.handle, nullptr, nullptr};
    PyObject* capsule = nullptr;
    if (cell != nullptr) {
        try {
            // Tracking comes first because it can throw; at that point no capsule exists whose
            // destructor would also delete the cell.
            trackStmt(cell);
            capsule = PyCapsule_New(cell, kStmtName, freeStmtCapsule);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        }
    } else {
        PyErr_NoMemory();
    }
    if (capsule == nullptr) {
        // Also right when trackStmt threw: the cell is then not in the list, and an empty list it
        // may have left behind is removed.
        if (cell != nullptr) untrack(cell);
        delete cell;
        SQLFreeStmt(handle, SQL_DROP);
        return nullptr;
    }
    // Keeps the connection's capsule or object alive for as long as the statement capsule exists.
    if (conn.object != nullptr) cell->owner = Py_NewRef(conn.object);
    return capsule;
}

void trackStmt(HandleCell* cell) {
    gStmtsOf[cell->conn].push_back(cell);
}

void stmtForget(HandleCell* cell) {
    untrack(cell);
    releaseParams(cell);
}

void stmtReleased(HandleCell* cell) {
    if (cell == nullptr || !cell->stmt) return;
    stmtForget(cell);
    cell->handle = nullptr;
}

void connStmtsReleased(SQLHDBC conn) {
    auto it = gStmtsOf.find(conn);
    if (it == gStmtsOf.end()) return;
    std::vector<HandleCell*> cells;
    // The list is taken out of the map before the walk. The cells are emptied but not deleted,
    // since their capsules or objects still own them; a later destructor sees the null handle and
    // skips the drop.
    cells.swap(it->second);
    gStmtsOf.erase(it);
    for (HandleCell* cell : cells) {
        cell->handle = nullptr;
        releaseParams(cell);
    }
}

// None leaves a null pointer with size 0, unlike an empty text, whose pointer is not null. Bytes
// are used in place under a new reference, while a str gets an encoded copy, which encoded_ marks
// for wipe.
bool TextArg::set(PyObject* obj) {
    Py_CLEAR(keep_);
    encoded_ = false;
    data_ = nullptr;
    size_ = 0;
    if (obj == Py_None) return true;
    if (PyBytes_Check(obj)) {
        keep_ = Py_NewRef(obj);
        data_ = PyBytes_AS_STRING(obj);
        size_ = PyBytes_GET_SIZE(obj);
    } else if (PyByteArray_Check(obj)) {
        keep_ = Py_NewRef(obj);
        data_ = PyByteArray_AS_STRING(obj);
        size_ = PyByteArray_GET_SIZE(obj);
    } else if (PyUnicode_Check(obj)) {
        keep_ = PyUnicode_AsEncodedString(obj, "utf-8", "surrogateescape");
        if (keep_ == nullptr) return false;
        encoded_ = true;
        data_ = PyBytes_AS_STRING(keep_);
        size_ = PyBytes_GET_SIZE(keep_);
    } else {
        PyErr_SetString(PyExc_TypeError, "expected str, bytes or None");
        return false;
    }
    return true;
}

void TextArg::wipe() {
    // Only the copy made by set is cleared, never the caller's own bytes, and only while nothing
    // else refers to it. Testing encoded_ first also ensures that keep_ is not null.
    if (encoded_ && Py_REFCNT(keep_) == 1 && size_ > 0)
        std::memset(PyBytes_AS_STRING(keep_), 0, size_);
}

// Bytes that are not UTF-8 survive the round trip with TextArg::set: 0xFF becomes U+DCFF here and
// is encoded back to 0xFF.
PyObject* textOut(const void* data, Py_ssize_t size) {
    return PyUnicode_DecodeUTF8(static_cast<const char*>(data), size, "surrogateescape");
}

namespace {

// The integer value of obj in lo..hi, or false with TypeError (not an
// integer) or OverflowError (outside) set.
bool intIn(PyObject* obj, long lo, long hi, const char* what, long* out) {
    if (!PyIndex_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s must be an integer, not %.200s", what,
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    PyObject* index = PyNumber_Index(obj);
    if (index == nullptr) return false;
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (v == -1 && PyErr_Occurred()) return false;
    // An integer too large for a long comes back as -1 with no exception set, so overflow must be
    // tested too: 2**70 would otherwise pass as -1 for u16Arg.
    if (overflow != 0 || v < lo || v > hi) {
        PyErr_Format(PyExc_OverflowError, "%s out of range %ld..%ld", what, lo, hi);
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

// Converter for the "O&" format, answering 1 or 0 with an exception set. Signed and unsigned
// 16-bit values share it: -4 is stored as 65532, and a cast to SQLSMALLINT, as in
// wrapBindInputParameter, gives -4 again.
int u16Arg(PyObject* obj, void* out) {
    long v = 0;
    if (!intIn(obj, -32768, 65535, "16-bit argument", &v)) return 0;
    *static_cast<std::uint16_t*>(out) = static_cast<std::uint16_t>(v & 0xFFFF);
    return 1;
}

int i32Arg(PyObject* obj, void* out) {
    long v = 0;
    if (!intIn(obj, INT32_MIN, INT32_MAX, "32-bit argument", &v)) return 0;
    *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(v);
    return 1;
}

// Consumes both references, also on failure, so calls can be nested without checks between them.
// None with a gives a, then b gives (a, b), then c gives (a, b, c).
PyObject* outputHelper(PyObject* result, PyObject* value) {
    if (value == nullptr || result == nullptr) {
        Py_XDECREF(result);
        Py_XDECREF(value);
        return nullptr;
    }
    if (result == Py_None) {
        Py_DECREF(result);
        return value;
    }
    if (!PyTuple_Check(result)) assignRef(&result, PyTuple_Pack(1, result));
    // Wrapping value in a tuple of its own keeps a value that is itself a tuple as one element.
    PyObject* tail = result != nullptr ? PyTuple_Pack(1, value) : nullptr;
    Py_DECREF(value);
    if (tail == nullptr) {
        Py_XDECREF(result);
        return nullptr;
    }
    assignRef(&result, PySequence_Concat(result, tail));
    Py_DECREF(tail);
    return result;
}

// Returns null in every case, so a wrapper can return its result directly. The exception carries
// (state, native code, message), or None when SQLError gives anything but SQL_SUCCESS or the tuple
// cannot be built.
PyObject* raiseDiag(SQLHDBC conn, SQLHSTMT stmt) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[512] = {};
    SQLSMALLINT len = 0;
    const SQLRETURN rc = SQLError(gEnv, conn, stmt, state, &native, msg, 511, &len);
    PyObject* value = nullptr;
    if (rc == SQL_SUCCESS) {
        const Py_ssize_t n = len < 0 ? 0 : len > 511 ? 511 : len;
        PyObject* s = textOut(state, 5);
        PyObject* nat = PyLong_FromLong(native);
        PyObject* m = textOut(msg, n);
        if (s != nullptr && nat != nullptr && m != nullptr) value = PyTuple_Pack(3, s, nat, m);
        Py_XDECREF(s);
        Py_XDECREF(nat);
        Py_XDECREF(m);
    }
    if (value == nullptr) {
        PyErr_Clear();
        value = Py_NewRef(Py_None);
    }
    PyErr_SetObject(gError, value);
    Py_DECREF(value);
    return nullptr;
}

}  // namespace qv::py
