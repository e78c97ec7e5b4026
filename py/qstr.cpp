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


// The full 32-bit value behind the 8-bit hash; its other bits feed the lookup filters below.
static inline uint32_t text_hash32(const char *data, size_t len) {
    const uint8_t *p = (const uint8_t *)data;
    uint32_t h = 5381;
    size_t i = 0;
    // Four bytes a round: the same chain of steps with a quarter of the loop overhead.
    for (; i + 4 <= len; i += 4) {
        h = (h * 33) ^ p[i];
        h = (h * 33) ^ p[i + 1];
        h = (h * 33) ^ p[i + 2];
        h = (h * 33) ^ p[i + 3];
    }
    for (; i < len; ++i) {
        h = (h * 33) ^ p[i];
    }
    return h;
}

static inline qstr_hash_t hash8_of(uint32_t h) {
    h &= 0xFF;
    return h == 0 ? 1 : (qstr_hash_t)h;
}

qstr_hash_t qstr_compute_hash(const char *data, size_t len) { return hash8_of(text_hash32(data, len)); }

// ---- Lookup filters ---------------------------------------------------------------------------
//
// Most texts looked up at run time (pieces of split, slices, results of concatenation) are not
// interned at all. Two bit filters answer "certainly not interned" for most of them without
// touching the pools: one over the read-only pools, built at first use, and one over the
// run-time pools. A set bit only means "search the pools"; a clear bit means no string of the
// pools has that filter position. The run-time filter records which newest pool and length it
// covers; when the pools are not in that state (a reset, or pools made elsewhere) it is rebuilt
// from the pools before it is trusted.
namespace {
constexpr unsigned ROM_FILTER_BITS = 14;
constexpr unsigned RT_FILTER_BITS = 13;
uint32_t rom_filter[(1u << ROM_FILTER_BITS) / 32];
bool rom_filter_built = false;
uint32_t rt_filter[(1u << RT_FILTER_BITS) / 32];
const qstr_pool_t *rt_filter_pool = nullptr;  // newest pool when the filter was last brought up to date
size_t rt_filter_len = 0;                     // and its length then

inline uint32_t filter_pos(uint32_t h32, unsigned bits) { return (h32 * 2654435761u) >> (32 - bits); }

inline bool filter_has(const uint32_t *f, uint32_t pos) { return (f[pos >> 5] >> (pos & 31)) & 1; }

inline void filter_add(uint32_t *f, uint32_t pos) { f[pos >> 5] |= 1u << (pos & 31); }

void build_rom_filter() {
    for (const qstr_pool_t *pool : {&ko_qstr_const_pool, &ko_qstr_const_pool_static}) {
        for (size_t i = 0; i < pool->len; ++i) {
            filter_add(rom_filter, filter_pos(text_hash32(pool->qstrs[i], pool->lengths[i]), ROM_FILTER_BITS));
        }
    }
    rom_filter_built = true;
}

// Makes the run-time filter cover exactly the pools above the read-only ones.
void sync_rt_filter() {
    const qstr_pool_t *top = KO_STATE_VM(last_pool);
    if (rt_filter_pool == top && rt_filter_len == top->len) {
        return;
    }
    std::memset(rt_filter, 0, sizeof(rt_filter));
    for (const qstr_pool_t *pool = top; pool != nullptr && !pool_is_rom(pool); pool = pool->prev) {
        for (size_t i = 0; i < pool->len; ++i) {
            filter_add(rt_filter, filter_pos(text_hash32(pool->qstrs[i], pool->lengths[i]), RT_FILTER_BITS));
        }
    }
    rt_filter_pool = top;
    rt_filter_len = top->len;
}
}  // namespace

void qstr_reset() {
    KO_STATE_VM(last_pool) = &ko_qstr_const_pool;
    KO_STATE_VM(qstr_last_chunk) = nullptr;
    KO_STATE_VM(qstr_last_alloc) = 0;
    KO_STATE_VM(qstr_last_used) = 0;
    std::memset(rt_filter, 0, sizeof(rt_filter));
    rt_filter_pool = KO_STATE_VM(last_pool);
    rt_filter_len = rt_filter_pool->len;
}

void qstr_init() { qstr_reset(); }

static const qstr_pool_t *find_pool(qstr q) {
    const qstr_pool_t *pool = KO_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    return pool;
}

// Per read-only sorted pool: where the names of each first byte begin, built at first use.
// A name can then only lie in its first byte's bucket, found by scanning the bucket's hash bytes.
namespace {
struct first_byte_index_t {
    const qstr_pool_t *pool;  // nullptr: not built yet
    bool usable;              // false: pool too long or not ordered by first byte
    uint16_t start[257];
};
first_byte_index_t rom_pool_index[2];

const first_byte_index_t *rom_index_for(const qstr_pool_t *pool) {
    first_byte_index_t *idx = &rom_pool_index[pool == &ko_qstr_const_pool ? 0 : 1];
    if (idx->pool == pool) {
        return idx->usable ? idx : nullptr;
    }
    idx->pool = pool;
    idx->usable = false;
    if (pool->len > 0xFFFF) {
        return nullptr;
    }
    size_t i = 0;
    for (size_t b = 0; b < 256; ++b) {
        idx->start[b] = (uint16_t)i;
        while (i < pool->len && (unsigned char)pool->qstrs[i][0] == b) {
            ++i;
        }
    }
    idx->start[256] = (uint16_t)i;
    if (i != pool->len) {
        // Some name is out of first-byte order: keep the plain search for this pool.
        return nullptr;
    }
    idx->usable = true;
    return idx;
}
}  // namespace

// The search behind qstr_find_strn, given the text's 32-bit hash.
static qstr find_hashed(const char *str, size_t str_len, uint32_t h32) {
    if (!rom_filter_built) {
        build_rom_filter();
    }
    sync_rt_filter();
    const bool maybe_rom = filter_has(rom_filter, filter_pos(h32, ROM_FILTER_BITS));
    const bool maybe_rt = filter_has(rt_filter, filter_pos(h32, RT_FILTER_BITS));
    if (!maybe_rom && !maybe_rt) {
        return KO_QSTRnull;
    }
    qstr_hash_t hash = hash8_of(h32);
    for (const qstr_pool_t *pool = KO_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        // An empty pool has no last entry: len - 1 would wrap.
        if (pool->len == 0) {
            continue;
        }
        if (!(pool_is_rom(pool) ? maybe_rom : maybe_rt)) {
            continue;
        }
        size_t low = 0;
        size_t high = pool->len - 1;
        const first_byte_index_t *idx =
            pool_is_rom(pool) && pool->is_sorted ? rom_index_for(pool) : nullptr;
        if (idx != nullptr) {
            const unsigned char first = (unsigned char)str[0];
            low = idx->start[first];
            if (idx->start[first + 1] == low) {
                continue;
            }
            high = idx->start[first + 1] - 1u;
        } else if (pool->is_sorted) {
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
        }
        // Unsorted pools are scanned through their hash bytes with memchr, which steps over
        // the many entries of other hashes several at a time.
        const qstr_hash_t *hashes = pool->hashes;
        size_t i = low;
        while (i <= high) {
            const void *hit = std::memchr(hashes + i, hash, high - i + 1);
            if (hit == nullptr) {
                break;
            }
            i = (size_t)((const qstr_hash_t *)hit - hashes);
            if (pool->lengths[i] == str_len && std::memcmp(pool->qstrs[i], str, str_len) == 0) {
                return pool->total_prev_len + i;
            }
            ++i;
        }
    }
    return KO_QSTRnull;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return KO_QSTR_;
    }
    if (str_len > QSTR_MAX_LEN) {
        return KO_QSTRnull;
    }
    return find_hashed(str, str_len, text_hash32(str, str_len));
}

qstr qstr_find_strn_hashed(const char *str, size_t str_len, qstr_hash_t *hash) {
    uint32_t h32 = text_hash32(str, str_len);
    *hash = hash8_of(h32);
    if (str_len == 0) {
        return KO_QSTR_;
    }
    if (str_len > QSTR_MAX_LEN) {
        return KO_QSTRnull;
    }
    return find_hashed(str, str_len, h32);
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
    // The lookup above synchronised the filter with the pools as they were; keep it in step.
    if ((rt_filter_pool == pool && rt_filter_len == at) ||
        (at == 0 && rt_filter_pool == pool->prev && rt_filter_len == pool->prev->len)) {
        filter_add(rt_filter, filter_pos(h32, RT_FILTER_BITS));
        rt_filter_pool = pool;
        rt_filter_len = pool->len;
    }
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
