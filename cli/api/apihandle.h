// apihandle.h - the records behind every ODBC handle.
//
// An application holds two small handles of its own (the application
// environment and connection handles); statement and descriptor handles are
// the driver's blocks themselves.  Behind them stand the environment block
// (one per process), the connection block DCB (one per server session, maybe
// shared by several application connection handles), the statement block CMD
// and the descriptor block.  Every record starts with a 32-bit tag.
//
// All records are plain (trivially destructible): the DCB, its statements and
// descriptors live in the connection's heap and die when it is released whole.
#pragma once

#include <mutex>
#include <type_traits>

#include "netctx.h"
#include "utbase.h"
#include "utheap.h"

namespace qv {

// Handle tags.
inline constexpr u32 kTagAppEnv = 0x48454E56;   // application environment handle
inline constexpr u32 kTagAppConn = 0x48444243;  // application connection handle
inline constexpr u32 kTagEnv = 0x45564556;      // environment block
inline constexpr u32 kTagDcb = 0x42434443;      // connection block
inline constexpr u32 kTagCmd = 0x444D4343;      // statement block
inline constexpr u32 kTagParked = 0x48434143;   // statement parked in the command cache
inline constexpr u32 kTagDesc = 0x43534544;     // descriptor block

// Handle kinds (the ODBC handle types).
enum : i16 { kKindEnv = 1, kKindConn = 2, kKindStmt = 3, kKindDesc = 4 };

// Descriptor kinds.
enum : u16 { kDescApd = 0, kDescArd = 1, kDescIpd = 2, kDescIrd = 3, kDescExplicit = 4 };

inline constexpr int kDescChunks = 8;      // chunk pointers per descriptor
inline constexpr int kDescChunkRecs = 32;  // records per chunk
inline constexpr int kDescMaxRecs = 255;   // highest record number
inline constexpr int kUserChainSlots = 5;  // statements per user-chain node

// Connection states of an application connection handle (else a session id).
inline constexpr i32 kNotConnected = -1;
inline constexpr i32 kConnLost = -2;

// The error record as it travels on the wire (108 bytes): the part of an
// error area from the line to the text.
struct ErrRec {
    u32 line;         // source line that recorded the error
    u32 a, b, c;      // three details chosen by the recording operation
    char origin[12];  // base name of the recording file, blank-padded to 10
    char text[80];    // message argument text, terminated
};
static_assert(sizeof(ErrRec) == 108);

// The last error of a handle block.
struct ErrArea {
    u16 code;      // driver code of the last failure (0 none)
    u16 deferred;  // statements: a reply status kept for the fetch that ends the rows
    ErrRec rec;    // line, details, origin and argument text
};

// A diagnostic record (116 bytes): the element of a further-diagnostics reply
// and the working copy of an error area.
struct DiagRec {
    i16 code;       // driver code
    i16 deferred;   // deferred code
    i16 rowNumber;  // row number (0 in a copy of an error area)
    u16 unused;
    ErrRec rec;  // line, details, origin, text
};
static_assert(sizeof(DiagRec) == 116);

// Count and read position of the diagnostics of one handle.
struct DiagHeader {
    i32 count;         // number of diagnostic records
    u16 allFetched;    // 1 when no further records are to be asked from the server
    u16 cursor;        // record that the next SQLError returns
    i64 rowCount;      // statements: SQL_DIAG_ROW_COUNT
    i32 capacity;      // records the further-records array holds
    i32 postingFn;     // function id that posted the diagnostics, or 0
    DiagRec* further;  // records 2, 3, ... fetched from the server
};

struct Env;
struct Dcb;
struct Cmd;
struct Desc;
struct BindRec;      // binding record of an APD, ARD or explicit descriptor
struct IpdRec;       // implementation parameter record
struct IrdRec;       // implementation row record
struct SrvParam;     // server parameter description
struct PrefetchCtl;  // prefetch control block
struct DaeEntry;     // data-at-execution entry
struct PrmBufTbl;    // parameter sets of an execution

// Application environment handle (process heap).
struct AppEnv {
    u32 tag;        // kTagAppEnv
    u16 lastCode;   // driver code of the last call through this handle
    u16 connCount;  // connection handles allocated through it and not yet freed
    Env* env;       // the process's environment block
};

// Application connection handle (process heap).
struct AppConn {
    u32 tag;         // kTagAppConn
    u16 lastCode;    // driver code of the last call through this handle
    i32 state;       // kNotConnected, kConnLost or the server session id
    Dcb* dcb;        // the connection block serving this handle
    AppEnv* appEnv;  // the handle it was allocated through
    AppConn* next;   // next connection handle of the environment block
    u8 joined;       // 1 after a connect that joined a shared session, until the
                     // entry frame has emptied that DCB's error area
};

// Environment block (process heap, one per process).
struct Env {
    u32 tag;             // kTagEnv
    i32 odbcVersion;     // 2 at creation; 2 or 3 as the application sets it
    ErrArea err;         // last error
    DiagHeader* diag;    // points at diagHdr
    u16 versionSet;      // 1 once the application set the ODBC version
    u16 refCount;        // application environment handles attached
    AppConn* conns;      // every application connection handle, newest first
    Dcb* spare;          // spare DCB list
    Env* next;           // next environment block of the process list
    DiagHeader diagHdr;  // embedded header; all-fetched starts at 1
};

// The command-cache slot that follows the DCB in its allocation.
struct CacheSlot {
    Cmd* cmd;       // the parked statement, or null
    uintptr_t aux;  // second word of the slot
};

// Connection block: the first and only allocation of its heap's session pool.
struct Dcb {
    u32 tag;                            // kTagDcb; 0 once freed
    i32 sessionId;                      // -1 not connected, -2 lost, else the server session id
    Heap* heap;                         // the connection's heap
    char dsn[256];                      // data source name as connected, upper-cased
    char user[9];                       // user name, at most 8 characters
    u8 pwDigest[32];                    // SHA-256 of the login password (sharing comparison)
    u8 pwDigestSet;                     // 1 when pwDigest holds a digest
    NetCtx* net;                        // points at netCtx
    Cmd* stmts;                         // head of the statement ring
    Desc* explicitDescs;                // explicitly allocated descriptors, newest first
    DiagHeader* diag;                   // points at diagHdr
    u8 parked;                          // statements parked in the command cache (0 or 1)
    u8 cacheOn;                         // command-cache switch
    u16 loginTimeout;                   // connection attribute 103
    u16 autocommit;                     // connection attribute 102
    u8 connectMode;                     // connection attribute 1402
    u8 disconnectMode;                  // connection attribute 1403
    u16 dateInFmt;                      // 11 = any format
    u16 dateOutFmt;                     // 7 = "yyyy-mm-dd"
    u16 timeInFmt;                      // 12 = any format
    u16 timeOutFmt;                     // 1 = "hh:mm:ss"
    u16 fmtExtra1, fmtExtra2;           // two further format ids packed into attribute 1405
    u16 attr1108;                       // answered for connection attribute 1108
    u16 detailedMsgs;                   // connection attribute 1404
    ErrArea err;                        // last error
    i16 connectedCount;                 // connected handles on this DCB
    u16 attachedCount;                  // application handles attached to this DCB
    Env* env;                           // the creating environment block
    Dcb* nextSpare;                     // link of the spare DCB list
    u16 cursorCommit;                   // connection attribute 1126
    u16 internalTypes;                  // internal-types flag
    u8 prepareCommit;                   // 1 after a successful two-phase prepare
    u8 attr1135;                        // connection attribute 1135
    u8 removePadding;                   // remove-padding flag
    char foExt[8];                      // file-object extension name, "SOURCE" by default
    u16 serverMode;                     // set at login
    i16 foType;                         // file-object type, -6 by default
    u16 stateCheck;                     // when not 1, every call is accepted by the state machine
    u16 isolation;                      // connection attribute 108
    u32 presetMarks;                    // preset marks
    CmdPtr* diagMem;                    // pool of fetched diagnostic records
    u32 lobBlockLen;                    // large-object block length
    CacheSlot* cacheSlot;               // points at the slot right after the block
    DiagHeader diagHdr;                 // embedded header
    NetCtx netCtx;                      // embedded transport state
    std::recursive_mutex sessionMutex;  // the session lock (apilock.h); made with the block
};

// A node of an explicit descriptor's user chain.
struct UserNode {
    Cmd* cmds[kUserChainSlots];  // statements using the descriptor; null = empty slot
    UserNode* next;              // next node
};

// Descriptor block.  The kind-specific parts are all present; each kind uses
// its own.
struct Desc {
    u32 tag;             // kTagDesc
    ErrArea err;         // last error
    DiagHeader* diag;    // the explicit descriptor's own header, or the statement's
    i16 allocType;       // SQL_DESC_ALLOC_TYPE: 1 implicit, 2 explicit
    i16 count;           // SQL_DESC_COUNT: highest bound record
    u16* arrayStatus;    // SQL_DESC_ARRAY_STATUS_PTR
    u64 bindType;        // SQL_DESC_BIND_TYPE (an SQLULEN row size or 0)
    i64* bindOffset;     // SQL_DESC_BIND_OFFSET_PTR
    u64 arraySize;       // SQL_DESC_ARRAY_SIZE
    u64* rowsProcessed;  // SQL_DESC_ROWS_PROCESSED_PTR
    u16 kind;            // kDescApd .. kDescExplicit
    i16 srvParamCount;   // IPD: server parameter count
    Cmd* owner;          // owning statement; null for explicit ones
    // APD, ARD and explicit descriptors
    Dcb* dcb;                      // the connection
    CmdPtr* mem;                   // own command pointer (explicit only)
    UserNode* users;               // head of the user chain
    i32 userSlots;                 // slots in the user chain
    Desc* nextExplicit;            // next explicit descriptor of the DCB
    BindRec* chunks[kDescChunks];  // binding records, 32 a chunk
    // IPD
    IpdRec* ipdChunks[kDescChunks];  // IPD records, 32 a chunk
    SrvParam* srvParams;             // server parameter descriptions
    // IRD
    IrdRec* irdRecs;  // IRD record array
    // explicit descriptors
    DiagHeader ownDiag;  // own header; all-fetched 1
};

// Statement block: the first allocation of its own command pointer.
struct Cmd {
    u32 tag;    // kTagCmd, or kTagParked while parked
    Cmd* prev;  // statement ring
    Cmd* next;
    Dcb* dcb;                    // the connection
    Desc* ard;                   // current ARD
    Desc* apd;                   // current APD
    Desc* ird;                   // IRD (a held statement's while one is used)
    Desc* ipd;                   // IPD (likewise)
    Desc* implArd;               // the embedded ARD
    Desc* implApd;               // the embedded APD
    i32 srvStmtId;               // server statement id sent with every statement request
    ErrArea err;                 // last error; its deferred code is the execution's
    DiagHeader* diag;            // points at diagHdrs[0]
    i16 ownSrvStmtId;            // own server statement id, restored before a drop
    u16 rowsWithReply;           // rows came with the reply
    u32 state;                   // statement state word
    i64 rowCount;                // rows affected
    PrefetchCtl* pfc;            // prefetch control block
    u16 daeHdr[4];               // data-at-execution header
    DaeEntry* daeEntries;        // data-at-execution entries
    PrmBufTbl* prmSets;          // parameter sets
    u16 dumpPlan;                // statement attribute
    char cursorName[18];         // "SQL_CUR_" and the server statement id by default
    char namedCursor[18];        // cursor named by a positioned statement
    char foExt[8];               // file-object extension name
    u16 positioned;              // positioned-statement flag
    i16 catalogResult;           // set on results of catalog functions
    u8 cacheState;               // command-cache state
    u8 cacheSlotIdx;             // command-cache slot index
    i32 planValue;               // plan value
    u32 opt1109;                 // statement option 1109
    u32 cursorType;              // 0 forward only
    u32 concurrency;             // 1 read only
    i16 desc3Count, desc4Count;  // description arrays 3 and 4
    void* desc3;
    void* desc4;
    CmdPtr* stmtMem;      // pool holding the CMD, its records and chains
    CmdPtr* execMem;      // execution memory
    CmdPtr* diagMem;      // fetched diagnostic records
    u32 scrollable;       // statement attribute
    u32 sensitivity;      // statement attribute
    u32 metadataId;       // statement attribute
    u32 autoIpd;          // auto-populate IPD, 1 by default
    u16 cursorOpen[3];    // set by an execution with rows, by SQLFetch(Scroll), by SQLExtendedFetch
    u16 needDataPending;  // data at execution
    u16 dataPut;
    Cmd* held;                    // held statement taken from the command cache
    ErrRec spareErr;              // spare error record
    char cacheKey[256];           // command-cache key
    Desc iApd, iArd, iIpd, iIrd;  // the implicit descriptors
    DiagHeader diagHdrs[5];       // statement, APD, ARD, IPD, IRD
};

static_assert(std::is_trivially_destructible_v<Dcb>);
static_assert(std::is_trivially_destructible_v<Cmd>);
static_assert(std::is_trivially_destructible_v<Desc>);

// Process-wide head of the environment blocks.
extern Env* gbEnvp;

// The live-handle checks: true when p is registered and carries the tag.
bool isAppEnv(const void* p);
bool isAppConn(const void* p);
bool isEnv(const void* p);
bool isDcb(const void* p);
bool isCmd(const void* p);  // a statement, parked or not
bool isDesc(const void* p);

// A session id (DCB) or state (application connection handle) naming a live
// server session: neither kNotConnected nor kConnLost.
inline bool isSessionLive(i32 state) {
    return state != kNotConnected && state != kConnLost;
}
inline bool isConnected(const Dcb* d) {
    return isSessionLive(d->sessionId);
}
inline bool isConnected(const AppConn* ac) {
    return isSessionLive(ac->state);
}

}  // namespace qv
