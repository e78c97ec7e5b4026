// Test fixture helper: runs a test on the simulated clock and restores real time afterwards.
// Waiting helpers poll with real sleeps and generous limits, so a loaded machine cannot flake them.
#pragma once

#include <gtest/gtest.h>
#include <functional>
#include <thread>

#include <host/kernel_sim.h>

struct SimClock : ::testing::Test {
    void SetUp() override { host_clock_set_simulated(true); }
    void TearDown() override { host_clock_set_simulated(false); }
};

// Waits in real time (up to 10 s) for a condition that another thread makes true.
inline bool eventually(const std::function<bool()> &cond) {
    for (int i = 0; i < 10000; i++) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}
