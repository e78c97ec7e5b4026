// The heap's one-block allocation path, shared by the heap and its allocation wrappers so that
// the commonest request (a small object or a short buffer) costs no more than finding the next
// free block from the search hint. Anything it cannot serve, it leaves to gc_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/gc.h"
#include "py/state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KO_GC_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KO_GC_ASAN 1
#endif
#if defined(KO_GC_ASAN)
#include <sanitizer/asan_interface.h>
// Under the address sanitizer the pool is poisoned except for the bytes of live allocations, so
// an overrun past the requested size or a use after free is reported like one in malloc memory.
#define KO_GC_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KO_GC_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
// Marking and finalising read whole blocks, including the poisoned slack after an allocation.
#define KO_GC_READS_SLACK __attribute__((no_sanitize("address")))
#else
#define KO_GC_POISON(p, n) ((void)(p), (void)(n))
#define KO_GC_UNPOISON(p, n) ((void)(p), (void)(n))
#define KO_GC_READS_SLACK
#endif

namespace ko_gc {

// The nth allocation from now fails (gc_test_fail_nth_alloc), 0 when disarmed.
extern size_t fail_countdown;

// Makes the free block `block` of area `a` a one-block allocation of n_bytes (1 to 16), as
// the first-fit search does on finding it: the search hint moves to the block's table byte (or
// the next one when it was the byte's last entry), the block is zeroed, and the finaliser and
// collect bits are set as asked. A free block never carries a finaliser bit, so only a
// requested one needs setting.
__attribute__((always_inline)) inline void *take_one_block(ko_state_mem_area_t *a, size_t block,
                                                           size_t n_bytes, unsigned alloc_flags) {
    uint8_t *entry = a->gc_alloc_table_start + block / GC_BLOCKS_PER_ATB;
    *entry = (uint8_t)(*entry | (unsigned)BLOCK_HEAD << (2 * (block % GC_BLOCKS_PER_ATB)));
    a->gc_last_free_atb_index = (block + 1) / GC_BLOCKS_PER_ATB;
    if (block > a->gc_last_used_block) {
        a->gc_last_used_block = block;
    }
    uint8_t *p = a->gc_pool_start + block * GC_BYTES_PER_BLOCK;
    KO_GC_UNPOISON(p, GC_BYTES_PER_BLOCK);
    std::memset(p, 0, GC_BYTES_PER_BLOCK);
    KO_GC_POISON(p + n_bytes, GC_BYTES_PER_BLOCK - n_bytes);
    const size_t bit_byte = block / GC_BLOCKS_PER_FTB;
    const uint8_t bit = (uint8_t)(1u << (block % GC_BLOCKS_PER_FTB));
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        a->gc_finaliser_table_start[bit_byte] |= bit;
    }
    uint8_t *ctb = a->gc_collect_table_start + bit_byte;
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        *ctb = (uint8_t)(*ctb & ~bit);
    } else {
        *ctb = (uint8_t)(*ctb | bit);
    }
    return p;
}

// A request of 1 to 16 bytes when the table byte the search hint names has a free entry: takes
// the lowest free block of that byte, exactly the block the first-fit search would find (no
// block before the hint is free). NULL means "not served here" (no heap, a collection running,
// a test failure armed, or the hinted table byte full); the caller then goes through
// gc_alloc_general, which decides everything itself.
__attribute__((always_inline)) inline void *alloc_one_block(size_t n_bytes, unsigned alloc_flags) {
    if (n_bytes - 1 >= GC_BYTES_PER_BLOCK) {
        return nullptr;  // 0 bytes, or more than one block
    }
    ko_state_mem_area_t *a = ko_state_ctx.mem.gc_last_free_area;
    if (a == nullptr || ko_state_ctx.thread.gc_lock_depth != 0 || fail_countdown != 0) {
        return nullptr;
    }
    const size_t hint = a->gc_last_free_atb_index;
    if (hint >= a->gc_alloc_table_byte_len) {
        return nullptr;
    }
    const unsigned byte = a->gc_alloc_table_start[hint];
    const unsigned f = ~(byte | (byte >> 1)) & 0x55u;  // bit 2k set for each free entry k
    if (f == 0) {
        return nullptr;
    }
    return take_one_block(a, hint * GC_BLOCKS_PER_ATB + (unsigned)__builtin_ctz(f) / 2, n_bytes,
                          alloc_flags);
}

}  // namespace ko_gc
