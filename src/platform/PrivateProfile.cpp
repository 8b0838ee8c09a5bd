#include "PrivateProfile.h"

#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string configFolder() {
    // A relative XDG_CONFIG_HOME is not valid, and desktops ignore it; so do we.
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd *user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0')
        return {};
    return std::string(home) + "/.config";
}

// Empty when the name is empty or no configuration folder can be found.
std::string profilePath(const char *fileName) {
    if (fileName == nullptr || fileName[0] == '\0')
        return {};
    if (std::strchr(fileName, '/') != nullptr)
        return fileName;
    const std::string folder = configFolder();
    if (folder.empty())
        return {};
    return folder + "/" + fileName;
}

// A file that does not exist reads as empty; false only when an existing file cannot be read.
bool readWhole(const std::string &path, std::string &bytes) {
    bytes.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return errno == ENOENT || errno == ENOTDIR;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        lines.push_back(bytes.substr(0, end));
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

// The section name of a header line, or false for any other line.
bool headerName(std::string_view line, std::string_view &name) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    line.remove_prefix(1);
    name = trim(line.substr(0, line.find(']')));
    return true;
}

bool keyOf(std::string_view line, std::string_view &key, std::string_view &value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = trim(line.substr(0, equals));
    value = trim(line.substr(equals + 1));
    return true;
}

// Where a section and a key stand among the lines; npos for what is missing.
struct Place {
    std::size_t header = std::string_view::npos;
    std::size_t sectionEnd = std::string_view::npos;
    std::size_t keyLine = std::string_view::npos;
    std::string_view value;
};

Place locate(const std::vector<std::string_view> &lines, std::string_view section, std::string_view key) {
    Place place;
    std::string_view name;
    std::size_t i = 0;
    for (; i < lines.size(); ++i)
        if (headerName(lines[i], name) && sameName(name, section))
            break;
    if (i == lines.size())
        return place;
    place.header = i;
    for (++i; i < lines.size() && !headerName(lines[i], name); ++i) {
        std::string_view lineKey, value;
        if (place.keyLine == std::string_view::npos && keyOf(lines[i], lineKey, value) &&
            sameName(lineKey, key)) {
            place.keyLine = i;
            place.value = value;
        }
    }
    place.sectionEnd = i;
    return place;
}

// Looks the key up; false when the file cannot be read or the section or key is missing.
bool lookUp(const char *section, const char *key, const char *fileName, std::string &bytes,
            std::string_view &value) {
    if (section == nullptr || key == nullptr)
        return false;
    const std::string path = profilePath(fileName);
    if (path.empty() || !readWhole(path, bytes))
        return false;
    const Place place = locate(splitLines(bytes), trim(section), trim(key));
    value = place.value;
    return place.keyLine != std::string_view::npos;
}

bool hasLineBreak(const char *text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

} // namespace

int GetPrivateProfileIntA(const char *section, const char *key, int defaultValue, const char *fileName) {
    std::string bytes;
    std::string_view value;
    if (!lookUp(section, key, fileName, bytes, value))
        return defaultValue;
    // Parsed from a copy, so that the number can never run on into the next line.
    const std::string text(value);
    const long number = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

unsigned GetPrivateProfileStringA(const char *section, const char *key, const char *defaultValue,
                                  char *result, unsigned size, const char *fileName) {
    if (result == nullptr || size == 0)
        return 0;
    std::string bytes;
    std::string_view value;
    if (!lookUp(section, key, fileName, bytes, value))
        value = defaultValue != nullptr ? std::string_view(defaultValue) : std::string_view();
    const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    if (n > 0)
        std::memcpy(result, value.data(), n);
    result[n] = '\0';
    return static_cast<unsigned>(n);
}

bool WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                                const char *fileName) {
    // A line break, an "=" in a key or a "]" in a section would change which lines later reads see,
    // so such texts are refused rather than written.
    if (section == nullptr || key == nullptr || value == nullptr)
        return false;
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        std::strchr(key, '=') != nullptr || std::strchr(section, ']') != nullptr ||
        trim(key).starts_with('['))
        return false;
    const std::string path = profilePath(fileName);
    std::string bytes;
    if (path.empty() || !readWhole(path, bytes))
        return false;

    std::vector<std::string_view> lines = splitLines(bytes);
    const Place place = locate(lines, trim(section), trim(key));
    const std::string entry = std::string(key) + "=" + value;
    const std::string header = std::string("[") + section + "]";
    if (place.keyLine != std::string_view::npos) {
        lines[place.keyLine] = entry;
    } else if (place.header != std::string_view::npos) {
        // New keys go behind the section's last filled line, before the blank lines that part it
        // from the next section.
        std::size_t at = place.sectionEnd;
        while (at > place.header + 1 && trim(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
        lines.push_back(header);
        lines.push_back(entry);
    }
    std::string out;
    out.reserve(bytes.size() + entry.size() + header.size() + 2);
    for (std::string_view line : lines) {
        out.append(line);
        out += '\n';
    }

    // A fresh account may not have its configuration folder yet.
    if (std::strchr(fileName, '/') == nullptr) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    return replaceFileContents(path, out);
}
