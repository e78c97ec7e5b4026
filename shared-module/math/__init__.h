// The integer functions and the exact float sum of the math module, on interpreter objects.
#pragma once

#include "py/obj.h"

// Each argument must be an int (TypeError otherwise); results are ints of any size.
ko_obj_t common_hal_math_gcd(ko_obj_t a, ko_obj_t b);
ko_obj_t common_hal_math_lcm(ko_obj_t a, ko_obj_t b);
ko_obj_t common_hal_math_factorial(ko_obj_t n);
ko_obj_t common_hal_math_isqrt(ko_obj_t n);
ko_obj_t common_hal_math_comb(ko_obj_t n, ko_obj_t k);
// k null: perm(n, n).
ko_obj_t common_hal_math_perm(ko_obj_t n, ko_obj_t k);
// The sum of the floats of an iterable, rounded once at the end.
ko_float_t common_hal_math_fsum(ko_obj_t iterable);
// Raises TypeError unless o is an int (bool included).
void common_hal_math_check_int(ko_obj_t o);
