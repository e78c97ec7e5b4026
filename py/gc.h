// The garbage-collected heap: areas of 16-byte blocks with their allocation, finaliser and
// collect tables, first-fit allocation, conservative mark-and-sweep collection and growth.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Geometry ----------------------------------------------------------------------------

constexpr size_t GC_BYTES_PER_BLOCK = 16;
constexpr size_t GC_BLOCKS_PER_ATB = 4;   // allocation-table entries per byte (2 bits each)
constexpr size_t GC_BLOCKS_PER_FTB = 8;   // finaliser / collect table entries per byte
constexpr size_t KO_GC_STACK_SIZE = 64;   // mark-stack entries

// Allocation-table states.
enum : uint8_t {
    BLOCK_FREE = 0,
    BLOCK_HEAD = 1,
    BLOCK_TAIL = 2,
    BLOCK_MARK = 3,
};

// Heap-level allocation flags.
constexpr unsigned GC_ALLOC_FLAG_HAS_FINALISER = 1;
constexpr unsigned GC_ALLOC_FLAG_DO_NOT_COLLECT = 2;

// ---- Records -----------------------------------------------------------------------------

// One area. The first lives inside the state record; an added area carries it in its own first
// bytes, so its size is part of the area layout.
struct ko_state_mem_area_t {
    ko_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;  // the area has 4 x this many blocks
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;   // no free block lies before this table byte
    size_t gc_last_used_block;       // no block above this one is in use
};
static_assert(sizeof(ko_state_mem_area_t) == 36, "an added area keeps its record in 36 bytes");

// Heap bookkeeping, embedded as `mem` in the interpreter state record.
struct ko_state_mem_t {
    ko_state_mem_area_t area;  // the first area
    int gc_stack_overflow;
    size_t gc_block_stack[KO_GC_STACK_SIZE];
    ko_state_mem_area_t *gc_area_stack[KO_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    ko_state_mem_area_t *gc_last_free_area;  // NULL until a heap has been set up
};

// Heap statistics.
struct gc_info_t {
    size_t total;          // bytes in all pools
    size_t used;           // bytes in head and tail blocks
    size_t free;           // bytes in free blocks
    size_t max_free;       // longest free run within one area, in blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block;      // largest allocation, in blocks
    size_t max_new_split;  // largest new area the port heap could still give, in bytes
};

// ---- Heap lifecycle ----------------------------------------------------------------------

// The most heap in use at any time since gc_init, in bytes: the larger of what the busiest
// collection found allocated and what is allocated now (for run statistics).
size_t gc_peak_used();

void gc_init(void *start, void *end);
void gc_add(void *start, void *end);
void gc_deinit();
void gc_setup_area(ko_state_mem_area_t *area, void *start, void *end);

// ---- Allocation ------------------------------------------------------------------------

// Zeroed memory of at least n bytes, or NULL (0 bytes, heap exhausted, or during a collection).
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
// gc_alloc without its one-block fast path in front: for callers that have just tried it.
void *gc_alloc_general(size_t n_bytes, unsigned alloc_flags);
// Frees the allocation that starts at ptr; anything else (NULL, foreign, interior) is ignored.
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Bytes held by the allocation starting at ptr (whole blocks), 0 if ptr starts none.
size_t gc_nbytes(const void *ptr);

// ---- Collection ------------------------------------------------------------------------

// A full collection over every root of the system; does nothing while one is already running
// (a finaliser calling gc.collect()).
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
// Reclaims every allocation, running every pending finaliser (end of a run).
void gc_sweep_all();

// Extra root ranges for native components whose memory outside the heap refers to heap objects.
// The table is small and fixed; returns false when it is full. Ranges are scanned as words.
bool gc_register_roots(void **start, size_t n_words);
void gc_unregister_roots(void **start);

// ---- Queries ---------------------------------------------------------------------------

void gc_info(gc_info_t *info);
bool gc_is_locked();
bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible();
size_t compute_heap_size(size_t blocks);
size_t gc_get_max_new_split();

// Runs the finaliser (`__del__`) of one unreachable object; provided by the runtime glue.
void gc_call_finaliser(void *obj);

// ---- Low-memory testing ------------------------------------------------------------------

// The nth gc_alloc from now (1 = the next) returns NULL without collecting or growing;
// 0 disarms. One-shot.
void gc_test_fail_nth_alloc(size_t nth);
