// apiexec.cpp - prepare, execute and execute direct: the requests, the
// reading of their replies, the composition of the operation's code, and the
// parameter checks before an execution (see apiexec.h).
#include "apiexec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "apiconn.h"
#include "apidescfield.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apiexch.h"
#include "apiparam.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistate.h"
#include "apitran.h"
#include "utconfig.h"
#include "utstr.h"

namespace qv {

namespace {

constexpr const char* kOrigin = "cli/api/apiexec";

constexpr i32 kTextNts = -3;                    // SQL_NTS: the text is terminated
constexpr u32 kNamedCursorLen = 18;             // the named cursor of a positioned statement
constexpr u32 kProcFileNameLen = 80;            // the procedure source file name of flag 0x100
constexpr u32 kLogPieceBuf = 4096;              // bytes of a server log piece written at a time
constexpr u32 kLogLast = 0x4;                   // piece flag of the last server log piece
constexpr char kLogFileName[] = "/_spusr.log";  // appended to the DB_SPLOG folder

// A statement an application may use: live and tagged as a statement (one
// that another statement holds from the command cache is not).
bool appCmd(const Cmd* cmd) {
    return isCmd(cmd) && cmd->tag == kTagCmd;
}

DrvCode execAlloc(Cmd* cmd, u32 size, void** out) {
    return utAllocMem(cmd->dcb->heap, kHeapCommand, size, out, &cmd->execMem);
}

void setRowCount(Cmd* cmd, i64 n) {
    cmd->rowCount = n;
    cmd->diag->rowCount = n;
}

// Forgets what the last execution left in the execution memory.
void forgetExecution(Cmd* cmd) {
    cmd->pfc = nullptr;
    std::memset(cmd->daeHdr, 0, sizeof cmd->daeHdr);
    cmd->daeEntries = nullptr;
    cmd->prmSets = nullptr;
}

// Truncates the execution memory (when there is one) to its mark, forgets
// what was allocated after it and marks it again.  0 or the heap's code
// (recorded).
DrvCode remarkExecMem(Cmd* cmd) {
    if (cmd->execMem == nullptr) return kOk;
    Heap* heap = cmd->dcb->heap;
    DrvCode rc = utTrncMem(heap, kHeapCommand, cmd->execMem);
    if (rc != kOk && rc != kHeapNoMark) return API_ERR(cmd, rc);
    forgetExecution(cmd);
    rc = utMarkMem(heap, kHeapCommand, cmd->execMem);
    return rc != kOk ? API_ERR(cmd, rc) : kOk;
}

// The text checks of prepare and execute direct, in their order, then the
// state check with fn.  *len becomes the text's byte length.
DrvCode checkText(Cmd* cmd, const char* text, i32* len, i16 fn) {
    if (text == nullptr) return API_ERR(cmd, kInvUseNullPointer);
    if (*len <= 0 && *len != kTextNts) return API_ERR(cmd, kInvBufferLen, static_cast<u32>(*len));
    if (*len == kTextNts) *len = static_cast<i32>(strnlen(text, kMaxStmtLen + 1u));
    if (*len > kMaxStmtLen) {
        cmdErrMsg(cmd, ": %d", kMaxStmtLen);
        return API_ERR(cmd, kStmtTooLong, static_cast<u32>(*len));
    }
    const DrvCode rc = CheckState(cmd, fn);
    if (rc != kOk) return rc;
    cmd->err.deferred = 0;
    return kOk;
}

// Whether the command cache may look a text up and keep it as a key: at most
// 255 bytes, and no NUL inside (the key is kept terminated).
bool keyable(const char* text, i32 len) {
    return len <= static_cast<i32>(kCacheKeyMax) && std::memchr(text, 0, len) == nullptr;
}

void setCacheKey(Cmd* cmd, const char* text, i32 len, bool keep) {
    const size_t n = keep && keyable(text, len) ? static_cast<size_t>(len) : 0;
    std::memcpy(cmd->cacheKey, text, n);
    cmd->cacheKey[n] = '\0';
}

// Looks the text up in the command cache when the connection has one and the
// text can be a key; otherwise a statement taken from the cache before is
// given up, since the text is about to change.  True on a hit.
bool lookUp(Cmd* cmd, const char* text, i32 len) {
    u8 hit = 0;
    if (cmd->dcb->cacheOn && keyable(text, len)) {
        xsrhCmdCache(cmd, text, static_cast<u32>(len), &hit);
    } else {
        releaseHeld(cmd);
    }
    return hit != 0;
}

// Releases the execution memory whole and forgets the description and every
// result of the statement before a new text goes to the server.  A statement
// that uses a server statement taken from the cache describes the new text
// into its own descriptors, so that the held statement's stay as they are.
DrvCode resetForText(Cmd* cmd, i64 rowCount) {
    const DrvCode rc = utFreeMem(cmd->dcb->heap, kHeapCommand, &cmd->execMem);
    if (rc != kOk) return API_ERR(cmd, rc);
    cmd->ird = &cmd->iIrd;
    cmd->ipd = &cmd->iIpd;
    clearDescription(cmd);
    cmd->catalogResult = 0;
    setRowCount(cmd, rowCount);
    forgetExecution(cmd);
    cmd->namedCursor[0] = '\0';
    cmd->positioned = 0;
    cmd->rowsWithReply = 0;
    return kOk;
}

// ---------------------------------------------------------------------------
// Reply blocks.  Each runs armed and consumes its block whatever it answers.

// Receives a block of len bytes, converted by cvt, into *block in the
// execution memory.  0, or the heap's code (recorded, detail: len) with the
// block discarded.
DrvCode recvBlock(Cmd* cmd, u32 len, Converter cvt, void** block) {
    Dcb* dcb = cmd->dcb;
    checkBlockLen(dcb, len);
    const DrvCode rc = execAlloc(cmd, len, block);
    if (rc != kOk) {
        midClear(dcb->net, len);
        return API_ERR(cmd, rc, len);
    }
    midRecv(dcb->net, *block, cvt, len);
    return kOk;
}

// The description block of len bytes, taken apart into the IRD and IPD
// (populateIpd: the IPD records too).  0, or a heap code or a code of the
// description (recorded); a block that fails its checks fails the connection.
DrvCode recvDescription(Cmd* cmd, u32 len, bool populateIpd) {
    void* block = nullptr;
    DrvCode rc = recvBlock(cmd, len, utCvtDES, &block);
    if (rc != kOk) return rc;
    rc = takeDesBlock(cmd, block, len, populateIpd);
    if (rc == kNetInvRb) replyFault(cmd->dcb, __LINE__, len, 0);
    return rc;
}

void recvNamedCursor(Cmd* cmd) {
    midRecv(cmd->dcb->net, cmd->namedCursor, nullptr, kNamedCursorLen);
    cmd->positioned = 1;
}

// The first row block of len bytes (none for 0) when take is set: rows came
// with the reply.  Otherwise its bytes are discarded.
DrvCode recvFirstRows(Cmd* cmd, u32 len, bool take) {
    if (!take) return midClear(cmd->dcb->net, len);
    cmd->rowsWithReply = 1;
    if (len == 0) return kOk;
    const DrvCode rc = allocPfhBuf(cmd, len);
    if (rc == kOk) recvPfhInfo(cmd, len);
    return rc;
}

// The header of an execute or execute-direct reply: the status (with its
// error record above 99) and the rows affected.
DrvCode recvExecHeader(Cmd* cmd, RMSG1& r) {
    const DrvCode status = apiRecvHeader(cmd->dcb, &r, &cmd->err);
    cmd->err.deferred = 0;
    setRowCount(cmd, static_cast<i32>(r.word48));
    return status;
}

// One output value for its APD binding record: *length := the length to
// report, -1 for NULL.  This driver binds no output parameters, so no value
// can be converted: 5330.
DrvCode convertOutValue(Cmd* cmd, BindRec* b, const OutParamValue& v, i64* length) {
    (void)b;
    *length = 0;
    return API_ERR(cmd, kDrvNotCapable, v.param, v.storage);
}

// The output-parameter block of len bytes: each value goes to the APD
// binding record of its parameter.  0, the last warning of a conversion, or
// the first error, which ends the walk.
DrvCode recvOutParams(Cmd* cmd, u32 len) {
    void* block = nullptr;
    DrvCode rc = recvBlock(cmd, len, utCvtOutPRMBUF, &block);
    if (rc != kOk) return rc;
    u32 n = 0;
    if (CheckOutPRMBUF(block, len, &n) != kOk) replyFault(cmd->dcb, __LINE__, len, 0);
    DrvCode code = kOk;
    for (u32 k = 1; k <= n; k++) {
        OutParamValue v{};
        OutParamAt(block, len, k, &v);
        BindRec* b = bindRecAt(cmd->apd, v.param);
        if (b == nullptr || b->bound == 0) return API_ERR(cmd, kProcOutNoBuffer, v.param);
        if (b->bound != kBoundOutputOnly && b->bound != kBoundInputOutput) continue;
        i64 length = 0;
        rc = convertOutValue(cmd, b, v, &length);
        if (isError(rc)) return rc;
        if (rc != kOk) code = rc;
        if (length == kLenNullData) {
            if (b->indicator == nullptr) return API_ERR(cmd, kIndicatorNotSupplied, v.param);
            *b->indicator = kLenNullData;
        } else if (b->lengthPtr != nullptr) {
            *b->lengthPtr = length;
        }
    }
    return code;
}

// The folder of the server log: DB_SPLOG of the data source's section, "."
// when it cannot be read.
std::string serverLogFolder(Dcb* dcb) {
    char folder[kCfgPathSize] = ".";
    CfgCtx ctx;
    proc_file_open(&ctx, nullptr, dcb->dsn, "r");
    if (proc_get_para(&ctx, nullptr, "DB_SPLOG", folder, kCfgWord, sizeof folder) != kOk) {
        std::strcpy(folder, ".");
    }
    proc_file_close(&ctx);
    return folder;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Opens the server log for appending, created owner-only (it holds what the
// server writes about the session's statements).  Null when it cannot be had.
std::FILE* openServerLog(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "a");
    if (f == nullptr) ::close(fd);
    return f;
}

// The server log series that follows an execute reply: replies of a status,
// an error record above 99 and a piece, until a piece marked last, appended
// to "_spusr.log" in the DB_SPLOG folder (opened at the first byte to write)
// when write is set.  Every piece is read whole, in parts of at most 4096
// bytes.  Returns 0, the largest status above 99 of the series (its record
// in the statement's error area), or 6587 when the file cannot be opened or
// written (the rest of the series is still read).
DrvCode recvServerLog(Cmd* cmd, bool write) {
    Dcb* dcb = cmd->dcb;
    NetCtx* net = dcb->net;
    std::unique_ptr<std::FILE, FileCloser> file;
    DrvCode code = kOk;
    u8 part[kLogPieceBuf];
    for (;;) {
        RMSG1 r{};
        const DrvCode status = apiRecvHeader(dcb, &r, &cmd->err);
        cmd->err.deferred = 0;
        if (isError(status)) code = std::max(code, status);
        if (affectsConnection(status)) return code;
        for (u32 left = r.word44; left > 0;) {
            const u32 take = std::min(left, kLogPieceBuf);
            midRecv(net, part, nullptr, take);
            left -= take;
            if (!write) continue;
            if (file == nullptr) {
                file.reset(openServerLog(serverLogFolder(dcb) + kLogFileName));
            }
            if (file == nullptr || std::fwrite(part, 1, take, file.get()) != take) {
                file.reset();
                write = false;
                code = std::max(code, API_ERR(cmd, kProcSource, take));
            }
        }
        if (r.word40 & kLogLast) break;
    }
    if (file != nullptr && std::fclose(file.release()) != 0) {
        code = std::max(code, API_ERR(cmd, kProcSource));
    }
    return code;
}

// The parameter-set table of an execution with n described markers, into
// cmd->prmSets; *len its bytes.  0, the highest conversion warning, or the
// error that ended the build (nothing is then sent).
DrvCode buildParamSets(Cmd* cmd, i16 n, u32* len) {
    *len = 0;
    return apiparambuf(cmd, 0, n, nullptr, cmd->ipd, nullptr, len);
}

// The reply of an execute (see the file comment of apiexec.h).  After the
// first failure the remaining blocks are discarded.
DrvCode executeReply(Cmd* cmd, RMSG1& r) {
    NetCtx* net = cmd->dcb->net;
    const DrvCode status = recvExecHeader(cmd, r);
    if (affectsConnection(status)) return status;
    DrvCode code = status;
    DrvCode fail = remarkExecMem(cmd);
    if (r.flags & kReplyRows) {
        const DrvCode rc = recvFirstRows(cmd, r.word44, fail == kOk);
        if (fail == kOk) fail = rc;
    }
    if (r.flags & kReplyProcSource) {
        char name[kProcFileNameLen + 1] = {};
        midRecv(net, name, nullptr, kProcFileNameLen);
        // Uploading a procedure source file is not served by this driver.
        if (fail == kOk) fail = API_ERR(cmd, kDrvNotCapable, static_cast<u32>(std::strlen(name)));
    }
    if (r.flags & kReplyOutParams) {
        const u32 len = r.itemLen[1];
        if (fail != kOk) {
            midClear(net, len);
        } else {
            const DrvCode rc = recvOutParams(cmd, len);
            if (isError(rc)) {
                fail = rc;
            } else if (rc != kOk) {
                code = rc;
            }
        }
    }
    if (r.flags & kReplyServerLog) code = std::max(code, recvServerLog(cmd, fail == kOk));
    return fail != kOk ? fail : code;
}

// The reply of an execute direct.  *execNeeded tells whether an execute must
// follow; the first row block is read only when none does.
DrvCode execDirectReply(Cmd* cmd, RMSG1& r, bool* execNeeded) {
    NetCtx* net = cmd->dcb->net;
    const DrvCode status = recvExecHeader(cmd, r);
    if (affectsConnection(status)) return status;
    if (r.flags & kReplyCursorName) {
        if (!isError(status)) {
            recvNamedCursor(cmd);
            *execNeeded = true;
        } else {
            midClear(net, kNamedCursorLen);
        }
    }
    if ((r.flags & kReplyProcSource) && !isError(status)) *execNeeded = true;
    DrvCode fail = kOk;
    if (r.flags & kReplyDescription) {
        fail = recvDescription(cmd, r.word40, false);
        if (fail == kOk && cmd->ipd->srvParamCount > 0) {
            fail = ChkParm(cmd);
            *execNeeded = true;
        }
    }
    if (r.flags & kReplyRows) {
        const bool take = fail == kOk && !*execNeeded;
        const DrvCode rc = recvFirstRows(cmd, r.word44, take);
        if (take) fail = rc;
    }
    return fail != kOk ? fail : status;
}

// The reply of a prepare.
DrvCode prepareReply(Cmd* cmd, RMSG1& r) {
    Dcb* dcb = cmd->dcb;
    NetCtx* net = dcb->net;
    const DrvCode status = apiRecvHeader(dcb, &r, &cmd->err);
    cmd->err.deferred = 0;
    if (isError(status)) return status;
    DrvCode fail = resetForText(cmd, 0);
    if (fail == kOk) cmd->planValue = static_cast<i32>(r.word44);
    if (r.flags & kReplyDescription) {
        if (fail != kOk) {
            midClear(net, r.word40);
        } else {
            fail = recvDescription(cmd, r.word40, cmd->autoIpd == 1);
        }
    }
    if (r.flags & kReplyCursorName) {
        if (fail != kOk) {
            midClear(net, kNamedCursorLen);
        } else {
            recvNamedCursor(cmd);
        }
    }
    return fail != kOk ? fail : status;
}

// The exchange of the prepare or execute-direct request (code) with the
// text; read reads the reply (apiExchange).
template <class Read>
NetReply textExchange(Cmd* cmd, u16 code, const char* text, i32 len, Read&& read) {
    RSQL req = NewRSQL(code);
    req.word38 = static_cast<u16>(len);
    req.word42 = code == kReqExecDirect ? kRowRoom : 0;
    req.id = static_cast<u32>(cmd->srvStmtId);
    return apiExchange(cmd->dcb, req, {{text, nullptr, static_cast<u32>(len)}}, read);
}

// The checks shared by ChkParm and GetNeedParm (see apiexec.h).  The numbers
// of the parameters given at execution go to dae (room for 255), their count
// to *daeCount.
DrvCode checkParams(Cmd* cmd, u16* dae, u16* daeCount) {
    *daeCount = 0;
    DrvCode rc = AdjustParmAddr(cmd);
    if (rc != kOk) return rc;
    Desc* apd = cmd->apd;
    const int markers = cmd->ipd->srvParamCount;
    int bound = 0;
    while (bound < kDescMaxRecs) {
        const BindRec* b = bindRecAt(apd, bound + 1);
        if (b == nullptr || b->bound == 0) break;
        bound++;
    }
    if (bound < markers) {
        cmdErrMsg(cmd, ": %d ", markers);
        return API_ERR(cmd, kTooFewParamNum, markers, bound);
    }
    for (int p = 1; p <= markers; p++) {
        const BindRec* b = bindRecAt(apd, p);
        const bool hasLen = b->lengthPtr != nullptr;
        const i64 len = hasLen ? *b->lengthPtr : 0;
        if (b->bound == kBoundOutputOnly) {
            if (b->value == nullptr && b->indicator == nullptr) {
                return API_ERR(cmd, kIndicatorNotSupplied, p);
            }
            continue;
        }
        if (b->value == nullptr && b->indicator != nullptr && *b->indicator != kLenNullData &&
            hasLen && len != kLenDefaultParam && len != kLenDataAtExec &&
            len > kLenDataAtExecBase) {
            return API_ERR(cmd, kTooFewParamNum, p);
        }
        if (hasLen && (len == kLenDataAtExec || len <= kLenDataAtExecBase)) {
            dae[(*daeCount)++] = static_cast<u16>(p);
        }
    }
    return kOk;
}

}  // namespace

DrvCode finishExecution(Cmd* cmd, i16 fn, DrvCode code, DrvCode warning) {
    Dcb* dcb = cmd->dcb;
    cmd->err.deferred = 0;
    bool autocommit = false;
    DrvCode driver = code;
    if (affectsConnection(code)) {
        driver = apiStatusEffect(dcb, code);
        if (losesConnection(code)) return driver;
    } else if (code == kApiNeedData) {
        driver = kApiNeedData;
    } else if (cmd->rowsWithReply && cmd->ird->count > 0) {
        // Rows to fetch: the code waits for the fetch that reaches their end.
        // Without result columns nothing can fetch them, so the code is the
        // execution's own (a failure is never deferred to a fetch that cannot
        // come, nor turned into no data).
        cmd->catalogResult = 0;
        cmd->err.deferred = static_cast<u16>(code);
        shiftErrIn(cmd);
        driver = warning;
    } else {
        autocommit = dcb->autocommit == 1;
        driver = std::max(warning, code);
    }
    NextState(cmd, fn, static_cast<i16>(driver));
    if (autocommit) driver = std::max(driver, apiEndTran(dcb, kTranStatement));
    if (dcb->env->odbcVersion == 3 && driver == kOk && cmd->rowCount == 0 && cmd->ird->count == 0) {
        driver = kNoMoreRec;
    }
    if (driver == kUserAbortTrn) driver = kOk;
    if (!isError(driver) && cmd->rowsWithReply) cmd->cursorOpen[0] = 1;
    return driver;
}

// ---------------------------------------------------------------------------
// Parameters.

DrvCode AdjustParmAddr(Cmd* cmd) {
    Desc* apd = cmd->apd;
    const i64 offset = apd->bindOffset != nullptr ? *apd->bindOffset : 0;
    if (offset < 0) return API_ERR(cmd, kInvBindOffsetVal, static_cast<u32>(offset));
    auto moved = [offset](void* p) -> void* {
        return p == nullptr ? nullptr : static_cast<u8*>(p) + offset;
    };
    for (int n = 1; n <= apd->count; n++) {
        BindRec* b = bindRecAt(apd, n);
        if (b == nullptr || b->bound == 0) continue;
        b->value = moved(b->savedValue);
        b->indicator = static_cast<i64*>(moved(b->savedIndicator));
        b->lengthPtr = static_cast<i64*>(moved(b->savedLength));
    }
    return kOk;
}

DrvCode GetNeedParm(Cmd* cmd, u16* count) {
    u16 dae[kDescMaxRecs];
    return checkParams(cmd, dae, count);
}

DrvCode ChkParm(Cmd* cmd) {
    u16 dae[kDescMaxRecs];
    u16 n = 0;
    DrvCode rc = checkParams(cmd, dae, &n);
    if (rc != kOk || n == 0) return rc;
    void* p = nullptr;
    const u32 size = sizeof(DaeEntry) * n;
    rc = execAlloc(cmd, size, &p);
    if (rc != kOk) return API_ERR(cmd, rc, size);
    auto* entries = static_cast<DaeEntry*>(p);
    for (u16 i = 0; i < n; i++) {
        const IpdRec* ip = ipdRecAt(cmd->ipd, dae[i]);
        entries[i].param = dae[i];
        entries[i].srvType = ip != nullptr ? ip->srvType : 0;
        entries[i].length = static_cast<u32>(bindRecAt(cmd->apd, dae[i])->c.length);
    }
    cmd->daeHdr[0] = n;
    cmd->daeHdr[1] = 0;
    cmd->daeHdr[2] = n;
    cmd->daeEntries = entries;
    cmd->needDataPending = cmd->dataPut = 0;  // a fresh list: nothing put yet
    return kApiNeedData;
}

DrvCode FindCursor(Cmd* cmd, const char name[18], OID* oid, u32* srvId) {
    Cmd* found = nullptr;
    if (Cmd* head = cmd->dcb->stmts) {
        Cmd* c = head;
        do {
            if (utstrComp(c->cursorName, name, kNamedCursorLen) == 0) found = c;
            c = c->next;
        } while (found == nullptr && c != head);
    }
    if (found == nullptr) return API_ERR(cmd, kCursorNotFound);
    const PrefetchCtl* pfc = found->pfc;
    if (pfc == nullptr) return API_ERR(cmd, kInvCursorState);
    if (pfc->oids == nullptr) return API_ERR(cmd, kNoCursorForDelupd);
    if (pfc->current < 0) return API_ERR(cmd, kInvCursorState);
    // A block cursor names its row by positioning, which this driver does not
    // offer: no row of it is positioned.
    if (pfc->rowsetOids != nullptr) return API_ERR(cmd, kNoCursorForDelupd);
    if (pfc->current >= pfc->rows) return API_ERR(cmd, kInvCursorState);
    std::memcpy(oid, pfc->oids + static_cast<size_t>(pfc->current) * kOidSize, kOidSize);
    *srvId = static_cast<u32>(found->srvStmtId);
    return kOk;
}

// ---------------------------------------------------------------------------
// The operations.

DrvCode apiPrepare(Cmd* cmd, const char* text, i32 len) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode code = checkText(cmd, text, &len, kFnPrepare);
    if (code != kOk) return code;
    Dcb* dcb = cmd->dcb;
    if (lookUp(cmd, text, len)) {
        Desc* ipd = cmd->ipd;
        if (cmd->autoIpd == 1 && ipd->srvParamCount > 0) {
            code = apiSetDescField(ipd, 0, kDescCount, ipd->srvParamCount, 0);
            if (code == kOk) utCpIPDInfo(ipd);
        }
    } else {
        RMSG1 reply{};
        const NetReply r =
            textExchange(cmd, kReqPrepare, text, len, [&] { return prepareReply(cmd, reply); });
        if (r.failed) return r.code;
        code = r.code;
    }
    cmd->err.deferred = 0;
    DrvCode driver = apiStatusEffect(dcb, code);
    const bool autocommit = !affectsConnection(code) && dcb->autocommit == 1;
    NextState(cmd, kFnPrepare, static_cast<i16>(driver));
    if (autocommit) driver = std::max(driver, apiEndTran(dcb, kTranStatement));
    if (isError(driver)) {
        setCacheKey(cmd, text, len, false);
        return driver;
    }
    if (cmd->execMem != nullptr) {
        const DrvCode rc = utMarkMem(dcb->heap, kHeapCommand, cmd->execMem);
        if (rc != kOk) return API_ERR(cmd, rc);
    }
    setCacheKey(cmd, text, len, true);
    return driver;
}

DrvCode ExecMain(Cmd* cmd) {
    Dcb* dcb = cmd->dcb;
    cmd->err.deferred = 0;
    DrvCode rc = AdjustParmAddr(cmd);
    if (rc != kOk) return rc;
    DrvCode warning = kOk;
    u32 tableLen = 0;
    const i16 n = cmd->ipd->srvParamCount;
    if (n > 0) {
        rc = buildParamSets(cmd, n, &tableLen);
        if (isError(rc)) return rc;
        warning = rc;
    }
    OID oid{};
    u32 cursorStmt = 0;
    if (cmd->positioned) {
        rc = FindCursor(cmd, cmd->namedCursor, &oid, &cursorStmt);
        if (rc != kOk) return rc;
    }
    RSQL req = NewRSQL(kReqExecute);
    req.word40 = kRowRoom;
    req.word42 = cmd->positioned ? static_cast<u16>(cursorStmt) : 0xFFFF;
    req.id = static_cast<u32>(cmd->srvStmtId);
    req.word48 = tableLen;
    const u32 oidLen = cmd->positioned ? kOidSize : 0;
    RMSG1 reply{};
    const NetReply r =
        apiExchange(dcb, req, {{cmd->prmSets, utCvtPRMBUFTBL, tableLen}, {&oid, utCvtOID, oidLen}},
                    [&] { return executeReply(cmd, reply); });
    if (!r.failed) cmd->err.deferred = static_cast<u16>(warning);
    return r.code;
}

DrvCode apiExecute(Cmd* cmd) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode rc = CheckState(cmd, kFnExecute);
    if (rc != kOk) return rc;
    cmd->err.deferred = 0;
    cmd->rowsWithReply = 0;
    rc = remarkExecMem(cmd);
    if (rc != kOk) return rc;
    DrvCode code = ChkParm(cmd);
    DrvCode warning = kOk;
    if (code == kOk) {
        code = ExecMain(cmd);
        warning = cmd->err.deferred;
    }
    return finishExecution(cmd, kFnExecute, code, warning);
}

DrvCode apiExecDirect(Cmd* cmd, const char* text, i32 len) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    DrvCode code = checkText(cmd, text, &len, kFnExecDirect);
    if (code != kOk) return code;
    bool execNeeded = false;
    bool send = true;
    if (lookUp(cmd, text, len)) {
        // The server statement was made from this text: without parameters
        // at execution only the execute goes out.
        u16 dae = 0;
        code = GetNeedParm(cmd, &dae);
        if (code != kOk || dae == 0) {
            send = false;
            execNeeded = code == kOk;
            cmd->rowsWithReply = 0;
        }
    }
    if (send) {
        code = resetForText(cmd, -1);
        if (code != kOk) return code;
        RMSG1 reply{};
        const NetReply r = textExchange(cmd, kReqExecDirect, text, len,
                                        [&] { return execDirectReply(cmd, reply, &execNeeded); });
        if (r.failed) return r.code;
        code = r.code;
    }
    DrvCode warning = kOk;
    if (execNeeded && !isError(code)) {
        code = ExecMain(cmd);
        warning = cmd->err.deferred;
    }
    const DrvCode driver = finishExecution(cmd, kFnExecDirect, code, warning);
    if (!losesConnection(code)) setCacheKey(cmd, text, len, driver <= 98);
    return driver;
}

DrvCode apiRowCount(Cmd* cmd, i64* count) {
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    const DrvCode rc = CheckState(cmd, kFnRowCount);
    if (rc != kOk) return rc;
    if (count != nullptr) *count = cmd->rowCount;
    NextState(cmd, kFnRowCount, 0);
    return kOk;
}

}  // namespace qv
