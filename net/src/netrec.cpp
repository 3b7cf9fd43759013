// netrec.cpp - byte-order converters and checked decoders of the wire records.
//
// Every record with counts or offsets is walked by one template, instantiated
// for three passes: checking a record in host order, converting an incoming
// record (each count swapped, then read) and converting an outgoing one (each
// count read, then swapped).  The walk checks every count, offset and length
// before it uses it, through the bounded reader, so the three passes accept
// exactly the same records.  Offsets are computed in 64 bits, so that sums of
// peer counts cannot wrap around.
#include "netrec.h"

#include <cstring>
#include <type_traits>

#include "netcvt.h"

namespace qv {
namespace {

enum class Pass {
    kCheck,     // host order: counts read as they stand, nothing swapped
    kIncoming,  // peer order to host order: each count swapped, then read
    kOutgoing,  // host order to peer order: each count read, then swapped
};

DrvCode Verdict(bool ok) {
    return ok ? 0 : kNetInvRb;
}

// One pass over the bytes of one record.  Every access is bounded by the
// record's length; a check pass never writes (its bytes are const).
template <Pass P>
class Walk {
  public:
    using Byte = std::conditional_t<P == Pass::kCheck, const u8, u8>;
    using VoidPtr = std::conditional_t<P == Pass::kCheck, const void*, void*>;

    Walk(VoidPtr rec, u32 len) : r_(rec, len) {}

    u32 size() const { return r_.size(); }
    const u8* data() const { return r_.data(); }
    bool Has(u64 off, u64 n) const { return off <= size() && n <= size() - off; }

    // Swap the field at off (nothing in a check pass); false when it does not fit.
    bool Swap16(u64 off) { return Swap<u16>(off); }
    bool Swap32(u64 off) { return Swap<u32>(off); }
    bool Swap64(u64 off) { return Swap<u64>(off); }

    // Read the count at off in the order valid for this pass, and swap it.
    bool Count16(u64 off, u16* v) { return Count(off, v); }
    bool Count32(u64 off, u32* v) { return Count(off, v); }

    // Read the field at off as its bytes stand now.
    bool Peek8(u64 off, u8* v) { return Peek(off, v); }
    bool Peek16(u64 off, u16* v) { return Peek(off, v); }
    bool Peek32(u64 off, u32* v) { return Peek(off, v); }

    // Overwrite the u16 at off (already checked to fit) in host order.
    void Put16(u64 off, u16 v) requires(P != Pass::kCheck) {
        if (u8* p = At(off, 2)) EncodeU16(p, v);
    }

  private:
    Byte* At(u64 off, u32 n) { return off <= size() ? r_.At(static_cast<u32>(off), n) : nullptr; }

    template <class T>
    static void Flip(u8* p) {
        if constexpr (sizeof(T) == 2) {
            CvtS(p);
        } else if constexpr (sizeof(T) == 4) {
            CvtL(p);
        } else {
            CvtD(p);
        }
    }
    template <class T>
    bool Swap(u64 off) {
        Byte* p = At(off, sizeof(T));
        if (!p) return false;
        if constexpr (P != Pass::kCheck) Flip<T>(p);
        return true;
    }
    template <class T>
    bool Count(u64 off, T* v) {
        Byte* p = At(off, sizeof(T));
        if (!p) return false;
        if constexpr (P == Pass::kIncoming) Flip<T>(p);
        std::memcpy(v, p, sizeof(T));
        if constexpr (P == Pass::kOutgoing) Flip<T>(p);
        return true;
    }
    template <class T>
    bool Peek(u64 off, T* v) {
        Byte* p = At(off, sizeof(T));
        if (!p) return false;
        std::memcpy(v, p, sizeof(T));
        return true;
    }

    BasicWireReader<Byte> r_;  // the record
};

// ---------------------------------------------------------------------------
// Records of fixed fields.

struct Field {
    u16 off;    // offset in the record
    u16 width;  // 2, 4 or 8 bytes
};

bool SwapField(Walk<Pass::kIncoming>& w, u64 off, u16 width) {
    return width == 2 ? w.Swap16(off) : width == 4 ? w.Swap32(off) : w.Swap64(off);
}

// Swaps the fields f of each size-byte record that follows head bytes left
// alone; len must be head plus a multiple of size.  No count is read, so one
// converter serves both directions.
template <std::size_t N>
DrvCode SwapEach(void* rec, u32 len, u32 head, u32 size, const Field (&f)[N]) {
    if (len < head || (len - head) % size != 0) return kNetInvRb;
    Walk<Pass::kIncoming> w(rec, len);
    for (u64 base = head; base < len; base += size) {
        for (const Field& x : f) {
            if (!SwapField(w, base + x.off, x.width)) return kNetInvRb;
        }
    }
    return 0;
}

// The same for an item of exactly one record.
template <std::size_t N>
DrvCode SwapOne(void* rec, u32 len, u32 size, const Field (&f)[N]) {
    return len == size ? SwapEach(rec, len, 0, size, f) : kNetInvRb;
}

constexpr Field kRsqlFields[] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4},
    {32, 4}, {36, 2}, {38, 2}, {40, 2}, {42, 2}, {44, 4}, {48, 4},
};
constexpr Field kRmsg1Fields[] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4}, {24, 4},
    {28, 4}, {32, 4}, {36, 2}, {38, 2}, {40, 4}, {44, 4}, {48, 4},
};
constexpr Field kRmsgErrFields[] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}};
constexpr Field kErrqFields[] = {{0, 2}, {2, 2}, {4, 2}, {8, 4}, {12, 4}, {16, 4}, {20, 4}};
constexpr Field kInfoFields[] = {{0, 2}, {2, 2}, {4, 2}, {6, 2}};
constexpr Field kXidFields[] = {{0, 4}, {4, 4}, {8, 4}};
constexpr Field kRoptiFields[] = {
    {0, 4},  {54, 2}, {56, 2}, {58, 2}, {60, 2}, {62, 2}, {64, 2},
    {66, 2}, {68, 2}, {70, 2}, {72, 2}, {76, 4}, {80, 4},
};
constexpr Field kU32[] = {{0, 4}};
constexpr Field kU16[] = {{0, 2}};
constexpr u32 kParamPosHead = 28;

// ---------------------------------------------------------------------------
// Values converted by their class, value code or storage type.  The value's
// len bytes at off are known to lie inside the record.

// An integer: CvtS when 2 bytes long, else CvtL (at least 4 bytes).
template <Pass P>
bool SwapInt(Walk<P>& w, u64 off, u64 len) {
    if (len == 2) return w.Swap16(off);
    return len >= 4 && w.Swap32(off);
}

// A floating-point number: CvtF when 4 bytes long, else CvtD (at least 8).
template <Pass P>
bool SwapFloat(Walk<P>& w, u64 off, u64 len) {
    if (len == 4) return w.Swap32(off);
    return len >= 8 && w.Swap64(off);
}

// A long-data descriptor: its u32 total length at 8.
template <Pass P>
bool SwapLongDesc(Walk<P>& w, u64 off, u64 len) {
    return len >= 12 && w.Swap32(off + 8);
}

// The forms of composite values: in a PRMBUF an item of kind 0 carries one
// number of its length; in an output-parameter block it carries count u32.
enum class Composite { kParam, kOutput };

// A composite value: u16 item count, then items {u8 kind, u8 count, u16
// length} each followed by its payload.  Every item must lie inside the value.
template <Pass P>
bool WalkComposite(Walk<P>& w, u64 off, u64 len, Composite form) {
    const u64 end = off + len;
    u16 items = 0;
    if (len < 2 || !w.Count16(off, &items)) return false;
    u64 p = off + 2;
    for (u32 i = 0; i < items; ++i) {
        u8 kind = 0, count = 0;
        u16 itemLen = 0;
        if (end - p < 4 || !w.Peek8(p, &kind) || !w.Peek8(p + 1, &count) ||
            !w.Count16(p + 2, &itemLen)) {
            return false;
        }
        p += 4;
        if (kind != 0 && kind != 2 && kind != 4) return false;
        const bool words = kind == 4 || (kind == 0 && form == Composite::kOutput);
        const u64 payload = words ? u64{4} * count : itemLen;
        if (payload > end - p) return false;
        if (words) {
            for (u32 k = 0; k < count; ++k) {
                if (!w.Swap32(p + 4 * k)) return false;
            }
        } else if (kind == 0 && !SwapInt(w, p, payload)) {
            return false;
        }
        p += payload;
    }
    return true;
}

// A PRMBUF value by its value code (output values pass their storage type,
// which is never a code above 255).
template <Pass P>
bool ConvertPrmValue(Walk<P>& w, u16 code, u64 off, u64 len) {
    switch (code) {
        case kPrmInteger:
        case kPrmSerial:
            return SwapInt(w, off, len);
        case kPrmFloat:
            return SwapFloat(w, off, len);
        case kPrmDate:
        case kPrmTime:
            return len >= 4 && w.Swap32(off);
        case kPrmLongDesc:
            return SwapLongDesc(w, off, len);
        case kPrmComposite:
            return WalkComposite(w, off, len, Composite::kParam);
        default:
            return true;
    }
}

// A row-block value by its class, which converts as the value code of the
// same form (classes without one as NULL: not at all).
constexpr u16 kCodeOfClass[16] = {
    kPrmNull, kPrmNull, kPrmInteger, kPrmFloat, kPrmNull, kPrmLongDesc, kPrmNull, kPrmNull,
    kPrmNull, kPrmNull, kPrmNull,    kPrmNull,  kPrmNull, kPrmNull,     kPrmNull, kPrmNull,
};

template <Pass P>
bool ConvertRowValue(Walk<P>& w, u8 cls, u64 off, u64 len) {
    return ConvertPrmValue(w, kCodeOfClass[cls & 0xF], off, len);
}

// ---------------------------------------------------------------------------
// Description block.

// The five leading words of a column or parameter description of size bytes.
template <Pass P>
bool SwapDescWords(Walk<P>& w, u64 off, u32 size) {
    if (!w.Has(off, size)) return false;
    for (u32 k = 0; k < 10; k += 2) {
        if (!w.Swap16(off + k)) return false;
    }
    return true;
}

// Column descriptions of stride bytes.  In the 28-byte form count3 and count4
// are optional: converted when bytes remain after the parameters.
template <Pass P>
bool WalkDes(Walk<P>& w, u32 stride, DesBlock* out) {
    u16 columns = 0, params = 0;
    if (!w.Count16(0, &columns) || !w.Count16(2, &params)) return false;
    u64 off = 4;
    for (u32 i = 0; i < columns; ++i, off += stride) {
        if (!SwapDescWords(w, off, stride)) return false;
    }
    const u64 paramOff = off;
    for (u32 i = 0; i < params; ++i, off += kParamDescSize) {
        if (!SwapDescWords(w, off, kParamDescSize)) return false;
    }
    u16 count3 = 0, count4 = 0;
    const bool tail = stride == kColumnDescSize || off < w.size();
    if (tail && (!w.Count16(off, &count3) || !w.Count16(off + 2, &count4) ||
                 !w.Has(off + 4, u64{kDesEntry3Size} * count3))) {
        return false;
    }
    if (out) {
        const u8* d = w.data();
        out->columns = columns;
        out->params = params;
        out->count3 = count3;
        out->count4 = count4;
        out->stride = stride;
        out->columnDescs = d + 4;
        out->paramDescs = d + paramOff;
        const u64 array4 = off + 4 + u64{kDesEntry3Size} * count3;
        out->array3 = tail ? d + off + 4 : nullptr;
        out->array4 = tail ? d + array4 : nullptr;
        out->array4Len = tail ? static_cast<u32>(w.size() - array4) : 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Row blocks.

template <Pass P>
bool ReadOffsetTable(Walk<P>& w, u64 off, u8 columns, u16* words) {
    for (u32 i = 0; i < columns; ++i) {
        if (!w.Count16(off + 2 * i, &words[i])) return false;
    }
    return true;
}

// The rows rows of a block of kind kind (4 to 7) from off.
template <Pass P>
bool WalkRows(Walk<P>& w, u64 off, u8 kind, u8 columns, u16 rows) {
    u16 words[255];
    const u32 table = 2u * columns;
    const bool shared = !PfhRowTables(kind);
    if (shared && rows != 0) {
        if (!ReadOffsetTable(w, off, columns, words)) return false;
        off += table;
    }
    for (u32 r = 0; r < rows; ++r) {
        if (!shared && !ReadOffsetTable(w, off, columns, words)) return false;
        const u64 base = shared ? off - table : off;  // where the row's end offsets count from
        u32 prev = table;
        for (u32 i = 0; i < columns; ++i) {
            const u32 end = OffsetEnd(words[i]);
            if (end < prev || !w.Has(base + prev, end - prev) ||
                !ConvertRowValue(w, OffsetClass(words[i]), base + prev, end - prev)) {
                return false;
            }
            prev = end;
        }
        off = base + ((prev + 1) & ~1u);
    }
    return true;
}

// A whole block (dataPart false) or a data part with its head copy.
template <Pass P>
bool WalkPfh(Walk<P>& w, bool dataPart) {
    u8 kind = 0, columns = 0;
    u16 rows = 0;
    if (!w.Peek8(0, &kind) || !w.Peek8(1, &columns) || !w.Count16(2, &rows)) return false;
    u64 off = kPfhHeadSize;
    if (dataPart) {
        if (!PfhHasRows(kind)) return false;
    } else if (PfhHasOids(kind)) {
        off += u64{kOidSize} * rows;
        if (off > w.size()) return false;
    }
    return !PfhHasRows(kind) || WalkRows(w, off, kind, columns, rows);
}

// ---------------------------------------------------------------------------
// Parameter sets.

constexpr u64 kIndexFromEntry0 = ~u64{0};  // a PRMBUF without a table entry's index size

// The PRMBUF of size bytes at base.  indexLen is the index size its table
// entry gives, which entry 0 must match, or kIndexFromEntry0.
template <Pass P>
bool WalkPrmBuf(Walk<P>& w, u64 base, u64 size, u64 indexLen, u32* count) {
    u32 first = 0;
    if (size < kPrmEntrySize || !w.Swap16(base) || !w.Count32(base + 4, &first)) return false;
    if (first < kPrmEntrySize || first % kPrmEntrySize != 0 || first > size ||
        (indexLen != kIndexFromEntry0 && first != indexLen)) {
        return false;
    }
    const u32 n = first / kPrmEntrySize - 1;
    u32 prev = first;
    for (u32 k = 1; k <= n; ++k) {
        const u64 e = base + u64{kPrmEntrySize} * k;
        u16 code = 0;
        u32 end = 0;
        const bool read = P == Pass::kIncoming ? w.Count16(e, &code) : w.Peek16(e, &code);
        if (!read || !w.Count32(e + 4, &end) || end < prev || end > size ||
            !ConvertPrmValue(w, code, base + prev, end - prev)) {
            return false;
        }
        if constexpr (P != Pass::kCheck) {
            if (code == kPrmComposite) w.Put16(e, kPrmBinary);
        }
        if constexpr (P == Pass::kOutgoing) w.Swap16(e);
        prev = end;
    }
    if (count) *count = n;
    return true;
}

// The PRMBUFTBL entry at off; *next receives the offset of the entry after it.
template <Pass P>
bool StepPrmTableEntry(Walk<P>& w, u64 off, PrmBufTableEntry* e, u64* next) {
    u32 indexLen = 0, dataLen = 0, ignoredLen = 0;
    if (!w.Has(off, kPrmTableEntryHead) || !w.Count32(off, &indexLen) ||
        !w.Count32(off + 4, &dataLen) || !w.Count32(off + 8, &ignoredLen)) {
        return false;
    }
    const u64 prm = off + kPrmTableEntryHead;
    const u64 prmLen = u64{indexLen} + dataLen;
    if (!w.Has(prm, prmLen + ignoredLen) || !WalkPrmBuf(w, prm, prmLen, indexLen, nullptr)) {
        return false;
    }
    if (e) {
        e->prmbuf = w.data() + prm;
        e->indexLen = indexLen;
        e->dataLen = dataLen;
        e->ignored = w.data() + prm + prmLen;
        e->ignoredLen = ignoredLen;
    }
    *next = (prm + prmLen + ignoredLen + 3) & ~u64{3};
    return true;
}

template <Pass P>
bool WalkPrmTable(Walk<P>& w, u32* count) {
    u32 n = 0;
    if (!w.Has(0, kPrmTableHead) || !w.Count32(0, &n)) return false;
    u64 off = kPrmTableHead;
    for (u32 i = 0; i < n; ++i) {
        if (!StepPrmTableEntry(w, off, nullptr, &off)) return false;
    }
    if (count) *count = n;
    return true;
}

// The output-parameter block.
template <Pass P>
bool WalkOutPrm(Walk<P>& w, u32* count) {
    constexpr u64 base = 4;  // the index; offsets count from here
    u32 flag = 0, first = 0;
    u16 n = 0;
    if (!w.Peek32(0, &flag) || !w.Count16(base, &n) || !w.Count32(base + 4, &first)) return false;
    const u64 size = w.size() - base;
    if (first < u64{kPrmEntrySize} * (n + 1u) || first > size) return false;
    u32 prev = first;
    for (u32 k = 1; k <= n; ++k) {
        const u64 e = base + u64{kPrmEntrySize} * k;
        u16 word = 0;
        u32 end = 0;
        if (!w.Count16(e, &word) || !w.Count32(e + 4, &end) || end < prev || end > size) {
            return false;
        }
        const u8 storage = word & 0xFF;
        const u64 off = base + prev;
        const bool ok =
            storage == kPrmBinary
                ? flag != kOutPrmComposites || WalkComposite(w, off, end - prev, Composite::kOutput)
                : ConvertPrmValue(w, storage, off, end - prev);
        if (!ok) return false;
        prev = end;
    }
    if (count) *count = n;
    return true;
}

// Value k (1-based, at most n) of an index of 8-byte entries at base whose
// offsets count from base, values ending at most limit bytes after base and
// starting at first or later.  Stores the entry's u16 and the value's span.
bool IndexValueAt(WireReader& r, u32 base, u32 limit, u32 n, u32 first, u32 k, u16* word,
                  u32* begin, u32* end) {
    if (k == 0 || k > n) return false;
    const u32 e = base + kPrmEntrySize * k;
    if (!r.U32At(e - kPrmEntrySize + 4, begin) || !r.U16At(e, word) || !r.U32At(e + 4, end)) {
        return false;
    }
    return first <= *begin && *begin <= *end && *end <= limit;
}

// Runs walk, a callable taking a Walk<P>&, over the len bytes at rec.
template <Pass P, class F>
DrvCode Apply(typename Walk<P>::VoidPtr rec, u32 len, F walk) {
    Walk<P> w(rec, len);
    return Verdict(walk(w));
}

// The walks the converters and checks share.
constexpr auto kDes = [](auto& w) { return WalkDes(w, kColumnDescSize, nullptr); };
constexpr auto kDes28 = [](auto& w) { return WalkDes(w, kShortColumnDescSize, nullptr); };
constexpr auto kPfh = [](auto& w) { return WalkPfh(w, false); };
constexpr auto kPfhData = [](auto& w) { return WalkPfh(w, true); };
constexpr auto kPrmTable = [](auto& w) { return WalkPrmTable(w, nullptr); };
constexpr auto kPrmBuf = [](auto& w) {
    return WalkPrmBuf(w, 0, w.size(), kIndexFromEntry0, nullptr);
};
constexpr auto kOutPrm = [](auto& w) { return WalkOutPrm(w, nullptr); };

}  // namespace

// ---------------------------------------------------------------------------
// Fixed records.

DrvCode utCvtRSQL(void* rec, u32 len) {
    return SwapOne(rec, len, sizeof(RSQL), kRsqlFields);
}
DrvCode utCvtRMSG1(void* rec, u32 len) {
    return SwapOne(rec, len, sizeof(RMSG1), kRmsg1Fields);
}
DrvCode utCvtRMSGERR(void* rec, u32 len) {
    return SwapOne(rec, len, sizeof(RMSGERR), kRmsgErrFields);
}
DrvCode utCvtERRQ(void* rec, u32 len) {
    return SwapEach(rec, len, 0, sizeof(ErrqRecord), kErrqFields);
}
DrvCode utCvtINFO(void* rec, u32 len) {
    return SwapOne(rec, len, sizeof(INFO), kInfoFields);
}
DrvCode utCvtXID(void* rec, u32 len) {
    return SwapOne(rec, len, sizeof(XID), kXidFields);
}
DrvCode utCvtROPTI(void* rec, u32 len) {
    return SwapOne(rec, len, sizeof(ROPTI), kRoptiFields);
}
DrvCode utCvtParamPos(void* rec, u32 len) {
    return len == 0 ? 0 : SwapEach(rec, len, kParamPosHead, 4, kU32);
}
DrvCode utCvt2Array(void* rec, u32 len) {
    return SwapEach(rec, len, 0, 2, kU16);
}
DrvCode utCvtOID(void*, u32) {
    return 0;
}
DrvCode utCvtPFH_OID(void*, u32) {
    return 0;
}
DrvCode utCvtPFH_HDR(void* rec, u32 len) {
    constexpr Field kRowCount[] = {{2, 2}};
    return SwapOne(rec, len, kPfhHeadSize, kRowCount);
}

DrvCode CheckXID(const XID& x) {
    return Verdict(u64{x.gtridLength} + x.bqualLength <= sizeof(x.data));
}

// ---------------------------------------------------------------------------
// Description block.

DrvCode utCvtDES(void* rec, u32 len) {
    return Apply<Pass::kIncoming>(rec, len, kDes);
}
DrvCode utCvtDES_Out(void* rec, u32 len) {
    return Apply<Pass::kOutgoing>(rec, len, kDes);
}
DrvCode utCvtDES28(void* rec, u32 len) {
    return Apply<Pass::kIncoming>(rec, len, kDes28);
}
DrvCode utCvtDES28_Out(void* rec, u32 len) {
    return Apply<Pass::kOutgoing>(rec, len, kDes28);
}

DrvCode DecodeDesBlock(const void* block, u32 len, u32 stride, DesBlock* out) {
    if (stride != kColumnDescSize && stride != kShortColumnDescSize) return kNetInvRb;
    return Apply<Pass::kCheck>(block, len, [=](auto& w) { return WalkDes(w, stride, out); });
}

ServerColumnDesc ColumnDescAt(const DesBlock& d, u32 i) {
    ServerColumnDesc c{};
    if (i < d.columns) std::memcpy(&c, d.columnDescs + u64{d.stride} * i, d.stride);
    return c;
}

ServerParamDesc ParamDescAt(const DesBlock& d, u32 i) {
    ServerParamDesc p{};
    if (i < d.params) std::memcpy(&p, d.paramDescs + u64{kParamDescSize} * i, kParamDescSize);
    return p;
}

// ---------------------------------------------------------------------------
// Row blocks.

DrvCode utCvtPFH(void* rec, u32 len) {
    return Apply<Pass::kIncoming>(rec, len, kPfh);
}
DrvCode utCvtPFH_Out(void* rec, u32 len) {
    return Apply<Pass::kOutgoing>(rec, len, kPfh);
}
DrvCode utCvtPFH_DATA(void* rec, u32 len) {
    return Apply<Pass::kIncoming>(rec, len, kPfhData);
}
DrvCode utCvtPFH_DATA_Out(void* rec, u32 len) {
    return Apply<Pass::kOutgoing>(rec, len, kPfhData);
}

DrvCode DecodePfhHead(const void* p, u32 len, PfhHead* out) {
    WireReader r(p, len);
    PfhHead h{};
    if (!r.GetU8(&h.kind) || !r.GetU8(&h.columns) || !r.GetU16(&h.rows)) return kNetInvRb;
    *out = h;
    return 0;
}

DrvCode CheckPfh(const void* block, u32 len) {
    return Apply<Pass::kCheck>(block, len, kPfh);
}
DrvCode CheckPfhData(const void* data, u32 len) {
    return Apply<Pass::kCheck>(data, len, kPfhData);
}

// ---------------------------------------------------------------------------
// Parameter sets.

DrvCode utCvtPRMBUFTBL(void* rec, u32 len) {
    return Apply<Pass::kOutgoing>(rec, len, kPrmTable);
}
DrvCode utCvtPRMBUFTBL_In(void* rec, u32 len) {
    return Apply<Pass::kIncoming>(rec, len, kPrmTable);
}
DrvCode utCvtPRMBUF(void* rec, u32 len) {
    return Apply<Pass::kOutgoing>(rec, len, kPrmBuf);
}
DrvCode utCvtPRMBUF_In(void* rec, u32 len) {
    return Apply<Pass::kIncoming>(rec, len, kPrmBuf);
}

DrvCode CheckPRMBUF(const void* p, u32 len, u32* n) {
    return Apply<Pass::kCheck>(
        p, len, [n](auto& w) { return WalkPrmBuf(w, 0, w.size(), kIndexFromEntry0, n); });
}

DrvCode PrmBufValueAt(const void* p, u32 len, u32 k, PrmBufValue* out) {
    WireReader r(p, len);
    u32 first = 0, begin = 0, end = 0;
    u16 code = 0;
    if (!r.U32At(4, &first) || first < kPrmEntrySize || first % kPrmEntrySize != 0 || first > len ||
        !IndexValueAt(r, 0, len, first / kPrmEntrySize - 1, first, k, &code, &begin, &end)) {
        return kNetInvRb;
    }
    *out = {code, r.data() + begin, end - begin};
    return 0;
}

DrvCode OpenPRMBUFTBL(const void* table, u32 len, PrmBufTableCursor* cur) {
    Walk<Pass::kCheck> w(table, len);
    u32 count = 0;
    if (!WalkPrmTable(w, &count)) return kNetInvRb;
    *cur = {static_cast<const u8*>(table), len, count, 0, kPrmTableHead};
    return 0;
}

bool NextPrmBufTableEntry(PrmBufTableCursor* cur, PrmBufTableEntry* out) {
    if (cur->index >= cur->count) return false;
    Walk<Pass::kCheck> w(cur->table, cur->len);
    u64 next = 0;
    if (!StepPrmTableEntry(w, cur->next, out, &next)) return false;
    cur->index++;
    cur->next = next;
    return true;
}

// ---------------------------------------------------------------------------
// Output-parameter block.

DrvCode utCvtOutPRMBUF(void* rec, u32 len) {
    return Apply<Pass::kIncoming>(rec, len, kOutPrm);
}
DrvCode utCvtOutPRMBUF_Out(void* rec, u32 len) {
    return Apply<Pass::kOutgoing>(rec, len, kOutPrm);
}

DrvCode CheckOutPRMBUF(const void* p, u32 len, u32* n) {
    return Apply<Pass::kCheck>(p, len, [n](auto& w) { return WalkOutPrm(w, n); });
}

DrvCode OutParamAt(const void* p, u32 len, u32 k, OutParamValue* out) {
    constexpr u32 base = 4;
    WireReader r(p, len);
    u16 n = 0, word = 0;
    u32 first = 0, begin = 0, end = 0;
    if (!r.U16At(base, &n) || !r.U32At(base + 4, &first) || first < kPrmEntrySize * (n + 1u) ||
        !IndexValueAt(r, base, len - base, n, first, k, &word, &begin, &end)) {
        return kNetInvRb;
    }
    *out = {static_cast<u8>(word & 0xFF), static_cast<u8>(word >> 8), r.data() + base + begin,
            end - begin};
    return 0;
}

}  // namespace qv
