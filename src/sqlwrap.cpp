// sqlwrap.cpp - the wrappers of the exported ODBC entry points (see
// sqlwrap.h).
//
// Every wrapper has one shape: parse the tuple (integers through the 16- and
// 32-bit converters), convert the handles, then the texts, then the pointer
// strings, call the entry point with zeroed output cells, raise on failure,
// else build (rc, outputs...).  Character outputs come back at most 254
// bytes long, what a 255-byte buffer holds beside its terminator.  Output
// areas that a pointer string names must lie inside a block of the pointer
// library with room for everything the driver may write there; cells the
// driver writes through a pointer are as wide as the 64-bit ODBC signature
// says (SQLLEN length cells are 8 bytes).
#include "sqlwrap.h"

#include <algorithm>
#include <cstring>

#include "attrtbl.h"
#include "sqlbind.h"
#include "sqlptr.h"
#include "sqlptrtab.h"

namespace qv::py {

namespace {

// Turns Python argument tuples into ODBC calls and packs the return code and output cells into
// Python results. Shared call shapes live in templates that take a format string and the driver
// function; wrappers with a shape of their own spell the steps out. Arguments are converted before
// the driver is called, so a bad one leaves the handle untouched. Releasing, connecting and
// disconnecting also update the bookkeeping kept with the handles, after the driver reports
// success. SQLFetch, SQLTransact and SQLError hand their return code back unraised, while
// SQLException exists to raise.
constexpr std::size_t kTextArea = 256;         // character outputs: 256 bytes, passed as 255
// One less than the area, so the last byte stays outside the driver's reach and keeps the zero it
// was initialised with.
constexpr SQLSMALLINT kTextBufLen = 255;       // buffer length given to the driver
constexpr SQLSMALLINT kTextMaxOut = 254;       // longest text returned
constexpr SQLUSMALLINT kAutoIpdOption = 1113;  // ODBC 2 name of SQL_ATTR_ENABLE_AUTO_IPD (15)

// A character output of the reported length, cut to 254 bytes.
PyObject* textResult(const SQLCHAR* area, SQLSMALLINT len) {
    // ODBC reports the full length of a value even when it had to cut it, so the length may exceed
    // what was stored: 300 becomes 254 here, and a negative length becomes 0. Without the clamp
    // the read would run past the area.
    return textOut(area, std::clamp<SQLSMALLINT>(len, 0, kTextMaxOut));
}

// OverflowError unless the text's length fits max.
bool lengthFits(const TextArg& t, Py_ssize_t max) {
    // This check must come before a size is narrowed to the driver's type. A text of 65533 bytes
    // cast to 16 bits would be -3, which is SQL_NTS, and the driver would then look for a
    // terminator instead of using the length.
    if (t.size() <= max) return true;
    PyErr_SetString(PyExc_OverflowError, "text too long for the driver's length argument");
    return false;
}

// The statement attribute that an ODBC 2 statement option stands for.
int stmtAttrOf(SQLUSMALLINT option) {
    // The result is for looking up the attribute table. The driver still receives the option
    // number the caller gave: 1113 is looked up as 15 but passed on as 1113.
    return option == kAutoIpdOption ? SQL_ATTR_ENABLE_AUTO_IPD : option;
}

// The bytes a get of the option may write into its value area.
std::size_t optionRoom(AttrScope scope, int id) {
    const AttrInfo* info = attrInfo(scope, id);
    if (info == nullptr) return 0;
    // The ODBC 2 get calls have no buffer length argument, so a text option must be assumed to
    // fill the whole SQL_MAX_OPTION_STRING_LENGTH, however short the actual value is.
    return info->kind == AttrKind::text ? SQL_MAX_OPTION_STRING_LENGTH : info->size;
}

// The bytes SQLGetData or a fetch into a bound column may write into the value
// area of C type cType with buffer length bufLen.
std::size_t dataRoom(SQLSMALLINT cType, SQLLEN bufLen) {
    // For the fixed-size C types the driver ignores the buffer length, so bufLen plays no part in
    // those cases: SQL_C_LONG with bufLen 0 still needs 4 bytes. A new fixed-size type needs its
    // own case, or its room would be taken from bufLen.
    switch (cType) {
        case SQL_C_BIT:
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
            return 1;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return sizeof(SQLSMALLINT);
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
            return sizeof(SQLINTEGER);
        case SQL_C_FLOAT:
            return sizeof(SQLREAL);
        case SQL_C_DOUBLE:
            return sizeof(SQLDOUBLE);
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return sizeof(SQLBIGINT);
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
            return sizeof(SQL_DATE_STRUCT);
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
            return sizeof(SQL_TIME_STRUCT);
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
            return sizeof(SQL_TIMESTAMP_STRUCT);
        case SQL_C_NUMERIC:
            return sizeof(SQL_NUMERIC_STRUCT);
        // The larger of the two bounds is taken because the column's type is not known here. With
        // a 16-byte timestamp structure, bufLen 10 asks for 16 bytes and bufLen 100 asks for 100;
        // a negative bufLen also gives 16.
        case SQL_C_DEFAULT:
            // The column's own type decides: a text or bytes within bufLen, or
            // a fixed value of at most a timestamp's size.
            return static_cast<std::size_t>(std::max<SQLLEN>(bufLen, sizeof(SQL_TIMESTAMP_STRUCT)));
        default:
            // The length is tested before the cast because a negative number would turn into a
            // huge unsigned one: 100 asks for 100 bytes, -1 for 0.
            return bufLen > 0 ? static_cast<std::size_t>(bufLen) : 0;
    }
}

// A pointer argument through pointerArg, or false with TypeError
// "Type error in argument N of F. Expected T." set.
bool pointer(const char* text, const char* expected, std::size_t room, const char* fn, int n,
             const char* named, void** out) {
    // pointerArg leaves no Python error behind, so the message is set here. The tag shown in it is
    // passed apart from the expected tag, because a caller that takes any tag passes null for
    // expected and still needs a name to print.
    if (pointerArg(text, expected, room, out)) return true;
    PyErr_Format(PyExc_TypeError, "Type error in argument %d of %s. Expected %s.", n, fn, named);
    return false;
}

// The value of SQLSetConnectOption or SQLSetStmtOption, by the option's form:
// an integer option (or one the driver does not know) takes an int (its low
// 64 bits); a text option str, bytes or None (kept alive for the call, passed
// zero-terminated); a block option, which the driver reads whole, a pointer
// string naming a block of the pointer library with room for it; a
// pointer-valued option, which the driver keeps as given, an int or any
// pointer string.
class OptionValue {
  public:
    // Converts the Python value into the one SQLULEN that the ODBC 2 set calls take, which carries
    // either a number or an address. On false a Python exception is set and the stored value must
    // not be used.
    bool set(AttrScope scope, int id, PyObject* value) {
        const AttrInfo* info = attrInfo(scope, id);
        // An option missing from the table is handled as an integer, so info may be null in the
        // default branch. The block branch may read info->size, since that kind can come from a
        // table entry alone.
        const AttrKind kind = info != nullptr ? info->kind : AttrKind::u32;
        switch (kind) {
            case AttrKind::text:
                if (!PyUnicode_Check(value) && !PyBytes_Check(value) && !PyByteArray_Check(value) &&
                    value != Py_None) {
                    PyErr_SetString(PyExc_TypeError, "a text option takes str, bytes or None");
                    return false;
                }
                if (!text_.set(value)) return false;
                // The address points at data held through text_, so this object has to outlive the
                // driver call; setOption keeps it as a local for that reason.
                value_ = reinterpret_cast<SQLULEN>(text_.data());
                return true;
            case AttrKind::pointer:
                // An int is taken as the raw address or number. Anything else falls through to the
                // string reading shared with block options, where kind still tells the two apart.
                if (PyLong_Check(value)) return integer(value);
                [[fallthrough]];
            case AttrKind::block: {
                const char* s = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
                // A str that cannot be encoded as UTF-8, such as one with a lone surrogate, leaves
                // an exception pending. It is dropped so that the caller gets the TypeError below,
                // the same as for a value that is no str.
                if (s == nullptr) PyErr_Clear();
                void* p = nullptr;
                bool ok = false;
                if (s != nullptr && kind == AttrKind::block) {
                    // pointerArg accepts "NULL", but the driver reads a block option through the
                    // address, so a null result is refused here.
                    ok = pointerArg(s, nullptr, info->size, &p) && p != nullptr;
                } else if (s != nullptr) {
                    std::uintptr_t addr = 0;
                    // With no expected tag the type part of the string is ignored, and no check
                    // against the pointer library's blocks is made. "NULL" is accepted and gives
                    // address 0.
                    ok = SqlGetPtr(s, &addr, nullptr) == nullptr;
                    p = reinterpret_cast<void*>(addr);
                }
                if (!ok) {
                    PyErr_SetString(PyExc_TypeError,
                                    kind == AttrKind::block
                                        ? "a block option takes a pointer string naming a block "
                                          "large enough for it"
                                        : "a pointer option takes an int or a pointer string");
                    return false;
                }
                value_ = reinterpret_cast<SQLULEN>(p);
                return true;
            }
            default:
                // Python's bool is a subclass of int, so True and False pass this test as 1 and 0.
                if (!PyLong_Check(value)) {
                    PyErr_SetString(PyExc_TypeError, "an integer option takes an int");
                    return false;
                }
                return integer(value);
        }
    }
    SQLULEN value() const { return value_; }

  private:
    bool integer(PyObject* value) {
        // The mask conversion wraps instead of raising OverflowError: -1 becomes
        // 0xFFFFFFFFFFFFFFFF. That same number is also its error result, so the pending exception
        // has to be checked to tell the two apart.
        value_ = static_cast<SQLULEN>(PyLong_AsUnsignedLongLongMask(value));
        return !PyErr_Occurred();
    }
    TextArg text_;
    SQLULEN value_ = 0;
};

// The return-code rule: rc as a Python integer when it is success, else
// sql.error with the next record of the statement (stmtRc) or connection
// (connRc).
PyObject* stmtRc(SQLRETURN rc, SQLHSTMT stmt) {
    // The diagnostics belong to the handle that failed, so no other ODBC call on it may come
    // between the failing call and this one; the next call would discard the records.
    return succeeded(rc) ? rcObject(rc) : raiseDiag(nullptr, stmt);
}
PyObject* connRc(SQLRETURN rc, SQLHDBC conn) {
    return succeeded(rc) ? rcObject(rc) : raiseDiag(conn, nullptr);
}

// Parses a tuple of one handle argument.
bool oneHandle(PyObject* args, const char* format, Slot slot, HandleArg* h) {
    PyObject* obj = nullptr;
    // The object is a borrowed reference owned by the argument tuple. The && matters: when parsing
    // fails, obj may still be null and handleArg is not reached.
    return PyArg_ParseTuple(args, format, &obj) && handleArg(obj, h, slot);
}

// Get of an option into the area that a pointer string names.
template <typename Call>
PyObject* getOption(PyObject* args, const char* format, const char* fn, AttrScope scope, bool stmt,
                    Call call) {
    // The stmt flag picks three things that have to agree: the slot the handle is read from, the
    // mapping of the option number, and the handle whose diagnostics are raised. The format must
    // be a handle, a 16-bit integer and a string, in that order.
    PyObject* obj = nullptr;
    SQLUSMALLINT option = 0;
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, format, &obj, u16Arg, &option, &text)) return nullptr;
    HandleArg h;
    if (!handleArg(obj, &h, stmt ? Slot::stmt : Slot::conn)) return nullptr;
    const int id = stmt ? stmtAttrOf(option) : option;
    void* area = nullptr;
    // The room is settled before the call because the driver is told nothing about the size of the
    // area. The number 3 is the position of the pointer string in the Python call, used in the
    // error text.
    if (!pointer(text, nullptr, optionRoom(scope, id), fn, 3, "_SQLPOINTER", &area)) return nullptr;
    const SQLRETURN rc = call(h.handle, option, area);
    return stmt ? stmtRc(rc, h.handle) : connRc(rc, h.handle);
}

// Set of an option.
template <typename Call>
PyObject* setOption(PyObject* args, const char* format, AttrScope scope, bool stmt, Call call) {
    PyObject* obj = nullptr;
    SQLUSMALLINT option = 0;
    PyObject* valueObj = nullptr;
    if (!PyArg_ParseTuple(args, format, &obj, u16Arg, &option, &valueObj)) return nullptr;
    HandleArg h;
    if (!handleArg(obj, &h, stmt ? Slot::stmt : Slot::conn)) return nullptr;
    // Declared in this scope so that text or bytes behind the value stay alive until the driver
    // call below has returned.
    OptionValue value;
    if (!value.set(scope, stmt ? stmtAttrOf(option) : option, valueObj)) return nullptr;
    const SQLRETURN rc = call(h.handle, option, value.value());
    return stmt ? stmtRc(rc, h.handle) : connRc(rc, h.handle);
}

// SQLGetData and SQLBindCol: (stmt, column, C type, value area, buffer
// length, length cell).
template <typename Call>
PyObject* columnData(PyObject* args, const char* format, const char* fn, Call call) {
    // Both callers share this because SQLGetData and SQLBindCol have the same signature. The
    // difference is when the driver writes: SQLGetData does so during the call, while SQLBindCol
    // keeps both addresses for later fetches, so the blocks named here must outlive the binding.
    PyObject* obj = nullptr;
    SQLUSMALLINT column = 0;
    SQLUSMALLINT cType = 0;
    const char* areaText = nullptr;
    std::int32_t bufLen = 0;
    const char* cellText = nullptr;
    if (!PyArg_ParseTuple(args, format, &obj, u16Arg, &column, u16Arg, &cType, &areaText, i32Arg,
                          &bufLen, &cellText))
        return nullptr;
    HandleArg h;
    if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
    // C type codes can be negative, and the parser delivers 16 unsigned bits. SQL_C_BINARY, which
    // is -2, arrives as 65534 and gets its sign back here, before dataRoom compares it with the
    // codes.
    const auto type = static_cast<SQLSMALLINT>(cType);
    void* area = nullptr;
    void* cell = nullptr;
    // Either string may be "NULL"; for SQLBindCol a null value area is how ODBC unbinds a column.
    // The length cell needs room for a whole SQLLEN although its tag names SQLINTEGER, so a 4-byte
    // block is refused where SQLLEN has 8 bytes.
    if (!pointer(areaText, nullptr, dataRoom(type, bufLen), fn, 4, "_SQLPOINTER", &area) ||
        !pointer(cellText, "_SQLINTEGER_p", sizeof(SQLLEN), fn, 6, "_SQLINTEGER_p", &cell))
        return nullptr;
    return stmtRc(call(h.handle, column, type, area, bufLen, static_cast<SQLLEN*>(cell)), h.handle);
}

// A statement call with the SQL text (SQLPrepare, SQLExecDirect).
template <typename Call>
PyObject* stmtText(PyObject* args, const char* format, Call call) {
    PyObject* obj = nullptr;
    PyObject* textObj = nullptr;
    if (!PyArg_ParseTuple(args, format, &obj, &textObj)) return nullptr;
    HandleArg h;
    TextArg text;
    // The chain stops at the first failure, whose exception is then the one the caller sees. The
    // limit is that of the SQLINTEGER cast in the next statement.
    if (!handleArg(obj, &h, Slot::stmt) || !text.set(textObj) || !lengthFits(text, INT32_MAX))
        return nullptr;
    return stmtRc(call(h.handle, text.sql(), static_cast<SQLINTEGER>(text.size())), h.handle);
}

// A statement call with no other argument (SQLExecute, SQLCancel).
template <typename Call>
PyObject* stmtOnly(PyObject* args, const char* format, Call call) {
    HandleArg h;
    if (!oneHandle(args, format, Slot::stmt, &h)) return nullptr;
    return stmtRc(call(h.handle), h.handle);
}

// A statement call with one numeric output (SQLRowCount, SQLNumResultCols):
// (rc, the number).
template <typename Number, typename Call>
PyObject* stmtNumber(PyObject* args, const char* format, Call call) {
    HandleArg h;
    if (!oneHandle(args, format, Slot::stmt, &h)) return nullptr;
    // Number must be exactly the type the driver function writes through its pointer: SQLLEN for
    // SQLRowCount, SQLSMALLINT for SQLNumResultCols. Both are signed and widen to long long, so a
    // row count of -1, ODBC's answer for an unknown count, reaches Python as -1.
    Number n = 0;
    const SQLRETURN rc = call(h.handle, &n);
    if (!succeeded(rc)) return raiseDiag(nullptr, h.handle);
    return outputHelper(rcObject(rc), PyLong_FromLongLong(n));
}

// The character arguments of a catalog function, each passed with its 16-bit
// length.
template <std::size_t N>
bool texts16(PyObject* const (&objs)[N], TextArg (&texts)[N]) {
    // N is deduced from both arrays, so the compiler rejects arrays of different lengths. The
    // texts are filled in the caller's own array, which keeps their data alive through the driver
    // call.
    for (std::size_t i = 0; i < N; i++) {
        if (!texts[i].set(objs[i]) || !lengthFits(texts[i], INT16_MAX)) return false;
    }
    return true;
}

SQLSMALLINT len16(const TextArg& t) {
    // Lossless for texts that went through texts16, which has already refused sizes above 32767.
    // Do not use it on a text that has not been checked.
    return static_cast<SQLSMALLINT>(t.size());
}

// A catalog function of a statement and four names (SQLTables, SQLColumns).
template <typename Call>
PyObject* fourTexts(PyObject* args, const char* format, Call call) {
    PyObject* obj = nullptr;
    PyObject* objs[4] = {};
    if (!PyArg_ParseTuple(args, format, &obj, &objs[0], &objs[1], &objs[2], &objs[3]))
        return nullptr;
    HandleArg h;
    TextArg t[4];
    if (!handleArg(obj, &h, Slot::stmt) || !texts16(objs, t)) return nullptr;
    return stmtRc(call(h.handle, t[0].sql(), len16(t[0]), t[1].sql(), len16(t[1]), t[2].sql(),
                       len16(t[2]), t[3].sql(), len16(t[3])),
                  h.handle);
}

}  // namespace

PyObject* wrapTables(PyObject*, PyObject* args) {
    // In these format strings the part after the colon is the function name Python prints in its
    // own argument errors; it does not affect parsing.
    return guarded([&] { return fourTexts(args, "OOOOO:SQLTables", SQLTables); });
}

PyObject* wrapStatistics(PyObject*, PyObject* args) {
    // The return type is written out because the body returns both nullptr and PyObject*, from
    // which the compiler cannot deduce one type.
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        PyObject* objs[3] = {};
        SQLUSMALLINT unique = 0, accuracy = 0;
        if (!PyArg_ParseTuple(args, "OOOOO&O&:SQLStatistics", &obj, &objs[0], &objs[1], &objs[2],
                              u16Arg, &unique, u16Arg, &accuracy))
            return nullptr;
        HandleArg h;
        TextArg t[3];
        if (!handleArg(obj, &h, Slot::stmt) || !texts16(objs, t)) return nullptr;
        return stmtRc(SQLStatistics(h.handle, t[0].sql(), len16(t[0]), t[1].sql(), len16(t[1]),
                                    t[2].sql(), len16(t[2]), unique, accuracy),
                      h.handle);
    });
}

PyObject* wrapSpecialColumns(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        PyObject* objs[3] = {};
        SQLUSMALLINT colType = 0, scope = 0, nullable = 0;
        // The column type comes before the three names, and scope and nullable after them, as in
        // the ODBC call. The order of the addresses has to follow the format letters, since the
        // compiler does not check them against each other.
        if (!PyArg_ParseTuple(args, "OO&OOOO&O&:SQLSpecialColumns", &obj, u16Arg, &colType,
                              &objs[0], &objs[1], &objs[2], u16Arg, &scope, u16Arg, &nullable))
            return nullptr;
        HandleArg h;
        TextArg t[3];
        if (!handleArg(obj, &h, Slot::stmt) || !texts16(objs, t)) return nullptr;
        return stmtRc(SQLSpecialColumns(h.handle, colType, t[0].sql(), len16(t[0]), t[1].sql(),
                                        len16(t[1]), t[2].sql(), len16(t[2]), scope, nullable),
                      h.handle);
    });
}

PyObject* wrapSetStmtOption(PyObject*, PyObject* args) {
    return guarded([&] {
        return setOption(args, "OO&O:SQLSetStmtOption", AttrScope::stmt, true, SQLSetStmtOption);
    });
}

PyObject* wrapPutData(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject *obj = nullptr, *dataObj = nullptr;
        if (!PyArg_ParseTuple(args, "OO:SQLPutData", &obj, &dataObj)) return nullptr;
        HandleArg h;
        TextArg data;
        if (!handleArg(obj, &h, Slot::stmt) || !data.set(dataObj)) return nullptr;
        // The size goes out as a SQLLEN, so the 16- and 32-bit limits used for other texts do not
        // apply. The const_cast is there because ODBC declares this input pointer as non-const,
        // though the driver just reads from it.
        return stmtRc(SQLPutData(h.handle, const_cast<char*>(data.data()), data.size()), h.handle);
    });
}

PyObject* wrapParamData(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        const char* cellText = nullptr;
        if (!PyArg_ParseTuple(args, "Os:SQLParamData", &obj, &cellText)) return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
        // The driver stores a pointer: the cell must have room for one.
        void* cell = nullptr;
        // A null expected tag means the pointer type is not checked, just the place and room;
        // "_SQLPOINTER_p" appears in the error message alone.
        if (!pointer(cellText, nullptr, sizeof(SQLPOINTER), "SQLParamData", 2, "_SQLPOINTER_p",
                     &cell))
            return nullptr;
        return stmtRc(SQLParamData(h.handle, static_cast<SQLPOINTER*>(cell)), h.handle);
    });
}

PyObject* wrapGetTypeInfo(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT type = 0;
        if (!PyArg_ParseTuple(args, "OO&:SQLGetTypeInfo", &obj, u16Arg, &type)) return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
        // SQL type codes may be negative as well: SQL_BIGINT, -5, arrives as 65531 and is turned
        // back by the cast.
        return stmtRc(SQLGetTypeInfo(h.handle, static_cast<SQLSMALLINT>(type)), h.handle);
    });
}

PyObject* wrapGetStmtOption(PyObject*, PyObject* args) {
    return guarded([&] {
        return getOption(args, "OO&s:SQLGetStmtOption", "SQLGetStmtOption", AttrScope::stmt, true,
                         SQLGetStmtOption);
    });
}

PyObject* wrapGetData(PyObject*, PyObject* args) {
    return guarded(
        [&] { return columnData(args, "OO&O&sO&s:SQLGetData", "SQLGetData", SQLGetData); });
}

PyObject* wrapColumns(PyObject*, PyObject* args) {
    return guarded([&] { return fourTexts(args, "OOOOO:SQLColumns", SQLColumns); });
}

PyObject* wrapRowCount(PyObject*, PyObject* args) {
    return guarded([&] { return stmtNumber<SQLLEN>(args, "O:SQLRowCount", SQLRowCount); });
}

PyObject* wrapPrepare(PyObject*, PyObject* args) {
    return guarded([&] { return stmtText(args, "OO:SQLPrepare", SQLPrepare); });
}

PyObject* wrapNumResultCols(PyObject*, PyObject* args) {
    return guarded(
        [&] { return stmtNumber<SQLSMALLINT>(args, "O:SQLNumResultCols", SQLNumResultCols); });
}

PyObject* wrapExecute(PyObject*, PyObject* args) {
    return guarded([&] { return stmtOnly(args, "O:SQLExecute", SQLExecute); });
}

PyObject* wrapExecDirect(PyObject*, PyObject* args) {
    return guarded([&] { return stmtText(args, "OO:SQLExecDirect", SQLExecDirect); });
}

PyObject* wrapDescribeCol(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT column = 0;
        if (!PyArg_ParseTuple(args, "OO&:SQLDescribeCol", &obj, u16Arg, &column)) return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
        // The zero fill matters because the driver may leave cells untouched; those then read as
        // empty text or 0, not as stack leftovers.
        SQLCHAR name[kTextArea] = {};
        SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        const SQLRETURN rc = SQLDescribeCol(h.handle, column, name, kTextBufLen, &nameLen, &type,
                                            &size, &scale, &nullable);
        if (!succeeded(rc)) return raiseDiag(nullptr, h.handle);
        // The order of these calls is the order of the tuple that Python code unpacks: return
        // code, name, type, size, scale, nullable. Each call takes over the result of the one
        // before, so the old pointer must not be used again.
        PyObject* result = outputHelper(rcObject(rc), textResult(name, nameLen));
        result = outputHelper(result, PyLong_FromLong(type));
        // The low 32 bits of the size are returned as a signed number: 2147483647 stays as it is,
        // and 4294967295 comes out as -1.
        result = outputHelper(result, PyLong_FromLong(static_cast<std::int32_t>(size)));
        result = outputHelper(result, PyLong_FromLong(scale));
        return outputHelper(result, PyLong_FromLong(nullable));
    });
}

PyObject* wrapColAttributes(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT column = 0;
        SQLUSMALLINT field = 0;
        if (!PyArg_ParseTuple(args, "OO&O&:SQLColAttributes", &obj, u16Arg, &column, u16Arg,
                              &field))
            return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
        SQLCHAR text[kTextArea] = {};
        SQLSMALLINT len = 0;
        SQLLEN number = 0;
        const SQLRETURN rc =
            SQLColAttributes(h.handle, column, field, text, kTextBufLen, &len, &number);
        if (!succeeded(rc)) return raiseDiag(nullptr, h.handle);
        // The field asked for decides whether the driver answers with text or with a number. Both
        // are returned, and the caller picks the one that suits the field; a cell the driver did
        // not fill keeps its zero start.
        PyObject* result = outputHelper(rcObject(rc), textResult(text, len));
        return outputHelper(result, PyLong_FromLongLong(number));
    });
}

PyObject* wrapCancel(PyObject*, PyObject* args) {
    return guarded([&] { return stmtOnly(args, "O:SQLCancel", SQLCancel); });
}

PyObject* wrapBindCol(PyObject*, PyObject* args) {
    return guarded(
        [&] { return columnData(args, "OO&O&sO&s:SQLBindCol", "SQLBindCol", SQLBindCol); });
}

PyObject* wrapFreeStmt(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT option = 0;
        if (!PyArg_ParseTuple(args, "OO&:SQLFreeStmt", &obj, u16Arg, &option)) return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::stmt)) return nullptr;
        // The bookkeeping below waits for the driver's success. After a failed drop the handle
        // still exists, and stmtRc needs it to read the diagnostics; after a successful one stmtRc
        // returns the code without touching the handle.
        const SQLRETURN rc = SQLFreeStmt(h.handle, option);
        if (succeeded(rc) && option == SQL_DROP) stmtReleased(h.cell);
        // Parameters are released after SQL_RESET_PARAMS has made the driver forget its bound
        // buffers; the other order would leave it holding addresses of freed memory. The test of
        // the cell limits this to cells that stand for a statement.
        if (succeeded(rc) && option == SQL_RESET_PARAMS && h.cell != nullptr && h.cell->stmt)
            releaseParams(h.cell);
        return stmtRc(rc, h.handle);
    });
}

PyObject* wrapSetConnectOption(PyObject*, PyObject* args) {
    return guarded([&] {
        return setOption(args, "OO&O:SQLSetConnectOption", AttrScope::conn, false,
                         SQLSetConnectOption);
    });
}

PyObject* wrapGetInfo(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT type = 0;
        if (!PyArg_ParseTuple(args, "OO&:SQLGetInfo", &obj, u16Arg, &type)) return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::conn)) return nullptr;
        SQLCHAR area[kTextArea] = {};
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetInfo(h.handle, type, area, kTextBufLen, &len);
        if (!succeeded(rc)) return raiseDiag(h.handle, nullptr);
        // The value comes back as raw bytes because its form depends on the type asked for: text,
        // a 16-bit or a 32-bit integer. When the driver reports length 4, the caller gets four
        // bytes in the machine's byte order to decode. Going by the length also keeps zero bytes
        // inside a number.
        return outputHelper(
            rcObject(rc), PyBytes_FromStringAndSize(reinterpret_cast<const char*>(area),
                                                    std::clamp<SQLSMALLINT>(len, 0, kTextMaxOut)));
    });
}

PyObject* wrapGetFunctions(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT id = 0;
        if (!PyArg_ParseTuple(args, "OO&:SQLGetFunctions", &obj, u16Arg, &id)) return nullptr;
        HandleArg h;
        if (!handleArg(obj, &h, Slot::conn)) return nullptr;
        // Ids 0 and 999 fill a whole table (100 flags, a bitmap of 250 words);
        // the area has room for either.
        SQLUSMALLINT flags[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
        const SQLRETURN rc = SQLGetFunctions(h.handle, id, flags);
        if (!succeeded(rc)) return raiseDiag(h.handle, nullptr);
        // Zero stands for a question about a single function, answered by flags[0]. For id 999 the
        // words are a bitmap with 16 functions to a word: function 1001 is bit 9 of word 62, since
        // 62 * 16 + 9 = 1001.
        Py_ssize_t words = 0;
        if (id == SQL_API_ALL_FUNCTIONS) words = 100;
        if (id == SQL_API_ODBC3_ALL_FUNCTIONS) words = SQL_API_ODBC3_ALL_FUNCTIONS_SIZE;
        if (words == 0) return outputHelper(rcObject(rc), PyLong_FromLong(flags[0]));
        PyObject* table = PyTuple_New(words);
        for (Py_ssize_t i = 0; table != nullptr && i < words; i++) {
            PyObject* flag = PyLong_FromLong(flags[i]);
            // Py_CLEAR frees the partly filled tuple with the flags stored so far and sets it to
            // null, which also ends the loop. PyTuple_SET_ITEM takes over the reference to flag,
            // so it is not released here.
            if (flag == nullptr) Py_CLEAR(table);
            if (table != nullptr) PyTuple_SET_ITEM(table, i, flag);
        }
        return outputHelper(rcObject(rc), table);
    });
}

PyObject* wrapGetConnectOption(PyObject*, PyObject* args) {
    return guarded([&] {
        return getOption(args, "OO&s:SQLGetConnectOption", "SQLGetConnectOption", AttrScope::conn,
                         false, SQLGetConnectOption);
    });
}

PyObject* wrapAllocStmt(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        HandleArg conn;
        if (!oneHandle(args, "O:SQLAllocStmt", Slot::conn, &conn)) return nullptr;
        SQLHSTMT stmt = nullptr;
        const SQLRETURN rc = SQLAllocStmt(conn.handle, &stmt);
        // No statement exists after a failed allocation, so the diagnostics are read from the
        // connection.
        if (!succeeded(rc)) return raiseDiag(conn.handle, nullptr);
        return outputHelper(rcObject(rc), newStmtCapsule(stmt, conn));
    });
}

PyObject* wrapDisconnect(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        HandleArg conn;
        if (!oneHandle(args, "O:SQLDisconnect", Slot::conn, &conn)) return nullptr;
        const SQLRETURN rc = SQLDisconnect(conn.handle);
        if (succeeded(rc)) {
            // A successful SQLDisconnect also frees the statements of the connection in the
            // driver, so they are marked as released here; otherwise later calls could pass on
            // dead handles. When the disconnect fails, as with an open transaction, the statements
            // live on and nothing is marked.
            connStmtsReleased(conn.handle);
            if (conn.cell != nullptr && !conn.cell->stmt) conn.cell->connected = false;
        }
        return connRc(rc, conn.handle);
    });
}

PyObject* wrapConnect(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject *obj = nullptr, *dsnObj = nullptr, *userObj = nullptr, *pwdObj = nullptr;
        if (!PyArg_ParseTuple(args, "OOOO:SQLConnect", &obj, &dsnObj, &userObj, &pwdObj))
            return nullptr;
        HandleArg conn;
        TextArg dsn, user, pwd;
        if (!handleArg(obj, &conn, Slot::conn) || !dsn.set(dsnObj) || !user.set(userObj) ||
            !pwd.set(pwdObj) || !lengthFits(dsn, INT16_MAX) || !lengthFits(user, INT16_MAX) ||
            !lengthFits(pwd, INT16_MAX))
            return nullptr;
        const SQLRETURN rc = SQLConnect(
            conn.handle, dsn.sql(), static_cast<SQLSMALLINT>(dsn.size()), user.sql(),
            static_cast<SQLSMALLINT>(user.size()), pwd.sql(), static_cast<SQLSMALLINT>(pwd.size()));
        // Wiped after the driver has read the password and before the result is looked at, so a
        // refused login clears it too. Moving it above the call would send the wiped text.
        pwd.wipe();
        if (succeeded(rc)) {
            // ODBC allocates statements on an open connection, so statements recorded under this
            // handle before the connect succeeded belong to an earlier session and are marked as
            // released.
            connStmtsReleased(conn.handle);
            if (conn.cell != nullptr && !conn.cell->stmt) conn.cell->connected = true;
        }
        return connRc(rc, conn.handle);
    });
}

PyObject* wrapAllocConnect(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        // A format with nothing before the colon accepts just an empty tuple.
        if (!PyArg_ParseTuple(args, ":SQLAllocConnect")) return nullptr;
        SQLHDBC conn = nullptr;
        const SQLRETURN rc = SQLAllocConnect(gEnv, &conn);
        // There is no connection to ask when the allocation fails, so both handles are null. The
        // environment gEnv has to be set up before this call, as it is the parent of the new
        // connection.
        if (!succeeded(rc)) return raiseDiag(nullptr, nullptr);
        return outputHelper(rcObject(rc), newConnCapsule(conn));
    });
}

PyObject* wrapFetch(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        HandleArg h;
        if (!oneHandle(args, "O:SQLFetch", Slot::stmt, &h)) return nullptr;
        // The code is returned without the success rule, so the end of the rows reaches the caller
        // as SQL_NO_DATA, 100, and not as an exception. Errors come back the same way: a fetch
        // loop must check the code and can get the details through SQLError or SQLException.
        return rcObject(SQLFetch(h.handle));
    });
}

PyObject* wrapException(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject *connObj = nullptr, *stmtObj = nullptr;
        if (!PyArg_ParseTuple(args, "OO:SQLException", &connObj, &stmtObj)) return nullptr;
        HandleArg conn, stmt;
        if (!handleArg(connObj, &conn, Slot::conn) || !handleArg(stmtObj, &stmt, Slot::stmt))
            return nullptr;
        // Makes no data call of its own: it raises what is pending on the two handles, which suits
        // callers of SQLFetch and SQLTransact, whose failures come back as plain codes.
        return raiseDiag(conn.handle, stmt.handle);
    });
}

PyObject* wrapTransact(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        SQLUSMALLINT type = 0;
        if (!PyArg_ParseTuple(args, "OO&:SQLTransact", &obj, u16Arg, &type)) return nullptr;
        HandleArg conn;
        if (!handleArg(obj, &conn, Slot::conn)) return nullptr;
        // A failed commit or rollback shows up in the returned code alone, so the caller has to
        // test it.
        return rcObject(SQLTransact(gEnv, conn.handle, type));
    });
}

PyObject* wrapError(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject *connObj = nullptr, *stmtObj = nullptr;
        if (!PyArg_ParseTuple(args, "OO:SQLError", &connObj, &stmtObj)) return nullptr;
        HandleArg conn, stmt;
        if (!handleArg(connObj, &conn, Slot::conn) || !handleArg(stmtObj, &stmt, Slot::stmt))
            return nullptr;
        // An SQLSTATE has five characters; the sixth byte takes the terminator and is left out of
        // the result.
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR msg[kTextArea] = {};
        SQLSMALLINT len = 0;
        const SQLRETURN rc =
            SQLError(gEnv, conn.handle, stmt.handle, state, &native, msg, kTextBufLen, &len);
        PyObject* result = outputHelper(rcObject(rc), textOut(state, 5));
        result = outputHelper(result, PyLong_FromLong(native));
        return outputHelper(result, textResult(msg, len));
    });
}

}  // namespace qv::py
