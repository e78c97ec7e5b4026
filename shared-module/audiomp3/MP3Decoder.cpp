// MP3Decoder's portable logic: opening a stream on a file, and the double-buffered decoding that
// feeds one or two channel readers.
#include "shared-module/audiomp3/MP3Decoder.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-module/audiocore/file_access.h"

namespace {

// Wraps the MP3 frame decoder as a sample source with two PCM buffers. Construction allocates the
// decoder and both buffers, opens the file and copies the stream's format into the base; set_file
// does the same with the existing memory. Each get_buffer call either decodes one frame into the
// next buffer or hands the latest one to the channel that has not had it yet. The read counters
// and the ended flag steer this, and a reset rewinds the stream and clears them.
constexpr uint32_t k_pcm_bytes = MP3_MAX_SAMPLES_PER_FRAME * 2 * sizeof(int16_t);

int32_t reader_read(void *ctx, void *buf, uint32_t n) { return audio_file_read((ko_obj_t)ctx, buf, n); }
bool reader_seek(void *ctx, uint32_t offset) { return audio_file_seek((ko_obj_t)ctx, offset); }

mp3_result_t start(audiomp3_mp3decoder_obj_t *self, ko_obj_t file) {
    mp3_reader_t reader = {file, reader_read, reader_seek};
    return mp3_decoder_start(self->decoder, &reader);
}

// For failed results only: any value other than MP3_NO_FRAME is reported as an I/O error.
[[noreturn]] void raise_for(mp3_result_t r) {
    if (r == MP3_NO_FRAME) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_file);
    }
    ko_raise_OSError(KO_EIO);
}

// Run once a start has succeeded, because it reads the decoder's first header. The closing reset
// clears counters left over from an earlier file.
void take_format(audiomp3_mp3decoder_obj_t *self, ko_obj_t file) {
    self->file = file;
    const mp3_frame_header_t *h = &self->decoder->first;
    self->base.sample_rate = h->sample_rate;
    self->base.channel_count = h->channels;
    self->base.bits_per_sample = 16;
    self->base.samples_signed = true;
    self->base.single_buffer = false;
    self->base.max_buffer_length = k_pcm_bytes;
    audiomp3_mp3decoder_reset_buffer(KO_OBJ_FROM_PTR(self), false, 0);
}

}  // namespace

void common_hal_audiomp3_mp3decoder_construct(audiomp3_mp3decoder_obj_t *self, ko_obj_t file) {
    self->decoder = (mp3_decoder_t *)m_malloc_maybe(sizeof(mp3_decoder_t));
    // Each allocation is tried only if the one before it succeeded, so a null pcm[1] stands for a
    // failure of any of the three. The non-raising allocator lets the object be put into its
    // deinitialised state before the error is raised.
    self->pcm[0] = self->decoder == nullptr ? nullptr : (int16_t *)m_malloc_maybe(k_pcm_bytes);
    self->pcm[1] = self->pcm[0] == nullptr ? nullptr : (int16_t *)m_malloc_maybe(k_pcm_bytes);
    if (self->pcm[1] == nullptr) {
        common_hal_audiomp3_mp3decoder_deinit(self);
        m_malloc_fail(sizeof(mp3_decoder_t));
    }
    std::memset(self->decoder, 0, sizeof(mp3_decoder_t));
    mp3_result_t r = start(self, file);
    if (r != MP3_OK) {
        common_hal_audiomp3_mp3decoder_deinit(self);
        raise_for(r);
    }
    take_format(self, file);
}

// A file that cannot be opened leaves the decoder on the file it had.
void common_hal_audiomp3_mp3decoder_set_file(audiomp3_mp3decoder_obj_t *self, ko_obj_t file) {
    audiosample_check_for_deinit(&self->base);
    mp3_result_t r = start(self, file);
    if (r != MP3_OK) {
        // The failed start has already overwritten the decoder's state, so the old file has to be
        // opened again and plays from its beginning. If that fails too, the source is marked as
        // ended. The caller gets the error for the new file in both cases.
        if (start(self, self->file) == MP3_OK) {
            take_format(self, self->file);
        } else {
            self->ended = true;
        }
        raise_for(r);
    }
    take_format(self, file);
}

void common_hal_audiomp3_mp3decoder_deinit(audiomp3_mp3decoder_obj_t *self) {
    self->decoder = nullptr;
    self->pcm[0] = self->pcm[1] = nullptr;
    self->file = KO_OBJ_NULL;
    audiosample_mark_deinit(&self->base);
}

void audiomp3_mp3decoder_reset_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = (audiomp3_mp3decoder_obj_t *)KO_OBJ_TO_PTR(self_in);
    // The right channel's reset is ignored, so two readers that both reset the source rewind it
    // once, on the left one's call.
    if ((single_channel_output && channel == 1) || self->decoder == nullptr) {
        return;
    }
    // A failed seek shows at the next read, which then reports the error to the consumer.
    self->ended = mp3_decoder_rewind(self->decoder) != MP3_OK;
    self->buffer_index = 0;
    self->read_count = self->left_read_count = self->right_read_count = 0;
    self->pcm_length[0] = self->pcm_length[1] = 0;
    self->samples_decoded = 0;
}

audioio_get_buffer_result_t audiomp3_mp3decoder_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (audiomp3_mp3decoder_obj_t *)KO_OBJ_TO_PTR(self_in);
    *buffer = nullptr;
    *buffer_length = 0;
    if (self->decoder == nullptr || audiosample_deinited(&self->base)) {
        return GET_BUFFER_ERROR;
    }
    bool right = single_channel_output && channel == 1;
    uint32_t *count = right ? &self->right_read_count : &self->left_read_count;
    if (*count == self->read_count) {
        // Tested only when a new frame is needed, so a channel that lags can still collect the
        // last decoded frame after the other has met the end.
        if (self->ended) {
            return GET_BUFFER_DONE;
        }
        uint32_t slot = self->buffer_index & 1;
        uint32_t frames = 0;
        mp3_result_t r = mp3_decoder_decode(self->decoder, self->pcm[slot], &frames);
        // The error is reported once; with ended set, later requests for a new frame answer
        // GET_BUFFER_DONE.
        if (r == MP3_IO_ERROR) {
            self->ended = true;
            return GET_BUFFER_ERROR;
        }
        if (r == MP3_END) {
            self->ended = true;
            return GET_BUFFER_DONE;
        }
        // In bytes: 1152 stereo frames make 1152 × 2 × 2 = 4608.
        self->pcm_length[slot] = frames * self->base.channel_count * (uint32_t)sizeof(int16_t);
        self->samples_decoded += frames;
        // After this step the other slot is next to be decoded into, and index + 1 selects the one
        // just filled: slot 0 is filled at index 0, and at index 1 (1 + 1) & 1 is 0 again.
        self->buffer_index++;
        self->read_count++;
    }
    // The buffer filled last: the one just decoded, or the one the other channel already took.
    uint32_t slot = (self->buffer_index + 1) & 1;
    uint8_t *out = (uint8_t *)self->pcm[slot];
    (*count)++;
    // Interleaved data: the right channel begins one 16-bit sample in.
    if (right) {
        out += sizeof(int16_t);
    }
    *buffer = out;
    *buffer_length = self->pcm_length[slot];
    return GET_BUFFER_MORE_DATA;
}
