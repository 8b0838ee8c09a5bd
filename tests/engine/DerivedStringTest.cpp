#include "EngineTestSupport.h"
#include "LParserClass.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using testsupport::CaptureStdout;

// The derived string is written after the derivation; a cancel request that came meanwhile ends it as a
// cancelled derivation ends: "abbruch parser", no finished generation, the request cleared, no file.
TEST(DerivedStringTest, WrittenAfterTheDerivationOrStoppedByACancel) {
    struct Case {
        const char *name;
        const char *description; // null: no generation at all
        bool cancel;             // requested before the writing
        bool written;
        const char *file; // "temp.ls" afterwards, null for none
        const char *console;
    };
    const Case cases[] = {
        {"finished derivation", "axiom=A(1)\nA(x)->A(x+1)A(x*0.5)\nsteps=2\n", false, true,
         "A(3.000000)A(1.000000)A(1.500000)A(0.250000)\n", ""},
        {"expression error: the last complete generation", "axiom=F\nF->FB\nB->C(1)\nC(x)->D(x+)\nsteps=5\n",
         false, true, "FBC(1.000000)\n", ""},
        {"cancel requested", "axiom=F\nF->FF\nsteps=3\n", true, false, nullptr, "abbruch parser\n"},
        {"no generation", nullptr, false, true, "an older generation\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir dir;
        LParserClass engine;
        if (c.description != nullptr) {
            CaptureStdout quiet;
            ASSERT_EQ(engine.LoadText(c.description), nullptr);
            engine.Run();
        } else {
            engine.SetString(nullptr);
        }
        const bool finished = engine.habestring.load();
        testsupport::writeFile("temp.ls", "an older generation\n");
        if (c.cancel)
            engine.Abbrechen();

        CaptureStdout console;
        EXPECT_EQ(engine.writeDerivedString(), c.written);
        EXPECT_EQ(console.text(), c.console);
        if (c.file != nullptr)
            EXPECT_EQ(testsupport::readFile("temp.ls"), c.file);
        else
            EXPECT_FALSE(std::filesystem::exists("temp.ls"));
        EXPECT_FALSE(engine.abbruchjetzt.load());
        EXPECT_EQ(engine.habestring.load(), c.written && finished);
        EXPECT_FALSE(engine.parserunning.load());
    }
}

// Every symbol with a value, about eleven characters each: 2^steps symbols.
std::string halving(int steps) {
    return "axiom=A(1)\nA(x)->A(x+1)A(x*0.5)\nsteps=" + std::to_string(steps) + "\n";
}

// Derives 2^steps symbols with the console kept quiet; true when the derivation finished.
bool derive(LParserClass &engine, int steps) {
    CaptureStdout quiet;
    return engine.LoadText(halving(steps).c_str()) == nullptr && engine.Run() == nullptr &&
           engine.habestring.load();
}

bool noWorkFile() {
    return !std::filesystem::exists(std::filesystem::symlink_status("temp.ls"));
}

// What is left in place of the work file (a full device reads without end, so it is not read).
std::string leftOver() {
    if (std::filesystem::is_symlink("temp.ls"))
        return "the link is left";
    return std::to_string(testsupport::readFile("temp.ls").size()) + " bytes are left";
}

// A work file that cannot be written to its end (a file-size limit, a full disk) is removed, as if it
// could not have been made: no shorter string is read from it, nothing is printed, and the generation is
// kept for the geometry stage. A string within the limit is written whole.
TEST(DerivedStringTest, FailedWriteLeavesNoFileAndKeepsTheGeneration) {
    constexpr std::uint64_t unlimited = 0;
    struct Case {
        const char *name;
        int steps;
        std::uint64_t fileSizeLimit; // 0: none
        bool fullDisk;               // "temp.ls" leads to a device that takes nothing
        bool written;
    };
    const Case cases[] = {
        {"32768 symbols past a limit of 1 kB", 15, 1024, false, false},
        {"262144 symbols past a limit after the first megabyte", 18, 1536 * 1024, false, false},
        {"a full disk", 2, unlimited, true, false},
        {"4 symbols within a limit of 1 kB", 2, 1024, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir dir;
        LParserClass engine;
        ASSERT_TRUE(derive(engine, c.steps));
        const std::string whole = testsupport::consoleForm(engine.returnstring) + "\n";
        if (c.fullDisk)
            std::filesystem::create_symlink("/dev/full", "temp.ls");
        else
            testsupport::writeFile("temp.ls", "an older generation\n");

        bool written = false;
        std::string console;
        {
            testsupport::FileSizeLimit limit(c.fileSizeLimit != unlimited ? c.fileSizeLimit : RLIM_INFINITY);
            ASSERT_TRUE(limit.made());
            CaptureStdout capture;
            written = engine.writeDerivedString();
            console = capture.text();
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(console, "") << "neither a message nor \"abbruch parser\"";
        if (c.written)
            EXPECT_EQ(testsupport::readFile("temp.ls"), whole);
        else
            EXPECT_TRUE(noWorkFile()) << leftOver();
        EXPECT_TRUE(engine.habestring.load());
        EXPECT_FALSE(engine.abbruchjetzt.load());
        ASSERT_NE(engine.returnstring, nullptr);
        EXPECT_EQ(engine.returnstring->size, 1 << c.steps);
    }
}

// Where the cut file cannot be removed (a folder whose entries are locked), it is emptied: an empty text
// is shown rather than a shorter string.
TEST(DerivedStringTest, FailedWriteInAFolderThatKeepsItsFilesEmptiesTheFile) {
    testsupport::ScratchDir dir;
    LParserClass engine;
    ASSERT_TRUE(derive(engine, 15));
    testsupport::writeFile("temp.ls", "an older generation\n");
    bool written = false;
    std::string left;
    {
        const testsupport::ImmutableFolder locked(dir.path());
        if (!locked.made())
            GTEST_SKIP() << "no immutable folder: " << locked.why();
        const testsupport::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.made());
        written = engine.writeDerivedString();
        left = testsupport::readFile("temp.ls");
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(std::filesystem::exists("temp.ls"));
    EXPECT_EQ(left, "");
    EXPECT_TRUE(engine.habestring.load());
}

// Without memory for its buffer the writer cannot write the file: it ends as a failed write, with no file
// and the generation kept, instead of throwing out of the worker.
TEST(DerivedStringTest, NoMemoryForTheBufferLeavesNoFileAndKeepsTheGeneration) {
    if (testsupport::underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    testsupport::ScratchDir dir;
    LParserClass engine;
    ASSERT_TRUE(derive(engine, 4));
    testsupport::writeFile("temp.ls", "an older generation\n");
    EXPECT_EXIT(
        {
            CaptureStdout capture;
            constexpr std::size_t megabyte = std::size_t(1) << 20;
            // Little room above what the process maps now, and every free megabyte of its heap taken:
            // small allocations still succeed, a megabyte no longer does.
            testsupport::limitAddressSpace(testsupport::addressSpaceInUse() + megabyte / 2);
            std::vector<void *> taken;
            while (void *block = std::malloc(megabyte))
                taken.push_back(block);
            bool written = false;
            bool threw = false;
            try {
                written = engine.writeDerivedString();
            } catch (...) {
                threw = true;
            }
            for (void *block : taken)
                std::free(block);
            testsupport::limitAddressSpace(RLIM_INFINITY);
            // One bit for each thing gone wrong.
            std::_Exit((threw ? 1 : 0) | (written ? 0 : 2) | (capture.text().empty() ? 0 : 4) |
                       (noWorkFile() ? 0 : 8) | (engine.habestring.load() ? 0 : 16));
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
