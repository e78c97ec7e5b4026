// Allocation wrappers over the garbage-collected heap: the m_malloc family, typed m_new/m_renew
// macros with overflow-checked sizes, and the MemoryError raised when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>

// Wrapper-level flags for m_malloc_helper.
constexpr unsigned KO_MALLOC_RAISE_ERROR = 2;      // raise MemoryError instead of returning NULL
constexpr unsigned KO_MALLOC_COLLECT = 4;          // contents are scanned for pointers
constexpr unsigned KO_MALLOC_WITH_FINALISER = 8;   // run the object's finaliser when reclaimed

// Every allocation is zeroed; a zero-byte request yields NULL and never raises.
void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_with_finaliser(size_t num_bytes);
// May move; raises unless num_bytes is 0 (which frees and yields NULL).
void *m_realloc(void *ptr, size_t num_bytes);
void *m_realloc_maybe(void *ptr, size_t num_bytes, bool allow_move);
void m_free(void *ptr);

// MemoryError "memory allocation failed, heap is locked" during a collection, else
// "memory allocation failed, allocating %u bytes".
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// n * size, raising MemoryError when it does not fit in a machine word.
inline size_t m_array_bytes(size_t n, size_t size) {
    size_t r;
    if (__builtin_mul_overflow(n, size, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}
// n * size, or SIZE_MAX (which no allocation can satisfy) when it overflows.
inline size_t m_array_bytes_maybe(size_t n, size_t size) {
    size_t r;
    return __builtin_mul_overflow(n, size, &r) ? SIZE_MAX : r;
}
// header + n * size, raising MemoryError on overflow.
inline size_t m_var_bytes(size_t header, size_t n, size_t size) {
    size_t r;
    if (__builtin_add_overflow(header, m_array_bytes(n, size), &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

#define m_new(type, num) ((type *)m_malloc(m_array_bytes((num), sizeof(type))))
#define m_new0(type, num) ((type *)m_malloc0(m_array_bytes((num), sizeof(type))))
#define m_new_maybe(type, num) ((type *)m_malloc_maybe(m_array_bytes_maybe((num), sizeof(type))))
#define m_new_obj(type) ((type *)m_malloc(sizeof(type)))
#define m_new_obj_maybe(type) ((type *)m_malloc_maybe(sizeof(type)))
#define m_new_obj_with_finaliser(type) ((type *)m_malloc_with_finaliser(sizeof(type)))
#define m_new_obj_var(obj_type, var_field, var_type, var_num) \
    ((obj_type *)m_malloc(m_var_bytes(offsetof(obj_type, var_field), (var_num), sizeof(var_type))))
#define m_renew(type, ptr, old_num, new_num) \
    ((void)(old_num), (type *)m_realloc((ptr), m_array_bytes((new_num), sizeof(type))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move)                              \
    ((void)(old_num), (type *)m_realloc_maybe((ptr), m_array_bytes_maybe((new_num), sizeof(type)), \
                                              (allow_move)))
#define m_del(type, ptr, num) ((void)(num), m_free(ptr))
#define m_del_obj(type, ptr) (m_free(ptr))
#define m_del_var(obj_type, var_type, var_num, ptr) ((void)(var_num), m_free(ptr))
