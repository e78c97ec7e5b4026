// The mixer: an audio sample whose buffers are the saturating sum of its voices, each a sample
// with its own level, panning and looping.
#pragma once

#include "shared-module/audiocore/audiosample.h"
#include "shared-module/synthio/block.h"

struct audiomixer_mixer_obj_t;

struct audiomixer_mixervoice_obj_t {
    ko_obj_base_t base;
    audiomixer_mixer_obj_t *parent;
    ko_obj_t sample;  // null when silent
    bool loop;
    bool more_data;
    uint8_t *remaining_buffer;
    uint32_t buffer_length;  // unread samples of the current buffer
    synthio_block_slot_t level;
    synthio_block_slot_t panning;
};

struct audiomixer_mixer_obj_t {
    audiosample_base_t base;
    uint32_t *first_buffer;
    uint32_t *second_buffer;
    uint32_t len;  // bytes per output buffer
    bool use_first_buffer;
    uint32_t read_count, left_read_count, right_read_count;
    uint8_t voice_count;
    ko_obj_t voice_tuple;
    audiomixer_mixervoice_obj_t *voice[];  // each voice is its own heap object
};

extern const ko_obj_type_t audiomixer_mixer_type;
extern const ko_obj_type_t audiomixer_mixervoice_type;

audiomixer_mixer_obj_t *common_hal_audiomixer_mixer_construct(const ko_obj_type_t *type, uint8_t voice_count,
                                                              uint32_t buffer_size, uint8_t bits_per_sample,
                                                              bool samples_signed, uint8_t channel_count,
                                                              uint32_t sample_rate);
void common_hal_audiomixer_mixer_deinit(audiomixer_mixer_obj_t *self);
bool common_hal_audiomixer_mixer_get_playing(audiomixer_mixer_obj_t *self);
void audiomixer_mixer_reset_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audiomixer_mixer_get_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length);

void common_hal_audiomixer_mixervoice_play(audiomixer_mixervoice_obj_t *self, ko_obj_t sample, bool loop);
void common_hal_audiomixer_mixervoice_stop(audiomixer_mixervoice_obj_t *self);
void common_hal_audiomixer_mixervoice_end(audiomixer_mixervoice_obj_t *self);
