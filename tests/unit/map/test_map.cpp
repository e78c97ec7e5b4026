// Maps and sets: hashed probing and the growth sequence, deleted slots, ordered maps, fixed
// read-only maps and the interned-string fast path.
#include <gtest/gtest.h>

#include <vector>

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "tests/unit/obj/objcore_test_support.h"

using MapTest = CoreTest;

static ko_obj_t q(const char *s) { return KO_OBJ_NEW_QSTR(qstr_from_str(s)); }

// The value is stored after the lookup, because the lookup only finds or claims the slot for the
// key. A key that is already present therefore gets its value overwritten, and the returned key is
// the one held in the table.
static ko_obj_t add(ko_map_t *map, ko_obj_t key, ko_obj_t value) {
    ko_map_elem_t *slot = ko_map_lookup(map, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_NE(slot, nullptr);
    slot->value = value;
    return slot->key;
}

// A miss is folded into KO_OBJ_NULL, so callers can compare one result instead of testing the slot
// pointer first.
static ko_obj_t get(ko_map_t *map, ko_obj_t key) {
    ko_map_elem_t *slot = ko_map_lookup(map, key, KO_MAP_LOOKUP);
    return slot == nullptr ? KO_OBJ_NULL : slot->value;
}

TEST(MapSizes, GrowthSequence) {
    struct Case {
        size_t x;
        size_t size;
    };
    // Small requests step through even sizes up to 12, and the next size is 17. Above 54907 the
    // expected sizes follow x + x/2 with the low bit set: 54908 + 27454 = 82362, which becomes
    // 82363, and 60000 gives 90000, then 90001.
    const Case cases[] = {{0, 0},    {1, 2},     {3, 4},     {12, 12},   {13, 17},
                          {54907, 54907}, {54908, 82363}, {60000, 90001}};
    for (const Case &c : cases) {
        EXPECT_EQ(ko_map_size_for(c.x), c.size) << c.x;
    }
}

TEST_F(MapTest, HashedMapGrowsOnlyWhenFull) {
    ko_map_t map;
    ko_map_init(&map, 0);
    EXPECT_EQ(map.alloc, 0u);
    // Entry i is the table size after insertion i + 1. A size changes only when an insertion finds
    // no room: the third key turns 2 into 4, the thirteenth turns 12 into 17, and the eighteenth
    // turns 17 into 23.
    const size_t expect_alloc[] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 17, 17, 17, 17, 17, 23};
    for (size_t i = 0; i < std::size(expect_alloc); ++i) {
        add(&map, KO_OBJ_NEW_SMALL_INT((ko_int_t)i * 7), KO_OBJ_NEW_SMALL_INT((ko_int_t)i));
        EXPECT_EQ(map.alloc, expect_alloc[i]) << "after insertion " << i + 1;
        EXPECT_EQ(map.used, i + 1);
    }
    // Every key is looked up again after the last growth, since each growth has to place the
    // earlier keys anew for the larger table size.
    for (size_t i = 0; i < std::size(expect_alloc); ++i) {
        EXPECT_EQ(get(&map, KO_OBJ_NEW_SMALL_INT((ko_int_t)i * 7)), KO_OBJ_NEW_SMALL_INT((ko_int_t)i));
    }
    // The stored keys are multiples of 7, so 1 is absent and the probe has to end in a miss.
    EXPECT_EQ(get(&map, KO_OBJ_NEW_SMALL_INT(1)), KO_OBJ_NULL);
    EXPECT_FALSE(map.all_keys_are_qstrs);

    ko_map_t sized;
    // The requested 5 is taken as it is, although growth from 4 would have gone to 6. Only the
    // sixth insertion moves the table onto the usual sequence.
    ko_map_init(&sized, 5);
    for (int i = 0; i < 5; ++i) {
        add(&sized, KO_OBJ_NEW_SMALL_INT(i), ko_const_none);
    }
    EXPECT_EQ(sized.alloc, 5u) << "a map keeps its initial size until full";
    add(&sized, KO_OBJ_NEW_SMALL_INT(5), ko_const_none);
    EXPECT_EQ(sized.alloc, 6u);
    ko_map_deinit(&map);
    ko_map_deinit(&sized);
}

TEST_F(MapTest, DeletedSlotsKeepProbeChainsAndAreReused) {
    ko_map_t map;
    ko_map_init(&map, 5);
    // 1, 6 and 11 all hash to slot 1 of 5: they occupy slots 1, 2, 3.
    const ko_obj_t k1 = KO_OBJ_NEW_SMALL_INT(1), k6 = KO_OBJ_NEW_SMALL_INT(6), k11 = KO_OBJ_NEW_SMALL_INT(11);
    add(&map, k1, ko_const_true);
    add(&map, k6, ko_const_false);
    add(&map, k11, ko_const_none);
    // Key 11 sits in slot 3 and is reached through slots 1 and 2. Emptying slot 2 outright would
    // end that probe early, so a marker has to stay there while the entry count still drops to 2.
    ko_map_elem_t *removed = ko_map_lookup(&map, k6, KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, ko_const_false) << "the removed value stays readable";
    EXPECT_EQ(map.table[2].key, KO_OBJ_SENTINEL) << "the next slot is occupied";
    EXPECT_EQ(get(&map, k11), ko_const_none) << "a key that probed past the deleted slot is found";
    EXPECT_EQ(map.used, 2u);
    ko_map_elem_t *again = ko_map_lookup(&map, k6, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(again, &map.table[2]) << "re-adding reuses the deleted slot";
    // Removing the last of a chain leaves an empty slot, not a marker.
    ko_map_lookup(&map, k11, KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    // Slot 4 was never filled, so no probe chain runs on through slot 3 and it can go back to
    // empty.
    EXPECT_EQ(map.table[3].key, KO_OBJ_NULL);
    EXPECT_EQ(ko_map_lookup(&map, k11, KO_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    ko_map_deinit(&map);
}

TEST_F(MapTest, FullTableWithDeletedSlotsIsReusedNotGrown) {
    ko_map_t map;
    ko_map_init(&map, 2);
    add(&map, KO_OBJ_NEW_SMALL_INT(0), ko_const_none);
    add(&map, KO_OBJ_NEW_SMALL_INT(1), ko_const_none);
    // Slot 1 is still occupied, so slot 0 gets a marker. From here on the table holds no empty
    // slot that could stop a probe.
    ko_map_lookup(&map, KO_OBJ_NEW_SMALL_INT(0), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[0].key, KO_OBJ_SENTINEL);
    // Key 4 starts at slot 4 % 2 = 0, passes the marker and key 1, and comes back round without a
    // match. The marker is then reused, so the size stays 2.
    add(&map, KO_OBJ_NEW_SMALL_INT(4), ko_const_true);
    EXPECT_EQ(map.alloc, 2u);
    EXPECT_EQ(get(&map, KO_OBJ_NEW_SMALL_INT(4)), ko_const_true);
    // Key 6 also starts at slot 0 and meets keys 4 and 1. With no empty slot to stop at, the
    // search must notice that it is back at its start, or it would loop forever.
    EXPECT_EQ(get(&map, KO_OBJ_NEW_SMALL_INT(6)), KO_OBJ_NULL) << "a full round ends the search";
    ko_map_deinit(&map);
}

TEST_F(MapTest, InternedStringFastPath) {
    ko_map_t map;
    ko_map_init(&map, 0);
    add(&map, q("alpha"), KO_OBJ_NEW_SMALL_INT(1));
    add(&map, q("beta"), KO_OBJ_NEW_SMALL_INT(2));
    EXPECT_TRUE(map.all_keys_are_qstrs);
    // A non-string key cannot be present: no hashing (test_type_hashable would be asked).
    test_obj_t other = {{&test_type_hashable}, 1};
    EXPECT_EQ(ko_map_lookup(&map, KO_OBJ_FROM_PTR(&other), KO_MAP_LOOKUP), nullptr);
    // A str object with the same text finds the interned key.
    static const uint8_t text[] = "beta";
    // This string is built by hand with its own hash and length and is not an interned value, so
    // the match has to come from the text and not from comparing object words.
    ko_obj_str_t beta = {{&ko_type_str}, qstr_compute_hash("beta", 4), 4, text};
    ASSERT_NE(ko_map_lookup(&map, KO_OBJ_FROM_PTR(&beta), KO_MAP_LOOKUP), nullptr);
    EXPECT_EQ(get(&map, KO_OBJ_FROM_PTR(&beta)), KO_OBJ_NEW_SMALL_INT(2));
    // A single key that is not an interned string ends the fast path for the whole map. The
    // lookups that follow check that both kinds of key are still found by the general path.
    add(&map, KO_OBJ_FROM_PTR(&other), ko_const_none);
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(get(&map, KO_OBJ_FROM_PTR(&other)), ko_const_none);
    EXPECT_EQ(get(&map, q("alpha")), KO_OBJ_NEW_SMALL_INT(1));
    // Clearing drops the table and also restores the flag, so an emptied map can use the fast path
    // again.
    ko_map_clear(&map);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    EXPECT_EQ(map.table, nullptr);
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrder) {
    ko_map_t map;
    ko_map_init(&map, 0);
    // The flag is set before the first insertion, because it decides how entries are laid out: in
    // sequence from slot 0 instead of by hash.
    map.is_ordered = 1;
    const char *names[] = {"one", "two", "three", "four", "five", "six"};
    for (size_t i = 0; i < std::size(names); ++i) {
        add(&map, q(names[i]), KO_OBJ_NEW_SMALL_INT((ko_int_t)i));
    }
    EXPECT_EQ(map.alloc, 8u) << "ordered tables grow by 4 slots";
    // Removing index 1 shifts the four later entries down by one and leaves five live entries in
    // slots 0 to 4. The returned slot 5 lies just past them, with a null key but the old value
    // still readable.
    ko_map_elem_t *slot = ko_map_lookup(&map, q("two"), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, &map.table[5]) << "the removed entry moves to the slot that left the end";
    EXPECT_EQ(slot->key, KO_OBJ_NULL);
    EXPECT_EQ(slot->value, KO_OBJ_NEW_SMALL_INT(1));
    const char *rest[] = {"one", "three", "four", "five", "six"};
    ASSERT_EQ(map.used, std::size(rest));
    for (size_t i = 0; i < std::size(rest); ++i) {
        EXPECT_EQ(map.table[i].key, q(rest[i]));
    }
    ko_map_deinit(&map);
}

// Both constant objects below are built over this one array. Its keys must all be interned
// strings, since the map built from it reports all_keys_are_qstrs.
static const ko_rom_map_elem_t rom_table[] = {
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_INT(1)},
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_INT(2)},
};
KO_DEFINE_CONST_MAP(rom_map, rom_table);
KO_DEFINE_CONST_DICT(rom_dict, rom_table);

TEST_F(MapTest, FixedMapIsReadOnly) {
    EXPECT_TRUE(rom_map.is_fixed && rom_map.is_ordered && rom_map.all_keys_are_qstrs);
    EXPECT_EQ(rom_map.used, 2u);
    EXPECT_EQ(rom_map.alloc, 2u);
    EXPECT_EQ(rom_dict.base.type, &ko_type_dict);
    EXPECT_EQ(rom_dict.map.table, rom_map.table);
    EXPECT_TRUE(rom_dict.map.is_fixed);
    const ko_map_elem_t *e = ko_map_lookup_const(&rom_map, KO_OBJ_NEW_QSTR(KO_QSTR_count));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, KO_OBJ_NEW_SMALL_INT(2));
    // The cast is needed only because the general lookup takes a mutable map. The object is
    // constant, so a writing lookup has to raise before it stores anything.
    ko_map_t *m = const_cast<ko_map_t *>(&rom_map);
    const ko_map_lookup_kind_t writes[] = {KO_MAP_LOOKUP_ADD_IF_NOT_FOUND, KO_MAP_LOOKUP_REMOVE_IF_FOUND};
    for (ko_map_lookup_kind_t kind : writes) {
        try {
            // The key is present in the table, so even an add that would insert nothing is
            // expected to raise TypeError.
            ko_map_lookup(m, KO_OBJ_NEW_QSTR(KO_QSTR_append), kind);
            FAIL() << "a fixed map accepted kind " << kind;
        } catch (const test_raised &r) {
            EXPECT_EQ(r.type, &ko_type_TypeError);
        }
    }
    EXPECT_EQ(rom_map.used, 2u);

    // A fixed map over caller-owned storage (keyword arguments) is read-only too.
    ko_map_t kw;
    // The table belongs to the caller, so this map is not deinitialised at the end of the test.
    ko_map_init_fixed_table(&kw, 2, rom_table);
    EXPECT_NE(ko_map_lookup(&kw, KO_OBJ_NEW_QSTR(KO_QSTR_append), KO_MAP_LOOKUP), nullptr);
    EXPECT_THROW(ko_map_rehash(&kw), test_raised);
}

TEST_F(MapTest, FailedGrowthLeavesTheMapAsItWas) {
    ko_map_t map;
    ko_map_init(&map, 2);
    add(&map, KO_OBJ_NEW_SMALL_INT(0), ko_const_true);
    add(&map, KO_OBJ_NEW_SMALL_INT(1), ko_const_false);
    ko_map_elem_t *table = map.table;
    // The map is full at 2 entries, so the next insertion must allocate a larger table, and that
    // first allocation is made to fail. The exception leaves add() before it writes a value.
    test_fail_nth_alloc(1);
    EXPECT_THROW(add(&map, KO_OBJ_NEW_SMALL_INT(2), ko_const_none), test_raised);
    // The same pointer, size and count show that the old table is given up only once its
    // replacement exists.
    EXPECT_EQ(map.table, table);
    EXPECT_EQ(map.alloc, 2u);
    EXPECT_EQ(map.used, 2u);
    EXPECT_EQ(get(&map, KO_OBJ_NEW_SMALL_INT(1)), ko_const_false);
    ko_map_deinit(&map);
}

TEST_F(MapTest, SetToggleRemoveFirstAndGrowth) {
    ko_set_t set;
    ko_set_init(&set, 0);
    for (ko_int_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ko_set_lookup(&set, KO_OBJ_NEW_SMALL_INT(i), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND),
                  KO_OBJ_NEW_SMALL_INT(i));
    }
    EXPECT_EQ(set.alloc, 6u);
    EXPECT_EQ(set.used, 5u);
    const auto toggle = KO_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    EXPECT_EQ(ko_set_lookup(&set, KO_OBJ_NEW_SMALL_INT(3), toggle), KO_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ko_set_lookup(&set, KO_OBJ_NEW_SMALL_INT(3), KO_MAP_LOOKUP), KO_OBJ_NULL);
    // Toggling returns the element whether it was added or removed, so the result alone does not
    // tell which happened. The plain lookups after each toggle do.
    EXPECT_EQ(ko_set_lookup(&set, KO_OBJ_NEW_SMALL_INT(3), toggle), KO_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ko_set_lookup(&set, KO_OBJ_NEW_SMALL_INT(3), KO_MAP_LOOKUP), KO_OBJ_NEW_SMALL_INT(3));
    std::vector<ko_int_t> seen;
    // Each call takes one element out and the null result marks the empty set. The elements come
    // out in table order, which here is 0 to 4 because five small keys in six slots each sit at
    // their own value, including the re-added 3.
    for (ko_obj_t k; (k = ko_set_remove_first(&set)) != KO_OBJ_NULL;) {
        seen.push_back(KO_OBJ_SMALL_INT_VALUE(k));
    }
    EXPECT_EQ(seen, (std::vector<ko_int_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(set.used, 0u);
    ko_set_clear(&set);
    EXPECT_EQ(set.alloc, 0u);
}
