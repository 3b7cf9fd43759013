// Configuration file reader: the file search, sections and entries, every
// value kind with its codes, the built-in defaults, over-long lines, file names
// made absolute, and the date and time format keywords of a connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/sandbox.h"
#include "utconfig.h"
#include "utdefdir.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Every test runs in a fresh temporary folder "cwd" as its current
// directory, without TAVRUNE and without a default directory; all three are
// put back afterwards.
class ConfigTest : public ::testing::Test {
  protected:
    qvtest::TempDir tmp{"qvcfg"};
    std::string root;  // the temporary folder
    std::string cwd;   // root + "/cwd", the current directory during the test
    std::optional<qvtest::ConfigSandbox> sandbox;
    CfgCtx ctx{};
    char msg[kCfgMsgSize] = "";

    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        root = tmp.path().string();
        // Paths in the file fields have at most 79 characters.
        ASSERT_LT(root.size(), 40u) << "temporary folder too long for these tests";
        cwd = root + "/cwd";
        fs::create_directories(cwd);
        sandbox.emplace(cwd);
    }

    void TearDown() override {
        proc_file_close(&ctx);
        sandbox.reset();
    }

    static void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Writes qvconfig.ini in the current directory and opens section.
    DrvCode openWith(const std::string& text, const char* section = "DS") {
        write(cwd + "/qvconfig.ini", text);
        return proc_file_open(&ctx, nullptr, section, "r");
    }

    // Reads a keyword as a word of at most n bytes; "<code>" on failure.
    std::string word(const char* key, u16 type = kCfgWord, u32 n = 0) {
        char out[kCfgLineSize] = "?";
        const DrvCode rc = proc_get_para(&ctx, msg, key, out, type, n);
        return rc == kOk ? std::string(out) : "<" + std::to_string(rc) + ">";
    }
};

// A folder path of exactly len characters below root.
std::string pathOfLength(const std::string& root, std::size_t len) {
    std::string p = root + "/";
    if (p.size() < len) p += std::string(len - p.size(), 'd');
    return p;
}

TEST_F(ConfigTest, SearchOrderCurrentTavruneDefault) {
    const std::string tav = root + "/tav";
    const std::string home = root + "/home";
    write(cwd + "/qvconfig.ini", "[OTHER]\nDB_PTNUM = 1\n");
    write(tav + "/qvconfig.ini", "[DS]\nDB_PTNUM = 2\n[ONLYTAV]\n");
    write(home + "/data/qvconfig.ini", "[DS]\nDB_PTNUM = 3\n[ONLYHOME]\n");
    setenv("TAVRUNE", tav.c_str(), 1);
    utSetDefDirSeam(home.c_str());

    // The current directory's file lacks DS: the TAVRUNE file is used.
    ASSERT_EQ(proc_file_open(&ctx, nullptr, "ds", "r"), kOk);
    EXPECT_STREQ(ctx.section, "DS");
    EXPECT_EQ(std::string(ctx.tried[0]), "qvconfig.ini");
    EXPECT_EQ(std::string(ctx.tried[1]), tav + "/qvconfig.ini");
    EXPECT_EQ(ctx.tried[2][0], '\0');
    EXPECT_EQ(std::string(ctx.path), tav + "/qvconfig.ini");
    u32 port = 0;
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_PTNUM", &port, kCfgInt, 4), kOk);
    EXPECT_EQ(port, 2u);
    EXPECT_EQ(proc_file_close(&ctx), kOk);
    EXPECT_EQ(ctx.fp, nullptr);

    // The current directory wins when it holds the section.
    ASSERT_EQ(proc_file_open(&ctx, nullptr, "OTHER", "r"), kOk);
    EXPECT_EQ(std::string(ctx.path), "qvconfig.ini");
    EXPECT_EQ(ctx.tried[1][0], '\0');
    proc_file_close(&ctx);

    // Only the default directory's file holds ONLYHOME.
    ASSERT_EQ(proc_file_open(&ctx, nullptr, "ONLYHOME", "r"), kOk);
    EXPECT_EQ(std::string(ctx.tried[2]), home + "/data/qvconfig.ini");
    proc_file_close(&ctx);

    // A named file is looked for in the same places.
    write(tav + "/other.ini", "[X]\n");
    EXPECT_EQ(proc_file_open(&ctx, "other.ini", "x", "r"), kOk);
    EXPECT_EQ(std::string(ctx.path), tav + "/other.ini");
    proc_file_close(&ctx);
}

TEST_F(ConfigTest, NoSectionLeavesAUsableContext) {
    utSetDefDirSeam(root.c_str());  // a default directory without a file
    EXPECT_EQ(openWith("[OTHER]\n"), kCfgNoSec);
    EXPECT_EQ(ctx.fp, nullptr);
    EXPECT_EQ(std::string(ctx.tried[0]), "qvconfig.ini");

    // Every keyword is absent: defaults apply, the rest is 8002.
    u16 port = 0;
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_PTNUM", &port, kCfgInt, 2), kOk);
    EXPECT_EQ(port, 23000);
    EXPECT_EQ(word("DB_SVADR"), "<8002>");
    EXPECT_STREQ(msg, ", keyword DB_SVADR");
    EXPECT_EQ(proc_file_close(&ctx), kOk);
}

// A candidate path that does not fit in 79 characters is skipped; cutting it
// would open another file.
TEST_F(ConfigTest, CandidatePathThatDoesNotFitIsSkipped) {
    const std::string name = "/qvconfig.ini";
    const std::string section = "[DS]\nDB_PTNUM = 9\n";

    // TAVRUNE: a directory of 66 characters + "/qvconfig.ini" is 79: used.
    const std::string fits = pathOfLength(root, 79 - name.size());
    write(fits + name, section);
    setenv("TAVRUNE", fits.c_str(), 1);
    EXPECT_EQ(proc_file_open(&ctx, nullptr, "DS", "r"), kOk);
    proc_file_close(&ctx);

    // One character more: skipped, although cutting the value back to the
    // 66 characters would find the file above.
    setenv("TAVRUNE", (fits + "x").c_str(), 1);
    EXPECT_EQ(proc_file_open(&ctx, nullptr, "DS", "r"), kCfgNoSec);
    EXPECT_EQ(ctx.tried[1][0], '\0');
    unsetenv("TAVRUNE");

    // The default directory: home + "/data/" + "qvconfig.ini" of 80
    // characters is skipped, though its cut form "qvconfig.in" exists.
    const std::string home = pathOfLength(root + "/h", 80 - 6 - 12);
    write(home + "/data/qvconfig.in", section);
    utSetDefDirSeam(home.c_str());
    EXPECT_EQ(proc_file_open(&ctx, nullptr, "DS", "r"), kCfgNoSec);
    EXPECT_EQ(ctx.tried[2][0], '\0');

    // Section and file names of 80 characters are not cut either.
    write(cwd + "/qvconfig.ini", "[" + std::string(79, 'S') + "]\n");
    EXPECT_EQ(proc_file_open(&ctx, nullptr, std::string(80, 'S').c_str(), "r"), kCfgNoSec);
    EXPECT_EQ(proc_file_open(&ctx, nullptr, std::string(79, 'S').c_str(), "r"), kOk);
    proc_file_close(&ctx);
    EXPECT_EQ(proc_file_open(&ctx, std::string(80, 'f').c_str(), "DS", "r"), kCfgNoSec);
}

TEST_F(ConfigTest, SectionHeaders) {
    struct Case {
        const char* header;
        bool matches;
    } cases[] = {
        {"[mydb]", true},   {"[MYDB extra]", true}, {"[MyDb]x", true},   {"[MYDB", false},
        {"[MYDBX]", false}, {" [MYDB]", false},     {"[MYDB\t]", false}, {"[MY]DB]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openWith(std::string(c.header) + "\nDB_PTNUM = 1\n", "MyDb"),
                  c.matches ? kOk : kCfgNoSec)
            << c.header;
        proc_file_close(&ctx);
    }

    // The first section of the name wins; an entry list ends at the next '['.
    ASSERT_EQ(openWith("[DS]\nDB_SVADR = one\n[X]\nDB_USRID = u\n[DS]\nDB_SVADR = two\n"), kOk);
    EXPECT_EQ(word("DB_SVADR"), "one");
    EXPECT_EQ(word("DB_USRID"), "<8002>");
}

TEST_F(ConfigTest, TextValues) {
    ASSERT_EQ(openWith("[DS]\n"
                       "db_svadr=host1\n"
                       "DB_SVADR = host2\n"
                       "DB_USRID =\n"
                       "  DB_PASWD = secret ; comment\n"
                       "; DB_SPLOG = /commented\n"
                       "LG_PATH = \"my dir/x.log\" tail\n"
                       "LG_NPFUN = \"SQLFetch, SQLGetData\n"
                       "DB_DBDIR = \"\"\n"
                       "DB_TMOFM =   hh:mm tt   ; comment\n"
                       "DB_TMIFM = hh:mm\r\n"
                       "DB_NOEQ 5\n"
                       "DB_WORDS = a b,c\n"),
              kOk);
    struct Case {
        const char* key;
        u16 type;
        u32 n;
        const char* expect;   // the value, or "<code>"
        const char* message;  // the message argument after a failure
    } cases[] = {
        {"DB_SVADR", kCfgWord, 80, "host1", ""},          // lower case, first entry wins
        {"db_svadr and more", kCfgWord, 6, "host1", ""},  // keyword ends at its blank
        {"DB_SVADR", kCfgWord, 5, "<8003>", ", keyword DB_SVADR"},
        {"DB_USRID", kCfgWord, 9, "", ""},  // present and empty
        {"DB_PASWD", kCfgWord, 9, "secret", ""},
        {"DB_SPLOG", kCfgWord, 80, "<8002>", ", keyword DB_SPLOG"},
        {"LG_PATH", kCfgWord, 200, "my dir/x.log", ""},
        {"LG_NPFUN", kCfgWord, 1024, "<8064>", "LG_NPFUN"},
        {"DB_DBDIR", kCfgWord, 79, "<8002>", ", keyword DB_DBDIR"},
        {"DB_TMOFM", kCfgRestOfLine, 40, "hh:mm tt", ""},
        {"DB_TMIFM", kCfgRestOfLine, 40, "hh:mm", ""},
        {"DB_TMOFM", kCfgWord, 40, "hh:mm", ""},
        {"DB_NOEQ", kCfgWord, 40, "<8005>", "DB_NOEQ"},
        {"DB_WORDS", kCfgRestOfLine, 0, "a b,c", ""},
        {"DB_WORDS", kCfgWord, 0, "a", ""},
        {"DB_SVADR", 0x1234, 80, "<8001>", "4660 "},
    };
    for (const Case& c : cases) {
        msg[0] = '\0';
        EXPECT_EQ(word(c.key, c.type, c.n), c.expect) << c.key;
        EXPECT_STREQ(msg, c.message) << c.key;
    }
    EXPECT_EQ(word(std::string(80, 'K').c_str()), "<8005>");
    EXPECT_EQ(word(std::string(79, 'K').c_str()), "<8002>");
}

TEST_F(ConfigTest, IntegerValues) {
    ASSERT_EQ(openWith("[DS]\n"
                       "db_ptnum=24000\n"
                       "DB_PTNUM = 25000\n"
                       "I_ZERO = 0\n"
                       "I_ZZ = 00\n"
                       "I_MZ = -0\n"
                       "I_EMPTY =\n"
                       "I_WORD = abc\n"
                       "I_TAIL = 24000x\n"
                       "I_NEG = -5\n"
                       "I_PLUS = +7\n"
                       "I_MAX = 2147483647\n"
                       "I_MIN = -2147483648\n"
                       "I_OVER = 2147483648\n"
                       "I_UNDER = -2147483649\n"
                       "I_HUGE = 99999999999999999999999\n"
                       "I_WIDE = 70000\n"
                       "I_QUOTE = \"12\n"),
              kOk);
    struct Case {
        const char* key;
        u32 n;
        DrvCode code;
        u32 value;  // as stored at width n
    } cases[] = {
        {"DB_PTNUM", 2, kOk, 24000},
        {"I_ZERO", 4, kOk, 0},
        {"I_ZZ", 4, kCfgIntTyp, 0},
        {"I_MZ", 4, kCfgIntTyp, 0},
        {"I_EMPTY", 4, kCfgIntTyp, 0},
        {"I_WORD", 4, kCfgIntTyp, 0},
        {"I_TAIL", 4, kOk, 24000},
        {"I_NEG", 4, kOk, 0xFFFFFFFBu},
        {"I_PLUS", 4, kOk, 7},
        {"I_MAX", 4, kOk, 2147483647u},
        {"I_MIN", 4, kOk, 0x80000000u},
        {"I_OVER", 4, kCfgIntTyp, 0},
        {"I_UNDER", 4, kCfgIntTyp, 0},
        {"I_HUGE", 4, kCfgIntTyp, 0},
        {"I_WIDE", 2, kOk, 4464},
        {"I_WIDE", 1, kOk, 0x70},
        {"I_WIDE", 3, kCfgLenInc, 0},
        {"I_QUOTE", 4, kUnmatchedDoubleQuotes, 0},
        // Absent: the default of the first row that begins with the keyword.
        {"DB_LTIMO", 4, kOk, 5},
        {"DB_BBLEN", 4, kOk, 2147483647u},
        {"DB_PT", 2, kOk, 23000},
        {"DB_DBF", 4, kOk, 150},
        {"LG_IDUMP", 4, kOk, 1},
        {"DB_STRSZ", 4, kNoDefCfg, 0},
        {"DB_SV", 4, kNoDefCfg, 0},
        {"DB_NOSUCH", 4, kNoDefCfg, 0},
        {"DB_CTIMO", 3, kCfgLenInc, 0},
    };
    for (const Case& c : cases) {
        u32 out = 0;
        EXPECT_EQ(proc_get_para(&ctx, msg, c.key, &out, kCfgIntAlt, c.n), c.code) << c.key;
        if (c.code == kOk) {
            EXPECT_EQ(out, c.value) << c.key;
        }
    }
    // Stores only the bytes of its width.
    u8 bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(proc_get_para(&ctx, msg, "I_WIDE", bytes, kCfgInt, 2), kOk);
    EXPECT_EQ(bytes[2], 0xAA);
    EXPECT_EQ(proc_get_para(&ctx, msg, "I_ZZ", bytes, kCfgInt, 4), kCfgIntTyp);
    EXPECT_STREQ(msg, ", keyword I_ZZ, value 00");
}

TEST_F(ConfigTest, KeyWordTable) {
    EXPECT_STREQ(gbKeyWord[0].name, "DB_SMODE");
    EXPECT_STREQ(gbKeyWord[10].name, "DB_PTNUM");
    EXPECT_EQ(gbKeyWord[10].def, 23000);
    EXPECT_STREQ(gbKeyWord[27].name, "DB_DBDIR");
    EXPECT_EQ(gbKeyWord[27].hasDefault, 0);
    EXPECT_STREQ(gbKeyWord[93].name, "DB_BBLEN");
    EXPECT_EQ(gbKeyWord[93].def, 2147483647);
    EXPECT_STREQ(gbKeyWord[98].name, "DB_CMCHE");
}

// The rest of a line beyond 255 bytes is skipped: it is never read as an
// entry or a header, and a value that runs into it is refused.
TEST_F(ConfigTest, OverLongLines) {
    const std::string pad(260, 'x');
    const std::string line255 = "DB_SVADR = " + std::string(255 - 11, 'h');
    ASSERT_EQ(openWith("[DS]\n"
                       "; " +
                       pad +
                       " DB_PTNUM = 999\n"
                       "; " +
                       pad +
                       "[OTHER]\n"
                       "; " +
                       std::string(253, 'x') +
                       "[DS]\n"
                       "DB_LTIMO = 7\n"
                       "DB_SPLOG = " +
                       std::string(300, 'a') +
                       "\n"
                       "DB_USRID = user" +
                       std::string(300, ' ') +
                       "\n"
                       "DB_PASWD = pw ; " +
                       pad +
                       "\n"
                       "DB_TMOFM = " +
                       std::string(300, 'a') +
                       "\n"
                       "DB_DAOFM = \"" +
                       pad + "\"\n" + line255 +
                       "\n"
                       "DB_CTIMO = 8\n"),
              kOk);
    u32 v = 0;
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_PTNUM", &v, kCfgInt, 4), kOk);
    EXPECT_EQ(v, 23000u);  // the default, not the 999 of the skipped part
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_LTIMO", &v, kCfgInt, 4), kOk);
    EXPECT_EQ(v, 7u);  // the skipped "[OTHER]" and "[DS]" did not end the section
    EXPECT_EQ(word("DB_SPLOG"), "<8003>");
    EXPECT_STREQ(msg, ", keyword DB_SPLOG");
    EXPECT_EQ(word("DB_USRID"), "user");  // only blanks were skipped
    EXPECT_EQ(word("DB_PASWD"), "pw");    // the value ends before the cut
    EXPECT_EQ(word("DB_TMOFM", kCfgRestOfLine), "<8003>");
    EXPECT_EQ(word("DB_DAOFM"), "<8003>");
    EXPECT_EQ(word("DB_SVADR"), std::string(244, 'h'));  // exactly 255 bytes: whole
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_CTIMO", &v, kCfgInt, 4), kOk);
    EXPECT_EQ(v, 8u);
    proc_file_close(&ctx);

    // A header hidden in the skipped part of a line names no section.
    write(cwd + "/qvconfig.ini", "; " + pad + "[HIDDEN]\nDB_PTNUM = 1\n");
    EXPECT_EQ(proc_file_open(&ctx, nullptr, "HIDDEN", "r"), kCfgNoSec);
}

TEST_F(ConfigTest, FileNamesMadeAbsolute) {
    ASSERT_EQ(openWith("[DS]\n"
                       "DB_DBFIL = data.zkb\n"
                       "DB_BBFIL = /abs/blob.zkl\n"
                       "DB_LONG = " +
                       std::string(70, 'n') +
                       "\n"
                       "[DIR]\nDB_DBDIR = /base/dir\nDB_DBFIL = d.zkb\n"
                       "[DIRSLASH]\nDB_DBDIR = /base/\n"
                       "[DIRLONG]\nDB_DBDIR = " +
                       std::string(79, 'd') + "\n"),
              kOk);
    char out[kCfgPathSize] = "";
    ASSERT_EQ(utFullName(&ctx, msg, "name", out), kOk);
    EXPECT_EQ(std::string(out), cwd + "/name");  // no DB_DBDIR: the current directory

    struct Case {
        const char* key;
        u16 type;
        u32 n;
        std::string expect;
        const char* message;
    } cases[] = {
        {"DB_DBFIL", kCfgDbFile, 0, cwd + "/data.zkb", ""},
        {"DB_BBFIL", kCfgBlobFile, 80, "/abs/blob.zkl", ""},
        {"DB_TPFIL", kCfgTmpFile, 80, cwd + "/DS.TMP", ""},
        {"DB_NONE", kCfgBlobFile, 80, cwd + "/DS.ZKL", ""},
        // Too long as read, and too long once absolute: the kind's own keyword.
        {"DB_DBFIL", kCfgBlobFile, 5, "<8003>", ", keyword DB_BBFIL"},
        {"DB_LONG", kCfgDbFile, 0, "<8003>", ", full path of filename exceed max length: DB_DBFIL"},
        {"DB_DBFIL", kCfgDbFile, static_cast<u32>(cwd.size() + 5), "<8003>",
         ", full path of filename exceed max length: DB_DBFIL"},
    };
    for (const Case& c : cases) {
        msg[0] = '\0';
        EXPECT_EQ(word(c.key, c.type, c.n), c.expect) << c.key;
        EXPECT_STREQ(msg, c.message) << c.key;
    }

    // The section's DB_DBDIR, with a '/' added when it has none; the file
    // position is kept.
    proc_file_close(&ctx);
    ASSERT_EQ(proc_file_open(&ctx, nullptr, "DIR", "r"), kOk);
    EXPECT_EQ(word("DB_DBFIL", kCfgDbFile), "/base/dir/d.zkb");
    std::fseek(ctx.fp, 3, SEEK_SET);
    ASSERT_EQ(utFullName(&ctx, msg, "f", out), kOk);
    EXPECT_EQ(std::ftell(ctx.fp), 3);
    EXPECT_STREQ(out, "/base/dir/f");
    proc_file_close(&ctx);
    ASSERT_EQ(proc_file_open(&ctx, nullptr, "DIRSLASH", "r"), kOk);
    ASSERT_EQ(utFullName(&ctx, msg, "f", out), kOk);
    EXPECT_STREQ(out, "/base/f");
    EXPECT_EQ(utFullName(&ctx, msg, std::string(73, 'f').c_str(), out), kOk);
    EXPECT_EQ(utFullName(&ctx, msg, std::string(74, 'f').c_str(), out), kCfgTooLong);
    EXPECT_EQ(std::string(msg), "full path of filename exceed max length: " + std::string(38, 'f'));
    proc_file_close(&ctx);
    ASSERT_EQ(proc_file_open(&ctx, nullptr, "DIRLONG", "r"), kOk);
    EXPECT_EQ(utFullName(&ctx, msg, "f", out), kCfgTooLong);
    EXPECT_STREQ(msg, ", keyword DB_DBDIR");
}

TEST_F(ConfigTest, FileNameAndNumber) {
    ASSERT_EQ(openWith("[DS]\n"
                       "DB_USRDB = user.db 77\n"
                       "DB_OTHER = /abs/o.db 5\n"
                       "DB_BAD = x.db 99999999999\n"
                       "DB_EMPTY =\n"),
              kOk);
    struct Case {
        const char* key;
        DrvCode code;
        std::string path;
        i32 number;
    } cases[] = {
        {"DB_USRDB", kOk, cwd + "/user.db", 77}, {"DB_OTHER", kOk, "/abs/o.db", 5},
        {"DB_USRBB", kOk, cwd + "/DS.BB", 2},  // absent: derived
        {"db_usrdb", kNoDefCfg, "", 0},        // compared as typed
        {"DB_EMPTY", kNoDefCfg, "", 0},          {"DB_BAD", kCfgIntTyp, "", 0},
    };
    for (const Case& c : cases) {
        CfgFileNum out{};
        EXPECT_EQ(proc_get_para(&ctx, msg, c.key, &out, kCfgFileNum, 80), c.code) << c.key;
        if (c.code != kOk) continue;
        EXPECT_EQ(std::string(out.path), c.path) << c.key;
        EXPECT_EQ(out.number, c.number) << c.key;
    }
    proc_file_close(&ctx);
    ASSERT_EQ(openWith("[DS]\n"), kOk);
    CfgFileNum out{};
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_USRDB", &out, kCfgFileNum, 80), kOk);
    EXPECT_EQ(std::string(out.path), cwd + "/DS.DB");
    EXPECT_EQ(out.number, 150);
}

TEST_F(ConfigTest, HostLists) {
    ASSERT_EQ(openWith("[DS]\n"
                       "DB_HOSTS = alpha beta:24001\n"
                       "DB_CONT = a, b:1\n"
                       "   c ; comment\n"
                       "\n"
                       "  d\n"
                       "DB_NEXT = e\n"
                       "DB_NINE = h1 h2 h3 h4 h5 h6 h7 h8 h9\n"
                       "DB_COLON = :5\n"
                       "DB_EMPTY =\n"
                       "DB_LONG = " +
                       std::string(80, 'h') + "\n"),
              kOk);
    CfgHost hosts[kCfgMaxItems] = {};
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_HOSTS", hosts, kCfgHosts, 0), kOk);
    EXPECT_STREQ(hosts[0].host, "alpha");
    EXPECT_EQ(hosts[0].port, 23001);
    EXPECT_STREQ(hosts[1].host, "beta");
    EXPECT_EQ(hosts[1].port, 24001);

    // Continuation lines up to the next entry.
    CfgHost cont[kCfgMaxItems] = {};
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_CONT", cont, kCfgHosts, 0), kOk);
    EXPECT_STREQ(cont[1].host, "b");
    EXPECT_EQ(cont[1].port, 1);
    EXPECT_STREQ(cont[2].host, "c");
    EXPECT_STREQ(cont[3].host, "d");
    EXPECT_STREQ(cont[4].host, "");

    CfgHost nine[kCfgMaxItems] = {};
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_NINE", nine, kCfgHosts, 0), kOk);
    EXPECT_STREQ(nine[7].host, "h8");
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_COLON", hosts, kCfgHosts, 0), kNoDefCfg);
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_EMPTY", hosts, kCfgHosts, 0), kNoDefCfg);
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_NONE", hosts, kCfgHosts, 0), kNoDefCfg);
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_LONG", hosts, kCfgHosts, 0), kCfgTooLong);
}

TEST_F(ConfigTest, MultiStrings) {
    ASSERT_EQ(openWith("[DS]\n"
                       "DB_MS = one \"two words\"\n"
                       "  three\n"
                       "[NEXT]\n"
                       "[J]\n"
                       "DB_JNFIL = j1 /abs/j2\n"
                       "DB_LONG = " +
                       std::string(80, 'm') + "\n"),
              kOk);
    char items[kCfgMaxItems][kCfgPathSize] = {};
    CfgMulti ms{-1, items};
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_MS", &ms, kCfgMulti, 0), kOk);
    ASSERT_EQ(ms.count, 3);
    EXPECT_STREQ(items[1], "two words");
    EXPECT_STREQ(items[2], "three");
    // Absent: only DB_JNFIL has a default, the section's journal.
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_JNFIL", &ms, kCfgMulti, 0), kOk);
    ASSERT_EQ(ms.count, 1);
    EXPECT_EQ(std::string(items[0]), cwd + "/DS.JNL");
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_NONE", &ms, kCfgMulti, 0), kNoDefCfg);
    proc_file_close(&ctx);

    ASSERT_EQ(proc_file_open(&ctx, nullptr, "J", "r"), kOk);
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_JNFIL", &ms, kCfgMulti, 0), kOk);
    ASSERT_EQ(ms.count, 2);
    EXPECT_EQ(std::string(items[0]), cwd + "/j1");
    EXPECT_STREQ(items[1], "/abs/j2");
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_LONG", &ms, kCfgMulti, 0), kCfgTooLong);
}

TEST_F(ConfigTest, TimesAndIntervals) {
    struct TimeCase {
        const char* text;
        u32 seconds;
    } times[] = {
        {"2000/01/01 00:00:00", 946684800u},
        {"2000/1/1 12:30:15", 946729815u},
        {"10:00:00", 36000u},
        {"99/12/31", 946598400u},
        {"0/0/0", 0u},
        {"", 0u},
        {"2000/02/29", 951782400u},
        {"2100/02/29", 0xFFFFFFFFu},
        {"1969/12/31", 0xFFFFFFFFu},
        {"2000/13/01", 0xFFFFFFFFu},
        {"10:00 2000/01/01", 0u},
    };
    for (const TimeCase& c : times) {
        CfgTimeVal t{1, 1};
        EXPECT_EQ(proc_str_to_time(&t, c.text, 0), kOk);
        EXPECT_EQ(t.seconds, c.seconds) << c.text;
        EXPECT_EQ(t.zero, 0u) << c.text;
    }
    struct IntervalCase {
        const char* text;
        u32 seconds;
    } intervals[] = {
        {"1-02:03:04", 93784u}, {"02:03:04", 7384u}, {"3", 259200u}, {"1:2-3", 0u}, {"", 0u},
    };
    for (const IntervalCase& c : intervals) {
        u32 s = 1;
        EXPECT_EQ(proc_str_to_intervl(&s, c.text), kOk);
        EXPECT_EQ(s, c.seconds) << c.text;
    }

    ASSERT_EQ(openWith("[DS]\nRP_BTIME = 2000/01/01 12:00:00 extra\nRP_ITV2 = 0-01:00:00\n"), kOk);
    CfgTimeVal t{};
    ASSERT_EQ(proc_get_para(&ctx, msg, "RP_BTIME", &t, kCfgTime, 0), kOk);
    EXPECT_EQ(t.seconds, 946728000u);
    t = CfgTimeVal{5, 5};
    ASSERT_EQ(proc_get_para(&ctx, msg, "DB_NONE", &t, kCfgTime, 0), kOk);
    EXPECT_EQ(t.seconds, 0u);
    EXPECT_EQ(t.zero, 0u);
    u32 s = 0;
    ASSERT_EQ(proc_get_para(&ctx, msg, "RP_ITV2", &s, kCfgInterval, 0), kOk);
    EXPECT_EQ(s, 3600u);
    ASSERT_EQ(proc_get_para(&ctx, msg, "RP_ITERV", &s, kCfgInterval, 0), kOk);
    EXPECT_EQ(s, 86400u);  // absent: its default
    EXPECT_EQ(proc_get_para(&ctx, msg, "DB_NONE", &s, kCfgInterval, 0), kNoDefCfg);
}

TEST_F(ConfigTest, Tokenizers) {
    struct Case {
        const char* line;
        DrvCode code;
        const char* word;
        const char* rest;  // what the cursor stands on afterwards
    } cases[] = {
        {" ,\ta b", kOk, "a", " b"},
        {"\"x y\"z", kOk, "x y", "z"},
        {"=x", kOk, "=", "x"},
        {"]", kOk, "]", ""},
        {"key=1", kOk, "key", "=1"},
        {"; c", kOk, "", "; c"},
        {"a\"b", kOk, "a", "\"b"},
        {"\"ab", kUnmatchedDoubleQuotes, "", ""},
        {"\"a\nb\"", kUnmatchedDoubleQuotes, "", "\nb\""},
    };
    for (const Case& c : cases) {
        char out[kCfgLineSize];
        const char* cur = c.line;
        EXPECT_EQ(getword(&cur, out), c.code) << c.line;
        EXPECT_STREQ(out, c.word) << c.line;
        EXPECT_STREQ(cur, c.rest) << c.line;
    }
    char out[kCfgLineSize];
    const char* cur = " \t a b  ;x";
    getrightvalue(&cur, out);
    EXPECT_STREQ(out, "a b");
    cur = "   \n";
    getrightvalue(&cur, out);
    EXPECT_STREQ(out, "");
    cur = "w1 w2 w3 w4";
    EXPECT_EQ(inputtime(&cur, out), kOk);
    EXPECT_STREQ(out, "w1 w2 w3");
}

TEST_F(ConfigTest, TraceSection) {
    ASSERT_EQ(openWith("[_QVTRACE_]\n"
                       "LG_TRACE = 1\n"
                       "LG_PATH = \"/var/log/my trace.log\"\n"
                       "LG_NPFUN = \"SQLFetch, SQLGetData\"\n",
                       "_QVTRACE_"),
              kOk);
    u32 v = 0;
    ASSERT_EQ(proc_get_para(&ctx, msg, "LG_TRACE", &v, kCfgInt, 4), kOk);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(word("LG_PATH", kCfgWord, 200), "/var/log/my trace.log");
    EXPECT_EQ(word("LG_NPFUN", kCfgWord, 1024), "SQLFetch, SQLGetData");
    ASSERT_EQ(proc_get_para(&ctx, msg, "LG_TIME", &v, kCfgInt, 4), kOk);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(proc_get_para(&ctx, msg, "LG_IDUMP", &v, kCfgInt, 4), kOk);
    EXPECT_EQ(v, 1u);
}

TEST_F(ConfigTest, MessageArgumentIsCut) {
    char buf[kCfgMsgSize + 8];
    std::memset(buf, 'z', sizeof buf);
    padMsgStr(buf, ", keyword %s", std::string(200, 'k').c_str());
    EXPECT_EQ(std::strlen(buf), 79u);
    EXPECT_EQ(buf[kCfgMsgSize], 'z');
    padMsgStr(nullptr, "%d", 1);
}

TEST_F(ConfigTest, FormatKeywordsOfAConnection) {
    write(cwd + "/qvconfig.ini",
          "[QUOTED@HOST]\n"
          "DB_DAIFM = 'dd.mm.yyyy'\n"
          "DB_DAOFM = 'yyyy/mm/dd'\n"
          "DB_TMIFM = 'hh:mm:ss' ; comment\n"
          "DB_TMOFM = hh:mm tt\n"
          "[BARE@HOST]\n"
          "DB_DAIFM = dd.mm.yyyy\n"
          "DB_DAOFM = yyyy/mm/dd\n"
          "DB_TMIFM = hh:mm:ss\n"
          "DB_TMOFM = 'hh:mm tt'\n"
          "[UNKNOWN]\n"
          "DB_DAIFM = YYYY-MM-DD\n"
          "DB_DAOFM = 'yyyy/mm/dd\n"
          "DB_TMIFM = 'hh:mm''ss'\n"
          "DB_TMOFM = hh:mm:ss.fff tt extra\n");
    struct Case {
        const char* dsn;
        u16 expect[4];  // date in, date out, time in, time out
    } cases[] = {
        {"quoted@host", {10, 6, 1, 6}},
        {"bare@host", {10, 6, 1, 6}},
        {"unknown", {11, 7, 12, 1}},  // nothing matches: the ids stay
        {"missing", {11, 7, 12, 1}},
    };
    for (const Case& c : cases) {
        u16 ids[4] = {11, 7, 12, 1};
        EXPECT_EQ(cliReadConfig(CfgFmtIds{&ids[0], &ids[1], &ids[2], &ids[3]}, c.dsn), kOk);
        for (int i = 0; i < 4; i++) EXPECT_EQ(ids[i], c.expect[i]) << c.dsn << " field " << i;
    }
}

// cfgGetInt: a value that cannot be read takes the keyword table's default,
// as an absent one does, and the reader's code still tells why; cfgDefault
// is that default alone.
TEST_F(ConfigTest, IntegersFallBackToTheTableDefault) {
    ASSERT_EQ(openWith("[DS]\nDB_LTIMO = 9\nDB_PTNUM = port\nDB_STRSZ = x\n"), kOk);
    struct Case {
        const char* key;
        DrvCode code;
        u32 value;
    } cases[] = {
        {"DB_LTIMO", kOk, 9},             // the section's value
        {"DB_CTIMO", kOk, 5},             // absent: the default
        {"DB_PTNUM", kCfgIntTyp, 23000},  // malformed: the default all the same
        {"DB_STRSZ", kCfgIntTyp, 0},      // malformed, and no default: 0
        {"DB_NOSUCH", kNoDefCfg, 0},
    };
    for (const Case& c : cases) {
        u32 out = 77;
        EXPECT_EQ(cfgGetInt(&ctx, msg, c.key, &out, sizeof out), c.code) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    u16 narrow = 1;
    EXPECT_EQ(cfgGetInt(&ctx, msg, "DB_PTNUM", &narrow, sizeof narrow), kCfgIntTyp);
    EXPECT_EQ(narrow, 23000);
    EXPECT_EQ(cfgDefault("DB_PTNUM"), 23000);
    EXPECT_EQ(cfgDefault("DB_BBLEN"), 2147483647);
    EXPECT_EQ(cfgDefault("DB_STRSZ"), 0);
}

}  // namespace
