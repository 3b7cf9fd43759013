// apigetlong.cpp - SQLGetData on long values (see apigetlong.h).
#include "apigetlong.h"

#include <algorithm>
#include <cstring>

#include "apierr.h"
#include "apifile.h"
#include "apilong.h"
#include "apiresult.h"
#include "utheap.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apigdata";

constexpr u64 kMaxHexRest = 0x3FFFFFFF;  // longest rest shown as hexadecimal text

bool longColumn(i16 s) {
    return s == kSdtLongVarchar || s == kSdtLongVarbinary || s == kSdtFile;
}

// Whether a CHAR read of the column shows the value as hexadecimal text.
bool asHex(const Cmd* cmd, i16 s) {
    return s == kSdtLongVarbinary || (s == kSdtFile && cmd->dcb->foType == kCBinary);
}

}  // namespace

DrvCode Retrieve_BLOB(Cmd* cmd, LongRead& r) {
    if (r.len < kLongDescLen) return API_ERR(cmd, kApiInternal, r.len);
    const u8* desc = r.value;
    const u64 pos = static_cast<u64>(std::max<i64>(*r.consumed, 0));
    const i64 room = std::max<i64>(r.bufLen, 0);
    const u64 wanted = static_cast<u64>(r.cType == kCChar && room > 0 ? room - 1 : room);
    r.received = 0;
    r.available = 0;
    r.more = false;
    auto* buf = static_cast<u8*>(r.buffer);
    if (!longInline(desc)) {
        u64 got = 0, available = 0;
        const DrvCode rc = GetBlob(cmd, desc, buf, wanted, pos, &got, &available);
        if (isError(rc)) return rc;
        if (got < std::min(wanted, available)) {
            return API_ERR(cmd, kApiInternal, static_cast<u32>(wanted), static_cast<u32>(available),
                           static_cast<u32>(got));
        }
        r.received = got;
        r.available = available;
    } else {
        // The inline bytes are bounded by what the row holds after the
        // descriptor, whatever the descriptor claims.
        const u32 total = longTotal(desc);
        if (total > r.len - kLongDescLen) return API_ERR(cmd, kApiInternal, total, r.len);
        if (total > 0 && pos < total) {
            r.available = total - pos;
            r.received = std::min(wanted, r.available);
            if (r.received > 0) std::memcpy(buf, desc + kLongDescLen + pos, r.received);
        }
    }
    if (wanted == 0 && r.available > 0) {
        return API_ERR(cmd, kDataTruncated, 0, static_cast<u32>(r.available), 0);
    }
    if (wanted >= r.available) {
        *r.state = 0;
    } else {
        r.more = true;
    }
    *r.consumed = static_cast<i64>(pos + r.received);
    if (r.cType == kCChar && room > 0) buf[r.received] = 0;
    return kOk;
}

bool longPlan(const CvtPlan& plan) {
    return longColumn(plan.srvType) &&
           (plan.cType == kCChar || plan.cType == kCBinary || plan.cType == kCFile);
}

DrvCode getLongValue(Cmd* cmd, const CvtPlan& plan, CvtCall& call) {
    if (plan.cType == kCFile) {
        u64 available = 0;
        const DrvCode rc =
            Ret_BLOB_to_File(cmd, call.consumed, call.state, call.value, call.len,
                             static_cast<const char*>(call.target), call.bufLen, &available);
        call.length = static_cast<i64>(available);
        return rc;
    }
    LongRead r{call.value,    call.len,   call.target, call.bufLen, plan.cType,
               call.consumed, call.state, 0,           0,           false};
    if (plan.cType == kCChar && asHex(cmd, plan.srvType)) {
        // Bytes for half the buffer, shown as two digits each.
        const i64 room = std::max<i64>(call.bufLen, 0);
        const u32 work = room > 0 ? static_cast<u32>((room - 1) / 2 + 1) : 0;
        void* area = nullptr;
        if (work > 0) {
            const DrvCode rc = utAllocMem(cmd->dcb->heap, kHeapCommand, work, &area, &cmd->execMem);
            if (rc != kOk) return API_ERR(cmd, rc, work);
        }
        u8 none = 0;
        r.buffer = area != nullptr ? area : &none;
        r.bufLen = work;
        DrvCode rc = Retrieve_BLOB(cmd, r);
        if (isError(rc)) return rc;
        if (r.available > kMaxHexRest) {
            return API_ERR(cmd, kRestDataLenOverflow, static_cast<u32>(r.available));
        }
        call.length = static_cast<i64>(2 * r.available);
        if (room > 0) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            auto* out = static_cast<char*>(call.target);
            const auto* in = static_cast<const u8*>(r.buffer);
            for (u64 i = 0; i < r.received; i++) {
                out[2 * i] = kDigits[in[i] >> 4];
                out[2 * i + 1] = kDigits[in[i] & 0x0F];
            }
            out[2 * r.received] = '\0';
        }
        if (rc == kOk && r.more) rc = API_ERR(cmd, kDataTruncated);
        return rc;
    }
    DrvCode rc = Retrieve_BLOB(cmd, r);
    if (isError(rc)) return rc;
    call.length = static_cast<i64>(r.available);
    if (rc == kOk && r.more) rc = API_ERR(cmd, kDataTruncated);
    return rc;
}

}  // namespace qv
