/*
 * Reads typed values from one profile file: each method passes the section, the key, a default and
 * the stored file name to the profile functions, and turns the text it gets back into the wanted
 * type. Integers go straight through GetPrivateProfileIntA, while floats and booleans are read as
 * text and converted here.
 */
#include "CIniReader.h"

#include "PrivateProfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned valueSize = 255;

} // namespace

CIniReader::CIniReader(const char *fileName) {
    // Zero-filling first keeps the name terminated even when strncpy cuts a long name at 254
    // characters; a null name leaves it empty.
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    if (fileName != nullptr)
        std::strncpy(m_szFileName, fileName, sizeof m_szFileName - 1);
}

int CIniReader::ReadInteger(const char *section, const char *key, int defaultValue) {
    return GetPrivateProfileIntA(section, key, defaultValue, m_szFileName);
}

// The default goes through the same text form as a stored value, so it comes back rounded to six
// decimals just like a value that was written.
float CIniReader::ReadFloat(const char *section, const char *key, float defaultValue) {
    char fallback[valueSize];
    std::snprintf(fallback, sizeof fallback, "%f", static_cast<double>(defaultValue));
    char result[valueSize];
    GetPrivateProfileStringA(section, key, fallback, result, valueSize, m_szFileName);
    // atof gives 0 for a text that does not start with a number, so a stored "abc" reads as 0.0.
    return static_cast<float>(std::atof(result));
}

bool CIniReader::ReadBoolean(const char *section, const char *key, bool defaultValue) {
    char result[valueSize];
    GetPrivateProfileStringA(section, key, defaultValue ? "True" : "False", result, valueSize, m_szFileName);
    // Any other text, such as "TRUE", "1" or "yes", gives false even when the default is true.
    return std::strcmp(result, "True") == 0 || std::strcmp(result, "true") == 0;
}

char *CIniReader::ReadString(const char *section, const char *key, const char *defaultValue) {
    // The trailing () zero-fills the array before the lookup writes into it.
    char *result = new char[valueSize]();
    GetPrivateProfileStringA(section, key, defaultValue, result, valueSize, m_szFileName);
    return result;
}
