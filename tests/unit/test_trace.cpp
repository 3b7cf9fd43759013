// The call trace: its configuration, the no-trace list, and the records of
// xODBCLog compared whole with golden text (addresses replaced by names).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "odbctrace.h"
#include "odbctracetbl.h"
#include "support/files.h"
#include "support/sandbox.h"
#include "utconfig.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Every test runs in a fresh temporary folder as its current directory,
// without TAVRUNE and the default directory; the trace starts unconfigured.
class TraceTest : public ::testing::Test {
  protected:
    // Declaration order matters: dir and sandbox are both built from folder's path, and members
    // are destroyed in reverse, so the sandbox is gone before the folder it was set up in.
    qvtest::TempDir folder{"qvtrace-"};
    std::string dir = folder.path().string();
    qvtest::ConfigSandbox sandbox{folder.path()};

    // gbODBCLog is one value for the whole process. Storing -1 marks it as not yet configured, so
    // traceConfigure reads the file instead of keeping what an earlier test left.
    void SetUp() override {
        // With an empty dir, paths such as dir + "/qvconfig.ini" would point at the root of the
        // file system, so the test stops here.
        ASSERT_FALSE(dir.empty());
        gbODBCLog.store(-1);
    }
    void TearDown() override { gbODBCLog.store(-1); }

    // Writes qvconfig.ini with a trace section of the lines and reads it.
    void configure(const std::string& lines) {
        // The unnamed stream is destroyed at the end of this statement, which closes and flushes
        // the file before it is read below. Opening it also truncates, so a test can call
        // configure repeatedly and only the newest lines count.
        std::ofstream(dir + "/qvconfig.ini") << "[_QVTRACE_]\n" << lines;
        // Calls the reader directly and not through traceConfigure, which would skip a second
        // read. A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(getODBCLogConfig(), kOk);
    }

    // The trace file's text, removed afterwards; "<none>" when there is none.
    std::string take(const std::string& name = "odbclog.log") {
        // name is relative to the test's folder. The trace's own relative paths lead to the same
        // place because that folder is the current directory.
        const std::string path = dir + "/" + name;
        if (!fs::exists(path)) return "<none>";
        const std::string text = qvtest::readFile(path);
        // Removing the file makes the next take return only records written after this one.
        fs::remove(path);
        return text;
    }
};

// Stands in for a traced ODBC function: it packs the arguments into words and hands them to
// xODBCLog. Arguments are taken by value, so char arrays decay to pointers, and the argument types
// at the call must be those of the ODBC function; hence the explicit SQLSMALLINT{...} and casts in
// the tests.
template <class... A>
void logCall(u16 id, u16 phase, i32 rc, A... args) {
    // The closing 0 keeps the array from being empty when there are no arguments. It is not
    // counted: sizeof...(A) is passed as the number of words.
    const u64 words[] = {traceWord(args)..., 0};
    xODBCLog(id, phase, rc, words, static_cast<int>(sizeof...(A)));
}

// Must give exactly the trace's own form of an address, or named finds nothing to replace: 0x and
// 16 zero-padded lower-case digits, so 30 would be 0x000000000000001e. That is 18 characters and a
// terminator, well within buf.
std::string hexOf(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    return buf;
}

// text with each address written as 0x<name>.
std::string named(std::string text, const std::vector<std::pair<const void*, const char*>>& names) {
    for (const auto& [p, name] : names) {
        const std::string from = hexOf(p);
        const std::string to = std::string("0x<") + name + ">";
        // The search resumes where the replacement was put. This cannot loop forever, because the
        // new text goes on with "<" after 0x and so never matches a hexadecimal address again.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// Stand-ins for handles: distinct addresses that are never read.
char gStmtBlock, gConnBlock, gEnvBlock;
// The tests tell handles apart by address alone, so each needs its own object. The type void*
// makes them pass through logCall like real handles.
void* const kStmt = &gStmtBlock;
void* const kConn = &gConnBlock;
void* const kEnv = &gEnvBlock;

TEST_F(TraceTest, ConfigurationReadsTheTraceSection) {
    // No file at all: the trace is off.
    EXPECT_EQ(getODBCLogConfig(), kCfgNoSec);
    // A missing file moves the state from -1 to 0, so it counts as configured and off.
    EXPECT_EQ(gbODBCLog.load(), 0);

    // The section's lines, then the values expected in the trace globals after reading them.
    struct Case {
        const char* lines;
        i32 log;
        const char* path;
        i32 timer;
        i32 usrAct;
        std::vector<std::string> names;
    };
    // The cases share the same globals, so each must also undo what the one before it set. With
    // LG_TRACE at 0 or not a number, path and timer stay empty even if given. Any other number
    // counts as 1: 7 gives log 1, and LG_TIME = 2 gives timer 1. In the last case the unclosed
    // quote falls back to the default path, not to the previous "my dir/t.log", and zz as a time
    // gives 0.
    const Case cases[] = {
        {"", 0, "", 0, 0, {}},
        {"LG_TRACE = 0\nLG_PATH = x.log\nLG_TIME = 1\n", 0, "", 0, 0, {}},
        {"LG_TRACE = x\n", 0, "", 0, 0, {}},
        {"LG_TRACE = 1\n", 1, "./odbclog.log", 0, 1, {}},
        {"LG_TRACE = 7\nLG_PATH = \"my dir/t.log\"\nLG_TIME = 2\nLG_IDUMP = 0\n"
         "LG_NPFUN = \"SQLFetch, SQLGetData\"\n",
         1,
         "my dir/t.log",
         1,
         0,
         {"SQLFetch", "SQLGetData"}},
        {"LG_TRACE = 1\nLG_PATH = \"unclosed\nLG_TIME = zz\nLG_IDUMP = 5\nLG_NPFUN = SQLFetch\n",
         1,
         "./odbclog.log",
         0,
         1,
         {"SQLFetch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Written out here with EXPECT checks instead of through configure, so that one failing
        // case does not keep the later ones from running.
        std::ofstream(dir + "/qvconfig.ini") << "[_QVTRACE_]\n" << c.lines;
        EXPECT_EQ(getODBCLogConfig(), kOk);
        EXPECT_EQ(gbODBCLog.load(), c.log);
        EXPECT_STREQ(gbODBCLogPath, c.path);
        EXPECT_EQ(gbODBCLogTimer, c.timer);
        EXPECT_EQ(gbODBCLogUsrAct, c.usrAct);
        std::vector<std::string> names;
        for (const auto& slot : gbODBCLogNPFuncs) {
            // The list ends at its first empty slot; slots behind it are not part of it.
            if (slot[0] == '\0') break;
            names.emplace_back(slot);
        }
        EXPECT_EQ(names, c.names);
    }

    // A path of 200 characters is refused and the default is used.
    configure("LG_TRACE = 1\nLG_PATH = " + std::string(200, 'p') + "\n");
    EXPECT_STREQ(gbODBCLogPath, "./odbclog.log");
    // One character shorter is taken whole, which pins the limit exactly between 199 and 200.
    configure("LG_TRACE = 1\nLG_PATH = " + std::string(199, 'p') + "\n");
    EXPECT_EQ(std::string(gbODBCLogPath), std::string(199, 'p'));
}

TEST_F(TraceTest, ConfigureRunsOnceAndAnotherSectionLeavesTheTraceOff) {
    std::ofstream(dir + "/qvconfig.ini") << "[DS]\nLG_TRACE = 1\n";
    // LG_TRACE = 1 stands in the wrong section here, so it must have no effect. The state still
    // becomes 0, and that is what makes the next call a no-op.
    traceConfigure();
    EXPECT_EQ(gbODBCLog.load(), 0);
    // This file would switch the trace on if it were read, so a 0 afterwards proves that it was
    // not.
    std::ofstream(dir + "/qvconfig.ini") << "[_QVTRACE_]\nLG_TRACE = 1\n";
    traceConfigure();  // already configured: the file is not read again
    EXPECT_EQ(gbODBCLog.load(), 0);
    logCall(SQL_API_SQLFETCH, kTraceEnter, 0, kStmt);
    EXPECT_EQ(take(), "<none>");
}

TEST(TraceNames, NoTraceListSplitsAtCommasAndBlanks) {
    // Runs over the whole table, so a completely full one, with no empty slot to end it, is still
    // read correctly.
    auto list = [] {
        std::vector<std::string> names;
        for (const auto& slot : gbODBCLogNPFuncs) {
            if (slot[0] == '\0') break;
            names.emplace_back(slot);
        }
        return names;
    };
    // Separators next to each other, and one at the end, make no empty names.
    getNPFuncs("SQLFetch,, SQLGetData  SQLTables,");
    EXPECT_EQ(list(), (std::vector<std::string>{"SQLFetch", "SQLGetData", "SQLTables"}));
    // A name of 60 characters keeps its first 49. The other 11 are dropped and do not turn into a
    // name of their own, so B comes next.
    getNPFuncs(("  " + std::string(60, 'n') + ",B").c_str());
    EXPECT_EQ(list(), (std::vector<std::string>{std::string(49, 'n'), "B"}));
    getNPFuncs("");
    EXPECT_TRUE(list().empty());
    // Fills a slot first, so that the following list of separators has something to clear.
    getNPFuncs("A");
    getNPFuncs(" , ");
    EXPECT_TRUE(list().empty());

    std::string many;
    // Gives F0 to F299. The table holds 256 names, so F255 is the last one kept and the other 44
    // are dropped.
    for (int i = 0; i < 300; i++) many += "F" + std::to_string(i) + " ";
    getNPFuncs(many.c_str());
    const auto names = list();
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_EQ(names.size(), 256u);
    EXPECT_EQ(names.back(), "F255");
    // Only checks that a null list can be passed; what the table holds afterwards is not looked
    // at.
    getNPFuncs(nullptr);
}

TEST(TraceTable, RowsAreWellFormed) {
    // Pins the table's size, so adding or removing a row means changing this number as well.
    EXPECT_EQ(kFuncTableRows, 62u);
    for (std::size_t i = 0; i < kFuncTableRows; i++) {
        const TraceFunc& f = gbFuncTable[i];
        SCOPED_TRACE(f.name);
        // Checked before the loop below uses argc as its bound for args.
        ASSERT_LE(f.argc, kTraceMaxArgs);
        for (int a = 0; a < f.argc; a++) {
            // Type 0 is not valid for an argument that is in use, so a row whose argc exceeds the
            // arguments filled in fails here.
            ASSERT_GT(f.args[a].type, 0);
            ASSERT_LT(f.args[a].type, kTTypeCount);
            // A length follows the argument it belongs to.
            if (f.args[a].mode == kMLen) {
                EXPECT_GT(a, 0);
            }
        }
    }
    // The first row of an id wins: SQLColAttributes over SQLColAttribute.
    EXPECT_STREQ(traceFunc(SQL_API_SQLCOLATTRIBUTE)->name, "SQLColAttributes");
    // SQLFreeStmt has no row, and NoTraceListAndUnknownIdsWriteNothing relies on that.
    EXPECT_EQ(traceFunc(SQL_API_SQLFREESTMT), nullptr);
}

TEST_F(TraceTest, ExecDirectRecords) {
    configure("LG_TRACE = 1\n");
    const char* sql = "select 1";
    logCall(SQL_API_SQLEXECDIRECT, kTraceEnter, 0, kStmt, sql, SQLINTEGER{SQL_NTS});
    logCall(SQL_API_SQLEXECDIRECT, kTraceExit, SQL_SUCCESS, kStmt, sql, SQLINTEGER{SQL_NTS});
    // The third argument decides how the second is shown: SQL_NTS means the text is read up to its
    // terminator. The EXIT record has no argument lines, because all three are inputs and were
    // written at entry.
    EXPECT_EQ(named(take(), {{kStmt, "stmt"}, {sql, "text"}}),
              "  ENTER SQLExecDirect\n"
              "\t( 1) SQLHSTMT    \t0x<stmt>\n"
              "\t( 2) SQLCHAR *   \t0x<text> [SQL_NTS] \"select 1\"\n"
              "\t( 3) SQLINTEGER  \t-3 [SQL_NTS]\n"
              "\n"
              "  EXIT  SQLExecDirect RETURN 0 <SQL_SUCCESS>\n"
              "\n");
}

TEST_F(TraceTest, InputTextsByTheirLengths) {
    configure("LG_TRACE = 1\n");
    // Ten characters, so a length of 7 must cut it to "catalog". The null text is passed with
    // length 0 and must still give "(NULL)", whereas the same length with a real address gives an
    // empty quoted text.
    const char* cat = "catalogXYZ";
    // A length of 0 or more writes that many bytes; another negative length
    // than SQL_NTS only the address; a null text "(NULL)".
    logCall(SQL_API_SQLTABLES, kTraceEnter, 0, kStmt, cat, SQLSMALLINT{7}, cat, SQLSMALLINT{-5},
            static_cast<const char*>(nullptr), SQLSMALLINT{0}, cat, SQLSMALLINT{0});
    EXPECT_EQ(named(take(), {{kStmt, "stmt"}, {cat, "cat"}}),
              "  ENTER SQLTables\n"
              "\t( 1) SQLHSTMT    \t0x<stmt>\n"
              "\t( 2) SQLCHAR *   \t0x<cat> [7] \"catalog\"\n"
              "\t( 3) SQLSMALLINT \t7\n"
              "\t( 4) SQLCHAR *   \t0x<cat>\n"
              "\t( 5) SQLSMALLINT \t-5\n"
              "\t( 6) SQLCHAR *   \t0x0000000000000000 (NULL)\n"
              "\t( 7) SQLSMALLINT \t0\n"
              "\t( 8) SQLCHAR *   \t0x<cat> [0] \"\"\n"
              "\t( 9) SQLSMALLINT \t0\n"
              "\n");
}

TEST_F(TraceTest, AttributeValuesAreNamed) {
    configure("LG_TRACE = 1\n");
    // The attribute selects the names for the value: under SQL_ATTR_CONCURRENCY a 2 is
    // SQL_CONCUR_LOCK. The value is a number carried in the pointer argument, so it must not be
    // followed as an address.
    logCall(SQL_API_SQLSETSTMTATTR, kTraceEnter, 0, kStmt, SQLINTEGER{SQL_ATTR_CONCURRENCY},
            reinterpret_cast<SQLPOINTER>(2), SQLINTEGER{0});
    logCall(SQL_API_SQLSETENVATTR, kTraceEnter, 0, kEnv, SQLINTEGER{SQL_ATTR_ODBC_VERSION},
            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQLINTEGER{0});
    // An attribute without a name, and a value its map does not hold.
    logCall(SQL_API_SQLSETSTMTATTR, kTraceEnter, 0, kStmt, SQLINTEGER{SQL_ATTR_QUERY_TIMEOUT},
            reinterpret_cast<SQLPOINTER>(30), SQLINTEGER{0});
    // Empty brackets mean that a name was looked up and not found. Here that happens to the value
    // 9, while the timeout above gets them on the attribute and its value 30 is shown as plain
    // 0x1e without any.
    logCall(SQL_API_SQLSETSTMTATTR, kTraceEnter, 0, kStmt, SQLINTEGER{SQL_ATTR_CURSOR_SCROLLABLE},
            reinterpret_cast<SQLPOINTER>(9), SQLINTEGER{SQL_IS_UINTEGER});
    EXPECT_EQ(named(take(), {{kStmt, "stmt"}, {kEnv, "env"}}),
              "  ENTER SQLSetStmtAttr\n"
              "\t( 1) SQLHSTMT    \t0x<stmt>\n"
              "\t( 2) SQLINTEGER  \t7 (SQL_ATTR_CONCURRENCY)\n"
              "\t( 3) SQLPOINTER  \t0x0000000000000002 (SQL_CONCUR_LOCK)\n"
              "\t( 4) SQLINTEGER  \t0\n"
              "\n"
              "  ENTER SQLSetEnvAttr\n"
              "\t( 1) SQLHENV     \t0x<env>\n"
              "\t( 2) SQLINTEGER  \t200 (SQL_ATTR_ODBC_VERSION)\n"
              "\t( 3) SQLPOINTER  \t0x0000000000000003 (SQL_OV_ODBC3)\n"
              "\t( 4) SQLINTEGER  \t0\n"
              "\n"
              "  ENTER SQLSetStmtAttr\n"
              "\t( 1) SQLHSTMT    \t0x<stmt>\n"
              "\t( 2) SQLINTEGER  \t0 ()\n"
              "\t( 3) SQLPOINTER  \t0x000000000000001e\n"
              "\t( 4) SQLINTEGER  \t0\n"
              "\n"
              "  ENTER SQLSetStmtAttr\n"
              "\t( 1) SQLHSTMT    \t0x<stmt>\n"
              "\t( 2) SQLINTEGER  \t-1 (SQL_ATTR_CURSOR_SCROLLABLE)\n"
              "\t( 3) SQLPOINTER  \t0x0000000000000009 ()\n"
              "\t( 4) SQLINTEGER  \t-5\n"
              "\n");
}

TEST_F(TraceTest, OutputsAtExitAsWideAsTheirValues) {
    configure("LG_TRACE = 1\n");
    // SQLGetInfo: a bit mask, a 16-bit number and a text in its buffer.
    SQLUINTEGER oj = SQL_OJ_LEFT | SQL_OJ_RIGHT;
    // Also serves as the length output of the "Y" call below, which is why that record shows 4 as
    // well.
    SQLSMALLINT len = 4;
    // The information type decides how the buffer is read. Here it is a mask: 1 | 2 is written as
    // 3 with both names joined by a plus sign.
    logCall(SQL_API_SQLGETINFO, kTraceExit, SQL_SUCCESS, kConn, SQLUSMALLINT{SQL_OJ_CAPABILITIES},
            static_cast<SQLPOINTER>(&oj), SQLSMALLINT{4}, &len);
    // Exactly two bytes on the heap, so reading a 32-bit number would run past the allocation. The
    // buffer length passed is 0 and the number is shown all the same, so the width comes from the
    // information type.
    auto active = std::make_unique<SQLUSMALLINT>(3);
    logCall(SQL_API_SQLGETINFO, kTraceExit, SQL_SUCCESS, kConn,
            SQLUSMALLINT{SQL_ACTIVE_CONNECTIONS}, static_cast<SQLPOINTER>(active.get()),
            SQLSMALLINT{0}, static_cast<SQLSMALLINT*>(nullptr));
    char yes[] = "Y";
    logCall(SQL_API_SQLGETINFO, kTraceExit, SQL_SUCCESS, kConn, SQLUSMALLINT{SQL_ACCESSIBLE_TABLES},
            static_cast<SQLPOINTER>(yes), SQLSMALLINT{2}, &len);
    // SQLGetStmtAttr: a 64-bit number and a handle from the attribute table;
    // an attribute the table does not hold shows only its address.
    SQLULEN rows = 5000000000ull;
    // The row count of 5000000000 above does not fit in 32 bits; reading only the low half would
    // show 705032704.
    SQLINTEGER outLen = 0;
    logCall(SQL_API_SQLGETSTMTATTR, kTraceExit, SQL_SUCCESS, kStmt,
            SQLINTEGER{SQL_ATTR_ROW_ARRAY_SIZE}, static_cast<SQLPOINTER>(&rows), SQLINTEGER{0},
            &outLen);
    // The buffer holds a handle, so the record must show the handle stored in it, conn, and not
    // the address of desc.
    SQLPOINTER desc = kConn;
    logCall(SQL_API_SQLGETSTMTATTR, kTraceExit, SQL_SUCCESS, kStmt,
            SQLINTEGER{SQL_ATTR_APP_ROW_DESC}, static_cast<SQLPOINTER>(&desc), SQLINTEGER{0},
            static_cast<SQLINTEGER*>(nullptr));
    // One byte without a terminator: reading it as text or as a number would leave the array.
    char unknown[1] = {'z'};
    logCall(SQL_API_SQLGETSTMTATTR, kTraceExit, SQL_SUCCESS, kStmt, SQLINTEGER{4242},
            static_cast<SQLPOINTER>(unknown), SQLINTEGER{1}, &outLen);
    // SQLAllocHandle writes the new handle; SQLRowCount a 64-bit count.
    SQLHANDLE made = kStmt;
    logCall(SQL_API_SQLALLOCHANDLE, kTraceExit, SQL_SUCCESS, SQLSMALLINT{SQL_HANDLE_STMT}, kConn,
            &made);
    // Negative and beyond 32 bits, so both the sign and the full width have to survive.
    SQLLEN count = -5000000000ll;
    logCall(SQL_API_SQLROWCOUNT, kTraceExit, SQL_SUCCESS, kStmt, &count);
    EXPECT_EQ(named(take(), {{kStmt, "stmt"}, {kConn, "conn"}, {unknown, "buf"}}),
              "  EXIT  SQLGetInfo RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLPOINTER  \t3 (SQL_OJ_LEFT+SQL_OJ_RIGHT)\n"
              "\t( 5) SQLSMALLINT *\t4\n"
              "\n"
              "  EXIT  SQLGetInfo RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLPOINTER  \t3\n"
              "\t( 5) SQLSMALLINT *\t(NULL)\n"
              "\n"
              "  EXIT  SQLGetInfo RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLPOINTER  \t\"Y\"\n"
              "\t( 5) SQLSMALLINT *\t4\n"
              "\n"
              "  EXIT  SQLGetStmtAttr RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLPOINTER  \t5000000000\n"
              "\t( 5) SQLINTEGER *\t0\n"
              "\n"
              "  EXIT  SQLGetStmtAttr RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLPOINTER  \t0x<conn>\n"
              "\t( 5) SQLINTEGER *\t(NULL)\n"
              "\n"
              "  EXIT  SQLGetStmtAttr RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLPOINTER  \t0x<buf>\n"
              "\t( 5) SQLINTEGER *\t0\n"
              "\n"
              "  EXIT  SQLAllocHandle RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLHANDLE * \t0x<stmt>\n"
              "\n"
              "  EXIT  SQLRowCount RETURN 0 <SQL_SUCCESS>\n"
              "\t( 2) SQLLEN *    \t-5000000000\n"
              "\n");
}

TEST_F(TraceTest, DescribeAndDiagnosticOutputs) {
    configure("LG_TRACE = 1\n");
    char name[16] = "ID";
    // Of these outputs only the data type has names: 4 is followed by (SQL_INTEGER), while digits
    // and nullable stay bare numbers.
    SQLSMALLINT nameLen = 2, type = SQL_INTEGER, digits = 0, nullable = 1;
    SQLULEN size = 10;
    logCall(SQL_API_SQLDESCRIBECOL, kTraceExit, SQL_SUCCESS, kStmt, SQLUSMALLINT{1}, name,
            SQLSMALLINT{16}, &nameLen, &type, &size, &digits, &nullable);
    // The SQLSTATE buffer is read as its six bytes; the message within the
    // buffer length.
    char state[6] = {'4', '2', 'S', '0', '2', '\0'};
    SQLINTEGER native = -204;
    // The text has 23 characters, which msgLen reports, but the two calls pass buffer lengths of
    // 10 and 5. The records must therefore stop after 10 and 5 characters.
    char msg[] = "[Tavrune] no such table";
    SQLSMALLINT msgLen = 23;
    logCall(SQL_API_SQLGETDIAGREC, kTraceExit, SQL_SUCCESS, SQLSMALLINT{SQL_HANDLE_STMT}, kStmt,
            SQLSMALLINT{1}, state, &native, msg, SQLSMALLINT{10}, &msgLen);
    // 1 << 40 is 1099511627776. The diagnostic identifier selects a 64-bit read here, and a text
    // read for SQL_DIAG_MESSAGE_TEXT below, from the same argument position.
    SQLLEN rowCount = 1ll << 40;
    logCall(SQL_API_SQLGETDIAGFIELD, kTraceExit, SQL_SUCCESS, SQLSMALLINT{SQL_HANDLE_STMT}, kStmt,
            SQLSMALLINT{0}, SQLSMALLINT{SQL_DIAG_ROW_COUNT}, static_cast<SQLPOINTER>(&rowCount),
            SQLSMALLINT{0}, static_cast<SQLSMALLINT*>(nullptr));
    logCall(SQL_API_SQLGETDIAGFIELD, kTraceExit, SQL_SUCCESS_WITH_INFO,
            SQLSMALLINT{SQL_HANDLE_STMT}, kStmt, SQLSMALLINT{1}, SQLSMALLINT{SQL_DIAG_MESSAGE_TEXT},
            static_cast<SQLPOINTER>(msg), SQLSMALLINT{5}, &msgLen);
    EXPECT_EQ(named(take(), {{kStmt, "stmt"}}),
              "  EXIT  SQLDescribeCol RETURN 0 <SQL_SUCCESS>\n"
              "\t( 3) SQLCHAR *   \t\"ID\"\n"
              "\t( 5) SQLSMALLINT *\t2\n"
              "\t( 6) SQLSMALLINT *\t4 (SQL_INTEGER)\n"
              "\t( 7) SQLULEN *   \t10\n"
              "\t( 8) SQLSMALLINT *\t0\n"
              "\t( 9) SQLSMALLINT *\t1\n"
              "\n"
              "  EXIT  SQLGetDiagRec RETURN 0 <SQL_SUCCESS>\n"
              "\t( 4) SQLCHAR *   \t\"42S02\"\n"
              "\t( 5) SQLINTEGER *\t-204\n"
              "\t( 6) SQLCHAR *   \t\"[Tavrune] \"\n"
              "\t( 8) SQLSMALLINT *\t23\n"
              "\n"
              "  EXIT  SQLGetDiagField RETURN 0 <SQL_SUCCESS>\n"
              "\t( 5) SQLPOINTER  \t1099511627776\n"
              "\t( 7) SQLSMALLINT *\t(NULL)\n"
              "\n"
              "  EXIT  SQLGetDiagField RETURN 1 <SQL_SUCCESS_WITH_INFO>\n"
              "\t( 5) SQLPOINTER  \t\"[Tavr\"\n"
              "\t( 7) SQLSMALLINT *\t23\n"
              "\n");
}

TEST_F(TraceTest, TruncatedOutputIsReadWithinItsBuffer) {
    configure("LG_TRACE = 1\n");
    // A cursor name cut to a buffer of 4 bytes, and a buffer whose bytes
    // carry no terminator at all: neither is read past its 4 bytes (the
    // sanitizer build checks the heap buffer's end).
    auto cut = std::make_unique<char[]>(4);
    // Copies the terminator too, so this buffer is exactly full.
    std::memcpy(cut.get(), "SQL", 4);
    auto bare = std::make_unique<char[]>(4);
    std::memcpy(bare.get(), "ABCD", 4);
    // The untruncated length, larger than the buffer. Using it instead of the buffer length of 4
    // as the limit would read 14 bytes too many.
    SQLSMALLINT full = 18;
    logCall(SQL_API_SQLGETCURSORNAME, kTraceExit, SQL_SUCCESS_WITH_INFO, kStmt, cut.get(),
            SQLSMALLINT{4}, &full);
    logCall(SQL_API_SQLGETCURSORNAME, kTraceExit, SQL_SUCCESS_WITH_INFO, kStmt, bare.get(),
            SQLSMALLINT{4}, &full);
    // A buffer length of 0 must give an empty text even though the address is valid and has bytes
    // behind it.
    logCall(SQL_API_SQLGETCURSORNAME, kTraceExit, SQL_SUCCESS, kStmt, bare.get(), SQLSMALLINT{0},
            &full);
    EXPECT_EQ(take(),
              "  EXIT  SQLGetCursorName RETURN 1 <SQL_SUCCESS_WITH_INFO>\n"
              "\t( 2) SQLCHAR *   \t\"SQL\"\n"
              "\t( 4) SQLSMALLINT *\t18\n"
              "\n"
              "  EXIT  SQLGetCursorName RETURN 1 <SQL_SUCCESS_WITH_INFO>\n"
              "\t( 2) SQLCHAR *   \t\"ABCD\"\n"
              "\t( 4) SQLSMALLINT *\t18\n"
              "\n"
              "  EXIT  SQLGetCursorName RETURN 0 <SQL_SUCCESS>\n"
              "\t( 2) SQLCHAR *   \t\"\"\n"
              "\t( 4) SQLSMALLINT *\t18\n"
              "\n");
}

TEST_F(TraceTest, FailedCallShowsOutputsByAddressOnly) {
    configure("LG_TRACE = 1\n");
    // Buffers the call never wrote: one byte without a terminator, and a
    // count slot too short to be read as a number.
    auto junk = std::make_unique<char[]>(1);
    junk[0] = 'x';
    auto half = std::make_unique<char[]>(1);
    // Covers return codes other than the two success codes; 3 has no name, so its line ends after
    // the number.
    for (const i32 rc : {SQL_ERROR, SQL_NO_DATA, SQL_INVALID_HANDLE, SQL_NEED_DATA, 3}) {
        // The claimed length of 64 is far more than the one byte behind junk, so trusting the
        // arguments after a failure would read outside the buffer.
        logCall(SQL_API_SQLGETCURSORNAME, kTraceExit, rc, kStmt, junk.get(), SQLSMALLINT{64},
                reinterpret_cast<SQLSMALLINT*>(half.get()));
    }
    const std::string shape =
        "\t( 2) SQLCHAR *   \t0x<junk>\n"
        "\t( 4) SQLSMALLINT *\t0x<half>\n"
        "\n";
    EXPECT_EQ(named(take(), {{junk.get(), "junk"}, {half.get(), "half"}}),
              "  EXIT  SQLGetCursorName RETURN -1 <SQL_ERROR>\n" + shape +
                  "  EXIT  SQLGetCursorName RETURN 100 <SQL_NO_DATA>\n" + shape +
                  "  EXIT  SQLGetCursorName RETURN -2 <SQL_INVALID_HANDLE>\n" + shape +
                  "  EXIT  SQLGetCursorName RETURN 99 <SQL_NEED_DATA>\n" + shape +
                  "  EXIT  SQLGetCursorName RETURN 3\n" + shape);
}

TEST_F(TraceTest, PasswordIsWrittenByAddressOnly) {
    configure("LG_TRACE = 1\n");
    const char* dsn = "DSN1";
    const char* user = "scott";
    const char* pwd = "s3cret-word";
    // The password must stay out of both records, so both phases are logged before the file is
    // read.
    for (const u16 phase : {kTraceEnter, kTraceExit}) {
        logCall(SQL_API_SQLCONNECT, phase, SQL_SUCCESS, kConn, dsn, SQLSMALLINT{SQL_NTS}, user,
                SQLSMALLINT{5}, pwd, SQLSMALLINT{SQL_NTS});
    }
    // Kept in a variable because take removes the file and the text is examined twice.
    const std::string text = take();
    // SQL_NTS would normally print the text, as it does for the data source name, so the address
    // alone must come from the argument's own handling. Its length argument is still shown.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(named(text, {{kConn, "conn"}, {dsn, "dsn"}, {user, "user"}, {pwd, "pwd"}}),
              "  ENTER SQLConnect\n"
              "\t( 1) SQLHDBC     \t0x<conn>\n"
              "\t( 2) SQLCHAR *   \t0x<dsn> [SQL_NTS] \"DSN1\"\n"
              "\t( 3) SQLSMALLINT \t-3 [SQL_NTS]\n"
              "\t( 4) SQLCHAR *   \t0x<user> [5] \"scott\"\n"
              "\t( 5) SQLSMALLINT \t5\n"
              "\t( 6) SQLCHAR *   \t0x<pwd>\n"
              "\t( 7) SQLSMALLINT \t-3 [SQL_NTS]\n"
              "\n"
              "  EXIT  SQLConnect RETURN 0 <SQL_SUCCESS>\n"
              "\n");
}

TEST_F(TraceTest, NoTraceListAndUnknownIdsWriteNothing) {
    // Tries a quoted list of two names and a bare single name; SQLFetch has to be silenced in both
    // phases either way.
    for (const char* list : {"\"SQLFetch, SQLGetData\"", "SQLFetch"}) {
        SCOPED_TRACE(list);
        configure(std::string("LG_TRACE = 1\nLG_NPFUN = ") + list + "\n");
        logCall(SQL_API_SQLFETCH, kTraceEnter, 0, kStmt);
        logCall(SQL_API_SQLFETCH, kTraceExit, SQL_SUCCESS, kStmt);
        // Neither this id nor SQLFreeStmt has a row in the function table, so both are ignored
        // although the list does not name them.
        logCall(9999, kTraceEnter, 0, kStmt);
        logCall(SQL_API_SQLFREESTMT, kTraceEnter, 0, kStmt, SQLUSMALLINT{SQL_CLOSE});
        // The one call that must be recorded. It shows that the trace was on, so the missing
        // records are due to the list and the table.
        logCall(SQL_API_SQLEXECUTE, kTraceEnter, 0, kStmt);
        const std::string text = named(take(), {{kStmt, "stmt"}});
        EXPECT_EQ(text, "  ENTER SQLExecute\n\t( 1) SQLHSTMT    \t0x<stmt>\n\n");
    }
    // SQLGetData, silenced in the first pass of the loop, is written again once the list no longer
    // names it.
    configure("LG_TRACE = 1\nLG_NPFUN = SQLFetch\n");
    SQLLEN ind = 0;
    logCall(SQL_API_SQLGETDATA, kTraceEnter, 0, kStmt, SQLUSMALLINT{1}, SQLSMALLINT{SQL_C_CHAR},
            static_cast<SQLPOINTER>(nullptr), SQLLEN{0}, &ind);
    EXPECT_NE(take().find("  ENTER SQLGetData\n"), std::string::npos);
}

TEST_F(TraceTest, TimerLineAndOtherPhases) {
    configure("LG_TRACE = 1\nLG_TIME = 1\n");
    logCall(SQL_API_SQLEXECUTE, kTraceEnter, 0, kStmt);
    // volatile keeps the compiler from removing the loop, so some CPU time passes between the two
    // records.
    volatile u64 spin = 0;
    for (int i = 0; i < 1000000; i++) spin = spin + static_cast<u64>(i);
    logCall(SQL_API_SQLEXECUTE, kTraceExit, SQL_SUCCESS, kStmt);
    // A phase that is neither entry nor exit: the record is headed by question marks and has a
    // time line, but no return code and no arguments.
    logCall(SQL_API_SQLEXECUTE, 7, SQL_SUCCESS, kStmt);
    const std::string text = named(take(), {{kStmt, "stmt"}});
    // The times differ from run to run, so a pattern replaces the golden text. It also requires
    // that the ENTER record carries no time line.
    const std::regex shape(
        "  ENTER SQLExecute\n\t\\( 1\\) SQLHSTMT    \t0x<stmt>\n\n"
        "  EXIT  SQLExecute RETURN 0 <SQL_SUCCESS>\n  CPU time spent: [0-9]+\\.[0-9]{6} seconds\n\n"
        "  \\?\\?\\?\\?  SQLExecute\n  CPU time spent: [0-9]+\\.[0-9]{6} seconds\n\n");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST_F(TraceTest, FileIsCreatedOwnerOnlyAndAppended) {
    // With no bits masked, the mode seen below is the one the trace asked for. Under a mask of 077
    // a file created with 0666 would also show 0600 and the check would prove nothing.
    const mode_t old = umask(0);
    configure("LG_TRACE = 1\nLG_PATH = \"sub dir/t.log\"\n");
    // Created only after the configuration was read, and the record below still lands in it.
    fs::create_directories(dir + "/sub dir");
    logCall(SQL_API_SQLEXECUTE, kTraceEnter, 0, kStmt);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/sub dir/t.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The second record must follow the first in the same file; the comparison below fails if it
    // replaced it.
    logCall(SQL_API_SQLEXECUTE, kTraceExit, SQL_ERROR, kStmt);
    umask(old);
    EXPECT_EQ(named(take("sub dir/t.log"), {{kStmt, "stmt"}}),
              "  ENTER SQLExecute\n\t( 1) SQLHSTMT    \t0x<stmt>\n\n"
              "  EXIT  SQLExecute RETURN -1 <SQL_ERROR>\n\n");
    // A file that cannot be opened: the record is skipped silently.
    configure("LG_TRACE = 1\nLG_PATH = no/such/dir/t.log\n");
    logCall(SQL_API_SQLEXECUTE, kTraceEnter, 0, kStmt);
    // The missing directories are not created either.
    EXPECT_FALSE(fs::exists(dir + "/no"));
}

}  // namespace
