// String, file and signal helpers: blank-padded fields and their comparison,
// quote removal, item lists, hexadecimal text, origin names, case folding
// around double-byte characters, file-name extensions and patterns, the type
// information table, and signal handlers and masks put back as they were.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utfile.h"
#include "utlex.h"
#include "utsig.h"
#include "utstr.h"

using namespace qv;

namespace {

TEST(StrComp, BlankPaddedNames) {
    const std::string padded = "CUR1" + std::string(14, ' ');
    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        bool equal;
    } cases[] = {
        {"CUR1", padded.c_str(), 18, true}, {padded.c_str(), "CUR1", 18, true},
        {"CUR1", "CUR12", 18, false},       {"CUR12", "CUR1", 18, false},
        {"CUR1", "CUR1", 18, true},         {"", "  ", 18, true},
        {"CUR1", "CUR2", 3, true},  // only n characters count
        {"CUR1", "CUR1 x", 18, false},      {"CUR1", "CUR1 x", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "|" + c.b);
        EXPECT_EQ(utstrComp(c.a, c.b, c.n) == 0, c.equal);
    }
}

TEST(StrChk, QuoteRemoval) {
    struct Case {
        const char* in;
        int result;
        const char* out;  // the text after the call (unchanged on failure)
    } cases[] = {
        {"'ab''c'", 0, "ab'c"}, {"''", 0, ""},        {"''''", 0, "'"}, {"'abc'", 0, "abc"},
        {"'a'b'", -1, "'a'b'"}, {"'''", -1, "'''"},   {"'", -1, "'"},   {"abc", -1, "abc"},
        {"'abc", -1, "'abc"},   {"abc'", -1, "abc'"}, {"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
        char* p = buf.data();
        EXPECT_EQ(utchkstr(&p), c.result);
        EXPECT_STREQ(p, c.out);
        if (c.result != 0) {
            EXPECT_EQ(p, buf.data());
        }
    }
    char* none = nullptr;
    EXPECT_EQ(utchkstr(&none), -1);
}

TEST(StrTok, ItemLists) {
    struct Case {
        const char* list;
        std::vector<std::string> items;  // in order, before the end
        DrvCode last;                    // result of the call after the items
    } cases[] = {
        {" 'A',B , 'C''D' ", {"A", "B", "C''D"}, 0},
        {"A", {"A"}, 0},
        {"", {}, 0},
        {" \t\n", {}, 0},
        {"A,,B", {"A", "", "B"}, 0},
        {"A\t,\n'B' ,C", {"A", "B", "C"}, 0},
        {"it''s,x", {"it''s", "x"}, 0},
        {"'a,b',c", {"a,b", "c"}, 0},
        {"''", {""}, 0},
        {"'A", {}, kInvArgVal},
        {"A'B", {}, kInvArgVal},
        {"'A' B", {}, kInvArgVal},
        {"X,'A''", {"X"}, kInvArgVal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<char> buf(c.list, c.list + std::strlen(c.list) + 1);
        char* cursor = buf.data();
        char* item = nullptr;
        for (const std::string& want : c.items) {
            ASSERT_EQ(utStrtok(&cursor, &item), 0);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item, want);
        }
        char* before = cursor;
        std::string rest = cursor;
        EXPECT_EQ(utStrtok(&cursor, &item), c.last);
        EXPECT_EQ(item, nullptr);
        if (c.last != 0) {
            EXPECT_EQ(cursor, before);  // a refused list is left as it was
            EXPECT_EQ(std::string(cursor), rest);
        }
    }
}

TEST(StrHex, HexToBytes) {
    struct Case {
        const char* text;
        i64 n;
        DrvCode result;
        std::string bytes;
    } cases[] = {
        {"0aFF", 4, 0, "\x0a\xff"},       {"00", 2, 0, std::string(1, '\0')},
        {"abCD12", 6, 0, "\xab\xcd\x12"}, {"0a F", 4, kUtInvHex, ""},
        {"0g", 2, kUtInvHex, ""},         {"abc", 3, kOddNumHex, ""},
        {"", 0, kQuoteNoHex, ""},         {"ab", -1, kQuoteNoHex, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        u8 out[8];
        std::memset(out, 0xEE, sizeof out);
        i64 count = -1;
        EXPECT_EQ(utHex2Bin(c.text, out, c.n, &count), c.result);
        if (c.result == 0) {
            EXPECT_EQ(count, c.n / 2);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(count)),
                      c.bytes);
        } else {
            EXPECT_EQ(count, -1);
            EXPECT_EQ(out[0], 0xEE);  // nothing written on failure
        }
    }
    char inPlace[] = "0aFF7e";
    i64 count = 0;
    ASSERT_EQ(utHex2Bin(inPlace, reinterpret_cast<u8*>(inPlace), 6, &count), 0);
    EXPECT_EQ(std::string(inPlace, 3), "\x0a\xff\x7e");
}

TEST(StrOrigin, CpfnameFillsAllTwelveBytes) {
    struct Case {
        const char* path;
        const char* name;  // the ten characters
    } cases[] = {
        {"cli/api/apiconn", "apiconn   "},   // 7 characters and three blanks
        {"src/abcdefghijkl", "abcdefghij"},  // 12 characters cut to 10
        {nullptr, "unknown   "},
        {"apiuty", "apiuty    "},
        {"ut/src/lxscan", "lxscan    "},
        {"dir/", "          "},
        {"", "          "},
        {"a/b/0123456789", "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        char field[kOriginSize];
        std::memset(field, 0x5A, sizeof field);
        cpfname(field, c.path);
        EXPECT_EQ(std::string(field, kOriginWidth), c.name);
        EXPECT_EQ(field[10], '\0');
        EXPECT_EQ(field[11], '\0');
    }
}

TEST(StrFields, PaddingAndTrimming) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    cpynpad(field, "abc", 6, ' ');
    EXPECT_EQ(std::string(field, 8), "abc   xx");  // n bytes, no terminator
    cpynpad(field, nullptr, 4, '*');
    EXPECT_EQ(std::string(field, 8), "****  xx");
    cpynpad(field, "abcdefghij", 5, ' ');
    EXPECT_EQ(std::string(field, 8), "abcde xx");
    cpynpad(field, "", 0, ' ');
    EXPECT_EQ(std::string(field, 8), "abcde xx");

    struct Case {
        std::string field;
        std::size_t len;
    } cases[] = {{"ab  ", 2}, {std::string("ab\0 \0", 5), 2}, {"    ", 0}, {"", 0},
                 {" a", 2},   {std::string("a\0b", 3), 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(utTrnSpLen(c.field.data(), c.field.size()), c.len);
        std::vector<char> out(c.field.size() + 1, 'q');
        utStrTrnCpy(out.data(), c.field.data(), c.field.size());
        EXPECT_EQ(std::string(out.data(), c.len), c.field.substr(0, c.len));
        EXPECT_EQ(out[c.len], '\0');
    }
    const std::string cursor = "SQL_CUR_12" + std::string(8, ' ');
    char name[19];
    utStrTrnCpy(name, cursor.data(), 18);
    EXPECT_STREQ(name, "SQL_CUR_12");

    char longField[kFileNameField];
    fnNts2Spc(longField, "/tmp/a.txt");
    EXPECT_EQ(std::string(longField, kFileNameField), "/tmp/a.txt" + std::string(70, ' '));
    char back[kFileNameField + 1];
    fnSpc2Nts(back, longField);
    EXPECT_STREQ(back, "/tmp/a.txt");
}

struct CaseFoldTest : ::testing::Test {
    void TearDown() override { initDbcsMap(0); }
};

TEST_F(CaseFoldTest, FoldsAsciiLettersOnly) {
    char buf[32];
    utStrUpper("abc_xyz{}[`]\xE9", buf, 0);
    EXPECT_STREQ(buf, "ABC_XYZ{}[`]\xE9");
    utStrLower("ABC@XYZ[\xC9", buf, 0);
    EXPECT_STREQ(buf, "abc@xyz[\xC9");

    // In place, n bytes, with no terminator touched beyond them.
    char fixed[] = "abcdef";
    utStrUpper(fixed, fixed, 3);
    EXPECT_STREQ(fixed, "ABCdef");

    char copy[8];
    std::memset(copy, 'q', sizeof copy);
    StrToUpper(copy, "abcdefghij", 4);
    EXPECT_EQ(std::string(copy, 8), "ABCDqqqq");
    StrToUpper(copy, "ab", 4);
    EXPECT_STREQ(copy, "AB");
}

TEST_F(CaseFoldTest, SkipsTheTrailByteOfDoubleByteCharacters) {
    initDbcsMap(1);  // BIG5: 0xA4 is a lead byte, "a" after it a trail byte
    char buf[16];
    utStrUpper(
        "a\xA4"
        "ab",
        buf, 0);
    EXPECT_STREQ(buf,
                 "A\xA4"
                 "aB");
    utStrLower(
        "A\xA4"
        "AB",
        buf, 0);
    EXPECT_STREQ(buf,
                 "a\xA4"
                 "Ab");
    // A lead byte at the end neither skips the terminator nor reads past it.
    char tail[] = "ab\xA4";
    utStrUpper(tail, tail, 0);
    EXPECT_STREQ(tail, "AB\xA4");
    char fixed[4] = {'a', 'b', '\xA4', 'c'};
    utStrUpper(fixed, fixed, 3);
    EXPECT_EQ(std::string(fixed, 4),
              "AB\xA4"
              "c");

    EXPECT_EQ(utchkid("ab_9"), 0);
    EXPECT_EQ(utchkid("a\xA4-"), 0);  // '-' is the trail byte
    EXPECT_EQ(utchkid("a-b"), 1);
    initDbcsMap(0);
    EXPECT_EQ(utchkid("a\xA4-"), 1);
}

TEST(StrTypes, TypeInformationTable) {
    struct Row {
        const char* name;
        i16 type;
        i32 size;
        const char* prefix;
        const char* suffix;
        const char* params;
        i16 caseSensitive, searchable, autoUnique, maxScale;
    } rows[kTpDataRows] = {
        {"CHAR", 1, 3990, "'", "'", "length", 1, 3, 0, 0},
        {"INTEGER", 4, 10, "", "", "", 0, 2, 0, 0},
        {"SMALLINT", 5, 5, "", "", "", 0, 2, 0, 0},
        {"FLOAT", 7, 7, "", "", "", 0, 2, 0, 0},
        {"DOUBLE", 8, 15, "", "", "", 0, 2, 0, 0},
        {"VARCHAR", 12, 3990, "'", "'", "max length", 1, 3, 0, 0},
        {"LONG VARCHAR", -1, 2147483647, "'", "'", "", 1, 0, 0, 0},
        {"BINARY", -2, 3990, "'", "'X", "length", 0, 2, 0, 0},
        {"LONG VARBINARY", -4, 2147483647, "'", "'X", "", 0, 0, 0, 0},
        {"OID", -2, 8, "'", "'X", "", 0, 2, 0, 0},
        {"DATE", 9, 11, "'", "'d", "", 0, 2, 0, 0},
        {"TIME", 10, 15, "'", "'t", "", 0, 2, 0, 0},
        {"FILE", -6, 80, "'", "'", "", 1, 0, 0, 0},
        {"DECIMAL", 3, 17, "", "", "precision,scale", 0, 2, 0, 17},
        {"TIMESTAMP", 11, 27, "'", "'ts", "", 0, 2, 0, 3},
        {"SERIAL", 4, 10, "", "", "", 0, 2, 1, 0},
    };
    for (int i = 0; i < kTpDataRows; ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        const TpData& t = gbTPDATA[i];
        std::string padded = r.name + std::string(17 - std::strlen(r.name), ' ');
        EXPECT_STREQ(t.typeName, padded.c_str());
        EXPECT_EQ(t.dataType, r.type);
        EXPECT_EQ(t.columnSize, r.size);
        EXPECT_STREQ(t.literalPrefix, r.prefix);
        EXPECT_STREQ(t.literalSuffix, r.suffix);
        EXPECT_STREQ(t.createParams, r.params);
        EXPECT_EQ(t.nullable, 1);
        EXPECT_EQ(t.caseSensitive, r.caseSensitive);
        EXPECT_EQ(t.searchable, r.searchable);
        EXPECT_EQ(t.unsignedAttribute, 0);
        EXPECT_EQ(t.fixedPrecScale, 0);
        EXPECT_EQ(t.autoUniqueValue, r.autoUnique);
        EXPECT_STREQ(t.localTypeName, "");
        EXPECT_EQ(t.minimumScale, 0);
        EXPECT_EQ(t.maximumScale, r.maxScale);

        i32 v = -7;
        gettpinfo(kTpUnsigned, static_cast<i16>(i), &v);
        EXPECT_EQ(v, 0);
        gettpinfo(kTpCaseSensitive, static_cast<i16>(i), &v);
        EXPECT_EQ(v, r.caseSensitive);
        gettpinfo(kTpSearchable, static_cast<i16>(i), &v);
        EXPECT_EQ(v, r.searchable);
        gettpinfo(kTpMaximumScale, static_cast<i16>(i), &v);
        EXPECT_EQ(v, r.maxScale);
    }
    i32 v = -7;
    gettpinfo(5, 0, &v);
    gettpinfo(0, 0, &v);
    gettpinfo(kTpSearchable, -1, &v);
    gettpinfo(kTpSearchable, kTpDataRows, &v);
    EXPECT_EQ(v, -7);  // unwritten

    const char* names[] = {"INTEGER",     "BINARY",        "CHAR",      "VARCHAR", "FLOAT",
                           "DECIMAL",     "OID",           "TIMESTAMP", "DATE",    "MONEY",
                           "LONGVARCHAR", "LONGVARBINARY", "TIME",      "UNKNOW",  "FILE",
                           "SERIAL",      "UNKNOW"};
    char name[kTypeNameSize];
    for (int code = 0; code <= 16; ++code) {
        gettypeName(code, name);
        EXPECT_STREQ(name, names[code]) << code;
    }
    for (int code : {-1, 17, 1000}) {
        gettypeName(code, name);
        EXPECT_STREQ(name, "UNKNOW");
    }
}

TEST(StrMisc, SmallHelpers) {
    i32 v[4] = {0, 0, 0, 0};
    EXPECT_EQ(uf_sscanf(" 1 -2\t+3 2147483647", v), 4);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(v[3], 2147483647);
    EXPECT_EQ(uf_sscanf("5 x", v), 1);
    EXPECT_EQ(uf_sscanf("-2147483648 2147483648", v), 1);
    EXPECT_EQ(v[0], -2147483647 - 1);

    char out[64];
    i32 len = 0;
    EXPECT_EQ(genSqlIdf("NAME    ", 8, out, &len), 1);
    EXPECT_STREQ(out, "NAME");
    EXPECT_EQ(genSqlIdf("MY NAME ", 8, out, &len), 0);
    EXPECT_STREQ(out, "\"MY NAME\"");
    EXPECT_EQ(len, 9);

    EXPECT_EQ(byte_order(), 1);
    EXPECT_EQ(gbQvServer, 0);
    utSetQvServer();
    EXPECT_EQ(gbQvServer, 1);
    gbQvServer = 0;
}

TEST(File, ExtensionNames) {
    struct Case {
        const char* name;
        DrvCode result;
        int hasExt;
        const char* ext;
        int dot;
    } cases[] = {
        {"x.SOURCE", 0, 1, "SOURCE", 1},
        {"dir.d/file", 0, 0, "", -1},
        {"a.tar.gz", 0, 1, "gz", 5},
        {"a.tar.gzipped", 0, 1, "gzipped", 5},  // seven characters still fit
        {"a.tar.gzipped8", kExtnameTooLong, 0, "", 5},
        {"file", 0, 0, "", -1},
        {"file.", 0, 0, "", 4},
        {".profile", 0, 1, "profile", 0},
        {"/a/b.c/d.e", 0, 1, "e", 8},
        {"", 0, 0, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int has = -1, dot = -2;
        char ext[kExtNameSize];
        std::memset(ext, 'q', sizeof ext);
        EXPECT_EQ(utFileExtName(c.name, &has, ext, &dot), c.result);
        EXPECT_EQ(has, c.hasExt);
        EXPECT_STREQ(ext, c.ext);
        EXPECT_EQ(dot, c.dot);
    }
}

TEST(File, PatternsAndOpenErrors) {
    struct Case {
        const char* name;
        const char* pattern;
        int match;
    } cases[] = {{"abc", "abc", 1}, {"abc", "a?c", 1}, {"abc", "???", 1}, {"abc", "??", 0},
                 {"ab", "???", 0},  {"abc", "abd", 0}, {"", "", 1},       {"a", "", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(utFileMatchPat(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
    }
    struct Err {
        int err;
        DrvCode code;
    } errs[] = {{ENOENT, 11213}, {EACCES, 11210}, {EROFS, 11210},  {EEXIST, 1201}, {ENFILE, 11212},
                {EMFILE, 11212}, {ENOSPC, 11211}, {EDQUOT, 11211}, {EIO, 11206}};
    for (const Err& e : errs) EXPECT_EQ(filOpenErr(e.err), e.code) << e.err;
}

TEST(File, ExistenceAndDirectories) {
    char tmpl[] = "/tmp/qv_utfile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string file = dir + "/f";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    EXPECT_EQ(utFileExist(dir.c_str()), 1);
    EXPECT_EQ(utFileExist(file.c_str()), 1);
    EXPECT_EQ(utFileExist((dir + "/none").c_str()), 0);
    EXPECT_EQ(utFileExist((file + "/x").c_str()), 0);  // ENOTDIR

    char msg[64];
    EXPECT_EQ(dirRW(dir.c_str(), 3, msg, sizeof msg), 0);
    EXPECT_EQ(dirRW(file.c_str(), 1, msg, sizeof msg), 857);
    EXPECT_EQ(std::string(msg), " : " + file);
    EXPECT_EQ(dirRW((dir + "/none").c_str(), 1, nullptr, 0), 859);
    char tiny[6];
    EXPECT_EQ(dirRW((dir + "/none").c_str(), 2, tiny, sizeof tiny), 859);
    EXPECT_STREQ(tiny, " : /t");
    if (geteuid() != 0) {  // permissions do not hold back root
        ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
        EXPECT_EQ(dirRW(dir.c_str(), 2, nullptr, 0), 0);
        EXPECT_EQ(dirRW(dir.c_str(), 3, nullptr, 0), 858);
        ASSERT_EQ(chmod(dir.c_str(), 0300), 0);
        EXPECT_EQ(dirRW(dir.c_str(), 2, nullptr, 0), 860);
        chmod(dir.c_str(), 0700);
    }
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

// Signal helpers.  Each test puts back the process's own action and mask.
struct SignalTest : ::testing::Test {
    struct sigaction saved {};
    sigset_t savedMask{};
    void SetUp() override {
        ASSERT_EQ(sigaction(SIGUSR1, nullptr, &saved), 0);
        ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &savedMask), 0);
    }
    void TearDown() override {
        sigaction(SIGUSR1, &saved, nullptr);
        sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    }
    static struct sigaction current(int sig) {
        struct sigaction a {};
        sigaction(sig, nullptr, &a);
        return a;
    }
};

volatile sig_atomic_t gCaught = 0;
void onSignal(int) {
    gCaught = gCaught + 1;
}
void onOther(int) {}

TEST_F(SignalTest, InstallKeepsMaskAndFlagsAndRestores) {
    struct sigaction host {};
    host.sa_handler = onOther;
    sigemptyset(&host.sa_mask);
    sigaddset(&host.sa_mask, SIGUSR2);
    host.sa_flags = SA_RESTART | SA_RESETHAND;
    ASSERT_EQ(sigaction(SIGUSR1, &host, nullptr), 0);

    SigHandler previous = nullptr;
    QV_SIGNAL(SIGUSR1, onSignal, &previous);
    EXPECT_EQ(previous, &onOther);
    struct sigaction now = current(SIGUSR1);
    EXPECT_EQ(now.sa_handler, &onSignal);
    EXPECT_TRUE(now.sa_flags & SA_RESTART);
    EXPECT_FALSE(now.sa_flags & SA_RESETHAND);  // the one-shot flag is cleared
    EXPECT_EQ(sigismember(&now.sa_mask, SIGUSR2), 1);

    // The handler stays installed after it ran.
    gCaught = 0;
    raise(SIGUSR1);
    raise(SIGUSR1);
    EXPECT_EQ(gCaught, 2);
    EXPECT_EQ(current(SIGUSR1).sa_handler, &onSignal);

    QV_SIGNAL2(SIGUSR1, previous);
    now = current(SIGUSR1);
    EXPECT_EQ(now.sa_handler, &onOther);
    EXPECT_TRUE(now.sa_flags & SA_RESTART);
    EXPECT_EQ(sigismember(&now.sa_mask, SIGUSR2), 1);

    // Ignoring and putting back the default.
    QV_SIGNAL(SIGUSR1, SIG_IGN, &previous);
    EXPECT_EQ(previous, &onOther);
    EXPECT_EQ(current(SIGUSR1).sa_handler, SIG_IGN);
    QV_SIGNAL(SIGUSR1, SIG_DFL, nullptr);
    EXPECT_EQ(current(SIGUSR1).sa_handler, SIG_DFL);
}

TEST_F(SignalTest, BadSignalReportsErrorHandler) {
    SigHandler previous = nullptr;
    QV_SIGNAL(-1, onSignal, &previous);
    EXPECT_EQ(previous, SIG_ERR);
    previous = nullptr;
    QV_SIGNAL(SIGKILL, onSignal, &previous);  // readable, not changeable
    EXPECT_EQ(previous, SIG_DFL);
    EXPECT_EQ(current(SIGKILL).sa_handler, SIG_DFL);
}

TEST_F(SignalTest, MasksAreRestored) {
    const u32 usr1 = u32{1} << (SIGUSR1 - 1);
    const u32 usr2 = u32{1} << (SIGUSR2 - 1);
    const u32 term = u32{1} << (SIGTERM - 1);
    u32 start = QV_SIGSETMASK(0);
    EXPECT_EQ(QV_SIGBLOCK(usr1), 0u);
    EXPECT_EQ(QV_SIGBLOCK(0), usr1);
    EXPECT_EQ(QV_SIGBLOCK_U2_TM(), usr1);
    EXPECT_EQ(QV_SIGSETMASK(start), usr1 | usr2 | term);
    EXPECT_EQ(QV_SIGBLOCK(0), start);

    // A pending signal is delivered by QV_SIGPAUSE, which then puts the mask back.
    QV_SIGNAL(SIGUSR1, onSignal, nullptr);
    QV_SIGSETMASK(usr1);
    raise(SIGUSR1);
    gCaught = 0;
    QV_SIGPAUSE(0);
    EXPECT_EQ(gCaught, 1);
    EXPECT_EQ(QV_SIGSETMASK(start), usr1);
}

}  // namespace
