#include "ProcessStart.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using Argv = std::vector<std::string>;

// ---- the raytracer commands and their console line ----

struct CommandCase {
    const char *name;
    // The installation folder; the program path is this folder followed by "/bin/povray", so
    // "/usr" gives "/usr/bin/povray", while an empty folder or nullptr gives "/bin/povray".
    const char *pfad;
    // Per the cases, 0 renders, 1 opens the scene with xdg-open, and any other value, negative
    // included, passes only the scene.
    int mode;
    std::string scene;
    Argv expected;
};

// The picture name replaces a ".pov" extension of any case with ".png", as "/d/TREE.POV" gives
// "/d/TREE.png"; without that extension ".png" is appended, as "/d/tree.lin" gives
// "/d/tree.lin.png". A scene is wrapped in double quotes unless it holds one, then in single
// quotes, and a scene holding both kinds of quote yields an empty vector. Edit mode passes the
// path bare, with "./" put before a leading dash.
TEST(PovrayCommandTest, BuildsTheCommandOfEachMode) {
    // With a reachable display, render mode ends with "+D" and "+P"; the next test shows what
    // changes without one.
    const ScopedEnv display("DISPLAY", ":0");
    const CommandCase cases[] = {
        {"render",
         "/usr",
         0,
         "/home/u/lsys/tree.pov",
         {"/usr/bin/povray", "+I\"/home/u/lsys/tree.pov\"", "+O\"/home/u/lsys/tree.png\"", "+FN", "+D",
          "+P"}},
        {"render a scene path with blanks",
         "/opt/pov ray",
         0,
         "/home/u/my lsys/a tree.pov",
         {"/opt/pov ray/bin/povray", "+I\"/home/u/my lsys/a tree.pov\"", "+O\"/home/u/my lsys/a tree.png\"",
          "+FN", "+D", "+P"}},
        {"render a scene path holding a double quote",
         "/usr",
         0,
         "/tmp/say \"hi\".pov",
         {"/usr/bin/povray", "+I'/tmp/say \"hi\".pov'", "+O'/tmp/say \"hi\".png'", "+FN", "+D", "+P"}},
        {"render a scene path with an upper-case extension",
         "/usr",
         0,
         "/d/TREE.POV",
         {"/usr/bin/povray", "+I\"/d/TREE.POV\"", "+O\"/d/TREE.png\"", "+FN", "+D", "+P"}},
        {"render a scene without the extension: the picture never replaces the scene",
         "/usr",
         0,
         "/d/tree.lin",
         {"/usr/bin/povray", "+I\"/d/tree.lin\"", "+O\"/d/tree.lin.png\"", "+FN", "+D", "+P"}},
        {"edit", "/usr", 1, "/home/u/lsys/tree.pov", {"xdg-open", "/home/u/lsys/tree.pov"}},
        {"edit a path holding both quotes and shell characters",
         "/usr",
         1,
         "/t/it's \"x\" $(id);`id`.pov",
         {"xdg-open", "/t/it's \"x\" $(id);`id`.pov"}},
        {"edit a path that looks like an option", "/usr", 1, "-x.pov", {"xdg-open", "./-x.pov"}},
        {"file-only mode", "/usr", 2, "/d/t.pov", {"/usr/bin/povray", "+I\"/d/t.pov\""}},
        {"unknown mode", "/usr", 7, "/d/t.pov", {"/usr/bin/povray", "+I\"/d/t.pov\""}},
        {"negative mode", "/usr", -1, "/d/t.pov", {"/usr/bin/povray", "+I\"/d/t.pov\""}},
        {"empty folder",
         "",
         0,
         "/d/t.pov",
         {"/bin/povray", "+I\"/d/t.pov\"", "+O\"/d/t.png\"", "+FN", "+D", "+P"}},
        {"no folder", nullptr, 3, "/d/t.pov", {"/bin/povray", "+I\"/d/t.pov\""}},
        {"render a path holding both quotes cannot be passed", "/usr", 0, "/t/it's \"x\".pov", {}},
        {"unknown mode with both quotes cannot be passed", "/usr", 5, "/t/it's \"x\".pov", {}},
    };
    for (const CommandCase &row : cases) {
        // Names the row in any failure message, since every row runs in the same test.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(povrayCommand(row.pfad, row.mode, row.scene), row.expected);
    }
}

TEST(PovrayCommandTest, RendersWithoutPreviewAndPauseWhenNoDisplayIsReachable) {
    // An unset DISPLAY and an empty one must both count as no display.
    for (const std::optional<std::string> &display :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(display ? "DISPLAY empty" : "DISPLAY unset");
        const ScopedEnv noDisplay("DISPLAY", display);
        EXPECT_FALSE(displayReachable());
        // The note is expected once after all three calls, so only one of the three modes prints
        // it.
        testsupport::CaptureStdout console;
        const Argv render = povrayCommand("/usr", 0, "/d/t.pov");
        const Argv edit = povrayCommand("/usr", 1, "/d/t.pov");
        const Argv fileOnly = povrayCommand("/usr", 2, "/d/t.pov");
        // The raytracer's own settings switch the preview on, so it is switched off explicitly.
        EXPECT_EQ(render, (Argv{"/usr/bin/povray", "+I\"/d/t.pov\"", "+O\"/d/t.png\"", "+FN", "-D"}));
        EXPECT_EQ(edit, (Argv{"xdg-open", "/d/t.pov"}));
        EXPECT_EQ(fileOnly, (Argv{"/usr/bin/povray", "+I\"/d/t.pov\""}));
        EXPECT_EQ(console.text(), "No display: rendering without preview\n");
    }
    // Setting DISPLAY again makes displayReachable true, so it reads the variable on each call.
    const ScopedEnv display("DISPLAY", ":0");
    EXPECT_TRUE(displayReachable());
}

// Arguments of plain characters stand as they are; any other argument is wrapped in single quotes
// and joined with single blanks. A single quote inside one becomes '\'' as "it's" gives 'it'\''s',
// an empty argument becomes '', and an empty vector gives an empty line.
TEST(CommandLineTest, QuotesWhatAShellWouldNotTakeAsItStands) {
    const struct {
        const char *name;
        Argv argv;
        const char *expected;
    } cases[] = {
        {"nothing", {}, ""},
        {"plain arguments",
         {"/usr/bin/povray", "+FN", "a_b-c.d,e=f:g@h%i"},
         "/usr/bin/povray +FN a_b-c.d,e=f:g@h%i"},
        {"blank", {"xdg-open", "/home/u/my tree.pov"}, "xdg-open '/home/u/my tree.pov'"},
        {"double quotes", {"/usr/bin/povray", "+I\"/d/t.pov\""}, "/usr/bin/povray '+I\"/d/t.pov\"'"},
        {"single quote", {"xdg-open", "/d/it's.pov"}, "xdg-open '/d/it'\\''s.pov'"},
        {"empty argument", {"a", "", "b"}, "a '' b"},
        {"shell characters", {"x", "$(id)", "`id`", "a;b", "a|b", "*"}, "x '$(id)' '`id`' 'a;b' 'a|b' '*'"},
        {"line end", {"x", "a\nb"}, "x 'a\nb'"},
        {"byte beyond ASCII", {"x", "/d/b\xe4ume.pov"}, "x '/d/b\xe4ume.pov'"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(commandLine(row.argv), row.expected);
    }
}

// ---- the detached start, checked with the stand-in program ----

/// What the stand-in recorded about its start.
struct Record {
    // The "key=value" lines written before the "args" line, such as "pid" mapped to its number as
    // text.
    std::map<std::string, std::string> facts;
    Argv args;

    // A missing key throws from at() and a non-number throws from stol, so a bad record fails the
    // test rather than giving a wrong number.
    long number(const std::string &key) const { return std::stol(facts.at(key)); }
};

std::optional<Record> awaitRecord(const fs::path &file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string text = testsupport::readFile(file);
    const std::size_t argsAt = text.find("args\n");
    if (argsAt == std::string::npos)
        return std::nullopt;
    Record record;
    // Each line is split at its first '=', so a value may itself hold '='.
    for (std::size_t at = 0; at < argsAt;) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t equals = line.find('=');
        record.facts[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    // Adding 5 skips "args\n"; arguments end at zero bytes, so an argument holding a line end
    // stays whole and an empty argument gives an empty string.
    for (std::size_t at = argsAt + 5; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        record.args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return record;
}

/// True when this process has no child left, waited for or not.
bool noChildLeft() {
    int status;
    // waitpid returns 0 while a child runs and reaps and returns a child that has ended; only -1
    // with ECHILD means no child at all.
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

/// The state letter of a process from /proc ('R', 'S', 'Z', ...), or 0 when there is no such process.
char processState(long pid) {
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The last ") " is searched for because the command name in parentheses may itself hold one;
    // the state letter follows it.
    const std::size_t afterName = stat.rfind(") ");
    return afterName == std::string::npos ? 0 : stat[afterName + 2];
}

class StartDetachedTest : public ::testing::Test {
protected:
    fs::path recordFile() const { return scratch.path() / "record"; }

    // Declared before out, because members are built in declaration order and out calls
    // recordFile, which needs the scratch folder.
    testsupport::ScratchDir scratch;
    ScopedEnv out{"TIRVANE_STANDIN_OUT", recordFile().string()};
    ScopedEnv hold{"TIRVANE_STANDIN_HOLD", std::nullopt};
};

TEST_F(StartDetachedTest, PassesEveryArgumentUnchangedAndRunsNothingElse) {
    const Argv argv = {TIRVANE_STANDIN_PATH,
                       "/home/u/my lsys/a tree.pov",
                       "it's \"quoted\".pov",
                       "a; touch ran-semicolon",
                       "$(touch ran-substitution)",
                       "`touch ran-backtick`",
                       "> ran-redirect",
                       "*",
                       "line\nend",
                       ""};
    ASSERT_TRUE(startDetached(argv));
    const std::optional<Record> record = awaitRecord(recordFile());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, argv);

    // A shell would have run the commands hidden in the arguments while or after the stand-in ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const fs::directory_entry &entry : fs::directory_iterator(scratch.path()))
        EXPECT_EQ(entry.path().filename(), "record") << "something else ran";
}

TEST_F(StartDetachedTest, StartsInItsOwnSessionWithoutOurDescriptorsOrInput) {
    // A descriptor opened without close-on-exec, like those a window's libraries leave open, and an
    // input that is not /dev/null (the tests themselves may already run with that).
    int input[2];
    // Both pipe ends and the dup of stdin are open without close-on-exec during the start, so an
    // extra-fds count of 0 shows the start let none of them through.
    ASSERT_EQ(pipe(input), 0);
    const int savedStdin = dup(STDIN_FILENO);
    dup2(input[0], STDIN_FILENO);
    const bool started = startDetached({TIRVANE_STANDIN_PATH});
    // Stdin is a pipe only around the start, and the test's own input is restored at once.
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(input[0]);
    close(input[1]);
    ASSERT_TRUE(started);
    const std::optional<Record> record = awaitRecord(recordFile());
    ASSERT_TRUE(record);

    // Another parent and another session show the program is no child of ours and runs in a
    // session of its own.
    EXPECT_NE(record->number("ppid"), getpid());
    EXPECT_NE(record->number("sid"), getsid(0));
    EXPECT_EQ(record->number("extra-fds"), 0);
    EXPECT_EQ(record->number("stdin-null"), 1);
}

TEST_F(StartDetachedTest, ReturnsWhileTheProgramRunsAndLeavesNoChild) {
    const fs::path release = scratch.path() / "release";
    const ScopedEnv holdUntil("TIRVANE_STANDIN_HOLD", release.string());

    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(startDetached({TIRVANE_STANDIN_PATH}));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)) << "the start waited";
    EXPECT_TRUE(noChildLeft()) << "the intermediate child must be reaped and the program not be our child";

    const std::optional<Record> record = awaitRecord(recordFile());
    ASSERT_TRUE(record);
    // Running or sleeping means the program is alive in its wait loop.
    const char state = processState(record->number("pid"));
    EXPECT_TRUE(state == 'S' || state == 'R') << "the program should still wait for its release: " << state;
    // The stand-in shares our output; let it see its release before the scratch folder goes.
    testsupport::writeFile(release, "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (processState(record->number("pid")) != 0 && processState(record->number("pid")) != 'Z' &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(StartDetachedTest, FindsAProgramNameOnPath) {
    const fs::path standIn = TIRVANE_STANDIN_PATH;
    // The first PATH entry does not exist, so the lookup must go on to the next folder.
    const ScopedEnv path("PATH", "/nonexistent:" + standIn.parent_path().string());

    const Argv argv = {standIn.filename().string(), "x"};
    ASSERT_TRUE(startDetached(argv));
    const std::optional<Record> record = awaitRecord(recordFile());
    ASSERT_TRUE(record);
    // The recorded arguments equal the given ones, so argv[0] reaches the program as the bare
    // name, not as the path found.
    EXPECT_EQ(record->args, argv);
}

TEST_F(StartDetachedTest, StartsTheRaytracerCommandOnAHostileScenePath) {
    const ScopedEnv display("DISPLAY", ":0");
    // A raytracer installation whose povray is the stand-in.
    const fs::path bin = scratch.path() / "pov ray" / "bin";
    fs::create_directories(bin);
    fs::create_symlink(TIRVANE_STANDIN_PATH, bin / "povray");

    const std::string scene = (scratch.path() / "a tree; $(touch ran) `touch ran`.pov").string();
    const std::string pfad = (scratch.path() / "pov ray").string();
    const Argv command = povrayCommand(pfad.c_str(), 0, scene);
    ASSERT_TRUE(startDetached(command));
    const std::optional<Record> record = awaitRecord(recordFile());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, command);
    // Six arguments: program, input, output, "+FN", "+D" and "+P", as for render mode with a
    // display.
    ASSERT_EQ(record->args.size(), 6u);
    EXPECT_EQ(record->args[1], "+I\"" + scene + "\"");
    EXPECT_FALSE(fs::exists(scratch.path() / "ran"));
}

TEST_F(StartDetachedTest, TheRealRaytracerRendersBesideAHostileScenePathWithoutADisplay) {
    const std::string povray = findOnPath("povray");
    if (povray.empty())
        GTEST_SKIP() << "POV-Ray is not installed";
    // Two levels up from the found program, so povrayCommand rebuilds the same
    // "<folder>/bin/povray".
    const fs::path pfad = fs::path(povray).parent_path().parent_path();

    const fs::path folder = scratch.path() / "my scenes; it's here";
    fs::create_directories(folder);
    const fs::path scene = folder / "a tree; it's.pov";
    testsupport::writeFile(scene, "camera { location <0, 0, -3> look_at 0 }\n"
                                  "light_source { <1, 2, -3> color rgb 1 }\n"
                                  "sphere { 0, 1 pigment { color rgb <1, 0, 0> } }\n");
    const ScopedEnv noDisplay("DISPLAY", std::nullopt);
    testsupport::CaptureStdout console;
    const Argv command = povrayCommand(pfad.c_str(), 0, scene.string());
    ASSERT_FALSE(command.empty());
    {
        // The raytracer's own report and progress go to the error stream it inherits.
        const testsupport::DiscardStderr quiet;
        ASSERT_TRUE(startDetached(command));
    }

    // Paused, or waiting for a display, the raytracer would never end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls for up to 60 seconds until no process has the scene path among its arguments.
    while (!testsupport::processesWithArgument(scene.string()).empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(testsupport::processesWithArgument(scene.string()).empty())
        << "the raytracer is still running";
    EXPECT_EQ(console.text(), "No display: rendering without preview\n");
    const std::string picture = testsupport::readFile(folder / "a tree; it's.png");
    // The picture lies beside the scene with ".pov" replaced by ".png", and must begin with the
    // PNG signature.
    EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
}

TEST_F(StartDetachedTest, ReportsAProgramThatCannotBeExecuted) {
    const fs::path notExecutable = scratch.path() / "script";
    testsupport::writeFile(notExecutable, "#!/bin/sh\ntouch ran\n");
    // Only read and write bits, so the file exists but cannot be executed.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    // PATH holds only the scratch folder, so the name "script" is found there.
    const ScopedEnv path("PATH", scratch.path().string());

    const struct {
        const char *name;
        Argv argv;
    } cases[] = {
        {"missing file", {(scratch.path() / "missing").string()}},
        {"file without execute permission", {notExecutable.string(), "x"}},
        {"folder", {scratch.path().string()}},
        {"name on no folder of PATH", {"tirvane-no-such-program"}},
        {"name of a file on PATH that cannot be executed", {"script"}},
        {"empty program name", {""}},
        {"empty vector", {}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(startDetached(row.argv));
        // A failed start returns false and leaves no process of the start behind to reap.
        EXPECT_TRUE(noChildLeft());
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "ran"));
}

TEST_F(StartDetachedTest, StartsFromSeveralThreadsAtOnce) {
    constexpr int count = 8;
    // Each thread writes only its own element, and all are read after join, so no lock is needed.
    bool started[count] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            started[i] = startDetached({TIRVANE_STANDIN_PATH, std::to_string(i)});
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(started[i]) << i;
    // Overlapping starts must still reap every intermediate child.
    EXPECT_TRUE(noChildLeft());
}

} // namespace
