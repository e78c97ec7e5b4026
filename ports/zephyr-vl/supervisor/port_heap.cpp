// Port heap over the board's free RAM regions, with the system malloc as fallback.
// Owns the allocator's control structure, the pool handles and the usage count.
#include "supervisor/port_heap.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <zephyr/devicetree.h>
#include <zephyr/linker/linker-defs.h>
#include <zephyr/sys/printk.h>

#include "py/obj.h"
#include "supervisor/port_hooks.h"
#include "supervisor/tlsf.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KO_PORT_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KO_PORT_HEAP_ASAN 1
#endif
#if defined(KO_PORT_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
// Under the address sanitizer the pools are poisoned except for the bytes of live blocks, so an
// overrun into a neighbouring block's header or a use after free is reported. The allocator
// itself is built uninstrumented: it keeps its headers and free lists inside the pools.
#define PORT_HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define PORT_HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define PORT_HEAP_POISON(p, n) ((void)(p), (void)(n))
#define PORT_HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

struct RamBounds {
    char *bottom;
    char *top;
};

constexpr size_t k_region_count = 2;
constexpr size_t k_largest_pool = 327680;

// Free RAM: after the firmware's static data to the end of main SRAM, and all of SRAMX.
RamBounds ram_bounds[k_region_count];

tlsf_t heap = nullptr;
pool_t pools[k_region_count] = {};
RamBounds pool_bounds[k_region_count] = {};
uint8_t valid_pool_count = 0;
size_t tlsf_heap_used = 0;
char *zephyr_malloc_bottom = nullptr;
char *zephyr_malloc_top = nullptr;

// The system allocator's arena on the board; the host's allocator stands in for it only up to
// this size, unless host memory is allowed (the host program runner).
constexpr size_t k_system_arena_size = 65536;
bool host_memory_allowed = false;
size_t system_heap_used = 0;

void *system_malloc(size_t size) {
    if (!host_memory_allowed && (size > k_system_arena_size || system_heap_used > k_system_arena_size - size)) {
        return nullptr;
    }
    void *block = malloc(size);
    if (block != nullptr) {
        system_heap_used += malloc_usable_size(block);
    }
    return block;
}

void system_free(void *ptr) {
    size_t size = malloc_usable_size(ptr);
    system_heap_used = size < system_heap_used ? system_heap_used - size : 0;
    free(ptr);
}

void fill_ram_bounds() {
    ram_bounds[0] = {_image_ram_end, reinterpret_cast<char *>(DT_REG_ADDR(DT_NODELABEL(sram))) + DT_REG_SIZE(DT_NODELABEL(sram))};
    ram_bounds[1] = {reinterpret_cast<char *>(DT_REG_ADDR(DT_NODELABEL(sramx))),
                     reinterpret_cast<char *>(DT_REG_ADDR(DT_NODELABEL(sramx))) + DT_REG_SIZE(DT_NODELABEL(sramx))};
}

// Blocks are classified by the pool they lie in: a fallback pointer need not lie in any known arena.
bool in_pool(const void *ptr) {
    const char *p = static_cast<const char *>(ptr);
    for (size_t i = 0; i < k_region_count; i++) {
        if (pools[i] != nullptr && p >= pool_bounds[i].bottom && p < pool_bounds[i].top) {
            return true;
        }
    }
    return false;
}

void note_largest(void *ptr, size_t size, int used, void *user) {
    (void)ptr;
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

} // namespace

void port_heap_init() {
    fill_ram_bounds();
    heap = nullptr;
    valid_pool_count = 0;
    tlsf_heap_used = 0;
    zephyr_malloc_bottom = zephyr_malloc_top = nullptr;
    // Learn where the system allocator's arena lies; that region is left to it.
    void *block = malloc(32);
    // Only the address is kept: it tells which region the arena lies in.
    volatile uintptr_t probe_addr = uintptr_t(block);
    free(block);
    char *probe = reinterpret_cast<char *>(probe_addr);
    for (size_t i = 0; i < k_region_count; i++) {
        pools[i] = nullptr;
        pool_bounds[i] = {};
        char *bottom = ram_bounds[i].bottom;
        char *top = ram_bounds[i].top;
        size_t size = size_t(top - bottom);
        if (top <= bottom || size < 1024) {
            printk("Skipping region because the linker filled it up.\n");
            continue;
        }
        if (probe >= bottom && probe < top) {
            zephyr_malloc_bottom = bottom;
            zephyr_malloc_top = top;
            printk("Skipping region because Zephyr malloc is within bounds\n");
            continue;
        }
        printk("Init heap at %p - %p with size %d\n", static_cast<void *>(bottom), static_cast<void *>(top),
               int(size));
        PORT_HEAP_UNPOISON(bottom, size);  // an earlier heap may have left it poisoned
        if (heap == nullptr) {
            heap = tlsf_create_with_pool(bottom, size, k_largest_pool);
            pools[i] = heap != nullptr ? tlsf_get_pool(heap) : nullptr;
        } else {
            pools[i] = tlsf_add_pool(heap, bottom + 4, size - 4);
        }
        if (pools[i] != nullptr) {
            pool_bounds[i] = {bottom, top};
            valid_pool_count++;
            PORT_HEAP_POISON(bottom, size);
        }
    }
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    if (valid_pool_count > 0) {
        void *block = tlsf_malloc(heap, size);
        if (block != nullptr) {
            tlsf_heap_used += tlsf_block_size(block);
            PORT_HEAP_UNPOISON(block, size);
            return block;
        }
    }
    return system_malloc(size);
}

void port_heap_allow_host_memory(bool allowed) { host_memory_allowed = allowed; }

void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (valid_pool_count == 0 || !in_pool(ptr)) {
        system_free(ptr);
        return;
    }
    tlsf_heap_used -= tlsf_block_size(ptr);
    PORT_HEAP_POISON(ptr, tlsf_block_size(ptr));
    tlsf_free(heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (valid_pool_count == 0 || !in_pool(ptr)) {
        size_t old_size = malloc_usable_size(ptr);
        if (size == 0) {
            port_free(ptr);
            return nullptr;
        }
        void *moved = port_malloc(size, dma_capable);
        if (moved != nullptr) {
            memcpy(moved, ptr, old_size < size ? old_size : size);
            system_free(ptr);
        }
        return moved;
    }
    size_t old_size = tlsf_block_size(ptr);
    if (size == 0) {
        port_free(ptr);
        return nullptr;
    }
    void *same = tlsf_resize(heap, ptr, size);
    if (same != nullptr) {
        tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(same);
        PORT_HEAP_POISON(ptr, old_size);  // a trimmed tail is free memory now
        PORT_HEAP_UNPOISON(same, size);
        return same;
    }
    // Moved: to another block of the pools, or to the fallback when the pools cannot hold it.
    void *moved = port_malloc(size, dma_capable);
    if (moved != nullptr) {
        PORT_HEAP_UNPOISON(ptr, old_size);  // the copy carries the whole old block
        memcpy(moved, ptr, old_size < size ? old_size : size);
        port_free(ptr);
    }
    return moved;
}

size_t port_heap_get_largest_free_size() {
    if (valid_pool_count == 0) {
        return 65536;
    }
    size_t largest = 0;
    for (pool_t pool : pools) {
        if (pool != nullptr) {
            tlsf_walk_pool(pool, note_largest, &largest);
        }
    }
    return tlsf_fit_size(heap, largest);
}

size_t port_heap_get_used() { return tlsf_heap_used; }

bool port_heap_owns(const void *ptr) { return valid_pool_count > 0 && in_pool(ptr); }

int port_heap_check() { return heap == nullptr ? 0 : tlsf_check(heap); }

void velmorafs_free_obj(void *obj) {
    if (obj == nullptr || obj == ko_const_none) {
        return;
    }
    if (gc_alloc_possible && gc_ptr_on_heap && gc_free && gc_alloc_possible() && gc_ptr_on_heap(obj)) {
        gc_free(obj);
        return;
    }
    port_free(obj);
}
