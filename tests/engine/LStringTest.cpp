/*
 * Tests LString, a string of symbols that each carry float parameters in doubly linked ZNODE and
 * PNODE lists, and its twins NString and RString, whose parameters are texts. fill builds a string
 * from Symbol rows, and contentOf reads it back while checking every link and the size. textOf and
 * printfForm render the expected text. These are compared with the console form from Print, the
 * bounded buffer form from print, and the work file temp.ls that GetString writes, including when
 * a cancel flag is set. Other tests cover deep copies, appending a string to itself, Replace,
 * Destroy and refill, and building from flat arrays on several threads with NodeBlock reuse.
 */
#include "LString.h"
#include "EngineTestSupport.h"
#include "NString.h"
#include "RString.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// One symbol and its values in order, used both as test input and as the decoded content of a
// string.
struct Symbol {
    char zeichen;
    std::vector<float> parameters;
};

// Each value goes in right after its symbol, because AppendParameter attaches to the last symbol
// appended.
void fill(LString &s, const std::vector<Symbol> &symbols) {
    for (const Symbol &symbol : symbols) {
        s.Append(symbol.zeichen);
        for (float value : symbol.parameters)
            s.AppendParameter(value);
    }
}

// The content of a string read the way the engine reads it, forwards, and checked backwards along
// the prev links so that a broken link shows up too.
std::vector<Symbol> contentOf(const LString &s) {
    std::vector<Symbol> forward;
    // Holds the node reached just before, so each zPrev is checked against it and the head's zPrev
    // must be null.
    const ZNODE *last = nullptr;
    for (const ZNODE *z = s.ZHead; z != nullptr; z = z->zNext) {
        EXPECT_EQ(z->zPrev, last);
        Symbol symbol{z->Zeichen, {}};
        const PNODE *lastParam = nullptr;
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext) {
            EXPECT_EQ(p->pPrev, lastParam);
            symbol.parameters.push_back(p->Parameter);
            lastParam = p;
        }
        // PTail is only checked when the symbol has values; for an empty list its value is not
        // asserted.
        if (z->PHead != nullptr) {
            EXPECT_EQ(z->PTail, lastParam);
        }
        forward.push_back(symbol);
        last = z;
    }
    if (s.ZHead != nullptr) {
        EXPECT_EQ(s.ZTail, last);
    }
    // A size that drifts from the real node count fails here, even if every link is right.
    EXPECT_EQ(s.size, static_cast<int32_t>(forward.size()));
    return forward;
}

// Puts each value in its own parentheses with std::to_string, e.g. {'F',{1,2}} gives
// "F(1.000000)(2.000000)", so it compares content only, not a printed form.
std::string textOf(const std::vector<Symbol> &symbols) {
    std::string text;
    for (const Symbol &symbol : symbols) {
        text += symbol.zeichen;
        // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict inside std::string for
        // "(" + std::string + ")".
        for (float value : symbol.parameters) {
            text += '(';
            text += std::to_string(value);
            text += ')';
        }
    }
    return text;
}

// console is what Print and GetString produce. In buffer, every value, the last included, is
// followed by ',' and there is no ')', e.g. "F(1.000000,0.500000,+[" against
// "F(1.000000,0.500000)+[".
struct PrintedForms {
    const char *name;
    std::vector<Symbol> content;
    const char *console; // without its newline
    const char *buffer;
};

const PrintedForms printedForms[] = {
    {"ParametersThenPlainSymbols",
     {{'F', {1, 0.5f}}, {'+', {}}, {'[', {}}},
     "F(1.000000,0.500000)+[",
     "F(1.000000,0.500000,+["},
    {"TwoSymbolsWithParameters",
     {{'A', {1}}, {'B', {-2}}},
     "A(1.000000)B(-2.000000)",
     "A(1.000000,B(-2.000000,"},
    {"SingleValue", {{'X', {0.1f}}}, "X(0.100000)", "X(0.100000,"},
    {"ShapeName", {{'l', {}}, {'e', {}}, {'a', {}}, {'f', {0.5f}}}, "leaf(0.500000)", "leaf(0.500000,"},
    {"NoParameters", {{'F', {}}, {']', {}}, {' ', {}}}, "F] ", "F] "},
    {"LargeAndSmallValues",
     {{'G', {1e10f, -0.0000004f, 123.4567f}}},
     "G(10000000000.000000,-0.000000,123.456703)",
     "G(10000000000.000000,-0.000000,123.456703,"},
    {"Empty", {}, "", ""},
};

TEST(LStringTest, PrintedFormsMatchTable) {
    for (const PrintedForms &row : printedForms) {
        SCOPED_TRACE(row.name);
        LString s;
        fill(s, row.content);
        // Collects whatever is written to stdout while it is alive.
        testsupport::CaptureStdout printed;
        s.Print();
        EXPECT_EQ(printed.text(), std::string(row.console) + "\n") << "the console form ends its line";

        char buffer[500];
        // With the buffer prefilled, a missing terminator shows up as trailing 'x' characters in
        // the comparison.
        std::memset(buffer, 'x', sizeof buffer);
        s.print(buffer);
        EXPECT_STREQ(buffer, row.buffer);

        // Each row gets its own scratch directory, where temp.ls is written and read back by its
        // relative name.
        testsupport::ScratchDir dir;
        s.GetString();
        EXPECT_EQ(testsupport::readFile("temp.ls"), std::string(row.console) + "\n");
    }
}

TEST(LStringTest, GetStringReplacesEarlierFileAndLeavesItWhenItCannotWrite) {
    testsupport::ScratchDir dir;
    // The older text is longer, so an exact match proves GetString truncates the file rather than
    // writing over its start.
    testsupport::writeFile("temp.ls", "an older and much longer generation\n");
    LString s;
    fill(s, {{'F', {2}}});
    s.GetString();
    EXPECT_EQ(testsupport::readFile("temp.ls"), "F(2.000000)\n");

    // A directory in the way makes the file impossible to create; nothing is reported.
    std::filesystem::remove("temp.ls");
    // A directory named temp.ls cannot be opened as a file for writing.
    std::filesystem::create_directory("temp.ls");
    testsupport::CaptureStdout capture;
    s.GetString();
    // The failed write prints nothing, and the directory is left as it was.
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(std::filesystem::is_directory("temp.ls"));
}

// The printed form as the program has always written it, one printf "%f" per value; `closing` ends a
// parameter list.
std::string printfForm(const LString &s, char closing) {
    std::string text;
    for (const ZNODE *z = s.ZHead; z != nullptr; z = z->zNext) {
        text += z->Zeichen;
        // A symbol without values gets no parentheses, so "F+" stays plain.
        if (z->PHead == nullptr)
            continue;
        text += '(';
        for (const PNODE *p = z->PHead; p != nullptr; p = p->pNext) {
            // 400 bytes hold the widest "%f" result of any float, whose largest finite value has
            // 39 integer digits.
            char number[400];
            std::snprintf(number, sizeof number, "%f", static_cast<double>(p->Parameter));
            text += number;
            // Every value but the last is followed by ','. closing ')' gives the console and file
            // form, and ',' gives the buffer form, e.g. "F(1.000000,0.500000,".
            text += p->pNext != nullptr ? ',' : closing;
        }
    }
    return text;
}

// Symbols of every byte and values of every kind, over several of the file's blocks.
LString mixedString(std::size_t symbols, unsigned seed) {
    // A fixed seed makes each string the same on every run.
    std::mt19937 random(seed);
    LString s;
    for (std::size_t i = 0; i < symbols; ++i) {
        // Any byte can be a symbol, the zero character included.
        s.Append(static_cast<char>(random() % 256));
        const unsigned values = random() % 4;
        for (unsigned k = 0; k < values; ++k) {
            // Raw bit patterns include NaN, infinities and denormals, which "%f" must print just
            // as printf does.
            const std::uint32_t bits = static_cast<std::uint32_t>(random());
            float value;
            std::memcpy(&value, &bits, sizeof value);
            // Half of them everyday values, as a derivation makes them.
            if (random() % 2 == 0)
                value = static_cast<float>(static_cast<int>(random() % 2000000) - 1000000) / 1024.0f;
            s.AppendParameter(value);
        }
    }
    return s;
}

// The work file, the console form and the buffer form hold exactly what printf's "%f" made of each value
// before, with and without a cancel request to look at.
TEST(LStringTest, PrintedFormsAreThePrintfFormsByteForByte) {
    struct Case {
        const char *name;
        LString string;
    };
    Case cases[] = {{"empty", LString()},
                    {"symbols without values", LString()},
                    {"values of every kind", mixedString(2000, 1)},
                    {"several megabytes", mixedString(300000, 2)}};
    // Filled after the array is built, so "symbols without values" holds 300000 symbols cycling
    // through every byte.
    for (int i = 0; i < 300000; ++i)
        cases[1].string.Append(static_cast<char>(i % 256));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = printfForm(c.string, ')') + "\n";
        testsupport::ScratchDir dir;
        c.string.GetString();
        // EXPECT_TRUE with == keeps a mismatch from printing both multi-megabyte strings.
        EXPECT_TRUE(testsupport::readFile("temp.ls") == expected);
        // With a flag that is never set, GetString must finish and return true.
        const EngineFlag never{false};
        // Removed first, so the second write has to create the file anew.
        std::filesystem::remove("temp.ls");
        EXPECT_TRUE(c.string.GetString(&never));
        EXPECT_TRUE(testsupport::readFile("temp.ls") == expected);

        testsupport::CaptureStdout console;
        c.string.Print();
        EXPECT_TRUE(console.text() == expected);

        // Compared by length: a symbol may be the zero character.
        const std::string cut = printfForm(c.string, ',').substr(0, 499);
        std::vector<char> buffer(501, 'x');
        // The 501st byte lies outside the capacity given and must keep its 'x'.
        c.string.print(buffer.data(), 500);
        EXPECT_TRUE(std::string(buffer.data(), cut.size()) == cut);
        EXPECT_EQ(buffer[cut.size()], '\0');
        EXPECT_EQ(buffer[500], 'x');
    }
}

// A cancel request stops the work file: set before the writing starts, or while the writer is held in
// the middle of the file (a pipe in place of it); the unfinished file is removed, and the writer says it
// stopped. Without a request the whole string comes through.
TEST(LStringTest, CancelledFileWriteStopsAndRemovesTheFile) {
    // The file must be far larger than the 256 KiB where the pipe holds the writer, so the cancel
    // comes well before the end.
    const LString s = mixedString(400000, 3);
    const std::string whole = printfForm(s, ')') + "\n";
    ASSERT_GT(whole.size(), std::size_t(4) << 20);

    {
        testsupport::ScratchDir dir;
        testsupport::writeFile("temp.ls", "an older generation\n");
        // Set before the call, the request makes GetString return false and remove even the older
        // file.
        const EngineFlag cancel{true};
        EXPECT_FALSE(s.GetString(&cancel));
        EXPECT_FALSE(std::filesystem::exists("temp.ls"));
        EXPECT_TRUE(cancel.load()) << "the caller clears the request";
    }

    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled in the middle" : "not cancelled");
        testsupport::ScratchDir dir;
        // 256 KiB, i.e. 262144 bytes, pass before the writer is held.
        constexpr std::size_t held = std::size_t(256) << 10;
        // The pipe stands where temp.ls goes; waitHeld reports that the writer is stalled in it,
        // and release lets it go on, so the flag is set while the file is half written.
        testsupport::HeldPipe pipe("temp.ls", held, std::chrono::seconds(10));
        ASSERT_TRUE(pipe.made());
        EngineFlag cancel{false};
        // Starts as the opposite of the expected result, so a writer that never stores one fails
        // the check.
        bool result = !cancelled;
        std::thread writer([&] { result = s.GetString(&cancel); });
        const bool wasHeld = pipe.waitHeld(std::chrono::seconds(30));
        // Set only once the writer is held, so the request is seen in the middle of the file.
        if (cancelled)
            cancel = true;
        pipe.release();
        writer.join();
        const std::string read = pipe.text();
        // Asserted only after join, because returning early with a joinable std::thread would
        // terminate the program.
        ASSERT_TRUE(wasHeld);
        EXPECT_EQ(result, !cancelled);
        if (cancelled) {
            // It stops at the next block: what came through is a beginning of the string, far from all.
            EXPECT_LT(read.size(), held + (std::size_t(3) << 20));
            EXPECT_TRUE(whole.compare(0, read.size(), read) == 0);
            EXPECT_FALSE(std::filesystem::exists("temp.ls"));
        } else {
            EXPECT_TRUE(read == whole);
        }
    }
}

// Each symbol prints as "F(123456.000000," of 16 characters, 1600 in all, far over the 500 bytes
// the buffer form allows.
TEST(LStringTest, BufferFormIsCutToTheCallersCapacity) {
    LString s;
    for (int i = 0; i < 100; ++i) {
        s.Append('F');
        s.AppendParameter(123456.0f);
    }
    char buffer[520];
    std::memset(buffer, '#', sizeof buffer);
    // Without a capacity, print writes at most 500 bytes, 499 characters and the terminator.
    s.print(buffer);
    EXPECT_EQ(std::strlen(buffer), 499u);
    EXPECT_EQ(std::string(buffer, 18), "F(123456.000000,F(");
    for (std::size_t i = 500; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], '#') << "written past the capacity at " << i;

    char small[8];
    std::memset(small, '#', sizeof small);
    // A capacity of 5 leaves "F(12" and the terminator; small[5] stays untouched.
    s.print(small, 5);
    EXPECT_STREQ(small, "F(12");
    EXPECT_EQ(small[5], '#');
}

TEST(LStringTest, GetFirstReturnsFirstSymbolOrZero) {
    LString s;
    EXPECT_EQ(s.GetFirst(), '\0');
    // GetFirst also sets the cursor ZPos, null for an empty string and the head otherwise.
    EXPECT_EQ(s.ZPos, nullptr);
    fill(s, {{'A', {1}}, {'B', {}}});
    EXPECT_EQ(s.GetFirst(), 'A');
    EXPECT_EQ(s.ZPos, s.ZHead);
}

TEST(LStringTest, ParameterWithoutSymbolIsDropped) {
    LString s;
    // With no symbol to attach to, the value is dropped and nothing is created.
    s.AppendParameter(3);
    EXPECT_EQ(s.ZHead, nullptr);
    EXPECT_EQ(s.size, 0);
    fill(s, {{'F', {1}}});
    EXPECT_EQ(textOf(contentOf(s)), "F(1.000000)");
}

TEST(LStringTest, CopiesOwnTheirNodesAndKeepTheSource) {
    LString source;
    fill(source, {{'F', {1, 2, 3}}, {'+', {}}, {'A', {-4}}});
    const std::string expected = "F(1.000000)(2.000000)(3.000000)+A(-4.000000)";

    LString target;
    fill(target, {{'X', {9}}});
    // set throws away the earlier X(9) and takes a copy of the source.
    target.set(&source);
    EXPECT_EQ(textOf(contentOf(target)), expected);
    // Different node addresses show the copy has its own symbol and parameter nodes.
    EXPECT_NE(target.ZHead, source.ZHead);
    EXPECT_NE(target.ZHead->PHead, source.ZHead->PHead);

    LString appended;
    fill(appended, {{'B', {}}});
    appended.Append(&source);
    // Appending a null string changes nothing.
    appended.Append(static_cast<const LString *>(nullptr));
    EXPECT_EQ(textOf(contentOf(appended)), "B" + expected);
    EXPECT_EQ(textOf(contentOf(source)), expected);

    LString copy(source);
    LString assigned;
    assigned = source;
    // Changing one copy and destroying the other must leave both the remaining copy and the source
    // untouched.
    copy.AppendParameter(7);
    assigned.Destroy();
    EXPECT_EQ(textOf(contentOf(copy)), expected + "(7.000000)");
    EXPECT_EQ(textOf(contentOf(source)), expected);

    // set(nullptr) empties the string.
    target.set(nullptr);
    EXPECT_EQ(target.ZHead, nullptr);
    EXPECT_EQ(target.size, 0);
}

TEST(LStringTest, AppendingOrSettingAStringToItself) {
    LString s;
    fill(s, {{'A', {1}}, {'B', {}}});
    // Only the two nodes present before the call are copied, so the self-append ends, with doubled
    // content.
    s.Append(&s);
    EXPECT_EQ(textOf(contentOf(s)), "A(1.000000)BA(1.000000)B");
    LString &alias = s;
    // Assigning a string to itself keeps its four symbols.
    s = alias;
    EXPECT_EQ(s.size, 4);
    // set with the string itself leaves it empty, as this test expects.
    s.set(&s);
    EXPECT_EQ(s.size, 0);
}

TEST(LStringTest, LongStringSurvivesDestroyAndRefill) {
    LString s;
    // Three rounds show that a string is fully usable again after Destroy.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 200000; ++i) {
            s.Append(static_cast<char>('A' + i % 26));
            if (i % 3 == 0)
                s.AppendParameter(static_cast<float>(i));
        }
        EXPECT_EQ(s.size, 200000);
        int count = 0;
        // Walking back from the tail checks all 200000 zPrev links.
        for (const ZNODE *z = s.ZTail; z != nullptr; z = z->zPrev)
            ++count;
        EXPECT_EQ(count, 200000);
        // 199999 % 26 = 7, so the last symbol is 'H'.
        EXPECT_EQ(s.ZTail->Zeichen, 'A' + 199999 % 26);
        // The fourth symbol has index 3, and 3 % 3 == 0 gives it the value 3.
        EXPECT_EQ(s.ZHead->zNext->zNext->zNext->PHead->Parameter, 3.0f);
        s.Destroy();
        EXPECT_EQ(s.size, 0);
        EXPECT_EQ(s.ZHead, nullptr);
        EXPECT_EQ(s.GetFirst(), '\0');
    }
}

// A string written from flat arrays by several threads has every symbol, value and link whether its
// block is fresh from the system (stored through the cache) or one given back by an earlier string
// (streamed), and however many threads write it; it joins the symbol already in the string.
TEST(LStringTest, FlatStringsAreWholeInFreshAndReusedBlocks) {
    constexpr std::size_t count = 1600000; // enough for four writers
    std::vector<char> symbols(count);
    std::vector<std::uint32_t> ends(count);
    std::vector<float> values;
    for (std::size_t i = 0; i < count; ++i) {
        symbols[i] = static_cast<char>('A' + i % 26);
        // Symbol i has i % 3 values i + 0.25k, and ends[i] is the running end in values, e.g.
        // ends[0]=0, ends[1]=1, ends[2]=3 with values 1, 2, 2.25.
        for (std::size_t k = 0; k < i % 3; ++k)
            values.push_back(static_cast<float>(i) + 0.25f * static_cast<float>(k));
        ends[i] = static_cast<std::uint32_t>(values.size());
    }
    // The block size a flat string of this many symbols and values needs.
    const std::size_t bytes = LString::FlatBytes(count, values.size());
    // The same string built one Append at a time.
    LString expected;
    // The leading 'S' checks that the flat symbols join onto a string that already has content.
    expected.Append('S');
    for (std::size_t i = 0, v = 0; i < count; ++i) {
        expected.Append(symbols[i]);
        for (; v < ends[i]; ++v)
            expected.AppendParameter(values[v]);
    }

    struct Case {
        const char *name;
        bool reusedBlock;
        unsigned writers;
    };
    const Case cases[] = {
        {"fresh block, default writers", false, 0},
        {"fresh block, one writer", false, 1},
        {"reused block, default writers", true, 0},
        {"reused block, three writers", true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the cache first makes a "fresh" case really get a block from the system.
        NodeBlock::trimCache();
        NodeBlock block;
        if (c.reusedBlock) {
            {
                LString earlier;
                // The string gets an empty NodeBlock, and its block goes to the cache when the
                // string is destroyed at the closing brace.
                earlier.AppendFlat(symbols.data(), count, values.data(), ends.data(), NodeBlock());
            } // its block goes to the cache
            // Takes the cached block, which must be at least as large as needed.
            block.preferCached(bytes);
            ASSERT_GE(block.inMemory(), bytes);
        }
        LString s;
        s.Append('S');
        // Zero writers means the default number of threads.
        s.AppendFlat(symbols.data(), count, values.data(), ends.data(), std::move(block), c.writers);
        testsupport::expectSameNodes(&s, &expected, false);
    }
    // Cleared again so cached blocks do not carry over into other tests.
    NodeBlock::trimCache();
}

TEST(LStringTest, ReplacePutsSymbolsWithoutParametersInPlaceOfNode) {
    struct Case {
        const char *name;
        int node; // index of the replaced node in "A(1)BC(2)"
        std::vector<Symbol> replacement;
        const char *expected;
    };
    // Replacement symbols come in without their values, e.g. X(5) is inserted as plain X.
    const Case cases[] = {
        {"Middle", 1, {{'X', {5}}, {'Y', {}}}, "A(1.000000)XYC(2.000000)"},
        {"Head", 0, {{'X', {}}}, "XBC(2.000000)"},
        {"Tail", 2, {{'X', {}}, {'Y', {6}}}, "A(1.000000)BXY"},
        {"EmptyRemovesMiddle", 1, {}, "A(1.000000)C(2.000000)"},
        {"EmptyRemovesHead", 0, {}, "BC(2.000000)"},
        {"EmptyRemovesTail", 2, {}, "A(1.000000)B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LString s;
        fill(s, {{'A', {1}}, {'B', {}}, {'C', {2}}});
        LString replacement;
        fill(replacement, c.replacement);
        ZNODE *node = s.ZHead;
        for (int i = 0; i < c.node; ++i)
            node = node->zNext;
        s.Replace(node, &replacement);
        EXPECT_EQ(textOf(contentOf(s)), c.expected);
    }

    LString single;
    fill(single, {{'Q', {}}});
    // Replacing with nullptr removes the node; with the only node gone, the string is empty.
    single.Replace(single.ZHead, nullptr);
    EXPECT_EQ(single.ZHead, nullptr);
    EXPECT_EQ(single.size, 0);

    LString self;
    fill(self, {{'A', {}}, {'B', {}}});
    // The replacement is the string's content before the change, "AB", so replacing B gives "AAB".
    self.Replace(self.ZTail, &self);
    EXPECT_EQ(textOf(contentOf(self)), "AAB");
}

// NString and RString are twins; their cursors and appending behave the same.
template <class T> class TemplateStringTest : public ::testing::Test {};
using TemplateStrings = ::testing::Types<NString, RString>;
// Gives each typed case its class name in test output.
struct TemplateName {
    template <class T> static std::string GetName(int) {
        return std::is_same_v<T, NString> ? "NString" : "RString";
    }
};
TYPED_TEST_SUITE(TemplateStringTest, TemplateStrings, TemplateName);

// Reads a template in the order the rules read it and renders it as "F{x*2}{y}+".
template <class T> std::string readTemplate(T &t) {
    std::string text;
    // The loop stops on the EndofList flag, not on the returned character.
    for (char c = t.GetFirst(); !t.EndofList; c = t.GetNext()) {
        text += c;
        for (const char *p = t.GetFirstParam(); !t.EndofParamList; p = t.GetNextParam()) {
            text += '{';
            text += p;
            text += '}';
        }
    }
    return text;
}

TYPED_TEST(TemplateStringTest, CursorsWalkSymbolsAndTexts) {
    TypeParam t;
    EXPECT_EQ(t.GetFirst(), '\0');
    EXPECT_TRUE(t.EndofList);
    EXPECT_EQ(t.GetFirstParam(), nullptr);
    EXPECT_TRUE(t.EndofParamList);
    EXPECT_EQ(readTemplate(t), "");

    {
        testsupport::CaptureStdout capture;
        t.Append('F');
        t.AppendParameter("x*2");
        t.AppendParameter("y");
        t.Append('+');
        t.Append('A');
        t.AppendParameter("max(a,b)");
        // Each accepted text is echoed as "Appending: <text>" on its own line.
        EXPECT_EQ(capture.text(), "Appending: <x*2>\nAppending: <y>\nAppending: <max(a,b)>\n");
    }
    EXPECT_EQ(readTemplate(t), "F{x*2}{y}+A{max(a,b)}");
    EXPECT_EQ(readTemplate(t), "F{x*2}{y}+A{max(a,b)}") << "GetFirst starts the reading anew";

    EXPECT_EQ(t.GetFirst(), 'F');
    EXPECT_STREQ(t.GetFirstParam(), "x*2");
    EXPECT_STREQ(t.GetNextParam(), "y");
    EXPECT_EQ(t.GetNextParam(), nullptr);
    EXPECT_TRUE(t.EndofParamList);
    // Reading past the end keeps returning null.
    EXPECT_EQ(t.GetNextParam(), nullptr);
    EXPECT_TRUE(t.EndofParamList) << "stays set until the next GetFirstParam";
    EXPECT_EQ(t.GetNext(), '+');
    EXPECT_TRUE(t.EndofParamList);
    EXPECT_EQ(t.GetFirstParam(), nullptr) << "a symbol without texts";
    EXPECT_EQ(t.GetNext(), 'A');
    EXPECT_STREQ(t.GetFirstParam(), "max(a,b)");
    EXPECT_FALSE(t.EndofParamList);
    EXPECT_FALSE(t.EndofList);
    // Past the last symbol, GetNext returns '\0' and sets EndofList, again on every further call.
    EXPECT_EQ(t.GetNext(), '\0');
    EXPECT_TRUE(t.EndofList);
    EXPECT_EQ(t.GetNext(), '\0');
    EXPECT_TRUE(t.EndofList);
}

TYPED_TEST(TemplateStringTest, TextWithoutSymbolIsRefused) {
    TypeParam t;
    testsupport::CaptureStdout capture;
    t.AppendParameter("a+1");
    // A text with no symbol is still echoed, then refused with "ERROR!", and no node is created.
    EXPECT_EQ(capture.text(), "Appending: <a+1>\nERROR!\n");
    EXPECT_EQ(t.ZHead, nullptr);
}

TYPED_TEST(TemplateStringTest, TextsAreKeptUpTo255Characters) {
    const std::string exact(255, 'a');
    const std::string longer = std::string(255, 'b') + "cdef";
    TypeParam t;
    t.Append('F');
    testsupport::CaptureStdout capture;
    t.AppendParameter(exact.c_str());
    t.AppendParameter(longer.c_str());
    EXPECT_EQ(capture.text(), "Appending: <" + exact + ">\nAppending: <" + longer + ">\n");
    EXPECT_EQ(t.ZHead->PHead->Parameter, exact);
    // The longer text keeps only its first 255 characters, so "cdef" is dropped.
    EXPECT_EQ(t.ZHead->PTail->Parameter, std::string(255, 'b'));
    EXPECT_EQ(t.ZHead->PTail->pPrev, t.ZHead->PHead);
}

// The rules walk the nodes themselves, so both directions of every link must hold, in a template that
// was read and in its copies.
TYPED_TEST(TemplateStringTest, NodesAreLinkedBothWays) {
    TypeParam t;
    {
        testsupport::CaptureStdout quiet;
        t.Append('F');
        t.AppendParameter("a");
        t.AppendParameter("b");
        t.AppendParameter("c");
        t.Append('+');
        t.Append('G');
        t.AppendParameter("d");
    }
    TypeParam copy(t);
    TypeParam doubled;
    doubled.Append(&t);
    // Appending the string to itself after t doubles "F+G" to "F+GF+G".
    doubled.Append(&doubled);

    const auto expectLinks = [](const TypeParam &s, const std::string &symbols, const std::string &texts) {
        std::string seenSymbols;
        std::string seenTexts;
        const typename TypeParam::ZNODE *previous = nullptr;
        for (const auto *z = s.ZHead; z != nullptr; z = z->zNext) {
            EXPECT_EQ(z->zPrev, previous);
            previous = z;
            seenSymbols += z->Zeichen;
            const typename TypeParam::PNODE *previousText = nullptr;
            for (const auto *p = z->PHead; p != nullptr; p = p->pNext) {
                EXPECT_EQ(p->pPrev, previousText);
                previousText = p;
                seenTexts += p->Parameter;
            }
            if (z->PHead != nullptr) {
                EXPECT_EQ(z->PTail, previousText);
            }
        }
        // Unlike contentOf, the tail is also checked for an empty string, where it must be null.
        EXPECT_EQ(s.ZTail, previous);
        EXPECT_EQ(seenSymbols, symbols);
        EXPECT_EQ(seenTexts, texts);
    };
    expectLinks(t, "F+G", "abcd");
    expectLinks(copy, "F+G", "abcd");
    expectLinks(doubled, "F+GF+G", "abcdabcd");
}

TYPED_TEST(TemplateStringTest, CopiesAreDeep) {
    TypeParam t;
    {
        testsupport::CaptureStdout quiet;
        t.Append('F');
        t.AppendParameter("x");
        t.Append('G');
    }
    TypeParam copy(t);
    copy.Append(&t);
    EXPECT_EQ(readTemplate(copy), "F{x}GF{x}G");
    // Separate parameter nodes show the copy does not share nodes with t.
    EXPECT_NE(copy.ZHead->PHead, t.ZHead->PHead);
    copy.Append(&copy);
    EXPECT_EQ(readTemplate(copy), "F{x}GF{x}GF{x}GF{x}G");
    // t must keep its own nodes after the string it was set from is destroyed.
    t.set(&copy);
    copy.Destroy();
    EXPECT_EQ(readTemplate(t), "F{x}GF{x}GF{x}GF{x}G");
    t.set(nullptr);
    EXPECT_EQ(readTemplate(t), "");
}

TEST(TemplateStringConsoleTest, NStringAndRStringForms) {
    NString n;
    RString r;
    {
        testsupport::CaptureStdout quiet;
        n.Append('F');
        n.AppendParameter("x*2");
        n.AppendParameter("y");
        n.Append('+');
        r.Append('F');
        r.AppendParameter("x*2");
        r.AppendParameter("y");
        r.Append('+');
    }
    testsupport::CaptureStdout capture;
    // Empty strings print nothing, so the capture starts with n's form.
    NString().Print();
    RString().Print();
    n.Print();
    std::printf("|");
    r.Print();
    // NString prints each text in braces inside one comma-separated list, RString puts each symbol
    // in brackets and lists bare texts; neither ends the line.
    EXPECT_EQ(capture.text(), "F({x*2},{y})+|[F](x*2,y)[+]");
}

} // namespace
