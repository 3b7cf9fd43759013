// svlong.h - the long values of a qvserver session: values uploaded in
// pieces ahead of the execution that stores them, and the long column values
// of result rows that are too long to travel inline.
//
// Every value is known by an 8-byte OID that the client treats as opaque:
// bytes 0 to 5 a counter of the session (little-endian), byte 6 0, byte 7
// 0x01 (an uploaded value) or 0x02 (a value of a result row).  Byte 7's low
// four bits are never 0, so that no stored value reads as inline.
//
//   5 put piece    38 piece flags (1 first, 2 next, 4 last, 16 file object),
//                  44 the server statement id, 48 the data bytes.  A first
//                  piece (items [data]) makes a new value and the reply
//                  carries its OID as an 8-byte block; a next or last piece
//                  (items [OID, data]) appends to a value of the session not
//                  yet complete.  A file object keeps the extension option
//                  2001 of its statement had when its first piece came.
//   6 get piece    38 1, 40 and 42 the offset's high and low halves, 44 the
//                  statement id, 48 the bytes wanted; items [first OID,
//                  second OID].  Reply: 40 the bytes that follow, exactly
//                  min(wanted, available, 61440); 44 the bytes available from
//                  the offset on; the bytes as a block.
//   9 option 4     drops the values the statement uploaded that no
//                  execution took.
//
// A value may grow to the store's cap (kSvLongCap unless another is given);
// a piece beyond it is refused (304) and the value dropped.  An unknown OID
// answers 309, an offset past the value's end 328, a piece out of order 306.
//
// Life: an uploaded value lives until an execution binds it (it is then in
// the row SQLite stored, and freed once that execution is done), or until
// its statement is cancelled, dropped, or the session ends.  A result row's
// value lives until the cursor that read it is closed or goes.
//
// Inline values.  A long column value of at most kSvLongInline bytes travels
// in the row: the 24-byte descriptor with byte 7 of its first OID 0x40 and
// its total length at 8, then the bytes.  A longer one is held here and the
// row carries its descriptor (the OID, the total length, a second OID of 0).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "svtypes.h"
#include "utbase.h"

namespace qv {

struct Request;
struct Reply;

inline constexpr u64 kSvLongCap = u64{1} << 28;  // bytes of one long value (256 MiB)
inline constexpr u32 kSvLongInline = 1000;       // longest value sent inline in a row
inline constexpr u32 kSvMaxPiece = 61440;        // bytes of one get-piece reply

class LongStore {
  public:
    explicit LongStore(u64 cap = kSvLongCap) : cap_(cap) {}

    // Request 5 of statement stmt, whose extension option is ext.
    void put(const Request& rq, u16 stmt, const char* ext, Reply& rp);
    // Request 6.
    void get(const Request& rq, Reply& rp) const;
    // Drops the values statement stmt uploaded that no execution took
    // (request 9 with option 4, and the drop of the statement).
    void cancel(u16 stmt);
    // Drops everything (logout).
    void clear() { values_.clear(); }

    // The bytes of the long-data descriptor value of a parameter set (n bytes
    // at p, host order) into *bytes: an all-zero descriptor is empty, an
    // inline one carries its total length of bytes after the descriptor,
    // any other names a complete uploaded value, which is marked taken.
    // Returns 0, or 5003 for a descriptor that is short or whose length does
    // not match, 309 for an unknown or incomplete value.
    DrvCode resolve(const u8* p, u32 n, std::string* bytes);
    // Frees the uploaded values executions took.
    void releaseTaken();

    // Appends the row form of long value v (a descriptor, inline bytes or a
    // value held for owner) to *out and sets *cls.  NULL appends nothing.
    // Returns 0.
    DrvCode encodeRowValue(const void* owner, const SqlValue& v, std::vector<u8>* out, u8* cls);
    // Frees the row values held for owner.
    void release(const void* owner);

    // Values held (for tests and the log).
    std::size_t size() const { return values_.size(); }

  private:
    struct Value {
        std::string bytes;      // the value so far
        const void* owner;      // a cursor (row values), else null
        u16 stmt = 0;           // the uploading statement
        bool complete = false;  // the last piece came
        bool taken = false;     // an execution bound it
        bool file = false;      // a file object
        std::string ext;        // its extension
    };
    // A new OID of kind 1 (uploaded) or 2 (row value).
    u64 newOid(u8 kind);
    std::map<u64, Value> values_;  // by OID read as a little-endian u64
    u64 counter_ = 0;              // OIDs given
    u64 cap_;                      // bytes of one value
};

}  // namespace qv
