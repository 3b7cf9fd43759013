// Result description and column binding: description blocks written with the
// wire writer and taken into a statement's IRD and IPD, damaged blocks
// refused, columns and parameters described, columns bound into implicit and
// explicit ARDs, the descriptor fields these use, the type tables and
// setters, and the cursor operations that need no server.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "apialloc.h"
#include "apidescfield.h"
#include "apiresult.h"
#include "apistate.h"
#include "netreader.h"
#include "netrec.h"
#include "support/handles.h"

using namespace qv;

namespace {

// One server column description; names are blank-padded to their widths.
struct Col {
    // A length picks between SQL types that share one server code: kSdtInteger of length 4 is
    // described as SQL type 4 and of length 2 as type 5.
    i16 type, length, precision, scale;
    // The tests below rely on two flag values: 1 makes the column nullable and 2 gives
    // SQL_DESC_AUTO_UNIQUE_VALUE the value 1.
    u16 flags;
    std::string name;
    // The defaults let a short initialiser stop after the name. An empty string becomes a field of
    // blanks in the block and is read back as an empty text.
    std::string base = "", label = "", schema = "", table = "";
};

// One server parameter description, written as six 16-bit values, so 12 bytes in the block.
struct Par {
    i16 type, length, precision, scale;
    u16 flags;
    // The value ends up in both further and furtherCopy of the parameter's IPD record.
    i16 extra;
};

// A description block in host order, as the transport delivers it.
std::vector<u8> desBlock(const std::vector<Col>& cols, const std::vector<Par>& params,
                         u16 count3 = 0, u16 count4 = 0, u32 array4Len = 0) {
    // The size is the two leading counts (4 bytes), 92 bytes a column, 12 bytes a parameter, two
    // more counts (4 bytes) and then arrays 3 and 4. Array 4 is given by its length in bytes,
    // because count4 alone does not determine it here.
    std::vector<u8> b(4 + kColumnDescSize * cols.size() + kParamDescSize * params.size() + 4 +
                      kDesEntry3Size * count3 + array4Len);
    WireWriter w(b.data(), static_cast<u32>(b.size()));
    w.PutU16(static_cast<u16>(cols.size()));
    w.PutU16(static_cast<u16>(params.size()));
    auto text = [&w](const std::string& s, u32 width) {
        w.PutPadded(s.data(), static_cast<u32>(s.size()), width, ' ');
    };
    // The order of the writes is the block's layout. A column is five 16-bit values (10 bytes),
    // four names of 18 and one of 8 (80 bytes), and 2 bytes of filler, together 92.
    for (const Col& c : cols) {
        w.PutI16(c.type);
        w.PutI16(c.length);
        w.PutI16(c.precision);
        w.PutI16(c.scale);
        w.PutU16(c.flags);
        text(c.name, 18);
        text(c.base, 18);
        text(c.label, 18);
        text(c.schema, 8);
        text(c.table, 18);
        w.PutZeros(2);
    }
    for (const Par& p : params) {
        w.PutI16(p.type);
        w.PutI16(p.length);
        w.PutI16(p.precision);
        w.PutI16(p.scale);
        w.PutU16(p.flags);
        w.PutI16(p.extra);
    }
    w.PutU16(count3);
    w.PutU16(count4);
    // Both trailing arrays are zeros; the tests look only at their counts, their positions and
    // whether they fit into the block.
    w.PutZeros(kDesEntry3Size * count3 + array4Len);
    // The writer must neither have run out of room nor have left bytes over, so a layout that no
    // longer matches the size constants shows up here. It is EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(w.ok() && w.pos() == b.size());
    return b;
}

// Whether p lies inside one of the pool's blocks.
bool inPool(const CmdPtr* pool, const void* p) {
    const auto* x = static_cast<const u8*>(p);
    // The walk follows the pool's list from its newest block. A null pool has no blocks, so the
    // answer is false.
    for (const HeapBlock* b = pool != nullptr ? pool->newest : nullptr; b; b = b->next) {
        const auto* start = reinterpret_cast<const u8*>(b);
        // A block's total counts from its own header, so the range starts at the header and ends
        // just before start + total.
        if (x >= start && x < start + b->total) return true;
    }
    return false;
}

// A connection block that counts as connected and one statement on it.
struct Describe : qvtest::StmtFixture {
    // Kept in the fixture because a statement holds pointers into the bytes it was described from,
    // as desc3 and desc4 show in DamagedBlocksAreRefused. It has to live on after take returns,
    // and the next take replaces it.
    std::vector<u8> block;

    void SetUp() override {
        StmtFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the next line could use a connection block that was not made.
        if (HasFatalFailure()) return;
        // ColumnAttributes expects this name back as SQL_DESC_CATALOG_NAME.
        std::strcpy(dcb->dsn, "QVTEST");
    }
    // The version belongs to the environment and is looked up when a field is read, so a test can
    // switch it after take and see the same description in the other version's codes.
    void odbc(i32 version) { dcb->env->odbcVersion = version; }

    // Takes a description and leaves the statement prepared (state 3 with
    // result columns, else 2).
    DrvCode take(const std::vector<Col>& cols, const std::vector<Par>& params = {},
                 bool populate = false) {
        block = desBlock(cols, params);
        DrvCode rc = takeDesBlock(cmd, block.data(), static_cast<u32>(block.size()), populate);
        // The state is set by hand whatever rc is, so after a refused block only the return code,
        // the error area and the descriptors say anything.
        cmd->state = cols.empty() ? 2 : 3;
        return rc;
    }
    std::string argText() const { return cmd->err.rec.text; }
};

// Column 1 INTEGER "ID", column 2 nullable CHAR(18) "NAME" of table S.T1.
const std::vector<Col> kTwoCols = {
    {kSdtInteger, 4, 0, 0, 0, "ID"},
    {kSdtChar, 18, 0, 0, 1, "NAME", "BASE", "LBL", "S", "T1"},
};

// All cases go into one block as one column each, so row i of the table is column i + 1. The
// expected values cover the translation from server type, length, precision and scale to what an
// application reads.
TEST_F(Describe, EveryServerTypeIsDescribed) {
    struct Case {
        i16 code, length, precision, scale;
        i16 sqlType;  // as an ODBC 3 application sees it
        u64 size;
        i16 digits;
        // For the binary types both are twice the size, so 10 bytes give 20. A decimal of
        // precision 15 gives 17, two more than its digits.
        i64 octet, display;
    };
    // The largest 32-bit signed value, which the long types and kSdtFile report as size, octet
    // length and display size, whatever the server's length of 24 says.
    constexpr i64 kLob = 2147483647;
    // The order matters: the ODBC 2 part below picks rows 10, 11 and 15 by number as timestamp,
    // date and time, so a row put in before them shifts those numbers.
    const Case cases[] = {
        {kSdtInteger, 4, 0, 0, 4, 10, 0, 4, 11},
        {kSdtInteger, 2, 0, 0, 5, 5, 0, 2, 6},
        {kSdtBinary, 10, 0, 0, -2, 10, 0, 20, 20},
        {kSdtChar, 18, 0, 0, 1, 18, 0, 18, 18},
        {kSdtVarchar, 40, 0, 0, 12, 40, 0, 40, 40},
        {kSdtFloat, 8, 0, 0, 8, 15, 0, 8, 22},
        {kSdtFloat, 4, 0, 0, 7, 7, 0, 4, 13},
        {kSdtDecimal, 9, 15, 2, 3, 15, 2, 17, 17},
        {kSdtOid, 8, 0, 0, -2, 8, 0, 16, 16},
        {kSdtTimestamp, 12, 0, 0, 93, 27, 3, 16, 29},
        {kSdtDate, 4, 0, 0, 91, 11, 0, 6, 10},
        {kSdtMoney, 8, 0, 0, -2, 8, 0, 16, 16},
        {kSdtLongVarchar, 24, 0, 0, -1, kLob, 0, kLob, kLob},
        {kSdtLongVarbinary, 24, 0, 0, -4, kLob, 0, kLob, kLob},
        {kSdtTime, 4, 0, 0, 92, 15, 0, 6, 8},
        {kSdtFile, 24, 0, 0, -6, kLob, 0, kLob, kLob},
        {kSdtSerial, 4, 0, 0, 4, 4, 0, 4, 11},
    };
    std::vector<Col> cols;
    for (const Case& c : cases) cols.push_back({c.code, c.length, c.precision, c.scale, 1, "C"});
    odbc(3);
    ASSERT_EQ(take(cols), 0);
    i16 count = 0;
    ASSERT_EQ(apiDescColNum(cmd, &count), 0);
    // This has to stop the test on a mismatch, because the loop indexes irdRecs by case and would
    // otherwise read records that do not exist.
    ASSERT_EQ(count, static_cast<i16>(std::size(cases)));
    for (u16 i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "server type " << c.code << " length " << c.length);
        const u16 col = static_cast<u16>(i + 1);
        i16 type = 0, digits = -1, nullable = -1;
        u64 size = 0;
        // The name buffer and the length pointer may be null; that counts as not asked for and
        // gives 0, not a truncation warning.
        ASSERT_EQ(apiDescCol(cmd, col, nullptr, 0, nullptr, &type, &size, &digits, &nullable), 0);
        EXPECT_EQ(type, c.sqlType);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(nullable, 1);
        i64 octet = 0, display = 0;
        EXPECT_EQ(apiColAttribute(cmd, col, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octet), 0);
        EXPECT_EQ(octet, c.octet);
        EXPECT_EQ(apiColAttribute(cmd, col, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
                  0);
        EXPECT_EQ(display, c.display);
        // The IRD keeps the server's own code and length next to the translated values. Its
        // records are indexed from 0, while the API counts columns from 1.
        EXPECT_EQ(cmd->ird->irdRecs[i].srvType, c.code);
        EXPECT_EQ(cmd->ird->irdRecs[i].srvLength, static_cast<u32>(c.length));
    }
    // An ODBC 2 application sees the date-time types in their ODBC 2 codes.
    odbc(2);
    // The block is not taken again, so the change of codes happens on reading. The two sets lie 82
    // apart: 93 becomes 11, 91 becomes 9 and 92 becomes 10. SQLDescribeCol and the older attribute
    // must agree.
    for (u16 col : {10, 11, 15}) {
        i16 type = 0;
        i64 number = 0;
        EXPECT_EQ(apiDescCol(cmd, col, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(apiColAttribute(cmd, col, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &number), 0);
        EXPECT_EQ(type, cases[col - 1].sqlType - 82);
        EXPECT_EQ(number, type);
    }
}

// The first name is mostly padding and the second fills all 18 characters, so it has no blank to
// end at; its end has to come from the field width.
TEST_F(Describe, ColumnNamesLoseTheirPaddingAndAreCutWithAWarning) {
    ASSERT_EQ(take({{kSdtInteger, 4, 0, 0, 0, "ID"}, {kSdtChar, 5, 0, 0, 0, "ABCDEFGHIJKLMNOPQR"}}),
              0);
    char name[32];
    i16 len = 0;
    ASSERT_EQ(apiDescCol(cmd, 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "ID");
    EXPECT_EQ(len, 2);
    // A buffer of 2 has room for one character and the terminator. The reported length is still
    // that of the whole name, so an application can see how much room it needs.
    EXPECT_EQ(apiDescCol(cmd, 1, name, 2, &len, nullptr, nullptr, nullptr, nullptr),
              kDataTruncated);
    EXPECT_STREQ(name, "I");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(cmd->err.code, kDataTruncated);
    std::memset(name, 'x', sizeof name);
    // A buffer that is there but has length 0 is a truncation, unlike a null buffer, and the
    // length is still reported.
    EXPECT_EQ(apiDescCol(cmd, 1, name, 0, &len, nullptr, nullptr, nullptr, nullptr),
              kDataTruncated);
    EXPECT_EQ(name[0], 'x');  // nothing written into a buffer of length 0
    ASSERT_EQ(apiDescCol(cmd, 2, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOPQR");
    // The full 18 characters through SQL_DESC_NAME as well.
    i16 strLen = 0;
    EXPECT_EQ(apiColAttribute(cmd, 2, SQL_DESC_NAME, name, sizeof name, &strLen, nullptr), 0);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(strLen, 18);
    i32 outLen = 0;
    EXPECT_EQ(apiGetDescField(cmd->ird, 2, SQL_DESC_NAME, name, sizeof name, &outLen), 0);
    EXPECT_EQ(outLen, 18);
}

// Three kinds of refusal are told apart: a bad buffer length, a column number outside the result,
// and a statement in a state that has no columns to describe.
TEST_F(Describe, DescribeColRefusals) {
    ASSERT_EQ(take(kTwoCols), 0);
    char name[8];
    EXPECT_EQ(apiDescCol(cmd, 1, name, -1, nullptr, nullptr, nullptr, nullptr, nullptr), 5327);
    // With two columns both 0 and 3 are out of range, and the argument text names the valid range
    // for the message.
    for (u16 col : {0, 3}) {
        EXPECT_EQ(apiDescCol(cmd, col, name, 8, nullptr, nullptr, nullptr, nullptr, nullptr), 5302);
        EXPECT_EQ(argText(), ": 1 ~ 2");
    }
    // A statement prepared without result columns, and one only allocated.
    ASSERT_EQ(take({}), 0);
    // With no result columns a field of a column is refused with 5375 even for column 1, while the
    // two count fields below answer 0.
    EXPECT_EQ(apiDescCol(cmd, 1, name, 8, nullptr, nullptr, nullptr, nullptr, nullptr), 5375);
    i64 n = -1;
    EXPECT_EQ(apiColAttribute(cmd, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &n), 5375);
    EXPECT_EQ(apiColAttribute(cmd, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    // Set back to -1 so that the second 0 has to come from the second call.
    n = -1;
    EXPECT_EQ(apiColAttribute(cmd, 1, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    cmd->state = 1;
    // State 1 is a statement that is only allocated, so asking for the number of columns is a
    // sequence error; that is decided without an output pointer.
    EXPECT_EQ(apiDescColNum(cmd, nullptr), 5313);
    EXPECT_EQ(apiDescCol(nullptr, 1, name, 8, nullptr, nullptr, nullptr, nullptr, nullptr),
              kInvCmdHandle);
}

TEST_F(Describe, ColumnAttributes) {
    // The third column has flags 2 and is there for the auto-unique field, which must be 1 for it
    // and 0 for column 1.
    ASSERT_EQ(take({kTwoCols[0], kTwoCols[1], {kSdtInteger, 4, 0, 0, 2, "N"}}), 0);
    struct Num {
        u16 col, field;
        i64 value;
    };
    // ODBC 3 and ODBC 2 field numbers are mixed, since one call serves both. The count fields
    // ignore which column is asked. For the INTEGER column the ODBC 2 length is 4 bytes while its
    // precision is 10 digits.
    const Num nums[] = {
        {1, SQL_DESC_COUNT, 3},
        {2, SQL_COLUMN_COUNT, 3},
        {2, SQL_DESC_CONCISE_TYPE, 1},
        {2, SQL_DESC_TYPE, 1},
        {2, SQL_DESC_NULLABLE, 1},
        {1, SQL_COLUMN_NULLABLE, 0},
        {2, SQL_DESC_LENGTH, 18},
        {1, SQL_COLUMN_LENGTH, 4},
        {1, SQL_COLUMN_PRECISION, 10},
        {1, SQL_COLUMN_SCALE, 0},
        {2, SQL_COLUMN_DISPLAY_SIZE, 18},
        {2, SQL_DESC_CASE_SENSITIVE, 1},
        {1, SQL_DESC_CASE_SENSITIVE, 0},
        {2, SQL_DESC_SEARCHABLE, 3},
        {1, SQL_DESC_UNSIGNED, 0},
        {1, SQL_DESC_FIXED_PREC_SCALE, 0},
        {1, SQL_DESC_UPDATABLE, 2},
        {3, SQL_DESC_AUTO_UNIQUE_VALUE, 1},
        {1, SQL_DESC_AUTO_UNIQUE_VALUE, 0},
        {1, SQL_DESC_NUM_PREC_RADIX, 10},
        {1, SQL_DESC_UNNAMED, 0},
    };
    for (const Num& c : nums) {
        SCOPED_TRACE(testing::Message() << "column " << c.col << " field " << c.field);
        // No row expects -99, so a call that returns 0 without writing a value is noticed.
        i64 v = -99;
        EXPECT_EQ(apiColAttribute(cmd, c.col, c.field, nullptr, 0, nullptr, &v), 0);
        EXPECT_EQ(v, c.value);
    }
    struct Text {
        u16 col, field;
        const char* value;
    };
    // Column 2 has every name filled in. Column 1 has only its own name, so its table name must
    // come back as an empty text and not as blanks.
    const Text texts[] = {
        {2, SQL_DESC_NAME, "NAME"},
        {2, SQL_COLUMN_NAME, "NAME"},
        {2, SQL_DESC_TYPE_NAME, "CHAR"},
        {2, SQL_DESC_TABLE_NAME, "T1"},
        {2, SQL_DESC_BASE_TABLE_NAME, "T1"},
        {2, SQL_DESC_SCHEMA_NAME, "S"},
        {2, SQL_DESC_CATALOG_NAME, "QVTEST"},
        {2, SQL_DESC_LABEL, "LBL"},
        {2, SQL_DESC_BASE_COLUMN_NAME, "BASE"},
        {2, SQL_DESC_LITERAL_PREFIX, "'"},
        {1, SQL_DESC_LITERAL_PREFIX, ""},
        {2, SQL_DESC_LOCAL_TYPE_NAME, ""},
        {1, SQL_DESC_TABLE_NAME, ""},
    };
    for (const Text& c : texts) {
        SCOPED_TRACE(testing::Message() << "column " << c.col << " field " << c.field);
        // The buffer starts with a question mark, so a row that expects an empty text passes only
        // if the terminator was written.
        char buf[40] = "?";
        i16 len = -1;
        EXPECT_EQ(apiColAttribute(cmd, c.col, c.field, buf, sizeof buf, &len, nullptr), 0);
        EXPECT_STREQ(buf, c.value);
        EXPECT_EQ(len, static_cast<i16>(std::strlen(c.value)));
    }
    char buf[8];
    i16 len = 0;
    EXPECT_EQ(apiColAttribute(cmd, 2, SQL_DESC_NAME, buf, 3, &len, nullptr), kDataTruncated);
    EXPECT_STREQ(buf, "NA");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(cmd->err.code, kDataTruncated);
    EXPECT_EQ(apiColAttribute(cmd, 2, SQL_DESC_NAME, buf, -1, &len, nullptr), 5327);
    EXPECT_EQ(apiColAttribute(cmd, 2, 1212, buf, sizeof buf, &len, nullptr), 0);
    EXPECT_EQ(len, 4);
    i64 n = 0;
    // An unknown field of a valid column gives 5369; a known field with column 0 or 4 of three
    // gives 5370, with ODBC 2 field numbers as well.
    EXPECT_EQ(apiColAttribute(cmd, 1, 999, nullptr, 0, nullptr, &n), 5369);
    EXPECT_EQ(apiColAttribute(cmd, 4, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &n), 5370);
    EXPECT_EQ(apiColAttribute(cmd, 0, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &n), 5370);
    EXPECT_EQ(apiColAttribute(cmd, 4, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &n), 5370);
    EXPECT_EQ(cmd->err.code, 5370);
}

TEST_F(Describe, DamagedBlocksAreRefused) {
    // The good block has its columns at offset 4, its parameter at 188, the two later counts at
    // 200, array 3 at 204 and array 4 in the last 3 bytes. The offsets below are computed from
    // this layout.
    const std::vector<u8> good = desBlock(kTwoCols, {{kSdtInteger, 4, 0, 0, 1, 0}}, 1, 1, 3);
    struct Damage {
        const char* what;
        std::vector<u8> bytes;
    };
    std::vector<Damage> damages;
    // Dropping array 4 and one more byte leaves the single entry of array 3 incomplete.
    damages.push_back({"array 3 cut short", {good.begin(), good.end() - 3 - 1}});
    // The cut is at offset 200, so columns and parameter are whole and the two counts after them
    // are absent.
    damages.push_back({"cut before the counts", {good.begin(), good.begin() + 4 + 2 * 92 + 12}});
    damages.push_back({"cut inside a column", {good.begin(), good.begin() + 50}});
    damages.push_back({"two bytes", {good.begin(), good.begin() + 2}});
    // Overwrites one 16-bit count in a copy of the good block. The length stays the same, so the
    // count promises more than the bytes hold.
    auto raised = [&good](u32 off, u16 v) {
        std::vector<u8> b = good;
        EncodeU16(b.data() + off, v);
        return b;
    };
    // Three columns would need 4 + 3 * 92 = 280 bytes where the good block has its columns end at
    // 188.
    damages.push_back({"one more column", raised(0, 3)});
    // 65535 parameters of 12 bytes ask for 786420 bytes, far beyond the block.
    damages.push_back({"many parameters", raised(2, 0xFFFF)});
    damages.push_back({"array 3 past the end", raised(4 + 2 * 92 + 12, 2)});
    for (Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // A statement described before keeps nothing of it.
        ASSERT_EQ(take(kTwoCols), 0);
        EXPECT_EQ(takeDesBlock(cmd, d.bytes.data(), static_cast<u32>(d.bytes.size()), true),
                  kNetInvRb);
        EXPECT_EQ(cmd->err.code, kNetInvRb);
        EXPECT_EQ(cmd->ird->count, 0);
        EXPECT_EQ(cmd->ird->irdRecs, nullptr);
        EXPECT_EQ(cmd->ipd->srvParamCount, 0);
    }
    std::vector<u8> b = good;
    // The undamaged block shows where arrays 3 and 4 are found. The statement keeps pointers into
    // b itself, not copies, so they hold only as long as b does.
    ASSERT_EQ(takeDesBlock(cmd, b.data(), static_cast<u32>(b.size()), false), 0);
    EXPECT_EQ(cmd->desc3Count, 1);
    EXPECT_EQ(cmd->desc4Count, 1);
    EXPECT_EQ(cmd->desc3, b.data() + 4 + 2 * 92 + 12 + 4);
    EXPECT_EQ(cmd->desc4, b.data() + b.size() - 3);
}

TEST_F(Describe, AtMost256ColumnsAreTaken) {
    std::vector<Col> cols(256, Col{kSdtInteger, 4, 0, 0, 0, "C"});
    EXPECT_EQ(take(cols), 0);
    EXPECT_EQ(cmd->ird->count, 256);
    cols.push_back(cols.back());
    // The 257th column is one too many. The IRD held 256 records from the take before, and the
    // refusal leaves it with none.
    EXPECT_EQ(take(cols), 6533);
    EXPECT_EQ(cmd->err.code, 6533);
    EXPECT_EQ(cmd->ird->count, 0);
    // An unknown server type code is refused as well, leaving nothing.
    EXPECT_EQ(take({{16, 4, 0, 0, 0, "X"}}), 5301);
    EXPECT_EQ(cmd->ird->count, 0);
}

// The parameters are read along two paths: without populate the IPD records are made when a
// parameter is first described, with it they are made while the block is taken.
TEST_F(Describe, ParametersAreDescribed) {
    const std::vector<Par> params = {{kSdtInteger, 4, 0, 0, 1, 0x1234},
                                     {kSdtDate, 4, 0, 0, 1, 0},
                                     {kSdtDecimal, 9, 12, 3, 0, 0}};
    ASSERT_EQ(take({}, params, false), 0);
    EXPECT_EQ(cmd->ipd->count, 0);  // not populated
    i16 n = 0;
    // The number of parameters is known although the IPD is still empty, so it does not come from
    // the IPD's count.
    ASSERT_EQ(apiDescParamNum(cmd, &n), 0);
    EXPECT_EQ(n, 3);
    odbc(3);
    struct Case {
        u16 param;
        i16 type;
        u64 size;
        i16 digits;
    };
    // Parameter 3 has flags 0 and yet is expected as nullable like the others, so for parameters
    // the flags do not decide this.
    for (const Case& c : {Case{1, 4, 10, 0}, Case{2, 91, 11, 0}, Case{3, 3, 12, 3}}) {
        SCOPED_TRACE(c.param);
        i16 type = 0, digits = -1, nullable = -1;
        u64 size = 0;
        ASSERT_EQ(apiDescParam(cmd, c.param, &type, &size, &digits, &nullable), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(nullable, 1);
    }
    EXPECT_EQ(cmd->ipd->count, 3);  // made on first use
    const IpdRec* r = ipdRecAt(cmd->ipd, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->further, 0x1234);
    EXPECT_EQ(r->furtherCopy, 0x1234);
    // The value 1 is SQL_PARAM_INPUT, the default of a record made from the server's description.
    EXPECT_EQ(r->paramType, 1);
    odbc(2);
    i16 type = 0;
    EXPECT_EQ(apiDescParam(cmd, 2, &type, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(type, 9);
    // One past the last of three parameters is refused, with the valid range as argument text. The
    // posting function recorded with it can change the ODBC 2 SQLSTATE, as the diagnostics tests
    // show for 5370.
    EXPECT_EQ(apiDescParam(cmd, 4, &type, nullptr, nullptr, nullptr), 5303);
    EXPECT_EQ(argText(), ": 1 ~ 3");
    EXPECT_EQ(cmd->diag->postingFn, kFnDescribeParam);

    // Populated at once when asked; the IPD records come from the block.
    ASSERT_EQ(take({}, params, true), 0);
    EXPECT_EQ(cmd->ipd->count, 3);
    EXPECT_EQ(ipdRecAt(cmd->ipd, 3)->c.conciseType, 3);
    EXPECT_EQ(ipdRecAt(cmd->ipd, 3)->c.precision, 12);
}

TEST_F(Describe, BindColumnRangeAndTypes) {
    ASSERT_EQ(take(kTwoCols), 0);
    i32 v = 0;
    i64 ind = 0;
    // The limit of 252 is that of binding, whatever the result has: this statement has two columns
    // and column 252 would be accepted. Column 0 is refused with a code of its own.
    EXPECT_EQ(apiBindCol(cmd, 253, SQL_C_LONG, &v, 0, &ind), 5302);
    EXPECT_EQ(argText(), ": 1 ~ 252");
    EXPECT_EQ(apiBindCol(cmd, 0, SQL_C_LONG, &v, 0, &ind), 5330);
    struct Case {
        i16 cType;
        i64 bufLen;
        i32 version;
        DrvCode code;
    };
    // A type that is known but not supported gives 5330, and 1234, which is no C type, gives 5317.
    // The interval type depends on the version. A negative buffer length is refused for BIT with
    // 5327, so before its lack of support, while LONG and the date type ignore it.
    const Case cases[] = {
        {SQL_C_INTERVAL_DAY, 0, 2, 5317}, {SQL_C_INTERVAL_DAY, 0, 3, 5330},
        {SQL_C_BIT, 1, 3, 5330},          {SQL_C_SBIGINT, 8, 3, 5330},
        {SQL_C_UTINYINT, 1, 3, 5330},     {1234, 10, 3, 5317},
        {SQL_C_CHAR, -1, 3, 5327},        {SQL_C_NUMERIC, -1, 3, 5327},
        {SQL_C_BIT, -1, 3, 5327},         {SQL_C_LONG, -1, 3, 0},
        {SQL_C_TYPE_DATE, -5, 3, 0},      {SQL_C_DOUBLE, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "C type " << c.cType << " buffer " << c.bufLen);
        odbc(c.version);
        EXPECT_EQ(apiBindCol(cmd, 1, c.cType, &v, c.bufLen, &ind), c.code);
    }
    // Element sizes and the type fields of the bound record.
    struct Bound {
        i16 cType, concise, type, interval, precision;
        i32 radix;
        i64 length;
    };
    // Date-time types are stored by their ODBC 2 codes: concise 9, 10 or 11, type 9 and the
    // interval code 1, 2 or 3. Fixed-size types have their own length whatever the buffer, such as
    // 4 for LONG; CHAR and BINARY take the buffer's 30.
    const Bound bounds[] = {
        {SQL_C_CHAR, 1, 1, 0, 0, 0, 30},       {SQL_C_LONG, 4, 4, 0, 0, 10, 4},
        {SQL_C_SSHORT, -15, -15, 0, 0, 10, 2}, {SQL_C_FLOAT, 7, 7, 0, 0, 2, 4},
        {SQL_C_DOUBLE, 8, 8, 0, 0, 2, 8},      {SQL_C_TYPE_DATE, 9, 9, 1, 0, 0, 6},
        {SQL_C_TIME, 10, 9, 2, 0, 0, 6},       {SQL_C_TYPE_TIMESTAMP, 11, 9, 3, 6, 0, 16},
        {SQL_C_NUMERIC, 2, 2, 0, 0, 0, 19},    {SQL_C_BINARY, -2, -2, 0, 0, 0, 30},
    };
    char buf[30];
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.cType);
        // Column 2 is bound again for each row, so values left from the row before would show: the
        // timestamp's interval code 3 and precision 6 must be 0 again for NUMERIC.
        ASSERT_EQ(apiBindCol(cmd, 2, b.cType, buf, sizeof buf, &ind), 0);
        const BindRec* r = bindRecAt(cmd->ard, 2);
        EXPECT_EQ(r->c.conciseType, b.concise);
        EXPECT_EQ(r->c.type, b.type);
        EXPECT_EQ(r->c.intervalCode, b.interval);
        EXPECT_EQ(r->c.precision, b.precision);
        EXPECT_EQ(r->c.radix, b.radix);
        EXPECT_EQ(r->c.length, b.length);
        EXPECT_EQ(r->c.octetLength, 30);
        EXPECT_EQ(r->bound, 1);
        EXPECT_EQ(r->value, buf);
        EXPECT_EQ(r->savedValue, buf);
        // The one pointer the caller passes serves as indicator and as length pointer, and the
        // saved copies match the pointers in use.
        EXPECT_EQ(r->indicator, &ind);
        EXPECT_EQ(r->lengthPtr, &ind);
        EXPECT_EQ(r->savedIndicator, &ind);
        EXPECT_EQ(r->savedLength, &ind);
    }
    cmd->state = 8;  // waiting for data
    EXPECT_EQ(apiBindCol(cmd, 1, SQL_C_LONG, &v, 0, &ind), 5313);
}

// Nothing is described here, so binding does not need a result. Records come in chunks of 32, and
// column n lies in chunk (n - 1) / 32, which puts 252 in chunk 7.
TEST_F(Describe, BindingMakesOnlyTheChunkItNeedsAndUnbindingLowersTheCount) {
    i32 v[4] = {};
    ASSERT_EQ(apiBindCol(cmd, 252, SQL_C_LONG, &v[0], 0, nullptr), 0);
    Desc* ard = cmd->ard;
    EXPECT_EQ(ard->count, 252);
    for (int k = 0; k < kDescChunks; k++) EXPECT_EQ(ard->chunks[k] != nullptr, k == 7) << k;
    // Column 230 shares chunk 7 with 252 but was never bound, so it shows what a new record holds:
    // the default type and room for one row.
    const BindRec* fresh = bindRecAt(ard, 230);
    EXPECT_EQ(fresh->c.conciseType, kTypeDefault);
    EXPECT_EQ(fresh->rowCap, 1);
    EXPECT_NE(fresh->rowValues, nullptr);
    EXPECT_TRUE(inPool(cmd->stmtMem, ard->chunks[7]));

    ASSERT_EQ(apiBindCol(cmd, 2, SQL_C_LONG, &v[1], 0, nullptr), 0);
    ASSERT_EQ(apiBindCol(cmd, 5, SQL_C_LONG, &v[2], 0, nullptr), 0);
    EXPECT_EQ(ard->count, 252);
    // A null value pointer unbinds the column. The count falls to the highest column still bound,
    // here 5, and not just by one.
    ASSERT_EQ(apiBindCol(cmd, 252, SQL_C_LONG, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ard->count, 5);
    ASSERT_EQ(apiBindCol(cmd, 2, SQL_C_DEFAULT, nullptr, 0, nullptr), 0);  // below the count
    EXPECT_EQ(ard->count, 5);
    const BindRec* r = bindRecAt(ard, 2);
    EXPECT_EQ(r->bound, 0);
    EXPECT_EQ(r->value, nullptr);
    EXPECT_EQ(r->c.conciseType, kTypeDefault);
    // Column 2 is already unbound, so no bound column remains and the count goes to 0.
    ASSERT_EQ(apiBindCol(cmd, 5, SQL_C_LONG, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ard->count, 0);
}

// An explicit descriptor can outlive the statement it is used with, so its chunks must come from
// its own pool and not from the statement's.
TEST_F(Describe, AnExplicitArdKeepsItsRecordsInItsOwnMemory) {
    Desc* d = nullptr;
    ASSERT_EQ(apiAllocDesc(dcb, &d), 0);
    ASSERT_EQ(utAdCmd(cmd, d), 0);
    d->kind = kDescArd;
    cmd->ard = d;
    i32 v = 0;
    ASSERT_EQ(apiBindCol(cmd, 40, SQL_C_LONG, &v, 0, nullptr), 0);
    // Column 40 lies in chunk 39 / 32 = 1.
    ASSERT_NE(d->chunks[1], nullptr);
    EXPECT_TRUE(inPool(d->mem, d->chunks[1]));
    EXPECT_FALSE(inPool(cmd->stmtMem, d->chunks[1]));
    EXPECT_TRUE(inPool(d->mem, bindRecAt(d, 40)->rowValues));
    EXPECT_EQ(cmd->implArd->chunks[1], nullptr);
    // The descriptor outlives the statement with its records intact.
    dropCmdLocal(cmd);
    // The statement is gone; clearing the pointer keeps later code, the fixture's included, from
    // using it.
    cmd = nullptr;
    EXPECT_EQ(bindRecAt(d, 40)->bound, 1);
    EXPECT_EQ(bindRecAt(d, 40)->value, &v);
    i32 outLen = 0;
    void* p = nullptr;
    EXPECT_EQ(apiGetDescField(d, 40, SQL_DESC_DATA_PTR, &p, 0, &outLen), 0);
    EXPECT_EQ(p, &v);
    // The reported length is that of a pointer, 8 bytes on a 64-bit platform.
    EXPECT_EQ(outLen, 8);
    EXPECT_EQ(apiFreeDesc(d), 0);
}

TEST_F(Describe, DescriptorFieldsOfTheIrd) {
    ASSERT_EQ(take(kTwoCols), 0);
    Desc* ird = cmd->ird;
    i16 s = 0;
    i32 len = 0;
    EXPECT_EQ(apiGetDescField(ird, 0, SQL_DESC_COUNT, &s, 0, &len), 0);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(len, 2);
    // Record 0 is the header, so a field of a column is refused there with 5370. A record past the
    // count is no error but the end of the data, kNoMoreData.
    EXPECT_EQ(apiGetDescField(ird, 0, SQL_DESC_CONCISE_TYPE, &s, 0, &len), 5370);
    EXPECT_EQ(apiGetDescField(ird, 3, SQL_DESC_CONCISE_TYPE, &s, 0, &len), kNoMoreData);
    EXPECT_EQ(ird->err.code, kNoMoreData);
    EXPECT_EQ(apiGetDescField(ird, 1, SQL_DESC_DATA_PTR, &s, 0, &len), 5369);
    EXPECT_EQ(apiGetDescField(ird, 1, 30, &s, 0, &len), 5312);  // a row without a reader
    EXPECT_EQ(apiGetDescField(ird, 1, 7777, &s, 0, &len), 5312);
    char buf[5];
    EXPECT_EQ(apiGetDescField(ird, 1, SQL_DESC_TYPE_NAME, buf, sizeof buf, &len), kDataTruncated);
    EXPECT_STREQ(buf, "INTE");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(apiGetDescField(ird, 1, SQL_DESC_TABLE_NAME, buf, -1, &len), 5327);
    EXPECT_EQ(apiGetDescField(ird, 1, SQL_DESC_TYPE_NAME, buf, SQL_NTS, &len), 0);
    EXPECT_EQ(len, 7);
    // All bits are set beforehand, so a reader that wrote fewer than the 8 bytes it reports would
    // leave a wrong value.
    i64 wide = -1;
    EXPECT_EQ(apiGetDescField(ird, 2, SQL_DESC_OCTET_LENGTH, &wide, 0, &len), 0);
    EXPECT_EQ(wide, 18);
    EXPECT_EQ(len, 8);
    // An IRD is written only through its two pointer fields.
    EXPECT_EQ(apiSetDescField(ird, 0, SQL_DESC_COUNT, 1, 0), 5367);
    EXPECT_EQ(apiSetDescField(ird, 1, SQL_DESC_CONCISE_TYPE, 4, 0), 5367);
    u16 status[2];
    // Pointer fields travel through the same integer value argument as numbers, hence the cast.
    EXPECT_EQ(
        apiSetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, reinterpret_cast<intptr_t>(status), 0),
        0);
    EXPECT_EQ(ird->arrayStatus, status);
}

TEST_F(Describe, CountOfAnIpdMakesFreshRecords) {
    Desc* ipd = cmd->ipd;
    ASSERT_EQ(apiSetDescField(ipd, 0, SQL_DESC_COUNT, 3, 0), 0);
    // A mark in an existing record, to see that raising the count keeps records and that setting
    // it to 0 clears them.
    ipdRecAt(ipd, 1)->srvType = 7;
    ASSERT_EQ(apiSetDescField(ipd, 0, SQL_DESC_COUNT, 40, 0), 0);
    EXPECT_EQ(ipd->count, 40);
    EXPECT_EQ(ipdRecAt(ipd, 1)->srvType, 7);
    // Records 33 to 40 are in the second chunk, (33 - 1) / 32 = 1, and must start with defaults.
    // Chunk 2 would begin with record 65 and is not made.
    for (int n = 33; n <= 40; n++) {
        EXPECT_EQ(ipdRecAt(ipd, n)->c.conciseType, kTypeDefault);
        EXPECT_EQ(ipdRecAt(ipd, n)->paramType, 1);
    }
    EXPECT_EQ(ipd->ipdChunks[2], nullptr);
    // A refused count leaves the old one in place.
    EXPECT_EQ(apiSetDescField(ipd, 0, SQL_DESC_COUNT, 256, 0), 5370);
    EXPECT_EQ(ipd->count, 40);
    ASSERT_EQ(apiSetDescField(ipd, 0, SQL_DESC_COUNT, 0, 0), 0);
    EXPECT_EQ(ipdRecAt(ipd, 1)->srvType, 0);  // cleared
    // An array of size 0 is invalid. A size of 2 is taken for rows in the ARD but is unsupported
    // for parameters in the APD.
    EXPECT_EQ(apiSetDescField(cmd->ard, 0, SQL_DESC_ARRAY_SIZE, 0, 0), 5308);
    EXPECT_EQ(apiSetDescField(cmd->apd, 0, SQL_DESC_ARRAY_SIZE, 2, 0), 5330);
    EXPECT_EQ(apiSetDescField(cmd->ard, 0, SQL_DESC_ARRAY_SIZE, 2, 0), 0);
    EXPECT_EQ(cmd->ard->arraySize, 2u);
}

TEST_F(Describe, TypeSetters) {
    RecCommon r{};
    EXPECT_EQ(utSetCType(&r, SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP, true), 0);
    EXPECT_EQ(r.conciseType, 11);
    EXPECT_EQ(r.type, 9);
    EXPECT_EQ(r.intervalCode, 3);
    EXPECT_EQ(r.precision, 6);
    // The stored form 11 is not accepted as input here, although setting SQL_C_TYPE_TIMESTAMP has
    // just produced it.
    EXPECT_EQ(utSetCType(&r, SQL_DESC_CONCISE_TYPE, 11, true), 5368);
    r = RecCommon{};
    ASSERT_EQ(utSetCType(&r, SQL_DESC_CONCISE_TYPE, SQL_C_LONG, true), 0);
    // Setting only the general type on a LONG record has to fill in the rest, and it chooses the
    // timestamp: concise type 11, interval code 3, precision 6.
    ASSERT_EQ(utSetCType(&r, SQL_DESC_TYPE, SQL_DATETIME, true), 0);
    EXPECT_EQ(r.conciseType, 11);
    EXPECT_EQ(r.intervalCode, 3);
    EXPECT_EQ(r.precision, 6);
    EXPECT_EQ(r.intervalPrecision, 6);
    EXPECT_EQ(utSetCType(&r, SQL_DESC_TYPE, 10, false), 5330);
    EXPECT_EQ(utSetCType(&r, SQL_DESC_TYPE, 11, false), 5373);
    // The same 101 is refused with 5373 as a general type and with 5330 as a concise type, so the
    // field decides which error is reported.
    EXPECT_EQ(utSetCType(&r, SQL_DESC_TYPE, 101, false), 5373);
    EXPECT_EQ(utSetCType(&r, SQL_DESC_CONCISE_TYPE, 101, false), 5330);
    EXPECT_EQ(utSetCType(&r, SQL_DESC_CONCISE_TYPE, SQL_C_SBIGINT, false), 5330);
    EXPECT_EQ(utSetCType(&r, SQL_DESC_CONCISE_TYPE, 1234, false), 5317);
    // An unknown SQL type gives 5318 from this setter and 5317 from DescSetSqlType.
    EXPECT_EQ(utSetSqlType(&r, SQL_DESC_CONCISE_TYPE, 1234, false), 5318);
    EXPECT_EQ(DescSetSqlType(&r, SQL_DESC_CONCISE_TYPE, 1234), 5317);
    EXPECT_EQ(utSetSqlType(&r, SQL_DESC_CONCISE_TYPE, SQL_BIGINT, false), 5330);
    ASSERT_EQ(DescSetSqlType(&r, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL), 0);
    EXPECT_EQ(r.radix, 10);
    // The record held a date-time type before, so its interval code has to be cleared.
    EXPECT_EQ(r.intervalCode, 0);
    ASSERT_EQ(DescSetSqlType(&r, SQL_DESC_TYPE, SQL_DATETIME), 0);
    EXPECT_EQ(r.conciseType, 11);
    EXPECT_EQ(r.precision, 6);
}

TEST_F(Describe, TablesAreRangeChecked) {
    i16 code = -5;
    EXPECT_TRUE(sql2sdt(SQL_TINYINT, &code));
    EXPECT_EQ(code, kSdtFile);
    EXPECT_TRUE(sql2sdt(SQL_TYPE_TIMESTAMP - 82, &code));
    EXPECT_EQ(code, kSdtTimestamp);
    code = -5;
    // The value 0 has a row in the type table but no server type; the other four lie outside the
    // table and must be refused without indexing it. No failed lookup may write its output, which
    // is why code is still -5 after the loop.
    for (i16 t : {i16{0}, i16{-8}, i16{13}, i16{93}, i16{-32768}}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(sql2sdt(t, &code));
        EXPECT_EQ(typemapRow(t) != nullptr, t == 0);
        EXPECT_EQ(sqlCSql(t, SQL_C_CHAR), t == 0 ? 0 : -1);
        i32 c = 0;
        EXPECT_EQ(sql2sqlc(t, &c), t == 0);
    }
    EXPECT_EQ(code, -5);
    EXPECT_EQ(sqlCSql(SQL_DECIMAL, SQL_C_NUMERIC), 1);
    EXPECT_EQ(sqlCSql(SQL_CHAR, SQL_C_LONG), 2);
    EXPECT_EQ(sqlCSql(SQL_INTEGER, SQL_C_DATE), 0);
    // The lowest 32-bit integer, -2147483648, takes 11 characters with its sign.
    EXPECT_EQ(typemapRow(SQL_INTEGER)->displaySize, 11);
    i16 type = 77;
    u32 size = 77;
    i16 digits = 77;
    for (i16 bad : {i16{-1}, i16{16}}) {
        EXPECT_EQ(tcSdt2Sql(dcb, bad, 4, 0, 0, &type, &size, &digits), 5301);
        EXPECT_EQ(type, 77);
    }
    // The connection's own settings decide how kSdtFile is described, here as type -4 with size
    // 1000.
    dcb->foType = -4;
    dcb->lobBlockLen = 1000;
    ASSERT_EQ(tcSdt2Sql(dcb, kSdtFile, 24, 0, 0, &type, &size, &digits), 0);
    EXPECT_EQ(type, -4);
    EXPECT_EQ(size, 1000u);
}

TEST_F(Describe, ScrollOptions) {
    struct Case {
        u16 concurrency;
        i64 keyset;
        u16 rowset;
        DrvCode code;
    };
    // Only one row is accepted. The keyset 0x100000000 - 3 has the same low 32 bits as the valid
    // -3, so a check on a value cut to 32 bits would let it through.
    const Case cases[] = {
        {2, -3, 10, 0},
        {0, -3, 1, 5308},
        {5, -3, 1, 5308},
        {1, -3, 1, 5330},
        {2, 1, 1, 5308},
        {2, -4, 1, 5308},
        {2, 0x100000000 - 3, 1, 5308},
        {2, -2, 1, 5330},
        {2, 0, 1, 5330},
        {2, -3, 0, 5308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.concurrency << " " << c.keyset << " " << c.rowset);
        // The accepted row stores its rowset size, so the size is set back to 1 to show that a
        // refused call does not change it.
        cmd->ard->arraySize = 1;
        EXPECT_EQ(apiSetScrollOptions(cmd, c.concurrency, c.keyset, c.rowset), c.code);
        EXPECT_EQ(cmd->err.code, c.code);
        EXPECT_EQ(cmd->ard->arraySize, c.code == 0 ? u64{c.rowset} : 1u);
    }
}

TEST_F(Describe, CloseCursorAndCancel) {
    ASSERT_EQ(take(kTwoCols), 0);
    EXPECT_EQ(apiCloseCursor(cmd), 5307);  // prepared: no cursor
    // The state word carries flags beside the state number. After SQLExecDirect nothing is
    // prepared, so closing returns to state 1; a statement run by SQLExecute goes back to 3,
    // prepared with result columns.
    cmd->state = 5 | kFromExecDirect;
    EXPECT_EQ(apiCloseCursor(cmd), 0);
    EXPECT_EQ(cmd->state, 1u);
    // SQLCancel closes only an ODBC 2 application's cursor.
    odbc(3);
    cmd->state = 6 | kFromExecute | kFetchMark;
    EXPECT_EQ(apiCancel(cmd), 0);
    // Only the state number is compared, since the flags are in the same word.
    EXPECT_EQ(cmd->state & kStateMask, 6u);
    odbc(2);
    EXPECT_EQ(apiCancel(cmd), 0);
    EXPECT_EQ(cmd->state, 3u);
}

}  // namespace
