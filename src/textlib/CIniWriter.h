#pragma once

/// Writes single values into a profile file (named sections of key=value lines), keeping every other
/// line of the file.
class CIniWriter {
public:
    /// Keeps at most 254 characters of the name; a name without a folder means the configuration folder.
    explicit CIniWriter(const char *fileName);

    /// Writes the number with "%d".
    void WriteInteger(const char *section, const char *key, int value);
    /// Writes the number with "%f", six decimals.
    void WriteFloat(const char *section, const char *key, float value);
    /// Writes "True" or "False".
    void WriteBoolean(const char *section, const char *key, bool value);
    /// Writes the text as it is; a text with a line break is refused and nothing is written.
    void WriteString(const char *section, const char *key, const char *value);

    static constexpr int nameSize = 255;
    char m_szFileName[nameSize];
};
