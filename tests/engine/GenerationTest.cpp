#include "EngineTestSupport.h"
#include "LParserClass.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using testsupport::CaptureStdout;
using testsupport::consoleForm;
using testsupport::expectSameNodes;

// The derivation finds every symbol's contexts in one pass each way; these tests hold it to the
// symbol-by-symbol walk of PreKontextCheck and PostKontextCheck, and the written-out strings to the
// strings built one Append at a time.
class GenerationTest : public ::testing::Test {
protected:
    void load(const std::string &text) {
        CaptureStdout quiet;
        ASSERT_EQ(engine.LoadText(text.c_str()), nullptr) << quiet.text();
    }

    // The next generation as the rules and the context walk give it, symbol by symbol.
    std::string referenceStep() {
        std::string expected;
        for (ZNODE *z = engine.returnstring->ZHead; z != nullptr; z = z->zNext) {
            bool applied = false;
            for (RNODE *r = engine.RHead; r != nullptr && !applied; r = r->rNext) {
                RuleClass *rule = r->Rule;
                if (rule->Einsatzzeichen != z->Zeichen)
                    continue;
                engine.rNode = r;
                if (rule->PreKontext != 0 && !engine.PreKontextCheck(z))
                    continue;
                if (rule->PostKontext != 0 && !engine.PostKontextCheck(z))
                    continue;
                for (NString::ZNODE *s = rule->rulestring.ZHead; s != nullptr; s = s->zNext)
                    expected += s->Zeichen;
                applied = true;
            }
            if (!applied)
                expected += z->Zeichen;
        }
        return expected;
    }

    testsupport::ScratchDir dir;
    LParserClass engine;
};

TEST_F(GenerationTest, ContextsAsTheWalkFindsThem) {
    // Brackets unbalanced either way, branches at both ends, contexts that are passed over, brackets on
    // the list and as context symbols: the cases where the one-pass search could part from the walk.
    const std::string alphabet = "AB+-[]";
    std::mt19937 random(12345);
    auto pick = [&](const std::string &from) { return from[random() % from.size()]; };
    for (int round = 0; round < 3000; ++round) {
        std::string axiom;
        const int length = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i)
            axiom += pick(alphabet);
        std::string list;
        const int listed = static_cast<int>(random() % 3);
        for (int i = 0; i < listed; ++i)
            list += pick(round % 5 == 0 ? alphabet : std::string("+-AB"));
        std::string text = "axiom=" + axiom + "\n" + (round % 2 == 0 ? "ignore=" : "consider=") + list + "\n";
        const char *outcomes[] = {"x", "y", "z", "w"};
        for (const char *outcome : outcomes) {
            std::string rule;
            const int shape = static_cast<int>(random() % 3);
            const char predecessor = pick("AB+");
            if (shape != 1)
                rule += std::string(1, pick(alphabet)) + "<";
            rule += predecessor;
            if (shape != 0)
                rule += std::string(">") + pick(alphabet);
            text += rule + "->" + outcome + "\n";
        }
        text += "steps=1\n";
        SCOPED_TRACE(text);
        load(text);
        const std::string expected = referenceStep();
        CaptureStdout quiet;
        ASSERT_EQ(engine.Run(), nullptr);
        ASSERT_EQ(consoleForm(engine.returnstring), expected);
    }
}

// Several generations of systems with contexts, conditions and values, derived at once and one
// generation at a time through Parse on a string that went through the console form each time.
TEST_F(GenerationTest, RunGivesWhatSingleStepsGive) {
    const char *systems[] = {
        "axiom=F1F1F1\nignore=+-F\n0<0>0->0\n0<0>1->1[+F1F1]\n0<1>0->1\n0<1>1->1\n1<0>0->0\n1<0>1->1F1\n"
        "1<1>0->0\n1<1>1->0\nsteps=12\n",
        "axiom=A(1,1)\nA(l,w):(l<5)->F(l,w)[+A(l*1.5,w*0.7)][-A(l*1.5,w*0.7)]\nA(l,w)->F(l,w)A(1,w)\nsteps="
        "8\n",
        "axiom=B(2)A(1)A(3)\nignore=+\nB(b)<A(a):(a>b)->A(a-1)+B(b+a)\nA(a)>A(c)->A(a+c)\nsteps=6\n",
        "axiom=BA\nignore=A\nA->A[C]A\nB<C->C\nsteps=9\n",
    };
    for (const char *system : systems) {
        SCOPED_TRACE(system);
        load(system);
        const int steps = engine.steps;
        std::string stepwise;
        {
            CaptureStdout quiet;
            for (int i = 0; i < steps; ++i)
                ASSERT_EQ(engine.Parse(), nullptr);
        }
        stepwise = consoleForm(engine.returnstring);
        load(system);
        CaptureStdout quiet;
        ASSERT_EQ(engine.Run(), nullptr);
        EXPECT_EQ(consoleForm(engine.returnstring), stepwise);
    }
}

// A string long enough to be written by several threads has every node, link and value of the one
// built symbol by symbol; a block given back by one engine's string and reused by the next engine's
// holds no trace of the first.
TEST_F(GenerationTest, WrittenStringsAndReusedBlocks) {
    const std::string bigSystem = "axiom=F(1)\nF(x):(x<9)->F(x+1)GF(x*2,x)\nF(x)->F(1)\nsteps=24\n";
    const std::string smallSystem = "axiom=X\nX->F[+X][-X]FX\nF->FF\nsteps=7\n";
    std::string smallWord;
    {
        LParserClass other;
        CaptureStdout quiet;
        ASSERT_EQ(other.LoadText(smallSystem.c_str()), nullptr);
        ASSERT_EQ(other.Run(), nullptr);
        smallWord = consoleForm(other.returnstring);
    }
    for (int round = 0; round < 2; ++round) {
        load(bigSystem);
        {
            CaptureStdout quiet;
            ASSERT_EQ(engine.Run(), nullptr);
        }
        const LString *word = engine.returnstring;
        ASSERT_GT(word->size, 1 << 20);
        LString expected;
        expected.Append(word); // copied node by node, one Append each
        expectSameNodes(word, &expected, false);

        // A cancel leaves the engine ready; the next load writes into the blocks just given back.
        load(bigSystem);
        engine.Abbrechen();
        {
            CaptureStdout quiet;
            ASSERT_EQ(engine.Run(), nullptr);
        }
        EXPECT_FALSE(engine.habestring);
        load(smallSystem);
        {
            CaptureStdout quiet;
            ASSERT_EQ(engine.Run(), nullptr);
        }
        EXPECT_EQ(consoleForm(engine.returnstring), smallWord);
    }
}

} // namespace
