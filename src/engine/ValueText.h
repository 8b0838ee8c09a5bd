#pragma once

#include <cstddef>

/// The most characters writeValueText writes: a minus sign, the 39 integer digits of the largest float,
/// the point and six decimals.
constexpr std::size_t valueTextMax = 47;

/// Writes a symbol's parameter as printf's "%f" writes the value widened to double, in the C locale: a
/// minus sign when the sign bit is set ("-0.000000" too), the integer digits, a point and six decimals,
/// correctly rounded with ties to even; "inf", "-inf", "nan" and "-nan" as the C library writes them.
/// `out` needs room for valueTextMax characters; returns the end of what was written (no terminator).
char *writeValueText(char *out, float value);
