// Test doubles and fixture for the heap tests: a fake port heap with a settable largest block,
// a finaliser hook, MemoryError as a C++ exception, and a heap with explicit root slots.
#pragma once

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/state.h"

// What the raising wrappers throw in these tests instead of a non-local jump.
struct test_memory_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// What an allocation outside a heap turns into instead of a board reset.
struct test_safe_mode_reset {
    int reason;
};

namespace fake_port {
extern size_t largest_free;  // what port_heap_get_largest_free_size reports and port_malloc allows
extern int live_blocks;      // port_malloc blocks not yet freed
extern size_t last_size;     // size of the last port_malloc request
}  // namespace fake_port

// Called by the heap for every object whose finaliser runs.
extern std::function<void(void *)> test_finaliser;

// Gives back the memory of an area set up without a heap around it (so never deinitialised);
// under the address sanitizer its pool stays poisoned otherwise.
inline void release_test_area(const ko_state_mem_area_t &a) {
    ASAN_UNPOISON_MEMORY_REGION(a.gc_pool_start, (size_t)(a.gc_pool_end - a.gc_pool_start));
}

// A type word for test objects: finalisers only run for objects whose first word is set.
inline void *const kFakeType = (void *)0x1234;

// A fresh heap per test over a buffer of `heap_bytes`, with the machine-stack scan off so that
// stale stack words cannot keep test objects alive; roots go into `roots`.
class HeapTest : public ::testing::Test {
protected:
    static constexpr size_t kRoots = 16;
    void *roots[kRoots] = {};

    explicit HeapTest(size_t heap_bytes = 16 * 1024) : heap_bytes_(heap_bytes) {}
    void SetUp() override;
    void TearDown() override;

    // True while p still starts an allocation.
    static bool alive(const void *p) { return gc_nbytes(p) != 0; }
    uint8_t *heap_start() const { return buffer_; }
    uint8_t *heap_end() const { return buffer_ + heap_bytes_; }

private:
    size_t heap_bytes_;
    uint8_t *buffer_ = nullptr;
};

// Scan the real machine stack of this thread during the fixture's lifetime.
void test_enable_stack_scan();
