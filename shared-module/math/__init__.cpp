// Integer functions of the math module on ints of any size, built on the interpreter's own
// arithmetic (small ints take native fast paths), and the float sum.
#include "shared-module/math/__init__.h"

#include <cmath>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

ko_obj_t op(ko_binary_op_t o, ko_obj_t a, ko_obj_t b) { return ko_binary_op(o, a, b); }
ko_obj_t small(ko_int_t v) { return KO_OBJ_NEW_SMALL_INT(v); }
bool less(ko_obj_t a, ko_obj_t b) { return ko_obj_is_true(op(KO_BINARY_OP_LESS, a, b)); }
bool is_zero(ko_obj_t a) { return KO_OBJ_IS_SMALL_INT(a) && KO_OBJ_SMALL_INT_VALUE(a) == 0; }
bool negative(ko_obj_t a) { return less(a, small(0)); }
ko_obj_t absolute(ko_obj_t a) { return ko_unary_op(KO_UNARY_OP_ABS, a); }
// bool is an int subclass; arithmetic on it gives ints, so make it one up front.
ko_obj_t as_int(ko_obj_t a) {
    common_hal_math_check_int(a);
    return a == ko_const_true ? small(1) : a == ko_const_false ? small(0) : a;
}

// The product lo * (lo + 1) * ... * hi, split in halves so the factors stay balanced.
ko_obj_t range_product(ko_obj_t lo, ko_obj_t hi) {
    if (KO_OBJ_IS_SMALL_INT(lo) && KO_OBJ_IS_SMALL_INT(hi)) {
        ko_int_t l = KO_OBJ_SMALL_INT_VALUE(lo);
        ko_int_t h = KO_OBJ_SMALL_INT_VALUE(hi);
        if (l > h) {
            return small(1);
        }
        if (h - l < 8) {
            ko_obj_t acc = lo;
            for (ko_int_t i = l + 1; i <= h; i++) {
                acc = op(KO_BINARY_OP_MULTIPLY, acc, small(i));
            }
            return acc;
        }
    } else if (less(hi, lo)) {
        return small(1);
    }
    ko_obj_t mid = op(KO_BINARY_OP_FLOOR_DIVIDE, op(KO_BINARY_OP_ADD, lo, hi), small(2));
    return op(KO_BINARY_OP_MULTIPLY, range_product(lo, mid),
              range_product(op(KO_BINARY_OP_ADD, mid, small(1)), hi));
}

void check_non_negative(ko_obj_t v, char name) {
    if (negative(v)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%c must be a non-negative integer"), name);
    }
}

}  // namespace

void common_hal_math_check_int(ko_obj_t o) {
    if (!KO_OBJ_IS_SMALL_INT(o) && !ko_obj_is_type(o, &ko_type_int) && o != ko_const_true &&
        o != ko_const_false) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                ko_obj_get_type_str(o));
    }
}

ko_obj_t common_hal_math_gcd(ko_obj_t a, ko_obj_t b) {
    a = absolute(as_int(a));
    b = absolute(as_int(b));
    while (!is_zero(b)) {
        if (KO_OBJ_IS_SMALL_INT(a) && KO_OBJ_IS_SMALL_INT(b)) {
            ko_int_t x = KO_OBJ_SMALL_INT_VALUE(a);
            ko_int_t y = KO_OBJ_SMALL_INT_VALUE(b);
            while (y != 0) {
                ko_int_t t = x % y;
                x = y;
                y = t;
            }
            return small(x);
        }
        ko_obj_t t = op(KO_BINARY_OP_MODULO, a, b);
        a = b;
        b = t;
    }
    return a;
}

ko_obj_t common_hal_math_lcm(ko_obj_t a, ko_obj_t b) {
    a = as_int(a);
    b = as_int(b);
    if (is_zero(a) || is_zero(b)) {
        return small(0);
    }
    ko_obj_t g = common_hal_math_gcd(a, b);
    return absolute(op(KO_BINARY_OP_MULTIPLY, op(KO_BINARY_OP_FLOOR_DIVIDE, a, g), b));
}

ko_obj_t common_hal_math_factorial(ko_obj_t n) {
    n = as_int(n);
    if (negative(n)) {
        ko_raise_ValueError(KO_ERROR_TEXT("factorial() not defined for negative values"));
    }
    return range_product(small(1), n);
}

ko_obj_t common_hal_math_isqrt(ko_obj_t n) {
    n = as_int(n);
    if (negative(n)) {
        ko_raise_ValueError(KO_ERROR_TEXT("isqrt() argument must be nonnegative"));
    }
    if (KO_OBJ_IS_SMALL_INT(n)) {
        ko_uint_t v = (ko_uint_t)KO_OBJ_SMALL_INT_VALUE(n);
        ko_uint_t r = 0;
        for (ko_uint_t bit = 1u << 30; bit != 0; bit >>= 2) {
            if (v >= r + bit) {
                v -= r + bit;
                r = (r >> 1) + bit;
            } else {
                r >>= 1;
            }
        }
        return small((ko_int_t)r);
    }
    // Newton's iteration from above: x = (x + n // x) // 2 until it stops decreasing. The start
    // is a power of two at least sqrt(n), from n's bit length.
    size_t bits = 0;
    ko_obj_t t = n;
    while (!is_zero(t)) {
        t = op(KO_BINARY_OP_RSHIFT, t, small(32));
        bits += 32;
    }
    ko_obj_t x = op(KO_BINARY_OP_LSHIFT, small(1), small((ko_int_t)(bits / 2 + 1)));
    for (;;) {
        ko_obj_t y = op(KO_BINARY_OP_RSHIFT,
                        op(KO_BINARY_OP_ADD, x, op(KO_BINARY_OP_FLOOR_DIVIDE, n, x)), small(1));
        if (!less(y, x)) {
            return x;
        }
        x = y;
    }
}

ko_obj_t common_hal_math_comb(ko_obj_t n, ko_obj_t k) {
    n = as_int(n);
    k = as_int(k);
    check_non_negative(n, 'n');
    check_non_negative(k, 'k');
    if (less(n, k)) {
        return small(0);
    }
    ko_obj_t other = op(KO_BINARY_OP_SUBTRACT, n, k);
    if (less(other, k)) {
        k = other;
    }
    // C(n, k) = C(n, k - 1) * (n - k + i) / i stays an integer at every step.
    ko_obj_t result = small(1);
    ko_obj_t base = op(KO_BINARY_OP_SUBTRACT, n, k);
    for (ko_obj_t i = small(1); !less(k, i); i = op(KO_BINARY_OP_ADD, i, small(1))) {
        result = op(KO_BINARY_OP_MULTIPLY, result, op(KO_BINARY_OP_ADD, base, i));
        result = op(KO_BINARY_OP_FLOOR_DIVIDE, result, i);
    }
    return result;
}

ko_obj_t common_hal_math_perm(ko_obj_t n, ko_obj_t k) {
    n = as_int(n);
    k = k == KO_OBJ_NULL ? n : as_int(k);
    check_non_negative(n, 'n');
    check_non_negative(k, 'k');
    if (less(n, k)) {
        return small(0);
    }
    return range_product(op(KO_BINARY_OP_ADD, op(KO_BINARY_OP_SUBTRACT, n, k), small(1)), n);
}

ko_float_t common_hal_math_fsum(ko_obj_t iterable) {
    // Single-precision terms are exact in double; a compensated double sum then holds the exact
    // total of any realistic number of terms, so one final rounding gives the nearest float.
    double sum = 0;
    double comp = 0;
    bool have_inf = false;
    bool have_nan = false;
    double inf_sum = 0;
    ko_obj_iter_buf_t buf;
    ko_obj_t it = ko_getiter(iterable, &buf);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_STOP_ITERATION) {
        double x = (double)ko_obj_get_float(item);
        if (x != x) {
            have_nan = true;
            continue;
        }
        if (x - x != 0) {
            have_inf = true;
            inf_sum += x;
            continue;
        }
        double t = sum + x;
        if ((sum >= 0 ? sum : -sum) >= (x >= 0 ? x : -x)) {
            comp += (sum - t) + x;
        } else {
            comp += (x - t) + sum;
        }
        sum = t;
    }
    if (have_nan) {
        return (ko_float_t)NAN;
    }
    if (have_inf) {
        if (inf_sum != inf_sum) {
            ko_raise_ValueError(KO_ERROR_TEXT("-inf + inf in fsum"));
        }
        return (ko_float_t)inf_sum;
    }
    double total = sum + comp;
    ko_float_t r = (ko_float_t)total;
    if (r - r != 0) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("intermediate overflow in fsum"));
    }
    return r;
}
