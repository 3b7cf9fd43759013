// apidiag.cpp - reading diagnostic records and fields, composing the message
// text and mapping SQLSTATEs for ODBC 2 applications (see apidiag.h).
#include "apidiag.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "apierr.h"
#include "apiexch.h"
#include "apipfc.h"
#include "apistate.h"
#include "netio.h"
#include "netreader.h"
#include "netrec.h"
#include "uterr.h"

namespace qv {
namespace {

constexpr char kMsgPrefix[] = "[Tavrune] ";
constexpr int kMsgBodyMax = kDiagMsgMax - (sizeof kMsgPrefix - 1);  // 501
constexpr char kIsoOrigin[] = "ISO 9075";
constexpr int kOriginShown = 8;  // characters of the origin shown in a message

// ODBC 3 SQLSTATEs and their ODBC 2 forms, sorted by the first for strcmp.
struct StatePair {
    const char* odbc3;
    const char* odbc2;
};
constexpr StatePair sqlStateMap[] = {
    {"01001", "01S04"}, {"07002", "07001"}, {"07005", "24000"}, {"07009", "S1002"},
    {"22007", "22008"}, {"22018", "22005"}, {"42S01", "S0001"}, {"42S02", "S0002"},
    {"42S11", "S0011"}, {"42S12", "S0012"}, {"42S21", "S0021"}, {"42S22", "S0022"},
    {"42S23", "S0023"}, {"HY000", "S1000"}, {"HY001", "S1001"}, {"HY003", "S1003"},
    {"HY004", "S1004"}, {"HY007", "S1010"}, {"HY008", "S1008"}, {"HY009", "S1009"},
    {"HY010", "S1010"}, {"HY011", "S1011"}, {"HY012", "S1012"}, {"HY018", "70100"},
    {"HY019", "22003"}, {"HY024", "S1009"}, {"HY090", "S1090"}, {"HY091", "S1091"},
    {"HY092", "S1092"}, {"HY095", "S1095"}, {"HY096", "S1096"}, {"HY097", "S1097"},
    {"HY098", "S1098"}, {"HY099", "S1099"}, {"HY100", "S1100"}, {"HY103", "S1103"},
    {"HY104", "S1104"}, {"HY105", "S1105"}, {"HY106", "S1106"}, {"HY107", "S1107"},
    {"HY108", "S1108"}, {"HY109", "S1109"}, {"HY110", "S1110"}, {"HY111", "S1111"},
    {"HYC00", "S1C00"}, {"HYT00", "S1T00"},
};
static_assert(sizeof sqlStateMap / sizeof sqlStateMap[0] == 46);

// Codes whose messages always carry the origin, line and details.
constexpr i32 kInternalCodes[] = {5301, 6104, 8062, 6001, 6801, 7101, 7301, 6187, 30015};

// The block whose diagnostics are read, with what the reading needs of it.
struct Target {
    int kind;         // handle kind of the block
    ErrArea* err;     // its own error area: record 1
    DiagHeader* hdr;  // the header it uses
    Cmd* cmd;         // the statement, when the block is one
    Dcb* dcb;         // its connection; null for the environment or a stray descriptor
    Env* env;         // the environment block whose ODBC version applies, or null
};

// The connection of a descriptor: the owning statement's for an IPD or IRD,
// its own otherwise.
Dcb* descConn(const Desc* d) {
    if (d->kind == kDescIpd || d->kind == kDescIrd) {
        return isCmd(d->owner) && isDcb(d->owner->dcb) ? d->owner->dcb : nullptr;
    }
    return isDcb(d->dcb) ? d->dcb : nullptr;
}

// The target of a live block of the kind (verifyHandle passed).
Target targetOf(int kind, void* block) {
    Target t{kind, nullptr, nullptr, nullptr, nullptr, nullptr};
    switch (kind) {
        case kKindEnv: {
            auto* env = static_cast<Env*>(block);
            t.err = &env->err;
            t.hdr = env->diag;
            t.env = env;
            return t;
        }
        case kKindConn: {
            auto* dcb = static_cast<Dcb*>(block);
            t.err = &dcb->err;
            t.hdr = dcb->diag;
            t.dcb = dcb;
            break;
        }
        case kKindStmt: {
            auto* cmd = static_cast<Cmd*>(block);
            t.err = &cmd->err;
            t.hdr = cmd->diag;
            t.cmd = cmd;
            t.dcb = isDcb(cmd->dcb) ? cmd->dcb : nullptr;
            break;
        }
        default: {
            auto* d = static_cast<Desc*>(block);
            t.err = &d->err;
            t.hdr = d->diag;
            t.dcb = descConn(d);
            break;
        }
    }
    if (t.dcb != nullptr && isEnv(t.dcb->env)) t.env = t.dcb->env;
    return t;
}

bool isHeaderField(i16 field) {
    return field == kDiagReturnCode || field == kDiagNumber || field == kDiagRowCount;
}

// Fields whose value needs the catalogue row of the record's code.
bool needsLookup(i16 field) {
    switch (field) {
        case kDiagSqlState:
        case kDiagNative:
        case kDiagMessageText:
        case kDiagClassOrigin:
        case kDiagSubclassOrigin:
        case kDiagConnectionName:
        case kDiagServerName:
        case kDiagRowNumber:
        case kDiagCursorRowCount:
            return true;
        default:
            return false;
    }
}

// Record recNo (2 and above) of the further-records array, or null when the
// array does not hold it.
const DiagRec* furtherRec(const DiagHeader* h, i32 recNo) {
    const i32 index = recNo - 2;
    if (h->further == nullptr || index >= h->capacity || recNo > h->count) return nullptr;
    return &h->further[index];
}

// The text copy rule: see apiGetDiagField.  A buffer length of 0 warns
// unless quietEmpty.
DrvCode putText(const char* s, std::size_t n, void* value, i16 bufLen, i16* lenOut,
                bool quietEmpty = false) {
    if (bufLen < 0) return kInvArgVal;
    if (value != nullptr && bufLen > 0) {
        const std::size_t room = static_cast<std::size_t>(bufLen) - 1;
        const std::size_t k = n < room ? n : room;
        std::memcpy(value, s, k);
        static_cast<char*>(value)[k] = '\0';
    }
    if (lenOut != nullptr) *lenOut = static_cast<i16>(n);
    if (static_cast<i32>(n) > bufLen - 1 && !(quietEmpty && bufLen == 0)) return kDataTruncated;
    return kOk;
}

template <class T>
void putNumber(void* value, T v) {
    if (value != nullptr) std::memcpy(value, &v, sizeof v);
}

// The SQLSTATE reported for a record: the catalogue's for ODBC 3, else the
// ODBC 2 form, where a statement's posting function picks two of them.
void reportedState(const Target& t, const char* state, char out[6]) {
    if (t.env == nullptr || t.env->odbcVersion != 2) {
        std::snprintf(out, 6, "%s", state);
        return;
    }
    if (t.kind == kKindStmt) {
        const i32 fn = t.hdr->postingFn;
        if (std::strcmp(state, "07009") == 0 &&
            (fn == kFnBindParameter || fn == kFnDescribeParam)) {
            std::memcpy(out, "S1093", 6);
            return;
        }
        if (std::strcmp(state, "HY092") == 0 && fn == kFnSetPos) {
            std::memcpy(out, "S1009", 6);
            return;
        }
    }
    utStateMap(state, out);
}

// Composes the message of a record into out (kDiagMsgMax + 1 bytes): the
// prefix, then the catalogue message, on connections and statements the
// argument text (flag 1) and the origin, line and details d where they are
// asked for.  Returns 0, or 5301 for an argument flag other than 0 and 1.
DrvCode composeMessage(const Target& t, const ErrInfo& info, const ErrRec& d, char* out, int* len) {
    char body[kMsgBodyMax + 1];  // snprintf cuts a longer text at kMsgBodyMax characters
    if (t.kind == kKindEnv || t.kind == kKindDesc) {
        std::snprintf(body, sizeof body, "%s", info.message);
    } else {
        if (info.argFlag > 1) return kApiInternal;
        bool details = false;
        if (isError(info.native)) {
            for (i32 k : kInternalCodes) details = details || info.native == k;
            if (t.dcb != nullptr) {
                details = details || t.dcb->detailedMsgs == 1 ||
                          (t.kind == kKindConn && !isConnected(t.dcb));
            }
        }
        const int textLen = static_cast<int>(strnlen(d.text, sizeof d.text));
        const int originLen = static_cast<int>(strnlen(d.origin, sizeof d.origin));
        const int shown = originLen < kOriginShown ? originLen : kOriginShown;
        const long line = d.line, a = d.a, b = d.b, c = d.c;
        if (info.argFlag == 1 && details) {
            std::snprintf(body, sizeof body, "%s %.*s [%.*s %ld],%ld,%ld,%ld", info.message,
                          textLen, d.text, shown, d.origin, line, a, b, c);
        } else if (details) {
            std::snprintf(body, sizeof body, "%s [%.*s %ld],%ld,%ld,%ld", info.message, shown,
                          d.origin, line, a, b, c);
        } else if (info.argFlag == 1) {
            std::snprintf(body, sizeof body, "%s %.*s", info.message, textLen, d.text);
        } else {
            std::snprintf(body, sizeof body, "%s", info.message);
        }
    }
    *len = std::snprintf(out, kDiagMsgMax + 1, "%s%s", kMsgPrefix, body);
    return kOk;
}

// Saves the statement's error area around the state check of the row count,
// so that a refusal is returned without being recorded where it is read.
DrvCode checkRowCountState(Cmd* cmd) {
    const ErrArea saved = cmd->err;
    const DrvCode rc = CheckState(cmd, kFnDiagRowCount);
    cmd->err = saved;
    return rc;
}

// Fetches the further records of a connection or statement for record recNo
// from the server (request 17).  A connection without a session (never
// connected, or lost) holds none: the header takes the answer of a server
// without further records, so that the record count stays the one it has.
// The array lives in the pool of the block that owns the header: a
// statement's own diagnostics memory, or the connection's for its header
// (which a statement uses after its connection was lost).
//
// Request, RSQL header (zero-filled, magic "SQSQ", no items):
//   offset  size  value
//   36      2     17
//   38      2     handle kind: 3 statement, 2 connection
//   44      4     server statement id or session id
// Reply: RMSG1.  A status above 99 is the result (the RMSGERR that follows it
// is read and dropped: the reader records nothing).  Otherwise, a warning
// status too, the u32 at 40 counts the further records and flag 0x40
// announces the ERRQ block of count x 116 bytes (utCvtERRQ), which is read,
// so that a warning never leaves the block in the stream.
//
// A failed send or receive marks the connection lost; so does a reply that
// fails a check (a block above the stream's cap, a count that overflows the
// record count), which also closes the socket.  When no room can be had for
// the block it is read and dropped, and the heap's code returned.
DrvCode fetchFurtherDiag(const Target& t, i32 recNo) {
    Dcb* dcb = t.dcb;
    CmdPtr** mem = &dcb->diagMem;
    if (t.cmd != nullptr && t.hdr != &dcb->diagHdr) mem = &t.cmd->diagMem;
    if (!isConnected(dcb)) return takeFurtherDiag(dcb->heap, mem, t.hdr, DiagReply{}, recNo);
    RSQL req = NewRSQL(kReqDiagnostics);
    req.word38 = static_cast<u16>(t.cmd != nullptr ? kKindStmt : kKindConn);
    req.id = static_cast<u32>(t.cmd != nullptr ? t.cmd->srvStmtId : dcb->sessionId);
    return apiExchange(
               dcb, req, {},
               [&]() -> DrvCode {
                   RMSG1 reply{};
                   const DrvCode status = apiRecvHeader(dcb, &reply, nullptr);
                   if (isError(status)) return status;
                   DiagReply got{reply.word40, reply.flags, nullptr, 0};
                   std::unique_ptr<u8[]> block;
                   if ((reply.flags & kReplyDiagnostics) != 0) {
                       if (!errqBlockLen(reply.word40, &got.blockLen)) {
                           replyFault(dcb, __LINE__, reply.word40, kNetMaxMessage);
                       }
                       block.reset(new (std::nothrow) u8[got.blockLen > 0 ? got.blockLen : 1]);
                       if (block == nullptr) {
                           midClear(dcb->net, got.blockLen);
                           return kOutOfMemory;
                       }
                       midRecv(dcb->net, block.get(), utCvtERRQ, got.blockLen);
                       got.block = block.get();
                   }
                   const DrvCode taken = takeFurtherDiag(dcb->heap, mem, t.hdr, got, recNo);
                   if (taken == kNetInvRb) replyFault(dcb, __LINE__, reply.word40, 0);
                   return taken;
               })
        .code;
}

// Pre-fills the outputs of a record read that are given: "00000", 0, an
// empty message (never into a zero-length buffer) and length 0.
void prefillRec(char* sqlState, i32* native, char* msg, i16 bufLen, i16* lenOut) {
    if (sqlState != nullptr) std::memcpy(sqlState, "00000", 6);
    if (native != nullptr) *native = 0;
    if (msg != nullptr && bufLen > 0) msg[0] = '\0';
    if (lenOut != nullptr) *lenOut = 0;
}

// Looks up code.  A code the catalogue has no row for (a server status it
// does not know) reads as an error of its own: SQLSTATE HY000, the code as the
// native code, a message naming it into unknown, and the error record's text
// after it (the server's, when one came).
DrvCode lookup(i32 code, ErrInfo* info, char (&unknown)[80]) {
    const DrvCode rc = utRetErr(code, info);
    if (rc != kUtInternal) return rc;
    std::snprintf(unknown, sizeof unknown, "status %ld without a catalogue entry",
                  static_cast<long>(code));
    std::memcpy(info->sqlState, "HY000", 6);
    info->native = code;
    info->message = unknown;
    info->argFlag = 1;
    info->redirected = 0;
    return kOk;
}

}  // namespace

int utStateMap(const char* odbc3, char* odbc2) {
    std::size_t lo = 0, hi = sizeof sqlStateMap / sizeof sqlStateMap[0];
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int cmp = std::strcmp(odbc3, sqlStateMap[mid].odbc3);
        if (cmp == 0) {
            std::memcpy(odbc2, sqlStateMap[mid].odbc2, 6);
            return 0;
        }
        if (cmp < 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    std::snprintf(odbc2, 6, "%s", odbc3);
    return 0;
}

bool errqBlockLen(u32 count, u32* len) {
    const u64 bytes = u64{count} * kDiagRecSize;
    if (bytes > kNetMaxMessage) return false;
    *len = static_cast<u32>(bytes);
    return true;
}

DrvCode takeFurtherDiag(Heap* heap, CmdPtr** mem, DiagHeader* hdr, const DiagReply& reply,
                        i32 recNo) {
    const i64 total = i64{hdr->count} + reply.count;
    if (total > INT32_MAX) return kNetInvRb;
    const bool hasBlock = (reply.flags & kReplyDiagnostics) != 0;
    u32 need = 0;
    if (hasBlock && (!errqBlockLen(reply.count, &need) || reply.blockLen != need)) {
        return kNetInvRb;
    }
    hdr->count = static_cast<i32>(total);
    if (total > 1) {
        if (!hasBlock) return kNoMoreRec;
        if (reply.count > 0) {
            if (static_cast<i64>(reply.count) > hdr->capacity) {
                utFreeMem(heap, kHeapCommand, mem);
                hdr->further = nullptr;
                hdr->capacity = 0;
                void* p = nullptr;
                const DrvCode rc = utAllocMem(heap, kHeapCommand, need, &p, mem);
                if (rc != kOk) return rc;
                hdr->further = static_cast<DiagRec*>(p);
                hdr->capacity = static_cast<i32>(reply.count);
            }
            WireReader r(reply.block, reply.blockLen);
            r.GetBytes(hdr->further, need);  // the length was checked above
        }
    }
    hdr->allFetched = 1;
    return total < recNo ? kNoMoreRec : kOk;
}

DrvCode apiGetDiagField(int kind, void* block, i16 recNo, i16 field, void* value, i16 bufLen,
                        i16* lenOut) {
    DrvCode rc = verifyHandle(kind, block);
    if (rc != kOk) return rc;
    if (field >= kDiagMessageText && field <= kDiagServerName) {
        if (value != nullptr && bufLen > 0) static_cast<char*>(value)[0] = '\0';
        if (lenOut != nullptr) *lenOut = 0;
    }
    const Target t = targetOf(kind, block);
    if (field == kDiagRowCount && t.cmd != nullptr) {
        rc = checkRowCountState(t.cmd);
        if (rc != kOk) return rc;
    }
    DiagRec rec1;
    setElmFlds(&rec1, t.err);
    const DiagHeader* h = t.hdr;

    if (h->allFetched && h->count < recNo) return kNoMoreRec;
    if (recNo < 0 || (recNo == 0 && !isHeaderField(field))) return kInvDescIndex;
    if (recNo != 0 && h->count == 0) return kNoMoreRec;
    if (recNo == 1 && rec1.code == kNoMoreRec) return kNoMoreRec;

    if ((kind == kKindConn || kind == kKindStmt) && t.dcb != nullptr && !h->allFetched &&
        h->count > 0 && (recNo > 1 || field == kDiagNumber)) {
        rc = fetchFurtherDiag(t, recNo);
        if (rc != kOk) return rc;
    }

    // The record, and where its text, origin, line and details are read: a
    // connection's own error area as it stands after the lookup, the copy of
    // a statement's, the further record itself.
    const DiagRec* rec = &rec1;
    if (recNo > 1) {
        rec = furtherRec(h, recNo);
        if (rec == nullptr) return kNoMoreRec;
    }
    const ErrRec* details = kind == kKindConn && recNo <= 1 ? &t.err->rec : &rec->rec;
    i32 code = static_cast<u16>(rec->code);

    ErrInfo info{};
    char joined[2 * kDiagMsgMax];  // "(outer) inner" of a remote or trigger error
    char unknown[80], unknownInner[80];
    if (needsLookup(field)) {
        rc = lookup(code, &info, unknown);
        if (rc != kOk) return rc;
        const u32 inner = rec->rec.c;
        if ((code == kOnRemote || code == kInTrigExec) && inner != 0) {
            ErrInfo in{};
            rc = lookup(static_cast<i32>(inner), &in, unknownInner);
            if (rc != kOk) return rc;
            std::snprintf(joined, sizeof joined, "(%s) %s", info.message, in.message);
            std::memcpy(info.sqlState, in.sqlState, sizeof info.sqlState);
            info.native = in.native;
            info.redirected = in.redirected;
            info.message = joined;
            code = static_cast<i32>(inner);
        }
        if (info.redirected && recNo <= 1 && (kind == kKindConn || kind == kKindStmt)) {
            t.err->rec.c = static_cast<u32>(code);
        }
    }

    switch (field) {
        case kDiagReturnCode: {
            i32 cls = 0;
            rc = utRetType(code, &cls);
            if (rc != kOk) return rc;
            putNumber<i16>(value, static_cast<i16>(cls));
            return kOk;
        }
        case kDiagNumber:
            putNumber<i32>(value, h->count);
            return kOk;
        case kDiagRowCount:
            if (kind != kKindStmt) return kInvHandleType;
            putNumber<i64>(value, h->rowCount);
            return kOk;
        case kDiagSqlState: {
            char state[6];
            reportedState(t, info.sqlState, state);
            return putText(state, std::strlen(state), value, bufLen, lenOut);
        }
        case kDiagNative:
            putNumber<i32>(value, info.native);
            return kOk;
        case kDiagMessageText: {
            char msg[kDiagMsgMax + 1];
            int len = 0;
            rc = composeMessage(t, info, *details, msg, &len);
            if (rc != kOk) return rc;
            return putText(msg, static_cast<std::size_t>(len), value, bufLen, lenOut);
        }
        case kDiagClassOrigin:
        case kDiagSubclassOrigin:
            if (value == nullptr) return kInvArgVal;
            return putText(kIsoOrigin, sizeof kIsoOrigin - 1, value, bufLen, lenOut);
        case kDiagConnectionName:
        case kDiagServerName: {
            const char* dsn = t.dcb != nullptr ? t.dcb->dsn : "";
            const std::size_t n = t.dcb != nullptr ? strnlen(dsn, sizeof t.dcb->dsn) : 0;
            return putText(dsn, n, value, bufLen, lenOut, true);
        }
        case kDiagRowNumber:
            if (kind != kKindStmt) return kInvHandleType;
            putNumber<i64>(value, recNo <= 1 ? -1 : rec->rowNumber);
            return kOk;
        case kDiagDynamicFunction:
        case kDiagDynamicFunctionCode:
        case kDiagColumnNumber:
        case kDiagCursorRowCount:
            return kDrvNotCapable;
        default:
            return kInvArgVal;
    }
}

DrvCode apiGetDiagRec(int kind, void* block, i16 recNo, char* sqlState, i32* native, char* msg,
                      i16 bufLen, i16* lenOut) {
    prefillRec(sqlState, native, msg, bufLen, lenOut);
    DrvCode first = apiGetDiagField(kind, block, recNo, kDiagSqlState, sqlState, 6, nullptr);
    const DrvCode rc2 = apiGetDiagField(kind, block, recNo, kDiagNative, native, 0, nullptr);
    if (first == kOk) first = rc2;
    const DrvCode rc3 = apiGetDiagField(kind, block, recNo, kDiagMessageText, msg, bufLen, lenOut);
    return first != kOk ? first : rc3;
}

DrvCode apiError(Env* env, Dcb* dcb, Cmd* cmd, char* sqlState, i32* native, char* msg, i16 bufLen,
                 i16* lenOut) {
    prefillRec(sqlState, native, msg, bufLen, lenOut);
    int kind;
    void* block;
    if (cmd != nullptr) {
        kind = kKindStmt;
        block = cmd;
    } else if (dcb != nullptr) {
        kind = kKindConn;
        block = dcb;
    } else if (env != nullptr) {
        kind = kKindEnv;
        block = env;
    } else {
        return kNoMoreRec;
    }
    const DrvCode rc = verifyHandle(kind, block);
    if (rc != kOk) return rc;
    DiagHeader* h = targetOf(kind, block).hdr;
    if (h->cursor == 0) return kNoMoreRec;
    const i16 recNo = static_cast<i16>(h->cursor);
    h->cursor++;
    return apiGetDiagRec(kind, block, recNo, sqlState, native, msg, bufLen, lenOut);
}

}  // namespace qv
