// Supervisor ticks and idling: raw-tick arithmetic, the counted 1 ms tick, idle deadlines and wake-ups, and
// sleeps that end early on a pending exception. Time runs on the simulated clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <host/kernel_sim.h>
#include <zephyr/kernel.h>

#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

namespace {
std::atomic<int> g_fs_ticks{0};
std::atomic<int> g_fs_background{0};
std::atomic<bool> g_interrupted{false};
} // namespace

void filesystem_tick() { g_fs_ticks++; }
void filesystem_background() { g_fs_background++; }
bool ko_hal_is_interrupted() { return g_interrupted; }

namespace {

struct Tick : ::testing::Test {
    void SetUp() override {
        host_clock_set_simulated(true);
        port_init();
        g_fs_ticks = 0;
        g_fs_background = 0;
        g_interrupted = false;
        // Consume a wake-up left by earlier work, so each idle test starts without one.
        port_wake_main_task();
        port_idle_until_interrupt();
    }
    void TearDown() override {
        while (supervisor_tick_users() > 0) {
            supervisor_disable_tick();
        }
        background_callback_run_all();
        host_clock_set_simulated(false);
    }
};

bool eventually(const std::function<bool()> &cond) {
    for (int i = 0; i < 10000 && !cond(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

} // namespace

TEST_F(Tick, RawTicksFollowTheUptime) {
    uint64_t t0 = port_get_raw_ticks(nullptr);
    uint64_t ms0 = supervisor_ticks_ms64();
    host_clock_advance_ticks(10000); // one second
    uint8_t sub = 99;
    EXPECT_EQ(port_get_raw_ticks(&sub) - t0, 1024u);
    EXPECT_LT(sub, 32);
    EXPECT_NEAR(double(supervisor_ticks_ms64() - ms0), 1000.0, 1.0);
}

TEST_F(Tick, CountedEnableAndDisable) {
    supervisor_enable_tick();
    supervisor_enable_tick();
    supervisor_disable_tick();
    EXPECT_EQ(supervisor_tick_users(), 1u);
    host_clock_advance_ticks(50); // 5 ms
    EXPECT_EQ(g_fs_ticks, 5);
    background_callback_run_all();
    EXPECT_EQ(g_fs_background, 1); // one queued background tick however many ticks fired
    EXPECT_GT(last_finished_tick, 0u);
    supervisor_disable_tick();
    supervisor_disable_tick(); // an extra disable does not underflow
    EXPECT_EQ(supervisor_tick_users(), 0u);
    host_clock_advance_ticks(50);
    EXPECT_EQ(g_fs_ticks, 5);
    supervisor_enable_tick();
    host_clock_advance_ticks(10);
    EXPECT_EQ(g_fs_ticks, 6);
}

TEST_F(Tick, IdleEndsAtTheEarliestDeadline) {
    std::atomic<bool> woke{false};
    std::thread t([&] {
        port_interrupt_after_ticks(100);
        port_interrupt_after_ticks(10); // about 97 OS ticks: this one wins
        port_interrupt_after_ticks(50);
        port_idle_until_interrupt();
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host_clock_advance_ticks(90);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    host_clock_advance_ticks(10);
    t.join();
    EXPECT_TRUE(woke);
}

TEST_F(Tick, WakeEndsAnUnboundedIdle) {
    std::atomic<bool> woke{false};
    std::thread t([&] {
        port_idle_until_interrupt();
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    static background_callback_t cb;
    background_callback_add(&cb, nullptr, nullptr); // queuing wakes the main thread
    t.join();
    EXPECT_TRUE(woke);
    background_callback_run_all();
}

TEST_F(Tick, WakeBeforeIdleIsNotLost) {
    port_wake_main_task();
    port_idle_until_interrupt(); // returns at once: no deadline, yet the wake-up was posted
    SUCCEED();
}

TEST_F(Tick, DelayRunsCallbacksAndEndsOnPendingException) {
    std::atomic<bool> done{false};
    std::thread sleeper([&] {
        ko_hal_delay_ms(1000);
        done = true;
    });
    host_clock_advance_ticks(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    g_interrupted = true; // Ctrl-C arrives
    port_wake_main_task();
    sleeper.join();
    EXPECT_TRUE(done);

    // Without an interrupt the sleep lasts until the simulated clock has passed its end.
    g_interrupted = false;
    std::atomic<bool> finished{false};
    std::thread full([&] {
        ko_hal_delay_ms(10);
        finished = true;
    });
    EXPECT_TRUE(eventually([&] {
        host_clock_advance_ticks(5);
        return finished.load();
    }));
    full.join();
}

TEST_F(Tick, StackBoundsAndFixedAnswers) {
    EXPECT_LT(port_stack_get_limit(), port_stack_get_top());
    int local = 0;
    EXPECT_LT(reinterpret_cast<uint32_t *>(&local), port_stack_get_top());
    EXPECT_GT(reinterpret_cast<uint32_t *>(&local), port_stack_get_limit());
    EXPECT_EQ(k_thread_priority_get(k_current_get()), 14);
    EXPECT_FALSE(port_boot_button_pressed());
    EXPECT_EQ(port_get_saved_word(), 0u);
    EXPECT_TRUE(stack_ok());
}
