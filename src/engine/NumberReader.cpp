#include "NumberReader.h"

#include <cstdint>
#include <cstdio>

namespace {

// The ten powers of ten that fit into 32 bits: longer digit runs fall outside the number format.
constexpr int exactPowers = 9;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNumberChar(char c) {
    return isDigit(c) || c == '.';
}

} // namespace

float getnumber(const char *text, int position) {
    if (text == nullptr || position < 0 || !isNumberChar(text[position])) {
        std::printf("parser number not found\n");
        return 0.0f;
    }
    // The number is the whole run of digits and points around the position.
    int begin = position;
    while (begin > 0 && isNumberChar(text[begin - 1]))
        --begin;
    int end = position;
    while (isNumberChar(text[end]))
        ++end;
    int point = begin;
    while (point < end && text[point] != '.')
        ++point;

    float value = 0.0f;
    // Integer digits beyond the ninth have weights that do not fit into 32 bits; they are carried
    // on in single precision so that a long number keeps its magnitude instead of wrapping.
    float weight = 1.0f;
    for (int i = point - 1, k = 0; i >= begin; --i, ++k) {
        if (k <= exactPowers)
            weight = static_cast<float>(Epower(10, k));
        else
            weight *= 10.0f;
        // A zero digit adds nothing, also where its weight has grown past the float range (0 times
        // infinity would make the whole number not-a-number).
        if (text[i] != '0')
            value += static_cast<float>(text[i] - '0') * weight;
    }
    // The fraction ends at a second point; digits past the ninth are below single precision.
    for (int i = point + 1, k = 1; i < end && text[i] != '.' && k <= exactPowers; ++i, ++k)
        value += static_cast<float>(text[i] - '0') / static_cast<float>(Epower(10, k));
    return value;
}

float getnumber2(const char *text, int position) {
    return getnumber(text, position);
}

int getnumberend(const char *text, int position) {
    if (text == nullptr || position < 0 || !isDigit(text[position]))
        return 0;
    int end = position + 1;
    while (isNumberChar(text[end]))
        ++end;
    return end;
}

// Repeated multiplication wraps modulo 2^32 instead of overflowing a signed int, so a count past
// the range gives a defined (if meaningless) result; every power that fits is exact.
int Epower(int base, int count) {
    std::uint32_t result = 1;
    for (int i = 0; i < count; ++i)
        result *= static_cast<std::uint32_t>(base);
    return static_cast<int>(result);
}

int Epower2(int base, int count) {
    return Epower(base, count);
}
