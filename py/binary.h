// Binary values: sizes and alignment of the machine-type codes, and reading and writing one value
// of such a code in native arrays or packed records. Shared by arrays, struct and hardware modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The item code of a bytearray (one unsigned byte, not a struct code).
constexpr char KO_BYTEARRAY_TYPECODE = 1;

// Size of one value of val_type; *palign (may be null) receives its alignment. struct_type '@' is
// native (aligned, little-endian), '<' little-endian and '>' big-endian (both unaligned).
// Raises ValueError "bad typecode" for any other code.
size_t ko_binary_get_size(char struct_type, char val_type, size_t *palign);

// Native items: index counts items of the code's size.
ko_obj_t ko_binary_get_val_array(char typecode, const void *items, size_t index);
void ko_binary_set_val_array(char typecode, void *items, size_t index, ko_obj_t val_in);
void ko_binary_set_val_array_from_int(char typecode, void *items, size_t index, ko_int_t val);

// One packed value at *ptr, which advances past it; with '@' *ptr is first aligned relative to
// p_base.
ko_obj_t ko_binary_get_val(char struct_type, char val_type, const uint8_t *p_base, const uint8_t **ptr);
void ko_binary_set_val(char struct_type, char val_type, ko_obj_t val_in, const uint8_t *p_base,
                       uint8_t **ptr);

// Raw integers of 1 to 8 bytes.
long long ko_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
void ko_binary_set_int(size_t size, bool big_endian, uint8_t *dest, unsigned long long val);

// IEEE half precision, through single precision.
uint16_t ko_float_to_half(ko_float_t f);
ko_float_t ko_half_to_float(uint16_t h);
