#pragma once

#include "LString.h"
#include "TestSupport.h"

#include <string>

namespace testsupport {

/// The console form of a symbol string without its closing newline; "<null>" for no string.
inline std::string consoleForm(const LString *s) {
    if (s == nullptr)
        return "<null>";
    CaptureStdout capture;
    s->Print();
    std::string text = capture.text();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

inline std::string consoleForm(const LString &s) {
    return consoleForm(&s);
}

} // namespace testsupport
