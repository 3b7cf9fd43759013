// sqlptr.cpp - the pointer library (see sqlptr.h).
//
// Blocks come from the process heap, zero-filled, and are entered in the
// block registry; every read and write goes through the registry and stays
// inside the block that holds the address, and a "char *" element is
// followed only to a text that this library made.  A pointer string does not
// keep its block alive: a block lives from ptrcreate to ptrfree.
#include "sqlptr.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sqlblock.h"
#include "sqlconst.h"
#include "sqlptrtab.h"

namespace qv::py {

namespace {

// One kind of block.
struct KindInfo {
    const char* name;   // the kind as ptrcreate takes it
    std::size_t width;  // bytes of one element
    const char* tag;    // tag of a pointer to the block
    BlockKind kind;
};

// In the order in which a pointer's tag is tried to find its kind.
constexpr KindInfo kKinds[] = {
    {"int", 4, "_int_p", BlockKind::intKind},
    {"double", 8, "_double_p", BlockKind::doubleKind},
    {"short", 2, "_short_p", BlockKind::shortKind},
    {"long", sizeof(long), "_long_p", BlockKind::longKind},
    {"float", 4, "_float_p", BlockKind::floatKind},
    {"char", 1, "_char_p", BlockKind::charKind},
    {"char *", sizeof(char*), "_char_pp", BlockKind::charPtr},
};
static_assert(sizeof(long) == 8 && sizeof(char*) == 8, "the module is built for LP64");

constexpr const char* kNotABlock = "The pointer does not point into a block made by ptrcreate.";

const KindInfo* kindNamed(const char* name) {
    for (const KindInfo& k : kKinds) {
        if (std::strcmp(k.name, name) == 0) return &k;
    }
    return nullptr;
}

// The first kind, in the order of kKinds, whose tag (or a tag equivalent to
// it) the pointer string carries; "char *" is tried only when withCharPtr is
// set (ptradd moves by the other kinds only).  Null when none.
const KindInfo* kindOfTag(const char* text, bool withCharPtr) {
    std::uintptr_t addr = 0;
    for (const KindInfo& k : kKinds) {
        if (!withCharPtr && k.kind == BlockKind::charPtr) continue;
        if (SqlGetPtr(text, &addr, k.tag) == nullptr) return &k;
    }
    return nullptr;
}

// The text of a pointer-string argument, or null with TypeError msg set.
const char* pointerText(PyObject* obj, const char* msg) {
    if (PyUnicode_Check(obj)) {
        Py_ssize_t n = 0;
        const char* text = PyUnicode_AsUTF8AndSize(obj, &n);
        if (text != nullptr && std::strlen(text) == static_cast<std::size_t>(n)) return text;
        PyErr_Clear();
    }
    PyErr_SetString(PyExc_TypeError, msg);
    return nullptr;
}

// A pointer-string argument read with no expected tag.
struct Target {
    const char* text = nullptr;
    std::uintptr_t addr = 0;
};

bool readTarget(PyObject* obj, const char* msg, Target* t) {
    t->text = pointerText(obj, msg);
    if (t->text == nullptr) return false;
    if (SqlGetPtr(t->text, &t->addr, nullptr) != nullptr) {
        PyErr_SetString(PyExc_TypeError, msg);
        return false;
    }
    return true;
}

// The messages of an element access (ptrvalue, ptrset).
struct AccessTexts {
    const char* badPointer;   // the argument is no pointer string
    const char* null;         // it is a null pointer
    const char* unsupported;  // its kind has no element form
};

// The steps that ptrvalue and ptrset share: reads the pointer argument and
// takes the kind by name, or from the pointer's tag; refuses a null pointer,
// then a kind without an element form.  False with TypeError set.
bool access(PyObject* obj, const char* kindName, const AccessTexts& texts, Target* t,
            const KindInfo** k) {
    if (!readTarget(obj, texts.badPointer, t)) return false;
    *k = kindName != nullptr ? kindNamed(kindName) : kindOfTag(t->text, true);
    const char* refusal = t->addr == 0 ? texts.null : *k == nullptr ? texts.unsupported : nullptr;
    if (refusal == nullptr) return true;
    PyErr_SetString(PyExc_TypeError, refusal);
    return false;
}

// The element index of kind k counted from addr: its address and the bytes
// from it to the end of its block.  False with TypeError (addr in no block)
// or IndexError (the element is not wholly inside the block) set.
bool element(std::uintptr_t addr, int index, const KindInfo& k, std::uintptr_t* elem,
             std::size_t* room) {
    const Block* b = blockAt(addr);
    if (b == nullptr) {
        PyErr_SetString(PyExc_TypeError, kNotABlock);
        return false;
    }
    const long long offset = static_cast<long long>(addr - b->start) +
                             static_cast<long long>(index) * static_cast<long long>(k.width);
    if (offset < 0 || static_cast<unsigned long long>(offset) + k.width > b->size) {
        PyErr_SetString(PyExc_IndexError, "Index outside the block.");
        return false;
    }
    *elem = b->start + static_cast<std::uintptr_t>(offset);
    *room = b->size - static_cast<std::size_t>(offset);
    return true;
}

// A value converted for storing into elements of one kind.
struct Converted {
    long integer = 0;
    double real = 0;
    TextArg text;
};

bool convert(const KindInfo& k, PyObject* value, Converted* c) {
    switch (k.kind) {
        case BlockKind::intKind: {
            std::int32_t v = 0;
            if (i32Arg(value, &v) == 0) return false;
            c->integer = v;
            return true;
        }
        case BlockKind::shortKind:
        case BlockKind::longKind:
            c->integer = PyLong_AsLong(value);
            return !(c->integer == -1 && PyErr_Occurred());
        case BlockKind::doubleKind:
        case BlockKind::floatKind:
            c->real = PyFloat_AsDouble(value);
            return !(c->real == -1.0 && PyErr_Occurred());
        default:
            if (value == Py_None) {
                PyErr_SetString(PyExc_TypeError, "expected str or bytes");
                return false;
            }
            return c->text.set(value);
    }
}

// Single precision of v, infinite beyond its range.
float toFloat(double v) {
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return v > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(v);
}

// Stores a converted number into the element at elem.
void storeNumber(const KindInfo& k, std::uintptr_t elem, const Converted& c) {
    void* p = reinterpret_cast<void*>(elem);
    switch (k.kind) {
        case BlockKind::intKind: {
            const auto v = static_cast<std::int32_t>(c.integer);
            std::memcpy(p, &v, sizeof v);
            break;
        }
        case BlockKind::shortKind: {
            const auto v = static_cast<std::int16_t>(c.integer);
            std::memcpy(p, &v, sizeof v);
            break;
        }
        case BlockKind::longKind:
            std::memcpy(p, &c.integer, sizeof c.integer);
            break;
        case BlockKind::doubleKind:
            std::memcpy(p, &c.real, sizeof c.real);
            break;
        case BlockKind::floatKind: {
            const float v = toFloat(c.real);
            std::memcpy(p, &v, sizeof v);
            break;
        }
        default:
            break;
    }
}

// A fresh registered copy of a text with its terminator, or 0 with
// MemoryError set.
std::uintptr_t newText(const TextArg& t) {
    const auto n = static_cast<std::size_t>(t.size());
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) {
        PyErr_NoMemory();
        return 0;
    }
    if (n > 0) std::memcpy(copy, t.data(), n);
    copy[n] = '\0';
    const auto addr = reinterpret_cast<std::uintptr_t>(copy);
    try {
        blockAdd(addr, n + 1, BlockKind::text);
    } catch (const std::bad_alloc&) {
        std::free(copy);
        throw;
    }
    return addr;
}

// Frees a text that newText made; any other address is left alone.
void freeText(std::uintptr_t addr) {
    const Block* b = blockStartingAt(addr);
    if (b == nullptr || b->kind != BlockKind::text) return;
    blockRemove(addr);
    std::free(reinterpret_cast<void*>(addr));
}

// The value of type T at p (any alignment).
template <typename T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uintptr_t loadPointer(std::uintptr_t elem) {
    return load<std::uintptr_t>(reinterpret_cast<const void*>(elem));
}

void storePointer(std::uintptr_t elem, std::uintptr_t p) {
    std::memcpy(reinterpret_cast<void*>(elem), &p, sizeof p);
}

// The text at addr up to its terminator or the end of its block.
PyObject* readText(std::uintptr_t addr, std::size_t room) {
    const char* s = reinterpret_cast<const char*>(addr);
    return textOut(s, static_cast<Py_ssize_t>(strnlen(s, room)));
}

// Frees the texts of a "char *" block's elements up to the first null one.
void freeElementTexts(const Block& b) {
    const std::size_t elements = b.size / sizeof(char*);
    for (std::size_t i = 0; i + 1 < elements; i++) {
        const std::uintptr_t p = loadPointer(b.start + i * sizeof(char*));
        if (p == 0) break;
        freeText(p);
    }
}

// The pointer string of addr with tag, "_0" and the tag for 0.
PyObject* pointerObject(std::uintptr_t addr, const char* tag) {
    const std::string s = addr == 0 ? std::string("_0") + tag : SqlMakePtr(addr, tag);
    return PyUnicode_FromString(s.c_str());
}

// The tag part of a pointer string that SqlGetPtr accepted.
const char* tagOf(const char* text) {
    if (text[0] != '_') return "";
    const char* p = text + 1;
    while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) p++;
    return p;
}

}  // namespace

void registerEquivalences() {
    static bool done = false;
    if (done) return;
    for (std::size_t i = 0; i < kEquivalenceCount; i++) {
        SqlRegisterMapping(kEquivalences[i].expected, kEquivalences[i].accepted, nullptr);
    }
    done = true;
}

bool pointerArg(const char* text, const char* expected, std::size_t room, void** out) {
    std::uintptr_t addr = 0;
    if (SqlGetPtr(text, &addr, expected) != nullptr) return false;
    if (addr != 0) {
        const Block* b = blockAt(addr);
        if (b == nullptr || b->start + b->size - addr < room) return false;
    }
    *out = reinterpret_cast<void*>(addr);
    return true;
}

PyObject* ptrcreate(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* kindName = nullptr;
        PyObject* value = nullptr;
        int count = 1;
        if (!PyArg_ParseTuple(args, "s|Oi:ptrcreate", &kindName, &value, &count)) return nullptr;
        const KindInfo* k = kindNamed(kindName);
        if (k == nullptr) {
            PyErr_SetString(PyExc_TypeError, "Unable to create unknown datatype.");
            return nullptr;
        }
        if (count < 0) {
            PyErr_SetString(PyExc_ValueError, "The count must not be negative.");
            return nullptr;
        }
        Converted c;
        if (value != nullptr && !convert(*k, value, &c)) return nullptr;
        const auto n = static_cast<std::size_t>(count);
        const std::size_t size = k->width * (k->kind == BlockKind::charPtr ? n + 1 : n);
        void* block = std::calloc(size == 0 ? 1 : size, 1);
        if (block == nullptr) {
            PyErr_SetString(PyExc_MemoryError, "Out of memory in vorp_create.");
            return nullptr;
        }
        const auto addr = reinterpret_cast<std::uintptr_t>(block);
        try {
            blockAdd(addr, size, k->kind);
        } catch (const std::bad_alloc&) {
            std::free(block);
            throw;
        }
        if (value != nullptr) {
            if (k->kind == BlockKind::charKind) {
                if (n > 0) {
                    const std::size_t len =
                        std::min(static_cast<std::size_t>(c.text.size()), n - 1);
                    if (len > 0) std::memcpy(block, c.text.data(), len);
                }
            } else if (k->kind == BlockKind::charPtr) {
                for (std::size_t i = 0; i < n; i++) {
                    const std::uintptr_t t = newText(c.text);
                    if (t == 0) {
                        freeElementTexts(*blockStartingAt(addr));
                        blockRemove(addr);
                        std::free(block);
                        return nullptr;
                    }
                    storePointer(addr + i * sizeof(char*), t);
                }
            } else {
                for (std::size_t i = 0; i < n; i++) storeNumber(*k, addr + i * k->width, c);
            }
        }
        return pointerObject(addr, k->tag);
    });
}

PyObject* ptrvalue(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        int index = 0;
        const char* kindName = nullptr;
        if (!PyArg_ParseTuple(args, "O|is:ptrvalue", &obj, &index, &kindName)) return nullptr;
        Target t;
        const KindInfo* k = nullptr;
        if (!access(obj, kindName,
                    {"Type error in ptrvalue. Argument is not a valid pointer value.",
                     "Unable to dereference NULL pointer.",
                     "Unable to dereference unsupported datatype."},
                    &t, &k))
            return nullptr;
        std::uintptr_t elem = 0;
        std::size_t room = 0;
        if (!element(t.addr, index, *k, &elem, &room)) return nullptr;
        const void* p = reinterpret_cast<const void*>(elem);
        switch (k->kind) {
            case BlockKind::intKind:
                return PyLong_FromLong(load<std::int32_t>(p));
            case BlockKind::shortKind:
                return PyLong_FromLong(load<std::int16_t>(p));
            case BlockKind::longKind:
                return PyLong_FromLong(load<long>(p));
            case BlockKind::doubleKind:
                return PyFloat_FromDouble(load<double>(p));
            case BlockKind::floatKind:
                return PyFloat_FromDouble(load<float>(p));
            case BlockKind::charKind:
                return readText(elem, room);
            default: {
                const std::uintptr_t s = loadPointer(elem);
                if (s == 0) return PyUnicode_FromString("NULL");
                const Block* b = blockAt(s);
                if (b == nullptr) {
                    PyErr_SetString(PyExc_TypeError, kNotABlock);
                    return nullptr;
                }
                return readText(s, b->start + b->size - s);
            }
        }
    });
}

PyObject* ptrset(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        PyObject* value = nullptr;
        int index = 0;
        const char* kindName = nullptr;
        if (!PyArg_ParseTuple(args, "OO|is:ptrset", &obj, &value, &index, &kindName))
            return nullptr;
        Target t;
        const KindInfo* k = nullptr;
        if (!access(obj, kindName,
                    {"Type error in ptrset. Argument is not a valid pointer value.",
                     "Unable to set NULL pointer.", "Unable to set unsupported datatype."},
                    &t, &k))
            return nullptr;
        Converted c;
        if (!convert(*k, value, &c)) return nullptr;
        std::uintptr_t elem = 0;
        std::size_t room = 0;
        if (!element(t.addr, index, *k, &elem, &room)) return nullptr;
        if (k->kind == BlockKind::charKind) {
            const auto n = static_cast<std::size_t>(c.text.size());
            if (n + 1 > room) {
                PyErr_SetString(PyExc_IndexError, "The text does not fit in the block.");
                return nullptr;
            }
            if (n > 0) std::memcpy(reinterpret_cast<void*>(elem), c.text.data(), n);
            reinterpret_cast<char*>(elem)[n] = '\0';
        } else if (k->kind == BlockKind::charPtr) {
            const bool null = c.text.size() == 4 && std::memcmp(c.text.data(), "NULL", 4) == 0;
            std::uintptr_t copy = 0;
            if (!null && (copy = newText(c.text)) == 0) return nullptr;
            freeText(loadPointer(elem));
            storePointer(elem, copy);
        } else {
            storeNumber(*k, elem, c);
        }
        Py_RETURN_NONE;
    });
}

PyObject* ptradd(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        int offset = 0;
        if (!PyArg_ParseTuple(args, "Oi:ptradd", &obj, &offset)) return nullptr;
        constexpr const char* kMsg = "Type error in ptradd. Argument is not a valid pointer value.";
        const char* text = pointerText(obj, kMsg);
        if (text == nullptr) return nullptr;
        std::uintptr_t addr = 0;
        std::size_t width = 1;
        if (const KindInfo* k = kindOfTag(text, false)) {
            width = k->width;
            SqlGetPtr(text, &addr, k->tag);
        } else if (SqlGetPtr(text, &addr, nullptr) != nullptr) {
            PyErr_SetString(PyExc_TypeError, kMsg);
            return nullptr;
        }
        const std::uintptr_t moved =
            addr + static_cast<std::uintptr_t>(static_cast<long long>(offset) *
                                               static_cast<long long>(width));
        return pointerObject(moved, tagOf(text));
    });
}

PyObject* ptrcast(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        const char* typeName = nullptr;
        if (!PyArg_ParseTuple(args, "Os:ptrcast", &obj, &typeName)) return nullptr;
        constexpr const char* kMsg =
            "Type error in ptrcast. Argument is not a valid pointer value.";
        std::uintptr_t addr = 0;
        if (PyLong_Check(obj)) {
            addr = static_cast<std::uintptr_t>(PyLong_AsUnsignedLongLongMask(obj));
            if (PyErr_Occurred()) return nullptr;
        } else {
            Target t;
            if (!readTarget(obj, kMsg, &t)) return nullptr;
            addr = t.addr;
        }
        return pointerObject(addr, SqlTypeTag(typeName).c_str());
    });
}

PyObject* ptrfree(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        PyObject* obj = nullptr;
        if (!PyArg_ParseTuple(args, "O:ptrfree", &obj)) return nullptr;
        Target t;
        if (!readTarget(obj, "Type error in ptrfree. Argument is not a valid pointer value.", &t))
            return nullptr;
        if (t.addr == 0) Py_RETURN_NONE;
        const Block* b = blockStartingAt(t.addr);
        if (b == nullptr || b->kind == BlockKind::text) {
            PyErr_SetString(PyExc_TypeError,
                            "Unable to free a pointer that ptrcreate did not make.");
            return nullptr;
        }
        if (b->kind == BlockKind::charPtr) freeElementTexts(*b);
        blockRemove(t.addr);
        std::free(reinterpret_cast<void*>(t.addr));
        Py_RETURN_NONE;
    });
}

PyObject* ptrmap(PyObject*, PyObject* args) {
    return guarded([&]() -> PyObject* {
        const char* type1 = nullptr;
        const char* type2 = nullptr;
        if (!PyArg_ParseTuple(args, "ss:ptrmap", &type1, &type2)) return nullptr;
        const std::string tag1 = SqlTypeTag(type1);
        const std::string tag2 = SqlTypeTag(type2);
        SqlRegisterMapping(tag1.c_str(), tag2.c_str(), nullptr);
        SqlRegisterMapping(tag2.c_str(), tag1.c_str(), nullptr);
        Py_RETURN_NONE;
    });
}

}  // namespace qv::py
