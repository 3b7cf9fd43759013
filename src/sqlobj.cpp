// sqlobj.cpp - the Connection and Statement objects (see sqlobj.h).
//
// The types are not instantiable from Python and have no attributes: their
// handles are reached only by passing the objects to the module's
// functions.  A Statement holds a counted reference to its Connection, never
// the reverse, so the two form no cycle and are released in reference
// order: statements first.  A release reports a failure as an unraisable
// sql.error and keeps any exception in flight.
#include "sqlobj.h"

#include <initializer_list>

#include "sqlbind.h"

namespace qv::py {

// Static types, filled by readyObjectTypes.
PyTypeObject ConnectionType;
PyTypeObject StatementType;

namespace {

constexpr const char* kConnDestructorError = "error in SQL connection destructor";
constexpr const char* kStmtDestructorError = "error in SQL statement destructor";

// Release of a Connection: a connection the module connected is
// disconnected first; it is freed once it is no longer connected (a
// disconnect with a warning, as for a lost connection, has still ended it).
// A failure of either step is reported, and a handle still connected is then
// kept rather than freed under the driver.
void connectionDealloc(PyObject* self) {
    HandleCell& cell = reinterpret_cast<ConnectionObject*>(self)->cell;
    if (cell.handle != nullptr) {
        bool ended = !cell.connected;
        if (cell.connected) {
            const SQLRETURN rc = releaseReported([&] { return SQLDisconnect(cell.handle); },
                                                 kConnDestructorError, succeeded);
            ended = succeeded(rc);
            if (ended) connStmtsReleased(cell.handle);
        }
        if (ended)
            releaseReported([&] { return SQLFreeConnect(cell.handle); }, kConnDestructorError);
    }
    PyObject_Free(self);
}

// Release of a Statement: drops the statement (unless the driver has
// released it already), then lets go of its Connection.
void statementDealloc(PyObject* self) {
    HandleCell& cell = reinterpret_cast<StatementObject*>(self)->cell;
    if (cell.handle != nullptr) {
        releaseReported([&] { return SQLFreeStmt(cell.handle, SQL_DROP); }, kStmtDestructorError);
        stmtForget(&cell);
    }
    releaseParams(&cell);
    Py_XDECREF(cell.owner);
    PyObject_Free(self);
}

// A call of a Connection (its arguments are ignored): a new Statement on it.
// Only SQL_SUCCESS gives the Statement; any other code raises the
// connection's next record.
PyObject* connectionCall(PyObject* self, PyObject*, PyObject*) {
    return guarded([&]() -> PyObject* {
        const HandleCell& conn = reinterpret_cast<ConnectionObject*>(self)->cell;
        auto* stmt = PyObject_New(StatementObject, &StatementType);
        if (stmt == nullptr) return nullptr;
        new (&stmt->cell) HandleCell{nullptr, true, false, conn.handle, Py_NewRef(self), nullptr};
        PyObject* obj = reinterpret_cast<PyObject*>(stmt);
        SQLHSTMT handle = nullptr;
        const SQLRETURN rc = SQLAllocStmt(conn.handle, &handle);
        if (rc != SQL_SUCCESS) {
            raiseDiag(conn.handle, nullptr);
            stmt->cell.handle = handle;  // dropped by the release
            Py_DECREF(obj);
            return nullptr;
        }
        stmt->cell.handle = handle;
        try {
            trackStmt(&stmt->cell);
        } catch (...) {
            Py_DECREF(obj);
            throw;
        }
        return obj;
    });
}

}  // namespace

int readyObjectTypes() {
    static bool ready = false;
    if (ready) return 0;
    for (PyTypeObject* t : {&ConnectionType, &StatementType}) {
        Py_SET_REFCNT(t, 1);  // static: never released
        Py_SET_TYPE(t, &PyType_Type);
    }
    ConnectionType.tp_name = "sql.Connection";
    ConnectionType.tp_basicsize = sizeof(ConnectionObject);
    ConnectionType.tp_dealloc = connectionDealloc;
    ConnectionType.tp_call = connectionCall;
    ConnectionType.tp_flags = Py_TPFLAGS_DEFAULT;
    ConnectionType.tp_doc = "ODBC/CLI database connections";
    StatementType.tp_name = "sql.Statement";
    StatementType.tp_basicsize = sizeof(StatementObject);
    StatementType.tp_dealloc = statementDealloc;
    StatementType.tp_flags = Py_TPFLAGS_DEFAULT;
    StatementType.tp_doc = "ODBC/CLI Statement handles";
    if (PyType_Ready(&ConnectionType) < 0 || PyType_Ready(&StatementType) < 0) return -1;
    ready = true;
    return 0;
}

PyObject* wrapConnection(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject *dsnObj = nullptr, *userObj = nullptr, *pwdObj = nullptr;
        if (!PyArg_ParseTuple(args, "OOO:SQLConnection", &dsnObj, &userObj, &pwdObj))
            return nullptr;
        TextArg dsn, user, pwd;
        if (!dsn.set(dsnObj) || !user.set(userObj) || !pwd.set(pwdObj)) return nullptr;
        for (const TextArg* t : {&dsn, &user, &pwd}) {
            if (t->size() > INT16_MAX) {
                pwd.wipe();
                PyErr_SetString(PyExc_OverflowError,
                                "text too long for the driver's length argument");
                return nullptr;
            }
        }
        auto* conn = PyObject_New(ConnectionObject, &ConnectionType);
        if (conn == nullptr) return nullptr;
        new (&conn->cell) HandleCell{};
        PyObject* obj = reinterpret_cast<PyObject*>(conn);
        SQLHDBC handle = nullptr;
        SQLRETURN rc = SQLAllocConnect(gEnv, &handle);
        if (!succeeded(rc)) {
            pwd.wipe();
            raiseDiag(nullptr, nullptr);
            Py_DECREF(obj);
            return nullptr;
        }
        rc = SQLConnect(handle, dsn.sql(), static_cast<SQLSMALLINT>(dsn.size()), user.sql(),
                        static_cast<SQLSMALLINT>(user.size()), pwd.sql(),
                        static_cast<SQLSMALLINT>(pwd.size()));
        pwd.wipe();
        if (!succeeded(rc)) {
            // The record goes with the exception; the handle is freed, never
            // kept by an object that is not returned.
            raiseDiag(handle, nullptr);
            SQLFreeConnect(handle);
            Py_DECREF(obj);
            return nullptr;
        }
        conn->cell.handle = handle;
        conn->cell.conn = handle;
        conn->cell.connected = true;
        return obj;
    });
}

}  // namespace qv::py
