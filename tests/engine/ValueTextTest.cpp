#include "ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

float fromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string printfText(float value) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// Compares every value with the C library's "%f" and reports the first few that differ.
void expectPrintfDigits(const std::vector<float> &values) {
    int wrong = 0;
    for (float value : values) {
        char text[valueTextMax + 16];
        std::memset(text, '#', sizeof text);
        char *end = writeValueText(text, value);
        ASSERT_LE(end - text, static_cast<std::ptrdiff_t>(valueTextMax));
        const std::string expected = printfText(value);
        if (std::string(text, end) != expected && ++wrong <= 5) {
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            ADD_FAILURE() << std::hex << "bits 0x" << bits << ": " << std::string(text, end) << " instead of "
                          << expected;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << values.size() << " values";
}

TEST(ValueTextTest, SpecialValuesAndLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float largest = std::numeric_limits<float>::max();
    struct Row {
        float value;
        const char *text;
    };
    const Row rows[] = {
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {1.0f, "1.000000"},
        {-2.0f, "-2.000000"},
        {0.1f, "0.100000"},
        {123.4567f, "123.456703"},
        {-0.0000004f, "-0.000000"},
        {0.0000006f, "0.000001"},
        {1e10f, "10000000000.000000"},
        {largest, "340282346638528859811704183484516925440.000000"},
        {-largest, "-340282346638528859811704183484516925440.000000"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {fromBits(0x7f800001u), "nan"},             // signalling
        {fromBits(0x00000001u), "0.000000"},        // smallest subnormal
        {fromBits(0x80000001u), "-0.000000"},       //
        {0.0078125f, "0.007812"},                   // 7812.5 millionths: a tie, to the even digit
        {0.0234375f, "0.023438"},                   // 23437.5: to the even digit, upwards
        {8796093022208.0f, "8796093022208.000000"}, // 2^43, the first past the integer working
        {17592186044416.0f, "17592186044416.000000"},
    };
    for (const Row &row : rows) {
        char text[valueTextMax];
        char *end = writeValueText(text, row.value);
        EXPECT_EQ(std::string(text, end), row.text);
        EXPECT_EQ(std::string(text, end), printfText(row.value)) << row.text;
    }
}

// Every float k/128 with an odd k lies exactly halfway between two millionths; the C library rounds it
// to the even one.
TEST(ValueTextTest, TiesRoundToEvenAsPrintfDoes) {
    std::vector<float> values;
    for (std::uint32_t k = 1; k < (1u << 17); k += 2) {
        values.push_back(static_cast<float>(k) / 128.0f);
        values.push_back(-static_cast<float>(k) / 128.0f);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 100000; ++i)
        values.push_back(static_cast<float>(random() % (1u << 24) | 1u) / 128.0f);
    expectPrintfDigits(values);
}

// Random bit patterns over every float, then over the exponents of everyday values and around the
// bounds of the exact integer working; and the floats nearest to the halves between two millionths,
// with their neighbours on either side.
TEST(ValueTextTest, RandomFloatsHavePrintfDigits) {
    std::mt19937 random(20240611);
    std::vector<float> values;
    for (int i = 0; i < 1000000; ++i)
        values.push_back(fromBits(static_cast<std::uint32_t>(random())));
    // Biased exponents 90 to 180: values from 2^-37 to 2^53.
    for (int i = 0; i < 1000000; ++i) {
        const std::uint32_t exponent = 90 + static_cast<std::uint32_t>(random() % 91);
        const std::uint32_t bits = (static_cast<std::uint32_t>(random()) & 0x807fffffu) | (exponent << 23);
        values.push_back(fromBits(bits));
    }
    // Every mantissa end of the exponents at the bounds: 2^-45, 2^-44 and 2^19, 2^20 times the mantissa.
    for (std::uint32_t exponent : {104u, 105u, 106u, 168u, 169u, 170u, 171u})
        for (std::uint32_t mantissa = 0; mantissa < 4096; ++mantissa) {
            values.push_back(fromBits(exponent << 23 | mantissa));
            values.push_back(fromBits(exponent << 23 | (0x7fffffu - mantissa)));
        }
    for (int i = 0; i < 200000; ++i) {
        const double half = (static_cast<double>(random() % 100000000u) + 0.5) / 1e6;
        const float nearest = static_cast<float>(half);
        values.push_back(nearest);
        values.push_back(std::nextafter(nearest, 0.0f));
        values.push_back(std::nextafter(nearest, 1e9f));
    }
    expectPrintfDigits(values);
}

} // namespace
