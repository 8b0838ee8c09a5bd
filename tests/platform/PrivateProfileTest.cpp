/*
 * Tests a reader and writer of INI-style files: string and integer lookups by section and key, and
 * a writer that changes one key. The fixture points XDG_CONFIG_HOME at a config folder inside a
 * scratch directory without creating it, so bare file names land there and a test can tell whether
 * anything was made. Reads are checked against one sample file that mixes letter case, spacing,
 * CRLF endings and malformed lines. Writes are checked by comparing whole file texts, so any
 * change outside the targeted line shows up.
 */
#include "PrivateProfile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PrivateProfileTest : public testing::Test {
protected:
    testsupport::ScratchDir scratch;
    fs::path config = scratch.path() / "config";
    // Members are initialised in declaration order, so config must follow scratch and xdg must
    // follow config.
    testsupport::ScopedEnv xdg{"XDG_CONFIG_HOME", config.string()};
};

// Lines before the first header and lines without an equals sign, such as top and 5, are not keys.
// Names and values lose surrounding blanks, tabs and the carriage return of CRLF lines, and the
// header [ Other ] matches other.
const char *const sampleFile = "; settings\n"
                               "top=outside\n"
                               "[Main]\n"
                               "Name = Tirvane \t\n"
                               "count=42\n"
                               "neg=-17\n"
                               "big=99999999999\n"
                               "junk=abc\n"
                               "lead=12abc\n"
                               "empty=\n"
                               "5\n"
                               "\n"
                               "[main]\n"
                               "count=7\n"
                               "[ Other ]\r\n"
                               "Count = 3\r\n";

TEST_F(PrivateProfileTest, ReadsFindSectionsAndKeysWhateverTheirCase) {
    writeFile("sample.ini", sampleFile);
    struct Case {
        const char *section;
        const char *key;
        int number;
        const char *text;
    };
    // Numbers are read from a leading sign and digits: 12abc gives 12, abc and an empty value give
    // 0 rather than the default, and 99999999999 is clamped to INT_MAX. The later [main] section
    // is not consulted because the first match wins.
    const Case cases[] = {
        {"Main", "count", 42, "42"},
        {"MAIN", "COUNT", 42, "42"}, // the first of two matching sections counts
        {"other", "count", 3, "3"},
        {"Main", "Name", 0, "Tirvane"},
        {"Main", "neg", -17, "-17"},
        {"Main", "big", INT_MAX, "99999999999"},
        {"Main", "junk", 0, "abc"},
        {"Main", "lead", 12, "12abc"},
        {"Main", "empty", 0, ""}, // present but empty: not the default
        {"Main", "top", -1, "dflt"},
        {"Main", "5", -1, "dflt"},
        {"Missing", "count", -1, "dflt"},
        {"Main", "missing", -1, "dflt"},
    };
    const std::string file = (scratch.path() / "sample.ini").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        char buffer[255];
        // The return value is the number of characters copied, without the terminator.
        const unsigned n =
            GetPrivateProfileStringA(c.section, c.key, "dflt", buffer, sizeof buffer, file.c_str());
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(n, std::string(c.text).size());
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, -1, file.c_str()), c.number);
    }
}

// A missing file or an empty file name gives the default, and a null default gives an empty string
// and 0. The final check relies on the fixture's config folder not existing beforehand.
TEST_F(PrivateProfileTest, MissingFileGivesTheDefaults) {
    char buffer[16] = "garbage";
    EXPECT_EQ(GetPrivateProfileIntA("s", "k", 9, "absent.ini"), 9);
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", nullptr, buffer, sizeof buffer, "absent.ini"), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", buffer, sizeof buffer, ""), 1u);
    EXPECT_STREQ(buffer, "d");
    EXPECT_FALSE(fs::exists(config)) << "reading creates nothing";
}

TEST_F(PrivateProfileTest, LongValuesAreCutToTheBuffer) {
    const std::string value(300, 'v');
    writeFile("long.ini", "[s]\nk=" + value + "\n");
    const std::string file = (scratch.path() / "long.ini").string();
    char buffer[260];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // A size of 255 holds 254 characters and the terminator. A size of 1 leaves only the
    // terminator and returns 0, and a size of 0 writes nothing at all.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 255, file.c_str()), 254u);
    EXPECT_EQ(std::string(buffer), value.substr(0, 254));
    EXPECT_EQ(std::string(buffer + 255, 5), "#####") << "nothing written behind the given size";

    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 1, file.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    buffer[0] = '#';
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 0, file.c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
}

// A name with no folder part goes into XDG_CONFIG_HOME, and the write creates that folder, which
// the fixture left absent. A fresh file gets a header line and a key=value line.
TEST_F(PrivateProfileTest, BareNameLivesInTheConfigurationFolder) {
    EXPECT_TRUE(WritePrivateProfileStringA("View", "zoom", "2", "tirvane-test.ini"));
    EXPECT_EQ(readFile(config / "tirvane-test.ini"), "[View]\nzoom=2\n");
    EXPECT_FALSE(fs::exists(scratch.path() / "tirvane-test.ini"));
    EXPECT_EQ(GetPrivateProfileIntA("view", "ZOOM", 0, "tirvane-test.ini"), 2);

    // Without XDG_CONFIG_HOME, or with a relative one, the folder is ~/.config.
    testsupport::ScopedEnv home("HOME", scratch.path().string());
    // Runs once with the variable unset and once with a relative value; both fall back to .config
    // under HOME.
    for (const char *xdgValue : {static_cast<const char *>(nullptr), "relative/dir"}) {
        testsupport::ScopedEnv noXdg("XDG_CONFIG_HOME",
                                     xdgValue ? std::optional<std::string>(xdgValue) : std::nullopt);
        EXPECT_TRUE(WritePrivateProfileStringA("View", "zoom", "3", "home.ini"));
        EXPECT_EQ(readFile(scratch.path() / ".config" / "home.ini"), "[View]\nzoom=3\n");
    }
}

TEST_F(PrivateProfileTest, WriteChangesOnlyItsOwnLine) {
    struct Case {
        const char *name;
        const char *section;
        const char *key;
        const char *value;
        const char *expected;
    };
    const char *const before = "; keep me\n"
                               "[First]\n"
                               "a=1\n"
                               "B = 2\n"
                               "\n"
                               "[Second]\r\n"
                               "c=3\r\n"
                               "\n"
                               "\n";
    // A replaced line takes the caller's spelling and loses its spacing, so B = 2 becomes b=20. A
    // new key goes after the section's last non-blank line and ends in \n even among CRLF lines.
    // An unknown section is appended after any trailing blank lines.
    const Case cases[] = {
        {"existing key, other case", "first", "b", "20",
         "; keep me\n[First]\na=1\nb=20\n\n[Second]\r\nc=3\r\n\n\n"},
        {"new key before the blank lines", "First", "d", "4",
         "; keep me\n[First]\na=1\nB = 2\nd=4\n\n[Second]\r\nc=3\r\n\n\n"},
        {"new key in the last section", "Second", "e", "5",
         "; keep me\n[First]\na=1\nB = 2\n\n[Second]\r\nc=3\r\ne=5\n\n\n"},
        {"new section at the end", "Third", "f", "six words here",
         "; keep me\n[First]\na=1\nB = 2\n\n[Second]\r\nc=3\r\n\n\n[Third]\nf=six words here\n"},
        {"empty value", "First", "a", "", "; keep me\n[First]\na=\nB = 2\n\n[Second]\r\nc=3\r\n\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = scratch.path() / "keep.ini";
        writeFile(file, before);
        EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()));
        EXPECT_EQ(readFile(file), c.expected);
    }

    // A last line with no line break gets one before the new key is added.
    const fs::path unterminated = scratch.path() / "unterminated.ini";
    writeFile(unterminated, "[s]\nk=1");
    EXPECT_TRUE(WritePrivateProfileStringA("s", "j", "2", unterminated.c_str()));
    EXPECT_EQ(readFile(unterminated), "[s]\nk=1\nj=2\n");
}

TEST_F(PrivateProfileTest, TextsThatWouldBreakTheFileAreRefused) {
    struct Case {
        const char *name;
        const char *section;
        const char *key;
        const char *value;
    };
    // Each text could start a new line, split a key from its value or be read as a header. A key
    // is judged after trimming, so " [x]" is refused.
    const Case cases[] = {
        {"line break in value", "s", "k", "1\n[other]\nk=2"},
        {"carriage return in value", "s", "k", "1\r"},
        {"line break in key", "s", "k\nx", "1"},
        {"line break in section", "s\nx", "k", "1"},
        {"equals sign in key", "s", "k=x", "1"},
        {"key that reads as a header", "s", " [x]", "1"},
        {"bracket in section", "s]x", "k", "1"},
        {"null value", "s", "k", nullptr},
        {"null key", "s", nullptr, "1"},
        {"null section", nullptr, "k", "1"},
    };
    const fs::path file = scratch.path() / "refuse.ini";
    writeFile(file, "[s]\nk=0\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()));
        // A refused write leaves the file exactly as it was, and a refused bare name creates no
        // file in the config folder.
        EXPECT_EQ(readFile(file), "[s]\nk=0\n");
    }
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "1\n", "refused.ini"));
    EXPECT_FALSE(fs::exists(config / "refused.ini"));
}

// A write reports false when the file's folder does not exist or when the path names a folder.
TEST_F(PrivateProfileTest, FailedWriteReportsFalse) {
    const fs::path missingFolder = scratch.path() / "no" / "such" / "folder.ini";
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "1", missingFolder.c_str()));
    fs::create_directory(scratch.path() / "dir.ini");
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "1", (scratch.path() / "dir.ini").c_str()));
}

} // namespace
