// Tests of the bounded reader, the writer, and the wire records' converters
// and checked decoders.
//
// Each record is described once by a builder that writes its fields one by
// one; run in host order it gives the record as the host holds it, run in the
// opposite order the record as an opposite-order peer sends it.  A converter
// must turn the one into the other, and its opposite-direction form back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netreader.h"
#include "netrec.h"

namespace qv {
namespace {

static_assert(std::endian::native == std::endian::little, "literal fixtures assume little endian");

using Bytes = std::vector<u8>;

// Writes record fields in host order or in the opposite (peer) order.
class Fixture {
  public:
    explicit Fixture(bool peer) : peer_(peer) {}
    bool peer() const { return peer_; }
    const Bytes& bytes() const { return b_; }
    size_t size() const { return b_.size(); }

    Fixture& U8(u8 v) {
        b_.push_back(v);
        return *this;
    }
    Fixture& U16(u16 v) { return Num(&v, 2); }
    Fixture& U32(u32 v) { return Num(&v, 4); }
    Fixture& F32(float v) { return Num(&v, 4); }
    Fixture& F64(double v) { return Num(&v, 8); }
    // Bytes that no converter may touch: n bytes counting up from start.
    Fixture& Raw(size_t n, u8 start = 0x41) {
        for (size_t i = 0; i < n; ++i) b_.push_back(static_cast<u8>(start + i));
        return *this;
    }
    Fixture& Text(const char* s) {
        b_.insert(b_.end(), s, s + std::strlen(s));
        return *this;
    }
    Fixture& Zeros(size_t n) {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    Fixture& PadTo(size_t multiple) { return Zeros((multiple - b_.size() % multiple) % multiple); }

  private:
    Fixture& Num(const void* v, size_t n) {
        u8 t[8];
        std::memcpy(t, v, n);
        if (peer_) std::reverse(t, t + n);
        b_.insert(b_.end(), t, t + n);
        return *this;
    }

    bool peer_;
    Bytes b_;
};

using Builder = std::function<void(Fixture&)>;

struct Pair {
    Bytes host;  // the record in host order
    Bytes peer;  // the same record in the opposite order
};

Pair Both(const Builder& build) {
    Fixture h(false), p(true);
    build(h);
    build(p);
    return {h.bytes(), p.bytes()};
}

DrvCode Convert(Converter cvt, Bytes b, Bytes* out = nullptr) {
    const DrvCode rc = cvt(b.data(), static_cast<u32>(b.size()));
    if (out) *out = b;
    return rc;
}

// in turns the peer form into the host form, out the host form into the peer
// form; so out followed by in restores a record.
void ExpectConverts(Converter in, Converter out, const Pair& r) {
    Bytes got;
    EXPECT_EQ(Convert(in, r.peer, &got), 0);
    EXPECT_EQ(got, r.host);
    EXPECT_EQ(Convert(out, r.host, &got), 0);
    EXPECT_EQ(got, r.peer);
    Bytes back;
    EXPECT_EQ(Convert(out, r.host, &got), 0);
    EXPECT_EQ(Convert(in, got, &back), 0);
    EXPECT_EQ(back, r.host);
}

// ---------------------------------------------------------------------------
// The bounded reader and the writer.

TEST(WireReader, GetsAtAndPastTheEnd) {
    const u8 data[6] = {1, 2, 3, 4, 5, 6};
    WireReader r(data, sizeof data);
    u32 v32 = 0xDEADBEEF;
    u16 v16 = 0;
    u8 v8 = 0;
    ASSERT_TRUE(r.GetU32(&v32));
    EXPECT_EQ(v32, 0x04030201u);
    EXPECT_EQ(r.pos(), 4u);

    v32 = 0xDEADBEEF;
    EXPECT_FALSE(r.GetU32(&v32));  // 2 bytes remain
    EXPECT_EQ(v32, 0xDEADBEEFu);   // nothing stored
    EXPECT_EQ(r.pos(), 4u);        // position kept
    EXPECT_FALSE(r.ok());          // failure remembered ...
    EXPECT_TRUE(r.GetU16(&v16));   // ... while a get that fits still works
    EXPECT_EQ(v16, 0x0605);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.GetU8(&v8));
    EXPECT_TRUE(r.GetBytes(nullptr, 0));  // nothing at the very end is fine
    EXPECT_FALSE(r.ok());

    WireReader a(data, sizeof data);
    i16 s16 = 0;
    i32 s32 = 0;
    u8 two[2] = {};
    EXPECT_TRUE(a.I16At(4, &s16));
    EXPECT_EQ(s16, 0x0605);
    EXPECT_TRUE(a.I32At(2, &s32));
    EXPECT_TRUE(a.U8At(5, &v8));
    EXPECT_EQ(v8, 6);
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(a.pos(), 0u);  // gets at an offset do not move
    struct Case {
        u32 off;
        u32 n;
    };
    for (Case c : {Case{5, 2}, Case{6, 1}, Case{7, 0}, Case{0xFFFFFFFF, 2}, Case{2, 0xFFFFFFFF}}) {
        SCOPED_TRACE(c.off);
        WireReader b(data, sizeof data);
        EXPECT_FALSE(b.Has(c.off, c.n));
        EXPECT_EQ(b.At(c.off, c.n), nullptr);
        EXPECT_FALSE(b.ok());
    }
    EXPECT_FALSE(a.U32At(3, &v32));
    EXPECT_FALSE(a.BytesAt(5, two, 2));
    EXPECT_FALSE(a.Seek(7));
    EXPECT_TRUE(a.Seek(6));
    EXPECT_FALSE(a.Skip(1));
    const u8* span = nullptr;
    EXPECT_TRUE(a.Seek(2) && a.Take(4, &span));
    EXPECT_EQ(span, data + 2);
    EXPECT_FALSE(a.Take(1, &span));

    WireReader empty(nullptr, 0);
    EXPECT_FALSE(empty.GetU8(&v8));
    EXPECT_TRUE(empty.Has(0, 0));
}

TEST(WireWriter, PutsStopAtCapacity) {
    u8 buf[12];
    WireWriter w(buf, sizeof buf);
    EXPECT_TRUE(w.PutU16(0x0102) && w.PutPadded("ab", 2, 5, ' ') && w.Align(4));
    EXPECT_EQ(w.pos(), 8u);
    EXPECT_EQ(std::memcmp(buf,
                          "\x02\x01"
                          "ab   \0",
                          8),
              0);
    EXPECT_TRUE(w.PutU16At(6, 0x0304));
    EXPECT_FALSE(w.PutU16At(7, 1));  // beyond what was written
    EXPECT_FALSE(w.ok());
    WireWriter x(buf, sizeof buf);
    EXPECT_TRUE(x.PutZeros(10));
    EXPECT_FALSE(x.PutU32(7));  // does not fit: nothing written ...
    EXPECT_EQ(x.pos(), 10u);
    EXPECT_FALSE(x.PutU8(1));  // ... and nothing after it either
    EXPECT_EQ(x.pos(), 10u);
    EXPECT_FALSE(x.ok());
}

// ---------------------------------------------------------------------------
// Records of fixed fields.

TEST(WireRecords, RequestHeaderReachesPeerWithEveryFieldReversed) {
    RSQL h = NewRSQL(kReqAllocStmt);
    h.itemLen[0] = 0x11223344;
    h.word38 = 0x0102;
    h.id = 0x01020304;
    h.word48 = 0x300;
    Bytes b(52);
    std::memcpy(b.data(), &h, 52);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "SQSQ");
    ASSERT_EQ(utCvtRSQL(b.data(), 52), 0);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "QSQS");  // the magic too
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 8), (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(Bytes(b.begin() + 36, b.begin() + 40), (Bytes{0, 8, 1, 2}));
    EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 52), (Bytes{1, 2, 3, 4, 0, 0, 3, 0}));
}

TEST(WireRecords, InfoWithOdbcVersion2) {
    INFO info{1, 2, 0, 1};
    Bytes b(8);
    std::memcpy(b.data(), &info, 8);
    ASSERT_EQ(utCvtINFO(b.data(), 8), 0);
    EXPECT_EQ(b, (Bytes{0, 1, 0, 2, 0, 0, 0, 1}));
}

// Each fixed record with its converter: the peer form converts to the host
// form and back, and an item of another length is refused untouched.
TEST(WireRecords, FixedRecordsConvertBothWays) {
    struct Case {
        const char* name;
        Converter cvt;
        Builder build;
        std::vector<u32> badLengths;
    };
    const Case cases[] = {
        {"RSQL",
         utCvtRSQL,
         [](Fixture& f) {
             f.U32(kRsqlMagic);
             for (u32 i = 0; i < 8; ++i) f.U32(0x100 + i);
             f.U16(1).U16(2).U16(3).U16(4).U32(5).U32(6);
         },
         {0, 51, 53}},
        {"RMSG1",
         utCvtRMSG1,
         [](Fixture& f) {
             f.U32(7);
             for (u32 i = 0; i < 8; ++i) f.U32(0x200 + i);
             f.U16(static_cast<u16>(-5)).U16(0x0403).U32(9).U32(10).U32(11);
         },
         {51}},
        {"RMSGERR",
         utCvtRMSGERR,
         [](Fixture& f) { f.U32(120).U32(1).U32(2).U32(3).Raw(12).Raw(80, 0x20); },
         {107, 216}},
        {"XID", utCvtXID, [](Fixture& f) { f.U32(0x1234).U32(3).U32(2).Raw(128); }, {139}},
        {"ROPTI",
         utCvtROPTI,
         [](Fixture& f) {
             f.U32(0x01020304).Raw(50);
             for (u16 i = 0; i < 10; ++i) f.U16(0x0100 + i);
             f.Raw(2).U32(0x0A0B0C0D).U32(0x01000000);
         },
         {83}},
        {"PFH head", utCvtPFH_HDR, [](Fixture& f) { f.U8(7).U8(3).U16(0x0102); }, {3, 5}},
        {"ERRQ, two records",
         utCvtERRQ,
         [](Fixture& f) {
             for (int r = 0; r < 2; ++r) {
                 f.U16(6211).U16(41).U16(static_cast<u16>(r + 1)).Raw(2);
                 f.U32(99).U32(1).U32(2).U32(3).Raw(12).Raw(80, 0x30);
             }
         },
         {115, 117, 231}},
        {"ParamPos",
         utCvtParamPos,
         [](Fixture& f) { f.Raw(28).U32(1).U32(0x01020304); },
         {4, 27, 30, 34}},
        {"u16 array", utCvt2Array, [](Fixture& f) { f.U16(1).U16(0x0203).U16(4); }, {1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pair r = Both(c.build);
        ExpectConverts(c.cvt, c.cvt, r);
        for (u32 len : c.badLengths) {
            Bytes b = r.peer;
            b.resize(std::max<size_t>(b.size(), len));
            const Bytes before = b;
            EXPECT_EQ(c.cvt(b.data(), len), kNetInvRb) << len;
            EXPECT_EQ(b, before) << len;
        }
    }
    u8 none = 0;
    EXPECT_EQ(utCvtParamPos(&none, 0), 0);
    EXPECT_EQ(utCvtERRQ(&none, 0), 0);
}

TEST(WireRecords, OidsAreNeverConverted) {
    Bytes b = Both([](Fixture& f) { f.Raw(24); }).host;
    const Bytes before = b;
    EXPECT_EQ(utCvtOID(b.data(), 24), 0);
    EXPECT_EQ(utCvtPFH_OID(b.data(), 24), 0);
    EXPECT_EQ(b, before);
}

TEST(WireRecords, TextFieldsAreReadWithinTheirWidth) {
    RMSGERR e{};
    std::memset(e.text, 'x', sizeof e.text);  // a peer that did not terminate
    EXPECT_EQ(WireText(e.text, sizeof e.text).size(), 80u);
    std::memcpy(e.text, "abc", 4);
    EXPECT_EQ(WireText(e.text, sizeof e.text), "abc");
    XID x{};
    x.gtridLength = 64;
    x.bqualLength = 64;
    EXPECT_EQ(CheckXID(x), 0);
    x.bqualLength = 65;
    EXPECT_EQ(CheckXID(x), kNetInvRb);
    x.gtridLength = 0xFFFFFFFF;  // a sum that would wrap in 32 bits
    x.bqualLength = 2;
    EXPECT_EQ(CheckXID(x), kNetInvRb);
}

// ---------------------------------------------------------------------------
// Description block.

void ParamDesc(Fixture& f, u16 type, u16 len) {
    f.U16(type).U16(len).U16(len).U16(0).U16(1).Raw(2, 0x70);  // word at 10 untouched
}

void ColumnDesc(Fixture& f, u16 type, u16 len, const char* name, u32 stride) {
    f.U16(type).U16(len).U16(len).U16(2).U16(1);
    f.Text(name).Zeros(18 - std::strlen(name));
    f.Raw(stride - 28, 0x60);
}

TEST(WireDescription, ConvertsCountsWordsAndTail) {
    // No columns and two parameters: count3 and count4 stand at offset 28.
    const Pair params = Both([](Fixture& f) {
        f.U16(0).U16(2);
        ParamDesc(f, 0, 4);
        ParamDesc(f, 3, 20);
        f.U16(1).U16(0x0102).Raw(36).Raw(5);
    });
    ASSERT_EQ(params.peer.size(), 28u + 4 + 36 + 5);
    EXPECT_EQ(params.peer[29], 1);
    ExpectConverts(utCvtDES, utCvtDES_Out, params);

    const Pair columns = Both([](Fixture& f) {
        f.U16(2).U16(0);
        ColumnDesc(f, 0, 4, "ID", kColumnDescSize);
        ColumnDesc(f, 2, 18, "NAME", kColumnDescSize);
        f.U16(0).U16(0);
    });
    ExpectConverts(utCvtDES, utCvtDES_Out, columns);

    DesBlock d{};
    ASSERT_EQ(DecodeDesBlock(columns.host.data(), static_cast<u32>(columns.host.size()),
                             kColumnDescSize, &d),
              0);
    EXPECT_EQ(d.columns, 2);
    EXPECT_EQ(d.params, 0);
    const ServerColumnDesc c = ColumnDescAt(d, 1);
    EXPECT_EQ(c.type, 2);
    EXPECT_EQ(c.length, 18);
    EXPECT_EQ(c.flags, 1);
    EXPECT_EQ(WireText(c.name, sizeof c.name), "NAME");
    EXPECT_EQ(d.array4Len, 0u);

    // The short form of the server-mode catalogs, without and with the tail.
    for (bool tail : {false, true}) {
        SCOPED_TRACE(tail);
        const Pair short28 = Both([tail](Fixture& f) {
            f.U16(1).U16(1);
            ColumnDesc(f, 4, 8, "TYPE_NAME", kShortColumnDescSize);
            ParamDesc(f, 0, 2);
            if (tail) f.U16(0).U16(3).Raw(3);
        });
        ExpectConverts(utCvtDES28, utCvtDES28_Out, short28);
        ASSERT_EQ(DecodeDesBlock(short28.host.data(), static_cast<u32>(short28.host.size()),
                                 kShortColumnDescSize, &d),
                  0);
        EXPECT_EQ(ColumnDescAt(d, 0).length, 8);
        EXPECT_EQ(ParamDescAt(d, 0).length, 2);
        EXPECT_EQ(d.count4, tail ? 3 : 0);
        EXPECT_EQ(d.array4Len, tail ? 3u : 0u);
    }
}

// ---------------------------------------------------------------------------
// Row blocks.

// A kind 5 block: 2 rows of (i16, double, 3 characters) under one shared
// offset table, with OIDs.  The whole form has no repeated head; the data
// part of the fetch path starts with a copy of it.
void Kind5(Fixture& f, bool dataPart) {
    f.U8(5).U8(3).U16(2);
    if (!dataPart) f.Raw(16, 0x80);  // the row OIDs
    f.U16(0x2008).U16(0x3010).U16(0x1013);
    for (int r = 0; r < 2; ++r) {
        f.U16(static_cast<u16>(0x0102 + r)).F64(1.5 + r).Text("abc").Zeros(1);
    }
}

// A kind 7 block: rows with their own offset tables; a long-data descriptor
// and an i32, then a NULL and a float.
void Kind7(Fixture& f) {
    f.U8(7).U8(2).U16(2).Raw(16, 0x90);
    f.U16(0x501C).U16(0x2020).Raw(8).U32(100000).Raw(4).Raw(8).U32(0x01020304);
    f.U16(0xF004).U16(0x3008).F32(2.5f);
}

TEST(WireRowBlock, ConvertsRowCountOffsetsAndValuesByClass) {
    const Pair whole5 = Both([](Fixture& f) { Kind5(f, false); });
    ExpectConverts(utCvtPFH, utCvtPFH_Out, whole5);
    const Pair data5 = Both([](Fixture& f) { Kind5(f, true); });
    ExpectConverts(utCvtPFH_DATA, utCvtPFH_DATA_Out, data5);
    const Pair whole7 = Both(Kind7);
    ExpectConverts(utCvtPFH, utCvtPFH_Out, whole7);
    const Pair data7 = Both([](Fixture& f) {
        Fixture tmp(f.peer());
        Kind7(tmp);
        Bytes b = tmp.bytes();
        b.erase(b.begin() + 4, b.begin() + 20);  // drop the OIDs: head copy, then rows
        for (u8 x : b) f.U8(x);
    });
    ExpectConverts(utCvtPFH_DATA, utCvtPFH_DATA_Out, data7);
    for (const Pair* p : {&whole5, &whole7}) {
        EXPECT_EQ(CheckPfh(p->host.data(), static_cast<u32>(p->host.size())), 0);
    }
    EXPECT_EQ(CheckPfhData(data5.host.data(), static_cast<u32>(data5.host.size())), 0);

    // Kinds without rows carry the head (and kind 1 the OIDs) only.
    ExpectConverts(utCvtPFH, utCvtPFH_Out, Both([](Fixture& f) { f.U8(1).U8(2).U16(2).Raw(16); }));
    ExpectConverts(utCvtPFH, utCvtPFH_Out, Both([](Fixture& f) { f.U8(3).U8(2).U16(0x0100); }));
    // The last row may come without its pad byte.
    ExpectConverts(utCvtPFH, utCvtPFH_Out,
                   Both([](Fixture& f) { f.U8(6).U8(1).U16(1).U16(0x1003).Text("x"); }));

    PfhHead h{};
    ASSERT_EQ(DecodePfhHead(whole5.host.data(), 4, &h), 0);
    EXPECT_EQ(h.kind, 5);
    EXPECT_EQ(h.columns, 3);
    EXPECT_EQ(h.rows, 2);
    EXPECT_EQ(DecodePfhHead(whole5.host.data(), 3, &h), kNetInvRb);
}

// ---------------------------------------------------------------------------
// Parameter sets.

// A PRMBUF of a 2-byte INTEGER and a CHAR value.
void IntAndChar(Fixture& f) {
    f.U16(0).Raw(2, 0).U32(24);
    f.U16(kPrmInteger).Raw(2, 0).U32(26);
    f.U16(2).Raw(2, 0).U32(29);
    f.U16(0x1234).Text("xyz");
}

// A PRMBUF with one value of every converted code and some that are not.
void EveryCode(Fixture& f) {
    const u16 codes[] = {kPrmInteger, kPrmFloat, kPrmFloat,   kPrmDate, kPrmTime,  kPrmLongDesc,
                         kPrmOid,     kPrmNull,  kPrmDefault, 5,        kPrmSerial};
    const u32 lens[] = {4, 8, 4, 4, 4, 24, 8, 0, 0, 3, 4};
    const u32 n = 11;
    u32 end = (n + 1) * 8;
    f.U16(0).Raw(2, 0).U32(end);
    for (u32 i = 0; i < n; ++i) f.U16(codes[i]).Raw(2, 0).U32(end += lens[i]);
    f.U32(0x01020304).F64(-2.25).F32(0.5f).U32(738000).U32(453000);
    f.Raw(8).U32(70000).Raw(4).Raw(8);  // long-data descriptor
    f.Raw(8).Raw(3);                    // OID, decimal
    f.U32(0x0A0B0C0D);                  // SERIAL
}

// A table of two parameter sets; the second has an ignored-column list of 3
// bytes, so the table ends unaligned.
void Table(Fixture& f, u32 count) {
    f.U32(count).U32(0);
    f.U32(24).U32(5).U32(0).Zeros(12);
    IntAndChar(f);
    f.PadTo(4);
    f.U32(16).U32(4).U32(3).Zeros(12);
    f.U16(0).Raw(2, 0).U32(16).U16(kPrmInteger).Raw(2, 0).U32(20).U32(0x0A0B0C0D);
    f.U8(0).U8(2).U8(5);
}

TEST(WireParameters, ConvertsValuesByCodeThenTheIndex) {
    const Pair two = Both(IntAndChar);
    ExpectConverts(utCvtPRMBUF_In, utCvtPRMBUF, two);
    // The INTEGER by CvtS, the CHAR untouched, entries 0 and 1 afterwards.
    EXPECT_EQ(Bytes(two.peer.begin(), two.peer.begin() + 16),
              (Bytes{0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0, 1, 0, 0, 0, 26}));
    EXPECT_EQ(Bytes(two.peer.begin() + 24, two.peer.end()), (Bytes{0x12, 0x34, 'x', 'y', 'z'}));

    ExpectConverts(utCvtPRMBUF_In, utCvtPRMBUF, Both(EveryCode));
    const Pair table = Both([](Fixture& f) { Table(f, 2); });
    ExpectConverts(utCvtPRMBUFTBL_In, utCvtPRMBUFTBL, table);

    u32 n = 0;
    const Bytes every = Both(EveryCode).host;
    ASSERT_EQ(CheckPRMBUF(every.data(), static_cast<u32>(every.size()), &n), 0);
    EXPECT_EQ(n, 11u);
    PrmBufValue v{};
    ASSERT_EQ(PrmBufValueAt(every.data(), static_cast<u32>(every.size()), 6, &v), 0);
    EXPECT_EQ(v.code, kPrmLongDesc);
    EXPECT_EQ(v.len, 24u);
    EXPECT_EQ(v.data, every.data() + 96 + 24);
    ASSERT_EQ(PrmBufValueAt(every.data(), static_cast<u32>(every.size()), 8, &v), 0);
    EXPECT_EQ(v.len, 0u);  // NULL
    EXPECT_EQ(PrmBufValueAt(every.data(), static_cast<u32>(every.size()), 0, &v), kNetInvRb);
    EXPECT_EQ(PrmBufValueAt(every.data(), static_cast<u32>(every.size()), 12, &v), kNetInvRb);

    PrmBufTableCursor cur{};
    ASSERT_EQ(OpenPRMBUFTBL(table.host.data(), static_cast<u32>(table.host.size()), &cur), 0);
    EXPECT_EQ(cur.count, 2u);
    PrmBufTableEntry e{};
    ASSERT_TRUE(NextPrmBufTableEntry(&cur, &e));
    EXPECT_EQ(e.prmbuf, table.host.data() + 32);
    EXPECT_EQ(e.indexLen + e.dataLen, 29u);
    ASSERT_TRUE(NextPrmBufTableEntry(&cur, &e));
    EXPECT_EQ(e.prmbuf, table.host.data() + 64 + 24);
    ASSERT_EQ(e.ignoredLen, 3u);
    EXPECT_EQ(e.ignored[2], 5);
    EXPECT_FALSE(NextPrmBufTableEntry(&cur, &e));
}

TEST(WireParameters, CompositeValueIsConvertedAndMarkedBinary) {
    const Pair r = Both([](Fixture& f) {
        f.U16(0).Raw(2, 0).U32(16);
        f.U16(f.peer() ? kPrmBinary : kPrmComposite).Raw(2, 0).U32(16 + 2 + 4 + 2 + 4 + 3 + 4 + 8);
        f.U16(3);
        f.U8(0).U8(0).U16(2).U16(0x0A0B);
        f.U8(2).U8(0).U16(3).Raw(3);
        f.U8(4).U8(2).U16(8).U32(1).U32(0x01020304);
    });
    Bytes got;
    ASSERT_EQ(Convert(utCvtPRMBUF, r.host, &got), 0);
    EXPECT_EQ(got, r.peer);
    // 0x7F03 is sent as built.
    const Pair asBuilt = Both([](Fixture& f) {
        f.U16(0).Raw(2, 0).U32(16).U16(kPrmServerVarchar).Raw(2, 0).U32(20).Raw(4);
    });
    ExpectConverts(utCvtPRMBUF_In, utCvtPRMBUF, asBuilt);
}

// ---------------------------------------------------------------------------
// Output-parameter block.

void OutBlock(Fixture& f, bool composites) {
    f.U32(composites ? kOutPrmComposites : 0);
    f.U16(4).Raw(2, 0).U32(40);
    f.U16(0x0100 | kPrmInteger).Raw(2, 0).U32(44);
    f.U16(0x0200 | kPrmFloat).Raw(2, 0).U32(52);
    f.U16(0x0300 | 2).Raw(2, 0).U32(55);
    f.U16(0x0400 | kPrmBinary).Raw(2, 0).U32(55 + 2 + 4 + 8 + 4 + 2);
    f.U32(0x01020304).F64(3.75).Text("abc");
    if (composites) {
        f.U16(2).U8(0).U8(2).U16(8).U32(7).U32(8).U8(2).U8(0).U16(2).Raw(2);
    } else {
        f.Raw(20);  // not a composite record: bytes as they are
    }
}

TEST(WireOutParams, ConvertsIndexValuesAndCompositesWhenFlagged) {
    for (bool composites : {false, true}) {
        SCOPED_TRACE(composites);
        const Pair r = Both([composites](Fixture& f) { OutBlock(f, composites); });
        ExpectConverts(utCvtOutPRMBUF, utCvtOutPRMBUF_Out, r);
        u32 n = 0;
        ASSERT_EQ(CheckOutPRMBUF(r.host.data(), static_cast<u32>(r.host.size()), &n), 0);
        EXPECT_EQ(n, 4u);
    }
    const Bytes b = Both([](Fixture& f) { OutBlock(f, false); }).host;
    OutParamValue v{};
    ASSERT_EQ(OutParamAt(b.data(), static_cast<u32>(b.size()), 3, &v), 0);
    EXPECT_EQ(v.storage, 2);
    EXPECT_EQ(v.param, 3);
    EXPECT_EQ(std::string(v.data, v.data + v.len), "abc");
    EXPECT_EQ(OutParamAt(b.data(), static_cast<u32>(b.size()), 5, &v), kNetInvRb);
}

// ---------------------------------------------------------------------------
// Damaged records: every converter refuses them in peer order, and the host
// order check refuses the same record, without a byte read outside the item
// (the sanitizer build catches any).

using Check = DrvCode (*)(const void*, u32);

struct Damaged {
    const char* name;
    Converter cvt;  // the converter of the direction the record travels
    Check check;    // the host-order check
    Builder build;
};

DrvCode CheckDes(const void* p, u32 n) {
    DesBlock d;
    return DecodeDesBlock(p, n, kColumnDescSize, &d);
}
DrvCode CheckDes28(const void* p, u32 n) {
    DesBlock d;
    return DecodeDesBlock(p, n, kShortColumnDescSize, &d);
}
DrvCode CheckPrm(const void* p, u32 n) {
    u32 k;
    return CheckPRMBUF(p, n, &k);
}
DrvCode CheckTable(const void* p, u32 n) {
    PrmBufTableCursor c;
    return OpenPRMBUFTBL(p, n, &c);
}
DrvCode CheckOut(const void* p, u32 n) {
    u32 k;
    return CheckOutPRMBUF(p, n, &k);
}

TEST(WireDamaged, CountsAndOffsetsBeyondTheItemFail) {
    const Damaged cases[] = {
        {"DES: more columns than bytes", utCvtDES, CheckDes,
         [](Fixture& f) {
             f.U16(2).U16(0);
             ColumnDesc(f, 0, 4, "A", kColumnDescSize);
             f.U16(0).U16(0);
         }},
        {"DES: count3 entries past the end", utCvtDES, CheckDes,
         [](Fixture& f) { f.U16(0).U16(0).U16(2).U16(0).Raw(71); }},
        {"DES: counts missing", utCvtDES, CheckDes, [](Fixture& f) { f.U16(0).U16(0); }},
        {"DES: half a description", utCvtDES, CheckDes,
         [](Fixture& f) { f.U16(0).U16(1).U16(1).U16(2); }},
        {"DES28: three tail bytes", utCvtDES28, CheckDes28,
         [](Fixture& f) { f.U16(0).U16(0).Raw(3); }},
        {"PFH: head cut short", utCvtPFH, CheckPfh, [](Fixture& f) { f.U8(5).U8(1); }},
        {"PFH: OIDs past the end", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(1).U8(0).U16(2).Raw(8); }},
        {"PFH: more rows than bytes", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(6).U8(1).U16(3).U16(0x1004).Text("ab"); }},
        {"PFH: end offset past the end", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(6).U8(1).U16(1).U16(0x1020).Text("abcd"); }},
        {"PFH: end offset inside the offset table", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(6).U8(2).U16(1).U16(0x1002).U16(0x1006).Text("ab"); }},
        {"PFH: end offsets falling", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(6).U8(2).U16(1).U16(0x1008).U16(0x1006).Text("abcd"); }},
        {"PFH: integer of 3 bytes", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(6).U8(1).U16(1).U16(0x2005).Raw(3).Zeros(1); }},
        {"PFH: float of 6 bytes", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(6).U8(1).U16(1).U16(0x3008).Raw(6); }},
        {"PFH: descriptor of 8 bytes", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(6).U8(1).U16(1).U16(0x500A).Raw(8); }},
        {"PFH: shared table cut short", utCvtPFH, CheckPfh,
         [](Fixture& f) { f.U8(4).U8(3).U16(1).U16(0x1008); }},
        {"PFH data: a kind without rows", utCvtPFH_DATA, CheckPfhData,
         [](Fixture& f) { f.U8(1).U8(0).U16(1).Raw(8); }},
        {"PRMBUF: index larger than the item", utCvtPRMBUF, CheckPrm,
         [](Fixture& f) { f.U16(0).Raw(2, 0).U32(32).U16(0).Raw(2, 0).U32(32); }},
        {"PRMBUF: index size not a multiple of 8", utCvtPRMBUF, CheckPrm,
         [](Fixture& f) { f.U16(0).Raw(2, 0).U32(12).Raw(4); }},
        {"PRMBUF: end offset past the end", utCvtPRMBUF, CheckPrm,
         [](Fixture& f) { f.U16(0).Raw(2, 0).U32(16).U16(2).Raw(2, 0).U32(40).Raw(4); }},
        {"PRMBUF: end offsets falling", utCvtPRMBUF, CheckPrm,
         [](Fixture& f) {
             f.U16(0).Raw(2, 0).U32(24).U16(2).Raw(2, 0).U32(28).U16(2).Raw(2, 0).U32(26).Raw(4);
         }},
        {"PRMBUF: INTEGER of 1 byte", utCvtPRMBUF, CheckPrm,
         [](Fixture& f) { f.U16(0).Raw(2, 0).U32(16).U16(0).Raw(2, 0).U32(17).Raw(1); }},
        {"PRMBUF: composite with more items than bytes", utCvtPRMBUF, CheckPrm,
         [](Fixture& f) {
             f.U16(0).Raw(2, 0).U32(16).U16(kPrmComposite).Raw(2, 0).U32(24);
             f.U16(2).U8(2).U8(0).U16(2).Raw(2);
         }},
        {"PRMBUF: composite item of an unknown kind", utCvtPRMBUF, CheckPrm,
         [](Fixture& f) {
             f.U16(0).Raw(2, 0).U32(16).U16(kPrmComposite).Raw(2, 0).U32(22);
             f.U16(1).U8(3).U8(0).U16(0);
         }},
        {"PRMBUFTBL: more entries than bytes", utCvtPRMBUFTBL, CheckTable,
         [](Fixture& f) { Table(f, 3); }},
        {"PRMBUFTBL: entry count past the table", utCvtPRMBUFTBL, CheckTable,
         [](Fixture& f) { f.U32(1).U32(0).U32(8).U32(0); }},
        {"PRMBUFTBL: index size disagrees with entry 0", utCvtPRMBUFTBL, CheckTable,
         [](Fixture& f) {
             f.U32(1).U32(0).U32(16).U32(13).U32(0).Zeros(12);
             IntAndChar(f);
         }},
        {"PRMBUFTBL: value ends past its PRMBUF", utCvtPRMBUFTBL, CheckTable,
         [](Fixture& f) {
             f.U32(1).U32(0).U32(24).U32(2).U32(3).Zeros(12);
             IntAndChar(f);  // its CHAR ends at 29, past the PRMBUF's 26 bytes
         }},
        {"PRMBUFTBL: ignored list past the end", utCvtPRMBUFTBL, CheckTable,
         [](Fixture& f) {
             f.U32(1).U32(0).U32(24).U32(5).U32(9).Zeros(12);
             IntAndChar(f);
         }},
        {"OutPRMBUF: more entries than the block", utCvtOutPRMBUF, CheckOut,
         [](Fixture& f) { f.U32(0).U16(5).Raw(2, 0).U32(48).U16(0).Raw(2, 0).U32(48); }},
        {"OutPRMBUF: first value inside the index", utCvtOutPRMBUF, CheckOut,
         [](Fixture& f) { f.U32(0).U16(1).Raw(2, 0).U32(8).U16(2).Raw(2, 0).U32(16).Raw(8); }},
        {"OutPRMBUF: end offset past the end", utCvtOutPRMBUF, CheckOut,
         [](Fixture& f) { f.U32(0).U16(1).Raw(2, 0).U32(16).U16(2).Raw(2, 0).U32(21).Raw(4); }},
        {"OutPRMBUF: composite item past its value", utCvtOutPRMBUF, CheckOut,
         [](Fixture& f) {
             f.U32(kOutPrmComposites).U16(1).Raw(2, 0).U32(16).U16(kPrmBinary).Raw(2, 0).U32(22);
             f.U16(1).U8(4).U8(3).U16(12);
         }},
        {"OutPRMBUF: flag word cut short", utCvtOutPRMBUF, CheckOut, [](Fixture& f) { f.U16(0); }},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        const Pair r = Both(c.build);
        // Exact-size heap copies, so that any read past the item is caught.
        const Bytes host = r.host;
        EXPECT_EQ(Convert(c.cvt, r.peer), kNetInvRb);
        EXPECT_EQ(c.check(host.data(), static_cast<u32>(host.size())), kNetInvRb);
    }
}

// The same block that passes whole fails at every shorter length.
TEST(WireDamaged, EveryTruncationFails) {
    struct Case {
        const char* name;
        Converter cvt;
        Check check;
        Builder build;
    };
    const Case cases[] = {
        {"kind 7", utCvtPFH, CheckPfh, Kind7},
        {"table", utCvtPRMBUFTBL, CheckTable, [](Fixture& f) { Table(f, 2); }},
        {"output block", utCvtOutPRMBUF, CheckOut, [](Fixture& f) { OutBlock(f, true); }},
        {"description", utCvtDES, CheckDes,
         [](Fixture& f) {
             f.U16(1).U16(1);
             ColumnDesc(f, 0, 4, "ID", kColumnDescSize);
             ParamDesc(f, 0, 4);
             f.U16(1).U16(0).Raw(36);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pair r = Both(c.build);
        for (u32 len = 0; len < r.peer.size(); ++len) {
            Bytes peer(r.peer.begin(), r.peer.begin() + len);
            const Bytes host(r.host.begin(), r.host.begin() + len);
            EXPECT_EQ(Convert(c.cvt, peer), kNetInvRb) << len;
            EXPECT_EQ(c.check(host.data(), len), kNetInvRb) << len;
        }
    }
}

// One row's offset table through PfhRowTable: a row of two values (an
// INTEGER ending at 8, "ab" ending at 10) read in place, and a refusal for
// every word that puts a value outside the row.
TEST(PfhRowTable, ReadsValuesOnlyWithinTheRow) {
    const u16 intEnd8 = kValueInt << 12 | 8;
    const u16 charEnd10 = kValueChar << 12 | 10;
    auto rowOf = [](u16 w0, u16 w1) {
        Bytes r(10, 0);
        std::memcpy(r.data(), &w0, 2);
        std::memcpy(r.data() + 2, &w1, 2);
        const i32 v = 7;
        std::memcpy(r.data() + 4, &v, 4);
        r[8] = 'a';
        r[9] = 'b';
        return r;
    };
    const Bytes row = rowOf(intEnd8, charEnd10);
    PfhRowTable t(WireReader(row.data(), 4), 2, WireReader(row.data(), 10));
    PfhValue v{};
    ASSERT_TRUE(t.Value(1, &v));
    EXPECT_EQ(v.bytes, row.data() + 4);
    EXPECT_EQ(v.len, 4u);
    EXPECT_EQ(v.cls, kValueInt);
    ASSERT_TRUE(t.Value(2, &v));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.bytes), v.len), "ab");
    EXPECT_EQ(v.cls, kValueChar);
    EXPECT_EQ(t.Span(), 10u);
    EXPECT_EQ(PfhRowTable(WireReader(row.data(), 4), 2, WireReader(row.data(), 9)).Span(), 10u);

    struct Case {
        const char* what;
        u16 w0, w1;    // the two offset words
        u32 tableLen;  // bytes of the table that may be read
        u32 held;      // bytes of the row that may be read
        u32 column;    // the column asked for
    } cases[] = {
        {"column 0", intEnd8, charEnd10, 4, 10, 0},
        {"column past the count", intEnd8, charEnd10, 4, 10, 3},
        {"value past the bytes held", intEnd8, charEnd10, 4, 9, 2},
        {"end offset inside the table", kValueInt << 12 | 2, charEnd10, 4, 10, 1},
        {"end offsets falling", intEnd8, kValueChar << 12 | 6, 4, 10, 2},
        {"table cut short", intEnd8, charEnd10, 2, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes r = rowOf(c.w0, c.w1);
        PfhRowTable bad(WireReader(r.data(), c.tableLen), 2, WireReader(r.data(), c.held));
        v = PfhValue{};
        EXPECT_FALSE(bad.Value(c.column, &v));
        EXPECT_EQ(v.bytes, nullptr);
    }
    // A table that cannot be read spans no more than itself.
    EXPECT_EQ(PfhRowTable(WireReader(row.data(), 2), 2, WireReader(row.data(), 10)).Span(), 4u);
}

}  // namespace
}  // namespace qv
