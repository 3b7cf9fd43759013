// Parameter binding and parameter sets without a server: the checks of
// apiSetParam and the records it fills, the PRMBUF bytes apiparambuf lays
// out, the conversion matrix and its edge cases, the literal conversion,
// data at execution and the positioned-row tables.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apidescfield.h"
#include "apidescrec.h"
#include "apiexec.h"
#include "apiliteral.h"
#include "apiparam.h"
#include "apipfc.h"
#include "apiresult.h"
#include "netrec.h"
#include "utdate.h"
#include "utdec.h"
#include "utlex.h"

using namespace qv;

namespace {

using Bytes = std::vector<u8>;

// Takes the object representation of v in host byte order, so an expected value can be compared
// byte for byte with what apiparambuf or str2type stored. It serves integers, floating values and
// the ODBC structs alike; memcpy keeps it free of alignment and aliasing concerns.
template <class T>
Bytes bytesOf(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// A packed decimal of the digits, the last frac of them fraction digits.
Bytes dec(const char* digits, int frac, int prec, int scale) {
    // frac places the decimal point: dec("12345", 2, 5, 2) is 123.45, and dec("-1234", 2, 7, 2) is
    // -12.34. The result is cut to the length its precision needs, five bytes for precision 5. A
    // failed conversion is recorded by EXPECT, yet the helper still returns bytes, so look at the
    // first failure reported.
    u8 d[kDecBufSize] = {};
    EXPECT_EQ(DecFromAsc(digits, static_cast<int>(std::strlen(digits)), frac, d, prec, scale), 0);
    return Bytes(d, d + DecLenOfPrecision(prec));
}

// The same in a parameter set's 12-byte DECIMAL slot.
Bytes decSlot(const char* digits, int frac, int prec, int scale) {
    Bytes b = dec(digits, frac, prec, scale);
    // resize fills with zeros, so a five-byte decimal gets seven zero bytes behind it. Those bytes
    // are part of the expectation: the padding of a slot must be zero too.
    b.resize(12);
    return b;
}

// A date is compared as its four-byte day number, the form expected both for DATE values and for a
// date literal converted to INTEGER.
Bytes dayOf(i16 y, u16 m, u16 d) {
    i32 n = 0;
    EXPECT_EQ(date2i(y, m, d, &n), kOk);
    return bytesOf(n);
}

// The expected timestamp comes from ts2dec itself. Comparisons against it therefore check which
// fields reach the conversion and which are dropped, not the decimal encoding as such.
Bytes tsOf(i16 y, u16 mo, u16 d, u16 h, u16 mi, u16 s, u32 ns) {
    u8 ts[kTimestampLen];
    EXPECT_EQ(ts2dec(y, mo, d, h, mi, s, ns, ts), kOk);
    return Bytes(ts, ts + kTimestampLen);
}

// The decimal timestamp of day number day at 12:00:00.
Bytes noon(i32 day) {
    // Turns the day number back into a calendar date so that tsOf can build the timestamp. It
    // backs the literal "730121.5", where the half day becomes 12:00:00.
    u16 y = 0, m = 0, d = 0;
    EXPECT_EQ(i2date(day, &y, &m, &d, nullptr), kOk);
    return tsOf(static_cast<i16>(y), m, d, 12, 0, 0, 0);
}

// No terminator is included. A case that uses SQL_NTS gets its terminator from the zeroed buffer
// the bytes are copied into.
Bytes txt(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Gives each test an environment, a connection and one statement that pass for connected. The
// usual path is bind, describe, build, then value or table. describe copies server types out of
// the IPD, so it has to follow bind; build takes its marker count from describe; value and table
// read the set the last build left in cmd->prmSets.
struct Params : ::testing::Test {
    AppEnv* ae = nullptr;
    AppConn* ac = nullptr;
    Dcb* dcb = nullptr;
    Cmd* cmd = nullptr;
    i32 savedVersion = 2;
    std::vector<SrvParam> described;

    void SetUp() override {
        ASSERT_EQ(allocEnvHandle(&ae), 0);
        ASSERT_EQ(allocConnHandle(ae, &ac), 0);
        dcb = ac->dcb;
        dcb->sessionId = 1;  // as if connected: nothing is sent
        // Tests switch the environment between ODBC 2 and 3 behaviour, so the value found here is
        // put back in TearDown.
        savedVersion = dcb->env->odbcVersion;
        ASSERT_EQ(initCmd(dcb, 7, &cmd), 0);
    }
    void TearDown() override {
        // The IPD only borrows the storage of the vector described. Clearing pointer and count
        // first means that dropping the statement cannot reach memory the fixture owns.
        cmd->ipd->srvParams = nullptr;
        cmd->ipd->srvParamCount = 0;
        dropCmdLocal(cmd);
        dcb->env->odbcVersion = savedVersion;
        // Undoes the pretended session before the connection handle is freed. The handles go in
        // the reverse of the order they were made: statement, connection, environment.
        dcb->sessionId = kNotConnected;
        EXPECT_EQ(freeConnHandle(ac), 0);
        EXPECT_EQ(freeEnvHandle(ae), 0);
    }

    // The record keeps the addresses of value and len, so both variables must live until the last
    // build that uses them. It also means a test can change the length word and build again
    // without rebinding. The refusal code is returned unasserted because many tests expect one.
    DrvCode bind(u16 n, i16 cType, i16 sqlType, u64 size, i16 digits, void* value, i64* len,
                 i16 io = SQL_PARAM_INPUT, i64 bufLen = 0) {
        return apiSetParam(cmd, n, cType, sqlType, size, digits, value, len, io, bufLen);
    }

    // The server describes n markers, each as the IPD record says.
    void describe(int n, i16 fileAt = 0) {
        // Starts from fresh records on each call, so an earlier description leaves nothing behind.
        // Markers are numbered from 1 and the array from 0, hence i + 1; the default fileAt of 0
        // matches no marker.
        described.assign(static_cast<size_t>(n), SrvParam{});
        for (int i = 0; i < n; i++) {
            const IpdRec* ip = ipdRecAt(cmd->ipd, i + 1);
            // A marker without an IPD record is described as an integer, so describe can be called
            // for more markers than are bound.
            described[i].srvType = ip != nullptr ? ip->srvType : i16{kSdtInteger};
            if (fileAt == i + 1) described[i].srvType = kSdtFile;
        }
        // Assigning the vector again may move its storage, which is why the pointer is set anew in
        // the same call.
        cmd->ipd->srvParams = described.data();
        cmd->ipd->srvParamCount = static_cast<i16>(n);
    }

    // Builds the parameter set of the described markers.
    DrvCode build(u32* len = nullptr) {
        // Passing the IPD and neither column bindings nor a row table selects statement
        // parameters; PositionedRows makes the opposite choice. The length is handed over even
        // when the build fails, so use it only after checking the code.
        u32 l = 0;
        const DrvCode rc =
            apiparambuf(cmd, 0, cmd->ipd->srvParamCount, nullptr, cmd->ipd, nullptr, &l);
        if (len != nullptr) *len = l;
        return rc;
    }

    // The whole table as bytes.
    Bytes table(u32 len) const {
        // len must be the length reported by the build that made this table; nothing here checks
        // it against the allocation.
        const auto* p = reinterpret_cast<const u8*>(cmd->prmSets);
        return Bytes(p, p + len);
    }

    // Value k of the built set.
    PrmBufValue value(u32 k) const {
        // Looks only at the first set of the table. Its head begins with the index length and the
        // data length, and their sum bounds the lookup: in ParameterSetBytes that is 48 + 18 = 66
        // bytes. Values are numbered from 1, since index entry 0 only marks where the data begins.
        const auto* entry = reinterpret_cast<const u8*>(cmd->prmSets) + kPrmTableHead;
        u32 head[2];
        std::memcpy(head, entry, sizeof head);
        PrmBufValue v{};
        EXPECT_EQ(PrmBufValueAt(entry + kPrmTableEntryHead, head[0] + head[1], k, &v), kOk);
        return v;
    }
};

// ---------------------------------------------------------------------------
// apiSetParam.

TEST_F(Params, BindingChecksInTheirOrder) {
    // Rows with two bad arguments pin the order of the checks. With number 0 and io type 9 the
    // answer is kInvParmType, so the io type is looked at before the number. Moving a check in
    // apiSetParam can change the code an application sees even if every check remains.
    i32 v = 0;
    i64 len = 0;
    // The alignment makes the address cases exact: buf + 1 is odd for certain, and buf + 4 is a
    // multiple of 4 but not of 8, which a DOUBLE must accept.
    alignas(8) u8 buf[16] = {};
    struct Case {
        const char* what;
        u16 n;
        i16 cType, sqlType;
        u64 size;
        i16 digits;
        void* value;
        i64* len;
        i16 io;
        DrvCode rc;
    } cases[] = {
        {"io type", 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len, 3, kInvParmType},
        {"io type before the number", 0, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len, 9, kInvParmType},
        {"number 0", 0, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len, 1, kParmOutOfRange},
        {"number 256", 256, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len, 1, kParmOutOfRange},
        {"no value, no length", 1, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, nullptr, 1,
         kInvUseNullPointer},
        {"decimal digits < 0", 1, SQL_C_CHAR, SQL_DECIMAL, 5, -1, buf, &len, 1, kInvScaleVal},
        {"decimal size 0", 1, SQL_C_CHAR, SQL_DECIMAL, 0, 0, buf, &len, 1, kInvPrecVal},
        {"decimal size 18", 1, SQL_C_CHAR, SQL_DECIMAL, 18, 0, buf, &len, 1, kInvPrecVal},
        {"decimal size below digits", 1, SQL_C_CHAR, SQL_DECIMAL, 2, 3, buf, &len, 1, kInvPrecVal},
        {"interval C type", 1, SQL_C_INTERVAL_DAY, SQL_INTEGER, 0, 0, &v, &len, 1, kDrvNotCapable},
        {"interval SQL type", 1, SQL_C_LONG, SQL_INTERVAL_DAY, 0, 0, &v, &len, 1, kDrvNotCapable},
        {"unsigned C type", 1, SQL_C_ULONG, SQL_INTEGER, 0, 0, &v, &len, 1, kDrvNotCapable},
        {"big integer C type", 1, SQL_C_SBIGINT, SQL_INTEGER, 0, 0, &v, &len, 1, kDrvNotCapable},
        {"unknown C type", 1, 77, SQL_INTEGER, 0, 0, &v, &len, 1, kInvCType},
        {"SQL BIT", 1, SQL_C_CHAR, SQL_BIT, 0, 0, buf, &len, 1, kDrvNotCapable},
        {"SQL BIGINT", 1, SQL_C_CHAR, SQL_BIGINT, 0, 0, buf, &len, 1, kDrvNotCapable},
        {"SQL VARBINARY", 1, SQL_C_BINARY, SQL_VARBINARY, 4, 0, buf, &len, 1, kDrvNotCapable},
        {"SQL type 0", 1, SQL_C_CHAR, 0, 0, 0, buf, &len, 1, kInvSqlType},
        {"SQL type 13", 1, SQL_C_CHAR, 13, 0, 0, buf, &len, 1, kInvSqlType},
        {"odd LONG address", 1, SQL_C_LONG, SQL_INTEGER, 0, 0, buf + 1, &len, 1, kDataAlign},
        {"odd SHORT address", 1, SQL_C_SHORT, SQL_SMALLINT, 0, 0, buf + 1, &len, 1, kDataAlign},
        {"DATE into INTEGER", 1, SQL_C_DATE, SQL_INTEGER, 0, 0, buf, &len, 1, kTypeIncompatible},
        {"LONG into CHAR", 1, SQL_C_LONG, SQL_CHAR, 10, 0, &v, &len, 1, kDrvConvNotCapable},
        {"negative CHAR size", 1, SQL_C_CHAR, SQL_CHAR, static_cast<u64>(-1), 0, buf, &len, 1,
         kInvPrecVal},
        {"long size -2", 1, SQL_C_CHAR, SQL_LONGVARCHAR, static_cast<u64>(-2), 0, buf, &len, 1,
         kInvPrecVal},
        // accepted
        {"NUMERIC of size 30", 1, SQL_C_CHAR, SQL_NUMERIC, 30, 2, buf, &len, 1, kOk},
        {"DOUBLE at a multiple of 4", 1, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, buf + 4, &len, 1, kOk},
        {"output without pointers", 1, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, nullptr, 4, kOk},
        {"long size -1", 1, SQL_C_CHAR, SQL_LONGVARCHAR, static_cast<u64>(-1), 0, buf, &len, 1,
         kOk},
        {"ODBC 3 date types", 1, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, buf, &len, 1, kOk},
    };
    // Version 3 is needed for the interval rows: there the types are known but unsupported and
    // give kDrvNotCapable. Under version 2 the same types are unknown, as checked after the loop.
    dcb->env->odbcVersion = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bind(c.n, c.cType, c.sqlType, c.size, c.digits, c.value, c.len, c.io), c.rc);
        // The accepted rows come after the refused ones, so this also shows that a successful bind
        // clears the code left by an earlier failure.
        EXPECT_EQ(cmd->err.code, c.rc);
    }
    // The number's range goes into the message argument, with the posting
    // function; intervals are unknown types for an ODBC 2 application.
    EXPECT_EQ(bind(256, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len), kParmOutOfRange);
    EXPECT_STREQ(cmd->err.rec.text, ": 1 ~ 255");
    EXPECT_EQ(cmd->diag->postingFn, 72);
    dcb->env->odbcVersion = 2;
    EXPECT_EQ(bind(1, SQL_C_INTERVAL_DAY, SQL_INTEGER, 0, 0, &v, &len), kInvCType);
    EXPECT_EQ(bind(1, SQL_C_LONG, SQL_INTERVAL_DAY, 0, 0, &v, &len), kInvSqlType);
    EXPECT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len), kOk);
    // Like the error code, the posting function is reset by a bind that succeeds.
    EXPECT_EQ(cmd->diag->postingFn, 0);
    // A statement refuses binding while it waits for data.
    cmd->state = 8;
    EXPECT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len), kFuncSequence);
    // Restored at once, because the fixture later drops this statement and a waiting state is not
    // part of what the drop should meet.
    cmd->state = 1;
    // Calls apiSetParam directly, since bind passes the fixture's own statement. A null handle
    // gets a code back and there is no statement to record it in.
    EXPECT_EQ(apiSetParam(nullptr, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &len, 1, 0),
              kInvCmdHandle);
}

// Checks how one bind call spreads its arguments over the application record and the IPD record.
// The size goes to the IPD length for character, binary and date or time types, but to the
// precision for numeric ones: VARCHAR 40 gives length 40 and precision 0, while DECIMAL 9,2 gives
// length 0, precision 9 and scale 2.
TEST_F(Params, BindingFillsTheRecords) {
    alignas(8) u8 buf[64] = {};
    i64 len = 0;
    struct Case {
        i16 cType, sqlType;
        u64 size;
        i16 digits;
        i16 boundC;   // the binding record's C type
        i16 ipdType;  // the IPD's SQL type
        i16 srvType;
        // element is the size the value takes in the parameter set, not that of the C variable. A
        // SQL_C_DATE struct has six bytes but its element is 4, and text bound as DECIMAL has 12,
        // the slot size. Variable-length types take the column size.
        i64 element, ipdLength;
        i16 ipdPrecision, ipdScale;
    } cases[] = {
        {SQL_C_DEFAULT, SQL_REAL, 7, 0, SQL_C_FLOAT, SQL_REAL, kSdtFloat, 4, 0, 7, 0},
        {SQL_C_DEFAULT, SQL_DECIMAL, 9, 2, SQL_C_CHAR, SQL_DECIMAL, kSdtDecimal, 12, 0, 9, 2},
        {SQL_C_DEFAULT, SQL_INTEGER, 10, 0, SQL_C_LONG, SQL_INTEGER, kSdtInteger, 4, 0, 10, 0},
        {SQL_C_DEFAULT, SQL_SMALLINT, 5, 0, SQL_C_SHORT, SQL_SMALLINT, kSdtInteger, 2, 0, 5, 0},
        {SQL_C_DEFAULT, SQL_FLOAT, 15, 0, SQL_C_DOUBLE, SQL_FLOAT, kSdtFloat, 8, 0, 15, 0},
        {SQL_C_DEFAULT, SQL_BINARY, 6, 0, SQL_C_BINARY, SQL_BINARY, kSdtBinary, 6, 6, 0, 0},
        {SQL_C_CHAR, SQL_NUMERIC, 30, 4, SQL_C_CHAR, SQL_DECIMAL, kSdtDecimal, 12, 0, 30, 4},
        {SQL_C_CHAR, SQL_VARCHAR, 40, 0, SQL_C_CHAR, SQL_VARCHAR, kSdtVarchar, 40, 40, 0, 0},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, SQL_C_DATE, SQL_DATE, kSdtDate, 4, 10, 0, 0},
        {SQL_C_TIME, SQL_TIME, 8, 0, SQL_C_TIME, SQL_TIME, kSdtTime, 4, 8, 0, 0},
        {SQL_C_TIMESTAMP, SQL_TIMESTAMP, 23, 3, SQL_C_TIMESTAMP, SQL_TIMESTAMP, kSdtTimestamp, 11,
         23, 3, 3},
        {SQL_C_DEFAULT, SQL_TINYINT, 80, 0, SQL_C_CHAR, SQL_TINYINT, kSdtFile, 80, 80, 0, 0},
        {SQL_C_TINYINT, SQL_LONGVARCHAR, 90, 0, SQL_C_TINYINT, SQL_LONGVARCHAR, kSdtLongVarchar, 90,
         90, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cType << " " << c.sqlType);
        // Every case rebinds record 3, so each bind must also overwrite what the one before it
        // left. After FLOAT with precision 15, for example, the BINARY case expects precision 0.
        // The buffer length 64 has to arrive in octetLength unchanged.
        ASSERT_EQ(bind(3, c.cType, c.sqlType, c.size, c.digits, buf, &len, SQL_PARAM_INPUT, 64),
                  kOk);
        const BindRec* b = bindRecAt(cmd->apd, 3);
        const IpdRec* ip = ipdRecAt(cmd->ipd, 3);
        EXPECT_EQ(b->c.conciseType, c.boundC);
        EXPECT_EQ(b->c.length, c.element);
        EXPECT_EQ(b->c.octetLength, 64);
        EXPECT_EQ(ip->c.conciseType, c.ipdType);
        EXPECT_EQ(ip->srvType, c.srvType);
        EXPECT_EQ(ip->c.length, c.ipdLength);
        EXPECT_EQ(ip->c.precision, c.ipdPrecision);
        EXPECT_EQ(ip->c.scale, c.ipdScale);
        // The application record gets the full precision and scale of a decimal timestamp, 17 and
        // 10, although this column was declared with 3 fraction digits. The declared digits appear
        // only in the IPD.
        if (c.sqlType == SQL_TIMESTAMP) {
            EXPECT_EQ(b->c.precision, 17);
            EXPECT_EQ(b->c.scale, 10);
        }
    }
    // count is the highest record number bound so far, not how many were bound: record 3 is the
    // only one at this point.
    EXPECT_EQ(cmd->apd->count, 3);
    EXPECT_EQ(cmd->ipd->count, 3);
    const BindRec* b = bindRecAt(cmd->apd, 3);
    // The addresses are stored twice, as current and as saved ones. Both pairs must start out
    // equal to what the application passed.
    EXPECT_EQ(b->value, buf);
    EXPECT_EQ(b->savedValue, buf);
    EXPECT_EQ(b->indicator, &len);
    EXPECT_EQ(b->savedLength, &len);
    EXPECT_EQ(b->bound, 1);
    // bound works as two bits, 1 for input and 2 for output, so an input-output parameter has 3.
    // Record 2 lies below the present count, which the last check relies on.
    for (auto [io, flag] : {std::pair{SQL_PARAM_OUTPUT, 2}, {SQL_PARAM_INPUT_OUTPUT, 3}}) {
        ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_CHAR, 4, 0, buf, &len, static_cast<i16>(io)), kOk);
        EXPECT_EQ(bindRecAt(cmd->apd, 2)->bound, flag);
        EXPECT_EQ(ipdRecAt(cmd->ipd, 2)->paramType, io);
    }
    EXPECT_EQ(cmd->apd->count, 3);  // never lowered
}

// ---------------------------------------------------------------------------
// The PRMBUF layout.

TEST_F(Params, ParameterSetBytes) {
    // One parameter for each kind of entry: NULL, DEFAULT, a fixed-size integer, short text and a
    // decimal. The first two point at a real variable whose content must not reach the set,
    // because their length words decide.
    i32 nullValue = 0, seven = 7;
    i64 nullInd = SQL_NULL_DATA, defaultLen = SQL_DEFAULT_PARAM, four = 4, two = 2, six = 6;
    char ab[] = "ab";
    char amount[] = "123.45";
    ASSERT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &nullValue, &nullInd), kOk);
    ASSERT_EQ(bind(2, SQL_C_LONG, SQL_INTEGER, 0, 0, &nullValue, &defaultLen), kOk);
    ASSERT_EQ(bind(3, SQL_C_LONG, SQL_INTEGER, 0, 0, &seven, &four), kOk);
    ASSERT_EQ(bind(4, SQL_C_CHAR, SQL_CHAR, 10, 0, ab, &two), kOk);
    ASSERT_EQ(bind(5, SQL_C_CHAR, SQL_DECIMAL, 5, 2, amount, &six), kOk);
    describe(5);
    u32 len = 0;
    ASSERT_EQ(build(&len), kOk);
    // Each index entry is a code and the offset, counted from the start of the index, at which its
    // value ends. A value begins where the previous entry ends. Six entries of 8 bytes make 48;
    // NULL and DEFAULT add nothing and stay at 48, the integer ends at 52, "ab" at 54 and the
    // decimal at 66. With the heads the total is 8 + 24 + 48 + 18 = 98 bytes.
    const Bytes expected = {
        1,   0,   0,    0,    0,    0, 0, 0,              // table: 1 set
        48,  0,   0,    0,    18,   0, 0, 0, 0, 0, 0, 0,  // index, data, ignored
        0,   0,   0,    0,    0,    0, 0, 0, 0, 0, 0, 0,  // address words
        0,   0,   0,    0,    48,   0, 0, 0,              // entry 0
        13,  0,   0,    0,    48,   0, 0, 0,              // NULL
        16,  0,   0,    0,    48,   0, 0, 0,              // DEFAULT
        0,   0,   0,    0,    52,   0, 0, 0,              // INTEGER
        2,   0,   0,    0,    54,   0, 0, 0,              // CHAR
        5,   0,   0,    0,    66,   0, 0, 0,              // DECIMAL
        7,   0,   0,    0,                                // 7
        'a', 'b',                                         // "ab"
        5,   2,   0x01, 0x23, 0x45, 0, 0, 0, 0, 0, 0, 0,  // 123.45 in a 12-byte slot
    };
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(table(len), expected);
    // The table passes the transport's own checks and converter.
    PrmBufTableCursor cur{};
    EXPECT_EQ(OpenPRMBUFTBL(cmd->prmSets, len, &cur), kOk);
    // The converters work in place, so they get a copy. Converting out and back in must give the
    // original bytes, which fails if either direction skips a field or swaps one the other does
    // not.
    Bytes swapped = table(len);
    EXPECT_EQ(utCvtPRMBUFTBL(swapped.data(), len), kOk);
    EXPECT_EQ(utCvtPRMBUFTBL_In(swapped.data(), len), kOk);
    EXPECT_EQ(swapped, expected);
}

TEST_F(Params, LengthWordsAndOutputParameters) {
    char text[] = "xyz";
    i64 len = -6;
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_CHAR, 8, 0, text, &len), kOk);
    describe(1);
    EXPECT_EQ(build(), kInvBufferLen);  // no ignored columns among parameters
    // The word is read at build time through the bound address, so changing the variable is
    // enough; no new bind is made for this or the SQL_NTS case.
    len = -4;
    EXPECT_EQ(build(), kInvBufferLen);
    len = SQL_NTS;
    ASSERT_EQ(build(), kOk);
    // The value keeps its three bytes: text shorter than its CHAR(8) column is not padded with
    // blanks.
    EXPECT_EQ(Bytes(value(1).data, value(1).data + value(1).len), txt("xyz"));
    // The special values are 64-bit: the low half of -1 or -3 is a length.
    for (i64 word : {i64{0xFFFFFFFF}, i64{0xFFFFFFFD}}) {
        // As a 64-bit number each word is a length of about four billion. The value is therefore
        // cut to the 8 bytes of the column with a warning. Were the word narrowed to 32 bits,
        // 0xFFFFFFFF would pass for SQL_NULL_DATA and 0xFFFFFFFD for SQL_NTS.
        len = word;
        // Seven letters and the terminator fill exactly the 8 bytes the column takes. The build
        // must limit the length before it copies, or it would read far beyond this array.
        char wide[8] = "abcdefg";
        ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_CHAR, 8, 0, wide, &len), kOk);
        EXPECT_EQ(build(), kDataCvtTruncated);
        EXPECT_EQ(value(1).code, kSdtChar);
        EXPECT_EQ(value(1).len, 8u);
    }
    // Without a length pointer the value is terminated text; a fixed-size C
    // type takes its element size and is never scanned.
    i32 n = -9;
    ASSERT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, nullptr), kOk);
    ASSERT_EQ(build(), kOk);
    EXPECT_EQ(Bytes(value(1).data, value(1).data + 4), bytesOf<i32>(-9));

    // An output-only parameter is sized by its element size (bounded by the
    // buffer length), whatever its buffer and length word hold; its slot is
    // zero.
    char out[32];
    std::memset(out, 'Q', sizeof out);  // no terminator anywhere
    i64 garbage = 123456789;
    // The slot gets the smaller of element size and buffer length: 20 of 20 and 32 here, 8 of 20
    // and 8 in the binding below.
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 20, 0, out, &garbage, SQL_PARAM_OUTPUT, 32), kOk);
    ASSERT_EQ(build(), kOk);
    EXPECT_EQ(value(1).code, kSdtVarchar);
    EXPECT_EQ(value(1).len, 20u);
    EXPECT_EQ(Bytes(value(1).data, value(1).data + 20), Bytes(20, 0));
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 20, 0, out, nullptr, SQL_PARAM_OUTPUT, 8), kOk);
    ASSERT_EQ(build(), kOk);
    EXPECT_EQ(value(1).len, 8u);
}

TEST_F(Params, DataAtExecution) {
    // The macro encodes the announced length 10 as -110; an application length word of -100 or
    // lower marks data at execution. Marker 2 has an ordinary length and must stay off the list.
    i64 dae = SQL_LEN_DATA_AT_EXEC(10), four = 4;
    i32 v = 3;
    char text[8] = "abc";
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 30, 0, text, &dae), kOk);
    ASSERT_EQ(bind(2, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, &four), kOk);
    describe(2);
    // ChkParm builds the list of parameters that wait for data: daeHdr[0] is the number of
    // entries, and each entry starts with the column size, 30, rather than with the announced 10.
    ASSERT_EQ(ChkParm(cmd), kApiNeedData);
    ASSERT_EQ(cmd->daeHdr[0], 1);
    EXPECT_EQ(cmd->daeEntries[0].length, 30u);
    // The second argument is the marker number and the third a position in the list. The answer is
    // 1 only where the entry at that position names the marker, so marker 2 at position 0 gives 0.
    EXPECT_EQ(isParmNeedData(cmd, 1, 0), 1);
    EXPECT_EQ(isParmNeedData(cmd, 2, 0), 0);
    EXPECT_EQ(isParmNeedData(cmd, 1, 1), 0);  // past the list
    EXPECT_EQ(isParmNeedData(cmd, 1, -1), 0);
    EXPECT_EQ(isColNeedData(cmd, 1, 0), 0);  // no prefetch control block

    // The collected bytes go into the set as the list entry says.
    char collected[] = "hello";
    // Filling the entry by hand takes the place of the puts. The build must now use this pointer
    // and length for marker 1 and ignore the bound buffer, which still holds "abc"; marker 2
    // continues to come from its own variable.
    cmd->daeEntries[0].value = collected;
    cmd->daeEntries[0].length = 5;
    ASSERT_EQ(build(), kOk);
    EXPECT_EQ(value(1).code, kSdtVarchar);
    EXPECT_EQ(Bytes(value(1).data, value(1).data + value(1).len), txt("hello"));
    EXPECT_EQ(Bytes(value(2).data, value(2).data + 4), bytesOf<i32>(3));
    // A long value goes by its descriptor; one with no bytes collected yet
    // goes as a zero descriptor.
    u8 desc[24];
    // The filler shows that the descriptor is blanked as a whole. Only the four bytes at offset 8
    // are zero here, yet all 24 bytes must arrive as zero.
    std::memset(desc, 0x5A, sizeof desc);
    std::memset(desc + 8, 0, 4);
    cmd->daeEntries[0].srvType = kSdtLongVarchar;
    cmd->daeEntries[0].value = desc;
    cmd->daeEntries[0].length = 24;
    ASSERT_EQ(build(), kOk);
    EXPECT_EQ(value(1).code, kPrmLongDesc);
    EXPECT_EQ(Bytes(value(1).data, value(1).data + 24), Bytes(24, 0));
}

// The same builder fed from column bindings and a row table. An ignored column is treated by
// operation: the first row leaves it out of the values and lists it separately, while the ADD row
// keeps its place and sends DEFAULT.
TEST_F(Params, PositionedRows) {
    // Three columns of a positioned row, the second ignored.
    std::vector<IrdRec> ird(3);
    for (auto& r : ird) {
        r.srvType = kSdtInteger;
        r.srvLength = 4;
        r.c.conciseType = SQL_INTEGER;
    }
    cmd->ird->irdRecs = ird.data();
    cmd->ird->count = 3;
    std::vector<BindRec> cols(3);
    i32 v[3] = {1, 2, 3};
    i64 ind[3] = {4, SQL_COLUMN_IGNORE, 4};
    for (int i = 0; i < 3; i++) {
        cols[i].c.conciseType = SQL_C_LONG;
        cols[i].srvType = kSdtInteger;
        cols[i].value = &v[i];
        cols[i].indicator = &ind[i];
    }
    PrmRowTable row{2, kRowTableCap, nullptr, 0, nullptr};
    u32 len = 0;
    // Column bindings are passed and the IPD is null, the reverse of what build does. The table is
    // reached through row, not through cmd->prmSets.
    ASSERT_EQ(apiparambuf(cmd, 1, 3, cols.data(), nullptr, &row, &len), kOk);
    const u8* t = reinterpret_cast<const u8*>(row.table);
    u32 head[3];
    std::memcpy(head, t + kPrmTableHead, sizeof head);
    // Three index entries of 8 bytes, the leading one and two values, make 24; two integers make
    // the 8 data bytes; the third word counts one byte for the ignored column.
    EXPECT_EQ(head[0], 24u);  // two values
    EXPECT_EQ(head[1], 8u);
    EXPECT_EQ(head[2], 1u);
    EXPECT_EQ(t[kPrmTableHead + kPrmTableEntryHead + 24 + 8], 1);  // the ignored column
    EXPECT_EQ(len, 8 + 24 + 24 + 8 + 4u);                          // 65 rounded up to 68

    // The same row in a positioned ADD: three values, the second DEFAULT;
    // it is appended to the table.
    row.op = 4;
    row.size = -1;
    ASSERT_EQ(apiparambuf(cmd, 1, 3, cols.data(), nullptr, &row, &len), kOk);
    EXPECT_EQ(row.table->count, 2u);
    PrmBufTableCursor cur{};
    ASSERT_EQ(OpenPRMBUFTBL(row.table, len, &cur), kOk);
    PrmBufTableEntry e{};
    // The first entry is the row built earlier, so the cursor has to move twice to reach the one
    // just appended.
    ASSERT_TRUE(NextPrmBufTableEntry(&cur, &e));
    ASSERT_TRUE(NextPrmBufTableEntry(&cur, &e));
    PrmBufValue pv{};
    ASSERT_EQ(PrmBufValueAt(e.prmbuf, e.indexLen + e.dataLen, 2, &pv), kOk);
    EXPECT_EQ(pv.code, kPrmDefault);
    // Now four index entries of 8 bytes: the leading one and three values. DEFAULT takes an entry
    // even though it carries no data.
    EXPECT_EQ(e.indexLen, 32u);

    // Rows beyond the table's capacity are refused.
    DrvCode rc = kOk;
    // Each call appends another row to the same table. The limit of 2000 only keeps the loop
    // finite if a refusal never comes; the test needs kOverMaxParmBufSize to end it.
    for (int i = 0; i < 2000 && rc == kOk; i++) {
        rc = apiparambuf(cmd, 1, 3, cols.data(), nullptr, &row, &len);
    }
    EXPECT_EQ(rc, kOverMaxParmBufSize);
    EXPECT_LE(len, static_cast<u32>(kRowTableCap));
    // The records belong to a vector local to this test. The statement outlives it until TearDown,
    // so the pointer must not stay behind.
    cmd->ird->irdRecs = nullptr;
    cmd->ird->count = 0;
}

// ---------------------------------------------------------------------------
// The conversion matrix.

// One conversion: a value of a C type bound as an SQL type (then described
// by the server as srvType when that is not -1), its expected value code and
// bytes or its code.
struct Cvt {
    // In a case that expects an error, code is 0 and out is empty; neither is looked at, because
    // the loop leaves before reading the value. A case that expects a warning must fill in both.
    const char* what;
    i16 cType, sqlType;
    u64 size;
    i16 digits;
    Bytes input;
    i64 len;  // the length word; SQL_NTS for the terminated input
    DrvCode rc;
    u16 code;
    Bytes out;
    // Set only where the server's type is to differ from the one derived at bind time, for
    // instance binary data for a column described as DATE.
    i16 srvType = -1;
};

// Follows one value through bind, describe and build for each pair of types. Truncation and
// overflow are told apart throughout: a truncated value is still stored and returned with a
// warning, while one out of range stores nothing usable. "ABCD" as hex is the bytes AB CD; in
// BINARY(1) it leaves AB and kDataCvtTruncated.
TEST_F(Params, ConversionCases) {
    // The fraction is in nanoseconds. The cases take 500, which is too fine to keep and is dropped
    // with a warning; 1000000, a millisecond, which is kept; and 1000000000, a whole second, which
    // is no fraction any more and overflows.
    const auto ts = [](i16 y, u16 mo, u16 d, u16 h, u16 mi, u16 s, u32 f) {
        return bytesOf(SQL_TIMESTAMP_STRUCT{y, mo, d, h, mi, s, f});
    };
    // A TIME value is sent as ten-thousandths of a second since midnight. 10:11:12 is 36672
    // seconds, hence the expected 366720000.
    const auto tm = [](u16 h, u16 m, u16 s) { return bytesOf(SQL_TIME_STRUCT{h, m, s}); };
    // The struct is filled without any check, which lets a case pass February 30 and expect
    // kInvalidDate from the driver.
    const auto dt = [](i16 y, u16 m, u16 d) { return bytesOf(SQL_DATE_STRUCT{y, m, d}); };
    const Bytes ok{};
    const Cvt cases[] = {
        // character sources
        {"hex cut to the column",
         SQL_C_CHAR,
         SQL_BINARY,
         1,
         0,
         txt("ABCD"),
         4,
         kDataCvtTruncated,
         kSdtBinary,
         {0xAB}},
        {"hex", SQL_C_CHAR, SQL_BINARY, 4, 0, txt("0aFf"), 4, kOk, kSdtBinary, {0x0A, 0xFF}},
        {"hex odd", SQL_C_CHAR, SQL_BINARY, 4, 0, txt("ABC"), 3, kOddNumHex, 0, {}},
        {"hex digit", SQL_C_CHAR, SQL_BINARY, 4, 0, txt("zz"), 2, kUtInvHex, 0, {}},
        {"text cut", SQL_C_CHAR, SQL_CHAR, 3, 0, txt("abcdef"), SQL_NTS, kDataCvtTruncated,
         kSdtChar, txt("abc")},
        {"text", SQL_C_CHAR, SQL_VARCHAR, 30, 0, txt("hello"), 5, kOk, kSdtVarchar, txt("hello")},
        {"integer text", SQL_C_CHAR, SQL_INTEGER, 10, 0, txt(" 42 "), SQL_NTS, kOk, kSdtInteger,
         bytesOf<i32>(42)},
        {"small integer text", SQL_C_CHAR, SQL_SMALLINT, 5, 0, txt("-7"), SQL_NTS, kOk, kSdtInteger,
         bytesOf<i16>(-7)},
        {"decimal text", SQL_C_CHAR, SQL_DECIMAL, 7, 2, txt("-12.345"), SQL_NTS, kDataCvtTruncated,
         kSdtDecimal, decSlot("-1234", 2, 7, 2)},
        {"float text", SQL_C_CHAR, SQL_DOUBLE, 15, 0, txt("-3e2"), SQL_NTS, kOk, kSdtFloat,
         bytesOf(-300.0)},
        {"date text quoted", SQL_C_CHAR, SQL_DATE, 10, 0, txt("2001-02-03"), SQL_NTS, kOk, kSdtDate,
         dayOf(2001, 2, 3)},
        {"date escape", SQL_C_CHAR, SQL_DATE, 10, 0, txt("{d '2001-02-03'}"), SQL_NTS, kOk,
         kSdtDate, dayOf(2001, 2, 3)},
        {"date already quoted", SQL_C_CHAR, SQL_DATE, 10, 0, txt("'2001-02-03'"), SQL_NTS, kOk,
         kSdtDate, dayOf(2001, 2, 3)},
        {"date day number", SQL_C_CHAR, SQL_DATE, 10, 0, txt("730519"), SQL_NTS, kOk, kSdtDate,
         bytesOf<i32>(730519)},
        {"timestamp text", SQL_C_CHAR, SQL_TIMESTAMP, 19, 0, txt("2001-02-03 10:11:12"), SQL_NTS,
         kOk, kSdtTimestamp, tsOf(2001, 2, 3, 10, 11, 12, 0)},
        {"timestamp text of 40",
         SQL_C_CHAR,
         SQL_TIMESTAMP,
         40,
         0,
         txt(std::string(40, '1')),
         SQL_NTS,
         kDataCvtOverflow,
         0,
         {}},
        {"time text quoted", SQL_C_CHAR, SQL_TIME, 8, 0, txt("10:11:12"), SQL_NTS, kOk, kSdtTime,
         bytesOf<i32>(366720000)},
        {"not one literal",
         SQL_C_CHAR,
         SQL_INTEGER,
         10,
         0,
         txt("12 abc"),
         SQL_NTS,
         kInvParmValOrLen,
         0,
         {}},
        {"long text", SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, txt("abc"), 3, kDrvNotCapable, 0, {}},
        {"long hex", SQL_C_CHAR, SQL_LONGVARBINARY, 100, 0, txt("ab"), 2, kDrvNotCapable, 0, {}},
        {"file name",
         SQL_C_TINYINT,
         SQL_LONGVARCHAR,
         100,
         0,
         txt("/tmp/x"),
         SQL_NTS,
         kDrvNotCapable,
         0,
         {}},
        // numbers
        {"double at the top", SQL_C_DOUBLE, SQL_INTEGER, 10, 0, bytesOf(2147483647.0), 8, kOk,
         kSdtInteger, bytesOf<i32>(2147483647)},
        {"double above",
         SQL_C_DOUBLE,
         SQL_INTEGER,
         10,
         0,
         bytesOf(2147483648.0),
         8,
         kDataCvtOverflow,
         0,
         {}},
        {"double -1.5", SQL_C_DOUBLE, SQL_INTEGER, 10, 0, bytesOf(-1.5), 8, kOk, kSdtInteger,
         bytesOf<i32>(-1)},
        {"double 1.5", SQL_C_DOUBLE, SQL_INTEGER, 10, 0, bytesOf(1.5), 8, kDataCvtTruncated,
         kSdtInteger, bytesOf<i32>(1)},
        {"double NaN",
         SQL_C_DOUBLE,
         SQL_INTEGER,
         10,
         0,
         bytesOf(std::numeric_limits<double>::quiet_NaN()),
         8,
         kDataCvtOverflow,
         0,
         {}},
        {"double NaN to REAL",
         SQL_C_DOUBLE,
         SQL_REAL,
         7,
         0,
         bytesOf(std::numeric_limits<double>::quiet_NaN()),
         8,
         kDataCvtOverflow,
         0,
         {}},
        {"double to REAL too large",
         SQL_C_DOUBLE,
         SQL_REAL,
         7,
         0,
         bytesOf(1e39),
         8,
         kDataCvtOverflow,
         0,
         {}},
        {"double to REAL", SQL_C_DOUBLE, SQL_REAL, 7, 0, bytesOf(0.5), 8, kOk, kSdtFloat,
         bytesOf(0.5f)},
        {"float above",
         SQL_C_FLOAT,
         SQL_INTEGER,
         10,
         0,
         bytesOf(2147483648.0f),
         4,
         kDataCvtOverflow,
         0,
         {}},
        {"float to small integer", SQL_C_FLOAT, SQL_SMALLINT, 5, 0, bytesOf(-32768.0f), 4, kOk,
         kSdtInteger, bytesOf<i16>(-32768)},
        {"double 1e20 to DECIMAL",
         SQL_C_DOUBLE,
         SQL_DECIMAL,
         17,
         0,
         bytesOf(1e20),
         8,
         kDataCvtOverflow,
         0,
         {}},
        {"short -5", SQL_C_SHORT, SQL_INTEGER, 10, 0, bytesOf<i16>(-5), 2, kOk, kSdtInteger,
         bytesOf<i32>(-5)},
        {"bit 1", SQL_C_BIT, SQL_INTEGER, 10, 0, Bytes{1}, 1, kOk, kSdtInteger, bytesOf<i32>(1)},
        {"long to small integer",
         SQL_C_LONG,
         SQL_SMALLINT,
         5,
         0,
         bytesOf<i32>(40000),
         4,
         kDataCvtOverflow,
         0,
         {}},
        {"long to DOUBLE", SQL_C_LONG, SQL_DOUBLE, 15, 0, bytesOf<i32>(-3), 4, kOk, kSdtFloat,
         bytesOf(-3.0)},
        {"long to DECIMAL",
         SQL_C_LONG,
         SQL_DECIMAL,
         10,
         0,
         bytesOf<i32>(-1),
         4,
         kOk,
         kSdtDecimal,
         {0x0A, 0, 0x99, 0x99, 0x99, 0x99, 0x99, 0x98, 0, 0, 0, 0}},
        {"long to VARCHAR",
         SQL_C_LONG,
         SQL_INTEGER,
         10,
         0,
         bytesOf<i32>(1),
         4,
         kDrvConvNotCapable,
         0,
         {},
         kSdtVarchar},
        {"long to TIMESTAMP",
         SQL_C_LONG,
         SQL_INTEGER,
         10,
         0,
         bytesOf<i32>(1),
         4,
         kTypeIncompatible,
         0,
         {},
         kSdtTimestamp},
        {"numeric to DECIMAL(30) caps at 17", SQL_C_NUMERIC, SQL_NUMERIC, 30, 2,
         bytesOf(SQL_NUMERIC_STRUCT{5, 2, 1, {0x39, 0x30}}), 19, kOk, kSdtDecimal,
         decSlot("12345", 2, 17, 2)},
        // dates and times
        {"timestamp fraction 500", SQL_C_TIMESTAMP, SQL_TIMESTAMP, 23, 3,
         ts(2001, 2, 3, 1, 2, 3, 500), 16, kDataCvtTruncated, kSdtTimestamp,
         tsOf(2001, 2, 3, 1, 2, 3, 0)},
        {"timestamp fraction 1000000", SQL_C_TIMESTAMP, SQL_TIMESTAMP, 23, 3,
         ts(2001, 2, 3, 1, 2, 3, 1000000), 16, kOk, kSdtTimestamp,
         tsOf(2001, 2, 3, 1, 2, 3, 1000000)},
        {"timestamp fraction 1e9",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         23,
         3,
         ts(2001, 2, 3, 1, 2, 3, 1000000000),
         16,
         kDataCvtOverflow,
         0,
         {}},
        {"timestamp to CHAR(30)", SQL_C_TIMESTAMP, SQL_CHAR, 30, 0, ts(2001, 2, 3, 10, 11, 12, 0),
         16, kOk, kSdtChar, txt("2001-02-03 10:11:12           ")},
        {"timestamp to DATE drops the time", SQL_C_TIMESTAMP, SQL_DATE, 10, 0,
         ts(2001, 2, 3, 10, 0, 0, 0), 16, kDataCvtTruncated, kSdtDate, dayOf(2001, 2, 3)},
        {"timestamp to TIME drops the fraction", SQL_C_TIMESTAMP, SQL_TIME, 8, 0,
         ts(2001, 2, 3, 10, 11, 12, 5), 16, kDataCvtTruncated, kSdtTime, bytesOf<i32>(366720000)},
        {"date to CHAR", SQL_C_DATE, SQL_CHAR, 12, 0, dt(2001, 2, 3), 6, kOk, kSdtChar,
         txt("2001-02-03  ")},
        {"date to TIMESTAMP", SQL_C_DATE, SQL_TIMESTAMP, 19, 0, dt(2001, 2, 3), 6, kOk,
         kSdtTimestamp, tsOf(2001, 2, 3, 0, 0, 0, 0)},
        {"bad date", SQL_C_DATE, SQL_DATE, 10, 0, dt(2001, 2, 30), 6, kInvalidDate, 0, {}},
        {"time to CHAR", SQL_C_TIME, SQL_CHAR, 8, 0, tm(10, 11, 12), 6, kOk, kSdtChar,
         txt("10:11:12")},
        {"time to TIME", SQL_C_TIME, SQL_TIME, 8, 0, tm(10, 11, 12), 6, kOk, kSdtTime,
         bytesOf<i32>(366720000)},
        // binary sources
        {"binary into DATE", SQL_C_BINARY, SQL_BINARY, 4, 0, bytesOf<i32>(730519), 4, kOk, kSdtDate,
         bytesOf<i32>(730519), kSdtDate},
        {"binary of 3 into DATE",
         SQL_C_BINARY,
         SQL_BINARY,
         4,
         0,
         Bytes{1, 2, 3},
         3,
         kDataCvtOverflow,
         0,
         {},
         kSdtDate},
        {"binary into CHAR(10)", SQL_C_BINARY, SQL_BINARY, 10, 0, Bytes{1, 2, 3}, 3, kOk, kSdtChar,
         Bytes{1, 2, 3}, kSdtChar},
        {"binary packed decimal", SQL_C_BINARY, SQL_BINARY, 12, 0, dec("12345", 2, 5, 2), 5, kOk,
         kSdtDecimal, decSlot("12345", 2, 5, 2), kSdtDecimal},
        {"binary into a long column",
         SQL_C_BINARY,
         SQL_LONGVARBINARY,
         100,
         0,
         Bytes{1},
         1,
         kDrvNotCapable,
         0,
         {}},
    };
    // The alignment satisfies the address checks of apiSetParam for every C type used. No input
    // may be longer than the buffer, and terminated text needs one byte to spare.
    alignas(8) u8 buf[64];
    for (const Cvt& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's bytes and supplies the terminator for inputs whose length
        // word is SQL_NTS.
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, c.input.data(), c.input.size());
        i64 len = c.len;
        // Binding has to succeed even for the cases that end in an error: the value is first read,
        // and a wrong one first noticed, in the build.
        ASSERT_EQ(bind(1, c.cType, c.sqlType, c.size, c.digits, buf, &len), kOk);
        // The place of this line matters. bind sets srvType from the SQL type and would overwrite
        // the change, and describe copies it from the IPD and would miss a later one.
        if (c.srvType >= 0) ipdRecAt(cmd->ipd, 1)->srvType = c.srvType;
        describe(1);
        const DrvCode rc = build();
        EXPECT_EQ(rc, c.rc);
        if (rc != kOk) {
            EXPECT_EQ(cmd->err.code, rc);  // every code recorded, warnings too
        }
        // isError does not count a warning such as kDataCvtTruncated, so truncated values go on to
        // the comparison. After a real error there is no value to read.
        if (isError(rc)) continue;
        const PrmBufValue v = value(1);
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(Bytes(v.data, v.data + v.len), c.out);
    }
}

TEST_F(Params, TimeIntoTimestampTakesToday) {
    SQL_TIME_STRUCT t{10, 11, 12};
    i64 len = 6;
    ASSERT_EQ(bind(1, SQL_C_TIME, SQL_TIMESTAMP, 19, 0, &t, &len), kOk);
    describe(1);
    u16 y0, m0, d0, y1, m1, d1;
    // The date is read before and after the build. If midnight falls in between, the build may
    // have used either day, so a match with one of the two is enough.
    getCurDate(&y0, &m0, &d0);
    ASSERT_EQ(build(), kOk);
    getCurDate(&y1, &m1, &d1);
    const PrmBufValue v = value(1);
    const Bytes got(v.data, v.data + v.len);
    EXPECT_TRUE(got == tsOf(i16(y0), m0, d0, 10, 11, 12, 0) ||
                got == tsOf(i16(y1), m1, d1, 10, 11, 12, 0));
}

TEST_F(Params, DescribedFileAndServerModeValues) {
    char name[] = "abc";
    i64 len = 3;
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_CHAR, 10, 0, name, &len), kOk);
    // The binding says CHAR while the server describes marker 1 as a file. The conflict cannot
    // show at bind time, so it is the build that answers kTypeMismatch.
    describe(1, 1);
    EXPECT_EQ(build(), kTypeMismatch);

    // In server mode a binary value into BINARY is marked as a structured
    // record, which must lie inside its slot.
    dcb->serverMode = 1;
    // one item of kind 2 with 2 bytes
    u8 rec[8] = {1, 0, 2, 0, 2, 0, 'h', 'i'};
    i64 recLen = 8;
    ASSERT_EQ(bind(1, SQL_C_BINARY, SQL_BINARY, 8, 0, rec, &recLen), kOk);
    describe(1);
    ASSERT_EQ(build(), kOk);
    EXPECT_EQ(value(1).code, kPrmComposite);
    // The item claims 9 bytes where only 2 follow its head. The buffer is read at build time, so
    // editing it in place is enough to try the bad record.
    rec[4] = 9;  // the item's length runs past the value
    EXPECT_EQ(build(), kDataCvtOverflow);
    // Makes the record valid again, so that the next refusal can only come from the column size.
    // Cut to 6 bytes, the record keeps its head but loses "hi", and what would be a truncation
    // warning for plain binary data becomes an error.
    rec[4] = 2;
    ASSERT_EQ(bind(1, SQL_C_BINARY, SQL_BINARY, 6, 0, rec, &recLen), kOk);  // cut to 6
    EXPECT_EQ(build(), kDataCvtOverflow);
    dcb->serverMode = 0;
}

// ---------------------------------------------------------------------------
// The literal conversion.

TEST_F(Params, LiteralConversion) {
    // Lost fraction digits give a warning and lost integer digits an error. For DECIMAL(5,2),
    // "123.456" becomes 123.45 with kDataCvtTruncated, but "123456" needs six integer digits where
    // three fit and overflows. "-0.5" at scale 0 keeps its sign as a negative zero.
    struct Case {
        const char* text;
        i16 kind;
        // Used for integers and floats, where it selects the width: "1e39" overflows 4 bytes but
        // fits 8. Decimal and timestamp rows leave it 0 and give precision and scale instead.
        u32 size;
        i16 prec, scale;
        DrvCode rc;
        // Left empty where an error is expected. A time literal yields ten-thousandths of a
        // second: 10:20:30 is 37230 seconds, so 372300000.
        Bytes out;
    } cases[] = {
        {"12.7", kSdtInteger, 4, 0, 0, kDataCvtTruncated, bytesOf<i32>(12)},
        {"-12.7", kSdtInteger, 4, 0, 0, kDataCvtTruncated, bytesOf<i32>(-12)},
        {"40000", kSdtInteger, 2, 0, 0, kDataCvtOverflow, {}},
        {"  12  ", kSdtInteger, 4, 0, 0, kOk, bytesOf<i32>(12)},
        {"12 abc", kSdtInteger, 4, 0, 0, kInvParmValOrLen, {}},
        {"   ", kSdtInteger, 4, 0, 0, kInvParmValOrLen, {}},
        {"", kSdtFloat, 8, 0, 0, kInvParmValOrLen, {}},
        {"1e400", kSdtFloat, 8, 0, 0, kLxOverflow, {}},
        {"'abc", kSdtDate, 4, 0, 0, kLxNoQuote, {}},
        {"\"abc\"", kSdtInteger, 4, 0, 0, kCannotCvtData, {}},
        {"abc", kSdtDecimal, 0, 5, 0, kCannotCvtData, {}},
        {"'abc'", kSdtInteger, 4, 0, 0, kTypeMismatch, {}},
        {"3", kSdtTime, 4, 0, 0, kTypeMismatch, {}},
        {"'10:20:30'T", kSdtDate, 4, 0, 0, kTypeMismatch, {}},
        {"'10:20:30'T", kSdtTime, 4, 0, 0, kOk, bytesOf<i32>(372300000)},
        {"'1999-01-02 10:20:30'", kSdtDate, 4, 0, 0, kDataCvtTruncated, dayOf(1999, 1, 2)},
        {"'1999-01-02 10:20:30'", kSdtTimestamp, 0, 17, 10, kOk, tsOf(1999, 1, 2, 10, 20, 30, 0)},
        {"'1999-01-02 10:20:30'", kSdtTime, 4, 0, 0, kInvalidTimeFormat, {}},
        {"{d '1999-01-02'}", kSdtTimestamp, 0, 17, 10, kOk, tsOf(1999, 1, 2, 0, 0, 0, 0)},
        {"{ts '1999-01-02 12:00:00'}", kSdtInteger, 4, 0, 0, kDataCvtTruncated, dayOf(1999, 1, 2)},
        {"{ts '1999-01-02 00:00:00'}", kSdtInteger, 2, 0, 0, kDataCvtOverflow, {}},
        {"0", kSdtDate, 4, 0, 0, kDataCvtOverflow, {}},
        {"0", kSdtTimestamp, 0, 17, 10, kDataCvtOverflow, {}},
        {"730121.5", kSdtTimestamp, 0, 17, 10, kOk, noon(730121)},
        {"-0.5", kSdtDecimal, 0, 3, 0, kDataCvtTruncated, dec("-0", 0, 3, 0)},
        {"123.456", kSdtDecimal, 0, 5, 2, kDataCvtTruncated, dec("12345", 2, 5, 2)},
        {"123456", kSdtDecimal, 0, 5, 2, kDataCvtOverflow, {}},
        {"2.5e1", kSdtDecimal, 0, 5, 2, kOk, dec("2500", 2, 5, 2)},
        {"2.5e1", kSdtInteger, 2, 0, 0, kOk, bytesOf<i16>(25)},
        {"7", kSdtFloat, 4, 0, 0, kOk, bytesOf(7.0f)},
        {"1e39", kSdtFloat, 4, 0, 0, kDataCvtOverflow, {}},
        {"1e39", kSdtFloat, 8, 0, 0, kOk, bytesOf(1e39)},
        {"-2147483648", kSdtInteger, 4, 0, 0, kOk, bytesOf<i32>(-2147483647 - 1)},
        {"99999999999", kSdtInteger, 4, 0, 0, kDataCvtOverflow, {}},
        {"730121", kSdtDecimal, 0, 5, 0, kDataCvtOverflow, {}},
        {"1", kSdtChar, 4, 0, 0, kApiInternal, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        u8 out[16] = {};
        const DrvCode rc = str2type(cmd, c.text, static_cast<i32>(std::strlen(c.text)), c.kind,
                                    c.size, c.prec, c.scale, out);
        EXPECT_EQ(rc, c.rc);
        if (rc != kOk) {
            EXPECT_EQ(cmd->err.code, rc);
        }
        if (!isError(rc)) {
            // Compares just as many bytes as the case lists, so whatever lies behind them in out
            // goes unchecked.
            EXPECT_EQ(Bytes(out, out + c.out.size()), c.out);
        }
    }
    // A lexer error keeps the lexer's message argument; a 200-character text
    // is scanned whole.
    EXPECT_EQ(str2type(cmd, "12 +", 4, kSdtInteger, 4, 0, 0, nullptr), kInvParmValOrLen);
    // With its quotes the text is 200 characters long. Getting kInvalidDateFormat shows that the
    // closing quote was found; a scan that stopped early would have met an unterminated string.
    const std::string quoted = "'" + std::string(198, 'x') + "'";
    u8 out[16];
    EXPECT_EQ(str2type(cmd, quoted.data(), static_cast<i32>(quoted.size()), kSdtTimestamp, 0, 17,
                       10, out),
              kInvalidDateFormat);
    // The offending letter is the last of 151 characters. Only refusal is required here, since the
    // digits before it are already far too many for the integer.
    const std::string bad = std::string(150, '1') + "x";
    EXPECT_NE(str2type(cmd, bad.data(), static_cast<i32>(bad.size()), kSdtInteger, 4, 0, 0, out),
              kOk);
}

}  // namespace
