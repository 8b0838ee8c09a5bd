/*
 * Instantiates the successor template once, with a console form that puts each parameter in
 * braces.
 */
#include "NString.h"

#include "SuccessorTemplateImpl.h"

#include <cstdio>

struct NStringConsoleForm {
    static void symbol(char zeichen) { std::putchar(static_cast<unsigned char>(zeichen)); }
    static void parameter(const char *text, bool last) { std::printf(last ? "{%s})" : "{%s},", text); }
};

template class SuccessorTemplate<NStringConsoleForm>;
