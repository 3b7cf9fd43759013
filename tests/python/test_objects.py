"""Connection and Statement objects: SQLConnection and calls of a Connection,
the handle rule for the objects, releases in any order, failures of a
release reported as unraisable sql.error, and no handle left behind by a
failed connect or a lost connection."""

import gc
import os
import subprocess
import sys
import textwrap

import pytest

import sql
from conftest import PASSWORD, USER, driver, is_live_statement, raw_handle, unraisable


def test_a_connection_makes_statements(qvserver):
    conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD.encode())
    assert (type(conn).__name__, type(conn).__module__) == ("Connection", "sql")
    stmt = conn("arguments", are="ignored")
    assert type(stmt).__name__ == "Statement"
    for kind in (type(conn), type(stmt)):
        with pytest.raises(TypeError):
            kind()  # made only by the module
    assert not hasattr(sql, "Connection") and not hasattr(sql, "Statement")

    assert sql.SQLExecDirect(stmt, "SELECT 6 * 7") == 0
    assert sql.SQLFetch(stmt) == 0 and sql.SQLGetInt(stmt, 1) == 42
    rc, info = sql.SQLGetInfo(conn, sql.SQL_DBMS_NAME)
    assert info == b"Tavrune"
    # Each object fills only its own kind of slot.
    for call in (lambda: sql.SQLExecDirect(conn, "SELECT 1"), lambda: sql.SQLGetInfo(stmt, 1),
                 lambda: sql.SQLError(stmt, None), lambda: sql.SQLError(None, conn)):
        with pytest.raises(TypeError, match="Expected CObject"):
            call()

    # A statement and a statement capsule keep the Connection alive.
    rc, capsule = sql.SQLAllocStmt(conn)
    del conn
    gc.collect()
    sql.SQLExecDirect(capsule, "SELECT 1")
    sql.SQLFreeStmt(stmt, sql.SQL_CLOSE)
    sql.SQLExecDirect(stmt, "SELECT 2")
    assert sql.SQLFetch(stmt) == 0 and sql.SQLGetInt(stmt, 1) == 2


def test_failed_connection_raises_the_connect_record(qvserver):
    with pytest.raises(sql.error) as e:
        sql.SQLConnection(qvserver.dsn, USER, "wrong")
    state, native, message = e.value.args
    assert (state, native) == ("28000", 6804) and "password" in message
    with pytest.raises(TypeError, match="expected str, bytes or None"):
        sql.SQLConnection(qvserver.dsn, USER, 1234)


def test_objects_released_in_any_order(qvserver):
    with unraisable() as seen:
        conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD)
        stmts = [conn() for _ in range(3)]
        capsule = sql.SQLAllocStmt(conn)[1]
        for s in stmts + [capsule]:
            sql.SQLExecDirect(s, "SELECT 1")  # each with an open cursor
        handles = [raw_handle(s) for s in stmts + [capsule]]
        # A cycle through a list: the collector breaks it in an order of its own.
        cycle = [stmts[1], capsule, conn, stmts[0], stmts[2]]
        cycle.append(cycle)
        del conn, stmts, capsule, s, cycle
        gc.collect()
    assert seen == []
    assert not any(is_live_statement(h) for h in handles)


def test_disconnect_through_the_wrapper_leaves_the_release_nothing_to_end(qvserver):
    with unraisable() as seen:
        conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD)
        stmt = conn()
        handle = raw_handle(stmt)
        assert sql.SQLDisconnect(conn) == 0  # drops the statement too
        assert not is_live_statement(handle)
        with pytest.raises(sql.error) as e:
            sql.SQLExecDirect(stmt, "SELECT 1")
        assert e.value.args == ()  # the Statement is empty
        del stmt, conn
        gc.collect()
    assert seen == []


def test_lost_connection_releases_its_handles(qvserver):
    with unraisable() as seen:
        conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD)
        stmt, idle = conn(), conn()
        sql.SQLExecDirect(stmt, "SELECT 1")
        handles = [raw_handle(stmt), raw_handle(idle)]
        qvserver.kill()
        with pytest.raises(sql.error) as e:
            sql.SQLExecDirect(idle, "SELECT 1")
        assert e.value.args[0] == "08S01"
        del stmt, idle, conn
        gc.collect()
    assert seen == []
    assert not any(is_live_statement(h) for h in handles)


def test_release_failures_are_unraisable(qvserver):
    # Handles freed behind the objects' backs: each release finds an invalid
    # handle, reports it and goes on; an exception in flight stays.
    conn = sql.SQLConnection(qvserver.dsn, USER, PASSWORD)
    stmt = conn()
    assert driver.SQLFreeStmt(raw_handle(stmt), sql.SQL_DROP) == 0
    with unraisable() as seen:
        with pytest.raises(KeyError):
            try:
                raise KeyError("in flight")
            finally:
                del stmt
    assert seen == [(sql.error, "error in SQL statement destructor")]
    assert driver.SQLDisconnect(raw_handle(conn)) == 0
    assert driver.SQLFreeConnect(raw_handle(conn)) == 0
    with unraisable() as seen:
        del conn
    assert seen == [(sql.error, "error in SQL connection destructor")]


def test_no_connection_handle_is_left_behind(qvserver):
    # In a process of its own with the allocations and frees of connection
    # handles counted.
    code = textwrap.dedent(f"""
        import ctypes, gc, os, signal, sql
        live = ctypes.CDLL({os.environ["QV_COUNTCONN_LIB"]!r}).qvpy_live_connections
        for _ in range(3):
            try:
                sql.SQLConnection({qvserver.dsn!r}, {USER!r}, "wrong")
            except sql.error:
                pass
        print(live())
        conn = sql.SQLConnection({qvserver.dsn!r}, {USER!r}, {PASSWORD!r})
        stmt = conn()
        print(live())
        del stmt, conn
        print(live())
        conn = sql.SQLConnection({qvserver.dsn!r}, {USER!r}, {PASSWORD!r})
        stmt = conn()
        sql.SQLExecDirect(stmt, "SELECT 1")
        os.kill({qvserver.proc.pid}, signal.SIGKILL)
        del stmt, conn
        gc.collect()
        print(live())
    """)
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"),
                                     os.environ["QV_COUNTCONN_LIB"]]))
    run = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, LD_PRELOAD=preload),
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", run.stderr
    assert run.stdout.split() == ["0", "1", "0", "0"]
