#pragma once

#include <string>

// Profile files: named sections ("[name]") of "key=value" lines. Section and key names are matched
// without regard to ASCII letter case and with blanks around them ignored; the first matching section
// and, inside it, the first matching key count. A file name without a folder stands for a file in the
// user's configuration folder ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config).

/// The leading decimal number (optional sign, cut to the int range; 0 when there is none) of the key's value,
/// or the default when the file, section or key is missing.
int GetPrivateProfileIntA(const char *section, const char *key, int defaultValue, const char *fileName);

/// Copies the key's value without surrounding blanks, or else the default (null: empty), cut to size - 1
/// bytes and zero-terminated into result; returns the bytes copied.
unsigned GetPrivateProfileStringA(const char *section, const char *key, const char *defaultValue,
                                  char *result, unsigned size, const char *fileName);

/// Sets the key to the value, adding the file, section or key as needed and keeping every other line; false,
/// with the file unchanged, for a null text, a line break in any text, '=' in the key, a key beginning with
/// '[', ']' in the section, or a failed write.
bool WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                                const char *fileName);

/// Replaces the file's content through a temporary file beside it and a rename, so the file is always the
/// whole old or the whole new content, with the old file's permissions; false, with the file unchanged, on
/// any failure.
bool replaceFileContents(const std::string &path, const std::string &bytes);
