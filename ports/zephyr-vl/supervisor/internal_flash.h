// The drive's storage on this board: the serial NOR flash as 512-byte blocks, with a RAM copy of
// one erase page (or the scratch page when the cache cannot be allocated). Owns geometry and cache.
#pragma once

#include <cstddef>
#include <cstdint>

// Region block numbers below; results 0 = success, 1 = error.
void supervisor_flash_init();
uint32_t supervisor_flash_get_block_size();
uint32_t supervisor_flash_get_block_count();
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Writes the cached page back and keeps the cache. False when the write-back failed: the page
// then stays in the cache (or staged) with its changes, and a later write-back tries again.
bool port_internal_flash_flush();
// Writes the cached page back and frees the cache (kept when the write-back failed).
bool supervisor_flash_release_cache();
// The cache's mutex (recursive), for callers that keep their own state in step with the cache.
void supervisor_flash_lock();
void supervisor_flash_unlock();

// For tests: whether the RAM cache is allocated, and forgetting the region so that the next
// supervisor_flash_init looks again (after the flash device was swapped or reset).
bool supervisor_flash_cache_allocated();
void supervisor_flash_forget();
// For tests: the RAM cache cannot be allocated while set, as with an exhausted port heap.
void supervisor_flash_refuse_cache(bool refuse);
