// odbctrace.h - the ODBC call trace: one text record per entry point when it
// is entered and when it returns, written to the file that the "_QVTRACE_"
// section of the configuration names.
//
// Every entry point hands its frame a TraceCall (traced(id, arguments...):
// the entry's function id, its SQL_API_ number, and its own arguments in
// their order); the frame writes the ENTER record before the work and the
// EXIT record after it.  A trace that is off costs each one test of
// gbODBCLog; everything else lives behind it in odbctrace.cpp.
//
// Configuration (getODBCLogConfig, read once per process at the first
// environment allocation):
//   LG_TRACE   non-zero turns the trace on (absent: off)
//   LG_PATH    the trace file, at most 199 characters ("./odbclog.log")
//   LG_TIME    non-zero ends every EXIT record with the CPU time since the
//              last ENTER record
//   LG_IDUMP   kept and used by nothing (1)
//   LG_NPFUN   names of functions not to trace, separated by commas or blanks
// The last four are read only when LG_TRACE is on.  Every failure of the
// trace is silent and never changes the result of the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "utbase.h"

namespace qv {

inline constexpr int kTracePathSize = 512;   // gbODBCLogPath, LG_PATH of at most 199 characters
inline constexpr int kTraceNPSlots = 256;    // names of the no-trace list
inline constexpr int kTraceNPNameSize = 50;  // one name of the list: 49 characters and a NUL
inline constexpr int kTraceMaxArgs = 20;     // arguments of one traced function

// Phases of xODBCLog.
inline constexpr u16 kTraceExit = 0;
inline constexpr u16 kTraceEnter = 1;

// The trace switch: -1 not yet configured, 0 off, 1 on.  Set once, by
// getODBCLogConfig, after the settings below it; read without a lock.
extern std::atomic<i32> gbODBCLog;
extern char gbODBCLogPath[kTracePathSize];                      // trace file name
extern i32 gbODBCLogTimer;                                      // 1: CPU time line at EXIT
extern i32 gbODBCLogUsrAct;                                     // LG_IDUMP, used by nothing
extern char gbODBCLogNPFuncs[kTraceNPSlots][kTraceNPNameSize];  // the no-trace list

// Reads the "_QVTRACE_" section of the configuration file and sets the trace
// state; gbODBCLog becomes 0 or 1.  Returns the code of proc_file_close, or
// the open code (8007) when the section is missing, which leaves the trace
// off.  Not synchronised: see traceConfigure.
DrvCode getODBCLogConfig();

// Configures the trace once per process: getODBCLogConfig under a lock when
// gbODBCLog is still -1, nothing otherwise.  The environment allocation calls
// it before its ENTER record.
void traceConfigure() noexcept;

// Fills the no-trace list from an LG_NPFUN value: the names separated by
// commas and blanks (runs of separators count as one), in order, at most 256,
// each cut to 49 characters; the slot after the last name is emptied.  An
// empty text empties the list.  text: NUL-terminated, or null for empty.
void getNPFuncs(const char* text);

// Writes one record for function id in the phase (kTraceEnter, kTraceExit;
// any other value writes "????" and is handled like EXIT) with return code rc
// (read at EXIT only) and the call's arguments, each widened to one 64-bit
// word (traceWord).  count: the words at args; missing ones read as 0.
// Writes nothing for an id without a row, a function of the no-trace list or
// a file that cannot be opened; never fails.
[[gnu::cold]] void xODBCLog(u16 id, u16 phase, i32 rc, const u64* args, int count) noexcept;

// One argument as a trace word: pointers by address, signed integers
// sign-extended, unsigned ones zero-extended.
template <class T>
inline u64 traceWord(T v) noexcept {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return static_cast<u64>(reinterpret_cast<std::uintptr_t>(v));
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<u64>(static_cast<i64>(v));
    } else {
        return static_cast<u64>(v);
    }
}

// True when the trace is on: the one test a call pays when it is off.
inline bool traceOn() noexcept {
    return gbODBCLog.load(std::memory_order_relaxed) == 1;
}

// Writes one record of function id with the arguments as trace words.
template <class... A>
void traceRecord(u16 id, u16 phase, i32 rc, A... args) noexcept {
    const u64 words[] = {traceWord(args)..., 0};
    xODBCLog(id, phase, rc, words, static_cast<int>(sizeof...(A)));
}

// The trace record of one call: the entry point's function id and its own
// arguments, kept by value.  enter() writes the ENTER record and exit(rc) the
// EXIT record when the trace is on; off, each is one test of gbODBCLog (the
// arguments are read only behind it).
template <class... A>
class TraceCall {
  public:
    explicit constexpr TraceCall(u16 id, A... args) noexcept : id_(id), args_(args...) {}

    void enter() const noexcept {
        if (traceOn()) [[unlikely]] {
            std::apply([&](A... args) { traceRecord(id_, kTraceEnter, 0, args...); }, args_);
        }
    }
    void exit(i32 rc) const noexcept {
        if (traceOn()) [[unlikely]] {
            std::apply([&](A... args) { traceRecord(id_, kTraceExit, rc, args...); }, args_);
        }
    }

  private:
    u16 id_;                 // function id
    std::tuple<A...> args_;  // the call's arguments
};

// The trace record of a call of function id with the arguments.
template <class... A>
constexpr TraceCall<A...> traced(u16 id, A... args) noexcept {
    return TraceCall<A...>(id, args...);
}

}  // namespace qv
