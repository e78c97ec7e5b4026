// MultiTapDelay processing: the line is written like an echo's and read at each tap's offset.
#include "shared-module/audiodelays/MultiTapDelay.h"

#include <cstring>

#include "py/malloc.h"

namespace {

// Delays audio on one ring per channel and mixes in the sum of several earlier points of it. Setup
// allocates the memory, set_delay_ms chooses how much of it is used and clears it, and set_taps
// stores relative positions that become sample offsets; a change of length or of taps works the
// offsets out again. The process function reads the taps, then overwrites the oldest sample with
// the input plus that sample's decayed value, and moves on.
inline int16_t clamp8(int32_t v) { return (int16_t)(v < -128 ? -128 : (v > 127 ? 127 : v)); }

void recompute_offsets(audiodelays_multi_tap_delay_obj_t *self) {
    uint32_t D = self->delay_buffer_len / self->fx.base.channel_count / 2;
    for (size_t j = 0; j < self->tap_len; j++) {
        // Positions are fractions of the line: with D = 4800, 0.5 becomes 2400. A position of 1
        // would give D itself, so the remainder turns it into 0, the slot whose sample is a full
        // line old.
        uint32_t off = (uint32_t)audio_effect_trunc((ko_float_t)D * self->tap_positions[j]);
        self->tap_offsets[j] = D ? off % D : 0;
    }
}

void mtd_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int channel) {
    auto *self = (audiodelays_multi_tap_delay_obj_t *)fx;
    ko_float_t mix = synthio_block_slot_get_limited(&self->mix, 0, 1);
    ko_float_t decay = synthio_block_slot_get_limited(&self->decay, 0, 1);
    if (mix != mix) {
        mix = 0;
    }
    if (decay != decay) {
        decay = 0;
    }
    ko_float_t dry, wet;
    audio_effect_crossfade(mix, &dry, &wet);
    const uint32_t cc = fx->base.channel_count;
    const bool wide = fx->base.bits_per_sample == 16;
    const uint32_t D = self->delay_buffer_len / cc / 2;
    const size_t taps = self->tap_len;
    int32_t scale = taps > 1 ? (int32_t)(0x0FFFFFFF / ((int32_t)taps * 32768 - 28000)) : 0;
    for (uint32_t i = 0; i < n; i++) {
        int c = channel >= 0 ? channel : (int)(i % cc);
        // Chosen by the channel argument, not by c: interleaved channels share one position, which
        // moves after the last channel of a frame, while single-channel calls need one each
        // because every call advances its own.
        uint32_t *pos = (channel == 1) ? &self->delay_buffer_right_pos : &self->delay_buffer_pos;
        uint32_t p = *pos < D ? *pos : 0;
        int16_t *line = self->delay_buffer + c * D;
        int32_t s = in ? in[i] : 0;
        int32_t t = 0;
        for (size_t j = 0; j < taps; j++) {
            // Adding D before subtracting keeps the unsigned index from wrapping below zero. The
            // taps must be read before line[p] is overwritten, or an offset of 0 would return the
            // new sample instead of the oldest.
            t += audio_effect_trunc((ko_float_t)line[(D + p - self->tap_offsets[j]) % D] * self->tap_levels[j]);
        }
        if (taps > 1) {
            t = synthio_mix_down_sample(t, scale);
        }
        int32_t old = line[p];
        int32_t w = s + audio_effect_trunc((ko_float_t)old * decay);
        line[p] = wide ? synthio_mix_down_sample(w, 7151) : clamp8(w);
        // With no taps the effect is a plain echo of the whole line length.
        int32_t heard = taps ? t : old;
        out[i] = synthio_mix_down_sample(audio_effect_trunc(dry * (ko_float_t)s + wet * (ko_float_t)heard), 7151);
        if (channel >= 0 || (uint32_t)c == cc - 1) {
            *pos = p + 1 >= D ? 0 : p + 1;
        }
    }
}

void mtd_reset(audio_effect_t *fx) {
    auto *self = (audiodelays_multi_tap_delay_obj_t *)fx;
    std::memset(self->delay_buffer, 0, self->max_delay_buffer_len);
}

}  // namespace

const audio_effect_ops_t audiodelays_multi_tap_delay_ops = {mtd_process, mtd_reset};

void common_hal_audiodelays_multi_tap_delay_set_delay_ms(audiodelays_multi_tap_delay_obj_t *self, ko_float_t ms) {
    if (ms != ms || ms < self->sample_ms) {
        ms = self->sample_ms;
    }
    self->delay_ms = ms;
    uint32_t cc = self->fx.base.channel_count;
    ko_float_t frames = (ko_float_t)self->fx.base.sample_rate / 1000.0f * ms;
    // The cap keeps the float within what the integer conversion can hold, and 64 bits leave room
    // for the product: 4.0e9 stereo frames are 1.6e10 bytes.
    uint64_t len = (uint64_t)(frames > 4.0e9f ? 4.0e9f : frames) * cc * 2;
    if (len < self->fx.buffer_len) {
        len = self->fx.buffer_len;
    }
    // Within the line allocated for max_delay_ms, whatever delay_ms and the buffer size ask.
    if (len > self->max_delay_buffer_len) {
        len = self->max_delay_buffer_len;
    }
    // Cuts to whole frames, so that both channels get equal lines: 1922 bytes in stereo become
    // 1920.
    len -= len % (cc * 2);
    if (len < cc * 2) {
        len = cc * 2;
    }
    // Channel 1's line starts where channel 0's ends, so a new length starts from silence.
    self->delay_buffer_len = 0;
    std::memset(self->delay_buffer, 0, self->max_delay_buffer_len);
    self->delay_buffer_pos = self->delay_buffer_right_pos = 0;
    self->delay_buffer_len = (uint32_t)len;
    recompute_offsets(self);
}

void common_hal_audiodelays_multi_tap_delay_set_taps(audiodelays_multi_tap_delay_obj_t *self,
                                                     const ko_float_t *positions, const ko_float_t *levels,
                                                     size_t n) {
    auto *pos = n ? (ko_float_t *)m_malloc(m_array_bytes(n, sizeof(ko_float_t))) : nullptr;
    auto *lev = n ? (ko_float_t *)m_malloc(m_array_bytes(n, sizeof(ko_float_t))) : nullptr;
    auto *off = n ? (uint32_t *)m_malloc(m_array_bytes(n, sizeof(uint32_t))) : nullptr;
    for (size_t j = 0; j < n; j++) {
        pos[j] = positions[j];
        lev[j] = levels[j];
    }
    self->tap_len = 0;  // the audio thread reads no taps while they change
    self->tap_positions = pos;
    self->tap_levels = lev;
    self->tap_offsets = off;
    uint32_t D = self->delay_buffer_len / self->fx.base.channel_count / 2;
    for (size_t j = 0; j < n; j++) {
        uint32_t o = (uint32_t)audio_effect_trunc((ko_float_t)D * pos[j]);
        off[j] = D ? o % D : 0;
    }
    // Written last, because this count is what makes the new arrays readable; set earlier, it
    // would expose offsets that are not filled in yet.
    self->tap_len = n;
}

// Neither clears the line nor sets its length. set_delay_ms does both and has to run after this
// and before the first block.
void common_hal_audiodelays_multi_tap_delay_setup(audiodelays_multi_tap_delay_obj_t *self, uint32_t max_delay_ms) {
    self->max_delay_ms = max_delay_ms;
    self->sample_ms = 1000.0f / (ko_float_t)self->fx.base.sample_rate;
    uint32_t per_channel = (uint32_t)((ko_float_t)self->fx.base.sample_rate / 1000.0f * (ko_float_t)max_delay_ms);
    if (per_channel < 1) {
        per_channel = 1;
    }
    self->max_delay_buffer_len = per_channel * self->fx.base.channel_count * 2;
    self->delay_buffer = (int16_t *)m_malloc(self->max_delay_buffer_len);
    self->tap_len = 0;
    self->tap_positions = self->tap_levels = nullptr;
    self->tap_offsets = nullptr;
}
