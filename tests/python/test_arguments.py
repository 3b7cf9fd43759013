"""The argument rules of the wrappers, seen without a server: handles,
texts, 16- and 32-bit integers, pointer arguments and their room, option
values, and the return-code rule with the diagnostics it raises."""

import ctypes

import pytest

import sql


def foreign_capsule(name):
    new = ctypes.pythonapi.PyCapsule_New
    new.restype = ctypes.py_object
    new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    cell = ctypes.c_void_p(0)
    foreign_capsule.keep = (cell, name)
    return new(ctypes.addressof(cell), name, None)


def raises_without_record(call):
    """The call reaches the driver and fails with an invalid handle: sql.error
    with no diagnostic record behind it."""
    with pytest.raises(sql.error) as e:
        call()
    assert e.value.args == ()


def test_handle_rule():
    for bad in (5, "stmt", foreign_capsule(b"sql.HSTMT"), foreign_capsule(b"other")):
        with pytest.raises(TypeError, match="^Expected CObject$"):
            sql.SQLExecute(bad)
    raises_without_record(lambda: sql.SQLExecute(None))
    rc, conn = sql.SQLAllocConnect()
    assert rc == 0
    raises_without_record(lambda: sql.SQLExecute(conn))  # either kind in either place
    with pytest.raises(sql.error) as e:
        sql.SQLAllocStmt(conn)  # not connected: the connection's record
    state, native, message = e.value.args
    assert (state, type(native), type(message)) == ("08003", int, str)


def test_string_rule():
    for bad in (5, 1.5, ["x"]):
        with pytest.raises(TypeError, match="^expected str, bytes or None$"):
            sql.SQLExecDirect(None, bad)
    for good in (None, "select 1", b"select 1", bytearray(b"x"), "\udcff\x00"):
        raises_without_record(lambda: sql.SQLExecDirect(None, good))


@pytest.mark.parametrize("value, error", [
    (65535, None), (-32768, None), (-1, None), (True, None),
    (65536, OverflowError), (-32769, OverflowError), (1.0, TypeError), ("1", TypeError),
])
def test_16_bit_arguments(value, error):
    if error is None:
        raises_without_record(lambda: sql.SQLFreeStmt(None, value))
    else:
        with pytest.raises(error):
            sql.SQLFreeStmt(None, value)


def test_32_bit_arguments():
    with pytest.raises(OverflowError):
        sql.SQLGetData(None, 1, sql.SQL_C_CHAR, "NULL", 2**31, "NULL")
    with pytest.raises(TypeError):
        sql.SQLGetData(None, 1, sql.SQL_C_CHAR, "NULL", 1.0, "NULL")
    raises_without_record(lambda: sql.SQLGetData(None, 1, sql.SQL_C_CHAR, "NULL", -2**31, "NULL"))


def test_pointer_arguments_and_their_room():
    char10 = sql.ptrcreate("char", "", 10)
    int4 = sql.ptrcreate("int")
    long8 = sql.ptrcreate("long")
    double8 = sql.ptrcreate("double")
    ok, bad4, bad6 = None, 4, 6
    cases = [
        # value area, C type, buffer length, length cell, refused argument
        (char10, sql.SQL_C_CHAR, 10, long8, ok),
        (char10, sql.SQL_C_CHAR, 11, long8, bad4),           # longer than the block
        (sql.ptradd(char10, 5), sql.SQL_C_CHAR, 5, "NULL", ok),
        (sql.ptradd(char10, 5), sql.SQL_C_CHAR, 6, "NULL", bad4),
        (sql.ptrcast(char10, "void *"), sql.SQL_C_BINARY, 10, long8, ok),  # any tag
        ("_0_char_p", sql.SQL_C_CHAR, 10, long8, ok),       # a typed null
        ("xyz", sql.SQL_C_CHAR, 10, long8, bad4),
        ("_1000_char_p", sql.SQL_C_CHAR, 10, long8, bad4),   # not a block
        (int4, sql.SQL_C_SLONG, 0, long8, ok),
        (int4, sql.SQL_C_DOUBLE, 0, long8, bad4),            # 8 bytes into 4
        (double8, sql.SQL_C_DOUBLE, 0, long8, ok),
        (sql.ptrcreate("short"), sql.SQL_C_SLONG, 4, long8, bad4),
        (char10, sql.SQL_C_DEFAULT, 10, long8, bad4),        # a timestamp may need 16
        (int4, sql.SQL_C_SLONG, 4, int4, bad6),               # "_int_p" is no SQLINTEGER
        (int4, sql.SQL_C_SLONG, 4, sql.ptrcast(int4, "SQLINTEGER *"), bad6),  # 4 of 8 bytes
        (int4, sql.SQL_C_SLONG, 4, sql.ptrcast(long8, "SQLUINTEGER *"), ok),
        (int4, sql.SQL_C_SLONG, 4, sql.ptrcast(long8, "SDWORD *"), ok),
        (int4, sql.SQL_C_SLONG, 4, sql.ptrcast(long8, "SQLSMALLINT *"), bad6),
    ]
    for fn in (sql.SQLGetData, sql.SQLBindCol):
        name = fn.__name__
        for area, ctype, length, cell, refused in cases:
            call = lambda: fn(None, 1, ctype, area, length, cell)  # noqa: E731
            if refused is None:
                raises_without_record(call)
                continue
            expected = "_SQLPOINTER" if refused == 4 else "_SQLINTEGER_p"
            with pytest.raises(TypeError) as e:
                call()
            assert str(e.value) == f"Type error in argument {refused} of {name}. Expected {expected}."


def test_option_areas_and_values():
    with pytest.raises(TypeError, match="argument 3 of SQLGetConnectOption"):
        sql.SQLGetConnectOption(None, sql.SQL_AUTOCOMMIT, sql.ptrcreate("short"))
    raises_without_record(
        lambda: sql.SQLGetConnectOption(None, sql.SQL_AUTOCOMMIT, sql.ptrcreate("int")))
    with pytest.raises(TypeError, match="argument 3 of SQLGetConnectOption"):
        sql.SQLGetConnectOption(None, sql.SQL_CURRENT_QUALIFIER, sql.ptrcreate("char", "", 255))
    raises_without_record(lambda: sql.SQLGetConnectOption(
        None, sql.SQL_CURRENT_QUALIFIER, sql.ptrcreate("char", "", 256)))
    with pytest.raises(TypeError, match="argument 3 of SQLGetStmtOption"):
        sql.SQLGetStmtOption(None, sql.SQL_MAX_ROWS, sql.ptrcreate("int"))
    raises_without_record(
        lambda: sql.SQLGetStmtOption(None, sql.SQL_MAX_ROWS, sql.ptrcreate("long")))
    # Values: an int for an integer option, a text for a text option.
    for option, value in ((sql.SQL_AUTOCOMMIT, 1), (sql.SQL_AUTOCOMMIT, 2**64 - 1),
                          (sql.SQL_CURRENT_QUALIFIER, "db"), (sql.SQL_CURRENT_QUALIFIER, None),
                          (sql.SQL_QUIET_MODE, 0), (sql.SQL_QUIET_MODE, "_1000_HWND")):
        raises_without_record(lambda: sql.SQLSetConnectOption(None, option, value))
    for option, value in ((sql.SQL_AUTOCOMMIT, "1"), (sql.SQL_CURRENT_QUALIFIER, 4096),
                          (sql.SQL_QUIET_MODE, 1.5)):
        with pytest.raises(TypeError):
            sql.SQLSetConnectOption(None, option, value)
    with pytest.raises(TypeError):
        sql.SQLSetStmtOption(None, sql.SQL_MAX_ROWS, "10")
    raises_without_record(lambda: sql.SQLSetStmtOption(None, sql.SQL_MAX_ROWS, 10))


def test_codes_that_never_raise():
    assert sql.SQLError(None, None) == (100, "00000", 0, "")
    assert sql.SQLFetch(None) == sql.SQL_INVALID_HANDLE
    assert sql.SQLTransact(None, sql.SQL_COMMIT) == sql.SQL_SUCCESS
    with pytest.raises(sql.error) as e:
        sql.SQLException(None, None)  # the environment has no record
    assert e.value.args == ()
