// Interned strings: lookup through the pool chain, interning into heap chunks and pools.
// Owns the run-time pools and character chunks and their reset at the end of a run.
#include "py/qstr.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/state.h"

// Smallest character chunk; many short names then share one heap block.
constexpr size_t QSTR_BYTES_IN_CHUNK = 128;

static_assert(sizeof(qstr_hash_t) == 1 && sizeof(qstr_len_t) == 1);

// The read-only pools' hash and length arrays are const; a run-time pool's lie in its own block
// after the string pointers.
static qstr_hash_t *pool_hashes_rw(qstr_pool_t *pool) {
    return (qstr_hash_t *)&pool->qstrs[pool->alloc];
}
static qstr_len_t *pool_lengths_rw(qstr_pool_t *pool) {
    return (qstr_len_t *)(pool_hashes_rw(pool) + pool->alloc);
}

static bool pool_is_rom(const qstr_pool_t *pool) {
    return pool == &ko_qstr_const_pool || pool == &ko_qstr_const_pool_static;
}

static inline uint32_t text_hash32(const char *data, size_t len) { return qstr_compute_hash32(data, len); }

static inline qstr_hash_t hash8_of(uint32_t h) { return qstr_hash_of_hash32(h); }

qstr_hash_t qstr_compute_hash(const char *data, size_t len) { return hash8_of(text_hash32(data, len)); }

// ---- Lookup filters and hints -----------------------------------------------------------------
//
// Most texts looked up at run time (pieces of split, slices, results of concatenation) are not
// interned at all. Bit filters answer "certainly not interned" for most of them without touching
// the pools: one over the read-only pools, generated with them (ko_qstr_const_filter), and one
// over the run-time pools. A set bit only means "search the pools"; a clear bit means no string
// of the pools has that filter position. The run-time filter is kept in step by qstr_reset and
// qstr_from_strn, the only code that adds strings to the pools; it records which newest pool and
// length it covers, and interning rebuilds it from the pools if they were changed behind its back.
//
// Texts that are interned tend to be looked up again and again (the same words cut out of many
// lines): a small table remembers, per slot of the mixed hash, the number last found there. A
// remembered number whose text equals the one looked up is the answer, since every distinct text
// is interned at most once.
uint32_t qstr_rt_filter[(1u << QSTR_RT_FILTER_BITS) / 32];

namespace {
constexpr unsigned RT_FILTER_BITS = QSTR_RT_FILTER_BITS;
constexpr unsigned HINT_BITS = 8;
static_assert(RT_FILTER_BITS <= QSTR_ROM_FILTER_BITS && QSTR_STATIC_FILTER_BITS <= QSTR_ROM_FILTER_BITS);
uint32_t *const rt_filter = qstr_rt_filter;
// The newest pool when the filter was last brought up to date, and its length then.
const qstr_pool_t *rt_filter_pool = &ko_qstr_const_pool;
size_t rt_filter_len = KO_QSTRnumber_of - KO_QSTRnumber_of_static;
uint16_t hints[1u << HINT_BITS];  // 0: none

inline uint32_t filter_mix(uint32_t h32) { return h32 * QSTR_FILTER_MUL; }

inline uint32_t filter_pos(uint32_t h32, unsigned bits) { return filter_mix(h32) >> (32 - bits); }

inline uint32_t filter_bit(const uint32_t *f, uint32_t pos) { return (f[pos >> 5] >> (pos & 31)) & 1; }

inline void filter_add(uint32_t *f, uint32_t pos) { f[pos >> 5] |= 1u << (pos & 31); }

// Makes the run-time filter cover exactly the pools above the read-only ones.
[[gnu::noinline]] void sync_rt_filter() {
    const qstr_pool_t *top = KO_STATE_VM(last_pool);
    std::memset(qstr_rt_filter, 0, sizeof(qstr_rt_filter));
    for (const qstr_pool_t *pool = top; pool != nullptr && !pool_is_rom(pool); pool = pool->prev) {
        for (size_t i = 0; i < pool->len; ++i) {
            filter_add(rt_filter, filter_pos(text_hash32(pool->qstrs[i], pool->lengths[i]), RT_FILTER_BITS));
        }
    }
    rt_filter_pool = top;
    rt_filter_len = top->len;
}

inline void remember(uint32_t mix, qstr q) {
    if (q <= 0xFFFF) {
        hints[mix >> (32 - HINT_BITS)] = (uint16_t)q;
    }
}
}  // namespace

void qstr_reset() {
    KO_STATE_VM(last_pool) = &ko_qstr_const_pool;
    KO_STATE_VM(qstr_last_chunk) = nullptr;
    KO_STATE_VM(qstr_last_alloc) = 0;
    KO_STATE_VM(qstr_last_used) = 0;
    std::memset(qstr_rt_filter, 0, sizeof(qstr_rt_filter));
    rt_filter_pool = KO_STATE_VM(last_pool);
    rt_filter_len = rt_filter_pool->len;
    std::memset(hints, 0, sizeof(hints));
}

void qstr_init() { qstr_reset(); }

static const qstr_pool_t *find_pool(qstr q) {
    const qstr_pool_t *pool = KO_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    return pool;
}

// The index of the entry of the pool with the text, hash and length, or -1. Sorted read-only
// pools are narrowed to the text's first-byte bucket; the entries are then scanned through their
// hash bytes with memchr, which steps over the many entries of other hashes several at a time.
static ptrdiff_t search_pool(const qstr_pool_t *pool, const char *str, size_t str_len, qstr_hash_t hash) {
    size_t low = 0;
    size_t end = pool->len;
    if (pool == &ko_qstr_const_pool) {
        const unsigned char first = (unsigned char)str[0];
        low = ko_qstr_const_first_index[first];
        end = ko_qstr_const_first_index[first + 1];
    } else if (pool->is_sorted && end > 0) {
        size_t high = end - 1;
        const unsigned char first = (unsigned char)str[0];
        while (high - low > 1) {
            size_t mid = (low + high) / 2;
            // Most steps are decided by the first byte; strncmp only on a tie there.
            const unsigned char other = (unsigned char)pool->qstrs[mid][0];
            if (first > other || (first == other && std::strncmp(str, pool->qstrs[mid], str_len) > 0)) {
                low = mid;
            } else {
                high = mid;
            }
        }
        end = high + 1;
    }
    const qstr_hash_t *hashes = pool->hashes;
    size_t i = low;
    while (i < end) {
        const void *hit = std::memchr(hashes + i, hash, end - i);
        if (hit == nullptr) {
            break;
        }
        i = (size_t)((const qstr_hash_t *)hit - hashes);
        if (pool->lengths[i] == str_len && std::memcmp(pool->qstrs[i], str, str_len) == 0) {
            return (ptrdiff_t)i;
        }
        ++i;
    }
    return -1;
}

qstr qstr_search_pools(const char *str, size_t str_len, uint32_t h32, bool in_rom, bool in_rt) {
    const uint32_t mix = filter_mix(h32);
    const qstr_pool_t *top = KO_STATE_VM(last_pool);
    qstr hint = hints[mix >> (32 - HINT_BITS)];
    if (hint != KO_QSTRnull && hint < top->total_prev_len + top->len) {
        size_t len;
        const char *data = qstr_data(hint, &len);
        if (len == str_len && std::memcmp(data, str, str_len) == 0) {
            return hint;
        }
    }
    const qstr_hash_t hash = hash8_of(h32);
    const bool in_static = in_rom && filter_bit(ko_qstr_const_static_filter, mix >> (32 - QSTR_STATIC_FILTER_BITS));
    for (const qstr_pool_t *pool = top; pool != nullptr; pool = pool->prev) {
        if (pool == &ko_qstr_const_pool) {
            if (!in_rom) {
                break;
            }
        } else if (pool == &ko_qstr_const_pool_static) {
            if (!in_static) {
                break;
            }
        } else if (!in_rt) {
            continue;
        }
        ptrdiff_t i = search_pool(pool, str, str_len, hash);
        if (i >= 0) {
            qstr q = pool->total_prev_len + (size_t)i;
            remember(mix, q);
            return q;
        }
    }
    return KO_QSTRnull;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    return qstr_find_strn_hash32(str, str_len, text_hash32(str, str_len));
}

// Room for n bytes in the current chunk, a chunk grown in place or a new chunk.
static char *chunk_reserve(size_t n) {
    ko_state_vm_t &vm = ko_state_ctx.vm;
    if (vm.qstr_last_chunk != nullptr && vm.qstr_last_used + n > vm.qstr_last_alloc) {
        char *grown = (char *)m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_alloc + n, false);
        if (grown != nullptr) {
            vm.qstr_last_alloc += n;
        } else {
            // Give the unused tail back, then start a fresh chunk.
            (void)m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_used, false);
            vm.qstr_last_chunk = nullptr;
        }
    }
    if (vm.qstr_last_chunk == nullptr) {
        size_t al = n < QSTR_BYTES_IN_CHUNK ? QSTR_BYTES_IN_CHUNK : n;
        char *chunk = (char *)m_malloc_maybe_without_collect(al);
        if (chunk == nullptr) {
            al = n;
            chunk = (char *)m_malloc_maybe_without_collect(al);
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        vm.qstr_last_chunk = chunk;
        vm.qstr_last_alloc = al;
        vm.qstr_last_used = 0;
    }
    char *p = vm.qstr_last_chunk + vm.qstr_last_used;
    vm.qstr_last_used += n;
    return p;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != KO_QSTRnull) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("name too long"));
    }
    char *s = chunk_reserve(len + 1);
    std::memcpy(s, str, len);
    s[len] = '\0';
    uint32_t h32 = text_hash32(s, len);
    qstr_hash_t hash = hash8_of(h32);

    ko_state_vm_t &vm = ko_state_ctx.vm;
    const qstr_pool_t *top = vm.last_pool;
    // A read-only pool is never written, even if a small tree left it below its alloc seed.
    if (top->len >= top->alloc || pool_is_rom(top)) {
        size_t new_alloc = top->alloc * 2;
        size_t bytes = sizeof(qstr_pool_t) + new_alloc * (sizeof(const char *) + 2);
        qstr_pool_t *pool = (qstr_pool_t *)m_malloc_maybe(bytes);
        if (pool == nullptr) {
            // The new string is in the chunk but nowhere reachable: abandon the chunk.
            vm.qstr_last_chunk = nullptr;
            m_malloc_fail(bytes);
        }
        pool->prev = top;
        pool->total_prev_len = top->total_prev_len + top->len;
        pool->is_sorted = 0;
        pool->alloc = new_alloc;
        pool->len = 0;
        pool->hashes = pool_hashes_rw(pool);
        pool->lengths = pool_lengths_rw(pool);
        vm.last_pool = pool;
        top = pool;
    }
    // The newest pool is a heap pool here; it was allocated writable.
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(top);
    size_t at = pool->len;
    pool_hashes_rw(pool)[at] = hash;
    pool_lengths_rw(pool)[at] = (qstr_len_t)len;
    pool->qstrs[at] = s;
    pool->len = at + 1;
    // Keep the run-time filter in step with the pools.
    if ((rt_filter_pool == pool && rt_filter_len == at) ||
        (at == 0 && rt_filter_pool == pool->prev && rt_filter_len == pool->prev->len)) {
        filter_add(rt_filter, filter_pos(h32, RT_FILTER_BITS));
        rt_filter_pool = pool;
        rt_filter_len = pool->len;
    } else {
        sync_rt_filter();
    }
    remember(filter_mix(h32), pool->total_prev_len + at);
    return pool->total_prev_len + at;
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, std::strlen(str)); }

qstr_hash_t qstr_hash(qstr q) {
    // Built-in names sit in the two read-only pools at the bottom of the chain: index them
    // directly instead of walking down past every run-time pool.
    if (q < KO_QSTRnumber_of_static) {
        return ko_qstr_const_hashes_static[q];
    }
    if (q < KO_QSTRnumber_of) {
        return ko_qstr_const_hashes[q - KO_QSTRnumber_of_static];
    }
    const qstr_pool_t *pool = find_pool(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const char *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_pool(q);
    size_t i = q - pool->total_prev_len;
    *len = pool->lengths[i];
    return pool->qstrs[i];
}
