// odbc_long.cpp - long values through the exported entry points against a
// qvserver of the test's own: LONG VARCHAR and LONG VARBINARY values put at
// execution in pieces and read back with SQLGetData in pieces of several
// sizes; a client file uploaded through a TINYINT parameter and read back
// into a file; a value cancelled under way (SQLCancel); the server lost mid-upload.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apihandle.h"
#include "odbcapi.h"
#include "support/diag.h"
#include "support/qvserver.h"

namespace {

// The cast drops const because the ODBC prototypes take SQLCHAR* even for text that is input only.
SQLCHAR* sqlText(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

// Joins state, native code and message with spaces. Streamed after an assertion, it is evaluated
// only when that assertion fails, so the diagnostics are read right after the failing call.
std::string diagText(SQLHSTMT st) {
    const qvtest::Diag d = qvtest::diagOf(SQL_HANDLE_STMT, st);
    return d.state + " " + std::to_string(d.native) + " " + d.message;
}

// A value of n bytes that differs at every position: printable for text.
std::string valueOf(size_t n, bool text) {
    std::string s(n, '\0');
    // The start value is fixed, so the same arguments give the same value in each run and a
    // shorter value is a prefix of a longer one. It must not be zero: the shifts and xors below
    // would then yield zero forever.
    unsigned x = 2463534242u;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Text stays within 'a' to 'z', one byte a character. Binary takes the low byte, which may
        // be zero, so such values must be handled by size and not as C strings.
        s[i] = text ? static_cast<char>('a' + x % 26) : static_cast<char>(x);
    }
    return s;
}

// Fixture that gives each test one connection, one statement handle and an empty table t. The
// helpers share st_, so a cursor or binding left on it reaches the next call.
class LongValues : public qvtest::ServerTest {
  protected:
    void SetUp() override {
        serve("LONGS");
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // ODBC wants the version set before a connection handle is allocated from the environment.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc_, sqlText("LONGS"), SQL_NTS, sqlText("test"),
                                             SQL_NTS, sqlText("secret"), SQL_NTS)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
        ASSERT_TRUE(run("CREATE TABLE t (id INTEGER, c LONG VARCHAR, b LONG VARBINARY)"));
    }
    // Frees from the statement up to the environment, the reverse of SetUp. Results are ignored
    // because this also runs after a failed SetUp or a lost connection, when handles may be null
    // or calls may fail.
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, st_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        ServerTest::TearDown();
    }

    bool run(const char* text) {
        const SQLRETURN rc = SQLExecDirect(st_, sqlText(text), SQL_NTS);
        // Closes any cursor so that st_ can be used again; rc was taken before, so the close
        // cannot hide the outcome.
        SQLFreeStmt(st_, SQL_CLOSE);
        // ODBC 3 reports SQL_NO_DATA for an update or delete that touches no row, which counts as
        // success here.
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    }

    // Inserts (id, text, bytes) with both long values put at execution in
    // pieces of at most piece bytes.
    void insert(int id, const std::string& text, const std::string& bytes, size_t piece) {
        // The driver keeps the addresses of these locals from the bind on, so they must live until
        // the parameters are reset at the end.
        SQLINTEGER key = id;
        SQLLEN keyLen = 4, dae = SQL_LEN_DATA_AT_EXEC(0);
        SQLLEN dae2 = SQL_LEN_DATA_AT_EXEC(0);
        ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO t VALUES (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
        SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &key, 0, &keyLen);
        // The 2 is no address but a token: SQLParamData hands it back to tell which parameter
        // wants its data. The third parameter uses 3 likewise.
        SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                         reinterpret_cast<SQLPOINTER>(2), 0, &dae);
        SQLBindParameter(st_, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                         reinterpret_cast<SQLPOINTER>(3), 0, &dae2);
        ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << diagText(st_);
        SQLPOINTER which = nullptr;
        SQLRETURN rc = SQL_SUCCESS;
        // The first call asks for parameter 2, the next ends it and asks for 3, and the last ends
        // 3 and runs the insert. After the loop rc is therefore the result of the insert itself.
        while ((rc = SQLParamData(st_, &which)) == SQL_NEED_DATA) {
            const std::string& v = which == reinterpret_cast<SQLPOINTER>(2) ? text : bytes;
            size_t at = 0;
            // The body runs at least once, so an empty value still gets one put of length 0. With
            // 3951 bytes and a piece of 3000 the puts are 3000 and 951 bytes.
            do {
                const size_t n = std::min(piece, v.size() - at);
                ASSERT_TRUE(SQL_SUCCEEDED(
                    SQLPutData(st_, const_cast<char*>(v.data() + at), static_cast<SQLLEN>(n))))
                    << diagText(st_);
                at += n;
            } while (at < v.size());
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagText(st_);
        SQLFreeStmt(st_, SQL_CLOSE);
        SQLFreeStmt(st_, SQL_RESET_PARAMS);
    }

    // Column col of the row id, read with SQLGetData in pieces of piece bytes
    // as cType.
    std::string readBack(int id, SQLUSMALLINT col, SQLSMALLINT cType, size_t piece) {
        const std::string q = "SELECT id, c, b FROM t WHERE id = " + std::to_string(id);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st_, sqlText(q.c_str()), SQL_NTS)))
            << diagText(st_);
        EXPECT_EQ(SQLFetch(st_), SQL_SUCCESS) << diagText(st_);
        std::string out;
        std::vector<char> buf(piece + 1);
        // For character data SQLGetData counts the terminating zero in the buffer length, so one
        // byte more is offered to get piece characters per call. Binary data has no terminator.
        const SQLLEN bufLen = static_cast<SQLLEN>(cType == SQL_C_CHAR ? piece + 1 : piece);
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(st_, col, cType, buf.data(), bufLen, &ind);
            if (rc == SQL_NO_DATA) break;
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diagText(st_);
            if (!SQL_SUCCEEDED(rc)) break;
            // On a truncated read ind tells the length that was left before the call, or
            // SQL_NO_TOTAL, which turns huge as size_t; the minimum with piece covers both.
            const size_t got = std::min<size_t>(static_cast<size_t>(ind), piece);
            out.append(buf.data(), got);
            // SQL_SUCCESS marks the last piece, while a truncated one gives SQL_SUCCESS_WITH_INFO.
            // 3951 bytes in pieces of 100 take 39 truncated reads and a last one of 51 bytes.
            if (rc == SQL_SUCCESS) break;
        }
        SQLFreeStmt(st_, SQL_CLOSE);
        return out;
    }

    // Starts an insert of a LONG VARBINARY value at execution and puts v,
    // which goes to the server in pieces ahead of the execution.
    void startUpload(const std::string& v) {
        // Returns with the statement still waiting for data: no closing SQLParamData is called, so
        // the insert has not run. The assertions leave only this helper, hence the callers'
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO t (b) VALUES (?)"), SQL_NTS), SQL_SUCCESS);
        SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                         reinterpret_cast<SQLPOINTER>(1), 0, &dae_);
        ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA);
        SQLPOINTER which = nullptr;
        ASSERT_EQ(SQLParamData(st_, &which), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(st_, const_cast<char*>(v.data()), static_cast<SQLLEN>(v.size())),
                  SQL_SUCCESS);
    }

    // A member, not a local of startUpload, because the bound address must stay valid after that
    // helper returns.
    SQLLEN dae_ = SQL_DATA_AT_EXEC;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
};

TEST_F(LongValues, PutInPiecesAndReadBackInPieces) {
    const size_t sizes[] = {0, 1, 3950, 3951, 61440, 61441, 5u << 20};
    int id = 0;
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const std::string text = valueOf(n, true), bytes = valueOf(n, false);
        id++;
        // 61441 bytes go in 21 puts, the last of 1441; the 5 MB value goes in six, the last of
        // 242880.
        insert(id, text, bytes, n > 100000 ? 1000000 : 3000);
        for (size_t piece : {size_t{1}, size_t{100}, size_t{4096}, size_t{65536}}) {
            // A stored value costs a request per piece: the small pieces read
            // the shorter values only.
            if ((piece == 1 && n > 3951) || (piece == 100 && n > 61441)) continue;
            SCOPED_TRACE(piece);
            // Compared with == inside EXPECT_TRUE so that a mismatch does not print values of up
            // to 5 MB.
            EXPECT_TRUE(readBack(id, 2, SQL_C_CHAR, piece) == text);
            EXPECT_TRUE(readBack(id, 3, SQL_C_BINARY, piece) == bytes);
        }
    }
}

TEST_F(LongValues, SecondPutsAndNull) {
    SQLINTEGER key = 1;
    SQLLEN dae = SQL_DATA_AT_EXEC, dae2 = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO t (id, c) VALUES (?, ?)"), SQL_NTS),
              SQL_SUCCESS);
    // The integer is put at execution too, so &key serves here as the token; its value arrives
    // through SQLPutData.
    SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &key, 0, &dae);
    SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                     reinterpret_cast<SQLPOINTER>(2), 0, &dae2);
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(st_, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, &key);  // the first parameter's value pointer
    EXPECT_TRUE(SQL_SUCCEEDED(SQLPutData(st_, &key, 4)));
    EXPECT_EQ(SQLPutData(st_, &key, 4), SQL_ERROR);  // a second put of an integer
    // The statement handle points to the driver's own qv::Cmd, whose error code is read directly.
    EXPECT_EQ(static_cast<qv::Cmd*>(st_)->err.code, 5343);
    ASSERT_EQ(SQLParamData(st_, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, reinterpret_cast<SQLPOINTER>(2));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLPutData(st_, const_cast<char*>("x"), 1)));
    EXPECT_EQ(SQLPutData(st_, nullptr, SQL_NULL_DATA), SQL_ERROR);  // NULL after data
    EXPECT_EQ(static_cast<qv::Cmd*>(st_)->err.code, 5362);
    // The two refused puts did not abandon the insert: it completes with the data accepted before
    // them.
    EXPECT_EQ(SQLParamData(st_, &which), SQL_SUCCESS) << diagText(st_);
    SQLFreeStmt(st_, SQL_CLOSE);
    EXPECT_EQ(readBack(1, 2, SQL_C_CHAR, 100), "x");
}

TEST_F(LongValues, ClientFileUpAndDown) {
    const std::string dir = srv_->dir();
    const std::string src = dir + "/in.bin", dst = dir + "/out.bin";
    const std::string bytes = valueOf(3 * 4096 + 17, false);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the driver reads it.
    std::ofstream(src, std::ios::binary) << bytes;
    SQLINTEGER key = 9;
    SQLLEN keyLen = 4, nameLen = static_cast<SQLLEN>(src.size());
    ASSERT_EQ(SQLPrepare(st_, sqlText("INSERT INTO t (id, b) VALUES (?, ?)"), SQL_NTS),
              SQL_SUCCESS);
    SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &key, 0, &keyLen);
    SQLLEN dae = SQL_DATA_AT_EXEC;
    // With SQL_C_TINYINT bound to a long binary column, the data put is the name of a client file,
    // and the file's content becomes the value.
    SQLBindParameter(st_, 2, SQL_PARAM_INPUT, SQL_C_TINYINT, SQL_LONGVARBINARY, 0, 0,
                     reinterpret_cast<SQLPOINTER>(2), 0, &dae);
    ASSERT_EQ(SQLExecute(st_), SQL_NEED_DATA) << diagText(st_);
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(st_, &which), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(st_, const_cast<char*>(src.c_str()), nameLen), SQL_SUCCESS)
        << diagText(st_);
    ASSERT_EQ(SQLParamData(st_, &which), SQL_SUCCESS) << diagText(st_);
    SQLFreeStmt(st_, SQL_CLOSE);

    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(st_, sqlText("SELECT b FROM t WHERE id = 9"), SQL_NTS)));
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    SQLLEN avail = 0;
    // The buffer is input here: it names the file to write, with the name's length as buffer
    // length, and avail receives the size of the value.
    ASSERT_EQ(SQLGetData(st_, 1, SQL_C_TINYINT, const_cast<char*>(dst.c_str()),
                         static_cast<SQLLEN>(dst.size()), &avail),
              SQL_SUCCESS)
        << diagText(st_);
    EXPECT_EQ(avail, static_cast<SQLLEN>(bytes.size()));
    SQLFreeStmt(st_, SQL_CLOSE);
    std::ifstream in(dst, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(back == bytes);
}

TEST_F(LongValues, CancelledValueLeavesNothing) {
    const std::string v = valueOf(100000, false);
    ASSERT_NO_FATAL_FAILURE(startUpload(v));
    // The cancel of a statement that waits for data abandons the value.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(st_))) << diagText(st_);
    EXPECT_NE(srv_->log().find("request 9 h38 4"), std::string::npos);
    EXPECT_NE(srv_->log().find("long values held: 0"), std::string::npos);
    SQLFreeStmt(st_, SQL_RESET_PARAMS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st_, sqlText("SELECT COUNT(*) FROM t"), SQL_NTS)));
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    // Starts at -1 so that a failed SQLGetData cannot pass for the expected 0.
    SQLINTEGER count = -1;
    SQLGetData(st_, 1, SQL_C_LONG, &count, 0, nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(LongValues, ServerLostMidUpload) {
    const std::string v = valueOf(100000, false);
    ASSERT_NO_FATAL_FAILURE(startUpload(v));
    srv_->kill();
    EXPECT_EQ(SQLPutData(st_, const_cast<char*>(v.data()), static_cast<SQLLEN>(v.size())),
              SQL_ERROR);
    EXPECT_EQ(qvtest::diagOf(SQL_HANDLE_STMT, st_).state, "08S01");
    // Freeing the statement must succeed even with the connection gone and a value half sent.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st_), SQL_SUCCESS);
    // Keeps TearDown from freeing the same handle twice.
    st_ = SQL_NULL_HSTMT;
}

}  // namespace
