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

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = !existed || fchmod(fd, old.st_mode & 07777) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}
