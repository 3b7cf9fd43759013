// apidescfield.cpp - descriptor fields (see apidescfield.h): the access table
// gbDescField, the field getter and setter with their header and record
// readers and writers, record chunks, the type setters and the consistency
// check.
#include "apidescfield.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "apialloc.h"
#include "apierr.h"
#include "apiresult.h"
#include "apistate.h"
#include "attrtbl.h"
#include "utheap.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apidescfield";

constexpr i32 kNts = -3;                       // SQL_NTS
constexpr intptr_t kMaxBindType = 0xFFFFFFFF;  // SQL_DESC_BIND_TYPE is 32 bits wide

// Fields that share a row of gbDescField with a written field but have no
// writer of their own.
constexpr i16 kDescArraySizeAlias = 19;  // shares row 20 (ARRAY_SIZE)
constexpr i16 kDescMaximumScale = 30;    // shares row 30 (CONCISE_TYPE)

// Access bits of gbDescField.
constexpr u8 R = 1, W = 2, RW = 3, N = 0;

// gbDescField: one row per field (utFieldMap), one column per descriptor
// kind (APD, ARD, IPD, IRD, explicit not yet taken).
constexpr u8 gbDescField[40][5] = {
    {R, R, R, R, R},       // 0  1099 ALLOC_TYPE
    {RW, RW, RW, R, RW},   // 1  1001 COUNT
    {RW, RW, RW, R, RW},   // 2  1002 TYPE
    {RW, RW, RW, R, RW},   // 3  1003 LENGTH
    {RW, RW, N, N, RW},    // 4  1004 OCTET_LENGTH_PTR
    {RW, RW, RW, R, RW},   // 5  1005 PRECISION
    {RW, RW, RW, R, RW},   // 6  1006 SCALE
    {RW, RW, RW, R, RW},   // 7  1007 DATETIME_INTERVAL_CODE
    {N, N, R, R, N},       // 8  1008 NULLABLE
    {RW, RW, N, N, RW},    // 9  1009 INDICATOR_PTR
    {RW, RW, W, N, RW},    // 10 1010 DATA_PTR
    {N, N, RW, R, N},      // 11 1011 NAME
    {N, N, RW, R, N},      // 12 1012 UNNAMED
    {RW, RW, RW, R, RW},   // 13 1013 OCTET_LENGTH
    {N, N, N, R, N},       // 14 13 SEARCHABLE
    {N, N, R, R, N},       // 15 14 TYPE_NAME
    {N, N, N, R, N},       // 16 15 TABLE_NAME
    {N, N, N, R, N},       // 17 16 SCHEMA_NAME
    {N, N, N, R, N},       // 18 17 CATALOG_NAME
    {N, N, N, R, N},       // 19 18 LABEL
    {RW, RW, N, N, RW},    // 20 19, 20 ARRAY_SIZE
    {RW, RW, RW, RW, RW},  // 21 21 ARRAY_STATUS_PTR
    {N, N, N, R, N},       // 22 22 BASE_COLUMN_NAME
    {N, N, N, R, N},       // 23 23 BASE_TABLE_NAME
    {RW, RW, N, N, RW},    // 24 24 BIND_OFFSET_PTR
    {RW, RW, N, N, RW},    // 25 25 BIND_TYPE
    {RW, RW, RW, R, RW},   // 26 26 DATETIME_INTERVAL_PRECISION
    {N, N, N, R, N},       // 27 27 LITERAL_PREFIX
    {N, N, N, R, N},       // 28 28 LITERAL_SUFFIX
    {N, N, R, R, N},       // 29 29 LOCAL_TYPE_NAME
    {RW, RW, RW, R, RW},   // 30 2 CONCISE_TYPE, 30 MAXIMUM_SCALE
    {N, N, N, R, N},       // 31 6 DISPLAY_SIZE, 31 MINIMUM_SCALE
    {RW, RW, RW, R, RW},   // 32 32 NUM_PREC_RADIX
    {N, N, RW, N, N},      // 33 33 PARAMETER_TYPE
    {N, N, RW, RW, N},     // 34 34 ROWS_PROCESSED_PTR
    {N, N, R, R, N},       // 35 8 UNSIGNED, 35 ROWVER
    {N, N, R, R, N},       // 36 9 FIXED_PREC_SCALE, 36
    {N, N, N, R, N},       // 37 10 UPDATABLE, 37
    {N, N, N, R, N},       // 38 11 AUTO_UNIQUE_VALUE, 38
    {N, N, R, R, N},       // 39 12 CASE_SENSITIVE, 39
};

// Header fields: read and written without a record number.
bool isHeader(i16 field) {
    switch (field) {
        case kDescArraySize:
        case kDescArrayStatusPtr:
        case kDescBindOffsetPtr:
        case kDescBindType:
        case kDescRowsProcessedPtr:
        case kDescCount:
        case kDescAllocType:
            return true;
        default:
            return false;
    }
}

// Fresh records: what a record made by enlargeRectbl holds, and what a
// record within the COUNT whose chunk was never made reads as.
template <class Rec>
constexpr Rec freshRec() {
    Rec r{};
    r.c.conciseType = r.c.type = kTypeDefault;
    return r;
}
constexpr BindRec kFreshBind = freshRec<BindRec>();
constexpr IrdRec kFreshIrd = freshRec<IrdRec>();
constexpr IpdRec kFreshIpd = [] {
    IpdRec r = freshRec<IpdRec>();
    r.paramType = 1;  // input
    return r;
}();

// ---------------------------------------------------------------------------
// Reading.

// The answer of a reader: a number (a pointer as its address), written in
// the width the attribute table gives the field, or a terminated text.
struct FieldValue {
    bool isText = false;  // text in text[0..textLen)
    i64 num = 0;          // the number
    char text[100] = {};  // the text, terminated
    size_t textLen = 0;   // its length
};

void setNum(FieldValue* v, i64 num) {
    v->num = num;
}
void setPtr(FieldValue* v, const void* p) {
    v->num = static_cast<i64>(reinterpret_cast<intptr_t>(p));
}
// A text of at most n bytes from a fixed field, without trailing blanks.
void setField(FieldValue* v, const char* f, size_t n) {
    n = std::min(n, sizeof v->text - 1);
    v->isText = true;
    v->textLen = utTrnSpLen(f, n);
    std::memcpy(v->text, f, v->textLen);
    v->text[v->textLen] = '\0';
}
void setText(FieldValue* v, const char* s) {
    setField(v, s, strnlen(s, sizeof v->text - 1));
}

// The width row of a field: header fields and record fields apart.
const AttrInfo* fieldInfo(i16 field) {
    return attrInfo(isHeader(field) ? AttrScope::desc : AttrScope::descRec, field);
}

// ODBC 3 codes of the date-time concise types.
i16 reportedType(i16 t) {
    return t >= 9 && t <= 11 ? static_cast<i16>(t + 82) : t;
}

// The gbTPDATA row of an SQL type, or -1.
int tpdataRowOf(i16 sqlType) {
    const TypemapRow* row = typemapRow(sqlType);
    return row != nullptr && row->tpdataRow >= 0 && row->tpdataRow < kTpDataRows ? row->tpdataRow
                                                                                 : -1;
}

DrvCode getHeader(const Desc* d, i16 field, FieldValue* v) {
    switch (field) {
        case kDescAllocType:
            setNum(v, d->allocType);
            break;
        case kDescCount:
            setNum(v, d->count);
            break;
        case kDescArraySize:
            setNum(v, static_cast<i64>(d->arraySize));
            break;
        case kDescArrayStatusPtr:
            setPtr(v, d->arrayStatus);
            break;
        case kDescBindOffsetPtr:
            setPtr(v, d->bindOffset);
            break;
        case kDescBindType:
            setNum(v, static_cast<i64>(d->bindType));
            break;
        default:  // kDescRowsProcessedPtr
            setPtr(v, d->rowsProcessed);
            break;
    }
    return kOk;
}

// Fields of the common part, shared by every record kind; kOptionOutOfRange for others.
DrvCode commonField(const RecCommon& c, i16 field, FieldValue* v) {
    switch (field) {
        case kDescConciseType:
            setNum(v, reportedType(c.conciseType));
            return kOk;
        case kDescType:
            setNum(v, c.type);
            return kOk;
        case kDescLength:
            setNum(v, c.length);
            return kOk;
        case kDescPrecision:
            setNum(v, c.precision);
            return kOk;
        case kDescScale:
            setNum(v, c.scale);
            return kOk;
        case kDescIntervalCode:
            setNum(v, c.intervalCode);
            return kOk;
        case kDescOctetLength:
            setNum(v, c.octetLength);
            return kOk;
        case kDescIntervalPrecision:
            setNum(v, c.intervalPrecision);
            return kOk;
        case kDescNumPrecRadix:
            setNum(v, c.radix);
            return kOk;
        default:
            return kOptionOutOfRange;
    }
}

// Fields that follow from a record's concise type and server data type code
// (IPD and IRD records); kOptionOutOfRange for others.  5301 for a type without a row
// of the type information table.
DrvCode typeField(const RecCommon& c, i16 srvType, i16 field, FieldValue* v) {
    const i16 t = c.conciseType;
    switch (field) {
        case kDescUnsigned:
        case kDescSearchable: {
            const int row = tpdataRowOf(t);
            if (row < 0) return kApiInternal;
            i32 x = 0;
            gettpinfo(field == kDescUnsigned ? kTpUnsigned : kTpSearchable, static_cast<i16>(row),
                      &x);
            setNum(v, field == kDescUnsigned ? (x != 0 ? 1 : 0) : x);
            return kOk;
        }
        case kDescFixedPrecScale:
            setNum(v, t == 3 ? 1 : 0);
            return kOk;
        case kDescCaseSensitive:
            setNum(v, t == 1 || t == 12 || t == -6 || t == -1 ? 1 : 0);
            return kOk;
        case kDescTypeName: {
            char name[kTypeNameSize];
            gettypeName(srvType, name);
            setText(v, name);
            return kOk;
        }
        case kDescLiteralPrefix:
        case kDescLiteralSuffix: {
            const int row = tpdataRowOf(t);
            if (row < 0) return kApiInternal;
            const TpData& tp = gbTPDATA[row];
            setText(v, field == kDescLiteralPrefix ? tp.literalPrefix : tp.literalSuffix);
            return kOk;
        }
        case kDescLocalTypeName:
            setText(v, "");
            return kOk;
        default:
            return kOptionOutOfRange;
    }
}

DrvCode bindField(const BindRec& r, i16 field, FieldValue* v) {
    switch (field) {
        case kDescOctetLengthPtr:
            setPtr(v, r.savedLength);
            return kOk;
        case kDescIndicatorPtr:
            setPtr(v, r.savedIndicator);
            return kOk;
        case kDescDataPtr:
            setPtr(v, r.savedValue);
            return kOk;
        default:
            return commonField(r.c, field, v);
    }
}

DrvCode ipdField(const IpdRec& r, i16 field, FieldValue* v) {
    switch (field) {
        case kDescIntervalPrecision:
            if (r.c.type != 10) return kInvDescField;
            return commonField(r.c, field, v);
        case kDescParameterType:
            setNum(v, r.paramType);
            return kOk;
        case kDescNullable:
        case kDescUnnamed:
            setNum(v, 1);
            return kOk;
        case kDescName:
            v->isText = true;
            v->textLen = strnlen(r.name, sizeof r.name);
            std::memcpy(v->text, r.name, v->textLen);
            v->text[v->textLen] = '\0';
            return kOk;
        default: {
            const DrvCode rc = typeField(r.c, r.srvType, field, v);
            return rc != kOptionOutOfRange ? rc : commonField(r.c, field, v);
        }
    }
}

// IRD display size: the type's display size, except for character, binary
// and decimal columns, whose size follows from their own length or precision.
DrvCode displaySize(const RecCommon& c, i64* out) {
    switch (c.conciseType) {
        case 1:
        case 12:
            *out = c.length;
            return kOk;
        case -2:
            *out = 2 * c.length;
            return kOk;
        case 3:
            *out = c.precision + 2;
            return kOk;
        default: {
            const TypemapRow* row = typemapRow(c.conciseType);
            if (row == nullptr || row->displaySize == -1) return kApiInternal;
            *out = row->displaySize;
            return kOk;
        }
    }
}

DrvCode irdField(const Desc* d, const IrdRec& r, i16 field, FieldValue* v) {
    switch (field) {
        case kDescNullable:
            setNum(v, r.flags & 1);
            return kOk;
        case kDescName:
            setField(v, r.colName, sizeof r.colName);
            return kOk;
        case kDescUnnamed:
            setNum(v, 0);
            return kOk;
        case kDescDisplaySize: {
            i64 size = 0;
            const DrvCode rc = displaySize(r.c, &size);
            if (rc == kOk) setNum(v, size);
            return rc;
        }
        case kDescUpdatable:
            setNum(v, 2);
            return kOk;
        case kDescAutoUnique:
            setNum(v, (r.flags & 2) ? 1 : 0);
            return kOk;
        case kDescTableName:
        case kDescBaseTableName:
            setField(v, r.tableName, sizeof r.tableName);
            return kOk;
        case kDescSchemaName:
            setField(v, r.schemaName, sizeof r.schemaName);
            return kOk;
        case kDescLabel:
            setField(v, r.label, sizeof r.label);
            return kOk;
        case kDescBaseColumnName:
            setField(v, r.baseName, sizeof r.baseName);
            return kOk;
        case kDescCatalogName: {
            const Dcb* dcb = d->owner != nullptr ? d->owner->dcb : nullptr;
            setField(v, dcb != nullptr ? dcb->dsn : "", dcb != nullptr ? strnlen(dcb->dsn, 18) : 0);
            return kOk;
        }
        default: {
            const DrvCode rc = typeField(r.c, r.srvType, field, v);
            return rc != kOptionOutOfRange ? rc : commonField(r.c, field, v);
        }
    }
}

// Record n (1..COUNT) of an APD, ARD, IPD or explicit descriptor.
DrvCode getFieldAll(Desc* d, int n, i16 field, FieldValue* v) {
    if (d->kind == kDescIpd) {
        const IpdRec* p = ipdRecAt(d, n);
        return ipdField(p != nullptr ? *p : kFreshIpd, field, v);
    }
    const BindRec* p = bindRecAt(d, n);
    return bindField(p != nullptr ? *p : kFreshBind, field, v);
}

// Record n (1..COUNT) of an IRD.
DrvCode getFieldIRD(Desc* d, int n, i16 field, FieldValue* v) {
    return irdField(d, d->irdRecs != nullptr ? d->irdRecs[n - 1] : kFreshIrd, field, v);
}

// Reads field of record n of d into *v: the getter without its frame.
DrvCode readField(Desc* d, i16 n, i16 field, FieldValue* v) {
    if (isHeader(field)) return getHeader(d, field, v);
    if (n < 1) return kInvDescIndex;
    if (n > d->count) return kNoMoreData;
    return d->kind == kDescIrd ? getFieldIRD(d, n, field, v) : getFieldAll(d, n, field, v);
}

// Writes a text answer to out: whole with its terminator when it fits in
// bufLen - 1 bytes (length: the text's), else bufLen - 1 bytes and a
// terminator (length: bufLen; nothing at all for bufLen 0) with warning 64.
// A negative bufLen writes nothing.
DrvCode putText(const FieldValue& v, char* out, i32 bufLen, i32* size) {
    *size = static_cast<i32>(v.textLen);
    if (out == nullptr || bufLen < 0) return kOk;
    if (static_cast<i64>(v.textLen) <= i64{bufLen} - 1) {
        std::memcpy(out, v.text, v.textLen + 1);
        return kOk;
    }
    if (bufLen > 0) {
        std::memcpy(out, v.text, static_cast<size_t>(bufLen - 1));
        out[bufLen - 1] = '\0';
    }
    *size = bufLen;
    return kDataTruncated;
}

// Writes a number answer in its width (2, 4 or 8 bytes).
void putNumber(i64 num, u16 width, void* out) {
    const i16 s16 = static_cast<i16>(num);
    const i32 s32 = static_cast<i32>(num);
    std::memcpy(out,
                width == 2   ? static_cast<const void*>(&s16)
                : width == 4 ? static_cast<const void*>(&s32)
                             : static_cast<const void*>(&num),
                width);
}

// ---------------------------------------------------------------------------
// Record chunks.

// Makes chunk k of d in the descriptor's memory: IPD records with parameter
// type input, or binding records (with one-element per-row arrays for every
// kind but the APD).
DrvCode makeChunk(Desc* d, int k) {
    const bool explicitDesc = d->allocType == 2;
    Dcb* dcb = explicitDesc ? d->dcb : d->owner->dcb;
    CmdPtr** mem = explicitDesc ? &d->mem : &d->owner->stmtMem;
    Heap* heap = dcb->heap;
    void* p = nullptr;
    if (d->kind == kDescIpd) {
        DrvCode rc = utAllocMem(heap, kHeapCommand, sizeof(IpdRec) * kDescChunkRecs, &p, mem);
        if (rc != kOk) return rc;
        auto* recs = static_cast<IpdRec*>(p);
        std::fill(recs, recs + kDescChunkRecs, kFreshIpd);
        d->ipdChunks[k] = recs;
        return kOk;
    }
    DrvCode rc = utAllocMem(heap, kHeapCommand, sizeof(BindRec) * kDescChunkRecs, &p, mem);
    if (rc != kOk) return rc;
    auto* recs = static_cast<BindRec*>(p);
    for (int i = 0; i < kDescChunkRecs; i++) {
        BindRec& r = recs[i];
        r = kFreshBind;
        if (d->kind == kDescApd) continue;
        void* a = nullptr;
        void* b = nullptr;
        void* s = nullptr;
        if ((rc = utAllocMem(heap, kHeapCommand, sizeof *r.rowValues, &a, mem)) != kOk ||
            (rc = utAllocMem(heap, kHeapCommand, sizeof *r.rowConsumed, &b, mem)) != kOk ||
            (rc = utAllocMem(heap, kHeapCommand, sizeof *r.rowStates, &s, mem)) != kOk) {
            return rc;  // the chunk stays unlinked; its memory goes with the pool
        }
        r.rowCap = 1;
        r.rowValues = static_cast<uintptr_t*>(a);
        r.rowConsumed = static_cast<i64*>(b);
        r.rowStates = static_cast<u16*>(s);
    }
    d->chunks[k] = recs;
    return kOk;
}

// ---------------------------------------------------------------------------
// Writing.

// The value checks of a header field: 5308 (array size 0, a bind type
// outside 0..2^32-1), 5330 (an APD array size other than 1), 5370 (a COUNT
// outside 0..255).
DrvCode checkHeader(const Desc* d, i16 field, intptr_t value) {
    switch (field) {
        case kDescArraySize:
            if (value == 0) return kInvArgVal;
            return d->kind == kDescApd && value != 1 ? kDrvNotCapable : kOk;
        case kDescBindType:
            return value < 0 || value > kMaxBindType ? kInvArgVal : kOk;
        case kDescCount:
            return value < 0 || value > kDescMaxRecs ? kInvDescIndex : kOk;
        default:
            return kOk;
    }
}

// Stores a checked header field.  A smaller COUNT clears the records above
// it; a larger one makes the chunks it needs first (a failure is returned and
// the count stays).
DrvCode setHeader(Desc* d, i16 field, intptr_t value) {
    switch (field) {
        case kDescArraySize:
            d->arraySize = static_cast<u64>(value);
            return kOk;
        case kDescArrayStatusPtr:
            d->arrayStatus = reinterpret_cast<u16*>(value);
            return kOk;
        case kDescBindOffsetPtr:
            d->bindOffset = reinterpret_cast<i64*>(value);
            return kOk;
        case kDescBindType:
            d->bindType = static_cast<u64>(value);
            return kOk;
        case kDescRowsProcessedPtr:
            d->rowsProcessed = reinterpret_cast<u64*>(value);
            return kOk;
        default: {  // kDescCount
            const int count = static_cast<int>(value);
            if (count < d->count) {
                unsetRec(d, count + 1, d->count);
            } else if (count > d->count) {
                DrvCode rc = enlargeRectbl(d, count - 1);
                if (rc != kOk) return rc;
            }
            d->count = static_cast<i16>(count);
            return kOk;
        }
    }
}

// Makes record n (1..255) writable: raises the COUNT to n, and makes the
// record's chunk when a binding made only a higher one.
DrvCode reachRecord(Desc* d, int n) {
    if (n > d->count) {
        const DrvCode rc = setHeader(d, kDescCount, n);
        if (rc != kOk) return rc;
    }
    return enlargeRectbl(d, n - 1);
}

// Gives to the per-row arrays of from and their capacity.
void keepRowArrays(BindRec* to, const BindRec& from) {
    to->rowCap = from.rowCap;
    to->rowValues = from.rowValues;
    to->rowConsumed = from.rowConsumed;
    to->rowStates = from.rowStates;
}

bool fitsI16(intptr_t v) {
    return v >= INT16_MIN && v <= INT16_MAX;
}

// Applies a write of a common-part field to c.  ipd: c is an IPD record's
// (SQL types), else a binding record's (C types).  kOptionOutOfRange for a field
// outside the common part.
DrvCode editCommon(RecCommon* c, bool ipd, i16 field, intptr_t value) {
    switch (field) {
        case kDescConciseType:
        case kDescType: {
            if (!fitsI16(value)) return ipd ? kInvSqlType : kInvCType;
            const auto t = static_cast<i16>(value);
            return ipd ? utSetSqlType(c, field, t, true) : utSetCType(c, field, t, true);
        }
        case kDescIntervalCode:
        case kDescIntervalPrecision:
            if (value < 0 || value > INT16_MAX) return kInvArgVal;
            (field == kDescIntervalCode ? c->intervalCode : c->intervalPrecision) =
                static_cast<i16>(value);
            return kOk;
        case kDescNumPrecRadix:
            if (value < 0) return kInvArgVal;
            if (value != 0 && value != 2 && value != 10) return kInvAttrId;
            c->radix = static_cast<i32>(value);
            return kOk;
        case kDescLength:
            c->length = value;
            return kOk;
        case kDescOctetLength:
            c->octetLength = value;
            return kOk;
        case kDescPrecision: {
            // Negative precisions only for the long and binary types.
            const bool longType = c->type == -6 || c->type == -1 || c->type == -4;
            const bool ok = value < 0 ? (value == -4 || value == -1) && longType
                                      : value <= INT16_MAX && !(c->type == 3 && value > 17);
            if (!ok) return kInvPrecVal;
            c->precision = static_cast<i16>(value);
            return kOk;
        }
        case kDescScale:
            if (!fitsI16(value) || (value < 0 && c->type == 3)) return kInvScaleVal;
            c->scale = static_cast<i16>(value);
            return kOk;
        default:
            return kOptionOutOfRange;
    }
}

// Stores an IPD name of length bytes (SQL_NTS: up to the terminator; only
// the first 19 bytes are looked at) NUL-padded to 18; a longer one is cut to
// 18 with warning 64.  5366 for a null name, 5327 for a bad length.
DrvCode setIpdName(IpdRec* p, const char* name, i32 length) {
    if (name == nullptr) return kInvAttrId;
    if (length < 0 && length != kNts) return kInvBufferLen;
    const size_t len =
        length == kNts ? strnlen(name, sizeof p->name + 1) : static_cast<size_t>(length);
    std::memset(p->name, 0, sizeof p->name);
    std::memcpy(p->name, name, std::min(len, sizeof p->name));
    return len > sizeof p->name ? kDataTruncated : kOk;
}

// Applies a write of field to copies of the record: b for a binding record,
// p for an IPD record (ipd).  0, warning 64 or the refusal.
DrvCode editField(bool ipd, BindRec* b, IpdRec* p, i16 field, intptr_t value, i32 length) {
    switch (field) {
        case kDescOctetLengthPtr:
            b->savedLength = b->lengthPtr = reinterpret_cast<i64*>(value);
            return kOk;
        case kDescIndicatorPtr:
            b->savedIndicator = b->indicator = reinterpret_cast<i64*>(value);
            return kOk;
        case kDescName:
            return setIpdName(p, reinterpret_cast<const char*>(value), length);
        case kDescUnnamed:
            if (value != 1) return kInvAttrId;
            p->unnamed = 1;
            return kOk;
        case kDescParameterType:
            if (value != 1 && value != 2 && value != 4) return kInvParmType;
            p->paramType = static_cast<u16>(value);
            return kOk;
        case kDescArraySizeAlias:
        case kDescMaximumScale:
            return kOptionOutOfRange;
        default: {
            const DrvCode rc = editCommon(ipd ? &p->c : &b->c, ipd, field, value);
            if (rc == kOptionOutOfRange) return kInvDescField;
            if (rc == kOk && ipd && (field == kDescConciseType || field == kDescType)) {
                sql2sdt(p->c.conciseType, &p->srvType);  // the server type it is sent as
            }
            return rc;
        }
    }
}

bool isBound(Desc* d, int n) {
    const BindRec* r = bindRecAt(d, n);
    return r != nullptr && r->bound != 0;
}

// SQL_DESC_DATA_PTR of record n, then the consistency check of the record.
// ARD and explicit descriptors not yet taken: a pointer binds the record, a
// null one unbinds it (lowering the COUNT to the highest bound record below
// when n is the COUNT).  APD: the pointer is stored; its direction is the
// parameter binding's.  IPD: nothing is stored and the COUNT stays; the
// record (fresh when never made) is only checked.
DrvCode setDataPtr(Desc* d, int n, void* value) {
    if (d->kind == kDescIpd) {
        const IpdRec* p = ipdRecAt(d, n);
        return utChkType((p != nullptr ? *p : kFreshIpd).c);
    }
    const DrvCode rc = reachRecord(d, n);
    if (rc != kOk) return rc;
    BindRec* r = bindRecAt(d, n);
    if (value != nullptr || d->kind == kDescApd) {
        if (d->kind != kDescApd) r->bound = 1;
        r->value = r->savedValue = value;
    } else {
        if (n == d->count) {
            int m = n - 1;
            while (m > 0 && !isBound(d, m)) m--;
            d->count = static_cast<i16>(m);
        }
        unsetRec(d, n, n);
        r->value = r->savedValue = nullptr;
    }
    return utChkType(r->c);
}

// Writes a record field of record n (1..255, else 5370).  Every check runs
// on a copy of the record, so that a refused value leaves the descriptor as
// it was; an accepted one raises the COUNT to n and is stored.
DrvCode setFieldAll(Desc* d, i16 n, i16 field, intptr_t value, i32 length) {
    if (n < 1 || n > kDescMaxRecs) return kInvDescIndex;
    if (field == kDescDataPtr) return setDataPtr(d, n, reinterpret_cast<void*>(value));
    const bool ipd = d->kind == kDescIpd;
    const IpdRec* ip = ipd ? ipdRecAt(d, n) : nullptr;
    const BindRec* bp = ipd ? nullptr : bindRecAt(d, n);
    IpdRec p = ip != nullptr ? *ip : kFreshIpd;
    BindRec b = bp != nullptr ? *bp : kFreshBind;
    const DrvCode rc = editField(ipd, &b, &p, field, value, length);
    if (isError(rc)) return rc;
    if (const DrvCode grow = reachRecord(d, n); grow != kOk) return grow;
    if (ipd) {
        *ipdRecAt(d, n) = p;
    } else {
        BindRec* r = bindRecAt(d, n);
        keepRowArrays(&b, *r);  // a record made just now has them, the copy not
        *r = b;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Type setters.

// The radix of a type by the setters' tables, or the refusal.
DrvCode sqlRadix(i16 t, i32* radix, DrvCode unknown) {
    switch (t) {
        case 3:
        case 4:
        case 5:
            *radix = 10;
            return kOk;
        case 6:
        case 7:
        case 8:
            *radix = 2;
            return kOk;
        case -6:
        case -4:
        case -2:
        case -1:
        case 1:
        case 12:
            *radix = 0;
            return kOk;
        case -7:
        case -5:
        case -3:
        case 2:
            return kDrvNotCapable;
        default:
            return unknown;
    }
}

DrvCode cRadix(i16 t, i32* radix) {
    switch (t) {
        case -18:
        case -16:
        case 4:
        case -17:
        case -15:
        case -7:
        case 5:
            *radix = 10;
            return kOk;
        case 7:
        case 8:
            *radix = 2;
            return kOk;
        case -6:
        case -2:
        case kTypeDefault:
        case 1:
        case 2:
            *radix = 0;
            return kOk;
        case -28:
        case -27:
        case -26:
        case -25:
            return kDrvNotCapable;
        default:
            return kInvCType;
    }
}

// The shared rules of the three type setters.  forC: the C-type setter (its
// radix table, and precisions for date-time and numeric types).  Every
// refusal comes before the record is touched.
DrvCode setType(RecCommon* r, i16 field, i16 value, bool refuseOld, bool forC, DrvCode unknown) {
    if (field == kDescType && value == 10) return kDrvNotCapable;
    if (value >= 101 && value <= 113) return field == kDescType ? kSetInvType : kDrvNotCapable;
    if (field == kDescConciseType) {
        if (refuseOld && value >= 9 && value <= 11) return kInconsistentDescInfo;
        if (value >= 91 && value <= 93) value = static_cast<i16>(value - 82);
        if (value >= 9 && value <= 11) {
            r->conciseType = value;
            r->type = 9;
            r->intervalCode = static_cast<i16>(value - 8);
            r->radix = 0;
            if (forC) r->precision = value == 11 ? 6 : 0;
            return kOk;
        }
    } else if (value == 9) {
        r->type = 9;
        if (r->conciseType < 9 || r->conciseType > 11) {
            r->conciseType = 11;
            r->intervalCode = 3;
            if (forC) r->precision = r->intervalPrecision = 6;
        }
        if (!forC) r->precision = r->intervalCode == 3 ? 6 : 0;
        return kOk;
    } else if (value == 10 || value == 11) {
        return kSetInvType;
    }
    i32 radix = 0;
    DrvCode rc = forC ? cRadix(value, &radix) : sqlRadix(value, &radix, unknown);
    if (rc != kOk) return rc;
    r->conciseType = r->type = value;
    r->intervalCode = 0;
    r->radix = radix;
    if (forC && (value == 1 || value == 2)) r->precision = 0;
    return kOk;
}

}  // namespace

bool descTextField(u16 kind, i16 field) {
    switch (field) {
        case kDescTypeName:
        case kDescTableName:
        case kDescSchemaName:
        case kDescCatalogName:
        case kDescLabel:
        case kDescBaseColumnName:
        case kDescBaseTableName:
        case kDescLiteralPrefix:
        case kDescLiteralSuffix:
        case kDescLocalTypeName:
            return true;
        case kDescName:
            return kind == kDescIrd;
        default:
            return false;
    }
}

int utFieldMap(i16 field) {
    if (field == kDescAllocType) return 0;
    if (field >= 1001 && field <= 1013) return field - 1000;
    if (field >= 20 && field <= 39) return field;
    if (field >= 13 && field <= 19) return field + 1;
    if (field >= 8 && field <= 12) return field + 27;
    if (field == 6) return 31;
    if (field == 2) return 30;
    return 99;
}

DrvCode ChkDescRW(u16 kind, i16 field, int mode) {
    if ((mode != 1 && mode != 2) || kind > kDescExplicit) return kInvArgVal;
    const int row = utFieldMap(field);
    if (row == 99) return kOptionOutOfRange;
    return (gbDescField[row][kind] & mode) != 0 ? kOk : kInvDescField;
}

DrvCode apiGetDescField(Desc* d, i16 n, i16 field, void* value, i32 bufLen, i32* outLen) {
    if (!isDesc(d)) return kInvDescHandle;
    ClearErrInfo(d);
    DrvCode rc = ChkDescRW(d->kind, field, 1);
    if (rc != kOk) return API_ERR(d, rc, static_cast<u32>(field));
    rc = CheckState(d, kFnGetDescField);
    if (rc != kOk) return rc;
    const bool ntsOk = field == kDescTypeName || field == kDescLocalTypeName ||
                       (field == kDescName && d->kind == kDescIrd);
    if (descTextField(d->kind, field) && bufLen < 0 && !(ntsOk && bufLen == kNts)) {
        return API_ERR(d, kInvBufferLen, static_cast<u32>(field), static_cast<u32>(bufLen));
    }
    FieldValue v;
    rc = readField(d, n, field, &v);
    if (rc != kOk) return API_ERR(d, rc, static_cast<u32>(field), static_cast<u32>(n));
    i32 size = 0;
    if (v.isText) {
        rc = putText(v, static_cast<char*>(value), bufLen, &size);
        if (rc != kOk) rc = API_ERR(d, rc, static_cast<u32>(field));
    } else {
        const AttrInfo* info = fieldInfo(field);
        if (info == nullptr || info->size == 0 || info->size > sizeof v.num) {
            return API_ERR(d, kApiInternal, static_cast<u32>(field));
        }
        size = info->size;
        if (value != nullptr) putNumber(v.num, info->size, value);
    }
    if (outLen != nullptr) *outLen = size;
    return rc;
}

DrvCode getDescNumber(Desc* d, i16 n, i16 field, i64* out) {
    u8 cell[8] = {};
    i32 size = 0;
    DrvCode rc = apiGetDescField(d, n, field, cell, sizeof cell, &size);
    if (rc != kOk) return rc;
    if (size == 2) {
        i16 v;
        std::memcpy(&v, cell, sizeof v);
        *out = v;
    } else if (size == 4) {
        i32 v;
        std::memcpy(&v, cell, sizeof v);
        *out = v;
    } else {
        std::memcpy(out, cell, sizeof *out);
    }
    return kOk;
}

DrvCode apiSetDescField(Desc* d, i16 n, i16 field, intptr_t value, i32 length) {
    if (!isDesc(d)) return kInvDescHandle;
    ClearErrInfo(d);
    DrvCode rc = CheckState(d, kFnSetDescField);
    if (rc != kOk) return rc;
    rc = ChkDescRW(d->kind, field, 2);
    if (rc != kOk) {
        return API_ERR(d, d->kind == kDescIrd ? kCannotModIrd : rc, static_cast<u32>(field));
    }
    if (isHeader(field)) {
        rc = checkHeader(d, field, value);
        if (rc == kOk) rc = setHeader(d, field, value);
    } else {
        rc = setFieldAll(d, n, field, value, length);
    }
    if (rc == kOk) return kOk;
    return API_ERR(d, rc, static_cast<u32>(field), static_cast<u32>(value),
                   static_cast<u32>(length));
}

DrvCode enlargeRectbl(Desc* d, int index) {
    if (index < 0 || index >= kDescMaxRecs) return kOk;
    const int last = index / kDescChunkRecs;
    const int first = d->kind == kDescIpd ? 0 : last;
    for (int k = first; k <= last; k++) {
        const bool have =
            d->kind == kDescIpd ? d->ipdChunks[k] != nullptr : d->chunks[k] != nullptr;
        if (have) continue;
        DrvCode rc = makeChunk(d, k);
        if (rc != kOk) return API_ERR(d, rc, static_cast<u32>(index));
    }
    return kOk;
}

void unsetRec(Desc* d, int first, int last) {
    for (int n = std::max(first, 1); n <= std::min(last, kDescMaxRecs); n++) {
        if (d->kind == kDescIpd) {
            if (IpdRec* r = ipdRecAt(d, n)) *r = kFreshIpd;
            continue;
        }
        BindRec* r = bindRecAt(d, n);
        if (r == nullptr || r->bound == 0) continue;
        BindRec fresh = kFreshBind;
        keepRowArrays(&fresh, *r);
        const size_t cap = r->rowCap > 0 ? static_cast<size_t>(r->rowCap) : 0;
        if (r->rowValues) std::memset(r->rowValues, 0, sizeof *r->rowValues * cap);
        if (r->rowConsumed) std::memset(r->rowConsumed, 0, sizeof *r->rowConsumed * cap);
        if (r->rowStates) std::memset(r->rowStates, 0, sizeof *r->rowStates * cap);
        *r = fresh;
    }
}

DrvCode utSetSqlType(RecCommon* r, i16 field, i16 value, bool refuseOld) {
    return setType(r, field, value, refuseOld, false, kInvSqlType);
}

DrvCode utSetCType(RecCommon* r, i16 field, i16 value, bool refuseOld) {
    return setType(r, field, value, refuseOld, true, kInvCType);
}

DrvCode DescSetSqlType(RecCommon* r, i16 field, i16 value) {
    return setType(r, field, value, false, false, kInvCType);
}

DrvCode utChkType(const RecCommon& r) {
    const i16 t = r.conciseType;
    if (t >= 9 && t <= 11)
        return r.type == 9 && r.intervalCode == t - 8 ? kOk : kInconsistentDescInfo;
    switch (t) {
        case -18:
        case -17:
        case -16:
        case -15:
        case -7:
        case -6:
        case -4:
        case -3:
        case -2:
        case -1:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 12:
        case kTypeDefault:
            return r.type == t && r.intervalCode == 0 ? kOk : kInconsistentDescInfo;
        default:
            return kApiInternal;
    }
}

}  // namespace qv
