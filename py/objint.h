// Integers: constructors of int objects (small or long) and the conversions the core uses.
// Owns the long-integer record declarations; the int type's operations live with the types.
#pragma once

#include "py/obj.h"

// A small int when v fits, else a long integer.
ko_obj_t ko_obj_new_int(ko_int_t v);
ko_obj_t ko_obj_new_int_from_uint(ko_uint_t v);
// Always a long integer.
ko_obj_t ko_obj_new_int_from_ll(long long v);
ko_obj_t ko_obj_new_int_from_ull(unsigned long long v);
ko_obj_t ko_obj_new_int_from_float(ko_float_t f);

#include "py/mpz.h"

struct ko_lexer_t;

// A long integer: any value outside the small-int range (and possibly some inside it).
struct ko_obj_int_t {
    ko_obj_base_t base;
    mpz_t mpz;
};

ko_obj_t ko_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
ko_int_t ko_obj_int_get_checked(ko_const_obj_t self_in);
ko_int_t ko_obj_int_get_truncated(ko_const_obj_t self_in);
int ko_obj_int_sign(ko_obj_t self_in);
ko_float_t ko_obj_int_as_float_impl(ko_obj_t self_in);
char *ko_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ko_const_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);
size_t ko_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
ko_obj_t ko_parse_num_integer(const char *str, size_t len, int base, ko_lexer_t *lex);
size_t ko_parse_num_base(const char *str, size_t len, int *base);
ko_int_t ko_small_int_floor_divide(ko_int_t num, ko_int_t denom);
ko_int_t ko_small_int_modulo(ko_int_t dividend, ko_int_t divisor);

ko_obj_t ko_obj_int_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args);
void ko_obj_int_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind);
ko_obj_t ko_obj_int_unary_op(ko_unary_op_t op, ko_obj_t o_in);
ko_obj_t ko_obj_int_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);
ko_obj_t ko_obj_int_binary_op_extra_cases(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);

// True when both operands are ints (small or of type exactly int) and at least one is a long
// integer: the pairs ko_obj_int_binary_op_ll may answer without the general dispatch.
inline bool ko_obj_int_pair_has_long(ko_const_obj_t lhs, ko_const_obj_t rhs) {
    bool lhs_small = KO_OBJ_IS_SMALL_INT(lhs), rhs_small = KO_OBJ_IS_SMALL_INT(rhs);
    if (lhs_small && rhs_small) {
        return false;
    }
    return (lhs_small || ko_obj_is_exact_type(lhs, &ko_type_int)) &&
           (rhs_small || ko_obj_is_exact_type(rhs, &ko_type_int));
}
// The result ko_obj_int_binary_op gives for two ints of magnitude below 2^63 and an operator
// that is answered in 64-bit arithmetic; KO_OBJ_NULL for every other case (the general path
// then decides, with its errors and its long arithmetic).
ko_obj_t ko_obj_int_binary_op_ll(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);
