// MIDI track decoding: delta times to frames, note on/off into the synthesizer's slots, malformed
// bytes recorded in error_location; and the standard MIDI file header checks.
#include "shared-module/synthio/MidiTrack.h"

#include <cstring>

namespace {

const uint8_t *bytes(synthio_miditrack_obj_t *self) { return (const uint8_t *)self->track.buf; }

void record_error(synthio_miditrack_obj_t *self, uint32_t at) {
    if (self->error_location < 0) {
        self->error_location = (int32_t)at;
    }
    self->pos = (uint32_t)self->track.len;
}

// Reads a variable-length delta and stores it as frames.
void read_delta(synthio_miditrack_obj_t *self) {
    uint32_t len = (uint32_t)self->track.len;
    uint32_t value = 0;
    for (;;) {
        if (self->pos >= len) {
            record_error(self, len);
            self->synth.span.dur = 0;
            return;
        }
        uint8_t b = bytes(self)[self->pos++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    // Frames in 64 bits, kept within 32, so a long pause keeps its length.
    uint64_t frames = (uint64_t)value * self->synth.base.sample_rate / (self->tempo ? self->tempo : 1);
    self->synth.span.dur = frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)frames;
}

void change(synthio_miditrack_obj_t *self, uint8_t status, uint8_t note) {
    ko_obj_t n = KO_OBJ_NEW_SMALL_INT(note);
    if ((status & 0xF0) == 0x90) {
        synthio_span_change_note(&self->synth, ko_const_none, n);
    } else {
        synthio_span_change_note(&self->synth, n, ko_const_none);
    }
}

void decode(synthio_miditrack_obj_t *self) {
    uint32_t len = (uint32_t)self->track.len;
    while (self->pos < len) {
        uint8_t status = bytes(self)[self->pos++];
        if (status < 0x80) {
            record_error(self, self->pos);
            return;
        }
        switch (status & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0: {
            if (self->pos + 2 > len) {
                // The event is cut short: nothing to apply.
                record_error(self, self->pos);
                return;
            }
            uint8_t d1 = bytes(self)[self->pos++];
            uint8_t d2 = bytes(self)[self->pos++];
            bool is_note = (status & 0xF0) == 0x80 || (status & 0xF0) == 0x90;
            if (d1 & 0x80) {
                record_error(self, self->pos - 1);
            } else if (d2 & 0x80) {
                record_error(self, self->pos);
            }
            if (is_note) {
                change(self, status, d1);
            }
            break;
        }
        case 0xC0:
        case 0xD0:
            if (self->pos >= len || (bytes(self)[self->pos] & 0x80)) {
                record_error(self, self->pos + 1 > len ? len : self->pos + 1);
                return;
            }
            self->pos++;
            break;
        default:  // 0xF0-0xFF: the end of the track
            self->pos = len;
            return;
        }
        if (self->pos >= len) {
            return;
        }
        read_delta(self);
        if (self->pos >= len || self->synth.span.dur != 0) {
            return;
        }
    }
}

void start(synthio_miditrack_obj_t *self) {
    self->pos = 0;
    self->error_location = -1;
    read_delta(self);
    if (self->synth.span.dur == 0) {
        decode(self);
    }
}

}  // namespace

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, ko_obj_t buffer, uint32_t tempo,
                                            uint32_t sample_rate, ko_obj_t waveform, ko_obj_t envelope) {
    ko_get_buffer_raise(buffer, &self->track, KO_BUFFER_READ);
    self->track_obj = buffer;
    self->tempo = tempo;
    synthio_synth_init(&self->synth, sample_rate, 1, waveform, envelope);
    start(self);
}

void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self) {
    synthio_synth_deinit(&self->synth);
    self->track.buf = nullptr;
    self->track.len = 0;
    self->track_obj = KO_OBJ_NULL;
}

void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo) {
    self->synth.span.dur = (uint32_t)((uint64_t)self->synth.span.dur * self->tempo / tempo);
    self->tempo = tempo;
}

void synthio_miditrack_reset_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = (synthio_miditrack_obj_t *)KO_OBJ_TO_PTR(self_in);
    synthio_synth_reset_buffer(&self->synth, single_channel_output, channel);
    start(self);
}

audioio_get_buffer_result_t synthio_miditrack_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (synthio_miditrack_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (audiosample_deinited(&self->synth.base) || self->synth.buffers[0] == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    synthio_synth_synthesize(&self->synth, buffer, buffer_length, single_channel_output ? channel : 0);
    if (self->synth.span.dur != 0) {
        return GET_BUFFER_MORE_DATA;
    }
    if (self->pos >= self->track.len) {
        return GET_BUFFER_DONE;
    }
    decode(self);
    return GET_BUFFER_MORE_DATA;
}

uint32_t synthio_midi_file_header(const uint8_t *head, size_t head_len, uint32_t *length) {
    static const uint8_t k_mthd[12] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    if (head_len < 22 || std::memcmp(head, k_mthd, 12) != 0) {
        return 0;
    }
    uint32_t tempo;
    if ((int8_t)head[12] < 0) {
        tempo = (uint32_t)(-(int8_t)head[12]) * head[13];
    } else {
        tempo = ((uint32_t)(head[12] << 8 | head[13])) * 2;
    }
    tempo &= 0xFFFF;
    if (std::memcmp(head + 14, "MTrk", 4) != 0) {
        return 0;
    }
    *length = (uint32_t)head[18] << 24 | (uint32_t)head[19] << 16 | (uint32_t)head[20] << 8 | head[21];
    return tempo;
}
