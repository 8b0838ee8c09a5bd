#include "MString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The largest text that fits the print buffer with its terminating zero.
constexpr std::size_t printLimit = MString::printSize - 1;

std::size_t clampPosition(long long pos, std::size_t length) {
    if (pos < 0)
        return 0;
    return std::min(static_cast<std::size_t>(pos), length);
}

} // namespace

// The print buffer is left undefined until the first print: filling 8000 bytes for every string
// would cost more than all the rest, and the settings store holds two thousand of them.
MString::MString() : bedpos(0), found(false) {
    str[0] = '\0';
}

MString::MString(const char *text) : MString() {
    set(text);
}

MString::~MString() = default;

MString::MString(const MString &other) : bedpos(other.bedpos), found(other.found), stt(other.stt) {
    str[0] = '\0';
}

MString::MString(MString &&other) noexcept
    : bedpos(other.bedpos), found(other.found), stt(std::move(other.stt)) {
    str[0] = '\0';
}

void MString::set(const char *text) {
    if (text != nullptr)
        stt = text;
}

void MString::operator=(const char *text) {
    set(text);
}

void MString::operator=(const MString &other) {
    if (this == &other)
        return;
    stt = other.stt;
    found = other.found;
    bedpos = other.bedpos;
}

void MString::operator=(MString &&other) noexcept {
    if (this == &other)
        return;
    stt = std::move(other.stt);
    found = other.found;
    bedpos = other.bedpos;
}

void MString::operator=(int number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", number);
    stt = buffer;
}

void MString::concat(char c) {
    stt += c;
}

void MString::concat(const char *text) {
    stt += text;
}

void MString::preconcat(const char *text) {
    stt.insert(0, text);
}

MString MString::operator+=(const char *text) {
    stt += text;
    return holding(stt);
}

MString MString::operator+=(int number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", number);
    return *this += buffer;
}

MString MString::operator+(const char *text) {
    return *this += text;
}

MString MString::operator+(char c) {
    stt += c;
    return holding(stt);
}

bool MString::beginswith(const char *text) const {
    return stt.starts_with(text);
}

bool MString::includes(const char *text) const {
    return stt.find(text) != std::string::npos;
}

bool MString::equal(const char *text) const {
    return stt == text;
}

bool MString::operator==(const char *text) const {
    return equal(text);
}

int MString::strlength() const {
    return static_cast<int>(stt.size());
}

void MString::erase(int pos, int count) {
    if (count <= 0)
        return;
    stt.erase(clampPosition(pos, stt.size()), static_cast<std::size_t>(count));
}

// Every removal restarts the search at the beginning, so pieces that a removal joins are removed as
// well. Building the result on a stack gives the same text in one pass: the kept text never holds an
// occurrence, so the first occurrence to complete at its end is always the leftmost one.
void MString::erase(const char *text) {
    const std::size_t n = std::strlen(text);
    if (n == 0 || stt.size() < n)
        return;
    const char last = text[n - 1];
    std::string kept;
    kept.reserve(stt.size());
    for (char c : stt) {
        kept.push_back(c);
        if (c == last && kept.size() >= n && kept.compare(kept.size() - n, n, text) == 0)
            kept.resize(kept.size() - n);
    }
    stt = std::move(kept);
}

void MString::erase(char c) {
    std::erase(stt, c);
}

void MString::insert(int pos, const char *text) {
    stt.insert(clampPosition(static_cast<long long>(pos) - 1, stt.size()), text);
}

// The search goes on behind each inserted replacement, so one left-to-right pass over the old text
// gives the same result as replacing in place.
void MString::replace(const char *search, const char *replacement) {
    const std::size_t n = std::strlen(search);
    if (n == 0 || std::strcmp(search, replacement) == 0)
        return;
    std::size_t p = stt.find(search);
    if (p == std::string::npos)
        return;
    std::string result;
    result.reserve(stt.size());
    std::size_t from = 0;
    while (p != std::string::npos) {
        result.append(stt, from, p - from);
        result += replacement;
        from = p + n;
        p = stt.find(search, from);
    }
    result.append(stt, from, std::string::npos);
    stt = std::move(result);
}

void MString::rev() {
    std::reverse(stt.begin(), stt.end());
}

void MString::keineumlaute() {
    // Windows-1252 letters and their plain spellings, in the order in which they are replaced.
    static const char *const table[][2] = {
        {"\xE4", "ae"}, {"\xF6", "oe"}, {"\xFC", "ue"}, {"\xC4", "Ae"}, {"\xD6", "Oe"}, {"\xDC", "Ue"},
        {"\xDF", "ss"}, {"\xE1", "a"},  {"\xE9", "e"},  {"\xFA", "u"},  {"\xF3", "o"},  {"\xED", "i"},
        {"\xC0", "A"},  {"\xD3", "O"},  {"\xD9", "U"},  {"\xC8", "E"},  {"\xCD", "i"},
    };
    for (const auto &row : table)
        replace(row[0], row[1]);
}

MString MString::gross() const {
    MString result;
    result.stt = stt;
    for (char &c : result.stt)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

MString MString::klein() const {
    MString result;
    result.stt = stt;
    for (char &c : result.stt)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

MString MString::copy(int length, int start) const {
    MString result;
    if (length <= 0)
        return result;
    const std::size_t from = clampPosition(start, stt.size());
    result.stt.assign(stt, from, std::min(static_cast<std::size_t>(length), printLimit));
    return result;
}

char *MString::print() {
    if (stt.size() > printLimit)
        std::fputs("STRINGERROR>8000", stdout);
    const std::size_t n = std::min(stt.size(), printLimit);
    std::memcpy(str, stt.data(), n);
    str[n] = '\0';
    return str;
}

// A fresh string (cursor 0, found clear) with the whole text, zero bytes included.
MString MString::holding(const std::string &text) {
    MString result;
    result.stt = text;
    return result;
}

MString MString::hit(std::string text) {
    MString result;
    result.stt = std::move(text);
    result.found = true;
    return result;
}

MString MString::wordFrom(std::size_t start, const char *text, bool needBlank) {
    const std::size_t p = stt.find(text, start);
    if (p == std::string::npos)
        return MString();
    const std::size_t blank = stt.find(' ', p);
    if (blank == std::string::npos) {
        if (needBlank)
            return MString();
        bedpos = static_cast<int>(stt.size()) - 1;
        return hit(stt.substr(p));
    }
    bedpos = static_cast<int>(blank) - 1;
    return hit(stt.substr(p, blank - p));
}

MString MString::betweenFrom(std::size_t start, const char *open, const char *close) {
    const std::size_t p = stt.find(open, start);
    if (p == std::string::npos)
        return MString();
    const std::size_t from = p + std::strlen(open);
    const std::size_t q = stt.find(close, from);
    if (q == std::string::npos)
        return MString();
    bedpos = static_cast<int>(q) - 1;
    return hit(stt.substr(from, q - from));
}

MString MString::getfirstword(const char *text) {
    return wordFrom(0, text, false);
}

MString MString::getnextword(const char *text) {
    MString result = wordFrom(clampPosition(bedpos, stt.size()), text, true);
    if (!result.found)
        bedpos = 0;
    return result;
}

MString MString::getbedfirst(const char *open, const char *close) {
    return betweenFrom(0, open, close);
}

MString MString::getbednext(const char *open, const char *close) {
    MString result = betweenFrom(clampPosition(bedpos, stt.size()), open, close);
    if (!result.found)
        bedpos = 0;
    return result;
}

MString MString::getlinefirst(const char *text) {
    return betweenFrom(0, text, "\r");
}
