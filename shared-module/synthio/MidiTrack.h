// MidiTrack: a byte stream of MIDI channel events played through the synthesizer core with
// sample-exact timing; and the reader of one-track standard MIDI files.
#pragma once

#include "shared-module/synthio/Note.h"

struct synthio_miditrack_obj_t {
    synthio_synth_t synth;
    ko_obj_t track_obj;  // keeps the event bytes reachable
    ko_buffer_info_t track;
    uint32_t pos;
    int32_t error_location;
    uint32_t tempo;
};

extern const ko_obj_type_t synthio_miditrack_type;

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, ko_obj_t buffer, uint32_t tempo,
                                            uint32_t sample_rate, ko_obj_t waveform, ko_obj_t envelope);
void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self);
void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo);
void synthio_miditrack_reset_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t synthio_miditrack_get_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length);
// Checks a standard MIDI file's header (bytes 0-13) and track header (14-21); returns the tempo in
// ticks per second and the track length through *length, or 0 when the file is not one track.
uint32_t synthio_midi_file_header(const uint8_t *head, size_t head_len, uint32_t *length);
