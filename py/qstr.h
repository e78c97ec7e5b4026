// Interned strings: the pool records, the generated qstr enumeration and the interning API.
// Owns the read-only pools' declarations and the run-time pools and character chunks on the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genhdr/qstrdefs.generated.h"

typedef size_t qstr;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;

// One group of consecutive qstr numbers. Run-time pools are one heap block: this header, then
// `alloc` string pointers, then `alloc` hash bytes, then `alloc` length bytes.
struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;
    const char *qstrs[];
};
static_assert(sizeof(qstr_pool_t) == 24, "pool header is six words");

extern const qstr_pool_t ko_qstr_const_pool_static;
extern const qstr_pool_t ko_qstr_const_pool;
extern const qstr_hash_t ko_qstr_const_hashes_static[];
extern const qstr_len_t ko_qstr_const_lengths_static[];
extern const qstr_hash_t ko_qstr_const_hashes[];
extern const qstr_len_t ko_qstr_const_lengths[];

// Lookup filters over the read-only pools, generated with them. A text's filter position is the
// top bits of (its 32-bit hash, before the cut to 8 bits) times QSTR_FILTER_MUL; a clear bit
// means no built-in text has that position. ko_qstr_const_filter covers both read-only pools,
// ko_qstr_const_static_filter the static pool alone.
constexpr uint32_t QSTR_FILTER_MUL = 2654435761u;
constexpr unsigned QSTR_ROM_FILTER_BITS = 14;
constexpr unsigned QSTR_STATIC_FILTER_BITS = 11;
extern const uint32_t ko_qstr_const_filter[(1u << QSTR_ROM_FILTER_BITS) / 32];
extern const uint32_t ko_qstr_const_static_filter[(1u << QSTR_STATIC_FILTER_BITS) / 32];
// ko_qstr_const_first_index[b]: index in the sorted pool of its first text whose first byte is b
// or more; entry 256 is the pool's length.
extern const uint16_t ko_qstr_const_first_index[257];

static_assert(KO_QSTRnumber_of_static == 217, "the static pool's numbering is fixed");
static_assert(KO_QSTRnull == 0 && KO_QSTR_ == 1 && KO_QSTR___dir__ == 2);
static_assert(KO_QSTR___xor__ == 216);

// Longest text that can be interned.
constexpr size_t QSTR_MAX_LEN = 255;

void qstr_init();
void qstr_reset();

// The full 32-bit value behind the 8-bit hash: h = 5381, then h = h * 33 ^ byte for each byte.
inline uint32_t qstr_compute_hash32(const char *data, size_t len) {
    const uint8_t *p = (const uint8_t *)data;
    uint32_t h = 5381;
    size_t i = 0;
    // The first len % 4 bytes, then four bytes a round: the same chain of steps in byte order
    // with a quarter of the loop overhead.
    switch (len & 3) {
        case 3:
            h = (h * 33) ^ p[i++];
            [[fallthrough]];
        case 2:
            h = (h * 33) ^ p[i++];
            [[fallthrough]];
        case 1:
            h = (h * 33) ^ p[i++];
            [[fallthrough]];
        default:
            break;
    }
    for (; i < len; i += 4) {
        h = (h * 33) ^ p[i];
        h = (h * 33) ^ p[i + 1];
        h = (h * 33) ^ p[i + 2];
        h = (h * 33) ^ p[i + 3];
    }
    return h;
}

inline qstr_hash_t qstr_hash_of_hash32(uint32_t h) {
    h &= 0xFF;
    return h == 0 ? 1 : (qstr_hash_t)h;
}

qstr_hash_t qstr_compute_hash(const char *data, size_t len);
// 0 (KO_QSTRnull) when the text is not interned.
qstr qstr_find_strn(const char *str, size_t str_len);

// The lookup's filter over the run-time pools (kept by qstr.cpp) and its search of the pools for
// a text of 1 to QSTR_MAX_LEN bytes that passed the filters (in_rom, in_rt: the filters' bits).
constexpr unsigned QSTR_RT_FILTER_BITS = 13;
extern uint32_t qstr_rt_filter[(1u << QSTR_RT_FILTER_BITS) / 32];
qstr qstr_search_pools(const char *str, size_t str_len, uint32_t h32, bool in_rom, bool in_rt);

// The lookup of a text given its 32-bit hash; the filters alone turn most texts that are not
// interned away, here in the caller.
inline qstr qstr_find_strn_hash32(const char *str, size_t str_len, uint32_t h32) {
    if (str_len - 1 >= QSTR_MAX_LEN) {
        // Empty (the length wrapped) or too long to be interned.
        return str_len == 0 ? (qstr)KO_QSTR_ : (qstr)KO_QSTRnull;
    }
    const uint32_t mix = h32 * QSTR_FILTER_MUL;
    const uint32_t rom_pos = mix >> (32 - QSTR_ROM_FILTER_BITS);
    const uint32_t rt_pos = mix >> (32 - QSTR_RT_FILTER_BITS);
    const uint32_t in_rom = (ko_qstr_const_filter[rom_pos >> 5] >> (rom_pos & 31)) & 1;
    const uint32_t in_rt = (qstr_rt_filter[rt_pos >> 5] >> (rt_pos & 31)) & 1;
    if ((in_rom | in_rt) == 0) {
        return KO_QSTRnull;
    }
    return qstr_search_pools(str, str_len, h32, in_rom != 0, in_rt != 0);
}

// The same lookup as qstr_find_strn, also giving the text's hash (as qstr_compute_hash) whatever
// its length.
inline qstr qstr_find_strn_hashed(const char *str, size_t str_len, qstr_hash_t *hash) {
    const uint32_t h32 = qstr_compute_hash32(str, str_len);
    *hash = qstr_hash_of_hash32(h32);
    return qstr_find_strn_hash32(str, str_len, h32);
}
// Finds or interns; raises RuntimeError "name too long" above QSTR_MAX_LEN bytes, MemoryError
// when the heap is exhausted.
qstr qstr_from_strn(const char *str, size_t len);
qstr qstr_from_str(const char *str);

qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const char *qstr_data(qstr q, size_t *len);
