// The effects' common frame: input fetching and looping, the chunk loop with its tick, format
// conversion in and out, and the play/stop/reset rules.
#include "shared-module/audiocore/effect.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-module/synthio/block.h"

// Runs an input sample through an effect's process callback and delivers the result from two
// alternating output buffers. A fetch fills one whole buffer in chunks: it refills the input when
// that runs dry, ticks the LFO clock, widens the samples to signed 16-bit scratch values, calls
// the effect and converts back. Without input the effect is still called, with a null pointer, so
// it can go on producing output. Play, stop and input errors only change which sample is attached;
// the fetch loop reads that state afresh for each chunk.
audio_effect_t *audio_effect_new(const ko_obj_type_t *type, size_t size, const audio_effect_ops_t *ops,
                                 ko_int_t buffer_size, ko_int_t sample_rate, ko_int_t bits_per_sample,
                                 bool samples_signed, ko_int_t channel_count) {
    ko_arg_validate_int_range(channel_count, 1, 2, KO_QSTR_channel_count);
    ko_arg_validate_int_min(sample_rate, 1, KO_QSTR_sample_rate);
    audiosample_validate_bits_per_sample(bits_per_sample);
    // Whole frames, at least one, and a size two buffers of which fit a board.
    ko_arg_validate_int_range(buffer_size, 4, 65536, KO_QSTR_buffer_size);
    // Stereo 16-bit frames take 2 * 16 / 8 = 4 bytes, so 1022 would be rejected and 1024 accepted.
    uint32_t frame = (uint32_t)(channel_count * bits_per_sample / 8);
    if ((uint32_t)buffer_size % frame != 0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be a multiple of %d"), KO_QSTR_buffer_size, (int)frame);
    }
    // size covers the concrete effect's whole record, which has to begin with audio_effect_t for
    // this cast to hold.
    auto *self = (audio_effect_t *)ko_obj_malloc_helper(size, type);
    self->base.sample_rate = (uint32_t)sample_rate;
    self->base.bits_per_sample = (uint8_t)bits_per_sample;
    self->base.samples_signed = samples_signed;
    self->base.channel_count = (uint8_t)channel_count;
    self->base.max_buffer_length = (uint32_t)buffer_size;
    self->base.single_buffer = false;
    self->buffer_len = (uint32_t)buffer_size;
    self->buffer[0] = (uint8_t *)m_malloc(self->buffer_len);
    self->buffer[1] = (uint8_t *)m_malloc(self->buffer_len);
    std::memset(self->buffer[0], 0, self->buffer_len);
    std::memset(self->buffer[1], 0, self->buffer_len);
    // Always sized for stereo, 512 values, so a chunk fits for either channel count.
    self->in_scratch = (int16_t *)m_malloc(AUDIO_EFFECT_CHUNK_FRAMES * 2 * sizeof(int16_t));
    self->out_scratch = (int16_t *)m_malloc(AUDIO_EFFECT_CHUNK_FRAMES * 2 * sizeof(int16_t));
    // The fetch flips the index before using it, so the first one fills buffer 0.
    self->last_buf_idx = 1;
    self->sample = KO_OBJ_NULL;
    self->ops = ops;
    return self;
}

void audio_effect_deinit(audio_effect_t *self) {
    self->sample = KO_OBJ_NULL;
    self->buffer[0] = self->buffer[1] = nullptr;
    audiosample_mark_deinit(&self->base);
}

void audio_effect_check(audio_effect_t *self) { audiosample_check_for_deinit(&self->base); }

namespace {

// Pulls the next input block and records its size in samples, not bytes or frames: 1024 bytes of
// 16-bit data count as 512. An error detaches the sample, and a null buffer counts as empty.
void fetch(audio_effect_t *self) {
    uint8_t *buf = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t r = audiosample_get_buffer(self->sample, false, 0, &buf, &length);
    if (r == GET_BUFFER_ERROR) {
        self->sample = KO_OBJ_NULL;
        self->sample_buffer_length = 0;
        self->more_data = false;
        return;
    }
    self->sample_remaining_buffer = buf;
    self->sample_buffer_length = buf == nullptr ? 0 : length / (self->base.bits_per_sample / 8u);
    self->more_data = r == GET_BUFFER_MORE_DATA;
}

}  // namespace

// A mismatch raises before anything changes, so the current input keeps playing. The sample stays
// detached while the loop flag is set and the new input rewinds, and the first block is fetched at
// once.
void audio_effect_play(audio_effect_t *self, ko_obj_t sample, bool loop) {
    audiosample_must_match(&self->base, sample, false);
    self->sample = KO_OBJ_NULL;
    self->loop = loop;
    audiosample_reset_buffer(sample, false, 0);
    self->sample = sample;
    fetch(self);
}

// Only detaches the input; later fetches still run the effect, with a null input.
void audio_effect_stop(audio_effect_t *self) { self->sample = KO_OBJ_NULL; }

// Clears the output and the effect's own memory but does not rewind the attached input.
void audio_effect_reset_buffer(ko_obj_t self_in, bool, uint8_t) {
    auto *self = (audio_effect_t *)KO_OBJ_TO_PTR(self_in);
    if (self->buffer[0] != nullptr) {
        std::memset(self->buffer[0], 0, self->buffer_len);
        std::memset(self->buffer[1], 0, self->buffer_len);
    }
    self->ops->reset(self);
}

audioio_get_buffer_result_t audio_effect_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                    uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (audio_effect_t *)KO_OBJ_TO_PTR(self_in);
    if (audiosample_deinited(&self->base) || self->buffer[0] == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // Switching first leaves the buffer returned by the previous call untouched while this one is
    // filled.
    self->last_buf_idx ^= 1;
    uint8_t *out = self->buffer[self->last_buf_idx];
    const uint32_t bps = self->base.bits_per_sample / 8u;
    const uint32_t cc = self->base.channel_count;
    const bool is_signed = self->base.samples_signed;
    // The loop counts in samples: 4096 bytes of 16-bit data make a total of 2048, whatever the
    // channel count.
    uint32_t total = self->buffer_len / bps;
    uint32_t done = 0;
    int empty = 0;
    while (done < total) {
        if (self->sample != KO_OBJ_NULL && self->sample_buffer_length == 0) {
            // A looping input that keeps giving nothing is heard as silence for this buffer.
            if (!self->more_data && !self->loop) {
                // The input has ended, so it is detached and the rest of the buffer is processed
                // without input.
                self->sample = KO_OBJ_NULL;
            } else if (empty < 2) {
                // A rewind is needed only when the last block was the final one; otherwise the
                // next fetch simply continues. RawSample reports DONE on every block, so looping
                // it passes here each time.
                if (!self->more_data) {
                    audiosample_reset_buffer(self->sample, false, 0);
                }
                fetch(self);
                // Counts empty fetches in a row; the limit of two keeps an input without data from
                // trapping this loop.
                empty = self->sample_buffer_length == 0 ? empty + 1 : 0;
                continue;
            }
        }
        bool have_input = self->sample != KO_OBJ_NULL && self->sample_buffer_length > 0;
        // A chunk is at most 256 frames, cut to what the input block and the output still hold:
        // with 700 stereo samples left in the block, chunks of 512 and 188 follow.
        uint32_t n = AUDIO_EFFECT_CHUNK_FRAMES * cc;
        if (have_input && n > self->sample_buffer_length) {
            n = self->sample_buffer_length;
        }
        if (n > total - done) {
            n = total - done;
        }
        // The clock advances in frames, so samples are divided by the channel count; the fallback
        // to 1 covers a chunk smaller than one frame.
        shared_bindings_synthio_lfo_tick(self->base.sample_rate, n / cc ? n / cc : 1);
        int16_t *in = nullptr;
        if (have_input) {
            in = self->in_scratch;
            const uint8_t *src = self->sample_remaining_buffer;
            for (uint32_t i = 0; i < n; i++) {
                if (bps == 2) {
                    int16_t v = ((const int16_t *)src)[i];
                    in[i] = is_signed ? v : (int16_t)(v ^ (int16_t)0x8000);
                } else {
                    // 8-bit input keeps its own scale of -128 to 127, so 0x90 unsigned becomes 16;
                    // audiosample_to_s16 would multiply by 256 instead.
                    in[i] = is_signed ? (int16_t)(int8_t)src[i] : (int16_t)((int)src[i] - 0x80);
                }
            }
        }
        int ch = single_channel_output ? channel : -1;
        self->ops->process(self, in, self->out_scratch, n, ch);
        for (uint32_t i = 0; i < n; i++) {
            int16_t v = self->out_scratch[i];
            if (bps == 2) {
                ((int16_t *)out)[done + i] = is_signed ? v : (int16_t)(v ^ (int16_t)0x8000);
            } else {
                // Only the low byte is kept, so process must deliver 8-bit results within -128 to
                // 127; 200 would come out as -56.
                uint8_t b = (uint8_t)v;
                out[done + i] = is_signed ? b : (uint8_t)(b ^ 0x80);
            }
        }
        if (have_input) {
            // The pointer moves in bytes while the remaining length is counted in samples.
            self->sample_remaining_buffer += n * bps;
            self->sample_buffer_length -= n;
        }
        done += n;
    }
    *buffer = out;
    *buffer_length = self->buffer_len;
    return GET_BUFFER_MORE_DATA;
}

// The protocol record for effect types; both functions cast the object straight to audio_effect_t.
const audiosample_p_t audio_effect_proto = {KO_QSTR_protocol_audiosample, audio_effect_reset_buffer,
                                            audio_effect_get_buffer};
