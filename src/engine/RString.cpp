/*
 * Instantiates the successor template once, with a console form that brackets each symbol.
 */
#include "RString.h"

#include "SuccessorTemplateImpl.h"

#include <cstdio>

struct RStringConsoleForm {
    static void symbol(char zeichen) { std::printf("[%c]", zeichen); }
    static void parameter(const char *text, bool last) { std::printf(last ? "%s)" : "%s,", text); }
};

template class SuccessorTemplate<RStringConsoleForm>;
