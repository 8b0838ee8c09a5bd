#include "EngineTestSupport.h"
#include "LParserClass.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using testsupport::addressSpaceInUse;
using testsupport::CaptureStdout;
using testsupport::limitAddressSpace;
using testsupport::residentBytes;
using testsupport::underSanitizer;

constexpr std::size_t megabyte = std::size_t(1) << 20;

// Doubles every generation: forty steps would need far more memory than any machine has.
const char *const kDoubling = "axiom=F\nF->FF\nsteps=40\n";
// The same with a parameter on every symbol, which the strings hold beside the symbols.
const char *const kParametricDoubling = "axiom=F(1)\nF(x)->F(x)F(x+1)\nsteps=40\n";

class MemoryBudgetTest : public ::testing::Test {
protected:
    void load(const char *text) {
        CaptureStdout quiet;
        ASSERT_EQ(engine.LoadText(text), nullptr);
    }

    const char *run() {
        CaptureStdout capture;
        const char *result = engine.Run();
        trace = capture.text();
        return result;
    }

    void interpret() {
        CaptureStdout capture;
        engine.MakePolyList();
        trace = capture.text();
    }

    // The flags after a stage that stopped the way a cancel stops it.
    void expectStoppedAsCancelled() const {
        EXPECT_FALSE(engine.habestring);
        EXPECT_FALSE(engine.parserunning);
        EXPECT_FALSE(engine.polyrunning);
        EXPECT_FALSE(engine.abbruchjetzt);
    }

    testsupport::ScratchDir dir;
    LParserClass engine;
    std::string trace;
};

TEST_F(MemoryBudgetTest, DerivationStopsBeforeItsStringsPassTheBudget) {
    const struct {
        const char *name;
        const char *description;
    } cases[] = {{"symbols", kDoubling}, {"symbols with parameters", kParametricDoubling}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.description);
        engine.memorybudget = 8 * megabyte;
        EXPECT_EQ(run(), nullptr);
        expectStoppedAsCancelled();

        const int step = engine.currentstep;
        EXPECT_GT(step, 10);
        EXPECT_LT(step, 40);
        EXPECT_NE(trace.find("derivation stopped: generation " + std::to_string(step) +
                             " would pass the memory budget of 8 MB\n"),
                  std::string::npos)
            << trace;
        EXPECT_EQ(trace.find("abbruch parser"), std::string::npos);

        // The last complete generation stays the result; the partial one has been given back.
        ASSERT_NE(engine.returnstring, nullptr);
        EXPECT_EQ(engine.returnstring->size, 1 << (step - 1));
        EXPECT_LE(engine.returnstring->memoryBytes(), engine.memorybudget);
        EXPECT_EQ(engine.Str[engine.StrSwitch ? 0 : 1], nullptr);
        EXPECT_EQ(engine.buildlength, 0);

        // Nothing stays in the way of the next derivation.
        engine.memorybudget = 0;
        engine.steps = 1;
        engine.currentstep = 0;
        EXPECT_EQ(run(), nullptr);
        EXPECT_TRUE(engine.habestring);
        EXPECT_EQ(engine.returnstring->size, 1 << step);
    }
}

// A stop keeps the generations in the form the derivation had them in, a byte a symbol here, and writes
// nothing out as nodes of forty bytes a symbol; a load frees them as they are.
TEST_F(MemoryBudgetTest, AStopKeepsOnlyTheFlatGenerations) {
    load("axiom=F\nF->FFFFFFFFFF\nsteps=100\n");
    // Generation 7 (ten million symbols) fits, generation 8 does not.
    engine.memorybudget = 600 * megabyte;
    const std::uint64_t before = residentBytes();
    EXPECT_EQ(run(), nullptr);
    expectStoppedAsCancelled();
    EXPECT_EQ(engine.currentstep, 8);
    const GenerationSlot &current = engine.Str[engine.StrSwitch ? 1 : 0];
    EXPECT_EQ(engine.returnstring.target(), &current);
    EXPECT_TRUE(current.parked());
    EXPECT_EQ(current.symbols(), 10000000u);
    EXPECT_EQ(engine.Str[engine.StrSwitch ? 0 : 1].symbols(), 0u);
    const std::uint64_t stopped = residentBytes();
    EXPECT_LT(stopped, before + 100 * megabyte);

    load("axiom=F\nF->FF\nsteps=2\n");
    EXPECT_FALSE(engine.Str[0].parked() || engine.Str[1].parked());
    EXPECT_LT(residentBytes(), stopped + 10 * megabyte);
}

TEST_F(MemoryBudgetTest, InterpretationStopsBeforeItsGeometryPassesTheBudget) {
    // 65536 branches, each with a segment and a triangle.
    load("axiom=X\nX->X[F{.f.f.f}]X\nsteps=16\n");
    EXPECT_EQ(run(), nullptr);
    ASSERT_TRUE(engine.habestring);

    engine.memorybudget = 2 * megabyte;
    interpret();
    expectStoppedAsCancelled();
    EXPECT_NE(trace.find("interpretation stopped: the geometry would pass the memory budget of 2 MB\n"),
              std::string::npos);
    // The lists keep what was built, which is about as much as the budget allows.
    EXPECT_GT(engine.numoflines, 2000);
    EXPECT_LT(engine.numoflines, 20000);
    EXPECT_GT(engine.numofpolys, 2000);
    int lines = 0;
    for (linestruct *l = engine.LineSpeicher.GetFirst(); l != nullptr; l = engine.LineSpeicher.GetNext())
        ++lines;
    EXPECT_EQ(lines, engine.numoflines);
}

// Every open branch holds a saved turtle state until its ']': the bracket stack counts against the budget
// with the geometry, and a branch that closes gives its share back.
TEST_F(MemoryBudgetTest, OpenBranchesCountAgainstTheInterpretationBudget) {
    const struct {
        const char *name;
        const char *description;
        bool stops;
    } cases[] = {
        // 65536 branches that never close.
        {"open branches", "axiom=[\n[->[[\nsteps=16\n", true},
        // 65536 open branches, each followed by a segment.
        {"open branches between segments", "axiom=[F\n[->[F[\nsteps=16\n", true},
        // 65535 branches, at most 16 open at a time.
        {"branches that close", "axiom=X\nX->X[X]\nsteps=16\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.description);
        engine.memorybudget = 0;
        EXPECT_EQ(run(), nullptr);
        ASSERT_TRUE(engine.habestring);

        engine.memorybudget = 2 * megabyte;
        interpret();
        const int branches = engine.numofbranches;
        if (c.stops) {
            expectStoppedAsCancelled();
            EXPECT_NE(
                trace.find("interpretation stopped: the geometry would pass the memory budget of 2 MB\n"),
                std::string::npos)
                << trace;
            // The stop comes when the saved states and the segments fill the budget, not before.
            const std::size_t held = branches * sizeof(TNode) + engine.numoflines * sizeof(linestruct);
            EXPECT_LE(held, engine.memorybudget);
            EXPECT_GE(branches * sizeof(TNode), engine.memorybudget / 4);
        } else {
            EXPECT_EQ(trace, "MakePolyListe\n");
            EXPECT_TRUE(engine.habestring);
            EXPECT_FALSE(engine.polyrunning);
            EXPECT_EQ(branches, 65535);
        }
        testsupport::expectStackGivenBack(engine.t, c.stops ? branches : 16);
    }
}

// The program's own budget keeps a derivation clear of an address-space limit: the stage stops and the
// process lives on.
TEST_F(MemoryBudgetTest, AutomaticBudgetKeepsClearOfAnAddressSpaceLimit) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    load(kDoubling);
    EXPECT_EXIT(
        {
            CaptureStdout capture;
            limitAddressSpace(std::uint64_t(2) << 30);
            const char *result = engine.Run();
            const std::string text = capture.text();
            const bool stopped = result == nullptr && !engine.habestring && !engine.parserunning &&
                                 text.find("would pass the memory budget") != std::string::npos;
            std::_Exit(stopped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A Make gives back what the one before it left: the string the load frees (kept as address space for
// the new result), the geometry and the engine's own buffers count as room, so the same derivation that
// fitted once fits again, however often it is made.
TEST_F(MemoryBudgetTest, TheSameMakeFitsAgainAndAgain) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    // Eight million symbols: the last generation and the one before take 504 MB as strings, the result
    // 336 MB.
    const char *const description = "axiom=A\nA->AA\nsteps=23\n";
    load(description);
    EXPECT_EXIT(
        {
            CaptureStdout capture;
            limitAddressSpace(addressSpaceInUse() + 1200 * megabyte);
            bool finished = true;
            for (int make = 0; make < 4; ++make) {
                finished = finished && engine.LoadText(description) == nullptr && engine.Run() == nullptr &&
                           engine.habestring && engine.currentlength == (1 << 23);
                engine.MakePolyList();
                engine.ScaleAndNormalize(1.0f);
            }
            limitAddressSpace(RLIM_INFINITY);
            const bool quiet = capture.text().find("stopped") == std::string::npos;
            std::_Exit(finished && quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// When memory runs out before the budget is reached, the failed allocation stops the stage the same way.
TEST_F(MemoryBudgetTest, AllocationFailureStopsTheStageAsACancel) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    load(kParametricDoubling);
    EXPECT_EXIT(
        {
            CaptureStdout capture;
            engine.memorybudget = std::numeric_limits<std::size_t>::max();
            limitAddressSpace(addressSpaceInUse() + 256 * megabyte);
            const char *result = engine.Run();
            const bool derivationStopped = result == nullptr && !engine.habestring && !engine.parserunning &&
                                           engine.Str[engine.StrSwitch ? 0 : 1] == nullptr;
            // A finished generation, interpreted with nearly no room left: the generation the derivation
            // parked is read (written out as a string) first.
            engine.habestring = true;
            const bool readable = engine.returnstring != nullptr && engine.returnstring->size > 0;
            limitAddressSpace(addressSpaceInUse() + 32 * megabyte);
            engine.MakePolyList();
            const bool interpretationStopped = !engine.habestring && !engine.polyrunning;
            limitAddressSpace(RLIM_INFINITY);
            const std::string text = capture.text();
            const bool told =
                text.find("derivation stopped: out of memory in generation") != std::string::npos &&
                text.find("interpretation stopped: out of memory\n") != std::string::npos;
            std::_Exit(derivationStopped && readable && interpretationStopped && told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Deep nesting under an address-space limit stops, at the automatic budget or, with no budget in the
// way, at the failed allocation, and the memory of the bracket stack is there for the next allocations.
TEST_F(MemoryBudgetTest, DeepNestingUnderAnAddressSpaceLimitStopsAndGivesTheMemoryBack) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    const struct {
        const char *name;
        std::size_t budget;
        const char *told;
    } cases[] = {
        {"automatic budget", 0, "interpretation stopped: the geometry would pass the memory budget of "},
        {"no budget", std::numeric_limits<std::size_t>::max(), "interpretation stopped: out of memory\n"},
    };
    // Two million branches that never close: 320 MB of saved states.
    load("axiom=[\n[->[[\nsteps=21\n");
    EXPECT_EQ(run(), nullptr);
    ASSERT_TRUE(engine.habestring);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                CaptureStdout capture;
                engine.memorybudget = c.budget;
                limitAddressSpace(addressSpaceInUse() + 128 * megabyte);
                engine.MakePolyList();
                const TurtleClass &t = engine.t;
                const int deepest = t.maxbracketdepth;
                const bool stopped = !engine.habestring && !engine.polyrunning && deepest > 100000 &&
                                     deepest < (1 << 21) && deepest == engine.numofbranches;
                const bool givenBack = t.bracketdepth == 0 && t.TNodeFirst == nullptr && t.stackBytes() == 0;
                bool allocated = true;
                try {
                    std::vector<char> block(96 * megabyte, 1);
                    allocated = block.back() == 1;
                } catch (const std::bad_alloc &) {
                    allocated = false;
                }
                const bool told = capture.text().find(c.told) != std::string::npos;
                std::_Exit(stopped && givenBack && allocated && told ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
