"""The column getters and the parameter binder against a qvserver of the
test's own: every column type through SQLGetString, SQLGetInt and
SQLGetFloat, NULL, long values read in pieces, and input parameters whose
values the module keeps for the driver."""

import gc
import sys

import pytest

import sql
from conftest import PASSWORD, USER

BYTES = bytes(range(256)) * 2  # every byte value, zero bytes included


@pytest.fixture
def stmt(qvserver):
    conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD)
    return conn()


def select(stmt, text):
    sql.SQLFreeStmt(stmt, sql.SQL_CLOSE)
    sql.SQLExecDirect(stmt, text)
    assert sql.SQLFetch(stmt) == sql.SQL_SUCCESS


def test_every_column_type(stmt):
    sql.SQLExecDirect(stmt, "CREATE TABLE t (i INTEGER, n INTEGER, sm SMALLINT, v VARCHAR(20), "
                            "c CHAR(5), d DECIMAL(12,2), x DOUBLE PRECISION, r REAL, "
                            "dt DATE, tm TIME, ts TIMESTAMP, b BINARY(3))")
    sql.SQLExecDirect(stmt, "INSERT INTO t VALUES (2147483647, -1, -7, 'Grüße', 'ab', 1234.25, "
                            "-2.5, 0.5, DATE '2024-02-29', TIME '01:02:03', "
                            "TIMESTAMP '2024-02-29 13:14:15', ?)".replace("?", "X'00ff10'"))
    select(stmt, "SELECT * FROM t")
    assert [sql.SQLGetInt(stmt, n) for n in (1, 2, 3)] == [2147483647, -1, -7]
    assert [sql.SQLGetString(stmt, n, 0) for n in (4, 5, 6, 9, 10, 11)] == [
        "Grüße", "ab   ", "1234.25", "2024-02-29", "01:02:03", "2024-02-29 13:14:15"]
    assert sql.SQLGetString(stmt, 12, 1) == b"\x00\xff\x10"
    select(stmt, "SELECT d, x, r, i, b FROM t")
    assert [sql.SQLGetFloat(stmt, n) for n in (1, 2, 3, 4)] == [1234.25, -2.5, 0.5, 2147483647.0]
    assert sql.SQLGetString(stmt, 5, 0) == "00ff10"  # binary as hexadecimal text
    select(stmt, "SELECT x FROM t")
    # A floating value as text takes every fraction digit the piece holds.
    text = sql.SQLGetString(stmt, 1, 0)
    assert len(text) == 127 and float(text) == -2.5
    # An ODBC 2 application: the fetch past the end commits and answers 100.
    assert sql.SQLFetch(stmt) == sql.SQL_NO_DATA_FOUND


def test_null_gives_the_empty_value_and_zero(stmt):
    sql.SQLExecDirect(stmt, "CREATE TABLE t (k INTEGER, i INTEGER, x DOUBLE PRECISION, "
                            "v VARCHAR(9), b BINARY(4))")
    sql.SQLExecDirect(stmt, "INSERT INTO t VALUES (1, 77, 7.5, 'seven', X'07070707')")
    sql.SQLExecDirect(stmt, "INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL)")
    select(stmt, "SELECT i, x, v, b FROM t ORDER BY k")
    assert (sql.SQLGetInt(stmt, 1), sql.SQLGetFloat(stmt, 2)) == (77, 7.5)
    assert sql.SQLFetch(stmt) == sql.SQL_SUCCESS
    got = (sql.SQLGetInt(stmt, 1), sql.SQLGetFloat(stmt, 2), sql.SQLGetString(stmt, 3, 0),
           sql.SQLGetString(stmt, 4, 1))
    assert got == (0, 0.0, "", b"")
    assert type(got[1]) is float


@pytest.mark.parametrize("column, binary, want", ids=[
    "blanks at piece ends", "multibyte text", "padded char", "binary bytes", "hex text",
    "hex text of two pieces", "one whole piece"], argvalues=[
    # Pieces of 127, 127 and 46 characters, blanks at the boundaries kept.
    ("VARCHAR(400)", 0, "x" * 120 + " " * 20 + "y" * 160),
    ("VARCHAR(400)", 0, "é" * 150),                 # 300 bytes of UTF-8
    ("CHAR(300)", 0, "a" + " " * 150 + "b"),        # padded to 300
    ("BINARY(200)", 1, BYTES[:200]),                # pieces of 128 and 72 bytes
    ("BINARY(256)", 0, BYTES[:256].hex()),          # 63 bytes of digits a piece
    ("BINARY(64)", 0, BYTES[:64].hex()),            # 128 digits: 2 pieces, the last of 2
    ("VARCHAR(400)", 0, "z" * 127),                 # exactly one piece
])
def test_long_values_come_whole(stmt, column, binary, want):
    sql.SQLExecDirect(stmt, f"CREATE TABLE t (v {column})")
    literal = ("X'%s'" % want.hex()) if isinstance(want, bytes) else None
    if literal is None and column.startswith("BINARY"):
        literal = "X'%s'" % want
    if literal is None:
        literal = "'%s'" % want
    sql.SQLExecDirect(stmt, f"INSERT INTO t VALUES ({literal})")
    select(stmt, "SELECT v FROM t")
    got = sql.SQLGetString(stmt, 1, binary)
    assert got == (want.ljust(300) if column == "CHAR(300)" else want)
    # Read to its end: the next get answers no data, raised.
    with pytest.raises(sql.error):
        sql.SQLGetString(stmt, 1, binary)


def test_getter_failures_raise_the_statement_record(stmt):
    select(stmt, "SELECT 1")
    with pytest.raises(sql.error) as e:
        sql.SQLGetInt(stmt, 9)
    assert e.value.args[0] == "S1002"
    sql.SQLFreeStmt(stmt, sql.SQL_CLOSE)
    with pytest.raises(sql.error) as e:
        sql.SQLGetString(stmt, 1, 0)  # no cursor
    assert e.value.args[0] == "S1010"


def test_bound_parameters_are_kept_by_the_module(stmt):
    sql.SQLExecDirect(stmt, "CREATE TABLE t (i INTEGER, v VARCHAR(300), x DOUBLE PRECISION, "
                            "b BINARY(5))")
    sql.SQLPrepare(stmt, "INSERT INTO t VALUES (?, ?, ?, ?)")
    text = "".join(["long ", "text " * 50])  # a string of its own, not interned
    blob = bytes([0, 1, 0, 2, 0])
    before = sys.getrefcount(blob)
    assert sql.SQLBindInputParameter(stmt, 1, sql.SQL_INTEGER, 2**31 - 1) == 0
    assert sql.SQLBindInputParameter(stmt, 2, sql.SQL_VARCHAR, text) == 0
    assert sql.SQLBindInputParameter(stmt, 3, sql.SQL_DOUBLE, -0.125) == 0
    assert sql.SQLBindInputParameter(stmt, 4, sql.SQL_BINARY, blob) == 0
    assert sys.getrefcount(blob) == before + 1  # the binding holds the bytes
    del text
    gc.collect()
    assert sql.SQLExecute(stmt) == 0
    # Rebound: the old value goes, the new one is read.
    sql.SQLBindInputParameter(stmt, 1, sql.SQL_INTEGER, True)
    sql.SQLBindInputParameter(stmt, 2, sql.SQL_VARCHAR, b"caf\xc3\xa9")
    sql.SQLBindInputParameter(stmt, 4, sql.SQL_BINARY, bytearray(b"\xff" * 5))
    assert sys.getrefcount(blob) == before
    assert sql.SQLExecute(stmt) == 0
    select(stmt, "SELECT i, v, x, b FROM t ORDER BY i DESC")
    assert (sql.SQLGetInt(stmt, 1), sql.SQLGetString(stmt, 2, 0), sql.SQLGetFloat(stmt, 3),
            sql.SQLGetString(stmt, 4, 1)) == (2**31 - 1, "long " + "text " * 50, -0.125, blob)
    assert sql.SQLFetch(stmt) == 0
    assert (sql.SQLGetInt(stmt, 1), sql.SQLGetString(stmt, 2, 0),
            sql.SQLGetString(stmt, 4, 1)) == (1, "café", b"\xff" * 5)


def test_binder_values_it_does_not_bind(stmt):
    sql.SQLExecDirect(stmt, "CREATE TABLE t (i INTEGER)")
    sql.SQLPrepare(stmt, "INSERT INTO t VALUES (?)")
    kept = b"12"
    sql.SQLBindInputParameter(stmt, 1, sql.SQL_INTEGER, 5)
    for value in (None, [1], (1,), {}):
        assert sql.SQLBindInputParameter(stmt, 1, sql.SQL_INTEGER, value) == 0
    for value in (2**31, -2**31 - 1):
        with pytest.raises(OverflowError):
            sql.SQLBindInputParameter(stmt, 1, sql.SQL_INTEGER, value)
    sql.SQLExecute(stmt)  # the earlier binding stays
    select(stmt, "SELECT i FROM t")
    assert sql.SQLGetInt(stmt, 1) == 5
    # A failed bind keeps the earlier binding: its value stays owned.
    sql.SQLFreeStmt(stmt, sql.SQL_CLOSE)
    sql.SQLPrepare(stmt, "INSERT INTO t VALUES (?)")
    before = sys.getrefcount(kept)
    sql.SQLBindInputParameter(stmt, 1, sql.SQL_CHAR, kept)
    with pytest.raises(sql.error):
        sql.SQLBindInputParameter(stmt, 0, sql.SQL_CHAR, b"x")  # no parameter 0
    assert sys.getrefcount(kept) == before + 1
    sql.SQLExecute(stmt)
    # A reset lets go of every value, and so does a drop.
    assert sql.SQLFreeStmt(stmt, sql.SQL_RESET_PARAMS) == 0
    assert sys.getrefcount(kept) == before
    with pytest.raises(sql.error):
        sql.SQLExecute(stmt)  # nothing bound now
    sql.SQLBindInputParameter(stmt, 1, sql.SQL_CHAR, kept)
    sql.SQLFreeStmt(stmt, sql.SQL_DROP)
    assert sys.getrefcount(kept) == before


def test_data_sources_and_the_exception_builder(stmt):
    assert sql.SQLDataSources(sql.SQL_FETCH_FIRST) == (100, "", "")
    assert sql.SQLDataSources(sql.SQL_FETCH_NEXT) == (100, "", "")
    with pytest.raises(sql.error) as e:
        sql.SQLExecDirect(stmt, "SELECT * FROM nosuch")
    assert e.value.args[0] == "S0002"
