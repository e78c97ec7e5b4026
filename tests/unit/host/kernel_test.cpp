// Kernel primitives of the host layer: mutexes, queues, events, semaphores, slabs, threads, timers, irq_lock.
// Timing-dependent cases run on the simulated clock; real-time waits only use generous upper bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <host/kernel_sim.h>
#include <zephyr/kernel.h>

#include "sim_clock.h"

// Exercises the kernel primitives through their Zephyr calls and pins the exact return codes,
// above all the split between an immediate refusal (-EBUSY, -ENOMSG, -ENOMEM) and a timeout that
// ran out (-EAGAIN). Cases that need a second party start a std::thread. The KernelTimer cases run
// on a clock that the test moves with host_clock_advance_ticks; the ones that start timers share
// g_fired, which count_expiry raises, and set it to 0 first. Interrupt handlers are captureless
// lambdas passed to host_isr_call, so they report through static variables.
TEST(KernelErrno, ValuesAreTheSystemsOwn) {
    // Linux numbers most of these differently (ENOTSUP 95, ETIMEDOUT 110, EALREADY 114, ENOSYS
    // 38), so mixing in its values fails here. EAGAIN is 11 in both.
    EXPECT_EQ(ENOTSUP, 134);
    EXPECT_EQ(ETIMEDOUT, 116);
    EXPECT_EQ(EALREADY, 120);
    EXPECT_EQ(EAGAIN, 11);
    EXPECT_EQ(ENOSYS, 88);
}

TEST(KernelMutex, RecursiveForOwnerAndChecksOwnership) {
    struct k_mutex m;
    k_mutex_init(&m);
    EXPECT_EQ(k_mutex_unlock(&m), -EINVAL);
    ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
    // With K_FOREVER this would hang if the owner could not lock again. The mutex is now held
    // twice and needs two unlocks.
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);

    // 1 is not among the expected results, so a value the thread did not store fails the checks.
    int other_try = 1, other_timed = 1, other_unlock = 1;
    std::thread t([&] {
        other_try = k_mutex_lock(&m, K_NO_WAIT);
        other_timed = k_mutex_lock(&m, K_MSEC(5));
        other_unlock = k_mutex_unlock(&m);
    });
    t.join();
    EXPECT_EQ(other_try, -EBUSY);
    EXPECT_EQ(other_timed, -EAGAIN);
    EXPECT_EQ(other_unlock, -EPERM);

    EXPECT_EQ(k_mutex_unlock(&m), 0);
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    // The two locks are used up, so a third unlock finds no owner and gets -EINVAL, not the -EPERM
    // of a thread that is not the owner.
    EXPECT_EQ(k_mutex_unlock(&m), -EINVAL);

    std::thread t2([&] { other_try = k_mutex_lock(&m, K_NO_WAIT); k_mutex_unlock(&m); });
    t2.join();
    EXPECT_EQ(other_try, 0);
}

TEST(KernelMutex, WaiterGetsItWhenReleased) {
    struct k_mutex m;
    k_mutex_init(&m);
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
    std::atomic<int> got{1};
    std::thread t([&] { got = k_mutex_lock(&m, K_FOREVER); k_mutex_unlock(&m); });
    // Gives the thread time to block in the lock. If it arrives later it takes the free mutex at
    // once, and the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    k_mutex_unlock(&m);
    t.join();
    EXPECT_EQ(got, 0);
}

TEST(KernelMsgq, FifoOverflowAndPurge) {
    char buf[3 * sizeof(int)];
    struct k_msgq q;
    k_msgq_init(&q, buf, sizeof(int), 3);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(k_msgq_put(&q, &i, K_NO_WAIT), 0);
    }
    int extra = 99;
    EXPECT_EQ(k_msgq_put(&q, &extra, K_NO_WAIT), -ENOMSG);
    // Neither refused put may store its 99, or the drain below would find one message too many.
    EXPECT_EQ(k_msgq_put(&q, &extra, K_MSEC(2)), -EAGAIN);
    EXPECT_EQ(k_msgq_num_free_get(&q), 0u);
    int v = -1;
    ASSERT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(k_msgq_put(&q, &extra, K_NO_WAIT), 0); // wraps around the ring
    for (int expect : {1, 2, 99}) {
        ASSERT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), 0);
        EXPECT_EQ(v, expect);
    }
    EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), -ENOMSG);
    // Gives the purge something to drop; the peek afterwards must not see this message.
    k_msgq_put(&q, &extra, K_NO_WAIT);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_used_get(&q), 0u);
    EXPECT_EQ(k_msgq_peek(&q, &v), -ENOMSG);
}

TEST(KernelEvent, WaitTimesOutWithZeroAndWakesOnSet) {
    struct k_event ev;
    k_event_init(&ev);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_MSEC(2)), 0u);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_NO_WAIT), 0u);

    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        k_event_post(&ev, 0x6);
    });
    // The post sets 0x6, but the result holds just the bits asked for, 0x2. The wait leaves the
    // bits set, which is why the wait for all of 0x6 then succeeds at once.
    EXPECT_EQ(k_event_wait(&ev, 0x2, false, K_FOREVER), 0x2u);
    t.join();
    EXPECT_EQ(k_event_wait_all(&ev, 0x6, false, K_NO_WAIT), 0x6u);
    // reset clears what was posted before the wait
    EXPECT_EQ(k_event_wait(&ev, 0x6, true, K_NO_WAIT), 0u);
    // Set and clear both return the bits as they were before the call: 0 after the reset above,
    // then 0x1.
    EXPECT_EQ(k_event_set(&ev, 0x1), 0u);
    EXPECT_EQ(k_event_clear(&ev, 0x1), 0x1u);
}

TEST(KernelSem, CountsToLimitAndTimesOut) {
    struct k_sem s;
    EXPECT_EQ(k_sem_init(&s, 2, 1), -EINVAL);
    ASSERT_EQ(k_sem_init(&s, 0, 2), 0);
    k_sem_give(&s);
    k_sem_give(&s);
    // The third give exceeds the limit of 2 and is dropped, so two takes succeed and the third
    // finds nothing.
    k_sem_give(&s);
    EXPECT_EQ(k_sem_count_get(&s), 2u);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), -EBUSY);
    EXPECT_EQ(k_sem_take(&s, K_MSEC(2)), -EAGAIN);
}

TEST(KernelSlab, AllocFreeAndRefusesStrayFrees) {
    alignas(8) static char buffer[4 * 16];
    struct k_mem_slab slab;
    // A block size of 6 is not a multiple of the word size, so it is refused.
    EXPECT_EQ(k_mem_slab_init(&slab, buffer, 6, 4), -EINVAL);
    ASSERT_EQ(k_mem_slab_init(&slab, buffer, 16, 4), 0);
    void *blocks[4];
    for (void *&b : blocks) {
        ASSERT_EQ(k_mem_slab_alloc(&slab, &b, K_NO_WAIT), 0);
    }
    // Pointing the variable at itself makes it non-null, so the null check shows that the failed
    // allocation wrote to it.
    void *none = &none;
    EXPECT_EQ(k_mem_slab_alloc(&slab, &none, K_NO_WAIT), -ENOMEM);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(k_mem_slab_alloc(&slab, &none, K_MSEC(1)), -EAGAIN);
    k_mem_slab_free(&slab, blocks[1]);
    k_mem_slab_free(&slab, blocks[1]);      // double free: refused
    k_mem_slab_free(&slab, buffer + 3);     // not a block start: refused
    EXPECT_EQ(k_mem_slab_num_free_get(&slab), 1u);
    void *again = nullptr;
    ASSERT_EQ(k_mem_slab_alloc(&slab, &again, K_NO_WAIT), 0);
    // Just one block is free, so the allocation has to return that one.
    EXPECT_EQ(again, blocks[1]);
}

TEST(KernelThread, CreateJoinAndStackInfo) {
    k_thread_stack_t *stack = k_thread_stack_alloc(2048, 0);
    ASSERT_NE(stack, nullptr);
    static struct k_thread thread;
    static std::atomic<int> seen{0};
    static int answer = 42;
    k_thread_create(&thread, stack, 2048, [](void *a, void *, void *) { seen = *static_cast<int *>(a); },
                    &answer, nullptr, nullptr, 5, 0, K_NO_WAIT);
    EXPECT_EQ(k_thread_join(&thread, K_FOREVER), 0);
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(thread.stack_info.size, 2048u);
    // A thread waiting for its own end would never return, so this is refused.
    EXPECT_EQ(k_thread_join(k_current_get(), K_NO_WAIT), -EDEADLK);
    EXPECT_EQ(k_thread_stack_free(stack), 0);
    k_tid_t self = k_current_get();
    EXPECT_GT(self->stack_info.size, 0u);
    k_thread_priority_set(self, 14);
    EXPECT_EQ(k_thread_priority_get(self), 14);
}

TEST(KernelPollSignal, RaiseCheckReset) {
    struct k_poll_signal sig;
    k_poll_signal_init(&sig);
    // 9 is neither of the two flag values, which shows that the check really writes its output.
    unsigned signaled = 9;
    int result = 9;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    std::thread t([&] { k_poll_signal_raise(&sig, -5); });
    EXPECT_EQ(k_poll_signal_wait(&sig, K_FOREVER), 0);
    t.join();
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, -5);
    // Neither the wait nor the check clears the signal; it stays raised until this reset.
    k_poll_signal_reset(&sig);
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
}

namespace {
std::atomic<int> g_fired{0};
// Starts true and is only ever cleared, so a single expiry outside interrupt context is
// remembered.
std::atomic<bool> g_fired_in_isr{true};
void count_expiry(struct k_timer *) {
    g_fired++;
    if (!k_is_in_isr()) {
        g_fired_in_isr = false;
    }
}
} // namespace

using KernelTimer = SimClock;

TEST_F(KernelTimer, PeriodicTimerFiresOncePerPeriodInInterruptContext) {
    g_fired = 0;
    struct k_timer timer;
    k_timer_init(&timer, count_expiry, nullptr);
    k_timer_start(&timer, K_TICKS(10), K_TICKS(10));
    host_clock_advance_ticks(9);
    EXPECT_EQ(g_fired, 0);
    host_clock_advance_ticks(1);
    EXPECT_EQ(g_fired, 1);
    // The clock now stands at tick 105. Expiries fell at 10, 20 and so on up to 100, ten in all,
    // and the next is due at 110, 5 ticks away. One big step must still deliver each period
    // separately.
    host_clock_advance_ticks(95);
    EXPECT_EQ(g_fired, 10);
    EXPECT_EQ(k_timer_status_get(&timer), 10u);
    EXPECT_EQ(k_timer_remaining_ticks(&timer), 5);
    EXPECT_TRUE(g_fired_in_isr);
    EXPECT_FALSE(k_is_in_isr());
    k_timer_stop(&timer);
    host_clock_advance_ticks(100);
    EXPECT_EQ(g_fired, 10);
}

TEST_F(KernelTimer, OneShotAndStopCallback) {
    g_fired = 0;
    static int stopped;
    stopped = 0;
    struct k_timer timer;
    k_timer_init(&timer, count_expiry, [](struct k_timer *) { stopped++; });
    k_timer_start(&timer, K_MSEC(1), K_NO_WAIT);
    // 1 ms is 10 ticks here, so 50 ticks would cover five expiries if the timer repeated; a period
    // of K_NO_WAIT makes it fire once.
    host_clock_advance_ticks(50);
    EXPECT_EQ(g_fired, 1);
    k_timer_stop(&timer); // already expired: no stop callback
    EXPECT_EQ(stopped, 0);
    k_timer_start(&timer, K_MSEC(1), K_NO_WAIT);
    k_timer_stop(&timer);
    EXPECT_EQ(stopped, 1);
}

TEST_F(KernelTimer, IrqLockHoldsOffTimerInterrupts) {
    g_fired = 0;
    struct k_timer timer;
    k_timer_init(&timer, count_expiry, nullptr);
    unsigned outer = irq_lock();
    unsigned inner = irq_lock();
    // The key grows with the nesting depth, so locks must be released in reverse order.
    EXPECT_EQ(inner, outer + 1);
    k_timer_start(&timer, K_TICKS(1), K_NO_WAIT);
    // The timer is due after 1 tick, so its expiry is pending while masked. The real sleep leaves
    // time for a wrong delivery to show up.
    host_clock_advance_ticks(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_fired, 0);
    irq_unlock(inner);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_fired, 0); // still masked by the outer lock
    irq_unlock(outer);
    // The held expiry is delivered late rather than lost, and just once.
    EXPECT_TRUE(eventually([] { return g_fired == 1; }));
}

TEST_F(KernelTimer, SleepEndsWhenSimulatedTimePasses) {
    std::atomic<bool> woke{false};
    std::thread t([&] {
        k_msleep(100);
        woke = true;
    });
    // The thread must be asleep before the clock moves, because its 100 ms count from the moment
    // of the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    // 100 ms are 1000 ticks, so this stops one tick short of the wake-up.
    host_clock_advance_ticks(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    host_clock_advance_ticks(1);
    t.join();
    EXPECT_TRUE(woke);
}

TEST_F(KernelTimer, TimepointsFollowTheClock) {
    k_timepoint_t never = sys_timepoint_calc(K_FOREVER);
    k_timepoint_t soon = sys_timepoint_calc(K_TICKS(10));
    EXPECT_LT(sys_timepoint_cmp(soon, never), 0);
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(never), K_FOREVER));
    EXPECT_EQ(sys_timepoint_timeout(soon).ticks, 10);
    host_clock_advance_ticks(10);
    // A timepoint counts as expired on its own tick, not one later.
    EXPECT_TRUE(sys_timepoint_expired(soon));
    int64_t before = k_uptime_ticks();
    host_clock_advance_ticks(10000);
    EXPECT_EQ(k_uptime_ticks() - before, 10000);
}

TEST(KernelIsr, HandlersRunInInterruptContextUnderTheLock) {
    static bool in_isr = false;
    host_isr_call([](void *) { in_isr = k_is_in_isr(); }, nullptr);
    // Without the lock held, the handler has finished by the time the call returns.
    EXPECT_TRUE(in_isr);
    EXPECT_FALSE(k_is_in_isr());
    // From a thread holding the lock the delivery waits until the lock is released.
    static std::atomic<int> runs;
    runs = 0;
    unsigned key = irq_lock();
    host_isr_call([](void *) { runs++; }, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(runs, 0);
    irq_unlock(key);
    EXPECT_TRUE(eventually([] { return runs == 1; }));
}

TEST(KernelIsr, BlockingCallsDoNotWaitInInterruptContext) {
    static int rc = 0;
    static struct k_sem sem;
    k_sem_init(&sem, 0, 1);
    // K_FOREVER on an empty semaphore would hang a thread. In a handler it acts like K_NO_WAIT,
    // hence -EBUSY and not -EAGAIN.
    host_isr_call([](void *) { rc = k_sem_take(&sem, K_FOREVER); }, nullptr);
    EXPECT_EQ(rc, -EBUSY);
}
