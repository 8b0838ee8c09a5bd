#pragma once

// The number readers of the description loader and of the axiom: unsigned decimals with an optional
// fraction, read from a run of digits and points in a text.

/// The number in the run of digits and points around `position`; 0 with a console line when there is none.
float getnumber(const char *text, int position);
/// The same as getnumber.
float getnumber2(const char *text, int position);
/// The position just past the run of digits and points that starts with a digit at `position`; 0 when
/// no digit stands there.
int getnumberend(const char *text, int position);
/// base to the power count, wrapping modulo 2^32; 1 for a count below 1.
int Epower(int base, int count);
/// The same as Epower.
int Epower2(int base, int count);
