// MP3Decoder: a sample source that decodes an MP3 stream from a file frame by frame into two
// PCM buffers the consumers take in turn (signed 16-bit, the stream's rate and channel count).
#pragma once

#include "shared-module/audiocore/audiosample.h"
#include "shared-module/audiomp3/mp3_decoder.h"

struct audiomp3_mp3decoder_obj_t {
    audiosample_base_t base;
    mp3_decoder_t *decoder;  // GC heap; null after deinit
    int16_t *pcm[2];         // MP3_MAX_SAMPLES_PER_FRAME frames each
    uint32_t pcm_length[2];  // bytes
    ko_obj_t file;
    uint32_t buffer_index;
    uint32_t read_count;
    uint32_t left_read_count;
    uint32_t right_read_count;
    uint32_t samples_decoded;  // frames per channel handed out since the start
    bool ended;
};

extern const ko_obj_type_t audiomp3_mp3decoder_type;

// Opens the stream on `file` (a byte-mode file object): ValueError "Invalid file" when it holds
// no layer III frame, OSError EIO on a read error.
void common_hal_audiomp3_mp3decoder_construct(audiomp3_mp3decoder_obj_t *self, ko_obj_t file);
void common_hal_audiomp3_mp3decoder_set_file(audiomp3_mp3decoder_obj_t *self, ko_obj_t file);
void common_hal_audiomp3_mp3decoder_deinit(audiomp3_mp3decoder_obj_t *self);
void audiomp3_mp3decoder_reset_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audiomp3_mp3decoder_get_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length);
