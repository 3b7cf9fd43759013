// The cost of the call trace on a local entry point: SQLGetStmtAttr of the
// row array size (answered from the statement block, no request) with the
// trace off, and with it on into a file, in the same run; beside them the
// same frame around the same operation without any trace record, which is
// what the trace that is off is measured against.
//
// The entry points are built into this program rather than loaded from
// libqvodbc.so, so that one run can switch the trace between the cases.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apialloc.h"
#include "apistattr.h"
#include "odbcframe.h"
#include "odbctrace.h"

using namespace qv;

namespace {

// An environment, a connection counted as connected and one statement on
// it, made without a server.
struct LocalStatement {
    AppEnv* ae = nullptr;
    AppConn* ac = nullptr;
    Cmd* cmd = nullptr;

    LocalStatement() {
        if (allocEnvHandle(&ae) != kOk || allocConnHandle(ae, &ac) != kOk) std::abort();
        ac->dcb->sessionId = 1;
        if (initCmd(ac->dcb, 5, &cmd) != kOk) std::abort();
    }
    ~LocalStatement() {
        ac->dcb->sessionId = kNotConnected;
        freeConnHandle(ac);
        freeEnvHandle(ae);
    }
};

void getRowArraySize(benchmark::State& state) {
    LocalStatement s;
    SQLULEN size = 0;
    for (auto _ : state) {
        const SQLRETURN rc = SQLGetStmtAttr(s.cmd, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(state.iterations());
}

// A trace record that writes nothing and tests nothing.
struct NoTrace {
    void enter() const noexcept {}
    void exit(i32) const noexcept {}
};

void BM_GetStmtAttr_FrameWithoutTrace(benchmark::State& state) {
    LocalStatement s;
    SQLULEN size = 0;
    for (auto _ : state) {
        const SQLRETURN rc = stmtFrame(NoTrace{}, s.cmd, [&](Cmd* cmd) {
            return apiGetStmtAttr(cmd, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr);
        });
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetStmtAttr_FrameWithoutTrace);

void BM_GetStmtAttr_TraceOff(benchmark::State& state) {
    gbODBCLog.store(0);
    getRowArraySize(state);
}
BENCHMARK(BM_GetStmtAttr_TraceOff);

// Each call appends its ENTER and EXIT records to a file of its own, which
// goes again afterwards.
void BM_GetStmtAttr_TraceOnIntoFile(benchmark::State& state) {
    char path[] = "/tmp/qvbench-trace-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::snprintf(gbODBCLogPath, sizeof gbODBCLogPath, "%s", path);
    gbODBCLog.store(1);
    getRowArraySize(state);
    gbODBCLog.store(0);
    unlink(path);
}
BENCHMARK(BM_GetStmtAttr_TraceOnIntoFile);

}  // namespace

BENCHMARK_MAIN();
