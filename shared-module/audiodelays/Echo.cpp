// Echo, Chorus and PitchShift processing. Every index into a delay line is kept inside the line's
// allocation, whatever delay_ms, voices or window the program sets.
#include "shared-module/audiodelays/Echo.h"

#include <cmath>
#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"

namespace {

// Turns blocks of 16-bit samples into delayed, layered or pitch-shifted ones, with one process
// function per effect. A setup function sizes and clears the sample memory using the format
// already in the frame, so it has to run before the first block. Each process call reads its
// settings once, recomputes the derived length or rate if a setting moved, then works sample by
// sample; the positions kept in the object carry the effect over to the next block. Reset silences
// the memory but leaves positions and settings alone.
inline int16_t clamp8(int32_t v) { return (int16_t)(v < -128 ? -128 : (v > 127 ? 127 : v)); }

inline int16_t store(bool wide, int32_t v) { return wide ? synthio_mix_down_sample(v, 7151) : clamp8(v); }

// A channel of 0 or more means the block holds that one channel only; a negative one means
// interleaved frames, so in stereo sample 5 belongs to channel 1.
inline int channel_of(int channel, uint32_t i, uint32_t cc) { return channel >= 0 ? channel : (int)(i % cc); }

// ---- Echo ------------------------------------------------------------------------------------------

void echo_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int channel) {
    auto *self = (audiodelays_echo_obj_t *)fx;
    ko_float_t mix = synthio_block_slot_get_limited(&self->mix, 0, 1);
    ko_float_t decay = synthio_block_slot_get_limited(&self->decay, 0, 1);
    ko_float_t d = synthio_block_slot_get(&self->delay_ms);
    // Moves of less than one sample period are ignored, since a recalculation can also clear part
    // of the line. A NaN request fails this comparison and keeps the current delay.
    if (std::fabs(self->current_delay_ms - d) >= self->sample_ms) {
        audiodelays_echo_recalculate_delay(self, d);
    }
    if (mix != mix) {
        mix = 0;
    }
    if (decay != decay) {
        decay = 0;
    }
    const uint32_t cc = fx->base.channel_count;
    if (2 * mix <= 0.01f) {
        for (uint32_t i = 0; i < n; i++) {
            out[i] = in ? in[i] : 0;
        }
        return;
    }
    ko_float_t dry, wet;
    audio_effect_crossfade(mix, &dry, &wet);
    const bool wide = fx->base.bits_per_sample == 16;
    // echo_buffer_len counts the bytes of one channel, max_echo_buffer_len those of all. Line
    // starts come from the allocation, not the current delay, so channel 1's samples stay in place
    // when the delay changes.
    const uint32_t E = self->echo_buffer_len / 2;
    const uint32_t half = self->max_echo_buffer_len / 2 / cc;  // samples per channel's line
    for (uint32_t i = 0; i < n; i++) {
        int c = channel_of(channel, i, cc);
        int16_t *line = self->echo_buffer + c * half;
        uint32_t *pos = c == 1 ? &self->echo_buffer_right_pos : &self->echo_buffer_left_pos;
        int32_t s = in ? in[i] : 0;
        int32_t echo;
        if (!self->freq_shift) {
            uint32_t p = *pos < E ? *pos : 0;
            echo = line[p];
            line[p] = store(wide, s + audio_effect_trunc((ko_float_t)echo * decay));
            *pos = p + 1 >= E ? 0 : p + 1;
        } else {
            // With freq_shift the position counts 1/256 samples: the upper bits pick the slot, the
            // low 8 are the fraction. At a rate of 512 each input sample fills two slots; at 128
            // every second one fills a slot and the others only read.
            uint32_t limit = E * 256;
            uint32_t p = *pos % limit;
            echo = line[p >> 8];
            uint32_t next = p + self->echo_buffer_rate;
            // next is left unwrapped here and each slot is wrapped instead; a wrapped next could
            // be below p, and the loop would write nothing.
            for (uint32_t j = p >> 8; j < (next >> 8); j++) {
                uint32_t k = j % E;
                line[k] = store(wide, audio_effect_trunc((ko_float_t)line[k] * decay) + s);
            }
            *pos = next % limit;
        }
        if (in) {
            out[i] = synthio_mix_down_sample(audio_effect_trunc(dry * (ko_float_t)s + wet * (ko_float_t)echo), 7151);
        } else {
            out[i] = (int16_t)audio_effect_trunc((ko_float_t)echo * wet);
        }
    }
}

void echo_reset(audio_effect_t *fx) {
    auto *self = (audiodelays_echo_obj_t *)fx;
    std::memset(self->echo_buffer, 0, self->max_echo_buffer_len);
}

// ---- Chorus ----------------------------------------------------------------------------------------

void chorus_recalculate(audiodelays_chorus_obj_t *self, ko_float_t d) {
    ko_float_t ms = d > self->sample_ms ? d : self->sample_ms;
    if (ms > (ko_float_t)self->max_delay_ms) {
        ms = (ko_float_t)self->max_delay_ms;
    }
    self->current_delay_ms = ms;
    uint32_t len = (uint32_t)audio_effect_trunc((ko_float_t)self->fx.base.sample_rate / 1000.0f * ms) *
                   self->fx.base.channel_count * 2;
    // The line never grows beyond what was allocated for max_delay_ms.
    self->chorus_buffer_len = len > self->max_chorus_buffer_len ? self->max_chorus_buffer_len : len;
}

void chorus_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int) {
    auto *self = (audiodelays_chorus_obj_t *)fx;
    ko_float_t vf = synthio_block_slot_get(&self->voices);
    int32_t v = vf > 1 ? audio_effect_trunc(vf) : 1;
    ko_float_t mix = synthio_block_slot_get_limited(&self->mix, 0, 1);
    if (mix != mix) {
        mix = 0;
    }
    ko_float_t d = synthio_block_slot_get(&self->delay_ms);
    if (std::fabs(self->current_delay_ms - d) >= self->sample_ms) {
        chorus_recalculate(self, d);
    }
    if (in == nullptr) {
        std::memset(out, 0, n * sizeof(int16_t));
        return;
    }
    // The write position runs round all K allocated samples, while B, the current delay, only
    // limits how far back the taps reach.
    const uint32_t K = self->max_chorus_buffer_len / 2;
    uint32_t B = self->chorus_buffer_len / 2;
    if (B < 1) {
        B = 1;
    }
    if ((uint32_t)v > B) {
        v = (int32_t)B;  // no more taps than the line has samples
    }
    // Spreads the taps over the last B samples: on a mono line B = 480 with 3 voices gives 480 / 2
    // - 1 = 239, so they sit 0, 239 and 478 samples back. As v is at most B, even the minimum step
    // of 1 keeps the last tap within B.
    int32_t step = v > 1 ? (int32_t)(B / (uint32_t)(v - 1)) - 1 : 0;
    if (step < 1) {
        step = 1;
    }
    // The scale shrinks as voices are added: 2 voices give 7151, the same value store() uses, and
    // 3 give 3818.
    int32_t scale = v > 1 ? (int32_t)(0x0FFFFFFF / (v * 32768 - 28000)) : 0;
    for (uint32_t i = 0; i < n; i++) {
        int32_t s = in[i];
        uint32_t pos = self->chorus_buffer_pos < K ? self->chorus_buffer_pos : 0;
        // Stored before the taps are read, so the first tap is the current sample. A single voice
        // stores it too, which keeps the history ready for when voices rises.
        self->chorus_buffer[pos] = (int16_t)s;
        int32_t w = s;
        if (v > 1) {
            int32_t sum = 0;
            int32_t idx = (int32_t)pos;
            for (int32_t t = 0; t < v; t++) {
                sum += self->chorus_buffer[idx];
                idx -= step;
                while (idx < 0) {
                    idx += (int32_t)K;
                }
            }
            w = synthio_mix_down_sample(sum, scale);
        }
        out[i] = synthio_mix_down_sample(s + audio_effect_trunc((ko_float_t)w * mix), 2);
        pos++;
        self->chorus_buffer_pos = pos >= K ? 0 : pos;
    }
}

void chorus_reset(audio_effect_t *fx) {
    auto *self = (audiodelays_chorus_obj_t *)fx;
    std::memset(self->chorus_buffer, 0, self->max_chorus_buffer_len);
}

// ---- PitchShift -------------------------------------------------------------------------------------

void pitch_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int channel) {
    auto *self = (audiodelays_pitch_shift_obj_t *)fx;
    ko_float_t semis = synthio_block_slot_get(&self->semitones);
    ko_float_t mix = synthio_block_slot_get_limited(&self->mix, 0, 1);
    // Compared by bytes, because a NaN never equals itself and would force a recalculation on
    // every block.
    if (std::memcmp(&semis, &self->current_semitones, sizeof semis) != 0) {
        audiodelays_pitch_shift_recalculate_rate(self, semis);
    }
    if (in == nullptr) {
        std::memset(out, 0, n * sizeof(int16_t));
        return;
    }
    if (mix != mix) {
        mix = 0;
    }
    ko_float_t dry, wet;
    audio_effect_crossfade(mix, &dry, &wet);
    const uint32_t cc = fx->base.channel_count;
    const uint32_t W = self->window_len / 2 / cc;
    const uint32_t O = self->overlap_len / 2 / cc;
    for (uint32_t i = 0; i < n; i++) {
        int c = channel_of(channel, i, cc);
        int32_t s = in[i];
        // With an overlap, a new sample waits O frames in the overlap ring before it enters the
        // window, so the ring holds the samples that the window is due to receive next.
        if (O > 0) {
            self->window_buffer[c * W + self->window_index] = self->overlap_buffer[c * O + self->overlap_index];
            self->overlap_buffer[c * O + self->overlap_index] = (int16_t)s;
        } else {
            self->window_buffer[c * W + self->window_index] = (int16_t)s;
        }
        uint32_t r = (self->read_index >> 8) % W;
        int32_t w = self->window_buffer[c * W + r];
        if (O > 0) {
            uint32_t r2 = r < self->window_index ? r + W : r;
            int32_t k = (int32_t)(r2 - self->window_index);
            // k is how far the reader is ahead of the writer. Within O of it, the reader is close
            // to the jump from old audio to new, which would click. The ring entry at
            // overlap_index + k is the sample due to replace this very slot, so the two are
            // blended: O = 4 and k = 1 give (3 * o + w) / 4, and k = O gives w alone.
            if (k > 0 && (uint32_t)k <= O) {
                int32_t o = self->overlap_buffer[c * O + (self->overlap_index + (uint32_t)k) % O];
                w = ((int32_t)(O - (uint32_t)k) * o + k * w) / (int32_t)O;
            }
        }
        out[i] = synthio_mix_down_sample(audio_effect_trunc(dry * (ko_float_t)s + wet * (ko_float_t)w), 7151);
        // All channels share these indices, so they move once per frame: after the last channel of
        // interleaved data, or after each sample of a single channel.
        if (channel >= 0 || (uint32_t)c == cc - 1) {
            self->window_index = self->window_index + 1 >= W ? 0 : self->window_index + 1;
            if (O > 0) {
                self->overlap_index = self->overlap_index + 1 >= O ? 0 : self->overlap_index + 1;
            }
            self->read_index = (self->read_index + self->read_rate) % (W * 256);
        }
    }
}

void pitch_reset(audio_effect_t *fx) {
    auto *self = (audiodelays_pitch_shift_obj_t *)fx;
    std::memset(self->window_buffer, 0, self->window_len);
    if (self->overlap_buffer != nullptr) {
        std::memset(self->overlap_buffer, 0, self->overlap_len);
    }
}

}  // namespace

const audio_effect_ops_t audiodelays_echo_ops = {echo_process, echo_reset};
const audio_effect_ops_t audiodelays_chorus_ops = {chorus_process, chorus_reset};
const audio_effect_ops_t audiodelays_pitch_shift_ops = {pitch_process, pitch_reset};

void audiodelays_echo_recalculate_delay(audiodelays_echo_obj_t *self, ko_float_t d) {
    if (d != d) {
        d = self->sample_ms;
    }
    ko_float_t dd = d > self->sample_ms ? d : self->sample_ms;
    uint32_t cc = self->fx.base.channel_count;
    uint32_t M = self->max_echo_buffer_len >> (cc - 1);
    if (self->freq_shift) {
        // The line keeps its full length and the speed through it sets the delay: 250 ms of a 500
        // ms maximum gives 500 / 250 * 256 = 512, or two slots per sample.
        int32_t rate = audio_effect_trunc((ko_float_t)self->max_delay_ms / dd * 256.0f);
        self->echo_buffer_rate = rate < 1 ? 1 : (uint32_t)rate;
        self->echo_buffer_len = M;
    } else {
        ko_float_t ms = dd > (ko_float_t)self->max_delay_ms ? (ko_float_t)self->max_delay_ms : dd;
        uint32_t len = (uint32_t)audio_effect_trunc((ko_float_t)self->fx.base.sample_rate / 1000.0f * ms) * 2;
        uint32_t want = len > self->fx.buffer_len ? len : self->fx.buffer_len;
        // Never beyond the line allocated for max_delay_ms, whatever delay_ms and the buffer size ask.
        self->echo_buffer_len = want > M ? M : want;
        uint32_t half = M / 2;
        for (uint32_t c = 0; c < cc; c++) {
            // Clears each channel beyond the new end, so a later, longer delay does not bring back
            // old audio. With M = 24000 and a length of 9600, that is 14400 bytes.
            std::memset(self->echo_buffer + c * half + self->echo_buffer_len / 2, 0, M - self->echo_buffer_len);
        }
    }
    if (self->echo_buffer_len < 2) {
        self->echo_buffer_len = 2;
    }
    // Keeps the request as it was before the cap at max_delay_ms. Storing the capped value would
    // make echo_process see a change on every block while the request stays well above the
    // maximum.
    self->current_delay_ms = dd;
}

// Reads the sample rate, channel count and buffer length in fx, freq_shift and the delay_ms slot,
// so these must be set beforehand.
void common_hal_audiodelays_echo_setup(audiodelays_echo_obj_t *self, uint32_t max_delay_ms) {
    self->max_delay_ms = max_delay_ms;
    self->sample_ms = 1000.0f / (ko_float_t)self->fx.base.sample_rate;
    uint32_t per_channel = (uint32_t)((ko_float_t)self->fx.base.sample_rate / 1000.0f * (ko_float_t)max_delay_ms);
    if (per_channel < 1) {
        per_channel = 1;
    }
    self->max_echo_buffer_len = per_channel * self->fx.base.channel_count * 2;
    self->echo_buffer = (int16_t *)m_malloc(self->max_echo_buffer_len);
    std::memset(self->echo_buffer, 0, self->max_echo_buffer_len);
    self->echo_buffer_left_pos = self->echo_buffer_right_pos = 0;
    self->current_delay_ms = -1e9f;
    audiodelays_echo_recalculate_delay(self, synthio_block_slot_get(&self->delay_ms));
}

void common_hal_audiodelays_chorus_setup(audiodelays_chorus_obj_t *self, uint32_t max_delay_ms) {
    self->max_delay_ms = max_delay_ms;
    self->sample_ms = 1000.0f / (ko_float_t)self->fx.base.sample_rate;
    uint32_t per_channel = (uint32_t)((ko_float_t)self->fx.base.sample_rate / 1000.0f * (ko_float_t)max_delay_ms);
    if (per_channel < 1) {
        per_channel = 1;
    }
    self->max_chorus_buffer_len = per_channel * self->fx.base.channel_count * 2;
    self->chorus_buffer = (int16_t *)m_malloc(self->max_chorus_buffer_len);
    std::memset(self->chorus_buffer, 0, self->max_chorus_buffer_len);
    self->chorus_buffer_pos = 0;
    self->current_delay_ms = -1e9f;
    chorus_recalculate(self, synthio_block_slot_get(&self->delay_ms));
}

// The rate is in 1/256 samples per frame and doubles every twelve semitones: 0 gives 256, 12 gives
// 512 and -12 gives 128.
void audiodelays_pitch_shift_recalculate_rate(audiodelays_pitch_shift_obj_t *self, ko_float_t semitones) {
    self->current_semitones = semitones;
    int32_t rate = audio_effect_trunc(std::exp2f(semitones / 12.0f) * 256.0f);
    self->read_rate = rate < 0 ? 0 : (uint32_t)rate;
}

void common_hal_audiodelays_pitch_shift_setup(audiodelays_pitch_shift_obj_t *self, uint32_t window,
                                              uint32_t overlap) {
    // The 65536-byte ceiling below means at most 32768 samples per channel, which keeps the
    // weighted sum in pitch_process within 32 bits.
    uint32_t frame = self->fx.base.channel_count * 2u;
    // The window holds at least one sample per channel, the overlap none or at least one, both whole frames.
    if (window < frame || window % frame != 0 || window > 65536) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_window);
    }
    if (overlap % frame != 0 || overlap >= window) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_overlap);
    }
    self->window_len = window;
    self->overlap_len = overlap;
    self->window_buffer = (int16_t *)m_malloc(window);
    std::memset(self->window_buffer, 0, window);
    self->overlap_buffer = nullptr;
    if (overlap > 0) {
        self->overlap_buffer = (int16_t *)m_malloc(overlap);
        std::memset(self->overlap_buffer, 0, overlap);
    }
    self->window_index = self->overlap_index = self->read_index = 0;
    audiodelays_pitch_shift_recalculate_rate(self, synthio_block_slot_get(&self->semitones));
}
