// Tests of qvserver's pieces that need no process: the session key (weak
// keys, the encoding against the driver's exponent, the draw), the accounts
// (escapes, the file and its permissions, the password check) and the
// command line.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netdes.h"
#include "support/files.h"
#include "svaccount.h"
#include "svcmdline.h"
#include "svkey.h"

using namespace qv;

namespace {

// The weak keys and the six pairs of semi-weak keys of DES.
const u8 kWeak[4][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
};
// Each row is a pair whose two keys are partners. They must stay side by side, because the test
// compares the schedules within a row.
const u8 kSemiWeak[6][2][8] = {
    {{0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
     {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01}},
    {{0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
     {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E}},
    {{0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
     {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01}},
    {{0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
     {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E}},
    {{0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
     {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01}},
    {{0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
     {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1}},
};

// Returns the key schedule as a vector, so that two schedules compare word by word with ==. The
// vector gets its full size first, because deskey writes through a bare pointer.
std::vector<u32> schedule(const u8* key, int mode) {
    std::vector<u32> s(kDesKeyWords);
    deskey(key, mode, s.data());
    return s;
}

// Every key of the lists is weak by its definition (a weak key's encryption
// is its own decryption, a semi-weak key's is its partner's decryption), is
// recognised with any parity bits, and a change of one key bit is not.
TEST(SessionKey, WeakAndSemiWeakKeys) {
    // Works on a copy, as the lists are const, and the changes add up: the last check sees the key
    // with its parity bits already flipped. Those were just shown to make no difference, so the
    // changed key bit alone must account for the different answer.
    auto expectWeak = [](const u8* key) {
        u8 k[8];
        std::memcpy(k, key, 8);
        EXPECT_TRUE(svWeakKey(k));
        // DES takes the lowest bit of each key byte as parity and leaves it out of the schedule,
        // so 0x01 turned into 0x00 is still the same key.
        for (u8& b : k) b ^= 1;  // other parity bits
        EXPECT_TRUE(svWeakKey(k));
        k[3] ^= 0x10;  // a key bit
        EXPECT_FALSE(svWeakKey(k));
    };
    for (const auto& k : kWeak) {
        // Equal schedules in both directions mean that encrypting twice gives the plain text back.
        EXPECT_EQ(schedule(k, kDesEncrypt), schedule(k, kDesDecrypt));
        expectWeak(k);
    }
    for (const auto& pair : kSemiWeak) {
        // Checked both ways round, so that either key of the pair is shown to undo the other.
        EXPECT_EQ(schedule(pair[0], kDesEncrypt), schedule(pair[1], kDesDecrypt));
        EXPECT_EQ(schedule(pair[1], kDesEncrypt), schedule(pair[0], kDesDecrypt));
        expectWeak(pair[0]);
        expectWeak(pair[1]);
    }
}

// Every byte below the modulus has a code below it, which the driver's
// private exponent maps back; so the codes of distinct bytes differ.
TEST(SessionKey, CodesDecodeWithThePrivateExponent) {
    for (u32 b = 0; b < kKeyModulus; b++) {
        u8 code = svKeyPow(static_cast<u8>(b), kKeyPublic);
        EXPECT_LT(code, kKeyModulus) << b;
        EXPECT_EQ(svKeyPow(code, kKeyPrivate), b) << b;
    }
    // svEncodeKey must code each byte by itself and keep its position, which the loop checks
    // against svKeyPow byte by byte.
    const u8 key[8] = {0, 1, 2, 100, 200, 245, 246, 17};
    u8 out[8];
    svEncodeKey(key, out);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], svKeyPow(key[i], kKeyPublic));
}

// The draw differs from run to run, so this is a sample of 2000 keys and not a proof. The
// assertions stop at the first bad key instead of repeating the failure.
TEST(SessionKey, DrawnKeysLieBelowTheModulusAndAreNotWeak) {
    for (int i = 0; i < 2000; i++) {
        u8 key[8];
        ASSERT_TRUE(svDrawKey(key));
        // The test above shows that a byte survives coding and decoding only if it lies below the
        // modulus, so a drawn key must not hold a larger one.
        for (u8 b : key) ASSERT_LT(b, kKeyModulus);
        ASSERT_FALSE(svWeakKey(key));
    }
}

TEST(Accounts, SpecsAndEscapes) {
    struct Case {
        const char* spec;
        // The first colon that is not escaped ends the name: "a:b:c" is account a with password
        // "b:c", while \x3A puts a colon into the name. An empty name can mark a refusal here
        // because a spec with an empty name is itself refused.
        std::string name;      // empty: refused
        // A std::string and not a char pointer, because one password holds a zero byte: \x00\xff
        // stands for the two bytes 00 and FF.
        std::string password;  // of an accepted spec
    } cases[] = {
        {"test:secret", "test", "secret"},
        {"\\x01\\x02QVINT:pw", "\x01\x02QVINT", "pw"},
        {"a\\x3Ab:c", "a:b", "c"},
        {"a:b:c", "a", "b:c"},
        {"a\\\\b:\\\\", "a\\b", "\\"},
        {"nopass:", "nopass", ""},
        {"z:\\x00\\xff", "z", std::string("\0\xff", 2)},
        {"nocolon", "", ""},
        {":pw", "", ""},
        {"a\\q:b", "", ""},
        {"a\\x1:b", "", ""},
        {"a\\x:b", "", ""},
        {"a:b\\", "", ""},
    };
    for (const Case& k : cases) {
        Accounts acc;
        std::string err = acc.add(k.spec);
        if (k.name.empty()) {
            EXPECT_NE(err, "") << k.spec;
            // A refused spec must not leave a half-made account behind.
            EXPECT_EQ(acc.size(), 0u);
        } else {
            EXPECT_EQ(err, "") << k.spec;
            EXPECT_TRUE(acc.check(k.name, k.password)) << k.spec;
        }
    }
    Accounts acc;
    // Compared whole, to fix that the message names the account but does not quote its password.
    EXPECT_EQ(acc.add("u:hidden\\q"), "bad escape in the password of account u");
    // Accepted although a spec for u has just failed, so a refusal does not use up the name.
    EXPECT_EQ(acc.add("u:pw"), "");
    EXPECT_NE(acc.add("u:other"), "");  // given twice
    // The password must match in length and case: the list has the empty one, a beginning of the
    // right one, longer ones and one in capitals.
    for (const char* wrong : {"", "p", "pw ", "PW", "pwx"}) EXPECT_FALSE(acc.check("u", wrong));
    EXPECT_FALSE(acc.check("U", "pw"));
    EXPECT_FALSE(acc.check("v", "pw"));
}

class AccountsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // With an empty path, write() would put its file in the root folder.
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path().string();
    }
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the mode is set and the file is loaded. The mode is set by chmod because a new file's
    // mode depends on the umask. Each call overwrites the same file, so a mode should keep the
    // owner's write bit or the next call may fail.
    std::string write(const std::string& text, mode_t mode) {
        std::string path = dir_ + "/accounts";
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    qvtest::TempDir tmp_{"qvtest-accounts-"};
    std::string dir_;
};

TEST_F(AccountsFile, LinesCommentsAndPermissions) {
    // Five lines that give three accounts: the comment and the empty line count for nothing, the
    // CR before a line end is not part of the password, and the last line needs no line end. The
    // \x01 escapes reach load() as written and are decoded there, which is why the check below
    // uses the real bytes.
    const std::string text = "# who may log in\n\ntest:secret\r\n\\x01\\x02QVINT:inner\nlast:x";
    Accounts acc;
    EXPECT_EQ(acc.load(write(text, 0600)), "");
    EXPECT_EQ(acc.size(), 3u);
    EXPECT_TRUE(acc.check("test", "secret"));
    EXPECT_TRUE(acc.check("\x01\x02QVINT", "inner"));
    EXPECT_TRUE(acc.check("last", "x"));

    struct Case {
        std::string text;
        mode_t mode;
        // A part of the expected message. In the last case the comment line is counted too, which
        // makes the broken line number 3.
        const char* message;
    } cases[] = {
        {text, 0604, "readable by others"},
        {text, 0644, "readable by others"},
        {"test:secret\n# ok\nbroken-secret\n", 0600, "line 3: an account must read NAME:PASSWORD"},
    };
    for (const Case& k : cases) {
        Accounts bad;
        std::string err = bad.load(write(k.text, k.mode));
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        // Each of these files contains the word, the broken line included, so a message that
        // quoted a line of the file would fail here.
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    }
    Accounts none;
    // A file that cannot be read must give an error and not pass as an empty list of accounts.
    EXPECT_NE(none.load(dir_ + "/missing"), "");
    EXPECT_NE(none.load(dir_), "");  // a directory
}

TEST(Options, Parsing) {
    struct Case {
        std::vector<const char*> args;
        // A refusal is matched by a part of its message, mostly the option's name. Several cases
        // sit just past a limit: port 65536, status 32768, and 100001 sessions where 100000 is
        // accepted. The last case shows that --wrong-length is refused together with a listening
        // address open to all interfaces.
        const char* error;  // "" when accepted
    } cases[] = {
        {{"--database", "d", "--user", "a:b"}, ""},
        {{"--database=d", "--accounts=f", "--listen=0.0.0.0:0"}, ""},
        {{"--help"}, ""},
        {{"--database", "d", "--user", "a:b", "--listen", "127.0.0.2:9", "--close-after", "0"}, ""},
        {{"--user", "a:b"}, "--database FILE is required"},
        {{"--database", "d"}, "no account"},
        {{"--database", "d", "--user"}, "needs a value"},
        {{"--database", "d", "--user", "a:b", "--port", "1"}, "unknown option --port"},
        {{"--database", "d", "--user", "a:b", "--help=1"}, "takes no value"},
        {{"--database", "d", "--user", "a:b", "--listen", "localhost:1"}, "--listen"},
        {{"--database", "d", "--user", "a:b", "--listen", "127.0.0.1:65536"}, "--listen"},
        {{"--database", "d", "--user", "a:b", "--encryption", "rc4"}, "--encryption"},
        {{"--database", "d", "--user", "a:b", "--greeting", "-1"}, "--greeting"},
        {{"--database", "d", "--user", "a:b", "--server-mode", "0x"}, "--server-mode"},
        {{"--database", "d", "--user", "a:b", "--inject-status", "8:0"}, "--inject-status"},
        {{"--database", "d", "--user", "a:b", "--inject-status", "8:32768"}, "--inject-status"},
        {{"--database", "d", "--user", "a:b", "--inject-status", "70000:5"}, "--inject-status"},
        {{"--database", "d", "--user", "a:b", "--cut-reply", "8"}, "--cut-reply"},
        {{"--database", "d", "--user", "a:b", "--close-after", "-1"}, "--close-after"},
        {{"--database", "d", "--user", "a:b", "--stall", "70000"}, "--stall"},
        {{"--database", "d", "--user", "a:b", "--max-sessions=100000"}, ""},
        {{"--database", "d", "--user", "a:b", "--max-sessions", "0"}, "--max-sessions"},
        {{"--database", "d", "--user", "a:b", "--max-sessions", "100001"}, "--max-sessions"},
        {{"--database", "d", "--user", "a:b", "--listen", "0.0.0.0:0", "--wrong-length", "8:9"},
         "loopback"},
    };
    for (const Case& k : cases) {
        // The program's name takes the first place, as in main. No null pointer follows the last
        // argument, so svParseOptions has to stop by the count.
        std::vector<const char*> argv = {"qvserver"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        ServerOptions o;
        std::string err = svParseOptions(static_cast<int>(argv.size()), argv.data(), &o);
        // Needs its own branch: find("") succeeds in any string, so a refusal would pass for an
        // acceptance.
        if (*k.error == '\0') {
            EXPECT_EQ(err, "") << k.args[0];
        } else {
            EXPECT_NE(err.find(k.error), std::string::npos) << k.error << ": " << err;
        }
    }

    ServerOptions o;
    const char* argv[] = {"qvserver",
                          "--database",
                          "d",
                          "--user",
                          "a:b",
                          "--user",
                          "c:d",
                          "--encryption",
                          "plain",
                          "--greeting",
                          "0x02000001",
                          "--server-mode",
                          "1",
                          "--swap-byte-order",
                          "--inject-status",
                          "8:50",
                          "--inject-status",
                          "9:20001",
                          "--cut-reply",
                          "8:20"};
    // The count includes the program's name and must be changed together with the array above.
    ASSERT_EQ(svParseOptions(20, argv, &o), "");
    // No --listen was given, so this is the default, the loopback address with its first byte on
    // top (0x7F is 127). The port is a default as well.
    EXPECT_EQ(o.listenAddr, 0x7F000001u);
    EXPECT_EQ(o.listenPort, kDefaultPort);
    // A repeated --user adds to the list in the order given and does not replace the earlier one.
    EXPECT_EQ(o.users, (std::vector<std::string>{"a:b", "c:d"}));
    EXPECT_EQ(o.encryption, 0);
    EXPECT_EQ(o.greeting, 0x02000001u);
    EXPECT_EQ(o.serverMode, 1u);
    EXPECT_TRUE(o.swap);
    // Each --inject-status reads CODE:STATUS, and both of those given are kept.
    EXPECT_EQ(o.faults.statusFor(8), 50);
    EXPECT_EQ(o.faults.statusFor(9), 20001);
    // 0 means that nothing is injected for this code, which is unambiguous because the parser
    // refuses a status of 0 ("8:0" above).
    EXPECT_EQ(o.faults.statusFor(10), 0);
    EXPECT_EQ(o.faults.cutCode, 8);
    EXPECT_EQ(o.faults.cutBytes, 20u);
    // -1 is the value when --wrong-length is not given, as here.
    EXPECT_EQ(o.faults.lengthCode, -1);
    EXPECT_EQ(o.maxSessions, 100u);
}

}  // namespace
