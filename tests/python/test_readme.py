"""The README's session with the module, run as the README shows it against
a qvserver of the test's own: it prints what the README says."""

import contextlib
import io
from pathlib import Path

import sql  # noqa: F401  (imported by the session too)
from conftest import PASSWORD, USER

README = Path(__file__).resolve().parents[2] / "README.md"


def session():
    """The indented lines from "import sql" to the block's end, and the
    output that its trailing comments show."""
    lines = README.read_text().splitlines()
    start = lines.index("    import sql")
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    while block and not block[-1]:
        block.pop()
    code = [line for line in block if not line.startswith("# ")]
    shown = [line[2:] for line in block if line.startswith("# ")]
    return "\n".join(code), shown


def test_readme_session(qvserver):
    code, shown = session()
    code = code.replace('"DEMO", "alice", "s3cret"', f"{qvserver.dsn!r}, {USER!r}, {PASSWORD!r}")
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(code, {})
    assert shown and out.getvalue().splitlines() == shown
