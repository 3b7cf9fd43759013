// Tests of qvserver's SQL requests (1 prepare, 2 execute, 3 fetch, 4 execute
// direct, 12 commit, 13 rollback, 22 scrolling fetch) through a client that
// speaks the protocol by hand with the transport's own pieces: the exact
// bytes of the description block for every server type, of row blocks with a
// value of every type, rows affected, errors with their records, parameter
// sets, blocks within the room offered, the scrolling model, transactions
// over two sessions, in both byte orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rawclient.h"
#include "utdate.h"

using namespace qv;
using qvtest::QvServer;

namespace {

using namespace qvtest;

// Each test runs against a server of each byte order, with DES and without.
class ServerSql : public ::testing::TestWithParam<bool> {
  protected:
    ServerSql()
        : srv_(GetParam() ? std::vector<std::string>{"--swap-byte-order", "--encryption", "plain"}
                          : std::vector<std::string>{}) {}
    void SetUp() override {
        ASSERT_TRUE(srv_.ok());
        ASSERT_TRUE(c_.ok);
        ASSERT_EQ(c_.net.swap, GetParam() ? 1 : 0);
    }
    // Runs sql, expecting success.
    Answer ok(const std::string& sql) {
        Answer a = c_.run(sql);
        EXPECT_EQ(a.rc, kOk) << sql;
        EXPECT_LE(a.status(), 99) << sql << ": " << a.text();
        return a;
    }
    QvServer srv_;
    Client c_{srv_};
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ServerSql, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "swapped" : "host"; });

// ---------------------------------------------------------------------------

TEST_P(ServerSql, PrepareDescribesEveryServerType) {
    ok("CREATE TABLE T (I INTEGER NOT NULL, S SMALLINT, F FLOAT, D DOUBLE, DC DECIMAL(10,2), "
       "M MONEY, C CHAR(10), V VARCHAR(20), B BINARY(8), DT DATE, TM TIME, TS TIMESTAMP, "
       "SR SERIAL, O OID, FI FILE, LV LONG VARCHAR, LB LONG VARBINARY, N NUMERIC(17), "
       "E DOUBLE PRECISION)");
    struct Col {
        const char* name;
        i16 type, length, precision, scale;
        u16 flags;
    } const cols[] = {
        {"I", 0, 4, 10, 0, 0},   {"S", 0, 2, 5, 0, 1},    {"F", 4, 4, 7, 0, 1},
        {"D", 4, 8, 15, 0, 1},   {"DC", 5, 8, 10, 2, 1},  {"M", 9, 11, 17, 2, 1},
        {"C", 2, 10, 0, 0, 1},   {"V", 3, 20, 0, 0, 1},   {"B", 1, 8, 0, 0, 1},
        {"DT", 8, 4, 0, 0, 1},   {"TM", 12, 4, 0, 0, 1},  {"TS", 7, 11, 17, 10, 1},
        {"SR", 15, 4, 10, 0, 3}, {"O", 6, 8, 0, 0, 1},    {"FI", 14, 24, 0, 0, 1},
        {"LV", 10, 24, 0, 0, 1}, {"LB", 11, 24, 0, 0, 1}, {"N", 5, 11, 17, 0, 1},
        {"E", 4, 8, 15, 0, 1},
    };
    const u16 st = c_.alloc();
    Answer a = c_.prepare(st, "SELECT * FROM T WHERE I = ? OR V = :v");
    ASSERT_EQ(a.status(), 0) << a.text();
    EXPECT_EQ(a.head.flags, kReplyDescription);
    EXPECT_EQ(a.head.word44, kNone);  // no plan
    const u32 n = static_cast<u32>(std::size(cols));
    ASSERT_EQ(a.head.word40, 4 + 92 * n + 12 * 2 + 4);
    DesBlock d;
    ASSERT_EQ(DecodeDesBlock(a.desc.data(), a.head.word40, kColumnDescSize, &d), kOk);
    ASSERT_EQ(d.columns, n);
    EXPECT_EQ(d.count3, 0);
    EXPECT_EQ(d.count4, 0);
    for (u32 i = 0; i < n; i++) {
        const Col& c = cols[i];
        SCOPED_TRACE(c.name);
        const ServerColumnDesc r = ColumnDescAt(d, i);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.precision, c.precision);
        EXPECT_EQ(r.scale, c.scale);
        EXPECT_EQ(r.flags, c.flags);
        std::string name(c.name);
        name.resize(18, ' ');
        EXPECT_EQ(std::string(r.name, 18), name);
        EXPECT_EQ(std::string(r.label, 18), name);
        EXPECT_EQ(std::string(r.baseName, 18), name);
        EXPECT_EQ(std::string(r.table, 18), "T" + std::string(17, ' '));
        EXPECT_EQ(std::string(r.schema, 8), std::string(8, ' '));
    }
    ASSERT_EQ(d.params, 2);
    for (u32 i = 0; i < 2; i++) {
        const ServerParamDesc p = ParamDescAt(d, i);
        EXPECT_EQ(p.type, 3);
        EXPECT_EQ(p.length, 3990);
        EXPECT_EQ(p.flags, 1);
        EXPECT_EQ(p.extra, 0);
    }
    // Expressions take their types from their values; a prepare steps the
    // query to see them.
    a = c_.prepare(st, "SELECT 1, 3000000000, 2.5, 'x', x'00', NULL, COUNT(*) AS K FROM T");
    ASSERT_EQ(a.status(), 0) << a.text();
    ASSERT_EQ(DecodeDesBlock(a.desc.data(), a.head.word40, kColumnDescSize, &d), kOk);
    const i16 want[][2] = {{0, 4}, {5, 11}, {4, 8}, {3, 3990}, {1, 3990}, {3, 3990}, {0, 4}};
    for (u32 i = 0; i < 7; i++) {
        EXPECT_EQ(ColumnDescAt(d, i).type, want[i][0]) << i;
        EXPECT_EQ(ColumnDescAt(d, i).length, want[i][1]) << i;
    }
    EXPECT_EQ(std::string(ColumnDescAt(d, 6).name, 2), "K ");
    EXPECT_EQ(std::string(ColumnDescAt(d, 6).baseName, 18), std::string(18, ' '));
}

TEST_P(ServerSql, RowsCarryEveryTypeCoerced) {
    ok("CREATE TABLE R (I INTEGER, S SMALLINT, F FLOAT, D DOUBLE, DC DECIMAL(10,2), M MONEY, "
       "C CHAR(5), V VARCHAR(20), B BINARY(4), DT DATE, TM TIME, TS TIMESTAMP, SR SERIAL, O OID)");
    ok("INSERT INTO R VALUES (-7, 300, 1.5, 0.1, '12.5', -3, 'ab', 'xyz', x'0AFF', '1999-01-02', "
       "'10:20:30', '1999-01-02 10:20:30', 42, x'0102030405060708')");
    ok("INSERT INTO R (I) VALUES (NULL)");
    Answer a = ok("SELECT * FROM R");
    EXPECT_EQ(a.head.flags, kReplyDescription | kReplyRows);
    EXPECT_EQ(a.head.word48, kNone);
    ASSERT_EQ(a.rows.size(), a.head.word44);
    const std::vector<Row> rows = rowsOf(a.rows);
    ASSERT_EQ(rows.size(), 2u);
    i32 day = 0;
    i32 time = 0;
    u8 ts[kTimestampLen];
    ASSERT_EQ(date2i(1999, 1, 2, &day), kOk);
    ASSERT_EQ(time2i(10, 20, 30, 0, &time), kOk);
    ASSERT_EQ(ts2dec(1999, 1, 2, 10, 20, 30, 0, ts), kOk);
    const Row want = {
        {kValueInt, bytesOf<i32>(-7)},
        {kValueInt, bytesOf<i16>(300)},
        {kValueFloat, bytesOf<float>(1.5f)},
        {kValueFloat, bytesOf<double>(0.1)},
        {kValueDecimal, decimal("1250", 2, 10, 2)},
        {kValueDecimal, decimal("-300", 2, 17, 2)},
        {kValueChar, textBytes("ab   ")},
        {kValueChar, textBytes("xyz")},
        {kValueBinary, {0x0A, 0xFF}},
        {kValueInt, bytesOf<i32>(day)},
        {kValueInt, bytesOf<i32>(time)},
        {kValueDecimal, Bytes(ts, ts + kTimestampLen)},
        {kValueInt, bytesOf<i32>(42)},
        {kValueBinary, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    ASSERT_EQ(rows[0].size(), want.size());
    for (std::size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(rows[0][i].cls, want[i].cls) << i;
        EXPECT_EQ(rows[0][i].bytes, want[i].bytes) << i;
    }
    // The second row is NULL but for its SERIAL column, which was numbered.
    for (std::size_t i = 0; i < rows[1].size(); i++) {
        const Value& v = rows[1][i];
        if (i == 12) {
            EXPECT_EQ(v.bytes, bytesOf<i32>(43));
            continue;
        }
        EXPECT_EQ(v.cls, kValueNull) << i;
        EXPECT_TRUE(v.bytes.empty()) << i;
    }
    // The first row's bytes exactly: the offset table, then the values.
    const u16 firstWord = DecodeU16(a.rows.data() + 8);
    EXPECT_EQ(firstWord, kValueInt << 12 | (2 * 14 + 4));
}

TEST_P(ServerSql, RowCountsStatusesAndErrorRecords) {
    struct Case {
        const char* sql;
        i16 status;
        u16 flags;
        u32 rows;
        const char* text;  // message argument of an error
    } const cases[] = {
        {"CREATE TABLE K (A INTEGER PRIMARY KEY, B VARCHAR(10) NOT NULL)", 0, 1, kNone, ""},
        {"INSERT INTO K VALUES (1, 'a'), (2, 'b'), (3, 'c')", 0, 1, 3, ""},
        {"UPDATE K SET B = 'z' WHERE A >= 2", 0, 1, 2, ""},
        {"UPDATE K SET B = 'z' WHERE A > 9", 0, 1, 0, ""},
        {"SELECT * FROM K WHERE A > 9", 0, 1, kNone, ""},
        {"DELETE FROM K WHERE A = 1", 0, 1, 1, ""},
        {"SELCT * FROM K", 6002, 0, 0, "\"SELCT\""},
        {"SELECT * FROM NOSUCH", 6521, 0, 0, "NOSUCH"},
        {"SELECT NOPE FROM K", 6523, 0, 0, "NOPE"},
        {"CREATE TABLE K (A INTEGER)", 6520, 0, 0, ""},
        {"INSERT INTO K VALUES (2, 'again')", 401, 0, 0, "K.A"},
        {"INSERT INTO K VALUES (9, NULL)", 6107, 0, 0, ""},
        {"SELECT 1; SELECT 2", 6002, 0, 0, "SELECT 2"},
        {"SELECT", 6002, 0, 0, "end of statement"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        Answer a = c_.run(k.sql);
        ASSERT_EQ(a.rc, kOk);
        EXPECT_EQ(a.status(), k.status) << a.text();
        EXPECT_EQ(a.head.flags, k.flags);
        if (k.status == 0) {
            EXPECT_EQ(a.head.word48, k.rows);
            EXPECT_EQ(a.desc.size(), k.flags ? a.head.word40 : 0u);
        } else {
            EXPECT_EQ(a.text(), k.text);
            EXPECT_EQ(std::string(a.err.origin, 10), "svsql     ");
        }
    }
    // The session survives every error.
    EXPECT_EQ(cell(ok("SELECT COUNT(*) FROM K")), bytesOf<i32>(2));
}

TEST_P(ServerSql, PreparedStatementsRunAgainWithParameterSets) {
    ok("CREATE TABLE P (K INTEGER, V VARCHAR(10), D DECIMAL(6,2), T TIME)");
    const u16 ins = c_.alloc();
    Answer a = c_.prepare(ins, "INSERT INTO P VALUES (?, ?, ?, ?)");
    ASSERT_EQ(a.status(), 0) << a.text();
    i32 t = 0;
    ASSERT_EQ(time2i(1, 2, 3, 0, &t), kOk);
    for (i32 k : {1, 2}) {
        a = c_.execute(ins, paramTable({{kPrmInteger, bytesOf<i32>(k)},
                                        {3, textBytes("v" + std::to_string(k))},
                                        {5, decimal("-1234", 2, 6, 2)},
                                        {kPrmTime, bytesOf<i32>(t)}}));
        ASSERT_EQ(a.status(), 0) << a.text();
        EXPECT_EQ(a.head.flags, 0);
        EXPECT_EQ(a.head.word48, 1u);
    }
    // Wrong counts of values, and an execute without values.
    EXPECT_EQ(c_.execute(ins, paramTable({{kPrmNull, {}}})).status(), 6232);
    EXPECT_EQ(c_.execute(ins).status(), 6232);

    const u16 sel = c_.alloc();
    a = c_.prepare(sel, "SELECT K, V, D, T FROM P WHERE K >= ? ORDER BY K");
    ASSERT_EQ(a.status(), 0);
    EXPECT_FALSE(a.head.flags & kReplyRows);
    for (i32 from : {1, 2}) {
        a = c_.execute(sel, paramTable({{kPrmInteger, bytesOf<i16>(static_cast<i16>(from))}}));
        ASSERT_EQ(a.status(), 0) << a.text();
        EXPECT_EQ(a.head.flags, kReplyRows);  // never the description again
        const std::vector<Row> rows = rowsOf(a.rows);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(3 - from));
        EXPECT_EQ(cell(a, 0, 0), bytesOf<i32>(from));
        EXPECT_EQ(cell(a, 0, 1), textBytes("v" + std::to_string(from)));
        EXPECT_EQ(cell(a, 0, 2), decimal("-1234", 2, 6, 2));
        EXPECT_EQ(cell(a, 0, 3), bytesOf<i32>(t));
    }
    // A query without rows: no block, status 0.
    a = c_.execute(sel, paramTable({{kPrmInteger, bytesOf<i32>(9)}}));
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(a.head.flags, 0);
    // Execute direct with a marker only describes; request 2 runs it.
    const u16 del = c_.alloc();
    a = c_.direct(del, "DELETE FROM P WHERE K = ?");
    EXPECT_EQ(a.head.flags, kReplyDescription);
    a = c_.execute(del, paramTable({{kPrmInteger, bytesOf<i32>(1)}}));
    EXPECT_EQ(a.head.word48, 1u);
    // An execute direct without markers stays runnable by request 2.
    const u16 cnt = c_.alloc();
    ASSERT_EQ(c_.direct(cnt, "SELECT COUNT(*) FROM P").status(), 0);
    ok("INSERT INTO P (K) VALUES (5)");
    EXPECT_EQ(cell(c_.execute(cnt)), bytesOf<i32>(2));
    // Request 2 on a statement never prepared.
    EXPECT_EQ(c_.execute(c_.alloc()).status(), 5313);
}

TEST_P(ServerSql, MarkersTakeTheirColumnsAndEveryValueCodeIsRead) {
    ok("CREATE TABLE V (I INTEGER NOT NULL, S SMALLINT, SR SERIAL, F DOUBLE, R REAL, "
       "DC DECIMAL(6,2), M MONEY, C CHAR(4), VC VARCHAR(8), B BINARY(2), O OID, DT DATE, "
       "TM TIME, TS TIMESTAMP, DF INTEGER DEFAULT 42)");
    const u16 ins = c_.alloc();
    Answer a =
        c_.prepare(ins, "INSERT INTO V VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ASSERT_EQ(a.status(), 0) << a.text();
    DesBlock d;
    ASSERT_EQ(DecodeDesBlock(a.desc.data(), a.head.word40, kColumnDescSize, &d), kOk);
    ASSERT_EQ(d.params, 15);
    // The markers' types: SERIAL as INTEGER, MONEY as DECIMAL(17,2).
    const i16 want[15][5] = {{0, 4, 10, 0, 0},  {0, 2, 5, 0, 1},    {0, 4, 10, 0, 1},
                             {4, 8, 15, 0, 1},  {4, 4, 7, 0, 1},    {5, 6, 6, 2, 1},
                             {5, 11, 17, 2, 1}, {2, 4, 0, 0, 1},    {3, 8, 0, 0, 1},
                             {1, 2, 0, 0, 1},   {6, 8, 0, 0, 1},    {8, 4, 0, 0, 1},
                             {12, 4, 0, 0, 1},  {7, 11, 17, 10, 1}, {0, 4, 10, 0, 1}};
    for (u32 k = 0; k < 15; k++) {
        const ServerParamDesc p = ParamDescAt(d, k);
        EXPECT_EQ(p.type, want[k][0]) << k;
        EXPECT_EQ(p.length, want[k][1]) << k;
        EXPECT_EQ(p.precision, want[k][2]) << k;
        EXPECT_EQ(p.scale, want[k][3]) << k;
        EXPECT_EQ(p.flags, want[k][4]) << k;
    }
    i32 day = 0, t = 0;
    ASSERT_EQ(date2i(1999, 1, 2, &day), kOk);
    ASSERT_EQ(time2i(10, 20, 30, 0, &t), kOk);
    u8 ts[kTimestampLen];
    ASSERT_EQ(ts2dec(1999, 1, 2, 10, 20, 30, 0, ts), kOk);
    Bytes slot = decimal("-1234", 2, 6, 2);  // in the client's 12-byte slot
    slot.resize(12, 0xEE);
    const Bytes oid = {1, 2, 3, 4, 5, 6, 7, 8};
    a = c_.execute(ins, paramTable({{kPrmInteger, bytesOf<i32>(7)},
                                    {kPrmInteger, bytesOf<i16>(-3)},
                                    {kPrmSerial, bytesOf<i32>(77)},
                                    {kPrmFloat, bytesOf<double>(2.5)},
                                    {kPrmFloat, bytesOf<float>(0.5f)},
                                    {5, slot},
                                    {9, decimal("700", 2, 17, 2)},
                                    {2, textBytes("ab")},
                                    {3, textBytes("xyz")},
                                    {kPrmBinary, {0x0A, 0xFF}},
                                    {kPrmOid, oid},
                                    {kPrmDate, bytesOf<i32>(day)},
                                    {kPrmTime, bytesOf<i32>(t)},
                                    {7, Bytes(ts, ts + kTimestampLen)},
                                    {kPrmDefault, {}}}));
    ASSERT_EQ(a.status(), 0) << a.text();
    EXPECT_EQ(a.head.word48, 1u);
    a = ok("SELECT * FROM V");
    const Bytes cells[15] = {bytesOf<i32>(7),
                             bytesOf<i16>(-3),
                             bytesOf<i32>(77),
                             bytesOf<double>(2.5),
                             bytesOf<float>(0.5f),
                             decimal("-1234", 2, 6, 2),
                             decimal("700", 2, 17, 2),
                             textBytes("ab  "),
                             textBytes("xyz"),
                             {0x0A, 0xFF},
                             oid,
                             bytesOf<i32>(day),
                             bytesOf<i32>(t),
                             Bytes(ts, ts + kTimestampLen),
                             bytesOf<i32>(42)};
    for (std::size_t k = 0; k < 15; k++) EXPECT_EQ(cell(a, 0, k), cells[k]) << k;

    // A marker of a comparison takes its column's form: a decimal text finds
    // the exact decimal, a day number the date.
    const u16 sel = c_.alloc();
    a = c_.prepare(sel,
                   "SELECT COUNT(*) FROM V WHERE DC = ? AND DT BETWEEN ? AND ? AND I IN (?, 8)");
    ASSERT_EQ(a.status(), 0) << a.text();
    a = c_.execute(sel, paramTable({{3, textBytes("-12.340")},
                                    {kPrmDate, bytesOf<i32>(day)},
                                    {kPrmDate, bytesOf<i32>(day + 1)},
                                    {kPrmInteger, bytesOf<i16>(7)}}));
    ASSERT_EQ(a.status(), 0) << a.text();
    EXPECT_EQ(cell(a), bytesOf<i32>(1));
    // DEFAULT anywhere but the values of an INSERT.
    const u16 upd = c_.alloc();
    ASSERT_EQ(c_.prepare(upd, "UPDATE V SET S = ? WHERE I = 7").status(), 0);
    a = c_.execute(upd, paramTable({{kPrmDefault, {}}}));
    EXPECT_EQ(a.status(), 6159);
    EXPECT_EQ(cell(ok("SELECT S FROM V")), bytesOf<i16>(-3));
}

TEST_P(ServerSql, BlocksStayWithinTheRoomAndEndWith41) {
    ok("CREATE TABLE B (N INTEGER, T VARCHAR(40))");
    ok("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 700) "
       "INSERT INTO B SELECT x, printf('row %030d', x) FROM c");
    const u16 st = c_.alloc();
    Answer a = c_.direct(st, "SELECT N, T FROM B ORDER BY N");
    ASSERT_EQ(a.status(), 0);
    ASSERT_LE(a.head.word44, kRoom);
    std::vector<Row> rows = rowsOf(a.rows);
    ASSERT_GT(rows.size(), 10u);
    i32 next = 1;
    auto take = [&](const std::vector<Row>& got) {
        for (const Row& r : got) EXPECT_EQ(r.at(0).bytes, bytesOf<i32>(next++));
    };
    take(rows);
    for (u32 room : {8192u, 100u, 70000u}) {
        a = c_.fetch(st, kReqFetch, 0, 0, room);
        ASSERT_EQ(a.status(), 0) << room;
        EXPECT_LE(a.head.word44, room);
        take(rowsOf(a.rows));
    }
    while ((a = c_.fetch(st)).status() == 0) take(rowsOf(a.rows));
    EXPECT_EQ(a.status(), 41);
    EXPECT_EQ(a.head.flags, 0);
    EXPECT_EQ(next, 701);
    EXPECT_EQ(c_.fetch(st).status(), 41);
    // A row larger than the room offered cannot be sent.
    a = c_.direct(st, "SELECT N, T FROM B", 40);
    EXPECT_EQ(a.status(), 6137);
    // Rows released by forward fetches cannot be scrolled to.
    ASSERT_EQ(c_.direct(st, "SELECT N FROM B", 64).status(), 0);
    ASSERT_EQ(c_.fetch(st).status(), 0);
    EXPECT_EQ(c_.fetch(st, kReqScrollFetch, 1).status(), 5363);
}

TEST_P(ServerSql, ScrollingFollowsTheCursorModel) {
    ok("CREATE TABLE S (N INTEGER)");
    ok("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10) "
       "INSERT INTO S SELECT x FROM c");
    const u16 st = c_.alloc();
    // Each row is 6 bytes (one offset word, an i32): a room of 26 holds 3.
    Answer a = c_.direct(st, "SELECT N FROM S ORDER BY N", 26);
    ASSERT_EQ(a.status(), 0);
    ASSERT_EQ(rowsOf(a.rows).size(), 3u);
    struct Step {
        u16 dir;
        i32 offset;
        i16 status;
        i32 first;    // first row of the block; 0 none
        u32 rows;     // rows in it
        i32 reached;  // word at 40 for direction 8
    } const steps[] = {
        {0, 0, 0, 4, 3, 0},      // next: from the position
        {1, 0, 0, 1, 3, 0},      // first
        {2, -3, 0, 8, 3, 0},     // last rowset of 3
        {0, 0, 41, 0, 0, 0},     // the end
        {4, 5, 0, 5, 3, 0},      // absolute 5
        {8, -2, 0, 6, 3, 6},     // relative -2 from row 8: row 6 reached
        {8, -20, 0, 1, 3, -12},  // 12 rows before the start: the block starts at row 1
        {32, 0, 41, 0, 0, 0},    // before the first row
        {0, 0, 0, 1, 3, 0},      // next from there
        {128, -2, 0, 0, 0, 0},   // back over 2 unread rows
        {0, 0, 0, 2, 3, 0},     {8, 50, 41, 0, 0, 0},  // far past the end
        {2, 0, 41, 0, 0, 0},                           // last, no rowset
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "direction " << s.dir << " offset " << s.offset);
        a = c_.fetch(st, kReqScrollFetch, s.dir, s.offset, 26);
        ASSERT_EQ(a.rc, kOk);
        EXPECT_EQ(a.status(), s.status);
        if (s.first == 0) {
            EXPECT_EQ(a.head.flags, 0);
            continue;
        }
        const std::vector<Row> rows = rowsOf(a.rows);
        ASSERT_EQ(rows.size(), s.rows);
        EXPECT_EQ(cell(a), bytesOf<i32>(s.first));
        if (s.dir == 8) {
            EXPECT_EQ(static_cast<i32>(a.head.word40), s.reached);
        }
    }
}

TEST_P(ServerSql, WriteRefusalsAndLongColumns) {
    ok("CREATE TABLE E (K INTEGER, I INTEGER, C CHAR(3), W1 CHAR(3000), W2 CHAR(3000), "
       "L LONG VARCHAR)");
    // A value that does not fit its column refuses the whole statement.
    Answer a = c_.run("INSERT INTO E (K, I, C) VALUES (1, 1, 'abc'), (3, 'x', 'a')");
    EXPECT_EQ(a.status(), 5003);
    EXPECT_EQ(a.text(), "column I: 'x'");
    EXPECT_EQ(cell(ok("SELECT COUNT(*) FROM E")), bytesOf<i32>(0));
    ok("INSERT INTO E (K, I, C) VALUES (1, 1, 'abc'), (4, 4, 'a')");
    // Characters longer than the column fail; trailing blanks may go.
    EXPECT_EQ(c_.run("UPDATE E SET C = 'abcd' WHERE K = 4").status(), 5002);
    ok("UPDATE E SET C = 'ab   ' WHERE K = 4");
    EXPECT_EQ(cell(ok("SELECT C FROM E WHERE K = 4")), textBytes("ab "));
    // A row above 4095 bytes.
    ok("UPDATE E SET W1 = 'x', W2 = 'y' WHERE K = 1");
    EXPECT_EQ(c_.run("SELECT W1, W2 FROM E WHERE K = 1").status(), 6137);
    // Long columns travel as long-data descriptors.
    EXPECT_EQ(c_.run("SELECT K, L FROM E").status(), 0);
    EXPECT_EQ(c_.prepare(c_.alloc(), "SELECT L FROM E").status(), 0);
}

TEST_P(ServerSql, TransactionsAcrossTwoSessions) {
    Client other(srv_);
    ASSERT_TRUE(other.ok);
    ok("CREATE TABLE X (N INTEGER)");
    auto count = [](Client& c) {
        Answer a = c.run("SELECT COUNT(*) FROM X");
        EXPECT_EQ(a.status(), 0) << a.text();
        return cell(a);
    };
    // Autocommit on: every statement is committed at once.
    ok("INSERT INTO X VALUES (1)");
    EXPECT_EQ(count(other), bytesOf<i32>(1));
    EXPECT_EQ(c_.session(kReqEndTran).status(), 0);  // nothing to commit
    // Autocommit off (option 102): the statements wait for 12 or 13.
    ASSERT_EQ(c_.session(kReqSetConnOpt, 102, 0).status(), 0);
    ok("INSERT INTO X VALUES (2)");
    EXPECT_EQ(count(other), bytesOf<i32>(1));
    EXPECT_EQ(count(c_), bytesOf<i32>(2));
    // The other session waits for the lock and gives up (lock time-out 0).
    ASSERT_EQ(other.session(kReqSetConnOpt, 1107, 0).status(), 0);
    EXPECT_EQ(other.run("INSERT INTO X VALUES (9)").status(), 1102);
    // A transaction that wrote cannot be prepared for a two-phase commit.
    RSQL h = NewRSQL(kReqEndTran);
    h.word38 = 1;
    h.id = c_.sessionId;
    XID xid{};
    xid.gtridLength = 4;
    Bytes xb(reinterpret_cast<u8*>(&xid), reinterpret_cast<u8*>(&xid) + sizeof xid);
    EXPECT_EQ(c_.call(h, {{xb, utCvtXID}}).status(), 5379);
    EXPECT_EQ(c_.session(kReqRollback).status(), 0);
    EXPECT_EQ(count(c_), bytesOf<i32>(1));
    ok("INSERT INTO X VALUES (3)");
    EXPECT_EQ(c_.session(kReqEndTran).status(), 0);
    EXPECT_EQ(count(other), bytesOf<i32>(2));
    // A read-only transaction prepares by committing: 88.
    count(c_);
    EXPECT_EQ(c_.call(h, {{xb, utCvtXID}}).status(), 88);
    // A rollback closes the open cursors.
    ok("INSERT INTO X VALUES (4)");
    const u16 st = c_.alloc();
    ASSERT_EQ(c_.direct(st, "SELECT N FROM X", 14).status(), 0);
    EXPECT_EQ(c_.session(kReqRollback).status(), 0);
    EXPECT_EQ(c_.fetch(st).status(), 41);
    // Switching autocommit back on commits what is open.
    ok("INSERT INTO X VALUES (5)");
    ASSERT_EQ(c_.session(kReqSetConnOpt, 102, 1).status(), 0);
    count(c_);
    EXPECT_EQ(count(other), bytesOf<i32>(3));
}

TEST(ServerSqlRequests, MalformedRequestsEndTheSession) {
    QvServer srv;
    ASSERT_TRUE(srv.ok());
    Client c(srv);
    ASSERT_TRUE(c.ok);
    const u16 st = c.alloc();
    RSQL h = NewRSQL(kReqPrepare);
    h.word38 = 5;  // the item holds 8 bytes
    h.id = st;
    Answer a = c.call(h, {{textBytes("SELECT 1"), nullptr}});
    EXPECT_EQ(a.status(), kNetInvRb);
    u8 byte;
    EXPECT_EQ(::recv(c.net.sock, &byte, 1, 0), 0);
    // An unknown statement id is refused without ending the session.
    Client d(srv);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.prepare(77, "SELECT 1").status(), 6205);
    EXPECT_EQ(d.run("SELECT 1").status(), 0);
}

}  // namespace
