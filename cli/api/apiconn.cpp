// apiconn.cpp - connect, disconnect, shared sessions and connection loss
// (see apiconn.h).
#include "apiconn.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "apialloc.h"
#include "apiattr.h"
#include "apierr.h"
#include "apiexch.h"
#include "apiexec.h"
#include "apilock.h"
#include "apiresult.h"
#include "apistate.h"
#include "netconn.h"
#include "netio.h"
#include "utconfig.h"
#include "utlex.h"
#include "utstr.h"

namespace qv {

std::atomic<i32> gbEncode{0};

namespace {

constexpr const char* kOrigin = "cli/api/apiconn";

constexpr u32 kStringSizeMax = 3996;       // largest DB_STRSZ sent as option 1417
constexpr u32 kLobBlockMax = 2147483647u;  // DB_BBLEN above this, or below 2, means this
constexpr int kServerNameSize = 19;        // the server name buffer handed to midConnect
constexpr int kOriginShownLost = 8;        // origin characters a reset statement keeps

// Copies the terminated text s (cut to size - 1 bytes) into dst and
// terminates it.
void copyText(char* dst, std::size_t size, const char* s) {
    const std::size_t n = strnlen(s, size - 1);
    std::memcpy(dst, s, n);
    dst[n] = '\0';
}

// Copies the source line, the three details and the origin (base name) of
// the net context's last error into dcb's error area.
void copyNetDetails(Dcb* dcb) {
    const NetCtx* net = dcb->net;
    char origin[sizeof net->origin + 1];
    copyText(origin, sizeof origin, net->origin);
    dcb->err.rec.line = static_cast<u32>(net->errLine);
    dcb->err.rec.a = net->details[0];
    dcb->err.rec.b = net->details[1];
    dcb->err.rec.c = net->details[2];
    cpfname(dcb->err.rec.origin, origin);
}

// Copies the net context's last error into dcb's error area with code: line,
// three details, origin and text.
void copyNetErr(Dcb* dcb, DrvCode code) {
    dcb->err.code = static_cast<u16>(code);
    copyNetDetails(dcb);
    copyText(dcb->err.rec.text, sizeof dcb->err.rec.text, dcb->net->text);
}

// Takes the first DCB of the environment's spare list, or null.
Dcb* popSpare(Env* env) {
    Dcb* d = env->spare;
    if (d != nullptr) {
        env->spare = d->nextSpare;
        d->nextSpare = nullptr;
    }
    return d;
}

// Frees every statement of dcb's ring, head first, and empties the
// command-cache slot.
void dropAllStmts(Dcb* dcb) {
    while (dcb->stmts != nullptr) dropCmdLocal(dcb->stmts);
    xclearCmdCache(dcb);
    dcb->parked = 0;
}

// Empties dcb (statements, explicit descriptors, command cache, net context,
// error area; session id -1, no handle) and pushes it on the front of the
// environment's spare list.
void parkSpare(Dcb* dcb) {
    dropAllStmts(dcb);
    while (Desc* d = dcb->explicitDescs) {
        apiFreeDesc(d);
        if (dcb->explicitDescs == d) dcb->explicitDescs = d->nextExplicit;  // never left linked
    }
    netClear(dcb->net);
    ClearErrInfo(dcb);
    dcb->sessionId = kNotConnected;
    dcb->attachedCount = 0;
    dcb->connectedCount = 0;
    dcb->nextSpare = dcb->env->spare;
    dcb->env->spare = dcb;
}

// Resets a statement of a lost connection in place (see apiConnFail).  Its
// description goes with the execution memory that held it.
void resetLostCmd(Dcb* dcb, Cmd* c) {
    utFreeMem(dcb->heap, kHeapCommand, &c->execMem);
    utFreeMem(dcb->heap, kHeapCommand, &c->diagMem);
    if (c->apd != c->implApd) utFdCmd(c, kDescApd);
    if (c->ard != c->implArd) utFdCmd(c, kDescArd);
    const u32 tag = c->tag;
    Cmd* prev = c->prev;
    Cmd* next = c->next;
    CmdPtr* mem = c->stmtMem;
    std::memset(static_cast<void*>(c), 0, offsetof(Cmd, iApd));
    c->tag = tag;
    c->prev = prev;
    c->next = next;
    c->dcb = dcb;
    c->stmtMem = mem;
    c->implApd = c->apd = &c->iApd;
    c->implArd = c->ard = &c->iArd;
    c->ipd = &c->iIpd;
    c->ird = &c->iIrd;
    clearDescription(c);
    c->err.code = dcb->err.code;
    c->err.deferred = dcb->err.deferred;
    c->err.rec = dcb->err.rec;
    std::memset(c->err.rec.origin + kOriginShownLost, 0,
                sizeof c->err.rec.origin - kOriginShownLost);
    c->diag = dcb->diag;
}

// Reads an integer keyword of the open section into a T: its value, or the
// keyword table's default when it cannot be read (cfgGetInt).  The reader's
// message goes to msg.
template <class T>
T cfgInt(CfgCtx* ctx, char* msg, const char* keyword) {
    T v{};
    cfgGetInt(ctx, msg, keyword, &v, sizeof v);
    return v;
}

// Takes the missing names from the open section: DB_PASWD becomes the
// password when user and password are both empty, DB_USRID the user when it
// is empty.  user and password hold kUserMax + 1 bytes each.
void takeSectionNames(CfgCtx* ctx, char* msg, char* user, char* password) {
    char word[kUserMax + 1];
    if (user[0] == '\0' && password[0] == '\0' &&
        proc_get_para(ctx, msg, "DB_PASWD", word, kCfgWord, sizeof word) == kOk) {
        copyText(password, kPasswordMax + 1, word);
    }
    if (user[0] == '\0' &&
        proc_get_para(ctx, msg, "DB_USRID", word, kCfgWord, sizeof word) == kOk) {
        copyText(user, kUserMax + 1, word);
    }
    utWipe(word, sizeof word);
}

// The connection settings of a data source's section that become options
// after login.
struct ConnSettings {
    u32 lockTimeout;   // DB_LTIMO: option 1107
    u32 autocommit;    // DB_ATCMT: option 102
    u32 cursorCommit;  // DB_CBMOD: option 1126
    u32 browse;        // DB_BROWS: option 108 (8 when not the default)
    u32 foType;        // DB_FOTYP: option 1136
    u32 stringSize;    // DB_STRSZ: option 1417; 0 none
    u32 strop;         // DB_STROP: option 1420
};

// Reads the data source's open section: the login timeout, the option
// settings into *s and the fields set directly into dcb.  Every keyword that
// cannot be read, and every one without a section, takes the keyword table's
// default; without a section the fields of dcb other than the login timeout
// stay as they are, and the reader records no messages.
void readConnSettings(Dcb* dcb, CfgCtx* section, ConnSettings* s) {
    const bool held = section->fp != nullptr;
    char* msg = held ? dcb->err.rec.text : nullptr;  // the reader's messages
    const u32 ctimo = cfgInt<u32>(section, msg, "DB_CTIMO");
    if (dcb->loginTimeout == 0) dcb->loginTimeout = static_cast<u16>(ctimo);
    s->lockTimeout = cfgInt<u32>(section, msg, "DB_LTIMO");
    s->autocommit = cfgInt<u32>(section, msg, "DB_ATCMT");
    s->cursorCommit = cfgInt<u32>(section, msg, "DB_CBMOD");
    const u16 internalTypes = cfgInt<u16>(section, msg, "DB_QVINT");
    s->browse = cfgInt<u32>(section, msg, "DB_BROWS");
    s->foType = cfgInt<u32>(section, msg, "DB_FOTYP");
    s->stringSize = cfgInt<u32>(section, msg, "DB_STRSZ");
    const u32 rmpad = cfgInt<u32>(section, msg, "DB_RMPAD");
    s->strop = cfgInt<u32>(section, msg, "DB_STROP");
    const u32 stchk = cfgInt<u32>(section, msg, "DB_STCHK");
    const u32 bblen = cfgInt<u32>(section, msg, "DB_BBLEN");
    const u32 cmche = cfgInt<u32>(section, msg, "DB_CMCHE");
    if (!held) return;
    dcb->internalTypes = internalTypes;
    dcb->removePadding = rmpad != 0 ? 1 : 0;
    dcb->stateCheck = static_cast<u16>(stchk);
    dcb->lobBlockLen = bblen < 2 || bblen > kLobBlockMax ? kLobBlockMax : bblen;
    dcb->cacheOn = cmche == 1 ? 1 : 0;
}

// Packs the six format ids of dcb as the nibbles of option 1405: date input,
// date output, time input, time output and the two further ids.
u32 packFormats(const Dcb* d) {
    return (d->dateInFmt & 0xFu) | (d->dateOutFmt & 0xFu) << 4 | (d->timeInFmt & 0xFu) << 8 |
           (d->timeOutFmt & 0xFu) << 12 | (d->fmtExtra1 & 0xFu) << 16 | (d->fmtExtra2 & 0xFu) << 20;
}

void unpackFormats(Dcb* d, u32 v) {
    d->dateInFmt = v & 0xF;
    d->dateOutFmt = v >> 4 & 0xF;
    d->timeInFmt = v >> 8 & 0xF;
    d->timeOutFmt = v >> 12 & 0xF;
    d->fmtExtra1 = v >> 16 & 0xF;
    d->fmtExtra2 = v >> 20 & 0xF;
}

// Sets connection option id to the integer v.  Returns apiSetConnectAttr's code.
DrvCode setOption(Dcb* dcb, u16 id, u32 v) {
    return apiSetConnectAttr(dcb, id, reinterpret_cast<void*>(static_cast<uintptr_t>(v)), 0);
}

// Ends a session that a failing connect opened: logout, then the net context
// cleared whatever the logout said, and the session id back to before.
void endSession(Dcb* dcb, i32 before) {
    if (isSessionLive(dcb->sessionId)) midDisConn(dcb->net, dcb->sessionId, dcb->disconnectMode);
    netClear(dcb->net);
    dcb->sessionId = before;
}

// The connection options after login, in their order, then the language
// code.  Returns 0 or 79 with the session open, or the failure that ends it:
// 20912, the loss of the connection on the way (the options after it are
// refused locally), or the failed language-code fetch.
DrvCode setConnOptions(Dcb* dcb, CfgCtx* section, const ConnSettings& s) {
    u16 refused = 0;  // last refused option, 0 for none
    ErrArea loss{};   // the error area as the connection was lost, if it was
    auto noteLoss = [&] {
        if (loss.code == 0 && dcb->sessionId == kConnLost) loss = dcb->err;
    };
    auto step = [&](u16 id, u32 v) {
        const DrvCode rc = setOption(dcb, id, v);
        if (rc != kOk) refused = id;
        noteLoss();
        return rc;
    };
    u32 packed = 0;
    if (!isError(apiGetConnectAttr(dcb, kAttrFormats, &packed, 0, nullptr)))
        unpackFormats(dcb, packed);
    noteLoss();
    cliReadConfig(CfgFmtIds{&dcb->dateInFmt, &dcb->dateOutFmt, &dcb->timeInFmt, &dcb->timeOutFmt},
                  section);
    step(kAttrFormats, packFormats(dcb));
    // A setting the server already holds (the keyword's default) is not sent.
    if (s.lockTimeout != u32(cfgDefault("DB_LTIMO"))) step(kAttrLockTimeout, s.lockTimeout);
    if (dcb->presetMarks & kPresetAutocommit) {
        step(kAttrAutocommit, dcb->autocommit);
    } else if (s.autocommit != u32(cfgDefault("DB_ATCMT"))) {
        step(kAttrAutocommit, s.autocommit);
    }
    if (step(kAttrProtocolLevel, kProtocolLevel) == kSqlInternal) {
        ClearErrInfo(dcb);
        return API_ERR(dcb, kVerNotComp, kProtocolLevel);
    }
    step(kAttrCursorCommit, s.cursorCommit);
    if (dcb->presetMarks & kPresetIsolation) {
        step(kAttrTxnIsolation, dcb->isolation);
    } else if (s.browse != u32(cfgDefault("DB_BROWS"))) {
        step(kAttrTxnIsolation, 8);  // serializable
    }
    if (s.stringSize >= 1 && s.stringSize <= kStringSizeMax) step(kAttrStringSize, s.stringSize);
    if (s.foType != u32(cfgDefault("DB_FOTYP"))) {
        dcb->foType = -4;
        step(kAttrFoType, s.foType);
    }
    step(kAttrStrop, s.strop);
    if (loss.code != 0) {
        dcb->err = loss;
        return loss.code;
    }

    u32 language = 0;
    const DrvCode rc = apiGetConnectAttr(dcb, kAttrLanguage, &language, 0, nullptr);
    if (isError(rc)) return rc;
    gbEncode = static_cast<i32>(language);
    initDbcsMap(static_cast<i32>(language));
    initLxFunc(static_cast<i32>(language));
    if (refused == 0) return kOk;
    return API_ERR(dcb, kConnOptSetFail, refused);
}

}  // namespace

bool pwDigest(const void* data, std::size_t n, u8 out[kDigestSize]) {
    unsigned int len = 0;
    if (EVP_Digest(data, n, out, &len, EVP_sha256(), nullptr) == 1 && len == kDigestSize) {
        return true;
    }
    std::memset(out, 0, kDigestSize);
    return false;
}

DrvCode hdbciFindConn(AppConn* ac, const char* dsn, const char* user, const char* password,
                      Dcb** found) {
    *found = nullptr;
    Dcb* own = ac->dcb;
    if (!isEnv(own->env)) return kOk;
    for (AppConn* h = own->env->conns; h != nullptr; h = h->next) {
        Dcb* d = h->dcb;
        if (!isSessionLive(h->state) || !isDcb(d) || !isSessionLive(d->sessionId)) continue;
        if (std::strcmp(d->dsn, dsn) != 0) continue;
        if (std::strcmp(d->user, kInternalUser) == 0) return API_ERR(own, kEngNotStr);
        if (std::strcmp(d->user, user) != 0) return API_ERR(own, kCannotConnTwice);
        u8 digest[kDigestSize];
        const bool ok = pwDigest(password, std::strlen(password), digest);
        if (!ok || !d->pwDigestSet || std::memcmp(digest, d->pwDigest, kDigestSize) != 0) {
            return API_ERR(own, kConnInvPwd);
        }
        *found = d;
        return kOk;
    }
    return kOk;
}

DrvCode apiConn(Dcb* dcb, CfgCtx* section, const char* dsn, const char* userIn,
                const char* passwordIn) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    DrvCode rc = CheckState(dcb, kFnConnect);
    if (rc != kOk) return rc;
    const i32 before = dcb->sessionId;
    dropAllStmts(dcb);  // statements a lost session left behind

    char user[kUserMax + 1];
    char password[kPasswordMax + 1];
    copyText(user, sizeof user, userIn);
    copyText(password, sizeof password, passwordIn);
    ConnSettings s;
    readConnSettings(dcb, section, &s);

    char serverName[kServerNameSize] = {};
    i32 sessionId = 0;
    rc = midConnect(dcb->net, serverName, section, dsn, user, password, &sessionId,
                    dcb->connectMode, dcb->loginTimeout);
    if (isError(rc)) {
        copyNetErr(dcb, rc);
    } else {
        dcb->serverMode = dcb->net->details[0] == 1 ? 1 : 0;
        copyText(dcb->dsn, sizeof dcb->dsn, dsn);
        copyText(dcb->user, sizeof dcb->user, user);
        dcb->pwDigestSet = pwDigest(password, std::strlen(password), dcb->pwDigest) ? 1 : 0;
        {
            std::lock_guard<std::recursive_mutex> lists(connLock());
            dcb->sessionId = sessionId;  // what a connect that shares sessions reads
        }
        const DrvCode opt = setConnOptions(dcb, section, s);
        if (isError(opt)) endSession(dcb, before);
        rc = std::max(rc, opt);
    }
    utWipe(password, sizeof password);
    NextState(dcb, kFnConnect, static_cast<i16>(rc));
    return rc;
}

DrvCode apiDisConn(Dcb* dcb) {
    if (!isDcb(dcb)) return kInvDcbHandle;
    ClearErrInfo(dcb);
    DrvCode rc = CheckState(dcb, kFnDisconnect);
    if (rc != kOk) return rc;
    rc = midDisConn(dcb->net, dcb->sessionId, dcb->disconnectMode);
    if (isError(rc)) {
        // The server refused the logout, or the session failed on the way.
        // The client side is released all the same, so that the handles can
        // always be freed: the failure's effect (a lost session moves the
        // other handles off it), then the socket and buffers go, and the
        // disconnect answers the disconnect-error warning with what the
        // server or the transport said as its text.
        apiStatusEffect(dcb, rc);
        copyNetErr(dcb, dcb->net->errCode != 0 ? dcb->net->errCode : rc);
        netClose(dcb->net);
        midRelease(dcb->net);
        dcb->err.code = static_cast<u16>(kWarnDisconnectError);
        rc = kWarnDisconnectError;
    }
    {
        std::lock_guard<std::recursive_mutex> lists(connLock());
        dcb->sessionId = kNotConnected;
    }
    dropAllStmts(dcb);
    NextState(dcb, kFnDisconnect, static_cast<i16>(rc));
    return rc;
}

DrvCode apiConnFail(Dcb* dcb, DrvCode code) {
    if (!isDcb(dcb)) return code;
    NetCtx* net = dcb->net;
    ClearErrInfo(dcb);
    dcb->err.code = static_cast<u16>(code);
    if (code == net->errCode) copyNetDetails(dcb);  // the text is not taken
    netClose(net);  // the session is gone; its socket and buffer with it
    midRelease(net);

    if (Cmd* head = dcb->stmts) {
        Cmd* c = head;
        do {
            Cmd* next = c->next;
            resetLostCmd(dcb, c);
            c = next;
        } while (c != head);
    }

    // The first handle on the DCB keeps it; every later one takes a spare.
    std::lock_guard<std::recursive_mutex> lists(connLock());
    u16 kept = 0;
    Env* env = dcb->env;
    for (AppConn* h = isEnv(env) ? env->conns : nullptr; h != nullptr; h = h->next) {
        if (h->dcb != dcb) continue;
        Dcb* spare = kept > 0 ? popSpare(env) : nullptr;
        if (spare != nullptr) {
            h->dcb = spare;
            spare->sessionId = kConnLost;
            spare->attachedCount = 1;
            spare->connectedCount = 0;
            spare->err = dcb->err;  // the caller's frame may record the loss here
        } else {
            kept++;
        }
        h->lastCode = static_cast<u16>(code);
        h->state = kConnLost;
    }
    dcb->sessionId = kConnLost;
    dcb->attachedCount = kept;
    dcb->connectedCount = 0;
    return code;
}

DrvCode apiConnectHandle(AppConn* ac, const char* name, i16 nameLen, const char* userIn,
                         i16 userLen, const char* passwordIn, i16 passwordLen) {
    Dcb* own = ac->dcb;
    ClearErrInfo(own);
    if (isSessionLive(ac->state)) return API_ERR(own, kSessionExisted, static_cast<u32>(ac->state));
    auto lengthOk = [](i16 len) { return len >= 0 || len == kNts; };
    if (!lengthOk(nameLen) || !lengthOk(userLen) || !lengthOk(passwordLen) || name == nullptr) {
        return API_ERR(own, kInvBufferLen, static_cast<u32>(nameLen), static_cast<u32>(userLen),
                       static_cast<u32>(passwordLen));
    }
    auto lengthOf = [](const char* s, i16 len) -> std::size_t {
        if (s == nullptr) return 0;
        return len == kNts ? std::strlen(s) : static_cast<std::size_t>(len);
    };
    const std::size_t n = lengthOf(name, nameLen);
    if (n == 0) return API_ERR(own, kInvDbname);
    const std::size_t userN = lengthOf(userIn, userLen);
    const std::size_t passwordN = lengthOf(passwordIn, passwordLen);
    if ((n > kDsnShortMax && std::memchr(name, '@', n) == nullptr) || n > kDsnMax) {
        return API_ERR(own, kExceedMaxDbname, static_cast<u32>(n));
    }
    if (userN > kUserMax) return API_ERR(own, kExceedMaxUsrname, static_cast<u32>(userN));
    if (passwordN > kPasswordMax) return API_ERR(own, kExceedMaxPwd, static_cast<u32>(passwordN));

    char dsn[kDsnMax + 1];
    std::memcpy(dsn, name, n);
    dsn[n] = '\0';
    utStrUpper(dsn, dsn, 0);
    char user[kUserMax + 1] = {};
    char password[kPasswordMax + 1] = {};
    if (userN > 0) std::memcpy(user, userIn, userN);
    if (passwordN > 0) std::memcpy(password, passwordIn, passwordN);

    // The data source's section is opened here, once, for the whole connect;
    // without one every keyword reads as absent, and nothing is recorded.
    CfgCtx section;
    const bool held = proc_file_open(&section, nullptr, dsn, "r") == kOk;
    char* msg = held ? own->err.rec.text : nullptr;  // the reader's messages
    takeSectionNames(&section, msg, user, password);
    const u32 difco = cfgInt<u32>(&section, msg, "DB_DIFCO");

    // A session to share is found and joined under the connection lock, so
    // that it cannot be lost or ended between the two.  The shared DCB's
    // error area is used by other threads under its own session lock: the
    // entry frame clears it once it holds that lock (AppConn::joined).
    Dcb* found = nullptr;
    DrvCode rc = kOk;
    {
        std::lock_guard<std::recursive_mutex> lists(connLock());
        if (difco == 0) rc = hdbciFindConn(ac, dsn, user, password, &found);
        if (rc == kOk && found != nullptr) {
            if (own->connectMode != 0) {
                rc = API_ERR(own, kEngStart);
            } else {
                parkSpare(own);
                ac->dcb = found;
                found->attachedCount++;
                found->connectedCount++;
                ac->state = found->sessionId;
                ac->joined = 1;
            }
        }
    }
    if (rc == kOk && found == nullptr) {
        if (own->connectMode == kConnectInternal) copyText(user, sizeof user, kInternalUser);
        const i32 before = ac->state;
        rc = apiConn(own, &section, dsn, user, password);
        std::lock_guard<std::recursive_mutex> lists(connLock());
        if (!isError(rc)) {
            ac->state = own->sessionId;
            own->connectedCount++;
        } else {
            ac->state = before;  // a loss raised while the session was set up has been undone
            own->attachedCount = 1;
            own->connectedCount = 0;
        }
    }
    proc_file_close(&section);
    utWipe(password, sizeof password);
    return rc;
}

DrvCode apiDisconnectHandle(AppConn* ac) {
    // The whole disconnect runs under the connection lock (with the session
    // lock that the caller holds): no other handle joins or leaves the session
    // while it is ended, and the handles moved off it move at once.
    std::lock_guard<std::recursive_mutex> lists(connLock());
    Dcb* dcb = ac->dcb;
    Env* env = dcb->env;
    DrvCode rc;
    if (ac->state == kConnLost || dcb->sessionId == kConnLost) {
        // Nothing is left to end on the server: release the client side.
        ClearErrInfo(dcb);
        dropAllStmts(dcb);
        dcb->sessionId = kNotConnected;
        dcb->connectedCount = 0;
        ac->state = kNotConnected;
        rc = API_ERR(dcb, kTxAbort);
    } else if (dcb->connectedCount < 2) {
        rc = apiDisConn(dcb);
        if (!isError(rc)) {
            dcb->connectedCount = 0;
            ac->state = kNotConnected;
        }
    } else if (dcb->disconnectMode == 1 || dcb->disconnectMode == 2) {
        rc = apiDisConn(dcb);
        if (!isError(rc)) {
            u16 kept = 1;
            for (AppConn* h = env->conns; h != nullptr; h = h->next) {
                if (h == ac || h->dcb != dcb) continue;
                Dcb* spare = popSpare(env);
                if (spare == nullptr) {  // cannot happen while the spare list holds its invariant
                    kept++;
                    h->state = kNotConnected;
                    continue;
                }
                spare->attachedCount++;
                spare->sessionId = kConnLost;
                API_ERR(spare, kNetOrServerFailed);
                h->dcb = spare;
                h->state = kConnLost;
            }
            dcb->attachedCount = kept;
            dcb->connectedCount = 0;
            ac->state = kNotConnected;
        }
    } else {
        Dcb* spare = popSpare(env);
        if (spare == nullptr) return API_ERR(dcb, kApiInternal);
        dcb->connectedCount--;
        dcb->attachedCount--;
        spare->attachedCount++;
        ClearErrInfo(spare);
        ac->dcb = spare;
        ac->state = kNotConnected;
        rc = kOk;
    }
    if (!isError(rc)) netClear(ac->dcb->net);
    return rc;
}

}  // namespace qv
