// apiparamset.cpp - apiparambuf: one parameter set built in two passes over
// its values, and the data-at-execution list lookups (see apiparam.h).
#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "apiconv.h"
#include "apierr.h"
#include "apiexec.h"
#include "apiparam.h"
#include "apiparamcvt.h"
#include "apipfc.h"
#include "apiresult.h"
#include "netio.h"
#include "netrec.h"
#include "utheap.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apipmbuf";

constexpr u16 kModeParams = 0;    // the parameters of an execution
constexpr u16 kOpUpdate = 2;      // positioned UPDATE
constexpr u32 kLongDescLen = 24;  // bytes of a long-data descriptor
constexpr i16 kDaeFileSent = -2;  // list entry code of a client file sent (also 0xFFFE)
constexpr i16 kSqlTimestampPrec = 17;
constexpr i16 kSqlTimestampScale = 10;

// What the first pass decided for one value.
enum class Kind : u8 { kValue, kNull, kDefault, kIgnored, kDae, kBadLength, kOutputOnly };

struct Slot {
    Kind kind;
    i64 word;       // the length word (kBadLength: its detail)
    DaeEntry* dae;  // kDae: the list entry
    u32 size;       // bytes in the data area
    PrmValue v;     // what the conversion reads
};

// The element size as a count the builder can add: a negative or huge one
// (a long or file column size) counts as the largest message.
u32 elementOf(i64 length) {
    return static_cast<u32>(std::clamp<i64>(length, 0, kNetMaxMessage));
}

// The C types whose values have a length of their own (the others take
// their element size and are never scanned for a terminator).
bool sizedByLength(i16 cType) {
    return cType == kCChar || cType == kCBinary || cType == kCFile;
}

// The same for a positioned row's column (mode 1), by the column's SQL type.
void modeOnePrecision(const BindRec& b, const IrdRec& ird, PrmValue* v) {
    const i16 t = ird.c.conciseType;
    v->precision = b.c.precision;
    v->scale = b.c.scale;
    if (t < SQL_NUMERIC || t > SQL_DOUBLE) v->precision = static_cast<i16>(ird.c.length);
    if (t >= SQL_DATE && t <= SQL_TIMESTAMP) v->scale = ird.c.precision;
}

// The first pass for one value: its kind and size.  word is the length word
// as read; daeListed tells that the statement's list serves it next.
void classify(Slot* s, u16 op, bool outputOnly, i64 bufLen, DaeEntry* listed) {
    PrmValue& v = s->v;
    if (outputOnly) {
        s->kind = Kind::kOutputOnly;
        v.len = bufLen > 0 ? std::min<i64>(v.elemSize, bufLen) : v.elemSize;
        s->size = prmSlotSize(v);
        return;
    }
    const i64 word = s->word;
    s->size = 0;
    if (listed != nullptr) {
        s->kind = Kind::kDae;
        s->dae = listed;
        s->size = listed->length;
    } else if (word == kLenNullData) {
        s->kind = Kind::kNull;
    } else if (word == kLenDefaultParam) {
        s->kind = Kind::kDefault;
    } else if (word == kLenColumnIgnore && op != 0) {
        s->kind = op == kOpUpdate ? Kind::kIgnored : Kind::kDefault;
    } else if (v.value == nullptr || (word < 0 && word != kLenNts)) {
        s->kind = Kind::kBadLength;
    } else {
        s->kind = Kind::kValue;
        v.len = !sizedByLength(v.cType) ? v.elemSize
                : word == kLenNts ? static_cast<i64>(std::strlen(static_cast<const char*>(v.value)))
                                  : word;
        s->size = prmSlotSize(v);
    }
}

// Writes one index entry.
void putEntry(u8* index, u32 k, u16 code, u32 end) {
    u8* e = index + static_cast<size_t>(k) * kPrmEntrySize;
    std::memcpy(e, &code, sizeof code);
    std::memset(e + 2, 0, 2);
    std::memcpy(e + 4, &end, sizeof end);
}

// A data-at-execution value: the collected bytes as they are, a long value
// by its descriptor.
u16 putCollected(DaeEntry* d, u8* slot) {
    if (d->srvType == kSdtLongVarchar || d->srvType == kSdtLongVarbinary ||
        d->srvType == kDaeFileSent) {
        d->srvType = kDaeFileSent;  // 0xFFFE: a long-data descriptor
    }
    if (d->value != nullptr && d->length > 0) std::memcpy(slot, d->value, d->length);
    if (d->srvType == kDaeFileSent && d->length >= kLongDescLen && d->pieceState == 0) {
        u32 total = 0;
        std::memcpy(&total, slot + 8, sizeof total);
        if (total == 0) std::memset(slot, 0, kLongDescLen);
    }
    return static_cast<u16>(d->srvType);
}

// Reads the records of one set into slots; *used counts the list entries
// taken.  Mode 0 reads the APD and ipd; mode 1 the column records and the
// IRD.
DrvCode readRecords(Cmd* cmd, u16 mode, i16 count, BindRec* records, Desc* ipd, u16 op,
                    Slot* slots) {
    i32 used = 0;
    for (i16 i = 0; i < count; i++) {
        Slot& s = slots[i];
        s = Slot{};
        const u16 n = static_cast<u16>(i + 1);
        const BindRec* b = nullptr;
        DaeEntry* listed = nullptr;
        if (mode == kModeParams) {
            b = bindRecAt(cmd->apd, n);
            const IpdRec* ip = ipdRecAt(ipd, n);
            if (b == nullptr || b->bound == 0 || ip == nullptr) {
                return API_ERR(cmd, kTooFewParamNum, n);
            }
            s.v.srvType = ip->srvType;
            s.v.described = ipd->srvParams != nullptr && i < ipd->srvParamCount
                                ? ipd->srvParams[i].srvType
                                : ip->srvType;
            prmPrecision(*ip, &s.v);
            if (b->indicator != nullptr && *b->indicator == kLenNullData) {
                s.word = kLenNullData;
            } else if (b->lengthPtr == nullptr) {
                s.word = kLenNts;
            } else if (b->bound != kBoundOutputOnly && isParmNeedData(cmd, n, used)) {
                listed = &cmd->daeEntries[used++];
            } else {
                s.word = *b->lengthPtr;
            }
        } else {
            b = &records[i];
            const Desc* ird = cmd->ird;
            if (ird->irdRecs == nullptr || i >= ird->count) return API_ERR(cmd, kApiInternal, n);
            const IrdRec& col = ird->irdRecs[i];
            s.v.srvType = b->srvType;
            s.v.described = col.srvType;
            modeOnePrecision(*b, col, &s.v);
            if (b->indicator == nullptr) {
                s.word = kLenNts;
            } else if (isColNeedData(cmd, n, used)) {
                listed = &cmd->pfc->daeEntries[used++];
            } else {
                s.word = *b->indicator;
            }
        }
        s.v.cType = b->c.conciseType;
        s.v.elemSize =
            mode == kModeParams ? elementOf(b->c.length) : cmd->ird->irdRecs[i].srvLength;
        s.v.value = b->value;
        classify(&s, op, mode == kModeParams && b->bound == kBoundOutputOnly, b->c.octetLength,
                 listed);
    }
    return kOk;
}

}  // namespace

void prmPrecision(const IpdRec& ip, PrmValue* v) {
    const i16 t = ip.c.conciseType;
    if (t >= SQL_NUMERIC && t <= SQL_DOUBLE) {
        v->precision = ip.c.precision;
        v->scale = ip.c.scale;
    } else if (t == SQL_DATE || t == SQL_TIME) {
        v->precision = static_cast<i16>(ip.c.length);
        v->scale = ip.c.precision;
    } else if (t == SQL_TIMESTAMP) {  // the decimal timestamp's
        v->precision = kSqlTimestampPrec;
        v->scale = kSqlTimestampScale;
    } else {
        v->precision = static_cast<i16>(ip.c.length);
        v->scale = ip.c.scale;
    }
}

int isParmNeedData(const Cmd* cmd, u16 number, i32 index) {
    return cmd->daeEntries != nullptr && index >= 0 && index < cmd->daeHdr[0] &&
                   cmd->daeEntries[index].param == number
               ? 1
               : 0;
}

int isColNeedData(const Cmd* cmd, u16 column, i32 index) {
    const PrefetchCtl* pfc = cmd->pfc;
    return pfc != nullptr && pfc->daeEntries != nullptr && index >= 0 && index < pfc->daeHdr[0] &&
                   pfc->daeEntries[index].param == column
               ? 1
               : 0;
}

DrvCode apiparambuf(Cmd* cmd, u16 mode, i16 count, BindRec* records, Desc* ipd, PrmRowTable* row,
                    u32* tableLen) {
    if (count < 0 || count > kMaxParams) return API_ERR(cmd, kApiInternal, count);
    const u16 op = mode == kModeParams ? 0 : row->op;
    Slot slots[kMaxParams];
    DrvCode rc = readRecords(cmd, mode, count, records, ipd, op, slots);
    if (rc != kOk) return rc;

    u32 values = 0;
    u32 ignored = 0;
    u64 data = 0;
    for (i16 i = 0; i < count; i++) {
        if (slots[i].kind == Kind::kIgnored) {
            ignored++;
        } else {
            values++;
        }
        data += slots[i].size;
    }
    const u32 indexSize = (values + 1) * kPrmEntrySize;
    const u64 entryLen = u64{kPrmTableEntryHead} + indexSize + data + ignored;
    Heap* heap = cmd->dcb->heap;
    u8* entry = nullptr;
    if (mode == kModeParams) {
        const u64 total = kPrmTableHead + entryLen;
        if (total > kNetMaxMessage)
            return API_ERR(cmd, kOverMaxParmBufSize, static_cast<u32>(data));
        void* p = nullptr;
        rc = utAllocMem(heap, kHeapCommand, static_cast<u32>(total), &p, &cmd->execMem);
        if (rc != kOk) return API_ERR(cmd, rc, static_cast<u32>(total));
        auto* table = static_cast<PrmBufTbl*>(p);
        table->count = 1;
        table->firstAddr = 0;
        entry = static_cast<u8*>(p) + kPrmTableHead;
        cmd->prmSets = table;
        *tableLen = static_cast<u32>(total);
    } else {
        if (row->size == kRowTableCap) {
            void* p = nullptr;
            row->mark = nullptr;
            rc = utAllocMem(heap, kHeapCommand, kRowTableCap, &p, &row->mark);
            if (rc != kOk) return API_ERR(cmd, rc, kRowTableCap);
            row->table = static_cast<PrmBufTbl*>(p);
            row->table->count = 0;
            row->table->firstAddr = 0;
            row->length = kPrmTableHead;
        }
        const u64 end = row->length + entryLen;
        if (end > static_cast<u64>(kRowTableCap)) {
            return API_ERR(cmd, kOverMaxParmBufSize, static_cast<u32>(end));
        }
        entry = reinterpret_cast<u8*>(row->table) + row->length;
        row->table->count++;
        row->length = static_cast<u32>((end + 3) & ~u64{3});
        *tableLen = row->length;
    }
    const u32 dataSize = static_cast<u32>(data);
    const u32 head[6] = {indexSize, dataSize, ignored, 0, 0, 0};
    std::memcpy(entry, head, sizeof head);
    u8* index = entry + kPrmTableEntryHead;
    u8* ignoredList = index + indexSize + dataSize;
    putEntry(index, 0, 0, indexSize);

    // Second pass: the index and the values, in record order.
    DrvCode warning = kOk;
    u32 k = 1;
    u32 end = indexSize;
    u32 ignoredAt = 0;
    for (i16 i = 0; i < count; i++) {
        Slot& s = slots[i];
        u8* slot = index + end;
        u16 code = 0;
        switch (s.kind) {
            case Kind::kNull:
                code = kPrmNull;
                break;
            case Kind::kDefault:
                code = kPrmDefault;
                break;
            case Kind::kIgnored:
                ignoredList[ignoredAt++] = static_cast<u8>(i);
                continue;
            case Kind::kDae:
                code = putCollected(s.dae, slot);
                break;
            case Kind::kBadLength:
                return API_ERR(cmd, kInvBufferLen, static_cast<u32>(s.word), i + 1u);
            case Kind::kOutputOnly:
                code = static_cast<u16>(s.v.srvType);
                break;
            case Kind::kValue:
                rc = cvtPrmValue(cmd, s.v, slot, &code);
                if (isError(rc)) return rc;
                warning = std::max(warning, rc);
                break;
        }
        end += s.size;
        putEntry(index, k++, code, end);
    }
    return warning;
}

}  // namespace qv
