// sqlget.cpp - the column getters and the data-source listing (see
// sqlget.h).
//
// SQLGetString reads through one 128-byte area.  The bytes a piece holds
// are taken from the lengths the driver reports, not from the area's size: a
// character piece carries a terminator and, for the hexadecimal text of a
// binary value, only whole bytes' digits (126 characters), so a fixed 127
// would insert the terminator into the value.  Each call reports what
// remains of the value from the piece it delivers, so a piece that was cut
// holds exactly the difference of two successive lengths.
#include "sqlget.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qv::py {

namespace {

constexpr SQLLEN kPieceArea = 128;  // the getter's area, passed whole

// The bytes a piece may hold at most: an area of binary bytes, or the
// characters beside the terminator.
constexpr SQLLEN pieceRoom(bool binary) {
    return binary ? kPieceArea : kPieceArea - 1;
}

// The bytes of the piece in area for the reported length len: all that
// remains when it fits, else what the area holds (up to the terminator for
// characters, when the driver gives no total).
std::size_t pieceBytes(const char* area, SQLLEN len, bool binary) {
    if (len >= 0) return static_cast<std::size_t>(std::min(len, pieceRoom(binary)));
    if (binary) return static_cast<std::size_t>(kPieceArea);
    const void* end = std::memchr(area, '\0', static_cast<std::size_t>(pieceRoom(binary)));
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - area)
                          : static_cast<std::size_t>(pieceRoom(binary));
}

// Whether the next diagnostic record of stmt says "data truncated"; the
// record is read (and so consumed).
bool truncationNoted(SQLHSTMT stmt) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[1] = {};
    SQLSMALLINT len = 0;
    const SQLRETURN rc = SQLError(gEnv, nullptr, stmt, state, &native, msg, 1, &len);
    return succeeded(rc) && std::memcmp(state, "01004", 5) == 0;
}

PyObject* valueOf(const char* bytes, std::size_t size, bool binary) {
    const auto n = static_cast<Py_ssize_t>(size);
    return binary ? PyBytes_FromStringAndSize(bytes, n) : textOut(bytes, n);
}

PyObject* getString(SQLHSTMT stmt, SQLUSMALLINT column, bool binary) {
    const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
    char area[kPieceArea] = {};
    SQLLEN len = 0;
    SQLRETURN rc = SQLGetData(stmt, column, cType, area, kPieceArea, &len);
    if (succeeded(rc) && len == SQL_NULL_DATA) return valueOf(area, 0, binary);
    // A value that one piece holds is made straight from the area.
    if (rc == SQL_SUCCESS) return valueOf(area, pieceBytes(area, len, binary), binary);
    std::string value;
    while (rc == SQL_SUCCESS_WITH_INFO) {
        if (!truncationNoted(stmt)) break;
        const std::size_t at = value.size();
        const std::size_t taken = pieceBytes(area, len, binary);
        value.append(area, taken);
        const SQLLEN before = len;
        rc = SQLGetData(stmt, column, cType, area, kPieceArea, &len);
        // The piece just taken was before - len bytes long.
        if (succeeded(rc) && before >= 0 && len >= 0 && len < before &&
            static_cast<std::size_t>(before - len) < taken)
            value.resize(at + static_cast<std::size_t>(before - len));
    }
    if (rc != SQL_SUCCESS) return raiseDiag(nullptr, stmt);
    value.append(area, pieceBytes(area, len, binary));
    return valueOf(value.data(), value.size(), binary);
}

// Reads column as a fixed C type into a zeroed cell; NULL leaves the cell
// zero, whatever the driver did with it.
template <typename Cell>
bool getFixed(PyObject* args, const char* format, SQLSMALLINT cType, Cell* out) {
    PyObject* obj = nullptr;
    SQLUSMALLINT column = 0;
    if (!PyArg_ParseTuple(args, format, &obj, u16Arg, &column)) return false;
    HandleArg h;
    if (!handleArg(obj, &h, Slot::stmt)) return false;
    Cell cell{};
    SQLLEN len = 0;
    const SQLRETURN rc = SQLGetData(h.handle, column, cType, &cell, sizeof cell, &len);
    if (!succeeded(rc)) {
        raiseDiag(nullptr, h.handle);
        return false;
    }
    *out = len == SQL_NULL_DATA ? Cell{} : cell;
    return true;
}

}  // namespace

PyObject* wrapGetString(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT column = 0;
        int binary = 0;
        if (!PyArg_ParseTuple(args, "OO&i:SQLGetString", &obj, u16Arg, &column, &binary))
            return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
        return getString(h.handle, column, binary != 0);
    });
}

PyObject* wrapGetInt(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        SQLINTEGER v = 0;
        if (!getFixed(args, "OO&:SQLGetInt", SQL_C_SLONG, &v)) return nullptr;
        return PyLong_FromLong(v);
    });
}

PyObject* wrapGetFloat(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        SQLDOUBLE v = 0;
        if (!getFixed(args, "OO&:SQLGetFloat", SQL_C_DOUBLE, &v)) return nullptr;
        return PyFloat_FromDouble(v);
    });
}

PyObject* wrapDataSources(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        SQLUSMALLINT direction = 0;
        if (!PyArg_ParseTuple(args, "O&:SQLDataSources", u16Arg, &direction)) return nullptr;
        PyObject* result = outputHelper(rcObject(SQL_NO_DATA_FOUND), textOut("", 0));
        return outputHelper(result, textOut("", 0));
    });
}

}  // namespace qv::py
