#include "SafeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The file that a path names, following links, also a link to a file not made yet: writing through a
// link writes its target and keeps the link, as opening the path for writing would.
std::string linkTarget(std::string path) {
    // Forty links deep is the system's own limit for following links.
    for (int depth = 0; depth < 40; ++depth) {
        if (char *real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
            return path;
        }
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path =
            link.is_absolute() ? link.string() : (std::filesystem::path(path).parent_path() / link).string();
    }
    return path;
}

// The folder that holds the file.
std::string folderOf(const std::string &file) {
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Makes the folder's entries durable, so that a file linked or renamed into it is still there after a
// power cut, not only its bytes. A folder that cannot be opened or synced (some FUSE file systems refuse
// fsync on a folder) is no failure; an error that says the entries may not have reached the disk is.
bool syncFolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool lost = fsync(fd) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT);
    close(fd);
    return !lost;
}

// Writes all the bytes at the start of the file.
bool writeAll(int fd, const std::string &bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the file system writes every changed block anew (copy-on-write), so that overwriting a file's
// bytes takes free room as writing a new file does, whatever room the file already holds.
bool rewritesElsewhere(int fd) {
    // Not in every system's headers: bcachefs and ZFS.
    constexpr unsigned long bcachefsMagic = 0xca451a4e;
    constexpr unsigned long zfsMagic = 0x2fc12fc1;
    struct statfs info {};
    if (fstatfs(fd, &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == BTRFS_SUPER_MAGIC || type == NILFS_SUPER_MAGIC || type == bcachefsMagic ||
           type == zfsMagic;
}

// Makes sure, on a file system that writes every block anew, that the new bytes fit before the first old
// byte of the file is overwritten: reserving the file's length promises nothing there, as that length
// is already allocated. The new bytes are written once to an unnamed file of their own in the folder and
// synced, which fails for want of room as the write in place would; the file is then dropped, and its
// room goes to the write in place. Where the folder takes no new file (it is locked, or the system makes
// no unnamed file), the free room the file system reports must hold them.
bool roomToRewrite(int fd, const std::string &folder, const std::string &bytes) {
    const int trial = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (trial >= 0) {
        const bool fits = writeAll(trial, bytes) && fsync(trial) == 0;
        close(trial);
        return fits;
    }
    // No room even for the file's record: none for the write either.
    if (errno == ENOSPC || errno == EDQUOT)
        return false;
    struct statvfs info {};
    if (fstatvfs(fd, &info) != 0)
        return false;
    const std::uint64_t blockSize = info.f_frsize ? info.f_frsize : info.f_bsize;
    return blockSize > 0 && info.f_bavail >= (bytes.size() + blockSize - 1) / blockSize;
}

// Writes the bytes over the file's own bytes, from its start, and cuts it to their length; used where
// no new file can replace it. Room for the new length is taken first, so that a full disk or the
// file-size limit refuses the write before any old byte is overwritten. Where the file system cannot
// reserve room, posix_fallocate takes it by writing a zero byte into every block of the range whose
// probed byte reads zero (a hole, or a zero already there), which never changes a byte of the old text;
// that probe reads, hence the file is opened for reading too where its mode allows. Where the file
// system writes every block anew, the room for all of the new bytes is made sure first. When no room can
// be made sure, the save is refused and the old bytes stay.
bool writeInPlace(const std::string &target, const struct stat &old, const std::string &bytes) {
    // Never waits for a reader, should the path have become a pipe since it was looked at.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(target.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES)
        fd = open(target.c_str(), O_WRONLY | flags);
    if (fd < 0)
        return false;
    struct stat now {};
    bool ok =
        fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == old.st_dev && now.st_ino == old.st_ino;
    ok = ok && (!rewritesElsewhere(fd) || roomToRewrite(fd, folderOf(target), bytes));
    const off_t newSize = static_cast<off_t>(bytes.size());
    if (ok && newSize > 0 && posix_fallocate(fd, 0, newSize) != 0) {
        // Gives back a length that the refused reservation may have added; no old byte was touched.
        [[maybe_unused]] const bool givenBack = newSize <= now.st_size || ftruncate(fd, now.st_size) == 0;
        ok = false;
    }
    ok = ok && writeAll(fd, bytes);
    ok = ok && ftruncate(fd, newSize) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok;
}

// What a call of the listxattr or getxattr family gives, read whole: the size is asked first, and asked
// again should the value grow meanwhile. Nothing when the call fails; errno tells why.
template <class Read> std::optional<std::string> readAttribute(Read read) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = read(value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
    return std::nullopt;
}

// The names of a file's extended attributes (ACLs among them, as system.posix_acl_*), from a listxattr
// call; a file system without them has none. Nothing when they cannot be read.
template <class List> std::optional<std::vector<std::string>> attributeNames(List list) {
    const std::optional<std::string> names = readAttribute(list);
    if (!names)
        return errno == ENOTSUP ? std::optional(std::vector<std::string>{}) : std::nullopt;
    std::vector<std::string> result;
    for (std::size_t at = 0; at < names->size();) {
        std::size_t end = names->find('\0', at);
        if (end == std::string::npos)
            end = names->size();
        if (end > at)
            result.push_back(names->substr(at, end - at));
        at = end + 1;
    }
    return result;
}

// Gives the new file the old one's extended attributes, and takes from it those the old one lacks (an
// ACL its folder handed down, say). False when one cannot be given or taken.
bool copyAttributes(const std::string &from, int to) {
    const auto oldNames =
        attributeNames([&](char *list, std::size_t size) { return listxattr(from.c_str(), list, size); });
    const auto newNames =
        attributeNames([&](char *list, std::size_t size) { return flistxattr(to, list, size); });
    if (!oldNames || !newNames)
        return false;
    for (const std::string &name : *newNames)
        if (std::find(oldNames->begin(), oldNames->end(), name) == oldNames->end() &&
            fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
            return false;
    for (const std::string &name : *oldNames) {
        const auto value = readAttribute(
            [&](void *data, std::size_t size) { return getxattr(from.c_str(), name.c_str(), data, size); });
        if (!value) {
            // Removed from the old file meanwhile: nothing to give.
            if (errno == ENODATA)
                continue;
            return false;
        }
        const auto present = readAttribute(
            [&](void *data, std::size_t size) { return fgetxattr(to, name.c_str(), data, size); });
        if (present != value && fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return true;
}

// Gives the new file all that the old one has besides its bytes: owner, group, extended attributes and
// mode. The mode comes last, since a change of owner clears the setuid and setgid bits. False when one
// of them cannot be given (a group member may not give a file another's owner or group): the old file is
// then written in place, which keeps them all.
bool giveAttributes(int fd, const std::string &target, const struct stat &old) {
    struct stat made {};
    if (fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    if (!copyAttributes(target, fd))
        return false;
    const mode_t mode = old.st_mode & 07777;
    // The system may quietly drop the setgid bit for a group the user is not in.
    return fchmod(fd, mode) == 0 && fstat(fd, &made) == 0 && (made.st_mode & 07777) == mode &&
           made.st_uid == old.st_uid && made.st_gid == old.st_gid;
}

enum class Replacement {
    Done,        // the new file stands under the target's name
    Failed,      // the bytes could not be written: the save fails
    NotPossible, // no new file can stand for the old one here: it is written in place
    NoUnnamed,   // the file system makes no unnamed file: a named one is used
};

// The new file's name beside the target: ".tirvane-<process>-<n>.tmp". It is short and not made from the
// target's name, so that a target of the longest name the file system takes has one too; the process
// number in it tells a later save whether the save that made it can still be under way.
constexpr std::string_view temporaryPrefix = ".tirvane-";
constexpr std::string_view temporarySuffix = ".tmp";

std::string temporaryName(const std::string &folder) {
    static std::atomic<unsigned> counter{0};
    return folder + "/" + std::string(temporaryPrefix) + std::to_string(getpid()) + "-" +
           std::to_string(counter++) + std::string(temporarySuffix);
}

// The process number in a name of the form temporaryName gives; nothing for any other name.
std::optional<pid_t> temporaryOwner(std::string_view name) {
    if (!name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix) ||
        name.size() < temporaryPrefix.size() + temporarySuffix.size())
        return std::nullopt;
    name = name.substr(temporaryPrefix.size(), name.size() - temporaryPrefix.size() - temporarySuffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const std::string_view count = name.substr(dash + 1);
    pid_t pid = 0;
    const char *end = name.data() + dash;
    const auto read = std::from_chars(name.data(), end, pid);
    if (read.ec != std::errc() || read.ptr != end || pid <= 0 || count.empty() ||
        count.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return pid;
}

// Marks the new file as the one of a save under way for as long as it is open, so that no other save
// takes it for a left-over one, also one whose process it cannot see (another process namespace, or
// another machine sharing the folder). Where the file system keeps no locks, the process number alone
// tells.
void markUnderWay(int fd) {
    [[maybe_unused]] const int marked = flock(fd, LOCK_EX | LOCK_NB);
}

// Removes the temporary files that killed saves of this program left in the folder: those whose process
// no longer runs on this machine and that no save holds open. Where the system cannot make a file
// without a name, a save killed while writing leaves its cut file there; elsewhere one killed between
// linking the complete file into the folder and renaming it does. The target itself is never removed,
// should its name have that form.
void removeLeftTemporaries(const std::string &folder, const std::string &targetName) {
    DIR *listing = opendir(folder.c_str());
    if (!listing)
        return;
    const int at = dirfd(listing);
    while (const dirent *entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        const std::optional<pid_t> owner = temporaryOwner(name);
        if (!owner || name == targetName || kill(*owner, 0) == 0 || errno != ESRCH)
            continue;
        // Only a regular file of one name, and no link, pipe or device, is opened and removed.
        struct stat named {};
        if (fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_nlink != 1)
            continue;
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = openat(at, entry->d_name, O_RDONLY | flags);
        if (fd < 0 && errno == EACCES)
            fd = openat(at, entry->d_name, O_WRONLY | flags);
        if (fd < 0)
            continue;
        // The same file still, and no save holds it (where the file system keeps no locks, none can).
        struct stat opened {};
        if (fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
            (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK))
            unlinkat(at, entry->d_name, 0);
        close(fd);
    }
    closedir(listing);
}

// Writes the new file in the target's folder and renames it over the target. On Linux it is made without
// a name (O_TMPFILE) and linked into the folder only once every byte is on disk, so that a save killed
// while writing leaves nothing behind; only between that link and the rename would a kill leave the
// complete new file under its temporary name, which the next save in the folder removes. The folder is
// synced before the save is done, so that the rename survives a power cut.
Replacement writeReplacement(const std::string &target, const struct stat *old, const std::string &bytes,
                             bool unnamed) {
    const std::string folder = folderOf(target);
    std::string temp;
    int fd = -1;
    if (unnamed) {
        fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Replacement::NoUnnamed
                                                                             : Replacement::NotPossible;
    } else {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp = temporaryName(folder);
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            return Replacement::NotPossible;
    }
    markUnderWay(fd);
    const auto discard = [&](Replacement outcome) {
        close(fd);
        if (!temp.empty())
            unlink(temp.c_str());
        return outcome;
    };
    if (!writeAll(fd, bytes))
        return discard(Replacement::Failed);
    if (old && !giveAttributes(fd, target, *old))
        return discard(Replacement::NotPossible);
    if (fsync(fd) != 0)
        return discard(Replacement::Failed);
    if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            temp = temporaryName(folder);
            linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
            // Without /proc the file is linked by its descriptor, which the system may allow.
            if (!linked && errno != EEXIST)
                linked = linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0;
            if (!linked && errno != EEXIST)
                break;
        }
        if (!linked) {
            temp.clear();
            return discard(Replacement::NoUnnamed);
        }
    }
    // Renamed before it is closed, so that nothing comes between the link and the rename, and the lock
    // marks it as under way until it has its name.
    const bool renamed = std::rename(temp.c_str(), target.c_str()) == 0;
    const bool closed = close(fd) == 0;
    if (renamed)
        return closed && syncFolder(folder) ? Replacement::Done : Replacement::Failed;
    unlink(temp.c_str());
    // A folder may let a file be made but not renamed over another's (a folder with the sticky bit).
    return closed ? Replacement::NotPossible : Replacement::Failed;
}

} // namespace

void letWritesFailAtTheFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

bool replaceFileContents(const std::string &path, const std::string &bytes) {
    if (path.empty())
        return false;
    // Written beside the file a link points to, so the link itself survives the rename.
    const std::string target = linkTarget(path);
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    // Only a file that is not there is made anew: a link in a loop, or a file that cannot be looked at
    // (an I/O error, a folder that may not be searched), is left as it is.
    if (!existed && errno != ENOENT)
        return false;
    // Only a regular file is saved to: a folder, a pipe or a device stays as it is, and is not opened,
    // so that a pipe without a reader cannot hold the save.
    if (existed && !S_ISREG(old.st_mode))
        return false;
    // The rename would also replace a file that its owner made read-only.
    if (existed && access(target.c_str(), W_OK) != 0)
        return false;
    removeLeftTemporaries(folderOf(target), std::filesystem::path(target).filename().string());
    // A file with other names keeps them only when its own bytes are written: a rename would part this
    // name from the others, which would keep the old text.
    if (existed && old.st_nlink > 1)
        return writeInPlace(target, old, bytes);

    Replacement outcome = writeReplacement(target, existed ? &old : nullptr, bytes, true);
    if (outcome == Replacement::NoUnnamed)
        outcome = writeReplacement(target, existed ? &old : nullptr, bytes, false);
    // A folder that takes no new file (not writable, immutable, or full) still lets a writable file in it
    // be written, as does a file whose owner or group a new file cannot be given.
    if (outcome == Replacement::NotPossible)
        return existed && writeInPlace(target, old, bytes);
    return outcome == Replacement::Done;
}
