#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

/// The sanitizers reserve address space of their own, so no address-space limit can be set under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

/// The address space this process takes now, in bytes.
std::uint64_t addressSpaceInUse();

/// The memory this process holds resident now, in bytes.
std::uint64_t residentBytes();

/// Sets the soft address-space limit (RLIMIT_AS) only, so that it can be lifted again (RLIM_INFINITY);
/// ends the process with code 3 when it cannot. Meant for a test's child process.
void limitAddressSpace(std::uint64_t bytes);

/// Captures everything written to a file descriptor while it lives. The program prints its console
/// trace with printf and puts, so the capture works on the descriptor (stdio is flushed around it).
class CaptureFd {
public:
    explicit CaptureFd(int descriptor);
    ~CaptureFd();
    CaptureFd(const CaptureFd &) = delete;
    CaptureFd &operator=(const CaptureFd &) = delete;

    /// Stops capturing (if still capturing) and returns what was written.
    std::string text();

private:
    void stop();
    int fd;
    int savedFd = -1;
    std::FILE *file = nullptr;
    std::string captured;
    bool active = false;
};

/// Sends standard error (file descriptor 2) to /dev/null while it lives; a program started meanwhile
/// keeps writing there.
class DiscardStderr {
public:
    DiscardStderr();
    ~DiscardStderr();
    DiscardStderr(const DiscardStderr &) = delete;
    DiscardStderr &operator=(const DiscardStderr &) = delete;

private:
    int savedFd = -1;
};

/// Captures everything written to standard output (stdio and file descriptor 1) while it lives.
class CaptureStdout : public CaptureFd {
public:
    CaptureStdout();
};

/// What a call printed to standard output.
std::string consoleOf(const std::function<void()> &call);

/// Makes a fresh empty directory and makes it the current directory while it lives;
/// the program writes its work files ("temp.lin", "temp.ls") into the current directory.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return dir; }

private:
    std::filesystem::path dir;
    std::filesystem::path previous;
};

/// Makes a folder immutable while it lives, as `chattr +i` does: nothing in it can be made, renamed or
/// removed, while the files in it can still be written, also by root. It needs root and a file system
/// that keeps the flag; made() tells whether the flag was set, and why() why not.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::filesystem::path &folder);
    ~ImmutableFolder();
    ImmutableFolder(const ImmutableFolder &) = delete;
    ImmutableFolder &operator=(const ImmutableFolder &) = delete;

    bool made() const { return set; }
    const std::string &why() const { return reason; }

private:
    std::filesystem::path dir;
    bool set = false;
    std::string reason;
};

/// Sets an environment variable, or removes it for no value, while it lives; then gives it back the
/// value it had, or removes it again when it had none.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<std::string> &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string variable;
    std::optional<std::string> saved;
};

/// Limits the size of the files this process writes (RLIMIT_FSIZE, the soft limit) while it lives, with
/// SIGXFSZ ignored as the program ignores it, so that a write past the limit fails with EFBIG instead
/// of ending the process; then gives back the limit and the signal's handling. made() tells whether the
/// limit could be set.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool made() const { return set; }

private:
    std::uint64_t savedLimit = 0;
    void (*savedHandler)(int) = nullptr;
    bool set = false;
};

/// A named pipe made in place of a file that the program writes, read on a thread of its own: the first
/// `held` bytes, then nothing more until `release()`, then to the end. The writer is thus held in the
/// middle of its file, as long as a test needs, without timing. After `limit` the reading goes on by
/// itself, and the pipe is removed once read, so a writer on the test's own thread cannot hang it.
class HeldPipe {
public:
    HeldPipe(const std::filesystem::path &file, std::size_t held, std::chrono::milliseconds limit);
    /// Releases the pipe, reads on until the writer has closed it (when one has opened it) and ends the
    /// reading thread.
    ~HeldPipe();
    HeldPipe(const HeldPipe &) = delete;
    HeldPipe &operator=(const HeldPipe &) = delete;

    /// True when the pipe could be made.
    bool made() const { return reader.joinable(); }
    /// True once the first `held` bytes have been read.
    bool held();
    /// Waits up to `limit` until the first `held` bytes have been read; true when they have.
    bool waitHeld(std::chrono::milliseconds limit);
    /// Lets the reading go on to the end.
    void release();
    /// Releases the pipe, waits until the writer has closed it and returns everything read.
    std::string text();

private:
    void read(const std::filesystem::path &file, std::chrono::milliseconds limit);

    std::size_t first;
    std::mutex mutex;
    std::condition_variable changed;
    std::string content;
    bool released = false;
    bool stopping = false;
    bool ended = false;
    std::thread reader;
};

/// The whole content of a file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path &file);

/// Writes the bytes to a file, replacing it.
void writeFile(const std::filesystem::path &file, const std::string &bytes);

/// The arguments (argv[0] included) that the process tests' stand-in program recorded into `record`
/// (see tests/platform/ProcessStandIn.cpp), or nothing when it has not run within `limit`.
std::optional<std::vector<std::string>> standInArguments(const std::filesystem::path &record,
                                                         std::chrono::milliseconds limit);

/// The ids of the processes whose argument vector holds an argument that contains `text`; a started
/// program that has ended no longer shows up.
std::vector<long> processesWithArgument(const std::string &text);

} // namespace testsupport
