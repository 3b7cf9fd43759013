// apifile.h - long values in client files: a client file sent as a long
// value (a parameter bound or put with C type TINYINT names it), a value in
// memory sent as one file-object value, and a fetched long value written
// into a client file (SQLGetData with the file type).
//
// A client file name comes as a pointer and a length (no terminator needed)
// and must be shorter than 80 characters (5346).  Files are opened only
// where the application names them, closed on every path, read and written
// in pieces of 4096 bytes; a file written is created with mode 0666 under
// the process's umask.  Every failure names the file in the message
// argument (": " and at most 77 characters of the name).
//
// File-object extension: while the statement's setting (attribute 2001) is
// "SOURCE", the extension sent to the server for an upload is the client
// file's own (or "FOB" for a file without one, and for every value that is
// not a client file); the statement's setting stays "SOURCE".
#pragma once

#include "apidescrec.h"
#include "apihandle.h"
#include "utbase.h"

namespace qv {

inline constexpr u32 kFileChunk = 4096;  // bytes of one file read or write

// While the statement's extension setting is "SOURCE": sets ext on the
// server statement (option 2001) for the next file-object upload; the
// statement's setting stays "SOURCE".  0 or a code.
DrvCode setUploadExtension(Cmd* cmd, const char* ext);

// Sends the client file name (n bytes) as a long value in pieces of 4096
// bytes (put requests with the file flag fileFlag, 16 or 0), the last piece
// shorter than 4096 (possibly empty).  desc (24 bytes, prepared by the
// caller) receives the value's OID and total length.  0 or a recorded code:
// 5346, 325 (a name ending in '/'), 5351 (no such file), 5352 (a directory),
// 5347 (cannot be opened), 5348 (a read failed), 5355 (an extension of 8
// characters or more), a server status above 99, a connection-level code.
DrvCode apiPutFile(Cmd* cmd, const char* name, i64 n, u8* desc, u16 fileFlag);

// Sends n bytes as one file-object value (one put request, flags 1 | 4 |
// 16); desc receives the OID and the length.  0 or a code.
DrvCode PutData2File(Cmd* cmd, const void* bytes, u32 n, u8* desc);

// Writes the rest of the long value of the current row's column (value its
// descriptor and the len bytes the row holds of it; *consumed its read
// position, *state its per-row state) into the client file name (n bytes,
// created or emptied; n 0: no file, only the bytes available are reported).
// *available := the bytes available from the read position.  The column is
// done afterwards (*state 0).  0 or a recorded code: 5346, 5347, 5349 (a
// short write), 5301 (a descriptor shorter than 24 bytes or an inline length
// beyond the row), a code of GetBlob.
DrvCode Ret_BLOB_to_File(Cmd* cmd, i64* consumed, u16* state, const u8* value, u32 len,
                         const char* name, i64 n, u64* available);

}  // namespace qv
