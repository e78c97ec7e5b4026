// The audio sample protocol: the header every sample object starts with, the pull interface
// (reset_buffer, get_buffer) and the format rules consumers check before they play a sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objtype.h"

enum audioio_get_buffer_result_t : uint8_t {
    GET_BUFFER_DONE = 0,       // the buffer handed out is the last one
    GET_BUFFER_MORE_DATA = 1,
    GET_BUFFER_ERROR = 2,      // nothing usable; the consumer stops
};

struct audiosample_base_t {
    ko_obj_base_t self;
    uint32_t sample_rate;
    uint32_t max_buffer_length;  // bytes
    uint8_t bits_per_sample;     // 8 or 16
    uint8_t channel_count;       // 1 or 2; 0 once deinitialised
    uint8_t samples_signed;
    bool single_buffer;
};

typedef void (*audiosample_reset_buffer_fun)(ko_obj_t self, bool single_channel_output, uint8_t channel);
typedef audioio_get_buffer_result_t (*audiosample_get_buffer_fun)(ko_obj_t self, bool single_channel_output,
                                                                  uint8_t channel, uint8_t **buffer,
                                                                  uint32_t *buffer_length);

struct audiosample_p_t {
    uint16_t name;  // KO_QSTR_protocol_audiosample
    audiosample_reset_buffer_fun reset_buffer;
    audiosample_get_buffer_fun get_buffer;
};

inline audiosample_base_t *audiosample_base(ko_obj_t o) { return (audiosample_base_t *)KO_OBJ_TO_PTR(o); }

// The protocol record of obj, or null.
const audiosample_p_t *audiosample_protocol(ko_obj_t obj);
// TypeError "'%q' object does not support '%q'" unless obj offers the protocol.
const audiosample_p_t *audiosample_protocol_raise(ko_obj_t obj);

// These two call through the protocol; safe on the audio thread for objects known to offer it.
audioio_get_buffer_result_t audiosample_get_buffer(ko_obj_t sample, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length);
void audiosample_reset_buffer(ko_obj_t sample, bool single_channel_output, uint8_t channel);

// other must offer the protocol and agree with self on rate, channel count (unless mono may feed a
// stereo self), width and signedness; the first difference raises ValueError naming the field.
void audiosample_must_match(audiosample_base_t *self, ko_obj_t other, bool allow_mono_to_stereo);

inline bool audiosample_deinited(const audiosample_base_t *self) { return self->channel_count == 0; }
inline void audiosample_mark_deinit(audiosample_base_t *self) { self->channel_count = 0; }
[[noreturn]] void audiosample_raise_deinited();
void audiosample_check_for_deinit(audiosample_base_t *self);

// The properties every sample object shares (sample_rate read/write, bits_per_sample and
// channel_count read-only); each checks the protocol and deinitialisation first.
extern const ko_obj_property_t audiosample_sample_rate_obj;
extern const ko_obj_property_t audiosample_bits_per_sample_obj;
extern const ko_obj_property_t audiosample_channel_count_obj;

// Checks a bits_per_sample argument: 8 or 16, else ValueError.
void audiosample_validate_bits_per_sample(ko_int_t bits);

// Sample conversions shared by the mixing stages: a sample as signed 16 bits, and back.
inline int16_t audiosample_to_s16(const uint8_t *buf, uint32_t index, uint8_t bits, bool is_signed) {
    if (bits == 16) {
        int16_t v = ((const int16_t *)buf)[index];
        return is_signed ? v : (int16_t)(v ^ (int16_t)0x8000);
    }
    uint8_t b = buf[index];
    return (int16_t)(((int)(is_signed ? (int8_t)b : (int8_t)(b ^ 0x80))) * 256);
}
