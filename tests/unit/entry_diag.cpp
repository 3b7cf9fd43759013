// Diagnostics through the exported entry points of the built library: the
// application handle's last code read back, record order and SQLError's
// cursor, the fields of SQLGetDiagField, small buffers, invalid handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apihandle.h"
#include "odbcapi.h"
#include "support/entry.h"

using namespace qv;

namespace {

// An environment handle and a connection handle without a session; the
// connection's last call failed with 5305 (connection not open).
struct EntryDiag : qvtest::EntryConn {
    // The handles and their records under the names these tests use.
    SQLHENV henv = nullptr;
    SQLHDBC hdbc = nullptr;
    AppEnv* ae = nullptr;
    AppConn* ac = nullptr;

    void SetUp() override {
        EntryConn::SetUp();
        if (HasFatalFailure()) return;
        henv = env;
        hdbc = dbc;
        ae = appEnv();
        ac = appConn();
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocStmt(hdbc, &stmt), SQL_ERROR);
        ASSERT_EQ(ac->lastCode, 5305);
    }
    void TearDown() override {
        if (ac != nullptr) {
            ac->dcb->diag->further = nullptr;
            ac->dcb->diag->capacity = 0;
        }
        EntryConn::TearDown();
    }

    struct Rec {
        SQLRETURN rc;
        std::string state;
        SQLINTEGER native;
        std::string msg;
        SQLSMALLINT len;
    };
    static Rec diagRec(SQLSMALLINT kind, SQLHANDLE h, SQLSMALLINT recNo, SQLSMALLINT bufLen = 512) {
        SQLCHAR st[6] = "?????";
        SQLCHAR msg[512] = "#";
        Rec r{};
        r.rc = SQLGetDiagRec(kind, h, recNo, st, &r.native, msg, bufLen, &r.len);
        r.state = reinterpret_cast<char*>(st);
        r.msg = reinterpret_cast<char*>(msg);
        return r;
    }
    static Rec error(SQLHENV e, SQLHDBC d, SQLHSTMT s) {
        SQLCHAR st[6] = "?????";
        SQLCHAR msg[512] = "#";
        Rec r{};
        r.rc = SQLError(e, d, s, st, &r.native, msg, sizeof msg, &r.len);
        r.state = reinterpret_cast<char*>(st);
        r.msg = reinterpret_cast<char*>(msg);
        return r;
    }
};

TEST_F(EntryDiag, ConnectionRecordThroughTheEntryPoints) {
    // The DCB's error area may carry another handle's code: the last code of
    // the application handle is what is read.
    ac->dcb->err.code = 0;
    Rec r = diagRec(SQL_HANDLE_DBC, hdbc, 1);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, "08003");
    EXPECT_EQ(r.native, 5305);
    // Not connected: the origin, line and details follow the text.
    EXPECT_EQ(r.msg.rfind("[Tavrune] connection not open [", 0), 0u) << r.msg;
    EXPECT_EQ(r.len, static_cast<SQLSMALLINT>(r.msg.size()));

    Rec cut = diagRec(SQL_HANDLE_DBC, hdbc, 1, 10);
    EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cut.msg, "[Tavrune]");
    EXPECT_EQ(cut.len, r.len);
    EXPECT_EQ(diagRec(SQL_HANDLE_DBC, hdbc, 2).rc, SQL_NO_DATA);

    SQLCHAR st[6] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 1, SQL_DIAG_SQLSTATE, st, 6, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(st), "08003");  // ODBC 2 has the same
    SQLINTEGER n = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 0, SQL_DIAG_NUMBER, &n, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    SQLRETURN cls = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 1, SQL_DIAG_RETURNCODE, &cls, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(cls, SQL_ERROR);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr),
              SQL_INVALID_HANDLE);  // 5116: not a statement
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, 1, SQL_DIAG_DYNAMIC_FUNCTION, st, 6, &len),
              SQL_ERROR);  // 5330
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, hdbc, -1, SQL_DIAG_NATIVE, &n, 0, nullptr),
              SQL_ERROR);
}

TEST_F(EntryDiag, SqlErrorWalksTheRecordsInOrder) {
    // Records 2 and 3 made by hand, as a fetch of further records would.
    DiagRec recs[2] = {};
    recs[0].code = 5312;
    recs[1].code = 5370;
    DiagHeader* h = ac->dcb->diag;
    h->further = recs;
    h->capacity = 2;
    h->count = 3;
    h->allFetched = 1;
    for (SQLINTEGER want : {5305, 5312, 5370}) {
        Rec r = error(henv, hdbc, nullptr);
        EXPECT_EQ(r.rc, SQL_SUCCESS);
        EXPECT_EQ(r.native, want);
    }
    Rec end = error(henv, hdbc, nullptr);
    EXPECT_EQ(end.rc, SQL_NO_DATA);
    EXPECT_EQ(end.state, "00000");
    EXPECT_EQ(end.native, 0);
    EXPECT_EQ(end.msg, "");
    EXPECT_EQ(diagRec(SQL_HANDLE_DBC, hdbc, 3).state, "S1002");  // 07009 for ODBC 2
    EXPECT_EQ(diagRec(SQL_HANDLE_DBC, hdbc, 4).rc, SQL_NO_DATA);

    // The environment's last call succeeded: nothing to walk there.
    EXPECT_EQ(error(henv, nullptr, nullptr).rc, SQL_NO_DATA);
    EXPECT_EQ(diagRec(SQL_HANDLE_ENV, henv, 1).rc, SQL_NO_DATA);
}

TEST_F(EntryDiag, EnvironmentRecord) {
    ASSERT_EQ(SQLFreeEnv(henv), SQL_ERROR);  // a connection handle remains: 5332
    ae->env->err.code = 0;
    Rec r = error(henv, nullptr, nullptr);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, "S1010");  // an ODBC 2 environment
    EXPECT_EQ(r.native, 5332);
    EXPECT_EQ(r.msg,
              "[Tavrune] function sequence error (environment handle should not be freed before "
              "freeing connection handle)");
    EXPECT_EQ(error(henv, nullptr, nullptr).rc, SQL_NO_DATA);
    ae->env->odbcVersion = 3;
    EXPECT_EQ(diagRec(SQL_HANDLE_ENV, henv, 1).state, "HY010");
    SQLCHAR name[8] = "#";
    SQLSMALLINT len = -1;
    EXPECT_EQ(
        SQLGetDiagField(SQL_HANDLE_ENV, henv, 1, SQL_DIAG_SERVER_NAME, name, sizeof name, &len),
        SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "");
    EXPECT_EQ(len, 0);
}

TEST_F(EntryDiag, InvalidHandlesAndKinds) {
    int foreign[16] = {};
    EXPECT_EQ(diagRec(SQL_HANDLE_ENV, nullptr, 1).rc, SQL_INVALID_HANDLE);
    EXPECT_EQ(diagRec(SQL_HANDLE_ENV, hdbc, 1).rc, SQL_INVALID_HANDLE);
    EXPECT_EQ(diagRec(SQL_HANDLE_DBC, foreign, 1).rc, SQL_INVALID_HANDLE);
    EXPECT_EQ(diagRec(SQL_HANDLE_STMT, foreign, 1).rc, SQL_INVALID_HANDLE);
    EXPECT_EQ(diagRec(SQL_HANDLE_DESC, foreign, 1).rc, SQL_INVALID_HANDLE);
    EXPECT_EQ(diagRec(7, henv, 1).rc, SQL_INVALID_HANDLE);
    SQLINTEGER n = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, nullptr, 0, SQL_DIAG_NUMBER, &n, 0, nullptr),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(error(nullptr, nullptr, nullptr).rc, SQL_NO_DATA);
    EXPECT_EQ(error(nullptr, nullptr, foreign).rc, SQL_INVALID_HANDLE);
    EXPECT_EQ(error(foreign, foreign, nullptr).rc, SQL_NO_DATA);  // neither handle is valid
}

}  // namespace
