// The float type: construction, printing, hashing and single-precision arithmetic.
// Owns ko_type_float, ko_obj_float_binary_op and ko_float_hash.
#include <cmath>

#include "py/argcheck.h"
#include "py/formatfloat.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// ---- Hash ------------------------------------------------------------------------------------------

ko_int_t ko_float_hash(ko_float_t f) {
    // NaN and the infinities have no integral part to reduce, so they leave with fixed values
    // before the bit arithmetic below.
    if (std::isnan(f)) {
        return 0;
    }
    if (std::isinf(f)) {
        return f > 0 ? 314159 : -314159;
    }
    // The integral part modulo 2^32, as the int type hashes its (wrapped) value; all integer
    // work, so no out-of-range float-to-int conversion happens.
    uint32_t bits = ko_float_bits(f);
    // The exponent field is biased by 127. A field below 127 means a magnitude under 1, whose
    // integral part is 0, so val keeps its initial 0.
    int be = (int)((bits >> 23) & 0xff);
    uint32_t val = 0;
    if (be >= 127) {
        uint32_t m = (bits & 0x7fffffu) | 0x800000u;
        // m holds 24 bits, 23 of them fraction bits, hence 127 + 23 = 150. For 2.5, be is 128, m
        // is 0xA00000 and e is -22, so m >> 22 gives 2. With e above 0 the shift drops whatever
        // passes bit 31; from e = 32 on no bit of m would remain, so val stays 0.
        int e = be - 150;
        if (e <= 0) {
            val = m >> -e;
        } else if (e < 32) {
            val = m << e;
        }
    }
    // The magnitude was truncated first, so -2.5 hashes like -2. Unsigned negation wraps modulo
    // 2^32.
    if (bits & 0x80000000u) {
        val = 0u - val;
    }
    // Kept in the small-int range the same way the int type keeps its hashes.
    return (ko_int_t)(val << 1) >> 1;
}

// ---- Arithmetic ------------------------------------------------------------------------------------

// Floor quotient and remainder of a by b (b nonzero).
static void float_divmod(ko_float_t a, ko_float_t b, ko_float_t *q_out, ko_float_t *r_out) {
    // fmod gives a remainder with the sign of a. For a = -7 and b = 2 it is -1, and div is -6 / 2
    // = -3; the signs of mod and b differ, so the correction below moves them to 1 and -4.
    ko_float_t mod = std::fmod(a, b);
    ko_float_t div = (a - mod) / b;
    if (mod == 0) {
        // An exact division still has a signed result: the zero remainder takes the sign of the
        // divisor.
        mod = std::copysign(0.0f, b);
    } else if ((mod < 0) != (b < 0)) {
        mod += b;
        div -= 1.0f;
    }
    ko_float_t floordiv;
    if (div != 0) {
        floordiv = std::floor(div);
        // The division above can round to just under a whole number, which floor would take one
        // too low. A gap over 0.5 reveals this: 2.9999998 ends as 3, not 2.
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        // A zero quotient takes the sign of a / b, so -0.0 floor-divided by 2.0 stays -0.0.
        floordiv = std::copysign(0.0f, a / b);
    }
    *q_out = floordiv;
    *r_out = mod;
}

ko_obj_t ko_obj_float_binary_op(ko_binary_op_t op, ko_float_t lhs_val, ko_obj_t rhs) {
    ko_float_t rhs_val;
    if (!ko_obj_get_float_maybe(rhs, &rhs_val)) {
        // The operator goes on before any folding, so the complex code receives in-place and
        // reverse forms as they are.
        if (ko_obj_is_exact_type(rhs, &ko_type_complex)) {
            return ko_obj_complex_binary_op(op, lhs_val, 0, rhs);
        }
        return KO_OBJ_NULL;
    }
    // In-place forms become plain ones by a constant offset, which holds only while both enum
    // groups list their operators in the same order.
    if (op >= KO_BINARY_OP_INPLACE_OR && op <= KO_BINARY_OP_INPLACE_POWER) {
        op = (ko_binary_op_t)(op + (KO_BINARY_OP_OR - KO_BINARY_OP_INPLACE_OR));
    } else if (op >= KO_BINARY_OP_REVERSE_OR && op <= KO_BINARY_OP_REVERSE_POWER) {
        // A reverse form means that rhs stands on the left of the operator. Folding it therefore
        // also swaps the values: reverse subtract with lhs_val 2 and rhs 5 computes 5 - 2.
        op = (ko_binary_op_t)(op - (KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR));
        ko_float_t t = lhs_val;
        lhs_val = rhs_val;
        rhs_val = t;
    }
    switch (op) {
        case KO_BINARY_OP_LESS:
            return ko_obj_new_bool(lhs_val < rhs_val);
        case KO_BINARY_OP_MORE:
            return ko_obj_new_bool(lhs_val > rhs_val);
        case KO_BINARY_OP_EQUAL:
            return ko_obj_new_bool(lhs_val == rhs_val);
        case KO_BINARY_OP_NOT_EQUAL:
            return ko_obj_new_bool(lhs_val != rhs_val);
        case KO_BINARY_OP_LESS_EQUAL:
            return ko_obj_new_bool(lhs_val <= rhs_val);
        case KO_BINARY_OP_MORE_EQUAL:
            return ko_obj_new_bool(lhs_val >= rhs_val);
        case KO_BINARY_OP_ADD:
            return ko_obj_new_float(lhs_val + rhs_val);
        case KO_BINARY_OP_SUBTRACT:
            return ko_obj_new_float(lhs_val - rhs_val);
        case KO_BINARY_OP_MULTIPLY:
            return ko_obj_new_float(lhs_val * rhs_val);
        case KO_BINARY_OP_TRUE_DIVIDE:
            // The comparison also holds for -0.0, so either zero raises instead of yielding an
            // infinity.
            if (rhs_val == 0) {
                ko_raise_ZeroDivisionError();
            }
            return ko_obj_new_float(lhs_val / rhs_val);
        case KO_BINARY_OP_FLOOR_DIVIDE:
        case KO_BINARY_OP_MODULO:
        case KO_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                ko_raise_ZeroDivisionError();
            }
            ko_float_t q;
            ko_float_t r;
            // Three operators share one computation, which keeps quotient and remainder
            // consistent. The divisor must already be known to be nonzero.
            float_divmod(lhs_val, rhs_val, &q, &r);
            if (op == KO_BINARY_OP_FLOOR_DIVIDE) {
                return ko_obj_new_float(q);
            }
            if (op == KO_BINARY_OP_MODULO) {
                return ko_obj_new_float(r);
            }
            ko_obj_t items[2] = {ko_obj_new_float(q), ko_obj_new_float(r)};
            return ko_obj_new_tuple(2, items);
        }
        case KO_BINARY_OP_POWER:
            // Zero to a finite negative power raises; an exponent of minus infinity is let through
            // to std::pow, which gives infinity.
            if (lhs_val == 0 && rhs_val < 0 && !std::isinf(rhs_val)) {
                ko_raise_ZeroDivisionError();
            }
            if (lhs_val < 0 && rhs_val != std::floor(rhs_val) && !std::isnan(rhs_val)) {
                return ko_obj_complex_binary_op(KO_BINARY_OP_POWER, lhs_val, 0, rhs);
            }
            return ko_obj_new_float(std::pow(lhs_val, rhs_val));
        default:
            return KO_OBJ_NULL;
    }
}

// ---- Type slots -------------------------------------------------------------------------------------

static ko_obj_t float_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return ko_obj_new_float(0);
    }
    ko_obj_t arg = args[0];
    // Floats are immutable, so the argument itself can serve as the result.
    if (KO_OBJ_IS_FLOAT(arg)) {
        return arg;
    }
    if (ko_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *s = ko_obj_str_get_data(arg, &len);
        // Imaginary parts are not accepted here, and with no lexer the parser reports errors
        // without one.
        return ko_parse_num_decimal(s, len, false, false, nullptr);
    }
    ko_buffer_info_t bufinfo;
    // Small ints are sorted out first and never reach the buffer query; they are converted by the
    // last line.
    if (!KO_OBJ_IS_SMALL_INT(arg) && ko_get_buffer(arg, &bufinfo, KO_BUFFER_READ)) {
        return ko_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, nullptr);
    }
    return ko_obj_new_float(ko_obj_get_float(arg));
}

static void float_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_print_float(print, ko_obj_float_get(self), 'g', PF_ALWAYS_DECIMAL, '\0', 0,
                   KO_FLOAT_PREC_SHORTEST);
}

static ko_obj_t float_unary_op(ko_unary_op_t op, ko_obj_t self) {
    ko_float_t val = ko_obj_float_get(self);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            // NaN compares unequal to 0 and so counts as true, while -0.0 counts as false.
            return ko_obj_new_bool(val != 0);
        case KO_UNARY_OP_HASH:
            return KO_OBJ_NEW_SMALL_INT(ko_float_hash(val));
        case KO_UNARY_OP_POSITIVE:
            return self;
        case KO_UNARY_OP_NEGATIVE:
            return ko_obj_new_float(-val);
        case KO_UNARY_OP_ABS:
            // Testing the sign bit rather than val < 0 also turns -0.0 into 0.0.
            if (std::signbit(val)) {
                return ko_obj_new_float(-val);
            }
            return self;
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t float_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs) {
    return ko_obj_float_binary_op(op, ko_obj_float_get(lhs), rhs);
}

// Equality is flagged as not reflexive because NaN differs from itself, so identity must not be
// taken as proof of equality.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_float, KO_QSTR_float,
                         KO_TYPE_FLAG_EQ_NOT_REFLEXIVE | KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                             KO_TYPE_FLAG_PRINT_JSON,
                         make_new, float_make_new,
                         print, float_print,
                         unary_op, float_unary_op,
                         binary_op, float_binary_op);
