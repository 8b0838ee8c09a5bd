#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
