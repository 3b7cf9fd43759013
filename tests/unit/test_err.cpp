// test_err.cpp - driver codes, the message catalogue, the message file
// "qverr.msg" and its search, and the default directory.
#include <gtest/gtest.h>
#include <sql.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "utdefdir.h"
#include "uterr.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Index of the first row with the code; kErrMapRows when there is none.
std::size_t rowIndex(i32 code) {
    for (std::size_t i = 0; i < kErrMapRows; i++) {
        // A code that stands in two rows, such as 1205, gives the lower index. Callers must rule
        // out kErrMapRows before they index err_map with the result, because that value is one
        // past the last row.
        if (err_map[i].code == code) return i;
    }
    return kErrMapRows;
}

// The text the test's message files give row i.
std::string fileText(std::size_t i) {
    // Row 3 gets "file 3", which no built-in text checked here resembles, so a comparison shows
    // both where a text came from and which row it belongs to.
    return "file " + std::to_string(i);
}

// The message-file line that gives row i the text.
std::string msgLine(std::size_t i, const std::string& text) {
    // Row 0 with the text cwd gives RTN_OK:"cwd" and a newline. The text goes in unescaped, so a
    // double quote inside it would end the text early when the line is read back.
    return std::string(err_map[i].name) + ":\"" + text + "\"\n";
}

// Message-file lines for rows [0, n) with their fileText.
std::string msgLines(std::size_t n) {
    std::string out;
    // The lines must follow the order of err_map, because the reader pairs lines with rows by
    // position and does not search for a name.
    for (std::size_t i = 0; i < n; i++) out += msgLine(i, fileText(i));
    return out;
}

void writeFile(const fs::path& path, const std::string& content) {
    // This lets a test write to home/data/qverr.msg without making the data directory first.
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // catalogue can read the file straight away. Opening also truncates, so a test may rewrite the
    // same file for its next case.
    std::ofstream(path, std::ios::binary) << content;
}

using qvtest::TempDir;

// Every test starts in an empty current directory, without TAVRUNE, without a
// default directory and with the catalogue not loaded; all is restored after.
class ErrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion here leaves SetUp before the sandbox exists. TearDown still runs
        // then, and resetting the empty optional does nothing.
        ASSERT_FALSE(cwd_.path().empty());
        sandbox_.emplace(cwd_.path());
        utErrResetForTest();
    }
    void TearDown() override {
        // The sandbox goes first, while cwd_ still exists, so the process is out of the temporary
        // directory before that is destroyed. The catalogue is then reset so that texts loaded by
        // this test do not reach the next one.
        sandbox_.reset();
        utErrResetForTest();
    }
    // The current directory belongs to the whole process, so a test that enters a directory of its
    // own has to leave it again before that directory is removed.
    static void enter(const fs::path& dir) { fs::current_path(dir); }
    // The text utRetCode gives code, loading the catalogue afresh.
    static std::string freshText(i32 code) {
        // Without the reset a second case in the same test would still see the texts loaded for
        // the first. Plain utRetCode calls that follow then look at the catalogue loaded here.
        utErrResetForTest();
        return utRetCode(code);
    }

    // Declared before sandbox_, so it is constructed earlier and destroyed later than the sandbox
    // that works inside it.
    TempDir cwd_{"qverr-"};

  private:
    std::optional<qvtest::ConfigSandbox> sandbox_;
};

TEST_F(ErrTest, CodeClassesAndLookups) {
    struct Case {
        i32 code;
        // This is an ODBC return code. A code without a row still has a class, SQL_ERROR, and
        // utRetType still returns kOk for it.
        i32 retClass;       // utRetType's class
        // Unlike utRetType, utRetErr reports an unknown code, with kUtInternal. The state is then
        // empty and the code comes back unchanged as the native one.
        DrvCode rc;         // utRetErr's result
        const char* state;  // SQLSTATE reported
        // Differs from code when the row redirects: 21522 is reported as 25350, and redirected is
        // 1.
        i32 native;         // reported code
        u16 redirected;
        u16 argFlag;
    };
    // The cases sit on both sides of the system-call range: 8999 and 9101 are unknown, while 9000
    // and 9100 are accepted although no row has them. The end row's own code counts as unknown
    // too, even though a row carries it.
    const Case cases[] = {
        {0, SQL_SUCCESS, 0, "00000", 0, 0, 0},
        {42, SQL_SUCCESS_WITH_INFO, 0, "01000", 42, 0, 0},  // a warning from the rules
        {45, SQL_SUCCESS_WITH_INFO, 0, "01000", 45, 0, 1},
        {63, SQL_SUCCESS_WITH_INFO, 0, "01004", 63, 0, 0},
        {64, SQL_SUCCESS_WITH_INFO, 0, "01004", 64, 0, 0},
        {96, SQL_SUCCESS_WITH_INFO, 0, "01S02", 96, 0, 0},
        {41, SQL_NO_DATA, 0, "01000", 41, 0, 0},
        {62, SQL_NO_DATA, 0, "01000", 62, 0, 0},
        {1, SQL_ERROR, 0, "HY000", 6187, 1, 0},  // server-internal: through 6187
        {4, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {21, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {22, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {28, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {33, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {10027, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {27, SQL_ERROR, kUtInternal, "", 27, 0, 0},  // no row
        {5001, SQL_ERROR, 0, "HY001", 5001, 0, 0},
        {10105, SQL_ERROR, 0, "HY001", 10105, 0, 0},
        {20912, SQL_ERROR, 0, "HY000", 20912, 0, 1},
        {6561, SQL_ERROR, 0, "s1000", 6561, 0, 0},
        {3001, SQL_SUCCESS_WITH_INFO, 0, "01010", 3001, 0, 0},
        {8328, SQL_SUCCESS_WITH_INFO, 0, "01004", 8328, 0, 0},
        {5316, SQL_NEED_DATA, 0, "00000", 5316, 0, 0},
        {5102, SQL_INVALID_HANDLE, 0, "HY000", 5102, 0, 0},
        {5103, SQL_INVALID_HANDLE, 0, "HY000", 5103, 0, 0},
        {5104, SQL_INVALID_HANDLE, 0, "HY000", 5104, 0, 0},
        {5115, SQL_INVALID_HANDLE, 0, "HY000", 5115, 0, 0},
        {5116, SQL_INVALID_HANDLE, 0, "HY000", 5116, 0, 0},
        {21521, SQL_ERROR, 0, "08S01", 25350, 1, 0},
        {21522, SQL_ERROR, 0, "08S01", 25350, 1, 0},
        {21527, SQL_ERROR, 0, "08S01", 25350, 1, 0},
        {814, SQL_ERROR, 0, "HY000", 6149, 1, 0},
        {11205, SQL_ERROR, 0, "HY000", 6187, 1, 0},  // the target's flag, not the row's 1
        {30015, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {18036, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {12345, SQL_ERROR, kUtInternal, "", 12345, 0, 0},
        {kEndRowCode, SQL_ERROR, kUtInternal, "", kEndRowCode, 0, 0},
        {9000, SQL_ERROR, 0, "S1000", 9000, 0, 0},  // system calls: no row
        {9017, SQL_ERROR, 0, "S1000", 9017, 0, 0},
        {9100, SQL_ERROR, 0, "S1000", 9100, 0, 0},
        {8999, SQL_ERROR, kUtInternal, "", 8999, 0, 0},
        {9101, SQL_ERROR, kUtInternal, "", 9101, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // 12345 is not a class that any case expects, so a call that leaves cls unwritten fails
        // the comparison below.
        i32 cls = 12345;
        EXPECT_EQ(utRetType(c.code, &cls), kOk);
        EXPECT_EQ(cls, c.retClass);
        ErrInfo info;
        EXPECT_EQ(utRetErr(c.code, &info), c.rc);
        EXPECT_STREQ(info.sqlState, c.state);
        EXPECT_EQ(info.native, c.native);
        EXPECT_EQ(info.redirected, c.redirected);
        EXPECT_EQ(info.argFlag, c.argFlag);
        // The message must be set even when utRetErr fails. The assertion stops the test before a
        // null pointer can reach the string comparisons.
        ASSERT_NE(info.message, nullptr);
        // System-call codes have no row, so rowIndex would give kErrMapRows and the index below
        // would run past the table.
        if (c.rc == kOk && c.code < kSysCallFirst) {
            // The row is looked up by the reported code, not the one passed in: for code 1 the
            // text expected is that of row 6187.
            EXPECT_STREQ(info.message, err_map[rowIndex(c.native)].message);
        }
    }

    ErrInfo info;
    // The row of 21522 says "cannot read data from server", so this text shows that the redirect
    // to 25350 replaces the message along with the code.
    ASSERT_EQ(utRetErr(21522, &info), kOk);
    EXPECT_STREQ(info.message,
                 "connection already broken, database may already be shutdown or network may "
                 "have failed");
    // The number in the text is the code less 9000: 9017 gives 17, and the ends of the range, 9000
    // and 9100, give 0 and 100.
    ASSERT_EQ(utRetErr(9017, &info), kOk);
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 17");
    ASSERT_EQ(utRetErr(9100, &info), kOk);
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 100");
    ASSERT_EQ(utRetErr(9000, &info), kOk);
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 0");

    EXPECT_STREQ(utRetCode(5104), "invalid statement handle");
    EXPECT_STREQ(utRetCode(1), "Buffer clean, it has been written out");  // no redirect
    // An unknown code gets the end row's text, so the caller has a string to show even without a
    // matching row.
    EXPECT_STREQ(utRetCode(12345), "No such error code !!!!");
}

// A catalogue row as the tests spell it out.
struct Row {
    i32 code;
    const char* name;
    // The class as the catalogue stores it, which is not always what utRetType returns: code 1
    // holds -101 here, yet utRetType gives SQL_ERROR for it.
    i32 retClass;
    const char* state;
    // Holds the code of the target, not its row index, or kNoRedirect. It has to go through
    // rowIndex before it can be used to read err_map.
    u16 redirect;
    u16 argFlag;
    const char* message;
};

void expectRow(const ErrRow& row, const Row& r) {
    // The checks are non-fatal, so one run shows all the fields in which a row differs. The
    // strings are compared by content, since the pointers of the two tables need not be equal.
    EXPECT_EQ(row.code, r.code);
    EXPECT_STREQ(row.name, r.name);
    EXPECT_EQ(row.retClass, r.retClass);
    EXPECT_STREQ(row.sqlState, r.state);
    EXPECT_EQ(row.redirect, r.redirect);
    EXPECT_EQ(row.argFlag, r.argFlag);
    EXPECT_STREQ(row.message, r.message);
}

// The rows that fix the catalogue's shape; scripts/gen_errmap.py --check
// holds every other row to ut/src/errmap.tsv.
TEST(ErrMap, CatalogueShape) {
    // The first rows, in this order (the message-file tests count on them).
    const Row first[] = {
        {0, "RTN_OK", 0, "00000", kNoRedirect, 0, "Free of errors"},
        {1, "ERR_BUF_CLEAN", -101, "00000", 6187, 0, "Buffer clean, it has been written out"},
        {2, "ERR_SYS_CRASHED", -101, "00000", 6187, 0, "System crashed in last running"},
        {3, "ERR_SKIP_REC", -101, "00000", 6187, 0,
         "Skip record while dirty read get deleted record"},
        {4, "ERR_MAP_SHM", -101, "00000", 6187, 0, "Unable to mapping share memory"},
    };
    // Guards the indexing in the loop below against a table shorter than the expected rows.
    ASSERT_GT(kErrMapRows, std::size(first));
    for (std::size_t i = 0; i < std::size(first); i++) {
        SCOPED_TRACE(i);
        expectRow(err_map[i], first[i]);
    }

    // The end row, last.
    expectRow(err_map[kErrMapRows - 1], {kEndRowCode, "ERR_NO_SUCH_ERROR", -999, "xxxxx",
                                         kNoRedirect, 0, "No such error code !!!!"});
    // The loop stops one short of the last row, which is the end row itself, so together with the
    // check above the end code is shown to occur exactly once.
    for (std::size_t i = 0; i + 1 < kErrMapRows; i++) {
        ASSERT_NE(err_map[i].code, kEndRowCode) << "row " << i;
    }

    // The duplicated codes keep both rows, side by side or one apart.
    for (i32 code : {1205, 6283, 6284}) {
        // The lookup gives the first of the pair, so the search for the second starts one row
        // later. With the first at row 10, the second may be at 11 or 12, and 13 fails.
        const std::size_t first = rowIndex(code);
        std::size_t second = first + 1;
        while (second < kErrMapRows && err_map[second].code != code) second++;
        ASSERT_LT(second, first + 3) << code;
        // Equal names matter for the message file, where a line is matched by name: both rows of a
        // pair accept the same line.
        EXPECT_STREQ(err_map[first].name, err_map[second].name);
    }

    // Every redirect lands on a row that does not redirect again.
    for (std::size_t i = 0; i < kErrMapRows; i++) {
        if (err_map[i].redirect == kNoRedirect) continue;
        SCOPED_TRACE(err_map[i].code);
        // The redirect is a code, so its row has to be found first. The assertion after it catches
        // a redirect to a code that has no row.
        const std::size_t t = rowIndex(err_map[i].redirect);
        ASSERT_LT(t, kErrMapRows);
        // One hop is therefore enough to resolve any code: 21522 leads to 25350, and 25350 is
        // final.
        EXPECT_EQ(err_map[t].redirect, kNoRedirect);
    }
}

// Rows the driver and its tests rely on by number: warnings and no-data
// rows, redirects to the internal-error and lost-connection rows, the
// invalid-handle class, need data, and the codes the operations raise most.
TEST(ErrMap, RowsTheDriverReliesOn) {
    // Values are the stored ones, before any redirect: 21523 keeps its own state HY000 although
    // its target 25350 has 08S01, and 11205 keeps its argument flag although 6187 has none.
    const Row rows[] = {
        {41, "ERR_NO_MORE_REC", 100, "01000", kNoRedirect, 0, "no more tuples"},
        {62, "ERR_NO_MORE_DATA", 100, "01000", kNoRedirect, 0,
         "cannot get any more data from the column"},
        {63, "ERR_DATA_CVT_TRUNCATED", 1, "01004", kNoRedirect, 0,
         "data truncated when converting"},
        {64, "ERR_DATA_TRUNCATED", 1, "01004", kNoRedirect, 0,
         "buffer not large enough, data truncated"},
        {96, "ERR_OPT_VAL_CHG", 1, "01S02", kNoRedirect, 0,
         "warning : value of option not supported"},
        {814, "ERR_INV_CON_ID", -1, "HY000", 6149, 0, "ERR_INV_CON_ID"},
        {11205, "ERR_FL_SZ_MATCH", -1, "HY000", 6187, 1, "ERR_FL_SZ_MATCH"},
        {18036, "ERR_HEAP_HEAD_PTR", -1, "HY000", 6187, 0, "heap head pointer error"},
        {30015, "ERR_ENG_INTNL", -1, "HY000", 6187, 0,
         "Unexpected Database internal error, shutdown database"},
        {21521, "ERR_CANT_SND_SRV", -1, "08S01", 25350, 0, "cannot send data to server"},
        {21522, "ERR_CANT_RD_SRV", -1, "08S01", 25350, 0, "cannot read data from server"},
        {21523, "ERR_CANT_SND_CLT", -1, "HY000", 25350, 0, "ERR_CANT_SND_CLT"},
        {5001, "ERR_OUT_OF_MEMORY", -1, "HY001", kNoRedirect, 0, "out of memory"},
        {10105, "ERR_OUT_OF_MEM", -1, "HY001", kNoRedirect, 0,
         "out of memory, transaction aborted"},
        {5102, "ERR_INV_ENV_HANDLE", -2, "HY000", kNoRedirect, 0, "invalid environment handle"},
        {5103, "ERR_INV_DCB_HANDLE", -2, "HY000", kNoRedirect, 0, "invalid connection handle"},
        {5104, "ERR_INV_CMD_HANDLE", -2, "HY000", kNoRedirect, 0, "invalid statement handle"},
        {5115, "ERR_INV_DESC_HANDLE", -2, "HY000", kNoRedirect, 0, "invalid descriptor handle"},
        {5116, "ERR_INV_HANDLE_TYPE", -2, "HY000", kNoRedirect, 0, "invalid handle type"},
        {5305, "ERR_SESSION_UNCONNECTED", -1, "08003", kNoRedirect, 0, "connection not open"},
        {5308, "ERR_INV_ARG_VAL", -1, "HY024", kNoRedirect, 0, "invalid argument value"},
        {5313, "ERR_FUNC_SEQUENCE", -1, "HY010", kNoRedirect, 1, "function sequence error"},
        {5316, "ERR_API_NEED_DATA", 99, "00000", kNoRedirect, 0, "parameter need data"},
        {5330, "ERR_DRV_NOT_CAPABLE", -1, "HYC00", kNoRedirect, 0, "driver not capable"},
        {5366, "ERR_INV_ATTR_ID", -1, "HY092", kNoRedirect, 0,
         "invalid attribute/option identifier; this attribute is read-only; or value in value "
         "buffer is invalid for the descriptor field"},
        {5371, "ERR_INV_USE_NULL_POINTER", -1, "HY009", kNoRedirect, 0,
         "invalid use of null pointer"},
        {5379, "ERR_OPT_FTR_NOT_IMP", -1, "HYC00", kNoRedirect, 0,
         "optional feature not implemented"},
        {6187, "ERR_SYSTEM_INTERNAL", -1, "HY000", kNoRedirect, 0, "system internal error"},
        {6804, "ERR_CONN_INV_PWD", -1, "28000", kNoRedirect, 0,
         "invalid authorization specification (invalid password when connecting)"},
        {20912, "ERR_VER_NOT_COMP", -1, "HY000", kNoRedirect, 1,
         "incompatible version between application program and database server"},
        {25350, "ERR_NET_OR_SERVER_FAILED", -1, "08S01", kNoRedirect, 0,
         "connection already broken, database may already be shutdown or network may have failed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        const std::size_t i = rowIndex(r.code);
        // A missing code ends the test here, before expectRow is handed a row past the end of the
        // table.
        ASSERT_LT(i, kErrMapRows);
        expectRow(err_map[i], r);
    }
}

TEST_F(ErrTest, MessageFileReplacesTexts) {
    // The file has a line for each row, the end row included, and lies in the current directory
    // that SetUp entered. The first lookup below loads it, as SetUp left the catalogue unloaded.
    writeFile(cwd_.path() / "qverr.msg", msgLines(kErrMapRows));
    ErrInfo info;
    ASSERT_EQ(utRetErr(5104, &info), kOk);
    // One side is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(info.message, fileText(rowIndex(5104)));
    // The file carries names and texts and nothing more, so state, class and native code still
    // come from the built-in rows.
    EXPECT_STREQ(info.sqlState, "HY000");
    ASSERT_EQ(utRetErr(1, &info), kOk);  // the target's text
    EXPECT_EQ(info.message, fileText(rowIndex(6187)));
    EXPECT_EQ(info.native, 6187);
    ASSERT_EQ(utRetErr(9017, &info), kOk);
    // System-call texts are made from the code and do not come from a row, so a file that replaces
    // all the rows leaves them as they were.
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 17");
    EXPECT_EQ(utRetCode(1), fileText(1));
    EXPECT_EQ(utRetCode(12345), fileText(kErrMapRows - 1));  // the end row's line
    i32 cls = 0;
    ASSERT_EQ(utRetType(5316, &cls), kOk);
    EXPECT_EQ(cls, SQL_NEED_DATA);
}

TEST_F(ErrTest, MessageFileStopsAtFirstBadLine) {
    // Rows 0 to 4 are codes 0 to 4; the line for row 2 (ERR_SYS_CRASHED) varies.
    struct Case {
        const char* what;
        const char* line2;  // null: the file ends after row 1
        // Null and "" mean different things: an empty text in the file does replace the built-in
        // one.
        const char* text2;  // row 2's text; null: the built-in one
        bool more;          // lines after row 2 (rows 3, 4) are read
    };
    // The accepted cases show the matching rule: the name before the first colon may be a
    // shortened or even empty form of the row's name, but not a longer or different one. The quote
    // must follow the colon directly, the text runs to the next quote, and what comes after that
    // is ignored.
    const Case cases[] = {
        {"prefix name", "ERR_SYS:\"short\"\n", "short", true},
        {"empty name", ":\"any\"\n", "any", true},
        {"empty text", "ERR_SYS_CRASHED:\"\"\n", "", true},
        {"colon in text", "ERR_SYS_CRASHED:\"a: b\" rest\n", "a: b", true},
        {"other row's name", "ERR_SKIP_REC:\"x\"\n", nullptr, false},
        {"longer name", "ERR_SYS_CRASHEDX:\"x\"\n", nullptr, false},
        {"no colon", "ERR_SYS_CRASHED \"x\"\n", nullptr, false},
        {"no closing quote", "ERR_SYS_CRASHED:\"x\n", nullptr, false},
        {"blank before quote", "ERR_SYS_CRASHED: \"x\"\n", nullptr, false},
        {"line ends after NAME:", "ERR_SYS_CRASHED:\n", nullptr, false},
        {"file ends after NAME:", "ERR_SYS_CRASHED:", nullptr, false},
        {"file ends", nullptr, nullptr, false},
    };
    const std::string builtin2 = err_map[2].message;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows 0 and 1 always get good lines, so each case also shows that texts read before a bad
        // line are kept.
        std::string content = msgLines(2);
        if (c.line2 != nullptr) {
            content += c.line2;
            // Without a newline the case is about the file ending there. Appending the line for
            // row 3 would join it to the unfinished one and turn it into a different case.
            if (content.back() == '\n')
                content += msgLine(3, fileText(3)) + msgLine(4, fileText(4));
        }
        writeFile(cwd_.path() / "qverr.msg", content);
        // This call must come first: it drops the previous case's texts and reads the file just
        // written, and the calls after it use that result.
        EXPECT_EQ(freshText(0), fileText(0));
        EXPECT_EQ(utRetCode(1), fileText(1));
        EXPECT_EQ(utRetCode(2), c.text2 != nullptr ? std::string(c.text2) : builtin2);
        // After a bad line the row keeps its built-in text, although its own line further down is
        // well formed. Reading stops and does not resynchronise.
        EXPECT_EQ(utRetCode(3), c.more ? fileText(3) : std::string(err_map[3].message));
        EXPECT_EQ(utRetCode(4), c.more ? fileText(4) : std::string(err_map[4].message));
        EXPECT_STREQ(utRetCode(41), "no more tuples");  // past the file's end
    }
}

TEST_F(ErrTest, MessageFileMatchesDuplicatedRowsLineByLine) {
    const std::size_t first = rowIndex(1205);  // the second 1205 row follows it
    const std::size_t after = first + 2;       // 11205
    // The index arithmetic above relies on this order: 1205, 1205 again, then 11205. If the table
    // changes there, the test stops here and does not compare the wrong rows.
    ASSERT_EQ(err_map[after].code, 11205);

    // One line per row: the first 1205 row's text is found, 11205 gets its own.
    writeFile(cwd_.path() / "qverr.msg", msgLines(after + 1));
    // The second 1205 row has a different text, fileText(first + 1), but a lookup by code stops at
    // the first row with that code.
    EXPECT_EQ(freshText(1205), fileText(first));
    EXPECT_EQ(utRetCode(11205), fileText(after));

    // The duplicate's line left out: the 11205 line meets the second 1205 row.
    std::string content = msgLines(first + 1) + msgLine(after, fileText(after));
    writeFile(cwd_.path() / "qverr.msg", content);
    // The first 1205 row was read before the mismatch, so its file text stays.
    EXPECT_EQ(freshText(1205), fileText(first));
    // The line named for 11205 was used up against the second 1205 row, where the names differ,
    // and that ended the reading. The row for 11205 keeps its built-in text even though the file
    // has a line for it.
    EXPECT_STREQ(utRetCode(11205), err_map[after].message);
}

TEST_F(ErrTest, MessageFileTextsFillSeveralChunks) {
    // 60 texts of about 200 bytes need three 4096-byte chunks.
    constexpr std::size_t kRows = 60;
    std::vector<std::string> texts;
    std::string content;
    for (std::size_t i = 0; i < kRows; i++) {
        // Lengths run from 196 to 203 characters, 11984 in all, which is more than the 8192 bytes
        // of two chunks. The row number at the end makes each text unique, since letters repeat
        // after 26 rows and lengths after 7.
        texts.push_back(std::string(195 + i % 7, static_cast<char>('a' + i % 26)) +
                        std::to_string(i));
        content += msgLine(i, texts.back());
    }
    writeFile(cwd_.path() / "qverr.msg", content);
    utErrResetForTest();
    // The texts are compared after the whole file has been loaded, so a later text written over an
    // earlier one, or a pointer left behind by a new chunk, would show up here.
    for (std::size_t i = 0; i < kRows; i++) {
        // The lookup goes by code, so these rows must not include the second of a duplicated pair.
        // Such a row would return the text of the first.
        ASSERT_EQ(rowIndex(err_map[i].code), i);
        EXPECT_EQ(utRetCode(err_map[i].code), texts[i]) << "row " << i;
    }
    // The first row beyond the file's last line still has its built-in text.
    EXPECT_STREQ(utRetCode(err_map[kRows].code), err_map[kRows].message);
}

TEST_F(ErrTest, MessageFileSearchOrder) {
    struct Case {
        const char* what;
        bool inCwd, inTavrune, inDefault;  // where a message file lies
        bool tavruneSet;                   // TAVRUNE names the second directory
        bool userExists;                   // the default directory exists
        const char* text;                  // row 0's text; null: the built-in one
    };
    // The first three cases take away one location at a time, so the text that appears names the
    // next place in the order. The last two place a file that must stay unseen because nothing
    // points to its directory.
    const Case cases[] = {
        {"current directory first", true, true, true, true, true, "cwd"},
        {"then TAVRUNE", false, true, true, true, true, "tavrune"},
        {"then the default directory", false, false, true, true, true, "default"},
        {"default directory without TAVRUNE", false, false, true, false, true, "default"},
        {"TAVRUNE unset: its file is not seen", false, true, false, false, true, nullptr},
        {"no user: no default directory", false, false, true, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New directories for each case keep a file from an earlier case from being found.
        TempDir cwd, tav, home;
        if (c.inCwd) writeFile(cwd.path() / "qverr.msg", msgLine(0, "cwd"));
        if (c.inTavrune) writeFile(tav.path() / "qverr.msg", msgLine(0, "tavrune"));
        // The default directory is the data directory below the user's home, not the home itself.
        if (c.inDefault) writeFile(home.path() / "data" / "qverr.msg", msgLine(0, "default"));
        if (c.tavruneSet) {
            setenv("TAVRUNE", tav.path().c_str(), 1);
        } else {
            // An earlier case may have set the variable, and the sandbox restores it only at the
            // end of the test.
            unsetenv("TAVRUNE");
        }
        // Null stands for a user that does not exist, which leaves the search without a default
        // directory.
        utSetDefDirSeam(c.userExists ? home.path().c_str() : nullptr);
        enter(cwd.path());
        EXPECT_EQ(freshText(0), c.text != nullptr ? c.text : err_map[0].message);
        // Leaves the case's directory before its TempDir is destroyed at the end of this pass.
        enter(cwd_.path());
    }
}

TEST_F(ErrTest, CandidatePathsThatDoNotFitAreSkipped) {
    // A path of 80 characters or more is skipped, never cut: cut to 79 it
    // would end in "qverr.ms", a file that the test lays there as a trap.
    struct Case {
        const char* what;
        bool viaTavrune;  // else via the default directory
        // Length of the whole directory path, without the separator and file name that the search
        // adds.
        std::size_t dirLen;
        bool loads;
    };
    // The suffix has 10 characters, so a directory of 69 gives a path of 79, which with its
    // terminating null fills 80 bytes. A directory of 70 gives 80 characters and is skipped.
    const std::size_t viaTavruneFits = 79 - std::strlen("/qverr.msg");  // TAVRUNE "/" name
    // Here the suffix has 15 characters, so the longest home that fits has 64.
    const std::size_t homeFits = 79 - std::strlen("/data/qverr.msg");   // home "/data/" name
    const Case cases[] = {
        {"TAVRUNE path of 79", true, viaTavruneFits, true},
        {"TAVRUNE path of 80", true, viaTavruneFits + 1, false},
        {"default path of 79", false, homeFits, true},
        {"default path of 80", false, homeFits + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir base;
        const fs::path dir = base.subdirOfLength(c.dirLen);
        // The skip leaves the whole test, not just this case, when the temporary directory is
        // already too long to build the wanted length below it.
        if (dir.empty()) GTEST_SKIP() << "temporary directory path too long";
        const fs::path fileDir = c.viaTavrune ? dir : dir / "data";
        writeFile(fileDir / "qverr.msg", msgLine(0, "whole path"));
        writeFile(fileDir / "qverr.ms", msgLine(0, "cut path"));
        // One location is set and the other switched off, and the current directory holds no
        // message file, so the path under test is the sole candidate.
        if (c.viaTavrune) {
            setenv("TAVRUNE", dir.c_str(), 1);
            utSetDefDirSeam(nullptr);
        } else {
            unsetenv("TAVRUNE");
            utSetDefDirSeam(dir.c_str());
        }
        // The three possible results differ: "whole path" means the file was loaded, the built-in
        // text that the path was skipped, and "cut path" that it was shortened and opened.
        EXPECT_EQ(freshText(0), c.loads ? "whole path" : err_map[0].message);
    }
}

TEST(DefDir, HomeOfTheUserAndData) {
    struct Case {
        const char* home;  // null: no such user
        // The size passed to utDefDir, which may be less than the real size of the buffer below.
        std::size_t size;
        DrvCode rc;
        const char* dir;
    };
    // For "/h" the result "/h/data/" has 8 characters and needs 9 bytes with its terminating null,
    // so a size of 9 succeeds and 8 fails. An empty home is not an error and gives "/data/".
    const Case cases[] = {
        {"/home/tavrune", 80, kOk, "/home/tavrune/data/"},
        {"", 80, kOk, "/data/"},
        {"/h", 9, kOk, "/h/data/"},  // exactly fits
        {"/h", 8, kNoDefDir, ""},    // one short
        {nullptr, 80, kNoDefDir, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home != nullptr ? c.home : "(no user)");
        utSetDefDirSeam(c.home);
        // The old content shows that a failed call clears the buffer: the result must be an empty
        // string, not "junk" and not a shortened path.
        char out[80] = "junk";
        EXPECT_EQ(utDefDir(out, c.size), c.rc);
        EXPECT_STREQ(out, c.dir);
    }
    // This test has no fixture to restore the state, so the replaced home directory has to be
    // cleared here or later tests would still use it.
    utClearDefDirSeam();
}

}  // namespace
}  // namespace qv
