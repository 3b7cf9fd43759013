// test_state.cpp - the statement state machine: the transition tables
// through call sequences, the connection, descriptor and environment checks,
// the reset of a connection's statements and the state-check switch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apierr.h"
#include "apihandle.h"
#include "apistate.h"
#include "utreg.h"

namespace qv {
namespace {

// A connected connection made by hand: an environment block and a DCB with
// statements in its ring, every block registered as live.
class Conn {
  public:
    // Builds the blocks by hand instead of connecting. Session 1 counts as connected and
    // stateCheck 1 turns the checks on. Both blocks get their tags before they are registered,
    // since a handle must pass as live and carry the right tag.
    explicit Conn(i32 odbcVersion = 3)
        : env_(std::make_unique<Env>()), dcb_(std::make_unique<Dcb>()) {
        env_->tag = kTagEnv;
        env_->odbcVersion = odbcVersion;
        env_->diag = &env_->diagHdr;
        dcb_->tag = kTagDcb;
        dcb_->sessionId = 1;
        dcb_->stateCheck = 1;
        dcb_->env = env_.get();
        dcb_->diag = &dcb_->diagHdr;
        live(env_.get());
        live(dcb_.get());
    }
    // The body runs before the members are destroyed, so each address leaves the registry while
    // its block still exists and none stays behind for a later test that gets the same memory.
    ~Conn() {
        for (const void* p : live_) regRemove(p);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    Env* env() { return env_.get(); }
    Dcb* dcb() { return dcb_.get(); }

    // A statement with cols result columns and the state word, linked into
    // the ring before its head.
    Cmd* stmt(i16 cols = 0, u32 word = 0) {
        // The vector owns pointers and not the blocks themselves, so a statement keeps its address
        // when the vector grows; the ring, the registry and the caller all hold raw pointers to
        // it.
        cmds_.push_back(std::make_unique<Cmd>());
        Cmd* c = cmds_.back().get();
        c->tag = kTagCmd;
        c->dcb = dcb_.get();
        c->diag = &c->diagHdrs[0];
        c->state = word;
        // The four implicit descriptors lie inside the statement but are handles of their own, so
        // each is tagged and registered. The owner pointer leads from such a descriptor back to
        // its statement, whose state decides whether descriptor calls are allowed.
        Desc* impl[] = {&c->iApd, &c->iArd, &c->iIpd, &c->iIrd};
        for (Desc* d : impl) {
            d->tag = kTagDesc;
            d->allocType = 1;
            d->owner = c;
            d->diag = &c->diagHdrs[1];
            live(d);
        }
        // The application descriptors start at the implicit ones, and implApd and implArd keep
        // those addresses for the time after a switch to an explicit descriptor.
        c->apd = c->implApd = &c->iApd;
        c->ard = c->implArd = &c->iArd;
        c->ipd = &c->iIpd;
        c->ird = &c->iIrd;
        // The column count is what tells a statement with a result from one without: SQLPrepare
        // moves to state 3 when it is above 0 and to state 2 when it is 0.
        c->iIrd.count = cols;
        Cmd* head = dcb_->stmts;
        // The first statement forms a ring of one, linked to itself in both directions, so the
        // insertion below needs no null checks.
        if (head == nullptr) {
            c->prev = c->next = c;
            dcb_->stmts = c;
        } else {
            // Inserting before the head puts the statement at the tail and leaves the head alone:
            // adding A, B and C gives A, B, C and back to A along next.
            c->next = head;
            c->prev = head->prev;
            head->prev->next = c;
            head->prev = c;
        }
        live(c);
        return c;
    }

    // An explicit descriptor whose user chain holds the statements.
    Desc* explicitDesc(std::initializer_list<Cmd*> users) {
        descs_.push_back(std::make_unique<Desc>());
        nodes_.push_back(std::make_unique<UserNode>());
        Desc* d = descs_.back().get();
        d->tag = kTagDesc;
        d->allocType = 2;
        d->kind = kDescExplicit;
        d->dcb = dcb_.get();
        d->diag = &d->ownDiag;
        // One node carries the whole list, so users must fit into its cmds.
        d->users = nodes_.back().get();
        d->userSlots = kUserChainSlots;
        int i = 0;
        // A null in the list still takes a slot, which lets a test leave a hole in the chain.
        for (Cmd* c : users) d->users->cmds[i++] = c;
        live(d);
        return d;
    }

  private:
    // On a failed regAdd the assertion returns from this helper before push_back, so live_ lists
    // just the addresses that were really added and the destructor removes no others.
    void live(const void* p) {
        ASSERT_TRUE(regAdd(p));
        live_.push_back(p);
    }

    std::unique_ptr<Env> env_;
    std::unique_ptr<Dcb> dcb_;
    std::vector<std::unique_ptr<Cmd>> cmds_;
    std::vector<std::unique_ptr<Desc>> descs_;
    std::vector<std::unique_ptr<UserNode>> nodes_;
    std::vector<const void*> live_;
};

// Marks, in short.
constexpr u32 E = kFromExecute;
constexpr u32 D = kFromExecDirect;
constexpr u32 P = kSetPosMark;
constexpr u32 C = kCanceledMark;
constexpr u32 B = kBulkOpMark;
constexpr u32 F = kFetchMark;
constexpr u32 X = kExtFetchMark;

// Results of the calls.
constexpr i16 OK = 0;
// End of data is not an error for the state: after a fetch that returns it the cursor stays open
// in state 6 or 7.
constexpr i16 NODATA = kNoMoreRec;
// The code by which a call asks for data at execution. It moves an executing call to state 8 and
// SQLParamData to state 9.
constexpr i16 NEED = 5316;
constexpr i16 ERR = 6001;

// One call: CheckState(fn) must answer refused; when it allows the call,
// NextState(fn, code) follows.  Either way the statement's word is expected
// afterwards.
struct Step {
    // The function number, which picks the rule in the transition tables.
    i16 fn;
    // Result the call is said to have had; it plays no part when the call is refused.
    i16 code;
    // 0 when the call is allowed, otherwise the code CheckState must return.
    DrvCode refused;
    // The state number in the low bits with the marks above it, such as 6 | E | F for a cursor
    // opened by SQLExecute and fetched from.
    u32 word;
};

// Each step starts from the word the step before it left, so the order of the steps is part of the
// case, and a step put in between changes what the later ones expect.
struct Sequence {
    const char* name;
    i32 odbcVersion;
    i16 cols;  // result columns of the statement
    std::vector<Step> steps;
};

// States: 1 allocated, 2 and 3 prepared without and with a result, 4 and 5 executed likewise, 6
// and 7 cursors of SQLFetch and SQLExtendedFetch, 8 to 10 waiting for data. Where a wait ends
// depends on the marks. An error in it goes back to 1 after SQLExecDirect, to 2 or 3 after
// SQLExecute, to 6 or 7 after SQLSetPos and to 5 after SQLBulkOperations. A cancel takes the same
// way but adds C, and SQLPutData or SQLParamData is then refused with 5339 instead of 5313.
const Sequence kSequences[] = {
    {"prepare, execute, fetch, close",
     3,
     2,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnPrepare, OK, 0, 3},
      {kFnExecute, OK, 0, 5 | E},
      {kFnFetch, OK, 0, 6 | E | F},
      {kFnFetch, NODATA, 0, 6 | E | F},
      {kFnGetData, OK, 0, 6 | E | F},
      {kFnFreeStmt, OK, 0, 3},
      {kFnCloseCursor, OK, 5307, 3},
      {kFnExecute, OK, 0, 5 | E},
      {kFnGetData, OK, 5307, 5 | E},
      {kFnCloseCursor, OK, 0, 3},
      {kFnPrepare, OK, 0, 3},
      {kFnPrepare, ERR, 0, 1}}},
    {"execute without a result",
     3,
     0,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnDescribeCol, OK, 5313, 1},
      {kFnPrepare, OK, 0, 2},
      {kFnColCount, OK, 0, 2},
      {kFnColAttribute, OK, 5375, 2},
      {kFnDescribeCol, OK, 5375, 2},
      {kFnExecute, OK, 0, 4 | E},
      {kFnFetch, OK, 5307, 4 | E},
      {kFnNumResultCols, OK, 0, 4 | E},
      {kFnExecute, OK, 0, 4 | E},
      {kFnExecute, ERR, 0, 2},
      {kFnExecute, OK, 0, 4 | E},
      {kFnFreeStmt, OK, 0, 2},
      {kFnFreeStmt, OK, 0, 2}}},
    {"cursor of SQLExecDirect",
     3,
     3,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnExecDirect, OK, 0, 5 | D},
      {kFnExecute, OK, 5313, 5 | D},
      {kFnPrepare, OK, 5307, 5 | D},
      {kFnExecDirect, OK, 5307, 5 | D},
      {kFnSetCursorName, OK, 5307, 5 | D},
      {kFnFetchScroll, OK, 0, 6 | D | F},
      {kFnExtendedFetch, OK, 5313, 6 | D | F},
      {kFnFreeStmt, OK, 0, 1}}},
    {"cursor of SQLExecute, extended fetch",
     3,
     1,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnPrepare, OK, 0, 3},
      {kFnExecute, OK, 0, 5 | E},
      {kFnExecute, OK, 5307, 5 | E},
      {kFnExtendedFetch, OK, 0, 7 | E | X},
      {kFnExtendedFetch, NODATA, 0, 7 | E | X},
      {kFnFetch, OK, 5313, 7 | E | X},
      {kFnFetchScroll, OK, 5313, 7 | E | X},
      {kFnCloseCursor, OK, 0, 3}}},
    {"SQLExecDirect without a result",
     3,
     0,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnExecDirect, ERR, 0, 1},
      {kFnExecDirect, OK, 0, 4 | D},
      {kFnExecDirect, OK, 0, 4 | D},
      {kFnExecute, OK, 5313, 4 | D},
      {kFnFetch, OK, 5307, 4 | D},
      {kFnRowCount, OK, 0, 4 | D},
      {kFnDiagRowCount, OK, 0, 4 | D},
      {kFnExecDirect, ERR, 0, 1},
      {kFnDiagRowCount, OK, 5313, 1},
      {kFnRowCount, OK, 0, 1}}},
    {"catalog functions",
     3,
     4,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnTables, OK, 0, 5 | D},
      {kFnColumns, OK, 5307, 5 | D},
      {kFnFreeStmt, OK, 0, 1},
      {kFnPrepare, OK, 0, 3},
      {kFnTables, ERR, 0, 1},
      {kFnPrimaryKeys, OK, 0, 5 | D},
      {kFnFetch, OK, 0, 6 | D | F},
      {kFnCloseCursor, OK, 0, 1}}},
    {"SQLSetPos data at execution after SQLFetchScroll",
     3,
     2,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnPrepare, OK, 0, 3},
      {kFnExecute, OK, 0, 5 | E},
      {kFnSetPos, OK, 5307, 5 | E},
      {kFnFetchScroll, OK, 0, 6 | E | F},
      {kFnSetPos, NEED, 0, 8 | E | F | P},
      {kFnPutData, OK, 5313, 8 | E | F | P},
      {kFnParamData, NEED, 0, 9 | E | F | P},
      {kFnParamData, OK, 5313, 9 | E | F | P},
      {kFnPutData, OK, 0, 10 | E | F | P},
      {kFnPutData, OK, 0, 10 | E | F | P},
      {kFnParamData, OK, 0, 6 | E | F | P},
      {kFnSetPos, NEED, 0, 8 | E | F | P},
      {kFnParamData, ERR, 0, 6 | E | F | P}}},
    {"positioned data at execution keeps a cursor of SQLExecDirect",
     3,
     2,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnExecDirect, OK, 0, 5 | D},
      {kFnFetch, OK, 0, 6 | D | F},
      {kFnSetPos, NEED, 0, 8 | D | F | P},
      {kFnParamData, ERR, 0, 6 | D | F | P},
      {kFnSetPos, NEED, 0, 8 | D | F | P},
      {kFnParamData, NEED, 0, 9 | D | F | P},
      {kFnPutData, ERR, 0, 6 | D | F | P},
      {kFnSetPos, NEED, 0, 8 | D | F | P},
      {kFnParamData, NEED, 0, 9 | D | F | P},
      {kFnPutData, OK, 0, 10 | D | F | P},
      {kFnPutData, ERR, 0, 6 | D | F | P},
      {kFnSetPos, NEED, 0, 8 | D | F | P},
      {kFnParamData, NEED, 0, 9 | D | F | P},
      {kFnPutData, OK, 0, 10 | D | F | P},
      {kFnParamData, ERR, 0, 6 | D | F | P},
      {kFnSetPos, NEED, 0, 8 | D | F | P},
      {kFnCancel, OK, 0, 6 | D | F | P | C},
      {kFnParamData, OK, 5339, 6 | D | F | P | C},
      {kFnSetPos, OK, 0, 6 | D | P},
      {kFnFreeStmt, OK, 0, 1}}},
    {"positioned data at execution after SQLExtendedFetch",
     3,
     2,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnExecDirect, OK, 0, 5 | D},
      {kFnExtendedFetch, OK, 0, 7 | D | X},
      {kFnSetPos, NEED, 0, 8 | D | X | P},
      {kFnParamData, NEED, 0, 9 | D | X | P},
      {kFnPutData, OK, 0, 10 | D | X | P},
      {kFnParamData, ERR, 0, 7 | D | X | P},
      {kFnSetPos, NEED, 0, 8 | D | X | P},
      {kFnParamData, NEED, 0, 9 | D | X | P},
      {kFnPutData, OK, 0, 10 | D | X | P},
      {kFnParamData, OK, 0, 7 | D | X | P},
      {kFnSetPos, NEED, 0, 8 | D | X | P},
      {kFnCancel, OK, 0, 7 | D | X | P | C},
      {kFnFreeStmt, OK, 0, 1}}},
    {"bulk operations",
     3,
     2,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnExecDirect, OK, 0, 5 | D},
      {kFnBulkOperations, NEED, 0, 8 | D | B},
      {kFnParamData, NEED, 0, 9 | D | B},
      {kFnPutData, OK, 0, 10 | D | B},
      {kFnParamData, OK, 0, 5 | D | B},
      {kFnBulkOperations, NEED, 0, 8 | D | B},
      {kFnParamData, ERR, 0, 5 | D | B},
      {kFnBulkOperations, NEED, 0, 8 | D | B},
      {kFnCancel, OK, 0, 5 | D | B | C},
      {kFnPutData, OK, 5339, 5 | D | B | C},
      {kFnFetch, OK, 0, 6 | D | F},
      {kFnCloseCursor, OK, 0, 1}}},
    {"parameter data at execution after SQLExecDirect",
     3,
     2,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnExecDirect, NEED, 0, 8 | D},
      {kFnBindCol, OK, 5313, 8 | D},
      {kFnPrepare, OK, 5313, 8 | D},
      {kFnFreeStmt, OK, 5313, 8 | D},
      {kFnSetStmtCursorAttr, OK, 5313, 8 | D},
      {kFnParamData, ERR, 0, 1},
      {kFnExecDirect, NEED, 0, 8 | D},
      {kFnParamData, NEED, 0, 9 | D},
      {kFnPutData, ERR, 0, 1},
      {kFnExecDirect, NEED, 0, 8 | D},
      {kFnParamData, NEED, 0, 9 | D},
      {kFnPutData, OK, 0, 10 | D},
      {kFnParamData, ERR, 0, 1},
      {kFnExecDirect, NEED, 0, 8 | D},
      {kFnParamData, NEED, 0, 9 | D},
      {kFnPutData, OK, 0, 10 | D},
      {kFnParamData, OK, 0, 5 | D},
      {kFnFetch, OK, 0, 6 | D | F}}},
    {"parameter data at execution after SQLExecute, canceled",
     3,
     0,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnPrepare, OK, 0, 2},
      {kFnSetStmtCursorAttr, OK, 5376, 2},
      {kFnExecute, NEED, 0, 8 | E},
      {kFnSetStmtCursorAttr, OK, 5376, 8 | E},
      {kFnParamData, NEED, 0, 9 | E},
      {kFnCancel, OK, 0, 2 | C},
      {kFnPutData, OK, 5339, 2 | C},
      {kFnParamData, OK, 5339, 2 | C},
      {kFnExecute, ERR, 0, 2},
      {kFnExecute, NEED, 0, 8 | E},
      {kFnParamData, NEED, 0, 9 | E},
      {kFnPutData, OK, 0, 10 | E},
      {kFnParamData, OK, 0, 4 | E},
      {kFnExecute, NEED, 0, 8 | E},
      {kFnParamData, ERR, 0, 2}}},
    {"parameter data at execution with a result, canceled",
     3,
     1,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnPrepare, OK, 0, 3},
      {kFnExecute, NEED, 0, 8 | E},
      {kFnParamData, ERR, 0, 3},
      {kFnExecute, NEED, 0, 8 | E},
      {kFnCancel, OK, 0, 3 | C},
      {kFnExecute, OK, 0, 5 | E}}},
    {"SQLCancel under ODBC 2 closes the cursor",
     2,
     1,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnCancel, OK, 0, 1},
      {kFnPrepare, OK, 0, 3},
      {kFnExecute, OK, 0, 5 | E},
      {kFnFetch, OK, 0, 6 | E | F},
      {kFnCancel, OK, 0, 3}}},
    {"SQLCancel under ODBC 3 leaves the cursor",
     3,
     1,
     {{kFnAllocStmt, OK, 0, 1},
      {kFnPrepare, OK, 0, 3},
      {kFnExecute, OK, 0, 5 | E},
      {kFnFetch, OK, 0, 6 | E | F},
      {kFnCancel, OK, 0, 6 | E | F}}},
    {"unallocated statement",
     3,
     0,
     {{kFnFetch, OK, kInvCmdHandle, 0},
      {kFnPrepare, OK, kInvCmdHandle, 0},
      {kFnCloseCursor, OK, kInvCmdHandle, 0},
      {kFnAllocStmt, OK, 0, 1}}},
};

TEST(StateSequences, FollowTheTransitionTables) {
    for (const Sequence& seq : kSequences) {
        // Every sequence gets its own connection, and its statement starts with word 0,
        // unallocated; that is why the sequences contain kFnAllocStmt as a step that moves it to
        // 1.
        Conn conn(seq.odbcVersion);
        Cmd* cmd = conn.stmt(seq.cols);
        for (std::size_t i = 0; i < seq.steps.size(); i++) {
            const Step& s = seq.steps[i];
            // Allocation asks the connection and moves the new statement.
            void* asked = s.fn == kFnAllocStmt ? static_cast<void*>(conn.dcb()) : cmd;
            const DrvCode rc = CheckState(asked, s.fn);
            EXPECT_EQ(rc, s.refused) << seq.name << ", step " << i << " (fn " << s.fn << ")";
            // A refused call must not reach NextState. The word is compared in both cases, so a
            // refusal that moved the state would show as well.
            if (rc == 0) NextState(cmd, s.fn, s.code);
            EXPECT_EQ(cmd->state, s.word) << seq.name << ", step " << i << " (fn " << s.fn << ")";
        }
    }
}

// The origin is a field of ten characters filled up with blanks, so it is copied by length and not
// read as a C string; "state" is followed by five blanks in the comparisons.
std::string origin(const ErrArea& err) {
    return std::string(err.rec.origin, 10);
}

// The state words are set directly, without the calls that lead to them. Codes 5307 and 5313 come
// here with a description of the state in the text, while 5375 and 5339 leave the text empty and
// 5339 also has detail 0.
TEST(StateRefusals, AreRecordedWithTheStateDescription) {
    struct Case {
        i16 fn;
        u32 word;
        i16 cols;
        DrvCode code;
        u32 detail;
        const char* text;
    } cases[] = {
        {kFnFetch, 4 | E, 0, 5307, 16, ": Executed state with no result come from SQLExecute"},
        {kFnExecute, 5 | D, 2, 5313, 16, ": Executed state with result come from SQLExecDirect"},
        {kFnExecute, 5 | E, 2, 5307, 16, ": Executed state with result come from SQLExecute"},
        {kFnExtendedFetch, 6 | D | F, 2, 5313, 16,
         ": Cursor state by SQLFetch come from SQLExecDirect"},
        {kFnBindCol, 9 | E, 0, 5313, 16, ": Need data state (S9) come from SQLExecute"},
        {kFnDescribeCol, 2, 0, 5375, 16, ""},
        {kFnPutData, 2 | C, 0, 5339, 0, ""},
    };
    for (const Case& c : cases) {
        // A new connection for each case makes sure that the recorded code, detail and text belong
        // to this refusal and not to an earlier one.
        Conn conn;
        Cmd* cmd = conn.stmt(c.cols, c.word);
        EXPECT_EQ(CheckState(cmd, c.fn), c.code) << c.text;
        EXPECT_EQ(cmd->err.code, c.code);
        EXPECT_EQ(cmd->err.rec.a, c.detail);
        EXPECT_EQ(origin(cmd->err), "state     ");
        EXPECT_STREQ(cmd->err.rec.text, c.text);
        // Recording a refusal must leave the word with its marks as it was.
        EXPECT_EQ(cmd->state, c.word);
    }
}

// The text is put together from the state number, the origin mark and the canceled mark. When both
// origins are set, SQLExecute is the one named, as 5 | E | D shows. The fetch marks add nothing to
// the text, and numbers outside the known states, such as 13 and 0xFF, read as undefined.
TEST(StateRefusals, PadStateArgDescribesEveryWord) {
    struct Case {
        u32 word;
        const char* text;
    } cases[] = {
        {0, ": Unallocated state"},
        {1, ": Allocated state"},
        {3 | C, ": Prepared state with a result (possibly empty) (canceled mark)"},
        {5 | E | D, ": Executed state with result come from SQLExecute"},
        {7 | D | X | C,
         ": Cursor state by SQLExtendedFetch come from SQLExecDirect (canceled mark)"},
        {10, ": Need data state (S10)"},
        {12, ": Asynchronous execution canceled state"},
        {13 | E, ": Undefined state come from SQLExecute"},
        {0xFF, ": Undefined state"},
    };
    // One statement serves all the cases, because padStateArg takes the word as an argument and
    // each call replaces the text of the last.
    Conn conn;
    Cmd* cmd = conn.stmt();
    for (const Case& c : cases) {
        padStateArg(cmd, c.word);
        EXPECT_STREQ(cmd->err.rec.text, c.text);
    }
}

// The statement is in state 6, where SQLFetch is allowed, so each refusal here comes from the
// connection. Sessions -1 and -2 are tested before prepareCommit: with -1 and prepareCommit 1 the
// answer is 5305, and 1021 shows up just for a connected session.
TEST(StateRefusals, ConnectionOfTheStatementComesFirst) {
    struct Case {
        i32 session;
        u8 prepareCommit;
        DrvCode code;
    } cases[] = {{-1, 0, 5305}, {-2, 0, 25350}, {-1, 1, 5305}, {7, 1, 1021}, {7, 0, 0}};
    for (const Case& c : cases) {
        Conn conn;
        Cmd* cmd = conn.stmt(2, 6 | E | F);
        conn.dcb()->sessionId = c.session;
        conn.dcb()->prepareCommit = c.prepareCommit;
        EXPECT_EQ(CheckState(cmd, kFnFetch), c.code) << c.session;
        // The connection's refusal is recorded on the statement, the handle the caller passed,
        // with detail 0 unlike the refusals by state.
        EXPECT_EQ(cmd->err.code, c.code);
        EXPECT_EQ(cmd->err.rec.a, 0u);
    }
}

// The order of the checks differs by function. SQLDisconnect looks at prepareCommit first, so
// session -1 with the flag set gives 1021 and without it 5305. For kFnSetConnTxnAttr an
// unconnected session passes even with a statement in state 9, while a connected one is refused
// with 5313.
TEST(StateConnection, FixedChecks) {
    constexpr int kNone = -1;
    struct Case {
        i16 fn;
        i32 session;
        u8 prepareCommit;
        int stmtState;  // state of the one statement of the ring, or kNone
        DrvCode code;
    } cases[] = {
        {kFnAllocStmt, -1, 0, kNone, 5305},
        {kFnAllocStmt, -2, 0, kNone, 25350},
        {kFnAllocStmt, 3, 0, kNone, 0},
        {kFnAllocDesc, -1, 0, kNone, 5305},
        {kFnAllocDesc, 3, 0, 9, 0},
        {kFnConnect, 3, 0, kNone, 5304},
        {kFnConnect, -1, 0, kNone, 0},
        {kFnConnect, -2, 0, kNone, 0},
        {kFnDriverConnect, 3, 0, kNone, 5304},
        {kFnBrowseConnect, 3, 0, kNone, 5304},
        {kFnFreeConnect, 3, 0, kNone, 5310},
        {kFnFreeConnect, -2, 0, kNone, 0},
        {kFnSetConnPreConnect, 3, 0, kNone, 5313},
        {kFnSetConnPreConnect, -1, 0, kNone, 0},
        {kFnDisconnect, 3, 1, kNone, 1021},
        {kFnDisconnect, -1, 1, kNone, 1021},
        {kFnDisconnect, -1, 0, kNone, 5305},
        {kFnDisconnect, 3, 0, 9, 5313},
        {kFnDisconnect, 3, 0, 7, 0},
        {kFnTransact, -2, 0, kNone, 25350},
        {kFnTransact, 3, 0, 8, 5313},
        {kFnTransact, 3, 0, 6, 0},
        {kFnEndTranKeep, 3, 0, 10, 5313},
        {kFnEndTranKeep, 3, 1, kNone, 0},
        {kFnSetConnectAttr, -1, 0, kNone, 5305},
        {kFnSetConnectAttr, 3, 0, 11, 5313},
        {kFnSetConnTxnAttr, -1, 0, 9, 0},
        {kFnSetConnTxnAttr, 3, 0, 9, 5313},
        {kFnSetConnTxnAttr, 3, 0, kNone, 0},
        {kFnGetConnectAttr, -1, 0, 9, 0},
    };
    for (const Case& c : cases) {
        Conn conn;
        conn.dcb()->sessionId = c.session;
        conn.dcb()->prepareCommit = c.prepareCommit;
        if (c.stmtState != kNone) {
            conn.stmt(0, 1);  // a quiet statement first: the walk goes on past it
            // States 8 to 11 of this second statement make the connection calls that look at
            // statements answer 5313; 6 and 7, an open cursor, do not hinder them.
            conn.stmt(0, static_cast<u32>(c.stmtState) | E);
        }
        EXPECT_EQ(CheckState(conn.dcb(), c.fn), c.code)
            << "fn " << c.fn << ", session " << c.session;
        // With code 0 this checks that an allowed call records no error on the DCB.
        EXPECT_EQ(conn.dcb()->err.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(origin(conn.dcb()->err), "state     ");
        }
    }
}

TEST(StateEnvironment, SetEnvAttrWhileConnectedIsRefusedUnrecorded) {
    Conn conn;
    // A second DCB that is not connected, so the list of the environment can hold an idle
    // connection next to the one of conn.
    Dcb idle{};
    idle.sessionId = kNotConnected;
    AppConn second{kTagAppConn, 0, kNotConnected, &idle, nullptr, nullptr, 0};
    // first links on to second, which puts the connected one at the head of the list once conns
    // points at it.
    AppConn first{kTagAppConn, 0, 3, conn.dcb(), nullptr, &second, 0};
    // With just the idle connection in the list the attribute may be set.
    conn.env()->conns = &second;
    EXPECT_EQ(CheckState(conn.env(), kFnSetEnvAttr), 0);
    conn.env()->conns = &first;
    EXPECT_EQ(CheckState(conn.env(), kFnSetEnvAttr), 5313);
    // The refusal is the return value alone; nothing is written to the environment's error area.
    EXPECT_EQ(conn.env()->err.code, 0);
    // A lost connection no longer counts as connected. first still carries its 3, so the answer
    // follows the sessionId of the DCB.
    conn.dcb()->sessionId = kConnLost;
    EXPECT_EQ(CheckState(conn.env(), kFnSetEnvAttr), 0);
    EXPECT_EQ(CheckState(conn.env(), kFnGetEnvAttr), 0);
    EXPECT_EQ(CheckState(conn.env(), kFnAllocDcb), 0);
}

// An explicit descriptor is checked through the statements in its user chain, an implicit one
// through the state of its owner. One waiting user is enough to refuse all five descriptor
// functions.
TEST(StateDescriptor, RefusedWhileAUserWaitsForData) {
    const i16 fns[] = {kFnCopyDesc, kFnGetDescField, kFnGetDescRec, kFnSetDescField, kFnSetDescRec};
    for (const i16 fn : fns) {
        Conn conn;
        Cmd* quiet = conn.stmt(2, 6 | D | F);
        Cmd* waiting = conn.stmt(0, 9 | E);
        // The null between the two leaves an empty slot before the waiting statement, which the
        // walk through the chain has to pass over instead of stopping there.
        Desc* shared = conn.explicitDesc({quiet, nullptr, waiting});
        Desc* unused = conn.explicitDesc({quiet});
        EXPECT_EQ(CheckState(shared, fn), 5313) << fn;
        EXPECT_EQ(shared->err.code, 5313);
        // Refusal depends on the descriptor's own users: this one is free although another
        // statement of the same connection waits for data.
        EXPECT_EQ(CheckState(unused, fn), 0) << fn;
        EXPECT_EQ(CheckState(&waiting->iArd, fn), 5313) << fn;
        EXPECT_EQ(waiting->iArd.err.code, 5313);
        EXPECT_EQ(CheckState(&quiet->iIrd, fn), 0) << fn;
    }
}

// Code 10500 resets the other statements of the connection too. The origin mark chooses the
// target: a D statement falls to 1, an E statement to 2 or 3 by its column count, so 5 | E with
// two columns becomes 3. Words without an origin mark, such as 3 or 7 | X, stay, and the fetch
// marks go.
TEST(StateReset, ServerEndedTransactionMovesEveryStatementBack) {
    struct Case {
        i16 cols;
        u32 word;
        u32 after;
    } cases[] = {
        {2, 6 | D | F, 1}, {2, 5 | E, 3},  {0, 4 | E, 2}, {0, 4 | D, 1}, {0, 8 | E, 2},
        {3, 9 | E, 3},     {3, 10 | D, 1}, {3, 3, 3},     {0, 2, 2},     {2, 7 | X, 7 | X},
    };
    Conn conn;
    std::vector<Cmd*> cmds;
    // The statements share one ring, with the failing one added last, so the reset has to reach
    // those linked before it.
    for (const Case& c : cases) cmds.push_back(conn.stmt(c.cols, c.word));
    Cmd* failing = conn.stmt(0, 1);

    // A row without a transition rule for the state resets nothing.
    ASSERT_EQ(CheckState(failing, kFnGetCursorName), 0);
    // Neither function has a rule for state 1, so the code 10500 alone must not set off the reset.
    NextState(failing, kFnGetCursorName, 10500);
    NextState(failing, kFnFetch, 10500);
    for (std::size_t i = 0; i < cmds.size(); i++) EXPECT_EQ(cmds[i]->state, cases[i].word) << i;

    ASSERT_EQ(CheckState(failing, kFnPrepare), 0);
    // SQLPrepare has a rule for state 1: the failing statement itself ends in 1 and the walk then
    // moves the others.
    NextState(failing, kFnPrepare, 10500);
    EXPECT_EQ(failing->state, 1u);
    for (std::size_t i = 0; i < cmds.size(); i++) EXPECT_EQ(cmds[i]->state, cases[i].after) << i;
}

// Ending the transaction closes executed statements and cursors by the same choice of target, 1
// for D and 2 or 3 for E. Unlike the reset after 10500 it leaves a statement waiting for data, 9 |
// E, where it is.
TEST(StateReset, TransactionEndClosesCursors) {
    struct Case {
        i16 cols;
        u32 word;
        u32 after;
    } cases[] = {
        {0, 4 | D, 1}, {0, 4 | E, 2},     {2, 6 | E | F, 3}, {2, 7 | D | X, 1},
        {2, 5 | E, 3}, {0, 9 | E, 9 | E}, {2, 3, 3},         {0, 1, 1},
    };
    Conn conn;
    std::vector<Cmd*> cmds;
    for (const Case& c : cases) cmds.push_back(conn.stmt(c.cols, c.word));
    // The variant that keeps cursors must leave every word unchanged, so the same statements can
    // serve for the second call.
    NextState(conn.dcb(), kFnEndTranKeep, 0);
    for (std::size_t i = 0; i < cmds.size(); i++) EXPECT_EQ(cmds[i]->state, cases[i].word) << i;
    NextState(conn.dcb(), kFnTransact, 0);
    for (std::size_t i = 0; i < cmds.size(); i++) EXPECT_EQ(cmds[i]->state, cases[i].after) << i;
}

TEST(StateSwitch, OffAcceptsEverythingAndMovesNothing) {
    // The switch is on for 1, which Conn sets; 0 and 2 both mean off.
    for (const u16 sw : {u16{0}, u16{2}}) {
        Conn conn;
        conn.dcb()->stateCheck = sw;
        // The word stays 0 through the whole loop. With the checks on, SQLFetch on it would answer
        // kInvCmdHandle and kFnAllocStmt would move it to 1.
        Cmd* cmd = conn.stmt(2);
        // Its state 9 would refuse SQLDisconnect and the descriptor calls below with 5313 if the
        // switch were on.
        Cmd* waiting = conn.stmt(0, 9 | E);
        const i16 calls[] = {kFnAllocStmt, kFnFetch,     kFnExecute,     kFnPutData,
                             kFnCancel,    kFnParamData, kFnCloseCursor, kFnPrepare};
        for (const i16 fn : calls) {
            EXPECT_EQ(CheckState(cmd, fn), 0) << fn;
            NextState(cmd, fn, fn == kFnPutData ? ERR : OK);
            EXPECT_EQ(cmd->state, 0u) << fn;
        }
        // Connecting a connected session would otherwise be refused with 5304, so this call
        // passing shows that the connection checks are off as well.
        EXPECT_EQ(CheckState(conn.dcb(), kFnConnect), 0);
        EXPECT_EQ(CheckState(conn.dcb(), kFnDisconnect), 0);
        EXPECT_EQ(CheckState(&waiting->iApd, kFnSetDescField), 0);
        EXPECT_EQ(CheckState(conn.explicitDesc({waiting}), kFnGetDescRec), 0);
        NextState(conn.dcb(), kFnTransact, 0);
        // Even the code that resets a whole connection moves nothing: the waiting statement keeps
        // its word.
        NextState(waiting, kFnPrepare, 10500);
        EXPECT_EQ(waiting->state, 9 | E);
        EXPECT_EQ(cmd->err.code, 0);
    }
}

// The function number decides which kind of handle is expected and so which invalid-handle code
// comes back: a statement passed to SQLConnect gives kInvDcbHandle. A live block of the wrong kind
// is refused like a dead one. Null is accepted for kFnGetConnectAttr.
TEST(StateHandles, WrongOrDeadBlocksAreNotTouched) {
    Conn conn;
    Cmd* cmd = conn.stmt(2, 5 | E);
    Cmd dead{};
    dead.tag = kTagCmd;  // carries the tag but was never registered
    struct Case {
        void* handle;
        i16 fn;
        DrvCode code;
    } cases[] = {
        {nullptr, kFnFetch, kInvCmdHandle},         {&dead, kFnFetch, kInvCmdHandle},
        {conn.dcb(), kFnFetch, kInvCmdHandle},      {cmd, kFnConnect, kInvDcbHandle},
        {conn.env(), kFnAllocStmt, kInvDcbHandle},  {cmd, kFnGetDescField, kInvDescHandle},
        {conn.dcb(), kFnSetEnvAttr, kInvEnvHandle}, {nullptr, kFnGetConnectAttr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckState(c.handle, c.fn), c.code) << c.fn;
        // Called in spite of the refusal, because NextState has to bear null, unregistered and
        // wrong handles too.
        NextState(c.handle, c.fn, 0);
    }
    // A statement function with a DCB must not reach the statement in that DCB's ring.
    NextState(conn.dcb(), kFnFetch, 0);
    EXPECT_EQ(cmd->state, 5 | E);
    // Blocks that were passed as the wrong kind of handle get no error recorded in them.
    EXPECT_EQ(cmd->err.code, 0);
    EXPECT_EQ(conn.dcb()->err.code, 0);
}

}  // namespace
}  // namespace qv
