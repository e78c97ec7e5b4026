// Background callbacks: queued once, run in order, not re-entrant, prevention, and dropping GC-heap records.
// The GC heap is stood in for by a static area that the weak hook below reports as the heap.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <host/kernel_sim.h>
#include <zephyr/kernel.h>

#include "supervisor/background_callback.h"

namespace {
char g_fake_gc_heap[4096];
std::string g_trace;
int g_marked = 0;
} // namespace

// The port library reaches the GC heap through these hooks.
bool gc_ptr_on_heap(const void *ptr) {
    auto *p = static_cast<const char *>(ptr);
    return p >= g_fake_gc_heap && p < g_fake_gc_heap + sizeof g_fake_gc_heap;
}
void gc_collect_ptr(void *ptr) {
    (void)ptr;
    g_marked++;
}

namespace {

struct Background : ::testing::Test {
    void SetUp() override {
        background_callback_reset();
        background_callback_run_all();
        g_trace.clear();
    }
    void TearDown() override { background_callback_reset(); }
};

void trace(void *data) { g_trace += static_cast<const char *>(data); }

} // namespace

TEST_F(Background, QueuedOnceAndRunInOrder) {
    background_callback_t a = {}, b = {};
    background_callback_add(&a, trace, const_cast<char *>("a"));
    background_callback_add(&b, trace, const_cast<char *>("b"));
    background_callback_add(&a, trace, const_cast<char *>("a"));
    EXPECT_TRUE(background_callback_pending(&a));
    background_callback_run_all();
    EXPECT_EQ(g_trace, "ab");
    EXPECT_FALSE(background_callback_pending(&a));
    background_callback_run_all();
    EXPECT_EQ(g_trace, "ab");
}

TEST_F(Background, SelfRequeueRunsOncePerRun) {
    static background_callback_t self;
    static int runs;
    runs = 0;
    background_callback_add(&self, [](void *) {
        runs++;
        background_callback_add_core(&self);
    }, nullptr);
    background_callback_run_all();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(background_callback_pending(&self));
    background_callback_run_all();
    EXPECT_EQ(runs, 2);
    background_callback_reset(); // static record: stays queued
    EXPECT_TRUE(background_callback_pending(&self));
    self.fun = nullptr; // a record without a function is just unlinked
    background_callback_run_all();
    EXPECT_FALSE(background_callback_pending(&self));
}

TEST_F(Background, NestedRunDoesNothing) {
    static background_callback_t outer, inner;
    background_callback_add(&inner, trace, const_cast<char *>("i"));
    background_callback_add(&outer, [](void *) {
        g_trace += "o";
        background_callback_run_all(); // a callback that waits and polls must not run the queue again
        g_trace += "O";
    }, nullptr);
    // outer is behind inner; queue it first by rebuilding the order
    background_callback_run_all();
    EXPECT_EQ(g_trace, "ioO");
    g_trace.clear();
    background_callback_add(&outer, outer.fun, nullptr);
    background_callback_add(&inner, trace, const_cast<char *>("i"));
    background_callback_run_all();
    EXPECT_EQ(g_trace, "oOi");
}

TEST_F(Background, PreventionHoldsCallbacksBack) {
    background_callback_t a = {};
    background_callback_prevent();
    background_callback_add(&a, trace, const_cast<char *>("a"));
    background_callback_run_all();
    EXPECT_EQ(g_trace, "");
    background_callback_allow();
    background_callback_allow(); // unbalanced: must not block callbacks for good
    background_callback_run_all();
    EXPECT_EQ(g_trace, "a");
    background_callback_prevent();
    background_callback_add(&a, trace, const_cast<char *>("a"));
    background_callback_reset(); // lifts prevention, keeps the static record
    background_callback_run_all();
    EXPECT_EQ(g_trace, "aa");
}

TEST_F(Background, ResetDropsRecordsOnTheGcHeap) {
    auto *on_heap = reinterpret_cast<background_callback_t *>(g_fake_gc_heap);
    *on_heap = {};
    background_callback_t data_on_heap = {}, keep1 = {}, keep2 = {};
    background_callback_add(&keep1, trace, const_cast<char *>("1"));
    background_callback_add(on_heap, trace, const_cast<char *>("x"));
    background_callback_add(&data_on_heap, trace, g_fake_gc_heap + 100);
    background_callback_add(&keep2, trace, const_cast<char *>("2"));
    g_marked = 0;
    background_callback_gc_collect();
    EXPECT_EQ(g_marked, 4);
    background_callback_reset();
    EXPECT_FALSE(background_callback_pending(on_heap));
    EXPECT_FALSE(background_callback_pending(&data_on_heap));
    EXPECT_TRUE(background_callback_pending(&keep2));
    background_callback_run_all();
    EXPECT_EQ(g_trace, "12");
}

TEST_F(Background, QueuingFromInterruptContext) {
    static background_callback_t from_isr;
    host_isr_call([](void *) { background_callback_add(&from_isr, trace, const_cast<char *>("z")); }, nullptr);
    EXPECT_TRUE(background_callback_pending(&from_isr));
    background_callback_run_all();
    EXPECT_EQ(g_trace, "z");
}
