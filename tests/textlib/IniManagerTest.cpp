/*
 * Tests IniManager's loading, saving, lookups and printing against small files in a scratch
 * directory. Each test works on a store on the heap; table cases rebuild it because LoadIni
 * appends to what the store already holds. entries() copies the used slots into plain Entry
 * values, so whole lists can be compared. Messages are captured from standard output, and a call
 * that succeeds must print nothing.
 */
#include "IniManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// GCC 12 at -O3 reports a false -Wrestrict inside std::string's operator+ for a literal joined to a
// string (GCC bug 105329); the lists these tests build are joined that way.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

using testsupport::CaptureStdout;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// One store entry as plain values; the defaulted == lets vectors of entries be compared, and
// operator<< lets gtest print a mismatch.
struct Entry {
    std::string key;
    int type;
    std::string valuestring;
    int valueint;

    bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Entry &e) {
    return out << "{'" << e.key << "', " << e.type << ", '" << e.valuestring << "', " << e.valueint << "}";
}

constexpr int S = IniEintragType::typeString;
constexpr int I = IniEintragType::typeInt;

class IniManagerTest : public testing::Test {
protected:
    testsupport::ScratchDir scratch;
    // The store holds two thousand print buffers: it lives on the heap, as in the program.
    std::unique_ptr<IniManager> store = std::make_unique<IniManager>();

    std::vector<Entry> entries() const {
        std::vector<Entry> list;
        // Only the first EintragsCounter slots are in use; the rest of the array is never read.
        for (int i = 0; i < store->EintragsCounter; ++i) {
            const IniEintragType &e = store->IniEintrag[i];
            list.push_back({e.key.stt, e.type, e.valuestring.stt, e.valueint});
        }
        return list;
    }
};

TEST_F(IniManagerTest, LoadReadsEachLineAsTheFileFormatDefinesIt) {
    struct Case {
        const char *name;
        std::string file;
        std::vector<Entry> expected;
    };
    // The cases fix the format: lines before the first marker are dropped. A line containing [INT]
    // or [STRING] anywhere sets the type for itself and for the lines after it. The key runs to
    // the first '=' with its blanks kept, and the rest of the line is the value. A line with no
    // key or no '=' adds nothing. Numbers outside the int range clamp to INT_MAX or INT_MIN, and
    // text with no leading number gives 0.
    const Case cases[] = {
        {"program's own file",
         "[INT]\nstart=4\nconint=815\n\n",
         {{"start", I, "", 4}, {"conint", I, "", 815}}},
        {"lines before the first header", "a=1\nb=x\n[STRING]\nc=y\n", {{"c", S, "y", 0}}},
        {"blanks belong to the key", "[INT]\n start = 5\n", {{" start ", I, "", 5}}},
        {"header and entry in one line", "[INT]x=3\n", {{"[INT]x", I, "", 3}}},
        {"marker in a value switches the type",
         "[STRING]\na=[INT]\nb=7\n",
         {{"a", I, "", 0}, {"b", I, "", 7}}},
        {"marker in a key", "[INT]\nk[STRING]=v\n", {{"k[STRING]", S, "v", 0}}},
        {"no key", "[INT]\n=5\nnoequals\n", {}},
        {"empty values", "[STRING]\nk=\n[INT]\nn=\n", {{"k", S, "", 0}, {"n", I, "", 0}}},
        {"string value kept whole", "[STRING]\npath= a=b c \n", {{"path", S, " a=b c ", 0}}},
        {"last line without line end", "[INT]\nk=12", {{"k", I, "", 12}}},
        {"numbers as atoi reads them",
         "[INT]\na=  -42abc\nb=abc\nc=+7\nd=99999999999\ne=-99999999999\n",
         {{"a", I, "", -42}, {"b", I, "", 0}, {"c", I, "", 7}, {"d", I, "", INT_MAX}, {"e", I, "", INT_MIN}}},
        {"duplicates are kept", "[INT]\nk=1\nk=2\n", {{"k", I, "", 1}, {"k", I, "", 2}}},
        {"sections alternate",
         "[INT]\na=1\n[STRING]\nb=x\n[INT]\nc=2\n",
         {{"a", I, "", 1}, {"b", S, "x", 0}, {"c", I, "", 2}}},
        // A 600-character line arrives as a piece of 499 and one of 101, each parsed on its own.
        {"long line in pieces",
         "[STRING]\na=" + std::string(497, 'x') + "b=" + std::string(99, 'y') + "\n",
         {{"a", S, std::string(497, 'x'), 0}, {"b", S, std::string(99, 'y'), 0}}},
        {"line end of a 499-character line is a piece of its own",
         "[STRING]\nk=" + std::string(497, 'z') + "\nm=1\n",
         {{"k", S, std::string(497, 'z'), 0}, {"m", S, "1", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh store, because loading appends to the entries already held.
        store = std::make_unique<IniManager>();
        writeFile("Tirvane.ini", c.file);
        CaptureStdout out;
        store->LoadIni("Tirvane.ini");
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(entries(), c.expected);
        // The store keeps the name of the file it was given.
        EXPECT_STREQ(store->filename, "Tirvane.ini");
    }
}

TEST_F(IniManagerTest, LoadAppendsToWhatTheStoreHolds) {
    writeFile("Tirvane.ini", "[INT]\nk=1\n");
    store->SetKey("k", 9);
    store->LoadIni("Tirvane.ini");
    // The loaded entry goes after the one already set, and lookups take the first match, so 9 wins
    // over the loaded 1.
    EXPECT_EQ(entries(), (std::vector<Entry>{{"k", I, "", 9}, {"k", I, "", 1}}));
    EXPECT_EQ(store->GetInt("k"), 9);
}

TEST_F(IniManagerTest, MissingFileLeavesTheStoreEmpty) {
    CaptureStdout out;
    store->LoadIni("Tirvane.ini");
    EXPECT_EQ(out.text(), "can't open inifile Tirvane.ini\n");
    EXPECT_EQ(store->EintragsCounter, 0);
    EXPECT_EQ(store->GetInt("start"), 0);
    EXPECT_EQ(store->GetString("start"), nullptr);
    // A failed load must not create the file it looked for.
    EXPECT_FALSE(std::filesystem::exists("Tirvane.ini"));
}

TEST_F(IniManagerTest, FileThatCannotBeWrittenCountsAsMissingAndIsLeftAlone) {
    struct Case {
        const char *name;
        bool bindsSuperuser; // file permissions do not: the superuser may read and replace the file
        void (*make)();
        bool (*untouched)();
    };
    const Case cases[] = {
        {"folder in the file's place", true,
         [] {
             std::filesystem::create_directory("Tirvane.ini");
             writeFile("Tirvane.ini/inside", "[INT]\nstart=3\n");
         },
         [] {
             return std::filesystem::is_directory("Tirvane.ini") &&
                    readFile("Tirvane.ini/inside") == "[INT]\nstart=3\n";
         }},
        {"read-only file", false,
         [] {
             writeFile("Tirvane.ini", "[INT]\nstart=3\n");
             chmod("Tirvane.ini", 0444);
         },
         [] { return readFile("Tirvane.ini") == "[INT]\nstart=3\n"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Permission bits do not stop the superuser, so the read-only case is skipped when running
        // as root.
        if (geteuid() == 0 && !c.bindsSuperuser)
            continue;
        // A nested scratch directory gives each case an empty folder, so the count below sees only
        // this case's files.
        testsupport::ScratchDir own;
        store = std::make_unique<IniManager>();
        c.make();
        CaptureStdout out;
        store->LoadIni("Tirvane.ini");
        store->SetKey("start", 1);
        store->SaveIni("Tirvane.ini");
        // Even the readable read-only file is reported as unopenable on load, and the save then
        // fails without touching it.
        EXPECT_EQ(out.text(), "can't open inifile Tirvane.ini\ncan't write to inifile Tirvane.ini\n");
        EXPECT_TRUE(c.untouched());
        int entries = 0;
        // The only entry left must be the file or folder that the case made.
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(own.path()))
            ++entries;
        EXPECT_EQ(entries, 1) << "no temporary file left beside it";
    }
}

TEST_F(IniManagerTest, SaveWritesHeadersAtEveryChangeOfType) {
    struct Case {
        const char *name;
        void (*fill)(IniManager &);
        const char *file;
    };
    // Save writes a header each time an entry's type differs from the one before it, and ends the
    // file with a blank line, so an empty store gives just one line end.
    const Case cases[] = {
        {"empty store", [](IniManager &) {}, "\n"},
        {"mixed entries",
         [](IniManager &m) {
             m.SetKey("a", 1);
             m.SetKey("b", "x");
             m.SetKey("c", 2);
         },
         "[INT]\na=1\n[STRING]\nb=x\n[INT]\nc=2\n\n"},
        {"number set on a string entry",
         [](IniManager &m) {
             m.SetKey("s", "text");
             // SetKey on a key already held sets the field it is given but keeps the entry's type;
             // saving writes only the field that matches the type, so the 5 is not saved.
             m.SetKey("s", 5);
         },
         "[STRING]\ns=text\n\n"},
        {"text set on an int entry",
         [](IniManager &m) {
             m.SetKey("n", 5);
             m.SetKey("n", "text");
         },
         "[INT]\nn=5\n\n"},
        {"long value written whole", [](IniManager &m) { m.SetKey("v", std::string(9000, 'v').c_str()); },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_unique<IniManager>();
        c.fill(*store);
        CaptureStdout out;
        store->SaveIni("Tirvane.ini");
        EXPECT_EQ(out.text(), "");
        const std::string expected =
            c.file != nullptr ? c.file : "[STRING]\nv=" + std::string(9000, 'v') + "\n\n";
        EXPECT_EQ(readFile("Tirvane.ini"), expected);
        EXPECT_STREQ(store->filename, "Tirvane.ini");
    }
}

TEST_F(IniManagerTest, SavedFileLoadsBackToTheSameEntries) {
    store->SetKey("start", 2);
    // The brackets here are neither marker, so they do not switch the type on reload.
    store->SetKey("title", "L-System [tree]");
    store->SetKey("conint", -815);
    store->SetKey("empty", "");
    const std::vector<Entry> saved = entries();
    store->SaveIni("Tirvane.ini");
    EXPECT_EQ(entries(), saved) << "saving keeps the entries";

    store = std::make_unique<IniManager>();
    store->LoadIni("Tirvane.ini");
    EXPECT_EQ(entries(), saved);
}

TEST_F(IniManagerTest, SaveFailureIsReportedAndLeavesNoFile) {
    CaptureStdout out;
    store->SetKey("start", 1);
    store->SaveIni("no-such-folder/Tirvane.ini");
    EXPECT_EQ(out.text(), "can't write to inifile no-such-folder/Tirvane.ini\n");
    // A failed save leaves no file behind and creates no folder.
    EXPECT_FALSE(std::filesystem::exists("no-such-folder"));
}

TEST_F(IniManagerTest, LookupsTakeTheFirstEntryWithExactlyTheKey) {
    writeFile("Tirvane.ini", "[INT]\nk=1\nk=2\n Key=3\n[STRING]\nname=tree\n");
    store->LoadIni("Tirvane.ini");

    // Keys match exactly, with case and blanks included, and the first match wins, so k gives 1
    // and Key finds nothing.
    EXPECT_EQ(store->GetInt("k"), 1);
    EXPECT_EQ(store->GetInt("Key"), 0);
    EXPECT_EQ(store->GetInt(" Key"), 3);
    EXPECT_EQ(store->GetInt("name"), 0) << "a string entry's number is 0 until one is set";
    EXPECT_STREQ(store->GetString("name"), "tree");
    EXPECT_STREQ(store->GetString("k"), "") << "an int entry's text is empty until one is set";
    EXPECT_EQ(store->GetString("Name"), nullptr);

    // Setting a key already held changes only its first entry, never its type: k gets both a
    // number and a text while it stays an int entry.
    store->SetKey("k", 10);
    store->SetKey("k", "ten");
    store->SetKey("name", 4);
    EXPECT_EQ(entries(),
              (std::vector<Entry>{
                  {"k", I, "ten", 10}, {"k", I, "", 2}, {" Key", I, "", 3}, {"name", S, "tree", 4}}));
    EXPECT_EQ(store->GetInt("name"), 4);
    EXPECT_STREQ(store->GetString("k"), "ten");

    store->SaveIni("Tirvane.ini");
    // Each entry is saved with the field of its own type, so k keeps 10 and name keeps tree; the
    // other values set on them are not written.
    EXPECT_EQ(readFile("Tirvane.ini"), "[INT]\nk=10\nk=2\n Key=3\n[STRING]\nname=tree\n\n");
}

TEST_F(IniManagerTest, PrintListsEveryEntry) {
    store->SetKey("start", 3);
    store->SetKey("title", "tree");
    store->SetKey("start", "ignored for an int entry");
    CaptureStdout out;
    store->Print();
    // Each entry prints the value of its own type, so start shows 3 and not the text that was set
    // on it.
    EXPECT_EQ(out.text(), "||start||3||\n||title||tree||\n");
}

TEST_F(IniManagerTest, FullStoreRefusesNewEntriesAndKeepsTheOld) {
    // Fills the store to its limit of 1000 entries, which the assertion below checks.
    for (int i = 0; i < IniManager::maxEntries; ++i)
        store->SetKey(("k" + std::to_string(i)).c_str(), i);
    ASSERT_EQ(store->EintragsCounter, 1000);

    {
        CaptureStdout out;
        store->SetKey("extra", 1);
        store->SetKey("text", "t");
        writeFile("Tirvane.ini", "[INT]\nloaded=5\n");
        store->LoadIni("Tirvane.ini");
        // Past the limit, each new key is refused with a message, whether it comes from SetKey or
        // from a loaded file.
        EXPECT_EQ(out.text(), "inifile full, entry extra not added\n"
                              "inifile full, entry text not added\n"
                              "inifile full, entry loaded not added\n");
    }
    EXPECT_EQ(store->EintragsCounter, 1000);
    EXPECT_EQ(store->GetInt("extra"), 0);
    EXPECT_EQ(store->GetString("text"), nullptr);
    EXPECT_EQ(store->GetInt("k999"), 999);

    // Changing a key already held needs no new slot, so it still works on a full store.
    store->SetKey("k999", -1);
    EXPECT_EQ(store->GetInt("k999"), -1) << "keys already held can still be changed";
}

} // namespace
