// Driver information: SQLGetInfo's answers (the table's kinds, the answers
// taken from the connection, cut texts, refusals, an unconnected handle) and
// SQLGetFunctions' tables (single ids, the ODBC 2 table, the ODBC 3 bitmap,
// the ODBC version and server mode, the entry points never claimed).
#include <gtest/gtest.h>

#include <iterator>

#include <cstring>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apiinfo.h"
#include "support/handles.h"

using namespace qv;

namespace {

// Entry points of the interface that the library does not export yet: never
// claimed by SQLGetFunctions.
constexpr u16 kNotBuilt[] = {17, 21, 24, 40, 47, 52, 53, 54, 60, 65, 66, 67, 68};
bool notBuilt(int id) {
    for (u16 x : kNotBuilt) {
        if (x == id) return true;
    }
    return false;
}

struct Info : qvtest::ConnectedFixture {
    void SetUp() override {
        ConnectedFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this test the
        // copies below would go on with a dcb that may not be set.
        if (HasFatalFailure()) return;
        std::strcpy(dcb->dsn, "QVDB");
        std::memcpy(dcb->user, "SCOTTISH", 8);  // all 8 bytes, no terminator
    }
    // A text answer into a buffer of bufLen bytes.
    std::string text(u16 type, i16 bufLen, DrvCode* rc, i16* len) {
        // The filler shows which bytes were left alone, and strnlen keeps the read inside the
        // buffer when no terminator was written.
        std::vector<char> buf(64, '#');
        *len = -1;
        *rc = apiGetInfo(dcb, type, buf.data(), bufLen, len);
        return std::string(buf.data(), strnlen(buf.data(), buf.size()));
    }
    // Only a written 1 counts as existing; v starts as 7, so an output left alone gives false.
    bool exists(u16 id) {
        u16 v = 7;
        EXPECT_EQ(apiGetFunctions(dcb, id, &v), 0) << id;
        return v == 1;
    }
};

TEST_F(Info, TextAnswers) {
    struct Case {
        u16 type;
        i16 bufLen;
        const char* text;
        DrvCode code;
        i16 len;
    };
    // The length reported is that of the full text, even when it is cut. The 10-character version
    // needs 11 bytes with its terminator: bufLen 11 gives code 0, bufLen 10 keeps nine characters
    // with code 64, and bufLen 4 keeps three. The length is 10 each time.
    const Case cases[] = {
        {6, 64, "libqvodbc.so", 0, 12},  // SQL_DRIVER_NAME
        {7, 64, "03.50.0000", 0, 10},    // SQL_DRIVER_VER
        {7, 11, "03.50.0000", 0, 10},
        {7, 10, "03.50.000", 64, 10},
        {7, 4, "03.", 64, 10},
        {7, 0, "", 64, 10},          // nothing written ("#" stays, read as "" below)
        {14, 64, "\\", 0, 1},        // SQL_SEARCH_PATTERN_ESCAPE
        {17, 64, "Tavrune", 0, 7},   // SQL_DBMS_NAME
        {29, 64, "\"", 0, 1},        // SQL_IDENTIFIER_QUOTE_CHAR
        {77, 64, "03.00", 0, 5},     // SQL_DRIVER_ODBC_VER
        {89, 64, "JOIN,OID", 0, 8},  // SQL_KEYWORDS
        {10004, 64, "", 0, 0},       // SQL_COLLATION_SEQ
        {2, 64, "QVDB", 0, 4},       // SQL_DATA_SOURCE_NAME
        {13, 3, "QV", 64, 4},        // SQL_SERVER_NAME
        {16, 64, "QVDB", 0, 4},      // SQL_DATABASE_NAME
        {47, 64, "SCOTTISH", 0, 8},  // SQL_USER_NAME
    };
    for (const Case& c : cases) {
        DrvCode rc;
        i16 len;
        std::string got = text(c.type, c.bufLen, &rc, &len);
        // With length 0 not even a terminator is written, so the filler is still there. Clearing
        // got lets the shared comparison with the empty text pass.
        if (c.bufLen == 0) {
            EXPECT_EQ(got.substr(0, 4), "####") << c.type;
            got.clear();
        }
        EXPECT_EQ(got, c.text) << c.type << "/" << c.bufLen;
        EXPECT_EQ(rc, c.code) << c.type << "/" << c.bufLen;
        EXPECT_EQ(len, c.len) << c.type << "/" << c.bufLen;
    }
    i16 len = -1;
    // Code 0 here, not the 64 that a real buffer of 4 bytes gets: with no buffer, no text is cut.
    EXPECT_EQ(apiGetInfo(dcb, 7, nullptr, 4, &len), 0);  // a null buffer: the length only
    EXPECT_EQ(len, 10);
}

TEST_F(Info, IntegerAnswersIgnoreTheBufferLength) {
    struct Case {
        u16 type;
        u32 value;
        i16 len;
    };
    for (const Case& c :
         {Case{0, 0, 2}, Case{30, 18, 2}, Case{46, 2, 2}, Case{97, 252, 2}, Case{116, 0, 2},
          Case{8, 0x3F, 4}, Case{44, 0x17, 4}, Case{86, 0xA1168, 4}, Case{105, 65535, 4},
          Case{146, 0xFFC1, 4}, Case{10022, 0, 4}}) {
        u8 area[8];
        std::memset(area, 0xEE, sizeof area);
        i16 len = -1;
        // The length passed is 0 and the answer is still written in full, so the caller's variable
        // must be wide enough for the type, 2 or 4 bytes.
        ASSERT_EQ(apiGetInfo(dcb, c.type, area, 0, &len), 0) << c.type;
        EXPECT_EQ(len, c.len) << c.type;
        // v is zeroed first because only len bytes are copied: a 2-byte answer then compares as a
        // 32-bit number. This counts on the low byte coming first.
        u32 v = 0;
        std::memcpy(&v, area, c.len);
        EXPECT_EQ(v, c.value) << c.type;
        EXPECT_EQ(area[c.len], 0xEE) << c.type;  // nothing written behind the answer
    }
    // Unlike a text, an integer answer with a null buffer is an error, even though the length
    // pointer is null too.
    EXPECT_EQ(apiGetInfo(dcb, 30, nullptr, 2, nullptr), 5371);
    EXPECT_EQ(dcb->err.code, 5371);
}

TEST_F(Info, CursorCommitBehaviour) {
    u16 v = 0xBEEF;
    i16 len = -1;
    dcb->cursorCommit = 2;
    EXPECT_EQ(apiGetInfo(dcb, 23, &v, 0, &len), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(len, 2);
    v = 0xBEEF;
    dcb->cursorCommit = 0;
    EXPECT_EQ(apiGetInfo(dcb, 23, &v, 0, &len), 0);
    // The call reports success and a length path like any other, so only the preset value shows
    // that there was no answer.
    EXPECT_EQ(v, 0xBEEF);  // only 1, 2 and 3 are written
    // cursorCommit is still 0, so nothing would be written, and the null buffer is refused all the
    // same.
    EXPECT_EQ(apiGetInfo(dcb, 23, nullptr, 0, &len), 5371);
}

TEST_F(Info, Refusals) {
    u32 v = 0xDEADBEEF;
    struct Case {
        u16 type;
        i16 bufLen;
        DrvCode code;
    };
    for (const Case& c : {Case{10, 8, 5330}, Case{3, 8, 5330}, Case{76, 8, 5330}, Case{53, 8, 5330},
                          Case{165, 8, 5330}, Case{1000, 8, 5330}, Case{999, 8, 5110},
                          Case{126, 8, 5110}, Case{6, -1, 5327}}) {
        // Type 6 has an answer, so its row shows that a negative length alone causes 5327. The
        // shared v must survive all nine refusals.
        EXPECT_EQ(apiGetInfo(dcb, c.type, &v, c.bufLen, nullptr), c.code) << c.type;
        EXPECT_EQ(dcb->err.code, c.code) << c.type;
    }
    EXPECT_EQ(v, 0xDEADBEEF);
    EXPECT_EQ(apiGetInfo(reinterpret_cast<Dcb*>(ae), 6, &v, 8, nullptr), kInvDcbHandle);

    // Without a connection type 77 is still answered. Type 10 keeps its 5330, so the refusal of
    // the type comes before the connection check, and type 17 gives 5305. On a lost connection
    // even type 6, answered while connected, gives 5305.
    dcb->sessionId = kNotConnected;
    DrvCode rc;
    i16 len;
    EXPECT_EQ(text(77, 64, &rc, &len), "03.00");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(apiGetInfo(dcb, 10, &v, 8, nullptr), 5330);
    EXPECT_EQ(apiGetInfo(dcb, 17, &v, 8, nullptr), 5305);
    dcb->sessionId = kConnLost;
    EXPECT_EQ(apiGetInfo(dcb, 6, &v, 8, nullptr), 5305);
}

TEST_F(Info, SingleFunctions) {
    for (u16 id : {1, 9, 23, 44, 45, 58, 61, 63, 69}) EXPECT_TRUE(exists(id)) << id;
    // Never claimed: ids without a function, and entry points not exported.
    for (u16 id : {25, 39, 41, 55, 56, 57, 62, 64, 70, 71, 73}) EXPECT_FALSE(exists(id)) << id;
    for (u16 id : kNotBuilt) EXPECT_FALSE(exists(id)) << id;

    u16 v = 7;
    // The ids above 1000 depend on the ODBC version of the environment: 1003 is refused here and
    // accepted once odbcVersion is 3. The refused id goes into rec.a.
    EXPECT_EQ(apiGetFunctions(dcb, 1003, &v), 5113);  // ODBC 2 environment
    EXPECT_EQ(dcb->err.rec.a, 1003u);
    EXPECT_EQ(v, 7);
    dcb->env->odbcVersion = 3;
    for (u16 id : {1001, 1003, 1005, 1006, 1007, 1008, 1010, 1011, 1012, 1014, 1016, 1017, 1019,
                   1020, 1021}) {
        EXPECT_TRUE(exists(id)) << id;
    }
    // SQLBindParam, SQLCopyDesc, SQLGetDescRec, SQLSetDescRec: not exported, so
    // never claimed.
    for (u16 id : {1002, 1004, 1009, 1018, 1013, 1015}) EXPECT_FALSE(exists(id)) << id;
    // These ids are errors, while unclaimed ids such as 73 or 1002 above succeed with the answer
    // 0.
    for (u16 id : {74, 100, 998, 1000, 1022}) {
        EXPECT_EQ(apiGetFunctions(dcb, id, &v), 5113) << id;
    }
    EXPECT_EQ(apiGetFunctions(dcb, 1, nullptr), 5371);
}

TEST_F(Info, Odbc2TableAndServerMode) {
    // The four extra words catch a write past the end of the table.
    std::vector<u16> all(kAllFunctionsWords + 4, 0xBEEF);
    ASSERT_EQ(apiGetFunctions(dcb, kApiAllFunctions, all.data()), 0);
    for (int id = 0; id < kAllFunctionsWords; id++) {
        // The ranges describe the interface, and notBuilt then takes out single ids inside them,
        // such as 17 and 21. An entry point that gets exported must leave kNotBuilt, or this check
        // fails.
        const bool set =
            ((id >= 1 && id <= 23) || (id >= 40 && id <= 54 && id != 41) ||
             (id >= 58 && id <= 61) || id == 63 || (id >= 65 && id <= 69) || id == 72) &&
            !notBuilt(id);
        EXPECT_EQ(all[id], set ? 1 : 0) << id;  // 24 (SQLBulkOperations) is ODBC 3 only
    }
    EXPECT_EQ(all[kAllFunctionsWords], 0xBEEF);

    dcb->serverMode = 1;
    ASSERT_EQ(apiGetFunctions(dcb, kApiAllFunctions, all.data()), 0);
    // Server mode 1 withdraws id 59 from the table only; the single question below still says yes.
    // Id 68 is in kNotBuilt and so is 0 in either mode.
    EXPECT_EQ(all[59], 0);  // SQLExtendedFetch
    EXPECT_EQ(all[68], 0);  // SQLSetPos
    EXPECT_EQ(all[61], 1);
    EXPECT_TRUE(exists(59));
}

TEST_F(Info, Odbc3Bitmap) {
    for (int version : {2, 3}) {  // answered whatever the ODBC version
        dcb->env->odbcVersion = version;
        std::vector<u16> map(kOdbc3FunctionsWords + 4, 0xBEEF);
        ASSERT_EQ(apiGetFunctions(dcb, kApiOdbc3AllFunctions, map.data()), 0);
        EXPECT_EQ(map[kOdbc3FunctionsWords], 0xBEEF);
        // Sixteen ids share a word, lowest id in the lowest bit: id 1001 is bit 9 of word 62, as
        // 62 * 16 + 9 = 1001.
        auto bit = [&](int id) { return (map[id >> 4] >> (id & 15)) & 1; };
        int count = 0;
        for (int id = 0; id < kOdbc3FunctionsWords * 16; id++) count += bit(id);
        // 1..24, 40..54 without 41, 58..61, 63, 65..69, 72, less the entry
        // points not built yet; 1001..1021 without 1002, 1004, 1009, 1013,
        // 1015, 1018.
        EXPECT_EQ(count, 24 + 14 + 4 + 1 + 5 + 1 - int(std::size(kNotBuilt)) + 15);
        for (int id : kNotBuilt) EXPECT_FALSE(bit(id)) << id;
        for (int id : {1, 22, 23, 44, 61, 72, 1001, 1003, 1012, 1014, 1016, 1021})
            EXPECT_TRUE(bit(id)) << id;
        for (int id : {0, 41, 1002, 1004, 1009, 1018}) EXPECT_FALSE(bit(id)) << id;
        EXPECT_TRUE(bit(1008));
        EXPECT_TRUE(bit(1017));
    }
}

}  // namespace
