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
// integer: the pairs ko_obj_int_binary_op_long_pair answers without the general dispatch.
inline bool ko_obj_int_pair_has_long(ko_const_obj_t lhs, ko_const_obj_t rhs) {
    // Neither a heap object (small ints, floats, interned strings): no long integer.
    if ((ko_obj_word(lhs) & 3) != 0 && (ko_obj_word(rhs) & 3) != 0) {
        return false;
    }
    bool lhs_small = KO_OBJ_IS_SMALL_INT(lhs), rhs_small = KO_OBJ_IS_SMALL_INT(rhs);
    return (lhs_small || ko_obj_is_exact_type(lhs, &ko_type_int)) &&
           (rhs_small || ko_obj_is_exact_type(rhs, &ko_type_int));
}
// ko_binary_op for a pair ko_obj_int_pair_has_long accepts: two ints of magnitude below 2^63
// and an operator answered in 64-bit arithmetic get the result ko_obj_int_binary_op gives;
// everything else goes on to ko_binary_op_general (with its errors and the long arithmetic).
ko_obj_t ko_obj_int_binary_op_long_pair(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);
// The binary-operator dispatch after that first check (runtime).
ko_obj_t ko_binary_op_general(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
