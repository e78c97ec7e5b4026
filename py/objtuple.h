// Tuples: the tuple record and the constructors and accessors the core uses.
// Owns ko_obj_tuple_t; the tuple type's operations live with the built-in types.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ko_obj_tuple_t {
    ko_obj_base_t base;
    size_t len;
    ko_obj_t items[];
};

extern const ko_obj_tuple_t ko_const_empty_tuple_obj;
#define ko_const_empty_tuple (KO_OBJ_FROM_PTR(&ko_const_empty_tuple_obj))

// items may be null (n slots of null to fill).
ko_obj_t ko_obj_new_tuple(size_t n, const ko_obj_t *items);
void ko_obj_tuple_get(ko_obj_t self_in, size_t *len, ko_obj_t **items);
void ko_obj_tuple_del(ko_obj_t self_in);
// The hash of a tuple (what hash() gives for it) as a small-int value; nested tuples are hashed
// through the runtime, which checks the machine stack. It lives with the maps, whose keys it
// serves: items that are names, small ints or strs are hashed in place.
ko_int_t ko_obj_tuple_hash_value(const ko_obj_tuple_t *self);

// Slots shared with the types that iterate like tuples (named tuples, attribute tuples).
void ko_obj_tuple_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind);
ko_obj_t ko_obj_tuple_unary_op(ko_unary_op_t op, ko_obj_t self_in);
ko_obj_t ko_obj_tuple_binary_op(ko_binary_op_t op, ko_obj_t lhs, ko_obj_t rhs);
ko_obj_t ko_obj_tuple_subscr(ko_obj_t base, ko_obj_t index, ko_obj_t value);
ko_obj_t ko_obj_tuple_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf);
