/*
 * Checks MString's editing, searching, comparing and printing through gtest cases, most of them
 * driven by tables. Each test builds its object with make, then calls one MString method and
 * checks the public members it exposes: the text stt, the cursor bedpos, the flag found and the
 * print buffer str. The word, bracket and line searches share state through bedpos, so the order
 * of calls within a test matters. First-searches start at the front, and next-searches continue
 * from the cursor. The output of print is captured so the overflow message can be compared.
 */
#include "MString.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// MString carries an 8000-byte print buffer; keep the test objects off the stack.
std::unique_ptr<MString> make(const std::string &text) {
    // The text is written into stt directly, so the input does not depend on set, assignment or
    // concat, which are tested below.
    auto s = std::make_unique<MString>();
    s->stt = text;
    return s;
}

TEST(MStringTest, PrintCutsAtTheBufferAndReportsOnlyThen) {
    struct Case {
        const char *name;
        std::size_t length;
        std::size_t printed;
        const char *message;
    };
    // The 7999 and 8000 cases show the limit: at most 7999 characters are printed, and the message
    // appears only once the text reaches 8000.
    const Case cases[] = {
        {"empty", 0, 0, ""},
        {"short", 11, 11, ""},
        {"full buffer", 7999, 7999, ""},
        {"one too many", 8000, 7999, "STRINGERROR>8000"},
        {"far too many", 20000, 7999, "STRINGERROR>8000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(c.length, 'x');
        // A letter goes at every seventh position (for example, i = 7 gets 'h'), so a cut at the
        // wrong offset shows up as a mismatch instead of matching a run of 'x'.
        for (std::size_t i = 0; i < text.size(); i += 7)
            text[i] = static_cast<char>('a' + i % 26);
        auto s = make(text);
        // The message print writes is read back through out.text(). The expected value is empty
        // when the text fits.
        testsupport::CaptureStdout out;
        const char *printed = s->print();
        EXPECT_EQ(out.text(), c.message);
        // print returns the object's own str buffer, not a separate copy.
        EXPECT_EQ(printed, s->str);
        EXPECT_EQ(std::string(printed), text.substr(0, c.printed));
        EXPECT_EQ(s->stt, text) << "print must not change the text";
    }
}

TEST(MStringTest, PrintBuffersOfTwoObjectsAreIndependent) {
    auto a = make("first");
    auto b = make("second");
    const char *pa = a->print();
    // Printing b after a must leave pa unchanged, which shows that each object owns its buffer.
    const char *pb = b->print();
    EXPECT_STREQ(pa, "first");
    EXPECT_STREQ(pb, "second");
}

TEST(MStringTest, ReplaceAndEraseFollowTheirRestartRules) {
    struct Case {
        const char *name;
        const char *text;
        const char *search;
        const char *replacement; // null: erase the search text instead
        const char *expected;
    };
    // replace moves on past the text it inserted and does not search it again. That is why "aabb"
    // with "ab" replaced by "" leaves the "ab" formed by the removal. erase restarts after every
    // removal, so the same input erases to "". An empty search text changes nothing in either
    // method.
    const Case cases[] = {
        {"inserted text is not searched again", "aaa", "a", "aa", "aaaaaa"},
        {"every file ending", "x.lin.lin", ".lin", ".pov", "x.pov.pov"},
        {"replace does not rejoin", "aabb", "ab", "", "ab"},
        {"erase removes what removal joins", "aabb", "ab", nullptr, ""},
        {"erase nested deeply", "aaabbbc", "ab", nullptr, "c"},
        {"erase overlapping pattern", "ababa", "aba", nullptr, "ba"},
        {"replace by longer text", "a-b-c", "-", "--", "a--b--c"},
        {"replace by same text", "abab", "ab", "ab", "abab"},
        {"replace of empty text", "abc", "", "x", "abc"},
        {"erase of empty text", "abc", "", nullptr, "abc"},
        {"not found", "abc", "zz", "y", "abc"},
        {"search longer than text", "ab", "abc", nullptr, "ab"},
        {"whole text", "abc", "abc", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.text);
        // A null replacement in the table selects erase instead of replace.
        if (c.replacement != nullptr)
            s->replace(c.search, c.replacement);
        else
            s->erase(c.search);
        EXPECT_EQ(s->stt, c.expected);
    }
}

// Erasing a text restarts at the front after every removal; the one-pass form must give the same
// text on any input, including occurrences that overlap or are joined by a removal.
TEST(MStringTest, EraseTextMatchesRestartingFromTheFront) {
    // Reference result: search again from the front after each removal until the text is gone.
    auto literal = [](std::string text, const std::string &search) {
        for (std::size_t p = text.find(search); p != std::string::npos; p = text.find(search))
            text.erase(p, search.size());
        return text;
    };
    // The fixed seed makes every run use the same 2000 inputs. Texts are 0 to 23 letters long,
    // drawn from a, b and c, and the pattern changes each round.
    std::mt19937 random(7);
    const char *patterns[] = {"ab", "aab", "aba", "aa", "abc", "a"};
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 24, 'a');
        for (char &c : text)
            c = static_cast<char>('a' + random() % 3);
        const char *pattern = patterns[round % std::size(patterns)];
        auto s = make(text);
        s->erase(pattern);
        // ASSERT stops at the first mismatch, and the message gives the failing text and pattern.
        ASSERT_EQ(s->stt, literal(text, pattern)) << "text '" << text << "' pattern '" << pattern << "'";
    }
}

TEST(MStringTest, EditsKeepPositionsInsideTheText) {
    struct Case {
        const char *name;
        void (*edit)(MString &);
        const char *expected;
    };
    // Traced from the expectations: insert counts positions from 1, where 1 is the front and
    // length plus 1 appends, and it clamps positions outside that range. erase(position, count)
    // counts from 0, clamps a negative position to 0 and cuts the count at the end. A negative
    // count, or a null passed to set or to assignment, leaves "abc" unchanged.
    const Case cases[] = {
        {"insert at 1", [](MString &s) { s.insert(1, "x"); }, "xabc"},
        {"insert at length plus 1", [](MString &s) { s.insert(4, "x"); }, "abcx"},
        {"insert in the middle", [](MString &s) { s.insert(2, "xy"); }, "axybc"},
        {"insert before 1 goes to the front", [](MString &s) { s.insert(0, "x"); }, "xabc"},
        {"insert far behind appends", [](MString &s) { s.insert(99, "x"); }, "abcx"},
        {"erase from 1", [](MString &s) { s.erase(1, 1); }, "ac"},
        {"erase stops at the end", [](MString &s) { s.erase(1, 50); }, "a"},
        {"erase behind the end", [](MString &s) { s.erase(5, 2); }, "abc"},
        {"erase from a negative position", [](MString &s) { s.erase(-3, 1); }, "bc"},
        {"erase a negative count", [](MString &s) { s.erase(1, -1); }, "abc"},
        {"erase a character", [](MString &s) { s.erase('b'); }, "ac"},
        {"rev", [](MString &s) { s.rev(); }, "cba"},
        {"preconcat", [](MString &s) { s.preconcat(">"); }, ">abc"},
        {"concat text and character",
         [](MString &s) {
             s.concat("de");
             s.concat('f');
         },
         "abcdef"},
        {"set null keeps the text", [](MString &s) { s.set(nullptr); }, "abc"},
        {"assign null keeps the text", [](MString &s) { s = static_cast<const char *>(nullptr); }, "abc"},
        {"assign negative int", [](MString &s) { s = -42; }, "-42"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make("abc");
        c.edit(*s);
        EXPECT_EQ(s->stt, c.expected);
    }
}

TEST(MStringTest, CopyTakesLengthThenStartAndStaysInside) {
    struct Case {
        int length;
        int start;
        const char *expected;
    };
    // Start is counted from 0: copy(3, 2) on "abcdefg" gives "cde". A length past the end is cut,
    // so (10, 5) gives "fg". A negative start counts as 0. A start behind the text, or a length of
    // zero or less, gives "".
    const Case cases[] = {
        {3, 2, "cde"}, {10, 5, "fg"}, {0, 2, ""}, {2, 7, ""}, {2, 40, ""}, {2, -4, "ab"}, {-1, 0, ""},
    };
    auto s = make("abcdefg");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "copy(" << c.length << ", " << c.start << ")");
        MString part = s->copy(c.length, c.start);
        EXPECT_EQ(part.stt, c.expected);
        // A copy never reports found, whatever the source had.
        EXPECT_FALSE(part.found);
    }
    auto big = make(std::string(9000, 'q'));
    // copy caps its result at 7999 characters, the same limit print uses.
    EXPECT_EQ(big->copy(9000, 0).stt.size(), 7999u);
}

TEST(MStringTest, TestsCompareWholeTextsAndPrefixes) {
    auto empty = make("");
    auto version = make("1.05");
    // An empty prefix matches even on an empty text, and an empty text is included in any text.
    EXPECT_TRUE(empty->beginswith(""));
    EXPECT_FALSE(empty->beginswith("1.0"));
    EXPECT_TRUE(version->beginswith("1.0"));
    EXPECT_FALSE(make(" 1.0")->beginswith("1.0"));
    EXPECT_TRUE(version->includes(""));
    EXPECT_TRUE(version->includes(".05"));
    EXPECT_FALSE(version->includes("5."));
    EXPECT_TRUE(*version == "1.05");
    EXPECT_FALSE(*version == "1.0");
    EXPECT_FALSE(*version == "1.050");
    // equal is case-sensitive.
    EXPECT_FALSE(make("Key")->equal("key"));
    EXPECT_EQ(version->strlength(), 4);
}

TEST(MStringTest, AppendingOperatorsReturnTheNewTextAndChangeTheObject) {
    auto s = make("ab");
    s->bedpos = 1;
    s->found = true;
    // operator+ appends to *s as well as returning the result. The returned object has bedpos 0
    // and found false, while s keeps both.
    MString plus = *s + "x";
    EXPECT_EQ(plus.stt, "abx");
    EXPECT_EQ(s->stt, "abx");
    EXPECT_EQ(plus.bedpos, 0);
    EXPECT_FALSE(plus.found);
    EXPECT_EQ(s->bedpos, 1) << "appending leaves the cursor alone";
    EXPECT_TRUE(s->found);

    EXPECT_EQ((*s + 'y').stt, "abxy");
    // += returns the changed object, and an int operand is appended as its decimal text.
    EXPECT_EQ((*s += "?start=").stt, "abxy?start=");
    EXPECT_EQ((*s += -7).stt, "abxy?start=-7");
    EXPECT_EQ(s->stt, "abxy?start=-7");
}

TEST(MStringTest, AppendingOperatorsReturnTextWithZeroBytesWhole) {
    // The appended results must keep the zero byte and everything after it, so appending has to
    // work from the stored length and not stop at the first zero.
    const std::string withZero("a\0b", 3);
    auto s = make(withZero);
    EXPECT_EQ((*s += "c").stt, withZero + "c");
    EXPECT_EQ((*s += 5).stt, withZero + "c5");
    EXPECT_EQ((*s + "d").stt, withZero + "c5d");
    EXPECT_EQ((*s + 'e').stt, withZero + "c5de");
    EXPECT_EQ(s->stt, withZero + "c5de");
}

TEST(MStringTest, AssignmentFromAnotherCopiesCursorAndFoundButNotTheBuffer) {
    auto from = make("hello world");
    from->bedpos = 4;
    from->found = true;
    from->print();
    auto to = make("old");
    to->print();
    *to = *from;
    EXPECT_EQ(to->stt, "hello world");
    EXPECT_EQ(to->bedpos, 4);
    EXPECT_TRUE(to->found);
    EXPECT_STREQ(to->str, "old");
    const MString &same = *to;
    *to = same;
    EXPECT_EQ(to->stt, "hello world");
}

TEST(MStringTest, CaseChangesTouchOnlyAsciiLetters) {
    // Only the ASCII letters change case. The bytes above 0x7F pass through as they are, and gross
    // and klein return new objects without touching s.
    auto s = make("aZ9\xE4\xC4-mx");
    EXPECT_EQ(s->gross().stt, "AZ9\xE4\xC4-MX");
    EXPECT_EQ(s->klein().stt, "az9\xE4\xC4-mx");
    EXPECT_EQ(s->stt, "aZ9\xE4\xC4-mx");
}

TEST(MStringTest, KeineumlauteSpellsOutEveryLetter) {
    auto s = make("\xE4\xF6\xFC\xC4\xD6\xDC\xDF\xE1\xE9\xFA\xF3\xED\xC0\xD3\xD9\xC8\xCD|\xE9t\xE9");
    // Each byte above 0x7F is replaced by an ASCII spelling of one or two letters. ASCII
    // characters such as '|' and 't' stay in place.
    s->keineumlaute();
    EXPECT_EQ(s->stt, "aeoeueAeOeUessaeuoiAOUEi|ete");
}

TEST(MStringTest, WordSearchesMoveTheCursorOntoTheHitsLastCharacter) {
    auto first = make("hello world");
    // The hit runs from the match to the end of its word. The cursor ends on the word's last
    // character: the 'd' at index 10.
    MString word = first->getfirstword("wor");
    EXPECT_EQ(word.stt, "world");
    EXPECT_TRUE(word.found);
    EXPECT_EQ(first->bedpos, 10);

    auto next = make("hello world");
    next->bedpos = 0;
    MString none = next->getnextword("wor");
    EXPECT_EQ(none.stt, "");
    EXPECT_FALSE(none.found);
    EXPECT_EQ(next->bedpos, 0);

    auto ab = make("ab cd");
    MString b1 = ab->getnextword("b");
    EXPECT_EQ(b1.stt, "b");
    EXPECT_EQ(ab->bedpos, 1);
    // The second call returns the same hit again from the cursor left on 'b'.
    MString b2 = ab->getnextword("b");
    EXPECT_EQ(b2.stt, "b");
    EXPECT_TRUE(b2.found);

    auto hello = make("hello world");
    EXPECT_EQ(hello->getfirstword("ell").stt, "ello");
    EXPECT_EQ(hello->bedpos, 4);
    hello->bedpos = 7;
    EXPECT_FALSE(hello->getfirstword("xyz").found);
    EXPECT_EQ(hello->bedpos, 7) << "a failed first search leaves the cursor";
}

TEST(MStringTest, NextSearchesWalkTheTextAndRewindOnFailure) {
    auto s = make("a1 b a2 a3");
    std::string words;
    // The loop ends at the first failed next search, and that failure rewinds the cursor to 0.
    for (MString w = s->getfirstword("a"); w.found; w = s->getnextword("a"))
        words += w.stt + ",";
    EXPECT_EQ(words, "a1,a2,");
    EXPECT_EQ(s->bedpos, 0);

    auto f = make("f(1,2) g(3) h(4");
    // The hit is the text between the delimiters. The cursor ends on its last character: the '2'
    // at index 4, and later the '3' at index 9.
    MString inner = f->getbedfirst("(", ")");
    EXPECT_EQ(inner.stt, "1,2");
    EXPECT_TRUE(inner.found);
    EXPECT_EQ(f->bedpos, 4);
    EXPECT_EQ(f->getbednext("(", ")").stt, "3");
    EXPECT_EQ(f->bedpos, 9);
    // "h(4" has no closing bracket, so the next search fails and rewinds to 0. A failed first
    // search, as shown next, leaves the cursor where it was.
    EXPECT_FALSE(f->getbednext("(", ")").found);
    EXPECT_EQ(f->bedpos, 0);
    f->bedpos = 3;
    EXPECT_FALSE(f->getbedfirst("(", "]").found);
    EXPECT_EQ(f->bedpos, 3);

    // A cursor put outside the text by hand starts the search at the nearest end.
    f->bedpos = -5;
    // The cursor at -5 is treated as the front, so the first bracket pair is found again.
    EXPECT_EQ(f->getbednext("(", ")").stt, "1,2");
    f->bedpos = 500;
    EXPECT_FALSE(f->getbednext("(", ")").found);
    EXPECT_EQ(f->bedpos, 0);
}

TEST(MStringTest, LineSearchEndsAtCarriageReturn) {
    auto s = make("name: tree\r\nsize: 4\r\n");
    MString value = s->getlinefirst("size: ");
    EXPECT_EQ(value.stt, "4");
    // The value stops before "\r", and the cursor ends on '4' at index 18.
    EXPECT_EQ(s->bedpos, 18);
    s->bedpos = 2;
    // A line ending in "\n" alone does not end the value, so the search fails.
    EXPECT_FALSE(make("size: 4\n")->getlinefirst("size: ").found);
    EXPECT_FALSE(s->getlinefirst("colour").found);
    EXPECT_EQ(s->bedpos, 2);
}

} // namespace
