// apilong.h - data at execution and long values: SQLParamData and
// SQLPutData, the transfer of long values to the server in pieces and the
// reading of stored long values back.
//
// An execution whose parameters are given at execution stops with 5316 and
// a list of those parameters (apiexec.h, DaeEntry).  SQLParamData names the
// value wanted next and, after the last one, runs the execution; SQLPutData
// delivers a value in one or more puts, converted at once from its C type
// into the parameter's server form.  A long value (LONG VARCHAR, LONG
// VARBINARY, or any value for a parameter the server describes as FILE) is
// gathered in a 3974-byte buffer of the execution memory: the 24-byte
// long-data descriptor, then up to 3950 bytes.  A value that never outgrows
// the buffer travels inline in the parameter set; a larger one goes to the
// server ahead of the execution in pieces of at most 61440 bytes, and its
// descriptor then carries the OID the server gave its first piece.
//
// Long-data descriptor (24 bytes; in rows, parameter sets and the buffer):
//
//   offset  size  field
//   0       8     first OID: 0 but byte 7 = 0x40 while the client holds the
//                 value; the server's OID once it stores it
//   8       4     u32 total length of the value in bytes
//   12      4     0
//   16      8     second OID (0 when the client builds the descriptor)
//   24            inline bytes, when the value is held inline
//
// Put piece (request 5), RSQL header:
//
//   36  5            38  piece flags: 1 first, 2 next, 4 last, 16 file object
//   44  server statement id             48  bytes of data in the piece
//   items: first piece [the data]; later pieces [the first OID, the data]
//   reply: RMSG1; for a first piece with a status of 99 or less the 8-byte
//   OID of the new value follows.
//
// Get piece (request 6): 38 1, 40 and 42 the offset's high and low 16 bits,
// 44 the server statement id, 48 the bytes wanted; items the first and the
// second OID.  Reply: RMSG1 with, for a status of 99 or less, the bytes that
// follow at 40 (never more than wanted) and the bytes available from the
// offset on at 44, then the bytes.
//
// Cancel long data (request 9): 38 4, 44 the server statement id, no items.
#pragma once

#include "apiexec.h"
#include "apihandle.h"
#include "utbase.h"

namespace qv {

inline constexpr u32 kLongDescLen = 24;       // bytes of a long-data descriptor
inline constexpr u32 kLongInlineRoom = 3950;  // bytes a long-data buffer gathers
inline constexpr u32 kLongBufLen = kLongDescLen + kLongInlineRoom;
inline constexpr u32 kMaxPiece = 61440;      // data bytes of one put or get request
inline constexpr u8 kLongInlineMark = 0x40;  // byte 7 of a first OID held by the client
inline constexpr i16 kDaeFileSent = -2;      // entry code after a client file was sent

// Piece flags of the put requests.
enum : u16 { kPieceFirst = 1, kPieceNext = 2, kPieceLast = 4, kPieceFile = 16 };

// The one test of inline against server-stored: a value is inline when byte
// 7 of its first OID has 0 in its low four bits.  A server never marks a
// stored value so.
inline bool longInline(const u8* desc) {
    return (desc[7] & 0x0F) == 0;
}

// The u32 total length of a descriptor.
u32 longTotal(const u8* desc);

// Clears a descriptor for a value the client holds (byte 7 0x40, total 0).
void longDescInit(u8* desc);

// SQLParamData [48].  5104 for no statement (error area untouched), the
// state check, then: when a put has been made since the last call, the
// current entry is finished (5301 for a value that received no put; the
// last piece of a long value under way is sent) and the list advances.
// While entries remain, 5316 and *value := the bound value pointer of the
// parameter now wanted (value may be null); after the last one the
// execution runs and its code is returned as apiExecute's.
DrvCode apiParamData(Cmd* cmd, void** value);

// SQLPutData [49].  data: len bytes; len SQL_NTS (-3) for a terminated text,
// SQL_NULL_DATA (-1) for NULL, SQL_DEFAULT_PARAM (-5) for the default.
// Refusals returned without advancing the state: 5371 (null data with
// another length), 5327 (other negative length), 5361 (a put after NULL or
// the default), 5362 (NULL or the default after data), 5343 and 5344
// (second puts), 6150 (a described FILE whose entry is neither FILE nor
// long), the cell codes of the matrix (5315, 5328, 5317), 5002 for a date
// or time text above 39 characters, a binary value of another length than
// its date or time form and a fraction above 999999999.  Otherwise the
// conversion's code (0, warning 63, or an error), the code of a piece sent,
// or the connection-level code.
DrvCode apiPutData(Cmd* cmd, const void* data, i64 len);

// Gathers n bytes of a long value into the entry's buffer, sending what the
// buffer cannot take as pieces (PutData).  0 or the first failure.
DrvCode PutBlobData(Cmd* cmd, DaeEntry* e, const void* data, u64 n, u16 fileFlag);

// Sends n bytes as the entry's next piece (first while nothing was sent):
// for the first piece of a file object the extension "FOB" is set on the
// server statement while the statement's setting is "SOURCE".  Afterwards
// the entry has sent a piece and buffers nothing.  0 or a code.
DrvCode PutData(Cmd* cmd, DaeEntry* e, u8* desc, const void* data, u64 n, u16 fileFlag);

// Sends n bytes in requests of at most 61440 bytes, the remainder first;
// first and last flags stay with the first and the last request.  0 or the
// first failure.
DrvCode PutDataPiece(Cmd* cmd, const void* data, u64 n, u16 flags, u8* desc);

// One put request of n (at most 61440) bytes; a first piece takes the new
// OID into desc.  0 (also for statuses 1 to 99), the status above 99 (its
// record in the statement's error area) after its connection-wide effect,
// or the code of a lost connection.
DrvCode PutSmallPiece(Cmd* cmd, const void* data, u32 n, u16 flags, u8* desc);

// Abandons the long value under way on the server statement (request 9,
// option 4).  0, the status above 99, or the code of a lost connection.
DrvCode CancelBlob(Cmd* cmd);

// Reads up to wanted bytes of the stored value of desc from offset into
// buf, in requests of at most 61440 bytes, the remainder first.
// *received := the bytes read, *available := the bytes available from offset
// on as the first reply counted them.  0 or the first failure.
DrvCode GetBlob(Cmd* cmd, const u8* desc, void* buf, u64 wanted, u64 offset, u64* received,
                u64* available);

// One get request of at most 61440 bytes.  A reply that announces more
// bytes than wanted is drained and refused with 5301 (nothing is copied).
DrvCode GetSmallPiece(Cmd* cmd, const u8* desc, void* buf, u32 wanted, u64 offset, u32* received,
                      u64* available);

// True while a long value of the statement's data-at-execution list has
// pieces on the server that no execution has taken.
bool longValuePending(const Cmd* cmd);

}  // namespace qv
