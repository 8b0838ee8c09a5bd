// Writing the derived string to its work file, on the derivation worker after the derivation.
#include "LParserClass.h"

#include <cstdio>

bool LParserClass::writeDerivedString() {
    if (returnstring == nullptr)
        return true;
    if (returnstring->GetString(&abbruchjetzt))
        return true;
    // Stopped as a cancel stops the derivation: no finished generation is left to interpret.
    std::printf("abbruch parser\n");
    habestring = false;
    abbruchjetzt = false;
    return false;
}
