// The synthesizer core: wave tables, envelopes, note slots, per-note parameters and rendering.
#include "shared-module/synthio/Note.h"

#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "shared-module/synthio/LFO.h"

// Renders up to SYNTHIO_MAX_POLYPHONY notes into 16-bit buffers. A note change claims, re-attacks
// or releases a slot. Synthesis then runs each occupied slot through oscillator, optional ring
// modulation, optional filter and loudness, adds the results in 32 bits and mixes them down.
// Envelopes advance after rendering, and a slot whose level has reached 0 is freed at the next
// render. Phases and frequencies are 16.16 fixed point and levels are 15-bit fractions.
const uint16_t synthio_notes[12] = {8372, 8870, 9397, 9956, 10548, 11175, 11840, 12544, 13290, 14080, 14917, 15804};
// Entry i is 2^(i/12) - 1 in units of 1/32768, the rise over i semitones: 12 semitones give 32768,
// a doubling. The thirteenth entry lets interpolation read i + 1 at the top semitone.
const uint16_t synthio_pitch_bend_table[13] = {0,     1948,  4013,  6200,  8517,  10972, 13573,
                                               16329, 19248, 22341, 25618, 29090, 32768};

namespace {
const int16_t k_square[2] = {-32768, 32767};
}

void synthio_synth_parse_waveform(ko_buffer_info_t *bufinfo, ko_obj_t obj) {
    if (obj == ko_const_none) {
        bufinfo->buf = (void *)k_square;
        bufinfo->len = 2;
        bufinfo->typecode = 'h';
        return;
    }
    // Read into a local first, so a rejected object leaves the caller's bufinfo unchanged.
    ko_buffer_info_t info;
    ko_get_buffer_raise(obj, &info, KO_BUFFER_READ);
    if (info.typecode != 'h') {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be array of type 'h'"), KO_QSTR_waveform);
    }
    // The buffer length is in bytes, while the rest of the core counts samples. The data is not
    // copied, so the owner has to keep the object reachable.
    size_t n = info.len / 2;
    ko_arg_validate_length_range(n, 2, SYNTHIO_WAVEFORM_MAX_LENGTH, KO_QSTR_waveform);
    bufinfo->buf = info.buf;
    bufinfo->len = n;
    bufinfo->typecode = 'h';
}

// ---- Envelopes ----------------------------------------------------------------------------------

namespace {

int16_t envelope_rate(ko_float_t time, int32_t d, uint32_t sample_rate) {
    ko_float_t f = (ko_float_t)sample_rate * time;
    int32_t frames = synthio_float_to_int_rounded(f);
    if (frames <= 0) {
        // A time of zero or less means the largest step. It is positive whatever the sign of d,
        // and callers that need a fall negate it.
        return 32767;
    }
    int32_t mag = (int32_t)((d < 0 ? -(int64_t)d : (int64_t)d) * 256 / frames);
    if (mag < 1) {
        // A step of 0 would leave a very slow envelope stuck in its state for good.
        mag = 1;
    } else if (mag > 32767) {
        mag = 32767;
    }
    return (int16_t)(d < 0 ? -mag : mag);
}

ko_float_t field(ko_obj_t env, size_t i) {
    size_t len;
    ko_obj_t *items;
    ko_obj_tuple_get(env, &len, &items);
    return ko_obj_get_float(items[i]);
}

}  // namespace

void synthio_envelope_definition_set(synthio_envelope_definition_t *def, ko_obj_t envelope, uint32_t sample_rate) {
    if (envelope == ko_const_none) {
        // Without an envelope a note reaches full level in one step and falls silent in one step.
        def->attack_level = def->sustain_level = 32767;
        def->attack_step = 32767;
        def->decay_step = def->release_step = -32767;
        return;
    }
    if (!ko_obj_is_type(envelope, &synthio_envelope_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_envelope, KO_QSTR_Envelope,
                                (qstr)ko_obj_get_type(envelope)->name);
    }
    ko_float_t attack_time = field(envelope, 0), decay_time = field(envelope, 1), release_time = field(envelope, 2);
    ko_float_t attack_level = field(envelope, 3), sustain_level = field(envelope, 4);
    def->attack_level = (uint16_t)(int32_t)(attack_level * 32767.0f);
    // Sustain is a fraction of the attack level, not of full scale: 0.5 of an attack level of 0.5
    // gives 8191.
    def->sustain_level = (uint16_t)(int32_t)((sustain_level * 32767.0f) * attack_level);
    def->attack_step = envelope_rate(attack_time, def->attack_level, sample_rate);
    def->decay_step = (int16_t)-envelope_rate(decay_time, def->attack_level - def->sustain_level, sample_rate);
    // With a sustain level of 0 the slope is taken from the attack level instead. A difference of
    // 0 would give the smallest step, and a note released during its attack would fade extremely
    // slowly.
    def->release_step = (int16_t)-envelope_rate(
        release_time, def->sustain_level ? def->sustain_level : def->attack_level, sample_rate);
}

// Levels move in steps of 256 frames, and substep carries the remainder between calls. Three calls
// of 100 frames make one step and leave 44.
void synthio_envelope_state_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def,
                                 uint32_t frames) {
    uint32_t sub = state->substep + frames;
    while (sub >= 256) {
        sub -= 256;
        int32_t level = state->level;
        switch (state->state) {
        case SYNTHIO_ENVELOPE_STATE_ATTACK:
            level += def->attack_step;
            if (level >= def->attack_level) {
                level = def->attack_level;
                state->state = SYNTHIO_ENVELOPE_STATE_DECAY;
            }
            break;
        case SYNTHIO_ENVELOPE_STATE_DECAY:
            level += def->decay_step;
            if (level <= def->sustain_level) {
                level = def->sustain_level;
                state->state = SYNTHIO_ENVELOPE_STATE_SUSTAIN;
            }
            break;
        case SYNTHIO_ENVELOPE_STATE_RELEASE:
            level += def->release_step;
            // Release has no following state. The level stays at 0, which synthio_synth_synthesize
            // takes as the sign to free the slot.
            if (level < 0) {
                level = 0;
            }
            break;
        default:
            break;
        }
        state->level = (int16_t)level;
    }
    state->substep = (uint16_t)sub;
}

// ---- Notes --------------------------------------------------------------------------------------

void synthio_note_set_frequency(synthio_note_obj_t *note, ko_float_t f, bool ring) {
    // 16.16 fixed point rounded to nearest: 440 Hz becomes 28835840.
    int32_t scaled = (int32_t)(int64_t)(f * 65536.0f + 0.5f);
    if (ring) {
        note->ring_frequency = f;
        note->ring_frequency_scaled = scaled;
    } else {
        note->frequency = f;
        note->frequency_scaled = scaled;
    }
}

void synthio_note_recalculate(synthio_note_obj_t *note, int32_t sample_rate) {
    if (note->envelope_obj != ko_const_none) {
        synthio_envelope_definition_set(&note->envelope_def, note->envelope_obj, (uint32_t)sample_rate);
    }
}

void synthio_note_start(synthio_note_obj_t *note, int32_t sample_rate) {
    // Envelope steps depend on the sample rate, so they are worked out again when the note starts
    // on a synthesizer with a different one.
    if (note->sample_rate != sample_rate) {
        note->sample_rate = sample_rate;
        synthio_note_recalculate(note, sample_rate);
    }
    synthio_biquad_filter_reset(&note->filter_state);
}

// Multiplies f by 2^(b / 32768), so 32768 is one octave. The low 15 bits of b choose a semitone
// and a fraction within it, and the multiplier m is interpolated between two table entries. For b
// = 16384, t = 393216, i = 6 and m = 46340, a ratio of about 1.414.
uint32_t synthio_pitch_bend(uint32_t f, int32_t b) {
    uint32_t t = ((uint32_t)b & 0x7FFF) * 24;
    uint32_t i = t >> 16;
    uint32_t u = t & 0xFFFF;
    uint32_t m = ((synthio_pitch_bend_table[i] * (0xFFFF - u) + synthio_pitch_bend_table[i + 1] * u) >> 16) + 32768;
    // The shift rounds down, so a negative bend becomes a lower octave plus a positive fraction. b
    // = -16384 gives o = -1 and the same m as +16384, with one more right shift: a ratio of about
    // 0.707.
    int32_t o = b >> 15;
    int shift = 15 - o;
    uint64_t product = (uint64_t)f * m;
    return (uint32_t)(shift >= 64 ? 0 : (shift <= 0 ? product << -shift : product >> shift));
}

// loudness comes in holding the envelope level and leaves scaled by amplitude and panning. The
// return value is the bent frequency; the bent ring frequency is left in the note for render_note
// to read afterwards.
uint32_t synthio_note_step(synthio_note_obj_t *note, int32_t, int16_t, int16_t loudness[2]) {
    int32_t p = synthio_block_slot_get_scaled(&note->panning, -32767.0f / 32768, 32767.0f / 32768);
    int32_t a = synthio_block_slot_get_scaled(&note->amplitude, -32767.0f / 32768, 32767.0f / 32768);
    // Panning towards a side takes the other side down, as for a mixer voice: 1 is right only.
    int32_t left = p >= 0 ? 32767 - p : 32768;
    int32_t right = p >= 0 ? 32768 : 32767 + p;
    loudness[0] = (int16_t)((loudness[0] * ((a * left) >> 15)) >> 15);
    loudness[1] = (int16_t)((loudness[1] * ((a * right) >> 15)) >> 15);
    if (note->ring_frequency_scaled != 0) {
        int32_t rb = synthio_block_slot_get_scaled(&note->ring_bend, -12, 12);
        note->ring_frequency_bent = (int32_t)synthio_pitch_bend((uint32_t)note->ring_frequency_scaled, rb);
    }
    int32_t b = synthio_block_slot_get_scaled(&note->bend, -12, 12);
    return synthio_pitch_bend((uint32_t)note->frequency_scaled, b);
}

// ---- The core -----------------------------------------------------------------------------------

void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, int channel_count, ko_obj_t waveform,
                        ko_obj_t envelope) {
    synthio_synth_parse_waveform(&synth->waveform_bufinfo, waveform);
    ko_arg_validate_int_range(channel_count, 1, 2, KO_QSTR_channel_count);
    // The renderer divides by the rate.
    ko_arg_validate_int_min((ko_int_t)sample_rate, 1, KO_QSTR_sample_rate);
    // Size in bytes: SYNTHIO_MAX_DUR frames of two-byte samples for each channel.
    synth->buffer_length = (uint16_t)(channel_count * SYNTHIO_MAX_DUR * 2);
    synth->buffers[0] = (int16_t *)m_malloc_without_collect(synth->buffer_length);
    synth->buffers[1] = (int16_t *)m_malloc_without_collect(synth->buffer_length);
    synth->scratch = (synthio_scratch_t *)m_malloc_without_collect(sizeof(synthio_scratch_t));
    // Matches neither channel 0 nor 1, so the first request renders instead of reusing a buffer.
    synth->other_channel = 0xFF;
    synth->buffer_index = 0;
    synth->other_buffer_index = 0;
    synth->last_buffer_length = 0;
    synth->base.sample_rate = sample_rate;
    synth->base.bits_per_sample = 16;
    synth->base.samples_signed = 1;
    synth->base.channel_count = (uint8_t)channel_count;
    synth->base.single_buffer = false;
    synth->base.max_buffer_length = synth->buffer_length;
    synth->waveform_obj = waveform;
    synth->envelope_obj = envelope;
    synthio_envelope_definition_set(&synth->global_envelope_definition, envelope, sample_rate);
    synth->span.dur = 0;
    for (int k = 0; k < SYNTHIO_MAX_POLYPHONY; k++) {
        synth->span.note_obj[k] = ko_const_none;
        synth->accum[k] = 0;
        synth->ring_accum[k] = 0;
        // Release at level 0 marks a slot as idle and available to find_channel_with_note.
        synth->envelope_state[k] = synthio_envelope_state_t{0, 0, SYNTHIO_ENVELOPE_STATE_RELEASE};
    }
}

void synthio_synth_deinit(synthio_synth_t *synth) {
    synth->buffers[0] = synth->buffers[1] = nullptr;
    synth->scratch = nullptr;
    audiosample_mark_deinit(&synth->base);
}

void synthio_synth_reset_buffer(synthio_synth_t *synth, bool single_channel_output, uint8_t channel) {
    // The right reader's reset is ignored; the left reader's drops the buffer kept for the other
    // channel, and the next request renders afresh.
    if (single_channel_output && channel == 1) {
        return;
    }
    synth->other_channel = 0xFF;
}

// Returns the slot holding the note, or -1. Asked for None it looks for room: an empty slot if
// there is one, else the quietest slot already in release, so held notes are not cut off. It gives
// -1 when all slots are held.
int find_channel_with_note(synthio_synth_t *synth, ko_obj_t note) {
    for (int k = 0; k < SYNTHIO_MAX_POLYPHONY; k++) {
        if (synth->span.note_obj[k] == note) {
            return k;
        }
    }
    if (note != ko_const_none) {
        return -1;
    }
    int best = -1;
    for (int k = 0; k < SYNTHIO_MAX_POLYPHONY; k++) {
        if (synth->envelope_state[k].state == SYNTHIO_ENVELOPE_STATE_RELEASE &&
            (best < 0 || synth->envelope_state[k].level < synth->envelope_state[best].level)) {
            best = k;
        }
    }
    return best;
}

namespace {
const synthio_envelope_definition_t *definition_for(synthio_synth_t *synth, ko_obj_t note) {
    if (synthio_is_note(note)) {
        auto *n = (synthio_note_obj_t *)KO_OBJ_TO_PTR(note);
        if (n->envelope_obj != ko_const_none) {
            return &n->envelope_def;
        }
    }
    return &synth->global_envelope_definition;
}
}  // namespace

bool synthio_span_change_note(synthio_synth_t *synth, ko_obj_t old_note, ko_obj_t new_note) {
    if (new_note != ko_const_none) {
        int k = find_channel_with_note(synth, new_note);
        // A note that already has a slot attacks again from its current level instead of taking a
        // second slot.
        if (k >= 0) {
            synth->envelope_state[k].state = SYNTHIO_ENVELOPE_STATE_ATTACK;
            return true;
        }
    }
    int k = find_channel_with_note(synth, old_note);
    if (k < 0) {
        return false;
    }
    if (new_note == ko_const_none) {
        // The note stays in its slot so that the release can be heard; synthesis clears it once
        // the level is 0.
        synth->envelope_state[k].state = SYNTHIO_ENVELOPE_STATE_RELEASE;
        return true;
    }
    // The slot is filled with its envelope already one step in, so the first buffer is not silent.
    synth->span.note_obj[k] = ko_const_none;
    synth->envelope_state[k] = synthio_envelope_state_t{0, 0, SYNTHIO_ENVELOPE_STATE_ATTACK};
    // The new note's own envelope is used if it has one. A level still at 0 would make the next
    // render free the slot before it sounded.
    synthio_envelope_state_step(&synth->envelope_state[k], definition_for(synth, new_note), SYNTHIO_MAX_DUR);
    synth->accum[k] = 0;
    synth->span.note_obj[k] = new_note;
    return true;
}

namespace {

// The loop region of a table, read through a note's two slots and limited to the table.
void loop_region(synthio_block_slot_t *start_slot, synthio_block_slot_t *end_slot, uint32_t len, uint32_t *start,
                 uint32_t *end) {
    // s != s is true just for a NaN, which has no defined conversion to an integer; the start then
    // falls back to 0 and the end to the table length.
    ko_float_t s = synthio_block_slot_get_limited(start_slot, 0, (ko_float_t)(len - 1));
    *start = s != s ? 0 : (uint32_t)s;
    // The end is kept at least one sample past the start, because the oscillator takes remainders
    // by the loop length and an empty loop would divide by zero.
    ko_float_t e = synthio_block_slot_get_limited(end_slot, (ko_float_t)(*start + 1), (ko_float_t)len);
    *end = e != e ? len : (uint32_t)e;
}

// One oscillator over a table's loop: the phase wraps by the loop length, modulo it when the
// rate exceeds the loop (a short loop played high), so the index never leaves the loop.
uint32_t oscillate(const int16_t *table, uint32_t start, uint32_t end, uint32_t rate, uint32_t phase, int32_t *out,
                   uint32_t n) {
    uint32_t lim = end << 16;
    uint32_t base = start << 16;
    uint32_t loop = lim - base;
    // The loop can have moved since the last buffer, leaving the saved phase past its end, so the
    // phase is brought back before the first step.
    if (phase >= lim) {
        phase = base + (phase - base) % loop;
        if (phase < base) {
            phase = base;
        }
    }
    for (uint32_t i = 0; i < n; i++) {
        // The phase advances before the table is read, and the top 16 bits are the index. In a
        // two-sample loop at a rate of 1.5, phases from 0 run 1.5, 1.0, 0.5 and read samples 1, 1,
        // 0.
        phase += rate;
        if (phase >= lim) {
            phase -= loop;
            if (phase >= lim) {
                phase = base + (phase - base) % loop;
            }
        }
        out[i] = table[phase >> 16];
    }
    return phase;
}

void render_note(synthio_synth_t *synth, int k, int32_t *out, uint32_t n, uint32_t cc) {
    ko_obj_t note_obj = synth->span.note_obj[k];
    uint32_t sr = synth->base.sample_rate;
    // Both sides start from the envelope level, which is fixed for the whole buffer. Plain note
    // numbers keep it as it is, while note objects scale it in synthio_note_step.
    int16_t loudness[2] = {synth->envelope_state[k].level, synth->envelope_state[k].level};
    const int16_t *table = (const int16_t *)synth->waveform_bufinfo.buf;
    uint32_t len = (uint32_t)synth->waveform_bufinfo.len;
    uint32_t start = 0, end = len;
    uint64_t rate;
    synthio_note_obj_t *note = nullptr;
    uint32_t ring_rate = 0;
    const int16_t *ring_table = nullptr;
    uint32_t ring_start = 0, ring_end = 0;
    if (!synthio_is_note(note_obj)) {
        uint32_t m = (uint32_t)KO_OBJ_SMALL_INT_VALUE(note_obj) & 0xFF;
        // The table holds Hz for notes 120 to 131, and the shift lowers them by octaves into
        // 16.16. Note 69 takes 14080 << 11, which is 440 Hz; with a 2-sample table at 48000 Hz the
        // rate is 1201. Adding sr / 2 rounds to nearest.
        rate = ((((uint64_t)len * synthio_notes[m % 12]) << (m / 12 + 6)) + sr / 2) / sr;
    } else {
        note = (synthio_note_obj_t *)KO_OBJ_TO_PTR(note_obj);
        uint32_t f = synthio_note_step(note, (int32_t)sr, (int16_t)n, loudness);
        if (note->waveform_buf.buf != nullptr) {
            table = (const int16_t *)note->waveform_buf.buf;
            len = (uint32_t)note->waveform_buf.len;
            loop_region(&note->waveform_loop_start, &note->waveform_loop_end, len, &start, &end);
        }
        // One pass through the loop is one period, so a shorter loop steps more slowly for the
        // same pitch.
        rate = ((uint64_t)(end - start) * f + sr / 2) / sr;
        if (note->ring_frequency_scaled != 0 && note->ring_waveform_buf.buf != nullptr) {
            ring_table = (const int16_t *)note->ring_waveform_buf.buf;
            uint32_t rlen = (uint32_t)note->ring_waveform_buf.len;
            loop_region(&note->ring_waveform_loop_start, &note->ring_waveform_loop_end, rlen, &ring_start, &ring_end);
            uint64_t rr = ((uint64_t)(ring_end - ring_start) * (uint32_t)note->ring_frequency_bent + sr / 2) / sr;
            // A ring rate too high for its table becomes 0, which skips the modulation and lets
            // the note play unmodulated.
            ring_rate = rr > ((uint64_t)ring_end << 16) / 2 ? 0 : (uint32_t)rr;
        }
    }
    uint64_t lim = (uint64_t)end << 16;
    if (rate > lim / 2) {
        return;  // above half the sample rate for this table: silent, phase unchanged
    }
    int32_t *tmp = synth->scratch->tmp;
    synth->accum[k] = oscillate(table, start, end, (uint32_t)rate, synth->accum[k], tmp, n);
    if (ring_rate != 0) {
        // The ring oscillator multiplies into the same values, sample by sample.
        uint32_t phase = synth->ring_accum[k];
        uint32_t rlim = ring_end << 16, rbase = ring_start << 16, rloop = rlim - rbase;
        if (phase >= rlim) {
            phase = rbase + (phase - rbase) % rloop;
        }
        for (uint32_t i = 0; i < n; i++) {
            phase += ring_rate;
            if (phase >= rlim) {
                phase -= rloop;
                if (phase >= rlim) {
                    phase = rbase + (phase - rbase) % rloop;
                }
            }
            int32_t t = tmp[i] * ring_table[phase >> 16];
            if (t < 0) {
                // Makes the shift below round negative products towards zero: -1 gives 0, where a
                // bare shift would give -1.
                t += 32767;
            }
            tmp[i] = (int16_t)(t >> 15);
        }
        synth->ring_accum[k] = phase;
    }
    // The filter runs before loudness is applied, and its history belongs to the note, so notes
    // sharing a filter do not mix their samples.
    if (note != nullptr && note->filter_obj != ko_const_none) {
        auto *filter = (synthio_biquad_t *)KO_OBJ_TO_PTR(note->filter_obj);
        common_hal_synthio_biquad_tick(filter);
        synthio_biquad_filter_samples(filter, &note->filter_state, tmp, n);
    }
    if (cc == 1) {
        for (uint32_t i = 0; i < n; i++) {
            // The shift by 16 halves a full-scale note to about 16383. Sums stay in 32 bits, so
            // several loud notes can go beyond the 16-bit range until the mix-down.
            out[i] += synthio_sat16(loudness[0] * tmp[i], 16);
        }
    } else {
        for (uint32_t i = 0; i < n; i++) {
            out[2 * i] += synthio_sat16(loudness[0] * tmp[i], 16);
            out[2 * i + 1] += synthio_sat16(loudness[1] * tmp[i], 16);
        }
    }
}

}  // namespace

void synthio_synth_synthesize(synthio_synth_t *synth, uint8_t **buffer, uint32_t *length, uint8_t channel) {
    // Two single-channel readers share one rendering. The first request renders and records the
    // other channel; when that one asks, it gets the same interleaved buffer offset to its own
    // first sample, and no time passes for the notes.
    if (channel == synth->other_channel) {
        *buffer = (uint8_t *)(synth->buffers[synth->other_buffer_index] + synth->other_channel);
        *length = synth->last_buffer_length;
        return;
    }
    // Modulation blocks tick once per rendered buffer, before any note reads them.
    shared_bindings_synthio_lfo_tick(synth->base.sample_rate, SYNTHIO_MAX_DUR);
    // The buffer stops at the end of the span, so a note change falls exactly between two buffers.
    // A span of 0 gives an empty buffer.
    uint32_t n = synth->span.dur < SYNTHIO_MAX_DUR ? synth->span.dur : SYNTHIO_MAX_DUR;
    synth->span.dur -= n;
    // The two buffers alternate, so the one handed out last stays intact while the next is filled.
    synth->buffer_index = synth->other_buffer_index = (uint8_t)(1 - synth->buffer_index);
    synth->other_channel = (uint8_t)(1 - channel);
    uint32_t cc = synth->base.channel_count;
    int32_t *out = synth->scratch->out;
    std::memset(out, 0, n * cc * sizeof(int32_t));
    for (int k = 0; k < SYNTHIO_MAX_POLYPHONY; k++) {
        if (synth->span.note_obj[k] == ko_const_none) {
            continue;
        }
        // Checked before rendering, so a note that faded out during the previous buffer gives up
        // its slot here.
        if (synth->envelope_state[k].level == 0) {
            synth->span.note_obj[k] = ko_const_none;
            continue;
        }
        render_note(synth, k, out, n, cc);
    }
    int16_t *dest = synth->buffers[synth->buffer_index];
    for (uint32_t i = 0; i < n * cc; i++) {
        dest[i] = synthio_mix_down_sample(out[i], 735);
    }
    // Envelopes move on by the frames just rendered, ready for the next buffer; slots freed above
    // are skipped.
    for (int k = 0; k < SYNTHIO_MAX_POLYPHONY; k++) {
        ko_obj_t note = synth->span.note_obj[k];
        if (note != ko_const_none) {
            synthio_envelope_state_step(&synth->envelope_state[k], definition_for(synth, note), n);
        }
    }
    synth->last_buffer_length = (uint16_t)(n * cc * 2);
    *buffer = (uint8_t *)dest;
    *length = synth->last_buffer_length;
}
