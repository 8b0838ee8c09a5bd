/*
 * Writes typed values into a profile file by turning each value into text and passing it, with the
 * section, the key and the stored file name, to WritePrivateProfileStringA, one call per value.
 */
#include "CIniWriter.h"

#include "PrivateProfile.h"

#include <cstdio>
#include <cstring>

CIniWriter::CIniWriter(const char *fileName) {
    // The zero fill keeps a name cut at 254 characters terminated; a null name stays empty.
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    if (fileName != nullptr)
        std::strncpy(m_szFileName, fileName, sizeof m_szFileName - 1);
}

void CIniWriter::WriteInteger(const char *section, const char *key, int value) {
    char text[255];
    std::snprintf(text, sizeof text, "%d", value);
    WritePrivateProfileStringA(section, key, text, m_szFileName);
}

void CIniWriter::WriteFloat(const char *section, const char *key, float value) {
    char text[255];
    // A float of 0.1f is written as "0.100000"; even FLT_MAX needs under 50 characters, well
    // inside the buffer.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    WritePrivateProfileStringA(section, key, text, m_szFileName);
}

void CIniWriter::WriteBoolean(const char *section, const char *key, bool value) {
    // "True" is one of the two texts that CIniReader::ReadBoolean reads back as true.
    WritePrivateProfileStringA(section, key, value ? "True" : "False", m_szFileName);
}

void CIniWriter::WriteString(const char *section, const char *key, const char *value) {
    WritePrivateProfileStringA(section, key, value, m_szFileName);
}
