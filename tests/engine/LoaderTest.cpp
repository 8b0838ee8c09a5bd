#include "EngineTestSupport.h"
#include "HeapBytes.h"
#include "LParserClass.h"
#include "NumberReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

using testsupport::addressSpaceInUse;
using testsupport::CaptureStdout;
using testsupport::consoleForm;
using testsupport::limitAddressSpace;
using testsupport::underSanitizer;

// The rule texts that ReadRule was given, in order, taken from its first trace line.
std::vector<std::string> readRuleTexts(const std::string &trace) {
    std::vector<std::string> texts;
    const std::string open = "Dies ist x:||";
    for (std::size_t at = trace.find(open); at != std::string::npos; at = trace.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        const std::size_t end = trace.find("||\n", begin);
        texts.push_back(trace.substr(begin, end - begin));
    }
    return texts;
}

std::size_t countOf(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class LoaderTest : public ::testing::Test {
protected:
    const char *load(const std::string &text) {
        CaptureStdout capture;
        const char *result = engine.LoadText(text.c_str());
        trace = capture.text();
        return result;
    }

    std::string ruleSummary() const {
        std::string out;
        for (const RNODE *n = engine.RHead; n != nullptr; n = n->rNext) {
            CaptureStdout capture;
            n->Rule->rulestring.Print();
            out += std::string(1, n->Rule->Einsatzzeichen) + "->" + capture.text() + ";";
        }
        return out;
    }

    std::string kontextList() const {
        std::string out;
        const KNODE *previous = nullptr;
        for (const KNODE *k = engine.KHead; k != nullptr; k = k->kNext) {
            EXPECT_EQ(k->kPrev, previous);
            out += k->Zeichen;
            previous = k;
        }
        EXPECT_EQ(engine.KTail, previous);
        return out;
    }

    int shapeCount() const {
        int n = 0;
        for (const RNODE *s = engine.SHead; s != nullptr; s = s->rNext)
            ++n;
        return n;
    }

    int ruleCount() const {
        int n = 0;
        for (const RNODE *r = engine.RHead; r != nullptr; r = r->rNext)
            ++n;
        return n;
    }

    testsupport::ScratchDir dir;
    LParserClass engine;
    std::string trace;
};

TEST_F(LoaderTest, GoldenTraceOfKeywordsAndDefines) {
    const char *result = load("randomize=0.25\n"
                              "axiom=F(1,2.5)[+F]\n"
                              "gamma=30\n"
                              "tropism\n"
                              "steps=3\n"
                              "ignore=+-\n"
                              "define a=F\n"
                              "define bb=G G\n"
                              "a comment line\n");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(trace, "parsing linfile: temp.lin\n"
                     "random: 0.250000\n"
                     "Axiom: F(1.000000,2.500000)[+F]\n"
                     "gamma: 30.000000\n"
                     "tropism on\n"
                     "steps: 3\n"
                     "ignore: + -\n"
                     "define: a=F\n"
                     "define: bb=G G\n"
                     "\ntemp.lin loadet\n");
    EXPECT_FLOAT_EQ(engine.wrand, 0.25f);
    EXPECT_FLOAT_EQ(engine.wgamma, 30.0f);
    EXPECT_EQ(engine.steps, 3);
    EXPECT_TRUE(engine.tropism);
    EXPECT_FLOAT_EQ(engine.tpvector[0], -0.244f);
    EXPECT_FLOAT_EQ(engine.tpvector[1], 0.308f);
    EXPECT_FLOAT_EQ(engine.tpvector[2], -0.076f);
    EXPECT_EQ(kontextList(), "+-");
    EXPECT_FALSE(engine.KontextType);
    EXPECT_EQ(engine.returnstring, engine.Str[0]);
    EXPECT_FALSE(engine.StrSwitch);
    EXPECT_EQ(engine.currentlength, 5);
    ASSERT_NE(engine.Str[1], nullptr);
    EXPECT_EQ(engine.Str[1]->size, 0);
}

// The rule and shape traces are ReadRule's own; what the loader owes is where they stand.
TEST_F(LoaderTest, GoldenTraceWithShapesAndRules) {
    auto readTrace = [](const char *text, bool printed) {
        RuleClass rule;
        CaptureStdout capture;
        rule.ReadRule(text);
        if (printed)
            rule.Print();
        return capture.text();
    };
    const char *result = load("shapedefine S(a)->leaf(a)\n"
                              "axiom=X\n"
                              "define G=F+F\n"
                              "X->G[X]\n"
                              "#X->Y\n"
                              "consider=FX\n");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(trace, "parsing linfile: temp.lin\n" + readTrace("S(a)->leaf(a)", true) + "Axiom: X\n" +
                         readTrace("X->F+F[X]", false) + "consider: F X\ndefine: G=F+F\n\ntemp.lin loadet\n");
    EXPECT_EQ(ruleSummary(), "X->F+F[X];");
    EXPECT_EQ(shapeCount(), 1);
    EXPECT_TRUE(engine.KontextType);
}

// The view and the scene export may read a new engine before anything has been derived: its geometry
// state must be what an interpretation that draws nothing, followed by the centring, leaves behind.
TEST(NewEngineTest, StartsIdleWithTheDefaultsAndTheGeometryStateOfAnEmptyDrawing) {
    LParserClass fresh;
    EXPECT_FALSE(fresh.habestring.load());
    EXPECT_FALSE(fresh.abbruchjetzt.load());
    EXPECT_FALSE(fresh.parserunning.load());
    EXPECT_FALSE(fresh.polyrunning.load());
    EXPECT_EQ(fresh.currentstep.load() + fresh.numoflines.load() + fresh.numofpolys.load() +
                  fresh.numofbranches.load(),
              0);
    EXPECT_EQ(fresh.steps.load(), 5);
    EXPECT_EQ(fresh.wgamma, 45.0f);
    EXPECT_EQ(fresh.wrand, 0.0f);
    EXPECT_FALSE(fresh.KontextType);
    EXPECT_EQ(fresh.RHead, nullptr);
    EXPECT_EQ(fresh.SHead, nullptr);
    EXPECT_EQ(fresh.KHead, nullptr);
    ASSERT_NE(fresh.Str[0], nullptr);
    ASSERT_NE(fresh.Str[1], nullptr);
    EXPECT_EQ(fresh.Str[0]->size + fresh.Str[1]->size, 0);
    EXPECT_EQ(fresh.returnstring, fresh.Str[0]);
    EXPECT_EQ(fresh.LineSpeicher.GetFirst(), nullptr);
    EXPECT_EQ(fresh.ShapeSpeicher.GetFirst(), nullptr);
    EXPECT_EQ(fresh.PolySpeicher.GetFirst(), nullptr);

    LParserClass drawn;
    auto *nothingToDraw = new LString;
    nothingToDraw->Append('A');
    drawn.SetString(nothingToDraw);
    {
        CaptureStdout quiet;
        drawn.MakePolyList();
        drawn.ScaleAndNormalize(1.0f);
    }
    const auto geometryState = [](const LParserClass &e) {
        return std::vector<float>{e.minx,  e.maxx,  e.miny,   e.maxy,   e.minz,   e.maxz,
                                  e.range, e.cypos, e.scalex, e.scaley, e.scalez, e.minscale};
    };
    // Equal up to the rounding of cypos, which the interpretation computes as 0.6 - 0.5 in single
    // precision.
    const std::vector<float> initial = geometryState(fresh);
    const std::vector<float> afterEmptyDrawing = geometryState(drawn);
    for (std::size_t i = 0; i < initial.size(); ++i)
        EXPECT_FLOAT_EQ(initial[i], afterEmptyDrawing[i]) << "value " << i;
    EXPECT_EQ(geometryState(fresh), (std::vector<float>{-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 1.2f, 0.1f,
                                                        1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(fresh.flatx || fresh.flaty || fresh.flatz, drawn.flatx || drawn.flaty || drawn.flatz);
    EXPECT_EQ(fresh.sichtbareelemente, drawn.sichtbareelemente);
}

TEST_F(LoaderTest, MissingFileLeavesTheEngineReset) {
    ASSERT_EQ(load("axiom=F\nF->FF\nsteps=2\ngamma=10\nconsider=F\n"), nullptr);
    CaptureStdout capture;
    const char *result = engine.Load("no-such.lin");
    EXPECT_STREQ(result, "axiom not found!");
    EXPECT_EQ(capture.text(), "Can't open LSystemfile: no-such.lin\n");
    EXPECT_EQ(engine.RHead, nullptr);
    EXPECT_EQ(engine.KHead, nullptr);
    EXPECT_FALSE(engine.KontextType);
    EXPECT_EQ(engine.steps, 5);
    EXPECT_FLOAT_EQ(engine.wgamma, 45.0f);
    ASSERT_NE(engine.Str[0], nullptr);
    EXPECT_EQ(engine.Str[0]->size, 0);
    EXPECT_EQ(engine.returnstring, engine.Str[0]);
    EXPECT_EQ(engine.currentlength, 0);
}

struct ExampleLine {
    const char *name;
    const char *lines; // written after a first line "axiom=F"
    bool numberTrace;
    int steps;
    float gamma;
    const char *axiom;
    const char *rules;
    const char *kontext;
    bool consider;
};

TEST_F(LoaderTest, ExampleLines) {
    const ExampleLine cases[] = {
        {"fraction cut", "steps=3.9\n", false, 3, 45, "F", "", "", false},
        {"no sign", "steps=-2\n", true, 0, 45, "F", "", "", false},
        {"no exponent", "gamma=2.5e1\n", false, 5, 2.5f, "F", "", "", false},
        {"keyword not at line start", " gamma=30\n", true, 5, 0, "F", "", "", false},
        {"hash before keyword", "#steps=3\n", true, 0, 45, "F", "", "", false},
        {"parameters", "axiom=F(1,2.5)[+F]\n", false, 5, 45, "F(1.000000,2.500000)[+F]", "", "", false},
        {"second list", "axiom=F(1)(2)\n", false, 5, 45, "F(1.000000,2.000000)", "", "", false},
        {"space is a symbol", "axiom=F (1)\n", false, 5, 45, "F (1.000000)", "", "", false},
        {"minus in axiom", "axiom=F(-1)\n", true, 5, 45, "F(0.000000)-1", "", "", false},
        {"whole words", "define a=F\nX->a+ab\n", false, 5, 45, "F", "X->F+ab;", "", false},
        {"lists add up", "ignore=+-\nconsider=F\n", false, 5, 45, "F", "", "+-F", true},
        {"spaces are entries", "ignore= +\n", false, 5, 45, "F", "", " +", false},
        {"rule line also a keyword line", "A(steps):(steps=2)->B\n", true, 0, 45, "F", "A->B;", "", false},
        {"hash rule line skipped whole", "#A->B steps=2\n", false, 5, 45, "F", "", "", false},
        {"last axiom counts", "axiom=G\n", false, 5, 45, "G", "", "", false},
        {"parameter before any symbol", "axiom=(1)F\n", false, 5, 45, "F", "", "", false},
        {"open parameter list at line end", "axiom=F(2\n", false, 5, 45, "F(2.000000)", "", "", false},
        {"open bracket at line end", "axiom=F(\n", true, 5, 45, "F(0.000000)", "", "", false},
        {"point first", "axiom=F(.5)\n", false, 5, 45, "F(0.500000).5", "", "", false},
        {"crlf line ends", "steps=4\r\nignore=+-\r\n", false, 4, 45, "F", "", "+-", false},
        {"lone cr is a symbol", "ignore=+\r-\n", false, 5, 45, "F", "", "+\r-", false},
        {"huge step count is held", "steps=99999999999\n", false, INT_MAX, 45, "F", "", "", false},
    };
    for (const ExampleLine &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(std::string("axiom=F\n") + c.lines), nullptr);
        EXPECT_EQ(trace.find("parser number not found\n") != std::string::npos, c.numberTrace);
        EXPECT_EQ(engine.steps, c.steps);
        EXPECT_FLOAT_EQ(engine.wgamma, c.gamma);
        EXPECT_EQ(consoleForm(engine.returnstring), c.axiom);
        EXPECT_EQ(ruleSummary(), c.rules);
        EXPECT_EQ(kontextList(), c.kontext);
        EXPECT_EQ(engine.KontextType, c.consider);
    }
}

TEST_F(LoaderTest, AxiomNotFoundKeepsWhatTheFileGave) {
    const struct {
        const char *name;
        const char *text;
        int rules;
    } cases[] = {
        {"empty file", "", 0},
        {"no axiom line", "F->FF\nsteps=2\n", 1},
        {"empty axiom", "axiom=\nF->FF\n", 1},
        {"only a parameter", "axiom=(3)\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(load(c.text), "axiom not found!");
        EXPECT_EQ(trace.find("loadet"), std::string::npos);
        EXPECT_EQ(ruleCount(), c.rules);
    }
    EXPECT_STREQ(load("steps=2"), "axiom not found!");
    EXPECT_EQ(engine.steps, 2) << "a last line without newline is read";
}

TEST_F(LoaderTest, DefinesAreReplacedOnlyInRuleLines) {
    ASSERT_EQ(load("define X=first\n"
                   "define X=second\n"
                   "define Y=(1)\n"
                   "axiom=X\n"
                   "shapedefine X->X\n"
                   "A->X+XX+1X+X1+[X]\n"
                   "B(Y)->Y\n"),
              nullptr);
    const std::vector<std::string> texts = readRuleTexts(trace);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "X->X") << "shape definitions are taken as written";
    EXPECT_EQ(texts[1], "A->first+XX+1X+X1+[first]");
    EXPECT_EQ(texts[2], "B((1))->(1)");
    EXPECT_EQ(consoleForm(engine.returnstring), "X");
    EXPECT_NE(trace.find("define: X=first\ndefine: X=second\ndefine: Y=(1)\n"), std::string::npos);
}

TEST_F(LoaderTest, DefineTableBounds) {
    // With room in the table: no "=", an empty name and an over-long entry.
    ASSERT_EQ(load("axiom=F\n"
                   "define noequals\n"
                   "define =empty\n"
                   "define " +
                   std::string(120, 'N') + "=" + std::string(130, 'V') +
                   "\n"
                   "define ok=yes\n"
                   "A->noequals+empty+" +
                   std::string(99, 'N') + "+ok\n"),
              nullptr);
    ASSERT_EQ(readRuleTexts(trace).size(), 1u);
    EXPECT_EQ(readRuleTexts(trace)[0], "A->noequals+empty+" + std::string(99, 'V') + "+yes");
    EXPECT_EQ(countOf(trace, "define: "), 2u);
    EXPECT_NE(trace.find("define: " + std::string(99, 'N') + "=" + std::string(99, 'V') + "\n"),
              std::string::npos);

    // 150 defines D0 .. D149: only the first 100 are kept.
    std::string text = "axiom=F\n";
    for (int i = 0; i < 150; ++i)
        text += "define D" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    text += "A->D0+D99+D100+D149\n";
    ASSERT_EQ(load(text), nullptr);
    ASSERT_EQ(readRuleTexts(trace).size(), 1u);
    EXPECT_EQ(readRuleTexts(trace)[0], "A->v0+v99+D100+D149");
    EXPECT_EQ(countOf(trace, "define: "), 100u);
}

TEST_F(LoaderTest, LongTextsAreCut) {
    // Ten expansions of 90 characters make a rule text far over 499 characters.
    std::string text = "axiom=F\ndefine W=" + std::string(90, 'F') + "\nA->";
    for (int i = 0; i < 10; ++i)
        text += "W+";
    text += "\nshapedefine S->" + std::string(400, 'G') + "\n";
    ASSERT_EQ(load(text), nullptr);
    const std::vector<std::string> texts = readRuleTexts(trace);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "S->" + std::string(296, 'G'));
    EXPECT_EQ(texts[1].size(), 499u);
    EXPECT_EQ(texts[1].substr(0, 94), "A->" + std::string(90, 'F') + "+");
}

TEST_F(LoaderTest, LongLinesAreReadInPiecesOf499) {
    // The second piece starts with "steps=7"; read whole, the keyword's value would be an 'x'.
    std::string text = "axiom=F\n" + std::string(499, 'x') + "steps=7" + std::string(94, 'x') + "\n";
    text += "A->" + std::string(597, 'F') + "\n";
    ASSERT_EQ(load(text), nullptr);
    EXPECT_EQ(engine.steps, 7);
    EXPECT_EQ(trace.find("parser number not found"), std::string::npos);
    const std::vector<std::string> texts = readRuleTexts(trace);
    ASSERT_EQ(texts.size(), 1u) << "the 101 characters after the first piece hold no arrow";
    EXPECT_EQ(texts[0], "A->" + std::string(496, 'F'));

    // A line of 10 000 characters with a rule in every piece gives one rule per piece.
    std::string longRule;
    while (longRule.size() < 10000)
        longRule += "B->C";
    ASSERT_EQ(load("axiom=F\n" + longRule + "\n"), nullptr);
    EXPECT_EQ(readRuleTexts(trace).size(), 21u);
}

TEST_F(LoaderTest, LoadingTwiceKeepsOnlyTheSecondDescription) {
    ASSERT_EQ(load("axiom=A\nA->B\nshapedefine S->T\nconsider=AB\nsteps=9\ngamma=10\nrandomize=1\ntropism\n"),
              nullptr);
    ASSERT_EQ(load("axiom=C\nC->D\n"), nullptr);
    EXPECT_EQ(ruleSummary(), "C->D;");
    EXPECT_EQ(engine.SHead, nullptr);
    EXPECT_EQ(kontextList(), "");
    EXPECT_FALSE(engine.KontextType);
    EXPECT_EQ(engine.steps, 5);
    EXPECT_FLOAT_EQ(engine.wgamma, 45.0f);
    EXPECT_FLOAT_EQ(engine.wrand, 0.0f);
    EXPECT_FALSE(engine.tropism);
    EXPECT_EQ(consoleForm(engine.returnstring), "C");
}

TEST_F(LoaderTest, TextIsWrittenByteForByte) {
    const std::string text = "axiom=F\xA7\r\nF->F\xA7\x01\r\n";
    ASSERT_EQ(load(text), nullptr);
    EXPECT_EQ(testsupport::readFile("temp.lin"), text);
    EXPECT_EQ(consoleForm(engine.returnstring), "F\xA7");
    ASSERT_NE(engine.RHead, nullptr);
    EXPECT_EQ(readRuleTexts(trace).at(0), "F->F\xA7\x01");
}

// A work file that cannot be written whole is a load error of its own, whoever runs the program (the
// tests may run as root, whom no permission stops), and the description loaded before stays.
TEST_F(LoaderTest, WorkFileThatCannotBeWrittenIsALoadError) {
    const struct {
        const char *name;
        void (*block)();
    } cases[] = {
        {"a folder of that name", [] { std::filesystem::create_directory("temp.lin"); }},
        {"a full device", [] { std::filesystem::create_symlink("/dev/full", "temp.lin"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load("axiom=A\nA->AB\nsteps=3\n"), nullptr);
        std::filesystem::remove("temp.lin");
        c.block();
        EXPECT_STREQ(load("axiom=C\nC->D\n"), "can't write temp.lin!");
        EXPECT_EQ(ruleSummary(), "A->AB;");
        EXPECT_EQ(consoleForm(engine.returnstring), "A");
        EXPECT_EQ(engine.steps, 3);
        std::filesystem::remove("temp.lin");
    }
}

constexpr std::size_t megabyte = std::size_t(1) << 20;

// Keywords that a refused description must not leave behind, then `count` copies of `line`.
std::string description(const std::string &line, int count) {
    std::string text = "axiom=F\nsteps=3\ngamma=10\ntropism\n";
    for (int i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

const char *const kNormal = "axiom=F\nF->F[+F]\nsteps=2\n";
const char *const kOverBudget = "description would pass the memory budget of 1 MB!";
const char *const kOutOfMemory = "out of memory while loading the description!";

// A rule line whose successor of 490 symbols takes about 24 KB, with a trace of about 1.5 KB.
const std::string kLongRule = "A->" + std::string(490, 'F');

// The loader's fixture, with what a refused description must leave behind.
class LoaderBudgetTest : public LoaderTest {
protected:
    // The engine holds nothing of a description: as a load of an empty file leaves it.
    void expectNothingLoaded() const {
        EXPECT_EQ(engine.RHead, nullptr);
        EXPECT_EQ(engine.RTail, nullptr);
        EXPECT_EQ(engine.SHead, nullptr);
        EXPECT_EQ(engine.STail, nullptr);
        EXPECT_EQ(engine.KHead, nullptr);
        EXPECT_EQ(engine.KTail, nullptr);
        EXPECT_FALSE(engine.KontextType);
        EXPECT_FALSE(engine.tropism);
        EXPECT_EQ(engine.steps, 5);
        EXPECT_FLOAT_EQ(engine.wgamma, 45.0f);
        ASSERT_NE(engine.Str[0], nullptr);
        ASSERT_NE(engine.Str[1], nullptr);
        EXPECT_EQ(engine.Str[0]->size + engine.Str[1]->size, 0);
        EXPECT_EQ(engine.returnstring, engine.Str[0]);
        EXPECT_FALSE(engine.StrSwitch);
        EXPECT_EQ(engine.currentlength, 0);
    }

    // A normal description loads and derives in the same engine.
    void expectNormalDescriptionWorks() {
        ASSERT_EQ(load(kNormal), nullptr);
        EXPECT_EQ(ruleCount(), 1);
        CaptureStdout quiet;
        EXPECT_EQ(engine.Run(), nullptr);
        EXPECT_TRUE(engine.habestring);
        EXPECT_EQ(engine.returnstring->size, 13);
    }
};

// What a description's records take is counted as they are read: one that fits loads, one that would
// pass the budget is refused and given back whole, whichever kind of record outgrows it.
TEST_F(LoaderBudgetTest, DescriptionOverTheBudgetIsRefusedAndGivenBack) {
    const struct {
        const char *name;
        std::string line;
        int fitting; // about 60 % of 1 MB
        int passing; // about 150 % of 1 MB
        // What one line gives.
        int rules;
        int shapes;
        int kontext;
    } cases[] = {
        {"rule lines", "F->F", 1800, 4500, 1, 0, 0},
        {"rules with names and conditions", "F(x):(x>1)->F(x*2)", 1200, 3000, 1, 0, 0},
        {"shape lines", "shapedefine S(a)->leaf(a)", 1000, 2600, 0, 1, 0},
        {"consider lines", "consider=" + std::string(400, '+'), 50, 120, 0, 0, 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine.memorybudget = megabyte;
        ASSERT_EQ(load(description(c.line, c.fitting)), nullptr);
        EXPECT_EQ(ruleCount(), c.rules * c.fitting);
        EXPECT_EQ(shapeCount(), c.shapes * c.fitting);
        EXPECT_EQ(kontextList().size(), static_cast<std::size_t>(c.kontext * c.fitting));

        EXPECT_STREQ(load(description(c.line, c.passing)), kOverBudget);
        // The console line stands on a line of its own, also after a list cut off in its middle.
        EXPECT_NE(trace.find("\nloading stopped: the description would pass the memory budget of 1 MB\n"),
                  std::string::npos);
        EXPECT_EQ(trace.find("loadet"), std::string::npos);
        expectNothingLoaded();

        engine.memorybudget = 0;
        expectNormalDescriptionWorks();
    }
}

// However the loader runs out of memory, it gives back what it read and says so; the program lives on.
TEST_F(LoaderBudgetTest, AllocationFailureIsReportedAndGivenBack) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    // About 1.4 GB of rules, far more than the limit leaves, also when earlier tests left much of the
    // heap free inside the address space already in use.
    const std::string text = description(kLongRule, 60000);
    EXPECT_EXIT(
        {
            engine.memorybudget = std::numeric_limits<std::size_t>::max();
            const char *result = nullptr;
            std::string console;
            {
                CaptureStdout capture;
                limitAddressSpace(addressSpaceInUse() + 64 * megabyte);
                result = engine.LoadText(text.c_str());
                limitAddressSpace(RLIM_INFINITY);
                console = capture.text();
            }
            const bool told = result != nullptr && std::string(result) == kOutOfMemory &&
                              console.find("\nloading stopped: out of memory\n") != std::string::npos;
            const bool givenBack = engine.RHead == nullptr && engine.Str[0] != nullptr &&
                                   engine.Str[0]->size == 0 && engine.steps == 5;
            engine.memorybudget = 0;
            const bool loadsAgain = load(kNormal) == nullptr && ruleCount() == 1;
            std::_Exit(told && givenBack && loadsAgain ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Without a budget of its own the loader keeps to half of the room the process has, so a description
// too large for the limit is refused before memory runs out; the memory a load gives back counts as
// room again, so a description that loaded once loads every time.
TEST_F(LoaderBudgetTest, AutomaticBudgetKeepsClearOfAnAddressSpaceLimit) {
    if (underSanitizer)
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    RuleClass probe;
    {
        CaptureStdout quiet;
        probe.ReadRule(kLongRule.c_str());
    }
    const std::size_t lineBytes = probe.memoryBytes() + heapBytes(sizeof(RNODE));
    // Under a limit of 256 MB more than is in use the budget is about 128 MB.
    const std::string fitting = description(kLongRule, static_cast<int>(100 * megabyte / lineBytes));
    const std::string passing = description(kLongRule, static_cast<int>(200 * megabyte / lineBytes));
    EXPECT_EXIT(
        {
            limitAddressSpace(addressSpaceInUse() + 256 * megabyte);
            bool loaded = true;
            for (int i = 0; i < 3; ++i)
                loaded = loaded && load(fitting) == nullptr;
            const char *result = load(passing);
            limitAddressSpace(RLIM_INFINITY);
            const bool refused =
                result != nullptr &&
                std::string(result).find("description would pass the memory budget of ") == 0 &&
                trace.find("loading stopped: the description would pass the memory budget") !=
                    std::string::npos;
            std::_Exit(loaded && refused && engine.RHead == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The budget is only as good as the count: a load takes from the heap what it counted. A plain rule takes
// a few hundred bytes, where its fixed-size fields once took about 1.4 KB.
TEST_F(LoaderBudgetTest, CountIsWhatTheHeapGives) {
    if (underSanitizer)
        GTEST_SKIP() << "the sanitizers' allocator keeps its own books";
    const struct {
        const char *name;
        std::string line;
        std::size_t mostPerLine;
    } cases[] = {
        {"plain rules", "F->F", 400},
        {"rules with names and conditions", "A(a)<F(x)>B(b):(x>1,a<b)->F(x*2)G(a,b)", 1200},
        {"shape lines", "shapedefine S(a)->leaf(a)", 700},
        {"ignore lines", "ignore=" + std::string(20, '+'), 20 * heapBytes(sizeof(KNODE))},
    };
    constexpr int lines = 20000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = description(c.line, lines);
        testsupport::writeFile("big.lin", text);
        ASSERT_EQ(load(kNormal), nullptr);
        std::size_t before = 0;
        std::size_t after = 0;
        {
            CaptureStdout quiet;
            before = mallinfo2().uordblks;
            ASSERT_EQ(engine.Load("big.lin"), nullptr);
            after = mallinfo2().uordblks;
        }
        // The axiom replaces the one before, which was the same.
        std::size_t counted = 0;
        for (const RNODE *head : {engine.RHead, engine.SHead})
            for (const RNODE *r = head; r != nullptr; r = r->rNext)
                counted += r->Rule->memoryBytes() + heapBytes(sizeof(RNODE));
        for (const KNODE *k = engine.KHead; k != nullptr; k = k->kNext)
            counted += heapBytes(sizeof(KNODE));
        const std::size_t taken = after - before;
        EXPECT_NEAR(static_cast<double>(taken), static_cast<double>(counted),
                    0.02 * static_cast<double>(counted));
        EXPECT_LE(taken / lines, c.mostPerLine);
    }
}

TEST(NumberReaderTest, ReadsUnsignedDecimals) {
    const struct {
        const char *text;
        int position;
        float value;
        int end;
    } cases[] = {
        {"12.5", 0, 12.5f, 4},
        {"x=12.5)", 2, 12.5f, 6},
        {"x=12.5)", 4, 12.5f, 0}, // the run reaches left as well; a point ends nothing
        {"=.5", 1, 0.5f, 0},
        {"=7.", 1, 7.0f, 3},
        {"=1.2.3", 1, 1.2f, 6},                   // a second point ends the fraction
        {"=0.123456789012", 1, 0.123456789f, 15}, // digits past the ninth fall below precision
        {"=123456789", 1, 123456789.0f, 10},
        {"=12345678901", 1, 12345678901.0f, 12}, // past 32 bits the value keeps its magnitude
        {"=2e5", 1, 2.0f, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        float value = 0, value2 = 0;
        std::string printed;
        {
            CaptureStdout quiet;
            value = getnumber(c.text, c.position);
            value2 = getnumber2(c.text, c.position);
            printed = quiet.text();
        }
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_FLOAT_EQ(value2, c.value);
        EXPECT_EQ(getnumberend(c.text, c.position), c.end);
        EXPECT_EQ(printed, "");
    }
    CaptureStdout capture;
    const float minus = getnumber("=-3", 1);
    const float empty = getnumber("", 0);
    EXPECT_EQ(capture.text(), "parser number not found\nparser number not found\n");
    EXPECT_EQ(minus, 0.0f);
    EXPECT_EQ(empty, 0.0f);
    EXPECT_EQ(getnumberend("=-3", 1), 0);
    EXPECT_TRUE(std::isinf(getnumber(("=" + std::string(45, '9')).c_str(), 1)));
    // Leading zeros whose weights pass the float range add nothing; they do not make it not-a-number.
    EXPECT_FLOAT_EQ(getnumber(("=" + std::string(45, '0') + "8").c_str(), 1), 8.0f);
}

TEST(NumberReaderTest, PowersWrapInsteadOfOverflowing) {
    EXPECT_EQ(Epower(10, 0), 1);
    EXPECT_EQ(Epower(10, 9), 1000000000);
    EXPECT_EQ(Epower2(3, 4), 81);
    EXPECT_EQ(Epower(10, 10), 1410065408); // 10^10 modulo 2^32
    EXPECT_EQ(Epower(2, 31), INT_MIN);
    EXPECT_EQ(Epower(10, 32), 0);
    EXPECT_EQ(Epower(7, -1), 1);
}

} // namespace
