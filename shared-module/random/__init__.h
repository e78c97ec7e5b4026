// The random module's generator: xoshiro128** (Blackman and Vigna), its 128-bit state filled by
// SplitMix64 from a 64-bit seed. Without an explicit seed the board's random source gives one
// at the first use.
#pragma once

#include <cstddef>
#include <cstdint>

void common_hal_random_seed(uint64_t seed);
// Seeds from the board's entropy source (the cryptographic generator, else the plain one).
void common_hal_random_seed_from_board();
uint32_t common_hal_random_next32();
// Uniform in [0, n) for 0 < n <= 2**32 - 1, without modulo bias.
uint32_t common_hal_random_below(uint32_t n);
// The SplitMix64 finaliser, also used to fold long seeds into 64 bits.
uint64_t common_hal_random_mix64(uint64_t z);
