// netrec.h - the wire records of the server protocol, their checked decoders
// and their byte-order converters.
//
// Every multi-byte number in a request or reply is in the server's byte
// order.  When that differs from the host's, the message stream runs each
// item's converter (a Converter below) over it: over the queued copy of an
// outgoing item just before it is sent, over the delivered bytes of an
// incoming item just after it is received.  Items handed over without a
// converter (text, names, raw data) are never touched.
//
// A converter whose record carries counts, lengths or offsets reads each of
// them in the order in which it is valid: a converter of an outgoing record
// reads a count before swapping it, one of an incoming record swaps it first.
// Applying a converter twice therefore does not restore such a record; the
// converter of the opposite direction does.  Each of those records has both:
// the client's converter under its protocol name (utCvtDES, utCvtPRMBUFTBL),
// and the form for the other side of the connection with the suffix _Out
// (the record is being sent) or _In (the record has been received), which
// qvserver uses to speak the opposite byte order.  Records without counts
// have one converter that serves both directions.
//
// Converters check every count, offset and length they use against the item's
// length and answer kNetInvRb when one does not fit; they never touch a
// byte outside the item.  A record that fails is left partly converted.  The
// same records read in host order (no converter runs when the byte orders
// agree) are checked by the Check and Decode functions, which apply exactly
// the converters' rules, so a record is accepted or refused alike in either
// byte order.
//
// The fixed records are declared as structs with the exact wire layout (the
// static_asserts hold it), so they can be received into and sent from
// directly.  No pointer goes on the wire: address words in wire records are
// written as 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "netreader.h"
#include "utbase.h"

namespace qv {

// A wire record that fails a check: ERR_NET_INV_RB, which the catalogue
// redirects to the lost-connection error 25350.

// A byte-order converter: swaps the multi-byte fields of the len bytes of one
// item at rec in place.  Returns 0, or kNetInvRb when the item does not
// hold the record its counts and offsets describe.
using Converter = DrvCode (*)(void* rec, u32 len);

// ---------------------------------------------------------------------------
// Request codes (the u16 at 36 of RSQL).  Code 21 is not used.
enum : u16 {
    kReqPrepare = 1,          // prepare
    kReqExecute = 2,          // execute
    kReqFetch = 3,            // fetch (SQLFetch)
    kReqExecDirect = 4,       // execute direct
    kReqPutPiece = 5,         // put a long-data or file piece
    kReqGetPiece = 6,         // get a long-data piece
    kReqSetCursorName = 7,    // set cursor name
    kReqAllocStmt = 8,        // allocate statement
    kReqFreeStmt = 9,         // free statement; with 4 at 38: cancel a long value
    kReqLogin = 10,           // login
    kReqLogout = 11,          // logout
    kReqEndTran = 12,         // end transaction (commit, XA prepare)
    kReqRollback = 13,        // rollback
    kReqSetConnOpt = 14,      // set connection option
    kReqGetConnOpt = 15,      // get connection option
    kReqStatistics = 16,      // statistics
    kReqDiagnostics = 17,     // further diagnostics
    kReqSpecialColumns = 18,  // special columns
    kReqSetStmtOpt = 19,      // set statement option
    kReqGetStmtOpt = 20,      // get statement option
    kReqScrollFetch = 22,     // scrolling fetch
    kReqSetPos = 23,          // set position
    kReqProcSource = 24,      // upload a procedure source file
    kReqProcMessages = 25,    // fetch a procedure's compile messages
    kReqTypeInfo = 26,        // type information (server mode)
    kReqProcedures = 27,      // procedures (server mode)
    kReqProcColumns = 28,     // procedure columns (server mode)
};

// Flags of RMSG1 (the u16 at 38) announcing the blocks that follow a reply.
enum : u16 {
    kReplyDescription = 0x1,   // description block
    kReplyRows = 0x2,          // row block
    kReplyCursorName = 0x10,   // cursor name
    kReplyDiagnostics = 0x40,  // diagnostic records (ERRQ)
    kReplyProcSource = 0x100,  // execute: procedure source file name; execute direct: execute next
    kReplyProcMessages = 0x200,  // procedure compile messages follow
    kReplyOutParams = 0x400,     // output-parameter block
    kReplyServerLog = 0x800,     // server log
};

inline constexpr u32 kRsqlMagic = 0x51535153;  // "SQSQ" in host memory order

// Returns the fixed-width text field f (at most n bytes, ending at its first
// NUL) without reading past it, whether or not the peer terminated it.
inline std::string_view WireText(const char* f, std::size_t n) {
    const void* z = std::memchr(f, 0, n);
    return std::string_view(f, z ? static_cast<const char*>(z) - f : n);
}

// ---------------------------------------------------------------------------
// RSQL, the request header (52 bytes; every field converted).
//
//   offset  type    field
//   0       u32     magic kRsqlMagic, converted like any 32-bit number
//   4       u32[8]  byte length of each item sent after the header, in order; others 0
//   36      u16     request code
//   38      u16     per request: a text or name length, an option number, piece flags,
//                   a handle kind, or the high half of a 32-bit number whose low half is at 40
//   40      u16     per request: a connect or logout mode, a row-block room, a name
//                   length, or a half of a 32-bit number
//   42      u16     per request: a statement id, a fetch direction, a name length, or the
//                   low half of a 32-bit number whose high half is at 40
//   44      u32     session id (connection-level requests; 0 in the login) or server
//                   statement id (statement-level requests)
//   48      u32     0x300 in the login, otherwise 0 or a size
struct RSQL {
    u32 magic;       // kRsqlMagic
    u32 itemLen[8];  // lengths of the items after the header
    u16 code;        // request code
    u16 word38;      // per request
    u16 word40;      // per request
    u16 word42;      // per request
    u32 id;          // session id or server statement id
    u32 word48;      // per request: 0x300 (login), 0 or a size
};
static_assert(sizeof(RSQL) == 52 && offsetof(RSQL, code) == 36 && offsetof(RSQL, id) == 44);

// A zero-filled header with the magic and the request code set.
inline RSQL NewRSQL(u16 code) {
    RSQL h{};
    h.magic = kRsqlMagic;
    h.code = code;
    return h;
}

// Swaps all 17 numeric fields; len must be 52.  Both directions.
DrvCode utCvtRSQL(void* rec, u32 len);

// ---------------------------------------------------------------------------
// RMSG1, the reply header (52 bytes; every field converted).
//
//   offset  type    field
//   0       u32     not examined by the client
//   4       u32[8]  item lengths of the reply; the client reads the one at 8
//                   (length of the output-parameter block)
//   36      i16     status: 0 success, 1..99 warning or no data, 100 and above an error
//                   code, after which the 108-byte RMSGERR follows and nothing else
//   38      u16     flags announcing the blocks that follow (kReply...)
//   40      u32     per request: session id (login), new statement id (allocate
//                   statement), description block length, a row number
//   44      u32     per request: server mode word (login), row block length, a piece length
//   48      u32     per request: rows affected
struct RMSG1 {
    u32 word0;       // not examined by the client
    u32 itemLen[8];  // item lengths of the reply
    i16 status;      // reply status
    u16 flags;       // blocks that follow
    u32 word40;      // per request
    u32 word44;      // per request
    u32 word48;      // per request: rows affected
};
static_assert(sizeof(RMSG1) == 52 && offsetof(RMSG1, status) == 36 &&
              offsetof(RMSG1, word40) == 40);

// Swaps the u32 at 0 to 35, the u16 at 36 and 38 and the u32 at 40, 44, 48;
// len must be 52.  Both directions.
DrvCode utCvtRMSG1(void* rec, u32 len);

// ---------------------------------------------------------------------------
// RMSGERR, the error record after a reply status of 100 and above (108 bytes;
// the four u32 converted).
//
//   offset  type      field
//   0       u32       source line of the origin
//   4       u32[3]    three detail words
//   16      char[12]  origin name, blank-padded
//   28      char[80]  message argument text, NUL-terminated (read it with WireText:
//                     a peer may fill all 80 bytes)
struct RMSGERR {
    u32 line;         // source line of the origin
    u32 detail[3];    // three detail words
    char origin[12];  // origin name, blank-padded, no terminator
    char text[80];    // message argument text
};
static_assert(sizeof(RMSGERR) == 108 && offsetof(RMSGERR, origin) == 16 &&
              offsetof(RMSGERR, text) == 28);

// len must be 108.  Both directions.
DrvCode utCvtRMSGERR(void* rec, u32 len);

// ---------------------------------------------------------------------------
// ERRQ, the reply block of request 17: length / 116 diagnostic records
// (converted: the u16 at 0, 2, 4 and the u32 at 8, 12, 16, 20 of each).
//
//   offset  type      field
//   0       i16       driver code
//   2       i16       deferred code
//   4       i16       row number
//   6       2 bytes   not used
//   8       u32       source line
//   12      u32[3]    three detail words
//   24      char[12]  origin name, blank-padded
//   36      char[80]  message argument text (read it with WireText)
struct ErrqRecord {
    i16 code;         // driver code
    i16 deferred;     // deferred code
    i16 row;          // row number
    u16 unused;       // not used
    u32 line;         // source line
    u32 detail[3];    // three detail words
    char origin[12];  // origin name, blank-padded
    char text[80];    // message argument text
};
static_assert(sizeof(ErrqRecord) == 116 && offsetof(ErrqRecord, line) == 8 &&
              offsetof(ErrqRecord, origin) == 24 && offsetof(ErrqRecord, text) == 36);

// len must be a multiple of 116.  Both directions.
DrvCode utCvtERRQ(void* rec, u32 len);

// ---------------------------------------------------------------------------
// INFO, sent after the header of requests 16 and 18 (8 bytes; every field
// converted).
//
//   offset  type  field
//   0       u16   identifier type (special columns) or 0
//   2       u16   ODBC version of the environment (2 or 3)
//   4       u16   scope (special columns) or unique flag (statistics)
//   6       u16   nullable (special columns) or accuracy (statistics)
struct INFO {
    u16 idType;       // identifier type or 0
    u16 odbcVersion;  // ODBC version of the environment
    u16 scope;        // scope or unique flag
    u16 nullable;     // nullable or accuracy flag
};
static_assert(sizeof(INFO) == 8);

// len must be 8.  Both directions.
DrvCode utCvtINFO(void* rec, u32 len);

// ---------------------------------------------------------------------------
// XID, an X/Open XA transaction identifier (140 bytes; the three u32
// converted).
//
//   offset  type       field
//   0       u32        formatID
//   4       u32        gtrid_length
//   8       u32        bqual_length
//   12      u8[128]    gtrid then bqual
struct XID {
    u32 formatID;     // format identifier
    u32 gtridLength;  // bytes of the global transaction id
    u32 bqualLength;  // bytes of the branch qualifier
    u8 data[128];     // gtrid, then bqual
};
static_assert(sizeof(XID) == 140);

// len must be 140.  Both directions.  The lengths are not checked here (the
// converter reads none of them); a receiver checks them with CheckXID.
DrvCode utCvtXID(void* rec, u32 len);

// Returns 0 when the two lengths of x together fit its 128 data bytes, else
// kNetInvRb.
DrvCode CheckXID(const XID& x);

// ---------------------------------------------------------------------------
// ROPTI, the value of connection option 1409 (84 bytes, the application's own
// block passed through; converted: the u32 at 0, the ten u16 at 54 to 73 and
// the u32 at 76 and 80).
//
//   offset  type     field
//   0       u32      converted
//   4       u8[50]   not converted
//   54      u16[10]  converted; the one at 58 is the autocommit
//   74      2 bytes  padding, not converted
//   76      u32      converted
//   80      u32      converted
struct ROPTI {
    u32 word0;      // converted
    u8 bytes[50];   // not converted
    u16 words[10];  // converted; words[2] (byte 58) is the autocommit
    u8 pad[2];      // alignment, not converted
    u32 word76;     // converted
    u32 word80;     // converted
};
static_assert(sizeof(ROPTI) == 84 && offsetof(ROPTI, words) == 54 && offsetof(ROPTI, word76) == 76);

// len must be 84.  Both directions.
DrvCode utCvtROPTI(void* rec, u32 len);

// ---------------------------------------------------------------------------
// ParamPos, the answer of statement option 1108: 28 bytes not converted, then
// (length - 28) / 4 u32, each converted.  An empty item is accepted (nothing to
// convert); otherwise len must be 28 plus a multiple of 4.  Both directions.
DrvCode utCvtParamPos(void* rec, u32 len);

// Array of 16-bit numbers (the row-status block of request 23): len / 2 u16,
// each converted; len must be even.  Both directions.
DrvCode utCvt2Array(void* rec, u32 len);

// ---------------------------------------------------------------------------
// OID, an 8-byte object identifier: opaque, never converted.
struct OID {
    u8 bytes[8];  // as the server gave it
};
static_assert(sizeof(OID) == 8);

inline constexpr u32 kOidSize = 8;

// A list of OIDs: nothing is converted; always 0.  Both directions.
DrvCode utCvtOID(void* rec, u32 len);

// ---------------------------------------------------------------------------
// Description block (reply block of flag 0x1).  Counts are read after they
// are swapped (utCvtDES, incoming) or before (utCvtDES_Out).
//
//   offset           type            converted  field
//   0                u16             yes        column count c
//   2                u16             yes        parameter count p
//   4                c x 92 bytes    see below  server column descriptions
//   4 + 92c          p x 12 bytes    see below  server parameter descriptions
//   4 + 92c + 12p    u16             yes        count3
//   + 2              u16             yes        count4
//   + 4              count3 x 36,    no         further entries, read by nothing
//                    then the rest
//
// Column description (92 bytes): i16 type (0), i16 length (2), i16 precision
// (4), i16 scale (6), u16 flags (8) - these five converted - then the names
// (10 to 89) and 2 unused bytes (90), not converted.  Parameter description
// (12 bytes): the same five converted words, then an i16 (10) not converted.
//
// The server-mode catalog replies (type information, procedures, procedure
// columns) carry 28-byte column records (the first 28 bytes of the 92-byte
// form) and no count3 or count4 after the parameters unless bytes remain:
// utCvtDES28 and utCvtDES28_Out convert those.
inline constexpr u32 kColumnDescSize = 92;       // stride of the ordinary form
inline constexpr u32 kShortColumnDescSize = 28;  // stride of server-mode catalog replies
inline constexpr u32 kParamDescSize = 12;
inline constexpr u32 kDesEntry3Size = 36;

struct ServerColumnDesc {
    i16 type;           // server data type code
    i16 length;         // length in bytes
    i16 precision;      // precision
    i16 scale;          // scale
    u16 flags;          // 1 nullable, 2 auto-unique value
    char name[18];      // column name, blank-padded
    char baseName[18];  // base column name (zeros in the 28-byte form)
    char label[18];     // label (zeros in the 28-byte form)
    char schema[8];     // schema name (zeros in the 28-byte form)
    char table[18];     // table name (zeros in the 28-byte form)
    u8 unused[2];       // not used
};
static_assert(sizeof(ServerColumnDesc) == 92 && offsetof(ServerColumnDesc, name) == 10 &&
              offsetof(ServerColumnDesc, baseName) == 28 &&
              offsetof(ServerColumnDesc, table) == 72);

struct ServerParamDesc {
    i16 type;       // server data type code
    i16 length;     // length in bytes
    i16 precision;  // precision
    i16 scale;      // scale
    u16 flags;      // flags
    i16 extra;      // carried into the IPD record unchanged, not converted
};
static_assert(sizeof(ServerParamDesc) == 12);

// A checked description block in host order: pointers into the block.
struct DesBlock {
    u16 columns;            // column count c
    u16 params;             // parameter count p
    u16 count3;             // entries of array 3 (0 when absent)
    u16 count4;             // entries of array 4 (0 when absent)
    u32 stride;             // bytes per column description (92 or 28)
    const u8* columnDescs;  // c descriptions of stride bytes
    const u8* paramDescs;   // p descriptions of 12 bytes
    const u8* array3;       // count3 x 36 bytes; null when the counts are absent
    const u8* array4;       // the rest of the block; null when the counts are absent
    u32 array4Len;          // bytes of array 4
};

DrvCode utCvtDES(void* rec, u32 len);        // incoming, 92-byte columns
DrvCode utCvtDES_Out(void* rec, u32 len);    // outgoing, 92-byte columns
DrvCode utCvtDES28(void* rec, u32 len);      // incoming, 28-byte columns
DrvCode utCvtDES28_Out(void* rec, u32 len);  // outgoing, 28-byte columns

// Checks the host-order block of len bytes at block with column descriptions
// of stride bytes (kColumnDescSize or kShortColumnDescSize) and fills *out
// with pointers into it.  Returns 0 or kNetInvRb (*out then undefined).
DrvCode DecodeDesBlock(const void* block, u32 len, u32 stride, DesBlock* out);

// Column i (0-based, below d.columns) or parameter i (below d.params) of a
// decoded block.  The 28-byte form fills type to name and zeros the rest.
ServerColumnDesc ColumnDescAt(const DesBlock& d, u32 i);
ServerParamDesc ParamDescAt(const DesBlock& d, u32 i);

// ---------------------------------------------------------------------------
// PFH, a row block (reply block of flag 0x2).
//
//   offset  type       field
//   0       u8         kind
//   1       u8         column count n
//   2       u16        row count r (converted, then read)
//   4       r x 8      row OIDs, kinds 1, 5 and 7 (not converted)
//   next    rows       kinds 4 to 7
//
// Kinds 6 and 7: every row is its own table of n u16 offset words, then its
// values.  Kinds 4 and 5: one table of n offset words precedes all rows and
// serves every row; the rows hold values only.  Kinds 0, 2, 3 and above 7
// carry only the head, kind 1 only the OIDs.  An offset word is value class
// << 12 | end offset (12 bits) of the value, counted from the start of the
// row's offset table (for kinds 4 and 5: from 2n bytes before the row's first
// value).  Value i runs from the end offset of value i - 1 to its own, the
// first from 2n; after each row the position is rounded up to even (a missing
// pad byte after the last row is accepted).  Values are converted by class:
// integer by CvtS when 2 bytes long, else CvtL; floating point by CvtF when 4
// bytes long, else CvtD; long-data descriptor its u32 at 8; others not at all.
// An integer value shorter than 2 or of 3 bytes, a floating-point value
// shorter than 8 bytes and not 4, and a descriptor shorter than 12 bytes fail.
//
// The fetch path receives a block in three pieces: the 4-byte head
// (utCvtPFH_HDR), the OIDs (utCvtPFH_OID), and a data part that starts with
// its own copy of the head (utCvtPFH_DATA).  The procedure replies receive the
// whole block without a repeated head (utCvtPFH).
inline constexpr u32 kPfhHeadSize = 4;

// Value classes of offset words.
enum : u8 {
    kValueChar = 1,      // character bytes
    kValueInt = 2,       // i16 or i32 (also day and time numbers)
    kValueFloat = 3,     // single or double
    kValueBinary = 4,    // binary bytes
    kValueLongDesc = 5,  // 24-byte long-data descriptor, u32 total length at 8
    kValueDecimal = 6,   // packed decimal (DECIMAL and TIMESTAMP)
    kValueNull = 15,     // NULL
};

struct PfhHead {
    u8 kind;     // block kind
    u8 columns;  // column count
    u16 rows;    // row count
};

constexpr bool PfhHasOids(u8 kind) {
    return kind == 1 || kind == 5 || kind == 7;
}
constexpr bool PfhHasRows(u8 kind) {
    return kind >= 4 && kind <= 7;
}
constexpr bool PfhRowTables(u8 kind) {
    return kind == 6 || kind == 7;
}  // a table per row
constexpr u8 OffsetClass(u16 word) {
    return static_cast<u8>(word >> 12);
}
constexpr u16 OffsetEnd(u16 word) {
    return word & 0xFFF;
}

DrvCode utCvtPFH(void* rec, u32 len);           // incoming, whole block
DrvCode utCvtPFH_Out(void* rec, u32 len);       // outgoing, whole block
DrvCode utCvtPFH_HDR(void* rec, u32 len);       // the head; len must be 4; both directions
DrvCode utCvtPFH_OID(void* rec, u32 len);       // the OIDs: nothing converted; both directions
DrvCode utCvtPFH_DATA(void* rec, u32 len);      // incoming data part
DrvCode utCvtPFH_DATA_Out(void* rec, u32 len);  // outgoing data part

// Reads the head at p (len at least 4) into *out.  Returns 0 or kNetInvRb.
DrvCode DecodePfhHead(const void* p, u32 len, PfhHead* out);

// Check a host-order whole block, or data part (which must be of a kind with
// rows), by the converters' rules.  After success every row's offset words
// rise from 2n and every value lies inside the item, so a walk that follows
// the offset words stays in bounds.  Returns 0 or kNetInvRb.
DrvCode CheckPfh(const void* block, u32 len);
DrvCode CheckPfhData(const void* data, u32 len);

// One value of a row of a row block as it lies in memory.
struct PfhValue {
    const u8* bytes;  // first byte of the value
    u32 len;          // its length in bytes
    u8 cls;           // its value class (kValue...)
};

// The reader of one row's offset table.  table holds the n offset words that
// describe the row (kinds 6 and 7: the row's own table, at its start; kinds 4
// and 5: the block's shared table); row holds the bytes from where the row's
// end offsets count (its table, or 2n bytes before its first value) to the
// end of what may be read.  Every word is read through the bounded readers
// and every value is checked to lie in row behind the table's 2n bytes, so a
// row that did not pass CheckPfhData is refused rather than over-read.
class PfhRowTable {
  public:
    PfhRowTable(WireReader table, u8 columns, WireReader row)
        : table_(table), row_(row), columns_(columns) {}

    // Value column (1..n) of the row into *out.  false (nothing stored) when
    // there is no such column, a word lies outside table, or the value does
    // not lie in row from 2n on behind the value before it.
    bool Value(u32 column, PfhValue* out) {
        const u32 first = 2u * columns_;  // where the first value begins
        u16 word = 0, prev = 0;
        if (column == 0 || column > columns_ || !table_.U16At(2 * (column - 1), &word))
            return false;
        if (column > 1 && !table_.U16At(2 * (column - 2), &prev)) return false;
        const u32 begin = column > 1 ? OffsetEnd(prev) : first;
        const u32 end = OffsetEnd(word);
        if (begin < first || end < begin || !row_.Has(begin, end - begin)) return false;
        *out = {row_.data() + begin, end - begin, OffsetClass(word)};
        return true;
    }

    // The bytes of the row counted from the start of row: the last value's
    // end offset (2n when it is smaller or cannot be read) rounded up to
    // even.  The result may exceed row's size: the pad byte after the last
    // row of a block may be missing.
    u32 Span() {
        const u32 first = 2u * columns_;
        u16 last = 0;
        const u32 end = columns_ > 0 && table_.U16At(first - 2, &last)
                            ? std::max<u32>(OffsetEnd(last), first)
                            : first;
        return (end + 1) & ~1u;
    }

  private:
    WireReader table_;  // the offset words
    WireReader row_;    // the row's bytes from where its end offsets count
    u8 columns_;        // n
};

// ---------------------------------------------------------------------------
// PRMBUF, one parameter set (converted by value code; the index is read
// before it is converted on sending, after on receiving).
//
//   index: n + 1 entries of 8 bytes
//     entry 0:  u16 0 (0), u16 0 (2, not converted), u32 index size (n + 1) x 8 (4)
//     entry k:  u16 value code (0), u16 0 (2, not converted), u32 end offset of
//               value k from the start of the PRMBUF (4)
//   values: value k from the end offset of entry k - 1 to its own
//
// Value codes converted: 0 INTEGER and 15 SERIAL (CvtS when 2 bytes long,
// else CvtL), 4
// FLOAT (CvtF when 4 bytes long, else CvtD), 8 DATE and 12 TIME (CvtL), 0xFFFE
// long-data descriptor (its u32 at 8); 0x7F01 a composite value: u16 item
// count, then items {u8 kind, u8 count, u16 length}, kind 0 followed by one
// number of length bytes (converted), kind 2 by length bytes (not converted),
// kind 4 by count u32 (converted); after conversion its value code reads 1.
// Every other code (6 OID, character, binary, decimal, timestamp, 13 NULL, 16
// DEFAULT, 0x7F03) is not converted.  Finally each entry's u16 at 0 and u32 at
// 4 are converted.  A composite of another item kind fails.
//
// PRMBUFTBL, the table of parameter sets (outgoing):
//
//   offset  type   converted  field
//   0       u32    yes        entry count
//   4       u32    no         address word, written as 0
//   8       entries, each at a multiple of 4 from the start of the table:
//     0     u32    yes        index size of its PRMBUF
//     4     u32    yes        data size of its PRMBUF
//     8     u32    yes        length of the ignored-column list (0 in a parameter table)
//     12    u32[3] no         address words, written as 0
//     24    the PRMBUF (index size + data size bytes), then the ignored-column list
//           (one byte per ignored column)
//
// A PRMBUF inside a table must have an index size equal to its entry 0 offset.
inline constexpr u32 kPrmEntrySize = 8;        // bytes of a PRMBUF index entry
inline constexpr u32 kPrmTableHead = 8;        // bytes before the first table entry
inline constexpr u32 kPrmTableEntryHead = 24;  // bytes of a table entry before its PRMBUF

// Value codes with a meaning of their own (storage types of the
// output-parameter block use the same numbers).
enum : u16 {
    kPrmInteger = 0,             // i16 or i32
    kPrmBinary = 1,              // BINARY
    kPrmFloat = 4,               // single or double
    kPrmOid = 6,                 // an OID, 8 binary bytes
    kPrmDate = 8,                // day number, i32
    kPrmTime = 12,               // time number, i32
    kPrmNull = 13,               // NULL, no bytes
    kPrmSerial = 15,             // SERIAL, i32
    kPrmDefault = 16,            // DEFAULT, no bytes
    kPrmLongDesc = 0xFFFE,       // 24-byte long-data descriptor
    kPrmComposite = 0x7F01,      // server-mode binary value, a composite record
    kPrmServerVarchar = 0x7F03,  // server-mode binary value for VARCHAR, sent as built
};

DrvCode utCvtPRMBUFTBL(void* rec, u32 len);     // outgoing
DrvCode utCvtPRMBUFTBL_In(void* rec, u32 len);  // incoming
DrvCode utCvtPRMBUF(void* rec, u32 len);        // outgoing, one PRMBUF of len bytes
DrvCode utCvtPRMBUF_In(void* rec, u32 len);     // incoming

// One value of a PRMBUF.
struct PrmBufValue {
    u16 code;        // value code
    const u8* data;  // first byte of the value (inside the PRMBUF)
    u32 len;         // bytes of the value
};

// Checks the host-order PRMBUF of len bytes at p by the converter's rules and
// stores its value count in *n.  Returns 0 or kNetInvRb.
DrvCode CheckPRMBUF(const void* p, u32 len, u32* n);

// Value k (1-based) of the PRMBUF of len bytes at p.  Checks entry 0, entries
// k - 1 and k against len, not the values' contents.  Returns 0 or
// kNetInvRb (k out of range included).
DrvCode PrmBufValueAt(const void* p, u32 len, u32 k, PrmBufValue* out);

// One entry of a PRMBUFTBL.
struct PrmBufTableEntry {
    const u8* prmbuf;   // its PRMBUF
    u32 indexLen;       // index size
    u32 dataLen;        // data size
    const u8* ignored;  // its ignored-column list
    u32 ignoredLen;     // entries of the list
};

// Reads a host-order PRMBUFTBL entry by entry.  Open checks the whole table
// by the converter's rules; Next yields the entries in order, checking each
// again, and returns false after the last one (or on a failed check, which
// Open has excluded).
struct PrmBufTableCursor {
    const u8* table;  // the table
    u32 len;          // its bytes
    u32 count;        // its entry count
    u32 index;        // entries yielded so far
    u32 next;         // offset of the next entry
};
DrvCode OpenPRMBUFTBL(const void* table, u32 len, PrmBufTableCursor* cur);
bool NextPrmBufTableEntry(PrmBufTableCursor* cur, PrmBufTableEntry* out);

// ---------------------------------------------------------------------------
// Output-parameter block (reply block of flag 0x400; utCvtOutPRMBUF incoming,
// utCvtOutPRMBUF_Out outgoing).
//
//   offset         type   field
//   0              u32    0xFFFFFFFF: composite values (storage type 1) are converted;
//                         not itself converted
//   4              index of n + 1 entries of 8 bytes, offsets counted from byte 4:
//     entry 0:     u16 n (converted), u16 (not), u32 offset of the first value
//     entry k:     u16 storage type (low byte) | parameter number << 8 (converted),
//                  u16 (not), u32 end offset of value k (converted)
//   4 + offset     the values
//
// Storage types converted: 0 (CvtS when 2 bytes long, else CvtL), 4 (CvtF when
// 4 bytes long, else CvtD), 8 and 12 (CvtL), 1 a composite value when the word
// at 0 is 0xFFFFFFFF: u16 item count, items {u8 kind, u8 count, u16 length},
// kinds 0 and 4 followed by count u32 (converted), kind 2 by length bytes (not
// converted).  Others (6 OID, 13 NULL, ...) are not converted.
inline constexpr u32 kOutPrmComposites = 0xFFFFFFFF;

DrvCode utCvtOutPRMBUF(void* rec, u32 len);      // incoming
DrvCode utCvtOutPRMBUF_Out(void* rec, u32 len);  // outgoing

// One value of an output-parameter block.
struct OutParamValue {
    u8 storage;      // storage type (low byte of the entry's u16)
    u8 param;        // parameter number, 1-based (high byte)
    const u8* data;  // first byte of the value
    u32 len;         // bytes of the value
};

// Checks the host-order block of len bytes at p by the converter's rules and
// stores its value count in *n.  Returns 0 or kNetInvRb.
DrvCode CheckOutPRMBUF(const void* p, u32 len, u32* n);

// Value k (1-based) of the block.  Checks entry 0, entries k - 1 and k against
// len, not the value's contents.  Returns 0 or kNetInvRb.
DrvCode OutParamAt(const void* p, u32 len, u32 k, OutParamValue* out);

}  // namespace qv
