// Arrays, bytearrays and memoryviews: the shared record whose len and items sit where a string
// keeps its length and data (so bytearray can use the string methods), and their constructors.
#pragma once

#include "py/obj.h"

struct ko_obj_array_t {
    ko_obj_base_t base;
    size_t typecode : 8;  // a memoryview keeps its writable bit (KO_MEMORYVIEW_WRITABLE) here
    size_t free : 24;     // arrays: unused item slots after len; memoryview: offset of item 0
    size_t len;           // in items
    void *items;
};
static_assert(sizeof(ko_obj_array_t) == 16);

constexpr size_t KO_MEMORYVIEW_WRITABLE = 0x80;
// On a bytearray the same bit marks memory lent by native code for the length of one call: the
// bytearray can be read and written but never resized, and it is emptied when the call ends.
constexpr size_t KO_BYTEARRAY_BORROWED = 0x80;
constexpr size_t KO_ARRAY_TYPECODE_MASK = 0x7F;
constexpr size_t KO_ARRAY_FREE_MAX = 0xFFFFFF;

// A memoryview is an array record followed by what it needs to follow its buffer: the object it
// views (kept alive, and re-read when it is an array or bytearray that may have been resized) and
// the byte position of items within that object's storage.
struct ko_obj_memoryview_t {
    ko_obj_array_t arr;
    ko_obj_t owner;    // null for a view over native memory
    size_t byte_base;
};

extern const ko_obj_type_t ko_type_array;
// ko_type_bytearray and ko_type_memoryview are declared in py/obj.h.

ko_obj_t ko_obj_new_bytearray(size_t n, const void *items);
ko_obj_t ko_obj_new_bytearray_of_zeros(size_t n);
// Takes over the buffer (a heap block of at least n bytes): no copy.
ko_obj_t ko_obj_new_bytearray_by_ref(size_t n, void *items);
// A bytearray over n bytes the caller lends for one call (no copy); it cannot be resized. The
// caller releases it when the call ends: it then holds nothing, whatever Python kept of it.
ko_obj_t ko_obj_new_bytearray_borrowed(size_t n, void *items);
void ko_obj_bytearray_release_borrowed(ko_obj_t self);
// An array of n zeroed items of the code.
ko_obj_t ko_obj_new_array(char typecode, size_t n);
// A read-only view of n items of the code over native memory the caller keeps alive.
ko_obj_t ko_obj_new_memoryview(char typecode, size_t n, void *items);
// The same, writable.
ko_obj_t ko_obj_new_memoryview_writable(char typecode, size_t n, void *items);

struct ko_obj_fun_builtin_fixed_t;
extern const ko_obj_fun_builtin_fixed_t ko_obj_array_append_obj;
extern const ko_obj_fun_builtin_fixed_t ko_obj_array_extend_obj;
ko_obj_t ko_obj_array_append(ko_obj_t self_in, ko_obj_t arg);
ko_obj_t ko_obj_array_extend(ko_obj_t self_in, ko_obj_t arg_in);

// The array module (array.array).
struct ko_obj_module_t;
extern const ko_obj_module_t ko_module_array;
