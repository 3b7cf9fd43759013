// utbase.h - fixed-width types and small definitions shared by every layer of
// the driver, the Python module and qvserver.
//
// Everything internal lives in namespace qv and has hidden visibility (the
// build sets -fvisibility=hidden); only the ODBC entry points are exported.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// A driver code: 0 success, 1..99 warnings and no-data, 100 and above errors,
// 10000..19999 errors that reset the connection's statements, 20000 and above
// connection lost.  Every driver and runtime operation returns one; its named
// constants are in utcodes.h (generated from the catalogue).  The classes are
// told by the predicates below and nowhere else by number.
using DrvCode = int;

// 1..99: a warning or no-data; the operation's work was done.
constexpr bool isWarning(DrvCode c) {
    return c > 0 && c < 100;
}
// 100 and above: the operation failed (this includes the two classes below).
constexpr bool isError(DrvCode c) {
    return c >= 100;
}
// 100..9999: an error of the operation alone; the connection is not touched.
constexpr bool isStatementError(DrvCode c) {
    return c >= 100 && c < 10000;
}
// 10000 and above: an error whose effect reaches the connection (either class below).
constexpr bool affectsConnection(DrvCode c) {
    return c >= 10000;
}
// 10000..19999: an error after which every statement of the connection is reset.
constexpr bool resetsStatements(DrvCode c) {
    return c >= 10000 && c < 20000;
}
// 20000 and above: the connection is lost.
constexpr bool losesConnection(DrvCode c) {
    return c >= 20000;
}

}  // namespace qv

#include "utcodes.h"  // IWYU pragma: export
