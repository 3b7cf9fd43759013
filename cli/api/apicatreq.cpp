// apicatreq.cpp - the catalog functions the server answers with catalog
// requests of their own: SQLStatistics (16), SQLSpecialColumns (18), and the
// reading of a server catalog reply that they share with the server-mode
// catalogs (see apicatalog.h).
//
// Request 16 and 18: the RSQL header, then the 8-byte INFO block (utCvtINFO),
// the catalog, the schema and the table, each an item of its own:
//
//   RSQL byte  value
//   4          8 (the INFO block)
//   8          1 (the catalog, always "%")
//   12         schema length (a null schema is sent as "%")
//   16         table length (likewise)
//   36         16 or 18
//   38         1, the catalog length
//   40         schema length
//   42         table length
//   44         the statement's server statement id
//   48         8192, the room offered for the first row block
//
// Request 26 (server mode): the header with the SQL type at 38 and the
// server statement id at 44; no items.
#include <algorithm>
#include <cstring>

#include "apicatalog.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apiexch.h"
#include "apiexec.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistate.h"
#include "apitran.h"

namespace qv {

namespace {

constexpr const char* kOrigin = "cli/api/apicatreq";

constexpr i16 kLenNts = -3;                  // SQL_NTS
constexpr std::size_t kLongestName = 32767;  // bytes a name of a catalog request may have
constexpr u32 kCatalogRowRoom = 8192;        // room offered for the first row block
constexpr char kAnyName[] = "%";             // the catalog, and a null schema or table

bool appCmd(const Cmd* cmd) {
    return isCmd(cmd) && cmd->tag == kTagCmd;
}

bool badLen(i16 len) {
    return len < 0 && len != kLenNts;
}

void setRowCount(Cmd* cmd, i64 n) {
    cmd->rowCount = n;
    cmd->diag->rowCount = n;
}

// The catalog replies that carry 28-byte column records: type information,
// procedures and procedure columns of a connection in server mode.
bool shortForm(u16 code) {
    return code == kReqTypeInfo || code == kReqProcedures || code == kReqProcColumns;
}

// The description block of len bytes with column records of stride bytes,
// taken apart into the IRD (and the IPD's server parameter descriptions).
// 0, or a heap code or a code of the description (recorded) with the block
// discarded; a block that fails its checks fails the connection.
DrvCode recvCatalogDescription(Cmd* cmd, u32 len, u32 stride) {
    Dcb* dcb = cmd->dcb;
    checkBlockLen(dcb, len);
    void* block = nullptr;
    const DrvCode rc = utAllocMem(dcb->heap, kHeapCommand, len, &block, &cmd->execMem);
    if (rc != kOk) {
        midClear(dcb->net, len);
        return API_ERR(cmd, rc, len);
    }
    midRecv(dcb->net, block, stride == kColumnDescSize ? utCvtDES : utCvtDES28, len);
    const DrvCode taken = takeDesBlock(cmd, block, len, false, stride);
    if (taken == kNetInvRb) replyFault(dcb, __LINE__, len, 0);
    return taken;
}

// Reads a server catalog reply (armed): the header, the description, the
// first row block.  *described and *rows tell which of the two were taken.
DrvCode readCatalogReply(Cmd* cmd, u16 code, RMSG1& r, bool* described, bool* rows) {
    Dcb* dcb = cmd->dcb;
    const DrvCode status = apiRecvHeader(dcb, &r, &cmd->err);
    cmd->err.deferred = 0;
    if (affectsConnection(status)) return status;
    setRowCount(cmd, static_cast<i32>(r.word48));
    const bool brief = shortForm(code);
    DrvCode fail = kOk;
    if (r.flags & kReplyDescription) {
        fail =
            recvCatalogDescription(cmd, r.word40, brief ? kShortColumnDescSize : kColumnDescSize);
        *described = fail == kOk;
        if (fail == kOk && brief && cmd->ipd->srvParamCount > 0) fail = ChkParm(cmd);
    }
    if (r.flags & kReplyRows) {
        const u32 len = r.word44;
        if (fail != kOk) {
            midClear(dcb->net, len);
        } else if (len > 0) {
            fail = allocPfhBuf(cmd, len);
            if (fail == kOk) {
                recvPfhInfo(cmd, len);
                *rows = true;
            }
        }
    }
    cmd->rowsWithReply = (brief ? *rows : *described) ? 1 : 0;
    return fail != kOk ? fail : status;
}

// The length of a name of a catalog request: 1 for a null one (sent as
// "%"), its text's for SQL_NTS, else the given one.  False for a terminated
// name longer than 32767 bytes.
bool nameLen(const char* s, i16 len, u16* out) {
    if (s == nullptr) {
        *out = 1;
        return true;
    }
    const std::size_t n = len == kLenNts ? strnlen(s, kLongestName + 1) : static_cast<u16>(len);
    if (n > kLongestName) return false;
    *out = static_cast<u16>(n);
    return true;
}

// Requests 16 and 18 after their own checks: the state check with fn, the
// reset, the request and its reply.
DrvCode namesRequest(Cmd* cmd, u16 code, i16 fn, const INFO& info, const char* schema,
                     i16 schemaLen, const char* table, i16 tableLen) {
    u16 sLen = 0;
    u16 tLen = 0;
    if (!nameLen(schema, schemaLen, &sLen) || !nameLen(table, tableLen, &tLen)) {
        return API_ERR(cmd, kInvBufferLen, static_cast<u32>(schemaLen), static_cast<u32>(tableLen));
    }
    DrvCode rc = CheckState(cmd, fn);
    if (rc != kOk) return rc;
    cmd->err.deferred = 0;
    rc = catalogReset(cmd, 0);
    if (rc != kOk) return rc;
    RSQL req = NewRSQL(code);
    req.word38 = 1;
    req.word40 = sLen;
    req.word42 = tLen;
    req.id = static_cast<u32>(cmd->srvStmtId);
    req.word48 = kCatalogRowRoom;
    return apiCatalogReply(cmd, req,
                           {{&info, utCvtINFO, sizeof info},
                            {kAnyName, nullptr, 1},
                            {schema != nullptr ? schema : kAnyName, nullptr, sLen},
                            {table != nullptr ? table : kAnyName, nullptr, tLen}},
                           fn);
}

}  // namespace

DrvCode catalogReset(Cmd* cmd, i64 rowCount) {
    // The request goes to the statement's own server statement, which will
    // hold the catalog result rather than the text of the cache key.
    DrvCode rc = releaseHeld(cmd);
    if (isError(rc)) return API_ERR(cmd, rc);
    cmd->cacheKey[0] = '\0';
    rc = utFreeMem(cmd->dcb->heap, kHeapCommand, &cmd->execMem);
    if (rc != kOk) return API_ERR(cmd, rc);
    cmd->ird = &cmd->iIrd;
    cmd->ipd = &cmd->iIpd;
    clearDescription(cmd);
    cmd->catalogResult = 0;
    setRowCount(cmd, rowCount);
    cmd->pfc = nullptr;
    std::memset(cmd->daeHdr, 0, sizeof cmd->daeHdr);
    cmd->daeEntries = nullptr;
    cmd->prmSets = nullptr;
    cmd->namedCursor[0] = '\0';
    cmd->positioned = 0;
    cmd->rowsWithReply = 0;
    return kOk;
}

DrvCode apiCatalogReply(Cmd* cmd, RSQL& req, std::initializer_list<NetItem> items, i16 fn) {
    Dcb* dcb = cmd->dcb;
    const u16 code = req.code;
    bool described = false;
    bool rows = false;
    RMSG1 reply{};
    const NetReply r = apiExchange(
        dcb, req, items, [&] { return readCatalogReply(cmd, code, reply, &described, &rows); });
    if (r.failed) return r.code;
    DrvCode driver = r.code;
    bool endTran = false;
    if (affectsConnection(r.code)) {
        driver = apiStatusEffect(dcb, r.code);
        if (losesConnection(r.code)) return driver;
    } else if (cmd->rowsWithReply) {
        // The result stands; the status waits for the first fetch.
        cmd->catalogResult = 1;
        cmd->err.deferred = static_cast<u16>(r.code);
        shiftErrIn(cmd);
        driver = kOk;
    } else {
        endTran = dcb->autocommit == 1;
    }
    const bool brief = shortForm(code);
    if (!brief || rows) NextState(cmd, fn, static_cast<i16>(driver));
    if (!brief && !isError(driver)) cmd->cursorOpen[0] = 1;
    if (endTran) driver = std::max(driver, apiEndTran(dcb, kTranStatement));
    return driver;
}

DrvCode apiStatistics(Cmd* cmd, const char* catalog, i16 catalogLen, const char* schema,
                      i16 schemaLen, const char* table, i16 tableLen, u16 unique, u16 accuracy) {
    (void)catalog;  // the catalog is always sent as "%"
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    if (badLen(catalogLen) || badLen(schemaLen) || badLen(tableLen)) {
        return API_ERR(cmd, kInvBufferLen, static_cast<u32>(catalogLen),
                       static_cast<u32>(schemaLen), static_cast<u32>(tableLen));
    }
    if (unique > 1) return API_ERR(cmd, kInvUniType, unique);
    if (accuracy > 1) return API_ERR(cmd, kInvAccType, accuracy);
    const INFO info{0, static_cast<u16>(cmd->dcb->env->odbcVersion), unique, accuracy};
    return namesRequest(cmd, kReqStatistics, kFnStatistics, info, schema, schemaLen, table,
                        tableLen);
}

DrvCode apiSpecialColumns(Cmd* cmd, u16 idType, const char* catalog, i16 catalogLen,
                          const char* schema, i16 schemaLen, const char* table, i16 tableLen,
                          u16 scope, u16 nullable) {
    (void)catalog;
    if (!appCmd(cmd)) return kInvCmdHandle;
    ClearErrInfo(cmd);
    if (badLen(catalogLen) || badLen(schemaLen) || badLen(tableLen)) {
        return API_ERR(cmd, kInvBufferLen, static_cast<u32>(catalogLen),
                       static_cast<u32>(schemaLen), static_cast<u32>(tableLen));
    }
    if (idType != 1 && idType != 2) return API_ERR(cmd, kInvColType, idType);
    if (scope > 2) return API_ERR(cmd, kInvScopeType, scope);
    if (nullable > 1) return API_ERR(cmd, kInvNullableType, nullable);
    const INFO info{idType, static_cast<u16>(cmd->dcb->env->odbcVersion), scope, nullable};
    return namesRequest(cmd, kReqSpecialColumns, kFnSpecialColumns, info, schema, schemaLen, table,
                        tableLen);
}

}  // namespace qv
