// apilong.cpp - SQLParamData and SQLPutData: the walk over the
// data-at-execution list and the conversion of each put (see apilong.h).
//
// The put matrix, C type (rows) against the entry's server data type code
// (columns; a code outside 0 to 15, such as -2, takes the last column):
//
//   C type       INT  BIN  CHAR VCHR FLT  DEC  OID  TS   DATE MONY LVC  LVB  TIME 13   FILE SER
//   CHAR         lit  hex  cut  cut  lit  lit  cut  dlit dlit 5328 long hexl tlit 5328 name 5328
//   NUMERIC      5328 ...                 num  ...                                          5328
//   LONG SLONG ULONG  i2i 5315 5328 5328 i2f i2d 5315 5315 5315 5315 5328 5315 5315 5315 5315 5315
//   SHORT SSHORT USHORT BIT  as LONG, with s2i, s2f, s2d and 5328 for FILE
//   FLOAT DOUBLE f2i  5315 5328 5328 f2f  f2d  5315 5315 5315 5315 5328 5315 5315 5315 5328 5315
//   DATE         5315 5315 dfmt 5328 5315 5315 5315 d2ts d2dy 5315 5328 5315 5315 5315 5315 5315
//   TIME         5315 5315 tfmt 5328 5315 5315 5315 t2ts 5315 5315 5328 5315 t2tm 5315 5315 5315
//   TIMESTAMP    5315 5315 tsfm 5328 5315 5315 5315 ts2t ts2d 5315 5328 5315 tstm 5315 5315 5315
//   TINYINT      file in every column but FILE (5315)
//   BINARY       lit  cut  cut  cut  lit  cut  cut  exct exct 5328 long long exct 5328 name 5328
//   STINYINT UTINYINT: 5328; any other C type: 5317
//
// The cells that convert a fixed-size or character value are those of the
// parameter conversion (apiparamcvt.h), written into the entry's area; long
// and hexlong gather the value (PutBlobData), name keeps a client file name
// for a FILE parameter, file sends a client file (apiPutFile).
#include "apilong.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "apialloc.h"
#include "apiconv.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apiexch.h"
#include "apifile.h"
#include "apiparam.h"
#include "apiparamcvt.h"
#include "apiresult.h"
#include "apistate.h"
#include "utheap.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apilong";

constexpr i64 kMaxDateText = 39;  // longest date or time text
constexpr u32 kNameArea = 80;     // a client file name with its terminator
constexpr u32 kFixedArea = 12;    // the largest fixed server form (a packed decimal)
constexpr u32 kMaxFraction = 999999999;

// What the cell of a put asks for.
enum class Rule : u8 { kCode, kConvert, kCut, kLong, kHexLong, kName, kFile };
struct Cell {
    Rule rule;
    DrvCode code;  // kCode: the cell's code
};

// The cell of C type cType and entry code code (see the file comment).
Cell putCell(i16 cType, i16 code) {
    const i16 col = code >= kSdtInteger && code <= kSdtSerial ? code : i16{kSdtSerial};
    auto in = [col](std::initializer_list<i16> codes) {
        return std::find(codes.begin(), codes.end(), col) != codes.end();
    };
    const Cell convert{Rule::kConvert, 0};
    const Cell notCapable{Rule::kCode, kDrvConvNotCapable};
    const Cell incompatible{Rule::kCode, kTypeIncompatible};
    switch (cType) {
        case kCChar:
            if (col == kSdtLongVarchar) return {Rule::kLong, 0};
            if (col == kSdtLongVarbinary) return {Rule::kHexLong, 0};
            if (col == kSdtFile) return {Rule::kName, 0};
            return in({kSdtMoney, kSdtUnknown, kSdtSerial}) ? notCapable : convert;
        case kCNumeric:
            return col == kSdtDecimal ? convert : notCapable;
        case kCLong:
        case kCSLong:
        case kCULong:
            if (in({kSdtInteger, kSdtFloat, kSdtDecimal})) return convert;
            return in({kSdtChar, kSdtVarchar, kSdtLongVarchar}) ? notCapable : incompatible;
        case kCShort:
        case kCSShort:
        case kCUShort:
        case kCBit:
        case kCFloat:
        case kCDouble:
            if (in({kSdtInteger, kSdtFloat, kSdtDecimal})) return convert;
            return in({kSdtChar, kSdtVarchar, kSdtLongVarchar, kSdtFile}) ? notCapable
                                                                          : incompatible;
        case kCDate:
            if (in({kSdtChar, kSdtTimestamp, kSdtDate})) return convert;
            return in({kSdtVarchar, kSdtLongVarchar}) ? notCapable : incompatible;
        case kCTime:
            if (in({kSdtChar, kSdtTimestamp, kSdtTime})) return convert;
            return in({kSdtVarchar, kSdtLongVarchar}) ? notCapable : incompatible;
        case kCTimestamp:
            if (in({kSdtChar, kSdtTimestamp, kSdtDate, kSdtTime})) return convert;
            return in({kSdtVarchar, kSdtLongVarchar}) ? notCapable : incompatible;
        case kCFile:
            return col == kSdtFile ? incompatible : Cell{Rule::kFile, 0};
        case kCBinary:
            if (in({kSdtLongVarchar, kSdtLongVarbinary})) return {Rule::kLong, 0};
            if (col == kSdtFile) return {Rule::kName, 0};
            if (col == kSdtDecimal) return {Rule::kCut, 0};
            return in({kSdtMoney, kSdtUnknown, kSdtSerial}) ? notCapable : convert;
        case kCSTinyint:
        case kCUTinyint:
            return notCapable;
        default:
            return {Rule::kCode, kInvCType};
    }
}

bool longCode(i16 code) {
    return code == kSdtLongVarchar || code == kSdtLongVarbinary;
}

// The entry being served, with what a put reads of it.
struct Current {
    DaeEntry* e = nullptr;  // the entry
    BindRec* b = nullptr;   // its binding record
    const IpdRec* ip = nullptr;
    i16 described = 0;  // the server's description of the marker
};

// The current entry of the statement's list.  false when there is none.
bool current(Cmd* cmd, Current* c) {
    if (cmd->daeEntries == nullptr || cmd->daeHdr[1] >= cmd->daeHdr[0]) return false;
    c->e = &cmd->daeEntries[cmd->daeHdr[1]];
    const u16 n = c->e->param;
    c->b = bindRecAt(cmd->apd, n);
    c->ip = ipdRecAt(cmd->ipd, n);
    const Desc* ipd = cmd->ipd;
    c->described = ipd->srvParams != nullptr && n >= 1 && n <= ipd->srvParamCount
                       ? ipd->srvParams[n - 1].srvType
                       : (c->ip != nullptr ? c->ip->srvType : c->e->srvType);
    return c->b != nullptr && c->ip != nullptr;
}

DrvCode execAlloc(Cmd* cmd, u32 size, void** out) {
    const DrvCode rc = utAllocMem(cmd->dcb->heap, kHeapCommand, size, out, &cmd->execMem);
    return rc != kOk ? API_ERR(cmd, rc, size) : kOk;
}

// The tests a rule makes before it converts whose 5002 is returned at once:
// a date or time text above 39 characters, a binary date or time value of
// another length than its form, a timestamp fraction above 999999999.
DrvCode earlyOverflow(Cmd* cmd, const PrmValue& v) {
    const bool dateTarget =
        v.srvType == kSdtTimestamp || v.srvType == kSdtDate || v.srvType == kSdtTime;
    if (v.cType == kCChar && dateTarget && v.len > kMaxDateText) {
        return API_ERR(cmd, kDataCvtOverflow, static_cast<u32>(v.len));
    }
    if (v.cType == kCBinary && dateTarget && v.len != v.elemSize) {
        return API_ERR(cmd, kDataCvtOverflow, static_cast<u32>(v.len), v.elemSize);
    }
    if (v.cType == kCTimestamp && v.srvType == kSdtTimestamp) {
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, v.value, sizeof ts);
        if (ts.fraction > kMaxFraction) return API_ERR(cmd, kDataCvtOverflow, ts.fraction);
    }
    return kOk;
}

// The outcome of a put: *atOnce tells that the code skips the state step.
struct Outcome {
    DrvCode code;
    bool atOnce;
};
Outcome atOnce(DrvCode code) {
    return {code, true};
}
Outcome stepped(DrvCode code) {
    return {code, false};
}

// A client file name for a FILE entry: trailing NULs and white space cut, the
// name ending at its first NUL.
Outcome putName(Cmd* cmd, DaeEntry* e, const char* data, i64 n) {
    while (n > 0 &&
           (data[n - 1] == '\0' || std::isspace(static_cast<unsigned char>(data[n - 1])))) {
        n--;
    }
    if (const void* z = std::memchr(data, 0, static_cast<size_t>(n))) {
        n = static_cast<const char*>(z) - data;
    }
    if (n >= static_cast<i64>(kNameArea)) {
        cmdErrMsg(cmd, ": %.*s", 77, data);
        return stepped(API_ERR(cmd, kFnameTooLong, static_cast<u32>(n)));
    }
    if (e->value != nullptr) return atOnce(API_ERR(cmd, kPutMoreThanOnce, e->param));
    void* area = nullptr;
    const DrvCode rc = execAlloc(cmd, kNameArea, &area);
    if (rc != kOk) return atOnce(rc);
    std::memcpy(area, data, static_cast<size_t>(n));
    e->value = area;
    e->length = static_cast<u32>(n);
    return stepped(kOk);
}

// The file cell: data names a client file that is sent as the long value.
Outcome putClientFile(Cmd* cmd, const Current& c, const char* name, i64 n, u16 fileFlag) {
    DaeEntry* e = c.e;
    if (e->srvType == kSdtFile) return atOnce(API_ERR(cmd, kTypeIncompatible, e->param));
    if (e->value != nullptr || e->srvType == kDaeFileSent) {
        return atOnce(API_ERR(cmd, kPutMoreThanOnce, e->param));
    }
    if (c.described != kSdtFile && !longCode(c.described)) {
        return stepped(API_ERR(cmd, kTypeMismatch, static_cast<u32>(c.described)));
    }
    void* p = nullptr;
    DrvCode rc = execAlloc(cmd, kLongDescLen, &p);
    if (rc != kOk) return atOnce(rc);
    auto* desc = static_cast<u8*>(p);
    longDescInit(desc);
    e->value = desc;
    e->length = kLongDescLen;
    rc = apiPutFile(cmd, name, n, desc, fileFlag);
    if (rc == kOk) {
        e->srvType = kDaeFileSent;
        e->pieceState = 1;
    }
    return stepped(rc);
}

// The long cells: gathers the bytes (hexlong: the bytes of hexadecimal text).
Outcome putLong(Cmd* cmd, DaeEntry* e, const void* data, i64 n, bool hexText, u16 fileFlag) {
    if (!hexText) return stepped(PutBlobData(cmd, e, data, static_cast<u64>(n), fileFlag));
    void* work = nullptr;
    const u32 half = static_cast<u32>(n / 2);
    DrvCode rc = execAlloc(cmd, std::max<u32>(half, 1), &work);
    if (rc != kOk) return atOnce(rc);
    i64 count = 0;
    if (n > 0) rc = utHex2Bin(static_cast<const char*>(data), static_cast<u8*>(work), n, &count);
    if (rc != kOk) {
        rc = API_ERR(cmd, rc, static_cast<u32>(n), static_cast<u32>(count));
        const DrvCode cancel = e->pieceState != 0 ? CancelBlob(cmd) : kOk;
        return stepped(isError(cancel) ? cancel : rc);
    }
    return stepped(PutBlobData(cmd, e, work, static_cast<u64>(count), fileFlag));
}

// A fixed-size or character value converted into the entry's area.
Outcome putConverted(Cmd* cmd, const Current& c, Rule rule, const void* data, i64 n) {
    DaeEntry* e = c.e;
    PrmValue v{};
    v.cType = c.b->c.conciseType;
    if (v.cType == kCULong) v.cType = kCLong;    // taken as signed 32-bit
    if (v.cType == kCUShort) v.cType = kCShort;  // taken as signed 16-bit
    v.srvType = e->srvType;
    v.described = c.described;
    v.elemSize = e->length;  // the capacity before the first put
    v.value = data;
    v.len = n;
    prmPrecision(*c.ip, &v);
    DrvCode rc = earlyOverflow(cmd, v);
    if (rc != kOk) return atOnce(rc);
    void* area = nullptr;
    rc = execAlloc(cmd, std::max(v.elemSize, kFixedArea), &area);
    if (rc != kOk) return atOnce(rc);
    std::memset(area, 0, std::max(v.elemSize, kFixedArea));
    u8* slot = static_cast<u8*>(area);
    if (rule == Rule::kCut) {  // binary bytes of a packed decimal
        const u32 kept = static_cast<u32>(std::min<i64>(n, v.elemSize));
        if (kept > 0) std::memcpy(slot, data, kept);
        e->value = slot;
        e->length = kept;
        return stepped(n > kept ? API_ERR(cmd, kDataCvtTruncated, static_cast<u32>(n), kept) : kOk);
    }
    u16 code = 0;
    rc = cvtPrmValue(cmd, v, slot, &code);
    if (!isError(rc)) {
        e->value = slot;
        e->length = prmSlotSize(v);
    }
    return stepped(rc);
}

// Steps 3 to 7 of a put that carries data (n bytes, not NULL or default).
Outcome putValue(Cmd* cmd, const Current& c, const void* data, i64 n) {
    DaeEntry* e = c.e;
    u16 fileFlag = 0;
    if (c.described == kSdtFile) {
        if (e->srvType == kDaeFileSent) return atOnce(API_ERR(cmd, kPutMoreThanOnce, e->param));
        if (e->srvType != kSdtFile && !longCode(e->srvType)) {
            return atOnce(API_ERR(cmd, kTypeMismatch, static_cast<u32>(e->srvType)));
        }
        fileFlag = kPieceFile;
    }
    const i16 cType = c.b->c.conciseType;
    switch (e->srvType) {
        case kSdtInteger:
        case kSdtFloat:
        case kSdtDecimal:
        case kSdtTimestamp:
        case kSdtDate:
        case kSdtTime:
            if (e->value != nullptr) return atOnce(API_ERR(cmd, kPutNumericMoreThanOnce, e->param));
            break;
        case kSdtBinary:
        case kSdtChar:
        case kSdtVarchar:
        case kSdtOid:
            if (e->value != nullptr) return atOnce(API_ERR(cmd, kPutMoreThanOnce, e->param));
            break;
        case kSdtLongVarchar:
        case kSdtLongVarbinary:
            if (c.described != kSdtFile && !longCode(c.described)) {
                return stepped(API_ERR(cmd, kTypeMismatch, static_cast<u32>(c.described)));
            }
            if (e->value == nullptr && cType != kCFile) {
                void* buf = nullptr;
                const DrvCode rc = execAlloc(cmd, kLongBufLen, &buf);
                if (rc != kOk) return atOnce(rc);
                longDescInit(static_cast<u8*>(buf));
                e->value = buf;
                e->length = kLongDescLen;
            }
            break;
        case kSdtFile:
            if (c.described != kSdtFile) {
                return atOnce(API_ERR(cmd, kTypeMismatch, static_cast<u32>(c.described)));
            }
            break;
        default:
            break;
    }
    const Cell cell = putCell(cType, e->srvType);
    switch (cell.rule) {
        case Rule::kCode:
            return atOnce(
                API_ERR(cmd, cell.code, static_cast<u32>(cType), static_cast<u32>(e->srvType)));
        case Rule::kLong:
        case Rule::kHexLong:
            return putLong(cmd, e, data, n, cell.rule == Rule::kHexLong, fileFlag);
        case Rule::kName:
            return putName(cmd, e, static_cast<const char*>(data), n);
        case Rule::kFile:
            return putClientFile(cmd, c, static_cast<const char*>(data), n, fileFlag);
        default:
            return putConverted(cmd, c, cell.rule, data, n);
    }
}

// Finishes the current entry before the list advances (step 3 of
// SQLParamData): 5301 for a value that received no put, the last piece of a
// long value under way.
DrvCode finishEntry(Cmd* cmd, const Current& c) {
    DaeEntry* e = c.e;
    if (e->value == nullptr) {
        const i16 k = e->srvType;
        if (k != kPrmNull && k != kPrmDefault && k != kSdtChar && k != kSdtVarchar &&
            k != kSdtBinary && k != kSdtOid) {
            return API_ERR(cmd, kApiInternal, 0, static_cast<u32>(k));
        }
        // A character or binary value that received no put is empty.
        if (k != kPrmNull && k != kPrmDefault) e->length = 0;
        return kOk;
    }
    if (!longCode(e->srvType)) return kOk;
    auto* desc = static_cast<u8*>(e->value);
    const u16 fileFlag = c.described == kSdtFile ? kPieceFile : 0;
    if (fileFlag != 0 && e->pieceState == 0) {
        const DrvCode rc =
            PutData(cmd, e, desc, desc + kLongDescLen, e->length - kLongDescLen, fileFlag);
        if (rc != kOk) return rc;
        // PutData left nothing buffered: the last piece below is empty.
    }
    if (e->pieceState == 1) {
        const DrvCode rc = PutSmallPiece(cmd, desc + kLongDescLen, e->length - kLongDescLen,
                                         static_cast<u16>(fileFlag | kPieceLast), desc);
        if (rc != kOk) return rc;
        e->length = kLongDescLen;
    }
    return kOk;
}

}  // namespace

u32 longTotal(const u8* desc) {
    u32 total = 0;
    std::memcpy(&total, desc + 8, sizeof total);
    return total;
}

void longDescInit(u8* desc) {
    std::memset(desc, 0, kLongDescLen);
    desc[7] = kLongInlineMark;
}

bool longValuePending(const Cmd* cmd) {
    if (cmd->daeEntries == nullptr) return false;
    for (u16 i = 0; i < cmd->daeHdr[0]; i++) {
        const DaeEntry& e = cmd->daeEntries[i];
        if (longCode(e.srvType) && e.pieceState != 0) return true;
    }
    return false;
}

DrvCode PutBlobData(Cmd* cmd, DaeEntry* e, const void* data, u64 n, u16 fileFlag) {
    auto* desc = static_cast<u8*>(e->value);
    const u32 total = longTotal(desc) + static_cast<u32>(n);
    std::memcpy(desc + 8, &total, sizeof total);
    const u32 buffered = e->length - kLongDescLen;
    if (n <= kLongInlineRoom) {
        if (n > kLongBufLen - e->length) {
            const DrvCode rc = PutData(cmd, e, desc, desc + kLongDescLen, buffered, fileFlag);
            if (rc != kOk) return rc;
        }
        if (data != nullptr && n > 0) std::memcpy(desc + e->length, data, n);
        e->length += static_cast<u32>(n);
        return kOk;
    }
    if (buffered > 0) {
        const DrvCode rc = PutData(cmd, e, desc, desc + kLongDescLen, buffered, fileFlag);
        if (rc != kOk) return rc;
    }
    return PutData(cmd, e, desc, data, n, fileFlag);
}

DrvCode PutData(Cmd* cmd, DaeEntry* e, u8* desc, const void* data, u64 n, u16 fileFlag) {
    const u16 piece = e->pieceState == 0 ? kPieceFirst : kPieceNext;
    if (piece == kPieceFirst && fileFlag != 0) {
        const DrvCode rc = setUploadExtension(cmd, "FOB");
        if (rc != kOk) return rc;
    }
    const DrvCode rc = PutDataPiece(cmd, data, n, static_cast<u16>(piece | fileFlag), desc);
    if (rc != kOk) return rc;
    e->pieceState = 1;
    e->length = kLongDescLen;
    return kOk;
}

DrvCode PutDataPiece(Cmd* cmd, const void* data, u64 n, u16 flags, u8* desc) {
    if (n <= kMaxPiece) return PutSmallPiece(cmd, data, static_cast<u32>(n), flags, desc);
    const u16 last = flags & kPieceLast;
    flags = static_cast<u16>(flags & ~kPieceLast);
    const auto* p = static_cast<const u8*>(data);
    auto sent = [&flags]() {
        if (flags & kPieceFirst) flags = static_cast<u16>((flags & ~kPieceFirst) | kPieceNext);
    };
    const u64 rest = n % kMaxPiece;
    if (rest != 0) {
        const DrvCode rc = PutSmallPiece(cmd, p, static_cast<u32>(rest), flags, desc);
        if (rc != kOk) return rc;
        p += rest;
        sent();
    }
    const u64 full = n / kMaxPiece;
    for (u64 i = 0; i < full; i++) {
        const u16 f = i + 1 == full ? static_cast<u16>(flags | last) : flags;
        const DrvCode rc = PutSmallPiece(cmd, p, kMaxPiece, f, desc);
        if (rc != kOk) return rc;
        p += kMaxPiece;
        sent();
    }
    return kOk;
}

DrvCode PutSmallPiece(Cmd* cmd, const void* data, u32 n, u16 flags, u8* desc) {
    Dcb* dcb = cmd->dcb;
    RSQL req = NewRSQL(kReqPutPiece);
    req.word38 = flags;
    req.id = static_cast<u32>(cmd->srvStmtId);
    req.word48 = n;
    const bool first = (flags & kPieceFirst) != 0;
    RMSG1 reply{};
    auto read = [&]() -> DrvCode {
        const DrvCode status = apiRecvHeader(dcb, &reply, &cmd->err);
        // The OID follows every status of 99 or less.
        if (first && !isError(status)) midRecv(dcb->net, desc, utCvtOID, kOidSize);
        return status;
    };
    const NetReply r =
        first ? apiExchange(dcb, req, {{data, nullptr, n}}, read)
              : apiExchange(dcb, req, {{desc, utCvtOID, kOidSize}, {data, nullptr, n}}, read);
    if (r.failed) return r.code;
    return isError(r.code) ? apiStatusEffect(dcb, r.code) : kOk;
}

DrvCode CancelBlob(Cmd* cmd) {
    RSQL req = NewRSQL(kReqFreeStmt);
    req.word38 = kFreeCancelData;
    req.id = static_cast<u32>(cmd->srvStmtId);
    const NetReply r = apiSimpleExchange(cmd->dcb, req, {}, &cmd->err);
    if (r.failed) return r.code;
    return isError(r.code) ? apiStatusEffect(cmd->dcb, static_cast<i16>(r.code)) : kOk;
}

DrvCode GetSmallPiece(Cmd* cmd, const u8* desc, void* buf, u32 wanted, u64 offset, u32* received,
                      u64* available) {
    Dcb* dcb = cmd->dcb;
    RSQL req = NewRSQL(kReqGetPiece);
    req.word38 = 1;
    req.word40 = static_cast<u16>(offset >> 16);
    req.word42 = static_cast<u16>(offset & 0xFFFF);
    req.id = static_cast<u32>(cmd->srvStmtId);
    req.word48 = wanted;
    *received = 0;
    RMSG1 reply{};
    const NetReply r = apiExchange(
        dcb, req, {{desc, utCvtOID, kOidSize}, {desc + 16, utCvtOID, kOidSize}}, [&]() -> DrvCode {
            const DrvCode status = apiRecvHeader(dcb, &reply, &cmd->err);
            if (isError(status)) return status;
            const u32 n = reply.word40;
            if (n > wanted) {
                // Never more than was asked for: the bytes are read away.
                midClear(dcb->net, n);
                return API_ERR(cmd, kApiInternal, wanted, n);
            }
            midRecv(dcb->net, buf, nullptr, n);
            *received = n;
            *available = reply.word44;
            return status;
        });
    if (r.failed) return r.code;
    return isError(r.code) ? apiStatusEffect(dcb, r.code) : kOk;
}

DrvCode GetBlob(Cmd* cmd, const u8* desc, void* buf, u64 wanted, u64 offset, u64* received,
                u64* available) {
    *received = 0;
    auto* p = static_cast<u8*>(buf);
    if (wanted <= kMaxPiece) {
        u32 got = 0;
        const DrvCode rc =
            GetSmallPiece(cmd, desc, p, static_cast<u32>(wanted), offset, &got, available);
        *received = got;
        return rc;
    }
    bool firstReply = true;
    // Reads one piece at the offset advanced by what was read; true to go on.
    auto piece = [&](u32 n, DrvCode* rc) {
        u32 got = 0;
        u64 avail = 0;
        *rc = GetSmallPiece(cmd, desc, p + *received, n, offset + *received, &got, &avail);
        if (*rc != kOk) return false;
        if (firstReply) *available = avail;
        firstReply = false;
        *received += got;
        return got == n && avail > got;
    };
    DrvCode rc = kOk;
    const u64 rest = wanted % kMaxPiece;
    if (rest != 0 && !piece(static_cast<u32>(rest), &rc)) return rc;
    for (u64 i = 0; i < wanted / kMaxPiece; i++) {
        if (!piece(kMaxPiece, &rc)) return rc;
    }
    return kOk;
}

DrvCode apiParamData(Cmd* cmd, void** value) {
    if (!isCmd(cmd) || cmd->tag != kTagCmd) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode code = CheckState(cmd, kFnParamData);
    if (code != kOk) return code;
    Current c;
    bool have = current(cmd, &c);
    if (have && cmd->dataPut && cmd->daeHdr[2] > 0) {
        code = finishEntry(cmd, c);
        if (code == kOk) {
            cmd->daeHdr[1]++;
            cmd->daeHdr[2]--;
        }
    }
    DrvCode warning = kOk;
    if (code == kOk) {
        if (cmd->daeHdr[2] > 0) {
            code = kApiNeedData;
        } else if (cmd->dataPut) {
            cmd->rowsWithReply = 0;
            code = ExecMain(cmd);
            warning = cmd->err.deferred;
        }
    }
    if (losesConnection(code)) {
        cmd->needDataPending = cmd->dataPut = 0;
        return apiStatusEffect(cmd->dcb, code);
    }
    if (value != nullptr) *value = nullptr;
    if (code == kApiNeedData && value != nullptr && current(cmd, &c)) *value = c.b->value;
    code = finishExecution(cmd, kFnParamData, code, warning);
    if (code == kApiNeedData) {
        cmd->needDataPending = 1;
    } else {
        cmd->needDataPending = cmd->dataPut = 0;
    }
    return code;
}

DrvCode apiPutData(Cmd* cmd, const void* data, i64 len) {
    if (!isCmd(cmd) || cmd->tag != kTagCmd) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnPutData);
    if (rc != kOk) return rc;
    Current c;
    if (!current(cmd, &c)) return API_ERR(cmd, kApiInternal);
    if (data == nullptr) {
        if (len != 0 && len != kLenNullData && len != kLenDefaultParam) {
            return API_ERR(cmd, kInvUseNullPointer, static_cast<u32>(len));
        }
    } else if (len == kLenNts) {
        len = static_cast<i64>(std::strlen(static_cast<const char*>(data)));
    } else if (len < 0 && len != kLenNullData && len != kLenDefaultParam) {
        return API_ERR(cmd, kInvBufferLen, 0, static_cast<u32>(len));
    }
    DaeEntry* e = c.e;
    if (e->srvType == kPrmNull || e->srvType == kPrmDefault) {
        return API_ERR(cmd, kPutNullMoreThanOnce, e->param);
    }
    const bool special = len == kLenNullData || len == kLenDefaultParam;
    if (special && (e->value != nullptr || e->srvType == kDaeFileSent)) {
        return API_ERR(cmd, kPutNullAfterNormalPut, e->param);
    }
    Outcome o{};
    if (special) {
        e->srvType = len == kLenNullData ? kPrmNull : kPrmDefault;
        e->length = 0;
        o = stepped(kOk);
    } else {
        o = putValue(cmd, c, data != nullptr ? data : "", len);
    }
    if (o.atOnce) return o.code;
    rc = o.code;
    // The pieces sent have applied the connection-wide effect of their codes.
    if (losesConnection(rc)) {
        cmd->needDataPending = cmd->dataPut = 0;
        return rc;
    }
    NextState(cmd, kFnPutData, static_cast<i16>(rc));
    if (isError(rc)) {
        cmd->needDataPending = cmd->dataPut = 0;
    } else {
        cmd->dataPut = 1;
    }
    return rc;
}

}  // namespace qv
