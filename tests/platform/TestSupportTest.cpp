#include "TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::CaptureStdout;
using testsupport::ScratchDir;

// The console trace is printed through stdio and checked word for word, so the capture must see both
// buffered stdio output and raw writes to the descriptor, in order.
TEST(TestSupport, CaptureSeesStdioAndDescriptorWritesInOrder)
{
    CaptureStdout capture;
    std::printf("step %i\n", 3);
    std::fflush(stdout);
    ssize_t written = write(STDOUT_FILENO, "raw\n", 4);
    ASSERT_EQ(written, 4);
    std::puts("bye");
    EXPECT_EQ(capture.text(), "step 3\nraw\nbye\n");
}

TEST(TestSupport, ScratchDirIsCurrentAndRemovedAfterwards)
{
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
