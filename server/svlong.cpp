// svlong.cpp - the long values of a session (see svlong.h).
#include "svlong.h"

#include <algorithm>
#include <cstring>

#include "netrec.h"
#include "svsession.h"

namespace qv {
namespace {

constexpr u8 kKindUploaded = 1;   // byte 7 of an uploaded value's OID
constexpr u8 kKindRow = 2;        // byte 7 of a result row's value
constexpr u8 kInlineMark = 0x40;  // byte 7 of a value held inline
constexpr u32 kDescLen = 24;      // bytes of a long-data descriptor
constexpr u16 kFirst = 1, kNext = 2, kLast = 4, kFile = 16;

u64 OidKey(const u8* p) {
    u64 k = 0;
    for (int i = 7; i >= 0; i--) k = k << 8 | p[i];
    return k;
}

void OidBytes(u64 k, u8* p) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<u8>(k >> (8 * i));
}

// The descriptor of a value: first OID (or the inline mark), total length
// in host order, second OID 0.
void PutDesc(std::vector<u8>* out, const u8* oid, u32 total) {
    const std::size_t at = out->size();
    out->resize(at + kDescLen, 0);
    u8* d = out->data() + at;
    if (oid != nullptr) {
        std::memcpy(d, oid, kOidSize);
    } else {
        d[7] = kInlineMark;
    }
    std::memcpy(d + 8, &total, sizeof total);
}

}  // namespace

u64 LongStore::newOid(u8 kind) {
    u8 b[kOidSize] = {};
    OidBytes(++counter_ & 0xFFFFFFFFFFFFull, b);
    b[7] = kind;
    return OidKey(b);
}

void LongStore::put(const Request& rq, u16 stmt, const char* ext, Reply& rp) {
    const RSQL& h = rq.head;
    const u16 flags = h.word38;
    const u32 n = h.word48;
    const bool first = (flags & kFirst) != 0;
    if ((flags & (kFirst | kNext | kLast)) == 0 || (first && (flags & kNext) != 0)) {
        return rp.fail(kBlobInvOpt, __LINE__, "piece flags", flags);
    }
    if (first ? !rq.itemsAre({n}) : !rq.itemsAre({kOidSize, n})) {
        return rp.malformed(__LINE__, "malformed request", h.code, h.itemLen[0]);
    }
    const u8* data = rq.item[first ? 0 : 1];
    if (first) {
        if (n > cap_) return rp.fail(kBlobInvBufSize, __LINE__, "long value above the cap", n);
        const u64 key = newOid(kKindUploaded);
        Value& v = values_[key];
        v.bytes.assign(reinterpret_cast<const char*>(data), n);
        v.owner = nullptr;
        v.stmt = stmt;
        v.complete = (flags & kLast) != 0;
        v.file = (flags & kFile) != 0;
        if (v.file) v.ext = ext;
        Reply::Block b{{}, nullptr};
        b.bytes.resize(kOidSize);
        OidBytes(key, b.bytes.data());
        rp.blocks.push_back(std::move(b));
        return;
    }
    auto it = values_.find(OidKey(rq.item[0]));
    if (it == values_.end() || it->second.owner != nullptr) {
        return rp.fail(kBlobInvOid, __LINE__, "no such long value");
    }
    Value& v = it->second;
    if (v.complete) return rp.fail(kBlobInvOpt, __LINE__, "long value complete", flags);
    if (v.bytes.size() + n > cap_) {
        values_.erase(it);
        return rp.fail(kBlobInvBufSize, __LINE__, "long value above the cap",
                       static_cast<u32>(std::min<u64>(cap_, 0xFFFFFFFF)));
    }
    v.bytes.append(reinterpret_cast<const char*>(data), n);
    if (flags & kLast) v.complete = true;
}

void LongStore::get(const Request& rq, Reply& rp) const {
    const RSQL& h = rq.head;
    if (!rq.itemsAre({kOidSize, kOidSize})) {
        return rp.malformed(__LINE__, "malformed request", h.code, h.itemLen[0]);
    }
    auto it = values_.find(OidKey(rq.item[0]));
    if (it == values_.end()) return rp.fail(kBlobInvOid, __LINE__, "no such long value");
    const std::string& bytes = it->second.bytes;
    const u64 offset = u64{h.word40} << 16 | h.word42;
    if (offset > bytes.size()) {
        return rp.fail(kBlobInvOffset, __LINE__, "offset past the end", static_cast<u32>(offset));
    }
    const u64 available = bytes.size() - offset;
    const u32 n = static_cast<u32>(std::min<u64>({h.word48, available, kSvMaxPiece}));
    rp.head.word40 = n;
    rp.head.word44 = static_cast<u32>(available);
    Reply::Block b{{}, nullptr};
    b.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
    rp.blocks.push_back(std::move(b));
}

void LongStore::cancel(u16 stmt) {
    std::erase_if(values_, [stmt](const auto& kv) {
        return kv.second.owner == nullptr && kv.second.stmt == stmt && !kv.second.taken;
    });
}

DrvCode LongStore::resolve(const u8* p, u32 n, std::string* bytes) {
    if (n < kDescLen) return kCannotCvtData;
    u32 total = 0;
    std::memcpy(&total, p + 8, sizeof total);
    if ((p[7] & 0x0F) == 0) {
        if (total != n - kDescLen) return kCannotCvtData;
        bytes->assign(reinterpret_cast<const char*>(p + kDescLen), total);
        return kOk;
    }
    auto it = values_.find(OidKey(p));
    if (it == values_.end() || it->second.owner != nullptr || !it->second.complete) {
        return kBlobInvOid;
    }
    it->second.taken = true;
    *bytes = it->second.bytes;
    return kOk;
}

void LongStore::releaseTaken() {
    std::erase_if(values_, [](const auto& kv) { return kv.second.taken; });
}

DrvCode LongStore::encodeRowValue(const void* owner, const SqlValue& v, std::vector<u8>* out,
                                  u8* cls) {
    std::string text;
    const u8* p = v.bytes;
    u32 len = v.len;
    switch (v.kind) {
        case SqlValue::kNull:
            *cls = kValueNull;
            return kOk;
        case SqlValue::kInteger:
            text = std::to_string(v.i);
            break;
        case SqlValue::kReal:
            text = svValueText(v, 64);
            break;
        default:
            break;
    }
    if (!text.empty()) {
        p = reinterpret_cast<const u8*>(text.data());
        len = static_cast<u32>(text.size());
    }
    *cls = kValueLongDesc;
    if (len <= kSvLongInline) {
        PutDesc(out, nullptr, len);
        if (len > 0) out->insert(out->end(), p, p + len);
        return kOk;
    }
    const u64 key = newOid(kKindRow);
    Value& held = values_[key];
    held.bytes.assign(reinterpret_cast<const char*>(p), len);
    held.owner = owner;
    held.complete = true;
    u8 oid[kOidSize];
    OidBytes(key, oid);
    PutDesc(out, oid, len);
    return kOk;
}

// Request 5, put piece, of a statement of the session.
void Session::putPiece(const Request& rq, Reply& rp) {
    const u32 id = rq.head.id;
    auto it = id <= kSvMaxStmtId ? stmts_.find(static_cast<u16>(id)) : stmts_.end();
    if (it == stmts_.end()) return rp.fail(kInvRcmdiBlock, __LINE__, "no such statement", id);
    const char* ext = it->second.opts.extName[0] != '\0' ? it->second.opts.extName : "FOB";
    longs_.put(rq, static_cast<u16>(id), ext, rp);
}

// Request 6, get piece.
void Session::getPiece(const Request& rq, Reply& rp) {
    const u32 id = rq.head.id;
    if (id > kSvMaxStmtId || stmts_.count(static_cast<u16>(id)) == 0) {
        return rp.fail(kInvRcmdiBlock, __LINE__, "no such statement", id);
    }
    longs_.get(rq, rp);
}

void LongStore::release(const void* owner) {
    if (owner == nullptr) return;
    std::erase_if(values_, [owner](const auto& kv) { return kv.second.owner == owner; });
}

}  // namespace qv
