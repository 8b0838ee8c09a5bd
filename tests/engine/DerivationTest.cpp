#include "EngineTestSupport.h"
#include "LParserClass.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// GCC 12 at -O3 reports a false -Wrestrict inside std::string's operator+ for a literal joined to a
// string (GCC bug 105329); the lists these tests build are joined that way.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using testsupport::consoleForm;
using testsupport::expectSameNodes;

using testsupport::CaptureStdout;

// A parameter name made of letters only, distinct for every index.
std::string nameOf(int i) {
    return std::string("p") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
}

class DerivationTest : public ::testing::Test {
protected:
    void load(const std::string &text) {
        CaptureStdout quiet;
        ASSERT_EQ(engine.LoadText(text.c_str()), nullptr) << quiet.text();
    }

    const char *run() {
        CaptureStdout capture;
        const char *result = engine.Run();
        trace = capture.text();
        return result;
    }

    std::string derive(const std::string &text) {
        load(text);
        EXPECT_EQ(run(), nullptr);
        return consoleForm(engine.returnstring);
    }

    testsupport::ScratchDir dir;
    LParserClass engine;
    std::string trace;
};

TEST_F(DerivationTest, Generations) {
    const struct {
        const char *name;
        const char *description;
        const char *result;
    } cases[] = {
        {"plain rule every occurrence", "axiom=F-F\nF->F+F\nsteps=2\n", "F+F+F+F-F+F+F+F"},
        {"no rule copies parameters", "axiom=A(1,2)B\nB->C\nsteps=1\n", "A(1.000000,2.000000)C"},
        {"first applicable rule wins", "axiom=A(1)A(5)\nA(x):(x<3)->B(x)\nA(x)->C(x*2)\nsteps=1\n",
         "B(1.000000)C(10.000000)"},
        {"contexts bind by position", "axiom=A(1)B(2,3)C(4)\nA(a)<B(x,y)>C(c)->X(a,x,y,c)\nsteps=1\n",
         "A(1.000000)X(1.000000,2.000000,3.000000,4.000000)C(4.000000)"},
        {"left context only", "axiom=A(1)B(2)\nA(a)<B(b)->X(a,b)\nsteps=1\n",
         "A(1.000000)X(1.000000,2.000000)"},
        {"right context only", "axiom=B(2)C(3)\nB(b)>C(c)->X(b,c)\nsteps=1\n",
         "X(2.000000,3.000000)C(3.000000)"},
        {"extra value shifts the binding", "axiom=A(1,2)B(3)\nA(a)<B(b)->X(a,b)\nsteps=1\n",
         "A(1.000000,2.000000)X(1.000000,2.000000)"},
        {"missing values are 0, not stale", "axiom=A(7)B(9)A(7)B\nA(a)<B(b)->X(a,b)\nsteps=1\n",
         "A(7.000000)X(7.000000,9.000000)A(7.000000)X(7.000000,0.000000)"},
        {"failed context gives way", "axiom=CB\nA<B->X\nB->Y\nsteps=1\n", "CY"},
        {"no left context at the start", "axiom=BA\nA<B->X\nsteps=1\n", "BA"},
        {"no right context at the end", "axiom=AB\nB>A->X\nsteps=1\n", "AB"},
        {"contexts across branches", "axiom=A[B]C\nA<C->c\nA<B->b\nA>C->a\nB>C->x\nsteps=1\n", "a[b]c"},
        {"ignore mode", "axiom=A+B\nignore=+-\nA<B->b\nA>B->a\nsteps=1\n", "a+b"},
        {"consider mode passes over the rest", "axiom=AXB\nconsider=AB\nA<B->b\nA>B->a\nsteps=1\n", "aXb"},
        {"consider mode: listed symbols decide", "axiom=AXB\nconsider=AX\nA>B->a\nsteps=1\n", "AXB"},
        {"steps 0 derive nothing", "axiom=F\nF->FF\nsteps=0\n", "F"},
        {"empty successor deletes", "axiom=AFA\nF->\nsteps=1\n", "AA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(derive(c.description), c.result);
        EXPECT_TRUE(engine.habestring);
        EXPECT_FALSE(engine.parserunning);
    }
}

TEST_F(DerivationTest, FlagsAndSlotsAfterSuccess) {
    load("axiom=F\nF->FF\nsteps=3\n");
    engine.numoflines = 7;
    engine.numofpolys = 7;
    engine.numofbranches = 7;
    ASSERT_EQ(run(), nullptr);
    EXPECT_EQ(trace, "step 1\nstep 2\nstep 3\n");
    EXPECT_EQ(engine.currentstep, 3);
    EXPECT_TRUE(engine.habestring);
    EXPECT_FALSE(engine.parserunning);
    EXPECT_EQ(engine.returnstring, engine.Str[engine.StrSwitch]);
    EXPECT_EQ(engine.Str[!engine.StrSwitch], nullptr) << "the old generation's slot is emptied";
    EXPECT_EQ(engine.returnstring->size, 8);
    EXPECT_EQ(engine.currentlength, 8);
    EXPECT_EQ(engine.buildlength, 8);
    EXPECT_EQ(engine.numoflines + engine.numofpolys + engine.numofbranches, 0);

    for (const int steps : {0, -3}) {
        load("axiom=FG\nF->FF\n");
        engine.steps = steps;
        ASSERT_EQ(run(), nullptr);
        EXPECT_EQ(trace, "");
        EXPECT_EQ(engine.currentstep, 0);
        EXPECT_TRUE(engine.habestring);
        EXPECT_EQ(consoleForm(engine.returnstring), "FG");
        EXPECT_EQ(engine.currentlength, 2);
    }
}

TEST_F(DerivationTest, CancelBeforeTheFirstSymbol) {
    load("axiom=FF\nF->FF\nsteps=4\n");
    LString *axiom = engine.returnstring;
    engine.Abbrechen();
    ASSERT_EQ(run(), nullptr);
    EXPECT_EQ(trace, "step 1\nabbruch parser\n");
    EXPECT_EQ(engine.currentstep, 1);
    EXPECT_FALSE(engine.habestring);
    EXPECT_FALSE(engine.abbruchjetzt);
    EXPECT_FALSE(engine.parserunning);
    EXPECT_EQ(engine.returnstring, axiom);
    EXPECT_EQ(engine.Str[engine.StrSwitch], axiom);
    ASSERT_NE(engine.Str[!engine.StrSwitch], nullptr);
    EXPECT_EQ(engine.Str[!engine.StrSwitch]->size, 0);

    // Parse on its own stops before the first symbol and leaves the current generation alone.
    ASSERT_EQ(engine.Parse(), nullptr);
    engine.Abbrechen();
    LString *first = engine.returnstring;
    ASSERT_EQ(engine.Parse(), nullptr);
    EXPECT_EQ(engine.returnstring, first);
    EXPECT_EQ(consoleForm(first), "FFFF");
    EXPECT_EQ(engine.currentlength, 4);
}

// The window cancels from another thread while the progress display reads the counters.
TEST_F(DerivationTest, CancelFromAnotherThreadDuringAGeneration) {
    load("axiom=F\nF->FF\nsteps=40\n");
    const char *result = "unset";
    std::thread worker([&] {
        CaptureStdout quiet;
        result = engine.Run();
    });
    int seenBuilding = 0;
    while (!engine.parserunning.load())
        std::this_thread::yield();
    while (engine.currentstep.load() < 19 && engine.parserunning.load())
        std::this_thread::yield();
    while (engine.buildlength.load() == 0 && engine.parserunning.load())
        std::this_thread::yield();
    seenBuilding = engine.buildlength.load();
    engine.Abbrechen();
    worker.join();

    EXPECT_EQ(result, nullptr);
    EXPECT_GT(seenBuilding, 0);
    EXPECT_FALSE(engine.habestring);
    EXPECT_FALSE(engine.abbruchjetzt);
    EXPECT_FALSE(engine.parserunning);
    const int k = engine.currentstep;
    ASSERT_GE(k, 19);
    ASSERT_LT(k, 40);
    // Cancelled inside generation k the current one is k-1; cancelled after its last symbol, k.
    const long long current = engine.returnstring->size;
    const LString *partial = engine.Str[!engine.StrSwitch];
    if (current == 1LL << (k - 1)) {
        ASSERT_NE(partial, nullptr);
        EXPECT_LT(partial->size, 1LL << k);
    } else {
        EXPECT_EQ(current, 1LL << k);
    }
    EXPECT_EQ(engine.currentlength, current);
}

// Cancelled at different points, small strings and strings large enough to be written by several
// threads, with and without values: the current generation is the last complete one and the other slot
// holds the part of the next that was built, both as the derivation alone would give them.
TEST_F(DerivationTest, CancelLeavesTheCompleteAndThePartialGeneration) {
    const struct {
        const char *name;
        const char *rules;
        int step;    // the generation to cancel in
        int partial; // symbols built before the cancel
    } cases[] = {
        {"small", "axiom=F\nF->FF\n", 12, 1000},
        {"large", "axiom=F\nF->FF\n", 22, 1500000},
        {"large with values", "axiom=F(1)\nF(x)->F(x)F(x+1)\n", 21, 1200000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string(c.rules) + "steps=40\n");
        // Run raises the running flag before it sets the step to 1, so the step the last row stopped in
        // must not be there to be read in between.
        engine.currentstep = 0;
        const char *result = "unset";
        std::thread worker([&] {
            CaptureStdout quiet;
            result = engine.Run();
        });
        while (!engine.parserunning.load())
            std::this_thread::yield();
        // The count of the generation before stays until the next one starts: a count equal to the
        // length of the last complete generation is taken for that one's. Every generation from the
        // step on offers nearly its whole derivation to the wait, so a busy machine cannot make it miss.
        auto building = [&] {
            if (engine.currentstep.load() < c.step)
                return false;
            const int built = engine.buildlength.load();
            return built >= c.partial && built != engine.currentlength.load();
        };
        while (!building() && engine.parserunning.load())
            std::this_thread::yield();
        engine.Abbrechen();
        worker.join();

        EXPECT_EQ(result, nullptr);
        EXPECT_FALSE(engine.habestring);
        EXPECT_FALSE(engine.abbruchjetzt);
        EXPECT_FALSE(engine.parserunning);
        const int k = engine.currentstep;
        ASSERT_GE(k, c.step);
        // Neither generation is written out as a string until its slot is read.
        EXPECT_TRUE(engine.Str[engine.StrSwitch ? 1 : 0].parked());
        EXPECT_TRUE(engine.Str[engine.StrSwitch ? 0 : 1].parked() ||
                    engine.Str[engine.StrSwitch ? 0 : 1].symbols() == 0);
        ASSERT_EQ(engine.returnstring, engine.Str[engine.StrSwitch ? 1 : 0]);
        const LString *partial = engine.Str[engine.StrSwitch ? 0 : 1];

        LParserClass reference;
        auto generation = [&](int n) {
            CaptureStdout quiet;
            EXPECT_EQ(
                reference.LoadText((std::string(c.rules) + "steps=" + std::to_string(n) + "\n").c_str()),
                nullptr);
            EXPECT_EQ(reference.Run(), nullptr);
            return std::make_unique<LString>(*reference.returnstring);
        };
        if (partial == nullptr) {
            // The cancel came after the generation's last symbol: that generation is the current one.
            expectSameNodes(engine.returnstring, generation(k).get(), false);
            continue;
        }
        // A small generation is written in one go, so the cancel may also come between its last symbol
        // and the first of the next: then the next one is parked empty, and the complete one is the
        // generation whose count passed the mark.
        EXPECT_GE(partial->size > 0 ? partial->size : engine.currentlength.load(), c.partial);
        expectSameNodes(engine.returnstring, generation(k - 1).get(), false);
        expectSameNodes(partial, generation(k).get(), true);
    }
}

TEST_F(DerivationTest, ExpressionErrorInAStep) {
    const struct {
        const char *name;
        const char *rule;
    } cases[] = {
        {"successor", "C->D(1+)\n"},
        {"condition", "C:(1+)->D\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("axiom=A\nA->B\nB->C\nsteps=5\n") + c.rule);
        const char *message = run();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(trace, std::string("step 1\nstep 2\nstep 3\nFEHLER! ") + message + "\n");
        EXPECT_EQ(engine.currentstep, 3);
        // The window shows and interprets the last complete generation: it is a string already, while
        // the partial one waits in its flat form.
        EXPECT_FALSE(engine.Str[engine.StrSwitch ? 1 : 0].parked());
        EXPECT_TRUE(engine.Str[engine.StrSwitch ? 0 : 1].parked());
        EXPECT_EQ(consoleForm(engine.Str[engine.StrSwitch ? 0 : 1]), "");
        EXPECT_EQ(consoleForm(engine.returnstring), "C");
        EXPECT_FALSE(engine.habestring);
        EXPECT_FALSE(engine.abbruchjetzt);
        EXPECT_FALSE(engine.parserunning);
    }
}

// Rule, string and ignore list built by hand, so each check is asked about one symbol.
class KontextTest : public ::testing::Test {
protected:
    void prepare(const char *symbols, const char *ruleText, const char *list, bool consider) {
        string.Destroy();
        for (const char *c = symbols; *c != '\0'; ++c)
            string.Append(*c);
        {
            CaptureStdout quiet;
            auto *rule = new RuleClass;
            rule->ReadRule(ruleText);
            engine.AppendRule(rule);
        }
        engine.rNode = engine.RTail;
        for (const char *c = list; *c != '\0'; ++c)
            engine.AppendKontextList(*c);
        engine.SetKontextType(consider);
    }

    ZNODE *node(int index) {
        if (index < 0)
            return nullptr;
        ZNODE *z = string.ZHead;
        for (int i = 0; i < index; ++i)
            z = z->zNext;
        return z;
    }

    int indexOf(const ZNODE *wanted) {
        int i = 0;
        for (const ZNODE *z = string.ZHead; z != nullptr; z = z->zNext, ++i)
            if (z == wanted)
                return i;
        return -1;
    }

    LParserClass engine;
    LString string;
};

TEST_F(KontextTest, ContextChecks) {
    const struct {
        const char *symbols;
        int symbol;
        const char *rule;
        const char *list;
        bool consider;
        bool pre; // check the left context, else the right
        bool found;
    } cases[] = {
        {"A[B]C", 4, "A<C->X", "", false, true, true},
        {"A[B]C", 2, "A<B->X", "", false, true, true},
        {"A[B]C", 0, "A>C->X", "", false, false, true},
        {"A[B]C", 2, "B>C->X", "", false, false, false},
        {"A[B][C]D", 7, "A<D->X", "", false, true, true},
        {"A[B][C]D", 5, "A<C->X", "", false, true, true},
        {"A[B[C]]D", 0, "A>D->X", "", false, false, true},
        {"A[B[C]]D", 3, "B>D->X", "", false, false, false},
        {"A+B", 2, "A<B->X", "+-", false, true, true},
        {"A+B", 0, "A>B->X", "+-", false, false, true},
        {"A+B", 2, "A<B->X", "", false, true, false},
        {"AXB", 2, "A<B->X", "AB", true, true, true},
        {"AXB", 0, "A>B->X", "AB", true, false, true},
        {"AXB", 0, "A>B->X", "AX", true, false, false},
        // In the ignore mode the right-context search passes over listed symbols at its start
        // without comparing them, unless it reaches the last symbol.
        {"A+B", 0, "A>+->X", "+", false, false, false},
        {"A+", 0, "A>+->X", "+", false, false, true},
        {"A+", 1, "+<A->X", "+", false, true, false},
        {"+A", 1, "+<A->X", "+", false, true, true},
        // Unbalanced brackets end the walk without error.
        {"A]B", 2, "A<B->X", "", false, true, true},
        {"]B", 1, "A<B->X", "", false, true, false},
        {"A[BC", 0, "A>C->X", "", false, false, true},
        {"A[", 0, "A>B->X", "", false, false, false},
        {"[[[A", 3, "B<A->X", "", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.symbols) + " " + c.rule);
        {
            CaptureStdout quiet;
            engine.Load("");
            prepare(c.symbols, c.rule, c.list, c.consider);
        }
        const bool found =
            c.pre ? engine.PreKontextCheck(node(c.symbol)) : engine.PostKontextCheck(node(c.symbol));
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(KontextTest, BracketSkips) {
    const struct {
        const char *symbols;
        int from;
        bool forward;
        int result; // -1: none
    } cases[] = {
        {"A[B]C", 1, true, 4},     {"A[B[C]]D", 1, true, 7}, {"A[B]", 1, true, 3},
        {"A[BC", 1, true, 3},      {"A[", 1, true, -1},      {"A[B]C", 3, false, 0},
        {"A[[B]C]D", 6, false, 0}, {"AB]C", 2, false, 0},    {"]A", 0, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.symbols);
        string.Destroy();
        for (const char *s = c.symbols; *s != '\0'; ++s)
            string.Append(*s);
        ZNODE *reached =
            c.forward ? engine.SkipPostBrackets(node(c.from)) : engine.SkipPreBrackets(node(c.from));
        EXPECT_EQ(indexOf(reached), c.result);
    }
}

TEST_F(DerivationTest, PrintRules) {
    {
        CaptureStdout capture;
        engine.PrintRules();
        EXPECT_EQ(capture.text(), "------------------Regeln-------------------\n"
                                  "-------------------------------------------\n");
    }
    load("axiom=F\nF(x):(x>1)->G(x)\nA<B->C\n");
    std::string rules;
    {
        CaptureStdout capture;
        for (const RNODE *n = engine.RHead; n != nullptr; n = n->rNext)
            n->Rule->Print();
        rules = capture.text();
    }
    CaptureStdout capture;
    engine.PrintRules();
    EXPECT_EQ(capture.text(), "------------------Regeln-------------------\n" + rules +
                                  "-------------------------------------------\n");
    EXPECT_NE(rules.find(" Regel: A<B->C\n"), std::string::npos);
}

TEST_F(DerivationTest, ValueArrayBeyondSixty) {
    // 40 values of the left context and 40 of the symbol: every name sees its own value.
    std::string left = "L(", symbol = "S(", axiomLeft = "L(", axiomSymbol = "S(";
    for (int i = 0; i < 40; ++i) {
        left += (i ? "," : "") + nameOf(i);
        symbol += (i ? "," : "") + nameOf(40 + i);
        axiomLeft += (i ? "," : "") + std::to_string(i + 1);
        axiomSymbol += (i ? "," : "") + std::to_string(100 + i);
    }
    derive("axiom=" + axiomLeft + ")" + axiomSymbol + ")\n" + left + ")<" + symbol + ")->X(" + nameOf(0) +
           "," + nameOf(39) + "," + nameOf(40) + "," + nameOf(79) + ")\nsteps=1\n");
    const ZNODE *x = engine.returnstring->ZTail;
    ASSERT_EQ(x->Zeichen, 'X');
    std::vector<float> values;
    for (const PNODE *p = x->PHead; p != nullptr; p = p->pNext)
        values.push_back(p->Parameter);
    EXPECT_EQ(values, (std::vector<float>{1, 40, 100, 139}));

    // 110 names and a symbol without values: the names past its values read 0 and nothing is read
    // outside the array.
    std::string names = "A(", axiom = "A(5)";
    for (int i = 0; i < 110; ++i)
        names += (i ? "," : "") + nameOf(i);
    EXPECT_EQ(
        derive("axiom=" + axiom + "\n" + names + ")->B(" + nameOf(0) + "," + nameOf(109) + ")\nsteps=1\n"),
        "B(5.000000,0.000000)");
}

// Any description loads and derives without a crash, a hang or a write past a buffer.
TEST_F(DerivationTest, BadDescriptions) {
    std::string hundred = "axiom=F(";
    std::string names = "F(";
    for (int i = 0; i < 100; ++i) {
        hundred += (i ? "," : "") + std::to_string(i);
        names += (i ? "," : "") + nameOf(i);
    }
    std::string defines;
    for (int i = 0; i < 150; ++i)
        defines += "define d" + std::to_string(i) + "=F" + std::to_string(i) + "\n";
    std::string binary;
    for (int i = 1; i < 256; ++i)
        binary += static_cast<char>(i);
    const std::string cases[] = {
        "axiom=F[[[[A\nA->]]]A[\nF<A->A]\nA>F->[F\n",
        "axiom=]]]]F[[[[\nF->]F[\nF>F->F\nF<F->F\n",
        "axiom=\nsteps=\nF->\n->\n->->\nshapedefine \ndefine \naxiom=(\n",
        "axiom=F\n" + std::string(10000, 'F') + "->" + std::string(10000, '[') + "\n",
        "axiom=F\n" + defines + "F->d0+d99+d100+d149\n",
        hundred + ")\n" + names + ")->F(" + nameOf(99) + "+1," + nameOf(0) + ")F\n",
        "axiom=" + std::string(240, '[') + "A" + std::string(240, ']') + "B\nB<A->X\nA>B->Y\nA->[A]A\n",
        "axiom=" + binary + "\n" + binary + "->" + binary + "\nignore=" + binary + "\n",
        "axiom=A(1)\nA(x):(x<1e30)->A(x*1e10)A(x/0)\nA(x)->A(x%0)\n",
        "axiom=A\nA(a,a)->B(a)\nA->B(,)(\n",
        // A keyword found further on reads its number from position 6, here inside a long run of zeros.
        "axiom=F\n" + std::string(45, '0') + "8steps=1.5\n",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        CaptureStdout quiet;
        engine.LoadText(text.c_str());
        engine.steps = 3;
        engine.Run();
        EXPECT_FALSE(engine.parserunning);
        ASSERT_NE(engine.returnstring, nullptr);
        EXPECT_EQ(engine.currentlength, engine.returnstring->size);
    }
}

} // namespace
