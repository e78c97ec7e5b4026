// The two-level allocator and the port heap: randomised use against invariant checks, largest-free size,
// and the fallback to the system allocator when the board RAM is exhausted.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <random>
#include <vector>

#include "supervisor/port_heap.h"
#include "supervisor/tlsf.h"

namespace {

// One outstanding allocation. The size is what was requested, not what the allocator rounded it up
// to, and the whole requested range holds fill, so a write from a neighbouring block shows up as a
// changed byte.
struct Live {
    uint8_t *ptr;
    size_t size;
    uint8_t fill;
};

// Checks only the requested bytes. Any slack between size and the real block size is left out
// because the tests never write it.
bool intact(const Live &l) {
    for (size_t i = 0; i < l.size; i++) {
        if (l.ptr[i] != l.fill) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(Tlsf, RandomisedUseKeepsInvariantsAndContents) {
    // Static keeps 64 KiB off the stack, and the 8-byte alignment matches the payload alignment
    // checked below.
    alignas(8) static uint8_t arena[64 * 1024];
    tlsf_t t = tlsf_create_with_pool(arena, sizeof arena, sizeof arena);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(tlsf_check(t), 0);
    // A fixed seed makes a failing step repeat on the next run of the same build.
    std::mt19937 rng(1234);
    std::vector<Live> live;
    for (int step = 0; step < 4000; step++) {
        int op = int(rng() % 3);
        if (op == 0 || live.empty()) {
            // Mostly 1 to 200 bytes, with about one draw in eight from 1 to 4000, so small and
            // large blocks lie mixed in the arena.
            size_t size = 1 + rng() % (rng() % 8 == 0 ? 4000 : 200);
            auto *p = static_cast<uint8_t *>(tlsf_malloc(t, size));
            // Null is a legal result here: the 64 KiB pool can fill up or fragment, and the step
            // then changes nothing.
            if (p != nullptr) {
                EXPECT_EQ(uintptr_t(p) % 8, 0u);
                EXPECT_GE(tlsf_block_size(p), size);
                uint8_t fill = uint8_t(rng());
                memset(p, fill, size);
                live.push_back({p, size, fill});
            }
        } else if (op == 1) {
            size_t i = rng() % live.size();
            ASSERT_TRUE(intact(live[i]));
            tlsf_free(t, live[i].ptr);
            live.erase(live.begin() + long(i));
        } else {
            size_t i = rng() % live.size();
            size_t size = 1 + rng() % 3000;
            auto *p = static_cast<uint8_t *>(tlsf_realloc(t, live[i].ptr, size));
            if (p != nullptr) {
                // Only the smaller of the two sizes has to survive. Going from 200 to 50 bytes
                // compares 50, and going from 50 to 200 also compares 50.
                size_t kept = std::min(size, live[i].size);
                for (size_t k = 0; k < kept; k++) {
                    ASSERT_EQ(p[k], live[i].fill);
                }
                // The grown tail has no defined contents, so the whole new size is filled again.
                // Otherwise a later intact() would fail on bytes that were never written.
                memset(p, live[i].fill, size);
                live[i].ptr = p;
                live[i].size = size;
            } else {
                ASSERT_TRUE(intact(live[i])); // a failed realloc leaves the block alone
            }
        }
        // Checking after each step ties a broken invariant to the operation that caused it.
        ASSERT_EQ(tlsf_check(t), 0) << "step " << step;
    }
    for (const Live &l : live) {
        ASSERT_TRUE(intact(l));
        tlsf_free(t, l.ptr);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    // Everything coalesced back into one free block spanning the pool.
    int blocks = 0;
    size_t free_bytes = 0;
    // The walker takes a plain function and one user pointer, so the lambda cannot capture. Both
    // totals travel as a pair of pointers, which the inner acc unpacks again.
    std::pair<int *, size_t *> acc(&blocks, &free_bytes);
    tlsf_walk_pool(tlsf_get_pool(t), [](void *, size_t size, int used, void *user) {
        auto *acc = static_cast<std::pair<int *, size_t *> *>(user);
        (*acc->first)++;
        *acc->second += used ? 0 : size;
    }, &acc);
    EXPECT_EQ(blocks, 1);
    // What remains is the arena minus the control structure at its start and the pool's own
    // overhead. A smaller figure would mean that bytes were lost along the way.
    EXPECT_EQ(free_bytes, sizeof arena - tlsf_size() - tlsf_pool_overhead());
}

TEST(Tlsf, FitSizeIsAlwaysSatisfiable) {
    alignas(8) static uint8_t arena[256 * 1024];
    for (size_t hole : {size_t(8), size_t(100), size_t(128), size_t(1000), size_t(4097), size_t(70000)}) {
        // Each round builds a new allocator over the same arena, which simply drops the blocks of
        // the previous round.
        tlsf_t t = tlsf_create_with_pool(arena, sizeof arena, sizeof arena);
        // Carve a free block of exactly `hole` bytes between two used ones.
        void *a = tlsf_malloc(t, 64);
        // With a and b still in use on either side, the freed block cannot merge with a neighbour
        // and keeps its exact size.
        void *h = tlsf_malloc(t, hole);
        void *b = tlsf_malloc(t, 64);
        // Shrinks the free tail. For the 70000-byte hole, 262144 - 150000 - 70000 leaves at most
        // 42144 bytes, so the tail could not serve a request of the hole's size.
        void *rest = tlsf_malloc(t, 150000);
        ASSERT_TRUE(a && h && b && rest);
        size_t block = tlsf_block_size(h);
        tlsf_free(t, h);
        size_t fit = tlsf_fit_size(t, block);
        EXPECT_LE(fit, block);
        // The answer may be rounded down, but by no more than a sixteenth plus 8 bytes: a block of
        // 1000 must report at least 1000 - 62 - 8 = 930.
        EXPECT_GE(fit, block - block / 16 - 8) << hole;
        void *again = tlsf_malloc(t, fit);
        // Getting the same address back proves that the search finds the hole for this size,
        // rather than taking the bytes from the tail.
        EXPECT_EQ(again, h) << hole;
        EXPECT_EQ(tlsf_check(t), 0);
    }
}

TEST(Tlsf, RejectsOversizeAndZero) {
    alignas(8) static uint8_t arena[4096];
    tlsf_t t = tlsf_create_with_pool(arena, sizeof arena, sizeof arena);
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    // The largest size_t would wrap to a small number if it were rounded up before being
    // range-checked.
    EXPECT_EQ(tlsf_malloc(t, size_t(-1)), nullptr);
    EXPECT_EQ(tlsf_malloc(t, 5000), nullptr);
    alignas(8) static uint8_t big[8192];
    EXPECT_EQ(tlsf_add_pool(t, big, sizeof big), nullptr) << "larger than the pool limit given at creation";
    // Sixteen bytes cannot hold the control data, so creation itself has to fail.
    EXPECT_EQ(tlsf_create_with_pool(arena, 16, 4096), nullptr);
}

// The port heap is shared by the whole process. SetUp initialises it before each test, and
// TearDown withdraws the host memory so that this setting does not leak into later tests.
struct PortHeap : ::testing::Test {
    // As for the host program runner: the system allocator stands behind the pools.
    void SetUp() override {
        port_heap_init();
        port_heap_allow_host_memory(true);
    }
    void TearDown() override { port_heap_allow_host_memory(false); }
};

// A booted board has only its own RAM: past the pools, the system allocator gives no more than
// the board's system arena, and every block given back counts again.
TEST_F(PortHeap, BoardKeepsToItsRam) {
    // Overrides the fixture's setting, because with host memory allowed the requests below could
    // succeed.
    port_heap_allow_host_memory(false);
    EXPECT_EQ(port_malloc(2000000000u, false), nullptr);
    EXPECT_EQ(port_malloc(1024 * 1024, false), nullptr);
    std::vector<void *> blocks;
    while (void *p = port_malloc(4096, false)) {
        blocks.push_back(p);
        // Bounds the loop at 200 blocks, about 800 KB, should the allocator never refuse.
        ASSERT_LT(blocks.size(), 200u) << "the system arena has no end";
    }
    size_t outside = 0;
    for (void *p : blocks) {
        outside += port_heap_owns(p) ? 0 : 1;
    }
    EXPECT_GT(outside, 0u);
    // Sixteen blocks of 4096 bytes put the ceiling for memory outside the pools at 64 KiB.
    EXPECT_LE(outside, 16u);
    for (void *p : blocks) {
        port_free(p);
    }
    void *again = port_malloc(4096, false);
    EXPECT_NE(again, nullptr);
    port_free(again);
}

TEST_F(PortHeap, LargestFreeSizeIsBoundedAndAllocatable) {
    size_t largest = port_heap_get_largest_free_size();
    // 327680 is 320 KiB. The lower bound leaves room for bookkeeping and for rounding down.
    EXPECT_LE(largest, 327680u);
    EXPECT_GT(largest, 300000u);
    void *p = port_malloc(largest, false);
    ASSERT_NE(p, nullptr);
    // Host memory is allowed here, so a non-null pointer alone would not show that the pools
    // served the request.
    EXPECT_TRUE(port_heap_owns(p));
    EXPECT_GE(port_heap_get_used(), largest);
    size_t next = port_heap_get_largest_free_size();
    EXPECT_LE(next, 96u * 1024); // what is left is SRAMX
    port_free(p);
    EXPECT_EQ(port_heap_get_used(), 0u);
    EXPECT_EQ(port_heap_check(), 0);
}

TEST_F(PortHeap, FallbackBlocksGoBackToTheSystemAllocator) {
    std::vector<void *> board;
    while (void *p = port_malloc(16 * 1024, false)) {
        // The first block from outside the pools is grown, checked and freed on the spot, so board
        // ends up holding pool blocks only.
        if (!port_heap_owns(p)) {
            // The pools are full: this one came from the system allocator.
            memset(p, 0x5A, 16 * 1024);
            void *grown = port_realloc(p, 64 * 1024, false);
            ASSERT_NE(grown, nullptr);
            EXPECT_FALSE(port_heap_owns(grown));
            // The last byte of the old 16 KiB shows that the copy covered the full old size.
            EXPECT_EQ(static_cast<uint8_t *>(grown)[16 * 1024 - 1], 0x5A);
            port_free(grown);
            break;
        }
        board.push_back(p);
    }
    ASSERT_FALSE(board.empty());
    EXPECT_EQ(port_heap_check(), 0);
    // A board block that cannot grow in the pools moves to the system allocator with its contents.
    memset(board.back(), 0x33, 16 * 1024);
    // 512 KiB is more than the 320 KiB bound on the largest free size, so this block has to leave
    // the pools.
    void *moved = port_realloc(board.back(), 512 * 1024, false);
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(port_heap_owns(moved));
    EXPECT_EQ(static_cast<uint8_t *>(moved)[100], 0x33);
    // The realloc has already given up the old address, so the list must hold the new one for the
    // frees below.
    board.back() = moved;
    for (void *p : board) {
        port_free(p);
    }
    EXPECT_EQ(port_heap_check(), 0);
    // Zero also shows that the pool space of the moved block was returned by the realloc.
    EXPECT_EQ(port_heap_get_used(), 0u);
    port_free(nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitized build sees only the requested bytes of live pool blocks: past them lies the next
// block's header, and freed, trimmed and moved-from blocks are poisoned.
TEST_F(PortHeap, SanitizerSeesOnlyLiveBlocks) {
    auto poisoned = [](const void *p) { return __asan_address_is_poisoned(p) != 0; };
    auto *a = static_cast<uint8_t *>(port_malloc(64, false));
    auto *b = static_cast<uint8_t *>(port_malloc(64, false));
    ASSERT_TRUE(port_heap_owns(a) && port_heap_owns(b));
    EXPECT_FALSE(poisoned(a) || poisoned(a + 63));
    EXPECT_TRUE(poisoned(a + 64)) << "the next block's header";
    auto *a2 = static_cast<uint8_t *>(port_realloc(a, 24, false));
    ASSERT_EQ(a2, a) << "shrinks in place";
    EXPECT_TRUE(poisoned(a + 24));
    auto *b2 = static_cast<uint8_t *>(port_realloc(b, 4096, false));
    ASSERT_NE(b2, nullptr);
    EXPECT_FALSE(poisoned(b2 + 4095));
    // The block may also grow in place. Then b is still live, and only a real move leaves its old
    // address poisoned.
    if (b2 != b) {
        EXPECT_TRUE(poisoned(b)) << "a moved-from block is free";
    }
    port_free(a2);
    // Only the sanitizer's shadow state is queried; the freed memory itself is not read.
    EXPECT_TRUE(poisoned(a2));
    port_free(b2);
}
#endif

TEST_F(PortHeap, RandomisedUseKeepsUsageExact) {
    std::mt19937 rng(99);
    std::vector<Live> live;
    for (int step = 0; step < 3000; step++) {
        // Half of the steps allocate, a quarter free and a quarter resize, so the list keeps
        // growing. Some 750 blocks averaging 3000 bytes or more go well past the board pools,
        // which mixes pool and system blocks.
        if (live.empty() || rng() % 2 == 0) {
            size_t size = 1 + rng() % 6000;
            auto *p = static_cast<uint8_t *>(port_malloc(size, rng() % 2 == 0));
            // Unlike in the bare allocator test, null is a failure here because host memory stands
            // behind the pools.
            ASSERT_NE(p, nullptr);
            uint8_t fill = uint8_t(rng());
            memset(p, fill, size);
            live.push_back({p, size, fill});
        } else if (rng() % 2 == 0) {
            size_t i = rng() % live.size();
            ASSERT_TRUE(intact(live[i]));
            port_free(live[i].ptr);
            live.erase(live.begin() + long(i));
        } else {
            size_t i = rng() % live.size();
            size_t size = 1 + rng() % 20000;
            auto *p = static_cast<uint8_t *>(port_realloc(live[i].ptr, size, false));
            ASSERT_NE(p, nullptr);
            for (size_t k = 0; k < std::min(size, live[i].size); k++) {
                ASSERT_EQ(p[k], live[i].fill);
            }
            memset(p, live[i].fill, size);
            // The braced value is built before the assignment, so the old fill is read in time.
            live[i] = {p, size, live[i].fill};
        }
    }
    ASSERT_EQ(port_heap_check(), 0);
    for (const Live &l : live) {
        ASSERT_TRUE(intact(l));
        port_free(l.ptr);
    }
    // Any drift in the accounting over the 3000 steps would leave a remainder here.
    EXPECT_EQ(port_heap_get_used(), 0u);
    EXPECT_EQ(port_heap_check(), 0);
}
