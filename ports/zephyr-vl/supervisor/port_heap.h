// Port heap: memory outside the garbage-collected heap (the GC heap itself, the Python stack, caches).
// Served by the two-level allocator over the board's free RAM regions, with the system malloc as fallback.
#pragma once

#include <stddef.h>
#include <stdint.h>

void port_heap_init();
// Null when both the board RAM and the system allocator are exhausted. The DMA flag is ignored (all RAM can DMA).
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// The host program runner may use host memory beyond the board's RAM; a booted board may not.
void port_heap_allow_host_memory(bool allowed);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size();
// Bytes handed out from the board RAM pools (not counting the fallback).
size_t port_heap_get_used();
// Whether `ptr` lies inside one of the allocator's pools (else it came from the fallback).
bool port_heap_owns(const void *ptr);
// Consistency check of the pools; 0 when sound.
int port_heap_check();
// Frees an object that may live on either heap: the GC heap when it is active and holds it, else the port heap.
void velmorafs_free_obj(void *obj);
