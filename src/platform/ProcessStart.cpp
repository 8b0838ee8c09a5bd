#include "ProcessStart.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool endsWithPov(const std::string &path) {
    if (path.size() < 4)
        return false;
    const char *tail = path.c_str() + path.size() - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'o' && (tail[3] | 0x20) == 'v';
}

// The raytracer joins its arguments into one option text and splits that again at blanks, so a file
// name must reach it inside quotes; it knows both kinds and no escape within them.
char povrayQuote(const std::string &path) {
    if (path.find('"') == std::string::npos)
        return '"';
    if (path.find('\'') == std::string::npos)
        return '\'';
    return 0;
}

std::string povrayOption(const char *option, const std::string &path, char quote) {
    std::string text = option;
    text += quote;
    text += path;
    text += quote;
    return text;
}

bool needsQuotes(const std::string &argument) {
    if (argument.empty())
        return true;
    for (unsigned char c : argument) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '@' || c == '%' || c == '+' || c == '=' || c == ':' || c == ',' ||
                           c == '.' || c == '/' || c == '-';
        if (!plain)
            return true;
    }
    return false;
}

void reportErrno(int fd, int error) {
    ssize_t written;
    do {
        written = write(fd, &error, sizeof error);
    } while (written < 0 && errno == EINTR);
}

// Runs in the grandchild of a possibly multi-threaded process: only async-signal-safe calls from here on.
[[noreturn]] void execDetached(const char *program, char *const *args, int errorFd, long maxFd) {
    // Ignored signals and the blocked mask survive exec; the started program should begin with the
    // defaults, as if a shell had started it.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        sigaction(signalNumber, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // The program runs on its own: it must not read the input of the terminal we were started from.
    const int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd > STDIN_FILENO) {
        dup2(nullFd, STDIN_FILENO);
        close(nullFd);
    }

    // Descriptors that the window and its libraries opened without close-on-exec would otherwise stay
    // open in the program for its whole run.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (long fd = 3; fd < maxFd; ++fd)
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);

    execv(program, args);
    reportErrno(errorFd, errno);
    _exit(127);
}

} // namespace

bool displayReachable() {
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

std::vector<std::string> povrayCommand(const char *pfad, int mode, const std::string &scenePath) {
    if (mode == 1) {
        // A scene path that begins with '-' would be read as an option of the opener.
        return {"xdg-open", scenePath.starts_with('-') ? "./" + scenePath : scenePath};
    }
    const char quote = povrayQuote(scenePath);
    if (quote == 0)
        return {};
    std::string executable = pfad != nullptr ? pfad : "";
    executable += "/bin/povray";
    std::vector<std::string> command{executable, povrayOption("+I", scenePath, quote)};
    if (mode == 0) {
        // The picture goes beside the scene under the scene's name; its format is stated so that it
        // matches the name whatever the user's own settings of the raytracer say. +D shows the picture
        // while it renders, +P keeps it open when the render is done.
        std::string picture = endsWithPov(scenePath) ? scenePath.substr(0, scenePath.size() - 4) : scenePath;
        picture += ".png";
        command.push_back(povrayOption("+O", picture, quote));
        command.push_back("+FN");
        if (displayReachable()) {
            command.insert(command.end(), {"+D", "+P"});
        } else {
            // Without a display the raytracer would draw its preview as text into our console and,
            // paused, never end. Its own settings switch the preview on, so it is switched off here.
            std::printf("No display: rendering without preview\n");
            command.push_back("-D");
        }
    }
    return command;
}

std::string commandLine(const std::vector<std::string> &argv) {
    std::string line;
    for (const std::string &argument : argv) {
        if (!line.empty())
            line += ' ';
        if (!needsQuotes(argument)) {
            line += argument;
            continue;
        }
        line += '\'';
        for (char c : argument)
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        line += '\'';
    }
    return line;
}

std::vector<std::string> pathFolders() {
    std::vector<std::string> folders;
    const char *path = std::getenv("PATH");
    if (path == nullptr)
        return folders;
    for (const char *start = path;;) {
        const char *end = start;
        while (*end != '\0' && *end != ':')
            ++end;
        if (*start == '/')
            folders.emplace_back(start, end);
        if (*end == '\0')
            break;
        start = end + 1;
    }
    return folders;
}

bool isExecutableFile(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    for (std::string candidate : pathFolders()) {
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

bool startDetached(const std::vector<std::string> &argv) {
    if (argv.empty() || argv[0].empty())
        return false;

    // Everything the children need is prepared here: after fork only async-signal-safe calls are allowed,
    // since another thread may hold the allocator's lock at that moment.
    const std::string program = argv[0].find('/') != std::string::npos ? argv[0] : findOnPath(argv[0]);
    if (program.empty())
        return false;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &argument : argv)
        args.push_back(const_cast<char *>(argument.c_str()));
    args.push_back(nullptr);
    const long maxFd = sysconf(_SC_OPEN_MAX);

    // The grandchild writes exec's error into this pipe; at a successful exec the pipe closes unwritten.
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        return false;

    const pid_t child = fork();
    if (child < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child leaves our session and exits at once, so the program is adopted by
        // init and nobody has to wait for it.
        close(errorPipe[0]);
        setsid();
        const pid_t grandchild = _Fork();
        if (grandchild < 0) {
            reportErrno(errorPipe[1], errno);
            _exit(1);
        }
        if (grandchild > 0)
            _exit(0);
        execDetached(program.c_str(), args.data(), errorPipe[1], maxFd);
    }

    close(errorPipe[1]);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    return got == 0;
}
