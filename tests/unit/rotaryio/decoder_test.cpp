// The quadrature decoder: sequences of phase states (2*A + B) and the position they leave, for
// several divisors; missed samples (two-bit jumps) and standing still count nothing.
#include <gtest/gtest.h>

#include <vector>

#include "shared-module/rotaryio/IncrementalEncoder.h"

namespace {

// Table-driven checks that feed phase states through the soft encoder one sample at a time and
// compare the position and leftover sub-count after the last one. Each case starts from a zeroed
// object whose first state goes to init and the rest to update, so no count carries over between
// cases. A second test checks that init itself discards old counts.
struct Case {
    const char *what;
    int divisor;
    std::vector<uint8_t> states;  // the first is the state at construction
    ko_int_t position;
    // Edges left over after the last whole count: {0, 2, 3, 1, 0, 2} has five forward edges, so
    // divisor 2 gives position 2 and sub-count 1.
    int sub_count;
};

}  // namespace

TEST(Decoder, SequencesGiveTheirCounts) {
    const Case cases[] = {
        {"one forward cycle", 4, {0, 2, 3, 1, 0}, 1, 0},
        {"one backward cycle", 4, {0, 1, 3, 2, 0}, -1, 0},
        {"three forward then three back", 4, {0, 2, 3, 1, 3, 2, 0}, 0, 0},
        {"a jump 00 to 11 counts nothing", 4, {0, 3}, 0, 0},
        {"a jump 01 to 10 counts nothing", 4, {1, 2, 1}, 0, 0},
        {"standing still", 4, {3, 3, 3, 3}, 0, 0},
        {"two forward cycles from the detent", 4, {3, 1, 0, 2, 3, 1, 0, 2, 3}, 2, 0},
        {"part of a cycle stays in the sub-count", 4, {3, 1, 0, 2}, 0, 3},
        {"divisor 1 counts every edge", 1, {0, 2, 3, 1, 0, 1}, 3, 0},
        {"divisor 2 counts every second edge", 2, {0, 2, 3, 1, 0, 2}, 2, 1},
        {"divisor 0 counts every edge forwards", 0, {0, 2, 3}, 2, 0},
        {"divisor 0 counts every edge backwards", 0, {0, 1, 3}, -2, 0},
        {"divisor 0 moves forwards even on a repeated sample", 0, {0, 0}, 1, 0},
        {"states above 3 keep their low bits", 4, {4, 6, 7, 5, 4}, 1, 0},
    };
    for (const Case &c : cases) {
        rotaryio_incrementalencoder_obj_t enc{};
        shared_module_softencoder_state_init(&enc, c.states[0]);
        enc.divisor = int8_t(c.divisor);
        // Starts at 1 because init has already taken states[0]; {0, 3} therefore makes a single
        // update.
        for (size_t i = 1; i < c.states.size(); i++) {
            shared_module_softencoder_state_update(&enc, c.states[i]);
        }
        EXPECT_EQ(enc.position, c.position) << c.what;
        EXPECT_EQ(enc.sub_count, c.sub_count) << c.what;
    }
}

TEST(Decoder, InitStartsFromZero) {
    rotaryio_incrementalencoder_obj_t enc{};
    // Stale values, so an init that left them alone would fail.
    enc.position = 99;
    enc.sub_count = 3;
    shared_module_softencoder_state_init(&enc, 2);
    EXPECT_EQ(enc.position, 0);
    EXPECT_EQ(enc.sub_count, 0);
    EXPECT_EQ(enc.state, 2);
}
