"""The module as imported: its functions, the 605 constants and nothing
else constant-like, sql.error, __version__, and an import that fails whole."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import sql

NAMES = Path(__file__).with_name("constant_names.txt").read_text().split()

# The functions, in the order of the method table: the wrappers of the entry
# points the driver exports and the module's own functions, then the pointer
# library.
FUNCTIONS = [
    "SQLTables", "SQLStatistics", "SQLSpecialColumns", "SQLSetStmtOption", "SQLPutData",
    "SQLParamData", "SQLGetTypeInfo", "SQLGetStmtOption", "SQLGetData", "SQLColumns",
    "SQLRowCount", "SQLPrepare", "SQLNumResultCols", "SQLExecute", "SQLExecDirect",
    "SQLDescribeCol", "SQLColAttributes", "SQLCancel", "SQLBindInputParameter", "SQLBindCol",
    "SQLFreeStmt", "SQLSetConnectOption", "SQLGetInfo", "SQLGetFunctions",
    "SQLGetConnectOption", "SQLAllocStmt", "SQLDisconnect", "SQLConnect", "SQLAllocConnect",
    "SQLFetch", "SQLConnection", "SQLGetString", "SQLGetInt", "SQLGetFloat", "SQLException",
    "SQLTransact", "SQLError", "SQLDataSources",
    "ptrmap", "ptradd", "ptrfree", "ptrcreate", "ptrset", "ptrvalue", "ptrcast",
]

# The telling values: a number or text, or the name of a constant that has
# the same value.
VALUES = [
    ("ODBCVER", 0x0250), ("SQL_SPEC_MAJOR", 2), ("SQL_SPEC_MINOR", 50),
    ("SQL_SPEC_STRING", "02.50"), ("SQL_OPT_TRACE_FILE_DEFAULT", "\\SQL.LOG"),
    ("SQL_SUCCESS", 0), ("SQL_SUCCESS_WITH_INFO", 1), ("SQL_NO_DATA_FOUND", 100),
    ("SQL_ERROR", -1), ("SQL_INVALID_HANDLE", -2), ("SQL_NEED_DATA", 99),
    ("SQL_C_SLONG", -16), ("SQL_C_ULONG", -18), ("SQL_UNICODE", -95),
    ("SQL_CVT_TIME", 65536), ("SQL_CVT_TIMESTAMP", 131072), ("SQL_CVT_LONGVARBINARY", 262144),
    ("SQL_FN_STR_LOCATE_2", 65536), ("SQL_FN_STR_SOUNDEX", 131072),
    ("SQL_FN_STR_SPACE", 262144), ("SQL_FN_TD_MONTHNAME", 65536),
    ("SQL_FN_NUM_PI", 1 << 16), ("SQL_FN_NUM_RAND", 1 << 17), ("SQL_FN_NUM_DEGREES", 1 << 18),
    ("SQL_FN_NUM_LOG10", 1 << 19), ("SQL_FN_NUM_POWER", 1 << 20),
    ("SQL_FN_NUM_RADIANS", 1 << 21), ("SQL_FN_NUM_ROUND", 1 << 22),
    ("SQL_FN_NUM_TRUNCATE", 1 << 23), ("SQL_OJ_CAPABILITIES", 65003),
    ("SQL_NULL_HENV", 0), ("SQL_NULL_HDBC", 0), ("SQL_NULL_HSTMT", 0),
    ("SQL_MAX_MESSAGE_LENGTH", 512), ("SQL_MAX_DSN_LENGTH", 32),
    # The ODBC 2 forms of values that ODBC 3 changed, and the 2.x-only names.
    ("SQL_INTERVAL_YEAR", -80), ("SQL_INTERVAL_MINUTE_TO_SECOND", -92),
    ("SQL_QUALIFIER_LOCATION", 114), ("SQL_ROW_NUMBER", 14), ("SQL_PACKET_SIZE", 112),
    ("SQL_FD_FETCH_RESUME", 64), ("SQL_TXN_VERSIONING", 16), ("SQL_NUM_EXTENSIONS", 33),
    ("SQL_API_LOADBYORDINAL", 199), ("SQL_LOGIN_TIMEOUT_DEFAULT", 15),
    # Names that share a value.
    ("SQL_C_BOOKMARK", "=SQL_C_ULONG"), ("SQL_UNICODE_CHAR", "=SQL_UNICODE"),
    ("SQL_TYPE_MAX", "=SQL_VARCHAR"), ("SQL_TYPE_MIN", "=SQL_BIT"),
    ("SQL_COLATT_OPT_MAX", "=SQL_COLUMN_LABEL"), ("SQL_INFO_LAST", "=SQL_QUALIFIER_LOCATION"),
    ("SQL_STMT_OPT_MAX", "=SQL_ROW_NUMBER"), ("SQL_CONN_OPT_MAX", "=SQL_PACKET_SIZE"),
    ("SQL_TYPE_DRIVER_START", "=SQL_INTERVAL_YEAR"),
    ("SQL_TYPE_DRIVER_END", "=SQL_UNICODE_LONGVARCHAR"),
    ("SQL_EXT_API_LAST", "=SQL_API_SQLBINDPARAMETER"), ("SQL_C_DATE", "=SQL_DATE"),
    ("SQL_CONCUR_DEFAULT", "=SQL_CONCUR_READ_ONLY"), ("SQL_CUR_DEFAULT", "=SQL_CUR_USE_DRIVER"),
    ("SQL_UB_DEFAULT", "=SQL_UB_OFF"), ("SQL_RD_DEFAULT", "=SQL_RD_ON"),
]


@pytest.mark.parametrize("name, want", VALUES)
def test_telling_values(name, want):
    got = getattr(sql, name)
    if isinstance(want, str) and want.startswith("="):
        want = getattr(sql, want[1:])
    assert type(got) is type(want) and got == want


def test_contents_in_order_and_nothing_more():
    assert len(NAMES) == 605 and len(set(NAMES)) == 605
    public = [k for k in vars(sql) if not k.startswith("__") or k == "__version__"]
    assert public == FUNCTIONS + NAMES + ["error", "__version__"]
    texts = [n for n in NAMES if isinstance(getattr(sql, n), str)]
    assert texts == ["SQL_SPEC_STRING", "SQL_OPT_TRACE_FILE_DEFAULT"]
    assert all(type(getattr(sql, n)) is int for n in NAMES if n not in texts)
    for later in ("SQL_FETCH_LAST", "SQL_FETCH_PRIOR", "SQL_FETCH_ABSOLUTE", "SQL_FETCH_BOOKMARK"):
        assert not hasattr(sql, later)


def test_error_and_version():
    assert sql.__version__ == "1.3"
    assert issubclass(sql.error, Exception)
    assert (sql.error.__module__, sql.error.__name__) == ("sql", "error")
    with pytest.raises(TypeError):
        sql.SQLFetch(stmt=None)  # no keyword arguments


def test_failed_environment_fails_the_import_whole():
    code = textwrap.dedent("""
        import sys
        try:
            import sql
        except Exception as e:
            print(type(e).__module__, type(e).__name__, e.args, "sql" in sys.modules)
        else:
            print("imported")
    """)
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), os.environ["QV_FAILENV_LIB"]]))
    out = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, LD_PRELOAD=preload),
                         capture_output=True, text=True, check=True).stdout
    assert out.strip() == "sql error ('could not allocate environment',) False"
