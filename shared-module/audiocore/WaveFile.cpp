// WaveFile's portable logic: header parsing and checks, the chunk walk to the sample data, and the
// double-buffered reads that feed one or two channel readers.
#include "shared-module/audiocore/WaveFile.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/stream.h"
#include "shared-module/audiocore/file_access.h"

namespace {

constexpr uint32_t k_own_buffer = 256;

uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return (uint32_t)le16(p) | ((uint32_t)le16(p + 2) << 16); }

void read_exact(ko_obj_t file, void *buf, uint32_t n) {
    if (audio_file_read(file, buf, n) != (int32_t)n) {
        ko_raise_OSError(KO_EIO);
    }
}

[[noreturn]] void unsupported() { ko_raise_ValueError(KO_ERROR_TEXT("Format not supported")); }

}  // namespace

void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ko_obj_t file, uint8_t *buffer,
                                           size_t buffer_size) {
    self->file = file;
    if (!audio_file_seek(file, 0)) {
        ko_raise_OSError(KO_EIO);
    }
    uint8_t head[16];
    read_exact(file, head, sizeof head);
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVEfmt ", 8) != 0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_file);
    }
    uint8_t word[4];
    read_exact(file, word, 4);
    uint32_t fmt_size = le32(word);
    // A format chunk shorter than the 16 bytes of the PCM fields would leave them unread.
    if (fmt_size > 40 || fmt_size < 16) {
        ko_raise_ValueError(KO_ERROR_TEXT("Invalid format chunk size"));
    }
    uint8_t fmt[40] = {};
    read_exact(file, fmt, fmt_size);
    uint16_t tag = le16(fmt);
    uint16_t channels = le16(fmt + 2);
    uint32_t rate = le32(fmt + 4);
    uint16_t bits = le16(fmt + 14);
    if (fmt_size == 40) {
        uint16_t valid_bits = le16(fmt + 18);
        uint16_t sub_format = le16(fmt + 24);
        if (tag != 0xFFFE || sub_format != 1 || valid_bits != bits) {
            unsupported();
        }
    } else if (tag != 1) {
        unsupported();
    }
    if (fmt_size == 18 && le16(fmt + 16) != 0) {
        unsupported();
    }
    // Only what the players can take: one or two channels of 8- or 16-bit samples at a real rate.
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate == 0) {
        unsupported();
    }
    // The format chunk is padded to an even size like every RIFF chunk.
    if ((fmt_size & 1) != 0) {
        read_exact(file, word, 1);
    }
    self->base.bits_per_sample = (uint8_t)bits;
    self->base.samples_signed = bits > 8;
    self->base.channel_count = (uint8_t)channels;
    self->base.sample_rate = rate;
    self->base.max_buffer_length = 512;
    self->base.single_buffer = false;

    uint32_t pos = 20 + fmt_size + (fmt_size & 1);
    for (;;) {
        uint8_t chunk[8];
        read_exact(file, chunk, 8);
        pos += 8;
        uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            self->file_length = size;
            self->data_start = pos;
            break;
        }
        // Odd-sized chunks carry a pad byte; a size that runs past 4 GiB cannot be skipped.
        uint32_t skip = size + (size & 1);
        if (skip < size || pos + skip < pos || !audio_file_seek(file, pos + skip)) {
            ko_raise_OSError(KO_EIO);
        }
        pos += skip;
    }

    if (buffer != nullptr) {
        // Each half holds whole 32-bit words, so a padded last buffer never runs past its half.
        self->len = (uint32_t)(buffer_size / 2) & ~3u;
        self->buffer = buffer;
        self->second_buffer = buffer + self->len;
    } else {
        self->len = k_own_buffer;
        self->buffer = (uint8_t *)m_malloc_maybe(k_own_buffer);
        self->second_buffer = self->buffer == nullptr ? nullptr : (uint8_t *)m_malloc_maybe(k_own_buffer);
        if (self->second_buffer == nullptr) {
            common_hal_audioio_wavefile_deinit(self);
            m_malloc_fail(k_own_buffer);
        }
    }
    self->buffer_length = self->second_buffer_length = 0;
    audioio_wavefile_reset_buffer(KO_OBJ_FROM_PTR(self), false, 0);
}

void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self) {
    self->buffer = nullptr;
    self->second_buffer = nullptr;
    self->buffer_obj = KO_OBJ_NULL;
    audiosample_mark_deinit(&self->base);
}

void audioio_wavefile_reset_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = (audioio_wavefile_obj_t *)KO_OBJ_TO_PTR(self_in);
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
    if (*count == self->read_count) {
        if (self->bytes_remaining == 0) {
            *buffer = nullptr;
            *buffer_length = 0;
            return GET_BUFFER_DONE;
        }
        uint32_t n = self->bytes_remaining < self->len ? self->bytes_remaining : self->len;
        bool first = (self->buffer_index & 1) == 0;
        uint8_t *dest = first ? self->buffer : self->second_buffer;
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
            uint8_t fill = self->base.bits_per_sample == 8 ? 0x80 : 0x00;
            std::memset(dest + n, fill, padded - n);
            length = padded;
        }
        if (first) {
            self->buffer_length = length;
        } else {
            self->second_buffer_length = length;
        }
        self->buffer_index++;
        self->read_count++;
    }
    // The buffer filled last: the one just read, or the one the other channel already took.
    bool last_first = (self->buffer_index & 1) == 1;
    uint8_t *out = last_first ? self->buffer : self->second_buffer;
    uint32_t out_length = last_first ? self->buffer_length : self->second_buffer_length;
    (*count)++;
    if (right) {
        out += self->base.bits_per_sample / 8;
    }
    *buffer = out;
    *buffer_length = out_length;
    return self->bytes_remaining > 0 ? GET_BUFFER_MORE_DATA : GET_BUFFER_DONE;
}
