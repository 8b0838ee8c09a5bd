#include "RuleClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The rule trace is long and says nothing to the fuzzer; crashes are reported on stderr.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A parameter list of 1023 characters names at most 512 parameters.
    static const std::vector<double> zeros(512, 0.0);
    static const std::vector<double> ones(512, 1.0);

    const std::string text(reinterpret_cast<const char *>(data), size);
    RuleClass rule;
    rule.ReadRule(text.c_str());
    rule.Print();
    for (const std::vector<double> *values : {&zeros, &ones}) {
        rule.Checkbed(values->data());
        if (LString *result = rule.EinsatzString(values->data())) {
            char name[500];
            result->print(name, sizeof name);
        }
    }
    return 0;
}
