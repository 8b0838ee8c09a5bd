#include "EngineTestSupport.h"
#include "LParserClass.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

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

// One Make as the window's workers run it: load, derive, write "temp.ls", interpret and centre.
void make(LParserClass &engine, const std::string &description) {
    if (engine.LoadText(description.c_str()) != nullptr)
        return;
    const char *message = engine.Run();
    if ((message != nullptr || engine.habestring) && engine.writeDerivedString()) {
        const LString *generation = engine.returnstring;
        if (generation != nullptr && generation->ZHead != nullptr) {
            engine.MakePolyList();
            engine.ScaleAndNormalize(1.0f);
        }
    }
}

// The lines of a trace that tell why a stage stopped, for a failure's message.
std::string stops(const std::string &trace) {
    std::string lines;
    for (std::size_t at = trace.find("stopped"); at != std::string::npos;
         at = trace.find("stopped", at + 1)) {
        const std::size_t begin = trace.rfind('\n', at) + 1;
        lines += trace.substr(begin, trace.find('\n', at) - begin) + "\n";
    }
    return lines;
}

// A description whose four symbols each match `count` shape definitions.
std::string manyShapeDefinitions(int count) {
    std::string description = "axiom=A(1)A(2)A(3)A(4)\n";
    for (int d = 0; d < count; ++d)
        description += "shapedefine A(x)->S(x+1)\n";
    return description;
}

int shapeCount(LParserClass &engine) {
    int count = 0;
    for (shapestruct *s = engine.ShapeSpeicher.GetFirst(); s != nullptr; s = engine.ShapeSpeicher.GetNext())
        ++count;
    return count;
}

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

// A derivation fills again what the Make before it left: the memory of the string the load frees and the
// engine's own arrays count as room, so the same derivation that fitted once fits again, however often it
// is made (this one draws nothing, so no drawing stays in the way).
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
            int finished = 0;
            for (int make = 0; make < 4; ++make) {
                if (finished == make && engine.LoadText(description) == nullptr && engine.Run() == nullptr &&
                    engine.habestring && engine.currentlength == (1 << 23))
                    ++finished;
                engine.MakePolyList();
                engine.ScaleAndNormalize(1.0f);
            }
            limitAddressSpace(RLIM_INFINITY);
            const bool quiet = capture.text().find("stopped") == std::string::npos;
            // What the failure message shows: how many Makes derived in full, and why a stage stopped.
            std::fprintf(stderr, "%i of 4 Makes derived in full\n%s", finished,
                         stops(capture.text()).c_str());
            std::_Exit(finished == 4 && quiet ? 0 : 1);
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

// Makes in a row under an address-space limit: each stage finishes or stops at its budget, never on a
// failed allocation. The drawing the window shows while the next Make derives stays, and is no room for
// the derivation; the branch stack a drawing gave back is no part of what the next one reuses.
TEST_F(MemoryBudgetTest, MakesInARowStopAtTheirBudgetsNeverOnAFailedAllocation) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    const struct {
        const char *name;
        std::vector<std::string> makes;
        int fromMegabytes, toMegabytes, stepMegabytes;
    } cases[] = {
        // A million segments, then a doubling with values until its budget stops it.
        {"a large drawing, then a large derivation",
         {"axiom=F\nF->FF\nsteps=20\n", kParametricDoubling},
         140,
         300,
         40},
        // Two million open branches (320 MB of saved states at their deepest), then the doubling.
        {"many open branches, then a derivation",
         {"axiom=[\n[->[[\nsteps=21\n", kParametricDoubling},
         500,
         900,
         50},
        {"four million segments, then a derivation",
         {"axiom=F\nF->FF\nsteps=22\n", kParametricDoubling},
         700,
         900,
         100},
    };
    for (const auto &c : cases) {
        for (int megabytes = c.fromMegabytes; megabytes <= c.toMegabytes; megabytes += c.stepMegabytes) {
            SCOPED_TRACE(std::string(c.name) + " at +" + std::to_string(megabytes) + " MB");
            EXPECT_EXIT(
                {
                    std::string text;
                    {
                        CaptureStdout capture;
                        limitAddressSpace(addressSpaceInUse() + std::uint64_t(megabytes) * megabyte);
                        for (const std::string &description : c.makes)
                            make(engine, description);
                        limitAddressSpace(RLIM_INFINITY);
                        text = capture.text();
                    }
                    const bool failed = text.find("out of memory") != std::string::npos;
                    std::fprintf(stderr, "%s", stops(text).c_str());
                    std::_Exit(failed ? 1 : 0);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
}

// The interpretation counts the segments by the memory of their list it fills, kept from the drawing
// before or new alike, against a budget that counts that memory as room: the same Make draws the same
// each time.
TEST_F(MemoryBudgetTest, TheSameMakeDrawsTheSameEachTime) {
    const char *const description = "axiom=F\nF->FF\nsteps=20\n";
    int first = 0;
    for (int makeCount = 0; makeCount < 3; ++makeCount) {
        SCOPED_TRACE("Make " + std::to_string(makeCount + 1));
        load(description);
        EXPECT_EQ(run(), nullptr);
        ASSERT_TRUE(engine.habestring);
        engine.memorybudget = 24 * megabyte;
        interpret();
        engine.memorybudget = 0;
        EXPECT_NE(trace.find("interpretation stopped: the geometry would pass the memory budget of 24 MB\n"),
                  std::string::npos);
        if (makeCount == 0)
            first = engine.numoflines;
        EXPECT_GT(first, 100000);
        EXPECT_EQ(engine.numoflines, first);
    }
}

// Under an address-space limit with the automatic budget, a Make that derives again draws what the one
// before drew, within a few per cent. The drawing the window shows stays while the next Make derives, so
// that derivation may stop at its budget where the first did not; over a sweep of limits some Makes derive
// again with the first drawing stopped by its budget.
TEST_F(MemoryBudgetTest, TheSameMakeDrawsTheSameEachTimeUnderAnAddressSpaceLimit) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    // A million segments, in generations of ten times the one before.
    const std::string description = "axiom=F\nF->FFFFFFFFFF\nsteps=6\n";
    // The child ends with 0 when a later Make derived again and drew the same, 2 when none derived again,
    // 1 on a fault.
    int comparisons = 0;
    // Each limit in a process of its own, as the program is: memory that earlier tests of this process
    // left free for reuse would make room the first Make does not count but the next one does.
    const std::string style = ::testing::GTEST_FLAG(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto sound = [&comparisons](int status) {
        comparisons += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2);
    };
    for (int megabytes = 100; megabytes <= 260; megabytes += 10) {
        SCOPED_TRACE("at +" + std::to_string(megabytes) + " MB");
        EXPECT_EXIT(
            {
                std::string text;
                int lines[3] = {};
                bool derived[3] = {};
                {
                    CaptureStdout capture;
                    limitAddressSpace(addressSpaceInUse() + std::uint64_t(megabytes) * megabyte);
                    for (int m = 0; m < 3; ++m) {
                        make(engine, description);
                        derived[m] = engine.currentlength == 1000000;
                        lines[m] = engine.numoflines;
                    }
                    limitAddressSpace(RLIM_INFINITY);
                    text = capture.text();
                }
                std::fprintf(stderr, "lines %d %d %d\n%s", lines[0], lines[1], lines[2], stops(text).c_str());
                if (text.find("out of memory") != std::string::npos)
                    std::_Exit(1);
                // Only a first drawing that its budget stopped tells anything.
                if (!derived[0] || lines[0] == 1000000 || !(derived[1] || derived[2]))
                    std::_Exit(2);
                bool same = true;
                for (int m = 1; m < 3; ++m)
                    same = same && (!derived[m] || std::abs(lines[m] - lines[0]) <= lines[0] / 33);
                std::_Exit(same ? 0 : 1);
            },
            sound, "");
    }
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_GT(comparisons, 0);
}

// One symbol with many shape definitions places a shape for each: the budget is checked between them, and
// what a definition compiles and builds when first applied counts with its shape.
TEST_F(MemoryBudgetTest, ManyShapeDefinitionsOfOneSymbolKeepToTheBudget) {
    load(manyShapeDefinitions(20000).c_str());
    EXPECT_EQ(run(), nullptr);
    ASSERT_TRUE(engine.habestring);

    engine.memorybudget = 8 * megabyte;
    interpret();
    expectStoppedAsCancelled();
    EXPECT_NE(trace.find("interpretation stopped: the geometry would pass the memory budget of 8 MB\n"),
              std::string::npos);
    // Each placed shape holds its record with a name buffer and its definition's instantiated string.
    const int shapes = shapeCount(engine);
    EXPECT_GT(shapes, 1000);
    EXPECT_LT(shapes * (sizeof(shapestruct) + shapestruct::nameSize + sizeof(LString) + 1024), 8 * megabyte);
}

TEST_F(MemoryBudgetTest, ManyShapeDefinitionsOfOneSymbolUnderAnAddressSpaceLimit) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    // 100,000 definitions (2.5 MB of text) for each of four symbols.
    const std::string description = manyShapeDefinitions(100000);
    EXPECT_EXIT(
        {
            std::string text;
            bool allocated = true;
            {
                CaptureStdout capture;
                limitAddressSpace(addressSpaceInUse() + 150 * megabyte);
                make(engine, description);
                // The memory the stage stopped short of is there for what comes next.
                try {
                    std::vector<char> block(32 * megabyte, 1);
                    allocated = block.back() == 1;
                } catch (const std::bad_alloc &) {
                    allocated = false;
                }
                // The trace holds a line for every definition and every placed shape.
                limitAddressSpace(RLIM_INFINITY);
                text = capture.text();
            }
            std::fprintf(stderr, "%s", stops(text).c_str());
            const bool stopped =
                text.find("interpretation stopped: the geometry would pass the memory budget of ") !=
                    std::string::npos &&
                text.find("out of memory") == std::string::npos;
            std::_Exit(stopped && allocated ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
