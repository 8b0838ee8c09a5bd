#pragma once

// Profile files: named sections ("[name]") of "key=value" lines. Section and key names are matched
// without regard to ASCII letter case and with blanks around them ignored; the first matching section
// and, inside it, the first matching key count, and a value is read without the blanks around it.
// A file name without a folder stands for a file in the user's configuration folder ($XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config). A write is refused, leaving the file as it was, for a
// null text, a line break in any text, "=" in the key, a key beginning with "[" or "]" in the section.

/// The key's value as a leading decimal number cut to the int range (none: 0); the default if missing.
int GetPrivateProfileIntA(const char *section, const char *key, int defaultValue, const char *fileName);

/// Copies the key's value, else the default (null: empty), cut to size - 1 bytes; returns bytes copied.
unsigned GetPrivateProfileStringA(const char *section, const char *key, const char *defaultValue,
                                  char *result, unsigned size, const char *fileName);

/// Sets key=value, adding file, section or key, keeping all other lines; false if refused or not written.
bool WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                                const char *fileName);
