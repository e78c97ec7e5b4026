// MidiTrack: a byte stream of MIDI channel events played through the synthesizer core with
// sample-exact timing; and the reader of one-track standard MIDI files.
#pragma once

#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/midi_decoder.h"

struct synthio_miditrack_obj_t {
    synthio_synth_t synth;
    ko_obj_t track_obj;  // keeps the event bytes reachable
    ko_buffer_info_t track;
    midi_decoder_t decoder;  // position, error_location and tempo
};

extern const ko_obj_type_t synthio_miditrack_type;

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, ko_obj_t buffer, uint32_t tempo,
                                            uint32_t sample_rate, ko_obj_t waveform, ko_obj_t envelope);
void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self);
void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo);
void synthio_miditrack_reset_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t synthio_miditrack_get_buffer(ko_obj_t self, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length);
