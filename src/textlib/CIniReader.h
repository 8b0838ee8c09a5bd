#pragma once

/// Reads single values of a profile file (named sections of key=value lines).
class CIniReader {
public:
    /// Keeps at most 254 characters of the name; a name without a folder means the configuration folder.
    explicit CIniReader(const char *fileName);

    /// The key's number, or the default when the section or key is missing.
    int ReadInteger(const char *section, const char *key, int defaultValue);
    /// The key's number; a missing key gives the default as written with six decimals.
    float ReadFloat(const char *section, const char *key, float defaultValue);
    /// True only for a stored "True" or "true"; the default when the section or key is missing.
    bool ReadBoolean(const char *section, const char *key, bool defaultValue);
    /// A new 255-character array holding the value or the default; the caller releases it with delete[].
    char *ReadString(const char *section, const char *key, const char *defaultValue);

    static constexpr int nameSize = 255;
    char m_szFileName[nameSize];
};
