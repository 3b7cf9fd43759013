// svoption.cpp - connection options, statement options and further
// diagnostics of a qvserver session (see svoption.h).
#include "svoption.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "netio.h"
#include "svsession.h"
#include "utstr.h"

namespace qv {
namespace {

constexpr char kOrigin[] = "server/svoption";             // origin of the further records
constexpr u32 kMaxItem = kNetMaxMessage - sizeof(RMSG1);  // largest item a reply can carry
constexpr int kNameShown = 77;  // bytes of a refused name quoted in the text

// True when the request carries exactly one item of n bytes (none when n is
// 0); otherwise makes rp the malformed-request reply, which ends the session.
bool itemsFit(const Request& rq, u32 n, Reply& rp) {
    if (rq.itemsAre({n})) return true;
    rp.malformed(__LINE__, "items do not fit the option", rq.head.code, rq.head.word38);
    return false;
}

// Appends an item of n bytes at p to rp (converted by toPeer when the byte
// orders differ) with its length at 44, or makes rp an internal error when no
// reply could carry it.
void answerItem(Reply& rp, const void* p, std::size_t n, Converter toPeer) {
    if (n > kMaxItem) {
        rp.fail(kSystemInternal, __LINE__, "answer above the message cap",
                static_cast<u32>(std::min<std::size_t>(n, 0xFFFFFFFF)));
        return;
    }
    const u8* b = static_cast<const u8*>(p);
    rp.blocks.push_back({std::vector<u8>(b, b + n), toPeer});
    rp.head.word44 = static_cast<u32>(n);
}

// ---------------------------------------------------------------------------
// Connection options.

// What a set does with the value.
enum class Set : u8 {
    no,         // 5312
    any,        // stored as it is
    upTo,       // 0..max, stored
    exact,      // only max, stored
    choice,     // one of kChoice1410, stored
    isolation,  // one of kIsolations, stored
    protocol,   // only 2, else 6104
    nibble,     // 0..max, stored as its nibble of 1405
    formats,    // the four low nibbles within kFormatMax, stored
    text,       // the item, at most 80 bytes
    pair,       // two u32 from the header
    block,      // an 84-byte ROPTI, whose u16 at 58 becomes the autocommit
    xid,        // a 140-byte XID
};

// What a get answers.
enum class Get : u8 {
    no,         // 5312
    value,      // the stored value
    pair,       // the stored pair, at 40 and 44
    text,       // the stored text as an 80-byte item
    readOnly,   // 1 when the database is read-only, else 0
    identCase,  // 1: identifiers compare without regard to case
    isolation,  // 0: serializable
    nibble,     // the option's nibble of 1405
};

struct Rule {
    u16 id;       // option
    Set set;      // what a set does
    Get get;      // what a get answers
    u32 max;      // the bound of upTo and nibble, the value of exact
    u32 initial;  // the value before any set
};

constexpr u32 kAny = 0xFFFFFFFF;

// Sorted by id; ids missing here give 5312 on set and get.
constexpr Rule kRules[] = {
    {25, Set::no, Get::readOnly, 0, 0},
    {28, Set::no, Get::identCase, 0, 0},
    {102, Set::upTo, Get::no, 1, 1},  // autocommit
    {108, Set::isolation, Get::isolation, 0, 8},
    {1105, Set::upTo, Get::value, 1, 0},
    {1106, Set::upTo, Get::value, 1, 0},
    {1107, Set::any, Get::value, kAny, 5},  // lock timeout, seconds
    {1110, Set::nibble, Get::nibble, 11, 0},
    {1111, Set::nibble, Get::nibble, 10, 0},
    {1112, Set::nibble, Get::nibble, 12, 0},
    {1113, Set::nibble, Get::nibble, 11, 0},
    {1114, Set::no, Get::value, 0, 0},
    {1115, Set::no, Get::value, 0, 0},
    {1117, Set::no, Get::value, 0, 0},
    {1119, Set::any, Get::no, kAny, 0},
    {1120, Set::upTo, Get::value, 2, 0},
    {1121, Set::exact, Get::value, 0, 0},
    {1122, Set::upTo, Get::value, 100, 0},
    {1123, Set::text, Get::text, 0, 0},
    {1124, Set::pair, Get::pair, 0, 0},
    {1125, Set::upTo, Get::value, 1, 0},
    {1126, Set::any, Get::no, kAny, 2},  // cursor commit behaviour
    {1128, Set::any, Get::value, kAny, 0},
    {1129, Set::any, Get::value, kAny, 0},
    {1130, Set::pair, Get::pair, 0, 0},
    {1131, Set::any, Get::value, kAny, 0},
    {1132, Set::upTo, Get::value, 1, 0},
    {1133, Set::any, Get::no, kAny, 0},
    {1135, Set::upTo, Get::no, 1, 0},
    {1136, Set::upTo, Get::no, 1, 0},
    {1138, Set::any, Get::no, kAny, 0},
    {1401, Set::any, Get::no, kAny, 0},
    {1405, Set::formats, Get::value, 0, 0x1C7B},  // packed date and time format ids
    {1406, Set::upTo, Get::value, 1, 0},
    {1407, Set::upTo, Get::no, 1, 0},
    {1408, Set::no, Get::value, 0, 0},
    {1409, Set::block, Get::no, 0, 0},
    {1410, Set::choice, Get::no, 0, 0},
    {1413, Set::xid, Get::no, 0, 0},
    {1414, Set::xid, Get::no, 0, 0},
    {1415, Set::upTo, Get::no, 1, 0},  // 1 also turns autocommit on
    {1416, Set::upTo, Get::no, 1, 0},
    {1417, Set::any, Get::value, kAny, 0},  // string size
    {1418, Set::no, Get::value, 0, 0},      // language code: single-byte
    {1419, Set::upTo, Get::no, 1, 0},
    {1420, Set::upTo, Get::value, 1, 0},
    {1421, Set::protocol, Get::no, 2, 2},  // protocol level
    {2002, Set::any, Get::no, kAny, 0},
};
constexpr std::size_t kRuleCount = std::size(kRules);

constexpr bool rulesSorted() {
    for (std::size_t i = 1; i < kRuleCount; i++) {
        if (kRules[i - 1].id >= kRules[i].id) return false;
    }
    return true;
}
static_assert(rulesSorted(), "rules must be sorted by id, each once");

constexpr u32 kChoice1410[] = {0, 1, 2, 3, 4, 11, 12};
constexpr u32 kIsolations[] = {1, 8, 257};
constexpr u32 kFormatMax[4] = {11, 10, 12, 11};  // date in, date out, time in, time out
constexpr u32 kProtocolLevel = 2;
constexpr u16 kOptAutocommit = 102;
constexpr u16 kOptLockTimeout = 1107;
constexpr u16 kOptFirstFormat = 1110;  // 1110 to 1113 are the nibbles 0 to 3 of 1405
constexpr u16 kOptCursorCommit = 1126;
constexpr u16 kOptFormats = 1405;
constexpr u16 kOptAutocommitOn = 1415;
constexpr u16 kOptStringSize = 1417;

// The index of option id's rule, or kRuleCount.
std::size_t ruleIndex(u16 id) {
    const Rule* end = kRules + kRuleCount;
    const Rule* r =
        std::lower_bound(kRules, end, id, [](const Rule& a, u16 v) { return a.id < v; });
    return r != end && r->id == id ? static_cast<std::size_t>(r - kRules) : kRuleCount;
}

template <std::size_t N>
bool oneOf(u32 v, const u32 (&set)[N]) {
    return std::find(set, set + N, v) != set + N;
}

// The item length a set of an option of rule set carries; for a text, the
// length the header gives at 48.
u32 setItemLength(Set set, const RSQL& h) {
    switch (set) {
        case Set::text:
            return h.word48;
        case Set::block:
            return sizeof(ROPTI);
        case Set::xid:
            return sizeof(XID);
        default:
            return 0;
    }
}

}  // namespace

ConnOptions::ConnOptions() : values_(kRuleCount), seconds_(kRuleCount, 0), text_{} {
    for (std::size_t i = 0; i < kRuleCount; i++) values_[i] = kRules[i].initial;
}

u32 ConnOptions::value(u16 id) const {
    const std::size_t i = ruleIndex(id);
    if (i == kRuleCount) return 0;
    if (kRules[i].set == Set::nibble) return formats() >> (4u * (id - kOptFirstFormat)) & 0xF;
    return values_[i];
}

bool ConnOptions::autocommit() const {
    return value(kOptAutocommit) != 0;
}
u32 ConnOptions::lockTimeout() const {
    return value(kOptLockTimeout);
}
u32 ConnOptions::cursorCommit() const {
    return value(kOptCursorCommit);
}
u32 ConnOptions::formats() const {
    return value(kOptFormats);
}
u32 ConnOptions::stringSize() const {
    return value(kOptStringSize);
}

void ConnOptions::set(const Request& rq, bool swap, const FaultOptions& faults, Reply& rp) {
    const RSQL& h = rq.head;
    const u16 id = h.word38;
    const u32 v = h.word48;
    const std::size_t i = ruleIndex(id);
    if (i == kRuleCount || kRules[i].set == Set::no) {
        rp.fail(kOptionOutOfRange, __LINE__, "", id);
        return;
    }
    const Rule& r = kRules[i];
    if (!itemsFit(rq, setItemLength(r.set, h), rp)) return;
    if (r.set == Set::xid && v != sizeof(XID)) return rp.malformed(__LINE__, "XID length", id, v);
    const i16 refusal = faults.refusalFor(id);
    if (isError(refusal)) {
        rp.fail(refusal, __LINE__, "option refused", v, id);
        return;
    }
    auto outOfRange = [&](DrvCode code = kInvArgVal) { rp.fail(code, __LINE__, "", v, id); };

    u32 stored = v;
    switch (r.set) {
        case Set::any:
            break;
        case Set::upTo:
        case Set::nibble:
            if (v > r.max) return outOfRange();
            break;
        case Set::exact:
            if (v != r.max) return outOfRange();
            break;
        case Set::choice:
            if (!oneOf(v, kChoice1410)) return outOfRange();
            break;
        case Set::isolation:
            if (!oneOf(v, kIsolations)) return outOfRange();
            break;
        case Set::protocol:
            if (v != kProtocolLevel) return outOfRange(kSqlInternal);
            break;
        case Set::formats:
            for (int k = 0; k < 4; k++) {
                if (((v >> (4 * k)) & 0xF) > kFormatMax[k]) return outOfRange();
            }
            break;
        case Set::text:
            if (v > kSvOptionTextSize) return outOfRange();
            std::memset(text_, 0, sizeof text_);
            rq.reader(0).GetBytes(text_, v);
            break;
        case Set::pair:
            stored = static_cast<u32>(h.word40) << 16 | h.word42;
            seconds_[i] = v;
            break;
        case Set::block: {
            ROPTI block;
            rq.reader(0).GetBytes(&block, sizeof block);
            if (swap) (void)utCvtROPTI(&block, sizeof block);
            const u16 ac = block.words[2];
            if (ac > 1) {
                rp.fail(kInvArgVal, __LINE__, "", ac, id);
                return;
            }
            values_[ruleIndex(kOptAutocommit)] = ac;
            break;
        }
        case Set::xid: {
            XID x;
            rq.reader(0).GetBytes(&x, sizeof x);
            if (swap) (void)utCvtXID(&x, sizeof x);
            if (CheckXID(x) != kOk) {
                rp.fail(kInvArgVal, __LINE__, "", x.gtridLength, x.bqualLength);
                return;
            }
            break;
        }
        case Set::no:
            break;
    }
    if (r.set == Set::nibble) {
        const u32 shift = 4u * (id - kOptFirstFormat);
        u32& packed = values_[ruleIndex(kOptFormats)];
        packed = (packed & ~(0xFu << shift)) | v << shift;
    } else {
        values_[i] = stored;
    }
    if (id == kOptAutocommitOn && v == 1) values_[ruleIndex(kOptAutocommit)] = 1;
    if (refusal > 0) rp.head.status = refusal;
}

void ConnOptions::get(const Request& rq, sqlite3* db, Reply& rp) const {
    if (!itemsFit(rq, 0, rp)) return;
    const u16 id = rq.head.word38;
    const std::size_t i = ruleIndex(id);
    if (i == kRuleCount || kRules[i].get == Get::no) {
        rp.fail(kOptionOutOfRange, __LINE__, "", id);
        return;
    }
    switch (kRules[i].get) {
        case Get::value:
            rp.head.word40 = values_[i];
            break;
        case Get::pair:
            rp.head.word40 = values_[i];
            rp.head.word44 = seconds_[i];
            break;
        case Get::text:
            rp.blocks.push_back({std::vector<u8>(text_, text_ + sizeof text_), nullptr});
            break;
        case Get::readOnly:
            rp.head.word40 = db != nullptr && sqlite3_db_readonly(db, "main") == 1 ? 1 : 0;
            break;
        case Get::identCase:
            rp.head.word40 = 1;
            break;
        case Get::isolation:
            rp.head.word40 = 0;
            break;
        case Get::nibble:
            rp.head.word40 = value(id);
            break;
        case Get::no:
            break;
    }
}

// ---------------------------------------------------------------------------
// Statement options.

namespace {

enum : u16 {
    kStmtServerOption = 1101,  // a result is open
    kStmtRowOid = 1102,        // OID of the current row
    kStmtBackupId = 1103,      // backup id
    kStmtDumpPlan = 1104,      // make plans at prepare
    kStmtPlanText = 1105,      // plan text
    kStmtParamPos = 1108,      // parameter positions
    kStmtServerText = 1110,    // the statement's text
    kStmtNoCascade = 1111,     // no cascade
    kStmtSelector = 1112,      // option read with a selector
    kStmtExtName = 2001,       // file-object extension name
};

}  // namespace

void svSetStmtOption(const Request& rq, StmtOptions& st, Reply& rp) {
    const RSQL& h = rq.head;
    const u16 id = h.word38;
    const u32 v = h.word48;
    switch (id) {
        case kStmtDumpPlan:
        case kStmtNoCascade:
            if (!itemsFit(rq, 0, rp)) return;
            if (v > 1) {
                rp.fail(kInvArgVal, __LINE__, "", v, id);
                return;
            }
            (id == kStmtDumpPlan ? st.dumpPlan : st.noCascade) = v;
            return;
        case kStmtExtName: {
            if (!itemsFit(rq, v, rp)) return;
            const std::string_view name = rq.text(0);
            if (v > kSvExtNameMax) {
                const std::string text = ": " + std::string(name.substr(0, kNameShown));
                rp.fail(kExtnameTooLong, __LINE__, text, v);
                return;
            }
            std::memset(st.extName, 0, sizeof st.extName);
            name.copy(st.extName, v);
            return;
        }
        default:
            rp.fail(kOptionOutOfRange, __LINE__, "", id);
            return;
    }
}

void svGetStmtOption(const Request& rq, const StmtOptions& st, bool resultOpen, Reply& rp) {
    if (!itemsFit(rq, 0, rp)) return;
    const u16 id = rq.head.word38;
    switch (id) {
        case kStmtServerOption:
            rp.head.word40 = resultOpen ? 1 : 0;
            return;
        case kStmtRowOid:
            if (!st.rowCurrent) {
                rp.fail(kOptInvAtTime, __LINE__, "", id);
                return;
            }
            answerItem(rp, st.row.bytes, sizeof st.row.bytes, utCvtOID);
            return;
        case kStmtBackupId:
        case kStmtSelector:
            return;  // no backup id is kept; no selector has an answer
        case kStmtDumpPlan:
            rp.head.word40 = st.dumpPlan;
            return;
        case kStmtPlanText:
            if (!st.hasPlan) {
                rp.fail(kDumpPlan, __LINE__, "", id);
                return;
            }
            answerItem(rp, st.plan.data(), st.plan.size(), nullptr);
            return;
        case kStmtParamPos: {
            std::vector<u8> pos(kSvParamPosHead + st.paramPos.size() * sizeof(u32), 0);
            if (!st.paramPos.empty()) {
                std::memcpy(pos.data() + kSvParamPosHead, st.paramPos.data(),
                            st.paramPos.size() * sizeof(u32));
            }
            answerItem(rp, pos.data(), pos.size(), utCvtParamPos);
            return;
        }
        case kStmtServerText:
            answerItem(rp, st.text.data(), st.text.size(), nullptr);
            return;
        default:
            rp.fail(kOptionOutOfRange, __LINE__, "", id);
            return;
    }
}

DrvCode svQueryPlan(sqlite3* db, std::string_view sql, std::string* out) {
    out->clear();
    const std::string q = "EXPLAIN QUERY PLAN " + std::string(sql);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, q.c_str(), static_cast<int>(q.size()), &st, nullptr) != SQLITE_OK ||
        st == nullptr) {
        sqlite3_finalize(st);
        return kDumpPlan;
    }
    // Rows: id, parent (0 for a top step), unused, detail; a parent comes
    // before its children.
    std::map<int, int> depth;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int stepId = sqlite3_column_int(st, 0);
        const auto parent = depth.find(sqlite3_column_int(st, 1));
        const int d = parent != depth.end() ? parent->second + 1 : 0;
        depth[stepId] = d;
        const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        out->append(static_cast<std::size_t>(2 * d), ' ');
        out->append(detail != nullptr ? detail : "");
        out->push_back('\n');
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        out->clear();
        return kDumpPlan;
    }
    return kOk;
}

// ---------------------------------------------------------------------------
// Further diagnostics.

u16 svHandleKindOf(u16 code) {
    switch (code) {
        case kReqAllocStmt:
        case kReqLogin:
        case kReqLogout:
        case kReqEndTran:
        case kReqRollback:
        case kReqSetConnOpt:
        case kReqGetConnOpt:
        case kReqDiagnostics:
            return kSvHandleConn;
        default:
            return kSvHandleStmt;
    }
}

void FurtherRecords::track(const Request& rq, const Reply& rp, const FaultOptions& faults) {
    const u16 code = rq.head.code;
    const u16 kind = svHandleKindOf(code);
    if (kind == kind_ && rq.head.id == id_) kind_ = 0;
    const u16 n = faults.furtherFor(code);
    if (isError(rp.head.status) && n > 0) {
        kind_ = kind;
        id_ = rq.head.id;
        code_ = code;
        status_ = rp.head.status;
        count_ = n;
    }
}

void FurtherRecords::answer(const Request& rq, u32 sessionId, Reply& rp) {
    if (!itemsFit(rq, 0, rp)) return;
    const u16 kind = rq.head.word38;
    const u32 id = rq.head.id;
    if (kind != kSvHandleConn && kind != kSvHandleStmt) {
        rp.fail(kOptionOutOfRange, __LINE__, "", kind);
        return;
    }
    if (kind == kSvHandleConn && id != sessionId) {
        rp.fail(kConnHasNonexisted, __LINE__, "", id, sessionId);
        return;
    }
    const u32 n = kind == kind_ && id == id_ ? count_ : 0;
    if (kind == kind_ && id == id_) kind_ = 0;
    rp.head.word40 = n;
    if (n == 0) return;
    rp.head.flags |= kReplyDiagnostics;
    std::vector<u8> block(std::size_t{n} * sizeof(ErrqRecord));
    for (u32 k = 1; k <= n; k++) {
        ErrqRecord rec{};
        rec.code = status_;
        rec.row = static_cast<i16>(k);
        rec.line = __LINE__;
        rec.detail[0] = k;
        rec.detail[1] = n;
        rec.detail[2] = code_;
        cpfname(rec.origin, kOrigin);
        std::snprintf(rec.text, sizeof rec.text, "further record %u of %u", k, n);
        std::memcpy(block.data() + std::size_t{k - 1} * sizeof rec, &rec, sizeof rec);
    }
    rp.blocks.push_back({std::move(block), utCvtERRQ});
}

// ---------------------------------------------------------------------------
// The session's handlers.

namespace {

// The statement id at 44 of rq, or null with rp the error reply 6205.
Statement* statementOf(std::map<u16, Statement>& stmts, const Request& rq, Reply& rp) {
    const u32 id = rq.head.id;
    auto it = id <= kSvMaxStmtId ? stmts.find(static_cast<u16>(id)) : stmts.end();
    if (it != stmts.end()) return &it->second;
    rp.fail(kInvRcmdiBlock, __LINE__, "no such statement", id);
    return nullptr;
}

}  // namespace

// Request 14, set connection option.
void Session::setConnOption(const Request& rq, Reply& rp) {
    if (!sameSession(rq, rp)) return;
    connOpts_.set(rq, net_.swap != 0, opt_.faults, rp);
    // Switching autocommit on commits the open transaction at once.
    if (rq.head.word38 == 102 && !isError(rp.head.status)) {
        if (const DrvCode rc = sql_.setAutocommit(connOpts_.autocommit()); isError(rc)) {
            rp.fail(rc, __LINE__, "commit when autocommit was switched on");
        }
    }
    if (const i16 s = opt_.faults.refusalFor(rq.head.word38); s != 0 && rp.head.status == s) {
        logf("fault: option " + std::to_string(rq.head.word38) + " answered with status " +
             std::to_string(s));
    }
}

// Request 15, get connection option.
void Session::getConnOption(const Request& rq, Reply& rp) {
    if (!sameSession(rq, rp)) return;
    connOpts_.get(rq, db_, rp);
}

// Request 17, further diagnostics.
void Session::furtherDiagnostics(const Request& rq, Reply& rp) {
    further_.answer(rq, sessionId_, rp);
}

// Request 19, set statement option.
void Session::setStmtOption(const Request& rq, Reply& rp) {
    if (Statement* st = statementOf(stmts_, rq, rp)) svSetStmtOption(rq, st->opts, rp);
}

// Request 20, get statement option.
void Session::getStmtOption(const Request& rq, Reply& rp) {
    if (Statement* st = statementOf(stmts_, rq, rp)) {
        svGetStmtOption(rq, st->opts, st->cursorOpen, rp);
    }
}

}  // namespace qv
