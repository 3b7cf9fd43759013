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
// connection lost.  Every driver and runtime operation returns one.
using DrvCode = int;

// Driver codes that the runtime and handle layers raise by number.
enum : int {
    kOk = 0,
    kNoMoreRows = 41,          // no more rows (SQL_NO_DATA)
    kNoMoreData = 62,          // no more data (SQL_NO_DATA)
    kFractionTruncated = 63,   // fractional part truncated
    kDataTruncated = 64,       // string data right truncated
    kNoMemory = 5001,          // heap: out of memory
    kConnHandleMemory = 5101,  // application connection handle could not be allocated
    kBadEnv = 5102,            // invalid environment handle
    kBadConn = 5103,           // invalid connection handle
    kBadStmt = 5104,           // invalid statement handle
    kBadDesc = 5115,           // invalid descriptor handle
    kBadHandleKind = 5116,     // invalid handle kind
    kProcessMemory = 10105,    // process heap exhausted
    kHeapBadTag = 18036,       // heap head pointer error
    kHeapBadLevel = 18037,     // no such heap level
    kHeapBadCmdPtr = 18038,    // no such heap command pointer
    kHeapNoMark = 18039,       // cannot find mark when trying to truncate
};

}  // namespace qv
