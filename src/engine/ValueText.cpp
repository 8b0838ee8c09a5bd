#include "ValueText.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Two decimal digits per entry, so that a number takes one table read per pair of digits.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char *writePair(char *out, unsigned pair) {
    std::memcpy(out, digitPairs + 2 * pair, 2);
    return out + 2;
}

} // namespace

char *writeValueText(char *out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const unsigned exponent = (bits >> 23) & 0xffu;
    const std::uint32_t fraction = bits & 0x7fffffu;

    if (exponent == 0xffu) {
        // The C library writes the sign of a NaN too.
        if (negative)
            *out++ = '-';
        std::memcpy(out, fraction == 0 ? "inf" : "nan", 3);
        return out + 3;
    }

    // A float is m * 2^e with m below 2^24, so value * 10^6 is m * 10^6 * 2^e: an integer below 2^44,
    // shifted. Below 2^43 that is worked out exactly in 64 bits and rounded to the nearest integer with
    // ties to even, as the C library rounds. Larger values take the library's exact conversion, which the
    // standard defines as printf's result.
    std::uint64_t scaled = 0; // value * 10^6, rounded
    if (exponent != 0) {      // subnormal values lie far below 0.0000005 and print as zero
        const std::uint64_t m = fraction | 0x800000u;
        const int e = static_cast<int>(exponent) - 150;
        const std::uint64_t n = m * 1000000u; // below 2^44
        if (e >= 0) {
            if (e > 19)
                return std::to_chars(out, out + valueTextMax, static_cast<double>(value),
                                     std::chars_format::fixed, 6)
                    .ptr;
            scaled = n << e;
        } else if (e > -45) {
            const unsigned shift = static_cast<unsigned>(-e);
            const std::uint64_t half = std::uint64_t(1) << (shift - 1);
            const std::uint64_t rest = n & ((half << 1) - 1);
            scaled = n >> shift;
            if (rest > half || (rest == half && (scaled & 1u) != 0))
                ++scaled;
        }
        // With 2^-45 and below, n stays under half of the unit that is cut off: the value rounds to 0.
    }

    if (negative)
        *out++ = '-';
    out = std::to_chars(out, out + 20, scaled / 1000000u).ptr;
    const auto decimals = static_cast<unsigned>(scaled % 1000000u);
    *out++ = '.';
    out = writePair(out, decimals / 10000u);
    out = writePair(out, decimals / 100u % 100u);
    return writePair(out, decimals % 100u);
}
