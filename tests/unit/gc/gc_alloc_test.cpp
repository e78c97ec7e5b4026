// Heap allocation tests: area layout, block rounding, zeroing, freeing, reallocation in place and
// by moving, statistics, the allocation wrappers with their MemoryError texts, and failure hooks.

#include <cstring>
#include <vector>

#include "tests/unit/gc/gc_test_support.h"

namespace {

// ---- Area layout -------------------------------------------------------------------------

struct LayoutCase {
    // Bytes handed to gc_setup_area, which need not be a multiple of 16; 8200 yields the same 496
    // blocks as 8192.
    size_t size;
    // Expected pool size in 16-byte blocks; zero where the area is too small to hold a pool.
    size_t blocks;
};

class AreaLayout : public ::testing::TestWithParam<LayoutCase> {};

// One allocation table byte describes four blocks. For 1024 bytes the table takes 15 bytes, the
// finaliser table starts at 16, the collect table at 24 and ends at 32, and the 60-block pool
// fills bytes 64 to 1024.
TEST_P(AreaLayout, TablesPrecedeAlignedPool) {
    const LayoutCase c = GetParam();
    alignas(16) static uint8_t buf[1 << 16];
    // Sentinel past the tables' end would be overwritten if they reached into the pool.
    std::memset(buf, 0xEE, sizeof buf);
    ko_state_mem_area_t a;
    gc_setup_area(&a, buf, buf + c.size);
    EXPECT_EQ(a.gc_alloc_table_byte_len * 4, c.blocks);
    EXPECT_EQ((uintptr_t)a.gc_pool_start % 16, 0u);
    EXPECT_EQ(a.gc_pool_end, buf + (c.size & ~(size_t)15));
    EXPECT_EQ((size_t)(a.gc_pool_end - a.gc_pool_start), c.blocks * 16);
    // These tables keep one bit per block, so each needs half the allocation table's length,
    // rounded up: 15 bytes give 8.
    size_t bit_len = (a.gc_alloc_table_byte_len + 1) / 2;
    // One extra byte separates the allocation table from the finaliser table; the loop below
    // checks that it is cleared too.
    EXPECT_EQ(a.gc_finaliser_table_start, buf + a.gc_alloc_table_byte_len + 1);
    EXPECT_EQ(a.gc_collect_table_start, a.gc_finaliser_table_start + bit_len);
    EXPECT_LE(a.gc_collect_table_start + bit_len, a.gc_pool_start);
    for (uint8_t *p = buf; p < a.gc_collect_table_start + bit_len; ++p) {
        ASSERT_EQ(*p, 0) << "table byte " << (p - buf) << " not cleared";
    }
    release_test_area(a);
}

// 67 and 199 are the sizes where an odd table length would make the tables touch the pool.
INSTANTIATE_TEST_SUITE_P(Sizes, AreaLayout,
                         ::testing::Values(LayoutCase{16, 0}, LayoutCase{66, 0}, LayoutCase{67, 0},
                                           LayoutCase{80, 4}, LayoutCase{199, 8},
                                           LayoutCase{208, 12}, LayoutCase{1024, 60},
                                           LayoutCase{8192, 496}, LayoutCase{8200, 496},
                                           LayoutCase{65536, 3968}));

// The size must cover the area header, the tables and the pool, since the header sits at the start
// of the same region. Starting 4, 8 or 12 bytes off a 16-byte boundary costs pool space to
// alignment, and the requested blocks must still fit.
TEST(ComputeHeapSize, AddedAreaHoldsRequestedBlocksAtAnyAlignment) {
    std::vector<uint8_t> buf(70000);
    for (size_t blocks : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 64u, 100u, 511u, 1000u, 4000u}) {
        size_t size = compute_heap_size(blocks);
        EXPECT_EQ(size % 16, 0u);
        for (size_t misalign : {0u, 4u, 8u, 12u}) {
            uint8_t *start = (uint8_t *)(((uintptr_t)buf.data() + 15) & ~(uintptr_t)15) + misalign;
            ko_state_mem_area_t a;
            gc_setup_area(&a, start + sizeof(ko_state_mem_area_t), start + size);
            EXPECT_GE(a.gc_alloc_table_byte_len * 4, blocks)
                << "blocks " << blocks << " misalign " << misalign;
            release_test_area(a);
        }
    }
    // A saturated result makes the later request for memory fail, where a wrapped one would yield
    // an area far smaller than asked for.
    EXPECT_EQ(compute_heap_size(SIZE_MAX / 2), SIZE_MAX) << "overflow must not wrap";
}

// ---- Allocation ----------------------------------------------------------------------------

using GcAlloc = HeapTest;

// Nothing is freed between the requests, so on a fresh heap each allocation must start where the
// one before it ended. A request of 33 bytes takes three blocks, 48 bytes.
TEST_F(GcAlloc, RequestsRoundUpToWholeBlocksFirstFit) {
    struct {
        size_t request;
        size_t bytes;
    } cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {100, 112}};
    uint8_t *prev_end = nullptr;
    for (auto c : cases) {
        uint8_t *p = (uint8_t *)gc_alloc(c.request, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.bytes) << "request " << c.request;
        if (prev_end != nullptr) {
            EXPECT_EQ(p, prev_end) << "first fit packs allocations";
        }
        prev_end = p + c.bytes;
    }
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    // Rounding this size up to whole blocks would overflow size_t, so it has to be refused and not
    // turned into a tiny allocation.
    EXPECT_EQ(gc_alloc(SIZE_MAX, 0), nullptr) << "an impossible size fails cleanly";
}

// The 50 dirtied allocations of 3 blocks and the 30 later ones of 5 blocks both cover 150 blocks,
// so first fit places the second set on the memory filled with 0xAB.
TEST_F(GcAlloc, MemoryIsZeroedEvenWhenReused) {
    std::vector<void *> ps;
    for (int i = 0; i < 50; ++i) {
        void *p = gc_alloc(48, 0);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, 48);
        ps.push_back(p);
    }
    for (void *p : ps) {
        gc_free(p);
    }
    for (int i = 0; i < 30; ++i) {
        uint8_t *p = (uint8_t *)gc_alloc(80, 0);
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 80; ++k) {
            ASSERT_EQ(p[k], 0);
        }
    }
}

TEST_F(GcAlloc, FreedBlocksAreFoundAgainBeforeTheHint) {
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(16, 0);
    void *c = gc_alloc(16, 0);
    gc_free(a);
    EXPECT_EQ(gc_alloc(16, 0), a);
    gc_free(b);
    gc_free(c);
    // Needs b and c to lie side by side, which first fit ensures; freeing does not have to merge
    // anything, as the search looks for consecutive free blocks.
    EXPECT_EQ(gc_alloc(32, 0), b) << "two adjacent freed blocks form one run";
}

// The bad pointers are null, a stack address, the start of a later block inside p, and two
// addresses that are not on a block boundary. Both sizes must be unchanged afterwards.
TEST_F(GcAlloc, FreeIgnoresAnythingButTheStartOfAnAllocation) {
    uint8_t *p = (uint8_t *)gc_alloc(64, 0);
    uint8_t *q = (uint8_t *)gc_alloc(16, 0);
    int outside = 0;
    for (void *bad : {(void *)nullptr, (void *)&outside, (void *)(p + 16), (void *)(p + 4),
                      (void *)(q + 8)}) {
        gc_free(bad);
    }
    EXPECT_EQ(gc_nbytes(p), 64u);
    EXPECT_EQ(gc_nbytes(q), 16u);
    gc_free(q);
    gc_free(q);  // double free of a still-free block changes nothing
    EXPECT_EQ(gc_nbytes(p), 64u);
    EXPECT_EQ(gc_alloc(16, 0), q);
}

TEST_F(GcAlloc, PointerOnHeapCoversExactlyThePool) {
    void *p = gc_alloc(16, 0);
    EXPECT_TRUE(gc_ptr_on_heap(p));
    EXPECT_FALSE(gc_ptr_on_heap(heap_start()));  // the tables are not pool
    // The end address is exclusive: it is one past the last pool byte.
    EXPECT_FALSE(gc_ptr_on_heap(heap_end()));
    EXPECT_FALSE(gc_ptr_on_heap(&p));
}

// ---- Reallocation --------------------------------------------------------------------------

using GcRealloc = HeapTest;

// p has 2 blocks and the gap 4, so 96 bytes use up exactly these 6. A request for 100 needs a
// seventh, which belongs to the allocation after the gap.
TEST_F(GcRealloc, GrowsInPlaceOverFreeBlocksAndZeroesTheAddition) {
    uint8_t *p = (uint8_t *)gc_alloc(32, 0);
    uint8_t *gap = (uint8_t *)gc_alloc(64, 0);
    // Leaves non-zero bytes in the gap, so that growing over it without clearing would show.
    std::memset(gap, 0xCD, 64);
    void *after = gc_alloc(16, 0);
    gc_free(gap);
    std::memset(p, 0x11, 32);
    EXPECT_EQ(gc_realloc(p, 96, false), p);
    EXPECT_EQ(gc_nbytes(p), 96u);
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(p[k], 0x11);
    }
    for (int k = 32; k < 96; ++k) {
        ASSERT_EQ(p[k], 0) << "grown area must read as zero";
    }
    EXPECT_EQ(gc_nbytes(after), 16u);
    EXPECT_EQ(gc_realloc(p, 100, false), nullptr) << "blocked and not allowed to move";
    EXPECT_EQ(gc_nbytes(p), 96u);
}

// Shrinking 8 blocks to 20 bytes keeps 2 and releases 6. The 96-byte request fits those 6 exactly,
// which proves that the whole tail came back.
TEST_F(GcRealloc, ShrinksInPlaceAndReleasesTheTail) {
    uint8_t *p = (uint8_t *)gc_alloc(128, 0);
    void *after = gc_alloc(16, 0);
    EXPECT_EQ(gc_realloc(p, 20, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    EXPECT_EQ(gc_alloc(96, 0), p + 32) << "the released tail is reusable";
    EXPECT_EQ(gc_nbytes(after), 16u);
    // Going from 20 to 32 bytes stays within the two blocks already held, so the address cannot
    // change.
    EXPECT_EQ(gc_realloc(p, 32, false), p);
}

TEST_F(GcRealloc, MovesWhenBlockedKeepingContentsAndFlags) {
    uint8_t *p = (uint8_t *)gc_alloc(32, GC_ALLOC_FLAG_DO_NOT_COLLECT | GC_ALLOC_FLAG_HAS_FINALISER);
    // Occupies the block right after p, so that growth in place is impossible.
    void *blocker = gc_alloc(16, 0);
    for (int k = 0; k < 32; ++k) {
        p[k] = (uint8_t)k;
    }
    uint8_t *q = (uint8_t *)gc_realloc(p, 200, true);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(gc_nbytes(p), 0u) << "the old block is freed";
    EXPECT_GE(gc_nbytes(q), 200u);
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(q[k], k);
    }
    for (int k = 32; k < 200; ++k) {
        ASSERT_EQ(q[k], 0);
    }
    // The moved block is still not scanned: a pointer inside it keeps nothing alive.
    void *child = gc_alloc(16, 0);
    std::memcpy(q + 16, &child, sizeof child);
    // Rooting q keeps it through the first collection, so the child's fate depends only on whether
    // q's contents are scanned.
    roots[0] = q;
    roots[1] = blocker;
    *(void **)q = kFakeType;
    int finalised = 0;
    test_finaliser = [&](void *o) { finalised += (o == q); };
    gc_collect();
    EXPECT_FALSE(alive(child));
    // With its root gone, q is reclaimed by the second collection, and that is when its finaliser
    // runs.
    roots[0] = nullptr;
    gc_collect();
    EXPECT_EQ(finalised, 1) << "the finaliser bit moved with the block";
}

// A null pointer makes realloc allocate, and a size of zero makes it free and return null. Refused
// calls must leave the original allocation at its old size.
TEST_F(GcRealloc, EdgeArguments) {
    void *p = gc_realloc(nullptr, 40, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_FALSE(alive(p));
    uint8_t *q = (uint8_t *)gc_alloc(32, 0);
    // Keeps q alive should the impossible request below run a collection before it fails.
    roots[0] = q;
    EXPECT_EQ(gc_realloc(q + 16, 64, true), nullptr) << "an interior pointer is refused";
    EXPECT_EQ(gc_nbytes(q), 32u);
    EXPECT_EQ(gc_realloc(q, SIZE_MAX, true), nullptr);
    EXPECT_EQ(gc_nbytes(q), 32u);
}

// ---- Statistics ------------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
// The sanitized build sees exactly the requested bytes of a live allocation: slack, freed blocks,
// a shrunk tail and a moved-from allocation are poisoned; gc_nbytes hands out the whole span.
TEST_F(GcAlloc, SanitizerSeesOnlyRequestedBytes) {
    auto poisoned = [](const void *p) { return __asan_address_is_poisoned(p) != 0; };
    uint8_t *p = (uint8_t *)gc_alloc(20, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(poisoned(p));
    EXPECT_FALSE(poisoned(p + 19));
    EXPECT_TRUE(poisoned(p + 20));
    EXPECT_TRUE(poisoned(p + 31));
    uint8_t *q = (uint8_t *)gc_alloc(100, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(poisoned(q + 99));
    EXPECT_TRUE(poisoned(q + 100));
    EXPECT_EQ(gc_realloc(q, 40, false), q);
    EXPECT_FALSE(poisoned(q + 39));
    // Has to be checked before gc_nbytes is called on q, because that call opens the slack up to
    // byte 47.
    EXPECT_TRUE(poisoned(q + 40));
    EXPECT_TRUE(poisoned(q + 64)) << "the released tail";
    EXPECT_EQ(gc_nbytes(q), 48u);
    EXPECT_FALSE(poisoned(q + 47)) << "the span gc_nbytes reports is usable";
    void *blocker = gc_alloc(16, 0);
    uint8_t *r = (uint8_t *)gc_realloc(p, 200, true);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r, p);
    EXPECT_TRUE(poisoned(p)) << "a moved-from allocation is freed";
    EXPECT_FALSE(poisoned(r + 199));
    gc_free(r);
    EXPECT_TRUE(poisoned(r));
    gc_free(blocker);
    gc_free(q);
}
#endif

// After the 1-block allocation is freed, runs of 2, 2 and 5 blocks remain, so 144 bytes are in
// use. The byte fields are compared with the block fields through the factor 16.
TEST_F(GcAlloc, InfoCountsBlocksAndRuns) {
    // The port stub reports this value as the largest free region outside the heap, and gc_info
    // must pass it on in max_new_split.
    fake_port::largest_free = 12345;
    gc_info_t before;
    gc_info(&before);
    EXPECT_EQ(before.used, 0u);
    EXPECT_EQ(before.free, before.total);
    EXPECT_EQ(before.max_free * 16, before.total);
    void *a = gc_alloc(16, 0);
    gc_alloc(32, 0);
    gc_alloc(32, 0);
    gc_alloc(80, 0);
    gc_free(a);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, before.total);
    EXPECT_EQ(info.used, (2 + 2 + 5) * 16u);
    EXPECT_EQ(info.free, info.total - info.used);
    EXPECT_EQ(info.num_1block, 0u);
    EXPECT_EQ(info.num_2block, 2u);
    EXPECT_EQ(info.max_block, 5u);
    EXPECT_EQ(info.max_free * 16, info.total - info.used - 16) << "the tail run, not the hole";
    EXPECT_EQ(info.max_new_split, 12345u);
}

// ---- Wrappers ----------------------------------------------------------------------------

using GcMalloc = HeapTest;

// Null is the normal result for zero bytes, so a raising wrapper must tell it apart from the null
// of a failed allocation.
TEST_F(GcMalloc, ZeroBytesNeverRaises) {
    EXPECT_EQ(m_malloc(0), nullptr);
    EXPECT_EQ(m_malloc_maybe(0), nullptr);
    EXPECT_EQ(m_malloc_with_finaliser(0), nullptr);
    EXPECT_EQ(m_malloc_without_collect(0), nullptr);
}

TEST_F(GcMalloc, ExhaustionRaisesWithRequestedSize) {
    EXPECT_EQ(m_malloc_maybe(1 << 20), nullptr);
    try {
        m_malloc(1 << 20);
        // Reached only when m_malloc returned instead of throwing.
        FAIL() << "no MemoryError";
    } catch (const test_memory_error &e) {
        EXPECT_STREQ(e.what(), "memory allocation failed, allocating 1048576 bytes");
    }
    void *p = m_malloc(16);
    // The failing request may collect before it gives up; without a root p would be reclaimed and
    // the size check below would fail.
    roots[0] = p;
    EXPECT_THROW(m_realloc(p, 1 << 20), test_memory_error);
    EXPECT_EQ(gc_nbytes(p), 16u) << "a failed realloc leaves the block";
    EXPECT_EQ(m_realloc(p, 0), nullptr);
}

// An item is 12 bytes, so five take 60 bytes, rounded to 64. The huge counts overflow size_t when
// multiplied by 12 and must be reported as failures.
TEST_F(GcMalloc, TypedMacrosCheckCountTimesSize) {
    struct item {
        uint32_t a, b, c;
    };
    item *v = m_new(item, 5);
    EXPECT_EQ(gc_nbytes(v), 64u);
    v = m_renew(item, v, 5, 9);
    roots[0] = v;  // the failing requests below collect first
    EXPECT_GE(gc_nbytes(v), 9 * sizeof(item));
    EXPECT_THROW(m_new(item, SIZE_MAX / 4), test_memory_error);
    EXPECT_EQ(m_new_maybe(item, SIZE_MAX / 4), nullptr);
    EXPECT_EQ(m_renew_maybe(item, v, 9, SIZE_MAX / 8, true), nullptr);
    EXPECT_GE(gc_nbytes(v), 9 * sizeof(item)) << "a failed renew leaves the block";
    struct var {
        uint32_t n;
        uint16_t items[];
    };
    var *w = m_new_obj_var(var, items, uint16_t, 10);
    EXPECT_EQ(gc_nbytes(w), 32u);
    // Here the product alone does not overflow: the items take SIZE_MAX - 3 bytes, and adding the
    // 4 bytes before them wraps to 0. Unchecked, that would look like a zero-byte request, which
    // returns null without raising.
    EXPECT_THROW((void)m_new_obj_var(var, items, uint16_t, SIZE_MAX / 2 - 1), test_memory_error);
    m_del(item, v, 9);
    EXPECT_FALSE(alive(v));
}

// Both holders are rooted and each has the only reference to its child, so the children differ
// only in whether the holder's contents are scanned.
TEST_F(GcMalloc, WrapperFlagsSelectScanning) {
    void *scanned = m_malloc(16);
    void *raw = m_malloc_without_collect(16);
    void *child_a = m_malloc(16);
    void *child_b = m_malloc(16);
    *(void **)scanned = child_a;
    *(void **)raw = child_b;
    roots[0] = scanned;
    roots[1] = raw;
    gc_collect();
    EXPECT_TRUE(alive(child_a));
    EXPECT_FALSE(alive(child_b));
}

// One-block requests through every entry point take the lowest free block: in the table byte
// the search hint names (also its last entry, which moves the hint on), or further on when that
// byte is full, or past the highest block ever used; each keeps the scanning choice it asked for.
TEST_F(GcMalloc, OneBlockRequestsTakeTheLowestFreeBlockFromEveryEntryPoint) {
    // With four-byte pointers the holder is 256 bytes, or 16 blocks. That is a multiple of four,
    // so the first test block also begins a new table byte.
    constexpr size_t kBlocks = 64;
    // A scanned holder (16 blocks) keeps every test block alive across collections.
    uint8_t **block = (uint8_t **)m_malloc(kBlocks * sizeof(uint8_t *));
    roots[0] = block;
    for (size_t i = 0; i < kBlocks; ++i) {
        // The sizes run from 1 to 16 bytes, and each takes exactly one block.
        block[i] = (uint8_t *)m_malloc(1 + i % 16);
        ASSERT_EQ(block[i], (uint8_t *)block + 16 * (16 + i)) << "block " << i;
    }
    uint8_t *const base = block[0];
    using alloc_fn = void *(*)(size_t);
    struct {
        alloc_fn fn;
        // Whether the collector follows pointers stored in the block; for m_malloc_helper this
        // depends on KO_MALLOC_COLLECT being passed.
        bool scanned;
    } entry[] = {
        {[](size_t n) { return m_malloc(n); }, true},
        {[](size_t n) { return m_malloc_maybe(n); }, true},
        {[](size_t n) { return m_malloc_without_collect(n); }, false},
        {[](size_t n) { return m_malloc_maybe_without_collect(n); }, false},
        {[](size_t n) { return m_malloc_helper(n, KO_MALLOC_RAISE_ERROR | KO_MALLOC_COLLECT); }, true},
        {[](size_t n) { return m_malloc_helper(n, KO_MALLOC_RAISE_ERROR); }, false},
        {[](size_t n) { return gc_alloc(n, 0); }, true},
        {[](size_t n) { return gc_alloc(n, GC_ALLOC_FLAG_DO_NOT_COLLECT); }, false},
    };
    // Freed (as indices from base, whose table bytes hold blocks 4k to 4k + 3): 13 (the hint
    // falls to its byte), 15 (the same byte's last entry), 40 and 41 (reached only by
    // searching past the full bytes after it); then come the blocks past the last one used.
    const size_t freed[] = {13, 15, 40, 41};
    const size_t expect[] = {13, 15, 40, 41, 64, 65, 66, 67};
    // The second round shifts the entry points by three, so block 13 is served first by m_malloc
    // and then by m_malloc_maybe_without_collect.
    for (size_t round = 0; round < 2; ++round) {
        for (size_t f : freed) {
            m_free(block[f]);
        }
        uint8_t *got[8];
        for (size_t k = 0; k < 8; ++k) {
            got[k] = (uint8_t *)entry[(k + round * 3) % 8].fn(k % 2 ? 16 : 5);
            ASSERT_EQ(got[k], base + 16 * expect[k]) << "round " << round << " request " << k;
            EXPECT_EQ(gc_nbytes(got[k]), 16u);
            for (int b = 0; b < 16; ++b) {
                ASSERT_EQ(got[k][b], 0) << "zeroed";
            }
        }
        // The scanning choice: a child referred to only from the block survives a collection
        // only when the block is scanned.
        void *child[8];
        // The children are allocated only after all eight requests, so they cannot take a block
        // that the address checks expect.
        for (size_t k = 0; k < 8; ++k) {
            child[k] = m_malloc_without_collect(16);
            *(void **)got[k] = child[k];
            // Blocks 64 to 67 are not listed in the holder, so without these roots the collection
            // would reclaim them along with their children.
            roots[1 + k] = got[k];
        }
        gc_collect();
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(alive(child[k]), entry[(k + round * 3) % 8].scanned)
                << "round " << round << " request " << k;
            if (alive(child[k])) {
                m_free(child[k]);
            }
            roots[1 + k] = nullptr;
            if (expect[k] < kBlocks) {
                // The holder must refer to the block again, since its own root has just been
                // cleared and the next round frees it through this entry.
                block[expect[k]] = got[k];
            } else {
                m_free(got[k]);  // the blocks past the first 64 go back for the next round
            }
        }
    }
}

// The count starts at one: with 3, two allocations succeed and the third fails although the heap
// has room. The third goes through m_malloc so that the failure shows as an exception.
TEST_F(GcMalloc, FailNthAllocationHook) {
    gc_test_fail_nth_alloc(3);
    EXPECT_NE(m_malloc_maybe(16), nullptr);
    EXPECT_NE(m_malloc_maybe(16), nullptr);
    EXPECT_THROW(m_malloc(16), test_memory_error);
    EXPECT_NE(m_malloc_maybe(16), nullptr) << "the hook fires once";
}

// A zeroed state has no heap area. A real request then resets, while a zero-byte request, a
// collection and a free must all return quietly.
TEST(GcNoHeap, AllocationOutsideARunResetsIntoSafeMode) {
    std::memset((void *)&ko_state_ctx, 0, sizeof ko_state_ctx);
    EXPECT_FALSE(gc_alloc_possible());
    try {
        gc_alloc(16, 0);
        FAIL() << "no reset";
    } catch (const test_safe_mode_reset &r) {
        EXPECT_EQ(r.reason, 3);
    }
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    gc_collect();  // nothing to do, and no crash
    int outside = 0;
    gc_free(&outside);
}

TEST(GcNoHeap, AllocationAfterDeinitResetsIntoSafeMode) {
    // Clears what earlier tests left in the global state, so the heap set up below is the only
    // one.
    std::memset((void *)&ko_state_ctx, 0, sizeof ko_state_ctx);
    alignas(16) static uint8_t buf[2048];
    gc_init(buf, buf + sizeof buf);
    EXPECT_TRUE(gc_alloc_possible());
    // Shows that the same request works while the heap exists, so the later reset can only come
    // from gc_deinit.
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    // Growing a heap that nobody will release would be worse than the reset.
    EXPECT_THROW(gc_alloc(16, 0), test_safe_mode_reset);
}

}  // namespace
