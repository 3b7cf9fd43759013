"""A session against a qvserver of the test's own through the wrappers that
exist: connect, execute, describe, fetch into exactly-sized blocks, options,
driver information, and failures raised as sql.error with the ODBC 2
(SQLSTATE, native code, message) of the failing handle."""

import struct

import pytest

import sql
from conftest import PASSWORD, USER


def test_wrong_password_raises_the_connect_record(qvserver):
    rc, conn = sql.SQLAllocConnect()
    with pytest.raises(sql.error) as e:
        sql.SQLConnect(conn, qvserver.dsn, USER, "wrong")
    state, native, message = e.value.args
    assert (state, native) == ("28000", 6804)
    assert message.startswith("[Tavrune] ") and "password" in message
    assert sql.SQLError(conn, None) == (100, "00000", 0, "")  # the record went with the exception


def test_connect_execute_fetch_disconnect(qvserver):
    rc, conn = sql.SQLAllocConnect()
    assert sql.SQLConnect(conn, qvserver.dsn.encode(), USER, PASSWORD) == 0
    rc, stmt = sql.SQLAllocStmt(conn)
    sql.SQLExecDirect(stmt, "CREATE TABLE t (id INTEGER, name VARCHAR(20), x DOUBLE PRECISION)")
    sql.SQLExecDirect(stmt, "INSERT INTO t VALUES (1, 'Ada', 1.5)")
    assert sql.SQLRowCount(stmt) == (0, 1)
    sql.SQLExecDirect(stmt, "INSERT INTO t VALUES (2, NULL, -2.25)")
    sql.SQLExecDirect(stmt, "SELECT id, name, x FROM t ORDER BY id")
    assert sql.SQLNumResultCols(stmt) == (0, 3)
    assert sql.SQLDescribeCol(stmt, 2) == (0, "name", sql.SQL_VARCHAR, 20, 0, sql.SQL_NULLABLE)
    assert sql.SQLColAttributes(stmt, 2, sql.SQL_COLUMN_NAME) == (0, "name", 0)
    assert sql.SQLColAttributes(stmt, 1, sql.SQL_COLUMN_TYPE) == (0, "", sql.SQL_INTEGER)

    # Every block exactly as large as the driver's write.
    ident, ident_len = sql.ptrcreate("int"), sql.ptrcreate("long")
    name, name_len = sql.ptrcreate("char", "", 4), sql.ptrcreate("long")
    x = sql.ptrcreate("double")
    sql.SQLBindCol(stmt, 1, sql.SQL_C_SLONG, ident, 4, ident_len)
    sql.SQLBindCol(stmt, 2, sql.SQL_C_CHAR, name, 4, sql.ptrcast(name_len, "SQLINTEGER *"))
    rows = []
    while (rc := sql.SQLFetch(stmt)) in (sql.SQL_SUCCESS, sql.SQL_SUCCESS_WITH_INFO):
        sql.SQLGetData(stmt, 3, sql.SQL_C_DOUBLE, x, 8, "NULL")
        rows.append((sql.ptrvalue(ident), sql.ptrvalue(ident_len), sql.ptrvalue(name),
                     sql.ptrvalue(name_len), sql.ptrvalue(x)))
    assert rc == sql.SQL_NO_DATA_FOUND
    assert rows == [(1, 4, "Ada", 3, 1.5), (2, 4, "Ada", sql.SQL_NULL_DATA, -2.25)]
    assert sql.SQLFetch(stmt) == sql.SQL_NO_DATA_FOUND  # past the end: a code, no exception
    sql.SQLFreeStmt(stmt, sql.SQL_UNBIND)
    sql.SQLFreeStmt(stmt, sql.SQL_CLOSE)

    sql.SQLPrepare(stmt, "SELECT name FROM t WHERE id = 1")
    assert sql.SQLExecute(stmt) == 0
    assert sql.SQLFetch(stmt) == 0
    sql.SQLGetData(stmt, 1, sql.SQL_C_CHAR, name, 4, name_len)
    assert (sql.ptrvalue(name), sql.ptrvalue(name_len)) == ("Ada", 3)
    assert sql.SQLCancel(stmt) == 0
    assert sql.SQLFreeStmt(stmt, sql.SQL_DROP) == 0
    assert sql.SQLTransact(conn, sql.SQL_COMMIT) == 0
    assert sql.SQLDisconnect(conn) == 0


def test_statement_failures_raise_odbc2_records(stmt):
    with pytest.raises(sql.error) as e:
        sql.SQLExecDirect(stmt, "SELECT * FROM nosuch")
    state, native, message = e.value.args
    assert (state, type(native)) == ("S0002", int) and "nosuch" in message
    with pytest.raises(sql.error) as e:
        sql.SQLException(None, stmt)  # that record was the only one
    assert e.value.args == ()
    with pytest.raises(sql.error) as e:
        sql.SQLPrepare(stmt, None)  # a null text
    assert e.value.args[0] == "S1009"
    assert sql.SQLFetch(stmt) == sql.SQL_ERROR  # no cursor: a code; the record stays
    rc, state, native, message = sql.SQLError(None, stmt)
    assert (rc, state) == (0, "S1010") and message.startswith("[Tavrune]")


def test_options_into_exact_blocks(conn, stmt):
    flag = sql.ptrcreate("int")
    sql.SQLGetConnectOption(conn, sql.SQL_AUTOCOMMIT, flag)
    assert sql.ptrvalue(flag) == sql.SQL_AUTOCOMMIT_ON
    sql.SQLSetConnectOption(conn, sql.SQL_AUTOCOMMIT, sql.SQL_AUTOCOMMIT_OFF)
    sql.SQLGetConnectOption(conn, sql.SQL_AUTOCOMMIT, flag)
    assert sql.ptrvalue(flag) == sql.SQL_AUTOCOMMIT_OFF
    qualifier = sql.ptrcreate("char", "", sql.SQL_MAX_OPTION_STRING_LENGTH)
    sql.SQLGetConnectOption(conn, sql.SQL_CURRENT_QUALIFIER, qualifier)
    assert isinstance(sql.ptrvalue(qualifier), str)
    rows = sql.ptrcreate("long", 99)
    sql.SQLSetStmtOption(stmt, sql.SQL_ROWSET_SIZE, 5)
    sql.SQLGetStmtOption(stmt, sql.SQL_ROWSET_SIZE, rows)
    assert sql.ptrvalue(rows) == 5
    with pytest.raises(sql.error) as e:
        sql.SQLSetConnectOption(conn, 4000, 1)  # an option the driver does not know
    assert len(e.value.args) == 3


def test_driver_information(conn):
    assert sql.SQLGetInfo(conn, sql.SQL_DBMS_NAME) == (0, b"Tavrune")
    rc, txn = sql.SQLGetInfo(conn, sql.SQL_TXN_CAPABLE)
    assert struct.unpack("=H", txn) == (sql.SQL_TC_ALL,)
    assert sql.SQLGetFunctions(conn, sql.SQL_API_SQLFETCH) == (0, 1)
    assert sql.SQLGetFunctions(conn, sql.SQL_API_SQLPRIMARYKEYS) == (0, 0)
    rc, table = sql.SQLGetFunctions(conn, sql.SQL_API_ALL_FUNCTIONS)
    assert len(table) == 100 and table[sql.SQL_API_SQLFETCH] == 1
    rc, bitmap = sql.SQLGetFunctions(conn, 999)
    assert len(bitmap) == 250
    with pytest.raises(sql.error) as e:
        sql.SQLGetFunctions(conn, 1001)  # ODBC 3 ids: not for an ODBC 2 application
    assert e.value.args[:2] == ("S1095", 5113)
