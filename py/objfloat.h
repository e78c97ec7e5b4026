// Floats and complex numbers: the complex record, constructors and the numeric operations that
// the int type and the runtime forward to. Owns ko_obj_complex_t.
#pragma once

#include "py/obj.h"

struct ko_lexer_t;

struct ko_obj_complex_t {
    ko_obj_base_t base;
    ko_float_t real;
    ko_float_t imag;
};

ko_obj_t ko_obj_new_complex(ko_float_t real, ko_float_t imag);
void ko_obj_complex_get(ko_obj_t self_in, ko_float_t *real, ko_float_t *imag);

// Binary operations with a float (or complex) left operand already unpacked; rhs any object.
// Return KO_OBJ_NULL when the operation is not supported for rhs.
ko_obj_t ko_obj_float_binary_op(ko_binary_op_t op, ko_float_t lhs_val, ko_obj_t rhs);
ko_obj_t ko_obj_complex_binary_op(ko_binary_op_t op, ko_float_t lhs_real, ko_float_t lhs_imag,
                                  ko_obj_t rhs);

// The hash of a float value as a small int: equal to the int hash for integral values in the
// small-int range; defined (and in range) for every value including inf and NaN.
ko_int_t ko_float_hash(ko_float_t f);

// Decimal number text (optionally complex); errors go through the lexer when one is given.
ko_obj_t ko_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              ko_lexer_t *lex);
