"""Handle capsules: a statement holds its connection, a handle released
through a wrapper is never released or used again, and failures of a
capsule's release are reported as unraisable sql.error."""

import gc

import pytest

import sql
from conftest import PASSWORD, USER, unraisable


def connect(server):
    rc, conn = sql.SQLAllocConnect()
    sql.SQLConnect(conn, server.dsn, USER, PASSWORD)
    return conn


def test_drop_through_the_wrapper_empties_the_capsule(qvserver):
    with unraisable() as seen:
        conn = connect(qvserver)
        rc, stmt = sql.SQLAllocStmt(conn)
        assert sql.SQLFreeStmt(stmt, sql.SQL_DROP) == 0
        with pytest.raises(sql.error) as e:
            sql.SQLExecDirect(stmt, "SELECT 1")  # a null handle now: no record
        assert e.value.args == ()
        del stmt  # nothing left to release
        sql.SQLDisconnect(conn)
        del conn
        gc.collect()
    assert seen == []


def test_disconnect_empties_the_statements_of_the_connection(qvserver):
    with unraisable() as seen:
        conn = connect(qvserver)
        stmts = [sql.SQLAllocStmt(conn)[1] for _ in range(3)]
        sql.SQLExecDirect(stmts[0], "SELECT 1")
        assert sql.SQLDisconnect(conn) == 0
        for stmt in stmts:
            with pytest.raises(sql.error) as e:
                sql.SQLExecute(stmt)
            assert e.value.args == ()
        # Connected again, the handle serves new statements; the old capsules
        # stay empty.
        sql.SQLConnect(conn, qvserver.dsn, USER, PASSWORD)
        rc, fresh = sql.SQLAllocStmt(conn)
        sql.SQLExecDirect(fresh, "SELECT 1")
        del stmts, stmt, fresh
        sql.SQLDisconnect(conn)
        del conn
        gc.collect()
    assert seen == []


def test_a_statement_keeps_its_connection(qvserver):
    with unraisable() as seen:
        holder = [connect(qvserver)]
        rc, stmt = sql.SQLAllocStmt(holder[0])
        holder.clear()  # only the statement holds the connection capsule now
        gc.collect()
        assert sql.SQLExecDirect(stmt, "SELECT 1") == 0
        assert sql.SQLFetch(stmt) == 0
        assert seen == []
        # Releasing the statement drops it, then releases the connection, which
        # is still connected: its free fails and is reported, nothing is raised.
        del stmt
        gc.collect()
    assert seen == [(sql.error, "error calling SQLFreeConnect in destructor")]


def test_release_failure_keeps_the_exception_in_flight(qvserver):
    # sorted() and the call let go of their lists while the key's KeyError is
    # set (the key took the capsule and returned; it raises for the number):
    # the connection capsule is released then, and its failure must not
    # replace the KeyError.
    def key(item):
        if isinstance(item, int):
            raise KeyError("in flight")
        return 0

    with unraisable() as seen:
        with pytest.raises(KeyError, match="in flight"):
            sorted([connect(qvserver), 1], key=key)
    assert seen == [(sql.error, "error calling SQLFreeConnect in destructor")]
