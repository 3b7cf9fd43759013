// Tests of the end of a reply: a scripted peer answers each kind of exchange
// with a valid reply followed by stray bytes in the same message.  The call
// that read that reply fails with the lost-connection error, the connection
// is lost, and the handles can still be freed.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apiattr.h"
#include "apiconn.h"
#include "apidescfield.h"
#include "apiexec.h"
#include "apifetch.h"
#include "apiresult.h"
#include "apistattr.h"
#include "apitran.h"
#include "netio.h"
#include "netrec.h"
#include "support/bytes.h"
#include "support/peer.h"
#include "uterr.h"

using namespace qv;

namespace {

using qvtest::Bytes;
using qvtest::head;
using qvtest::Piece;
using qvtest::put;

constexpr i32 kNts = -3;
const std::string kStray = "xyz";  // what the peer appends to the reply

// A description block (host order) of one INTEGER column "A".
Bytes intColumn() {
    Bytes b;
    put<u16>(b, 0, 1);
    put<u16>(b, 2, 0);
    Bytes d(kColumnDescSize, 0);
    put<i16>(d, 2, 4);
    put<u16>(d, 8, 1);
    std::memset(d.data() + 10, ' ', 18);
    d[10] = 'A';
    b.insert(b.end(), d.begin(), d.end());
    put<u32>(b, b.size(), 0);  // no entries of arrays 3 and 4
    return b;
}

// A row block of kind 6 holding one row of one INTEGER value v, as the
// pieces the client receives: the head, then the data part with its copy.
std::vector<Piece> oneRow(i32 v) {
    const Bytes h = {6, 1, 1, 0};
    Bytes data = h;
    put<u16>(data, 4, static_cast<u16>(kValueInt << 12 | 6));
    put<i32>(data, 6, v);
    return {{h, utCvtPFH_HDR}, {data, utCvtPFH_DATA_Out}};
}
u32 oneRowLen() {
    u32 n = 0;
    for (const Piece& p : oneRow(0)) n += static_cast<u32>(p.bytes.size());
    return n;
}

// An environment, a connection whose session is one end of a socketpair, a
// statement on it, and the scripted server on the other end.
struct Session {
    AppEnv* ae = nullptr;
    AppConn* ac = nullptr;
    Dcb* dcb = nullptr;
    Cmd* cmd = nullptr;
    std::unique_ptr<qvtest::NetPeer> peer;

    void open() {
        ASSERT_EQ(allocEnvHandle(&ae), kOk);
        ASSERT_EQ(allocConnHandle(ae, &ac), kOk);
        dcb = ac->dcb;
        const int fd = qvtest::attachSocket(dcb);
        ASSERT_GE(fd, 0);
        dcb->sessionId = 1;
        ac->state = 1;
        dcb->connectedCount = 1;
        dcb->autocommit = 0;
        peer = std::make_unique<qvtest::NetPeer>(fd, false, 5);
        ASSERT_EQ(initCmd(dcb, 7, &cmd), kOk);
    }
    // Queues a reply with the stray bytes after its last block.
    void strayReply(RMSG1 h, std::vector<Piece> pieces = {}) {
        pieces.push_back({Bytes(kStray.begin(), kStray.end()), nullptr});
        peer->send(h, pieces);
    }
    // Runs a query whose execute-direct reply brings one row.
    void query() {
        const Bytes d = intColumn();
        std::vector<Piece> items = {{d, utCvtDES_Out}};
        for (Piece& p : oneRow(1)) items.push_back(p);
        peer->send(head(0, kReplyDescription | kReplyRows, u32(d.size()), oneRowLen()), items);
        ASSERT_EQ(apiExecDirect(cmd, "SELECT A", kNts), kOk);
    }
};

TEST(ReplyEnd, StrayBytesAfterTheLastBlockLoseTheConnection) {
    struct Case {
        const char* what;
        std::function<DrvCode(Session&)> run;  // queues the replies and makes the call
    };
    const Case cases[] = {
        {"prepare without blocks",
         [](Session& s) {
             s.strayReply(head(0));
             return apiPrepare(s.cmd, "SELECT 1", kNts);
         }},
        {"prepare with its description",
         [](Session& s) {
             const Bytes d = intColumn();
             s.strayReply(head(0, kReplyDescription, u32(d.size())), {{d, utCvtDES_Out}});
             return apiPrepare(s.cmd, "SELECT A", kNts);
         }},
        {"execute direct with description and rows",
         [](Session& s) {
             const Bytes d = intColumn();
             std::vector<Piece> items = {{d, utCvtDES_Out}};
             for (Piece& p : oneRow(1)) items.push_back(p);
             s.strayReply(head(0, kReplyDescription | kReplyRows, u32(d.size()), oneRowLen()),
                          items);
             return apiExecDirect(s.cmd, "SELECT A", kNts);
         }},
        {"fetch of a further row block",
         [](Session& s) {
             s.query();
             EXPECT_EQ(apiFetch(s.cmd), kOk);  // the row that came with the reply
             s.strayReply(head(0, kReplyRows, 0, oneRowLen()), oneRow(2));
             return apiFetch(s.cmd);
         }},
        {"connection attribute from the server",
         [](Session& s) {
             s.strayReply(head(0, 0, 1));
             u32 v = 0;
             return apiGetConnectAttr(s.dcb, kAttrLanguage, &v, 0, nullptr);
         }},
        {"statement attribute from the server",
         [](Session& s) {
             s.strayReply(head(0, 0, 9));
             u64 v = 0;
             i32 len = 0;
             return apiGetStmtAttr(s.cmd, kStmtServerOption, &v, sizeof v, &len);
         }},
        {"commit",
         [](Session& s) {
             s.strayReply(head(0));
             return apiEndTran(s.dcb, kTranCommit);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.open();
        EXPECT_EQ(c.run(s), kNetInvRb);
        EXPECT_EQ(s.dcb->sessionId, kConnLost);
        EXPECT_EQ(s.ac->state, kConnLost);
        EXPECT_EQ(s.dcb->net->sock, -1);
        EXPECT_EQ(s.dcb->err.code, kNetInvRb);
        EXPECT_EQ(s.dcb->err.rec.a, kStray.size());  // the bytes left
        EXPECT_EQ(s.cmd->err.code, kNetInvRb);
        ErrInfo info{};
        EXPECT_EQ(utRetErr(s.dcb->err.code, &info), kOk);
        EXPECT_STREQ(info.sqlState, "08S01");

        EXPECT_EQ(apiFreeCmd(s.cmd, kFreeDrop), kOk);
        EXPECT_EQ(freeConnHandle(s.ac), kOk);
        EXPECT_EQ(freeEnvHandle(s.ae), kOk);
    }
}

// A logout that fails (a reply with stray bytes, a refusal of either error
// class, a server that is gone) still releases the client side: the handle is
// disconnected and freeable, and the disconnect answers the disconnect-error
// warning with what the server or the transport said.
TEST(ReplyEnd, AFailedLogoutReleasesTheClientSide) {
    struct Case {
        const char* what;
        std::function<void(Session&)> reply;
        const char* text;  // what the error area's text starts with
    };
    const Case cases[] = {
        {"stray bytes", [](Session& s) { s.strayReply(head(0)); }, ""},
        {"refused", [](Session& s) { s.peer->send(head(6104)); }, "server says no"},
        {"refused, resetting", [](Session& s) { s.peer->send(head(10001)); }, "server says no"},
        {"server gone", [](Session& s) { s.peer.reset(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.open();
        c.reply(s);
        EXPECT_EQ(apiDisconnectHandle(s.ac), kWarnDisconnectError);
        EXPECT_EQ(s.ac->state, kNotConnected);
        EXPECT_EQ(s.ac->dcb->sessionId, kNotConnected);
        EXPECT_EQ(s.ac->dcb->net->sock, -1);
        EXPECT_EQ(s.ac->dcb->net->buf, nullptr);
        EXPECT_EQ(s.ac->dcb->err.code, kWarnDisconnectError);
        EXPECT_EQ(std::string(s.ac->dcb->err.rec.text).rfind(c.text, 0), 0u)
            << s.ac->dcb->err.rec.text;
        ErrInfo info{};
        EXPECT_EQ(utRetErr(kWarnDisconnectError, &info), kOk);
        EXPECT_STREQ(info.sqlState, "01002");
        EXPECT_EQ(freeConnHandle(s.ac), kOk);
        EXPECT_EQ(freeEnvHandle(s.ae), kOk);
    }
}

// An error status that comes with a row block for a statement without result
// columns is the execution's error: nothing could fetch the rows, so it is
// neither deferred nor turned into no data (ODBC 3, no rows affected).
TEST(ReplyEnd, AnErrorWithRowsButNoColumnsIsReportedAtOnce) {
    Session s;
    s.open();
    s.ae->env->odbcVersion = 3;
    s.peer->send(head(6002, kReplyRows, 0, oneRowLen()), oneRow(1));
    EXPECT_EQ(apiExecDirect(s.cmd, "UPDATE T SET A = 1", kNts), 6002);
    EXPECT_EQ(s.cmd->err.code, 6002);
    s.peer->send(head(0));  // the free request's reply
    EXPECT_EQ(apiFreeCmd(s.cmd, kFreeDrop), kOk);
}

// A reply status below 0 is none that a server sends, and neither are the
// statuses of the driver's own checks of handles and parameters (which the
// entry points answer with SQL_INVALID_HANDLE and SQL_NEED_DATA): whatever
// the request, the reply fails the connection as a reply that fails a check,
// and the statement stays live (a free that fails does not release it) until
// it is freed.
TEST(ReplyEnd, AStatusNoServerSendsLosesTheConnection) {
    struct Case {
        const char* what;
        std::function<DrvCode(Session&)> run;  // makes the call whose reply is the status
    };
    const Case cases[] = {
        {"free statement", [](Session& s) { return apiFreeCmd(s.cmd, kFreeDrop); }},
        {"execute direct", [](Session& s) { return apiExecDirect(s.cmd, "SELECT A", kNts); }},
        {"commit", [](Session& s) { return apiEndTran(s.dcb, kTranCommit); }},
        {"logout", [](Session& s) { return apiDisconnectHandle(s.ac); }},
    };
    for (const i16 status : {i16{-1}, i16{-512}, i16{-32768}, i16(kInvEnvHandle),
                             i16(kInvCmdHandle), i16(kInvHandleType), i16(kApiNeedData)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(status));
            Session s;
            s.open();
            s.peer->send(head(status));
            const bool logout = std::string(c.what) == "logout";
            EXPECT_EQ(c.run(s), logout ? kWarnDisconnectError : kNetInvRb);
            EXPECT_EQ(s.dcb->net->sock, -1);
            EXPECT_EQ(s.dcb->err.code, logout ? kWarnDisconnectError : kNetInvRb);
            EXPECT_EQ(s.dcb->err.rec.a, static_cast<u16>(status));
            if (!logout) {
                EXPECT_EQ(s.dcb->sessionId, kConnLost);
                EXPECT_TRUE(isCmd(s.cmd));
                EXPECT_EQ(apiFreeCmd(s.cmd, kFreeDrop), kOk);
            }
            EXPECT_EQ(freeConnHandle(s.ac), kOk);
            EXPECT_EQ(freeEnvHandle(s.ae), kOk);
        }
    }
}

// A connection lost after a statement was described takes the description
// along with the execution memory that held it: the row descriptor is empty,
// and asking for a column's name is an error, never a read of released
// memory.
TEST(ReplyEnd, ALostConnectionTakesTheDescriptionAlong) {
    Session s;
    s.open();
    s.query();
    EXPECT_EQ(apiFetch(s.cmd), kOk);  // the row that came with the reply
    s.peer.reset();                   // the server goes before the next block
    EXPECT_TRUE(losesConnection(apiFetch(s.cmd)));
    EXPECT_EQ(s.dcb->sessionId, kConnLost);
    EXPECT_EQ(s.cmd->ird->count, 0);
    EXPECT_EQ(s.cmd->ird->irdRecs, nullptr);
    char name[32];
    i32 len = 0;
    EXPECT_NE(apiGetDescField(s.cmd->ird, 1, SQL_DESC_NAME, name, sizeof name, &len), kOk);
    i16 shortLen = 0;
    i64 number = 0;
    EXPECT_NE(apiColAttribute(s.cmd, 1, SQL_DESC_NAME, name, sizeof name, &shortLen, &number), kOk);
    EXPECT_EQ(apiFreeCmd(s.cmd, kFreeDrop), kOk);
    EXPECT_EQ(freeConnHandle(s.ac), kOk);
    EXPECT_EQ(freeEnvHandle(s.ae), kOk);
}

}  // namespace
