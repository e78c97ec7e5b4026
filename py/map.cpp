// Hash maps (open addressing, linear probing), ordered linear maps and set tables.
// Owns table growth through the fixed size sequence and the read-only guard on fixed maps.
#include "py/map.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Table sizes of hashed maps and sets; beyond the last entry a table grows by half, made odd.
static constexpr uint16_t hash_allocation_sizes[] = {
    0,    2,    4,    6,    8,    10,   12,   17,    23,    29,    37,    47,
    59,   73,   97,   127,  167,  223,  293,  389,   521,   691,   919,   1223,
    1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0]) == 34);

size_t ko_map_size_for(size_t x) {
    for (uint16_t s : hash_allocation_sizes) {
        if (s >= x) {
            return s;
        }
    }
    size_t grown;
    if (__builtin_add_overflow(x, x / 2, &grown)) {
        m_malloc_fail(SIZE_MAX);
    }
    return grown | 1;
}

// Adding to or removing from a table the map does not own.
[[noreturn]] static void map_fixed_refused() { nlr_raise(ko_obj_new_exception(&ko_type_TypeError)); }

// A hashed table carries one tag byte per slot after its slots: the 8-bit hash of the slot's key
// when that key is a string whose hash is known, else 0. Tags are written whenever a key is
// placed (take_slot) and cleared whenever a slot is emptied or its key deleted, so a nonzero tag
// always means "filled, with a string of this hash"; probing then steps over slots holding other
// strings by reading the tag bytes alone, without touching the keys. A tag of 0 only means the
// slot must be looked at, so a table whose tags were never written gives the same results.
static ko_map_elem_t *new_table(size_t n) {
    return (ko_map_elem_t *)m_malloc0(m_array_bytes(n, sizeof(ko_map_elem_t) + 1));
}

static inline uint8_t *map_tags(const ko_map_t *map) { return (uint8_t *)(map->table + map->alloc); }

// The attribute caches of the runtime, when it is linked in.
void ko_attr_sites_clear() __attribute__((weak));

uint32_t ko_map_watch_filter[(1u << KO_MAP_WATCH_BITS) / 32];
uint32_t ko_map_watched_version = 1;

void ko_map_watch(const ko_map_t *map) {
    uint32_t b = ko_map_watch_bit(map);
    ko_map_watch_filter[b >> 5] |= 1u << (b & 31);
}

void ko_map_watched_changed() {
    // Version 0 is never recorded; after a wrap no old record may match a reused number.
    if (++ko_map_watched_version == 0) {
        ko_map_watched_version = 1;
        if (ko_attr_sites_clear != nullptr) {
            ko_attr_sites_clear();
        }
    }
}

void ko_map_init(ko_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : new_table(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void ko_map_init_fixed_table(ko_map_t *map, size_t n, const ko_rom_map_elem_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (ko_map_elem_t *)table;
}

ko_map_t *ko_map_new(size_t n) {
    ko_map_t *map = m_new_obj(ko_map_t);
    ko_map_init(map, n);
    return map;
}

void ko_map_deinit(ko_map_t *map) {
    ko_map_key_set_changing(map);
    if (!map->is_fixed) {
        m_del(ko_map_elem_t, map->table, map->alloc);
    }
    map->used = 0;
    map->alloc = 0;
}

void ko_map_free(ko_map_t *map) {
    ko_map_deinit(map);
    m_del_obj(ko_map_t, map);
}

void ko_map_clear(ko_map_t *map) {
    ko_map_key_set_changing(map);
    if (!map->is_fixed) {
        m_del(ko_map_elem_t, map->table, map->alloc);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// For a key whose hash and comparisons run no Python code (interned words, small ints, exact
// strs, exact tuples of plain items): its hash and slot tag. False for any other key. The
// plainness of a tuple is decided before anything is hashed.
static inline bool plain_key_placement(ko_obj_t key, size_t *hash, uint8_t *tag);
// Records a key placed by growth in the lookup cache as its add lookup would have.
static void remember_placed(const ko_map_t *map, ko_obj_t key, const ko_map_elem_t *slot);

void ko_map_rehash(ko_map_t *map) {
    if (map->is_fixed) {
        map_fixed_refused();
    }
    ko_map_key_set_changing(map);
    size_t old_alloc = map->alloc;
    size_t new_alloc = ko_map_size_for(old_alloc + 1);
    ko_map_elem_t *old_table = map->table;
    // Allocate first: a failure leaves the map as it was.
    ko_map_elem_t *table = new_table(new_alloc);
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = table;
    uint8_t *tags = map_tags(map);
    // While every key placed so far is plain, the add lookup of another plain key would compare
    // it only with plain keys, all unequal to it (the old table held each key once), and so take
    // the first empty slot from its hash: the key is put there at once. From the first other key
    // on, the rest go through the add lookup, comparisons and all.
    bool direct = !map->is_ordered;
    for (size_t i = 0; i < old_alloc; ++i) {
        ko_obj_t key = old_table[i].key;
        if (key == KO_OBJ_NULL || key == KO_OBJ_SENTINEL) {
            continue;
        }
        size_t hash;
        uint8_t tag;
        if (direct && plain_key_placement(key, &hash, &tag)) {
            size_t pos = hash % new_alloc;
            while (table[pos].key != KO_OBJ_NULL) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            table[pos].key = key;
            table[pos].value = old_table[i].value;
            tags[pos] = tag;
            map->used += 1;
            if (!KO_OBJ_IS_QSTR(key)) {
                map->all_keys_are_qstrs = 0;
            }
            remember_placed(map, key, &table[pos]);
            continue;
        }
        direct = false;
        ko_map_lookup(map, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
    }
    m_del(ko_map_elem_t, old_table, old_alloc);
}

// The hash of a key: the precomputed one of an interned string, else the type's hash answer.
static inline size_t key_hash(ko_obj_t key) {
    if (KO_OBJ_IS_QSTR(key)) {
        return qstr_hash(KO_OBJ_QSTR_VALUE(key));
    }
    if (KO_OBJ_IS_SMALL_INT(key)) {
        return (size_t)KO_OBJ_SMALL_INT_VALUE(key);
    }
    if (ko_obj_is_exact_type(key, &ko_type_str) && ((const ko_obj_str_t *)key)->hash != 0) {
        return ((const ko_obj_str_t *)key)->hash;
    }
    if (ko_obj_is_exact_type(key, &ko_type_tuple)) {
        // What the tuple type answers, without the call through the runtime.
        return (size_t)ko_obj_tuple_hash_value((const ko_obj_tuple_t *)KO_OBJ_TO_PTR(key));
    }
    return (size_t)KO_OBJ_SMALL_INT_VALUE(ko_unary_op(KO_UNARY_OP_HASH, key));
}

// An item's hash as the runtime gives it, as a machine word: small ints, names and strs of known
// hash in place; anything else (a nested tuple included, whose hash operation checks the
// machine stack before it goes deeper) through the runtime.
static inline uint32_t tuple_item_hash(ko_obj_t item) {
    if (KO_OBJ_IS_SMALL_INT(item)) {
        return (uint32_t)KO_OBJ_SMALL_INT_VALUE(item);
    }
    if (KO_OBJ_IS_QSTR(item)) {
        return qstr_hash(KO_OBJ_QSTR_VALUE(item));
    }
    if (ko_obj_is_exact_type(item, &ko_type_str) && ((const ko_obj_str_t *)item)->hash != 0) {
        return (uint32_t)((const ko_obj_str_t *)item)->hash;
    }
    return (uint32_t)KO_OBJ_SMALL_INT_VALUE(ko_unary_op(KO_UNARY_OP_HASH, item));
}

ko_int_t ko_obj_tuple_hash_value(const ko_obj_tuple_t *self) {
    // Each item hash is multiplied, rotated and multiplied into the accumulator, so the order
    // of the items matters: (1, 2), (2, 1) and (0, 3) hash apart, and coordinate keys spread
    // over the table. Equal tuples have equal item hashes and so hash equal.
    uint32_t hash = 0x27D4EB2Fu + (uint32_t)self->len * 0x165667B1u;
    for (size_t i = 0; i < self->len; i++) {
        hash += tuple_item_hash(self->items[i]) * 0xC2B2AE3Du;
        hash = (hash << 13) | (hash >> 19);
        hash *= 0x9E3779B1u;
    }
    hash ^= hash >> 15;
    return (ko_int_t)(hash << 1) >> 1;
}

// The stored 8-bit hash of a string word (interned or an exact str object), 0 when the word is
// not such a string or its hash is not computed yet. Two strings whose known hashes differ are
// unequal, so probing can step over them without the full comparison.
static inline size_t known_str_hash(ko_obj_t o) {
    if (KO_OBJ_IS_QSTR(o)) {
        return qstr_hash(KO_OBJ_QSTR_VALUE(o));
    }
    if (ko_obj_is_exact_type(o, &ko_type_str)) {
        return ((const ko_obj_str_t *)o)->hash;
    }
    return 0;
}

// Whether a probed slot key that is not the same word as the key can still be equal to it.
// index_is_qstr / index_hash describe the key being looked up (hash 0: unknown or not a string).
static inline bool may_equal(ko_obj_t slot_key, bool index_is_qstr, size_t index_hash) {
    if (index_hash == 0) {
        return true;
    }
    if (KO_OBJ_IS_QSTR(slot_key)) {
        // Two distinct interned words never hold the same text.
        return !index_is_qstr && qstr_hash(KO_OBJ_QSTR_VALUE(slot_key)) == index_hash;
    }
    if (ko_obj_is_exact_type(slot_key, &ko_type_str)) {
        size_t h = ((const ko_obj_str_t *)slot_key)->hash;
        return h == 0 || h == index_hash;
    }
    return true;
}

// Whether comparing o with any key runs no user code and answers equal only for a key of the
// same hash: small ints, strings, None, and exact tuples of such items.
static bool plain_key_item(ko_obj_t o, int depth) {
    if (KO_OBJ_IS_SMALL_INT(o) || KO_OBJ_IS_QSTR(o) || o == ko_const_none) {
        return true;
    }
    if (!KO_OBJ_IS_OBJ(o)) {
        return false;
    }
    const ko_obj_type_t *t = ((const ko_obj_base_t *)KO_OBJ_TO_PTR(o))->type;
    if (t == &ko_type_str) {
        return true;
    }
    if (t != &ko_type_tuple || depth == 0) {
        return false;
    }
    const ko_obj_tuple_t *tuple = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(o);
    for (size_t i = 0; i < tuple->len; i++) {
        if (!plain_key_item(tuple->items[i], depth - 1)) {
            return false;
        }
    }
    return true;
}

// Whether an exact tuple key holds plain items only (coordinates, records of ints and strings).
static inline bool plain_tuple(const ko_obj_tuple_t *tuple) {
    for (size_t i = 0; i < tuple->len; i++) {
        ko_obj_t item = tuple->items[i];
        if (!KO_OBJ_IS_SMALL_INT(item) && !plain_key_item(item, 1)) {
            return false;
        }
    }
    return true;
}

static inline uint8_t tuple_tag_of_hash(size_t hash) { return (uint8_t)(hash ^ (hash >> 8) ^ (hash >> 16)); }

// The slot tag of an exact tuple key of plain items, from its hash; 0 for any other key. Two
// such tuples of different tags are unequal, and telling them apart by tag skips only
// comparisons that could not run user code.
static inline uint8_t plain_tuple_tag(ko_obj_t key, size_t hash) {
    if (!ko_obj_is_exact_type(key, &ko_type_tuple) ||
        !plain_tuple((const ko_obj_tuple_t *)KO_OBJ_TO_PTR(key))) {
        return 0;
    }
    return tuple_tag_of_hash(hash);
}

static inline bool plain_key_placement(ko_obj_t key, size_t *hash, uint8_t *tag) {
    if (KO_OBJ_IS_QSTR(key) || ko_obj_is_exact_type(key, &ko_type_str)) {
        *hash = key_hash(key);
        *tag = (uint8_t)*hash;
        return true;
    }
    if (KO_OBJ_IS_SMALL_INT(key)) {
        *hash = key_hash(key);
        *tag = 0;
        return true;
    }
    if (ko_obj_is_exact_type(key, &ko_type_tuple) && plain_tuple((const ko_obj_tuple_t *)KO_OBJ_TO_PTR(key))) {
        *hash = key_hash(key);
        *tag = tuple_tag_of_hash(*hash);
        return true;
    }
    return false;
}

// Whether a slot key equals the key, an exact str object: two such strs compare their lengths and
// then their bytes in place, any other key takes the general comparison.
static inline bool heap_str_key_equal(ko_obj_t slot_key, const ko_obj_str_t *index) {
    if (ko_obj_is_exact_type(slot_key, &ko_type_str)) {
        const ko_obj_str_t *s = (const ko_obj_str_t *)slot_key;
        return s->len == index->len && std::memcmp(s->data, index->data, s->len) == 0;
    }
    return ko_obj_equal(slot_key, KO_OBJ_FROM_PTR(index));
}

// Whether a slot key equals the key, an exact tuple: for an exact tuple slot key this is what
// the general comparison does (lengths, then the items in order, slot key's item first), without
// the calls that lead there; any other slot key takes the general comparison.
static inline bool tuple_key_equal(ko_obj_t slot_key, const ko_obj_tuple_t *index) {
    if (!ko_obj_is_exact_type(slot_key, &ko_type_tuple)) {
        return ko_obj_equal(slot_key, KO_OBJ_FROM_PTR(index));
    }
    const ko_obj_tuple_t *s = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(slot_key);
    if (s->len != index->len) {
        return false;
    }
    for (size_t i = 0; i < s->len; i++) {
        if (!ko_seq_items_equal(s->items[i], index->items[i])) {
            return false;
        }
    }
    return true;
}

static ko_map_elem_t *take_slot(ko_map_t *map, ko_map_elem_t *slot, ko_obj_t key) {
    ko_map_key_set_changing(map);
    map->used += 1;
    slot->key = key;
    if (!map->is_ordered) {
        map_tags(map)[slot - map->table] = (uint8_t)known_str_hash(key);
    }
    slot->value = KO_OBJ_NULL;
    if (!KO_OBJ_IS_QSTR(key)) {
        map->all_keys_are_qstrs = 0;
        if (KO_OBJ_IS_OBJ(key) && (((const ko_obj_base_t *)KO_OBJ_TO_PTR(key))->type->flags &
                                   KO_TYPE_FLAG_INSTANCE_TYPE)) {
            ko_map_instance_keys_seen = true;
        }
    }
    return slot;
}

static ko_map_elem_t *ordered_lookup(ko_map_t *map, ko_obj_t key, ko_map_lookup_kind_t kind,
                                     bool compare_only_ptrs) {
    ko_map_elem_t *end = map->table + map->used;
    for (ko_map_elem_t *slot = map->table; slot < end; ++slot) {
        if (slot->key == key || (!compare_only_ptrs && ko_obj_equal(slot->key, key))) {
            if (kind == KO_MAP_LOOKUP_REMOVE_IF_FOUND) {
                ko_map_key_set_changing(map);
                ko_obj_t value = slot->value;
                map->used -= 1;
                std::memmove(slot, slot + 1, (size_t)((char *)end - (char *)(slot + 1)));
                // The slot that just left the end carries the removed value to the caller.
                slot = &map->table[map->used];
                slot->key = KO_OBJ_NULL;
                slot->value = value;
            }
            return slot;
        }
    }
    if (kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t new_alloc;
        if (__builtin_add_overflow(map->alloc, (size_t)4, &new_alloc)) {
            m_malloc_fail(SIZE_MAX);
        }
        map->table = m_renew(ko_map_elem_t, map->table, map->alloc, new_alloc);
        std::memset(map->table + map->alloc, 0, 4 * sizeof(ko_map_elem_t));
        map->alloc = new_alloc;
    }
    return take_slot(map, &map->table[map->used], key);
}

// ---- Lookup cache -----------------------------------------------------------------------------
//
// Names (interned keys) are looked up in the same few maps over and over: globals, instance
// members, class dictionaries, the built-in tables. A small direct-mapped cache remembers where
// a name was found: (map, its table, slot). An entry is trusted only after checking the live
// map: the map still has that table, the slot is inside it and holds exactly that key word.
// Keys are unique within a table, so such a slot is the one a full search would return; stale
// entries (freed maps, rehashed tables, deleted keys) simply fail the check.
bool ko_map_instance_keys_seen = false;

ko_map_lookup_cache_entry_t ko_map_lookup_cache[1u << KO_MAP_LOOKUP_CACHE_BITS];

namespace {
inline ko_map_elem_t *cache_find(const ko_map_t *map, ko_obj_t key, size_t limit) {
    ko_map_lookup_cache_entry_t *e = ko_map_lookup_cache_entry(map, key);
    if (e->map == map && e->key == key && e->table == map->table && e->slot < limit &&
        map->table[e->slot].key == key) {
        return &map->table[e->slot];
    }
    return nullptr;
}

// The remembered slot of a str key in a map whose keys are all strs, when that slot still holds
// a key of the same text.
inline ko_map_elem_t *cache_find_text(const ko_map_t *map, ko_obj_t key) {
    ko_map_lookup_cache_entry_t *e = ko_map_lookup_cache_entry(map, key);
    if (e->map == map && e->key == key && e->table == map->table && e->slot < map->alloc) {
        ko_map_elem_t *slot = &map->table[e->slot];
        ko_obj_t k = slot->key;
        if (k == key || (k != KO_OBJ_NULL && k != KO_OBJ_SENTINEL &&
                         heap_str_key_equal(k, (const ko_obj_str_t *)key))) {
            return slot;
        }
    }
    return nullptr;
}

inline void cache_remember(const ko_map_t *map, ko_obj_t key, const ko_map_elem_t *slot) {
    ko_map_lookup_cache_entry_t *e = ko_map_lookup_cache_entry(map, key);
    e->map = map;
    e->table = map->table;
    e->key = key;
    e->slot = (size_t)(slot - map->table);
}
}  // namespace

static void remember_placed(const ko_map_t *map, ko_obj_t key, const ko_map_elem_t *slot) {
    // The add lookup remembers the slot of a name, and of an exact str while no instance key
    // has been seen (ko_map_lookup_uncached); later lookups that hit the cache skip the probe.
    if (KO_OBJ_IS_QSTR(key) || (!ko_map_instance_keys_seen && ko_obj_is_exact_type(key, &ko_type_str))) {
        cache_remember(map, key, slot);
    }
}

const ko_map_elem_t *ko_map_lookup_fixed_name(const ko_map_t *map, qstr name) {
    ko_obj_t key = KO_OBJ_NEW_QSTR(name);
    if (!(map->is_fixed && map->is_ordered)) {
        return ko_map_lookup_const(map, key);
    }
    // A read-only table: the first match is the only one.
    ko_map_elem_t *slot = cache_find(map, key, map->used);
    if (slot == nullptr) {
        slot = ko_map_lookup(const_cast<ko_map_t *>(map), key, KO_MAP_LOOKUP);
        if (slot != nullptr) {
            cache_remember(map, key, slot);
        }
    }
    return slot;
}

static ko_map_elem_t *hashed_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind,
                                    bool compare_only_ptrs);
static ko_map_elem_t *small_name_lookup(ko_map_t *map, ko_obj_t index);

ko_map_elem_t *ko_map_lookup_uncached(ko_map_t *map, ko_obj_t index,
                                      ko_map_lookup_kind_t lookup_kind) {
    // A fixed table lives in read-only memory or belongs to someone else: never write it.
    if (map->is_fixed && lookup_kind != KO_MAP_LOOKUP) {
        map_fixed_refused();
    }
    if (KO_OBJ_IS_QSTR(index) && !map->is_ordered && lookup_kind != KO_MAP_LOOKUP_REMOVE_IF_FOUND) {
        // Finding a present name is the same for lookup and add (the inline part in map.h
        // has already tried the cache).
        ko_map_elem_t *slot = lookup_kind == KO_MAP_LOOKUP && map->all_keys_are_qstrs && map->alloc < 64
                                  ? small_name_lookup(map, index)
                                  : hashed_lookup(map, index, lookup_kind, map->all_keys_are_qstrs);
        if (slot != nullptr) {
            cache_remember(map, index, slot);
        }
        return slot;
    }
    if (!ko_map_instance_keys_seen && !map->is_ordered &&
        lookup_kind != KO_MAP_LOOKUP_REMOVE_IF_FOUND && ko_obj_is_exact_type(index, &ko_type_str)) {
        // No key but the one str holding this text can match it (see ko_map_instance_keys_seen),
        // so a slot whose key has this key's text is the one the search would find: remembered slots serve repeated lookups with one key
        // object (a test for membership, then a read and a store of the same item).
        ko_map_elem_t *slot = cache_find_text(map, index);
        if (slot == nullptr) {
            slot = hashed_lookup(map, index, lookup_kind, false);
            if (slot != nullptr) {
                cache_remember(map, index, slot);
            }
        }
        return slot;
    }
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !KO_OBJ_IS_QSTR(index)) {
        if (ko_obj_is_exact_type(index, &ko_type_str)) {
            compare_only_ptrs = false;
        } else if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
    }
    if (map->is_ordered) {
        return ordered_lookup(map, index, lookup_kind, compare_only_ptrs);
    }
    return hashed_lookup(map, index, lookup_kind, compare_only_ptrs);
}

// The first slot from pos on whose tag is the key's hash or 0. Every stepped-over slot holds a
// string of another hash (empty and deleted slots have tag 0), so none can match, none is free
// and none ends the probe. The scan never passes the table end or, after the wrap, the starting
// slot; SIZE_MAX: back at the start.
__attribute__((noinline)) static size_t skip_tag_words(const uint8_t *tags, size_t pos,
                                                       size_t start_pos, size_t alloc,
                                                       uint8_t hash) {
    for (;;) {
        const bool wrapped = pos < start_pos;
        const size_t end = wrapped ? start_pos : alloc;
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8((char)hash);
        const __m128i zero = _mm_setzero_si128();
        while (pos + 16 <= end) {
            __m128i w = _mm_loadu_si128((const __m128i *)(tags + pos));
            unsigned m = (unsigned)_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(w, want), _mm_cmpeq_epi8(w, zero)));
            if (m != 0) {
                return pos + (size_t)__builtin_ctz(m);
            }
            pos += 16;
        }
#else
        const uint32_t ones = 0x01010101u;
        const uint32_t pattern = ones * hash;
        while (pos + 4 <= end) {
            uint32_t w;
            std::memcpy(&w, tags + pos, 4);
            const uint32_t x = w ^ pattern;
            if ((((x - ones) & ~x) | ((w - ones) & ~w)) & (ones << 7)) {
                break;
            }
            pos += 4;
        }
#endif
        for (; pos < end; ++pos) {
            if (tags[pos] == 0 || tags[pos] == hash) {
                return pos;
            }
        }
        if (wrapped || start_pos == 0) {
            return SIZE_MAX;
        }
        pos = 0;
    }
}

// A name looked up (never added) in a small hashed map whose keys are all names: the probe of
// hashed_lookup, where keys compare as words only, reduced to its steps. Slots of other tags hold
// other names; a slot of tag 0 (empty, deleted, or a name whose tag was never written) is looked
// at, and an empty one ends the search.
static ko_map_elem_t *small_name_lookup(ko_map_t *map, ko_obj_t index) {
    const size_t alloc = map->alloc;
    if (alloc == 0) {
        return nullptr;
    }
    const uint8_t hash = (uint8_t)qstr_hash(KO_OBJ_QSTR_VALUE(index));
    const uint8_t *tags = map_tags(map);
    ko_map_elem_t *table = map->table;
    size_t pos = hash % alloc;
    for (size_t n = alloc; n != 0; --n) {
        const uint8_t t = tags[pos];
        if (t == hash || t == 0) {
            ko_obj_t k = table[pos].key;
            if (k == index) {
                return &table[pos];
            }
            if (k == KO_OBJ_NULL) {
                return nullptr;
            }
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
    }
    return nullptr;
}

static ko_map_elem_t *hashed_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind,
                                    bool compare_only_ptrs) {
    for (;;) {
        if (map->alloc == 0) {
            if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return nullptr;
            }
            ko_map_rehash(map);
        }
        size_t hash = key_hash(index);
        size_t pos = hash % map->alloc;
        size_t start_pos = pos;
        ko_map_elem_t *avail_slot = nullptr;
        const bool index_is_qstr = KO_OBJ_IS_QSTR(index);
        // The key's own string hash, when it is a string (key_hash has just stored it).
        const bool index_is_heap_str = !index_is_qstr && ko_obj_is_exact_type(index, &ko_type_str);
        const bool index_is_tuple = !index_is_qstr && ko_obj_is_exact_type(index, &ko_type_tuple);
        const uint8_t tuple_tag = (index_is_qstr || index_is_heap_str || compare_only_ptrs)
                                      ? 0
                                      : plain_tuple_tag(index, hash);
        const size_t index_hash = (index_is_qstr || index_is_heap_str) ? hash : tuple_tag;
        const uint8_t *const tags = map_tags(map);
        ko_map_elem_t *const table = map->table;
        const size_t alloc = map->alloc;
        for (;;) {
            if (index_hash != 0 && tags[pos] != 0 && tags[pos] != index_hash) {
                // Small tables have short runs: stepping slot by slot is as quick there.
                if (alloc >= 32) {
                    pos = skip_tag_words(tags, pos, start_pos, alloc, (uint8_t)index_hash);
                    if (pos == SIZE_MAX) {
                        goto full_round;
                    }
                } else {
                    do {
                        pos = pos + 1 == alloc ? 0 : pos + 1;
                        if (pos == start_pos) {
                            goto full_round;
                        }
                    } while (tags[pos] != 0 && tags[pos] != index_hash);
                }
            }
            ko_map_elem_t *slot = &table[pos];
            if (slot->key == KO_OBJ_NULL) {
                if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                ko_map_elem_t *taken = take_slot(map, avail_slot != nullptr ? avail_slot : slot, index);
                if (tuple_tag != 0) {
                    map_tags(map)[taken - table] = tuple_tag;
                }
                return taken;
            }
            if (slot->key == KO_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (slot->key == index ||
                       (!compare_only_ptrs && may_equal(slot->key, index_is_qstr, index_hash) &&
                        (index_is_heap_str   ? heap_str_key_equal(slot->key, (const ko_obj_str_t *)index)
                         : index_is_tuple ? tuple_key_equal(slot->key, (const ko_obj_tuple_t *)index)
                                          : ko_obj_equal(slot->key, index)))) {
                if (lookup_kind == KO_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    ko_map_key_set_changing(map);
                    map->used -= 1;
                    size_t next = pos + 1 == map->alloc ? 0 : pos + 1;
                    slot->key = map->table[next].key == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
                    map_tags(map)[pos] = 0;
                }
                return slot;
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start_pos) {
                break;
            }
        }
    full_round:
        if (lookup_kind != KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        if (avail_slot != nullptr) {
            ko_map_elem_t *taken = take_slot(map, avail_slot, index);
            if (tuple_tag != 0) {
                map_tags(map)[taken - table] = tuple_tag;
            }
            return taken;
        }
        ko_map_rehash(map);
    }
}

void ko_map_mark_deleted(ko_map_t *map, ko_map_elem_t *slot) {
    slot->key = KO_OBJ_SENTINEL;
    slot->value = KO_OBJ_NULL;
    if (!map->is_ordered) {
        map_tags(map)[slot - map->table] = 0;
    }
}

void ko_map_copy_table(ko_map_t *dest, const ko_map_t *src) {
    // The keys arrive all at once: a watched map (or one reusing a watched one's memory) changes.
    ko_map_key_set_changing(dest);
    std::memcpy(dest->table, src->table, src->alloc * sizeof(ko_map_elem_t));
    // Tags come along only between two owned hashed tables of one size; else they stay 0.
    if (!src->is_fixed && !src->is_ordered && !dest->is_ordered && dest->alloc == src->alloc) {
        std::memcpy(map_tags(dest), map_tags(src), src->alloc);
    }
}

// ---- Sets ----------------------------------------------------------------------------------------

void ko_set_init(ko_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new0(ko_obj_t, n);
}

void ko_set_rehash(ko_set_t *set) {
    size_t old_alloc = set->alloc;
    ko_obj_t *old_table = set->table;
    size_t new_alloc = ko_map_size_for(old_alloc + 1);
    ko_obj_t *table = m_new0(ko_obj_t, new_alloc);
    set->alloc = new_alloc;
    set->used = 0;
    set->table = table;
    // Plain keys go straight to the first empty slot from their hash while every key placed so
    // far is plain, as in the map rehash.
    bool direct = true;
    for (size_t i = 0; i < old_alloc; ++i) {
        ko_obj_t key = old_table[i];
        if (key == KO_OBJ_NULL || key == KO_OBJ_SENTINEL) {
            continue;
        }
        size_t hash;
        uint8_t tag;
        if (direct && plain_key_placement(key, &hash, &tag)) {
            size_t pos = hash % new_alloc;
            while (table[pos] != KO_OBJ_NULL) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            table[pos] = key;
            set->used += 1;
            continue;
        }
        direct = false;
        ko_set_lookup(set, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    m_del(ko_obj_t, old_table, old_alloc);
}

ko_obj_t ko_set_lookup(ko_set_t *set, ko_obj_t index, ko_map_lookup_kind_t lookup_kind) {
    const bool add = (lookup_kind & KO_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & KO_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    for (;;) {
        if (set->alloc == 0) {
            if (!add) {
                return KO_OBJ_NULL;
            }
            ko_set_rehash(set);
        }
        size_t hash = (size_t)KO_OBJ_SMALL_INT_VALUE(ko_unary_op(KO_UNARY_OP_HASH, index));
        size_t pos = hash % set->alloc;
        size_t start_pos = pos;
        ko_obj_t *avail_slot = nullptr;
        for (;;) {
            ko_obj_t elem = set->table[pos];
            if (elem == KO_OBJ_NULL) {
                if (!add) {
                    return KO_OBJ_NULL;
                }
                ko_obj_t *slot = avail_slot != nullptr ? avail_slot : &set->table[pos];
                set->used += 1;
                *slot = index;
                return index;
            }
            if (elem == KO_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = &set->table[pos];
                }
            } else if (ko_obj_equal(elem, index)) {
                if (remove) {
                    set->used -= 1;
                    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
                    set->table[pos] = set->table[next] == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
                }
                return elem;
            }
            pos = pos + 1 == set->alloc ? 0 : pos + 1;
            if (pos == start_pos) {
                break;
            }
        }
        if (!add) {
            return KO_OBJ_NULL;
        }
        if (avail_slot != nullptr) {
            set->used += 1;
            *avail_slot = index;
            return index;
        }
        ko_set_rehash(set);
    }
}

ko_obj_t ko_set_remove_first(ko_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        if (ko_set_slot_is_filled(set, pos)) {
            ko_obj_t elem = set->table[pos];
            set->used -= 1;
            size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
            set->table[pos] = set->table[next] == KO_OBJ_NULL ? KO_OBJ_NULL : KO_OBJ_SENTINEL;
            return elem;
        }
    }
    return KO_OBJ_NULL;
}

void ko_set_clear(ko_set_t *set) {
    m_del(ko_obj_t, set->table, set->alloc);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
