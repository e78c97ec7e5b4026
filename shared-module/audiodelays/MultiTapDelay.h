// MultiTapDelay: one delay line read at several taps, each with its own level.
#pragma once

#include "shared-module/audiocore/effect.h"
#include "shared-module/synthio/block.h"

struct audiodelays_multi_tap_delay_obj_t {
    audio_effect_t fx;
    uint32_t max_delay_ms;
    ko_float_t delay_ms, sample_ms;
    synthio_block_slot_t decay, mix;
    ko_float_t *tap_positions, *tap_levels;
    uint32_t *tap_offsets;
    size_t tap_len;
    int16_t *delay_buffer;
    uint32_t delay_buffer_len, max_delay_buffer_len;  // bytes
    uint32_t delay_buffer_pos, delay_buffer_right_pos;
};

extern const audio_effect_ops_t audiodelays_multi_tap_delay_ops;
void common_hal_audiodelays_multi_tap_delay_setup(audiodelays_multi_tap_delay_obj_t *self, uint32_t max_delay_ms);
void common_hal_audiodelays_multi_tap_delay_set_delay_ms(audiodelays_multi_tap_delay_obj_t *self, ko_float_t ms);
// Takes validated taps (positions and levels within 0…1) and works out their offsets.
void common_hal_audiodelays_multi_tap_delay_set_taps(audiodelays_multi_tap_delay_obj_t *self,
                                                     const ko_float_t *positions, const ko_float_t *levels,
                                                     size_t n);
