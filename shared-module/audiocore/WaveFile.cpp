// WaveFile's portable logic: header parsing and checks, the chunk walk to the sample data, and the
// double-buffered reads that feed one or two channel readers.
#include "shared-module/audiocore/WaveFile.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/stream.h"
#include "shared-module/audiocore/file_access.h"
#include "shared-module/audiocore/wave_header.h"

namespace {

// Streams PCM data from a file by filling two buffers in turn, so the block handed out last stays
// intact while the next is read. Construction parses the header through a pair of callbacks, sets
// up the buffers and ends with a reset, which moves the file to the first sample. Fetches then
// compare a per-channel count with read_count to decide between reading a new block and handing
// out the latest one again. Two channel readers must therefore take turns: one that falls two
// blocks behind gets the newest block and misses the other.
constexpr uint32_t k_own_buffer = 256;

// Adapters that let the header parser read a file object, which travels as the opaque ctx pointer.
int32_t reader_read(void *ctx, void *buf, uint32_t n) { return audio_file_read((ko_obj_t)ctx, buf, n); }
bool reader_seek(void *ctx, uint32_t offset) { return audio_file_seek((ko_obj_t)ctx, offset); }

}  // namespace

void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ko_obj_t file, uint8_t *buffer,
                                           size_t buffer_size) {
    self->file = file;
    wave_reader_t reader = {file, reader_read, reader_seek};
    wave_info_t info;
    switch (wave_parse_header(&reader, &info)) {
    case WAVE_HEADER_OK:
        break;
    case WAVE_HEADER_NOT_WAVE:
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_file);
    case WAVE_HEADER_BAD_FMT_SIZE:
        ko_raise_ValueError(KO_ERROR_TEXT("Invalid format chunk size"));
    case WAVE_HEADER_UNSUPPORTED:
        ko_raise_ValueError(KO_ERROR_TEXT("Format not supported"));
    default:
        ko_raise_OSError(KO_EIO);
    }
    self->base.bits_per_sample = (uint8_t)info.bits_per_sample;
    // WAVE stores 8-bit samples as unsigned bytes and 16-bit samples as signed values.
    self->base.samples_signed = info.bits_per_sample > 8;
    self->base.channel_count = (uint8_t)info.channels;
    self->base.sample_rate = info.sample_rate;
    self->base.max_buffer_length = 512;
    self->base.single_buffer = false;
    self->file_length = info.data_length;
    self->data_start = info.data_start;

    if (buffer != nullptr) {
        // Each half holds whole 32-bit words, so a padded last buffer never runs past its half.
        self->len = (uint32_t)(buffer_size / 2) & ~3u;
        self->buffer = buffer;
        self->second_buffer = buffer + self->len;
    } else {
        self->len = k_own_buffer;
        self->buffer = (uint8_t *)m_malloc_maybe(k_own_buffer);
        // The second allocation is tried only if the first succeeded, so a null second_buffer
        // stands for either failure.
        self->second_buffer = self->buffer == nullptr ? nullptr : (uint8_t *)m_malloc_maybe(k_own_buffer);
        if (self->second_buffer == nullptr) {
            common_hal_audioio_wavefile_deinit(self);
            m_malloc_fail(k_own_buffer);
        }
    }
    self->buffer_length = self->second_buffer_length = 0;
    // Goes last because the reset uses the file, file_length and data_start set above.
    audioio_wavefile_reset_buffer(KO_OBJ_FROM_PTR(self), false, 0);
}

// Touches only pointers and the channel count, so the constructor can call it on a half-built
// object when memory runs out.
void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self) {
    self->buffer = nullptr;
    self->second_buffer = nullptr;
    self->buffer_obj = KO_OBJ_NULL;
    audiosample_mark_deinit(&self->base);
}

void audioio_wavefile_reset_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = (audioio_wavefile_obj_t *)KO_OBJ_TO_PTR(self_in);
    // Channel 0's reset rewinds for both readers; a second rewind for channel 1 would throw away a
    // block channel 0 had already taken.
    if (single_channel_output && channel == 1) {
        return;
    }
    self->bytes_remaining = self->file_length;
    // A failed seek shows at the next read, which then reports the error to the consumer.
    if (!audio_file_seek(self->file, self->data_start)) {
        self->bytes_remaining = 0;
    }
    self->buffer_index = 0;
    self->read_count = self->left_read_count = self->right_read_count = 0;
    self->buffer_length = self->second_buffer_length = 0;
}

audioio_get_buffer_result_t audioio_wavefile_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (audioio_wavefile_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (self->buffer == nullptr || audiosample_deinited(&self->base)) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    bool right = single_channel_output && channel == 1;
    uint32_t *count = right ? &self->right_read_count : &self->left_read_count;
    // Equal counts mean this reader has taken every block read so far, so a new one is due. If the
    // other reader got ahead, the counts differ and the block it caused to be read is reused.
    if (*count == self->read_count) {
        // A fetch past the end reports DONE with a null buffer, so consumers have to test the
        // pointer as well as the result.
        if (self->bytes_remaining == 0) {
            *buffer = nullptr;
            *buffer_length = 0;
            return GET_BUFFER_DONE;
        }
        uint32_t n = self->bytes_remaining < self->len ? self->bytes_remaining : self->len;
        bool first = (self->buffer_index & 1) == 0;
        uint8_t *dest = first ? self->buffer : self->second_buffer;
        // A short read counts as an error too, so a header that promises more data than the file
        // holds ends in GET_BUFFER_ERROR.
        if (audio_file_read(self->file, dest, n) != (int32_t)n) {
            *buffer = nullptr;
            *buffer_length = 0;
            return GET_BUFFER_ERROR;
        }
        self->bytes_remaining -= n;
        uint32_t length = n;
        if (self->bytes_remaining == 0 && (n & 3) != 0) {
            // The last buffer is padded with silence to whole 32-bit words for the mixing stages.
            uint32_t padded = (n + 3) & ~3u;
            if (padded > self->len) {
                padded = self->len;
            }
            // Silence is the midpoint 0x80 for unsigned bytes and 0 for signed words; 5 remaining
            // 8-bit samples become 8 bytes, the last three 0x80.
            uint8_t fill = self->base.bits_per_sample == 8 ? 0x80 : 0x00;
            std::memset(dest + n, fill, padded - n);
            length = padded;
        }
        if (first) {
            self->buffer_length = length;
        } else {
            self->second_buffer_length = length;
        }
        // Only the parity matters, and it survives the 16-bit wrap from 65535 to 0.
        self->buffer_index++;
        self->read_count++;
    }
    // The buffer filled last: the one just read, or the one the other channel already took.
    bool last_first = (self->buffer_index & 1) == 1;
    // The index was advanced after the fill, so an odd value means the first buffer is the newest.
    uint8_t *out = last_first ? self->buffer : self->second_buffer;
    uint32_t out_length = last_first ? self->buffer_length : self->second_buffer_length;
    (*count)++;
    if (right) {
        // Samples are interleaved, so channel 1 starts one sample in: 2 bytes for 16-bit data.
        out += self->base.bits_per_sample / 8;
    }
    *buffer = out;
    *buffer_length = out_length;
    // DONE accompanies the last block itself, and the other channel's reader gets the same answer
    // for it.
    return self->bytes_remaining > 0 ? GET_BUFFER_MORE_DATA : GET_BUFFER_DONE;
}
