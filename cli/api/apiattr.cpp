// apiattr.cpp - environment and connection attributes (see apiattr.h).
//
// Each connection attribute has one rule row: what a set does with the value
// and what a get answers.  The DCB fields behind the local attributes are
// named once, in storeLocal and localValue.
#include "apiattr.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "apierr.h"
#include "apiexch.h"
#include "apistate.h"
#include "apistattr.h"
#include "attrtbl.h"
#include "netrec.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "cli/api/apiattr";

constexpr int kExtArgShown = 77;  // characters of a too long name quoted in the message

// What a set does.
enum class Set : u8 {
    refuse,         // 5312
    refuseConv,     // 5328
    zeroOnly,       // 0 accepted without effect, other values 5330
    zeroOrNotImpl,  // 0 accepted without effect, 1 gives 5379, others 5308
    readOnly,       // 5366
    zeroOrWarn,     // 0 accepted, other values warning 96, nothing stored
    ignore,         // accepted without effect
    local,          // 0..max, stored, no request
    server,         // 0..max, sent, then stored where the attribute has a field
    exact,          // only the value max, sent
    choice,         // one of kChoice1410, sent
    formats,        // four nibbles within their ranges, sent, then unpacked
    autocommit,     // 0 or 1; stored before connect, sent and stored after
    isolation,      // 4 read as 8, then 1, 8 or 257; as autocommit
    text,           // a text, sent as the request's item
    pair,           // two u32, sent in the request header
    optionBlock,    // a ROPTI, whose autocommit is taken first, sent as the item
    xid,            // an XID, sent as the item
    extName,        // a name of at most 7 characters, stored
};

// What a get answers.
enum class Get : u8 {
    refuse,        // 5312
    refuseConv,    // 5328
    refuseNotCap,  // 5330
    zero,          // 0
    one,           // 1
    local,         // the DCB's field
    server,        // the server's value
    readOnly,      // the server's value as "N" (0) or "Y"
    identCase,     // the server's value as 3 (0) or 1
    isolation,     // the stored level; connected: the server's value as 8 (0) or 1
    dsn,           // the data source name without trailing blanks
    extName,       // the stored extension name
    stmtCount,     // the statements on the ring
    lobLen,        // the large-object block length, length 4
    pair,          // the server's two u32
    serverText,    // the server's 80-byte text
};

constexpr u32 kAny = 0xFFFFFFFF;  // max of a rule without a value check

struct Rule {
    u16 id;   // attribute
    Set set;  // what a set does
    Get get;  // what a get answers
    u32 max;  // largest value of Set::local and Set::server; the value of Set::exact
};

// Sorted by id; ids missing here give 5312 on set and get.
constexpr Rule kRules[] = {
    {0, Set::zeroOnly, Get::zero, 0},
    {1, Set::zeroOnly, Get::zero, 0},
    {4, Set::zeroOrNotImpl, Get::zero, 0},
    {25, Set::refuse, Get::readOnly, 0},
    {28, Set::refuse, Get::identCase, 0},
    {101, Set::refuseConv, Get::zero, 0},
    {102, Set::autocommit, Get::local, 1},
    {103, Set::local, Get::local, kAny},
    {104, Set::refuseConv, Get::refuseConv, 0},
    {105, Set::refuseConv, Get::refuseConv, 0},
    {106, Set::refuseConv, Get::refuseNotCap, 0},
    {107, Set::refuseConv, Get::refuseNotCap, 0},
    {108, Set::isolation, Get::isolation, 0},
    {109, Set::refuseConv, Get::dsn, 0},
    {110, Set::refuseConv, Get::refuseConv, 0},
    {111, Set::refuseConv, Get::refuseNotCap, 0},
    {112, Set::refuseConv, Get::refuseNotCap, 0},
    {113, Set::zeroOrWarn, Get::zero, 0},
    {1105, Set::server, Get::server, 1},
    {1106, Set::server, Get::server, 1},
    {1107, Set::server, Get::server, kAny},
    {1108, Set::ignore, Get::local, 0},
    {1110, Set::server, Get::server, 11},
    {1111, Set::server, Get::server, 10},
    {1112, Set::server, Get::server, 12},
    {1113, Set::server, Get::server, 11},
    {1114, Set::refuse, Get::server, 0},
    {1115, Set::refuse, Get::server, 0},
    {1117, Set::refuse, Get::server, 0},
    {1119, Set::server, Get::refuse, kAny},
    {1120, Set::server, Get::server, 2},
    {1121, Set::exact, Get::server, 0},
    {1122, Set::server, Get::server, 100},
    {1123, Set::text, Get::serverText, 0},
    {1124, Set::pair, Get::pair, 0},
    {1125, Set::server, Get::server, 1},
    {1126, Set::server, Get::local, kAny},
    {1127, Set::local, Get::local, 1},
    {1128, Set::server, Get::server, kAny},
    {1129, Set::server, Get::server, kAny},
    {1130, Set::pair, Get::pair, 0},
    {1131, Set::server, Get::server, kAny},
    {1132, Set::server, Get::server, 1},
    {1133, Set::server, Get::refuse, kAny},
    {1135, Set::server, Get::refuse, 1},
    {1136, Set::server, Get::local, 1},
    {1137, Set::local, Get::local, 1},
    {1138, Set::server, Get::refuse, kAny},
    {1401, Set::server, Get::refuse, kAny},
    {1402, Set::local, Get::local, 2},
    {1403, Set::local, Get::local, 2},
    {1404, Set::local, Get::refuse, 1},
    {1405, Set::formats, Get::server, 0},
    {1406, Set::server, Get::server, 1},
    {1407, Set::server, Get::refuse, 1},
    {1408, Set::refuse, Get::server, 0},
    {1409, Set::optionBlock, Get::refuse, 0},
    {1410, Set::choice, Get::refuse, 0},
    {1412, Set::refuse, Get::stmtCount, 0},
    {1413, Set::xid, Get::refuse, 0},
    {1414, Set::xid, Get::refuse, 0},
    {1415, Set::server, Get::refuse, 1},
    {1416, Set::server, Get::refuse, 1},
    {1417, Set::server, Get::server, kAny},
    {1418, Set::refuse, Get::server, 0},
    {1419, Set::server, Get::refuse, 1},
    {1420, Set::server, Get::server, 1},
    {1421, Set::exact, Get::refuse, 2},
    {1422, Set::refuse, Get::lobLen, 0},
    {2001, Set::extName, Get::extName, 0},
    {2002, Set::server, Get::refuse, kAny},
    {10001, Set::readOnly, Get::one, 0},
    {10014, Set::zeroOrNotImpl, Get::zero, 0},
};

constexpr bool rulesSorted() {
    for (std::size_t i = 1; i < std::size(kRules); i++) {
        if (kRules[i - 1].id >= kRules[i].id) return false;
    }
    return true;
}
static_assert(rulesSorted(), "rules must be sorted by id, each once");

constexpr Rule kUnknown = {0, Set::refuse, Get::refuse, 0};

// Values accepted for option 1410.
constexpr u32 kChoice1410[] = {0, 1, 2, 3, 4, 11, 12};

// Isolation levels accepted for 108 (after 4 is read as 8).
constexpr u32 kIsolationLevels[] = {1, 8, 257};

// Largest format id of each nibble of 1405: date input, date output, time
// input, time output.
constexpr u32 kFormatMax[4] = {11, 10, 12, 11};

constexpr std::size_t kServerTextSize = 80;  // the item that answers a get of 1123

const Rule& ruleOf(i32 attr) {
    if (attr < 0 || attr > 0xFFFF) return kUnknown;
    const u16 id = static_cast<u16>(attr);
    const Rule* end = kRules + std::size(kRules);
    const Rule* r =
        std::lower_bound(kRules, end, id, [](const Rule& a, u16 v) { return a.id < v; });
    return r != end && r->id == id ? *r : kUnknown;
}

template <std::size_t N>
bool oneOf(u32 v, const u32 (&set)[N]) {
    return std::find(set, set + N, v) != set + N;
}

// The state-machine function id of a set of attr.
i16 setFnId(i32 attr) {
    switch (attr) {
        case kAttrConnectMode:
        case kAttrLoginTimeout:
        case kAttrPacketSize:
        case kAttrOdbcCursors:
            return kFnSetConnPreConnect;
        case kAttrAutocommit:
        case kAttrTxnIsolation:
            return kFnSetConnTxnAttr;
        default:
            return kFnSetConnectAttr;
    }
}

// Copies the accepted value v of attribute id into the DCB field behind it
// (values are kept as 16-bit numbers); ids without a field are left alone.
void storeLocal(Dcb* d, u16 id, u32 v) {
    const u16 v16 = static_cast<u16>(v);
    switch (id) {
        case kAttrAutocommit:
            d->autocommit = v16;
            d->presetMarks |= kPresetAutocommit;
            break;
        case kAttrTxnIsolation:
            d->isolation = v16;
            d->presetMarks |= kPresetIsolation;
            break;
        case kAttrLoginTimeout:
            d->loginTimeout = v16;
            break;
        case kAttrDateInFmt:
            d->dateInFmt = v16;
            break;
        case kAttrDateOutFmt:
            d->dateOutFmt = v16;
            break;
        case kAttrTimeInFmt:
            d->timeInFmt = v16;
            break;
        case kAttrTimeOutFmt:
            d->timeOutFmt = v16;
            break;
        case kAttrFormats:
            d->dateInFmt = v16 & 0xF;
            d->dateOutFmt = (v16 >> 4) & 0xF;
            d->timeInFmt = (v16 >> 8) & 0xF;
            d->timeOutFmt = (v16 >> 12) & 0xF;
            d->fmtExtra1 = d->fmtExtra2 = 0;
            break;
        case kAttrCursorCommit:
            d->cursorCommit = v16;
            break;
        case kAttrInternalTypes:
            d->internalTypes = v16;
            break;
        case 1135:
            d->attr1135 = static_cast<u8>(v16);
            break;
        case kAttrFoType:
            d->foType = v16 != 0 ? -4 : -6;
            break;
        case kAttrRemovePadding:
            d->removePadding = static_cast<u8>(v16);
            break;
        case kAttrConnectMode:
            d->connectMode = static_cast<u8>(v16);
            break;
        case kAttrDisconnectMode:
            d->disconnectMode = static_cast<u8>(v16);
            break;
        case kAttrDetailedMsgs:
            d->detailedMsgs = v16;
            break;
        case kAttrAutocommitOn:
            if (v == 1) d->autocommit = 1;
            break;
        default:
            break;
    }
}

// The answer of a local attribute of Get::local.
u32 localValue(const Dcb* d, u16 id) {
    switch (id) {
        case kAttrAutocommit:
            return d->autocommit;
        case kAttrLoginTimeout:
            return d->loginTimeout;
        case 1108:
            return d->attr1108;
        case kAttrCursorCommit:
            return d->cursorCommit;
        case kAttrInternalTypes:
            return d->internalTypes;
        case kAttrFoType:
            return d->foType != -6 ? 1 : 0;
        case kAttrRemovePadding:
            return d->removePadding;
        case kAttrConnectMode:
            return d->connectMode;
        case kAttrDisconnectMode:
            return d->disconnectMode;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// The option requests.
//
// Set (request 14) and get (request 15), RSQL header:
//   offset  size  set                                        get
//   4       4     byte length of the item, else 0            0
//   36      2     14                                         15
//   38      2     attribute id                               attribute id
//   40      2     pairs: high 16 bits of the first u32, else 0   0
//   42      2     pairs: low 16 bits of the first u32, else 0    0
//   44      4     session id                                 session id
//   48      4     the value; 1123 the text's length; 1409 0;  0
//                 1413, 1414 140; pairs the second u32
// Items of a set: 1123 the text's bytes (no terminator, not converted), 1409
// the 84-byte ROPTI (utCvtROPTI), 1413 and 1414 the 140-byte XID (utCvtXID).
//
// Reply: RMSG1; a status of 100 and above is followed by an RMSGERR (read into
// the DCB's error area) and becomes the code.  A get below 100 answers the u32
// at 40; the pairs also the u32 at 44; 1123 is followed by an 80-byte item,
// read without conversion.

// Sends set request for id with word48 at 48 and the pair halves at 40 and 42.
// Returns the status or the exchange's code.
DrvCode sendSet(Dcb* d, u16 id, u32 word48, std::initializer_list<NetItem> items = {},
                u32 pairFirst = 0) {
    RSQL req = NewRSQL(kReqSetConnOpt);
    req.word38 = id;
    req.word40 = static_cast<u16>(pairFirst >> 16);
    req.word42 = static_cast<u16>(pairFirst);
    req.id = static_cast<u32>(d->sessionId);
    req.word48 = word48;
    return apiStatusEffect(d, apiSimpleExchange(d, req, items, &d->err).code);
}

// Sends the set of the plain value v of id and, when the server accepts it,
// updates the local copy.
DrvCode sendValue(Dcb* d, u16 id, u32 v) {
    const DrvCode rc = sendSet(d, id, v);
    if (!isError(rc)) storeLocal(d, id, v);
    return rc;
}

// What a get request brought.
struct ServerAnswer {
    u32 words[2];                // the u32 at 40 and 44 of the reply
    char text[kServerTextSize];  // 1123: the item, not terminated when full
};

// Asks the server for option id.  Returns the status or the exchange's code;
// *ans is filled for a status below 100.
DrvCode askServer(Dcb* d, u16 id, ServerAnswer* ans) {
    RSQL req = NewRSQL(kReqGetConnOpt);
    req.word38 = id;
    req.id = static_cast<u32>(d->sessionId);
    RMSG1 reply{};
    const NetReply r = apiExchange(d, req, {}, [&]() -> DrvCode {
        const DrvCode status = apiRecvHeader(d, &reply, &d->err);
        if (isError(status)) return status;
        ans->words[0] = reply.word40;
        ans->words[1] = reply.word44;
        if (id == kAttrServerText) midRecv(d->net, ans->text, nullptr, kServerTextSize);
        return status;
    });
    return apiStatusEffect(d, r.code);
}

// ---------------------------------------------------------------------------
// Sets.

// The text argument of a text attribute: length bytes (up to a terminator
// inside them) or, for a negative length, up to the terminator.
std::size_t textLength(const char* p, i32 length) {
    return length >= 0 ? strnlen(p, static_cast<std::size_t>(length)) : std::strlen(p);
}

// Autocommit and isolation level: sent and stored while connected, else only
// stored (and marked for connect to send).
DrvCode setTxnAttr(Dcb* d, u16 id, u32 v) {
    if (isConnected(d)) return sendValue(d, id, v);
    storeLocal(d, id, v);
    return 0;
}

DrvCode setExtName(Dcb* d, const char* p, i32 length) {
    const std::size_t n = textLength(p, length);
    if (n > kExtNameMax) {
        dcbErrMsg(d, ": %.*s", static_cast<int>(std::min<std::size_t>(n, kExtArgShown)), p);
        return API_ERR(d, kExtnameTooLong, static_cast<u32>(n));
    }
    // Every statement of the connection takes the name first (request 19).
    const DrvCode rc =
        apiSetConStmtOption(d, kAttrExtName, const_cast<char*>(p), static_cast<i32>(n));
    if (isError(rc)) return API_ERR(d, rc);
    int changed = 0;
    CopyExtensionName(p, n, d->foExt, &changed);
    return rc;
}

DrvCode setAttr(Dcb* d, const Rule& r, u16 id, void* value, i32 length) {
    const auto raw = static_cast<u64>(reinterpret_cast<uintptr_t>(value));
    u32 v = static_cast<u32>(raw);  // a 32-bit attribute's value
    const AttrInfo* info = attrInfo(AttrScope::conn, id);
    const u64 wide = info != nullptr && info->kind == AttrKind::ulen ? raw : v;  // its own width
    switch (r.set) {
        case Set::refuse:
            return API_ERR(d, kOptionOutOfRange, id);
        case Set::refuseConv:
            return API_ERR(d, kDrvConvNotCapable, id);
        case Set::readOnly:
            return API_ERR(d, kInvAttrId, id);
        case Set::zeroOnly:
            return wide == 0 ? 0 : API_ERR(d, kDrvNotCapable, v);
        case Set::zeroOrNotImpl:
            if (wide == 0) return 0;
            return API_ERR(d, wide == 1 ? kOptFtrNotImp : kInvArgVal, v);
        case Set::zeroOrWarn:
            return wide == 0 ? 0 : API_ERR(d, kOptValChg, v);
        case Set::ignore:
            return 0;
        case Set::local:
            if (v > r.max) return API_ERR(d, kInvArgVal, v);
            storeLocal(d, id, v);
            return 0;
        case Set::server:
            if (v > r.max) return API_ERR(d, kInvArgVal, v);
            return sendValue(d, id, v);
        case Set::exact:
            if (v != r.max) return API_ERR(d, kInvArgVal, v);
            return sendValue(d, id, v);
        case Set::choice:
            if (!oneOf(v, kChoice1410)) return API_ERR(d, kInvArgVal, v);
            return sendValue(d, id, v);
        case Set::formats:
            for (int i = 0; i < 4; i++) {
                if (((v >> (4 * i)) & 0xF) > kFormatMax[i]) {
                    return API_ERR(d, kInvArgVal, kAttrFormats);
                }
            }
            return sendValue(d, id, v);
        case Set::autocommit:
            if (v > 1) return API_ERR(d, kInvArgVal, v);
            return setTxnAttr(d, id, v);
        case Set::isolation:
            if (v == 4) v = 8;
            if (!oneOf(v, kIsolationLevels)) return API_ERR(d, kInvArgVal, v);
            return setTxnAttr(d, id, v);
        default:
            break;
    }
    // The attributes whose value is a pointer.
    if (value == nullptr) return API_ERR(d, kInvUseNullPointer, id);
    switch (r.set) {
        case Set::text: {
            const char* p = static_cast<const char*>(value);
            const auto n = static_cast<u32>(textLength(p, length));
            return sendSet(d, id, n, {{p, nullptr, n}});
        }
        case Set::pair: {
            u32 pair[2];
            std::memcpy(pair, value, sizeof pair);
            return sendSet(d, id, pair[1], {}, pair[0]);
        }
        case Set::optionBlock: {
            ROPTI block;
            std::memcpy(&block, value, sizeof block);
            d->autocommit = block.words[2];
            return sendSet(d, id, 0, {{&block, utCvtROPTI, sizeof block}});
        }
        case Set::xid: {
            XID x;
            std::memcpy(&x, value, sizeof x);
            return sendSet(d, id, sizeof x, {{&x, utCvtXID, sizeof x}});
        }
        case Set::extName:
            return setExtName(d, static_cast<const char*>(value), length);
        default:
            return API_ERR(d, kOptionOutOfRange, id);
    }
}

// ---------------------------------------------------------------------------
// Gets.

// Writes the integer or pair answer words of id into value, in the width of
// its row in the attribute table (u32 when it has none).
void putInteger(u16 id, const u32 words[2], void* value) {
    if (value == nullptr) return;
    const AttrInfo* info = attrInfo(AttrScope::conn, id);
    const AttrKind kind = info != nullptr ? info->kind : AttrKind::u32;
    if (kind == AttrKind::ulen) {
        const u64 wide = words[0];
        std::memcpy(value, &wide, sizeof wide);
    } else if (kind == AttrKind::block) {
        std::memcpy(value, words, 2 * sizeof(u32));
    } else {
        std::memcpy(value, &words[0], sizeof(u32));
    }
}

// Writes the text answer and its length.  Returns the larger of code and the
// truncation warning.
DrvCode answerText(Dcb* d, DrvCode code, const char* text, std::size_t n, void* value, i32 bufLen,
                   i32* lenOut) {
    const DrvCode cut = putTextAnswer(d, text, n, value, bufLen);
    if (lenOut != nullptr) *lenOut = static_cast<i32>(n);
    return std::max(code, cut);
}

DrvCode getAttr(Dcb* d, const Rule& r, u16 id, void* value, i32 bufLen, i32* lenOut) {
    u32 words[2] = {0, 0};
    switch (r.get) {
        case Get::refuse:
            return API_ERR(d, kOptionOutOfRange, id);
        case Get::refuseConv:
            return API_ERR(d, kDrvConvNotCapable, id);
        case Get::refuseNotCap:
            return API_ERR(d, kDrvNotCapable, id);
        case Get::dsn: {
            std::size_t n = strnlen(d->dsn, sizeof d->dsn);
            while (n > 0 && d->dsn[n - 1] == ' ') n--;
            return answerText(d, 0, d->dsn, n, value, bufLen, lenOut);
        }
        case Get::extName:
            return answerText(d, 0, d->foExt, strnlen(d->foExt, sizeof d->foExt), value, bufLen,
                              lenOut);
        case Get::zero:
            break;
        case Get::one:
            words[0] = 1;
            break;
        case Get::local:
            words[0] = localValue(d, id);
            break;
        case Get::stmtCount:
            if (Cmd* head = d->stmts) {
                Cmd* c = head;
                do {
                    words[0]++;
                    c = c->next;
                } while (c != head);
            }
            break;
        case Get::lobLen:
            words[0] = d->lobBlockLen;
            if (lenOut != nullptr) *lenOut = sizeof(u32);
            break;
        case Get::isolation:
            if (!isConnected(d)) {
                words[0] = d->isolation;
                break;
            }
            [[fallthrough]];
        default: {  // asked from the server
            ServerAnswer ans{};
            const DrvCode rc = askServer(d, id, &ans);
            if (isError(rc)) return rc;
            switch (r.get) {
                case Get::readOnly:
                    return answerText(d, rc, ans.words[0] == 0 ? "N" : "Y", 1, value, bufLen,
                                      lenOut);
                case Get::serverText:
                    return answerText(d, rc, ans.text, strnlen(ans.text, sizeof ans.text), value,
                                      bufLen, lenOut);
                case Get::identCase:
                    words[0] = ans.words[0] == 0 ? 3 : 1;
                    break;
                case Get::isolation:
                    words[0] = ans.words[0] == 0 ? 8 : 1;
                    break;
                default:  // server, pair
                    words[0] = ans.words[0];
                    words[1] = ans.words[1];
                    break;
            }
            putInteger(id, words, value);
            return rc;
        }
    }
    putInteger(id, words, value);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

DrvCode putTextAnswer(void* block, const char* text, std::size_t n, void* buf, i64 bufLen) {
    if (buf == nullptr) return 0;
    char* out = static_cast<char*>(buf);
    if (bufLen > 0 && n <= static_cast<u64>(bufLen - 1)) {
        std::memcpy(out, text, n);
        out[n] = '\0';
        return 0;
    }
    if (bufLen > 0) {
        const auto keep = static_cast<std::size_t>(bufLen - 1);
        std::memcpy(out, text, keep);
        out[keep] = '\0';
    }
    return API_ERR(block, kDataTruncated);
}

void CopyExtensionName(const char* text, std::size_t n, char dest[8], int* changed) {
    n = std::min(n, kExtNameMax);
    char upper[kExtNameMax + 1] = {};
    for (std::size_t i = 0; i < n; i++) {
        const char c = text[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::memset(dest, 0, kExtNameMax + 1);
    if (std::strcmp(upper, "SOURCE") == 0 || std::strcmp(upper, "AUTO") == 0) {
        std::memcpy(dest, upper, n);
    } else {
        std::memcpy(dest, text, n);
    }
    *changed = std::strcmp(dest, "SOURCE") == 0 ? 0 : 1;
}

DrvCode apiGetEnvAttr(Env* env, i32 attr, void* value, i32, i32* lenOut) {
    if (!isEnv(env)) return kInvEnvHandle;
    ClearErrInfo(env);
    if (value == nullptr) return API_ERR(env, kInvUseNullPointer, static_cast<u32>(attr));
    if (const DrvCode rc = CheckState(env, kFnGetEnvAttr); rc != 0) return rc;
    i32 answer = 0;
    switch (attr) {
        case kEnvOdbcVersion:
            answer = env->odbcVersion;
            break;
        case kEnvOutputNts:
            answer = 1;
            break;
        case kEnvConnPooling:
        case kEnvCpMatch:
            return API_ERR(env, kDrvNotCapable, static_cast<u32>(attr));
        default:
            return API_ERR(env, kInvAttrId, static_cast<u32>(attr));
    }
    std::memcpy(value, &answer, sizeof answer);
    if (lenOut != nullptr) *lenOut = sizeof answer;
    return 0;
}

DrvCode apiSetEnvAttr(Env* env, i32 attr, void* value) {
    if (!isEnv(env)) return kInvEnvHandle;
    ClearErrInfo(env);
    const auto v = static_cast<i32>(reinterpret_cast<intptr_t>(value));
    const i32 version = v == kOdbcV380 ? kOdbcV3 : v;  // 3.80 is served as 3
    if (attr == kEnvOdbcVersion && version == env->odbcVersion) {
        env->versionSet = 1;
        return 0;
    }
    if (const DrvCode rc = CheckState(env, kFnSetEnvAttr); rc != 0) return API_ERR(env, rc);
    switch (attr) {
        case kEnvOdbcVersion:
            if (version != kOdbcV2 && version != kOdbcV3) {
                return API_ERR(env, kInvArgVal, static_cast<u32>(v));
            }
            env->odbcVersion = version;
            env->versionSet = 1;
            return 0;
        case kEnvOutputNts:
            if (v == 1) return 0;
            return API_ERR(env, v == 0 ? kOptFtrNotImp : kInvArgVal, static_cast<u32>(v));
        case kEnvConnPooling:
        case kEnvCpMatch:
            return API_ERR(env, kDrvNotCapable, static_cast<u32>(attr));
        default:
            return API_ERR(env, kInvAttrId, static_cast<u32>(attr));
    }
}

DrvCode apiGetConnectAttr(Dcb* dcb, i32 attr, void* value, i32 bufLen, i32* lenOut) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    CheckState(dcb, kFnGetConnectAttr);  // accepts every call
    const u16 id = static_cast<u16>(attr);
    const DrvCode rc = getAttr(dcb, ruleOf(attr), id, value, bufLen, lenOut);
    if (!affectsConnection(rc)) NextState(dcb, kFnGetConnectAttr, static_cast<i16>(rc));
    return rc;
}

DrvCode apiSetConnectAttr(Dcb* dcb, i32 attr, void* value, i32 length) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    const i16 fn = setFnId(attr);
    if (const DrvCode rc = CheckState(dcb, fn); rc != 0) return rc;
    const u16 id = static_cast<u16>(attr);
    const DrvCode rc = setAttr(dcb, ruleOf(attr), id, value, length);
    if (!affectsConnection(rc)) NextState(dcb, fn, static_cast<i16>(rc));
    return rc;
}

}  // namespace qv
