#!/usr/bin/python3
"""The fetch benchmark through the Python module `sql`.

    usage: bench_module.py [--plain] [ROWS [REPEATS]]   (200000 rows, best of 3)

Run with the interpreter the module is built for, from anywhere; the build
folder is BUILD_DIR or the repository's build/.  The script writes the table

    bench_rows (id INTEGER, name VARCHAR(40), amount DECIMAL(12,2),
                stamp TIMESTAMP, val DOUBLE)

with the rows of the C++ fetch benchmark into a fresh SQLite file, starts
qvserver on a free port of 127.0.0.1 over that file (with --plain, a session
without encryption; else the server's default, des), and reads
"SELECT id, name, amount, stamp, val FROM bench_rows" REPEATS times each way:

  - Python's own sqlite3 module, in process, from the same file: the baseline;
  - the module: SQLFetch, then SQLGetInt, SQLGetString (name, amount, stamp)
    and SQLGetFloat for every row;
  - the module: SQLFetch alone, to tell the fetch from the getters;
  - five calls a row of SQLDataSources, which reaches no driver: what the
    interpreter's calls and the argument parsing of the getters cost.

Each way reports the rows per second of its fastest run, its ratio to the
baseline of the same run, and this process's CPU time in that run (the
server's work is the rest of the wall time).  The first two fold their values
into a checksum, which must equal the generated rows' one: a benchmark that
reads wrong values fails rather than reports.
"""

import os
import sqlite3
import subprocess
import sys
import tempfile
import time
from datetime import date, timedelta
from pathlib import Path

USER, PASSWORD, DSN = "test", "secret", "BENCH"
NAME_MAX = 40
SELECT = "SELECT id, name, amount, stamp, val FROM bench_rows"


def make_row(i):
    """Row i (1-based), as the C++ benchmarks generate it."""
    name = list(f"n{i % 1000000:06d}-")
    name_len = 8 + (i * 13) % (NAME_MAX - 7)
    name += [chr(ord("a") + (i + k) % 26) for k in range(8, name_len)]
    cents = (i * 7919 * 104729) % 1000000000000
    secs = i * 37
    day = date(2020, 1, 1) + timedelta(days=secs // 86400)
    stamp = (f"{day.isoformat()} {secs % 86400 // 3600:02d}:{secs % 3600 // 60:02d}:"
             f"{secs % 60:02d}.{(i * 7) % 1000:03d}")
    return i, "".join(name), f"{cents // 100}.{cents % 100:02d}", stamp, i + (i % 8) / 8


def load(path, rows):
    db = sqlite3.connect(path)
    with db:
        db.execute("CREATE TABLE bench_rows (id INTEGER, name VARCHAR(40), "
                   "amount DECIMAL(12,2), stamp TIMESTAMP, val DOUBLE)")
        db.executemany("INSERT INTO bench_rows VALUES (?, ?, ?, ?, ?)",
                       (make_row(i) for i in range(1, rows + 1)))
    db.close()


def cents_of(amount):
    """Hundredths of a decimal's text (the driver's form) or of the number
    SQLite made of it (its NUMERIC affinity)."""
    text = amount if isinstance(amount, str) else repr(amount)
    whole, _, frac = text.partition(".")
    return int(whole) * 100 + int((frac + "00")[:2])


class Checksum:
    """Sums of what a read saw: rows, ids, name lengths, cents, the
    timestamps' seconds text and val."""

    def __init__(self):
        self.rows = self.ids = self.names = self.cents = self.stamps = 0
        self.vals = 0.0

    def add(self, ident, name, amount, stamp, val):
        self.rows += 1
        self.ids += ident
        self.names += len(name)
        self.cents += cents_of(amount)
        self.stamps += int(stamp[17:19]) + 60 * int(stamp[14:16])
        self.vals += val

    def key(self):
        return (self.rows, self.ids, self.names, self.cents, self.stamps, self.vals)


def read_sqlite(path):
    c = Checksum()
    db = sqlite3.connect(path)
    for row in db.execute(SELECT):
        c.add(*row)
    db.close()
    return c


def read_module(sql, conn):
    c = Checksum()
    stmt = conn()
    sql.SQLExecDirect(stmt, SELECT)
    fetch, get_int, get_string, get_float = (sql.SQLFetch, sql.SQLGetInt, sql.SQLGetString,
                                             sql.SQLGetFloat)
    while fetch(stmt) == 0:
        c.add(get_int(stmt, 1), get_string(stmt, 2, 0), get_string(stmt, 3, 0),
              get_string(stmt, 4, 0), get_float(stmt, 5))
    return c


def fetch_only(sql, conn):
    c = Checksum()
    stmt = conn()
    sql.SQLExecDirect(stmt, SELECT)
    fetch = sql.SQLFetch
    while fetch(stmt) == 0:
        c.rows += 1
    return c


def calls_alone(sql, rows):
    """Five module calls a row that reach no driver: the interpreter's call and
    the argument parsing of the getters."""
    c = Checksum()
    call = sql.SQLDataSources
    for _ in range(rows):
        call(1), call(1), call(1), call(1), call(1)
        c.rows += 1
    return c


def measure(read, repeats):
    """The fastest of repeats runs: (wall seconds, CPU seconds, result)."""
    best = None
    for _ in range(repeats):
        wall, cpu = time.perf_counter(), time.process_time()
        result = read()
        run = (time.perf_counter() - wall, time.process_time() - cpu, result)
        if best is None or run[0] < best[0]:
            best = run
    return best


def main(argv):
    plain = "--plain" in argv[1:]
    argv = [a for a in argv if a != "--plain"]
    rows = int(argv[1]) if len(argv) > 1 else 200000
    repeats = int(argv[2]) if len(argv) > 2 else 3
    if not 10 <= rows <= 10000000 or repeats < 1:
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(os.environ.get("BUILD_DIR", Path(__file__).resolve().parents[1] / "build"))
    folder = Path(tempfile.mkdtemp(prefix="qvbench-"))
    db_path = str(folder / "bench.db")
    load(db_path, rows)
    server = subprocess.Popen([str(build / "server" / "qvserver"), "--listen", "127.0.0.1:0",
                               "--database", db_path, "--log", str(folder / "server.log"),
                               "--user", f"{USER}:{PASSWORD}",
                               "--encryption", "plain" if plain else "des"],
                              stdout=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()
        if not line.startswith("listening on "):
            raise RuntimeError(f"qvserver did not start: {line!r}")
        host, port = line.split()[-1].rsplit(":", 1)
        (folder / "qvconfig.ini").write_text(f"[{DSN}]\nDB_SVADR={host}\nDB_PTNUM={port}\n")
        os.environ["TAVRUNE"] = str(folder)
        sys.path.insert(0, str(build / "python"))
        import sql

        conn = sql.SQLConnection(DSN, USER, PASSWORD)
        expected = Checksum()
        for i in range(1, rows + 1):
            expected.add(*make_row(i))
        print(f"{rows} rows of bench_rows, qvserver on {host}:{port}, session encryption "
              f"{'plain' if plain else 'des'}, best of {repeats} runs")
        base = measure(lambda: read_sqlite(db_path), repeats)
        ways = [("sqlite3 module, in process", base),
                ("sql: SQLFetch and the getters", measure(lambda: read_module(sql, conn), repeats)),
                ("sql: SQLFetch alone", measure(lambda: fetch_only(sql, conn), repeats)),
                ("sql: 5 calls a row, no driver", measure(lambda: calls_alone(sql, rows), repeats))]
        for name, (wall, cpu, got) in ways:
            if got.rows != rows or (got.ids and got.key() != expected.key()):
                raise RuntimeError(f"{name}: read {got.key()}, expected {expected.key()}")
            print(f"  {name:32s} {rows / wall:12,.0f} rows/s  ratio {base[0] / wall:6.3f}  "
                  f"client CPU {cpu:6.3f} s of {wall:6.3f} s")
        getters, alone, calls = ways[1][1][0], ways[2][1][0], ways[3][1][0]
        print(f"  of {getters:.3f} s: SQLFetch and the server {alone:.3f} s, the getters "
              f"{getters - alone:.3f} s, of which {calls:.3f} s are the calls themselves")
        del conn
        return 0
    finally:
        server.terminate()
        server.wait()
        server.stdout.close()
        for p in sorted(folder.iterdir()):
            p.unlink()
        folder.rmdir()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
