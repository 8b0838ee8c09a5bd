/*
 * Each ".lin" description in the shipped examples folder is loaded, derived to its last
 * generation, turned into lines or polygons and written out as a POV-Ray scene; when a povray
 * command is on the path, that scene is also rendered in a scratch folder. exampleDescriptions
 * gathers the files and count measures the line store. The drawing steps run only after a finished
 * generation. The shipped povray folder is copied next to the scenes, so a render sees the same
 * include files the program ships with.
 */
#include "LParserClass.h"
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::CaptureStdout;
using testsupport::ScratchDir;

namespace {

namespace fs = std::filesystem;

// Only regular files whose extension is exactly ".lin" are taken; the directory iterator gives no
// fixed order, so the cases run in whatever order it yields.
std::vector<fs::path> exampleDescriptions() {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(TIRVANE_LSYS_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".lin")
            found.push_back(entry.path());
    return found;
}

// GetNext takes no argument, so this walk relies on a cursor held inside the line store itself.
int count(LineSpeicherClass &lines) {
    int n = 0;
    for (linestruct *l = lines.GetFirst(); l != nullptr; l = lines.GetNext())
        ++n;
    return n;
}

} // namespace

// Every example the program ships must load, derive to its last generation and give something to see,
// and its scene file must be one that POV-Ray renders with the shipped include files.
TEST(Examples, EveryShippedDescriptionDerivesDrawsAndRenders) {
    const std::vector<fs::path> examples = exampleDescriptions();
    ASSERT_FALSE(examples.empty()) << "no .lin file found in " << TIRVANE_LSYS_DIR;

    ScratchDir scratch;
    fs::copy(fs::path(TIRVANE_LSYS_DIR) / "povray", scratch.path() / "povray", fs::copy_options::recursive);
    // The shell's exit status is 0 only when it finds povray; without it the render checks are
    // skipped, and loading, deriving and drawing are still checked.
    const bool canRender = std::system("command -v povray > /dev/null 2>&1") == 0;

    int checked = 0;
    for (const fs::path &example : examples) {
        SCOPED_TRACE(example.filename().string());
        LParserClass engine;
        const std::string scene = example.stem().string() + ".pov";
        const std::string folder = scratch.path().string() + "/";
        // The console trace is long; keep it out of the test report but look at its end.
        CaptureStdout quiet;
        const char *loaded = engine.LoadText(testsupport::readFile(example).c_str());
        // Run is called only after a clean load; otherwise the non-null text makes the assertion
        // on the derivation fail as well.
        const char *derived = loaded == nullptr ? engine.Run() : "not derived";
        // The drawing runs inside the capture, so the "PovFile saved as" line that MakePovrayFile
        // prints ends up in the trace checked below.
        if (engine.habestring.load()) {
            engine.MakePolyList();
            engine.ScaleAndNormalize(1.0f);
            engine.MakePovrayFile(folder.c_str(), scene.c_str(), "", 2, "standart.inc", "elements.inc", 0, 0,
                                  0);
        }
        const std::string trace = quiet.text();

        ASSERT_EQ(loaded, nullptr);
        ASSERT_EQ(derived, nullptr);
        ASSERT_TRUE(engine.habestring.load());
        // Lines or polygons both count as something to see; only their sum has to be above zero.
        EXPECT_GT(count(engine.LineSpeicher) + engine.numofpolys.load(), 0);
        EXPECT_NE(trace.find("PovFile saved as " + scene), std::string::npos);

        if (canRender) {
            // The render is kept small (80 by 60) with the display off and PNG output; everything
            // povray prints goes to povray.log, which is shown if the command fails.
            const std::string command = "cd '" + scratch.path().string() + "' && povray -D +W80 +H60 +FN +I" +
                                        scene + " +O" + example.stem().string() + ".png > povray.log 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0)
                << testsupport::readFile(scratch.path() / "povray.log");
            EXPECT_TRUE(fs::exists(scratch.path() / (example.stem().string() + ".png")));
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(examples.size()));
    std::printf("checked %d example descriptions%s\n", checked, canRender ? ", rendered with POV-Ray" : "");
}
