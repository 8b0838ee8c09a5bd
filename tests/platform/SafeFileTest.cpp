#include "SafeFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

// A link in a loop leads to no file, and neither to a missing one: the save is refused and the links stay
// as they are, where taking the target for a missing file would put a new file in place of a link.
TEST_F(SafeFileTest, ALinkInALoopIsRefusedAndStaysALink) {
    struct Row {
        const char *name;
        std::vector<std::pair<const char *, const char *>> links; // name, what it points to
    };
    const Row rows[] = {
        {"two links in a loop", {{"a.lin", "b.lin"}, {"b.lin", "a.lin"}}},
        {"a link to itself", {{"a.lin", "a.lin"}}},
        {"a link into a loop", {{"a.lin", "b.lin"}, {"b.lin", "c.lin"}, {"c.lin", "b.lin"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = scratch.path() / row.name;
        fs::create_directory(folder);
        for (const auto &[name, target] : row.links)
            fs::create_symlink(target, folder / name);
        const std::vector<std::string> before = entries(folder);

        EXPECT_FALSE(replaceFileContents((folder / "a.lin").string(), "new"));
        EXPECT_EQ(entries(folder), before);
        for (const auto &[name, target] : row.links) {
            EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
            EXPECT_EQ(fs::read_symlink(folder / name), target) << name;
        }
    }
}

// A process number that no process has any more: that of a child that has ended.
pid_t endedProcess() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// What killed saves left in a folder (a cut file where the system makes no unnamed file, the whole new
// text where the kill came between link and rename) the next save there removes: the files of this
// program's temporary names whose process has ended. A file of a process that still runs, one that a
// save holds open (a save this process cannot see, in another process namespace or on another machine
// sharing the folder), any other name or kind of file, and the file being saved stay.
TEST_F(SafeFileTest, TheNextSaveRemovesWhatEndedSavesLeft) {
    const std::string ended = std::to_string(endedProcess());
    const std::string running = std::to_string(getpid());
    const fs::path folder = scratch.path() / "folder";
    const fs::path elsewhere = scratch.path() / "elsewhere";
    fs::create_directory(folder);
    fs::create_directory(elsewhere);
    const auto temporary = [](const std::string &process, const char *count) {
        return ".tirvane-" + process + "-" + count + ".tmp";
    };
    struct Row {
        std::string name;
        bool removed;
    };
    const Row files[] = {
        {temporary(ended, "0"), true},
        {temporary(ended, "17"), true},
        {temporary(running, "0"), false},
        {temporary(ended, "x"), false},
        {temporary(ended, ""), false},
        {temporary("", "1"), false},
        {temporary("0", "1"), false},
        {temporary("-" + ended, "1"), false},
        {temporary(ended, "1") + "~", false},
        {temporary(ended, "1").substr(1), false},
        {"saved.lin", false},
    };
    for (const Row &row : files)
        writeFile(folder / row.name, "left");
    // Held open and locked, as a save under way holds its file.
    const fs::path held = folder / temporary(ended, "2");
    writeFile(held, "under way");
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // Not a file of its own: a second name of a file, a link, a folder, a pipe.
    fs::create_hard_link(folder / "saved.lin", folder / temporary(ended, "3"));
    fs::create_symlink(elsewhere / "kept.lin", folder / temporary(ended, "4"));
    writeFile(elsewhere / "kept.lin", "kept");
    fs::create_directory(folder / temporary(ended, "5"));
    ASSERT_EQ(mkfifo((folder / temporary(ended, "7")).c_str(), 0644), 0);
    // In another folder.
    writeFile(elsewhere / temporary(ended, "6"), "left");

    EXPECT_TRUE(replaceFileContents((folder / "saved.lin").string(), "new"));
    close(holder);
    std::vector<std::string> expected = {temporary(ended, "2"), temporary(ended, "3"), temporary(ended, "4"),
                                         temporary(ended, "5"), temporary(ended, "7")};
    for (const Row &row : files)
        if (!row.removed)
            expected.push_back(row.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(folder), expected);
    EXPECT_EQ(readFile(folder / "saved.lin"), "new");
    EXPECT_EQ(readFile(held), "under way");
    EXPECT_EQ(entries(elsewhere), (std::vector<std::string>{temporary(ended, "6"), "kept.lin"}));

    // A file that has a temporary name itself is saved, not removed.
    const fs::path named = elsewhere / temporary(ended, "6");
    EXPECT_TRUE(replaceFileContents(named.string(), "saved"));
    EXPECT_EQ(readFile(named), "saved");
    EXPECT_EQ(entries(elsewhere), (std::vector<std::string>{temporary(ended, "6"), "kept.lin"}));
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

namespace {

// The file systems a save is tried on, each a small disk mounted on a folder while it lives (root only):
// an image on a loop device, a tmpfs, or an exFAT image through FUSE.
enum class Disk {
    Ext2,       // reserves no room ahead: fallocate answers EOPNOTSUPP
    Ext4,       // the usual journalling one
    Tmpfs,      // 1 MB of 16 inodes
    Xfs,        // journals its folders apart from the files' bytes
    Btrfs,      // writes every changed block anew (copy-on-write)
    BtrfsMixed, // the same, with data and metadata in one pool, as on a small disk
    ExfatFuse,  // through FUSE, which makes no unnamed file: a USB stick's
};

struct DiskMaking {
    const char *name;
    const char *size; // of the image, which is sparse
    const char *make; // the command that formats the image named after it
};

DiskMaking making(Disk kind) {
    switch (kind) {
    case Disk::Ext2:
        return {"ext2", "1M", "mkfs.ext2 -q -F"};
    case Disk::Ext4:
        return {"ext4", "16M", "mkfs.ext4 -q -F"};
    case Disk::Tmpfs:
        return {"tmpfs", "", ""};
    case Disk::Xfs:
        return {"xfs", "300M", "mkfs.xfs -q -f"}; // the smallest xfs there is
    case Disk::Btrfs:
        return {"btrfs", "120M", "mkfs.btrfs -q -f"};
    case Disk::BtrfsMixed:
        return {"btrfs", "64M", "mkfs.btrfs -q -f --mixed"};
    case Disk::ExfatFuse:
        return {"exfat", "64M", "mkfs.exfat"};
    }
    return {"", "", ""};
}

class SmallDisk {
public:
    /// A disk of the kind, mounted on the folder `name` in the parent folder, its image beside it.
    SmallDisk(Disk made, const fs::path &parent, const std::string &name)
        : kind(made), image(parent / (name + ".img")), at(parent / name) {
        fs::create_directory(at);
        if (geteuid() != 0) {
            reason = "only root can mount a file system";
            return;
        }
        if (kind == Disk::Tmpfs) {
            mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m,nr_inodes=16") == 0;
            if (!mounted)
                reason = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
            return;
        }
        const DiskMaking disk = making(kind);
        const std::string make = std::string("truncate -s ") + disk.size + " " + image.string() + " && " +
                                 disk.make + " " + image.string();
        // The tools come with the test's packages; missing, they are a fault of the machine.
        if (!run(make)) {
            ADD_FAILURE() << "cannot make an image: " << make;
            reason = std::string("no ") + disk.name + " image";
            return;
        }
        mountImage();
    }
    ~SmallDisk() { unmount(); }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool made() const { return mounted; }
    const std::string &why() const { return reason; }
    const fs::path &folder() const { return at; }

    /// Shuts the file system down as a power cut leaves it: nothing written from then on, nor anything
    /// not yet on the disk, reaches it.
    bool cutPower() { return run("xfs_io -x -c shutdown " + at.string()); }

    /// Mounts the disk again, as the machine does when it starts after a power cut.
    bool remount() {
        unmount();
        mountImage();
        return mounted;
    }

private:
    static bool run(const std::string &command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    void mountImage() {
        if (kind == Disk::ExfatFuse) {
            // FUSE mounts a device, not an image.
            if (FILE *out = popen(("losetup -f --show " + image.string() + " 2>/dev/null").c_str(), "r")) {
                char line[256] = {};
                if (std::fgets(line, sizeof line, out))
                    device = std::string(line, std::strcspn(line, "\n"));
                pclose(out);
            }
            mounted = !device.empty() && run("mount.exfat-fuse " + device + " " + at.string());
        } else {
            mounted = run("mount -o loop " + image.string() + " " + at.string());
        }
        if (!mounted)
            reason = std::string("mounting ") + making(kind).name + " is not allowed here";
    }

    void unmount() {
        if (mounted && umount(at.c_str()) != 0)
            umount2(at.c_str(), MNT_DETACH);
        mounted = false;
        if (!device.empty())
            run("losetup -d " + device);
        device.clear();
    }

    Disk kind;
    fs::path image;
    fs::path at;
    std::string device;
    bool mounted = false;
    std::string reason;
};

// Takes every free inode of the folder's file system, with empty files.
void takeEveryInode(const fs::path &folder) {
    for (int i = 0;; ++i) {
        const int fd =
            open((folder / ("inode" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return;
        close(fd);
    }
}

// Fills the free blocks with the bytes of one file, already made, until the file system reports no more
// than `left` bytes free, or none at all.
void takeBlocksLeaving(const fs::path &filler, std::uint64_t left) {
    const int fd = open(filler.c_str(), O_WRONLY | O_APPEND);
    const std::string block(1024, 'x');
    struct statvfs info {};
    // What is written but not yet on the disk takes its room only when it gets there.
    syncfs(fd);
    if (left > 0 && fstatvfs(fd, &info) == 0) {
        const std::uint64_t free = std::uint64_t(info.f_bavail) * info.f_frsize;
        for (std::uint64_t written = 0; written + block.size() + left <= free;) {
            const ssize_t n = write(fd, block.data(), block.size());
            if (n <= 0)
                break;
            written += static_cast<std::uint64_t>(n);
        }
        syncfs(fd);
    } else {
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && write(fd, "x", 1) > 0) {
        }
    }
    close(fd);
}

// A file written in place (it has two names, or its folder takes no new file, or no inode is free) on a
// disk without room: where room for the new text cannot be made sure, the save is refused and every name
// keeps the old bytes; where the room is there, the text is saved. The file systems differ in what
// reserving room promises: ext2 reserves none ahead, and btrfs writes every changed block anew, so the
// length a file already has promises no room to overwrite it.
TEST_F(SafeFileTest, InPlaceWithoutRoomIsRefusedAndKeepsTheOldBytes) {
    constexpr std::size_t kB = 1024;
    constexpr std::size_t MB = 1024 * kB;
    constexpr std::optional<std::size_t> notFilled;
    // Why the file is written in place.
    enum class InPlace { TwoNames, LockedFolder, NoInode };
    struct Row {
        const char *name;
        Disk disk;
        InPlace why;
        std::optional<std::size_t> leftFree;
        std::size_t oldSize;
        std::size_t newSize;
        bool saved;
    };
    const Row rows[] = {
        {"full ext2, two names, longer text", Disk::Ext2, InPlace::TwoNames, 0, 20000, 60000, false},
        {"full ext2, two names, shorter text", Disk::Ext2, InPlace::TwoNames, 0, 20000, 15000, true},
        {"ext2 without free inode, full, longer text", Disk::Ext2, InPlace::NoInode, 0, 20000, 60000, false},
        {"ext2 without free inode, room left", Disk::Ext2, InPlace::NoInode, notFilled, 20000, 60000, true},
        {"tmpfs without free inode, full, longer text", Disk::Tmpfs, InPlace::NoInode, 0, 20000, 60000,
         false},
        {"tmpfs without free inode, room left", Disk::Tmpfs, InPlace::NoInode, notFilled, 20000, 60000, true},
        {"btrfs, two names, 600 kB free for 1 MB", Disk::Btrfs, InPlace::TwoNames, 600 * kB, MB, MB, false},
        {"btrfs, two names, 2 MB free for 1 MB", Disk::Btrfs, InPlace::TwoNames, 2 * MB, MB, MB, true},
        {"btrfs, immutable folder, 600 kB free for 1 MB", Disk::Btrfs, InPlace::LockedFolder, 600 * kB, MB,
         MB, false},
        {"btrfs, immutable folder, 2 MB free for 1 MB", Disk::Btrfs, InPlace::LockedFolder, 2 * MB, MB, MB,
         true},
        {"mixed btrfs, two names, 1900 kB reported free for 1 MB", Disk::BtrfsMixed, InPlace::TwoNames,
         1900 * kB, MB, MB, false},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SmallDisk disk(row.disk, scratch.path(), "disk" + std::to_string(index++));
        if (!disk.made())
            GTEST_SKIP() << disk.why();
        const fs::path &folder = disk.folder();
        const fs::path file = folder / "kept.lin";
        const std::string oldText(row.oldSize, 'o');
        writeFile(file, oldText);
        const bool linked = row.why == InPlace::TwoNames;
        if (linked)
            fs::create_hard_link(file, folder / "other.lin");
        writeFile(folder / "filler", "");
        if (row.why == InPlace::NoInode)
            takeEveryInode(folder);
        if (row.leftFree)
            takeBlocksLeaving(folder / "filler", *row.leftFree);
        std::optional<testsupport::ImmutableFolder> immutable;
        if (row.why == InPlace::LockedFolder) {
            immutable.emplace(folder);
            ASSERT_TRUE(immutable->made()) << immutable->why();
        }
        const std::vector<std::string> before = entries(folder);
        const std::string newText(row.newSize, 'n');

        EXPECT_EQ(replaceFileContents(file.string(), newText), row.saved);
        const std::string expected = row.saved ? newText : oldText;
        const auto holds = [&expected](const fs::path &name) {
            const std::string text = readFile(name);
            return text == expected
                       ? std::string("the expected text")
                       : std::to_string(text.size()) + " bytes, " +
                             std::to_string(std::count(text.begin(), text.end(), 'n')) + " of them new";
        };
        EXPECT_EQ(holds(file), "the expected text");
        if (linked) {
            EXPECT_EQ(holds(folder / "other.lin"), "the expected text");
        }
        EXPECT_EQ(entries(folder), before);
    }
}

// A save reported as done is on the disk: a power cut right after it (the file system shut down with
// nothing more reaching the disk, then mounted again) leaves the new text, for a new file and for one
// replaced, on file systems that journal a folder's changes apart from a file's bytes.
TEST_F(SafeFileTest, ASavedFileSurvivesAPowerCut) {
    struct Row {
        const char *name;
        Disk disk;
        bool existing;
    };
    const Row rows[] = {
        {"xfs, new file", Disk::Xfs, false},
        {"xfs, existing file", Disk::Xfs, true},
        {"ext4, new file", Disk::Ext4, false},
        {"ext4, existing file", Disk::Ext4, true},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SmallDisk disk(row.disk, scratch.path(), "disk" + std::to_string(index++));
        if (!disk.made())
            GTEST_SKIP() << disk.why();
        const fs::path &folder = disk.folder();
        const fs::path file = folder / "saved.lin";
        if (row.existing) {
            writeFile(file, "old text");
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            syncfs(fd);
            close(fd);
        }
        const std::vector<std::string> before = entries(folder);

        ASSERT_TRUE(replaceFileContents(file.string(), "new text"));
        ASSERT_TRUE(disk.cutPower()) << "the file system cannot be shut down";
        ASSERT_TRUE(disk.remount()) << disk.why();
        EXPECT_EQ(readFile(file), "new text");
        std::vector<std::string> expected = before;
        if (!row.existing) {
            expected.push_back("saved.lin");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(entries(folder), expected);
    }
}

// Names up to the file system's limit of 255 bytes: a new file is made, an existing one is replaced by
// a whole new file as any other.
TEST_F(SafeFileTest, TheLongestNamesAreSavedAndReplacedWhole) {
    for (const bool existing : {false, true}) {
        const std::size_t length = existing ? 255 : 250;
        SCOPED_TRACE(std::to_string(length) + (existing ? " bytes, existing file" : " bytes, new file"));
        const fs::path folder = scratch.path() / std::to_string(length);
        fs::create_directory(folder);
        const std::string name(length, 'l');
        const fs::path file = folder / name;
        if (existing)
            writeFile(file, "old");
        const ino_t inode = inodeOf(file);
        EXPECT_TRUE(replaceFileContents(file.string(), "new"));
        EXPECT_EQ(readFile(file), "new");
        if (existing) {
            EXPECT_NE(inodeOf(file), inode) << "written in place";
        }
        EXPECT_EQ(entries(folder).size(), 1u);
        EXPECT_TRUE(fs::exists(file));
    }
}

// Runs the call in a child process as the user uid in the one group gid; true when the call returned
// true.
bool asUser(uid_t uid, gid_t gid, const std::function<bool()> &call) {
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {gid};
        if (setgroups(1, groups) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(2);
        _exit(call() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not become " << uid << ":" << gid;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An access ACL (the system.posix_acl_access attribute) for the mode with one more user, 777, who may
// read.
std::string aclFor(mode_t mode) {
    std::string acl;
    const auto add = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t anyone = 0xFFFFFFFF;
    add(2, 4);
    for (const auto &[tag, perm, id] :
         {std::tuple{0x01u, (mode >> 6) & 7, anyone}, std::tuple{0x02u, 4u, 777u},
          std::tuple{0x04u, (mode >> 3) & 7, anyone}, std::tuple{0x10u, (mode >> 3) & 7, anyone},
          std::tuple{0x20u, mode & 7, anyone}}) {
        add(tag, 2);
        add(perm, 2);
        add(id, 4);
    }
    return acl;
}

std::string attributeOf(const fs::path &file, const char *name) {
    std::string value(4096, '\0');
    const ssize_t size = getxattr(file.c_str(), name, value.data(), value.size());
    return size < 0 ? std::string("(none)") : value.substr(0, static_cast<std::size_t>(size));
}

// A file keeps its owner, group, mode bits (setgid included) and extended attributes (a user attribute
// and an ACL) whoever saves it: a new file is given them all, and where the saver cannot give another's
// owner or group to a new file the old one is written in place.
TEST_F(SafeFileTest, OwnerGroupModeAndAttributesAreKept) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file another owner and group";
    struct Row {
        const char *name;
        bool asMember; // saved by user 1234 in group 5555, else by root
        uid_t owner;
        mode_t mode;
        bool newFile;
    };
    const gid_t group = 5555;
    const Row rows[] = {
        {"root saves another's setgid file of another group", false, 4321, 02770, true},
        {"the owner saves its setgid file of its group", true, 1234, 02770, true},
        {"a group member saves another's file", true, 4321, 0660, false},
    };
    // A folder that the group shares.
    const fs::path folder = scratch.path() / "shared";
    fs::create_directory(folder);
    chmod(scratch.path().c_str(), 0755);
    chmod(folder.c_str(), 0777);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = folder / "shared.lin";
        writeFile(file, "old");
        if (setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
        const std::string acl = aclFor(row.mode);
        ASSERT_EQ(setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
            << std::strerror(errno);
        ASSERT_EQ(chown(file.c_str(), row.owner, group), 0);
        ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
        const ino_t inode = inodeOf(file);

        const auto save = [&file] { return replaceFileContents(file.string(), "new"); };
        EXPECT_TRUE(row.asMember ? asUser(1234, group, save) : save());
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(readFile(file), "new");
        EXPECT_EQ(after.st_uid, row.owner);
        EXPECT_EQ(after.st_gid, group);
        EXPECT_EQ(after.st_mode & 07777, row.mode);
        EXPECT_EQ(attributeOf(file, "user.note"), "kept");
        EXPECT_EQ(attributeOf(file, "system.posix_acl_access"), acl);
        EXPECT_EQ(inodeOf(file) != inode, row.newFile);
        EXPECT_EQ(entries(folder), std::vector<std::string>{"shared.lin"});
        fs::remove(file);
    }
}

// A pipe or a device as the target, named or reached through a link, is refused and stays as it is; the
// save does not wait for a reader of the pipe.
TEST_F(SafeFileTest, APipeOrADeviceIsRefusedAndLeftAsItIs) {
    struct Row {
        const char *name;
        mode_t type;
        bool throughLink;
    };
    for (const Row row :
         {Row{"pipe", S_IFIFO, false}, Row{"link to a pipe", S_IFIFO, true}, Row{"device", S_IFCHR, false}}) {
        SCOPED_TRACE(row.name);
        const fs::path folder = scratch.path() / row.name;
        fs::create_directory(folder);
        const fs::path node = folder / "node.lin";
        if (mknod(node.c_str(), row.type | 0666, row.type == S_IFCHR ? makedev(1, 3) : 0) != 0)
            GTEST_SKIP() << "cannot make a " << row.name << " here: " << std::strerror(errno);
        fs::path path = node;
        if (row.throughLink) {
            path = folder / "link.lin";
            fs::create_symlink(node, path);
        }
        const std::vector<std::string> before = entries(folder);

        EXPECT_FALSE(replaceFileContents(path.string(), "new"));
        struct stat after {};
        EXPECT_EQ(lstat(node.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, row.type);
        EXPECT_EQ(fs::is_symlink(path), row.throughLink);
        EXPECT_EQ(entries(folder), before);
    }
}

// Kills a save at random, round after round: a child process saves the two texts in turn and is killed
// after a delay drawn up to `longest`, as a crash or the system would; after each kill the file must hold
// one of them whole, and `afterKill` looks at what else the kill left. The seed is named on a failure.
void killSavesAtRandom(const fs::path &file, const std::string &first, const std::string &second, int rounds,
                       std::chrono::microseconds longest, const std::function<void()> &afterKill) {
    writeFile(file, first);
    const unsigned start = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(start));
    std::mt19937 random(start);
    std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, longest.count());
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t child = fork();
        if (child == 0) {
            for (;;) {
                replaceFileContents(file.string(), second);
                replaceFileContents(file.string(), first);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
        const std::string text = readFile(file);
        EXPECT_TRUE(text == first || text == second) << text.size() << " bytes";
        afterKill();
    }
}

// A save killed at any moment (a crash, a power cut, the system ending the program) leaves the whole old
// or the whole new text and no cut file. Only a kill during the link of the complete new file into the
// folder, just before its rename over the target, leaves a file beside it: the whole new text under a
// temporary name. That link takes some 40 to 90 microseconds of a save of several milliseconds, so about
// one kill in a hundred meets it (more on a busy machine, where the link may wait for the disk's
// journal), where a new file named from its first byte is left by most kills.
TEST_F(SafeFileTest, AKilledSaveLeavesTheWholeOldOrNewTextAndNoFileBeside) {
    const fs::path file = scratch.path() / "big.lin";
    const std::string first(3 << 20, 'a');
    const std::string second(4 << 20, 'b');
    int cut = 0;
    int whole = 0;
    constexpr int kills = 30;
    killSavesAtRandom(file, first, second, kills, std::chrono::milliseconds(40), [&] {
        for (const std::string &name : entries()) {
            if (name == "big.lin")
                continue;
            const std::string left = readFile(scratch.path() / name);
            (left == first || left == second ? whole : cut) += 1;
            fs::remove(scratch.path() / name);
        }
    });
    EXPECT_EQ(cut, 0) << "cut files left beside the target";
    EXPECT_LE(whole, kills / 5) << "whole new files left beside the target";
}

// Where the file system makes no unnamed file (exFAT through FUSE, as on many USB sticks), the new file
// has its temporary name from its first byte, so a killed save leaves it beside the target, cut or
// whole; the next save in the folder removes it, and the folder holds the target alone again.
TEST_F(SafeFileTest, WithoutUnnamedFilesTheNextSaveRemovesWhatAKilledOneLeft) {
    SmallDisk disk(Disk::ExfatFuse, scratch.path(), "stick");
    if (!disk.made())
        GTEST_SKIP() << disk.why();
    const fs::path &folder = disk.folder();
    const fs::path file = folder / "big.lin";
    const std::string first(1 << 20, 'a');
    const std::string second(2 << 20, 'b');
    int leftBehind = 0;
    killSavesAtRandom(file, first, second, 20, std::chrono::milliseconds(60), [&] {
        leftBehind += entries(folder).size() > 1 ? 1 : 0;
        EXPECT_TRUE(replaceFileContents(file.string(), first));
        EXPECT_EQ(entries(folder), std::vector<std::string>{"big.lin"});
    });
    // Most kills come while a save writes its file; if none had, nothing would have been removed.
    EXPECT_GT(leftBehind, 0) << "no killed save left a file";
}

// Under the file-size limit, after the program's start-up setting: a save past it fails, and the process
// lives on with the old file and no file beside it.
TEST_F(SafeFileTest, ASavePastTheFileSizeLimitFailsAndTheProcessLives) {
    const fs::path file = scratch.path() / "big.lin";
    const std::string oldText(150 * 1024, 'o');
    writeFile(file, oldText);
    const pid_t child = fork();
    if (child == 0) {
        letWritesFailAtTheFileSizeLimit();
        const rlimit limit{100 * 1024, 100 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        _exit(replaceFileContents(file.string(), std::string(160 * 1024, 'n')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail";
    EXPECT_TRUE(readFile(file) == oldText) << "the old text is gone";
    EXPECT_EQ(entries(), std::vector<std::string>{"big.lin"});
}

} // namespace
