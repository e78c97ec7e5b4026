// Hash maps and set tables: open addressing with linear probing, ordered linear tables and
// fixed read-only tables. Owns ko_map_t, ko_set_t, the dictionary record and the growth sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct ko_map_elem_t {
    ko_obj_t key;
    ko_obj_t value;
};

// Entries of a read-only table: same two-word layout as ko_map_elem_t.
struct ko_rom_map_elem_t {
    ko_obj_t key;
    ko_obj_t value;
};
static_assert(sizeof(ko_rom_map_elem_t) == sizeof(ko_map_elem_t));

// Set once a key that is an instance of a class defined in Python (a str subclass, or a class
// with its own equality) has been placed in any hashed map of this run. Until then the keys of a
// hashed map that compare equal to an exact str are strs holding that same text, so no map holds
// two keys matching one text: the str-key lookups rely on that. Cleared at interpreter start.
extern bool ko_map_instance_keys_seen;

struct ko_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;  // the table is not owned: never grown, written or freed
    size_t is_ordered : 1;
    size_t used : 29;
    size_t alloc;
    ko_map_elem_t *table;
};
static_assert(sizeof(ko_map_t) == 12);

struct ko_set_t {
    size_t alloc;
    size_t used;
    ko_obj_t *table;
};

// The dictionary object: a header and its map.
struct ko_obj_dict_t {
    ko_obj_base_t base;
    ko_map_t map;
};

enum ko_map_lookup_kind_t {
    KO_MAP_LOOKUP = 0,
    KO_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    KO_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    KO_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,  // sets only
};

// A slot is empty when its key is NULL and deleted when its key is the sentinel.
inline bool ko_map_slot_is_filled(const ko_map_t *map, size_t pos) {
    return map->table[pos].key != KO_OBJ_NULL && map->table[pos].key != KO_OBJ_SENTINEL;
}
inline bool ko_set_slot_is_filled(const ko_set_t *set, size_t pos) {
    return set->table[pos] != KO_OBJ_NULL && set->table[pos] != KO_OBJ_SENTINEL;
}

// A fixed ordered map over a read-only table of qstr keys.
#define KO_CONST_MAP_INIT(table_)                                                    \
    {1, 1, 1, sizeof(table_) / sizeof(ko_rom_map_elem_t),                            \
     sizeof(table_) / sizeof(ko_rom_map_elem_t), (ko_map_elem_t *)(table_)}

#define KO_DEFINE_CONST_MAP(map_name, table_name) \
    const ko_map_t map_name = KO_CONST_MAP_INIT(table_name)

#define KO_DEFINE_CONST_DICT(dict_name, table_name) \
    const ko_obj_dict_t dict_name = {{&ko_type_dict}, KO_CONST_MAP_INIT(table_name)}

// Table size for at least `x` slots, from the fixed growth sequence.
size_t ko_map_size_for(size_t x);

void ko_map_init(ko_map_t *map, size_t n);
void ko_map_init_fixed_table(ko_map_t *map, size_t n, const ko_rom_map_elem_t *table);
ko_map_t *ko_map_new(size_t n);
void ko_map_deinit(ko_map_t *map);
void ko_map_free(ko_map_t *map);
void ko_map_clear(ko_map_t *map);
void ko_map_rehash(ko_map_t *map);
// Turns a filled slot of an unordered map into a deleted one (key sentinel, value NULL), keeping
// the table's probing aids in step; `used` is the caller's to adjust.
void ko_map_mark_deleted(ko_map_t *map, ko_map_elem_t *slot);
// Copies every slot of src's table (deleted ones included) into dest's table of at least as
// many slots, with the probing aids when both are owned hashed tables of the same size.
void ko_map_copy_table(ko_map_t *dest, const ko_map_t *src);
// The returned slot belongs to the map; a freshly added slot has value NULL for the caller to
// fill. Adding to or removing from a fixed map raises TypeError.
//
// Names (interned keys) are looked up in the same few maps over and over: globals, instance
// members, class dictionaries. A small direct-mapped cache remembers where a name was found in a
// hashed map: (map, its table, slot). An entry is trusted only after checking the live map: the
// map still has that table, the slot is inside it and holds exactly that key word. Keys are
// unique within a table, so such a slot is the one a full search would return; stale entries
// (freed maps, rehashed tables, deleted keys) simply fail the check.
struct ko_map_lookup_cache_entry_t {
    const ko_map_t *map;
    const ko_map_elem_t *table;
    ko_obj_t key;
    size_t slot;
};
constexpr size_t KO_MAP_LOOKUP_CACHE_BITS = 9;
extern ko_map_lookup_cache_entry_t ko_map_lookup_cache[1u << KO_MAP_LOOKUP_CACHE_BITS];

inline ko_map_lookup_cache_entry_t *ko_map_lookup_cache_entry(const ko_map_t *map, ko_obj_t key) {
    uint32_t h = ((uint32_t)(uintptr_t)map >> 2) ^ (uint32_t)ko_obj_word(key);
    h *= 2654435761u;
    return &ko_map_lookup_cache[h >> (32 - KO_MAP_LOOKUP_CACHE_BITS)];
}

ko_map_elem_t *ko_map_lookup_uncached(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind);

inline ko_map_elem_t *ko_map_lookup(ko_map_t *map, ko_obj_t index, ko_map_lookup_kind_t lookup_kind) {
    // Only a found name of a hashed map is cached; adding to a fixed map must still refuse. The
    // probe a remembered slot saves compares the name with the keys before it; that runs no
    // Python code unless the map may hold an instance of a Python class as a key (its __eq__
    // is then asked), so such maps always probe.
    if (KO_OBJ_IS_QSTR(index) && !map->is_ordered && lookup_kind != KO_MAP_LOOKUP_REMOVE_IF_FOUND &&
        (lookup_kind == KO_MAP_LOOKUP || !map->is_fixed) &&
        (map->all_keys_are_qstrs || !ko_map_instance_keys_seen)) {
        const ko_map_lookup_cache_entry_t *e = ko_map_lookup_cache_entry(map, index);
        if (e->map == map && e->key == index && e->table == map->table && e->slot < map->alloc &&
            map->table[e->slot].key == index) {
            return &map->table[e->slot];
        }
    }
    return ko_map_lookup_uncached(map, index, lookup_kind);
}
// The lookup of read-only callers (never adds or removes).
inline const ko_map_elem_t *ko_map_lookup_const(const ko_map_t *map, ko_obj_t index) {
    return ko_map_lookup(const_cast<ko_map_t *>(map), index, KO_MAP_LOOKUP);
}

// Lookup of an interned name in a map; for a read-only table the found slot is remembered, so
// repeated lookups of the same name (built-ins, methods of built-in types) skip the linear search.
const ko_map_elem_t *ko_map_lookup_fixed_name(const ko_map_t *map, qstr name);

// Class dictionaries are watched: adding or removing a key of a watched map, or replacing or
// dropping its table, advances ko_map_watched_version, so a cache of where a name is found along
// a class and its bases stays valid while the version is unchanged (a value written into an
// existing slot is read back live by such caches). Watching is a bit filter over map addresses:
// a map sharing a bit with a watched one (or reusing a dead one's memory) advances the version
// too, which only costs a refill.
constexpr size_t KO_MAP_WATCH_BITS = 10;
extern uint32_t ko_map_watch_filter[(1u << KO_MAP_WATCH_BITS) / 32];
extern uint32_t ko_map_watched_version;

inline uint32_t ko_map_watch_bit(const ko_map_t *map) {
    return ((uint32_t)(uintptr_t)map * 2654435761u) >> (32 - KO_MAP_WATCH_BITS);
}
void ko_map_watch(const ko_map_t *map);
// Advances the version (also for changes that are not about one map, such as a new class).
void ko_map_watched_changed();
inline void ko_map_key_set_changing(const ko_map_t *map) {
    uint32_t b = ko_map_watch_bit(map);
    if ((ko_map_watch_filter[b >> 5] >> (b & 31)) & 1) {
        ko_map_watched_changed();
    }
}

void ko_set_init(ko_set_t *set, size_t n);
ko_obj_t ko_set_lookup(ko_set_t *set, ko_obj_t index, ko_map_lookup_kind_t lookup_kind);
void ko_set_rehash(ko_set_t *set);
ko_obj_t ko_set_remove_first(ko_set_t *set);
void ko_set_clear(ko_set_t *set);
