// The complex type: a heap pair of single-precision parts, its constructor, printing,
// attributes and arithmetic. Owns ko_type_complex and ko_obj_complex_binary_op.
#include <cmath>

#include "py/argcheck.h"
#include "py/formatfloat.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Implements complex numbers as boxed pairs of floats. The binary slot unpacks its left operand
// and passes the bare parts to the shared arithmetic function, so a left operand there need not be
// a complex object. That function converts the right operand, folds in-place and reversed
// operators into the plain ones, works in the left-hand variables and boxes a new result. An
// operand or operator it cannot handle yields KO_OBJ_NULL instead of an exception.
ko_obj_t ko_obj_new_complex(ko_float_t real, ko_float_t imag) {
    ko_obj_complex_t *o = ko_obj_malloc(ko_obj_complex_t, &ko_type_complex);
    o->real = real;
    o->imag = imag;
    return KO_OBJ_FROM_PTR(o);
}

// Does no type check: self_in must already be known to be a complex object.
void ko_obj_complex_get(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag) {
    const ko_obj_complex_t *self = (const ko_obj_complex_t *)KO_OBJ_TO_PTR(self_in);
    *real = self->real;
    *imag = self->imag;
}

// ---- Arithmetic ------------------------------------------------------------------------------------

ko_obj_t ko_obj_complex_binary_op(ko_binary_op_t op, ko_float_t lhs_real, ko_float_t lhs_imag,
                                  ko_obj_t rhs) {
    ko_float_t rhs_real;
    ko_float_t rhs_imag;
    if (!ko_obj_get_complex_maybe(rhs, &rhs_real, &rhs_imag)) {
        return KO_OBJ_NULL;
    }
    // The shift relies on the in-place, reversed and plain operators being declared in the same
    // order, from OR to POWER. Reordering one group in the enum would silently select the wrong
    // operator.
    if (op >= KO_BINARY_OP_INPLACE_OR && op <= KO_BINARY_OP_INPLACE_POWER) {
        op = (ko_binary_op_t)(op + (KO_BINARY_OP_OR - KO_BINARY_OP_INPLACE_OR));
    } else if (op >= KO_BINARY_OP_REVERSE_OR && op <= KO_BINARY_OP_REVERSE_POWER) {
        op = (ko_binary_op_t)(op - (KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR));
        // A reversed operator has its true left operand in rhs, so both parts are swapped. Reverse
        // subtract with lhs 1+2j and rhs 5 then computes 5 - (1+2j) = 4-2j.
        ko_float_t t = lhs_real;
        lhs_real = rhs_real;
        rhs_real = t;
        t = lhs_imag;
        lhs_imag = rhs_imag;
        rhs_imag = t;
    }
    switch (op) {
        case KO_BINARY_OP_EQUAL:
            return ko_obj_new_bool(lhs_real == rhs_real && lhs_imag == rhs_imag);
        case KO_BINARY_OP_NOT_EQUAL:
            return ko_obj_new_bool(!(lhs_real == rhs_real && lhs_imag == rhs_imag));
        case KO_BINARY_OP_ADD:
            lhs_real += rhs_real;
            lhs_imag += rhs_imag;
            break;
        case KO_BINARY_OP_SUBTRACT:
            lhs_real -= rhs_real;
            lhs_imag -= rhs_imag;
            break;
        case KO_BINARY_OP_MULTIPLY: {
            // The new real part waits in a temporary because the next line still needs the old
            // lhs_real. (1+2j) * (3+4j) gives 3 - 8 = -5 and 4 + 6 = 10.
            ko_float_t real = lhs_real * rhs_real - lhs_imag * rhs_imag;
            lhs_imag = lhs_real * rhs_imag + lhs_imag * rhs_real;
            lhs_real = real;
            break;
        }
        case KO_BINARY_OP_FLOOR_DIVIDE:
        case KO_BINARY_OP_MODULO:
        case KO_BINARY_OP_DIVMOD:
            ko_raise_TypeError(KO_ERROR_TEXT("can't truncate-divide a complex number"));
        case KO_BINARY_OP_TRUE_DIVIDE:
            // A divisor with a zero part is handled apart, so the general formula below runs only
            // when both parts are nonzero.
            if (rhs_imag == 0) {
                if (rhs_real == 0) {
                    ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("complex divide by zero"));
                }
                lhs_real /= rhs_real;
                lhs_imag /= rhs_real;
            } else if (rhs_real == 0) {
                // Dividing by a purely imaginary number swaps the parts and negates the old real
                // one: (4+6j) / 2j gives 6/2 = 3 and -4/2 = -2, so 3-2j.
                ko_float_t real = lhs_imag / rhs_imag;
                lhs_imag = -lhs_real / rhs_imag;
                lhs_real = real;
            } else {
                // c and d are the parts of the divisor's reciprocal, its conjugate over the
                // squared magnitude. For (1+2j) / (3+4j), den is 25, c is 0.12 and d is -0.16,
                // which gives 0.44+0.08j.
                ko_float_t den = rhs_real * rhs_real + rhs_imag * rhs_imag;
                ko_float_t c = rhs_real / den;
                ko_float_t d = -rhs_imag / den;
                ko_float_t real = lhs_real * c - lhs_imag * d;
                lhs_imag = lhs_real * d + lhs_imag * c;
                lhs_real = real;
            }
            break;
        case KO_BINARY_OP_POWER: {
            ko_float_t r = std::hypot(lhs_real, lhs_imag);
            // A zero base has no logarithm, so it is settled here: exponent 0 gives 1, a positive
            // real exponent gives 0, and the rest raise.
            if (r == 0) {
                if (rhs_imag == 0 && rhs_real == 0) {
                    lhs_real = 1;
                    lhs_imag = 0;
                } else if (rhs_imag == 0 && rhs_real > 0) {
                    lhs_real = 0;
                    lhs_imag = 0;
                } else {
                    ko_raise_msg(&ko_type_ZeroDivisionError, KO_ERROR_TEXT("0.0 to a complex power"));
                }
            } else {
                // Uses z**w = exp(w * ln z), where ln z is ln1 + theta*j; mag and angle are the
                // polar form of the result. For 1j ** 2, ln1 is 0 and theta is pi/2, so mag is 1
                // and angle is pi, giving -1 up to rounding.
                ko_float_t ln1 = std::log(r);
                ko_float_t theta = std::atan2(lhs_imag, lhs_real);
                ko_float_t mag = std::exp(rhs_real * ln1 - rhs_imag * theta);
                ko_float_t angle = rhs_imag * ln1 + rhs_real * theta;
                lhs_real = mag * std::cos(angle);
                lhs_imag = mag * std::sin(angle);
            }
            break;
        }
        default:
            return KO_OBJ_NULL;
    }
    return ko_obj_new_complex(lhs_real, lhs_imag);
}

// ---- Type slots -------------------------------------------------------------------------------------

static ko_obj_t complex_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const ko_obj_t *args) {
    (void)type;
    ko_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return ko_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        ko_obj_t arg = args[0];
        if (KO_OBJ_IS_QSTR(arg) || ko_obj_is_exact_type(arg, &ko_type_str)) {
            size_t len;
            const char *s = ko_obj_str_get_data(arg, &len);
            return ko_parse_num_decimal(s, len, true, true, nullptr);
        }
        if (ko_obj_is_exact_type(arg, &ko_type_complex)) {
            // The argument itself is returned, not a copy; attribute stores are refused, so
            // sharing it cannot be noticed through a change.
            return arg;
        }
        ko_float_t real;
        ko_float_t imag;
        ko_obj_get_complex(arg, &real, &imag);
        return ko_obj_new_complex(real, imag);
    }
    ko_float_t a;
    ko_float_t b;
    ko_float_t c;
    ko_float_t d;
    ko_obj_get_complex(args[0], &a, &b);
    ko_obj_get_complex(args[1], &c, &d);
    // Both arguments may be complex: the result is (a+bj) + (c+dj)*j, and j*j = -1 moves d into
    // the real part. complex(1j, 2j) gives 0 - 2 = -2 and 1 + 0 = 1, so -2+1j.
    return ko_obj_new_complex(a - d, b + c);
}

static void complex_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const ko_obj_complex_t *self = (const ko_obj_complex_t *)KO_OBJ_TO_PTR(self_in);
    // A real part of positive zero is left out. Negative zero also compares equal to 0, so the
    // sign bit is tested to keep it in the full form.
    if (self->real == 0 && !std::signbit(self->real)) {
        ko_print_float(print, self->imag, 'g', 0, '\0', 0, KO_FLOAT_PREC_SHORTEST);
        ko_print_str(print, "j");
        return;
    }
    ko_print_str(print, "(");
    ko_print_float(print, self->real, 'g', 0, '\0', 0, KO_FLOAT_PREC_SHORTEST);
    // PF_SHOW_SIGN supplies the plus sign that separates the parts when the imaginary one is
    // positive.
    ko_print_float(print, self->imag, 'g', PF_SHOW_SIGN, '\0', 0, KO_FLOAT_PREC_SHORTEST);
    ko_print_str(print, "j)");
}

static ko_obj_t complex_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    const ko_obj_complex_t *self = (const ko_obj_complex_t *)KO_OBJ_TO_PTR(self_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(self->real != 0 || self->imag != 0);
        case KO_UNARY_OP_HASH: {
            ko_int_t h = ko_float_hash(self->real) ^ ko_float_hash(self->imag);
            // Shifting up and back down drops the top bit and copies the next one into its place,
            // so the hash fits a small int, which is narrower than a machine word.
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)((ko_uint_t)h << 1) >> 1);
        }
        case KO_UNARY_OP_POSITIVE:
            return self_in;
        case KO_UNARY_OP_NEGATIVE:
            return ko_obj_new_complex(-self->real, -self->imag);
        case KO_UNARY_OP_ABS:
            return ko_obj_new_float(std::sqrt(self->real * self->real + self->imag * self->imag));
        default:
            return KO_OBJ_NULL;
    }
}

static ko_obj_t complex_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    const ko_obj_complex_t *lhs = (const ko_obj_complex_t *)KO_OBJ_TO_PTR(lhs_in);
    return ko_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

static void complex_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // read-only
    }
    const ko_obj_complex_t *self = (const ko_obj_complex_t *)KO_OBJ_TO_PTR(self_in);
    // For other names dest stays untouched, which tells the caller that nothing was found.
    if (attr == KO_QSTR_real) {
        dest[0] = ko_obj_new_float(self->real);
    } else if (attr == KO_QSTR_imag) {
        dest[0] = ko_obj_new_float(self->imag);
    }
}

// A value with a NaN part differs from itself, so identity must not be taken as proof of equality.
// The second flag lets comparisons with other numeric types reach the binary slot, which converts
// them.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_complex, KO_QSTR_complex,
                         KO_TYPE_FLAG_EQ_NOT_REFLEXIVE | KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, complex_make_new,
                         print, complex_print,
                         unary_op, complex_unary_op,
                         binary_op, complex_binary_op,
                         attr, complex_attr);
