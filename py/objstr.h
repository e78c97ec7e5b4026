// Strings and bytes: the string record and the constructors and accessors the core uses.
// Owns ko_obj_str_t; the str and bytes types' operations live with the built-in types.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ko_obj_str_t {
    ko_obj_base_t base;
    size_t hash;
    size_t len;  // bytes
    const uint8_t *data;
};

ko_obj_t ko_obj_new_str(const char *data, size_t len);
ko_obj_t ko_obj_new_str_from_cstr(const char *str);
ko_obj_t ko_obj_new_bytes(const uint8_t *data, size_t len);
// The text of a str or bytes object (interned or heap).
const char *ko_obj_str_get_data(ko_obj_t self_in, size_t *len);
qstr ko_obj_str_get_qstr(ko_obj_t self_in);

struct vstr_t;
struct ko_map_t;

extern const ko_obj_str_t ko_const_empty_bytes_obj;
#define ko_const_empty_bytes (KO_OBJ_FROM_PTR(&ko_const_empty_bytes_obj))

ko_obj_t ko_obj_new_str_via_qstr(const char *data, size_t len);
ko_obj_t ko_obj_new_str_copy(const ko_obj_type_t *type, const uint8_t *data, size_t len);
ko_obj_t ko_obj_new_bytes_of_zeros(size_t len);
ko_obj_t ko_obj_new_str_of_type(const ko_obj_type_t *type, const uint8_t *data, size_t len);
ko_obj_t ko_obj_new_str_type_from_vstr(const ko_obj_type_t *type, vstr_t *vstr);
ko_obj_t ko_obj_new_str_from_vstr(vstr_t *vstr);
ko_obj_t ko_obj_new_str_from_utf8_vstr(vstr_t *vstr);
ko_obj_t ko_obj_new_bytes_from_vstr(vstr_t *vstr);

// True for an interned word or an object whose type shares the string operators.
bool ko_obj_is_str_or_bytes(ko_const_obj_t o);
const char *ko_obj_str_get_data_no_check(ko_obj_t self_in, size_t *len);
const char *ko_obj_str_get_str(ko_obj_t self_in);
ko_obj_t ko_obj_str_intern_checked(ko_obj_t obj);
bool ko_obj_str_equal(ko_obj_t s1, ko_obj_t s2);
// The 8-bit content hash, computed and cached when needed.
size_t ko_obj_str_get_hash(ko_obj_t self_in);
ko_int_t ko_obj_str_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags);

ko_obj_t ko_obj_str_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in);
ko_obj_t ko_obj_str_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args);
ko_obj_t ko_obj_str_split(size_t n_args, const ko_obj_t *args);
ko_obj_t ko_obj_bytes_hex(size_t n_args, const ko_obj_t *args, const ko_obj_type_t *type);
ko_obj_t ko_obj_bytes_fromhex(ko_obj_t type_in, ko_obj_t data);

// Formatting engines: str.format (args[0] is the template) and the % operator.
ko_obj_t ko_obj_str_format(size_t n_args, const ko_obj_t *args, ko_map_t *kwargs);
ko_obj_t ko_str_modulo_format(ko_obj_t pattern, size_t n_args, const ko_obj_t *args, ko_obj_t dict);

void ko_str_print_quoted(const ko_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes);
void ko_str_print_json(const ko_print_t *print, const uint8_t *str_data, size_t str_len);
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction);
const uint8_t *str_index_to_ptr(const ko_obj_type_t *type, const uint8_t *self_data, size_t self_len,
                                ko_obj_t index, bool is_slice);

extern const ko_obj_dict_t ko_obj_str_locals_dict;
extern const ko_obj_dict_t ko_obj_bytes_locals_dict;
extern const ko_obj_dict_t ko_obj_bytearray_locals_dict;
extern const ko_obj_dict_t ko_obj_array_locals_dict;
