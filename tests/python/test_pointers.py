"""The pointer library: pointer strings with 64-bit addresses, typed blocks
read and written within their bounds, frees of its own blocks only."""

import math

import pytest

import sql

NOT_A_BLOCK = "The pointer does not point into a block made by ptrcreate."


def address(p):
    """The address of a pointer string with a tag."""
    return int(p[1:].split("_", 1)[0], 16)


@pytest.mark.parametrize("ptr, offset, want", [
    ("_1000_int_p", 3, "_100c_int_p"),
    ("_1000_char_p", 3, "_1003_char_p"),
    ("_1000_int_p", -1024, "_0_int_p"),
    ("_1000_short_p", 3, "_1006_short_p"),
    ("_1000_float_p", 1, "_1004_float_p"),
    ("_1000_double_p", 1, "_1008_double_p"),
    ("_1000_long_p", 1, "_1008_long_p"),          # the C long: 8 bytes
    ("_1000_SQLINTEGER_p", 1, "_1008_SQLINTEGER_p"),  # accepted as "_long_p"
    ("_1000_SQLSMALLINT_p", 1, "_1002_SQLSMALLINT_p"),
    ("_1000_mystery_p", 5, "_1005_mystery_p"),     # no kind: bytes
    ("_10A0_int_p", 1, "_11A0_int_p"),             # upper case ends the digits: tag "A0_int_p"
    ("NULL", 2, "_8"),                             # a null "_int_p" without a tag
    ("_123456789abc_int_p", 1, "_123456789ac0_int_p"),
    ("_ffffffffffffffff_char_p", 1, "_0_char_p"),  # modulo 2^64
])
def test_ptradd(ptr, offset, want):
    assert sql.ptradd(ptr, offset) == want


@pytest.mark.parametrize("value, type_name, want", [
    (0, "char *", "_0_char_p"),
    (4096, "long", "_1000_long"),
    (2**40 + 5, "unsigned long", "_10000000005_unsigned_long"),
    (-1, "int *", "_ffffffffffffffff_int_p"),
    ("_123456789abc_int_p", "double *", "_123456789abc_double_p"),
    ("NULL", "int", "_0_int"),
    ("_1F_int_p", "SQLINTEGER *", "_1_SQLINTEGER_p"),
])
def test_ptrcast(value, type_name, want):
    assert sql.ptrcast(value, type_name) == want


@pytest.mark.parametrize("call, message", [
    (lambda: sql.ptrcast("xyz", "int"), "Type error in ptrcast. Argument is not a valid pointer value."),
    (lambda: sql.ptrcast(1.5, "int"), "Type error in ptrcast. Argument is not a valid pointer value."),
    (lambda: sql.ptradd(5, 1), "Type error in ptradd. Argument is not a valid pointer value."),
    (lambda: sql.ptradd("x", 1), "Type error in ptradd. Argument is not a valid pointer value."),
    (lambda: sql.ptrvalue(42), "Type error in ptrvalue. Argument is not a valid pointer value."),
    (lambda: sql.ptrvalue("NULL"), "Unable to dereference NULL pointer."),
    (lambda: sql.ptrvalue("_0_int_p"), "Unable to dereference NULL pointer."),
    (lambda: sql.ptrvalue("_1000_mystery_p"), "Unable to dereference unsupported datatype."),
    (lambda: sql.ptrvalue("_1000_int_p"), NOT_A_BLOCK),
    (lambda: sql.ptrset("x", 1), "Type error in ptrset. Argument is not a valid pointer value."),
    (lambda: sql.ptrset("NULL", 1), "Unable to set NULL pointer."),
    (lambda: sql.ptrset("_1000_int_p", 1, 0, "bool"), "Unable to set unsupported datatype."),
    (lambda: sql.ptrset("_1000_int_p", 1), NOT_A_BLOCK),
    (lambda: sql.ptrcreate("bool"), "Unable to create unknown datatype."),
    (lambda: sql.ptrfree(42), "Type error in ptrfree. Argument is not a valid pointer value."),
    (lambda: sql.ptrfree("_1000_int_p"), "Unable to free a pointer that ptrcreate did not make."),
])
def test_refusals(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


# kind, initial value (as stored), another value, what reads back for it.
KINDS = [
    ("int", -2**31, 2**31 - 1, 2**31 - 1),
    ("short", -5, 65535, -1),          # cut to 16 bits
    ("long", 2**40, -2**63, -2**63),
    ("double", 2.5, 7, 7.0),
    ("float", 0.5, 1e40, math.inf),    # cut to single precision
    ("char *", "first", "second", "second"),
]


@pytest.mark.parametrize("kind, initial, other, back", KINDS)
def test_every_kind_within_bounds(kind, initial, other, back):
    p = sql.ptrcreate(kind, initial, 3)
    assert [sql.ptrvalue(p, i) for i in range(3)] == [initial] * 3
    sql.ptrset(p, other, 2)
    assert sql.ptrvalue(p, 2) == back
    for index in (4 if kind == "char *" else 3, -1):  # "char *" ends with a null element
        with pytest.raises(IndexError):
            sql.ptrvalue(p, index)
        with pytest.raises(IndexError):
            sql.ptrset(p, other, index)
    if kind != "char *":  # ptradd moves "char *" pointers by bytes
        last = sql.ptradd(p, 2)
        assert sql.ptrvalue(last) == back and sql.ptrvalue(last, -2) == initial
        with pytest.raises(IndexError):
            sql.ptrvalue(last, 1)
    sql.ptrfree(p)


def test_blocks_start_zeroed_and_bounds_hold_for_other_kinds():
    assert sql.ptrvalue(sql.ptrcreate("int")) == 0
    assert sql.ptrvalue(sql.ptrcreate("double")) == 0.0
    names = sql.ptrcreate("char *")
    assert [sql.ptrvalue(names, i) for i in range(2)] == ["NULL"] * 2  # the final null too
    with pytest.raises(IndexError):
        sql.ptrvalue(sql.ptrcreate("int", 0, 0))
    four = sql.ptrcreate("int", 1)
    with pytest.raises(IndexError):
        sql.ptrvalue(four, 0, "long")  # 8 bytes out of a 4-byte block
    assert sql.ptrvalue(sql.ptrcreate("long", 0x100000002), 0, "int") == 2
    with pytest.raises(OverflowError):
        sql.ptrcreate("int", 2**31)
    with pytest.raises(TypeError):
        sql.ptrcreate("int", "7")
    with pytest.raises(ValueError):
        sql.ptrcreate("int", 1, -1)


def test_char_blocks():
    p = sql.ptrcreate("char", "abcdef", 4)
    assert sql.ptrvalue(p) == "abc"
    sql.ptrset(p, "xy", 1)
    assert sql.ptrvalue(p) == "axy" and sql.ptrvalue(p, 2) == "y"
    with pytest.raises(IndexError):
        sql.ptrset(p, "xyz", 1)  # text and terminator need 4 bytes, 3 are left
    sql.ptrset(p, b"\xff\x00", 0)
    assert sql.ptrvalue(p) == "\udcff"  # bytes round-trip through surrogateescape
    full = sql.ptrcreate("char", "", 3)
    sql.ptrset(full, "ab")  # exactly fills it
    assert sql.ptrvalue(full) == "ab"
    assert sql.ptrvalue(sql.ptrcreate("char", "abc", 1)) == ""
    with pytest.raises(IndexError):
        sql.ptrvalue(sql.ptrcreate("char", "abc", 0))


def test_char_pointer_blocks_follow_only_their_own_texts():
    p = sql.ptrcreate("char *", "abc", 2)
    sql.ptrset(p, "NULL", 1)
    assert [sql.ptrvalue(p, i) for i in range(3)] == ["abc", "NULL", "NULL"]
    sql.ptrset(p, 4096, 0, "long")  # an element that points elsewhere
    with pytest.raises(TypeError, match="does not point into a block"):
        sql.ptrvalue(p, 0)
    sql.ptrset(p, "again", 0)  # the foreign address is not freed
    assert sql.ptrvalue(p, 0) == "again"
    assert sql.ptrfree(p) is None


def test_ptrfree_only_its_own_blocks_once():
    p = sql.ptrcreate("double", 1.0, 2)
    with pytest.raises(TypeError):
        sql.ptrfree(sql.ptradd(p, 1))  # inside a block, not its start
    assert sql.ptrfree(p) is None
    with pytest.raises(TypeError, match="ptrcreate did not make"):
        sql.ptrfree(p)
    with pytest.raises(TypeError, match=NOT_A_BLOCK):
        sql.ptrvalue(p)
    assert sql.ptrfree("NULL") is None
    assert sql.ptrfree(sql.ptrcreate("char *", "x", 3)) is None


@pytest.mark.parametrize("type_name, kind", [
    *[(t, "long") for t in ("SQLINTEGER *", "SQLUINTEGER *", "SDWORD *", "UDWORD *", "SLONG *",
                            "ULONG *", "BOOKMARK *", "signed long *", "unsigned long *")],
    *[(t, "short") for t in ("SQLSMALLINT *", "SQLUSMALLINT *", "SWORD *", "UWORD *", "SSHORT *",
                             "USHORT *", "RETCODE *", "signed short *", "unsigned short *")],
    ("SDOUBLE *", "double"), ("LDOUBLE *", "double"), ("SFLOAT *", "float"),
    ("signed int *", "int"), ("unsigned int *", "int"), ("char *", "char"),
    ("SQLCHAR *", None), ("HWND *", None), ("int **", None),
])
def test_kind_from_an_equivalent_tag(type_name, kind):
    p = sql.ptrcreate("long")
    sql.ptrset(p, 0x3FF8000000010042)
    seen = {0x3FF8000000010042: "long", 0x10042: "int", 0x42: "short", "B": "char"}
    q = sql.ptrcast(p, type_name)
    if kind is None:
        with pytest.raises(TypeError, match="unsupported datatype"):
            sql.ptrvalue(q)
        return
    v = sql.ptrvalue(q)
    if isinstance(v, float):
        assert kind == ("double" if v > 1 else "float")
    else:
        assert seen[v] == kind


def test_ptrmap_makes_a_new_name_equivalent():
    sql.ptrmap("mytype", "int")
    p = sql.ptrcast(sql.ptrcreate("int", 5), "mytype *")
    assert p.endswith("_mytype_p")
    assert sql.ptrvalue(p) == 5
    assert sql.ptradd(p, 1) == sql.ptrcast(address(p) + 4, "mytype *")


def test_addresses_round_trip():
    p = sql.ptrcreate("long", 9)
    assert sql.ptrcast(address(p), "long *") == p
    assert sql.ptrvalue(sql.ptrcast(address(p), "long *")) == 9
