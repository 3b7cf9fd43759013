// The entry-point frames over the static libraries: the frame of each
// handle kind, and guardFrame, turn an exception that leaves the operation
// into the internal error recorded on the handle; an invalid handle never
// reaches the operation, and the operation's own invalid-handle code is
// answered with nothing recorded.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apidiag.h"
#include "apierr.h"
#include "odbcframe.h"

using namespace qv;

namespace {

using Op = std::function<DrvCode()>;

// The trace record of the calls below (the trace is off).
const auto kTrace = traced(SQL_API_SQLCANCEL);

// op in the frame of the handle kind, on h.
SQLRETURN inFrame(int kind, void* h, const Op& op) {
    switch (kind) {
        case SQL_HANDLE_ENV:
            return envFrame(kTrace, h, [&](AppEnv*) { return op(); });
        case SQL_HANDLE_DBC:
            return connFrame(kTrace, h, [&](AppConn*) { return op(); });
        case SQL_HANDLE_STMT:
            return stmtFrame(kTrace, h, [&](Cmd*) { return op(); });
        default:
            return descFrame(kTrace, h, [&](Desc*) { return op(); });
    }
}

// An ODBC 3 environment, a connection that counts as connected, a statement and an
// explicit descriptor on it, made without a server.
struct Frames : ::testing::Test {
    AppEnv* ae = nullptr;
    AppConn* ac = nullptr;
    Cmd* cmd = nullptr;
    Desc* desc = nullptr;

    void SetUp() override {
        ASSERT_EQ(allocEnvHandle(&ae), kOk);
        ae->env->odbcVersion = 3;  // ODBC 3 SQLSTATEs
        ASSERT_EQ(allocConnHandle(ae, &ac), kOk);
        ac->dcb->sessionId = 1;
        ASSERT_EQ(initCmd(ac->dcb, 5, &cmd), kOk);
        ASSERT_EQ(apiAllocDesc(ac->dcb, &desc), kOk);
    }
    void TearDown() override {
        ac->dcb->sessionId = kNotConnected;
        EXPECT_EQ(freeConnHandle(ac), kOk);
        EXPECT_EQ(freeEnvHandle(ae), kOk);
    }

    // One handle of each kind: the application's handle, the block that
    // carries its diagnostics, and the last code an application handle keeps.
    struct Handle {
        const char* what;
        int kind;
        void* handle;
        void* block;
        ErrArea* err;
        DiagHeader* diag;
        const u16* last;
        DrvCode invalid;  // the operations' invalid-handle code
    };
    std::vector<Handle> handles() const {
        Dcb* dcb = ac->dcb;
        return {
            {"environment", SQL_HANDLE_ENV, ae, ae->env, &ae->env->err, ae->env->diag,
             &ae->lastCode, kInvEnvHandle},
            {"connection", SQL_HANDLE_DBC, ac, dcb, &dcb->err, dcb->diag, &ac->lastCode,
             kInvDcbHandle},
            {"statement", SQL_HANDLE_STMT, cmd, cmd, &cmd->err, cmd->diag, nullptr, kInvCmdHandle},
            {"descriptor", SQL_HANDLE_DESC, desc, desc, &desc->err, desc->diag, nullptr,
             kInvDescHandle},
        };
    }
};

TEST_F(Frames, StrayExceptionIsTheInternalErrorOfTheHandle) {
    const Op throws = []() -> DrvCode { throw std::runtime_error("stray"); };
    const Op failsThenThrows = [this]() -> DrvCode {
        ClearErrInfo(cmd);
        constexpr const char* kOrigin = "tests/unit/test_frame";
        API_ERR(cmd, kInvBufferLen, 7);
        throw 42;
    };
    for (const Handle& h : handles()) {
        for (const bool guard : {false, true}) {
            SCOPED_TRACE(std::string(h.what) + (guard ? " in guardFrame" : " in its frame"));
            h.diag->count = 3;  // records of an earlier call
            h.err->code = kDataTruncated;
            const Op& op = h.kind == SQL_HANDLE_STMT ? failsThenThrows : throws;
            const SQLRETURN rc = guard ? guardFrame(kTrace, h.kind, h.handle,
                                                    [&] {
                                                        op();
                                                        return SQLRETURN{SQL_SUCCESS};
                                                    })
                                       : inFrame(h.kind, h.handle, op);
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(h.err->code, kApiInternal);
            EXPECT_EQ(h.diag->count, 1);
            EXPECT_EQ(h.diag->cursor, 1);
            if (h.last != nullptr) {
                EXPECT_EQ(*h.last, kApiInternal);
            }
            EXPECT_EQ(std::string(h.err->rec.origin).rfind("odbcframe", 0), 0u)
                << h.err->rec.origin;
            char state[6] = {};
            i32 native = 0;
            char msg[256] = {};
            i16 len = 0;
            EXPECT_EQ(apiGetDiagRec(h.kind, h.block, 1, state, &native, msg, sizeof msg, &len),
                      kOk);
            EXPECT_STREQ(state, "HY000");
            EXPECT_NE(std::string(msg).find("internal"), std::string::npos) << msg;
        }
    }

    // Without a live handle nothing is recorded anywhere.
    int foreign[16] = {};
    EXPECT_EQ(guardFrame(kTrace, kNoHandle, nullptr, []() -> SQLRETURN { throw 1; }), SQL_ERROR);
    EXPECT_EQ(guardFrame(kTrace, SQL_HANDLE_STMT, foreign, []() -> SQLRETURN { throw 1; }),
              SQL_ERROR);
    EXPECT_EQ(foreign[0], 0);
}

TEST_F(Frames, InvalidHandlesNeverReachTheOperation) {
    int foreign[64] = {};
    for (const Handle& h : handles()) {
        SCOPED_TRACE(h.what);
        int calls = 0;
        const Op counted = [&] {
            calls++;
            return kOk;
        };
        EXPECT_EQ(inFrame(h.kind, nullptr, counted), SQL_INVALID_HANDLE);
        EXPECT_EQ(inFrame(h.kind, foreign, counted), SQL_INVALID_HANDLE);
        EXPECT_EQ(calls, 0);

        // The operation's own invalid-handle code leaves the handle as it was.
        h.err->code = kDataTruncated;
        h.diag->count = 2;
        const u16 last = h.last != nullptr ? *h.last : 0;
        EXPECT_EQ(inFrame(h.kind, h.handle, [&] { return h.invalid; }), SQL_INVALID_HANDLE);
        EXPECT_EQ(h.err->code, kDataTruncated);
        EXPECT_EQ(h.diag->count, 2);
        if (h.last != nullptr) {
            EXPECT_EQ(*h.last, last);
        }
    }
    // A connection handle whose block is gone is an invalid handle.
    Dcb* dcb = ac->dcb;
    ac->dcb = reinterpret_cast<Dcb*>(foreign);
    EXPECT_EQ(inFrame(SQL_HANDLE_DBC, ac, [] { return kOk; }), SQL_INVALID_HANDLE);
    ac->dcb = dcb;
}

}  // namespace
