// The math module: the float functions (computed in double and rounded once to the interpreter's
// float), their domain and range errors, the constants, and the integer functions on ints of any
// size.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/math/__init__.h"

namespace {

// Turns script objects into numbers, runs a library function on them and boxes the answer, raising
// through these two helpers when there is none to give. The plain one- and two-argument functions
// are stamped out by macros and go through call_1 or call_2 to result, which chooses between a
// value, ValueError and OverflowError; functions with poles or argument rules of their own test
// those first. The logarithms share log_of, hypot and dist share hypot_of, and fsum and the
// integer functions hand their work to common_hal_math functions. The table near the end ties the
// function objects to their script names.
[[noreturn]] void domain_error() { ko_raise_ValueError(KO_ERROR_TEXT("math domain error")); }
[[noreturn]] void range_error() { ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("math range error")); }

// An int is either held in the object word itself or is an object of ko_type_int, so both forms
// have to be tested. log_of and math_log10 tell the two apart again, because only the second form
// can be too large for a float.
bool is_int_obj(ko_obj_t o) { return KO_OBJ_IS_SMALL_INT(o) || ko_obj_is_type(o, &ko_type_int); }
bool fin(double v) { return std::isfinite(v); }

enum : uint8_t {
    CAN_OVERFLOW = 1,  // an infinite result from finite input is OverflowError, not ValueError
};

// Rounds r to the interpreter's float and applies the error rules: NaN from non-NaN input is a
// domain error; an infinite result from finite input a range or domain error.
ko_obj_t result(double r, bool inputs_nan, bool inputs_finite, uint8_t flags) {
    // Narrowing comes before the tests so that they see the value the script would get. exp(100)
    // is about 2.7e43, finite as a double but infinite as a single-precision float, and so ends in
    // range_error.
    ko_float_t f = (ko_float_t)r;
    // sqrt(-1) and sin(inf) raise here, since neither input is NaN. A NaN argument passes through
    // as a NaN result instead.
    if (std::isnan(f) && !inputs_nan) {
        domain_error();
    }
    if (std::isinf(f) && inputs_finite) {
        if (flags & CAN_OVERFLOW) {
            range_error();
        }
        // Without CAN_OVERFLOW an infinity from finite input marks a pole: atanh(1) is infinite
        // and raises ValueError.
        domain_error();
    }
    return ko_obj_new_float(f);
}

// The argument is read at the interpreter's float precision and only then widened, so double
// arithmetic limits later rounding but cannot restore digits the float did not hold.
double arg_d(ko_obj_t o) { return (double)ko_obj_get_float(o); }

// Describes the input to result alongside the output of fn, because the output alone cannot tell
// an error from a NaN or infinity that was passed in.
ko_obj_t call_1(ko_obj_t x_in, double (*fn)(double), uint8_t flags) {
    double x = arg_d(x_in);
    return result(fn(x), std::isnan(x), fin(x), flags);
}

ko_obj_t call_2(ko_obj_t x_in, ko_obj_t y_in, double (*fn)(double, double), uint8_t flags) {
    double x = arg_d(x_in);
    double y = arg_d(y_in);
    return result(fn(x, y), std::isnan(x) || std::isnan(y), fin(x) && fin(y), flags);
}

// Defines math_name and its function object math_name_obj. The lambda must capture nothing, or it
// would not convert to the plain function pointer call_1 takes, so expr may use v and globals but
// no other local.
#define MATH_FUN_1(name, expr, flags)                                             \
    ko_obj_t math_##name(ko_obj_t x) {                                            \
        return call_1(x, [](double v) -> double { return expr; }, flags);         \
    }                                                                             \
    KO_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name);

// As MATH_FUN_1, with the arguments named a and b inside expr.
#define MATH_FUN_2(name, expr, flags)                                                   \
    ko_obj_t math_##name(ko_obj_t x, ko_obj_t y) {                                      \
        return call_2(x, y, [](double a, double b) -> double { return expr; }, flags);  \
    }                                                                                   \
    KO_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name);

// The flag belongs on functions that grow past the float range for large finite arguments, such as
// exp and cosh. The rest pass 0, so an infinite result, as from log1p(-1), is reported as a domain
// error.
MATH_FUN_1(acos, std::acos(v), 0)
MATH_FUN_1(acosh, std::acosh(v), 0)
MATH_FUN_1(asin, std::asin(v), 0)
MATH_FUN_1(asinh, std::asinh(v), 0)
MATH_FUN_1(atan, std::atan(v), 0)
MATH_FUN_1(atanh, std::atanh(v), 0)
MATH_FUN_1(cbrt, std::cbrt(v), 0)
MATH_FUN_1(cos, std::cos(v), 0)
MATH_FUN_1(cosh, std::cosh(v), CAN_OVERFLOW)
MATH_FUN_1(erf, std::erf(v), 0)
MATH_FUN_1(erfc, std::erfc(v), 0)
MATH_FUN_1(exp, std::exp(v), CAN_OVERFLOW)
MATH_FUN_1(exp2, std::exp2(v), CAN_OVERFLOW)
MATH_FUN_1(expm1, std::expm1(v), CAN_OVERFLOW)
MATH_FUN_1(fabs, std::fabs(v), 0)
MATH_FUN_1(sin, std::sin(v), 0)
MATH_FUN_1(sinh, std::sinh(v), CAN_OVERFLOW)
MATH_FUN_1(sqrt, std::sqrt(v), 0)
MATH_FUN_1(tan, std::tan(v), 0)
MATH_FUN_1(tanh, std::tanh(v), 0)
MATH_FUN_1(degrees, v * (180.0 / M_PI), CAN_OVERFLOW)
MATH_FUN_1(radians, v * (M_PI / 180.0), 0)
MATH_FUN_1(log1p, std::log1p(v), 0)
MATH_FUN_2(atan2, std::atan2(a, b), 0)
MATH_FUN_2(copysign, std::copysign(a, b), 0)

// fmod and remainder: an infinite x or a zero y has no result.
ko_obj_t math_fmod(ko_obj_t x_in, ko_obj_t y_in) {
    double x = arg_d(x_in);
    double y = arg_d(y_in);
    // NaN arguments skip the test so that they give NaN rather than an error. An infinite y with a
    // finite x is allowed and returns x unchanged, and y == 0 matches negative zero too.
    if (!std::isnan(x) && !std::isnan(y) && (std::isinf(x) || y == 0)) {
        domain_error();
    }
    return ko_obj_new_float((ko_float_t)std::fmod(x, y));
}
KO_DEFINE_CONST_FUN_OBJ_2(math_fmod_obj, math_fmod);

// Differs from math_fmod in rounding the quotient to the nearest integer, ties to even, instead of
// towards zero. For 7 and 4 the quotient 1.75 becomes 2 and the result is 7 - 8 = -1, where fmod
// gives 3.
ko_obj_t math_remainder(ko_obj_t x_in, ko_obj_t y_in) {
    double x = arg_d(x_in);
    double y = arg_d(y_in);
    if (!std::isnan(x) && !std::isnan(y) && (std::isinf(x) || y == 0)) {
        domain_error();
    }
    return ko_obj_new_float((ko_float_t)std::remainder(x, y));
}
KO_DEFINE_CONST_FUN_OBJ_2(math_remainder_obj, math_remainder);

ko_obj_t math_pow(ko_obj_t x_in, ko_obj_t y_in) {
    double x = arg_d(x_in);
    double y = arg_d(y_in);
    // Zero to a negative power is a pole. It has to be caught before the overflow test below,
    // which would otherwise report the infinity from finite arguments as OverflowError.
    if (x == 0 && y < 0) {
        domain_error();
    }
    // A negative base has a real power only for a whole exponent: pow(-8, 3) passes and gives
    // -512, while pow(-8, 0.5) raises. Infinite arguments are left to std::pow, which defines
    // results for them.
    if (fin(x) && fin(y) && x < 0 && y != std::floor(y)) {
        domain_error();
    }
    double r = std::pow(x, y);
    // Tests the result as well as the arguments, because std::pow returns 1 for pow(NaN, 0) and
    // pow(1, NaN), and those are returned as ordinary values.
    if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) {
        domain_error();
    }
    ko_float_t f = (ko_float_t)r;
    // pow(10, 39) fits a double but not a single-precision float, so it raises here. An infinity
    // that comes from an infinite argument is returned.
    if (std::isinf(f) && fin(x) && fin(y)) {
        range_error();
    }
    return ko_obj_new_float(f);
}
KO_DEFINE_CONST_FUN_OBJ_2(math_pow_obj, math_pow);

// gamma and lgamma have poles at zero and the negative integers.
ko_obj_t gamma_like(ko_obj_t x_in, bool log_form) {
    double x = arg_d(x_in);
    // The poles are tested before the call because the library gives infinity at some of them,
    // lgamma(0) for one, and result would then raise OverflowError under CAN_OVERFLOW instead of
    // ValueError.
    if (fin(x) && x <= 0 && x == std::floor(x)) {
        domain_error();
    }
    // The pole test above covers finite x only. gamma has no limit at negative infinity, so it
    // raises, while lgamma goes on and returns positive infinity.
    if (std::isinf(x) && x < 0 && !log_form) {
        domain_error();
    }
    // gamma(n) is (n-1)!, so gamma(35) = 34!, about 2.95e38, still fits a single-precision float,
    // and gamma(36), about 1.03e40, raises OverflowError.
    return result(log_form ? std::lgamma(x) : std::tgamma(x), std::isnan(x), fin(x), CAN_OVERFLOW);
}
ko_obj_t math_gamma(ko_obj_t x) { return gamma_like(x, false); }
KO_DEFINE_CONST_FUN_OBJ_1(math_gamma_obj, math_gamma);
ko_obj_t math_lgamma(ko_obj_t x) { return gamma_like(x, true); }
KO_DEFINE_CONST_FUN_OBJ_1(math_lgamma_obj, math_lgamma);

// The natural logarithm of a number; ints too large for a float are scaled down by a power of
// two first, so log(10**100) works.
double log_of(ko_obj_t x_in) {
    if (is_int_obj(x_in) && !KO_OBJ_IS_SMALL_INT(x_in)) {
        // Tested on the int itself, before any conversion to float. Small ints skip this branch
        // and meet the x <= 0 test further down.
        if (ko_obj_int_sign(x_in) <= 0) {
            domain_error();
        }
        size_t shift = 0;
        ko_obj_t v = x_in;
        // 2**100 is well inside the range of a single-precision float, whose limit is just under
        // 2**128, so whatever the loop leaves in v converts without overflow.
        ko_obj_t limit = ko_binary_op(KO_BINARY_OP_LSHIFT, KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(100));
        // Each pass removes 64 bits and counts them. 10**100 is about 2**332.2 and takes four
        // passes, leaving about 2**76.2 with shift at 256. As v was above 2**100 before a shift,
        // it keeps at least 36 bits afterwards, more than a single-precision float can hold.
        while (ko_obj_is_true(ko_binary_op(KO_BINARY_OP_MORE, v, limit))) {
            v = ko_binary_op(KO_BINARY_OP_RSHIFT, v, KO_OBJ_NEW_SMALL_INT(64));
            shift += 64;
        }
        // Uses log(v * 2**shift) = log(v) + shift * ln 2 to put back what the shifts removed.
        return std::log(arg_d(v)) + (double)shift * M_LN2;
    }
    double x = arg_d(x_in);
    // NaN has to leave before the comparison below; it is returned, not raised, and the callers
    // pass it on as their result.
    if (std::isnan(x)) {
        return x;
    }
    if (x <= 0) {
        domain_error();
    }
    return std::log(x);
}

// With two arguments the result is the logarithm of the first to the base of the second, by
// dividing natural logarithms. The first is evaluated first, so its domain error wins when both
// arguments are bad.
ko_obj_t math_log(size_t n_args, const ko_obj_t *args) {
    double num = log_of(args[0]);
    if (n_args == 1) {
        return ko_obj_new_float((ko_float_t)num);
    }
    double den = log_of(args[1]);
    // Base 1 has a logarithm of exactly 0 and is reported as a division by zero.
    if (den == 0) {
        ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("float division by zero"));
    }
    return ko_obj_new_float((ko_float_t)(num / den));
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

ko_obj_t math_log2(ko_obj_t x) { return ko_obj_new_float((ko_float_t)(log_of(x) / M_LN2)); }
KO_DEFINE_CONST_FUN_OBJ_1(math_log2_obj, math_log2);
ko_obj_t math_log10(ko_obj_t x) {
    // Only positive finite values take the direct route. Zero, negatives, NaN, infinity and ints
    // outside the small form fall through to log_of, which raises, passes the value on or scales
    // it.
    if (!is_int_obj(x) || KO_OBJ_IS_SMALL_INT(x)) {
        double v = arg_d(x);
        if (v > 0 && fin(v)) {
            return ko_obj_new_float((ko_float_t)std::log10(v));  // exact for powers of ten
        }
    }
    return ko_obj_new_float((ko_float_t)(log_of(x) / M_LN10));
}
KO_DEFINE_CONST_FUN_OBJ_1(math_log10_obj, math_log10);

// ---- Rounding to int and float decomposition ---------------------------------------------------

ko_obj_t to_int(ko_obj_t x, double (*fn)(double)) {
    if (is_int_obj(x)) {
        return x;
    }
    return ko_obj_new_int_from_float((ko_float_t)fn(arg_d(x)));
}
ko_obj_t math_ceil(ko_obj_t x) { return to_int(x, [](double v) { return std::ceil(v); }); }
KO_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_ceil);
ko_obj_t math_floor(ko_obj_t x) { return to_int(x, [](double v) { return std::floor(v); }); }
KO_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_floor);
ko_obj_t math_trunc(ko_obj_t x) { return to_int(x, [](double v) { return std::trunc(v); }); }
KO_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_trunc);

ko_obj_t math_frexp(ko_obj_t x_in) {
    ko_float_t x = ko_obj_get_float(x_in);
    int e = 0;
    // std::frexp leaves the exponent unspecified for infinity and NaN, so those skip it and are
    // returned with exponent 0. For finite nonzero x the mantissa's magnitude is in [0.5, 1): 8.0
    // gives (0.5, 4), as 0.5 * 2**4 = 8.
    ko_float_t m = std::isfinite(x) ? std::frexp(x, &e) : x;
    ko_obj_t items[2] = {ko_obj_new_float(m), KO_OBJ_NEW_SMALL_INT(e)};
    return ko_obj_new_tuple(2, items);
}
KO_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

ko_obj_t math_ldexp(ko_obj_t x_in, ko_obj_t e_in) {
    double x = arg_d(x_in);
    if (!is_int_obj(e_in)) {
        ko_raise_TypeError(KO_ERROR_TEXT("Expected an int as second argument to ldexp."));
    }
    // Exponents past any float's range saturate; the result is then 0 or infinite anyway.
    int e;
    ko_int_t small_e;
    // Reading the value can fail for an int too large for ko_int_t; such an int is then judged by
    // its sign alone. The range test also makes the cast to int lossless.
    if (ko_obj_get_int_maybe(e_in, &small_e) && small_e > -100000 && small_e < 100000) {
        e = (int)small_e;
    } else {
        e = ko_obj_int_sign(e_in) < 0 ? -100000 : 100000;
    }
    // The scaling is done in double, so ldexp(1.0, 200) is still finite there and becomes
    // infinite, and an OverflowError, on narrowing in result. A zero x stays zero for any
    // exponent.
    return result(std::ldexp(x, e), std::isnan(x), fin(x), CAN_OVERFLOW);
}
KO_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// Returns the fraction first and the whole part second, both with the sign of x: -2.75 gives
// (-0.75, -2.0), and negative infinity gives (-0.0, -inf).
ko_obj_t math_modf(ko_obj_t x_in) {
    ko_float_t x = ko_obj_get_float(x_in);
    ko_float_t whole;
    ko_float_t frac;
    if (std::isinf(x)) {
        whole = x;
        frac = std::copysign(0.0f, x);
    } else {
        frac = std::modf(x, &whole);
    }
    ko_obj_t items[2] = {ko_obj_new_float(frac), ko_obj_new_float(whole)};
    return ko_obj_new_tuple(2, items);
}
KO_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

// ---- Classification and comparison ----------------------------------------------------------------

ko_obj_t math_isfinite(ko_obj_t x) { return ko_obj_new_bool(std::isfinite(ko_obj_get_float(x))); }
KO_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);
ko_obj_t math_isinf(ko_obj_t x) { return ko_obj_new_bool(std::isinf(ko_obj_get_float(x))); }
KO_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);
ko_obj_t math_isnan(ko_obj_t x) { return ko_obj_new_bool(std::isnan(ko_obj_get_float(x))); }
KO_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);

// isclose(a, b, *, rel_tol=1e-09, abs_tol=0.0)
ko_obj_t math_isclose(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_a, ARG_b, ARG_rel_tol, ARG_abs_tol };
    // The tolerances default to KO_OBJ_NULL, meaning not given, and the numeric defaults are
    // filled in as doubles below.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_a, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_b, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_rel_tol, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NULL}},
        {KO_QSTR_abs_tol, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NULL}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    double a = arg_d(args[ARG_a].u_obj);
    double b = arg_d(args[ARG_b].u_obj);
    double rel = args[ARG_rel_tol].u_obj == KO_OBJ_NULL ? 1e-9 : arg_d(args[ARG_rel_tol].u_obj);
    double abs_tol = args[ARG_abs_tol].u_obj == KO_OBJ_NULL ? 0.0 : arg_d(args[ARG_abs_tol].u_obj);
    if (rel < 0 || abs_tol < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("tolerances must be non-negative"));
    }
    // Must come before the infinity test, so that two infinities of the same sign count as close.
    if (a == b) {
        return ko_const_true;
    }
    // An infinite operand would make both the difference and the relative limit infinite, and inf
    // <= inf would call any finite number close to infinity.
    if (std::isinf(a) || std::isinf(b)) {
        return ko_const_false;
    }
    double diff = std::fabs(b - a);
    // Meeting one of the limits is enough, and trying rel against both operands makes the answer
    // independent of their order. With a = 100, b = 101 and rel_tol = 0.01, the difference 1 is
    // within 1.01. A NaN operand fails each comparison and gives False.
    return ko_obj_new_bool(diff <= std::fabs(rel * b) || diff <= std::fabs(rel * a) || diff <= abs_tol);
}
KO_DEFINE_CONST_FUN_OBJ_KW(math_isclose_obj, 2, math_isclose);

// The next value of the interpreter's float towards y. Stored floats keep fewer mantissa bits
// than single precision, so the single-precision neighbour is stepped past until the stored
// value changes.
ko_obj_t math_nextafter(ko_obj_t x_in, ko_obj_t y_in) {
    ko_float_t x = ko_obj_get_float(x_in);
    ko_float_t y = ko_obj_get_float(y_in);
    // A NaN in either place is returned as the result, and equal arguments return y.
    if (std::isnan(x) || std::isnan(y) || x == y) {
        return ko_obj_new_float(std::isnan(x) ? x : y);
    }
    ko_float_t c = x;
    for (int i = 0; i < 16; i++) {
        c = std::nextafter(c, y);
        // Boxing and unboxing c shows what the interpreter would really keep. If that still equals
        // x the step was lost in the dropped bits, and the loop goes on from c, not from the
        // stored value, or it would not advance.
        ko_float_t stored = ko_obj_float_get(ko_obj_new_float(c));
        // Reaching y also ends the search, so the result does not step beyond the target.
        if (stored != x || c == y) {
            return ko_obj_new_float(c == y ? y : stored);
        }
    }
    return ko_obj_new_float(c);
}
KO_DEFINE_CONST_FUN_OBJ_2(math_nextafter_obj, math_nextafter);

// The value of the least significant bit of a single-precision x.
ko_obj_t math_ulp(ko_obj_t x_in) {
    ko_float_t x = std::fabs(ko_obj_get_float(x_in));
    if (!std::isfinite(x)) {
        return ko_obj_new_float(x);
    }
    if (x < FLT_MIN) {
        return ko_obj_new_float(ko_float_from_bits(4));  // the smallest stored positive value
    }
    int e;
    // frexp gives x = m * 2**e with m in [0.5, 1), so the last of the 24 significant bits is worth
    // 2**(e - 24). For 1.0, e is 1 and the result is 2**-23.
    std::frexp(x, &e);
    return ko_obj_new_float(std::ldexp(1.0f, (e - 24) < -149 ? -149 : e - 24));
}
KO_DEFINE_CONST_FUN_OBJ_1(math_ulp_obj, math_ulp);

// ---- Sums and products of many values ---------------------------------------------------------------

// hypot(*coordinates): scaled by the largest magnitude so no square overflows.
double hypot_of(size_t n, const ko_obj_t *items, const ko_obj_t *others) {
    double maxv = 0;
    bool any_nan = false;
    bool any_inf = false;
    for (size_t i = 0; i < n; i++) {
        double v = arg_d(items[i]);
        if (others != nullptr) {
            v -= arg_d(others[i]);
        }
        v = std::fabs(v);
        any_nan |= std::isnan(v);
        any_inf |= std::isinf(v);
        // False for NaN, so maxv stays a real number and NaN is tracked by its flag alone.
        if (v > maxv) {
            maxv = v;
        }
    }
    // Tested before NaN, so an infinite coordinate gives infinity even beside a NaN.
    if (any_inf) {
        return INFINITY;
    }
    if (any_nan) {
        return NAN;
    }
    // Covers both no coordinates and all zeros, and keeps the second pass from dividing by zero.
    if (maxv == 0) {
        return 0;
    }
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        double v = arg_d(items[i]);
        if (others != nullptr) {
            v -= arg_d(others[i]);
        }
        v /= maxv;
        sum += v * v;
    }
    // For 3 and 4, maxv is 4, the scaled squares are 0.5625 and 1, and 4 * sqrt(1.5625) = 4 * 1.25
    // = 5.
    return maxv * std::sqrt(sum);
}

ko_obj_t math_hypot(size_t n_args, const ko_obj_t *args) {
    double r = hypot_of(n_args, args, nullptr);
    ko_float_t f = (ko_float_t)r;
    // A finite r that turns infinite was too large for the float; an r that was already infinite
    // came from an infinite coordinate and is returned.
    if (std::isinf(f) && fin(r)) {
        range_error();
    }
    return ko_obj_new_float(f);
}
KO_DEFINE_CONST_FUN_OBJ_VAR(math_hypot_obj, 0, math_hypot);

ko_obj_t math_dist(ko_obj_t p, ko_obj_t q) {
    size_t np, nq;
    ko_obj_t *ip, *iq;
    if (!ko_obj_is_type(p, &ko_type_tuple) && !ko_obj_is_type(p, &ko_type_list)) {
        ko_raise_TypeError(KO_ERROR_TEXT("dist(): both points must be sequences"));
    }
    if (!ko_obj_is_type(q, &ko_type_tuple) && !ko_obj_is_type(q, &ko_type_list)) {
        ko_raise_TypeError(KO_ERROR_TEXT("dist(): both points must be sequences"));
    }
    ko_obj_get_array(p, &np, &ip);
    ko_obj_get_array(q, &nq, &iq);
    // hypot_of indexes both arrays with the one count it is given, so unequal lengths must be
    // refused before the call.
    if (np != nq) {
        ko_raise_ValueError(KO_ERROR_TEXT("both points must have the same number of dimensions"));
    }
    return ko_obj_new_float((ko_float_t)hypot_of(np, ip, iq));
}
KO_DEFINE_CONST_FUN_OBJ_2(math_dist_obj, math_dist);

ko_obj_t math_fsum(ko_obj_t iterable) { return ko_obj_new_float(common_hal_math_fsum(iterable)); }
KO_DEFINE_CONST_FUN_OBJ_1(math_fsum_obj, math_fsum);

// prod(iterable, *, start=1)
ko_obj_t math_prod(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_iterable, ARG_start };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_iterable, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    // An empty iterable returns start itself. The products use the interpreter's own
    // multiplication from left to right, so ints stay ints and no float rounding enters unless an
    // operand is a float.
    ko_obj_t acc = args[ARG_start].u_obj;
    ko_obj_iter_buf_t buf;
    ko_obj_t it = ko_getiter(args[ARG_iterable].u_obj, &buf);
    ko_obj_t item;
    while ((item = ko_iternext(it)) != KO_OBJ_STOP_ITERATION) {
        acc = ko_binary_op(KO_BINARY_OP_MULTIPLY, acc, item);
    }
    return acc;
}
KO_DEFINE_CONST_FUN_OBJ_KW(math_prod_obj, 1, math_prod);

// ---- Integer functions ------------------------------------------------------------------------------

ko_obj_t math_gcd(size_t n_args, const ko_obj_t *args) {
    // 0 is the neutral start, as gcd(0, a) is the magnitude of a, and it is the answer for no
    // arguments. For 12 and 18 the accumulator goes 0, 12, 6.
    ko_obj_t acc = KO_OBJ_NEW_SMALL_INT(0);
    for (size_t i = 0; i < n_args; i++) {
        acc = common_hal_math_gcd(acc, args[i]);
    }
    return acc;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(math_gcd_obj, 0, math_gcd);

ko_obj_t math_lcm(size_t n_args, const ko_obj_t *args) {
    // 1 is the neutral start and the answer for no arguments. For 4 and 6 the accumulator goes 1,
    // 4, 12.
    ko_obj_t acc = KO_OBJ_NEW_SMALL_INT(1);
    for (size_t i = 0; i < n_args; i++) {
        acc = common_hal_math_lcm(acc, args[i]);
    }
    return acc;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(math_lcm_obj, 0, math_lcm);

// These three need no wrapper, since the shared functions already take and return objects in the
// form the function objects call.
KO_DEFINE_CONST_FUN_OBJ_1(math_factorial_obj, common_hal_math_factorial);
KO_DEFINE_CONST_FUN_OBJ_1(math_isqrt_obj, common_hal_math_isqrt);
KO_DEFINE_CONST_FUN_OBJ_2(math_comb_obj, common_hal_math_comb);

ko_obj_t math_perm(size_t n_args, const ko_obj_t *args) {
    // A missing second argument and an explicit None both become KO_OBJ_NULL, so the shared
    // function has one form of "not given" to handle.
    return common_hal_math_perm(args[0], n_args > 1 && args[1] != ko_const_none ? args[1] : KO_OBJ_NULL);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_perm_obj, 1, 2, math_perm);

// Float constants in the object word's float encoding, from their single-precision bits.
#define MATH_ROM_FLOAT(bits) ((ko_obj_t)((((bits) & ~3u) | 2u) + KO_OBJ_FLOAT_OFFSET))

// A new function becomes an attribute of the module through a row here. The constants go through
// MATH_ROM_FLOAT, which replaces the two low bits with the tag 2: pi's 0x40490FDB becomes
// 0x40490FDA before the offset is added. NaN uses a word of its own.
const ko_rom_map_elem_t math_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_math)},
    {KO_ROM_QSTR(KO_QSTR_e), MATH_ROM_FLOAT(0x402DF854u)},
    {KO_ROM_QSTR(KO_QSTR_pi), MATH_ROM_FLOAT(0x40490FDBu)},
    {KO_ROM_QSTR(KO_QSTR_tau), MATH_ROM_FLOAT(0x40C90FDBu)},
    {KO_ROM_QSTR(KO_QSTR_inf), MATH_ROM_FLOAT(0x7F800000u)},
    {KO_ROM_QSTR(KO_QSTR_nan), (ko_obj_t)KO_OBJ_FLOAT_NAN_WORD},
    {KO_ROM_QSTR(KO_QSTR_acos), KO_ROM_PTR(&math_acos_obj)},
    {KO_ROM_QSTR(KO_QSTR_acosh), KO_ROM_PTR(&math_acosh_obj)},
    {KO_ROM_QSTR(KO_QSTR_asin), KO_ROM_PTR(&math_asin_obj)},
    {KO_ROM_QSTR(KO_QSTR_asinh), KO_ROM_PTR(&math_asinh_obj)},
    {KO_ROM_QSTR(KO_QSTR_atan), KO_ROM_PTR(&math_atan_obj)},
    {KO_ROM_QSTR(KO_QSTR_atan2), KO_ROM_PTR(&math_atan2_obj)},
    {KO_ROM_QSTR(KO_QSTR_atanh), KO_ROM_PTR(&math_atanh_obj)},
    {KO_ROM_QSTR(KO_QSTR_cbrt), KO_ROM_PTR(&math_cbrt_obj)},
    {KO_ROM_QSTR(KO_QSTR_ceil), KO_ROM_PTR(&math_ceil_obj)},
    {KO_ROM_QSTR(KO_QSTR_comb), KO_ROM_PTR(&math_comb_obj)},
    {KO_ROM_QSTR(KO_QSTR_copysign), KO_ROM_PTR(&math_copysign_obj)},
    {KO_ROM_QSTR(KO_QSTR_cos), KO_ROM_PTR(&math_cos_obj)},
    {KO_ROM_QSTR(KO_QSTR_cosh), KO_ROM_PTR(&math_cosh_obj)},
    {KO_ROM_QSTR(KO_QSTR_degrees), KO_ROM_PTR(&math_degrees_obj)},
    {KO_ROM_QSTR(KO_QSTR_dist), KO_ROM_PTR(&math_dist_obj)},
    {KO_ROM_QSTR(KO_QSTR_erf), KO_ROM_PTR(&math_erf_obj)},
    {KO_ROM_QSTR(KO_QSTR_erfc), KO_ROM_PTR(&math_erfc_obj)},
    {KO_ROM_QSTR(KO_QSTR_exp), KO_ROM_PTR(&math_exp_obj)},
    {KO_ROM_QSTR(KO_QSTR_exp2), KO_ROM_PTR(&math_exp2_obj)},
    {KO_ROM_QSTR(KO_QSTR_expm1), KO_ROM_PTR(&math_expm1_obj)},
    {KO_ROM_QSTR(KO_QSTR_fabs), KO_ROM_PTR(&math_fabs_obj)},
    {KO_ROM_QSTR(KO_QSTR_factorial), KO_ROM_PTR(&math_factorial_obj)},
    {KO_ROM_QSTR(KO_QSTR_floor), KO_ROM_PTR(&math_floor_obj)},
    {KO_ROM_QSTR(KO_QSTR_fmod), KO_ROM_PTR(&math_fmod_obj)},
    {KO_ROM_QSTR(KO_QSTR_frexp), KO_ROM_PTR(&math_frexp_obj)},
    {KO_ROM_QSTR(KO_QSTR_fsum), KO_ROM_PTR(&math_fsum_obj)},
    {KO_ROM_QSTR(KO_QSTR_gamma), KO_ROM_PTR(&math_gamma_obj)},
    {KO_ROM_QSTR(KO_QSTR_gcd), KO_ROM_PTR(&math_gcd_obj)},
    {KO_ROM_QSTR(KO_QSTR_hypot), KO_ROM_PTR(&math_hypot_obj)},
    {KO_ROM_QSTR(KO_QSTR_isclose), KO_ROM_PTR(&math_isclose_obj)},
    {KO_ROM_QSTR(KO_QSTR_isfinite), KO_ROM_PTR(&math_isfinite_obj)},
    {KO_ROM_QSTR(KO_QSTR_isinf), KO_ROM_PTR(&math_isinf_obj)},
    {KO_ROM_QSTR(KO_QSTR_isnan), KO_ROM_PTR(&math_isnan_obj)},
    {KO_ROM_QSTR(KO_QSTR_isqrt), KO_ROM_PTR(&math_isqrt_obj)},
    {KO_ROM_QSTR(KO_QSTR_lcm), KO_ROM_PTR(&math_lcm_obj)},
    {KO_ROM_QSTR(KO_QSTR_ldexp), KO_ROM_PTR(&math_ldexp_obj)},
    {KO_ROM_QSTR(KO_QSTR_lgamma), KO_ROM_PTR(&math_lgamma_obj)},
    {KO_ROM_QSTR(KO_QSTR_log), KO_ROM_PTR(&math_log_obj)},
    {KO_ROM_QSTR(KO_QSTR_log10), KO_ROM_PTR(&math_log10_obj)},
    {KO_ROM_QSTR(KO_QSTR_log1p), KO_ROM_PTR(&math_log1p_obj)},
    {KO_ROM_QSTR(KO_QSTR_log2), KO_ROM_PTR(&math_log2_obj)},
    {KO_ROM_QSTR(KO_QSTR_modf), KO_ROM_PTR(&math_modf_obj)},
    {KO_ROM_QSTR(KO_QSTR_nextafter), KO_ROM_PTR(&math_nextafter_obj)},
    {KO_ROM_QSTR(KO_QSTR_perm), KO_ROM_PTR(&math_perm_obj)},
    {KO_ROM_QSTR(KO_QSTR_pow), KO_ROM_PTR(&math_pow_obj)},
    {KO_ROM_QSTR(KO_QSTR_prod), KO_ROM_PTR(&math_prod_obj)},
    {KO_ROM_QSTR(KO_QSTR_radians), KO_ROM_PTR(&math_radians_obj)},
    {KO_ROM_QSTR(KO_QSTR_remainder), KO_ROM_PTR(&math_remainder_obj)},
    {KO_ROM_QSTR(KO_QSTR_sin), KO_ROM_PTR(&math_sin_obj)},
    {KO_ROM_QSTR(KO_QSTR_sinh), KO_ROM_PTR(&math_sinh_obj)},
    {KO_ROM_QSTR(KO_QSTR_sqrt), KO_ROM_PTR(&math_sqrt_obj)},
    {KO_ROM_QSTR(KO_QSTR_tan), KO_ROM_PTR(&math_tan_obj)},
    {KO_ROM_QSTR(KO_QSTR_tanh), KO_ROM_PTR(&math_tanh_obj)},
    {KO_ROM_QSTR(KO_QSTR_trunc), KO_ROM_PTR(&math_trunc_obj)},
    {KO_ROM_QSTR(KO_QSTR_ulp), KO_ROM_PTR(&math_ulp_obj)},
};
KO_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// is what lets other sources link to the definition.
extern const ko_obj_module_t ko_module_math;
const ko_obj_module_t ko_module_math = {{&ko_type_module}, (ko_obj_dict_t *)&math_module_globals};
