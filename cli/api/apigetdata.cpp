// apigetdata.cpp - SQLGetData over the prefetch control block (see
// apigetdata.h).
#include "apigetdata.h"

#include "apiconv.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apigetlong.h"
#include "apipfc.h"
#include "apistate.h"
#include "netrec.h"

namespace qv {

namespace {

constexpr const char* kOrigin = "cli/api/apigetdata";

// The C type after the ODBC 3 forms: the ARD record's type for -99 (a record
// never made counts as SQL_C_DEFAULT), the date-time group's 9x codes as 9x - 82.
i16 effectiveCType(Cmd* cmd, u16 column, i16 cType) {
    if (cType == kCArdType && cmd->dcb->env->odbcVersion == 3) {
        const BindRec* rec = bindRecAt(cmd->ard, column);
        cType = rec != nullptr ? rec->c.conciseType : i16{kCDefault};
    }
    switch (cType) {
        case kCTypeDate:
            return kCDate;
        case kCTypeTime:
            return kCTime;
        case kCTypeTimestamp:
            return kCTimestamp;
        default:
            return cType;
    }
}

// The interval C types, which the driver does not take.
constexpr bool intervalType(i16 cType) {
    return cType >= 101 && cType <= 113;
}

// 0 for a C type SQLGetData accepts, else its refusal.
DrvCode checkCType(i16 cType) {
    if (cvtTableType(cType) || cType == kCDefault) return kOk;
    switch (cType) {
        case kCUTinyint:
        case kCUBigint:
        case kCSTinyint:
        case kCSBigint:
        case kCBit:
            return kDrvNotCapable;
        default:
            return intervalType(cType) ? kDrvNotCapable : kInvCType;
    }
}

// The argument checks made before the state check.
DrvCode checkArgs(Cmd* cmd, i16 cType, const void* target, i64 bufLen) {
    if (const DrvCode rc = checkCType(cType); rc != kOk) return API_ERR(cmd, rc, u32(cType));
    if (target == nullptr) return API_ERR(cmd, kInvUseNullPointer);
    if (bufLen < 0 && !cvtFixedSize(cType))
        return API_ERR(cmd, kInvBufferLen, u32(cType), u32(bufLen));
    return kOk;
}

// The per-row entries of an unbound column for the 1-based rowset row.
struct PieceState {
    i64* consumed;  // bytes delivered by earlier pieces
    u16* state;     // 1 the value may still be read
};

bool pieceOf(BindRec* rec, u16 row, PieceState* out) {
    if (rec == nullptr || row == 0 || row > rec->rowCap || rec->rowConsumed == nullptr ||
        rec->rowStates == nullptr)
        return false;
    *out = {&rec->rowConsumed[row - 1], &rec->rowStates[row - 1]};
    return true;
}

// Finds the column's value in the current row and checks that it may still be
// read.  Returns 0 with *value and *piece filled, or the refusal (recorded):
// 5341, 62, 5363.
DrvCode locate(Cmd* cmd, u16 column, RowValue* value, PieceState* piece) {
    BindRec* rec = bindRecAt(cmd->ard, column);
    if (rec != nullptr && rec->bound == 1) return API_ERR(cmd, kColumnBinded, column);
    const PrefetchCtl* pfc = cmd->pfc;
    if (pfc == nullptr) return API_ERR(cmd, kNoMoreData, column);
    const u16 row = pfc->currentRow;
    if (pfc->status != nullptr && row >= 1 && row <= pfc->statusCap &&
        pfc->status[row - 1] == kRowDeleted)
        return API_ERR(cmd, kInvCursorPos, row);
    if (pfc->curValue == nullptr || !pieceOf(rec, row, piece) || *piece->state == 0 ||
        !rowValueAt(cmd, column, row, value))
        return API_ERR(cmd, kNoMoreData, column, row);
    return kOk;
}

}  // namespace

bool rowValueAt(const Cmd* cmd, u16 column, u16 row, RowValue* out) {
    const PrefetchCtl* pfc = cmd->pfc;
    if (pfc == nullptr || !PfhRowTables(pfc->kind) || row == 0 || row > pfc->rowPtrCap ||
        pfc->rowPtrs == nullptr)
        return false;
    const u8* table = pfc->rowPtrs[row - 1];
    if (table == nullptr || table < pfc->buf) return false;
    const auto at = static_cast<u32>(table - pfc->buf);
    return rowTableAt(pfc->buf, pfc->columns, {at, at}, pfc->dataEnd).Value(column, out);
}

DrvCode apiGetData(Cmd* cmd, u16 column, i16 cType, void* target, i64 bufLen, i64* lenOut) {
    if (const DrvCode rc = verifyHandle(kKindStmt, cmd); rc != kOk) return rc;
    ClearErrInfo(cmd);
    if (intervalType(cType)) return API_ERR(cmd, kDrvNotCapable, u32(cType));
    cType = effectiveCType(cmd, column, cType);
    if (const DrvCode rc = checkArgs(cmd, cType, target, bufLen); rc != kOk) return rc;
    if (const DrvCode rc = CheckState(cmd, kFnGetData); rc != kOk) return rc;

    const i16 count = cmd->ird->count;
    if (column == 0 || column > count) {
        cmdErrMsg(cmd, ": 1 ~ %d", count);
        return API_ERR(cmd, kColOutOfRange, column);
    }
    RowValue value{};
    PieceState piece{};
    if (const DrvCode rc = locate(cmd, column, &value, &piece); rc != kOk) return rc;

    CvtPlan plan;
    cvtPlan(cmd->ird->irdRecs[column - 1], cType, &plan);
    const CvtEnv env = cvtEnvOf(cmd);
    CvtCall call{&env,   value.bytes,    value.len,   value.cls, target,
                 bufLen, piece.consumed, piece.state, 0,         {}};
    const DrvCode rc = value.cls == kValueLongDesc && longPlan(plan)
                           ? getLongValue(cmd, plan, call)
                           : fhDataTypeCvt(cmd, plan, call);
    if (lenOut != nullptr && !isError(rc)) *lenOut = call.length;
    NextState(cmd, kFnGetData, i16(rc));
    return rc;
}

}  // namespace qv
