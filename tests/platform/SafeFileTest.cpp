#include "SafeFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class SafeFileTest : public testing::Test {
protected:
    testsupport::ScratchDir scratch;

    // The names in the scratch folder, so that a test sees any temporary left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(scratch.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

mode_t modeOf(const fs::path &file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(SafeFileTest, ReplacingAFileKeepsItsModeAndLinksAndLeavesNoTemporary) {
    const fs::path real = scratch.path() / "real.txt";
    writeFile(real, "old");
    chmod(real.c_str(), 0640);
    fs::create_symlink(real, scratch.path() / "link.txt");

    EXPECT_TRUE(replaceFileContents((scratch.path() / "link.txt").string(), "new"));
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "link.txt"));
    EXPECT_EQ(readFile(real), "new");
    EXPECT_EQ(modeOf(real), 0640u);

    EXPECT_TRUE(replaceFileContents(real.string(), std::string("a\0\xA7\n", 4)));
    EXPECT_EQ(readFile(real), std::string("a\0\xA7\n", 4));
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST_F(SafeFileTest, ALinkToAMissingFileCreatesItsTarget) {
    fs::create_directory(scratch.path() / "folder");
    fs::create_symlink("folder/made.lin", scratch.path() / "ahead.lin");
    EXPECT_TRUE(replaceFileContents((scratch.path() / "ahead.lin").string(), "F"));
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "ahead.lin"));
    EXPECT_EQ(readFile(scratch.path() / "folder" / "made.lin"), "F");

    // A link into a folder that does not exist cannot be written, and stays a link.
    fs::create_symlink(scratch.path() / "nowhere" / "x.lin", scratch.path() / "dangling.lin");
    EXPECT_FALSE(replaceFileContents((scratch.path() / "dangling.lin").string(), "F"));
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "dangling.lin"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"ahead.lin", "dangling.lin", "folder"}));
}

TEST_F(SafeFileTest, CreatesAMissingFile) {
    const fs::path file = scratch.path() / "new.lin";
    EXPECT_TRUE(replaceFileContents(file.string(), "F"));
    EXPECT_EQ(readFile(file), "F");
    EXPECT_TRUE(replaceFileContents(file.string(), ""));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(readFile(file), "");
}

// Failures that stop every user, root included, and leave the disk as it was.
TEST_F(SafeFileTest, APathThatCannotBeWrittenLeavesEverythingAsItWas) {
    fs::create_directory(scratch.path() / "occupied");
    writeFile(scratch.path() / "occupied" / "inside", "kept");
    EXPECT_FALSE(replaceFileContents((scratch.path() / "occupied").string(), "x"));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "occupied"));
    EXPECT_EQ(readFile(scratch.path() / "occupied" / "inside"), "kept");

    EXPECT_FALSE(replaceFileContents((scratch.path() / "missing" / "x.lin").string(), "x"));
    EXPECT_FALSE(fs::exists(scratch.path() / "missing"));
    EXPECT_FALSE(replaceFileContents("", "x"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"occupied"}));
}

TEST_F(SafeFileTest, AReadOnlyFileIsRefused) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write a read-only file";
    const fs::path file = scratch.path() / "locked.lin";
    writeFile(file, "old");
    chmod(file.c_str(), 0444);
    EXPECT_FALSE(replaceFileContents(file.string(), "new"));
    EXPECT_EQ(readFile(file), "old");
}

// The file-size limit cuts a write short for root too, as a full disk would.
TEST_F(SafeFileTest, AWriteCutShortLeavesTheOldFileAndNoTemporary) {
    const fs::path file = scratch.path() / "big.lin";
    writeFile(file, "old");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = replaceFileContents(file.string(), std::string(5000, 'F'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.lin"}));
}

} // namespace
