// sqlvalue.h - SQLite values and declared types made in one call,
// for the unit tests of qvserver's type system.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "svtypes.h"

namespace qvtest {

inline qv::SqlValue Int(qv::i64 v) {
    qv::SqlValue x;
    x.kind = qv::SqlValue::kInteger;
    x.i = v;
    return x;
}
inline qv::SqlValue Real(double v) {
    qv::SqlValue x;
    x.kind = qv::SqlValue::kReal;
    x.d = v;
    return x;
}
// A text (or, with kind, a blob) over the bytes of s, which must outlive it.
inline qv::SqlValue Text(const char* s, qv::SqlValue::Kind kind = qv::SqlValue::kText) {
    qv::SqlValue x;
    x.kind = kind;
    x.bytes = reinterpret_cast<const qv::u8*>(s);
    x.len = static_cast<qv::u32>(std::strlen(s));
    return x;
}
inline qv::SqlValue Blob(const char* s) {
    return Text(s, qv::SqlValue::kBlob);
}

// The type a declared type names; a failure when it names none.
inline qv::SvType Type(const char* decl) {
    qv::SvType t;
    EXPECT_TRUE(qv::svParseTypeName(decl, &t)) << decl;
    return t;
}

}  // namespace qvtest
