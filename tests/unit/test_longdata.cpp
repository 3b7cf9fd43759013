// Data at execution against a scripted peer that records the requests: how
// long values are split into put pieces (flags, items), the inline values
// that send nothing ahead, file-object values, the refusals of second puts
// and NULL, and a get-piece reply announcing more than was asked.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apiexec.h"
#include "apilong.h"
#include "apiparam.h"
#include "apiresult.h"
#include "support/handles.h"
#include "support/peer.h"

using namespace qv;
using qvtest::head;
using qvtest::Piece;
using qvtest::Req;

namespace {

// A request as the table states it: code, flags at 38, item lengths.
struct Sent {
    u16 code;
    u16 flags;
    std::vector<u32> items;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << "{" << s.code << ", " << s.flags << ", [";
    for (u32 n : s.items) os << n << " ";
    return os << "]}";
}

class LongData : public qvtest::ConnFixture {
  protected:
    void SetUp() override {
        ConnFixture::SetUp();
        const int fd = openSession(false);
        ASSERT_GE(fd, 0);
        dcb->stateCheck = 0;  // the calls are made without the state machine's sequence
        peer = std::make_unique<qvtest::NetPeer>(fd, false, 5);
        cmd = stmt(7);
    }
    void TearDown() override {
        cmd->ipd->srvParams = nullptr;
        cmd->ipd->srvParamCount = 0;
        peer.reset();
        ConnFixture::TearDown();
    }

    // One parameter given at execution of SQL type sqlType from C type
    // cType, described by the server as described; the list made.
    void oneParam(i16 cType, i16 sqlType, i16 described) {
        ASSERT_EQ(apiSetParam(cmd, 1, cType, sqlType, 10, 0, &token, &dae, SQL_PARAM_INPUT, 0),
                  kOk);
        srv.assign(1, SrvParam{});
        srv[0].srvType = described;
        cmd->ipd->srvParams = srv.data();
        cmd->ipd->srvParamCount = 1;
        ASSERT_EQ(ChkParm(cmd), kApiNeedData);
    }

    // Queues the reply each expected request gets: a put first piece its OID.
    void queue(const std::vector<Sent>& expected) {
        for (const Sent& s : expected) {
            if (s.code == kReqPutPiece && (s.flags & kPieceFirst)) {
                peer->send(head(0), {{qvtest::Bytes(8, 0x11), nullptr}});
            } else {
                peer->send(head(0));
            }
        }
    }

    // Reads n requests in a thread of its own (a long request does not fit
    // in the socket's buffer), into *out.
    std::thread record(size_t n, std::vector<Sent>* out) {
        return std::thread([this, n, out] {
            for (size_t k = 0; k < n; k++) {
                Req r;
                if (!peer->next(&r)) return;
                Sent s{r.h.code, r.h.word38, {}};
                int last = 7;
                while (last >= 0 && r.h.itemLen[last] == 0) last--;
                for (int i = 0; i <= last; i++) s.items.push_back(r.h.itemLen[i]);
                if (s.code == kReqExecute) s = {kReqExecute, 0, {}};
                out->push_back(s);
            }
        });
    }

    i64 dae = SQL_DATA_AT_EXEC;
    i64 token = 0;  // the bound value pointer SQLParamData names
    std::vector<SrvParam> srv;
    std::unique_ptr<qvtest::NetPeer> peer;
    Cmd* cmd = nullptr;
};

TEST_F(LongData, PieceArithmetic) {
    const u16 fob = kReqSetStmtOpt;  // the extension "FOB" of a file object
    struct Case {
        const char* name;
        i16 described;
        std::vector<u32> puts;
        std::vector<Sent> sent;
    };
    const Case cases[] = {
        {"3000 + 3000", kSdtLongVarchar, {3000, 3000}, {{5, 1, {3000}}, {5, 4, {8, 3000}}}},
        {"2 x 61440 + 7120",
         kSdtLongVarchar,
         {2 * 61440 + 7120},
         {{5, 1, {7120}}, {5, 2, {8, 61440}}, {5, 2, {8, 61440}}, {5, 4, {8}}}},
        {"exactly 3950", kSdtLongVarchar, {3950}, {}},
        {"3950 in small puts", kSdtLongVarchar, {1000, 2950}, {}},
        {"3951", kSdtLongVarchar, {3951}, {{5, 1, {3951}}, {5, 4, {8}}}},
        {"exactly 61440", kSdtLongVarchar, {61440}, {{5, 1, {61440}}, {5, 4, {8}}}},
        {"61441", kSdtLongVarchar, {61441}, {{5, 1, {1}}, {5, 2, {8, 61440}}, {5, 4, {8}}}},
        {"3000 + 3000 into FILE",
         kSdtFile,
         {3000, 3000},
         {{fob, 2001, {3}}, {5, 17, {3000}}, {5, 20, {8, 3000}}}},
        {"100 into FILE", kSdtFile, {100}, {{fob, 2001, {3}}, {5, 17, {100}}, {5, 20, {8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oneParam(SQL_C_CHAR, SQL_LONGVARCHAR, c.described);
        std::vector<Sent> expected = c.sent;
        expected.push_back({kReqExecute, 0, {}});
        queue(expected);
        std::vector<Sent> got;
        std::thread reader = record(expected.size(), &got);
        void* which = nullptr;
        EXPECT_EQ(apiParamData(cmd, &which), kApiNeedData);
        EXPECT_EQ(which, &token);
        const std::string bytes(2 * 61440 + 7120, 'v');
        for (u32 n : c.puts) EXPECT_EQ(apiPutData(cmd, bytes.data(), n), kOk);
        EXPECT_EQ(apiParamData(cmd, &which), kOk);
        reader.join();
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(drained());
    }
}

TEST_F(LongData, ParamDataAtOnceSendsNothing) {
    oneParam(SQL_C_CHAR, SQL_LONGVARCHAR, kSdtLongVarchar);
    void* which = nullptr;
    EXPECT_EQ(apiParamData(cmd, &which), kApiNeedData);
    EXPECT_EQ(which, &token);
    EXPECT_TRUE(peer->quiet());
}

TEST_F(LongData, SecondPutsAndNull) {
    struct Case {
        i16 cType, sqlType;
        i64 first, second;  // lengths of the two puts (-1 NULL)
        DrvCode code;
    } cases[] = {
        {SQL_C_LONG, SQL_INTEGER, 4, 4, kPutNumericMoreThanOnce},
        {SQL_C_CHAR, SQL_VARCHAR, 2, 2, kPutMoreThanOnce},
        {SQL_C_CHAR, SQL_VARCHAR, SQL_NULL_DATA, 2, kPutNullMoreThanOnce},
        {SQL_C_CHAR, SQL_LONGVARCHAR, 2, SQL_NULL_DATA, kPutNullAfterNormalPut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        i32 v = 12;
        const IpdRec* ip = nullptr;
        oneParam(c.cType, c.sqlType, 0);
        ip = ipdRecAt(cmd->ipd, 1);
        srv[0].srvType = ip->srvType;
        void* which = nullptr;
        ASSERT_EQ(apiParamData(cmd, &which), kApiNeedData);
        ASSERT_EQ(apiPutData(cmd, c.first < 0 ? nullptr : &v, c.first), kOk);
        EXPECT_EQ(apiPutData(cmd, c.second < 0 ? nullptr : &v, c.second), c.code);
        EXPECT_TRUE(peer->quiet());
    }
}

TEST_F(LongData, NanIntoIntegerOverflows) {
    oneParam(SQL_C_DOUBLE, SQL_INTEGER, kSdtInteger);
    void* which = nullptr;
    ASSERT_EQ(apiParamData(cmd, &which), kApiNeedData);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(apiPutData(cmd, &nan, 8), kDataCvtOverflow);
}

TEST_F(LongData, GetPieceAnnouncingMoreIsRefused) {
    u8 desc[24] = {1, 2, 3, 4, 5, 6, 7, 0x01};
    peer->send(head(0, 0, 200, 200), {{qvtest::Bytes(200, 0x55), nullptr}});
    std::vector<u8> buf(100 + 1, 0xAA);
    u32 got = 0;
    u64 available = 0;
    EXPECT_EQ(GetSmallPiece(cmd, desc, buf.data(), 100, 0, &got, &available), kApiInternal);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buf[100], 0xAA);  // nothing copied past the buffer
    EXPECT_TRUE(drained());
    const Req r = peer->take();
    EXPECT_EQ(r.h.code, kReqGetPiece);
    EXPECT_EQ(r.h.word48, 100u);
}

}  // namespace
