#include "FunctionParser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool sameValue(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

// The input is the name list, a line feed, and the expression; an input without a line feed is an
// expression over no names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    std::string vars;
    std::string function = input;
    std::size_t split = input.find('\n');
    if (split != std::string::npos) {
        vars = input.substr(0, split);
        function = input.substr(split + 1);
    }

    FunctionParser parser;
    int position = parser.Parse(function.c_str(), vars.c_str());
    if ((position == -1) != (parser.ErrorMsg() == nullptr)) {
        std::abort();
    }
    if (position < -1 || position > static_cast<int>(std::strlen(function.c_str()))) {
        std::abort();
    }

    // A list of n characters names at most n / 2 + 1 parameters.
    std::size_t count = vars.size() / 2 + 1;
    const double samples[] = {0.0, 1.0, -2.5, 0.5, 1e308, -INFINITY, NAN};
    FunctionParser copy(parser);
    std::vector<double> values(count);
    for (std::size_t s = 0; s < sizeof samples / sizeof *samples; ++s) {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = i % 2 == 0 ? samples[s] : samples[(s + i) % (sizeof samples / sizeof *samples)];
        }
        double value = parser.Eval(values.data());
        if (position != -1 && value != 0) {
            std::abort();
        }
        if (!sameValue(value, copy.Eval(values.data()))) {
            std::abort();
        }
    }
    return 0;
}
