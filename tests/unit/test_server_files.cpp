// Tests of the files qvserver keeps private: the accounts file is refused
// unless the server's user owns it and neither its group nor others may read
// or write it; the log is created owner-only, an existing one of the
// server's user is made owner-only, another user's is refused when its group
// or others may read it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "svaccount.h"
#include "svlog.h"

using namespace qv;

namespace {

constexpr uid_t kOtherUid = 65534;  // a user the tests are not

class ServerFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvtest-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // A file of the given text and mode in the test's folder.
    std::string file(const std::string& name, const std::string& text, mode_t mode) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    // The permission bits of the file at path.
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    std::string dir_;
};

TEST_F(ServerFiles, AccountsFileMustBePrivate) {
    struct Case {
        mode_t mode;
        const char* message;  // "" when the file is accepted
    } cases[] = {
        {0600, ""},
        {0400, ""},
        {0640, "is readable by its group;"},
        {0660, "is readable and writable by its group;"},
        {0620, "is writable by its group;"},
        {0602, "is writable by others;"},
        {0622, "is writable by others and writable by its group;"},
        {0604, "is readable by others;"},
        {0644, "is readable by others and readable by its group;"},
        {0666, "is readable and writable by others and readable and writable by its group;"},
    };
    for (const Case& k : cases) {
        Accounts acc;
        const std::string err = acc.load(file("accounts", "test:secret\n", k.mode));
        EXPECT_NE(err.find(k.message), std::string::npos) << std::oct << k.mode << ": " << err;
        EXPECT_EQ(acc.size(), *k.message == '\0' ? 1u : 0u) << std::oct << k.mode;
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    }
}

// Root gives a private file to another user; any other user tries a file
// that root owns.
TEST_F(ServerFiles, AccountsFileOfAnotherUser) {
    std::string path = "/etc/passwd";
    uid_t owner = 0;
    if (geteuid() == 0) {
        path = file("accounts", "test:secret\n", 0600);
        owner = kOtherUid;
        ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    }
    Accounts acc;
    const std::string err = acc.load(path);
    EXPECT_NE(
        err.find("is owned by uid " + std::to_string(owner) +
                 ", not by the user running the server (uid " + std::to_string(geteuid()) + ")"),
        std::string::npos)
        << err;
    EXPECT_EQ(acc.size(), 0u);
}

TEST_F(ServerFiles, LogOfTheServersUserIsMadePrivate) {
    const std::string fresh = dir_ + "/new.log";
    {
        ServerLog log;
        ASSERT_EQ(log.open(fresh), "");
        log.line(1, "first");
    }
    EXPECT_EQ(modeOf(fresh), 0600);
    for (mode_t mode : {0600, 0644, 0640, 0602, 0666, 0604}) {
        const std::string path = file("old.log", "conn 1 kept\n", mode);
        {
            ServerLog log;
            ASSERT_EQ(log.open(path), "") << std::oct << mode;
            log.line(2, "appended");
        }
        EXPECT_EQ(modeOf(path), 0600) << std::oct << mode;
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "conn 1 kept\nconn 2 appended\n") << std::oct << mode;
    }
}

TEST_F(ServerFiles, LogOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    struct Case {
        mode_t mode;
        const char* message;  // "" when the log is taken as it is
    } cases[] = {
        {0600, ""},
        {0622, ""},  // nobody else can read it
        {0640, "is readable by its group and owned by uid 65534"},
        {0604, "is readable by others and owned by uid 65534"},
        {0666, "is readable by others and readable by its group and owned by uid 65534"},
    };
    for (const Case& k : cases) {
        const std::string path = file("other.log", "", k.mode);
        ASSERT_EQ(chown(path.c_str(), kOtherUid, static_cast<gid_t>(-1)), 0);
        ServerLog log;
        const std::string err = log.open(path);
        EXPECT_NE(err.find(k.message), std::string::npos) << std::oct << k.mode << ": " << err;
        EXPECT_EQ(log.on(), *k.message == '\0') << std::oct << k.mode;
        EXPECT_EQ(modeOf(path), k.mode);  // never changed
        std::filesystem::remove(path);
    }
}

}  // namespace
