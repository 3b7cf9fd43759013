// apigetlong.h - SQLGetData on long values (value class 5): the next piece of
// a LONG VARCHAR, LONG VARBINARY or FILE value of the current row, held
// inline in the row or read from the server (GetBlob), as characters, bytes
// or hexadecimal text, or the whole rest of it written into a client file.
#pragma once

#include "apiconv.h"
#include "apihandle.h"
#include "utbase.h"

namespace qv {

// What Retrieve_BLOB reads and returns.
struct LongRead {
    const u8* value;  // the value in the row: its descriptor and any inline bytes
    u32 len;          // the bytes the row holds of it
    void* buffer;     // the application's buffer
    i64 bufLen;       // its size
    i16 cType;        // kCChar (a terminator is written) or kCBinary
    i64* consumed;    // in/out: the read position
    u16* state;       // out: 0 once the value is done
    u64 available;    // out: the bytes available from the read position
    u64 received;     // out: the bytes copied
    bool more;        // out: bytes remain after this piece
};

// One piece of a long value into r.buffer.  0; 64 (recorded) when the buffer
// has no room for a byte of a value that has bytes left; 5301 (recorded) for
// a descriptor shorter than 24 bytes, an inline length beyond the bytes the
// row holds, or a server that returned fewer bytes than it must; a code of
// GetBlob.
DrvCode Retrieve_BLOB(Cmd* cmd, LongRead& r);

// True when SQLGetData reads values of the plan's column through
// getLongValue: a value of class 5 of a long or file column into CHAR,
// BINARY or the client-file type.
bool longPlan(const CvtPlan& plan);

// SQLGetData of one long value (call as apiGetData fills it): the pieces
// into CHAR (characters, or hexadecimal text of a LONG VARBINARY value) and
// BINARY, with the length out the bytes that remained and 64 while more
// remain; the client-file type writes the rest into the file the target
// names (call.bufLen its length).  Failures are recorded.
DrvCode getLongValue(Cmd* cmd, const CvtPlan& plan, CvtCall& call);

}  // namespace qv
