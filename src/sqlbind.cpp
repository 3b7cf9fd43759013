// sqlbind.cpp - input parameters bound from Python values (see sqlbind.h).
//
// A str or bytes value is bound over the bytes themselves (a str is encoded
// once with the module's codec, a bytearray copied, since it can change under
// the binding) with an explicit length, as SQL_C_BINARY for a binary SQL type
// and as SQL_C_CHAR for every other (the driver converts binary data into
// binary columns only; character data with a length passes any byte); an int (bool included) as
// SQL_C_SLONG over a 32-bit copy; a float as SQL_C_DOUBLE over a copy.  Other values bind nothing
// and answer 0, leaving an earlier binding of the number as it was.
#include "sqlbind.h"

#include <map>
#include <memory>

namespace qv::py {

// One bound parameter's value as the driver reads it.
struct ParamRecord {
    PyObject* bytes = nullptr;  // a text's bytes (owned), or null
    SQLLEN length = 0;          // the text's length, read through the length pointer
    SQLINTEGER integer = 0;     // an int's value
    SQLDOUBLE real = 0;         // a float's value

    ParamRecord() = default;
    ParamRecord(const ParamRecord&) = delete;
    ParamRecord& operator=(const ParamRecord&) = delete;
    ~ParamRecord() { Py_XDECREF(bytes); }
};

// The records of one statement, by parameter number.  Each record is a heap
// block of its own: the driver holds pointers into it.
struct ParamSet {
    std::map<SQLUSMALLINT, std::unique_ptr<ParamRecord>> byNumber;
};

void releaseParams(HandleCell* cell) {
    if (cell == nullptr || cell->params == nullptr) return;
    ParamSet* set = cell->params;
    cell->params = nullptr;
    delete set;
}

namespace {

// The ODBC arguments of one binding.
struct BindArgs {
    SQLSMALLINT cType = 0;
    SQLULEN columnSize = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufLen = 0;
    SQLLEN* lengthPtr = nullptr;
};

// Fills rec and args from value.  1 when there is something to bind, 0 for
// a value of another type, -1 with an exception set (an int outside 32 bits,
// a failed encoding).
int recordOf(PyObject* value, SQLSMALLINT sqlType, ParamRecord* rec, BindArgs* args) {
    if (PyUnicode_Check(value)) {
        rec->bytes = PyUnicode_AsEncodedString(value, "utf-8", "surrogateescape");
    } else if (PyBytes_Check(value)) {
        rec->bytes = Py_NewRef(value);
    } else if (PyByteArray_Check(value)) {
        rec->bytes =
            PyBytes_FromStringAndSize(PyByteArray_AS_STRING(value), PyByteArray_GET_SIZE(value));
    } else if (PyLong_Check(value)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
            PyErr_SetString(PyExc_OverflowError, "an int parameter must fit in 32 bits");
            return -1;
        }
        rec->integer = static_cast<SQLINTEGER>(v);
        *args = {SQL_C_SLONG, 0, &rec->integer, sizeof rec->integer, nullptr};
        return 1;
    } else if (PyFloat_Check(value)) {
        rec->real = PyFloat_AS_DOUBLE(value);
        *args = {SQL_C_DOUBLE, 0, &rec->real, sizeof rec->real, nullptr};
        return 1;
    } else {
        return 0;
    }
    if (rec->bytes == nullptr) return -1;
    rec->length = PyBytes_GET_SIZE(rec->bytes);
    const bool binary =
        sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY;
    *args = {static_cast<SQLSMALLINT>(binary ? SQL_C_BINARY : SQL_C_CHAR),
             static_cast<SQLULEN>(rec->length), PyBytes_AS_STRING(rec->bytes), rec->length,
             &rec->length};
    return 1;
}

}  // namespace

PyObject* wrapBindInputParameter(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT number = 0;
        SQLUSMALLINT sqlType = 0;
        PyObject* value = nullptr;
        if (!PyArg_ParseTuple(args, "OO&O&O:SQLBindInputParameter", &obj, u16Arg, &number, u16Arg,
                              &sqlType, &value))
            return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
        auto rec = std::make_unique<ParamRecord>();
        BindArgs bind;
        const int kind = recordOf(value, static_cast<SQLSMALLINT>(sqlType), rec.get(), &bind);
        if (kind < 0) return nullptr;
        if (kind == 0) return rcObject(SQL_SUCCESS);
        // A statement whose cell can hold the record: without one (a null or
        // connection handle) the driver refuses the call.
        HandleCell* cell = h.cell != nullptr && h.cell->stmt ? h.cell : nullptr;
        if (cell != nullptr && cell->params == nullptr) cell->params = new ParamSet;
        const SQLRETURN rc = SQLBindParameter(h.handle, number, SQL_PARAM_INPUT, bind.cType,
                                              static_cast<SQLSMALLINT>(sqlType), bind.columnSize, 0,
                                              bind.value, bind.bufLen, bind.lengthPtr);
        if (!succeeded(rc)) {
            // The driver keeps the number's earlier binding, and so does the
            // module.
            return raiseDiag(nullptr, h.handle);
        }
        if (cell != nullptr && cell->handle != nullptr) {
            cell->params->byNumber[number] = std::move(rec);
        } else {
            // Never reached with a live binding: the driver accepts a
            // binding only on a statement handle, which comes from a cell.
            rec.release();
        }
        return rcObject(rc);
    });
}

}  // namespace qv::py
