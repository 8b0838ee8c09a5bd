/*
 * Checks that values written with CIniWriter come back through CIniReader, and that the file on
 * disk holds what the tests expect. Each test runs in a fresh scratch directory with
 * XDG_CONFIG_HOME pointed at a config folder inside it, so a bare name such as "tirvane.ini" lands
 * in that folder, while a name with a folder part is used as given. The fixture's readString turns
 * ReadString's caller-owned buffer into a std::string.
 */
#include "CIniReader.h"
#include "CIniWriter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Points the configuration folder into the scratch directory for the life of the object.
class ConfigHome {
public:
    explicit ConfigHome(const fs::path &folder) {
        // Keeps the earlier value, if there was one, so the destructor can put it back; a variable
        // that was unset is unset again.
        if (const char *old = std::getenv("XDG_CONFIG_HOME"))
            saved = old;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ConfigHome() {
        if (saved)
            setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    ConfigHome(const ConfigHome &) = delete;
    ConfigHome &operator=(const ConfigHome &) = delete;

private:
    std::optional<std::string> saved;
};

class IniReaderWriterTest : public testing::Test {
protected:
    testsupport::ScratchDir scratch;
    // Members are built in declaration order: the scratch directory becomes current first, then
    // the variable points into it, and only then are the writer and reader made; teardown runs in
    // reverse.
    fs::path config = scratch.path() / "config";
    ConfigHome home{config};
    CIniWriter writer{"tirvane.ini"};
    CIniReader reader{"tirvane.ini"};

    std::string readString(const char *section, const char *key, const char *fallback) {
        // ReadString returns a new array that the caller owns; the unique_ptr frees it once it has
        // been copied into the returned string.
        std::unique_ptr<char[]> text(reader.ReadString(section, key, fallback));
        return text.get();
    }
};

TEST_F(IniReaderWriterTest, EachTypeComesBackAsWritten) {
    const int numbers[] = {0, -5, 815, INT_MAX, INT_MIN};
    for (int n : numbers) {
        writer.WriteInteger("Ints", "n", n);
        EXPECT_EQ(reader.ReadInteger("Ints", "n", 1), n);
    }

    struct FloatCase {
        float value;
        float expected;
    };
    // Floats are stored with six decimals, so 3.14159265 reads back as 3.141593 and 0.0000004 as
    // 0.0.
    const FloatCase floats[] = {{1.5f, 1.5f}, {-0.25f, -0.25f}, {3.14159265f, 3.141593f}, {0.0000004f, 0.0f}};
    for (const FloatCase &c : floats) {
        writer.WriteFloat("Floats", "f", c.value);
        EXPECT_FLOAT_EQ(reader.ReadFloat("Floats", "f", 9.0f), c.expected);
    }

    for (bool b : {true, false, true}) {
        writer.WriteBoolean("Bools", "b", b);
        EXPECT_EQ(reader.ReadBoolean("Bools", "b", !b), b);
    }

    for (const char *text : {"hello", "two words", "", "C:/lsys/tree.lin", "x=y"}) {
        writer.WriteString("Strings", "s", text);
        EXPECT_EQ(readString("Strings", "s", "dflt"), text);
    }

    // Rewriting a key replaces its line, so only each loop's last value stays: INT_MIN, 0.000000,
    // True, and x=y, whose own '=' stays in the value.
    EXPECT_EQ(readFile(config / "tirvane.ini"), "[Ints]\nn=-2147483648\n"
                                                "[Floats]\nf=0.000000\n"
                                                "[Bools]\nb=True\n"
                                                "[Strings]\ns=x=y\n");
}

TEST_F(IniReaderWriterTest, MissingKeysGiveTheDefaults) {
    writer.WriteInteger("Present", "other", 1);
    struct Case {
        const char *section;
        const char *key;
    };
    for (const Case &c : {Case{"Present", "missing"}, Case{"Missing", "other"}}) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        EXPECT_EQ(reader.ReadInteger(c.section, c.key, -3), -3);
        EXPECT_FLOAT_EQ(reader.ReadFloat(c.section, c.key, 2.5f), 2.5f);
        // The default also comes back rounded to six decimals, so 0.1234567 gives 0.123457.
        EXPECT_FLOAT_EQ(reader.ReadFloat(c.section, c.key, 0.1234567f), 0.123457f);
        EXPECT_TRUE(reader.ReadBoolean(c.section, c.key, true));
        EXPECT_FALSE(reader.ReadBoolean(c.section, c.key, false));
        EXPECT_EQ(readString(c.section, c.key, "dflt"), "dflt");
    }

    CIniReader absent("absent.ini");
    EXPECT_EQ(absent.ReadInteger("s", "k", 7), 7);
    // With no file and a null default, ReadString still returns an empty string, not null.
    std::unique_ptr<char[]> empty(absent.ReadString("s", "k", nullptr));
    EXPECT_STREQ(empty.get(), "");
}

TEST_F(IniReaderWriterTest, OnlyTrueInTwoSpellingsReadsAsTrue) {
    struct Case {
        const char *stored;
        bool expected;
    };
    // Only the exact spellings True and true count; any other stored text, even an empty one,
    // reads as false, not as the default.
    const Case cases[] = {{"True", true}, {"true", true},   {"TRUE", false}, {"1", false},
                          {"yes", false}, {"False", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        writer.WriteString("Flags", "f", c.stored);
        EXPECT_EQ(reader.ReadBoolean("Flags", "f", true), c.expected);
    }
}

TEST_F(IniReaderWriterTest, WriteKeepsTheRestOfAnExistingFile) {
    const fs::path file = scratch.path() / "view.ini";
    writeFile(file, "; window\n[Window]\nwidth=800\nheight=600\n\n[Colors]\nback=0\n");
    CIniWriter own(file.c_str());
    // The section and key match regardless of case, and the height line takes the new spelling;
    // dark goes to the end of its section, and Recent is added at the end of the file, while the
    // comment and blank line stay.
    own.WriteInteger("window", "HEIGHT", 700);
    own.WriteBoolean("Colors", "dark", true);
    own.WriteString("Recent", "file", "tree.lin");
    EXPECT_EQ(readFile(file), "; window\n[Window]\nwidth=800\nHEIGHT=700\n\n"
                              "[Colors]\nback=0\ndark=True\n"
                              "[Recent]\nfile=tree.lin\n");
    CIniReader read(file.c_str());
    EXPECT_EQ(read.ReadInteger("Window", "width", 0), 800);
    EXPECT_EQ(read.ReadInteger("Window", "height", 0), 700);
    EXPECT_FALSE(fs::exists(config)) << "a name with a folder is used as it stands";
}

TEST_F(IniReaderWriterTest, BuffersNeverOverrun) {
    const std::string longValue(400, 'v');
    writer.WriteString("Long", "s", longValue.c_str());
    std::unique_ptr<char[]> text(reader.ReadString("Long", "s", ""));
    // Values are cut to 254 characters on reading, and a float is read from its leading number, so
    // 1.5 followed by 400 letters gives 1.5.
    EXPECT_EQ(std::string(text.get()), longValue.substr(0, 254));

    writer.WriteString("Long", "f", ("1.5" + longValue).c_str());
    EXPECT_FLOAT_EQ(reader.ReadFloat("Long", "f", 0.0f), 1.5f);

    const std::string longName(300, 'n');
    CIniReader named(longName.c_str());
    CIniWriter namedWriter(longName.c_str());
    EXPECT_EQ(std::string(named.m_szFileName), longName.substr(0, 254));
    EXPECT_EQ(std::string(namedWriter.m_szFileName), longName.substr(0, 254));
}

TEST_F(IniReaderWriterTest, ValueWithLineBreakIsNotWritten) {
    writer.WriteString("S", "k", "safe");
    // The writer drops a value that holds a line break, so the earlier value and the file stay as
    // they were.
    writer.WriteString("S", "k", "evil\n[S]\nk=injected");
    EXPECT_EQ(readString("S", "k", ""), "safe");
    EXPECT_EQ(readFile(config / "tirvane.ini"), "[S]\nk=safe\n");
}

} // namespace
