// MessagePack encoding and decoding of interpreter objects over streams, and the ExtType record.
#pragma once

#include "py/obj.h"

struct msgpack_exttype_obj_t {
    ko_obj_base_t base;
    ko_obj_t code;  // small int -128..127
    ko_obj_t data;  // bytes
};

extern const ko_obj_type_t msgpack_exttype_type;

ko_obj_t common_hal_msgpack_exttype_new(ko_int_t code, ko_obj_t data);
// Writes obj to stream (its write method); default_fn (or None) converts unknown objects.
void common_hal_msgpack_pack(ko_obj_t obj, ko_obj_t stream, ko_obj_t default_fn);
// Reads one object from stream (its read method). ext_hook (or None) is called as
// ext_hook(code, data) for extension values; use_list false gives tuples for arrays.
ko_obj_t common_hal_msgpack_unpack(ko_obj_t stream, ko_obj_t ext_hook, bool use_list);
