// Echo and Chorus: delay lines fed by the input and read back mixed with it.
#pragma once

#include "shared-module/audiocore/effect.h"
#include "shared-module/synthio/block.h"

struct audiodelays_echo_obj_t {
    audio_effect_t fx;
    uint32_t max_delay_ms;
    synthio_block_slot_t delay_ms, decay, mix;
    ko_float_t current_delay_ms, sample_ms;
    bool freq_shift;
    int16_t *echo_buffer;
    uint32_t echo_buffer_len, max_echo_buffer_len;  // bytes (per channel, of the whole line)
    uint32_t echo_buffer_left_pos, echo_buffer_right_pos, echo_buffer_rate;
};

struct audiodelays_chorus_obj_t {
    audio_effect_t fx;
    uint32_t max_delay_ms;
    synthio_block_slot_t delay_ms, voices, mix;
    ko_float_t current_delay_ms, sample_ms;
    int16_t *chorus_buffer;
    uint32_t chorus_buffer_len, max_chorus_buffer_len;  // bytes
    uint32_t chorus_buffer_pos;
};

struct audiodelays_pitch_shift_obj_t {
    audio_effect_t fx;
    synthio_block_slot_t semitones, mix;
    ko_float_t current_semitones;
    uint32_t window_len, overlap_len;  // bytes
    int16_t *window_buffer, *overlap_buffer;
    uint32_t window_index, overlap_index, read_index, read_rate;
};

extern const audio_effect_ops_t audiodelays_echo_ops;
extern const audio_effect_ops_t audiodelays_chorus_ops;
extern const audio_effect_ops_t audiodelays_pitch_shift_ops;

// Allocates the delay memory after the frame is made; recomputes from the current settings.
void common_hal_audiodelays_echo_setup(audiodelays_echo_obj_t *self, uint32_t max_delay_ms);
void audiodelays_echo_recalculate_delay(audiodelays_echo_obj_t *self, ko_float_t d);
void common_hal_audiodelays_chorus_setup(audiodelays_chorus_obj_t *self, uint32_t max_delay_ms);
void common_hal_audiodelays_pitch_shift_setup(audiodelays_pitch_shift_obj_t *self, uint32_t window,
                                              uint32_t overlap);
void audiodelays_pitch_shift_recalculate_rate(audiodelays_pitch_shift_obj_t *self, ko_float_t semitones);
