#pragma once

#include "MString.h"

#include <string_view>

/// One settings entry: a key with a string or an int value.
class IniEintragType {
public:
    IniEintragType();
    ~IniEintragType();

    static constexpr int typeString = 1;
    static constexpr int typeInt = 2;

    MString key;
    int type;
    MString valuestring;
    int valueint;
};

/// The program's settings store: up to 1000 typed entries in the order in which they were read or
/// added, loaded from and saved to a text file of "[STRING]" and "[INT]" sections of "key=value"
/// lines. Failures are reported only by console lines. The store is large (two print buffers per
/// entry), so it belongs on the heap.
class IniManager {
public:
    IniManager();
    ~IniManager();
    IniManager(const IniManager &) = delete;
    IniManager &operator=(const IniManager &) = delete;

    void LoadIni(const char *file);
    void SaveIni(const char *file);
    int GetInt(const char *key);
    char *GetString(const char *key);
    void SetKey(const char *key, int value);
    void SetKey(const char *key, const char *value);
    void Print();

    static constexpr int maxEntries = 1000;

    const char *filename;
    IniEintragType IniEintrag[maxEntries];
    int EintragsCounter;

private:
    IniEintragType *find(const char *key);
    IniEintragType *append(std::string_view key, int type);
};
