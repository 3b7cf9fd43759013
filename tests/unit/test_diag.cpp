// Diagnostics of handle blocks: recording and clearing by tag, SQLSTATEs for
// ODBC 2 and ODBC 3 applications, message composition, the fields of a
// record, small buffers, further records and the SQLError walk, and the
// decoding of a further-diagnostics reply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apidiag.h"
#include "apierr.h"
#include "netrec.h"
#include "support/handles.h"
#include "uterr.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPath = "cli/api/apiexec";  // origin "apiexec", 8 shown: "apiexec "
// Passed to _apiErr as the source line; it shows up in the detail part of composed messages as
// "[apiexec  321]".
constexpr u32 kLine = 321;

// An environment, a connection block that counts as connected and one
// statement on it.
struct Diag : qvtest::StmtFixture {
    void SetUp() override {
        StmtFixture::SetUp();
        if (HasFatalFailure()) return;
        // Version 3 is the starting point; tests of the ODBC 2 codes change it in the environment,
        // which the SQLSTATE lookup reads.
        env->odbcVersion = 3;
        // Read back as both the server name and the connection name of a record.
        std::strcpy(dcb->dsn, "MYDSN");
    }

    // The fixture's block of a handle kind; a descriptor is the statement's IRD.
    void* blockOf(int kind) const {
        switch (kind) {
            case kKindEnv:
                return env;
            case kKindConn:
                return dcb;
            case kKindStmt:
                return cmd;
            default:
                return cmd->ird;
        }
    }
    // The void pointer is cast straight to the type the kind names, so kind and block must belong
    // together as blockOf pairs them.
    static DiagHeader* hdrOf(int kind, void* block) {
        switch (kind) {
            case kKindEnv:
                return static_cast<Env*>(block)->diag;
            case kKindConn:
                return static_cast<Dcb*>(block)->diag;
            case kKindStmt:
                return static_cast<Cmd*>(block)->diag;
            default:
                return static_cast<Desc*>(block)->diag;
        }
    }
    // What an operation and its entry point leave after a failure: the error
    // recorded with the argument text, one record, the SQLError cursor at 1.
    static void fail(int kind, void* block, DrvCode code, const char* text = "", u32 a = 0,
                     u32 b = 0, u32 c = 0) {
        // Clearing comes first so that nothing of an earlier failure remains in the record or the
        // counts. It leaves the SQLError cursor as it was, so the cursor is set by hand below.
        ClearErrInfo(block);
        _apiErr(block, code, kLine, kPath, a, b, c);
        // The record's text field takes 80 bytes, so at most 79 characters of argument text and
        // the terminator.
        std::snprintf(errAreaOf(block)->rec.text, 80, "%s", text);
        DiagHeader* h = hdrOf(kind, block);
        h->count = 1;
        h->cursor = 1;
    }
    // Makes records 2.. of the block's header by hand, as a fetch would.
    static void further(int kind, void* block, std::vector<DiagRec>& recs) {
        DiagHeader* h = hdrOf(kind, block);
        h->further = recs.data();
        h->capacity = static_cast<i32>(recs.size());
        h->count = 1 + static_cast<i32>(recs.size());
        h->allFetched = 1;
    }
    static DiagRec rec(i16 code, u32 c = 0, const char* text = "", i16 row = 0) {
        DiagRec r{};
        r.code = code;
        r.rowNumber = row;
        r.rec.line = 9;
        // The third detail number c is where a remote or trigger error carries the code of its
        // inner error.
        r.rec.c = c;
        // The literal has 10 characters of padded origin, the written zero and the implicit one,
        // which makes the 12 bytes copied.
        std::memcpy(r.rec.origin, "server    \0", 12);
        std::snprintf(r.rec.text, sizeof r.rec.text, "%s", text);
        return r;
    }

    static std::string text(int kind, void* block, i16 recNo, i16 field, DrvCode want = 0) {
        // The buffer is larger than the longest composed message, 511 characters, and starts
        // zeroed, so a refused call returns an empty string. The length is compared only after
        // success.
        char buf[600] = {};
        i16 len = -1;
        EXPECT_EQ(apiGetDiagField(kind, block, recNo, field, buf, sizeof buf, &len), want);
        if (want == 0) {
            EXPECT_EQ(len, static_cast<i16>(std::strlen(buf)));
        }
        return buf;
    }
    static std::string message(int kind, void* block, i16 recNo = 1) {
        return text(kind, block, recNo, kDiagMessageText);
    }
    static std::string state(int kind, void* block, i16 recNo = 1) {
        return text(kind, block, recNo, kDiagSqlState);
    }
    static i32 native(int kind, void* block, i16 recNo = 1, DrvCode want = 0) {
        // A call that writes nothing returns -1, which lets a test check that a refused read left
        // the output alone.
        i32 v = -1;
        EXPECT_EQ(apiGetDiagField(kind, block, recNo, kDiagNative, &v, 0, nullptr), want);
        return v;
    }
};

TEST(StateMap, MapsThePairsAndPassesOthers) {
    const std::pair<const char*, const char*> cases[] = {
        {"01001", "01S04"},  {"07009", "S1002"}, {"42S02", "S0002"}, {"HY000", "S1000"},
        {"HY007", "S1010"},  {"HY018", "70100"}, {"HY019", "22003"}, {"HY024", "S1009"},
        {"HY111", "S1111"},  {"HYC00", "S1C00"}, {"HYT00", "S1T00"}, {"01004", "01004"},
        {"42000", "42000"},  {"08S01", "08S01"}, {"", ""},           {"HY00", "HY00"},
        {"HY0000", "HY000"},  // at most five characters are copied
    };
    for (const auto& [in, out] : cases) {
        // Five characters and the terminator. The question marks show that even an empty input
        // gets its terminator written.
        char got[6] = "?????";
        EXPECT_EQ(utStateMap(in, got), 0);
        EXPECT_STREQ(got, out) << in;
    }
}

// The SQLSTATE depends on the version, the kind of handle, the code and, for a statement under
// ODBC 2, the function that posted the error.
TEST_F(Diag, SqlStatesForOdbc2AndOdbc3) {
    struct Case {
        int version;
        int kind;
        DrvCode code;
        i32 postingFn;
        const char* want;
    };
    // Code 5370 becomes S1093 with posting function 72 or 58 and S1002 with 68 or 0. Under ODBC 3
    // the function makes no difference for 5370 and 5312 in these rows, and neither does it for a
    // connection or a descriptor under ODBC 2.
    const Case cases[] = {
        {3, kKindStmt, 6187, 0, "HY000"},  {2, kKindStmt, 6187, 0, "S1000"},
        {3, kKindStmt, 5370, 72, "07009"}, {2, kKindStmt, 5370, 72, "S1093"},
        {2, kKindStmt, 5370, 58, "S1093"}, {2, kKindStmt, 5370, 68, "S1002"},
        {2, kKindStmt, 5370, 0, "S1002"},  {2, kKindStmt, 5312, 68, "S1009"},
        {2, kKindStmt, 5312, 72, "S1092"}, {3, kKindStmt, 5312, 68, "HY092"},
        {2, kKindConn, 5370, 72, "S1002"},  // posting functions are a statement's
        {2, kKindConn, 5305, 0, "08003"},  {2, kKindEnv, 5332, 0, "S1010"},
        {3, kKindEnv, 5332, 0, "HY010"},   {2, kKindDesc, 5312, 68, "S1092"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.kind << " " << c.code);
        void* block = blockOf(c.kind);
        env->odbcVersion = c.version;
        fail(c.kind, block, c.code);
        hdrOf(c.kind, block)->postingFn = c.postingFn;
        EXPECT_EQ(state(c.kind, block), c.want);
    }
}

TEST_F(Diag, MessageComposition) {
    struct Case {
        int kind;
        DrvCode code;
        const char* text;
        u16 detailed;
        i32 session;
        const char* want;
    };
    // Details are added when detailed messages are on, for an internal error such as 6187 even
    // when they are off, and for a connection without a live session. Code 64 gets none, as it is
    // only a warning. Environments and descriptors show neither argument text nor details.
    const Case cases[] = {
        {kKindStmt, 5312, "", 0, 1, "[Tavrune] option type out of range"},
        {kKindStmt, 5313, "in state S1", 0, 1, "[Tavrune] function sequence error in state S1"},
        {kKindStmt, 5313, "", 0, 1, "[Tavrune] function sequence error "},
        {kKindStmt, 5313, "in state S1", 1, 1,
         "[Tavrune] function sequence error in state S1 [apiexec  321],1,2,3"},
        {kKindStmt, 5312, "", 1, 1, "[Tavrune] option type out of range [apiexec  321],1,2,3"},
        {kKindStmt, 6187, "", 0, 1, "[Tavrune] system internal error [apiexec  321],1,2,3"},
        {kKindStmt, 64, "", 1, 1, "[Tavrune] buffer not large enough, data truncated"},
        {kKindStmt, 5312, "", 0, -1, "[Tavrune] option type out of range"},
        {kKindConn, 5305, "", 0, 1, "[Tavrune] connection not open"},
        {kKindConn, 5305, "", 0, -1, "[Tavrune] connection not open [apiexec  321],1,2,3"},
        {kKindConn, 5305, "", 0, -2, "[Tavrune] connection not open [apiexec  321],1,2,3"},
        {kKindConn, 5313, "x", 1, 1, "[Tavrune] function sequence error x [apiexec  321],1,2,3"},
        {kKindEnv, 5313, "x", 1, -1, "[Tavrune] function sequence error"},
        {kKindDesc, 5313, "x", 1, -1, "[Tavrune] function sequence error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        void* block = blockOf(c.kind);
        // Both settings belong to the connection, so they are set for each row before the message
        // is composed.
        dcb->detailedMsgs = c.detailed;
        dcb->sessionId = c.session;
        fail(c.kind, block, c.code, c.text, 1, 2, 3);
        EXPECT_EQ(message(c.kind, block), c.want);
    }
    // The rows leave other session numbers behind; 1 counts as connected again.
    dcb->sessionId = 1;
}

TEST_F(Diag, RemoteAndTriggerErrorsReportTheirInnerError) {
    // The inner code 5312 is passed as detail c. SQLSTATE, native code and main text then come
    // from 5312, and the text of 6211 is put before them in parentheses.
    fail(kKindStmt, cmd, 6211, "at node B", 0, 0, 5312);
    // These become records 2 to 4: a trigger error with an inner code, a remote error with none (c
    // is 0), and one whose inner code 4242 the catalogue does not have.
    std::vector<DiagRec> recs = {rec(6231, 5370, "trg1"), rec(6211, 0, "plain"),
                                 rec(6211, 4242, "")};
    further(kKindStmt, cmd, recs);
    EXPECT_EQ(state(kKindStmt, cmd), "HY092");
    EXPECT_EQ(native(kKindStmt, cmd), 5312);
    EXPECT_EQ(message(kKindStmt, cmd),
              "[Tavrune] (remote error occurred) option type out of range at node B");
    // Record 2's inner code is its own, not record 1's.
    EXPECT_EQ(state(kKindStmt, cmd, 2), "07009");
    EXPECT_EQ(native(kKindStmt, cmd, 2), 5370);
    EXPECT_EQ(message(kKindStmt, cmd, 2),
              "[Tavrune] (trigger execution error) invalid record number trg1");
    // No inner code: the record stands as it is.
    EXPECT_EQ(native(kKindStmt, cmd, 3), 6211);
    EXPECT_EQ(message(kKindStmt, cmd, 3), "[Tavrune] remote error occurred plain");
    // An inner code without catalogue row reads as an error that names it.
    EXPECT_EQ(native(kKindStmt, cmd, 4), 4242);
    EXPECT_EQ(state(kKindStmt, cmd, 4), "HY000");
    EXPECT_EQ(message(kKindStmt, cmd, 4),
              "[Tavrune] (remote error occurred) status 4242 without a catalogue entry ");
    i16 rc = 0;
    // Even with an inner code the catalogue cannot explain, the record must count as an error and
    // not as a success or a warning.
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 4, kDiagReturnCode, &rc, 0, nullptr), 0);
    EXPECT_EQ(rc, -1);  // SQL_ERROR
}

// A status the catalogue has no row for still leaves a record that says what
// happened: its number, HY000, and the text of the error record that came.
TEST_F(Diag, CodesWithoutCatalogueRowReadAsErrors) {
    // The values are spread over the whole positive 16-bit range, with several on either side of
    // round thousands.
    for (const DrvCode code : {5, 99, 100, 9999, 10000, 10001, 19999, 20000, 20001, 32767}) {
        SCOPED_TRACE(code);
        fail(kKindStmt, cmd, code, "told by the server", 0, 0, 0);
        EXPECT_EQ(state(kKindStmt, cmd), "HY000");
        EXPECT_EQ(native(kKindStmt, cmd), code);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message and leaves open whether details follow it.
        EXPECT_EQ(message(kKindStmt, cmd)
                      .rfind("[Tavrune] status " + std::to_string(code) +
                                 " without a catalogue entry told by the server",
                             0),
                  0u)
            << message(kKindStmt, cmd);
        i16 rc = 0;
        EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 1, kDiagReturnCode, &rc, 0, nullptr), 0);
        EXPECT_EQ(rc, -1);  // SQL_ERROR
    }
}

// Some codes are redirected: the record is reported under another code, and the code that was
// looked up replaces detail c so that it is not lost.
TEST_F(Diag, RedirectLeavesTheLookedUpCodeInDetailC) {
    dcb->sessionId = kConnLost;
    // The 6 given as detail c is gone afterwards: the message ends in 4,5,21522 while the native
    // code is 25350.
    fail(kKindConn, dcb, 21522, "", 4, 5, 6);
    EXPECT_EQ(state(kKindConn, dcb), "08S01");
    EXPECT_EQ(native(kKindConn, dcb), 25350);
    EXPECT_EQ(dcb->err.rec.c, 21522u);
    EXPECT_EQ(message(kKindConn, dcb),
              "[Tavrune] connection already broken, database may already be shutdown or network "
              "may have failed [apiexec  321],4,5,21522");
    // A further record's redirect leaves record 1 as it was.
    fail(kKindStmt, cmd, 5312, "", 0, 0, 77);
    std::vector<DiagRec> recs = {rec(21521)};
    further(kKindStmt, cmd, recs);
    EXPECT_EQ(native(kKindStmt, cmd, 2), 25350);
    EXPECT_EQ(cmd->err.rec.c, 77u);
}

TEST_F(Diag, RecordNumbersAndCounts) {
    struct Case {
        const char* what;
        DrvCode code;  // record 1
        // The count and the flag are forced after fail, which sets the count to 1 itself. With
        // fetched set, a missing record is reported at once.
        i32 count;     // record count
        u16 fetched;   // all-fetched flag
        i16 recNo;
        i16 field;
        DrvCode want;
    };
    // The record number is judged before the field: an unsupported field asked of the header gives
    // 5370, and only on a real record 5330. Code 41, no more rows, does not count as a record
    // although the count says 1.
    const Case cases[] = {
        {"record 1", 5312, 1, 1, 1, kDiagNative, 0},
        {"beyond the count", 5312, 1, 1, 2, kDiagNative, kNoMoreRec},
        {"negative", 5312, 1, 0, -1, kDiagNative, 5370},
        {"header of a record field", 5312, 1, 1, 0, kDiagNative, 5370},
        {"header of an unsupported field", 5312, 1, 1, 0, kDiagDynamicFunction, 5370},
        {"header count", 5312, 1, 1, 0, kDiagNumber, 0},
        {"header return code", 5312, 1, 1, 0, kDiagReturnCode, 0},
        {"no records", 0, 0, 0, 1, kDiagNative, kNoMoreRec},
        {"no records, header", 0, 0, 0, 0, kDiagNumber, 0},
        {"record 1 is no more rows", 41, 1, 1, 1, kDiagNative, kNoMoreRec},
        {"unsupported", 5312, 1, 1, 1, kDiagDynamicFunctionCode, 5330},
        {"unknown field", 5312, 1, 1, 1, 99, 5308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fail(kKindStmt, cmd, c.code);
        cmd->diag->count = c.count;
        cmd->diag->allFetched = c.fetched;
        // Wide enough for every numeric field the rows ask for.
        i64 v = 0;
        EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, c.recNo, c.field, &v, 8, nullptr), c.want);
    }
    i32 n = 0;
    // A null block, a block of another kind and an unknown kind each get their own code. The
    // descriptor case passes a statement, so the block's tag is compared with the kind.
    EXPECT_EQ(apiGetDiagField(kKindStmt, nullptr, 0, kDiagNumber, &n, 0, nullptr), kInvCmdHandle);
    EXPECT_EQ(apiGetDiagField(kKindDesc, cmd, 0, kDiagNumber, &n, 0, nullptr), kInvDescHandle);
    EXPECT_EQ(apiGetDiagField(7, cmd, 0, kDiagNumber, &n, 0, nullptr), kInvHandleType);
}

TEST_F(Diag, FieldsOfARecord) {
    dcb->sessionId = 1;
    fail(kKindStmt, cmd, 5312, "", 0, 0, 0);
    std::vector<DiagRec> recs = {rec(5370, 0, "", 17)};
    further(kKindStmt, cmd, recs);
    // The value does not fit into 32 bits, so a narrower read or copy would change it.
    cmd->diag->rowCount = 5'000'000'000;  // an SQLLEN
    cmd->state = 4;                       // executed: the row count may be read

    i16 rc = 0;
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 1, kDiagReturnCode, &rc, 0, nullptr), 0);
    EXPECT_EQ(rc, -1);  // SQL_ERROR
    // The number of records counts record 1 and the one further record.
    i32 number = 0;
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 0, kDiagNumber, &number, 0, nullptr), 0);
    EXPECT_EQ(number, 2);
    i64 wide = 0;
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 0, kDiagRowCount, &wide, 0, nullptr), 0);
    EXPECT_EQ(wide, 5'000'000'000);
    // Record 1 has no row, which is reported as -1, the value of SQL_NO_ROW_NUMBER; the further
    // record carries its own row 17.
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 1, kDiagRowNumber, &wide, 0, nullptr), 0);
    EXPECT_EQ(wide, -1);
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 2, kDiagRowNumber, &wide, 0, nullptr), 0);
    EXPECT_EQ(wide, 17);
    EXPECT_EQ(state(kKindStmt, cmd), "HY092");
    EXPECT_EQ(native(kKindStmt, cmd), 5312);
    EXPECT_EQ(state(kKindStmt, cmd, 2), "07009");
    EXPECT_EQ(text(kKindStmt, cmd, 1, kDiagClassOrigin), "ISO 9075");
    EXPECT_EQ(text(kKindStmt, cmd, 2, kDiagSubclassOrigin), "ISO 9075");
    // A null buffer with a positive length is an invalid argument, not a truncation.
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 1, kDiagClassOrigin, nullptr, 10, nullptr), 5308);
    EXPECT_EQ(text(kKindStmt, cmd, 1, kDiagConnectionName), "MYDSN");
    EXPECT_EQ(text(kKindStmt, cmd, 1, kDiagServerName), "MYDSN");
    for (i16 f :
         {kDiagDynamicFunction, kDiagDynamicFunctionCode, kDiagColumnNumber, kDiagCursorRowCount}) {
        EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 1, f, &wide, 8, nullptr), 5330) << f;
    }

    // The row fields are a statement's; the names of an environment are empty.
    fail(kKindConn, dcb, 5305);
    EXPECT_EQ(apiGetDiagField(kKindConn, dcb, 0, kDiagRowCount, &wide, 0, nullptr), 5116);
    EXPECT_EQ(apiGetDiagField(kKindConn, dcb, 1, kDiagRowNumber, &wide, 0, nullptr), 5116);
    // A descriptor finds its names through the connection it belongs to, while an environment has
    // no connection and gives empty texts.
    fail(kKindDesc, cmd->ipd, 5312);
    EXPECT_EQ(text(kKindDesc, cmd->ipd, 1, kDiagServerName), "MYDSN");
    fail(kKindEnv, env, 5332);
    EXPECT_EQ(text(kKindEnv, env, 1, kDiagServerName), "");
    EXPECT_EQ(text(kKindEnv, env, 1, kDiagConnectionName), "");
}

TEST_F(Diag, SmallBuffersAndTruncation) {
    fail(kKindStmt, cmd, 5312);  // "[Tavrune] option type out of range": 34 characters
    struct Case {
        i16 field;
        i16 bufLen;
        DrvCode want;
        const char* got;  // buffer afterwards; "#" marks an untouched buffer
        i16 len;
    };
    // The text needs 34 characters and a terminator, so 35 is the smallest buffer without a
    // warning. A truncated read still reports the full length; a negative buffer length is refused
    // and reports 0. With length 0 the server name gives 0 while SQLSTATE, message and class
    // origin give the warning 64.
    const Case cases[] = {
        {kDiagMessageText, 10, 64, "[Tavrune]", 34},
        {kDiagMessageText, 35, 0, "[Tavrune] option type out of range", 34},
        {kDiagMessageText, 34, 64, "[Tavrune] option type out of rang", 34},
        {kDiagMessageText, 1, 64, "", 34},
        {kDiagMessageText, 0, 64, "#", 34},
        {kDiagMessageText, -1, 5308, "#", 0},
        {kDiagSqlState, 3, 64, "HY", 5},
        {kDiagSqlState, 0, 64, "#", 5},
        {kDiagClassOrigin, 0, 64, "#", 8},
        {kDiagServerName, 0, 0, "#", 5},
        {kDiagServerName, 3, 64, "MY", 5},
        {kDiagConnectionName, -2, 5308, "#", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.bufLen);
        char buf[64];
        // Every byte is marked, so a single byte written into a buffer of length 0 is noticed; -7
        // does the same for the length.
        std::memset(buf, '#', sizeof buf);
        i16 len = -7;
        EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 1, c.field, buf, c.bufLen, &len), c.want);
        if (std::strcmp(c.got, "#") == 0) {
            EXPECT_EQ(buf[0], '#');
        } else {
            EXPECT_STREQ(buf, c.got);
        }
        EXPECT_EQ(len, c.len);
    }

    // The pre-fill of the record readers never writes into a zero-length buffer.
    char st[6] = "?????";
    char msg[4] = {'#', '#', '#', '#'};
    i32 nat = -1;
    i16 len = -1;
    // A message buffer of length 0 does not keep SQLSTATE, native code and the full message length
    // from being delivered.
    EXPECT_EQ(apiGetDiagRec(kKindStmt, cmd, 1, st, &nat, msg, 0, &len), 64);
    EXPECT_STREQ(st, "HY092");
    EXPECT_EQ(nat, 5312);
    EXPECT_EQ(msg[0], '#');
    EXPECT_EQ(len, 34);
    EXPECT_EQ(apiError(nullptr, nullptr, cmd, st, &nat, msg, 0, &len), 64);
    EXPECT_EQ(msg[0], '#');
    // Nothing to read (no session to ask): the pre-filled values stand.
    dcb->sessionId = kNotConnected;
    EXPECT_EQ(apiGetDiagRec(kKindStmt, cmd, 2, st, &nat, msg, 4, &len), kNoMoreRec);
    dcb->sessionId = 1;
    EXPECT_STREQ(st, "00000");
    EXPECT_EQ(nat, 0);
    EXPECT_STREQ(msg, "");
    EXPECT_EQ(len, 0);
}

TEST_F(Diag, RowCountStateRefusalIsNotRecorded) {
    // A statement that was never executed: the state machine refuses (5313).
    fail(kKindStmt, cmd, 5312, "arg", 1, 2, 3);
    cmd->err.deferred = 12;
    const ErrArea before = cmd->err;
    i64 v = -1;
    // The refusal is only returned. Recording it would replace the very error the application is
    // reading, so the code, the details and the record count all stay.
    EXPECT_EQ(apiGetDiagField(kKindStmt, cmd, 0, kDiagRowCount, &v, 0, nullptr), 5313);
    EXPECT_EQ(std::memcmp(&before, &cmd->err, sizeof before), 0);
    EXPECT_EQ(cmd->diag->count, 1);
    EXPECT_EQ(native(kKindStmt, cmd), 5312);
}

TEST_F(Diag, FurtherRecordsAndTheSqlErrorWalk) {
    fail(kKindStmt, cmd, 5312);
    std::vector<DiagRec> recs = {rec(5370), rec(6187)};
    further(kKindStmt, cmd, recs);
    char st[6];
    i32 nat = 0;
    char msg[300];
    i16 len = 0;
    // The cursor starts at 1, and each SQLError call reads the record it points to and moves it
    // on, so every record is delivered once.
    for (i32 want : {5312, 5370, 6187}) {
        EXPECT_EQ(apiError(env, dcb, cmd, st, &nat, msg, sizeof msg, &len), 0);
        EXPECT_EQ(nat, want);
    }
    EXPECT_EQ(apiError(env, dcb, cmd, st, &nat, msg, sizeof msg, &len), kNoMoreRec);
    EXPECT_EQ(apiError(env, dcb, cmd, st, &nat, msg, sizeof msg, &len), kNoMoreRec);
    // Five calls have moved the cursor from 1 to 6; the two that found nothing moved it as well.
    // Reading by number does not depend on it.
    EXPECT_EQ(cmd->diag->cursor, 6);
    // Records are read in order by number, as often as asked.
    EXPECT_EQ(apiGetDiagRec(kKindStmt, cmd, 2, st, &nat, msg, sizeof msg, &len), 0);
    EXPECT_EQ(nat, 5370);
    EXPECT_STREQ(msg, "[Tavrune] invalid record number");

    // After a call that succeeded the cursor is 0: nothing to walk.
    ClearErrInfo(cmd);
    // Clearing does not touch the cursor, so it has to be set to 0 here as a successful call would
    // leave it.
    cmd->diag->cursor = 0;
    EXPECT_EQ(apiError(env, dcb, cmd, st, &nat, msg, sizeof msg, &len), kNoMoreRec);
    // The statement comes first, then the connection, then the environment.
    fail(kKindConn, dcb, 5305);
    fail(kKindEnv, env, 5332);
    EXPECT_EQ(apiError(env, dcb, nullptr, st, &nat, msg, sizeof msg, &len), 0);
    EXPECT_EQ(nat, 5305);
    EXPECT_EQ(apiError(env, nullptr, nullptr, st, &nat, msg, sizeof msg, &len), 0);
    EXPECT_EQ(nat, 5332);
    EXPECT_EQ(apiError(nullptr, nullptr, nullptr, st, &nat, msg, sizeof msg, &len), kNoMoreRec);
    // Zeros carry no valid tag, so each position must refuse the block with the code of its own
    // handle kind before reading further.
    int foreign[8] = {};
    EXPECT_EQ(apiError(env, dcb, reinterpret_cast<Cmd*>(foreign), st, &nat, msg, 9, &len),
              kInvCmdHandle);
    EXPECT_EQ(apiError(env, reinterpret_cast<Dcb*>(foreign), nullptr, st, &nat, msg, 9, &len),
              kInvDcbHandle);
    EXPECT_EQ(apiError(reinterpret_cast<Env*>(foreign), nullptr, nullptr, st, &nat, msg, 9, &len),
              kInvEnvHandle);
}

TEST_F(Diag, ConnectionsWithoutFurtherRecords) {
    // Without a session there is no server to ask: as when it has no further
    // records.  (A live session asks it: see the further-diagnostics tests
    // against a server.)
    for (i32 session : {kNotConnected, kConnLost}) {
        SCOPED_TRACE(session);
        dcb->sessionId = session;
        fail(kKindConn, dcb, 5305);
        i32 n = 0;
        EXPECT_EQ(apiGetDiagField(kKindConn, dcb, 0, kDiagNumber, &n, 0, nullptr), 0);
        EXPECT_EQ(n, 1);
        // With nobody to ask, reading the count settles the matter: the header is marked as
        // complete and the one local record remains.
        EXPECT_EQ(dcb->diag->allFetched, 1);
        fail(kKindStmt, cmd, 5312);
        // The native code stays at the helper's -1, so a missing record does not write its output.
        EXPECT_EQ(native(kKindStmt, cmd, 2, kNoMoreRec), -1);
        EXPECT_EQ(cmd->diag->count, 1);
    }
    dcb->sessionId = 1;
}

TEST_F(Diag, LongMessagesAreCutAt511Characters) {
    // Message texts of 200 characters for 6211 and 5312, from a message file.
    const std::string m(200, 'm'), t(79, 't');
    // The process number in the name keeps test processes that run at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("qvdiag-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    {
        std::ofstream f(dir / "qverr.msg");
        // The last row of the table is left out, and every other entry gets a short text so that
        // only 6211 and 5312 are long. The inner block closes the stream, and so writes the file
        // out, before anything reads it.
        for (std::size_t i = 0; i + 1 < kErrMapRows; i++) {
            const bool longText = err_map[i].code == 6211 || err_map[i].code == 5312;
            f << err_map[i].name << ":\"" << (longText ? m : "x") << "\"\n";
        }
    }
    // The message file is looked up in the current directory. The reset after the change makes the
    // catalogue load again, so the texts come from this file.
    fs::current_path(dir);
    utErrResetForTest();
    dcb->detailedMsgs = 1;
    fail(kKindStmt, cmd, 6211, t.c_str(), 1, 2, 5312);
    // This is 507 characters long. The prefix "[Tavrune] " takes 10 of the 511, so 501 of these
    // remain and the cut falls inside the detail numbers.
    const std::string whole = "(" + m + ") " + m + " " + t + " [apiexec  321],1,2,5312";
    ASSERT_GT(whole.size(), 501u);
    EXPECT_EQ(message(kKindStmt, cmd), "[Tavrune] " + whole.substr(0, 501));
    // The directory is left before it is removed, and the catalogue is reset last, so that later
    // tests do not see these texts.
    fs::current_path(old);
    fs::remove_all(dir);
    utErrResetForTest();
}

TEST_F(Diag, ApiErrAndClearErrInfoDispatchOnTheTag) {
    // A parked statement is a statement.
    cmd->tag = kTagParked;
    cmd->err.deferred = 3;
    EXPECT_EQ(_apiErr(cmd, 5312, 10, "cli/api/apiexec", 1, 2, 3), 5312);
    EXPECT_EQ(cmd->err.code, 5312);
    // The origin is the part of the path after the last slash, padded with blanks to 10
    // characters.
    EXPECT_EQ(std::string(cmd->err.rec.origin, 10), "apiexec   ");
    cmd->diag->count = 2;
    cmd->diag->rowCount = 9;
    cmd->diag->cursor = 1;
    ClearErrInfo(cmd);
    EXPECT_EQ(cmd->err.code, 0);
    // Clearing resets the code, the details, the counts and the fetched flag, but keeps the
    // deferred value and the SQLError cursor.
    EXPECT_EQ(cmd->err.deferred, 3);
    EXPECT_EQ(cmd->err.rec.c, 0u);
    EXPECT_EQ(cmd->err.rec.origin[0], '\0');
    EXPECT_EQ(cmd->diag->count, 0);
    EXPECT_EQ(cmd->diag->rowCount, 0);
    EXPECT_EQ(cmd->diag->allFetched, 0);
    EXPECT_EQ(cmd->diag->cursor, 1);

    // A zero tag is written nowhere.
    cmd->tag = 0;
    EXPECT_EQ(_apiErr(cmd, 5313, 10, "x"), 5313);
    cmd->diag->count = 4;
    ClearErrInfo(cmd);
    // The tag is put back so that the statement is recognised again when it is cleaned up.
    cmd->tag = kTagCmd;
    EXPECT_EQ(cmd->err.code, 0);
    EXPECT_EQ(cmd->diag->count, 4);
    int foreign[64] = {};
    EXPECT_EQ(_apiErr(foreign, 5313, 10, "x"), 5313);
    ClearErrInfo(foreign);
    ClearErrInfo(nullptr);
    for (int v : foreign) EXPECT_EQ(v, 0);

    // Environment and descriptor headers end up all-fetched, connections not.
    for (void* block :
         {static_cast<void*>(env), static_cast<void*>(cmd->ird), static_cast<void*>(dcb)}) {
        _apiErr(block, 5313, 10, "x");
        ClearErrInfo(block);
        EXPECT_EQ(errAreaOf(block)->code, 0);
    }
    // Further records come from the server and belong to statements and connections. An
    // environment or a descriptor has none to wait for, so its header is complete as soon as it is
    // cleared.
    EXPECT_EQ(env->diag->allFetched, 1);
    EXPECT_EQ(cmd->ird->diag->allFetched, 1);
    EXPECT_EQ(dcb->diag->allFetched, 0);

    // The formatted text has 102 characters and is cut to the 79 that fit before the terminator.
    dcbErrMsg(dcb, ": %s", std::string(100, 'z').c_str());
    EXPECT_EQ(std::strlen(dcb->err.rec.text), 79u);
}

TEST(FurtherDiag, ReplyDecoding) {
    Heap* heap = nullptr;
    ASSERT_EQ(utInitMem(&heap), 0);
    CmdPtr* mem = nullptr;
    std::vector<DiagRec> block(3);
    // The codes 100, 101 and 102 let the loop below check that each record was copied to its own
    // place.
    for (std::size_t i = 0; i < block.size(); i++) block[i].code = static_cast<i16>(100 + i);
    const auto* bytes = reinterpret_cast<const u8*>(block.data());

    struct Case {
        const char* what;
        i32 count;  // record count before
        u32 replyCount;
        u16 flags;
        u32 blockLen;
        i32 recNo;
        DrvCode want;
        // A reply that is taken adds its records to the count, so 1 and 2 give 3. A refused reply
        // leaves the count and the fetched flag as they were.
        i32 countAfter;
        u16 fetched;
    };
    // A record is 116 bytes and the block length must match exactly: 232 for two, not 231 or 233.
    // 0x40000000 * 116 is a multiple of 2^32, so a 32-bit product would be 0 and equal the given
    // length. 0x7FFFFFF0 + 0x20 exceeds the largest 32-bit signed count.
    const Case cases[] = {
        {"two records", 1, 2, kReplyDiagnostics, 232, 2, 0, 3, 1},
        {"three: the array grows", 1, 3, kReplyDiagnostics, 348, 3, 0, 4, 1},
        {"one: the array is reused", 1, 1, kReplyDiagnostics, 116, 0, 0, 2, 1},
        {"asked beyond them", 1, 1, kReplyDiagnostics, 116, 5, kNoMoreRec, 2, 1},
        {"none", 1, 0, 0, 0, 0, 0, 1, 1},
        {"none, asked for record 2", 1, 0, 0, 0, 2, kNoMoreRec, 1, 1},
        {"announced without a block", 1, 3, 0, 0, 2, kNoMoreRec, 4, 0},
        {"short block", 1, 2, kReplyDiagnostics, 231, 2, kNetInvRb, 1, 0},
        {"long block", 1, 2, kReplyDiagnostics, 233, 2, kNetInvRb, 1, 0},
        {"block beyond the largest message", 1, 0x02000000, kReplyDiagnostics, 0, 2, kNetInvRb, 1,
         0},
        {"count times 116 wraps to 0 in 32 bits", 1, 0x40000000, kReplyDiagnostics, 0, 2, kNetInvRb,
         1, 0},
        {"count overflows the record count", 0x7FFFFFF0, 0x20, 0, 0, 2, kNetInvRb, 0x7FFFFFF0, 0},
    };
    // One header serves all rows, so their order matters: the first makes the array, the second
    // needs a larger one, and the third fits into what is there.
    DiagHeader h{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiagRec* before = h.further;
        h.count = c.count;
        h.allFetched = 0;
        const DiagReply reply{c.replyCount, c.flags, bytes, c.blockLen};
        // Asking for a record beyond the new count gives kNoMoreRec although the reply itself was
        // taken.
        EXPECT_EQ(takeFurtherDiag(heap, &mem, &h, reply, c.recNo), c.want);
        EXPECT_EQ(h.count, c.countAfter);
        EXPECT_EQ(h.allFetched, c.fetched);
        // Rows without the diagnostics flag bring no records to compare, and refused ones must not
        // be read from.
        if (c.want != kNetInvRb && c.flags != 0) {
            ASSERT_NE(h.further, nullptr);
            ASSERT_GE(h.capacity, static_cast<i32>(c.replyCount));
            for (u32 i = 0; i < c.replyCount; i++)
                EXPECT_EQ(h.further[i].code, static_cast<int>(100 + i));
        }
        if (std::string(c.what) == "one: the array is reused") {
            EXPECT_EQ(h.further, before);
        }
    }
    // The capacity is that of the three-record reply; the huge counts were refused before the
    // array was enlarged for them.
    EXPECT_EQ(h.capacity, 3);
    u32 len = 0;
    // 144631 records make 16777196 bytes, still allowed, and one more makes 16777312, which is
    // not. The largest count shows that the check does not wrap around.
    EXPECT_TRUE(errqBlockLen(144631, &len));
    EXPECT_EQ(len, 144631u * 116);
    EXPECT_FALSE(errqBlockLen(144632, &len));
    EXPECT_FALSE(errqBlockLen(0xFFFFFFFF, &len));
    EXPECT_EQ(utDropMem(heap), 0);
}

}  // namespace
