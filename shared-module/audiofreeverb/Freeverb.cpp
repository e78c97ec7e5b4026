// Freeverb processing. Channel c runs through its own bank; products that can exceed 32 bits
// (the wet gain of 30 × wet × out among them) are worked in 64 bits before the saturating shift.
#include "shared-module/audiofreeverb/Freeverb.h"

#include <cstring>

#include "py/malloc.h"

namespace {

// Adds reverberation to 16-bit samples. An input sample is scaled down and fed to eight delay
// lines in parallel, whose outputs are summed, then sent through four more delay lines in series
// and blended with the dry signal. Setup sizes and clears the lines and must run before process,
// which reads and advances them. The delay contents and indices live in the object and carry over
// from call to call; reset leaves them as they are.
const uint16_t k_comb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const uint16_t k_allpass[4] = {556, 441, 341, 225};

// Divides by 2^r, rounding toward zero, then clamps to 16 bits. The bias added to negative values
// undoes the rounding down of the shift: -1 with r = 15 gives 0, not -1. With r = 0 it only
// clamps.
inline int32_t sat64(int64_t n, int r) {
    if (n < 0) {
        n += ((int64_t)1 << r) - 1;
    }
    n >>= r;
    return (int32_t)(n < -32768 ? -32768 : (n > 32767 ? 32767 : n));
}

void freeverb_process(audio_effect_t *fx, const int16_t *in, int16_t *out, uint32_t n, int channel) {
    auto *self = (audiofreeverb_freeverb_obj_t *)fx;
    ko_float_t d = synthio_block_slot_get_limited(&self->damp, 0, 1);
    ko_float_t room = synthio_block_slot_get_limited(&self->roomsize, 0, 1);
    ko_float_t m = synthio_block_slot_get_limited(&self->mix, 0, 1);
    // NaN is the one value unequal to itself; it becomes 0 before the integer conversions below.
    if (d != d) {
        d = 0;
    }
    if (room != room) {
        room = 0;
    }
    if (m != m) {
        m = 0;
    }
    // In units of 1/32768: d1 runs from 0 to 13107 (0.4), and d2 is its complement, so the damping
    // filter has unit gain for a steady input. The feedback r runs from 22937 (0.7) to 32112
    // (0.98), staying below 1 so that the echoes die away.
    int32_t d1 = audio_effect_trunc(d * 13107.2f);
    int32_t d2 = 32768 - d1;
    int32_t r = audio_effect_trunc(room * 9175.04f) + 22937;
    ko_float_t dryf, wetf;
    audio_effect_crossfade(m, &dryf, &wetf);
    int32_t dry = audio_effect_trunc(dryf * 32767);
    int32_t wet = audio_effect_trunc(wetf * 32767);
    const uint32_t cc = fx->base.channel_count;
    for (uint32_t i = 0; i < n; i++) {
        // A negative channel means interleaved input, so the bank follows the sample's position.
        int c = channel >= 0 ? channel : (int)(i % cc);
        int32_t s = in ? in[i] : 0;
        // 8738 / 2^17 is about 1/15, which leaves headroom for the summed combs: 30000 becomes
        // 1999.
        int32_t input = sat64((int64_t)s * 8738, 17);
        int64_t sum = 0;
        for (int k = c * 8; k < c * 8 + 8; k++) {
            int16_t *buf = self->combbuffers[k];
            uint16_t idx = self->combbufferindex[k];
            int32_t cv = buf[idx];
            self->combfitlers[k] =
                (int16_t)sat64((int64_t)self->combfitlers[k] * d1 + (int64_t)cv * d2, 15);
            buf[idx] = (int16_t)sat64((int64_t)input + sat64((int64_t)self->combfitlers[k] * r, 15), 0);
            self->combbufferindex[k] = (uint16_t)(idx + 1 >= self->combbuffersizes[k] ? 0 : idx + 1);
            sum += cv;
        }
        int32_t o = sat64(sum * 31457, 17);
        for (int k = c * 4; k < c * 4 + 4; k++) {
            int16_t *buf = self->allpassbuffers[k];
            uint16_t idx = self->allpassbufferindex[k];
            int32_t cv = buf[idx];
            buf[idx] = (int16_t)(o + (cv >> 1));
            o = sat64((int64_t)cv - o, 1);
            self->allpassbufferindex[k] = (uint16_t)(idx + 1 >= self->allpassbuffersizes[k] ? 0 : idx + 1);
        }
        int32_t v = sat64((int64_t)s * dry, 15) + sat64((int64_t)30 * wet * o, 15);
        out[i] = synthio_mix_down_sample(v, 7151);
    }
}

void freeverb_reset(audio_effect_t *) {}

}  // namespace

const audio_effect_ops_t audiofreeverb_freeverb_ops = {freeverb_process, freeverb_reset};

void common_hal_audiofreeverb_freeverb_setup(audiofreeverb_freeverb_obj_t *self) {
    uint32_t banks = self->fx.base.channel_count;
    for (uint32_t k = 0; k < 16; k++) {
        self->combbuffersizes[k] = k_comb[k % 8];
        self->combbuffers[k] = nullptr;
        self->combbufferindex[k] = 0;
        self->combfitlers[k] = 0;
        // Banks beyond the channel count keep null buffers; process must not be asked for such a
        // channel.
        if (k / 8 < banks) {
            self->combbuffers[k] = (int16_t *)m_malloc(k_comb[k % 8] * sizeof(int16_t));
            std::memset(self->combbuffers[k], 0, k_comb[k % 8] * sizeof(int16_t));
        }
    }
    for (uint32_t k = 0; k < 8; k++) {
        self->allpassbuffersizes[k] = k_allpass[k % 4];
        self->allpassbuffers[k] = nullptr;
        self->allpassbufferindex[k] = 0;
        if (k / 4 < banks) {
            self->allpassbuffers[k] = (int16_t *)m_malloc(k_allpass[k % 4] * sizeof(int16_t));
            std::memset(self->allpassbuffers[k], 0, k_allpass[k % 4] * sizeof(int16_t));
        }
    }
}
