"""Long values through the module: parameters put at execution with
SQLParamData and SQLPutData (bound for data at execution through the driver
itself, since the module binds no such parameter), read back whole in pieces
by SQLGetString."""

import pytest

import sql
from conftest import PASSWORD, USER, bind_at_exec

TEXT = "".join(f"{i:04d} long text, " for i in range(120))  # 1800 characters
BLOB = bytes(range(256)) * 3  # zero bytes and every other byte value


@pytest.fixture
def stmt(qvserver):
    conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD)
    stmt = conn()
    sql.SQLExecDirect(stmt, "CREATE TABLE t (id INTEGER, c LONG VARCHAR, b LONG VARBINARY)")
    return stmt


def put_all(stmt, values, piece):
    """Answers every SQLParamData with its value put in pieces; the number of
    values asked for."""
    cell = sql.ptrcreate("long")  # the driver stores a pointer: 8 bytes
    asked = 0
    while True:
        try:
            assert sql.SQLParamData(stmt, cell) == 0
            return asked
        except sql.error:  # SQL_NEED_DATA: the token of the value wanted is in cell
            value = values[sql.ptrvalue(cell)]
            asked += 1
            for at in range(0, len(value), piece):
                assert sql.SQLPutData(stmt, value[at:at + piece]) == 0


def test_values_put_at_execution_and_read_in_pieces(stmt):
    sql.SQLPrepare(stmt, "INSERT INTO t VALUES (?, ?, ?)")
    sql.SQLBindInputParameter(stmt, 1, sql.SQL_INTEGER, 7)
    assert bind_at_exec(stmt, 2, sql.SQL_C_CHAR, sql.SQL_LONGVARCHAR, 2) == 0
    assert bind_at_exec(stmt, 3, sql.SQL_C_BINARY, sql.SQL_LONGVARBINARY, 3) == 0
    with pytest.raises(sql.error):
        sql.SQLExecute(stmt)  # SQL_NEED_DATA raises like any code above 1
    assert put_all(stmt, {2: TEXT, 3: BLOB}, 500) == 2
    sql.SQLFreeStmt(stmt, sql.SQL_RESET_PARAMS)

    sql.SQLExecDirect(stmt, "SELECT id, c, b, b FROM t")
    assert sql.SQLFetch(stmt) == 0
    assert sql.SQLGetInt(stmt, 1) == 7
    assert sql.SQLGetString(stmt, 2, 0) == TEXT
    assert sql.SQLGetString(stmt, 3, 1) == BLOB
    assert bytes.fromhex(sql.SQLGetString(stmt, 4, 0)) == BLOB  # hexadecimal text, no byte lost


def test_exec_direct_needing_data_raises(stmt):
    assert bind_at_exec(stmt, 1, sql.SQL_C_CHAR, sql.SQL_LONGVARCHAR, 1) == 0
    with pytest.raises(sql.error):
        sql.SQLExecDirect(stmt, "INSERT INTO t (c) VALUES (?)")
    assert put_all(stmt, {1: b"bytes as given \x00\xff"}, 4) == 1
    sql.SQLFreeStmt(stmt, sql.SQL_RESET_PARAMS)
    sql.SQLExecDirect(stmt, "SELECT c FROM t")
    sql.SQLFetch(stmt)
    assert sql.SQLGetString(stmt, 1, 1) == b"bytes as given \x00\xff"


def test_param_data_wants_a_pointer_cell(stmt):
    for cell in ("bogus", sql.ptrcreate("int")):  # not a pointer string; 4 bytes only
        with pytest.raises(TypeError, match="argument 2 of SQLParamData"):
            sql.SQLParamData(stmt, cell)
    with pytest.raises(sql.error) as e:
        sql.SQLParamData(stmt, sql.ptrcreate("long"))  # no execution needs data
    assert e.value.args[0] == "S1010"
    with pytest.raises(TypeError):
        sql.SQLPutData(stmt, 12)
