// Filter (a chain of biquads), Distortion and Phaser.
#pragma once

#include "shared-module/audiocore/effect.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/block.h"

struct audiofilters_filter_obj_t {
    audio_effect_t fx;
    ko_obj_t filter;  // as set: None, a Biquad or an iterable of them
    synthio_block_slot_t mix;
    ko_obj_t *filter_objs;
    size_t filter_objs_len;
    biquad_filter_state *filter_states;  // channel_count × filter count
    int32_t *filter_buffer;              // 2 × 256: channel 0, then channel 1
};

enum audiofilters_distortion_mode : uint8_t {
    DISTORTION_MODE_CLIP, DISTORTION_MODE_LOFI, DISTORTION_MODE_OVERDRIVE, DISTORTION_MODE_WAVESHAPE,
};

struct audiofilters_distortion_obj_t {
    audio_effect_t fx;
    synthio_block_slot_t drive, pre_gain, post_gain, mix;
    uint8_t mode;
    bool soft_clip;
};

struct audiofilters_phaser_obj_t {
    audio_effect_t fx;
    synthio_block_slot_t frequency, feedback, mix;
    uint8_t stages;
    ko_float_t nyquist;
    int16_t *allpass_buffer;  // channel_count × stages
    int16_t word_buffer[2];   // feedback value per channel
};

extern const audio_effect_ops_t audiofilters_filter_ops;
extern const audio_effect_ops_t audiofilters_distortion_ops;
extern const audio_effect_ops_t audiofilters_phaser_ops;

void common_hal_audiofilters_filter_setup(audiofilters_filter_obj_t *self);
// Takes the filter list (validated by the binding) and makes the states for it.
void common_hal_audiofilters_filter_set_filters(audiofilters_filter_obj_t *self, ko_obj_t filter, ko_obj_t *objs,
                                                size_t n);
void common_hal_audiofilters_phaser_set_stages(audiofilters_phaser_obj_t *self, ko_int_t stages);
