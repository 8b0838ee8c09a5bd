#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::CaptureStdout;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;

// The console trace is printed through stdio and checked word for word, so the capture must see both
// buffered stdio output and raw writes to the descriptor, in order.
TEST(TestSupport, CaptureSeesStdioAndDescriptorWritesInOrder) {
    CaptureStdout capture;
    std::printf("step %i\n", 3);
    std::fflush(stdout);
    ssize_t written = write(STDOUT_FILENO, "raw\n", 4);
    ASSERT_EQ(written, 4);
    std::puts("bye");
    EXPECT_EQ(capture.text(), "step 3\nraw\nbye\n");
}

TEST(TestSupport, ScratchDirIsCurrentAndRemovedAfterwards) {
    std::filesystem::path where;
    const auto before = std::filesystem::current_path();
    {
        ScratchDir scratch;
        where = scratch.path();
        EXPECT_EQ(std::filesystem::current_path(), where);
        testsupport::writeFile("temp.ls", "F+F\n");
        EXPECT_EQ(testsupport::readFile(where / "temp.ls"), "F+F\n");
    }
    EXPECT_FALSE(std::filesystem::exists(where));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// The platform tests point PATH and the raytracer's variables elsewhere; whatever a guard does, the
// variable must be as it was once the guard is gone, even when guards of one variable nest.
TEST(TestSupport, ScopedEnvSetsOrRemovesAndGivesBackTheOldState) {
    const char *name = "TIRVANE_SCOPED_ENV_TEST";
    unsetenv(name);
    {
        ScopedEnv set(name, "outer");
        EXPECT_STREQ(std::getenv(name), "outer");
        {
            ScopedEnv removed(name, std::nullopt);
            EXPECT_EQ(std::getenv(name), nullptr);
            {
                ScopedEnv empty(name, "");
                EXPECT_STREQ(std::getenv(name), "");
            }
            EXPECT_EQ(std::getenv(name), nullptr);
        }
        EXPECT_STREQ(std::getenv(name), "outer");
        {
            ScopedEnv replaced(name, "inner");
            EXPECT_STREQ(std::getenv(name), "inner");
        }
        EXPECT_STREQ(std::getenv(name), "outer");
    }
    EXPECT_EQ(std::getenv(name), nullptr) << "a variable that was not set is removed again";
}
