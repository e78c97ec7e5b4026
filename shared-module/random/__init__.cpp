// xoshiro128** with SplitMix64 seeding, and the board entropy used when no seed is given.
#include "shared-module/random/__init__.h"

#include <zephyr/random/random.h>

namespace {

uint32_t state[4];
bool seeded = false;

inline uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace

uint64_t common_hal_random_mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void common_hal_random_seed(uint64_t seed) {
    // SplitMix64: each output is the finaliser of the seed advanced by the golden-ratio step.
    uint64_t x = seed;
    for (int i = 0; i < 2; i++) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = common_hal_random_mix64(x);
        state[2 * i] = (uint32_t)z;
        state[2 * i + 1] = (uint32_t)(z >> 32);
    }
    if ((state[0] | state[1] | state[2] | state[3]) == 0) {
        state[0] = 1;  // the one state the generator cannot leave
    }
    seeded = true;
}

void common_hal_random_seed_from_board() {
    uint64_t seed = 0;
    if (sys_csrand_get(&seed, sizeof seed) != 0) {
        sys_rand_get(&seed, sizeof seed);
    }
    common_hal_random_seed(seed);
}

uint32_t common_hal_random_next32() {
    if (!seeded) {
        common_hal_random_seed_from_board();
    }
    uint32_t result = rotl(state[1] * 5, 7) * 9;
    uint32_t t = state[1] << 9;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = rotl(state[3], 11);
    return result;
}

uint32_t common_hal_random_below(uint32_t n) {
    // Draw as many bits as n needs and retry values past it: at most two draws on average.
    unsigned bits = 32 - (unsigned)__builtin_clz(n);
    for (;;) {
        uint32_t v = common_hal_random_next32() >> (32 - bits);
        if (v < n) {
            return v;
        }
    }
}
