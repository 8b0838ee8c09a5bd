#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace testsupport {

CaptureFd::CaptureFd(int descriptor) : fd(descriptor) {
    std::fflush(nullptr);
    file = std::tmpfile();
    if (file == nullptr)
        return;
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
    std::fflush(nullptr);
    dup2(savedFd, fd);
    close(savedFd);
    active = false;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        captured.append(buffer, n);
}

std::string CaptureFd::text() {
    stop();
    return captured;
}

CaptureStdout::CaptureStdout() : CaptureFd(STDOUT_FILENO) {
}

ScratchDir::ScratchDir() {
    std::random_device random;
    previous = std::filesystem::current_path();
    dir = std::filesystem::temp_directory_path() /
          ("tirvane-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(dir, ignored);
}

ScopedEnv::ScopedEnv(const char *name, const std::optional<std::string> &value) : variable(name) {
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

std::string readFile(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path &file, const std::string &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace testsupport
