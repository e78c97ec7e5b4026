// Numeric built-in functions owned by the execution engine: round() with its integer and
// single-precision float rules, and id() as an exact integer for every address.
#include <cmath>

#include "py/builtin.h"
#include "py/objint.h"
#include "py/runtime.h"

static bool is_integer(ko_obj_t x) {
    return KO_OBJ_IS_SMALL_INT(x) || x == ko_const_true || x == ko_const_false ||
           ko_obj_is_exact_type(x, &ko_type_int);
}

static ko_obj_t round_integer(ko_obj_t x, ko_int_t ndigits) {
    if (ndigits >= 0) {
        return x == ko_const_true || x == ko_const_false ? KO_OBJ_NEW_SMALL_INT(x == ko_const_true) : x;
    }
    // Round to a multiple of m = 10**d, halves to the even multiple.
    ko_obj_t m = ko_binary_op(KO_BINARY_OP_POWER, KO_OBJ_NEW_SMALL_INT(10),
                              KO_OBJ_NEW_SMALL_INT(-ndigits));
    ko_obj_t h = ko_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, m, KO_OBJ_NEW_SMALL_INT(2));
    ko_obj_t r = ko_binary_op(KO_BINARY_OP_MODULO, x, m);
    ko_obj_t base = ko_binary_op(KO_BINARY_OP_SUBTRACT, x, r);
    if (ko_obj_is_true(ko_binary_op(KO_BINARY_OP_LESS, r, h))) {
        return base;
    }
    if (ko_obj_is_true(ko_binary_op(KO_BINARY_OP_MORE, r, h))) {
        return ko_binary_op(KO_BINARY_OP_ADD, base, m);
    }
    ko_obj_t q = ko_binary_op(KO_BINARY_OP_FLOOR_DIVIDE, x, m);
    bool q_even = !ko_obj_is_true(ko_binary_op(KO_BINARY_OP_AND, q, KO_OBJ_NEW_SMALL_INT(1)));
    return q_even ? base : ko_binary_op(KO_BINARY_OP_ADD, base, m);
}

static ko_obj_t builtin_round(size_t n_args, const ko_obj_t *args) {
    ko_obj_t x = args[0];
    bool have_ndigits = n_args > 1 && args[1] != ko_const_none;
    if (is_integer(x)) {
        return round_integer(x, have_ndigits ? ko_obj_get_int(args[1]) : 0);
    }
    ko_float_t val = ko_obj_get_float(x);
    if (!have_ndigits) {
        return ko_obj_new_int_from_float(std::nearbyintf(val));
    }
    ko_int_t ndigits = ko_obj_get_int(args[1]);
    if (!std::isfinite(val)) {
        return ko_obj_new_float(val);
    }
    // The scale is computed in single precision. A scale (or scaled value) that is not finite
    // means no digit of x lies below the rounding position: x is already rounded. A scale of
    // zero means every digit does: the result is zero with the sign of x.
    ko_float_t mult = std::pow(10.0f, (ko_float_t)ndigits);
    if (mult == 0.0f) {
        return ko_obj_new_float(std::copysign(0.0f, val));
    }
    if (!std::isfinite(mult)) {
        return ko_obj_new_float(val);
    }
    ko_float_t scaled = val * mult;
    if (!std::isfinite(scaled)) {
        return ko_obj_new_float(val);
    }
    return ko_obj_new_float(std::nearbyintf(scaled) / mult);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_round_obj, 1, 2, builtin_round);

static ko_obj_t builtin_id(ko_obj_t o_in) { return ko_obj_id(o_in); }
KO_DEFINE_CONST_FUN_OBJ_1(ko_builtin_id_obj, builtin_id);
