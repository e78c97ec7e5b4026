// WaveFile: streams the PCM samples of a RIFF WAVE file through two small read buffers.
#pragma once

#include "shared-module/audiocore/audiosample.h"

struct audioio_wavefile_obj_t {
    audiosample_base_t base;
    uint8_t *buffer;
    uint8_t *second_buffer;
    uint32_t buffer_length;
    uint32_t second_buffer_length;
    uint32_t file_length;  // bytes of the data chunk
    uint32_t data_start;   // file offset of the samples (32 bits, so late data chunks replay too)
    uint16_t buffer_index;
    uint32_t bytes_remaining;
    uint32_t len;
    ko_obj_t file;
    ko_obj_t buffer_obj;  // the caller's buffer, or null when the buffers are the sample's own
    uint32_t read_count;
    uint32_t left_read_count;
    uint32_t right_read_count;
};

extern const ko_obj_type_t audioio_wavefile_type;

// Reads and checks the header (ValueError for what is not 8/16-bit PCM with 1 or 2 channels,
// OSError EIO for read errors). buffer may be null; buffer_size is then ignored.
void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ko_obj_t file, uint8_t *buffer,
                                           size_t buffer_size);
void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self);
void audioio_wavefile_reset_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audioio_wavefile_get_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length);
