// Single-precision float text conversion: the formatter behind repr/str/%/format() and the
// decimal digit reader with its power-of-ten scaling. Owns ko_format_float and ko_parse_float_internal.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Precision code asking for the shortest text that reads back as the same value.
constexpr int KO_FLOAT_PREC_SHORTEST = 99;
// Significant digits taken from a value; further requested digits are written as zeros.
constexpr int KO_FLOAT_MAX_DIGITS = 9;

// Formats f into buf, which has room for size bytes including the terminating NUL; nothing is
// ever written past it. letter: 'e' 'f' 'g' (or upper case); precision < 0 means 6;
// KO_FLOAT_PREC_SHORTEST with 'g' gives the shortest round-trip text. sign: 0, '+' or ' ' for
// non-negative values. Returns the length written (without the NUL).
int ko_format_float(ko_float_t f, char *buf, size_t size, char letter, int precision, char sign);

// Reads decimal digits, an optional fraction and an optional exponent (no sign, no inf/nan) from
// str[0..len). Returns the pointer just past the consumed text (str itself when no digit was
// read), or null when an exponent marker has no digits.
const char *ko_parse_float_internal(const char *str, size_t len, ko_float_t *result);

// x * 10^n in single precision; saturates to infinity or a signed zero for large |n|.
ko_float_t ko_decimal_exp(ko_float_t x, int n);
