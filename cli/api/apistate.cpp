// apistate.cpp - the statement state machine (see apistate.h).
//
// The statement rows live in apistatetbl.inc in the compact form of the
// ODBC transition tables (rules over sets of states); gbCmdstate_table is
// built from them at compile time, one rule per state, sorted by state.
#include "apistate.h"

#include <array>
#include <cstring>

#include "apialloc.h"
#include "apierr.h"
#include "apihandle.h"
#include "utreg.h"

namespace qv {
namespace {

constexpr const char* kOrigin = "state";

// Codes of the refusals.

constexpr u16 kCheckOn = 1;      // the state-check switch value that turns checking on
constexpr int kRows = 94;        // rows of gbCmdstate_table
constexpr int kRowRules = 34;    // rules a row holds at most
constexpr int kStates = 13;      // states 0..12 the rules can name
constexpr int kRuleDetail = 16;  // detail a of a refusal by a table rule
// What the transition after a cancel keeps: the state byte, FROM_EXECUTE,
// FROM_EXECDIRECT and SETPOS_MARK.
constexpr u32 kKeptAfterCancel = 0x0FFF;

// Condition flags of a rule; all of the flags set must hold.
namespace cond {
constexpr u16 any = 0;            // no condition
constexpr u16 ok = 0x0800;        // the driver code is below 100 and not 41
constexpr u16 error = 0x0008;     // the driver code is above 99 and not 5316
constexpr u16 needdata = 0x0004;  // the driver code is 5316
constexpr u16 nodata = 0x0020;    // the driver code is 41
constexpr u16 direct = 0x0040;    // FROM_EXECDIRECT is set
constexpr u16 exec = 0x0200;      // FROM_EXECUTE is set
constexpr u16 nocols = 0x0080;    // the IRD count is 0
constexpr u16 cols = 0x0400;      // no SETPOS_MARK or BULKOP_MARK, and the IRD count is above 0
constexpr u16 bulk = 0x4000;      // BULKOP_MARK is set
constexpr u16 fetch = 0x0002;     // FETCH_MARK is set
constexpr u16 extfetch = 0x8000;  // EXTFETCH_MARK is set
}  // namespace cond

// One rule of gbCmdstate_table.
struct StateRule {
    i16 state;  // the statement state the rule is about
    u16 conds;  // condition flags, all of which must hold (0: none)
    i16 next;   // the state a transition rule moves to
    i16 code;   // the code a refusal rule refuses with; 0 for a transition rule
};

// One row: the first count rules are used, sorted by state.
struct StateRow {
    u32 count;                   // rules in use
    StateRule rules[kRowRules];  // the rules, by state
    u8 first[kStates + 1];       // index of the first rule about state s or above
};

// A rule of the compact form: a set of states sharing one rule.
struct RuleSpan {
    u16 states;  // bit s set: the rule is about state s
    u16 conds;   // condition flags
    i16 next;    // next state, or kSame
    i16 code;    // refusal code, or 0
};

constexpr int kRowSpans = 24;  // compact rules a row lists at most
constexpr i16 kSame = -1;      // next state "=": the state the rule is about

struct RowSpec {
    i16 row;                    // mapped function id
    RuleSpan spans[kRowSpans];  // unused spans cover no state
};

constexpr u16 st(int s) {
    return static_cast<u16>(1u << s);
}
constexpr u16 st(int lo, int hi) {
    return static_cast<u16>(((1u << (hi + 1)) - 1) & ~((1u << lo) - 1));
}
constexpr RuleSpan refuse(u16 states, i16 code) {
    return {states, 0, 0, code};
}
constexpr RuleSpan refuseIf(u16 states, u16 conds, i16 code) {
    return {states, conds, 0, code};
}
constexpr RuleSpan go(u16 states, u16 conds, i16 next) {
    return {states, conds, next, 0};
}

// Expands the compact rows of apistatetbl.inc: for each state in ascending
// order, the spans covering it in the order written.  A row listed twice, a
// row id out of range or a row of more than kRowRules rules stops the
// compilation.
constexpr std::array<StateRow, kRows> buildTable() {
    using namespace cond;
    constexpr i16 same = kSame;
    constexpr RowSpec specs[] = {
#include "apistatetbl.inc"
    };
    std::array<StateRow, kRows> t{};
    for (const RowSpec& spec : specs) {
        if (spec.row < 0 || spec.row >= kRows) throw "row id out of range";
        StateRow& row = t[spec.row];
        if (row.count != 0) throw "row listed twice";
        for (int s = 0; s < kStates; s++) {
            for (const RuleSpan& span : spec.spans) {
                if ((span.states & st(s)) == 0) continue;
                if (row.count == kRowRules) throw "row holds too many rules";
                const i16 next = span.next == kSame ? static_cast<i16>(s) : span.next;
                row.rules[row.count++] = {static_cast<i16>(s), span.conds, next, span.code};
            }
        }
    }
    for (StateRow& row : t) {
        u32 i = 0;
        for (int s = 0; s <= kStates; s++) {
            while (i < row.count && row.rules[i].state < s) i++;
            row.first[s] = static_cast<u8>(i);
        }
    }
    return t;
}

constexpr std::array<StateRow, kRows> gbCmdstate_table = buildTable();

enum class Block { none, env, dcb, cmd, desc };

// The kind of a live block, read from its tag after the registry lookup.
Block blockOf(const void* h) {
    if (!regLive(h)) return Block::none;
    u32 tag;
    std::memcpy(&tag, h, sizeof tag);
    switch (tag) {
        case kTagCmd:
        case kTagParked:
            return Block::cmd;
        case kTagDcb:
            return Block::dcb;
        case kTagDesc:
            return Block::desc;
        case kTagEnv:
            return Block::env;
        default:
            return Block::none;
    }
}

// true when the state machine works for the block: the state-check switch
// of its connection is 1.  The environment block (and anything else) has no
// switch and counts as switched on.
bool checking(void* h, Block b) {
    switch (b) {
        case Block::cmd:
            return static_cast<Cmd*>(h)->dcb->stateCheck == kCheckOn;
        case Block::dcb:
            return static_cast<Dcb*>(h)->stateCheck == kCheckOn;
        case Block::desc: {
            const Desc* d = static_cast<Desc*>(h);
            const Dcb* dcb = d->allocType == 1 ? d->owner->dcb : d->dcb;
            return dcb->stateCheck == kCheckOn;
        }
        default:
            return true;
    }
}

// Folds the ids that share a row: the other connect functions into
// SQLConnect, the catalog functions into SQLColumns, SQLDrivers into
// SQLDataSources.
i16 mapId(i16 id) {
    switch (id) {
        case kFnDriverConnect:
        case kFnBrowseConnect:
            return kFnConnect;
        case kFnGetTypeInfo:
        case kFnSpecialColumns:
        case kFnStatistics:
        case kFnTables:
        case kFnColumnPrivileges:
        case kFnForeignKeys:
        case kFnPrimaryKeys:
        case kFnProcedureColumns:
        case kFnProcedures:
        case kFnTablePrivileges:
            return kFnColumns;
        case kFnDrivers:
            return kFnDataSources;
        default:
            return id;
    }
}

// The row of an id above 1000 (1003 uses row 75, 1021 row 93).
constexpr i16 rowId(i16 id) {
    return id > 1000 ? static_cast<i16>(id - 928) : id;
}

// States 8 to 12: waiting for data, still executing, canceled.
bool busy(const Cmd* c) {
    return (c->state & kStateMask) > 7;
}

i16 irdCount(const Cmd* c) {
    return c->ird->count;
}

// Calls f on every statement of the DCB's ring, once, from its head.
template <typename F>
void forEachStmt(Dcb* d, F f) {
    Cmd* head = d->stmts;
    if (head == nullptr) return;
    Cmd* c = head;
    do {
        f(c);
        c = c->next;
    } while (c != head && c != nullptr);
}

// 5305 or 25350 recorded on the DCB when it has no session, else 0.
DrvCode openCheck(Dcb* d) {
    if (d->sessionId == kNotConnected) return API_ERR(d, kSessionUnconnected);
    if (d->sessionId == kConnLost) return API_ERR(d, kNetOrServerFailed);
    return kOk;
}

// 5313 recorded on the DCB when the connection is open and one of its
// statements waits for data or is executing, else 0.
DrvCode dataCheck(Dcb* d) {
    if (!isConnected(d)) return kOk;
    bool waiting = false;
    forEachStmt(d, [&](Cmd* c) { waiting = waiting || busy(c); });
    return waiting ? API_ERR(d, kFuncSequence) : kOk;
}

// The fixed checks of the connection ids.
DrvCode connCheck(Dcb* d, i16 id) {
    switch (id) {
        case kFnAllocStmt:
        case kFnAllocDesc:
            return openCheck(d);
        case kFnConnect:
            return isConnected(d) ? API_ERR(d, kSessionExisted) : kOk;
        case kFnFreeConnect:
            return isConnected(d) ? API_ERR(d, kFreeDcbBeforeDiscon) : kOk;
        case kFnSetConnPreConnect:
            return isConnected(d) ? API_ERR(d, kFuncSequence) : kOk;
        case kFnDisconnect:
            if (d->prepareCommit) return API_ERR(d, kPrecmtSeq);
            [[fallthrough]];
        case kFnTransact:
        case kFnEndTranKeep:
        case kFnSetConnectAttr:
            if (const DrvCode rc = openCheck(d); rc != kOk) return rc;
            return dataCheck(d);
        default:  // 37
            return dataCheck(d);
    }
}

// SQLSetEnvAttr: 5313 (not recorded) while a connection of the environment
// is connected.
DrvCode envCheck(const Env* env) {
    for (const AppConn* ac = env->conns; ac != nullptr; ac = ac->next) {
        if (ac->dcb != nullptr && isConnected(ac->dcb)) return kFuncSequence;
    }
    return kOk;
}

// The descriptor calls: 5313 while a statement using the descriptor waits
// for data or is executing.
DrvCode descCheck(Desc* d) {
    const bool waiting = d->allocType == 1 ? busy(d->owner) : utChkCmdState(d) != 0;
    return waiting ? API_ERR(d, kFuncSequence) : kOk;
}

// true when every condition flag of conds holds for the statement and the
// driver code.
bool holds(const Cmd* c, u16 conds, i16 code) {
    const u32 w = c->state;
    if ((conds & cond::ok) && !(!isError(code) && code != kNoMoreRec)) return false;
    if ((conds & cond::error) && !(isError(code) && code != kApiNeedData)) return false;
    if ((conds & cond::needdata) && code != kApiNeedData) return false;
    if ((conds & cond::nodata) && code != kNoMoreRec) return false;
    if ((conds & cond::direct) && !(w & kFromExecDirect)) return false;
    if ((conds & cond::exec) && !(w & kFromExecute)) return false;
    if ((conds & cond::nocols) && irdCount(c) != 0) return false;
    if ((conds & cond::cols) && ((w & (kSetPosMark | kBulkOpMark)) || irdCount(c) <= 0))
        return false;
    if ((conds & cond::bulk) && !(w & kBulkOpMark)) return false;
    if ((conds & cond::fetch) && !(w & kFetchMark)) return false;
    if ((conds & cond::extfetch) && !(w & kExtFetchMark)) return false;
    return true;
}

// The row of a mapped statement id; null when the id has none.
const StateRow* rowOf(i16 row) {
    return row >= 0 && row < kRows ? &gbCmdstate_table[row] : nullptr;
}

// The statement checks and the refusal rules of the row.
DrvCode stmtCheck(Cmd* c, i16 row) {
    const Dcb* d = c->dcb;
    if (d->sessionId == kNotConnected) return API_ERR(c, kSessionUnconnected);
    if (d->sessionId == kConnLost) return API_ERR(c, kNetOrServerFailed);
    if (d->prepareCommit) return API_ERR(c, kPrecmtSeq);
    if ((c->state & kCanceledMark) && (row == kFnParamData || row == kFnPutData)) {
        return API_ERR(c, kOperationCancel);
    }
    const StateRow* r = rowOf(row);
    if (r == nullptr) return kOk;
    const i16 state = static_cast<i16>(c->state & kStateMask);
    if (state >= kStates) return kOk;
    for (u32 i = r->first[state]; i < r->first[state + 1]; i++) {
        const StateRule& rule = r->rules[i];
        if (rule.code == 0) continue;
        if (rule.conds != 0 && !holds(c, rule.conds, 0)) continue;
        if (rule.code == kInvCursorState || rule.code == kFuncSequence) padStateArg(c, c->state);
        return API_ERR(c, rule.code, kRuleDetail);
    }
    return kOk;
}

// Moves a statement back when its transaction ended: a statement with an
// open or executed cursor (and, when withData, one waiting for data) goes to
// 1 after SQLExecDirect, to its prepared state after SQLExecute.  The new
// word carries no marks; other statements keep theirs.
void rewind(Cmd* c, bool withData) {
    const u32 state = c->state & kStateMask;
    u32 prepared;
    if (state == 4) {
        prepared = 2;
    } else if (state >= 5 && state <= 7) {
        prepared = 3;
    } else if (withData && state >= 8 && state <= 10) {
        prepared = irdCount(c) == 0 ? 2 : 3;
    } else {
        return;
    }
    if (c->state & kFromExecDirect) {
        c->state = 1;
    } else if (c->state & kFromExecute) {
        c->state = prepared;
    }
}

// The word after a transition rule of id moved the statement to next.
u32 movedWord(u32 w, i16 id, u32 next) {
    const u32 marks = w & ~kStateMask;
    if (id == kFnCancel) {
        // A cursor state keeps the marks that say where the cursor came from.
        return next | kCanceledMark | (next > 4 ? marks : 0);
    }
    if (next == 4 || next == 5 || next == 8) {
        if (id == kFnExecute) return next | kFromExecute;
        if (id == kFnExecDirect || id == kFnColumns) return next | kFromExecDirect;
    }
    if (next < 4) return next;
    if (next == 4) return next | (w & (kFromExecute | kFromExecDirect));
    u32 word = marks | next;
    switch (id) {
        case kFnSetPos:
            return word | kSetPosMark;
        case kFnBulkOperations:
            return word | kBulkOpMark;
        case kFnFetch:
        case rowId(kFnFetchScroll):
            return word | kFetchMark;
        case kFnExtendedFetch:
            return word | kExtFetchMark;
        default:
            return word;
    }
}

// The transition of a statement call that ended with code.
void stmtNext(Cmd* c, i16 row, i16 code) {
    if (row == kFnCancel && c->dcb->env->odbcVersion == 2 && (c->state & kStateMask) < 8) {
        row = rowId(kFnCloseCursor);
    }
    if (c->state & kCanceledMark) c->state &= kKeptAfterCancel;
    const StateRow* r = rowOf(row);
    if (r == nullptr) return;
    const i16 state = static_cast<i16>(c->state & kStateMask);
    if (state >= kStates) return;
    for (u32 i = r->first[state]; i < r->first[state + 1]; i++) {
        const StateRule& rule = r->rules[i];
        if (rule.code != 0) continue;
        if (affectsConnection(code)) {  // the server ended the transaction
            forEachStmt(c->dcb, [](Cmd* s) { rewind(s, true); });
            return;
        }
        if (rule.conds != 0 && !holds(c, rule.conds, code)) continue;
        c->state = movedWord(c->state, row, static_cast<u32>(rule.next));
        return;
    }
}

}  // namespace

void padStateArg(Cmd* cmd, u32 word) {
    static constexpr const char* kStateText[kStates] = {
        ": Unallocated state",
        ": Allocated state",
        ": Prepared state with no result will be created",
        ": Prepared state with a result (possibly empty)",
        ": Executed state with no result",
        ": Executed state with result",
        ": Cursor state by SQLFetch",
        ": Cursor state by SQLExtendedFetch",
        ": Need data state (S8)",
        ": Need data state (S9)",
        ": Need data state (S10)",
        ": Still executing state",
        ": Asynchronous execution canceled state",
    };
    const u32 state = word & kStateMask;
    const char* text = state < kStates ? kStateText[state] : ": Undefined state";
    const char* from = (word & kFromExecute)      ? " come from SQLExecute"
                       : (word & kFromExecDirect) ? " come from SQLExecDirect"
                                                  : "";
    cmdErrMsg(cmd, "%s%s%s", text, from, (word & kCanceledMark) ? " (canceled mark)" : "");
}

DrvCode CheckState(void* handle, i16 fnId) {
    const Block b = blockOf(handle);
    if (!checking(handle, b)) return kOk;
    const i16 id = mapId(fnId);
    switch (id) {
        case kFnAllocDcb:
        case kFnGetEnvAttr:
        case kFnGetConnectAttr:
            return kOk;
        case kFnSetEnvAttr:
            return b == Block::env ? envCheck(static_cast<Env*>(handle)) : kInvEnvHandle;
        case kFnAllocStmt:
        case kFnAllocDesc:
        case kFnConnect:
        case kFnFreeConnect:
        case kFnSetConnPreConnect:
        case kFnDisconnect:
        case kFnTransact:
        case kFnEndTranKeep:
        case kFnSetConnectAttr:
        case kFnSetConnTxnAttr:
            return b == Block::dcb ? connCheck(static_cast<Dcb*>(handle), id) : kInvDcbHandle;
        case kFnCopyDesc:
        case kFnGetDescField:
        case kFnGetDescRec:
        case kFnSetDescField:
        case kFnSetDescRec:
            return b == Block::desc ? descCheck(static_cast<Desc*>(handle)) : kInvDescHandle;
        default:
            return b == Block::cmd ? stmtCheck(static_cast<Cmd*>(handle), rowId(id))
                                   : kInvCmdHandle;
    }
}

void NextState(void* handle, i16 fnId, i16 code) {
    const Block b = blockOf(handle);
    if (!checking(handle, b)) return;
    const i16 id = rowId(mapId(fnId));
    switch (id) {
        case kFnAllocDcb:
        case kFnAllocEnv:
        case kFnConnect:
        case kFnDisconnect:
        case kFnFreeConnect:
        case kFnFreeEnv:
        case kFnSetConnPreConnect:
        case kFnEndTranKeep:
        case kFnSetConnTxnAttr:
        case kFnGetConnectAttr:
        case kFnSetConnectAttr:
            return;
        case kFnTransact:
            if (b == Block::dcb) {
                forEachStmt(static_cast<Dcb*>(handle), [](Cmd* c) { rewind(c, false); });
            }
            return;
        default:
            if (b == Block::cmd) stmtNext(static_cast<Cmd*>(handle), id, code);
    }
}

DrvCode CheckStmtState(Cmd* cmd, i16 fnId) {
    if (!checking(cmd, Block::cmd)) return kOk;
    return stmtCheck(cmd, rowId(mapId(fnId)));
}

void NextStmtState(Cmd* cmd, i16 fnId, i16 code) {
    if (!checking(cmd, Block::cmd)) return;
    stmtNext(cmd, rowId(mapId(fnId)), code);
}

}  // namespace qv
