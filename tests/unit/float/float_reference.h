// The reference float formatter and digit reader (the long-arithmetic versions), for comparisons.
#pragma once

#include <cstddef>

#include "py/formatfloat.h"

namespace float_ref {

int ref_format_float(ko_float_t f, char *buf, size_t size, char letter, int precision, char sign);
const char *ref_parse_float_internal(const char *str, size_t len, ko_float_t *result);
ko_float_t ref_decimal_exp(ko_float_t x, int n);

}  // namespace float_ref
