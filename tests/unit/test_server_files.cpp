// Tests of the files qvserver keeps private: the accounts file is refused
// unless the server's user owns it and neither its group nor others may read
// or write it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "svaccount.h"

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

}  // namespace
