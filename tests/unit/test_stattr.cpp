// Statement attributes: every local attribute set and read back with its
// refusals, the widths of the answers, the state checks, the descriptor-backed
// attributes, switching the ARD and APD between implicit and explicit
// descriptors (and back, across statements, through drops and frees), the
// file-object column check, SQLSetScrollOptions' attributes, and the server
// options of requests 19 and 20 against a scripted peer on a socketpair
// (request layout, answers bounded by small and zero buffers, every reply's
// item consumed, refusals, a peer that hangs up or announces too much).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apidescrec.h"
#include "apierr.h"
#include "apipfc.h"
#include "apiresult.h"
#include "apistate.h"
#include "apistattr.h"
#include "attrtbl.h"
#include "netio.h"
#include "netrec.h"
#include "support/handles.h"
#include "support/peer.h"

using namespace qv;

namespace {

constexpr i32 kNts = -3;     // SQL_NTS
constexpr i16 kSrvStmt = 7;  // server statement id of the fixture's statement
// A pattern no answer here equals. It shows that nothing was written and, for a 4-byte answer,
// that the upper half was left alone.
constexpr u64 kUnwritten = 0xABABABABABABABABull;
constexpr DrvCode kSkip = -1;  // a table cell that is not checked

// The attribute calls take integers in their pointer argument; going through uintptr_t keeps the
// full width of the value.
void* arg(u64 v) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

// A connection block that counts as connected and one statement on it.
struct Stmt : qvtest::StmtFixture {
    Stmt() : StmtFixture(kSrvStmt) {}
    // Works on the fixture's statement unless another is given. The length argument is 0 because
    // the value is in the pointer itself.
    DrvCode set(i32 attr, u64 v, Cmd* c = nullptr) {
        return apiSetStmtAttr(c ? c : cmd, attr, arg(v), 0);
    }
    // The call takes a plain void*, so the const of descriptors and buffers is cast away here and
    // not in every test.
    DrvCode setPtr(i32 attr, const void* p, Cmd* c = nullptr) {
        return apiSetStmtAttr(c ? c : cmd, attr, const_cast<void*>(p), 0);
    }
    DrvCode setText(const char* s, i32 len = kNts) {
        return apiSetStmtAttr(cmd, kStmtExtName, const_cast<char*>(s), len);
    }
    // An integer or pointer answer; kUnwritten when nothing was written.
    u64 get(i32 attr, DrvCode* rc = nullptr, Cmd* c = nullptr) {
        // The pattern is in place before the call, so the returned value tells an answer of 0 from
        // no answer at all.
        u64 v = kUnwritten;
        const DrvCode r = apiGetStmtAttr(c ? c : cmd, attr, &v, 0, nullptr);
        if (rc != nullptr) *rc = r;
        return v;
    }
};

// The far end of the DCB's socket.
class Peer : public qvtest::RawPeer {
  public:
    using RawPeer::RawPeer;

    // Queues a reply: an RMSG1 with the status and the words at 40, 44 and
    // 48 (44 defaults to the item's length), the error record for a status
    // above 99, then item.
    void reply(i16 status, u32 w40 = 0, const std::string& item = {}, u32 w48 = 0, i64 w44 = -1) {
        // Replies are queued before the call under test, which reads its answer within the same
        // thread; the request it sent is read from the socket afterwards.
        RMSG1 r{};
        r.status = status;
        r.word40 = w40;
        // A negative w44 means the true length of item. Passing another value lets a test announce
        // a length that does not match what is sent.
        r.word44 = w44 < 0 ? static_cast<u32>(item.size()) : static_cast<u32>(w44);
        r.word48 = w48;
        replyWith(r, "stmtopt     ", item);
    }
};

// The head of a statement option request of the fixture's statement.
void expectOptionRequest(const Peer::Request& q, u16 code, u16 attr, u32 w48 = 0, u16 w40 = 0) {
    // The attribute travels in word38 and the server's statement id in id. word48 holds the value
    // or the text length of a set, and word40 is used for the selector letter.
    EXPECT_EQ(q.head.magic, kRsqlMagic);
    EXPECT_EQ(q.head.code, code);
    EXPECT_EQ(q.head.word38, attr);
    EXPECT_EQ(q.head.word40, w40);
    EXPECT_EQ(q.head.word42, 0);
    EXPECT_EQ(q.head.id, static_cast<u32>(kSrvStmt));
    EXPECT_EQ(q.head.word48, w48);
}

// ---------------------------------------------------------------------------
// Local attributes.

TEST_F(Stmt, LocalAttributesSetGetAndRefusals) {
    // One row is one set on a new statement, followed by a read unless getCode is kSkip.
    struct Case {
        i32 attr;
        u64 value;
        DrvCode setCode;
        DrvCode getCode;  // kSkip: not read
        u64 after;        // the answer after the set
    };
    // Code 96 goes with a value put in place of the one asked for: timeout 5 reads back as 0,
    // concurrency 3 as 2. After 5379 and 5308 the attribute reads as before the call, for instance
    // 1 for kStmtNoscan. 5312 and 5330 also appear as answers to the read, and then the caller's
    // buffer must stay unwritten.
    const Case cases[] = {
        {kStmtQueryTimeout, 0, 0, 0, 0},
        {kStmtQueryTimeout, 5, 96, 0, 0},
        {kStmtMaxRows, 9, 96, 0, 0},
        {kStmtMaxLength, 7, 96, 0, 0},
        {kStmtKeysetSize, 1, 96, 0, 0},
        {kStmtNoscan, 1, 0, 0, 1},
        {kStmtNoscan, 0, 5379, 0, 1},
        {kStmtNoscan, 2, 5308, 0, 1},
        {kStmtAsyncEnable, 0, 0, 0, 0},
        {kStmtAsyncEnable, 1, 5379, 0, 0},
        {kStmtAsyncEnable, 2, 5308, 0, 0},
        {kStmtCursorType, 3, 0, 0, 3},
        {kStmtCursorType, 4, 5308, 0, 0},
        {kStmtCursorType, (u64{1} << 32) | 1, 5308, 0, 0},  // the whole SQLULEN counts
        {kStmtConcurrency, 2, 0, 0, 2},
        {kStmtConcurrency, 3, 96, 0, 2},
        {kStmtConcurrency, 4, 96, 0, 2},
        {kStmtConcurrency, 0, 5308, 0, 1},
        {kStmtConcurrency, 5, 5308, 0, 1},
        {kStmtSimulateCursor, 2, 0, 0, 2},
        {kStmtSimulateCursor, 0, 96, 0, 2},
        {kStmtSimulateCursor, 3, 5308, 0, 2},
        {kStmtRetrieveData, 1, 0, 0, 1},
        {kStmtRetrieveData, 0, 5379, 0, 1},
        {kStmtUseBookmarks, 1, 5330, 5312, kUnwritten},
        {kStmtGetBookmark, 0, 5312, 5330, kUnwritten},
        {kStmtRowNumber, 0, 5312, 5307, kUnwritten},  // read only on a positioned cursor
        {kStmtEnableAutoIpd, 0, 0, 0, 0},
        {kStmtEnableAutoIpd, 2, 5308, 0, 1},
        {kStmtFetchBookmarkPtr, 8, 5330, 5330, kUnwritten},
        {-1, 1, 0, 0, 1},  // SQL_ATTR_CURSOR_SCROLLABLE
        {-1, 2, 5308, 0, 0},
        {-2, 0, 0, 0, 0},  // SQL_ATTR_CURSOR_SENSITIVITY
        {-2, 1, 5379, 0, 0},
        {-2, 2, 5379, 0, 0},
        {-2, 3, 5308, 0, 0},
        {kStmtMetadataId, 0, 0, 0, 0},
        {kStmtMetadataId, 1, 5379, 0, 0},
        {kStmtMetadataId, 2, 5308, 0, 0},
        {kStmtPlanValue, 0, 5312, 5313, kUnwritten},  // read only once prepared
        {kStmtSposFo, 0x101, 5313, 0, 0},  // settable only on a cursor of SQLExtendedFetch
        {kStmtImpRowDesc, 0, 5365, kSkip, 0},
        {kStmtImpParamDesc, 0, 5365, kSkip, 0},
        {kStmtNoCascade, 2, 5308, 5312, kUnwritten},
        {kStmtServerOption, 1, 5312, kSkip, 0},
        {kStmtRowOid, 1, 5312, kSkip, 0},
        {kStmtBackupId, 1, 5312, kSkip, 0},
        {kStmtPlanText, 1, 5312, kSkip, 0},
        {kStmtParamPos, 1, 5312, kSkip, 0},
        {kStmtServerText, 1, 5312, kSkip, 0},
        {kStmtServerSelector, 1, 5312, kSkip, 0},
        {28, 0, 5312, 5312, kUnwritten},
        {9999, 0, 5312, 5312, kUnwritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("attribute " + std::to_string(c.attr) + " value " + std::to_string(c.value));
        // Every row starts from the defaults of its own statement, so the rows do not depend on
        // their order.
        Cmd* s = stmt(50);
        EXPECT_EQ(set(c.attr, c.value, s), c.setCode);
        EXPECT_EQ(s->err.code, c.setCode);
        // The detail is the attribute as a 16-bit number, so -1 is recorded as 65535. A refusal
        // with 5313 is by state and is left out of this check.
        if (c.setCode != 0 && c.setCode != 5313) {
            EXPECT_EQ(s->err.rec.a, static_cast<u16>(c.attr));
        }
        if (c.getCode != kSkip) {
            DrvCode rc = 0;
            const AttrInfo* info = attrInfo(AttrScope::stmt, static_cast<u16>(c.attr));
            // A 4-byte attribute fills the low half of the 8-byte variable and the upper half
            // keeps 0xABABABAB, so just the low half is compared. Where nothing should be written
            // the mask stays full, to catch a change in any byte.
            const u64 mask = info != nullptr && info->size == 4 && c.after != kUnwritten
                                 ? 0xFFFFFFFFull
                                 : ~u64{0};
            EXPECT_EQ(get(c.attr, &rc, s) & mask, c.after);
            EXPECT_EQ(rc, c.getCode);
        }
        dropCmdLocal(s);
    }
}

TEST_F(Stmt, AnswersKeepTheWidthOfTheirAttribute) {
    struct Case {
        i32 attr;
        size_t width;
        u64 value;
    };
    const Case cases[] = {
        {kStmtCursorType, 8, 0},
        {kStmtRowArraySize, 8, 1},
        {kStmtConcurrency, 8, 1},
        {kStmtRowStatusPtr, 8, 0},
        {kStmtAppRowDesc, 8, reinterpret_cast<uintptr_t>(cmd->ard)},
        {-1, 8, 0},
        {kStmtEnableAutoIpd, 4, 1},
        {kStmtMetadataId, 4, 0},
        {kStmtSposFo, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        u8 buf[16];
        // The filled buffer shows where the answer ends: the first width bytes must be the value,
        // and a wider write would overwrite an 0xAB behind them.
        std::memset(buf, 0xAB, sizeof buf);
        i32 len = -1;
        EXPECT_EQ(apiGetStmtAttr(cmd, c.attr, buf, 0, &len), 0);
        // For integer and pointer answers the length is set to 0 and not to their width; it starts
        // at -1 to show that it was written.
        EXPECT_EQ(len, 0);
        // For width 4 this compares the first four bytes of the 8-byte value, which are its low
        // half in little-endian order.
        EXPECT_EQ(std::memcmp(buf, &c.value, c.width), 0);
        for (size_t i = c.width; i < sizeof buf; i++) EXPECT_EQ(buf[i], 0xAB) << i;
    }
    // A null buffer is refused and recorded on the statement.
    EXPECT_EQ(apiGetStmtAttr(cmd, kStmtCursorType, nullptr, 0, nullptr), 5371);
    EXPECT_EQ(cmd->err.code, 5371);
    EXPECT_EQ(apiSetStmtAttr(nullptr, kStmtCursorType, nullptr, 0), kInvCmdHandle);
    // The address of a plain local variable stands in no registry, so it must be refused as a
    // handle.
    u64 v = 0;
    EXPECT_EQ(apiGetStmtAttr(reinterpret_cast<Cmd*>(&v), kStmtCursorType, &v, 0, nullptr),
              kInvCmdHandle);
}

TEST_F(Stmt, CursorTypeAndScrollableFollowEachOther) {
    EXPECT_EQ(set(kStmtCursorType, 3), 0);
    EXPECT_EQ(get(-1), 1u);
    // Setting scrollable to 1 selects type 2 even though the type was already a scrollable 3, so
    // the order of the two sets decides the result.
    EXPECT_EQ(set(-1, 1), 0);
    EXPECT_EQ(get(kStmtCursorType), 2u);
    // Both spellings must reach the same field: -1 cut to 16 bits is 65535. Scrollable 0 takes the
    // type back to 0.
    EXPECT_EQ(set(65535, 0), 0);  // the same attribute as a 16-bit id
    EXPECT_EQ(get(kStmtCursorType), 0u);
    EXPECT_EQ(set(kStmtCursorType, 1), 0);
    EXPECT_EQ(get(65535), 1u);
    EXPECT_EQ(set(kStmtCursorType, 0), 0);
    // Type 0 is the one type here that reads as not scrollable; 1 and 3 both gave 1.
    EXPECT_EQ(get(-1), 0u);
}

TEST_F(Stmt, StateChecksComeFirst) {
    struct Case {
        u32 state;
        i32 attr;
        u64 value;
        DrvCode code;
    };
    // The values would be accepted in a fitting state, except the last, so the code comes from the
    // state. The origin mark matters in state 9: kFromExecDirect gives 5313, while kFromExecute
    // gives 5376, as in the prepared state 2.
    const Case sets[] = {
        {2, kStmtCursorType, 1, 5376},
        {5 | kFromExecDirect, kStmtConcurrency, 2, 5307},
        {9 | kFromExecDirect, kStmtCursorType, 1, 5313},
        {9 | kFromExecute, kStmtSimulateCursor, 2, 5376},
        {9, kStmtRowArraySize, 4, 5313},
        {6, kStmtSposFo, 0x101, 5313},
        {9, kStmtDumpPlan, 2, 5308},  // every state passes; the value is refused
    };
    for (const Case& c : sets) {
        SCOPED_TRACE(c.attr);
        cmd->state = c.state;
        EXPECT_EQ(set(c.attr, c.value), c.code);
        // One statement serves all the rows, so a refused set that still stored its value would
        // show here and in the rows after it.
        EXPECT_EQ(cmd->cursorType, 0u);
        EXPECT_EQ(cmd->ard->arraySize, 1u);
        EXPECT_EQ(cmd->state, c.state);
    }
    cmd->state = 9;
    EXPECT_EQ(setText("source"), 0);  // the extension name has no state check
    // The row number needs a cursor: state 1 gives 5307, and state 6 passes the state check and
    // ends with 5330. The plan value can be read in state 2, not before it in 1 nor after
    // execution in 5. The value column is not used for reads.
    const Case gets[] = {
        {1, kStmtRowNumber, 0, 5307}, {6, kStmtRowNumber, 0, 5330}, {1, kStmtPlanValue, 0, 5313},
        {2, kStmtPlanValue, 0, 0},    {5, kStmtPlanValue, 0, 5307}, {9, kStmtCursorType, 0, 5313},
    };
    for (const Case& c : gets) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.attr));
        cmd->state = c.state;
        DrvCode rc = 0;
        get(c.attr, &rc);
        EXPECT_EQ(rc, c.code);
    }
    cmd->state = 1;
}

// ---------------------------------------------------------------------------
// Descriptor-backed attributes.

TEST_F(Stmt, DescriptorBackedAttributesReachTheCurrentDescriptors) {
    // The three variables are targets for the pointer attributes; their addresses are stored and
    // compared but their contents do not matter.
    u16 status[4];
    i64 offset = 0;
    u64 processed = 0;
    struct Field {
        i32 attr;
        // A pointer to the member and not to a descriptor, so each access goes to whatever
        // descriptor the statement has at that moment.
        Desc* Cmd::*desc;
        int field;  // 20 array size, 21 status, 24 offset, 25 bind type, 34 processed
    };
    // Settings for result rows go to the ARD and the IRD, those for parameters to the APD and the
    // IPD.
    const Field fields[] = {
        {kStmtBindType, &Cmd::ard, 25},           {kStmtRowsetSize, &Cmd::ard, 20},
        {kStmtParamBindOffset, &Cmd::apd, 24},    {kStmtParamBindType, &Cmd::apd, 25},
        {kStmtParamOperationPtr, &Cmd::apd, 21},  {kStmtParamStatusPtr, &Cmd::ipd, 21},
        {kStmtParamsProcessedPtr, &Cmd::ipd, 34}, {kStmtParamsetSize, &Cmd::apd, 20},
        {kStmtRowBindOffset, &Cmd::ard, 24},      {kStmtRowOperationPtr, &Cmd::ard, 21},
        {kStmtRowStatusPtr, &Cmd::ird, 21},       {kStmtRowsFetchedPtr, &Cmd::ird, 34},
        {kStmtRowArraySize, &Cmd::ard, 20},
    };
    // Pointer fields get an address and the others a number. The array size 0x100000010 would come
    // back as 0x10 if it were cut to 32 bits anywhere on the way.
    auto valueFor = [&](const Field& f) -> u64 {
        switch (f.field) {
            case 21:
                return reinterpret_cast<uintptr_t>(status);
            case 24:
                return reinterpret_cast<uintptr_t>(&offset);
            case 34:
                return reinterpret_cast<uintptr_t>(&processed);
            case 25:
                return 48;  // a row size
            default:        // above 32 bits; an APD takes only one parameter set
                return f.attr == kStmtParamsetSize ? 1 : 0x100000010ull;
        }
    };
    // Reads the field straight from the descriptor. Without this a set and a get that agreed on a
    // wrong field would pass.
    auto fieldOf = [&](const Field& f) -> u64 {
        const Desc* d = cmd->*f.desc;
        switch (f.field) {
            case 20:
                return d->arraySize;
            case 21:
                return reinterpret_cast<uintptr_t>(d->arrayStatus);
            case 24:
                return reinterpret_cast<uintptr_t>(d->bindOffset);
            case 25:
                return d->bindType;
            default:
                return reinterpret_cast<uintptr_t>(d->rowsProcessed);
        }
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.attr);
        const u64 v = valueFor(f);
        EXPECT_EQ(set(f.attr, v), 0);
        EXPECT_EQ(fieldOf(f), v);
        EXPECT_EQ(get(f.attr), v);
    }
    // SQL_ROWSET_SIZE and SQL_ATTR_ROW_ARRAY_SIZE are one field.
    EXPECT_EQ(set(kStmtRowsetSize, 12), 0);
    EXPECT_EQ(get(kStmtRowArraySize), 12u);
    // The descriptor's refusals are the statement's.
    const struct {
        // The descriptor code refuses these values itself: array size 0, more than one parameter
        // set, and a bind type with the top bit set.
        i32 attr;
        u64 value;
        DrvCode code;
    } refusals[] = {
        {kStmtRowArraySize, 0, 5308},
        {kStmtParamsetSize, 2, 5330},
        {kStmtBindType, u64{1} << 63, 5308},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.attr);
        EXPECT_EQ(set(r.attr, r.value), r.code);
        EXPECT_EQ(cmd->err.code, r.code);
    }
    // 12 is from the rowset size above, 1 and 48 from the loop; the refused sets changed none of
    // them.
    EXPECT_EQ(cmd->ard->arraySize, 12u);
    EXPECT_EQ(cmd->apd->arraySize, 1u);
    EXPECT_EQ(cmd->ard->bindType, 48u);
}

// ---------------------------------------------------------------------------
// Explicit descriptors.

bool inChain(Cmd* c, Desc* d) {
    // utFindCmd needs a place for the slot it finds; just its result, 1 for found, is used here.
    Cmd** slot = nullptr;
    return utFindCmd(c, d, &slot) == 1;
}

int chainUsers(const Desc* d) {
    // Counts the occupied slots over all nodes of the chain. Slots given up by a statement are
    // null and are passed over.
    int n = 0;
    for (const UserNode* u = d->users; u != nullptr; u = u->next) {
        for (const Cmd* c : u->cmds) n += c != nullptr;
    }
    return n;
}

TEST_F(Stmt, ExplicitDescriptorsSwitchAndSwitchBack) {
    Desc* d1 = desc();
    Desc* d2 = desc();
    Desc* d3 = desc();
    EXPECT_EQ(d1->kind, kDescExplicit);
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d1), 0);
    EXPECT_EQ(cmd->ard, d1);
    // The first use fixes the role: the kind changes from kDescExplicit to kDescArd and stays so
    // after the statement has left the descriptor.
    EXPECT_EQ(d1->kind, kDescArd);
    EXPECT_TRUE(inChain(cmd, d1));
    EXPECT_EQ(set(kStmtRowArraySize, 5), 0);
    // The attribute goes to the descriptor in use, and the implicit one keeps its own array size.
    EXPECT_EQ(d1->arraySize, 5u);
    EXPECT_EQ(cmd->implArd->arraySize, 1u);

    EXPECT_EQ(setPtr(kStmtAppRowDesc, d2), 0);  // to another explicit one
    EXPECT_EQ(cmd->ard, d2);
    // A switch must take the statement out of the old chain as well as enter it in the new one;
    // otherwise freeing d1 would still treat it as a user.
    EXPECT_FALSE(inChain(cmd, d1));
    EXPECT_TRUE(inChain(cmd, d2));
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d1), 0);  // and back
    EXPECT_EQ(cmd->ard, d1);
    EXPECT_EQ(get(kStmtAppRowDesc), reinterpret_cast<uintptr_t>(d1));
    // d1 kept its array size of 5 while d2 was in place, since a switch changes pointers and
    // copies no fields.
    EXPECT_EQ(get(kStmtRowArraySize), 5u);
    EXPECT_EQ(chainUsers(d1), 1);
    EXPECT_EQ(chainUsers(d2), 0);
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d1), 0);  // again: still one entry
    EXPECT_EQ(chainUsers(d1), 1);

    // The application parameter descriptor, with the roles kept apart.
    EXPECT_EQ(setPtr(kStmtAppParamDesc, d1), 5308);  // an ARD elsewhere
    EXPECT_EQ(setPtr(kStmtAppParamDesc, d2), 5308);  // taken as an ARD once
    // After both refusals the APD is still the implicit one.
    EXPECT_EQ(cmd->apd, cmd->implApd);
    EXPECT_EQ(setPtr(kStmtAppParamDesc, d3), 0);
    EXPECT_EQ(d3->kind, kDescApd);
    EXPECT_EQ(get(kStmtAppParamDesc), reinterpret_cast<uintptr_t>(d3));
    // The roles exclude each other in this direction too: d3 was taken as an APD, so it cannot
    // become an ARD, and the current ARD stays.
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d3), 5308);
    EXPECT_EQ(cmd->ard, d1);

    // Back to the implicit ones.
    EXPECT_EQ(setPtr(kStmtAppRowDesc, nullptr), 0);
    // A null handle means back to the implicit descriptor and also ends the entry in d1's chain.
    EXPECT_EQ(cmd->ard, cmd->implArd);
    EXPECT_EQ(chainUsers(d1), 0);
    // Passing the statement's own implicit descriptor does the same as null. The implicit
    // descriptor of another statement is refused, as the next test shows.
    EXPECT_EQ(setPtr(kStmtAppParamDesc, cmd->implApd), 0);
    EXPECT_EQ(cmd->apd, cmd->implApd);
    EXPECT_EQ(chainUsers(d3), 0);
    EXPECT_EQ(get(kStmtAppRowDesc), reinterpret_cast<uintptr_t>(cmd->implArd));
    EXPECT_EQ(get(kStmtImpRowDesc), reinterpret_cast<uintptr_t>(cmd->ird));
    EXPECT_EQ(get(kStmtImpParamDesc), reinterpret_cast<uintptr_t>(cmd->ipd));

    EXPECT_EQ(apiFreeDesc(d1), 0);
    EXPECT_EQ(apiFreeDesc(d2), 0);
    EXPECT_EQ(apiFreeDesc(d3), 0);
}

TEST_F(Stmt, DescriptorHandlesThatCannotServe) {
    // A statement of the same connection, whose implicit descriptors are live handles but belong
    // to it alone.
    Cmd* other = stmt(8);
    AppConn* ac2 = nullptr;
    ASSERT_EQ(allocConnHandle(ae, &ac2), 0);
    // Marked as connected by hand, because a descriptor can be allocated just on a connected DCB.
    ac2->dcb->sessionId = 1;
    Desc* foreignConn = nullptr;
    ASSERT_EQ(apiAllocDesc(ac2->dcb, &foreignConn), 0);
    u64 junk[8] = {};
    // Code 5365 is for implicit descriptors in a place that is not theirs and for the two
    // implementation attributes, which take no handle at all. 5308 is for a handle that is no
    // descriptor or that belongs to another connection.
    const struct {
        i32 attr;
        const void* handle;
        DrvCode code;
    } cases[] = {
        {kStmtAppRowDesc, cmd->ird, 5365},       {kStmtAppRowDesc, cmd->ipd, 5365},
        {kStmtAppRowDesc, cmd->implApd, 5365},   {kStmtAppParamDesc, cmd->implArd, 5365},
        {kStmtAppRowDesc, other->implArd, 5365}, {kStmtAppParamDesc, other->implApd, 5365},
        {kStmtAppRowDesc, junk, 5308},           {kStmtAppParamDesc, foreignConn, 5308},
        {kStmtImpRowDesc, foreignConn, 5365},    {kStmtImpParamDesc, nullptr, 5365},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(setPtr(c.attr, c.handle), c.code);
        EXPECT_EQ(cmd->err.code, c.code);
        // Each refusal leaves both pointers at the implicit descriptors, so no row depends on the
        // one before.
        EXPECT_EQ(cmd->ard, cmd->implArd);
        EXPECT_EQ(cmd->apd, cmd->implApd);
    }
    // The refused use as an APD must not have given the descriptor a role.
    EXPECT_EQ(foreignConn->kind, kDescExplicit);
    EXPECT_EQ(apiFreeDesc(foreignConn), 0);
    // The session was set by hand and has no server behind it, so it is simply marked as not
    // connected before the handle is freed.
    ac2->dcb->sessionId = kNotConnected;
    EXPECT_EQ(freeConnHandle(ac2), 0);
}

TEST_F(Stmt, DroppingAndFreeingLeaveNoStaleUser) {
    Desc* d = desc();
    Desc* e = desc();
    Cmd* a = stmt(21);
    Cmd* b = stmt(22);
    Cmd* moved = stmt(23);
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d, a), 0);
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d, b), 0);
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d, moved), 0);
    // Three statements entered d, and this switch leaves a and b there.
    EXPECT_EQ(setPtr(kStmtAppRowDesc, e, moved), 0);  // leaves d for e
    // e became an ARD through moved, so another statement cannot take it as an APD either.
    EXPECT_EQ(setPtr(kStmtAppParamDesc, e, a), 5308);
    EXPECT_EQ(chainUsers(d), 2);

    dropCmdLocal(b);  // a dropped statement leaves the chain
    // One user, a, is left after moved switched away and b was dropped.
    EXPECT_EQ(chainUsers(d), 1);
    EXPECT_EQ(apiFreeDesc(d), 0);  // its remaining user falls back to the implicit ARD
    EXPECT_EQ(a->ard, a->implArd);
    EXPECT_EQ(moved->ard, e);  // the statement that switched away is not touched
    // The pointer serves as a mere address here: the freed descriptor is no longer a live handle
    // and is refused without a look at its memory.
    EXPECT_EQ(setPtr(kStmtAppRowDesc, d, a), 5308);  // freed
    dropCmdLocal(moved);
    EXPECT_EQ(chainUsers(e), 0);
    EXPECT_EQ(apiFreeDesc(e), 0);
}

// ---------------------------------------------------------------------------
// SQL_SPOS_FO and SQLSetScrollOptions' attributes.

TEST_F(Stmt, FileObjectColumnChecks) {
    // Column 1 is a file object and column 2 is not, which gives both a valid and an unfit target.
    IrdRec recs[2] = {};
    recs[0].srvType = kSdtFile;
    recs[1].srvType = kSdtVarchar;
    cmd->ird->irdRecs = recs;
    cmd->ird->count = 2;
    // State 7, a cursor of SQLExtendedFetch, is where this attribute may be set.
    cmd->state = 7;
    // The value combines a format with a column number in its low part. Column 0 or 3 lies outside
    // 1 to 2 and gives 5303, column 2 is no file object and gives 6150, and an unknown format
    // gives 5364.
    const struct {
        u32 value;
        DrvCode inner;  // SetFoParam's own code
    } cases[] = {
        {kFoFile | 1, 0},    {kFoLongChar | 1, 0}, {0x300 | 1, 5364},   {1, 5364},
        {kFoFile | 0, 5303}, {kFoFile | 3, 5303},  {kFoFile | 2, 6150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ClearErrInfo(cmd);
        EXPECT_EQ(SetFoParam(cmd, c.value), c.inner);
        if (c.inner == 5303) {
            EXPECT_STREQ(cmd->err.rec.text, ": 1 ~ 2");
        }
        // SetFoParam tells the reasons apart, but through the attribute call they all become 5308,
        // both as the return value and in the recorded error.
        EXPECT_EQ(set(kStmtSposFo, c.value), c.inner == 0 ? 0 : 5308);
        EXPECT_EQ(cmd->err.code, c.inner == 0 ? 0 : 5308);
    }
    EXPECT_EQ(get(kStmtSposFo) & 0xFFFFFFFF, 0u);
    cmd->state = 1;
    // recs is a local array, so the descriptor must let go of it before the test returns and the
    // fixture cleans up the statement.
    cmd->ird->count = 0;
    cmd->ird->irdRecs = nullptr;
}

TEST_F(Stmt, ScrollOptionsAsAttributes) {
    // Just keyset -2 with concurrency 1 or 2 is accepted. A positive keyset gives 5357, a
    // concurrency outside 1 to 4 gives 5308 and the remaining pairs 5330.
    const struct {
        u16 concurrency;
        i64 keyset;
        DrvCode code;
    } cases[] = {
        {2, -2, 0},   {1, -2, 0},   {3, -2, 5330}, {4, -2, 5330}, {1, 0, 5330},
        {2, 0, 5330}, {3, 0, 5330}, {4, 0, 5330},  {1, -1, 5330}, {2, -3, 5330},
        {1, 5, 5357}, {1, 1, 5357}, {0, -2, 5308}, {5, -2, 5308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.concurrency) + " " + std::to_string(c.keyset));
        Cmd* s = stmt(60);
        EXPECT_EQ(apiSetScrollAttrs(s, c.concurrency, c.keyset, 10), c.code);
        EXPECT_EQ(s->err.code, c.code);
        // The three attributes change together or not at all: type 2, the concurrency and rowset
        // 10 on success, and the defaults 0, 1 and 1 after a refusal.
        EXPECT_EQ(s->cursorType, c.code == 0 ? 2u : 0u);
        EXPECT_EQ(s->concurrency, c.code == 0 ? c.concurrency : 1u);
        EXPECT_EQ(s->ard->arraySize, c.code == 0 ? 10u : 1u);
        dropCmdLocal(s);
    }
    cmd->state = 2;  // prepared: the cursor type can no longer change
    EXPECT_EQ(apiSetScrollAttrs(cmd, 2, -2, 10), 5376);
    // The rowset size would be allowed in this state, yet it must not be set when the cursor type
    // before it was refused.
    EXPECT_EQ(cmd->ard->arraySize, 1u);
    cmd->state = 1;
    EXPECT_EQ(apiSetScrollAttrs(nullptr, 2, -2, 10), kInvCmdHandle);
}

// ---------------------------------------------------------------------------
// Server options.

TEST_F(Stmt, ServerSetsSendRequest19) {
    Peer peer(dcb);
    const struct {
        i32 attr;
        u32 value;
        i16 status;
        DrvCode code;
    } cases[] = {
        {kStmtDumpPlan, 1, 0, 0},
        {kStmtDumpPlan, 0, 5, 0},  // a warning status ends with 0
        {kStmtNoCascade, 1, 0, 0},
        {kStmtNoCascade, 0, 6001, 6001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        // The reply must be waiting before the call, which reads it before it returns.
        peer.reply(c.status);
        EXPECT_EQ(set(c.attr, c.value), c.code);
        const Peer::Request q = peer.request();
        expectOptionRequest(q, kReqSetStmtOpt, static_cast<u16>(c.attr), c.value);
        // The value travels in the head, in word48, so the request carries no item.
        EXPECT_EQ(q.head.itemLen[0], 0u);
        EXPECT_TRUE(q.items.empty());
        EXPECT_EQ(cmd->err.code, c.code);
        // A status above 99 is an error and brings a record with it, whose text ends up in the
        // statement's error area.
        if (c.code > 99) {
            EXPECT_STREQ(cmd->err.rec.text, "refused by the server");
        }
        if (c.attr == kStmtDumpPlan) {
            // The statement keeps its own copy of the plan switch, which follows the value the
            // server accepted.
            EXPECT_EQ(cmd->dumpPlan, c.value);
        }
    }
    // Values outside 0 and 1 are refused before anything is sent, which the idle check at the end
    // confirms. dumpPlan is still 0 from the second row.
    EXPECT_EQ(set(kStmtDumpPlan, 2), 5308);
    EXPECT_EQ(set(kStmtNoCascade, 3), 5308);
    EXPECT_EQ(cmd->dumpPlan, 0);
    EXPECT_TRUE(peer.idle());
}

TEST_F(Stmt, ExtensionName) {
    Peer peer(dcb);
    // "auto" and "source" are recognized in any case and stored in capitals; other names keep
    // their letters. SOURCE is handled locally, while every other name is sent, the empty one
    // included. A given length takes just that many characters, so "abcdefghij" with 3 gives
    // "abc".
    const struct {
        const char* text;
        i32 len;
        const char* stored;
        bool sent;
    } cases[] = {
        {"auto", kNts, "AUTO", true},       {"source", kNts, "SOURCE", false},
        {"Abc", kNts, "Abc", true},         {"SoUrCe", 6, "SOURCE", false},
        {"abcdefghij", 3, "abc", true},     {"", kNts, "", true},
        {"seven77", kNts, "seven77", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A reply queued for a name that is not sent would stay in the socket and be taken as the
        // answer of the next row.
        if (c.sent) peer.reply(0);
        EXPECT_EQ(setText(c.text, c.len), 0);
        EXPECT_STREQ(cmd->foExt, c.stored);
        if (!c.sent) {
            EXPECT_TRUE(peer.idle());
            continue;
        }
        const Peer::Request q = peer.request();
        const u32 n = static_cast<u32>(std::strlen(c.stored));
        expectOptionRequest(q, kReqSetStmtOpt, kStmtExtName, n);
        // The length appears twice in the request, in word48 and as the length of the first item,
        // and no terminator is sent.
        EXPECT_EQ(q.head.itemLen[0], n);
        EXPECT_EQ(q.items, c.stored);
    }
    // Too long: refused with the name in the message, nothing changed or sent.
    const std::string longName(100, 'x');
    EXPECT_EQ(setText("abcdefgh"), 5355);
    // Seven characters are the longest name accepted, and the detail gives the length that was too
    // much.
    EXPECT_EQ(cmd->err.rec.a, 8u);
    EXPECT_STREQ(cmd->err.rec.text, ": abcdefgh");
    EXPECT_EQ(setText(longName.c_str()), 5355);
    // The message text is cut to 79 characters: the colon, the blank and 77 of the 100 letters.
    EXPECT_EQ(std::string(cmd->err.rec.text), ": " + std::string(77, 'x'));
    EXPECT_EQ(setText(nullptr), 5371);
    // The last accepted name has survived all three refusals.
    EXPECT_STREQ(cmd->foExt, "seven77");
    EXPECT_TRUE(peer.idle());

    // Reading it back into small and zero buffers.
    ASSERT_EQ(setText("source"), 0);
    // A short buffer gets what fits with its terminator and code 64. The length is then that of
    // the part written, so 6 bytes give "SOURC" and 5, not the full 6. Zero and negative sizes
    // write nothing.
    const struct {
        i32 bufLen;
        const char* text;  // null: the buffer stays as it was
        i32 len;
        DrvCode code;
    } reads[] = {
        {64, "SOURCE", 6, 0}, {7, "SOURCE", 6, 0}, {6, "SOURC", 5, 64},
        {1, "", 0, 64},       {0, nullptr, 0, 64}, {-5, nullptr, 0, 64},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.bufLen);
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        i32 len = -1;
        EXPECT_EQ(apiGetStmtAttr(cmd, kStmtExtName, buf, r.bufLen, &len), r.code);
        EXPECT_EQ(len, r.len);
        if (r.text != nullptr) {
            EXPECT_STREQ(buf, r.text);
        } else {
            EXPECT_EQ(buf[0], '#');
        }
    }
}

TEST_F(Stmt, SetConStmtOptionReachesEveryStatement) {
    Cmd* second = stmt(9);
    Peer peer(dcb);
    // Each statement sends a request of its own, so two replies are needed.
    peer.reply(0);
    peer.reply(0);
    EXPECT_EQ(apiSetConStmtOption(dcb, kStmtExtName, const_cast<char*>("abc"), kNts), 0);
    EXPECT_STREQ(cmd->foExt, "abc");
    EXPECT_STREQ(second->foExt, "abc");
    // The requests arrive in the order of the ring, the fixture's statement before the one added
    // later.
    EXPECT_EQ(peer.request().head.id, static_cast<u32>(kSrvStmt));
    EXPECT_EQ(peer.request().head.id, 9u);
    // A bad value is refused locally, so no third reply is queued.
    EXPECT_EQ(apiSetConStmtOption(dcb, kStmtCursorType, arg(9), 0), 5308);
    dropCmdLocal(second);
}

TEST_F(Stmt, ServerIntegerAnswersConsumeTheirItems) {
    Peer peer(dcb);
    // All replies lie in one byte stream. If "xyz" were left unread, the next call would take it
    // for the head of its own reply.
    peer.reply(0, 77, "xyz");  // an item the answer does not use
    peer.reply(0, 1);
    peer.reply(3, 5);  // a warning status is passed on
    i32 len = -1;
    u64 v = kUnwritten;
    EXPECT_EQ(apiGetStmtAttr(cmd, kStmtServerOption, &v, 0, &len), 0);
    // The answer is 4 bytes wide: the low half becomes 77 and the upper half keeps the pattern.
    EXPECT_EQ(v, (kUnwritten & ~u64{0xFFFFFFFF}) | 77);
    EXPECT_EQ(len, 0);
    expectOptionRequest(peer.request(), kReqGetStmtOpt, kStmtServerOption);
    EXPECT_EQ(get(kStmtDumpPlan) & 0xFFFFFFFF, 1u);
    expectOptionRequest(peer.request(), kReqGetStmtOpt, kStmtDumpPlan);
    DrvCode rc = 0;
    EXPECT_EQ(get(kStmtServerOption, &rc) & 0xFFFFFFFF, 5u);
    // Reading returns the warning status to the caller, whereas setting an option turns it into 0.
    EXPECT_EQ(rc, 3);

    peer.reply(6002);
    // An error status writes nothing into the caller's buffer.
    EXPECT_EQ(get(kStmtServerOption, &rc), kUnwritten);
    EXPECT_EQ(rc, 6002);
    EXPECT_EQ(cmd->err.code, 6002);
    EXPECT_EQ(cmd->err.rec.line, 77u);
    peer.request();
    peer.request();
}

TEST_F(Stmt, ServerByteAndTextAnswersAreBoundedByTheBuffer) {
    Peer peer(dcb);
    cmd->state = 3;  // prepared with a result: the plan can be read
    const std::string plan = "PLAN TEXT";
    // 28 letters and two 4-byte words make an item of 36 bytes, which contains zero bytes and so
    // cannot be treated as text.
    std::string positions(28, 'p');
    positions += std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8);
    const std::string oid("\x10\x11\x12\x13\x14\x15\x16\x17", 8);
    // Plan and server text need room for a terminator, so 9 characters fit into 10 bytes, and 5
    // bytes hold "PLAN" and the zero. Positions and row ids are bytes without one and fit exactly.
    // A cut answer returns 64 and still reports the full length, 9, unlike the extension name. The
    // selector's answer reports length 0 throughout.
    const struct {
        i32 attr;
        std::string item;
        i32 bufLen;
        std::string written;  // the buffer's bytes up to the first '#'
        i32 len;
        DrvCode code;
    } cases[] = {
        {kStmtPlanText, plan, 64, plan + '\0', 9, 0},
        {kStmtPlanText, plan, 10, plan + '\0', 9, 0},
        {kStmtPlanText, plan, 5, std::string("PLAN\0", 5), 9, 64},
        {kStmtPlanText, plan, 1, std::string(1, '\0'), 9, 64},
        {kStmtPlanText, plan, 0, "", 9, 64},
        {kStmtServerText, "", 0, "", 0, 64},
        {kStmtServerText, "", 1, std::string(1, '\0'), 0, 0},
        {kStmtServerText, "abc", 4, std::string("abc\0", 4), 3, 0},
        {kStmtParamPos, positions, 64, positions, 36, 0},
        {kStmtParamPos, positions, 30, positions.substr(0, 30), 36, 64},
        {kStmtParamPos, positions, 0, "", 36, 64},
        {kStmtRowOid, oid, 8, oid, 8, 0},
        {kStmtRowOid, oid, 3, oid.substr(0, 3), 8, 64},
        {kStmtServerSelector, "abc", 3, "abc", 0, 0},
        {kStmtServerSelector, "abc", 2, "ab", 0, 64},
        {kStmtServerSelector, "abc", 0, "", 0, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attr) + " into " + std::to_string(c.bufLen));
        peer.reply(0, 0, c.item);
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        // For the selector the first byte of the buffer is input: the letter is read from there,
        // sent in word40 and then overwritten by the answer.
        buf[0] = c.attr == kStmtServerSelector ? 'S' : '#';
        i32 len = -1;
        EXPECT_EQ(apiGetStmtAttr(cmd, c.attr, buf, c.bufLen, &len), c.code);
        EXPECT_EQ(len, c.len);
        // The first '#' left marks the end of what was written; no item contains that character.
        const char* end = static_cast<const char*>(std::memchr(buf, '#', sizeof buf));
        const std::string got(buf, end ? static_cast<size_t>(end - buf) : sizeof buf);
        if (c.attr == kStmtServerSelector && c.bufLen == 0) {
            EXPECT_EQ(got, "S");  // the selector byte stays
        } else {
            EXPECT_EQ(got, c.written);
        }
        const Peer::Request q = peer.request();
        expectOptionRequest(q, kReqGetStmtOpt, static_cast<u16>(c.attr), 0,
                            c.attr == kStmtServerSelector ? u16{'S'} : u16{0});
        EXPECT_EQ(cmd->err.code, c.code);
    }
    // Without a plan both the text and the value are refused with 5114 before a request is sent,
    // which the idle check below depends on.
    cmd->planValue = -1;
    DrvCode rc = 0;
    char buf[8];
    EXPECT_EQ(apiGetStmtAttr(cmd, kStmtPlanText, buf, sizeof buf, nullptr), 5114);
    get(kStmtPlanValue, &rc);
    EXPECT_EQ(rc, 5114);
    cmd->planValue = 12;
    EXPECT_EQ(get(kStmtPlanValue) & 0xFFFFFFFF, 12u);
    EXPECT_TRUE(peer.idle());
    cmd->state = 1;
}

TEST_F(Stmt, RowOidOfThePrefetchedRow) {
    Peer peer(dcb);
    u8 oids[3 * kOidSize];
    // Each byte holds its own index, so a copied id shows the offset it came from.
    for (size_t i = 0; i < sizeof oids; i++) oids[i] = static_cast<u8>(i);
    PrefetchCtl pfc{};
    pfc.oids = oids;
    pfc.rows = 3;
    // The row counts from 0, so row 2 starts at byte 2 * 8 = 16, the last id of the array.
    pfc.current = 2;
    cmd->pfc = &pfc;
    // With this set the id is taken from the prefetched rows and the server is not asked.
    cmd->rowsWithReply = 1;
    u8 buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    i32 len = -1;
    EXPECT_EQ(apiGetStmtAttr(cmd, kStmtRowOid, buf, sizeof buf, &len), 0);
    EXPECT_EQ(std::memcmp(buf, oids + 16, kOidSize), 0);
    EXPECT_EQ(buf[8], 0xEE);
    EXPECT_EQ(len, -1);  // returns at once
    // The two indexes just outside the rows 0 to 2.
    for (i32 current : {-1, 3}) {
        pfc.current = current;
        EXPECT_EQ(apiGetStmtAttr(cmd, kStmtRowOid, buf, sizeof buf, &len), 5333);
    }
    // Without prefetched rows the call is refused and does not turn to the server. This also
    // removes the pointer to the local pfc before the test ends.
    cmd->pfc = nullptr;
    EXPECT_EQ(apiGetStmtAttr(cmd, kStmtRowOid, buf, sizeof buf, &len), 5333);
    EXPECT_TRUE(peer.idle());
    cmd->rowsWithReply = 0;
}

TEST_F(Stmt, BackupIdNeedsTheCapacityItAnnounces) {
    Peer peer(dcb);
    peer.reply(0, 1, "abcd", 2);
    peer.reply(0, 1, "abcd", 2);
    peer.reply(0, 9);
    u8 buf[32];
    std::memset(buf, '#', sizeof buf);
    // The first word of the buffer tells the call how much it may write. 12 is exactly what this
    // answer takes: two words of 4 bytes and an item of 4.
    u32 cap = 12;
    std::memcpy(buf, &cap, sizeof cap);
    i32 len = -1;
    EXPECT_EQ(apiGetStmtAttr(cmd, kStmtBackupId, buf, sizeof buf, &len), 0);
    EXPECT_EQ(len, 12);
    u32 w[2];
    std::memcpy(w, buf, sizeof w);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 2u);
    // The item follows the two words, and the byte behind it must be untouched.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 8, 5), "abcd#");

    // One byte short. The message names the size needed, and neither the length nor the connection
    // suffers from the refusal.
    cap = 11;
    std::memcpy(buf, &cap, sizeof cap);
    len = -1;
    EXPECT_EQ(apiGetStmtAttr(cmd, kStmtBackupId, buf, sizeof buf, &len), 5338);
    EXPECT_EQ(len, -1);
    EXPECT_STREQ(cmd->err.rec.text, ": 12");
    EXPECT_EQ(get(kStmtServerOption) & 0xFFFFFFFF, 9u);  // the refused item was consumed
    for (int i = 0; i < 3; i++)
        expectOptionRequest(peer.request(), kReqGetStmtOpt,
                            i < 2 ? kStmtBackupId : kStmtServerOption);
}

TEST_F(Stmt, TransportFailuresLoseTheConnection) {
    {
        Peer peer(dcb);
        peer.reply(0, 5, "", 0, 0x7FFFFFFF);  // announces more than a message can hold
        DrvCode rc = 0;
        EXPECT_EQ(get(kStmtServerOption, &rc), kUnwritten);
        // The announced length is refused as invalid before an item is read, and the connection is
        // given up because the stream can no longer be followed.
        EXPECT_EQ(rc, kNetInvRb);
        EXPECT_EQ(dcb->sessionId, kConnLost);
    }
    // Round 0 reads a text from the server and round 1 sends one, so both directions meet the
    // closed socket.
    for (int setting = 0; setting < 2; setting++) {
        SCOPED_TRACE(setting);
        // The round before left the connection lost. It is marked as connected again by hand, and
        // a new Peer supplies a new socket.
        dcb->sessionId = 1;
        cmd->state = 1;  // the loss left the statement reset
        Peer peer(dcb);
        peer.hangUp();
        char buf[16];
        const DrvCode rc = setting ? setText("auto")
                                   : apiGetStmtAttr(cmd, kStmtServerText, buf, sizeof buf, nullptr);
        // Just the range is checked, since the exact code may depend on whether the send or the
        // receive notices the closed end.
        EXPECT_GE(rc, 20000);
        EXPECT_EQ(dcb->sessionId, kConnLost);
    }
}

}  // namespace
