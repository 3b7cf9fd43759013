"""Fixtures of the module's tests.

The driver reads its trace settings from the configuration folder that
TAVRUNE names when `sql` is imported, and a data source's section at every
connect, so TAVRUNE points at a fresh folder before anything imports `sql`.
`qvserver` starts a server of the test's own on a free loopback port with a
new database in the test's temporary folder and names it in that folder's
qvconfig.ini under a data source name used by no other test of the process
(connections of one process to one data source share a session).
"""

import atexit
import contextlib
import ctypes
import itertools
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

import sys

import pytest

CONFIG_DIR = tempfile.mkdtemp(prefix="qvpy-")
atexit.register(shutil.rmtree, CONFIG_DIR, True)
os.environ["TAVRUNE"] = CONFIG_DIR

import sql  # noqa: E402  (after TAVRUNE is set)

USER, PASSWORD = "test", "secret"
_dsn_numbers = itertools.count(1)


@dataclass
class Server:
    dsn: str
    host: str
    port: int
    folder: Path
    proc: subprocess.Popen

    def kill(self):
        """Ends the server at once: its sessions see the connection lost."""
        self.proc.kill()
        self.proc.wait()


def _driver_path():
    with open("/proc/self/maps") as maps:
        for line in maps:
            if line.rstrip().endswith("/libqvodbc.so"):
                return line.split()[-1]
    raise RuntimeError("libqvodbc.so is not loaded")


# The driver instance the module uses, for calls the module does not offer.
driver = ctypes.CDLL(_driver_path())
for _name, _args in [("SQLFreeStmt", [ctypes.c_void_p, ctypes.c_ushort]),
                     ("SQLDisconnect", [ctypes.c_void_p]), ("SQLFreeConnect", [ctypes.c_void_p]),
                     ("SQLNumResultCols", [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short)])]:
    getattr(driver, _name).restype = ctypes.c_short
    getattr(driver, _name).argtypes = _args


def raw_handle(obj):
    """The driver handle held by a handle capsule, Connection or Statement."""
    if type(obj).__name__ == "PyCapsule":
        get = ctypes.pythonapi.PyCapsule_GetPointer
        get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
        get_name = ctypes.pythonapi.PyCapsule_GetName
        get_name.restype, get_name.argtypes = ctypes.c_char_p, [ctypes.py_object]
        cell = get(obj, get_name(obj))
        return ctypes.c_void_p.from_address(cell).value
    return ctypes.c_void_p.from_address(id(obj) + object.__basicsize__).value


_at_exec_cells = []  # the length cells of data-at-execution bindings, kept for the driver
driver.SQLBindParameter.restype = ctypes.c_short
driver.SQLBindParameter.argtypes = [
    ctypes.c_void_p, ctypes.c_ushort, ctypes.c_short, ctypes.c_short, ctypes.c_short,
    ctypes.c_ulonglong, ctypes.c_short, ctypes.c_void_p, ctypes.c_longlong,
    ctypes.POINTER(ctypes.c_longlong)]


def bind_at_exec(stmt, number, c_type, sql_type, token):
    """Binds parameter number of stmt for data at execution, token being what
    SQLParamData hands back for it (the module binds no such parameter)."""
    cell = ctypes.c_longlong(sql.SQL_DATA_AT_EXEC)
    _at_exec_cells.append(cell)
    return driver.SQLBindParameter(raw_handle(stmt), number, 1, c_type,  # SQL_PARAM_INPUT
                                   sql_type, 0, 0, token, 0, ctypes.byref(cell))


def is_live_statement(handle):
    """Whether the driver still knows handle as a statement."""
    count = ctypes.c_short()
    return driver.SQLNumResultCols(handle, ctypes.byref(count)) != sql.SQL_INVALID_HANDLE


@contextlib.contextmanager
def unraisable():
    """Collects (type, message) of the unraisable exceptions reported inside."""
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append((type(u.exc_value), str(u.exc_value)))
    try:
        yield seen
    finally:
        sys.unraisablehook = old


@pytest.fixture
def qvserver(tmp_path):
    cmd = [os.environ["QV_SERVER_BIN"], "--listen", "127.0.0.1:0",
           "--database", str(tmp_path / "test.db"), "--log", str(tmp_path / "server.log"),
           "--user", f"{USER}:{PASSWORD}"]
    with open(tmp_path / "server.err", "wb") as err:
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err)
    try:
        line = proc.stdout.readline().decode()
        prefix = "listening on "
        assert line.startswith(prefix), f"qvserver did not start: {line!r}"
        host, port = line[len(prefix):].strip().rsplit(":", 1)
        server = Server(f"PY{next(_dsn_numbers)}", host, int(port), tmp_path, proc)
        Path(CONFIG_DIR, "qvconfig.ini").write_text(
            f"[{server.dsn}]\nDB_SVADR={host}\nDB_PTNUM={port}\n")
        yield server
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stdout.close()


@pytest.fixture
def conn(qvserver):
    """A connection capsule connected to the test's server."""
    rc, c = sql.SQLAllocConnect()
    sql.SQLConnect(c, qvserver.dsn, USER, PASSWORD)
    yield c
    try:
        sql.SQLDisconnect(c)
    except sql.error:
        pass


@pytest.fixture
def stmt(conn):
    """A statement capsule on `conn`."""
    rc, s = sql.SQLAllocStmt(conn)
    return s
