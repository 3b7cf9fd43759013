// apistattr.cpp - statement attributes and options, the switching of a
// statement's ARD and APD between implicit and explicit descriptors, and the
// statement option requests 19 and 20 (see apistattr.h).
#include "apistattr.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

#include "apialloc.h"
#include "apiattr.h"
#include "apiconn.h"
#include "apidescfield.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apiexch.h"
#include "apiexec.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistate.h"
#include "apitran.h"
#include "attrtbl.h"
#include "netio.h"
#include "netrec.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apistattr";

constexpr int kNameArgShown = 77;  // characters of a refused name in the message
constexpr u32 kColumnBits = 0xFF;  // the column of an SQL_SPOS_FO value

// How a set or get ends: at once with its code (refusals, transport
// failures and the answers that skip the state machine), or through the
// connection-wide effects of the code and NextState.
struct Outcome {
    DrvCode code;  // the operation's code
    bool settle;   // true: the code goes through settle()
};

Outcome atOnce(DrvCode code) {
    return {code, false};
}
Outcome settled(DrvCode code = 0) {
    return {code, true};
}

// A refusal recorded on the statement with the attribute and value as details.
Outcome refuse(Cmd* cmd, DrvCode code, u16 id, u64 value = 0) {
    return atOnce(API_ERR(cmd, code, id, static_cast<u32>(value)));
}

// ---------------------------------------------------------------------------
// Values in the widths of the attribute table.

bool wide(u16 id) {
    const AttrInfo* info = attrInfo(AttrScope::stmt, id);
    return info != nullptr && info->size == 8;
}

// The value an integer attribute carries in the pointer argument.
u64 intValue(u16 id, void* value) {
    const auto raw = static_cast<u64>(reinterpret_cast<uintptr_t>(value));
    return wide(id) ? raw : static_cast<u32>(raw);
}

// Writes an integer, pointer or handle answer in the attribute's width.
void putInt(u16 id, void* value, u64 v) {
    if (wide(id)) {
        std::memcpy(value, &v, sizeof v);
    } else {
        const auto w = static_cast<u32>(v);
        std::memcpy(value, &w, sizeof w);
    }
}

// A local text answer: whole with a terminator when it fits in bufLen, else
// bufLen - 1 bytes and a terminator (nothing for bufLen below 1), *len the
// bytes written and warning 64 recorded.
DrvCode putText(Cmd* cmd, void* value, i32 bufLen, const char* text, size_t n, i32* len) {
    auto* out = static_cast<char*>(value);
    if (bufLen > 0 && n < static_cast<size_t>(bufLen)) {
        std::memcpy(out, text, n);
        out[n] = '\0';
        *len = static_cast<i32>(n);
        return 0;
    }
    const size_t keep = bufLen > 0 ? static_cast<size_t>(bufLen - 1) : 0;
    if (bufLen > 0) {
        std::memcpy(out, text, keep);
        out[keep] = '\0';
    }
    *len = static_cast<i32>(keep);
    return API_ERR(cmd, kDataTruncated, kStmtExtName);
}

// ---------------------------------------------------------------------------
// Descriptor-backed attributes: a header field of one current descriptor.

enum class Role : u8 { ard, apd, ird, ipd };

struct DescAttr {
    u16 attr;   // statement attribute
    Role role;  // whose field
    i16 field;  // the header field
};

constexpr DescAttr kDescAttrs[] = {
    {kStmtBindType, Role::ard, kDescBindType},
    {kStmtRowsetSize, Role::ard, kDescArraySize},
    {kStmtParamBindOffset, Role::apd, kDescBindOffsetPtr},
    {kStmtParamBindType, Role::apd, kDescBindType},
    {kStmtParamOperationPtr, Role::apd, kDescArrayStatusPtr},
    {kStmtParamStatusPtr, Role::ipd, kDescArrayStatusPtr},
    {kStmtParamsProcessedPtr, Role::ipd, kDescRowsProcessedPtr},
    {kStmtParamsetSize, Role::apd, kDescArraySize},
    {kStmtRowBindOffset, Role::ard, kDescBindOffsetPtr},
    {kStmtRowOperationPtr, Role::ard, kDescArrayStatusPtr},
    {kStmtRowStatusPtr, Role::ird, kDescArrayStatusPtr},
    {kStmtRowsFetchedPtr, Role::ird, kDescRowsProcessedPtr},
    {kStmtRowArraySize, Role::ard, kDescArraySize},
};

const DescAttr* descAttr(u16 id) {
    for (const DescAttr& a : kDescAttrs) {
        if (a.attr == id) return &a;
    }
    return nullptr;
}

Desc* descOf(Cmd* cmd, Role r) {
    switch (r) {
        case Role::ard:
            return cmd->ard;
        case Role::apd:
            return cmd->apd;
        case Role::ird:
            return cmd->ird;
        default:
            return cmd->ipd;
    }
}

Outcome setDescAttr(Cmd* cmd, const DescAttr& a, void* value) {
    const DrvCode rc =
        apiSetDescField(descOf(cmd, a.role), 0, a.field, reinterpret_cast<intptr_t>(value), 0);
    return rc == 0 ? settled() : refuse(cmd, rc, a.attr, reinterpret_cast<uintptr_t>(value));
}

Outcome getDescAttr(Cmd* cmd, const DescAttr& a, void* value) {
    u8 cell[8] = {};
    i32 size = 0;
    const DrvCode rc = apiGetDescField(descOf(cmd, a.role), 0, a.field, cell, sizeof cell, &size);
    if (rc != 0) return refuse(cmd, rc, a.attr);
    u64 v = 0;
    if (size == 2) {
        i16 s;
        std::memcpy(&s, cell, sizeof s);
        v = static_cast<u64>(s);
    } else if (size == 4) {
        u32 w;
        std::memcpy(&w, cell, sizeof w);
        v = w;
    } else {
        std::memcpy(&v, cell, sizeof v);
    }
    putInt(a.attr, value, v);
    return settled();
}

// ---------------------------------------------------------------------------
// Switching the ARD (which = kDescArd) or APD (kDescApd) of a statement.
//
// The statement is in the user chain of exactly the explicit descriptors it
// uses: it enters the chain of the descriptor it takes and leaves that of the
// one it gives up, so that switching back works, freeing the descriptor
// reverts the statement, and a dropped statement leaves no pointer behind.
// An explicit descriptor serves only in the role it was first taken for, so
// that an ARD always has the per-row arrays fetching needs.
Outcome switchAppDesc(Cmd* cmd, u16 id, u16 which, void* value) {
    Desc*& current = which == kDescArd ? cmd->ard : cmd->apd;
    Desc* implicit = which == kDescArd ? cmd->implArd : cmd->implApd;
    auto* d = static_cast<Desc*>(value);
    const auto detail = reinterpret_cast<uintptr_t>(value);
    if (d == nullptr || d == implicit) {
        if (current != implicit && utFdCmd(cmd, which) == kApiInternal) {
            return refuse(cmd, kApiInternal, id, detail);
        }
        return settled();
    }
    if (!isDesc(d)) return refuse(cmd, kInvArgVal, id, detail);
    if (d->allocType != 2) return refuse(cmd, kInvUseImpDesc, id, detail);
    if (d->dcb != cmd->dcb) return refuse(cmd, kInvArgVal, id, detail);
    if (d->kind != which && d->kind != kDescExplicit) return refuse(cmd, kInvArgVal, id, detail);
    Cmd** slot = nullptr;
    if (utFindCmd(cmd, d, &slot) == 0 && utAdCmd(cmd, d) != 0) {
        return refuse(cmd, kApiInternal, id, detail);
    }
    if (current != implicit && current != d) utFdCmd(cmd, which);
    current = d;
    d->kind = which;
    return settled();
}

// ---------------------------------------------------------------------------
// The statement option requests.

// Sends req (with items) on the statement's session and reads the reply:
// its header; for a status above 99 the error record into the statement's
// error area; otherwise, for a get, the answer through read(reply), which
// runs armed and must consume the reply's item.  The code is the larger of
// status and read's code.  A failed exchange (the connection is then lost)
// ends the operation at once.
template <class Read>
Outcome optionExchange(Cmd* cmd, RSQL& req, std::initializer_list<NetItem> items, Read&& read) {
    Dcb* dcb = cmd->dcb;
    req.id = static_cast<u32>(cmd->srvStmtId);
    const NetReply r = apiExchange(dcb, req, items, [&]() -> DrvCode {
        RMSG1 reply{};
        DrvCode status = apiRecvHeader(dcb, &reply, &cmd->err);
        if (!isError(status)) status = std::max(status, read(static_cast<const RMSG1&>(reply)));
        return status;
    });
    return r.failed ? atOnce(r.code) : settled(r.code);
}

// Sets server option id to value (with the item, for 2001 the name).  A
// status below 100 ends with code 0.
Outcome sendSet(Cmd* cmd, u16 id, u32 value, const char* item = nullptr, u32 itemLen = 0) {
    RSQL req = NewRSQL(kReqSetStmtOpt);
    req.word38 = id;
    req.word48 = value;
    Outcome o = optionExchange(cmd, req, {{item, nullptr, itemLen}},
                               [](const RMSG1&) -> DrvCode { return 0; });
    if (o.settle && !isError(o.code)) o.code = 0;
    return o;
}

// Asks server option id (selector at 40) and reads the answer with read.
template <class Read>
Outcome askServer(Cmd* cmd, u16 id, u16 selector, Read&& read) {
    RSQL req = NewRSQL(kReqGetStmtOpt);
    req.word38 = id;
    req.word40 = selector;
    return optionExchange(cmd, req, {}, read);
}

// The length of a reply's item, checked against the message cap (a larger
// one fails the connection).  Runs armed.
u32 itemLength(Cmd* cmd, const RMSG1& r) {
    checkBlockLen(cmd->dcb, r.word44);
    return r.word44;
}

// Receives an item of n bytes into buf, of which at most cap are kept (the
// rest is read and dropped), converted by cvt (which sees the whole item);
// warning 64 recorded when bytes are dropped.  Runs armed.
DrvCode recvBytes(Cmd* cmd, void* buf, u32 n, i64 cap, NetCvt cvt) {
    NetCtx* net = cmd->dcb->net;
    if (n <= cap) {
        midRecv(net, buf, cvt, n);
        return 0;
    }
    const auto keep = static_cast<u32>(std::max<i64>(cap, 0));
    if (cvt == nullptr) {
        midRecv(net, buf, nullptr, keep);
        midClear(net, n - keep);
    } else {
        std::unique_ptr<u8[]> whole(new (std::nothrow) u8[n]);
        if (!whole) {
            midClear(net, n);
            return API_ERR(cmd, kOutOfMemory, n);
        }
        midRecv(net, whole.get(), cvt, n);
        std::memcpy(buf, whole.get(), keep);
    }
    return API_ERR(cmd, kDataTruncated, n, static_cast<u32>(keep));
}

// Receives a text item of n bytes into buf with a terminator: bufLen - 1
// bytes at most (nothing for bufLen below 1), the rest read and dropped with
// warning 64.  Runs armed.
DrvCode recvText(Cmd* cmd, void* buf, u32 n, i32 bufLen) {
    if (bufLen < 1) {
        midClear(cmd->dcb->net, n);
        return API_ERR(cmd, kDataTruncated, n, 0);
    }
    const DrvCode rc = recvBytes(cmd, buf, n, bufLen - 1, nullptr);
    static_cast<char*>(buf)[std::min<i64>(n, bufLen - 1)] = '\0';
    return rc;
}

// 1103: the buffer's first u32 is its capacity; the answer is the words at
// 40 and 48 and the item.
DrvCode recvBackupId(Cmd* cmd, void* value, const RMSG1& r, i32* len) {
    const u32 n = itemLength(cmd, r);
    u32 cap;
    std::memcpy(&cap, value, sizeof cap);
    const u64 need = u64{n} + 8;
    if (cap < need) {
        midClear(cmd->dcb->net, n);
        cmdErrMsg(cmd, ": %llu", static_cast<unsigned long long>(need));
        return API_ERR(cmd, kExceedBuf, cap, static_cast<u32>(need));
    }
    auto* out = static_cast<u8*>(value);
    std::memcpy(out, &r.word40, sizeof r.word40);
    std::memcpy(out + 4, &r.word48, sizeof r.word48);
    midRecv(cmd->dcb->net, out + 8, nullptr, n);
    *len = static_cast<i32>(need);
    return 0;
}

// ---------------------------------------------------------------------------
// The attributes.

// An attribute that takes one value: `accepted` is taken without effect,
// `unsupported` gives 5379, any other 5308.
Outcome onlyValue(Cmd* cmd, u16 id, u64 v, u64 accepted, u64 unsupported) {
    if (v == accepted) return settled();
    return refuse(cmd, v == unsupported ? kOptFtrNotImp : kInvArgVal, id, v);
}

Outcome setExtName(Cmd* cmd, const char* text, i32 length) {
    if (text == nullptr) return refuse(cmd, kInvUseNullPointer, kStmtExtName);
    const size_t n = length >= 0 ? strnlen(text, static_cast<size_t>(length)) : std::strlen(text);
    if (n > kExtNameMax) {
        cmdErrMsg(cmd, ": %.*s", static_cast<int>(std::min<size_t>(n, kNameArgShown)), text);
        return atOnce(API_ERR(cmd, kExtnameTooLong, static_cast<u32>(n)));
    }
    int changed = 0;
    CopyExtensionName(text, n, cmd->foExt, &changed);
    if (changed == 0) return settled();
    const auto len = static_cast<u32>(strnlen(cmd->foExt, sizeof cmd->foExt));
    return sendSet(cmd, kStmtExtName, len, cmd->foExt, len);
}

Outcome setAttr(Cmd* cmd, u16 id, void* value, i32 length) {
    if (const DescAttr* a = descAttr(id)) return setDescAttr(cmd, *a, value);
    const u64 v = intValue(id, value);
    switch (id) {
        case kStmtQueryTimeout:
        case kStmtMaxRows:
        case kStmtMaxLength:
        case kStmtKeysetSize:
            return v == 0 ? settled() : refuse(cmd, kOptValChg, id, v);
        case kStmtNoscan:
        case kStmtRetrieveData:
            return onlyValue(cmd, id, v, 1, 0);
        case kStmtAsyncEnable:
        case kStmtMetadataId:
            return onlyValue(cmd, id, v, 0, 1);
        case kStmtCursorType:
            if (v > 3) return refuse(cmd, kInvArgVal, id, v);
            cmd->cursorType = static_cast<u32>(v);
            cmd->scrollable = v == 0 ? 0 : 1;
            return settled();
        case kStmtConcurrency:
            if (v < 1 || v > 4) return refuse(cmd, kInvArgVal, id, v);
            cmd->concurrency = static_cast<u32>(std::min<u64>(v, 2));
            return v > 2 ? refuse(cmd, kOptValChg, id, v) : settled();
        case kStmtSimulateCursor:
            if (v > 2) return refuse(cmd, kInvArgVal, id, v);
            return v == 2 ? settled() : refuse(cmd, kOptValChg, id, v);
        case kStmtUseBookmarks:
        case kStmtFetchBookmarkPtr:
            return refuse(cmd, kDrvNotCapable, id, v);
        case kStmtEnableAutoIpd:
            if (v > 1) return refuse(cmd, kInvArgVal, id, v);
            cmd->autoIpd = static_cast<u32>(v);
            return settled();
        case kStmtCursorScrollable:
            if (v > 1) return refuse(cmd, kInvArgVal, id, v);
            cmd->scrollable = static_cast<u32>(v);
            cmd->cursorType = v == 0 ? 0 : 2;
            return settled();
        case kStmtCursorSensitivity:
            if (v == 0) {
                cmd->sensitivity = 0;
                return settled();
            }
            return refuse(cmd, v <= 2 ? kOptFtrNotImp : kInvArgVal, id, v);
        case kStmtDumpPlan:
            if (v > 1) return refuse(cmd, kInvArgVal, id, v);
            cmd->dumpPlan = static_cast<u16>(v);
            return sendSet(cmd, id, static_cast<u32>(v));
        case kStmtNoCascade:
            if (v > 1) return refuse(cmd, kInvArgVal, id, v);
            return sendSet(cmd, id, static_cast<u32>(v));
        case kStmtSposFo:
            if (SetFoParam(cmd, static_cast<u32>(v)) != 0) return refuse(cmd, kInvArgVal, id, v);
            return settled();
        case kStmtExtName:
            return setExtName(cmd, static_cast<const char*>(value), length);
        case kStmtAppRowDesc:
            return switchAppDesc(cmd, id, kDescArd, value);
        case kStmtAppParamDesc:
            return switchAppDesc(cmd, id, kDescApd, value);
        case kStmtImpRowDesc:
        case kStmtImpParamDesc:
            return refuse(cmd, kInvUseImpDesc, id, v);
        default:  // 13, 14, the server's read-only options and every unknown id
            return refuse(cmd, kOptionOutOfRange, id, v);
    }
}

Outcome getAttr(Cmd* cmd, u16 id, void* value, i32 bufLen, i32* len) {
    if (const DescAttr* a = descAttr(id)) return getDescAttr(cmd, *a, value);
    auto answer = [&](u64 v) {
        putInt(id, value, v);
        return settled();
    };
    switch (id) {
        case kStmtQueryTimeout:
        case kStmtMaxRows:
        case kStmtMaxLength:
        case kStmtKeysetSize:
        case kStmtAsyncEnable:
            return answer(0);
        case kStmtNoscan:
        case kStmtRetrieveData:
            return answer(1);
        case kStmtSimulateCursor:
            return answer(2);
        case kStmtCursorType:
            return answer(cmd->cursorType);
        case kStmtConcurrency:
            return answer(cmd->concurrency);
        case kStmtEnableAutoIpd:
            return answer(cmd->autoIpd);
        case kStmtCursorScrollable:
            return answer(cmd->scrollable);
        case kStmtCursorSensitivity:
            return answer(cmd->sensitivity);
        case kStmtMetadataId:
            return answer(cmd->metadataId);
        case kStmtSposFo:
            return answer(cmd->opt1109);
        case kStmtGetBookmark:
        case kStmtRowNumber:
        case kStmtFetchBookmarkPtr:
            return refuse(cmd, kDrvNotCapable, id);
        case kStmtAppRowDesc:
            return answer(reinterpret_cast<uintptr_t>(cmd->ard));
        case kStmtAppParamDesc:
            return answer(reinterpret_cast<uintptr_t>(cmd->apd));
        case kStmtImpRowDesc:
            return answer(reinterpret_cast<uintptr_t>(cmd->ird));
        case kStmtImpParamDesc:
            return answer(reinterpret_cast<uintptr_t>(cmd->ipd));
        case kStmtExtName: {
            const size_t n = strnlen(cmd->foExt, sizeof cmd->foExt);
            return settled(putText(cmd, value, bufLen, cmd->foExt, n, len));
        }
        case kStmtPlanValue:
            if (cmd->planValue < 0) return refuse(cmd, kDumpPlan, id);
            putInt(id, value, static_cast<u32>(cmd->planValue));
            return atOnce(0);
        case kStmtServerOption:
        case kStmtDumpPlan:
            return askServer(cmd, id, 0, [&](const RMSG1& r) -> DrvCode {
                midClear(cmd->dcb->net, itemLength(cmd, r));
                putInt(id, value, r.word40);
                return 0;
            });
        case kStmtRowOid:
            if (cmd->rowsWithReply != 0) {
                const PrefetchCtl* p = cmd->pfc;
                if (p == nullptr || p->oids == nullptr || p->current < 0 || p->current >= p->rows) {
                    return refuse(cmd, kOptInvAtTime, id);
                }
                std::memcpy(value, p->oids + static_cast<size_t>(p->current) * kOidSize, kOidSize);
                return atOnce(0);
            }
            [[fallthrough]];
        case kStmtParamPos:
        case kStmtServerSelector: {
            const NetCvt cvt = id == kStmtRowOid     ? utCvtOID
                               : id == kStmtParamPos ? utCvtParamPos
                                                     : nullptr;
            const u16 selector = id == kStmtServerSelector ? *static_cast<const u8*>(value) : 0;
            return askServer(cmd, id, selector, [&](const RMSG1& r) -> DrvCode {
                const u32 n = itemLength(cmd, r);
                *len = id == kStmtServerSelector ? 0 : static_cast<i32>(n);
                return recvBytes(cmd, value, n, bufLen, cvt);
            });
        }
        case kStmtPlanText:
            if (cmd->planValue < 0) return refuse(cmd, kDumpPlan, id);
            [[fallthrough]];
        case kStmtServerText:
            return askServer(cmd, id, 0, [&](const RMSG1& r) -> DrvCode {
                const u32 n = itemLength(cmd, r);
                *len = static_cast<i32>(n);
                return recvText(cmd, value, n, bufLen);
            });
        case kStmtBackupId:
            return askServer(cmd, id, 0,
                             [&](const RMSG1& r) { return recvBackupId(cmd, value, r, len); });
        default:  // 12, the server's write-only option and every unknown id
            return refuse(cmd, kOptionOutOfRange, id);
    }
}

// The end of a set or get that reached its work: the connection-wide effects
// of the code, then the state machine.
DrvCode settle(Cmd* cmd, i16 fn, DrvCode code) {
    code = apiStatusEffect(cmd->dcb, code);
    if (!losesConnection(code)) NextState(cmd, fn, static_cast<i16>(code));
    return code;
}

}  // namespace

DrvCode apiSetStmtAttr(Cmd* cmd, i32 attr, void* value, i32 length) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    const auto id = static_cast<u16>(attr);
    const bool cursorAttr = id == kStmtCursorType || id == kStmtConcurrency ||
                            id == kStmtSimulateCursor || id == kStmtUseBookmarks;
    if (id != kStmtExtName) {
        const i16 fn = cursorAttr || id == kStmtCursorScrollable ? kFnSetStmtCursorAttr
                       : id == kStmtDumpPlan                     ? kFnSetStmt1104
                       : id == kStmtSposFo                       ? kFnSetStmt1109
                                                                 : kFnSetStmtAttr;
        if (const DrvCode rc = CheckState(cmd, fn); rc != 0) return rc;
    }
    const Outcome o = setAttr(cmd, id, value, length);
    if (!o.settle) return o.code;
    return settle(cmd, cursorAttr ? kFnSetStmtCursorAttr : kFnSetStmtAttr, o.code);
}

DrvCode apiGetStmtAttr(Cmd* cmd, i32 attr, void* value, i32 bufLen, i32* lenOut) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    const auto id = static_cast<u16>(attr);
    if (value == nullptr) return API_ERR(cmd, kInvUseNullPointer, id);
    const i16 fn = id == kStmtRowNumber                          ? kFnGetStmtRowNumber
                   : id == kStmtPlanText || id == kStmtPlanValue ? kFnGetStmt1105
                   : id == kStmtDumpPlan                         ? kFnGetStmt1104
                                                                 : kFnGetStmtAttr;
    if (const DrvCode rc = CheckState(cmd, fn); rc != 0) return rc;
    i32 len = 0;
    const Outcome o = getAttr(cmd, id, value, bufLen, &len);
    if (!o.settle) return o.code;
    if (lenOut != nullptr && !isError(o.code)) *lenOut = len;
    return settle(cmd, kFnGetStmtAttr, o.code);
}

DrvCode SetFoParam(Cmd* cmd, u32 value) {
    const u32 kind = value & ~kColumnBits;
    const u32 column = value & kColumnBits;
    if (kind != kFoFile && kind != kFoLongChar) return API_ERR(cmd, kInvFileType, kind, column);
    const Desc* ird = cmd->ird;
    const auto count = static_cast<u32>(std::max<i16>(ird->count, 0));
    if (column < 1 || column > count || ird->irdRecs == nullptr) {
        cmdErrMsg(cmd, ": 1 ~ %u", count);
        return API_ERR(cmd, kParmOutOfRange, column, count);
    }
    if (ird->irdRecs[column - 1].srvType != kSdtFile) {
        return API_ERR(cmd, kTypeMismatch, column,
                       static_cast<u32>(ird->irdRecs[column - 1].srvType));
    }
    return 0;
}

DrvCode apiSetConStmtOption(Dcb* dcb, i32 attr, void* value, i32 length) {
    DrvCode worst = 0;
    Cmd* head = dcb->stmts;
    if (head == nullptr) return 0;
    Cmd* c = head;
    do {
        Cmd* next = c->next;  // read first: the set may fail the connection
        worst = std::max(worst, apiSetStmtAttr(c, attr, value, length));
        c = next;
    } while (c != head && dcb->stmts != nullptr);
    return worst;
}

DrvCode apiSetScrollAttrs(Cmd* cmd, u16 concurrency, i64 keyset, u16 rowset) {
    if (!isCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    struct Keyset {
        i64 keyset;       // SQL_SCROLL_... of the ODBC 2 call
        u32 cursorType;   // the cursor type it stands for
        u32 concurrency;  // bit c - 1 set: concurrency c allowed
    };
    static constexpr Keyset kKeysets[] = {
        {0, 0, 0x10000}, {-1, 1, 0}, {-2, 2, 0x11003}, {-3, 3, 0}};
    const Keyset* k = nullptr;
    for (const Keyset& e : kKeysets) {
        if (e.keyset == keyset) k = &e;
    }
    if (k == nullptr) return API_ERR(cmd, kRowValOutOfRange, static_cast<u32>(keyset));
    if (concurrency < 1 || concurrency > 4) return API_ERR(cmd, kInvArgVal, concurrency);
    if ((k->concurrency & (1u << (concurrency - 1))) == 0) {
        return API_ERR(cmd, kDrvNotCapable, concurrency, static_cast<u32>(keyset));
    }
    const std::pair<u16, uintptr_t> sets[] = {{kStmtCursorType, k->cursorType},
                                              {kStmtConcurrency, concurrency},
                                              {kStmtRowArraySize, rowset}};
    for (const auto& [attr, v] : sets) {
        const DrvCode rc = apiSetStmtAttr(cmd, attr, reinterpret_cast<void*>(v), 0);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace qv
