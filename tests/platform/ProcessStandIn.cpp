// A program for the process-start tests to start: it records how it was started into the file named by
// TIRVANE_STANDIN_OUT and, when TIRVANE_STANDIN_HOLD names a file, keeps running until that file exists.
//
// Record: "pid=<n>\n", "ppid=<n>\n", "sid=<n>\n", "stdin-null=<0|1>\n", "extra-fds=<n>\n", "args\n", then
// every argument, argv[0] included, each followed by a zero byte (arguments may hold line ends).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool stdinIsDevNull() {
    struct stat in;
    struct stat null;
    return fstat(STDIN_FILENO, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
           in.st_rdev == null.st_rdev;
}

// Descriptors above the standard three that the starter let through; the listing's own one is not counted.
int extraDescriptors() {
    DIR *listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return -1;
    int count = 0;
    while (dirent *entry = readdir(listing)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(listing))
            ++count;
    }
    closedir(listing);
    return count;
}

} // namespace

int main(int argc, char **argv) {
    const char *out = std::getenv("TIRVANE_STANDIN_OUT");
    if (out == nullptr)
        return 2;
    std::string record = "pid=" + std::to_string(getpid()) + "\nppid=" + std::to_string(getppid()) +
                         "\nsid=" + std::to_string(getsid(0)) +
                         "\nstdin-null=" + (stdinIsDevNull() ? "1" : "0") +
                         "\nextra-fds=" + std::to_string(extraDescriptors()) + "\nargs\n";
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    // Written aside and renamed, so that the test never reads half a record.
    const std::string part = std::string(out) + ".part";
    std::FILE *file = std::fopen(part.c_str(), "wb");
    if (file == nullptr)
        return 3;
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
    std::rename(part.c_str(), out);

    if (const char *hold = std::getenv("TIRVANE_STANDIN_HOLD")) {
        struct stat info;
        for (int i = 0; i < 2000 && stat(hold, &info) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
