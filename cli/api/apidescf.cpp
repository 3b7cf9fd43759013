// apidescf.cpp - descriptor fields (see apidescf.h): the access table
// gbDescField, the getter and the header writer, record chunks, the type
// setters and the copying of server descriptions into IRD and IPD records.
#include "apidescf.h"

#include <algorithm>
#include <cstring>

#include "apialloc.h"
#include "apidescr.h"
#include "apierr.h"
#include "apistate.h"
#include "utheap.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apidescf";

constexpr DrvCode kInternal = 5301;        // a field the reader or writer does not handle
constexpr DrvCode kBadValue = 5308;        // bad mode, kind, value or negative argument
constexpr DrvCode kNoRow = 5312;           // field id without a row or without a reader
constexpr DrvCode kProgramType = 5317;     // C type (or descriptor SQL type) out of range
constexpr DrvCode kSqlType = 5318;         // SQL type out of range
constexpr DrvCode kBadLength = 5327;       // invalid string or buffer length
constexpr DrvCode kNotCapable = 5330;      // driver not capable
constexpr DrvCode kIrdReadOnly = 5367;     // cannot modify an implementation row descriptor
constexpr DrvCode kInconsistent = 5368;    // inconsistent descriptor information
constexpr DrvCode kNotAllowed = 5369;      // field invalid or read-only for the kind
constexpr DrvCode kBadRecord = 5370;       // invalid record number
constexpr DrvCode kWrongTypeField = 5373;  // wrong type in SQL_DESC_TYPE
constexpr i32 kNts = -3;                   // SQL_NTS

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

// The answer of the getter: a text or a number written in `size` bytes.
struct FieldValue {
    bool isText = false;  // text in text[0..textLen)
    u32 size = 0;         // bytes of a number: 2, 4 or 8
    i64 num = 0;          // the number (a pointer as its address)
    char text[100] = {};  // the text, terminated
    size_t textLen = 0;   // its length
};

void setNum(FieldValue* v, u32 size, i64 num) {
    v->size = size;
    v->num = num;
}
void setPtr(FieldValue* v, const void* p) {
    setNum(v, sizeof(void*), static_cast<i64>(reinterpret_cast<intptr_t>(p)));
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

// Fresh records for a record number within the count whose chunk was never made.
BindRec freshBind() {
    BindRec r{};
    r.c.conciseType = r.c.type = kTypeDefault;
    return r;
}
IpdRec freshIpd() {
    IpdRec r{};
    r.c.conciseType = r.c.type = kTypeDefault;
    r.paramType = 1;
    return r;
}
IrdRec freshIrd() {
    IrdRec r{};
    r.c.conciseType = r.c.type = kTypeDefault;
    return r;
}

// Fields of the common part, shared by every record kind.
DrvCode commonField(const RecCommon& c, i16 field, FieldValue* v) {
    switch (field) {
        case kDescConciseType:
            setNum(v, 2, reportedType(c.conciseType));
            return kOk;
        case kDescType:
            setNum(v, 2, c.type);
            return kOk;
        case kDescLength:
            setNum(v, 8, c.length);
            return kOk;
        case kDescPrecision:
            setNum(v, 2, c.precision);
            return kOk;
        case kDescScale:
            setNum(v, 2, c.scale);
            return kOk;
        case kDescIntervalCode:
            setNum(v, 2, c.intervalCode);
            return kOk;
        case kDescOctetLength:
            setNum(v, 8, c.octetLength);
            return kOk;
        case kDescIntervalPrecision:
            setNum(v, 4, c.intervalPrecision);
            return kOk;
        case kDescNumPrecRadix:
            setNum(v, 4, c.radix);
            return kOk;
        default:
            return kNoRow;
    }
}

DrvCode header(const Desc* d, i16 field, FieldValue* v) {
    switch (field) {
        case kDescAllocType:
            setNum(v, 2, d->allocType);
            break;
        case kDescCount:
            setNum(v, 2, d->count);
            break;
        case kDescArraySize:
            setNum(v, 8, static_cast<i64>(d->arraySize));
            break;
        case kDescArrayStatusPtr:
            setPtr(v, d->arrayStatus);
            break;
        case kDescBindOffsetPtr:
            setPtr(v, d->bindOffset);
            break;
        case kDescBindType:
            setNum(v, 4, static_cast<i64>(d->bindType));
            break;
        default:  // kDescRowsProcessedPtr
            setPtr(v, d->rowsProcessed);
            break;
    }
    return kOk;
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
            if (r.c.type != 10) return kNotAllowed;
            return commonField(r.c, field, v);
        case kDescParameterType:
            setNum(v, 2, r.paramType);
            return kOk;
        case kDescNullable:
        case kDescUnnamed:
            setNum(v, 2, 1);
            return kOk;
        case kDescName:
            v->isText = true;
            v->textLen = strnlen(r.name, sizeof r.name);
            std::memcpy(v->text, r.name, v->textLen);
            return kOk;
        case kDescTypeName: {
            char name[kTypeNameSize];
            gettypeName(r.srvType, name);
            setText(v, name);
            return kOk;
        }
        case kDescLocalTypeName:
            setText(v, "");
            return kOk;
        default:
            return commonField(r.c, field, v);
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
            if (row == nullptr || row->displaySize == -1) return kInternal;
            *out = row->displaySize;
            return kOk;
        }
    }
}

DrvCode irdField(const Desc* d, const IrdRec& r, i16 field, FieldValue* v) {
    const i16 t = r.c.conciseType;
    switch (field) {
        case kDescNullable:
            setNum(v, 2, r.flags & 1);
            return kOk;
        case kDescName:
            setField(v, r.colName, sizeof r.colName);
            return kOk;
        case kDescUnnamed:
            setNum(v, 2, 0);
            return kOk;
        case kDescDisplaySize: {
            i64 size = 0;
            DrvCode rc = displaySize(r.c, &size);
            if (rc == kOk) setNum(v, 8, size);
            return rc;
        }
        case kDescUnsigned:
        case kDescSearchable: {
            const int row = tpdataRowOf(t);
            if (row < 0) return kInternal;
            i32 x = 0;
            gettpinfo(field == kDescUnsigned ? kTpUnsigned : kTpSearchable, static_cast<i16>(row),
                      &x);
            setNum(v, 2, field == kDescUnsigned ? (x != 0 ? 1 : 0) : x);
            return kOk;
        }
        case kDescFixedPrecScale:
            setNum(v, 2, t == 3 ? 1 : 0);
            return kOk;
        case kDescUpdatable:
            setNum(v, 2, 2);
            return kOk;
        case kDescAutoUnique:
            setNum(v, 4, (r.flags & 2) ? 1 : 0);
            return kOk;
        case kDescCaseSensitive:
            setNum(v, 4, t == 1 || t == 12 || t == -6 || t == -1 ? 1 : 0);
            return kOk;
        case kDescTypeName: {
            char name[kTypeNameSize];
            gettypeName(r.srvType, name);
            setText(v, name);
            return kOk;
        }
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
        case kDescLiteralPrefix:
        case kDescLiteralSuffix: {
            const int row = tpdataRowOf(t);
            if (row < 0) return kInternal;
            const TpData& tp = gbTPDATA[row];
            setText(v, field == kDescLiteralPrefix ? tp.literalPrefix : tp.literalSuffix);
            return kOk;
        }
        case kDescLocalTypeName:
            setText(v, "");
            return kOk;
        default:
            return commonField(r.c, field, v);
    }
}

// Reads field of record n of d into *v: the getter without its frame.
DrvCode readField(Desc* d, i16 n, i16 field, FieldValue* v) {
    if (isHeader(field)) return header(d, field, v);
    if (n < 1) return kBadRecord;
    if (n > d->count) return kNoMoreData;
    switch (d->kind) {
        case kDescIrd: {
            const IrdRec r = d->irdRecs != nullptr ? d->irdRecs[n - 1] : freshIrd();
            return irdField(d, r, field, v);
        }
        case kDescIpd: {
            const IpdRec* p = ipdRecAt(d, n);
            return ipdField(p != nullptr ? *p : freshIpd(), field, v);
        }
        default: {
            const BindRec* p = bindRecAt(d, n);
            return bindField(p != nullptr ? *p : freshBind(), field, v);
        }
    }
}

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
        for (int i = 0; i < kDescChunkRecs; i++) recs[i] = freshIpd();
        d->ipdChunks[k] = recs;
        return kOk;
    }
    DrvCode rc = utAllocMem(heap, kHeapCommand, sizeof(BindRec) * kDescChunkRecs, &p, mem);
    if (rc != kOk) return rc;
    auto* recs = static_cast<BindRec*>(p);
    for (int i = 0; i < kDescChunkRecs; i++) {
        BindRec& r = recs[i];
        r.c.conciseType = r.c.type = kTypeDefault;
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

// Stores a header field (COUNT as setHeader's rule says).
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
            return kNotCapable;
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
            return kNotCapable;
        default:
            return kProgramType;
    }
}

// The shared rules of the three type setters.  forC: the C-type setter (its
// radix table, and precisions for date-time and numeric types).
DrvCode setType(RecCommon* r, i16 field, i16 value, bool refuseOld, bool forC, DrvCode unknown) {
    if (field == kDescType && value == 10) return kNotCapable;
    if (value >= 101 && value <= 113) return field == kDescType ? kWrongTypeField : kNotCapable;
    if (field == kDescConciseType) {
        if (refuseOld && value >= 9 && value <= 11) return kInconsistent;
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
        return kWrongTypeField;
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

// Copies one server description into a record's common part (with its
// server code and flags set by the caller).
DrvCode copyDescription(Dcb* dcb, RecCommon* c, i16 code, i16 length, i16 precision, i16 scale) {
    i16 concise = 0;
    u32 size = 0;
    i16 digits = 0;
    DrvCode rc = tcSdt2Sql(dcb, code, length, precision, scale, &concise, &size, &digits);
    if (rc != kOk) return rc;
    c->length = length;
    c->precision = precision;
    c->scale = digits;
    if (concise >= 2 && concise <= 8) {
        c->precision = static_cast<i16>(size);
    } else if (concise >= 9 && concise <= 11) {
        c->length = size;
        c->precision = digits;
    } else {
        c->length = size;
        c->precision = 0;
    }
    switch (concise) {
        case 3:
            c->octetLength = i64{size} + 2;
            break;
        case 9:
        case 10:
            c->octetLength = 6;
            break;
        case 11:
            c->octetLength = 16;
            break;
        case -2:
            c->octetLength = 2 * i64{size};
            break;
        default:
            c->octetLength = c->length;
            break;
    }
    return DescSetSqlType(c, kDescConciseType, concise);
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
    if ((mode != 1 && mode != 2) || kind > kDescExplicit) return kBadValue;
    const int row = utFieldMap(field);
    if (row == 99) return kNoRow;
    return (gbDescField[row][kind] & mode) != 0 ? kOk : kNotAllowed;
}

DrvCode apiGetDescField(Desc* d, i16 n, i16 field, void* value, i32 bufLen, i32* outLen) {
    if (!isDesc(d)) return kBadDesc;
    ClearErrInfo(d);
    DrvCode rc = ChkDescRW(d->kind, field, 1);
    if (rc != kOk) return API_ERR(d, rc, static_cast<u32>(field));
    rc = CheckState(d, kFnGetDescField);
    if (rc != kOk) return rc;
    const bool ntsOk = field == kDescTypeName || field == kDescLocalTypeName ||
                       (field == kDescName && d->kind == kDescIrd);
    if (descTextField(d->kind, field) && bufLen < 0 && !(ntsOk && bufLen == kNts)) {
        return API_ERR(d, kBadLength, static_cast<u32>(field), static_cast<u32>(bufLen));
    }
    FieldValue v;
    rc = readField(d, n, field, &v);
    if (rc != kOk) return API_ERR(d, rc, static_cast<u32>(field), static_cast<u32>(n));
    i32 size = static_cast<i32>(v.size);
    if (v.isText) {
        size = static_cast<i32>(v.textLen);
        if (value != nullptr && bufLen >= 0) {
            auto* out = static_cast<char*>(value);
            if (static_cast<i64>(v.textLen) <= i64{bufLen} - 1) {
                std::memcpy(out, v.text, v.textLen + 1);
            } else {
                if (bufLen > 0) {
                    std::memcpy(out, v.text, static_cast<size_t>(bufLen - 1));
                    out[bufLen - 1] = '\0';
                }
                size = bufLen;
                rc = API_ERR(d, kDataTruncated, static_cast<u32>(field));
            }
        }
    } else if (value != nullptr) {
        const i16 s16 = static_cast<i16>(v.num);
        const i32 s32 = static_cast<i32>(v.num);
        std::memcpy(value,
                    v.size == 2   ? static_cast<const void*>(&s16)
                    : v.size == 4 ? static_cast<const void*>(&s32)
                                  : static_cast<const void*>(&v.num),
                    v.size);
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
    (void)n;
    (void)length;
    if (!isDesc(d)) return kBadDesc;
    ClearErrInfo(d);
    DrvCode rc = CheckState(d, kFnSetDescField);
    if (rc != kOk) return rc;
    rc = ChkDescRW(d->kind, field, 2);
    if (rc != kOk) {
        return API_ERR(d, d->kind == kDescIrd ? kIrdReadOnly : rc, static_cast<u32>(field));
    }
    const auto detail = static_cast<u32>(value);
    if (!isHeader(field)) return API_ERR(d, kInternal, static_cast<u32>(field), detail);
    if (field == kDescArraySize && value == 0) return API_ERR(d, kBadValue, field, detail);
    if (field == kDescArraySize && d->kind == kDescApd && value != 1) {
        return API_ERR(d, kNotCapable, field, detail);
    }
    if (field == kDescBindType && value < 0) return API_ERR(d, kBadValue, field, detail);
    if (field == kDescCount && (value < 0 || value > kDescMaxRecs)) {
        return API_ERR(d, kBadRecord, field, detail);
    }
    rc = setHeader(d, field, value);
    if (rc != kOk) return API_ERR(d, rc, field, detail);
    return kOk;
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
            if (IpdRec* r = ipdRecAt(d, n)) *r = IpdRec{};
            continue;
        }
        BindRec* r = bindRecAt(d, n);
        if (r == nullptr || r->bound == 0) continue;
        BindRec fresh{};
        if (d->kind == kDescArd) {
            fresh.rowCap = r->rowCap;
            fresh.rowValues = r->rowValues;
            fresh.rowConsumed = r->rowConsumed;
            fresh.rowStates = r->rowStates;
            const size_t cap = r->rowCap > 0 ? static_cast<size_t>(r->rowCap) : 0;
            if (r->rowValues) std::memset(r->rowValues, 0, sizeof *r->rowValues * cap);
            if (r->rowConsumed) std::memset(r->rowConsumed, 0, sizeof *r->rowConsumed * cap);
            if (r->rowStates) std::memset(r->rowStates, 0, sizeof *r->rowStates * cap);
        }
        fresh.c.conciseType = fresh.c.type = kTypeDefault;
        *r = fresh;
    }
}

DrvCode utSetSqlType(RecCommon* r, i16 field, i16 value, bool refuseOld) {
    return setType(r, field, value, refuseOld, false, kSqlType);
}

DrvCode utSetCType(RecCommon* r, i16 field, i16 value, bool refuseOld) {
    return setType(r, field, value, refuseOld, true, kProgramType);
}

DrvCode DescSetSqlType(RecCommon* r, i16 field, i16 value) {
    return setType(r, field, value, false, false, kProgramType);
}

DrvCode utCpIDRec(Desc* d, const DesBlock& des) {
    if (d->kind == kDescIrd) {
        Dcb* dcb = d->owner->dcb;
        const int count = std::min<int>(d->count, des.columns);
        for (int i = 0; i < count; i++) {
            const ServerColumnDesc s = ColumnDescAt(des, static_cast<u32>(i));
            IrdRec& r = d->irdRecs[i];
            r = IrdRec{};
            r.srvType = s.type;
            r.flags = s.flags;
            r.srvLength = static_cast<u16>(s.length);
            DrvCode rc = copyDescription(dcb, &r.c, s.type, s.length, s.precision, s.scale);
            if (rc != kOk) return rc;
            cpynpad(r.colName, s.name, sizeof r.colName, ' ');
            std::memcpy(r.baseName, s.baseName, sizeof r.baseName);
            std::memcpy(r.label, s.label, sizeof r.label);
            std::memcpy(r.schemaName, s.schema, sizeof r.schemaName);
            std::memcpy(r.tableName, s.table, sizeof r.tableName);
        }
        return kOk;
    }
    Dcb* dcb = d->owner->dcb;
    const int count = std::min<int>(d->srvParamCount, des.params);
    for (int i = 0; i < count; i++) {
        const ServerParamDesc s = ParamDescAt(des, static_cast<u32>(i));
        SrvParam& p = d->srvParams[i];
        p = SrvParam{};
        p.srvType = s.type;
        p.flags = s.flags;
        p.further = s.extra;
        DrvCode rc = copyDescription(dcb, &p.c, s.type, s.length, s.precision, s.scale);
        if (rc != kOk) return rc;
    }
    return kOk;
}

void utCpIPDInfo(Desc* ipd) {
    if (ipd->srvParams == nullptr) return;
    const int count = std::min<int>(ipd->srvParamCount, ipd->count);
    for (int i = 0; i < count; i++) {
        IpdRec* r = ipdRecAt(ipd, i + 1);
        if (r == nullptr) continue;
        const SrvParam& s = ipd->srvParams[i];
        r->c = s.c;
        r->flags = s.flags;
        r->srvType = s.srvType;
        r->further = s.further;
        r->furtherCopy = s.further;
        r->paramType = 1;
    }
}

}  // namespace qv
