/*
 * Helpers for tests that change process-wide state and put it back when they go out of scope:
 * stdout or stderr sent to a temporary file or /dev/null, a working folder under the temp
 * directory, environment variables, the file size limit and a folder's immutable flag. HeldPipe
 * runs a reader thread on a named pipe that takes in a set number of bytes, then stops reading
 * until it is released or its time limit passes, so a writer can be held in the middle of a write.
 * The remaining functions read /proc for memory use and command lines, and read or write whole
 * files.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace testsupport {

namespace {

// The process's address space and resident memory, in bytes.
std::pair<std::uint64_t, std::uint64_t> processSize() {
    // Both fields of statm are counted in pages and are scaled by the page size; if the file
    // cannot be read both stay 0.
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    in >> pages >> resident;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return {pages * page, resident * page};
}

} // namespace

std::uint64_t addressSpaceInUse() {
    return processSize().first;
}

std::uint64_t residentBytes() {
    return processSize().second;
}

void limitAddressSpace(std::uint64_t bytes) {
    rlimit limit{};
    // The hard limit read here is kept; only the soft limit changes. If setting it fails, the
    // process ends at once with status 3, without exit handlers.
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
}

CaptureFd::CaptureFd(int descriptor) : fd(descriptor) {
    // Flushing every stdio stream first sends output written before the capture to the old target
    // rather than into the file.
    std::fflush(nullptr);
    file = std::tmpfile();
    if (file == nullptr)
        return;
    // The duplicate keeps the old target so stop can put it back. If tmpfile fails, the capture
    // stays inactive and text returns an empty string.
    savedFd = dup(fd);
    dup2(fileno(file), fd);
    active = true;
}

CaptureFd::~CaptureFd() {
    stop();
    if (file != nullptr)
        std::fclose(file);
}

void CaptureFd::stop() {
    if (!active)
        return;
    // Flushing before switching back puts stdio output still in buffers into the file, after any
    // raw writes made earlier, which keeps the captured order.
    std::fflush(nullptr);
    dup2(savedFd, fd);
    close(savedFd);
    active = false;
    // Writes left the file position at the end, so it is rewound before the whole capture is read.
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        captured.append(buffer, n);
}

// After the first call, stop does nothing, so later calls return the same text and later output is
// not captured.
std::string CaptureFd::text() {
    stop();
    return captured;
}

DiscardStderr::DiscardStderr() {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If /dev/null cannot be opened, stderr is left as it is.
    if (null < 0)
        return;
    savedFd = dup(STDERR_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

DiscardStderr::~DiscardStderr() {
    if (savedFd < 0)
        return;
    std::fflush(stderr);
    dup2(savedFd, STDERR_FILENO);
    close(savedFd);
}

CaptureStdout::CaptureStdout() : CaptureFd(STDOUT_FILENO) {
}

std::string consoleOf(const std::function<void()> &call) {
    CaptureStdout console;
    // The text is taken while the capture is still alive, so it holds everything the call printed.
    call();
    return console.text();
}

HeldPipe::HeldPipe(const std::filesystem::path &file, std::size_t held, std::chrono::milliseconds limit)
    : first(held) {
    // The reader thread starts only if the pipe was made; otherwise the reader is not joinable and
    // text returns at once with nothing.
    if (mkfifo(file.c_str(), 0600) == 0)
        reader = std::thread([this, file, limit] { read(file, limit); });
}

HeldPipe::~HeldPipe() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Releasing and stopping together let the thread end, but once a writer has connected it
        // still reads the pipe to its end before the join returns.
        released = true;
        stopping = true;
    }
    changed.notify_all();
    if (reader.joinable())
        reader.join();
}

void HeldPipe::read(const std::filesystem::path &file, std::chrono::milliseconds limit) {
    // Opened without waiting for a writer, so that the thread ends when none ever comes. The pipe reports
    // its end (POLLHUP) only once a writer has opened and closed it.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const auto holdUntil = std::chrono::steady_clock::now() + limit;
    bool connected = false;
    char buffer[1 << 16];
    while (fd >= 0) {
        std::size_t want = sizeof buffer;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // When the wanted bytes are in, waitHeld callers are woken and the thread waits for
            // release or the deadline. Afterwards it reads in full buffers. Once the deadline has
            // passed, wait_until returns at once on every loop.
            if (content.size() >= first) {
                changed.notify_all();
                changed.wait_until(lock, holdUntil, [this] { return released; });
            } else {
                // Reads are cut to the bytes still wanted so content never passes the mark before
                // the hold. Example: first 100 and 30 bytes read, so at most 70 are asked for
                // next.
                want = std::min(want, first - content.size());
            }
            // Closing the pipe under a writer would kill the process (SIGPIPE): it is read to its end.
            if (stopping && !connected)
                break;
        }
        pollfd wait{fd, POLLIN, 0};
        // The 20 ms timeout makes the loop check release and stopping again even while no data
        // comes.
        if (poll(&wait, 1, 20) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, want);
        if (n > 0) {
            connected = true;
            std::lock_guard<std::mutex> lock(mutex);
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            break; // the writer has closed the pipe
        }
    }
    if (fd >= 0)
        close(fd);
    // After any other end the pipe's file is left in place.
    if (std::chrono::steady_clock::now() >= holdUntil && connected) {
        // The hold ran out: the writer may be the test's own thread, which may read the file back next.
        // The pipe goes, and a reader already waiting on it is let go, so that nothing blocks on it.
        const int waiting = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (waiting >= 0)
            close(waiting);
        unlink(file.c_str());
    }
    std::lock_guard<std::mutex> lock(mutex);
    // ended lets text and waitHeld stop waiting once the thread is done.
    ended = true;
    changed.notify_all();
}

bool HeldPipe::held() {
    std::lock_guard<std::mutex> lock(mutex);
    return content.size() >= first;
}

bool HeldPipe::waitHeld(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    // The result is true only when the bytes are held; it is false if the limit passed or the
    // reader ended first.
    return changed.wait_for(lock, limit, [this] { return content.size() >= first || ended; }) &&
           content.size() >= first;
}

void HeldPipe::release() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
}

std::string HeldPipe::text() {
    // Releasing first and then waiting for the thread's end makes the returned text everything the
    // writer sent.
    release();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return ended || !reader.joinable(); });
    return content;
}

ScratchDir::ScratchDir() {
    std::random_device random;
    previous = std::filesystem::current_path();
    // The process id and a random number make the folder name differ between test processes;
    // create_directories does not fail if the folder already exists.
    dir = std::filesystem::temp_directory_path() /
          ("tirvane-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

ScratchDir::~ScratchDir() {
    // The error-code overloads keep the destructor from throwing; if the old folder is gone, the
    // working folder stays where it is.
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(dir, ignored);
}

namespace {

// Sets or clears the immutable flag of a folder; the error number of the failure, 0 on success.
int setImmutable(const std::filesystem::path &folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The kernel reads and writes these flags as an int, whatever the request's declared type.
    int flags = 0;
    int error = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        // Only the immutable bit changes; all other flags are written back as read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            error = errno;
    }
    close(fd);
    return error;
}

} // namespace

ImmutableFolder::ImmutableFolder(const std::filesystem::path &folder) : dir(folder) {
    if (geteuid() != 0) {
        // Without root, no flag is touched and reason says why.
        reason = "only root can make a folder immutable";
        return;
    }
    const int error = setImmutable(dir, true);
    set = error == 0;
    if (!set)
        reason = "the file system refuses to make " + dir.string() + " immutable: " + std::strerror(error);
}

ImmutableFolder::~ImmutableFolder() {
    if (set)
        setImmutable(dir, false);
}

ScopedEnv::ScopedEnv(const char *name, const std::optional<std::string> &value) : variable(name) {
    // An old value, even an empty one, is saved, so on return it can be told apart from a variable
    // that was not set.
    if (const char *old = std::getenv(name))
        saved = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (saved)
        setenv(variable.c_str(), saved->c_str(), 1);
    else
        unsetenv(variable.c_str());
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    savedLimit = limit.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    // The old handler comes back if the limit cannot be set.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!set)
        std::signal(SIGXFSZ, savedHandler);
}

FileSizeLimit::~FileSizeLimit() {
    if (!set)
        return;
    rlimit limit{};
    // The current limits are read again so that only the soft limit is restored and the hard limit
    // stays as it is.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler);
}

std::string readFile(const std::filesystem::path &file) {
    // Read with stdio, where a failing read ends the text: the stream library throws when a read fails,
    // as it does on the /proc file of a process that ends meanwhile.
    std::string bytes;
    if (std::FILE *in = std::fopen(file.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes.append(buffer, n);
        std::fclose(in);
    }
    return bytes;
}

void writeFile(const std::filesystem::path &file, const std::string &bytes) {
    // Any earlier contents are replaced; failures to open or write are not reported.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::optional<std::vector<std::string>> standInArguments(const std::filesystem::path &record,
                                                         std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The record is polled every 10 ms; if it does not appear within the limit, the result is
    // nullopt.
    while (!std::filesystem::exists(record)) {
        if (std::chrono::steady_clock::now() > until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = readFile(record);
    const std::size_t argsAt = text.find("args\n");
    // A record without the args line gives an empty list rather than nullopt.
    if (argsAt == std::string::npos)
        return std::vector<std::string>{};
    std::vector<std::string> args;
    // Arguments follow the marker, each ended by a NUL. Example: "args\nA\0B\0" gives at 5 the
    // text "A", then at 7 the text "B", and ends at 9.
    for (std::size_t at = argsAt + 5; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

std::vector<long> processesWithArgument(const std::string &text) {
    std::vector<long> found;
    std::error_code ignored;
    // If /proc cannot be listed, the list is empty; entries whose names are not all digits are
    // skipped.
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // An ended program that its parent has not waited for yet keeps an empty argument vector.
        if (readFile(entry.path() / "cmdline").find(text) != std::string::npos)
            found.push_back(std::stol(name));
    }
    return found;
}

} // namespace testsupport
