#include "SafeFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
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

    // The names in a folder (the scratch folder by default), so that a test sees any temporary left
    // behind.
    std::vector<std::string> entries(const fs::path &folder = {}) const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder.empty() ? scratch.path() : folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

mode_t modeOf(const fs::path &file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t inodeOf(const fs::path &file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Runs the call with the file-size limit lowered to `bytes`, which cuts a write short for root too, as a
// full disk would.
template <class Call> auto withFileSizeLimit(rlim_t bytes, Call call) {
    const testsupport::FileSizeLimit limit(bytes);
    EXPECT_TRUE(limit.made());
    return call();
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

// A file with several names is written in place, so that every name sees the new bytes, shorter or
// longer than the old ones; it stays one file with its mode.
TEST_F(SafeFileTest, AHardLinkedFileIsWrittenInPlaceForEveryName) {
    const fs::path first = scratch.path() / "first.lin";
    const fs::path second = scratch.path() / "second.lin";
    writeFile(first, "old text, longer than the new one");
    chmod(first.c_str(), 0640);
    fs::create_hard_link(first, second);
    const ino_t inode = inodeOf(first);

    EXPECT_TRUE(replaceFileContents(first.string(), "new"));
    EXPECT_EQ(readFile(second), "new");
    EXPECT_TRUE(replaceFileContents(second.string(), std::string(5000, 'F')));
    EXPECT_EQ(readFile(first), std::string(5000, 'F'));
    // Through a link to one of the names, too.
    fs::create_symlink(first, scratch.path() / "link.lin");
    EXPECT_TRUE(replaceFileContents((scratch.path() / "link.lin").string(), std::string("a\0\xA7\n", 4)));
    EXPECT_EQ(readFile(second), std::string("a\0\xA7\n", 4));

    EXPECT_EQ(inodeOf(first), inode);
    EXPECT_EQ(inodeOf(second), inode);
    EXPECT_EQ(fs::hard_link_count(first), 2u);
    EXPECT_EQ(modeOf(first), 0640u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"first.lin", "link.lin", "second.lin"}));
}

// A write cut short leaves the old bytes, whether the file is replaced through a temporary file or
// written in place for its several names.
TEST_F(SafeFileTest, AWriteCutShortLeavesTheOldFileAndNoTemporary) {
    struct Row {
        const char *name;
        bool linked;
    };
    for (const Row row : {Row{"one name", false}, Row{"two hard-linked names", true}}) {
        SCOPED_TRACE(row.name);
        const fs::path folder = scratch.path() / (row.linked ? "linked" : "single");
        fs::create_directory(folder);
        const fs::path file = folder / "big.lin";
        writeFile(file, "old");
        if (row.linked)
            fs::create_hard_link(file, folder / "other.lin");
        const std::vector<std::string> before = entries(folder);

        EXPECT_FALSE(withFileSizeLimit(
            1000, [&] { return replaceFileContents(file.string(), std::string(5000, 'F')); }));
        EXPECT_EQ(readFile(file), "old");
        EXPECT_EQ(fs::file_size(file), 3u);
        EXPECT_EQ(entries(folder), before);
        if (row.linked) {
            EXPECT_EQ(readFile(folder / "other.lin"), "old");
        }
    }
}

// A folder that takes no new file: a writable file in it is still saved, in place; a new file cannot be
// made there.
enum class Lock { NotWritable, Immutable };

class SafeFileLockedFolderTest : public SafeFileTest, public testing::WithParamInterface<Lock> {};

TEST_P(SafeFileLockedFolderTest, AWritableFileIsWrittenInPlace) {
    const fs::path folder = scratch.path() / "locked";
    fs::create_directory(folder);
    const fs::path file = folder / "kept.lin";
    writeFile(file, "old text, longer than the new one");
    chmod(file.c_str(), 0640);
    fs::create_symlink(file, scratch.path() / "link.lin");

    std::optional<testsupport::ImmutableFolder> immutable;
    if (GetParam() == Lock::NotWritable) {
        if (geteuid() == 0)
            GTEST_SKIP() << "root may make files in a folder without write permission";
        chmod(folder.c_str(), 0555);
    } else {
        immutable.emplace(folder);
        if (!immutable->made())
            GTEST_SKIP() << "no immutable folder: " << immutable->why();
    }
    // The folder really takes no new file.
    EXPECT_FALSE(replaceFileContents((folder / "new.lin").string(), "x"));

    EXPECT_TRUE(replaceFileContents(file.string(), "new"));
    const std::string after = readFile(file);
    EXPECT_TRUE(replaceFileContents((scratch.path() / "link.lin").string(), "newer"));
    const std::string throughLink = readFile(file);
    const std::vector<std::string> names = entries(folder);

    immutable.reset();
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(after, "new");
    EXPECT_EQ(throughLink, "newer");
    EXPECT_EQ(names, std::vector<std::string>{"kept.lin"});
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "link.lin"));
}

std::string lockName(const testing::TestParamInfo<Lock> &row) {
    return row.param == Lock::NotWritable ? "NotWritable" : "Immutable";
}

void PrintTo(Lock lock, std::ostream *out) {
    *out << (lock == Lock::NotWritable ? "folder without write permission" : "immutable folder");
}

INSTANTIATE_TEST_SUITE_P(Folders, SafeFileLockedFolderTest,
                         testing::Values(Lock::NotWritable, Lock::Immutable), lockName);

} // namespace
