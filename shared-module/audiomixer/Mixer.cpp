// The mixer's portable logic: voices start, loop and end; each output buffer is the saturating
// sum of the voices, processed in chunks over which level and panning stay fixed.
#include "shared-module/audiomixer/Mixer.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objtuple.h"

namespace {

// Mixes several voices into two output buffers that are filled in turn and handed to the reader. A
// request for a buffer that is not ready calls fill, which zeroes it and lets mix_voice add the
// voices one after another, fetching source buffers through next_buffer as they run dry. A voice
// takes part while its sample is non-null; play sets that field, while stop, a reset, a source
// error or the end of a non-looping source clears it. Mixing is done on signed values, and
// unsigned output is converted at the end.
constexpr uint32_t k_chunk_frames = 256;

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Scales by a lane gain in single precision, truncated toward zero and clamped.
inline int32_t scaled(int32_t s, ko_float_t gain) {
    // Clamping happens in floating point, before the cast, because converting a float outside the
    // range of int32_t is undefined in C++.
    ko_float_t f = (ko_float_t)s * gain;
    if (f >= 32767.0f) {
        return 32767;
    }
    if (f <= -32768.0f) {
        return -32768;
    }
    return (int32_t)f;
}

// Fetches the voice's next buffer. False when the voice has nothing more to give in this buffer.
bool next_buffer(audiomixer_mixer_obj_t *self, audiomixer_mixervoice_obj_t *voice, int *empty_fetches) {
    ko_obj_t sample = voice->sample;
    if (!voice->more_data) {
        // A looping source that yields nothing for a whole pass would otherwise be reset for ever.
        if (!voice->loop || *empty_fetches >= 2) {
            // A finished voice that does not loop is released here. A looping voice that hit the
            // limit keeps its sample and is tried again at the next output buffer.
            if (!voice->loop) {
                voice->sample = KO_OBJ_NULL;
            }
            return false;
        }
        audiosample_reset_buffer(sample, false, 0);
    } else if (*empty_fetches >= 2) {
        return false;  // a source that keeps answering empty buffers: try again next time
    }
    uint8_t *buf = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t r = audiosample_get_buffer(sample, false, 0, &buf, &length);
    if (r == GET_BUFFER_ERROR) {
        voice->sample = KO_OBJ_NULL;
        voice->buffer_length = 0;
        return false;
    }
    const audiosample_base_t *in = audiosample_base(sample);
    // The length comes in bytes and is kept in samples: 512 bytes of 16-bit data are 256 samples.
    // A null buffer counts as empty.
    uint32_t samples = buf == nullptr ? 0 : length / (in->bits_per_sample / 8u);
    if (in->channel_count == 2) {
        samples &= ~1u;  // whole frames only, so the lanes never swap
    }
    voice->remaining_buffer = buf;
    voice->buffer_length = samples;
    voice->more_data = r == GET_BUFFER_MORE_DATA;
    (*empty_fetches)++;
    // Only empty fetches in a row count toward the limit, so a buffer with data clears the count.
    if (samples > 0) {
        *empty_fetches = 0;
    }
    (void)self;
    return true;
}

// Adds one voice into the output, which holds `total` samples of the mixer's width.
void mix_voice(audiomixer_mixer_obj_t *self, audiomixer_mixervoice_obj_t *voice, uint8_t *out, uint32_t total) {
    const uint32_t cc = self->base.channel_count;
    const bool wide = self->base.bits_per_sample == 16;
    uint32_t pos = 0;
    int empty_fetches = 0;
    while (pos < total && voice->sample != KO_OBJ_NULL) {
        // The loop goes round again after a fetch instead of mixing at once, since a successful
        // fetch may still have brought zero samples.
        if (voice->buffer_length == 0) {
            if (!next_buffer(self, voice, &empty_fetches)) {
                return;
            }
            continue;
        }
        const audiosample_base_t *in = audiosample_base(voice->sample);
        const bool mono_in_stereo = in->channel_count == 1 && cc == 2;
        // n counts output samples. A mono source in a stereo mixer writes each sample to both
        // lanes, so 100 unread samples can fill 200 outputs.
        uint32_t n = mono_in_stereo ? 2 * voice->buffer_length : voice->buffer_length;
        if (n > k_chunk_frames * cc) {
            n = k_chunk_frames * cc;
        }
        if (n > total - pos) {
            n = total - pos;
        }
        // The clock advances by the frames of this chunk, whatever the channel count.
        shared_bindings_synthio_lfo_tick(self->base.sample_rate, n / cc);
        ko_float_t level = synthio_block_slot_get_limited(&voice->level, 0.0f, 1.0f);
        int32_t p = synthio_block_slot_get_scaled(&voice->panning, -32767.0f / 32768, 32767.0f / 32768);
        // A NaN level mutes the voice. Otherwise q is the level in units of 1/32768, from 0 to
        // 32768.
        int32_t q = level != level ? 0 : (int32_t)(level * 32768.0f);
        int32_t left = q, right = q;
        if (cc == 2) {
            // Panning only attenuates the opposite side. With q = 32768 and p = 16384, left
            // becomes 16383 while right stays at 32768. The largest product, 32768 × 32767, still
            // fits in 32 bits.
            if (p >= 0) {
                left = (q * (32767 - p)) >> 15;
            } else {
                right = (q * (32767 + p)) >> 15;
            }
        }
        ko_float_t gain[2] = {(ko_float_t)left / 32767.0f, (ko_float_t)right / 32767.0f};
        const uint8_t *src = voice->remaining_buffer;
        const uint8_t bits = in->bits_per_sample;
        const bool is_signed = in->samples_signed;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t at = pos + i;
            int32_t s = audiosample_to_s16(src, mono_in_stereo ? i / 2 : i, bits, is_signed);
            // The lane comes from the position in the output buffer, not in the chunk; even
            // positions are left and odd ones right.
            int32_t v = scaled(s, gain[cc == 2 ? (at & 1) : 0]);
            if (wide) {
                int16_t *o = (int16_t *)out + at;
                *o = (int16_t)clamp16(*o + v);
            } else {
                int8_t *o = (int8_t *)out + at;
                // Bytes hold the high byte of the sum: widened, added, narrowed again.
                *o = (int8_t)(clamp16(*o * 256 + v) >> 8);
            }
        }
        // Back to source samples: a mono voice that filled 200 stereo outputs used up 100 of its
        // own.
        uint32_t consumed = mono_in_stereo ? n / 2 : n;
        voice->remaining_buffer += consumed * (bits / 8u);
        voice->buffer_length -= consumed;
        pos += n;
    }
}

void fill(audiomixer_mixer_obj_t *self, uint8_t *out) {
    uint32_t total = self->len / (self->base.bits_per_sample / 8u);
    // Needed because the voices add to what the buffer holds; it also makes the buffer silent when
    // no voice plays.
    std::memset(out, 0, self->len);
    for (uint32_t k = 0; k < self->voice_count; k++) {
        audiomixer_mixervoice_obj_t *voice = self->voice[k];
        if (voice->sample != KO_OBJ_NULL) {
            mix_voice(self, voice, out, total);
        }
    }
    // Flipping the top bit shifts signed values to unsigned ones centred on mid-scale: 0 becomes
    // 0x8000 and -32768 becomes 0. It must follow the last voice, as mix_voice reads the buffer
    // back as signed.
    if (!self->base.samples_signed) {
        if (self->base.bits_per_sample == 16) {
            for (uint32_t i = 0; i < total; i++) {
                ((uint16_t *)out)[i] ^= 0x8000;
            }
        } else {
            for (uint32_t i = 0; i < total; i++) {
                out[i] ^= 0x80;
            }
        }
    }
}

}  // namespace

audiomixer_mixer_obj_t *common_hal_audiomixer_mixer_construct(const ko_obj_type_t *type, uint8_t voice_count,
                                                              uint32_t buffer_size, uint8_t bits_per_sample,
                                                              bool samples_signed, uint8_t channel_count,
                                                              uint32_t sample_rate) {
    // The voice pointers sit in the same allocation, right behind the struct.
    auto *self = (audiomixer_mixer_obj_t *)ko_obj_malloc_helper(
        sizeof(audiomixer_mixer_obj_t) + voice_count * sizeof(audiomixer_mixervoice_obj_t *), type);
    // Each of the two buffers gets half the requested size, rounded down to a multiple of 4 bytes
    // so that it holds whole 16-bit stereo frames: 1030 gives 128 × 4 = 512.
    self->len = (buffer_size / 8) * 4;
    self->first_buffer = (uint32_t *)m_malloc(self->len);
    self->second_buffer = (uint32_t *)m_malloc(self->len);
    self->base.sample_rate = sample_rate;
    self->base.bits_per_sample = bits_per_sample;
    self->base.channel_count = channel_count;
    self->base.samples_signed = samples_signed;
    self->base.max_buffer_length = buffer_size;
    self->base.single_buffer = false;
    self->use_first_buffer = true;
    self->read_count = self->left_read_count = self->right_read_count = 0;
    self->voice_count = voice_count;
    // 255 entries are enough for the largest count a uint8_t can hold.
    ko_obj_t items[255];
    for (uint32_t k = 0; k < voice_count; k++) {
        auto *v = ko_obj_malloc(audiomixer_mixervoice_obj_t, &audiomixer_mixervoice_type);
        v->parent = self;
        v->sample = KO_OBJ_NULL;
        v->loop = false;
        v->more_data = false;
        v->remaining_buffer = nullptr;
        v->buffer_length = 0;
        v->level.obj = ko_obj_new_float(1.0f);
        v->panning.obj = ko_obj_new_float(0.0f);
        self->voice[k] = v;
        items[k] = KO_OBJ_FROM_PTR(v);
    }
    self->voice_tuple = ko_obj_new_tuple(voice_count, items);
    return self;
}

// With the buffers null, a later get_buffer answers with an error before touching the voices.
void common_hal_audiomixer_mixer_deinit(audiomixer_mixer_obj_t *self) {
    audiosample_mark_deinit(&self->base);
    self->first_buffer = nullptr;
    self->second_buffer = nullptr;
}

bool common_hal_audiomixer_mixer_get_playing(audiomixer_mixer_obj_t *self) {
    for (uint32_t k = 0; k < self->voice_count; k++) {
        if (self->voice[k]->sample != KO_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

// Silences the voices and brings both readers level with the fill count, so the next request fills
// a new buffer.
void audiomixer_mixer_reset_buffer(ko_obj_t self_in, bool, uint8_t) {
    auto *self = (audiomixer_mixer_obj_t *)KO_OBJ_TO_PTR(self_in);
    for (uint32_t k = 0; k < self->voice_count; k++) {
        self->voice[k]->sample = KO_OBJ_NULL;
    }
    self->read_count = self->left_read_count = self->right_read_count = 0;
}

// Serves one reader, or two that each take one channel. A reader whose count equals read_count has
// seen the newest buffer and triggers a fill; one that lags gets the buffer already filled. From
// zero, the left call fills and makes both its count and read_count 1, then the right call finds 0
// against 1 and shares that buffer. The scheme relies on the two readers staying within one buffer
// of each other.
audioio_get_buffer_result_t audiomixer_mixer_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (audiomixer_mixer_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (audiosample_deinited(&self->base) || self->first_buffer == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    bool right = single_channel_output && channel == 1;
    uint32_t *count = right ? &self->right_read_count : &self->left_read_count;
    if (*count == self->read_count) {
        uint32_t *out = self->use_first_buffer ? self->first_buffer : self->second_buffer;
        self->use_first_buffer = !self->use_first_buffer;
        fill(self, (uint8_t *)out);
        self->read_count++;
    }
    // The buffer filled last is the one not chosen for the next fill.
    uint8_t *out = (uint8_t *)(self->use_first_buffer ? self->second_buffer : self->first_buffer);
    (*count)++;
    // The right channel's data starts one sample into the interleaved buffer. The reported length
    // remains that of the whole buffer.
    if (right) {
        out += self->base.bits_per_sample / 8;
    }
    *buffer = out;
    *buffer_length = self->len;
    return GET_BUFFER_MORE_DATA;
}

void common_hal_audiomixer_mixervoice_play(audiomixer_mixervoice_obj_t *self, ko_obj_t sample, bool loop) {
    audiosample_must_match(&self->parent->base, sample, true);
    // Silenced first, so an audio thread mixing meanwhile never sees a half-set voice.
    self->sample = KO_OBJ_NULL;
    self->loop = loop;
    // The source is rewound and its first buffer fetched here, so the voice has data ready when it
    // is first mixed.
    audiosample_reset_buffer(sample, false, 0);
    uint8_t *buf = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t r = audiosample_get_buffer(sample, false, 0, &buf, &length);
    const audiosample_base_t *in = audiosample_base(sample);
    // An error or a null buffer leaves zero samples and is not raised. The voice still starts;
    // when more_data is false too, next_buffer ends it, or rewinds it if it loops.
    uint32_t samples = (r == GET_BUFFER_ERROR || buf == nullptr) ? 0 : length / (in->bits_per_sample / 8u);
    if (in->channel_count == 2) {
        samples &= ~1u;
    }
    self->remaining_buffer = buf;
    self->buffer_length = samples;
    self->more_data = r == GET_BUFFER_MORE_DATA;
    // Stored last, because a non-null sample is what makes fill use the other fields.
    self->sample = sample;
}

void common_hal_audiomixer_mixervoice_stop(audiomixer_mixervoice_obj_t *self) { self->sample = KO_OBJ_NULL; }

// Lets the voice play on to the end of its current pass, where next_buffer releases it. Stop, by
// contrast, silences it at once.
void common_hal_audiomixer_mixervoice_end(audiomixer_mixervoice_obj_t *self) {
    if (self->sample != KO_OBJ_NULL) {
        self->loop = false;
    }
}
