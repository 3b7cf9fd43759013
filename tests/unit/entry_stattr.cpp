// Statement attributes through the exported entry points of the built
// library: the ODBC 2 option forms (option 1113 for 15, the ODBC 3
// attributes they refuse, the extension name as a terminated text), attribute
// ids passed as 16-bit numbers, the return codes with what the frame records,
// and an explicit descriptor taken, used and released around a statement.
// The statement's server side is a socketpair whose replies are queued before
// each call.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apihandle.h"
#include "netrec.h"
#include "odbcapi.h"
#include "support/entry.h"

using namespace qv;

namespace {

// Attribute 15 itself is among the refused options below, so this id is the only way the option
// calls here reach autoIpd.
constexpr u16 kAutoIpdOption = 1113;

// Opening the fixture may leave requests on the peer socket; SetUp drains them so that a later
// drain() reports just what the test itself sent.
struct EntryStmt : qvtest::EntryPeer {
    void SetUp() override {
        open(0);
        drain();
    }
    Cmd* cmd() const { return static_cast<Cmd*>(stmt); }

    // Reads every request waiting; returns their request codes.
    std::string drain() {
        // Each request is a 4-byte length followed by that many bytes, which begin with an RSQL
        // header. The length does not count itself, hence the step of 4 + len. One request with
        // code 19 gives "19;", and an idle socket gives "". MSG_DONTWAIT makes recv fail instead
        // of blocking once the socket is empty, which ends the read loop.
        std::string codes;
        char buf[4096];
        ssize_t n;
        std::string all;
        while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0) all.append(buf, n);
        for (size_t at = 0; at + 4 + sizeof(RSQL) <= all.size();) {
            u32 len;
            std::memcpy(&len, all.data() + at, sizeof len);
            RSQL h;
            std::memcpy(&h, all.data() + at + 4, sizeof h);
            codes += std::to_string(h.code) + ";";
            at += 4 + len;
        }
        return codes;
    }
    // The diagnostics the frame left on the statement.
    void expectRecorded(u16 code, i32 count) {
        // Each call on the statement replaces these diagnostics, so check them before making the
        // next one. A success must leave code 0, no records and the cursor at 0.
        EXPECT_EQ(cmd()->err.code, code);
        EXPECT_EQ(cmd()->diag->count, count);
        EXPECT_EQ(cmd()->diag->cursor, code != 0 ? 1 : 0);
    }
};

TEST_F(EntryStmt, Odbc2OptionsMapAndRefuse) {
    EXPECT_EQ(SQLSetStmtOption(stmt, kAutoIpdOption, 0), SQL_SUCCESS);
    EXPECT_EQ(cmd()->autoIpd, 0u);
    expectRecorded(0, 0);
    // Starts at 7 so that a get which writes nothing is noticed. The variable has 32 bits, unlike
    // the SQLULEN values further down.
    SQLUINTEGER autoIpd = 7;
    EXPECT_EQ(SQLGetStmtOption(stmt, kAutoIpdOption, &autoIpd), SQL_SUCCESS);
    EXPECT_EQ(autoIpd, 0u);

    // The last two are -2 and -1 as unsigned 16-bit numbers, the form in which negative ODBC 3
    // attribute ids arrive here.
    const SQLUSMALLINT refused[] = {SQL_ATTR_ENABLE_AUTO_IPD,
                                    SQL_ATTR_FETCH_BOOKMARK_PTR,
                                    SQL_ATTR_PARAM_BIND_OFFSET_PTR,
                                    SQL_ATTR_PARAM_STATUS_PTR,
                                    SQL_ATTR_ROW_ARRAY_SIZE,
                                    SQL_ATTR_APP_ROW_DESC,
                                    SQL_ATTR_METADATA_ID,
                                    65534,
                                    65535};
    for (SQLUSMALLINT option : refused) {
        SCOPED_TRACE(option);
        EXPECT_EQ(SQLSetStmtOption(stmt, option, 1), SQL_ERROR);
        expectRecorded(5312, 1);
        EXPECT_EQ(cmd()->err.rec.a, option);
        SQLULEN v = 99;
        EXPECT_EQ(SQLGetStmtOption(stmt, option, &v), SQL_ERROR);
        expectRecorded(5312, 1);
        // A refused get must leave the caller's variable alone.
        EXPECT_EQ(v, 99u);
    }
    // The refused set of attribute 15 carried the value 1, so a 0 here shows that it changed
    // nothing.
    EXPECT_EQ(cmd()->autoIpd, 0u);

    // The others go through, in their SQLULEN width.
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 7), SQL_SUCCESS);
    expectRecorded(0, 0);
    // All bits are set first: a get that wrote only four bytes would leave 0xFFFFFFFF00000007 on a
    // 64-bit little-endian machine, not 7.
    SQLULEN rowset = ~SQLULEN{0};
    EXPECT_EQ(SQLGetStmtOption(stmt, SQL_ROWSET_SIZE, &rowset), SQL_SUCCESS);
    EXPECT_EQ(rowset, 7u);
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ATTR_PARAM_BIND_TYPE, 16), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_ROWVER), SQL_SUCCESS_WITH_INFO);
    expectRecorded(96, 1);
    // None of these options caused a request to the server.
    EXPECT_EQ(drain(), "");
}

TEST_F(EntryStmt, ExtensionNameThroughTheOptionForms) {
    // SQLGetStmtOption takes no buffer length, so the caller must provide the maximum option size.
    char name[SQL_MAX_OPTION_STRING_LENGTH];
    EXPECT_EQ(SQLGetStmtOption(stmt, 2001, name), SQL_SUCCESS);
    EXPECT_STREQ(name, "SOURCE");
    // The reply has to be queued first, because the set sends a request and reads its answer
    // within the same call.
    reply(0);
    EXPECT_EQ(SQLSetStmtOption(stmt, 2001, reinterpret_cast<SQLULEN>("auto")), SQL_SUCCESS);
    EXPECT_EQ(drain(), "19;");
    EXPECT_EQ(SQLGetStmtOption(stmt, 2001, name), SQL_SUCCESS);
    // The name is kept in upper case.
    EXPECT_STREQ(name, "AUTO");
    EXPECT_EQ(SQLSetStmtOption(stmt, 2001, reinterpret_cast<SQLULEN>("too long")), SQL_ERROR);
    expectRecorded(5355, 1);
}

TEST_F(EntryStmt, AttributeIdsAreSixteenBits) {
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE,
                             reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
              SQL_SUCCESS);
    SQLULEN v = 0;
    // 65535 is the low 16 bits of SQL_ATTR_CURSOR_SCROLLABLE (-1), so it reads the value just set.
    EXPECT_EQ(SQLGetStmtAttr(stmt, 65535, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 1u);
    // The bits above the sixteenth are dropped: 0x10006 becomes 6, the cursor type.
    EXPECT_EQ(SQLGetStmtAttr(stmt, 0x10000 + SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
    EXPECT_EQ(SQLSetStmtAttr(stmt, 4711, nullptr, 0), SQL_ERROR);
    expectRecorded(5312, 1);
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_SUCCESS);
    expectRecorded(0, 0);

    int foreign[32] = {};
    EXPECT_EQ(SQLSetStmtAttr(nullptr, SQL_ATTR_CURSOR_TYPE, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetStmtAttr(foreign, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_INVALID_HANDLE);
    // The handle is checked before the option: on a valid statement this id would give SQL_ERROR.
    EXPECT_EQ(SQLSetStmtOption(foreign, SQL_ATTR_ENABLE_AUTO_IPD, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetStmtOption(nullptr, SQL_ROWSET_SIZE, &v), SQL_INVALID_HANDLE);
}

TEST_F(EntryStmt, ExplicitDescriptorAroundAStatement) {
    SQLHDESC desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    SQLHDESC got = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, desc);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0),
              SQL_SUCCESS);
    // The array size set on the statement lands in the explicit descriptor, since that is now its
    // ARD.
    EXPECT_EQ(static_cast<Desc*>(desc)->arraySize, 4u);
    // A descriptor already taken as an ARD cannot also serve as an APD, and the implementation row
    // descriptor cannot be replaced at all.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, desc, 0), SQL_ERROR);
    expectRecorded(5308, 1);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, desc, 0), SQL_ERROR);
    expectRecorded(5365, 1);
    reply(0);  // the free-statement request
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(drain(), "9;");
    // Freeing the statement takes it off the descriptor's user list; the descriptor itself
    // survives and is released separately.
    EXPECT_EQ(static_cast<Desc*>(desc)->users->cmds[0], nullptr);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
}

}  // namespace
