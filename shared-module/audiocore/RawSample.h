// RawSample: plays samples held in a caller's buffer (bytearray or array of b, B, h or H), whole
// or as two halves the program refills in turn.
#pragma once

#include "shared-module/audiocore/audiosample.h"

struct audioio_rawsample_obj_t {
    audiosample_base_t base;
    uint8_t *buffer;  // into the caller's buffer object; null after deinit
    ko_obj_t buffer_obj;  // keeps the caller's buffer reachable while this sample lives
    uint8_t buffer_index;
};

extern const ko_obj_type_t audioio_rawsample_type;

// Checks the buffer and format (ValueError for a bad type code, channel count or length).
void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ko_obj_t buffer, uint8_t channel_count,
                                            uint32_t sample_rate, bool single_buffer);
void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self);
void audioio_rawsample_reset_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audioio_rawsample_get_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length);
