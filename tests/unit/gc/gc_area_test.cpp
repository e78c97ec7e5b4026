// Heap growth tests: collecting before growing, new areas from the port heap sized like the
// whole heap, their release when empty, and failure when the port heap is short.

#include <vector>

#include "tests/unit/gc/gc_test_support.h"

namespace {

// Uses a small first area so that a few dozen allocations exhaust it. The tests set largest_free
// to decide whether the port heap can supply another.
class GcArea : public HeapTest {
protected:
    GcArea() : HeapTest(1024) {}

    // True when p lies in the first area's pool.
    bool in_first_area(const void *p) const {
        // The first area is embedded in the state, and added ones hang off its next pointer. The
        // pool end is exclusive.
        const ko_state_mem_area_t &a = ko_state_ctx.mem.area;
        return (const uint8_t *)p >= a.gc_pool_start && (const uint8_t *)p < a.gc_pool_end;
    }
    // Fills the first area with rooted one-block allocations.
    void fill_first_area(std::vector<void *> &keep) {
        // Nothing here roots the blocks, so the caller turns automatic collection off first. The
        // loop ends at the first block outside the first pool, so the port heap must be able to
        // supply an area. That block is freed again, leaving the first pool full.
        for (;;) {
            void *p = gc_alloc(16, 0);
            ASSERT_NE(p, nullptr);
            if (!in_first_area(p)) {
                gc_free(p);
                return;
            }
            keep.push_back(p);
            roots[keep.size() % kRoots] = nullptr;
        }
    }
};

TEST_F(GcArea, CollectsGarbageBeforeGrowing) {
    fake_port::largest_free = 1 << 20;
    // 500 blocks are 8000 bytes, several times the first area, so the loop passes only if garbage
    // is reclaimed on the way. The port heap has room, so growing would have been possible.
    for (int i = 0; i < 500; ++i) {
        ASSERT_NE(gc_alloc(16, 0), nullptr);  // all garbage
    }
    EXPECT_EQ(fake_port::live_blocks, 0) << "garbage was collected instead";
    EXPECT_EQ(ko_state_ctx.mem.area.next, nullptr);
}

TEST_F(GcArea, GrowsWithoutCollectingWhenAutoCollectIsOffThenReleasesTheArea) {
    fake_port::largest_free = 1 << 20;
    ko_state_ctx.mem.gc_auto_collect_enabled = 0;
    size_t first_blocks = ko_state_ctx.mem.area.gc_alloc_table_byte_len * 4;
    std::vector<void *> garbage;
    fill_first_area(garbage);
    // The first pool is full, so this has to come from the added area.
    void *grown = gc_alloc(16, 0);
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(in_first_area(grown));
    EXPECT_TRUE(gc_ptr_on_heap(grown));
    EXPECT_EQ(fake_port::live_blocks, 1);
    EXPECT_EQ(fake_port::last_size, compute_heap_size(first_blocks)) << "as large as the heap so far";
    for (void *p : garbage) {
        EXPECT_TRUE(alive(p)) << "nothing was collected";
    }
    ASSERT_NE(ko_state_ctx.mem.area.next, nullptr);
    // An explicit collection works with automatic collection off. As grown has no root, its area
    // becomes empty and can be released.
    gc_collect();
    EXPECT_EQ(fake_port::live_blocks, 0) << "the emptied area went back to the port heap";
    EXPECT_EQ(ko_state_ctx.mem.area.next, nullptr);
    EXPECT_FALSE(gc_ptr_on_heap(grown));
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcArea, LiveObjectsKeepTheirAreaAndBigRequestsGetABigEnoughArea) {
    fake_port::largest_free = 1 << 20;
    // 20000 bytes are exactly 1250 blocks, far more than the first area holds, so the request and
    // not the current heap size decides the new area's size.
    void *big = gc_alloc(20000, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(gc_nbytes(big), 20000u);
    EXPECT_GE(fake_port::last_size, compute_heap_size(20000 / 16));
    roots[0] = big;
    gc_collect();
    EXPECT_TRUE(alive(big));
    EXPECT_EQ(fake_port::live_blocks, 1);
    gc_info_t info;
    gc_info(&info);
    // The total counts both areas: the big block plus the first pool.
    EXPECT_GE(info.total, 20000u + 900u);
    roots[0] = nullptr;
    gc_collect();
    EXPECT_EQ(fake_port::live_blocks, 0);
}

TEST_F(GcArea, NewAreaIsCappedByWhatThePortHeapCanGive) {
    size_t needed = compute_heap_size(2000 / 16 + 1);
    // The port offers 100 bytes more than needed, and the new area must not take them.
    fake_port::largest_free = needed + 100;
    void *p = gc_alloc(2000, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(fake_port::last_size, needed) << "the heap so far is smaller than the request";
    roots[0] = p;
    // 4000 bytes are 250 blocks. The port is left 16 bytes short of an area for them, and neither
    // existing area has such a run.
    fake_port::largest_free = compute_heap_size(4000 / 16) - 16;
    EXPECT_EQ(gc_alloc(4000, 0), nullptr) << "too little port heap for the request";
    EXPECT_THROW(m_malloc(4000), test_memory_error);
    roots[0] = nullptr;
}

TEST_F(GcArea, DeinitReleasesEveryAddedArea) {
    fake_port::largest_free = 1 << 20;
    ko_state_ctx.mem.gc_auto_collect_enabled = 0;
    // Each new area is about as large as the heap so far, so a later one may serve several
    // 188-block requests. The check below is therefore a lower bound.
    for (int i = 0; i < 4; ++i) {
        roots[i] = gc_alloc(3000, 0);
        ASSERT_NE(roots[i], nullptr);
    }
    EXPECT_GE(fake_port::live_blocks, 2);
    // TearDown's gc_deinit must give all of them back.
}

}  // namespace
