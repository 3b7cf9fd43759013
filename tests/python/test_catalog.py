"""The catalog functions through the module: each result read with the
column getters, names given as str, bytes or None."""

import pytest

import sql
from conftest import PASSWORD, USER


@pytest.fixture
def stmt(qvserver):
    conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD)
    stmt = conn()
    sql.SQLExecDirect(stmt, "CREATE TABLE pets (id INTEGER NOT NULL, name VARCHAR(20), "
                            "PRIMARY KEY (id))")
    sql.SQLExecDirect(stmt, "CREATE INDEX pets_name ON pets (name)")
    return stmt


def rows(stmt, columns):
    out = []
    while sql.SQLFetch(stmt) == sql.SQL_SUCCESS:
        out.append(tuple(sql.SQLGetString(stmt, c, 0) for c in columns))
    sql.SQLFreeStmt(stmt, sql.SQL_CLOSE)
    return out


def test_catalog_results(stmt):
    assert sql.SQLTables(stmt, None, None, b"pets", None) == 0
    assert rows(stmt, [2, 3, 4]) == [(USER, "pets", "TABLE")]
    assert sql.SQLColumns(stmt, None, None, "pets", None) == 0
    assert rows(stmt, [3, 4, 5, 6]) == [("pets", "id", str(sql.SQL_INTEGER), "INTEGER"),
                                        ("pets", "name", str(sql.SQL_VARCHAR), "VARCHAR")]
    assert sql.SQLGetTypeInfo(stmt, sql.SQL_VARCHAR) == 0
    assert rows(stmt, [1, 2]) == [("VARCHAR", str(sql.SQL_VARCHAR))]
    assert sql.SQLStatistics(stmt, None, None, "pets", sql.SQL_INDEX_ALL, sql.SQL_QUICK) == 0
    assert ("pets", "1", "pets_name", "name") in rows(stmt, [3, 4, 6, 9])
    assert sql.SQLSpecialColumns(stmt, sql.SQL_BEST_ROWID, None, None, "pets",
                                 sql.SQL_SCOPE_SESSION, sql.SQL_NULLABLE) == 0
    assert rows(stmt, [2]) == [("id",)]


def test_catalog_argument_errors(stmt):
    with pytest.raises(TypeError, match="expected str, bytes or None"):
        sql.SQLTables(stmt, None, None, 5, None)
    with pytest.raises(OverflowError):
        sql.SQLColumns(stmt, None, None, "x" * 40000, None)
    with pytest.raises(sql.error) as e:
        sql.SQLGetTypeInfo(stmt, 999)  # no such SQL type
    assert e.value.args[0] == "S1004"
