// Notes, envelopes and the synthesizer core shared by Synthesizer and MidiTrack: slots, envelope
// stepping and the 16.16 wave-table renderer.
#pragma once

#include "shared-module/audiocore/audiosample.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/block.h"

// Length of the parallel per-channel arrays: note_obj in the span, and accum, ring_accum and
// envelope_state in the synthesizer. An index valid for one is therefore valid for all four.
constexpr int SYNTHIO_MAX_POLYPHONY = 12;
// Sizes the scratch arrays: 512 + 256 entries of 4 bytes, 3072 bytes in all, so each extra frame
// costs 12 bytes.
constexpr int SYNTHIO_MAX_DUR = 256;
// In 16.16 a table this long spans 16384 × 65536 = 2^30, a quarter of the range of a 32-bit accum
// entry, so a position inside the table plus a step of up to three table lengths does not wrap.
constexpr uint32_t SYNTHIO_WAVEFORM_MAX_LENGTH = 16384;

enum envelope_state_e : uint8_t {
    SYNTHIO_ENVELOPE_STATE_ATTACK,
    SYNTHIO_ENVELOPE_STATE_DECAY,
    SYNTHIO_ENVELOPE_STATE_SUSTAIN,
    SYNTHIO_ENVELOPE_STATE_RELEASE,
};

// The levels are unsigned here, but the running level in synthio_envelope_state_t is an int16_t,
// so a level above 32767 could not be held there.
struct synthio_envelope_definition_t {
    int16_t attack_step, decay_step, release_step;
    uint16_t attack_level, sustain_level;
};

// Holds what changes while an envelope runs. synthio_envelope_state_step takes the definition as
// const, so one definition can drive several channels.
struct synthio_envelope_state_t {
    int16_t level;
    uint16_t substep;
    uint8_t state;
};

// base has to stay the first member, because generic object code reads the type through a pointer
// to the start of the object.
struct synthio_note_obj_t {
    ko_obj_base_t base;
    // Each slot holds a float or a block. synthio_block_slot_get computes a block at most once per
    // tick, so block values move on only after shared_bindings_synthio_lfo_tick has started a new
    // one.
    synthio_block_slot_t panning, bend, amplitude, ring_bend;
    ko_float_t frequency, ring_frequency;
    ko_obj_t waveform_obj, envelope_obj, ring_waveform_obj, filter_obj;
    biquad_filter_state filter_state;
    int32_t sample_rate;
    int32_t frequency_scaled, ring_frequency_scaled, ring_frequency_bent;
    ko_buffer_info_t waveform_buf;  // len counts samples; buf null: the synthesizer's table
    synthio_block_slot_t waveform_loop_start, waveform_loop_end;
    ko_buffer_info_t ring_waveform_buf;
    synthio_block_slot_t ring_waveform_loop_start, ring_waveform_loop_end;
    synthio_envelope_definition_t envelope_def;
};

struct synthio_midi_span_t {
    uint32_t dur;  // 32 bits, so that long pauses do not wrap
    ko_obj_t note_obj[SYNTHIO_MAX_POLYPHONY];
};

// Per-rendering scratch, kept with the synthesizer rather than on the audio thread's small stack.
struct synthio_scratch_t {
    int32_t out[SYNTHIO_MAX_DUR * 2];
    int32_t tmp[SYNTHIO_MAX_DUR];
};

struct synthio_synth_t {
    audiosample_base_t base;
    int16_t *buffers[2];
    uint16_t buffer_length;
    uint16_t last_buffer_length;
    uint8_t other_channel, buffer_index, other_buffer_index;
    ko_buffer_info_t waveform_bufinfo;
    synthio_envelope_definition_t global_envelope_definition;
    ko_obj_t waveform_obj, envelope_obj;
    synthio_midi_span_t span;
    uint32_t accum[SYNTHIO_MAX_POLYPHONY];
    uint32_t ring_accum[SYNTHIO_MAX_POLYPHONY];
    synthio_envelope_state_t envelope_state[SYNTHIO_MAX_POLYPHONY];
    synthio_scratch_t *scratch;
};

extern const ko_obj_type_t synthio_note_type;
extern const ko_obj_type_t synthio_envelope_type;

extern const uint16_t synthio_notes[12];
extern const uint16_t synthio_pitch_bend_table[13];

// Fills bufinfo from a wave-table argument (None: the built-in square wave), ValueError otherwise.
void synthio_synth_parse_waveform(ko_buffer_info_t *bufinfo, ko_obj_t obj);
// TypeError unless obj is None or an Envelope.
void synthio_envelope_definition_set(synthio_envelope_definition_t *def, ko_obj_t envelope, uint32_t sample_rate);
void synthio_envelope_state_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def,
                                 uint32_t frames);

void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, int channel_count, ko_obj_t waveform,
                        ko_obj_t envelope);
void synthio_synth_deinit(synthio_synth_t *synth);
void synthio_synth_reset_buffer(synthio_synth_t *synth, bool single_channel_output, uint8_t channel);
void synthio_synth_synthesize(synthio_synth_t *synth, uint8_t **buffer, uint32_t *length, uint8_t channel);
int find_channel_with_note(synthio_synth_t *synth, ko_obj_t note);
bool synthio_span_change_note(synthio_synth_t *synth, ko_obj_t old_note, ko_obj_t new_note);

void synthio_note_set_frequency(synthio_note_obj_t *note, ko_float_t f, bool ring);
void synthio_note_start(synthio_note_obj_t *note, int32_t sample_rate);
void synthio_note_recalculate(synthio_note_obj_t *note, int32_t sample_rate);
// loudness is passed as a pointer despite the [2], so the caller must supply two elements and
// anything written to them is seen by the caller.
uint32_t synthio_note_step(synthio_note_obj_t *note, int32_t sample_rate, int16_t dur, int16_t loudness[2]);
uint32_t synthio_pitch_bend(uint32_t frequency_scaled, int32_t bend);
inline bool synthio_is_note(ko_obj_t obj) { return ko_obj_is_type(obj, &synthio_note_type); }
