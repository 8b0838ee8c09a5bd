#include "SafeFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes the bytes over the file's own bytes, from its start, and cuts it to their length; used where
// no temporary file can replace it. Room for the new length is taken first, so that a full disk or the
// file-size limit refuses the write before any old byte is overwritten.
bool writeInPlace(const std::string &target, off_t oldSize, const std::string &bytes) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const off_t newSize = static_cast<off_t>(bytes.size());
    bool ok = true;
    if (newSize > oldSize && fallocate(fd, 0, 0, newSize) != 0) {
        // A file system that cannot reserve room is written without; any other failure is a refusal.
        ok = errno == EOPNOTSUPP || errno == ENOSYS;
        if (!ok) {
            // Gives back a length that the refused reservation may have added; no old byte was touched.
            [[maybe_unused]] const int shortened = ftruncate(fd, oldSize);
        }
    }
    ok = ok && writeAll(fd, bytes);
    ok = ok && ftruncate(fd, newSize) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok;
}

} // namespace

bool replaceFileContents(const std::string &path, const std::string &bytes) {
    if (path.empty())
        return false;
    // Written beside the file a link points to, so the link itself survives the rename.
    const std::string target = linkTarget(path);
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    // The rename would also replace a file that its owner made read-only.
    if (existed && access(target.c_str(), W_OK) != 0)
        return false;
    // A file with other names keeps them only when its own bytes are written: a rename would part this
    // name from the others, which would keep the old text.
    const bool inPlaceAllowed = existed && S_ISREG(old.st_mode);
    if (inPlaceAllowed && old.st_nlink > 1)
        return writeInPlace(target, old.st_size, bytes);

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    // A folder that takes no new file (not writable, immutable, or full of names) still lets a writable
    // file in it be written.
    if (fd < 0)
        return inPlaceAllowed && writeInPlace(target, old.st_size, bytes);

    bool ok = !existed || fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, bytes);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    // A folder may let a file be made but not renamed over another's (a folder with the sticky bit).
    return inPlaceAllowed && writeInPlace(target, old.st_size, bytes);
}
