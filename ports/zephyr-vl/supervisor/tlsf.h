// Two-level segregated-fit allocator: constant-time malloc and free over caller-supplied memory pools.
// First level by power of two, second level by 16 linear steps; bitmaps find a fitting list in O(1).
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef void *tlsf_t;
typedef void *pool_t;

// Largest pool the allocator can describe; the lists stop at this size.
constexpr size_t tlsf_pool_size_limit = size_t(1) << 24;

// Builds the allocator at the start of `mem` and adds the rest as its first pool. Pools may not exceed
// `max_pool_size`. Returns null when the memory is too small or too large.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_size);
// The pool made by tlsf_create_with_pool.
pool_t tlsf_get_pool(tlsf_t tlsf);
// Adds another pool; null when it is too small or too large.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
void tlsf_free(tlsf_t tlsf, void *ptr);
// Grows in place when the next block is free, else moves; null (block untouched) when nothing fits.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes);
// Grows or shrinks the block in place (over a free neighbour); nullptr when it cannot, the block
// then unchanged.
void *tlsf_resize(tlsf_t tlsf, void *ptr, size_t bytes);
// Usable bytes of an allocated block (at least the size asked for).
size_t tlsf_block_size(void *ptr);
// The largest request that is sure to succeed from a free block of `block_size` bytes.
size_t tlsf_fit_size(tlsf_t tlsf, size_t block_size);

typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);
// Consistency of the lists, bitmaps and boundary tags of every pool: 0 when sound, else a count of faults.
int tlsf_check(tlsf_t tlsf);
// Bytes of a pool's memory taken by block headers and the end marker.
size_t tlsf_pool_overhead(void);
size_t tlsf_size(void);
