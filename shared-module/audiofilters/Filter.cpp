// Filter, Distortion and Phaser processing, integer where the per-sample path allows.
#include "shared-module/audiofilters/Filter.h"

#include <cmath>
#include <cstring>

#include "py/malloc.h"

namespace {

// Runs blocks of 16-bit samples through a chain of biquad filters, a distortion curve or a row of
// all-pass stages, and blends the result with the input. Each process function reads its settings
// once per block, turns a NaN mix into 0, and passes the input through when the mix is near zero.
// Filter and phaser keep state per channel between blocks, which their reset functions clear.
// Their setters drop the count to 0, replace the arrays and restore the count last, because the
// process loops are bounded by it.
inline int channel_of(int channel, uint32_t i, uint32_t cc) { return channel >= 0 ? channel : (int)(i % cc); }

void copy(const int16_t *in, int16_t *out, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        out[i] = in ? in[i] : 0;
    }
}

// ---- Filter ------------------------------------------------------------------------------------------

void filter_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int channel) {
    auto *self = (audiofilters_filter_obj_t *)fx;
    ko_float_t mix = synthio_block_slot_get_limited(&self->mix, 0, 1);
    if (mix != mix) {
        mix = 0;
    }
    if (in == nullptr) {
        // The filters are still ticked once for a silent block, as they are for a filtered one.
        for (size_t j = 0; j < self->filter_objs_len; j++) {
            common_hal_synthio_biquad_tick((synthio_biquad_t *)KO_OBJ_TO_PTR(self->filter_objs[j]));
        }
        std::memset(out, 0, n * sizeof(int16_t));
        return;
    }
    if (mix <= 0.01f || self->filter_objs_len == 0) {
        copy(in, out, n);
        return;
    }
    const uint32_t cc = fx->base.channel_count;
    const bool wide = fx->base.bits_per_sample == 16;
    uint32_t counts[2] = {0, 0};
    for (uint32_t i = 0; i < n; i++) {
        int c = channel_of(channel, i, cc);
        // Splits the frames into one run per channel, because each filter works on consecutive
        // samples of a single channel: L0 R0 L1 R1 becomes L0 L1 and R0 R1. A block may bring at
        // most AUDIO_EFFECT_CHUNK_FRAMES samples per channel, or a run would spill over its half.
        self->filter_buffer[c * AUDIO_EFFECT_CHUNK_FRAMES + counts[c]++] = in[i];
    }
    for (size_t j = 0; j < self->filter_objs_len; j++) {
        auto *bq = (synthio_biquad_t *)KO_OBJ_TO_PTR(self->filter_objs[j]);
        common_hal_synthio_biquad_tick(bq);
        for (uint32_t c = 0; c < cc; c++) {
            if (counts[c] > 0) {
                // Works in place, so each filter takes the previous one's output. Every pair of
                // channel and filter has its own state, with all of channel 0's first;
                // filter_reset relies on the same count.
                synthio_biquad_filter_samples(bq, &self->filter_states[c * self->filter_objs_len + j],
                                              self->filter_buffer + c * AUDIO_EFFECT_CHUNK_FRAMES, counts[c]);
            }
        }
    }
    counts[0] = counts[1] = 0;
    for (uint32_t i = 0; i < n; i++) {
        int c = channel_of(channel, i, cc);
        int32_t f = self->filter_buffer[c * AUDIO_EFFECT_CHUNK_FRAMES + counts[c]++];
        int32_t v = audio_effect_trunc((ko_float_t)in[i] * (1 - mix) + (ko_float_t)f * mix);
        out[i] = wide ? synthio_mix_down_sample(v, 7151) : (int16_t)v;
    }
}

void filter_reset(audio_effect_t *fx) {
    auto *self = (audiofilters_filter_obj_t *)fx;
    std::memset(self->filter_buffer, 0, 2 * AUDIO_EFFECT_CHUNK_FRAMES * sizeof(int32_t));
    for (size_t k = 0; k < self->fx.base.channel_count * self->filter_objs_len; k++) {
        synthio_biquad_filter_reset(&self->filter_states[k]);
    }
}

// ---- Distortion ----------------------------------------------------------------------------------------

void distortion_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int) {
    auto *self = (audiofilters_distortion_obj_t *)fx;
    ko_float_t k = synthio_block_slot_get_limited(&self->drive, 0, 1);
    ko_float_t pre = synthio_block_slot_get_limited(&self->pre_gain, -60, 60);
    ko_float_t post = synthio_block_slot_get_limited(&self->post_gain, -80, 24);
    ko_float_t mix = synthio_block_slot_get_limited(&self->mix, 0, 1);
    if (k != k) {
        k = 0;
    }
    if (mix != mix) {
        mix = 0;
    }
    if (in == nullptr || mix <= 0.01f) {
        copy(in, out, n);
        return;
    }
    // Turns the gains into factors: 20 gives about 10, and -60 about 0.001.
    ko_float_t g_pre = std::exp(pre * 0.115129255f);
    ko_float_t g_post = std::exp(post * 0.115129255f);
    // Using 1.0001 instead of 1 keeps the exponent above zero and the divisor of q from being zero
    // at full drive.
    ko_float_t exponent = 1.0001f - k;
    ko_float_t q = 2 * k / (1.0001f - k);
    // Drive sets how many low bits are cleared, from 0 to 14. At 0.5 it is 7, so the mask clears
    // the lowest 7 bits and 1000 becomes 896.
    uint32_t bits = (uint32_t)std::lround(14 * k);
    int32_t mask = (int32_t)(~((1u << bits) - 1));
    for (uint32_t i = 0; i < n; i++) {
        int32_t s = in[i];
        int32_t w = audio_effect_trunc((ko_float_t)s * g_pre);
        if (self->mode == DISTORTION_MODE_LOFI) {
            w &= mask;
        }
        int32_t y;
        if (self->mode == DISTORTION_MODE_LOFI && !self->soft_clip) {
            y = audio_effect_trunc((ko_float_t)w * g_post);
        } else {
            ko_float_t x = (ko_float_t)w * (1.0f / 32768.0f);
            ko_float_t z;
            switch (self->mode) {
            case DISTORTION_MODE_CLIP:
                // The power is taken of the magnitude, since a negative base with a fractional
                // exponent gives NaN, and the sign is put back afterwards. At half drive 0.25
                // becomes about 0.5.
                z = std::pow(std::fabs(x), exponent);
                z = w < 0 ? -z : z;
                break;
            case DISTORTION_MODE_OVERDRIVE: {
                ko_float_t u = 0.686306f * x;
                ko_float_t a = std::exp(-0.75f * std::sqrt(std::fabs(u)));
                z = (std::exp(u) - std::exp(-u * (1 + a))) / (std::exp(u) + std::exp(-u));
                break;
            }
            case DISTORTION_MODE_WAVESHAPE:
                // With no drive q is 0 and the curve is a straight line. At half drive q is about
                // 2, which lifts 0.5 to about 0.75 while 1 stays at 1.
                z = (1 + q) * x / (1 + q * std::fabs(x));
                break;
            default:
                z = x;
                break;
            }
            z *= g_post;
            if (self->soft_clip) {
                z = z > 0 ? 1 - std::exp(-z) : std::exp(z) - 1;
            }
            y = audio_effect_trunc(z * 32767.0f);
        }
        if (!self->soft_clip) {
            // The soft clip already bounds z to within -1 and 1, so only the other paths need this
            // limit. With y in range, the blend with the input fits 16 bits.
            y = y < -32767 ? -32767 : (y > 32767 ? 32767 : y);
        }
        out[i] = (int16_t)audio_effect_trunc((1 - mix) * (ko_float_t)s + (ko_float_t)y * mix);
    }
}

// Nothing to clear: no sample is carried from one block to the next.
void distortion_reset(audio_effect_t *) {}

// ---- Phaser -------------------------------------------------------------------------------------------

void phaser_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int channel) {
    auto *self = (audiofilters_phaser_obj_t *)fx;
    ko_float_t f = synthio_block_slot_get_limited(&self->frequency, 0, self->nyquist);
    ko_float_t fbf = synthio_block_slot_get_limited(&self->feedback, 0.1f, 0.9f);
    ko_float_t mix = synthio_block_slot_get_limited(&self->mix, 0, 1);
    if (f != f) {
        f = 0;
    }
    if (fbf != fbf) {
        fbf = 0.1f;
    }
    if (mix != mix) {
        mix = 0;
    }
    int32_t fb = audio_effect_trunc(fbf * 32767);
    int32_t mq = audio_effect_trunc(mix * 32767);
    if (in == nullptr || mq <= 328) {
        copy(in, out, n);
        return;
    }
    ko_float_t r = f / self->nyquist;
    // The all-pass coefficient, with 32767 standing for 1: it is 32767 at a frequency of 0, about
    // 10922 at half of nyquist, and 0 at nyquist.
    int32_t a = audio_effect_trunc((1 - r) / (1 + r) * 32767);
    const uint32_t cc = fx->base.channel_count;
    for (uint32_t i = 0; i < n; i++) {
        int c = channel_of(channel, i, cc);
        int32_t s = in[i];
        // word_buffer holds the last stage's output for this channel's previous sample, so the
        // feedback goes round the whole chain with a delay of one sample.
        int32_t x = synthio_sat16(s + synthio_sat16(fb * self->word_buffer[c], 15), 0);
        int16_t *z = self->allpass_buffer + c * self->stages;
        for (uint32_t k = 0; k < self->stages; k++) {
            // One all-pass stage with a single stored value per channel: y is computed from the
            // old z[k], and only then is z[k] replaced using y. Swapping the two steps would
            // change the filter. y then feeds the next stage.
            int32_t y = synthio_sat16(synthio_sat16(x * -a, 15) + z[k], 0);
            z[k] = synthio_sat16(x + synthio_sat16(a * y, 15), 0);
            x = y;
        }
        self->word_buffer[c] = (int16_t)x;
        out[i] = synthio_mix_down_sample(s + synthio_sat16(mq * x, 15), 2);
    }
}

void phaser_reset(audio_effect_t *fx) {
    auto *self = (audiofilters_phaser_obj_t *)fx;
    std::memset(self->allpass_buffer, 0, self->fx.base.channel_count * self->stages * sizeof(int16_t));
    self->word_buffer[0] = self->word_buffer[1] = 0;
}

}  // namespace

const audio_effect_ops_t audiofilters_filter_ops = {filter_process, filter_reset};
const audio_effect_ops_t audiofilters_distortion_ops = {distortion_process, distortion_reset};
const audio_effect_ops_t audiofilters_phaser_ops = {phaser_process, phaser_reset};

void common_hal_audiofilters_filter_setup(audiofilters_filter_obj_t *self) {
    // Room for two channels is allocated whatever the channel count, which matches the size
    // filter_reset clears.
    self->filter_buffer = (int32_t *)m_malloc(2 * AUDIO_EFFECT_CHUNK_FRAMES * sizeof(int32_t));
    std::memset(self->filter_buffer, 0, 2 * AUDIO_EFFECT_CHUNK_FRAMES * sizeof(int32_t));
    self->filter = ko_const_none;
    self->filter_objs = nullptr;
    self->filter_objs_len = 0;
    self->filter_states = nullptr;
}

void common_hal_audiofilters_filter_set_filters(audiofilters_filter_obj_t *self, ko_obj_t filter, ko_obj_t *objs,
                                                size_t n) {
    size_t states = self->fx.base.channel_count * n;
    // The list is copied, so later changes to the caller's array do not reach the audio code.
    ko_obj_t *copy_objs = n ? (ko_obj_t *)m_malloc(m_array_bytes(n, sizeof(ko_obj_t))) : nullptr;
    auto *st = states ? (biquad_filter_state *)m_malloc(m_array_bytes(states, sizeof(biquad_filter_state))) : nullptr;
    for (size_t j = 0; j < n; j++) {
        copy_objs[j] = objs[j];
    }
    if (st != nullptr) {
        std::memset(st, 0, states * sizeof(biquad_filter_state));
    }
    // The audio thread sees no filters while the lists change.
    self->filter_objs_len = 0;
    self->filter_objs = copy_objs;
    self->filter_states = st;
    self->filter = filter;
    self->filter_objs_len = n;
}

void common_hal_audiofilters_phaser_set_stages(audiofilters_phaser_obj_t *self, ko_int_t stages) {
    uint8_t s = stages <= 0 ? 1 : (stages > 255 ? 255 : (uint8_t)stages);
    auto *buf = (int16_t *)m_malloc(m_array_bytes(self->fx.base.channel_count * s, sizeof(int16_t)));
    std::memset(buf, 0, self->fx.base.channel_count * s * sizeof(int16_t));
    // With 0 stages the process loop touches no all-pass memory while the buffer is exchanged. The
    // new count must follow the new buffer, because it sets both the loop length and where channel
    // 1's values start.
    self->stages = 0;
    self->allpass_buffer = buf;
    self->stages = s;
}
