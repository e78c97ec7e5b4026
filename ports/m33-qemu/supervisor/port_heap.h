// Port heap of the emulated board: memory outside the garbage-collected heap (the GC heap itself,
// the Python stack), served by the two-level allocator over the RAM left after static data and stack.
#pragma once

#include <stddef.h>
#include <stdint.h>

void port_heap_init();
// Null when the RAM is exhausted. The DMA flag is ignored (all RAM can DMA).
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size();
size_t port_heap_get_used();
bool port_heap_owns(const void *ptr);
int port_heap_check();
