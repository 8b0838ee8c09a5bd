#include "IniManager.h"

#include "SafeFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads a number the way atoi does, but a value outside the int range gives its nearest end instead
// of undefined behaviour.
int toInt(const char *text) {
    const long number = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

} // namespace

IniEintragType::IniEintragType() : type(0), valueint(0) {
}

IniEintragType::~IniEintragType() = default;

IniManager::IniManager() : filename(nullptr), EintragsCounter(0) {
}

IniManager::~IniManager() = default;

IniEintragType *IniManager::find(const char *key) {
    for (int i = 0; i < EintragsCounter; ++i)
        if (IniEintrag[i].key == key)
            return &IniEintrag[i];
    return nullptr;
}

// A full store refuses the entry rather than overwrite one it holds.
IniEintragType *IniManager::append(std::string_view key, int type) {
    if (EintragsCounter >= maxEntries) {
        std::printf("inifile full, entry %.*s not added\n", static_cast<int>(key.size()), key.data());
        return nullptr;
    }
    IniEintragType &entry = IniEintrag[EintragsCounter++];
    entry.key.stt.assign(key);
    entry.type = type;
    entry.valuestring.stt.clear();
    entry.valueint = 0;
    return &entry;
}

void IniManager::LoadIni(const char *file) {
    filename = file;
    // Opened for writing as well, so a file that could not be saved again counts as missing.
    std::FILE *in = std::fopen(file, "r+");
    if (in == nullptr) {
        std::printf("can't open inifile %s\n", file);
        return;
    }
    int current = 0;
    // A longer line arrives in pieces of 499 characters, each taken as a line of its own.
    char line[500];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::size_t length = std::strlen(line);
        const char *equals = std::strchr(line, '=');
        const std::size_t p = equals != nullptr ? static_cast<std::size_t>(equals - line) : 0;
        // Every line is tested for the markers, entry lines too: a key or value holding one switches
        // the type of the rest of the file, which stored files may rely on.
        if (std::strstr(line, "[STRING]") != nullptr)
            current = IniEintragType::typeString;
        if (std::strstr(line, "[INT]") != nullptr)
            current = IniEintragType::typeInt;
        if (p == 0 || current == 0)
            continue;
        if (length > 0 && line[length - 1] == '\n')
            line[--length] = '\0';
        IniEintragType *entry = append(std::string_view(line, p), current);
        if (entry == nullptr)
            continue;
        if (current == IniEintragType::typeString)
            entry->valuestring.stt.assign(line + p + 1, length - p - 1);
        else
            entry->valueint = toInt(line + p + 1);
    }
    std::fclose(in);
}

void IniManager::SaveIni(const char *file) {
    filename = file;
    std::string text;
    int previous = 0;
    for (int i = 0; i < EintragsCounter; ++i) {
        const IniEintragType &entry = IniEintrag[i];
        if (entry.type != previous) {
            previous = entry.type;
            text += previous == IniEintragType::typeString ? "[STRING]\n" : "[INT]\n";
        }
        text += entry.key.stt;
        text += '=';
        if (entry.type == IniEintragType::typeString)
            text += entry.valuestring.stt;
        else
            text += std::to_string(entry.valueint);
        text += '\n';
    }
    text += '\n';
    // Replaced whole, so a crash or a full disk never leaves half a settings file.
    if (!replaceFileContents(file, text))
        std::printf("can't write to inifile %s\n", file);
}

int IniManager::GetInt(const char *key) {
    const IniEintragType *entry = find(key);
    return entry != nullptr ? entry->valueint : 0;
}

char *IniManager::GetString(const char *key) {
    IniEintragType *entry = find(key);
    return entry != nullptr ? entry->valuestring.print() : nullptr;
}

void IniManager::SetKey(const char *key, int value) {
    IniEintragType *entry = find(key);
    if (entry == nullptr)
        entry = append(key, IniEintragType::typeInt);
    if (entry != nullptr)
        entry->valueint = value;
}

void IniManager::SetKey(const char *key, const char *value) {
    IniEintragType *entry = find(key);
    if (entry == nullptr)
        entry = append(key, IniEintragType::typeString);
    if (entry != nullptr)
        entry->valuestring = value;
}

void IniManager::Print() {
    for (int i = 0; i < EintragsCounter; ++i) {
        const IniEintragType &entry = IniEintrag[i];
        if (entry.type == IniEintragType::typeString)
            std::printf("||%s||%s||\n", entry.key.stt.c_str(), entry.valuestring.stt.c_str());
        else
            std::printf("||%s||%i||\n", entry.key.stt.c_str(), entry.valueint);
    }
}
