// The heap against a plain reference model: a list of areas with one state per block, where an
// allocation takes the lowest run of free blocks over the areas in order, a failed search
// collects and then grows, and reallocation grows or shrinks in place when it can. Long random
// runs of allocations, frees, reallocations, dropped references and collections must give the
// same address for every allocation and the same allocation table after every step, which checks
// that the search hints never skip a free run (after frees, shrinks, collections and growth).

#include <algorithm>
#include <vector>

#include "tests/unit/gc/gc_test_support.h"

namespace {

constexpr size_t kNone = SIZE_MAX;

struct ModelArea {
    uint8_t *pool;
    std::vector<uint8_t> state;  // BLOCK_FREE, BLOCK_HEAD or BLOCK_TAIL per block
};

// Where an allocation lies in the model.
struct Place {
    size_t area = kNone;
    size_t block = 0;
};

class Model {
public:
    std::vector<ModelArea> areas;

    Place first_fit(size_t blocks) const {
        for (size_t a = 0; a < areas.size(); ++a) {
            size_t run = 0;
            for (size_t b = 0; b < areas[a].state.size(); ++b) {
                run = areas[a].state[b] == BLOCK_FREE ? run + 1 : 0;
                if (run == blocks) {
                    return Place{a, b + 1 - blocks};
                }
            }
        }
        return Place{};
    }
    void take(Place p, size_t blocks) {
        areas[p.area].state[p.block] = BLOCK_HEAD;
        for (size_t k = 1; k < blocks; ++k) {
            areas[p.area].state[p.block + k] = BLOCK_TAIL;
        }
    }
    size_t length(Place p) const {
        const std::vector<uint8_t> &s = areas[p.area].state;
        size_t end = p.block + 1;
        while (end < s.size() && s[end] == BLOCK_TAIL) {
            ++end;
        }
        return end - p.block;
    }
    void release_from(Place p, size_t from_block) {
        std::vector<uint8_t> &s = areas[p.area].state;
        size_t end = p.block + length(p);
        for (size_t b = from_block; b < end; ++b) {
            s[b] = BLOCK_FREE;
        }
    }
    size_t free_after(Place p, size_t need) const {
        const std::vector<uint8_t> &s = areas[p.area].state;
        size_t b = p.block + length(p);
        size_t n = 0;
        while (n < need && b + n < s.size() && s[b + n] == BLOCK_FREE) {
            ++n;
        }
        return n;
    }
    Place locate(const void *ptr) const {
        for (size_t a = 0; a < areas.size(); ++a) {
            const uint8_t *q = (const uint8_t *)ptr;
            if (q >= areas[a].pool && q < areas[a].pool + 16 * areas[a].state.size()) {
                return Place{a, (size_t)(q - areas[a].pool) / 16};
            }
        }
        return Place{};
    }
    void *address(Place p) const { return areas[p.area].pool + 16 * p.block; }
};

class GcModel : public HeapTest {
protected:
    static constexpr size_t kSlots = 48;

    GcModel() : HeapTest(4096) {}

    uint32_t seed = 12345;
    uint32_t next(uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    }

    Model model;
    void **slots = nullptr;  // the rooted table of live objects, itself on the heap

    // How often each path was taken, so that a run is known to have covered them.
    struct {
        int collected_on_failure = 0;
        int grown = 0;
        int grown_early = 0;  // grown after a collection that freed little
        int failed = 0;
        int grown_in_place = 0;
        int moved = 0;
    } seen;

    void SetUp() override {
        HeapTest::SetUp();
        const ko_state_mem_area_t &a = ko_state_ctx.mem.area;
        model.areas.push_back(
            ModelArea{a.gc_pool_start, std::vector<uint8_t>(a.gc_alloc_table_byte_len * 4)});
        slots = (void **)expect_alloc(kSlots * sizeof(void *), 0);
        ASSERT_NE(slots, nullptr);
        roots[0] = slots;
    }

    // The model's collection: everything not reachable from the slot table is freed, and an
    // emptied area other than the first goes away.
    void model_collect() {
        Model live = model;
        for (ModelArea &a : live.areas) {
            std::fill(a.state.begin(), a.state.end(), BLOCK_FREE);
        }
        auto keep_alloc = [&](void *p) {
            Place at = model.locate(p);
            ASSERT_NE(at.area, kNone);
            live.take(at, model.length(at));
        };
        keep_alloc(slots);
        for (size_t i = 0; i < kSlots; ++i) {
            if (slots[i] != nullptr) {
                keep_alloc(slots[i]);
            }
        }
        model = live;
        for (size_t a = model.areas.size(); a-- > 1;) {
            bool empty = true;
            for (uint8_t s : model.areas[a].state) {
                empty = empty && s == BLOCK_FREE;
            }
            if (empty) {
                model.areas.erase(model.areas.begin() + (ptrdiff_t)a);
            }
        }
    }

    // The model's growth by one area (the heap's last); false when the port heap cannot give it.
    bool model_grow(size_t blocks) {
        if (compute_heap_size(blocks) > fake_port::largest_free) {
            return false;
        }
        ++seen.grown;
        // The grown area is the heap's last one; its size is checked by the area tests.
        const ko_state_mem_area_t *last = &ko_state_ctx.mem.area;
        while (last->next != nullptr) {
            last = last->next;
        }
        size_t n = 0;
        for (const ko_state_mem_area_t *a = &ko_state_ctx.mem.area; a != nullptr; a = a->next) {
            ++n;
        }
        EXPECT_EQ(n, model.areas.size() + 1) << "the heap grew by one area";
        if (n != model.areas.size() + 1) {
            return false;
        }
        model.areas.push_back(
            ModelArea{last->gc_pool_start, std::vector<uint8_t>(last->gc_alloc_table_byte_len * 4)});
        return true;
    }

    // What gc_alloc must do: search, then collect (when automatic collection is on), grow when
    // the collection left less than a quarter of the heap free, and search; then grow and search.
    Place model_alloc(size_t blocks) {
        Place p = model.first_fit(blocks);
        if (p.area != kNone) {
            return p;
        }
        if (ko_state_ctx.mem.gc_auto_collect_enabled) {
            ++seen.collected_on_failure;
            model_collect();
            size_t total = 0;
            size_t free_blocks = 0;
            for (const ModelArea &a : model.areas) {
                total += a.state.size();
                free_blocks += (size_t)std::count(a.state.begin(), a.state.end(), BLOCK_FREE);
            }
            if (free_blocks < total / 4) {
                seen.grown_early += model_grow(blocks);
            }
            p = model.first_fit(blocks);
            if (p.area != kNone) {
                return p;
            }
        }
        if (!model_grow(blocks)) {
            ++seen.failed;
            return Place{};
        }
        return model.first_fit(blocks);
    }

    void *expect_alloc(size_t bytes, unsigned flags) {
        void *p = gc_alloc(bytes, flags);
        size_t blocks = (bytes + 15) / 16;
        Place want = model_alloc(blocks);
        if (want.area == kNone) {
            EXPECT_EQ(p, nullptr) << "allocation of " << bytes;
            return p;
        }
        EXPECT_EQ(p, model.address(want)) << "allocation of " << bytes << " is not first fit";
        if (p == model.address(want)) {
            model.take(want, blocks);
        }
        return p;
    }

    void *expect_realloc(void *ptr, size_t bytes, bool allow_move) {
        void *p = gc_realloc(ptr, bytes, allow_move);
        Place at = model.locate(ptr);
        size_t cur = model.length(at);
        size_t want_blocks = (bytes + 15) / 16;
        if (want_blocks <= cur) {
            model.release_from(at, at.block + want_blocks);
            EXPECT_EQ(p, ptr) << "shrinking stays in place";
            return p;
        }
        if (model.free_after(at, want_blocks - cur) == want_blocks - cur) {
            model.take(at, want_blocks);
            ++seen.grown_in_place;
            EXPECT_EQ(p, ptr) << "growing over free blocks stays in place";
            return p;
        }
        if (!allow_move) {
            EXPECT_EQ(p, nullptr);
            return p;
        }
        Place fresh = model_alloc(want_blocks);
        if (fresh.area == kNone) {
            EXPECT_EQ(p, nullptr);
            return p;
        }
        EXPECT_EQ(p, model.address(fresh)) << "a moved block goes to the first fit";
        ++seen.moved;
        model.take(fresh, want_blocks);
        Place old = model.locate(ptr);  // areas may have been released meanwhile
        if (old.area != kNone) {
            model.release_from(old, old.block);
        }
        return p;
    }

    // The heap's tables and areas against the model's.
    void expect_same_tables(int step) {
        size_t a = 0;
        for (const ko_state_mem_area_t *area = &ko_state_ctx.mem.area; area != nullptr;
             area = area->next, ++a) {
            ASSERT_LT(a, model.areas.size()) << "step " << step << ": the heap has an extra area";
            const ModelArea &m = model.areas[a];
            ASSERT_EQ(area->gc_pool_start, m.pool) << "step " << step;
            ASSERT_EQ(area->gc_alloc_table_byte_len * 4, m.state.size()) << "step " << step;
            for (size_t b = 0; b < m.state.size(); ++b) {
                unsigned s = (area->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3u;
                ASSERT_EQ(s, m.state[b]) << "step " << step << ": area " << a << " block " << b;
            }
        }
        ASSERT_EQ(a, model.areas.size()) << "step " << step << ": the heap lacks an area";
    }

    size_t random_bytes() {
        switch (next(8)) {
            case 0:
                // Now and then more than any area (or the port heap) can hold.
                return next(10) == 0 ? 1 + next(16000) : 1 + next(600);
            case 1:
            case 2:
                return 1 + next(160);
            default:
                return 1 + next(40);
        }
    }

    void run(int steps) {
        for (int step = 0; step < steps; ++step) {
            size_t slot = next(kSlots);
            switch (next(10)) {
                case 0:
                case 1:
                case 2:
                case 3: {
                    // Allocate: kept in a slot, or garbage straight away.
                    void *p = expect_alloc(random_bytes(), next(2) ? GC_ALLOC_FLAG_DO_NOT_COLLECT : 0);
                    if (next(3) != 0) {
                        slots[slot] = p;
                    }
                    break;
                }
                case 4:
                    if (slots[slot] != nullptr) {
                        gc_free(slots[slot]);
                        model.release_from(model.locate(slots[slot]), model.locate(slots[slot]).block);
                        slots[slot] = nullptr;
                    }
                    break;
                case 5:
                case 6:
                    if (slots[slot] != nullptr) {
                        void *p = expect_realloc(slots[slot], random_bytes(), next(3) != 0);
                        if (p != nullptr) {
                            slots[slot] = p;
                        }
                    }
                    break;
                case 7:
                case 8:
                    slots[slot] = nullptr;  // now garbage
                    break;
                default:
                    if (next(4) == 0) {
                        gc_collect();
                        model_collect();
                    }
                    break;
            }
            expect_same_tables(step);
            if (HasFatalFailure() || HasNonfatalFailure()) {
                return;
            }
        }
    }
};

TEST_F(GcModel, FirstFitInOneAreaThroughFreesShrinksAndCollections) {
    fake_port::largest_free = 0;  // no growth: failures collect, then return NULL
    for (uint32_t s : {1u, 2u, 3u, 99u}) {
        seed = s;
        run(3000);
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_GT(seen.collected_on_failure, 0);
    EXPECT_GT(seen.failed, 0);
    EXPECT_GT(seen.grown_in_place, 0);
    EXPECT_GT(seen.moved, 0);
}

TEST_F(GcModel, FirstFitAcrossGrownAreasThatComeAndGo) {
    fake_port::largest_free = 12 * 1024;
    for (uint32_t s : {7u, 8u, 1234u}) {
        seed = s;
        run(4000);
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_GT(seen.collected_on_failure, 0);
    EXPECT_GT(seen.grown, 0);
    EXPECT_GT(seen.failed, 0) << "requests larger than the port heap can give";
    EXPECT_GT(seen.grown_early, 0) << "collections that left little free";
}

TEST_F(GcModel, WithAutomaticCollectionOffFailuresGrowAtOnce) {
    fake_port::largest_free = 8 * 1024;
    ko_state_ctx.mem.gc_auto_collect_enabled = 0;
    for (uint32_t s : {5u, 4242u}) {
        seed = s;
        run(3000);
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_EQ(seen.collected_on_failure, 0);
    EXPECT_GT(seen.grown, 0);
}

}  // namespace
