// The garbage-collected heap: area set-up, first-fit block allocation, conservative marking with
// a bounded mark stack, finalisers, sweeping, and growth by areas taken from the port heap.

#include "py/gc.h"
#include "py/gc_fast.h"

#include <cstdlib>
#include <cstring>

#include "py/state.h"
#include "supervisor/port_heap.h"


// Root hooks and the safe-mode reset live in components outside the interpreter; a build that
// leaves one out simply has no such roots.
enum safe_mode_t : uint8_t;
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason) __attribute__((weak));
void port_gc_collect() __attribute__((weak));
void background_callback_gc_collect() __attribute__((weak));
void displayio_gc_collect() __attribute__((weak));

namespace {

constexpr uint8_t KO_SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3;
// One mount entry's worth of words starting at the mount-table head.
constexpr size_t KO_GC_MOUNT_ROOT_WORDS = 4;
constexpr size_t KO_GC_MAX_EXTRA_ROOTS = 8;
// After a collection for an allocation, less than 1/KO_GC_GROW_FREE_SHARE of the heap free
// makes the heap grow.
constexpr size_t KO_GC_GROW_FREE_SHARE = 4;

static_assert(GC_BYTES_PER_BLOCK == 16 && GC_BLOCKS_PER_ATB == 4);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "table bytes are read four at a time with the lowest block in the lowest bits");
static_assert(offsetof(ko_state_ctx_t, vm.vfs_mount_table) + KO_GC_MOUNT_ROOT_WORDS * sizeof(void *) <=
                  sizeof(ko_state_ctx_t),
              "the mount-table root lies inside the state record");

struct gc_root_range_t {
    void **start;
    size_t n_words;
};
gc_root_range_t gc_extra_roots[KO_GC_MAX_EXTRA_ROOTS];

bool gc_keeping_finalised;  // marking now keeps finalised objects: drop their finaliser bits

inline ko_state_mem_t &mem() { return ko_state_ctx.mem; }

// Where multi-block searches may start. For an area at position i of the list and a request of
// k blocks (2 <= k <= RUN_HINT_MAX), run_from[i][k] is a block below which no run of k or more
// free blocks begins; a request of k blocks starts past every entry from 2 to k, and requests
// longer than RUN_HINT_MAX use the entries up to RUN_HINT_MAX. Searches
// that begin there find the same lowest run as a scan from the area's search hint, without
// rereading the stretches full of shorter holes that earlier searches have crossed. Kept beside
// the area records (whose layout is fixed); areas past RUN_HINT_AREAS are searched in full.
constexpr size_t RUN_HINT_MAX = 16;
constexpr size_t RUN_HINT_AREAS = 24;
size_t run_from[RUN_HINT_AREAS][RUN_HINT_MAX + 1];

void reset_run_hints() { std::memset(run_from, 0, sizeof run_from); }

// The area's position in the list, or RUN_HINT_AREAS when it has no hints.
inline size_t area_index(const ko_state_mem_area_t *a) {
    size_t i = 0;
    for (const ko_state_mem_area_t *p = &ko_state_ctx.mem.area; p != a && i < RUN_HINT_AREAS; p = p->next) {
        ++i;
    }
    return i;
}

// Blocks counted free by the last sweep, and all blocks of the heap then.
size_t swept_free_blocks;
size_t swept_total_blocks;
inline uint16_t &lock_depth() { return ko_state_ctx.thread.gc_lock_depth; }

// ---- Table access ---------------------------------------------------------------------------

inline size_t area_blocks(const ko_state_mem_area_t *a) {
    return a->gc_alloc_table_byte_len * GC_BLOCKS_PER_ATB;
}
inline unsigned atb_get(const ko_state_mem_area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3u;
}
inline void atb_set(ko_state_mem_area_t *a, size_t block, unsigned state) {
    uint8_t *b = &a->gc_alloc_table_start[block / 4];
    unsigned shift = 2 * (block % 4);
    *b = (uint8_t)((*b & ~(3u << shift)) | (state << shift));
}
inline bool bit_get(const uint8_t *table, size_t block) { return (table[block / 8] >> (block % 8)) & 1u; }
inline void bit_set(uint8_t *table, size_t block) { table[block / 8] |= (uint8_t)(1u << (block % 8)); }
inline void bit_clear(uint8_t *table, size_t block) { table[block / 8] &= (uint8_t)~(1u << (block % 8)); }

inline bool ftb_get(const ko_state_mem_area_t *a, size_t b) { return bit_get(a->gc_finaliser_table_start, b); }
inline void ftb_set(ko_state_mem_area_t *a, size_t b) { bit_set(a->gc_finaliser_table_start, b); }
inline void ftb_clear(ko_state_mem_area_t *a, size_t b) { bit_clear(a->gc_finaliser_table_start, b); }
inline bool ctb_get(const ko_state_mem_area_t *a, size_t b) { return bit_get(a->gc_collect_table_start, b); }

inline uint8_t *block_ptr(const ko_state_mem_area_t *a, size_t block) {
    return a->gc_pool_start + block * GC_BYTES_PER_BLOCK;
}

// The first n_bytes of an allocation of span bytes are usable, the slack after them is not.
inline void expose(void *p, size_t n_bytes, size_t span) {
    KO_GC_UNPOISON(p, n_bytes);
    KO_GC_POISON((uint8_t *)p + n_bytes, span - n_bytes);
}

// Four table bytes at once (16 allocation-table entries or 32 finaliser bits).
inline uint32_t load_word(const uint8_t *p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
constexpr uint32_t ATB_ENTRY_LOW_BITS = 0x55555555u;
constexpr uint32_t ATB_ALL_TAILS = 0xAAAAAAAAu;
// Bit 2k set for each free entry k of a run of allocation-table entries.
inline uint32_t free_entries(uint32_t w) { return ~(w | (w >> 1)) & ATB_ENTRY_LOW_BITS; }
// Bit 2k set for each marked entry k.
inline uint32_t mark_entries(uint32_t w) { return w & (w >> 1) & ATB_ENTRY_LOW_BITS; }

// fill_entries over more than one table byte.
__attribute__((noinline)) void fill_entries_spanning(uint8_t *atb, size_t from, size_t to,
                                                     uint8_t pattern) {
    size_t i = from / GC_BLOCKS_PER_ATB;
    const size_t last = (to - 1) / GC_BLOCKS_PER_ATB;
    // Entries from `from` up in its byte, whole bytes, and entries up to `to - 1` in its byte.
    unsigned head_mask = (0xFFu << (2 * (from % GC_BLOCKS_PER_ATB))) & 0xFFu;
    unsigned tail_mask = 0xFFu >> (2 * (3 - (to - 1) % GC_BLOCKS_PER_ATB));
    atb[i] = (uint8_t)((atb[i] & ~head_mask) | (pattern & head_mask));
    for (++i; i < last; ++i) {
        atb[i] = pattern;
    }
    atb[last] = (uint8_t)((atb[last] & ~tail_mask) | (pattern & tail_mask));
}

// Sets the entries of blocks [from, to) to `pattern`'s state: 0x00 free, 0xAA tail.
inline void fill_entries(ko_state_mem_area_t *a, size_t from, size_t to, uint8_t pattern) {
    if (from >= to) {
        return;
    }
    uint8_t *atb = a->gc_alloc_table_start;
    size_t i = from / GC_BLOCKS_PER_ATB;
    if (i != (to - 1) / GC_BLOCKS_PER_ATB) {
        fill_entries_spanning(atb, from, to, pattern);
        return;
    }
    // Within one table byte (most allocations are a few blocks long).
    unsigned m = ((0xFFu << (2 * (from % GC_BLOCKS_PER_ATB))) & 0xFFu) &
                 (0xFFu >> (2 * (3 - (to - 1) % GC_BLOCKS_PER_ATB)));
    atb[i] = (uint8_t)((atb[i] & ~m) | (pattern & m));
}

// Up to `need` consecutive free blocks from block `from` on, within the area: how many.
size_t count_free(const ko_state_mem_area_t *a, size_t from, size_t need) {
    const size_t nb = area_blocks(a);
    const size_t stop = nb - from < need ? nb : from + need;
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t b = from;
    for (; b < stop && b % GC_BLOCKS_PER_ATB != 0; ++b) {
        if (atb_get(a, b) != BLOCK_FREE) {
            return b - from;
        }
    }
    while (b + GC_BLOCKS_PER_ATB <= stop && atb[b / GC_BLOCKS_PER_ATB] == 0) {
        b += GC_BLOCKS_PER_ATB;
    }
    while (b < stop && atb_get(a, b) == BLOCK_FREE) {
        ++b;
    }
    return b - from;
}

// Blocks needed for n bytes, without overflowing near SIZE_MAX.
inline size_t blocks_for(size_t n) {
    return n / GC_BYTES_PER_BLOCK + (n % GC_BYTES_PER_BLOCK != 0);
}

// Every area's pool lies within [heap_lo, heap_lo + heap_span): most words that are no heap
// pointer at all (static type records, stack addresses) are turned away by one comparison.
// Widened when an area is added, recomputed when the sweep releases one.
uintptr_t heap_lo = 0;
uintptr_t heap_span = 0;

void recompute_heap_bounds() {
    uintptr_t lo = UINTPTR_MAX;
    uintptr_t hi = 0;
    for (const ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        if (a->gc_pool_start == a->gc_pool_end) {
            continue;
        }
        lo = (uintptr_t)a->gc_pool_start < lo ? (uintptr_t)a->gc_pool_start : lo;
        hi = (uintptr_t)a->gc_pool_end > hi ? (uintptr_t)a->gc_pool_end : hi;
    }
    heap_lo = hi == 0 ? 0 : lo;
    heap_span = hi == 0 ? 0 : hi - lo;
}

inline bool within_heap_bounds(const void *p) { return (uintptr_t)p - heap_lo < heap_span; }

ko_state_mem_area_t *area_of(const void *p) {
    if (!within_heap_bounds(p)) {
        return nullptr;
    }
    const uint8_t *q = (const uint8_t *)p;
    for (ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        if (q >= a->gc_pool_start && q < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

// The allocation that starts exactly at p, in any state that counts as allocated.
bool find_alloc_start(const void *p, ko_state_mem_area_t **area, size_t *block) {
    if (((uintptr_t)p & (GC_BYTES_PER_BLOCK - 1)) != 0) {
        return false;
    }
    ko_state_mem_area_t *a = area_of(p);
    if (a == nullptr) {
        return false;
    }
    size_t b = (size_t)((const uint8_t *)p - a->gc_pool_start) / GC_BYTES_PER_BLOCK;
    unsigned s = atb_get(a, b);
    if (s != BLOCK_HEAD && s != BLOCK_MARK) {
        return false;
    }
    *area = a;
    *block = b;
    return true;
}

// One past the last tail block of the allocation whose head is at block; the long case.
__attribute__((noinline)) size_t alloc_end_scan(const ko_state_mem_area_t *a, size_t block) {
    const uint8_t *atb = a->gc_alloc_table_start;
    const size_t len = a->gc_alloc_table_byte_len;
    size_t b = block + 1;
    // The rest of the head's table byte, then whole bytes of tails, then the last few.
    for (; b % GC_BLOCKS_PER_ATB != 0; ++b) {
        if (atb_get(a, b) != BLOCK_TAIL) {
            return b;
        }
    }
    size_t i = b / GC_BLOCKS_PER_ATB;
    while (i + 4 <= len && load_word(atb + i) == ATB_ALL_TAILS) {
        i += 4;
    }
    while (i < len && atb[i] == 0xAA) {
        ++i;
    }
    b = i * GC_BLOCKS_PER_ATB;
    while (b < area_blocks(a) && atb_get(a, b) == BLOCK_TAIL) {
        ++b;
    }
    return b;
}

// One past the last tail block of the allocation whose head is at block.
inline size_t alloc_end(const ko_state_mem_area_t *a, size_t block) {
    const size_t i = block / GC_BLOCKS_PER_ATB;
    if (i + 4 <= a->gc_alloc_table_byte_len) {
        // The entries after the head in its table word (12 to 15 of them): the tails among
        // them up to the first other entry. Past the word's top the shift brings in free
        // entries, so a run that reaches the top may go on and is left to the scan.
        const unsigned skip = (unsigned)(block % GC_BLOCKS_PER_ATB) + 1;
        const uint32_t w = load_word(a->gc_alloc_table_start + i) >> (2 * skip);
        const uint32_t not_tail = ~((w >> 1) & ~w) & ATB_ENTRY_LOW_BITS;
        const size_t run = (size_t)__builtin_ctz(not_tail) / 2;
        if (run < GC_BLOCKS_PER_ATB * 4 - skip) {
            return block + 1 + run;
        }
    }
    return alloc_end_scan(a, block);
}

inline size_t alloc_length(const ko_state_mem_area_t *a, size_t block) {
    return alloc_end(a, block) - block;
}

// Freed blocks may lie before the search hints; move the hints back over them.
void note_freed(ko_state_mem_area_t *a, size_t first_block) {
    if (a != mem().gc_last_free_area) {
        mem().gc_last_free_area = &mem().area;
    }
    if (first_block / GC_BLOCKS_PER_ATB < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = first_block / GC_BLOCKS_PER_ATB;
    }
    // A run of k free blocks through the freed ones begins at most k - 1 blocks earlier, unless
    // the free blocks before them already made such a run (which the hint then lies under).
    size_t i = area_index(a);
    if (i < RUN_HINT_AREAS) {
        size_t *from = run_from[i];
        for (size_t k = 2; k <= RUN_HINT_MAX; ++k) {
            size_t start = first_block < k - 1 ? 0 : first_block - (k - 1);
            if (start < from[k]) {
                from[k] = start;
            }
        }
    }
}

// ---- Allocation search ----------------------------------------------------------------------

// First fit: the lowest run of `blocks` free blocks from the search hints on; its last block.
bool find_free_run(size_t blocks, ko_state_mem_area_t **area_out, size_t *last_out) {
    size_t hi = blocks == 1 ? 0 : area_index(mem().gc_last_free_area);
    for (ko_state_mem_area_t *a = mem().gc_last_free_area; a != nullptr;
         a = a->next, hi += hi < RUN_HINT_AREAS) {
        const size_t len = a->gc_alloc_table_byte_len;
        const uint8_t *atb = a->gc_alloc_table_start;
        size_t i = a->gc_last_free_atb_index;
        if (blocks == 1) {
            // The first free entry at all: four table bytes at a time, then the last few.
            for (; i + 4 <= len; i += 4) {
                uint32_t f = free_entries(load_word(atb + i));
                if (f != 0) {
                    *area_out = a;
                    *last_out = i * GC_BLOCKS_PER_ATB + (size_t)__builtin_ctz(f) / 2;
                    return true;
                }
            }
            for (; i < len; ++i) {
                uint32_t f = free_entries(atb[i]) & 0x55u;
                if (f != 0) {
                    *area_out = a;
                    *last_out = i * GC_BLOCKS_PER_ATB + (size_t)__builtin_ctz(f) / 2;
                    return true;
                }
            }
            // Nothing free past the hint, and nothing before it: skip the whole table next time.
            a->gc_last_free_atb_index = len;
            continue;
        }
        size_t *from = hi < RUN_HINT_AREAS ? run_from[hi] : nullptr;
        const size_t k = blocks < RUN_HINT_MAX ? blocks : RUN_HINT_MAX;
        if (from != nullptr) {
            // No run of j <= k free blocks begins below from[j], so none of k blocks does.
            size_t lowest = from[2];
            for (size_t j = 3; j <= k; ++j) {
                lowest = from[j] > lowest ? from[j] : lowest;
            }
            if (lowest >= area_blocks(a)) {
                continue;
            }
            if (lowest / GC_BLOCKS_PER_ATB > i) {
                i = lowest / GC_BLOCKS_PER_ATB;
            }
        }
        // The lowest run of `blocks` free blocks ends at `end`: for a request of at most
        // RUN_HINT_MAX blocks no run that long begins before it, nor inside it once allocated.
        auto found = [&](size_t end) {
            *area_out = a;
            *last_out = end;
            // (A longer request says nothing of the shorter runs that remain before it.)
            if (from != nullptr && blocks <= RUN_HINT_MAX && from[k] < end + 1) {
                from[k] = end + 1;
            }
            return true;
        };
        size_t count = 0;  // free blocks running up to the start of table byte i
        while (i < len) {
            if (i + 4 <= len) {
                // Four table bytes all free extend the run by 16; all in use reset it.
                uint32_t w = load_word(atb + i);
                if (w == 0) {
                    if (count + 16 >= blocks) {
                        return found(i * GC_BLOCKS_PER_ATB + (blocks - count) - 1);
                    }
                    count += 16;
                    i += 4;
                    continue;
                }
                const uint32_t f = free_entries(w);
                if (f == 0) {
                    count = 0;
                    i += 4;
                    continue;
                }
                // Some entries free, some not: first the run that comes in from the words
                // before, then runs wholly inside the word (bit 2k of m: entries k to
                // k + blocks - 1 are free), and the free entries at its top carry over.
                const uint32_t used = ~f & ATB_ENTRY_LOW_BITS;
                if (count != 0 && count + (size_t)__builtin_ctz(used) / 2 >= blocks) {
                    return found(i * GC_BLOCKS_PER_ATB + (blocks - count) - 1);
                }
                if (blocks <= 16) {
                    uint32_t m = f;
                    for (size_t j = 1; j < blocks && m != 0; ++j) {
                        m &= f >> (2 * j);
                    }
                    if (m != 0) {
                        return found(i * GC_BLOCKS_PER_ATB + (size_t)__builtin_ctz(m) / 2 + blocks - 1);
                    }
                }
                count = 15 - (size_t)(31 - __builtin_clz(used)) / 2;
                i += 4;
                continue;
            }
            unsigned byte = atb[i];
            if (byte == 0) {
                if (count + GC_BLOCKS_PER_ATB >= blocks) {
                    return found(i * GC_BLOCKS_PER_ATB + (blocks - count) - 1);
                }
                count += GC_BLOCKS_PER_ATB;
            } else {
                for (unsigned j = 0; j < GC_BLOCKS_PER_ATB; ++j, byte >>= 2) {
                    if ((byte & 3u) != BLOCK_FREE) {
                        count = 0;
                    } else if (++count == blocks) {
                        return found(i * GC_BLOCKS_PER_ATB + j);
                    }
                }
            }
            ++i;
        }
        if (from != nullptr && blocks <= RUN_HINT_MAX) {
            from[k] = area_blocks(a);  // no run this long (or longer) anywhere in the area
        }
    }
    return false;
}

// A new area as large as the heap so far, within what the port heap can give.
bool grow_heap(size_t blocks) {
    size_t needed = compute_heap_size(blocks);
    size_t avail = gc_get_max_new_split();
    if (needed > avail) {
        return false;
    }
    size_t total = 0;
    for (ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        total += area_blocks(a);
    }
    size_t size = compute_heap_size(total);
    if (size < needed) {
        size = needed;
    }
    if (size > avail) {
        size = avail;
    }
    uint8_t *p = (uint8_t *)port_malloc(size, false);
    if (p == nullptr) {
        return false;
    }
    gc_add(p, p + size);
    return true;
}

// ---- Marking --------------------------------------------------------------------------------

// The area the last marked pointer lay in: neighbouring objects usually share it. Cleared before
// a sweep, which may release areas.
ko_state_mem_area_t *mark_area_hint;

inline bool find_head(const void *w, ko_state_mem_area_t **area, size_t *block) {
    if (((uintptr_t)w & (GC_BYTES_PER_BLOCK - 1)) != 0) {
        return false;
    }
    ko_state_mem_area_t *a = mark_area_hint;
    const uint8_t *q = (const uint8_t *)w;
    if (a == nullptr || q < a->gc_pool_start || q >= a->gc_pool_end) {
        if (!within_heap_bounds(w)) {
            return false;
        }
        a = area_of(w);
        if (a == nullptr) {
            return false;
        }
        mark_area_hint = a;
    }
    size_t b = (size_t)((const uint8_t *)w - a->gc_pool_start) / GC_BYTES_PER_BLOCK;
    if (atb_get(a, b) != BLOCK_HEAD) {
        return false;
    }
    *area = a;
    *block = b;
    return true;
}

// Traces the (already marked) allocation at block and everything it reaches. Children go on the
// mark stack while most of it is free. In its last slots the rest of the allocation being traced
// is parked instead (with the word to resume at) and the child is traced at once, so that wide
// allocations (long lists of records holding strings) do not overflow the stack. A child that
// finds the stack full stays marked and sets the overflow flag for a later rescan.
KO_GC_READS_SLACK void mark_subtree(ko_state_mem_area_t *area, size_t block) {
    constexpr size_t PARK_FROM = KO_GC_STACK_SIZE - 16;
    ko_state_mem_t &m = mem();
    // For a parked entry: the word it resumes at and the allocation's length in words (a fresh
    // child's entry has resume_at 0).
    size_t resume_at[KO_GC_STACK_SIZE];
    size_t words_of[KO_GC_STACK_SIZE];
    size_t sp = 0;
    size_t start = 0;
    size_t n_words = 0;  // the current allocation's length in words when start is not 0
    for (;;) {
        if (start != 0 || ctb_get(area, block)) {
            void **first = (void **)block_ptr(area, block);
            if (start == 0) {
                n_words = alloc_length(area, block) * (GC_BYTES_PER_BLOCK / sizeof(void *));
            }
            void **end = first + n_words;
            void **w = first + start;
            start = 0;
            for (; w < end; ++w) {
                ko_state_mem_area_t *ca;
                size_t cb;
                if (!find_head(*w, &ca, &cb)) {
                    continue;
                }
                atb_set(ca, cb, BLOCK_MARK);
                if (gc_keeping_finalised) {
                    ftb_clear(ca, cb);
                }
                if (!ctb_get(ca, cb)) {
                    continue;  // nothing inside to trace
                }
                if (sp < PARK_FROM) {
                    m.gc_area_stack[sp] = ca;
                    m.gc_block_stack[sp] = cb;
                    resume_at[sp] = 0;
                    ++sp;
                    continue;
                }
                if (sp == KO_GC_STACK_SIZE) {
                    m.gc_stack_overflow = 1;
                    continue;
                }
                if (w + 1 < end) {
                    m.gc_area_stack[sp] = area;
                    m.gc_block_stack[sp] = block;
                    resume_at[sp] = (size_t)(w + 1 - first);
                    words_of[sp] = n_words;
                    ++sp;
                }
                area = ca;  // (the last word needs no parking)
                block = cb;
                goto descend;
            }
        }
        if (sp == 0) {
            return;
        }
        --sp;
        area = m.gc_area_stack[sp];
        block = m.gc_block_stack[sp];
        start = resume_at[sp];
        n_words = start != 0 ? words_of[sp] : 0;
    descend:;
    }
}

inline void mark_candidate(void *w) {
    ko_state_mem_area_t *a;
    size_t b;
    if (find_head(w, &a, &b)) {
        atb_set(a, b, BLOCK_MARK);
        if (gc_keeping_finalised) {
            ftb_clear(a, b);
        }
        mark_subtree(a, b);
    }
}

// Table bytes of an area that can hold blocks in use: up to the one of gc_last_used_block.
inline size_t used_atb_bytes(const ko_state_mem_area_t *a) {
    size_t n = a->gc_last_used_block / GC_BLOCKS_PER_ATB + 1;
    return n < a->gc_alloc_table_byte_len ? n : a->gc_alloc_table_byte_len;
}

// Retrace every marked block until no child was dropped from a full mark stack.
void recover_from_overflow() {
    while (mem().gc_stack_overflow) {
        mem().gc_stack_overflow = 0;
        for (ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
            const uint8_t *atb = a->gc_alloc_table_start;
            const size_t n = used_atb_bytes(a);
            for (size_t i = 0; i < n;) {
                if (i + 4 <= n && mark_entries(load_word(atb + i)) == 0) {
                    i += 4;
                    continue;
                }
                // Re-read after each trace: it marks further blocks, maybe in this byte.
                for (unsigned j = 0; j < GC_BLOCKS_PER_ATB; ++j) {
                    size_t b = i * GC_BLOCKS_PER_ATB + j;
                    if (atb_get(a, b) == BLOCK_MARK) {
                        mark_subtree(a, b);
                    }
                }
                ++i;
            }
        }
    }
}

// Registers of this architecture that may hold the only copy of a pointer, saved to memory.
#if defined(__i386__)
constexpr size_t KO_GC_NUM_REGS = 5;
inline __attribute__((always_inline)) void save_regs(void **regs) {
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n\t"
        "movl %%esi, 4(%0)\n\t"
        "movl %%edi, 8(%0)\n\t"
        "movl %%ebp, 12(%0)\n\t"
        "movl %%esp, 16(%0)\n\t"
        :
        : "r"(regs)
        : "memory");
}
#elif defined(__arm__)
constexpr size_t KO_GC_NUM_REGS = 10;
inline __attribute__((always_inline)) void save_regs(void **regs) {
    void *sp;
    __asm__ volatile("stmia %1, {r4-r12}\n\tmov %0, sp" : "=r"(sp) : "r"(regs) : "memory");
    regs[9] = sp;
}
#else
constexpr size_t KO_GC_NUM_REGS = 1;
inline __attribute__((always_inline)) void save_regs(void **regs) {
    __builtin_unwind_init();
    regs[0] = nullptr;
}
#endif

// The machine stack holds padding and guard areas the address sanitizer would report; every
// word is just a candidate here.
__attribute__((no_sanitize("address"))) void collect_stack_words(void **words, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        mark_candidate(words[i]);
    }
}

// Scans the saved registers and the machine stack from here up to its top. Not inlined, so the
// register array lies below every frame of the callers.
__attribute__((noinline)) void collect_regs_and_stack() {
    void *regs[KO_GC_NUM_REGS];
    save_regs(regs);
    uintptr_t bottom = (uintptr_t)regs;
    uintptr_t top = (uintptr_t)ko_state_ctx.thread.stack_top;
    if (top > bottom) {
        collect_stack_words(regs, (top - bottom) / sizeof(void *));
    }
    __asm__ volatile("" : : "r"(regs) : "memory");  // keep the array alive through the scan
}

// ---- Finalisers and sweep -----------------------------------------------------------------

// Calls f(area, block) for every unreached head up to gc_last_used_block whose finaliser bit is
// set, in block order, stepping over finaliser-table words with no bit set. f may clear bits and
// free or mark blocks further on (but not allocate): each candidate is tested when reached.
template <typename F>
void for_each_pending_finaliser(F f) {
    for (ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        const size_t nb = area_blocks(a);
        if (nb == 0) {
            continue;
        }
        const size_t limit = a->gc_last_used_block < nb ? a->gc_last_used_block : nb - 1;
        const size_t n = limit / GC_BLOCKS_PER_FTB + 1;
        const uint8_t *ftb = a->gc_finaliser_table_start;
        for (size_t i = 0; i < n;) {
            if (i + 4 <= n && load_word(ftb + i) == 0) {
                i += 4;
                continue;
            }
            for (unsigned bits = ftb[i]; bits != 0; bits &= bits - 1) {
                size_t b = i * GC_BLOCKS_PER_FTB + (size_t)__builtin_ctz(bits);
                if (b > limit) {
                    break;
                }
                if (ftb_get(a, b) && atb_get(a, b) == BLOCK_HEAD) {
                    f(a, b);
                }
            }
            ++i;
        }
    }
}

// Runs the finaliser of every unreachable object that has one. With keep, the finalised objects
// and everything they reach survive this collection: a finaliser may have stored its object (or
// something only it reaches) somewhere live. Their finaliser bits are dropped, so the next
// collection reclaims them if they are still unreachable.
KO_GC_READS_SLACK void run_finalisers(bool keep) {
    size_t ran = 0;
    for_each_pending_finaliser([keep, &ran](ko_state_mem_area_t *a, size_t b) {
        void *obj = block_ptr(a, b);
        if (*(void **)obj != nullptr) {
            gc_call_finaliser(obj);
        }
        ++ran;
        if (!keep) {
            ftb_clear(a, b);
        }
    });
    if (!keep || ran == 0) {
        return;
    }
    // No allocation can happen while finalisers run, so every head that still carries a
    // finaliser bit is one whose finaliser just ran.
    gc_keeping_finalised = true;
    for_each_pending_finaliser([](ko_state_mem_area_t *a, size_t b) {
        ftb_clear(a, b);
        atb_set(a, b, BLOCK_MARK);
        mark_subtree(a, b);
    });
    recover_from_overflow();
    gc_keeping_finalised = false;
}

// Sweeping one allocation-table byte, for each byte value and each answer to "is the allocation
// running into this byte unreached": an unreached head becomes free and so do its tails, a mark
// becomes a head again. Entry: bits 0-7 the new byte, bit 8 whether the allocation running out
// of the byte is unreached, bits 9-11 the entries allocated before, bits 12-14 those after.
struct sweep_table_t {
    uint16_t step[512];
    constexpr sweep_table_t() : step() {
        for (unsigned in = 0; in < 512; ++in) {
            bool freeing = (in >> 8) != 0;
            unsigned out = 0;
            unsigned allocated = 0;
            for (unsigned j = 0; j < GC_BLOCKS_PER_ATB; ++j) {
                switch ((in >> (2 * j)) & 3u) {
                    case BLOCK_HEAD:
                        ++allocated;
                        freeing = true;
                        break;
                    case BLOCK_TAIL:
                        ++allocated;
                        if (!freeing) {
                            out |= (unsigned)BLOCK_TAIL << (2 * j);
                        }
                        break;
                    case BLOCK_MARK:
                        ++allocated;
                        out |= (unsigned)BLOCK_HEAD << (2 * j);
                        freeing = false;
                        break;
                    default:
                        freeing = false;
                        break;
                }
            }
            unsigned kept = 0;
            for (unsigned j = 0; j < GC_BLOCKS_PER_ATB; ++j) {
                kept += ((out >> (2 * j)) & 3u) != BLOCK_FREE;
            }
            step[in] = (uint16_t)(out | (unsigned)freeing << 8 | allocated << 9 | kept << 12);
        }
    }
};
constexpr sweep_table_t kSweepTable;

// How many of bits 0, 2, ..., 30 are set.
inline size_t entry_count(uint32_t x) {
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (size_t)((x * 0x01010101u) >> 24);
}

// The highest number of allocated blocks seen by a collection since gc_init.
size_t peak_used_blocks = 0;

void sweep() {
    mark_area_hint = nullptr;
    ko_state_mem_area_t *prev = nullptr;
    ko_state_mem_area_t *a = &mem().area;
    // Allocated blocks only grow between collections, so the count found here (everything
    // allocated, reachable or not) is the highest use since the previous collection.
    size_t allocated = 0;
    size_t kept = 0;
    size_t total = 0;
    while (a != nullptr) {
        ko_state_mem_area_t *next = a->next;
        // The finaliser pass has left no finaliser bit on an unreached head (each was either
        // cleared or its object kept), so freed heads need no finaliser-table update.
        uint8_t *atb = a->gc_alloc_table_start;
        const size_t n = used_atb_bytes(a);
        unsigned freeing = 0;
        size_t in_use_bytes = 0;  // one past the last table byte still holding a block in use
        for (size_t i = 0; i < n;) {
            if (i + 4 <= n) {
                const uint32_t w = load_word(atb + i);
                if (w == 0) {
                    freeing = 0;  // free blocks end any allocation
                    i += 4;
                    continue;
                }
                // Nothing reached in these 16 blocks (no mark) and nothing kept running in (no
                // tail continuing a reached allocation): all of them become free. Where the
                // garbage since the last collection lies together this skips it a word at a time.
                const uint32_t low = w & ATB_ENTRY_LOW_BITS;
                const uint32_t high = (w >> 1) & ATB_ENTRY_LOW_BITS;
                if ((low & high) == 0 && (freeing != 0 || (w & 3u) != BLOCK_TAIL)) {
                    std::memset(atb + i, 0, 4);
                    const uint32_t in_use = low | high;  // bit 2k for each entry not free
                    allocated += entry_count(in_use);
                    freeing = (in_use >> 30) & 1u;  // the last block's allocation is unreached
                    i += 4;
                    continue;
                }
            }
            unsigned step = kSweepTable.step[atb[i] | freeing << 8];
            atb[i] = (uint8_t)step;
            freeing = (step >> 8) & 1u;
            allocated += (step >> 9) & 7u;
            kept += (step >> 12) & 7u;
            if ((uint8_t)step != 0) {
                in_use_bytes = i + 1;
            }
            ++i;
        }
        size_t highest = 0;
        if (in_use_bytes != 0) {
            unsigned top = atb[in_use_bytes - 1];
            highest = (in_use_bytes - 1) * GC_BLOCKS_PER_ATB + (size_t)(31 - __builtin_clz(top)) / 2;
        }
        a->gc_last_used_block = highest;
        a->gc_last_free_atb_index = 0;
#if defined(KO_GC_ASAN)
        for (size_t b = 0, nb = area_blocks(a); b < nb;) {
            if (atb_get(a, b) != BLOCK_FREE) {
                ++b;
                continue;
            }
            size_t e = b + 1;
            while (e < nb && atb_get(a, e) == BLOCK_FREE) {
                ++e;
            }
            KO_GC_POISON(block_ptr(a, b), (e - b) * GC_BYTES_PER_BLOCK);
            b = e;
        }
#endif
        if (prev != nullptr && in_use_bytes == 0) {
            prev->next = next;  // an empty added area goes back to the port heap
            KO_GC_UNPOISON(a->gc_pool_start, (size_t)(a->gc_pool_end - a->gc_pool_start));
            port_free(a);
        } else {
            prev = a;
            total += area_blocks(a);
        }
        a = next;
    }
    mem().gc_last_free_area = &mem().area;
    reset_run_hints();
    recompute_heap_bounds();
    swept_total_blocks = total;
    swept_free_blocks = total - kept;
    if (allocated > peak_used_blocks) {
        peak_used_blocks = allocated;
    }
}

}  // namespace

// ---- Set-up ----------------------------------------------------------------------------

void gc_setup_area(ko_state_mem_area_t *area, void *start, void *end) {
    uintptr_t s = (uintptr_t)start;
    uintptr_t e = (uintptr_t)end & ~(uintptr_t)(GC_BYTES_PER_BLOCK - 1);
    size_t len = 0;
    if (e > s) {
        size_t size = e - s;
        // Each table byte covers 4 blocks: 64 pool bytes, 1 allocation byte, 2 half bytes.
        len = (size - 1) / 66;
        if ((len & 1) != 0 && 66 * len == size - 1) {
            --len;  // the rounded-up half tables would touch the pool
        }
    } else {
        e = s;
    }
    size_t bit_table_len = (len + 1) / 2;
    area->next = nullptr;
    area->gc_alloc_table_start = (uint8_t *)s;
    area->gc_alloc_table_byte_len = len;
    area->gc_finaliser_table_start = (uint8_t *)s + len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + bit_table_len;
    area->gc_pool_end = (uint8_t *)e;
    area->gc_pool_start = (uint8_t *)e - 64 * len;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    if (e > s) {
        KO_GC_UNPOISON((void *)s, e - s);  // the memory may have held an earlier heap
        std::memset((void *)s, 0, len + 1 + 2 * bit_table_len);
    }
    KO_GC_POISON(area->gc_pool_start, (size_t)(area->gc_pool_end - area->gc_pool_start));
}

void gc_init(void *start, void *end) {
    gc_setup_area(&mem().area, start, end);
    lock_depth() = 0;
    mem().gc_stack_overflow = 0;
    mem().gc_last_free_area = &mem().area;
    mem().gc_auto_collect_enabled = 1;
    peak_used_blocks = 0;
    reset_run_hints();
    recompute_heap_bounds();
}

void gc_add(void *start, void *end) {
    ko_state_mem_area_t *area = (ko_state_mem_area_t *)start;
    gc_setup_area(area, (uint8_t *)start + sizeof(ko_state_mem_area_t), end);
    ko_state_mem_area_t *tail = &mem().area;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = area;
    recompute_heap_bounds();
    size_t i = area_index(area);
    if (i < RUN_HINT_AREAS) {
        std::memset(run_from[i], 0, sizeof run_from[i]);
    }
}

void gc_deinit() {
    gc_sweep_all();
    // The heap's memory goes back to its owner usable.
    for (ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        KO_GC_UNPOISON(a->gc_pool_start, (size_t)(a->gc_pool_end - a->gc_pool_start));
    }
    std::memset(&mem().area, 0, sizeof(mem().area));
    recompute_heap_bounds();
    // Until the next gc_init there is no heap: an allocation is the same fault as before the
    // first run, not a reason to grow a heap nobody will release.
    mem().gc_last_free_area = nullptr;
}

// ---- Allocation ------------------------------------------------------------------------

namespace {

// Finaliser and collect bits of a new allocation's head. A free block never carries a finaliser
// bit (freeing and sweeping drop it), so only a requested one needs setting.
inline void set_head_flags(ko_state_mem_area_t *a, size_t first, unsigned alloc_flags) {
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        ftb_set(a, first);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(a->gc_collect_table_start, first);
    } else {
        bit_set(a->gc_collect_table_start, first);
    }
}

// Any request the one-block fast path did not serve: first-fit search, then a collection and a
// search again (when automatic collection is on), then growth of the heap and a last search.
__attribute__((noinline)) void *alloc_searching(size_t n_bytes, size_t blocks, unsigned alloc_flags) {
    ko_state_mem_area_t *a;
    size_t last;
    if (!find_free_run(blocks, &a, &last)) {
        bool found = false;
        if (mem().gc_auto_collect_enabled) {
            swept_total_blocks = 0;  // stays 0 if the collection cannot sweep
            gc_collect();
            // A collection that leaves less than a quarter of the heap free would be followed
            // by another within a few allocations: grow now (where the heap may) instead of
            // collecting on nearly every allocation while the live data fills the heap.
            if (swept_free_blocks < swept_total_blocks / KO_GC_GROW_FREE_SHARE) {
                grow_heap(blocks);
            }
            found = find_free_run(blocks, &a, &last);
        }
        if (!found && !(grow_heap(blocks) && find_free_run(blocks, &a, &last))) {
            return nullptr;
        }
    }
    size_t first = last + 1 - blocks;
    if (blocks == 1) {
        mem().gc_last_free_area = a;
        a->gc_last_free_atb_index = (last + 1) / GC_BLOCKS_PER_ATB;
    }
    if (last > a->gc_last_used_block) {
        a->gc_last_used_block = last;
    }
    // The run is free (all entries 0): the head only needs its bit set.
    a->gc_alloc_table_start[first / GC_BLOCKS_PER_ATB] |=
        (uint8_t)(BLOCK_HEAD << (2 * (first % GC_BLOCKS_PER_ATB)));
    fill_entries(a, first + 1, last + 1, 0xAA);
    uint8_t *p = block_ptr(a, first);
    KO_GC_UNPOISON(p, blocks * GC_BYTES_PER_BLOCK);
    std::memset(p, 0, blocks * GC_BYTES_PER_BLOCK);
    expose(p, n_bytes, blocks * GC_BYTES_PER_BLOCK);
    set_head_flags(a, first, alloc_flags);
    return p;
}

}  // namespace

size_t ko_gc::fail_countdown = 0;

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    if (void *p = ko_gc::alloc_one_block(n_bytes, alloc_flags)) {
        return p;
    }
    return gc_alloc_general(n_bytes, alloc_flags);
}

void *gc_alloc_general(size_t n_bytes, unsigned alloc_flags) {
    size_t blocks = blocks_for(n_bytes);
    if (blocks == 0 || lock_depth() != 0) {
        return nullptr;
    }
    if (mem().gc_last_free_area == nullptr) {
        if (reset_into_safe_mode) {
            reset_into_safe_mode((safe_mode_t)KO_SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
        }
        std::abort();
    }
    if (__builtin_expect(ko_gc::fail_countdown != 0, 0) && --ko_gc::fail_countdown == 0) {
        return nullptr;
    }
    if (blocks == 1) {
        // The first free block after the hint in the same area, as the search would find it.
        ko_state_mem_area_t *a = mem().gc_last_free_area;
        const size_t len = a->gc_alloc_table_byte_len;
        const uint8_t *atb = a->gc_alloc_table_start;
        size_t i = a->gc_last_free_atb_index;
        for (; i + 4 <= len; i += 4) {
            uint32_t f = free_entries(load_word(atb + i));
            if (f != 0) {
                return ko_gc::take_one_block(a, i * GC_BLOCKS_PER_ATB + (size_t)__builtin_ctz(f) / 2,
                                             n_bytes, alloc_flags);
            }
        }
        for (; i < len; ++i) {
            uint32_t f = free_entries(atb[i]) & 0x55u;
            if (f != 0) {
                return ko_gc::take_one_block(a, i * GC_BLOCKS_PER_ATB + (size_t)__builtin_ctz(f) / 2,
                                             n_bytes, alloc_flags);
            }
        }
        // None: the full search moves on through the later areas (and collects or grows).
    }
    return alloc_searching(n_bytes, blocks, alloc_flags);
}

void gc_free(void *ptr) {
    if (lock_depth() > 1 || ptr == nullptr) {
        return;
    }
    ko_state_mem_area_t *a;
    size_t block;
    // Only the start of a live allocation: freeing from an interior or a free block would
    // corrupt the table.
    if (!find_alloc_start(ptr, &a, &block)) {
        return;
    }
    ftb_clear(a, block);
    note_freed(a, block);
    const size_t end = alloc_end(a, block);
    KO_GC_POISON(block_ptr(a, block), (end - block) * GC_BYTES_PER_BLOCK);
    fill_entries(a, block, end, 0x00);
}

size_t gc_nbytes(const void *ptr) {
    ko_state_mem_area_t *a;
    size_t block;
    if (!find_alloc_start(ptr, &a, &block)) {
        return 0;
    }
    // The whole span is the caller's to use.
    const size_t span = alloc_length(a, block) * GC_BYTES_PER_BLOCK;
    KO_GC_UNPOISON(block_ptr(a, block), span);
    return span;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (lock_depth() != 0) {
        return nullptr;
    }
    ko_state_mem_area_t *a;
    size_t block;
    if (!find_alloc_start(ptr, &a, &block)) {
        return nullptr;
    }
    const size_t new_blocks = blocks_for(n_bytes);
    const size_t end = alloc_end(a, block);
    const size_t cur = end - block;
    if (new_blocks == cur) {
        expose(ptr, n_bytes, cur * GC_BYTES_PER_BLOCK);
        return ptr;
    }
    if (new_blocks < cur) {
        fill_entries(a, block + new_blocks, end, 0x00);
        note_freed(a, block + new_blocks);
        KO_GC_POISON(block_ptr(a, block + new_blocks), (cur - new_blocks) * GC_BYTES_PER_BLOCK);
        expose(ptr, n_bytes, new_blocks * GC_BYTES_PER_BLOCK);
        return ptr;
    }
    // Larger: in place when enough free blocks follow.
    if (count_free(a, end, new_blocks - cur) == new_blocks - cur) {
        fill_entries(a, end, block + new_blocks, 0xAA);
        if (block + new_blocks - 1 > a->gc_last_used_block) {
            a->gc_last_used_block = block + new_blocks - 1;
        }
        KO_GC_UNPOISON(ptr, new_blocks * GC_BYTES_PER_BLOCK);
        std::memset(block_ptr(a, end), 0, (new_blocks - cur) * GC_BYTES_PER_BLOCK);
        expose(ptr, n_bytes, new_blocks * GC_BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = (ftb_get(a, block) ? GC_ALLOC_FLAG_HAS_FINALISER : 0) |
                     (ctb_get(a, block) ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
    void *fresh = gc_alloc(n_bytes, flags);
    if (fresh == nullptr) {
        return nullptr;
    }
    KO_GC_UNPOISON(ptr, cur * GC_BYTES_PER_BLOCK);  // the slack is copied too
    std::memcpy(fresh, ptr, cur * GC_BYTES_PER_BLOCK);
    gc_free(ptr);
    return fresh;
}

// ---- Collection ------------------------------------------------------------------------

void gc_collect_start() {
    lock_depth() |= 1;
    mem().gc_stack_overflow = 0;
    gc_collect_root(ko_state_root_start(), ko_state_root_words());
    uintptr_t ps = (uintptr_t)ko_state_ctx.thread.pystack_start;
    uintptr_t pc = (uintptr_t)ko_state_ctx.thread.pystack_cur;
    if (ps != 0 && pc > ps) {
        gc_collect_root((void **)ps, (pc - ps) / sizeof(void *));
    }
}

KO_GC_READS_SLACK void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        mark_candidate(ptrs[i]);
    }
}

void gc_collect_ptr(void *ptr) { mark_candidate(ptr); }

void gc_collect_end() {
    recover_from_overflow();
    run_finalisers(true);
    sweep();
    lock_depth() &= (uint16_t)~1u;
}

void gc_collect() {
    if (lock_depth() != 0 || !gc_alloc_possible()) {
        return;
    }
    gc_collect_start();
    collect_regs_and_stack();
    gc_collect_root((void **)&ko_state_ctx.vm.vfs_mount_table, KO_GC_MOUNT_ROOT_WORDS);
    if (port_gc_collect) {
        port_gc_collect();
    }
    if (background_callback_gc_collect) {
        background_callback_gc_collect();
    }
    if (displayio_gc_collect) {
        displayio_gc_collect();
    }
    for (const gc_root_range_t &r : gc_extra_roots) {
        if (r.start != nullptr) {
            gc_collect_root(r.start, r.n_words);
        }
    }
    gc_collect_end();
}

void gc_sweep_all() {
    if (lock_depth() != 0 || !gc_alloc_possible()) {
        return;
    }
    lock_depth() |= 1;
    mem().gc_stack_overflow = 0;
    run_finalisers(false);
    sweep();
    lock_depth() &= (uint16_t)~1u;
}

bool gc_register_roots(void **start, size_t n_words) {
    for (gc_root_range_t &r : gc_extra_roots) {
        if (r.start == nullptr) {
            r.start = start;
            r.n_words = n_words;
            return true;
        }
    }
    return false;
}

void gc_unregister_roots(void **start) {
    for (gc_root_range_t &r : gc_extra_roots) {
        if (r.start == start) {
            r.start = nullptr;
            r.n_words = 0;
        }
    }
}

// ---- Queries ---------------------------------------------------------------------------

void gc_info(gc_info_t *info) {
    std::memset(info, 0, sizeof(*info));
    size_t used = 0;
    size_t free_blocks = 0;
    auto finish = [info](size_t len) {
        if (len == 1) {
            ++info->num_1block;
        } else if (len == 2) {
            ++info->num_2block;
        }
        if (len > info->max_block) {
            info->max_block = len;
        }
    };
    for (const ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
        info->total += (size_t)(a->gc_pool_end - a->gc_pool_start);
        size_t nb = area_blocks(a);
        size_t len = 0;
        size_t run = 0;
        for (size_t b = 0; b < nb; ++b) {
            switch (atb_get(a, b)) {
                case BLOCK_FREE:
                    ++free_blocks;
                    if (++run > info->max_free) {
                        info->max_free = run;
                    }
                    finish(len);
                    len = 0;
                    break;
                case BLOCK_TAIL:
                    ++used;
                    ++len;
                    run = 0;
                    break;
                default:  // head or mark
                    ++used;
                    finish(len);
                    len = 1;
                    run = 0;
                    break;
            }
        }
        finish(len);
    }
    info->used = used * GC_BYTES_PER_BLOCK;
    info->free = free_blocks * GC_BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}

bool gc_is_locked() { return lock_depth() != 0; }

bool gc_ptr_on_heap(const void *ptr) { return area_of(ptr) != nullptr; }

bool gc_alloc_possible() { return mem().area.gc_pool_start != nullptr; }

size_t compute_heap_size(size_t blocks) {
    // Beyond this the sum below overflows; no port heap can supply such an area anyway.
    if (blocks > (SIZE_MAX - 128) / 17) {
        return SIZE_MAX;
    }
    size_t t = (blocks + 3) & ~(size_t)3;
    size_t bytes = 16 * t + t / 4 + 2 * ((t + 7) / 8) + 68;
    return bytes & ~(size_t)15;
}

// The host's program runner may let the heap grow past the board's RAM (for the test corpus and
// the benchmarks); on the board nothing defines this and the port heap alone decides.
size_t gc_host_growth_allowance(size_t heap_bytes) __attribute__((weak));

size_t gc_get_max_new_split() {
    size_t n = port_heap_get_largest_free_size();
    if (gc_host_growth_allowance) {
        size_t heap_bytes = 0;
        for (ko_state_mem_area_t *a = &mem().area; a != nullptr; a = a->next) {
            heap_bytes += area_blocks(a) * GC_BYTES_PER_BLOCK;
        }
        size_t extra = gc_host_growth_allowance(heap_bytes);
        if (extra > n) {
            n = extra;
        }
    }
    return n;
}

void gc_test_fail_nth_alloc(size_t nth) { ko_gc::fail_countdown = nth; }

size_t gc_peak_used() {
    gc_info_t info;
    gc_info(&info);
    size_t peak = peak_used_blocks * GC_BYTES_PER_BLOCK;
    return info.used > peak ? info.used : peak;
}
