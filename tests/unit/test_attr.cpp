// Environment and connection attributes: the environment's ODBC version and
// its refusals, the state checks and value checks of connection sets, the
// local answers and their widths, text answers bounded by the caller's
// buffer, and the option requests 14 and 15 against a scripted peer on a
// socketpair (request layout, items, the server's refusals and warnings, the
// local copies, the answers' mappings, a peer that hangs up).  SQLGetInfo's
// two server-backed types are checked here too, over the same peer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apiattr.h"
#include "apiinfo.h"
#include "attrtbl.h"
#include "netio.h"
#include "netrec.h"
#include "support/handles.h"
#include "support/peer.h"

using namespace qv;

namespace {

constexpr i32 kSession = 1;
constexpr i32 kNts = -3;  // SQL_NTS

// ODBC passes integer attributes in the pointer argument itself, not through an address, so the
// number is cast to a pointer and must never be dereferenced.
void* intArg(u64 v) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

// An environment with one connection handle; the DCB is not connected.
struct Attr : qvtest::ConnFixture {
    DrvCode set(i32 attr, u64 v) { return apiSetConnectAttr(dcb, attr, intArg(v), 0); }
    DrvCode setText(i32 attr, const char* s, i32 len = kNts) {
        return apiSetConnectAttr(dcb, attr, const_cast<char*>(s), len);
    }
    // A get of a 32-bit answer; 0xDEADBEEF when nothing was written.
    DrvCode get(i32 attr, u32* v) {
        *v = 0xDEADBEEF;
        return apiGetConnectAttr(dcb, attr, v, 0, nullptr);
    }
    // The buffer is filled with '#' and is four bytes longer than the length the driver is told,
    // so a missing terminator or a write past the limit shows up in the returned text. With a
    // bufLen of 0 or -5 the buffer is just the four spare bytes, and "####" means nothing was
    // written. strnlen is bounded because an untouched buffer has no terminator.
    std::string getText(i32 attr, i32 bufLen, DrvCode* rc, i32* len) {
        std::vector<char> buf(bufLen > 0 ? bufLen + 4 : 4, '#');
        *len = -1;
        *rc = apiGetConnectAttr(dcb, attr, buf.data(), bufLen, len);
        return std::string(buf.data(), strnlen(buf.data(), buf.size()));
    }
};

// The far end of the DCB's socket; the session counts as open.
class Peer : public qvtest::RawPeer {
  public:
    // Setting sessionId here makes the connection count as open, so a test that creates a Peer
    // needs no further connect step before its sets and gets.
    explicit Peer(Dcb* d) : RawPeer(d) { d->sessionId = kSession; }

    // Queues a reply: an RMSG1 with the status and the words at 40 and 44,
    // the error record for a status above 99, then item.
    void reply(i16 status, u32 w40 = 0, u32 w44 = 0, const std::string& item = {}) {
        RMSG1 r{};
        r.status = status;
        r.word40 = w40;
        r.word44 = w44;
        replyWith(r, "optstore    ", item);
    }
};

// ---------------------------------------------------------------------------
// Environment attributes.

TEST_F(Attr, EnvironmentVersionAndRefusals) {
    i32 v = 0, len = 0;
    ASSERT_EQ(apiGetEnvAttr(env, kEnvOdbcVersion, &v, 0, &len), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(apiSetEnvAttr(env, kEnvOdbcVersion, intArg(kOdbcV380)), 0);
    ASSERT_EQ(apiGetEnvAttr(env, kEnvOdbcVersion, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 3);  // 3.80 is served as 3
    EXPECT_EQ(env->versionSet, 1);
    EXPECT_EQ(apiGetEnvAttr(env, kEnvOutputNts, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 1);

    // Each code is checked both as the return value and in env->err.code. The accepted row follows
    // two refused ones, so a success has to put the stored code back to 0 rather than leave 5308
    // standing.
    struct Case {
        i32 attr;
        u64 value;
        DrvCode code;
    };
    for (const Case& c :
         {Case{kEnvOdbcVersion, 4, 5308}, Case{kEnvOdbcVersion, 0, 5308}, Case{kEnvOutputNts, 1, 0},
          Case{kEnvOutputNts, 0, 5379}, Case{kEnvOutputNts, 2, 5308},
          Case{kEnvConnPooling, 0, 5330}, Case{kEnvCpMatch, 0, 5330}, Case{999, 0, 5366}}) {
        EXPECT_EQ(apiSetEnvAttr(env, c.attr, intArg(c.value)), c.code) << c.attr;
        EXPECT_EQ(env->err.code, c.code) << c.attr;
    }
    EXPECT_EQ(env->odbcVersion, 3);  // the refused values changed nothing
    EXPECT_EQ(apiGetEnvAttr(env, kEnvCpMatch, &v, 0, nullptr), 5330);
    EXPECT_EQ(apiGetEnvAttr(env, 7, &v, 0, nullptr), 5366);
    EXPECT_EQ(apiGetEnvAttr(env, kEnvOdbcVersion, nullptr, 0, nullptr), 5371);
    // A connection block is passed where an environment is expected. The call has to recognise the
    // wrong kind of handle and answer with the handle code before it uses any environment field.
    EXPECT_EQ(apiGetEnvAttr(reinterpret_cast<Env*>(dcb), kEnvOdbcVersion, &v, 0, nullptr),
              kInvEnvHandle);
}

TEST_F(Attr, EnvironmentVersionIsFixedWhileConnected) {
    ASSERT_EQ(apiSetEnvAttr(env, kEnvOdbcVersion, intArg(3)), 0);
    // A nonzero session on one connection is enough to lock the environment; no socket is needed,
    // since these calls send nothing.
    dcb->sessionId = kSession;
    EXPECT_EQ(apiSetEnvAttr(env, kEnvOdbcVersion, intArg(3)), 0);
    EXPECT_EQ(apiSetEnvAttr(env, kEnvOdbcVersion, intArg(kOdbcV380)), 0);  // the same, as 3
    // Setting the version already in force is accepted even while connected, and 3.80 counts as 3
    // before the comparison. Version 2 would be a real change and gets 5313, not the 5308 of an
    // invalid value.
    EXPECT_EQ(apiSetEnvAttr(env, kEnvOdbcVersion, intArg(2)), 5313);
    EXPECT_EQ(env->err.code, 5313);
    // This value is accepted when no connection is open, so the 5313 comes from the connected
    // state and not from the value.
    EXPECT_EQ(apiSetEnvAttr(env, kEnvOutputNts, intArg(1)), 5313);
    EXPECT_EQ(env->odbcVersion, 3);
}

// ---------------------------------------------------------------------------
// Connection sets and gets without a server.

TEST_F(Attr, BeforeConnectOnlyThePreConnectAttributesAreSet) {
    // Level 4 is accepted but stored as 8, and a connected set likewise sends 8 for it. The
    // refused level 2 goes into rec.a and leaves the stored 8 alone.
    EXPECT_EQ(set(kAttrTxnIsolation, 4), 0);
    EXPECT_EQ(dcb->isolation, 8);
    EXPECT_EQ(set(kAttrTxnIsolation, 2), 5308);
    EXPECT_EQ(dcb->err.rec.a, 2u);
    EXPECT_EQ(dcb->isolation, 8);
    EXPECT_EQ(set(kAttrAutocommit, 0), 0);
    EXPECT_EQ(dcb->autocommit, 0);
    // Each successful set adds its own bit, so both marks are present here although one isolation
    // set in between was refused.
    EXPECT_EQ(dcb->presetMarks, kPresetAutocommit | kPresetIsolation);
    EXPECT_EQ(set(kAttrAutocommit, 2), 5308);
    EXPECT_EQ(set(kAttrLoginTimeout, 70), 0);
    EXPECT_EQ(dcb->loginTimeout, 70);
    EXPECT_EQ(set(kAttrConnectMode, 2), 0);
    EXPECT_EQ(dcb->connectMode, 2);
    EXPECT_EQ(set(kAttrConnectMode, 3), 5308);
    EXPECT_EQ(set(kAttrOdbcCursors, 0), 5328);
    // The unknown number 9999 gets the same 5305 as the real attributes, so the missing connection
    // is noticed before the number is judged. Once connected, 9999 gives 5312 instead.
    for (i32 attr : std::initializer_list<i32>{kAttrDisconnectMode, kAttrDetailedMsgs, 1105,
                                               kAttrExtName, 9999}) {
        EXPECT_EQ(set(attr, 1), 5305) << attr;
        EXPECT_EQ(dcb->err.code, 5305);
    }
    EXPECT_EQ(dcb->disconnectMode, 0);

    u32 v;
    // The same get on an open connection sends a request and maps the server's answer; without a
    // session it is served from dcb->isolation.
    EXPECT_EQ(get(kAttrTxnIsolation, &v), 0);  // not connected: the stored level
    EXPECT_EQ(v, 8u);
}

TEST_F(Attr, ConnectedSetsCheckedWithoutARequest) {
    dcb->sessionId = kSession;  // no socket: a request would fail with the transport's code
    struct Case {
        i32 attr;
        u64 value;
        DrvCode code;
    };
    const Case cases[] = {
        {kAttrConnectMode, 0, 5313},  // only before connect
        {kAttrQueryTimeout, 0, 0},
        {kAttrQueryTimeout, 5, 5330},
        {kAttrQueryTimeout, u64{1} << 32, 0},  // a 32-bit attribute: the high half is not its
        {kAttrMaxRows, u64{1} << 32, 5330},    // a 64-bit one: it is
        {kAttrAsyncEnable, 0, 0},
        {kAttrAsyncEnable, 1, 5379},
        {kAttrAsyncEnable, 2, 5308},
        {kAttrMetadataId, 1, 5379},
        {kAttrAutoIpd, 1, 5366},
        {kAttrConnectionTimeout, 0, 0},
        {kAttrConnectionTimeout, 9, 96},
        {1108, 5, 0},
        {kAttrAccessMode, 0, 5328},
        {kAttrTranslateOption, 0, 5328},
        {kAttrCurrentCatalog, 0, 5328},
        {kAttrReadOnlyInfo, 0, 5312},
        {kAttrStmtCount, 0, 5312},
        {kAttrLanguage, 0, 5312},
        {2, 0, 5312},
        {1109, 0, 5312},
        {9999, 0, 5312},
        {65536 + kAttrAutocommit, 0, 5312},  // not an alias of 102
        {1110, 12, 5308},                    // server options: checked before anything is sent
        {1111, 11, 5308},
        {1122, 101, 5308},
        {1121, 1, 5308},
        {1421, 3, 5308},
        {1410, 5, 5308},
        {kAttrFormats, 0x00B0, 5308},  // date output format id 11
        {kAttrInternalTypes, 2, 5308},
        {kAttrDisconnectMode, 3, 5308},
    };
    // The rows run in order on one connection, so a row that expects 0 also proves that the code
    // left by an earlier refusal is cleared.
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.attr, c.value), c.code) << c.attr << " = " << c.value;
        EXPECT_EQ(dcb->err.code, c.code) << c.attr;
    }
    // The value 3 belongs to the last row of the table, so that row must stay last or this
    // expectation has to change with it.
    EXPECT_EQ(dcb->err.rec.a, 3u);  // the offending value
    // For this attribute rec.a names the attribute, 1405, and not the offending value. The value
    // packs four format ids of four bits each: 0x00B0 has 0 in the lowest place and 11 in the
    // next, which is the date output format.
    EXPECT_EQ(set(kAttrFormats, 0x00B0), 5308);
    EXPECT_EQ(dcb->err.rec.a, 1405u);
    EXPECT_EQ(dcb->sessionId, kSession);  // nothing reached the transport

    // These four succeed with no socket behind the connection, so they are kept in the connection
    // block and need no request.
    EXPECT_EQ(set(kAttrInternalTypes, 1), 0);
    EXPECT_EQ(set(kAttrRemovePadding, 1), 0);
    EXPECT_EQ(set(kAttrDisconnectMode, 2), 0);
    EXPECT_EQ(set(kAttrDetailedMsgs, 1), 0);
    EXPECT_EQ(dcb->internalTypes, 1);
    EXPECT_EQ(dcb->removePadding, 1);
    EXPECT_EQ(dcb->disconnectMode, 2);
    EXPECT_EQ(dcb->detailedMsgs, 1);
}

TEST_F(Attr, ExtensionName) {
    dcb->sessionId = kSession;
    struct Case {
        const char* value;
        i32 len;
        const char* stored;
    };
    // The names auto and source are matched without regard to case and stored in capitals, while
    // other names keep their spelling. The given length limits what is looked at: "sourcex" with
    // length 6 is SOURCE. A zero byte inside that length ends the name early, so "fob\0xyz" with
    // length 7 is stored as "fob".
    for (const Case& c :
         {Case{"auto", kNts, "AUTO"}, Case{"Source", kNts, "SOURCE"}, Case{"abc", kNts, "abc"},
          Case{"abcdef", 3, "abc"}, Case{"fob\0xyz", 7, "fob"}, Case{"sourcex", 6, "SOURCE"}}) {
        EXPECT_EQ(setText(kAttrExtName, c.value, c.len), 0) << c.value;
        EXPECT_STREQ(dcb->foExt, c.stored);
    }
    // Eight characters are too many. The refusal records the length in rec.a and the name in
    // rec.text, and the SOURCE stored by the last row above survives.
    EXPECT_EQ(setText(kAttrExtName, "abcdefgh"), 5355);
    EXPECT_EQ(dcb->err.rec.a, 8u);
    EXPECT_STREQ(dcb->err.rec.text, ": abcdefgh");
    EXPECT_STREQ(dcb->foExt, "SOURCE");
    EXPECT_EQ(apiSetConnectAttr(dcb, kAttrExtName, nullptr, kNts), 5371);

    char dest[8];
    int changed = -1;
    // The flag does not report a change of letter case: sOuRcE is rewritten to SOURCE and still
    // gives 0, while auto gives 1. SOURCE is also the name a new connection holds, as the text
    // answers test reads it without a set.
    CopyExtensionName("auto", 4, dest, &changed);
    EXPECT_EQ(changed, 1);
    CopyExtensionName("sOuRcE", 6, dest, &changed);
    EXPECT_EQ(changed, 0);
    EXPECT_STREQ(dest, "SOURCE");
}

TEST_F(Attr, LocalAnswersInTheirOwnWidth) {
    dcb->sessionId = kSession;
    dcb->autocommit = 0;
    dcb->loginTimeout = 9;
    dcb->cursorCommit = 2;
    // The stored form differs from the one the application sees: -4 is answered as 1, and a set of
    // 1 stores -4.
    dcb->foType = -4;
    dcb->connectMode = 1;
    dcb->lobBlockLen = 4096;
    Cmd* a = nullptr;
    Cmd* b = nullptr;
    // The statement count is worked out from the statements on the connection, so two are created
    // to make the expected answer 2.
    ASSERT_EQ(initCmd(dcb, 1, &a), 0);
    ASSERT_EQ(initCmd(dcb, 2, &b), 0);
    struct Case {
        i32 attr;
        u32 value;
    };
    for (const Case& c :
         {Case{kAttrAutocommit, 0}, Case{kAttrLoginTimeout, 9}, Case{kAttrCursorCommit, 2},
          Case{kAttrFoType, 1}, Case{kAttrConnectMode, 1}, Case{kAttrStmtCount, 2}, Case{1108, 0},
          Case{kAttrQueryTimeout, 0}, Case{kAttrAccessMode, 0}, Case{kAttrConnectionTimeout, 0},
          Case{kAttrAutoIpd, 1}}) {
        u32 v;
        EXPECT_EQ(get(c.attr, &v), 0) << c.attr;
        EXPECT_EQ(v, c.value) << c.attr;
    }
    dropCmdLocal(a);
    dropCmdLocal(b);

    // A 32-bit answer leaves the bytes behind it alone; a 64-bit one fills 8.
    u8 area[8];
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(apiGetConnectAttr(dcb, kAttrQueryTimeout, area, 0, nullptr), 0);
    EXPECT_EQ(area[3], 0);
    EXPECT_EQ(area[4], 0xEE);
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(apiGetConnectAttr(dcb, kAttrAsyncEnable, area, 0, nullptr), 0);
    EXPECT_EQ(area[7], 0);

    i32 len = 0;
    u32 v = 0;
    EXPECT_EQ(apiGetConnectAttr(dcb, kAttrLobBlockLen, &v, 0, &len), 0);
    EXPECT_EQ(v, 4096u);
    EXPECT_EQ(len, 4);
    // A connection get accepts a null value pointer and returns success, unlike the environment
    // get, which answers 5371.
    EXPECT_EQ(apiGetConnectAttr(dcb, kAttrAutocommit, nullptr, 0, nullptr), 0);

    // Case is reused with its second field now holding the expected code. A refused get must leave
    // the caller's value untouched and put the attribute's number in rec.a.
    for (const Case& c : {Case{kAttrTrace, 5328}, Case{kAttrOdbcCursors, 5328},
                          Case{kAttrTranslateLib, 5330}, Case{kAttrPacketSize, 5330},
                          Case{kAttrDetailedMsgs, 5312}, Case{1409, 5312}, Case{9999, 5312}}) {
        EXPECT_EQ(get(c.attr, &v), static_cast<DrvCode>(c.value)) << c.attr;
        EXPECT_EQ(v, 0xDEADBEEF) << c.attr;
        EXPECT_EQ(dcb->err.rec.a, static_cast<u32>(c.attr));
    }
}

TEST_F(Attr, TextAnswersHonourTheBuffer) {
    std::strcpy(dcb->dsn, "MYDB  ");
    struct Case {
        i32 attr;
        i32 bufLen;
        const char* text;
        DrvCode code;
        i32 len;
    };
    const Case cases[] = {
        {kAttrCurrentCatalog, 64, "MYDB", 0, 4},  // without its trailing blanks
        {kAttrCurrentCatalog, 5, "MYDB", 0, 4},
        {kAttrCurrentCatalog, 4, "MYD", 64, 4},  // cut: warned, its own length reported
        {kAttrCurrentCatalog, 1, "", 64, 4},
        {kAttrCurrentCatalog, 0, "####", 64, 4},  // nothing written
        {kAttrCurrentCatalog, -5, "####", 64, 4},
        {kAttrExtName, 7, "SOURCE", 0, 6},
        {kAttrExtName, 4, "SOU", 64, 6},
    };
    // The reported length is that of the whole text without its terminator, whatever the buffer
    // holds. The terminator needs room too: MYDB fits in 5 bytes, while 4 bytes give MYD and the
    // warning 64.
    for (const Case& c : cases) {
        DrvCode rc;
        i32 len;
        EXPECT_EQ(getText(c.attr, c.bufLen, &rc, &len), c.text) << c.bufLen;
        EXPECT_EQ(rc, c.code) << c.bufLen;
        EXPECT_EQ(len, c.len) << c.bufLen;
    }
    EXPECT_EQ(dcb->err.code, 64);
}

// ---------------------------------------------------------------------------
// Server options.

TEST_F(Attr, SetRequestsCarryTheValueAndUpdateTheLocalCopy) {
    Peer peer(dcb);
    // Both fields start at a nonzero value so that the 1405 set below can be seen to clear them.
    dcb->fmtExtra1 = dcb->fmtExtra2 = 5;
    struct Case {
        i32 attr;
        u32 value;
        u32 sent;  // the value at 48
    };
    for (const Case& c :
         {Case{kAttrLockTimeout, 30, 30}, Case{kAttrDateInFmt, 3, 3},
          Case{kAttrFormats, 0x1234, 0x1234}, Case{kAttrAutocommit, 0, 0},
          Case{kAttrTxnIsolation, 4, 8}, Case{kAttrFoType, 1, 1}, Case{kAttrAutocommitOn, 1, 1},
          Case{kAttrProtocolLevel, 2, 2}, Case{kAttrCursorCommit, 1, 1}}) {
        // The test and the driver share one thread, so the reply has to be queued before the call
        // that waits for it. The request is then read from the socket afterwards.
        peer.reply(0);
        EXPECT_EQ(set(c.attr, c.value), 0) << c.attr;
        const Peer::Request q = peer.request();
        EXPECT_EQ(q.head.magic, kRsqlMagic);
        EXPECT_EQ(q.head.code, kReqSetConnOpt);
        EXPECT_EQ(q.head.word38, c.attr);
        EXPECT_EQ(q.head.word40 | q.head.word42, 0);
        EXPECT_EQ(q.head.id, static_cast<u32>(kSession));
        EXPECT_EQ(q.head.word48, c.sent) << c.attr;
        EXPECT_EQ(q.head.itemLen[0], 0u);
        EXPECT_TRUE(q.items.empty());
    }
    // 0x1234 is taken apart from its lowest four bits upwards: 4 for date input, 3 for date
    // output, 2 for time input and 1 for time output. It therefore replaces the date input format
    // 3 set just before.
    EXPECT_EQ(dcb->dateInFmt, 4);  // 1405 came after 1110
    EXPECT_EQ(dcb->dateOutFmt, 3);
    EXPECT_EQ(dcb->timeInFmt, 2);
    EXPECT_EQ(dcb->timeOutFmt, 1);
    EXPECT_EQ(dcb->fmtExtra1 | dcb->fmtExtra2, 0);
    EXPECT_EQ(dcb->autocommit, 1);  // 102 set 0, then 1415 set 1
    EXPECT_EQ(dcb->isolation, 8);
    EXPECT_EQ(dcb->foType, -4);
    EXPECT_EQ(dcb->cursorCommit, 1);
    EXPECT_EQ(dcb->presetMarks, kPresetAutocommit | kPresetIsolation);
    // One request was read per set, so an idle peer proves that no set sent a second one.
    EXPECT_TRUE(peer.idle());
}

TEST_F(Attr, SetRequestsWithItemsAndPairs) {
    Peer peer(dcb);
    peer.reply(0);
    EXPECT_EQ(setText(kAttrServerText, "hello"), 0);
    Peer::Request q = peer.request();
    // The terminated string travels as five bytes without its terminator, and the word at 48
    // repeats the item's length.
    EXPECT_EQ(q.head.word48, 5u);
    EXPECT_EQ(q.head.itemLen[0], 5u);
    EXPECT_EQ(q.items, "hello");

    // The pair goes in the request head and not as an item. The first word is split, with its high
    // half 1 at 40 and its low half 2 at 42, and the second word, 7, goes at 48.
    const u32 pair[2] = {0x00010002, 7};
    peer.reply(0);
    EXPECT_EQ(apiSetConnectAttr(dcb, kAttrServerPair2, const_cast<u32*>(pair), 0), 0);
    q = peer.request();
    EXPECT_EQ(q.head.word38, kAttrServerPair2);
    EXPECT_EQ(q.head.word40, 1);
    EXPECT_EQ(q.head.word42, 2);
    EXPECT_EQ(q.head.word48, 7u);
    EXPECT_TRUE(q.items.empty());

    ROPTI block{};
    block.word0 = 9;
    block.words[2] = 0;  // the block turns autocommit off
    peer.reply(0);
    EXPECT_EQ(apiSetConnectAttr(dcb, kAttrOptionBlock, &block, 0), 0);
    q = peer.request();
    EXPECT_EQ(dcb->autocommit, 0);
    // The option block leaves the word at 48 zero, although it is sent as an item; the text and
    // the XID put their length there.
    EXPECT_EQ(q.head.word48, 0u);
    ASSERT_EQ(q.items.size(), sizeof block);
    EXPECT_EQ(std::memcmp(q.items.data(), &block, sizeof block), 0);

    XID x{};
    // The whole structure is sent whatever gtridLength says: the 3 given here does not shorten the
    // item.
    x.formatID = 1;
    x.gtridLength = 3;
    peer.reply(0);
    EXPECT_EQ(apiSetConnectAttr(dcb, kAttrXid1, &x, 0), 0);
    q = peer.request();
    EXPECT_EQ(q.head.word48, sizeof x);
    EXPECT_EQ(q.head.itemLen[0], sizeof x);
    ASSERT_EQ(q.items.size(), sizeof x);
    EXPECT_EQ(std::memcmp(q.items.data(), &x, sizeof x), 0);

    // A null value is refused before anything is sent, which the idle check after the loop
    // confirms. No reply is queued, so a request sent by mistake would find no answer.
    for (i32 attr : std::initializer_list<i32>{kAttrServerPair1, kAttrOptionBlock, kAttrXid2,
                                               kAttrServerText}) {
        EXPECT_EQ(apiSetConnectAttr(dcb, attr, nullptr, kNts), 5371) << attr;
    }
    EXPECT_TRUE(peer.idle());
}

TEST_F(Attr, ServerRefusalsAndWarnings) {
    Peer peer(dcb);
    peer.reply(6104);
    EXPECT_EQ(set(kAttrDateInFmt, 3), 6104);
    EXPECT_EQ(dcb->dateInFmt, 11);  // not stored
    EXPECT_EQ(dcb->err.code, 6104);
    // The line and the text come from the error record that reply adds for a status above 99. The
    // warning 5 below comes without one.
    EXPECT_EQ(dcb->err.rec.line, 77u);
    EXPECT_STREQ(dcb->err.rec.text, "refused by the server");
    // The request is read and dropped so that it does not stand in front of the next one on the
    // socket.
    peer.request();

    peer.reply(5);
    EXPECT_EQ(set(kAttrDateInFmt, 3), 5);  // a warning is passed on, the value stored
    EXPECT_EQ(dcb->dateInFmt, 3);
    peer.request();

    peer.reply(6104);
    u32 v = 0xDEADBEEF;
    EXPECT_EQ(get(kAttrLockTimeout, &v), 6104);
    EXPECT_EQ(v, 0xDEADBEEF);  // nothing written
    peer.request();

    peer.hangUp();
    EXPECT_GE(set(kAttrLockTimeout, 1), 20000);  // the connection is lost
    EXPECT_GE(get(kAttrLockTimeout, &v), 20000);
    EXPECT_EQ(v, 0xDEADBEEF);
}

TEST_F(Attr, GetRequestsAndTheirAnswers) {
    Peer peer(dcb);
    struct Case {
        i32 attr;
        u32 w40;
        u32 answer;
    };
    // Lock timeout, language and formats pass the word at 40 through unchanged, while the other
    // two translate it: for identifier case 0 becomes 3 and 5 becomes 1, and for isolation 0
    // becomes 8 and 2 becomes 1.
    for (const Case& c : {Case{kAttrLockTimeout, 42, 42}, Case{kAttrLanguage, 0, 0},
                          Case{kAttrFormats, 0x1C7B, 0x1C7B}, Case{kAttrIdentifierCase, 0, 3},
                          Case{kAttrIdentifierCase, 5, 1}, Case{kAttrTxnIsolation, 0, 8},
                          Case{kAttrTxnIsolation, 2, 1}}) {
        peer.reply(0, c.w40);
        u32 v;
        EXPECT_EQ(get(c.attr, &v), 0) << c.attr;
        EXPECT_EQ(v, c.answer) << c.attr;
        const Peer::Request q = peer.request();
        EXPECT_EQ(q.head.code, kReqGetConnOpt);
        EXPECT_EQ(q.head.word38, c.attr);
        EXPECT_EQ(q.head.id, static_cast<u32>(kSession));
        EXPECT_EQ(q.head.word40 | q.head.word42, 0);
        EXPECT_EQ(q.head.word48, 0u);
        EXPECT_EQ(q.head.itemLen[0], 0u);
    }

    // The answer takes both reply words, 40 and 44, and fills two 32-bit values in the caller's
    // memory.
    peer.reply(0, 11, 22);
    u32 pair[2] = {};
    EXPECT_EQ(apiGetConnectAttr(dcb, kAttrServerPair1, pair, 0, nullptr), 0);
    EXPECT_EQ(pair[0], 11u);
    EXPECT_EQ(pair[1], 22u);
    peer.request();

    struct TextCase {
        i32 attr;
        u32 w40;
        std::string item;
        i32 bufLen;
        const char* text;
        DrvCode code;
        i32 len;
    };
    // A text answer is an 80-byte field that ends at its first zero byte or at its full width. The
    // padded one has length 11; the full one has no terminator and must be cut off at 80 instead
    // of being read further.
    const std::string full(80, 'x');  // not terminated
    std::string padded = "server-text";
    padded.resize(80, '\0');
    for (const TextCase& c : {TextCase{kAttrReadOnlyInfo, 0, "", 8, "N", 0, 1},
                              TextCase{kAttrReadOnlyInfo, 1, "", 8, "Y", 0, 1},
                              TextCase{kAttrReadOnlyInfo, 1, "", 1, "", 64, 1},
                              TextCase{kAttrServerText, 0, padded, 64, "server-text", 0, 11},
                              TextCase{kAttrServerText, 0, padded, 7, "server", 64, 11},
                              TextCase{kAttrServerText, 0, full, 200, nullptr, 0, 80}}) {
        peer.reply(0, c.w40, 0, c.item);
        DrvCode rc;
        i32 len;
        const std::string got = getText(c.attr, c.bufLen, &rc, &len);
        // A null text in the table stands for the 80-character string.
        EXPECT_EQ(got, c.text != nullptr ? c.text : full);
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(len, c.len);
        peer.request();
    }
    EXPECT_TRUE(peer.idle());
}

TEST_F(Attr, ServerGetWithoutASessionFailsInTheTransport) {
    u32 v = 0xDEADBEEF;
    // A server option read without a session is not refused with 5305, as a set would be. It goes
    // on to the transport, whose codes start at 20000, and the value stays as it was.
    const DrvCode rc = get(kAttrLockTimeout, &v);
    EXPECT_GE(rc, 20000);
    EXPECT_EQ(v, 0xDEADBEEF);
}

TEST_F(Attr, GetInfoAsksTheServerForTwoTypes) {
    Peer peer(dcb);
    char buf[8] = "#######";
    i16 len = -1;
    peer.reply(0, 1);
    EXPECT_EQ(apiGetInfo(dcb, 25, buf, sizeof buf, &len), 0);  // SQL_DATA_SOURCE_READ_ONLY
    EXPECT_STREQ(buf, "Y");
    EXPECT_EQ(len, 1);
    peer.request();

    // The buffer is refilled because the first answer left "Y" in it. With room for one byte only
    // the terminator fits, so the result is an empty string and the warning 64.
    std::strcpy(buf, "#######");
    peer.reply(0, 0);
    EXPECT_EQ(apiGetInfo(dcb, 25, buf, 1, &len), 64);  // the buffer is honoured
    EXPECT_STREQ(buf, "");
    peer.request();

    // Both information types are served by the same server option, and the answer 0 is mapped to 3
    // as in the connection get. The result is 16 bits wide, hence the length 2.
    for (u16 type :
         std::initializer_list<u16>{28, 93}) {  // SQL_IDENTIFIER_CASE, SQL_QUOTED_IDENTIFIER_CASE
        u16 v = 0xBEEF;
        len = -1;
        peer.reply(0, 0);
        EXPECT_EQ(apiGetInfo(dcb, type, &v, 0, &len), 0);
        EXPECT_EQ(v, 3);
        EXPECT_EQ(len, 2);
        EXPECT_EQ(peer.request().head.word38, kAttrIdentifierCase);
    }
    peer.reply(6104);
    u16 v = 0xBEEF;
    EXPECT_EQ(apiGetInfo(dcb, 28, &v, 0, &len), 6104);
    EXPECT_EQ(v, 0xBEEF);
    peer.request();
}

TEST(AttrTable, RowsAndWidths) {
    struct Case {
        AttrScope scope;
        i32 id;
        AttrKind kind;
        u16 size;
    };
    // The size is the width of the caller's value in bytes: 4 or 8 for numbers, 8 for a pointer
    // and the full size for a block. Text rows have 0 because their length varies.
    for (const Case& c :
         {Case{AttrScope::env, 200, AttrKind::u32, 4}, Case{AttrScope::conn, 1, AttrKind::ulen, 8},
          Case{AttrScope::conn, 4, AttrKind::ulen, 8}, Case{AttrScope::conn, 102, AttrKind::u32, 4},
          Case{AttrScope::conn, 111, AttrKind::pointer, 8},
          Case{AttrScope::conn, 109, AttrKind::text, 0},
          Case{AttrScope::conn, 1124, AttrKind::block, 8},
          Case{AttrScope::conn, 1409, AttrKind::block, 84},
          Case{AttrScope::conn, 1414, AttrKind::block, 140},
          Case{AttrScope::conn, 2001, AttrKind::text, 0}}) {
        const AttrInfo* a = attrInfo(c.scope, c.id);
        ASSERT_NE(a, nullptr) << c.id;
        EXPECT_EQ(a->kind, c.kind) << c.id;
        EXPECT_EQ(a->size, c.size) << c.id;
    }
    // The scope is part of the key: 102 is found among the connection attributes and not among
    // those of the environment.
    EXPECT_EQ(attrInfo(AttrScope::env, 102), nullptr);
    EXPECT_EQ(attrInfo(AttrScope::conn, 1109), nullptr);
    // The low 16 bits of this number are 102, so a lookup that shortened the id to 16 bits would
    // wrongly find a row.
    EXPECT_EQ(attrInfo(AttrScope::conn, 65536 + 102), nullptr);
    EXPECT_EQ(attrInfo(AttrScope::stmt, 9999), nullptr);
}

}  // namespace
