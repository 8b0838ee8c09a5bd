#pragma once

#include <QString>

/// The program's translation hook for labels and titles. There is one language, so a text is its own
/// translation; the hook keeps the places that would be translated marked.
inline QString t_(const char *text) {
    return QString::fromUtf8(text);
}
