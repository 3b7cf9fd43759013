// odbc_connect.cpp - SQLConnect and SQLDisconnect through the exported entry
// points against a qvserver of the test's own: the data source's section,
// shared sessions and their refusals, the options set after login, connection
// loss, and the statements a connection owns.
//
// The handle records are read through their headers to check what the
// entry points leave behind (states, counts, the spare list).
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiconn.h"
#include "apihandle.h"
#include "odbcapi.h"
#include "support/diag.h"
#include "support/files.h"
#include "support/qvserver.h"

namespace {

using qv::AppConn;
using qv::Cmd;
using qv::Dcb;
using qvtest::Diag;
using qvtest::diagOf;
using qvtest::openFds;
using qvtest::QvServer;

// Skip reason shared by CONNECT_OR_SKIP and by the tests that call connect() themselves because
// they expect it to fail.
constexpr const char* kNoOptions =
    "qvserver does not answer the connection options (requests 14 and 15) yet";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The callers end a request number with a blank, since without it "request 1"
// would also match "request 10" and "request 11".
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// The "request 14" lines of a server log, as "ID=VALUE" in their order.
std::vector<std::string> optionsSet(const std::string& log) {
    // The prefix searched for is 15 characters long, so the id starts at at + 15 and runs to the
    // next blank. The value is the word after the next "h48 ", a field that has to be present on
    // every such line. A line holding "h38 1421" and later "h48 2" gives "1421=2".
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = log.find("request 14 h38 ", at)) != std::string::npos) {
        at += 15;
        const std::size_t sp = log.find(' ', at);
        const std::string id = log.substr(at, sp - at);
        const std::size_t v = log.find("h48 ", sp) + 4;
        out.push_back(id + "=" + log.substr(v, log.find(' ', v) - v));
    }
    return out;
}

// The ODBC handle is the address of the record itself, so the cast holds only until the handle is
// freed. Disconnecting keeps the record, which lets the tests read its state afterwards.
AppConn* appConn(SQLHDBC h) {
    return static_cast<AppConn*>(h);
}

// Fixture for one environment and one server per test. A test takes its handles from newConn() and
// whatever is still in conns_ at the end is freed by TearDown, so a test that frees a handle
// itself also has to take it out of the list.
class Connect : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(srv_.ok());
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // ODBC wants the version declared before a connection is allocated from the environment.
        // The number travels in the pointer argument itself and is not an address.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        // The section carries the account as well, so a test can pass null names and still log in.
        writeIni({section("DB1", srv_, "DB_USRID=test\nDB_PASWD=secret\n")});
    }
    void TearDown() override {
        // The result of the disconnect is ignored because many tests leave a handle unconnected or
        // lost, where an error or a warning is the right answer. The free must succeed in each of
        // these states, and the environment can go only after its connections.
        for (SQLHDBC h : conns_) {
            SQLDisconnect(h);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_SUCCESS);
    }

    // A section of qvconfig.ini for data source dsn served by server s.
    static std::string section(const std::string& dsn, const QvServer& s,
                               const std::string& more = "") {
        return qvtest::dsnSection(dsn, s.host(), s.port(), more);
    }
    // Writes qvconfig.ini with the sections into the server's folder and
    // points TAVRUNE there.
    void writeIni(const std::vector<std::string>& sections) {
        // Opening the stream truncates the file, so each call replaces all earlier sections. The
        // text is on disk when f goes out of scope, before the caller connects.
        std::ofstream f(srv_.dir() + "/qvconfig.ini");
        for (const std::string& s : sections) f << s;
        // The folder is srv_'s even when a section names another server, so a test with a second
        // server only has to rewrite this file.
        setenv("TAVRUNE", srv_.dir().c_str(), 1);
    }

    // Uses EXPECT rather than ASSERT because the fatal form can't be used in a function that
    // returns a value. After a failed allocation the null handle is still listed and returned.
    SQLHDBC newConn() {
        SQLHDBC h = SQL_NULL_HDBC;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &h), SQL_SUCCESS);
        conns_.push_back(h);
        return h;
    }
    static SQLRETURN connect(SQLHDBC h, const char* dsn, const char* user, const char* pw) {
        // SQLConnect takes non-const text, hence the const_cast. A null pointer passes through
        // unchanged, which the tests use to leave a name out.
        auto text = [](const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); };
        return SQLConnect(h, text(dsn), SQL_NTS, text(user), SQL_NTS, text(pw), SQL_NTS);
    }
    // Whether a connect failed only because the server lacks the options.
    static bool lacksOptions(SQLRETURN rc, SQLHDBC h) {
        // The diagnostic is read only after an error, and only native code 5379 counts. Any other
        // failure falls through to the caller's assertions instead of being skipped.
        return rc == SQL_ERROR && diagOf(SQL_HANDLE_DBC, h).native == 5379;
    }
    static SQLRETURN setAttr(SQLHDBC h, SQLINTEGER attr, SQLULEN v) {
        // Integer attributes are passed by value in the pointer argument, so no variable has to
        // outlive the call, and the length is 0.
        return SQLSetConnectAttr(h, attr, reinterpret_cast<SQLPOINTER>(v), 0);
    }

    // The accounts: test/secret and the internal user's.
    QvServer srv_{{"--user", "\\x01\\x02QVSYS:internal"}};
    SQLHENV env_ = SQL_NULL_HENV;
    // Handles that TearDown still has to free, in order of allocation, so pop_back() removes the
    // newest one. A handle freed by a test and left in here would be freed a second time.
    std::vector<SQLHDBC> conns_;
};

// Connects h to DB1 as test/secret, or skips the test when the server cannot
// complete a connect yet.
#define CONNECT_OR_SKIP(h, dsn, user, pw)                                       \
    do {                                                                        \
        const SQLRETURN rc_ = connect((h), (dsn), (user), (pw));                \
        if (lacksOptions(rc_, (h))) GTEST_SKIP() << kNoOptions;                 \
        ASSERT_TRUE(SQL_SUCCEEDED(rc_)) << diagOf(SQL_HANDLE_DBC, (h)).message; \
    } while (0)

// Disconnects the lost handle h, which must succeed with warning 43 (its
// transaction was aborted, 01000).
#define DISCONNECT_LOST(h)                                 \
    do {                                                   \
        const SQLRETURN rc_ = SQLDisconnect(h);            \
        EXPECT_EQ(rc_, SQL_SUCCESS_WITH_INFO);             \
        EXPECT_EQ(diagOf(SQL_HANDLE_DBC, (h)).native, 43); \
        EXPECT_EQ(appConn(h)->state, qv::kNotConnected);   \
    } while (0)

// Calls SQLConnect directly instead of connect() because the length arguments are themselves under
// test.
TEST_F(Connect, NamesAreCheckedBeforeAnythingIsRead) {
    SQLHDBC h = newConn();
    auto text = [](const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); };
    // "DATABASE@" has 9 characters, so 42 more give 51, the longest name with an at sign that is
    // accepted. One more makes 52 and is refused with 5334. A plain name is already refused at the
    // 19 characters of NINETEENCHARACTERSX.
    const std::string at51 = "DATABASE@" + std::string(42, 'h');
    const std::string at52 = at51 + "h";
    // The codes tell the checks apart: 5327 for a bad length or a null name, 5337 for an empty
    // name, 5334, 5335 and 5336 for a data source, user or password that is too long, and 8007 for
    // a valid name that has no section.
    struct Case {
        const char* name;
        SQLSMALLINT nameLen, userLen, pwLen;
        const char* user;
        const char* pw;
        SQLINTEGER native;
    } cases[] = {
        {"DB1", -5, SQL_NTS, SQL_NTS, "test", "secret", 5327},
        {"DB1", SQL_NTS, -1, SQL_NTS, "test", "secret", 5327},
        {nullptr, SQL_NTS, SQL_NTS, SQL_NTS, "test", "secret", 5327},
        {"", SQL_NTS, SQL_NTS, SQL_NTS, "test", "secret", 5337},
        {"DB1", 0, SQL_NTS, SQL_NTS, "test", "secret", 5337},
        {"NINETEENCHARACTERSX", SQL_NTS, SQL_NTS, SQL_NTS, "test", "secret", 5334},
        {at52.c_str(), SQL_NTS, SQL_NTS, SQL_NTS, "test", "secret", 5334},
        {"DB1", SQL_NTS, SQL_NTS, SQL_NTS, "ninechars", "secret", 5335},
        {"DB1", SQL_NTS, SQL_NTS, SQL_NTS, "test", "ninechars", 5336},
        {"NOSUCHDB", SQL_NTS, SQL_NTS, SQL_NTS, "test", "secret", 8007},
        {at51.c_str(), SQL_NTS, SQL_NTS, SQL_NTS, "test", "secret", 8007},  // accepted, no section
    };
    // All cases run on one handle, so each refusal must leave it as it was for the next one, and
    // the diagnostic must be the new one and not a leftover.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(
            SQLConnect(h, text(c.name), c.nameLen, text(c.user), c.userLen, text(c.pw), c.pwLen),
            SQL_ERROR);
        EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).native, c.native);
        EXPECT_EQ(appConn(h)->state, qv::kNotConnected);
    }
    EXPECT_EQ(countOf(srv_.log(), "request 10 "), 0);  // no login was tried
    EXPECT_EQ(SQLConnect(SQL_NULL_HDBC, text("DB1"), SQL_NTS, nullptr, 0, nullptr, 0),
              SQL_INVALID_HANDLE);
}

// Runs the section's fallback rules. An omitted user is taken from the section even when a
// password is given, while an omitted password is taken only together with the user. So "test"
// with an empty password goes to the server as it stands and is refused.
TEST_F(Connect, MissingNamesComeFromTheSection) {
    struct Case {
        const char* user;
        const char* pw;
        bool ok;  // test/secret after the section's rules
    } cases[] = {
        {nullptr, nullptr, true},                        // both from the section
        {"", "", true},           {"", "secret", true},  // the user from the section
        {"test", "", false},  // the password is taken only when both are empty
        {"other", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "(null)") + "/" + (c.pw ? c.pw : "(null)"));
        SQLHDBC h = newConn();
        // The data source is given in lower case, although the section and the name kept in the
        // Dcb are "DB1".
        const SQLRETURN rc = connect(h, "db1", c.user, c.pw);
        if (lacksOptions(rc, h)) GTEST_SKIP() << kNoOptions;
        EXPECT_EQ(SQL_SUCCEEDED(rc), c.ok) << diagOf(SQL_HANDLE_DBC, h).message;
        if (!c.ok) {
            EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).native, 6804);  // the server's refusal
            continue;
        }
        AppConn* ac = appConn(h);
        EXPECT_GT(ac->state, 0);
        // While connected, the handle's state is the positive session id of its Dcb. After a
        // disconnect both hold kNotConnected, which is how the rest of the file tells an open
        // session from a closed one.
        EXPECT_EQ(ac->state, ac->dcb->sessionId);
        EXPECT_STREQ(ac->dcb->dsn, "DB1");
        EXPECT_STREQ(ac->dcb->user, "test");
        // The section has no DB_CTIMO, so this is the default. A section with DB_CTIMO=9 yields 9
        // in the options test.
        EXPECT_EQ(ac->dcb->loginTimeout, 5);
        EXPECT_EQ(SQLDisconnect(h), SQL_SUCCESS);
        EXPECT_EQ(ac->state, qv::kNotConnected);
        EXPECT_EQ(ac->dcb->sessionId, qv::kNotConnected);
        EXPECT_EQ(ac->dcb->netCtx.sock, -1);
    }
}

// The part before the at sign has 20 characters, more than a plain name may have, so the connect
// can only succeed if the longer limit for names with an at sign is applied.
TEST_F(Connect, AnAtSignNameIsKeptWhole) {
    const std::string name = "VERYLONGDATABASENAME@" + srv_.host();
    writeIni({section(name, srv_, "DB_USRID=test\nDB_PASWD=secret\n")});
    SQLHDBC h = newConn();
    CONNECT_OR_SKIP(h, name.c_str(), nullptr, nullptr);
    // The client keeps the full name, including the host, while the server is asked for the part
    // before the at sign only.
    EXPECT_EQ(appConn(h)->dcb->dsn, name);
    EXPECT_NE(srv_.log().find("database \"VERYLONGDATABASENAME\""), std::string::npos);
    SQLCHAR buf[64];
    SQLINTEGER len = 0;
    ASSERT_EQ(SQLGetConnectAttr(h, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), name);
}

TEST_F(Connect, DisconnectOfAHandleNeverConnectedChangesNothing) {
    SQLHDBC h = newConn();
    // Remembered to show that the refused disconnect neither replaces nor gives up the Dcb that
    // the handle got when it was allocated.
    Dcb* dcb = appConn(h)->dcb;
    EXPECT_EQ(SQLDisconnect(h), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).native, 5305);
    EXPECT_EQ(appConn(h)->dcb, dcb);
    EXPECT_EQ(appConn(h)->state, qv::kNotConnected);
    EXPECT_EQ(SQLDisconnect(SQL_NULL_HDBC), SQL_INVALID_HANDLE);
}

// Follows two handles of one environment through a shared session. The second gives up its own Dcb
// for the first one's and gets it back when it leaves.
TEST_F(Connect, ASecondConnectSharesTheSessionOrIsRefused) {
    SQLHDBC a = newConn();
    CONNECT_OR_SKIP(a, "DB1", "test", "secret");
    Dcb* shared = appConn(a)->dcb;
    // A session exists for the data source, so another user name is a conflict (5108), even if
    // only the case differs. The right user with a wrong password gets 6804 and 28000, the answer
    // for a failed login.
    struct Refusal {
        const char* user;
        const char* pw;
        SQLINTEGER native;
        const char* state;
    } refusals[] = {
        {"test2", "secret", 5108, "HY000"},
        {"TEST", "secret", 5108, "HY000"},  // user names are compared exactly
        {"test", "Secret", 6804, "28000"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.user) + "/" + r.pw);
        SQLHDBC b = newConn();
        // Each handle owns a Dcb before it connects. A refused attempt must leave the handle on
        // that one, not halfway into the shared session.
        Dcb* own = appConn(b)->dcb;
        EXPECT_EQ(connect(b, "db1", r.user, r.pw), SQL_ERROR);
        const Diag d = diagOf(SQL_HANDLE_DBC, b);
        EXPECT_EQ(d.native, r.native);
        EXPECT_EQ(d.state, r.state);
        EXPECT_EQ(appConn(b)->dcb, own);
        EXPECT_EQ(appConn(b)->state, qv::kNotConnected);
    }

    SQLHDBC b = newConn();
    Dcb* own = appConn(b)->dcb;
    // Counted after the refusals, so whatever they sent does not matter. The successful connect
    // below must not add a login.
    const int logins = countOf(srv_.log(), "request 10 ");
    EXPECT_EQ(connect(b, "db1", "test", "secret"), SQL_SUCCESS);  // names compared upper-cased
    EXPECT_EQ(countOf(srv_.log(), "request 10 "), logins);
    EXPECT_EQ(appConn(b)->dcb, shared);
    EXPECT_EQ(appConn(b)->state, appConn(a)->state);
    // connectedCount is the number of handles using the session and attachedCount the number
    // pointing at this Dcb. Both rise to 2, while b's own Dcb drops to 0 attached handles and
    // moves to the environment's spare list.
    EXPECT_EQ(shared->connectedCount, 2);
    EXPECT_EQ(shared->attachedCount, 2);
    EXPECT_EQ(shared->env->spare, own);
    EXPECT_EQ(own->attachedCount, 0);

    // Leaving the shared session (disconnect mode 0) sends nothing.
    const int requests = countOf(srv_.log(), "request ");
    EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS);
    EXPECT_EQ(countOf(srv_.log(), "request "), requests);
    EXPECT_EQ(appConn(b)->state, qv::kNotConnected);
    // The spare list held just b's former Dcb, so leaving the session takes that one back, and
    // both counts of the shared one fall to 1.
    EXPECT_EQ(appConn(b)->dcb, own);
    EXPECT_EQ(own->attachedCount, 1);
    EXPECT_EQ(shared->connectedCount, 1);
    EXPECT_EQ(shared->attachedCount, 1);
    EXPECT_GT(appConn(a)->state, 0);
    // Allocating a statement needs an answer from the server, so this shows that a's session still
    // works after b has left.
    SQLHSTMT s = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, a, &s), SQL_SUCCESS);
}

TEST_F(Connect, EndingASharedSessionForAllSeparatesTheOthers) {
    SQLHDBC a = newConn();
    SQLHDBC b = newConn();
    CONNECT_OR_SKIP(a, "DB1", "test", "secret");
    ASSERT_EQ(connect(b, "DB1", "test", "secret"), SQL_SUCCESS);
    Dcb* shared = appConn(a)->dcb;
    // The attribute has to be set on the handle that will disconnect, before it does so. With mode
    // 0 the other handle would simply keep the session.
    ASSERT_EQ(setAttr(a, 1403, 1), SQL_SUCCESS);  // disconnect mode 1: end it for all
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS);
    EXPECT_NE(srv_.log().find("logout mode 1"), std::string::npos);
    EXPECT_EQ(appConn(a)->state, qv::kNotConnected);
    // The handle that ended the session keeps the Dcb, and the other one is moved to a Dcb of its
    // own. There the loss is recorded as 25350, so later calls on b fail without touching a's
    // record.
    EXPECT_EQ(appConn(a)->dcb, shared);
    EXPECT_EQ(shared->attachedCount, 1);
    EXPECT_EQ(shared->connectedCount, 0);

    // The record stays at the same address through the loss and the reconnect. Only its dcb
    // changes, so dcb is read anew each time.
    AppConn* other = appConn(b);
    EXPECT_EQ(other->state, qv::kConnLost);
    ASSERT_NE(other->dcb, shared);
    EXPECT_EQ(other->dcb->sessionId, qv::kConnLost);
    EXPECT_EQ(other->dcb->err.code, 25350);
    EXPECT_EQ(other->dcb->attachedCount, 1);
    SQLHSTMT s = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, b, &s), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, b).state, "08S01");
    // The lost handle is released on the client side and can connect again.
    DISCONNECT_LOST(b);
    // Nobody holds an open session any more, so this connect logs in afresh on b's own Dcb instead
    // of joining a's.
    EXPECT_EQ(connect(b, "DB1", "test", "secret"), SQL_SUCCESS);
    EXPECT_NE(other->dcb, shared);
}

// With DB_DIFCO=1 the second connect does not look for a session to share. Two handles then mean
// two logins (request 10) and two logouts (request 11), where sharing would need one login.
TEST_F(Connect, DifcoOpensASessionForEveryConnect) {
    writeIni({section("DB1", srv_, "DB_USRID=test\nDB_PASWD=secret\nDB_DIFCO=1\n")});
    SQLHDBC a = newConn();
    SQLHDBC b = newConn();
    CONNECT_OR_SKIP(a, "DB1", nullptr, nullptr);
    ASSERT_EQ(connect(b, "DB1", nullptr, nullptr), SQL_SUCCESS);
    EXPECT_NE(appConn(a)->dcb, appConn(b)->dcb);
    EXPECT_NE(appConn(a)->state, appConn(b)->state);
    EXPECT_EQ(countOf(srv_.log(), "request 10 "), 2);
    EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS);
    EXPECT_EQ(countOf(srv_.log(), "request 11 "), 2);
}

TEST_F(Connect, ConnectModesRefuseSharing) {
    // A handle whose connect mode is not 0 finds a session to share: 903.
    SQLHDBC a = newConn();
    CONNECT_OR_SKIP(a, "DB1", "test", "secret");
    SQLHDBC b = newConn();
    ASSERT_EQ(setAttr(b, 1402, 1), SQL_SUCCESS);
    EXPECT_EQ(connect(b, "DB1", "test", "secret"), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, b).native, 903);
    // The session has to be gone before the next part. Handle c also has a connect mode other than
    // 0 and would be refused with 903 if it found one.
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS);

    // Connect mode 2 logs in as the internal user, whose session nobody shares.
    SQLHDBC c = newConn();
    ASSERT_EQ(setAttr(c, 1402, 2), SQL_SUCCESS);
    // The password is the internal account's, not test's. The connect succeeds because mode 2
    // replaces the given user name, as the user kept in the Dcb shows.
    ASSERT_EQ(connect(c, "DB1", "test", "internal"), SQL_SUCCESS)
        << diagOf(SQL_HANDLE_DBC, c).message;
    EXPECT_STREQ(appConn(c)->dcb->user, qv::kInternalUser);
    // This handle has the default mode 0 and valid names, yet it meets the internal user's open
    // session and is refused with 902 rather than given a login of its own.
    SQLHDBC d = newConn();
    EXPECT_EQ(connect(d, "DB1", "test", "secret"), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, d).native, 902);
}

// Each case writes a section, connects and compares the exact list of options sent. Order matters:
// 1405 comes first and 1420 last in all of them.
TEST_F(Connect, TheOptionsAfterLoginFollowTheSettings) {
    const std::string names = "DB_USRID=test\nDB_PASWD=secret\n";
    // The third case sends the same list as the defaults, so values outside a keyword's range are
    // dropped, not clipped: DB_STRSZ=100 is sent as 1417=100, but 3997 is not sent at all. In the
    // last case DB_ATCMT=1 does not override the application's autocommit 0, and 102=0 still goes
    // out.
    struct Case {
        const char* name;
        std::string more;               // keywords of the section
        bool preset;                    // autocommit 0 and serializable set before connect
        std::vector<std::string> sent;  // option=value in order
    } cases[] = {
        {"defaults", "", false, {"1405=7291", "1421=2", "1126=2", "1420=0"}},
        {"every setting",
         "DB_LTIMO=7\nDB_ATCMT=0\nDB_CBMOD=1\nDB_BROWS=0\nDB_STRSZ=100\nDB_FOTYP=1\n"
         "DB_STROP=1\nDB_DAOFM='yyyy/mm/dd'\nDB_CTIMO=9\nDB_QVINT=1\nDB_RMPAD=1\n"
         "DB_STCHK=0\nDB_BBLEN=-5\nDB_CMCHE=1\n",
         false,
         {"1405=7275", "1107=7", "102=0", "1421=2", "1126=1", "108=8", "1417=100", "1136=1",
          "1420=1"}},
        {"out of range",
         "DB_STRSZ=3997\nDB_LTIMO=5\nDB_ATCMT=1\nDB_BROWS=1\nDB_BBLEN=1\n",
         false,
         {"1405=7291", "1421=2", "1126=2", "1420=0"}},
        {"preset by the application",
         "DB_ATCMT=1\n",
         true,
         {"1405=7291", "102=0", "1421=2", "1126=2", "108=8", "1420=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni({section("DB1", srv_, names + c.more)});
        SQLHDBC h = newConn();
        // Attributes set before the connect are kept on the handle and sent after the login, as
        // 102=0 and 108=8, the latter being the value of SQL_TXN_SERIALIZABLE.
        if (c.preset) {
            ASSERT_EQ(setAttr(h, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
            ASSERT_EQ(setAttr(h, SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
        }
        // The server's log grows over all cases, so only the part written by this connect is
        // examined.
        const std::size_t from = srv_.log().size();
        CONNECT_OR_SKIP(h, "DB1", nullptr, nullptr);
        const std::string log = srv_.log().substr(from);
        EXPECT_EQ(optionsSet(log), c.sent);
        // Request 15 reads an option and request 14 sets one. 1405 is read before it is written,
        // and 1418 is read once the last option has been set.
        EXPECT_LT(log.find("request 15 h38 1405 "), log.find("request 14 h38 1405 "));
        EXPECT_GT(log.find("request 15 h38 1418 "), log.find("request 14 h38 1420 "));
        const Dcb* dcb = appConn(h)->dcb;
        // Holds for every case: neither DB_BBLEN=-5 nor DB_BBLEN=1 changes the length from 2^31 -
        // 1.
        EXPECT_EQ(dcb->lobBlockLen, 2147483647u);
        // DB_CTIMO appears only in the "every setting" case and serves to pick it out. These
        // settings stay on the client: they end up in the Dcb, some in another form, such as
        // DB_FOTYP=1 as -4 and the date format as 6.
        if (c.more.find("DB_CTIMO") != std::string::npos) {
            EXPECT_EQ(dcb->loginTimeout, 9);
            EXPECT_EQ(dcb->internalTypes, 1);
            EXPECT_EQ(dcb->removePadding, 1);
            EXPECT_EQ(dcb->stateCheck, 0);
            EXPECT_EQ(dcb->cacheOn, 1);
            EXPECT_EQ(dcb->foType, -4);
            EXPECT_EQ(dcb->cursorCommit, 1);
            EXPECT_EQ(dcb->dateOutFmt, 6);
        }
        // Ends the session so that the next case logs in again. Joining an open session would send
        // no options.
        EXPECT_EQ(SQLDisconnect(h), SQL_SUCCESS);
    }
}

// The connection drops when the first option is set, in the middle of the connect. The handle must
// go back to kNotConnected and not to kConnLost, since the application never had a session to
// lose.
TEST_F(Connect, ALossWhileTheOptionsAreSetFailsTheConnect) {
    QvServer peer({"--close-after", "2"});  // the login and the first get are answered
    ASSERT_TRUE(peer.ok());
    // The section names no account, so the connect below passes both names.
    writeIni({section("DB1", peer)});
    SQLHDBC h = newConn();
    const SQLRETURN rc = connect(h, "DB1", "test", "secret");
    if (lacksOptions(rc, h)) GTEST_SKIP() << kNoOptions;
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).state, "08S01");
    EXPECT_EQ(appConn(h)->state, qv::kNotConnected);  // as it was before the connect
    EXPECT_EQ(appConn(h)->dcb->sessionId, qv::kNotConnected);
    EXPECT_EQ(appConn(h)->dcb->netCtx.sock, -1);
    EXPECT_EQ(countOf(peer.log(), "request 14 "), 1);  // nothing sent after the loss
}

// Here the server stays reachable and refuses a request after the login has succeeded. The client
// therefore has to log out before it reports the failure, or the session would stay open on the
// server.
TEST_F(Connect, AFailedLanguageCodeFetchEndsTheSession) {
    QvServer refusing({"--inject-status", "15:6187"});
    ASSERT_TRUE(refusing.ok());
    writeIni({section("DB1", refusing, "DB_USRID=test\nDB_PASWD=secret\n")});
    SQLHDBC h = newConn();
    EXPECT_EQ(connect(h, "DB1", nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).native, 6187);
    EXPECT_EQ(appConn(h)->state, qv::kNotConnected);
    EXPECT_EQ(appConn(h)->dcb->sessionId, qv::kNotConnected);
    EXPECT_EQ(appConn(h)->dcb->netCtx.sock, -1);
    EXPECT_NE(refusing.log().find("request 11 "), std::string::npos);  // logged out
    // Freed without a disconnect, which works only if the failed connect left nothing open on the
    // handle.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);          // no 5310
    conns_.clear();
}

// A server that refuses the logout cannot pin the application's handles: the
// client side is released and the disconnect answers 01002 with the server's
// message; the connection and the environment can be freed.
TEST_F(Connect, ARefusedLogoutStillReleasesTheHandle) {
    // Both status codes must lead to the same outcome. Each gets a server and a section of its
    // own, so the second round can't meet the first one's session.
    for (const char* inject : {"11:6104", "11:10001"}) {
        SCOPED_TRACE(inject);
        QvServer refusing({"--inject-status", inject});
        ASSERT_TRUE(refusing.ok());
        writeIni({section("DB1", refusing, "DB_USRID=test\nDB_PASWD=secret\n")});
        SQLHDBC h = newConn();
        CONNECT_OR_SKIP(h, "DB1", nullptr, nullptr);
        EXPECT_EQ(SQLDisconnect(h), SQL_SUCCESS_WITH_INFO);
        const auto d = diagOf(SQL_HANDLE_DBC, h);
        EXPECT_EQ(d.state, "01002");
        // The native code is the client's own warning number, not the status injected into the
        // logout.
        EXPECT_EQ(d.native, 98);
        EXPECT_EQ(appConn(h)->state, qv::kNotConnected);
        EXPECT_EQ(appConn(h)->dcb->netCtx.sock, -1);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);
        conns_.pop_back();
    }
}

// A server that accepts and then never answers the login cannot hold the
// connect past the login time-out: the connect fails (the server still
// runs, silent) and the handle stays freeable.
TEST_F(Connect, ASilentServerCannotHoldTheConnectPastItsTimeOut) {
    QvServer silent({"--stall", "10"});
    ASSERT_TRUE(silent.ok());
    // DB_CTIMO=1 replaces the default time-out of 5 and keeps the wait short. The login is never
    // answered, so the options are not reached and no skip is needed.
    writeIni({section("DB1", silent, "DB_USRID=test\nDB_PASWD=secret\nDB_CTIMO=1\n")});
    SQLHDBC h = newConn();
    EXPECT_EQ(connect(h, "DB1", nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).state, "08S01");
    EXPECT_EQ(appConn(h)->state, qv::kNotConnected);
    EXPECT_EQ(appConn(h)->dcb->netCtx.sock, -1);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);
    conns_.pop_back();
}

TEST_F(Connect, AServerKilledMidSessionLeavesFreeableHandles) {
    // Taken before the handles connect and compared at the very end, so a socket left open by the
    // loss would show up as a higher count.
    const int fds = openFds();
    SQLHDBC a = newConn();
    SQLHDBC b = newConn();
    CONNECT_OR_SKIP(a, "DB1", "test", "secret");
    ASSERT_EQ(connect(b, "DB1", "test", "secret"), SQL_SUCCESS);
    SQLHSTMT s = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, a, &s), SQL_SUCCESS);
    srv_.kill();

    // The next call on either handle reports the loss.
    SQLHSTMT s2 = SQL_NULL_HSTMT;
    // Handle a meets the broken connection first. Handle b shared the session and must report the
    // loss as well, though it made no call in between.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, a, &s2), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, a).state, "08S01");
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, b, &s2), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, b).state, "08S01");
    // The loss splits the shared session: each handle ends up on a separate Dcb with one attached
    // and no connected handle, so each can be disconnected and freed without regard to the other.
    for (SQLHDBC h : {a, b}) {
        SCOPED_TRACE(h == a ? "a" : "b");
        EXPECT_EQ(appConn(h)->state, qv::kConnLost);
        EXPECT_EQ(appConn(h)->dcb->attachedCount, 1);
        EXPECT_EQ(appConn(h)->dcb->connectedCount, 0);
    }
    EXPECT_NE(appConn(a)->dcb, appConn(b)->dcb);
    // The statement outlives the session as a client record. Its state falls from 1 to 0, and its
    // parameter descriptor points at the built-in one again, so the handle can still be freed.
    const Cmd* cmd = static_cast<const Cmd*>(s);
    EXPECT_EQ(cmd->apd, &cmd->iApd);  // reset, never left without descriptors
    EXPECT_EQ(cmd->state, 0u);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, a, &s2), SQL_ERROR);  // 25350 from now on
    EXPECT_EQ(diagOf(SQL_HANDLE_DBC, a).native, 25350);

    // Succeeds without a server to send the drop to, because the statement no longer has a
    // counterpart there.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
    for (SQLHDBC h : {a, b}) {
        DISCONNECT_LOST(h);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);
    }
    conns_.clear();
    EXPECT_EQ(openFds(), fds);
}

// When a lost handle joins another session, its old Dcb goes to the spare list, where another
// handle may take it. Whatever hangs on it must be freed first, or that handle would inherit
// foreign statements.
TEST_F(Connect, StatementsOfALostSessionNeverReachASpareDcb) {
    SQLHDBC b = newConn();
    CONNECT_OR_SKIP(b, "DB1", "test", "secret");
    SQLHSTMT s = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, b, &s), SQL_SUCCESS);
    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, b, &desc), SQL_SUCCESS);
    srv_.kill();
    SQLHSTMT s2 = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, b, &s2), SQL_ERROR);
    // Read after the loss, and kept because this is the Dcb that goes to the spare list when b
    // joins a's session.
    Dcb* own = appConn(b)->dcb;
    ASSERT_EQ(own->stmts, static_cast<Cmd*>(s));  // kept on the ring after the loss

    QvServer second;
    ASSERT_TRUE(second.ok());
    writeIni({section("DB1", second)});
    // Handle a has to connect first. Otherwise b would open a session on its own Dcb, and nothing
    // would go to the spare list.
    SQLHDBC a = newConn();
    ASSERT_EQ(connect(a, "DB1", "test", "secret"), SQL_SUCCESS);
    ASSERT_EQ(connect(b, "DB1", "test", "secret"), SQL_SUCCESS);  // shares a's session
    EXPECT_EQ(appConn(b)->dcb, appConn(a)->dcb);
    EXPECT_EQ(own->env->spare, own);
    EXPECT_EQ(own->stmts, nullptr);
    EXPECT_EQ(own->explicitDescs, nullptr);
    EXPECT_EQ(own->sessionId, qv::kNotConnected);
    // Both handles were freed when the Dcb became a spare, so the library must recognise them as
    // unknown instead of freeing them again.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS);  // takes a spare again: an empty one
    EXPECT_EQ(appConn(b)->dcb, own);
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS);
}

TEST_F(Connect, StatementsLiveOnTheServerAndDieWithTheConnection) {
    SQLHDBC h = newConn();
    CONNECT_OR_SKIP(h, "DB1", "test", "secret");
    SQLHSTMT s[3];
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, &s[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, &s[1]), SQL_SUCCESS);
    // The older ODBC 2 call must give the same kind of statement as SQLAllocHandle, so the checks
    // below treat all three alike.
    ASSERT_EQ(SQLAllocStmt(h, &s[2]), SQL_SUCCESS);
    Cmd* c[3] = {static_cast<Cmd*>(s[0]), static_cast<Cmd*>(s[1]), static_cast<Cmd*>(s[2])};
    Dcb* dcb = appConn(h)->dcb;
    // New statements are added at the end: the head stays the first one allocated, and next leads
    // to the second.
    EXPECT_EQ(dcb->stmts, c[0]);
    EXPECT_EQ(c[0]->next, c[1]);
    for (Cmd* x : c) {
        EXPECT_GT(x->srvStmtId, 0);
        // The default cursor name is built from the id the server gave the statement, so id 7
        // yields "SQL_CUR_7".
        EXPECT_EQ(std::string(x->cursorName), "SQL_CUR_" + std::to_string(x->srvStmtId));
        EXPECT_EQ(x->state, 1u);
    }
    EXPECT_NE(c[0]->srvStmtId, c[1]->srvStmtId);

    const int frees = countOf(srv_.log(), "request 9 ");
    EXPECT_EQ(SQLFreeStmt(s[1], SQL_CLOSE), SQL_SUCCESS);  // no cursor: nothing sent
    // 5 is none of the options ODBC defines for SQLFreeStmt (0 to 3). It is refused on the client,
    // and the count of request 9 stays the same.
    EXPECT_EQ(SQLFreeStmt(s[1], 5), SQL_ERROR);
    EXPECT_EQ(diagOf(SQL_HANDLE_STMT, s[1]).native, 5312);
    EXPECT_EQ(countOf(srv_.log(), "request 9 "), frees);
    // Copied now because the record is gone once the handle is freed. The blank after the id in
    // the search below keeps id 1 from matching id 12.
    const qv::i32 id0 = c[0]->srvStmtId;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s[0]), SQL_SUCCESS);
    EXPECT_NE(srv_.log().find("request 9 h38 1 h40 0 h42 0 h44 " + std::to_string(id0) + " "),
              std::string::npos);
    EXPECT_EQ(dcb->stmts, c[1]);

    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h, &desc), SQL_SUCCESS);
    // One of the three statements was dropped above, so the server has two left to free when the
    // session ends.
    EXPECT_EQ(SQLDisconnect(h), SQL_SUCCESS);  // frees the statements left
    EXPECT_NE(srv_.log().find("2 statements freed"), std::string::npos);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s[1]), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s[2]), SQL_INVALID_HANDLE);
    // The Dcb can still be read here because the connection handle is freed only on the next line.
    EXPECT_EQ(dcb->stmts, nullptr);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_SUCCESS);  // the descriptor goes with it
    conns_.clear();
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
}

// Separates a refused request from a lost session. 6101 and 6205 leave the connection usable,
// while 20901 counts as a loss although the server did answer.
TEST_F(Connect, StatementRequestsRefusedByTheServer) {
    struct Case {
        const char* inject;
        bool allocFails;  // request 8 refused
        SQLINTEGER native;
        bool lost;
    } cases[] = {
        {"8:6101", true, 6101, false},
        {"9:6205", false, 6205, false},
        {"8:20901", true, 20901, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.inject);
        QvServer peer({"--inject-status", k.inject});
        ASSERT_TRUE(peer.ok());
        writeIni({section("DB1", peer)});
        SQLHDBC h = newConn();
        CONNECT_OR_SKIP(h, "DB1", "test", "secret");
        SQLHSTMT s = SQL_NULL_HSTMT;
        const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, h, &s);
        if (k.allocFails) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).native, k.native);
            // A refused allocation must not leave a half-made statement on the connection's list.
            EXPECT_EQ(appConn(h)->dcb->stmts, nullptr);
        } else {
            ASSERT_EQ(rc, SQL_SUCCESS);
            // The server still holds the statement, so the client keeps its record too. That also
            // keeps the handle valid for reading the diagnostic on the next line.
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_ERROR);  // the drop is refused
            EXPECT_EQ(diagOf(SQL_HANDLE_STMT, s).native, k.native);
            EXPECT_EQ(appConn(h)->dcb->stmts, static_cast<Cmd*>(s));  // still allocated
        }
        EXPECT_EQ(appConn(h)->state, k.lost ? qv::kConnLost : appConn(h)->dcb->sessionId);
        // The result differs by case, with a warning for the lost handle, so it is not checked.
        // The call ends the session before the next case puts another server behind DB1.
        SQLDisconnect(h);
    }
}

TEST_F(Connect, RefusedOptions) {
    // Any refused option is a warning with the session open, except the
    // protocol level refused with 6104: the session is ended, the connect fails.
    struct Case {
        const char* refusal;
        SQLRETURN rc;
        SQLINTEGER native;
    } cases[] = {
        {"1126:5308", SQL_SUCCESS_WITH_INFO, 79},
        {"1421:5308", SQL_SUCCESS_WITH_INFO, 79},
        {"1421:6104", SQL_ERROR, 20912},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        QvServer peer({"--refuse-option", c.refusal});
        ASSERT_TRUE(peer.ok());
        writeIni({section("DB1", peer)});
        SQLHDBC h = newConn();
        const SQLRETURN rc = connect(h, "DB1", "test", "secret");
        if (lacksOptions(rc, h)) GTEST_SKIP() << kNoOptions;
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(diagOf(SQL_HANDLE_DBC, h).native, c.native);
        const bool open = rc != SQL_ERROR;
        EXPECT_EQ(appConn(h)->state > 0, open);
        // The default section sends four options (1405, 1421, 1126, 1420), and a refused one is
        // logged like the others. After a warning the rest still follow, so 4 are counted. The
        // fatal refusal comes at the second, so 2 are.
        EXPECT_EQ(optionsSet(peer.log()).size(), open ? 4u : 2u);  // 20912 stops at 1421
        if (!open) {
            EXPECT_NE(peer.log().find("request 11 "), std::string::npos);
            EXPECT_EQ(appConn(h)->dcb->sessionId, qv::kNotConnected);
        }
        // After the failed connect there is no session, and the disconnect is an error, as on a
        // handle that was never connected.
        EXPECT_EQ(SQLDisconnect(h), open ? SQL_SUCCESS : SQL_ERROR);
    }
}

TEST_F(Connect, FurtherDiagnosticsComeFromTheServerOnce) {
    struct Case {
        const char* inject;  // a failing request that leaves 3 further records
        SQLSMALLINT kind;    // the handle that holds them
        SQLINTEGER native;
    } cases[] = {
        {"8:6101:3", SQL_HANDLE_DBC, 6101},   // allocate statement: the connection's
        {"9:6205:3", SQL_HANDLE_STMT, 6205},  // drop: the statement's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inject);
        QvServer peer({"--inject-error", c.inject});
        ASSERT_TRUE(peer.ok());
        writeIni({section("DB1", peer)});
        SQLHDBC h = newConn();
        CONNECT_OR_SKIP(h, "DB1", "test", "secret");
        // The records belong to the handle on which the call failed: the connection for an
        // allocation, the statement for a drop. It changes to s in the second case.
        SQLHANDLE failing = h;
        SQLHSTMT s = SQL_NULL_HSTMT;
        if (c.kind == SQL_HANDLE_DBC) {
            EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, &s), SQL_ERROR);
        } else {
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, &s), SQL_SUCCESS);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_ERROR);
            failing = s;
        }
        // Asking for the number of records needs the further ones from the server. The error
        // itself plus 3 more makes 4.
        SQLINTEGER n = 0;
        EXPECT_EQ(SQLGetDiagField(c.kind, failing, 0, SQL_DIAG_NUMBER, &n, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(n, 4);
        // Record 1 is the original error, so the server's further records start at 2. Record 2 is
        // "further record 1 of 3", and on a statement its row number is 1.
        for (SQLSMALLINT rec = 2; rec <= 4; rec++) {
            const Diag d = diagOf(c.kind, failing, rec);
            EXPECT_EQ(d.native, c.native) << rec;
            if (c.native == 6101) {
                EXPECT_NE(d.message.find("further record " + std::to_string(rec - 1) + " of 3"),
                          std::string::npos)
                    << d.message;
            }
            // ODBC defines the row number for statement handles only, so it is not asked of the
            // connection.
            if (c.kind == SQL_HANDLE_STMT) {
                SQLLEN row = 0;
                EXPECT_EQ(
                    SQLGetDiagField(c.kind, failing, rec, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
                    SQL_SUCCESS);
                EXPECT_EQ(row, rec - 1);
            }
        }
        EXPECT_EQ(diagOf(c.kind, failing, 5).state, "");   // no fifth record
        // The count, all records and the row numbers have been read by now, so a single request
        // means the answers were kept on the client.
        EXPECT_EQ(countOf(peer.log(), "request 17 "), 1);  // asked once
        // The request names the kind of handle it asks about: 2 for the connection and 3 for the
        // statement, the same numbers as SQL_HANDLE_DBC and SQL_HANDLE_STMT.
        const std::string kind = c.kind == SQL_HANDLE_DBC ? "h38 2 " : "h38 3 ";
        EXPECT_NE(peer.log().find("request 17 " + kind), std::string::npos);
        SQLDisconnect(h);
    }
}

// A refusal is a status followed by an error record. If the client left that record unread, the
// next request would take it for its own answer.
TEST_F(Connect, ARefusedFurtherDiagnosticsRequestKeepsTheSessionInStep) {
    QvServer peer({"--inject-status", "17:6187"});
    ASSERT_TRUE(peer.ok());
    writeIni({section("DB1", peer)});
    SQLHDBC h = newConn();
    CONNECT_OR_SKIP(h, "DB1", "test", "secret");
    // Autocommit takes 0 or 1, so 7 fails before anything is sent. It serves to put an error on
    // the handle whose record count can then be asked for.
    EXPECT_EQ(setAttr(h, SQL_ATTR_AUTOCOMMIT, 7), SQL_ERROR);  // a local refusal
    SQLINTEGER n = 0;
    // The count can't be given without the server's answer, so its refusal makes this call fail
    // too.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, h, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(countOf(peer.log(), "request 17 "), 1);
    SQLHSTMT s = SQL_NULL_HSTMT;  // the error record after the status was read
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, &s), SQL_SUCCESS);
    EXPECT_GT(appConn(h)->state, 0);
}

}  // namespace
