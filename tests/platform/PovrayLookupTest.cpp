/*
 * Tests lookupPovrayHome, which fills a caller's buffer with a raytracer installation folder taken
 * either from POVRAY_HOME or from the first PATH entry holding a usable povray. SetUp builds a
 * scratch tree of good and bad installations. Each table row sets both variables through
 * ScopedEnv, with {T} in PATH and in the expected folder replaced by the scratch path. The checks
 * cover the returned flag, the text written, the byte count reported and the bytes the lookup must
 * leave alone.
 */
#include "PovrayLookup.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

// The search resumes past the inserted text, so a replacement that itself contains from is not
// expanded again and the loop ends.
std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// A scratch folder with raytracer installations good and bad:
///   inst/bin/povray     executable          plain/povray    executable, but not in a bin folder
///   noexec/bin/povray   not executable      dir/bin/povray  a folder
class PovrayLookupTest : public ::testing::Test {
protected:
    // Only inst/bin/povray is both an executable file and inside a folder named bin, so it is the
    // single installation the PATH rows can find; each of the others fails one of those tests.
    void SetUp() override {
        makeFile("inst/bin/povray", fs::perms::owner_all);
        makeFile("plain/povray", fs::perms::owner_all);
        makeFile("noexec/bin/povray", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(root() / "dir/bin/povray");
    }

    fs::path root() const { return scratch.path(); }

    void makeFile(const std::string &relative, fs::perms permissions) {
        const fs::path file = root() / relative;
        fs::create_directories(file.parent_path());
        testsupport::writeFile(file, "#!/bin/sh\nexit 0\n");
        fs::permissions(file, permissions);
    }

    /// Replaces "{T}" by the scratch folder.
    std::string expand(const std::string &text) const { return replaceAll(text, "{T}", root().string()); }

    testsupport::ScratchDir scratch;
};

struct LookupCase {
    const char *name;
    std::optional<std::string> povrayHome;
    std::optional<std::string> path;
    const char *expected; // null: not found
};

TEST_F(PovrayLookupTest, FindsTheFolderFromTheVariableOrFromPath) {
    const LookupCase cases[] = {
        {"variable set", "/opt/povray", "{T}/inst/bin", "/opt/povray"},
        {"variable wins even when PATH names none", "/opt/povray", std::nullopt, "/opt/povray"},
        {"variable without its trailing separators", "/opt/povray//", std::nullopt, "/opt/povray"},
        {"variable naming the root", "/", std::nullopt, "/"},
        {"empty variable falls back to PATH", "", "{T}/inst/bin", "{T}/inst"},
        {"unset variable falls back to PATH", std::nullopt, "{T}/inst/bin", "{T}/inst"},
        {"PATH entry with a trailing separator", std::nullopt, "{T}/inst/bin/", "{T}/inst"},
        {"PATH entry with dot segments", std::nullopt, "{T}/noexec/../inst/./bin", "{T}/inst"},
        {"passes over bad installations to the first good one", std::nullopt,
         "{T}/noexec/bin:{T}/dir/bin:{T}/plain:/nonexistent/bin:{T}/inst/bin", "{T}/inst"},
        {"only a povray outside a bin folder", std::nullopt, "{T}/plain", nullptr},
        {"only a povray that is not executable", std::nullopt, "{T}/noexec/bin", nullptr},
        {"only a folder named povray", std::nullopt, "{T}/dir/bin", nullptr},
        {"relative and empty PATH entries are not searched", std::nullopt, "inst/bin::./inst/bin", nullptr},
        {"neither variable nor PATH", std::nullopt, std::nullopt, nullptr},
    };
    for (const LookupCase &row : cases) {
        SCOPED_TRACE(row.name);
        const ScopedEnv home("POVRAY_HOME", row.povrayHome);
        const ScopedEnv path("PATH", row.path ? std::optional(expand(*row.path)) : std::nullopt);

        // The X fill and the 12345 count let the not-found rows show that the lookup still writes
        // an empty string and leaves the count as it was.
        char buffer[99];
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        std::size_t byteCount = 12345;
        const bool found = lookupPovrayHome(buffer, sizeof buffer, &byteCount);

        if (row.expected == nullptr) {
            EXPECT_FALSE(found);
            EXPECT_STREQ(buffer, "");
            EXPECT_EQ(byteCount, 12345u) << "the count must stay as it was when nothing is found";
        } else {
            const std::string expected = expand(row.expected);
            EXPECT_TRUE(found);
            EXPECT_EQ(std::string(buffer), expected);
            // On success the count includes the terminator, so /opt/povray reports 12.
            EXPECT_EQ(byteCount, expected.size() + 1);
        }
    }
}

TEST_F(PovrayLookupTest, RefusesAFolderThatDoesNotFitWithItsTerminator) {
    struct Case {
        const char *name;
        std::string povrayHome;
        bool fits;
        std::size_t byteCount;
    };
    // The count is the length plus the terminator even when the folder does not fit: 99 characters
    // report 100 against a 99-byte buffer, the call fails, and the buffer holds an empty string.
    // Trailing separators are dropped before the fit is judged, so 98 characters plus a slash
    // still fit.
    const Case cases[] = {
        {"97 characters", "/" + std::string(96, 'a'), true, 98},
        {"98 characters fill the buffer", "/" + std::string(97, 'a'), true, 99},
        {"98 characters after the trailing separator is dropped", "/" + std::string(97, 'a') + "/", true, 99},
        {"99 characters", "/" + std::string(98, 'a'), false, 100},
        {"far too long", "/" + std::string(400, 'a'), false, 402},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const ScopedEnv home("POVRAY_HOME", row.povrayHome);

        // The lookup is told of 99 bytes; the bytes behind them must stay untouched.
        char storage[128];
        // The storage is larger than the 99 bytes the lookup is told of, so a write past the given
        // size would show up in its X tail.
        std::fill(std::begin(storage), std::end(storage), 'X');
        std::size_t byteCount = 0;
        EXPECT_EQ(lookupPovrayHome(storage, 99, &byteCount), row.fits);
        EXPECT_EQ(byteCount, row.byteCount);
        EXPECT_EQ(std::string(storage), row.fits ? row.povrayHome.substr(0, row.byteCount - 1) : "");
        EXPECT_EQ(std::string(storage + 99, sizeof storage - 99), std::string(sizeof storage - 99, 'X'));
    }
}

// The count pointer may be left out. A zero size or a null buffer makes the lookup fail, and with
// zero size not even the first byte is written.
TEST_F(PovrayLookupTest, WorksWithoutACountAndRejectsAnUnusableBuffer) {
    const ScopedEnv home("POVRAY_HOME", "/opt/povray");
    char buffer[99];
    EXPECT_TRUE(lookupPovrayHome(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/opt/povray");

    char untouched = 'X';
    EXPECT_FALSE(lookupPovrayHome(&untouched, 0));
    EXPECT_EQ(untouched, 'X');
    EXPECT_FALSE(lookupPovrayHome(nullptr, 99));
}

} // namespace
