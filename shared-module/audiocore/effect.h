// The frame every audio effect shares: it plays a sample through the effect, chunk by chunk of at
// most 256 frames, converting to and from signed 16-bit values, and never ends.
#pragma once

#include "shared-module/audiocore/audiosample.h"

struct audio_effect_t;

struct audio_effect_ops_t {
    // One chunk: `in` holds n signed samples (null without input), `out` receives n results. The
    // channel of sample i is `channel` when it is not negative, else i mod channel_count.
    void (*process)(audio_effect_t *self, const int16_t *in, int16_t *out, uint32_t n, int channel);
    // Clears the effect's memory (reset_buffer).
    void (*reset)(audio_effect_t *self);
};

constexpr uint32_t AUDIO_EFFECT_CHUNK_FRAMES = 256;

struct audio_effect_t {
    audiosample_base_t base;
    uint8_t *buffer[2];
    uint8_t last_buf_idx;
    uint32_t buffer_len;  // bytes
    uint8_t *sample_remaining_buffer;
    uint32_t sample_buffer_length;  // samples
    bool loop;
    bool more_data;
    ko_obj_t sample;
    int16_t *in_scratch;   // AUDIO_EFFECT_CHUNK_FRAMES × 2 values each
    int16_t *out_scratch;
    const audio_effect_ops_t *ops;
};

// Validates the common arguments (channel count, rate, width, buffer size) and allocates the two
// output buffers and the scratch; `size` is the whole record's size.
audio_effect_t *audio_effect_new(const ko_obj_type_t *type, size_t size, const audio_effect_ops_t *ops,
                                 ko_int_t buffer_size, ko_int_t sample_rate, ko_int_t bits_per_sample,
                                 bool samples_signed, ko_int_t channel_count);
void audio_effect_deinit(audio_effect_t *self);
void audio_effect_check(audio_effect_t *self);
void audio_effect_play(audio_effect_t *self, ko_obj_t sample, bool loop);
void audio_effect_stop(audio_effect_t *self);
void audio_effect_reset_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audio_effect_get_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel,
                                                    uint8_t **buffer, uint32_t *buffer_length);
extern const audiosample_p_t audio_effect_proto;

// The crossfade of a mix m in 0…1: dry = min(1, 2 - 2m), wet = min(1, 2m).
inline void audio_effect_crossfade(ko_float_t mix, ko_float_t *dry, ko_float_t *wet) {
    *dry = 2 - 2 * mix < 1 ? 2 - 2 * mix : 1;
    *wet = 2 * mix < 1 ? 2 * mix : 1;
}
// Float to the integer part, saturated to 32 bits (NaN gives 0).
inline int32_t audio_effect_trunc(ko_float_t f) {
    if (f != f) {
        return 0;
    }
    if (f >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (f <= -2147483520.0f) {
        return INT32_MIN;
    }
    return (int32_t)f;
}
