// Arrays and bytearrays: the shared record whose len and items sit where a string keeps its
// length and data, so bytearray can use the string methods.
#pragma once

#include "py/obj.h"

struct ko_obj_array_t {
    ko_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;  // unused item slots at the end of items
    size_t len;        // in items
    void *items;
};
static_assert(sizeof(ko_obj_array_t) == 16);

ko_obj_t ko_obj_new_bytearray(size_t n, const void *items);
// Takes over the buffer: no copy.
ko_obj_t ko_obj_new_bytearray_by_ref(size_t n, void *items);

struct ko_obj_fun_builtin_fixed_t;
extern const ko_obj_fun_builtin_fixed_t ko_obj_array_append_obj;
extern const ko_obj_fun_builtin_fixed_t ko_obj_array_extend_obj;
