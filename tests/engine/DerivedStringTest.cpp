#include "EngineTestSupport.h"
#include "LParserClass.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

} // namespace
