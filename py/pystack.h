// The Python stack: a bump allocator for bytecode frames and temporary argument arrays, freed in
// strict last-in-first-out order by resetting the allocation point.
#pragma once

#include <cstddef>

void ko_pystack_init(void *start, void *end);
// n rounded up to 8; RuntimeError('pystack exhausted') when the region is full.
void *ko_pystack_alloc(size_t n_bytes);
// Frees ptr and everything allocated after it.
void ko_pystack_free(void *ptr);
// Frees everything (start of a run).
void ko_pystack_free_all();
// Bytes in use.
size_t ko_pystack_usage();
size_t ko_pystack_limit();
