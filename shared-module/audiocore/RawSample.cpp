// RawSample's portable logic: buffer checks at construction and the hand-out of the whole buffer or
// of alternating halves.
#include "shared-module/audiocore/RawSample.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/qstr.h"

// Wraps a caller's memory as a playable sample without copying it. Construction derives width and
// signedness from the buffer's type code, checks the length and keeps a pointer into the memory. A
// fetch then hands out the whole block or, when double-buffered, the half that buffer_index
// selects, and flips the index for the next one. Deinitialising clears the pointer and the channel
// count, after which a fetch reports an error.
void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ko_obj_t buffer, uint8_t channel_count,
                                            uint32_t sample_rate, bool single_buffer) {
    ko_buffer_info_t info;
    ko_get_buffer_raise(buffer, &info, KO_BUFFER_READ);
    uint32_t size;
    bool is_signed;
    switch (info.typecode) {
    case 1:
    case 'B':
        size = 1;
        is_signed = false;
        break;
    case 'b':
        size = 1;
        is_signed = true;
        break;
    case 'H':
        size = 2;
        is_signed = false;
        break;
    case 'h':
        size = 2;
        is_signed = true;
        break;
    default:
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be a bytearray or array of type 'h', 'H', 'b', or 'B'"),
                                 KO_QSTR_buffer);
    }
    // A zero channel count would mark the sample deinitialised and divide by zero in the length rule.
    ko_arg_validate_int_range(channel_count, 1, 2, KO_QSTR_channel_count);
    ko_arg_validate_int_min((ko_int_t)sample_rate, 1, KO_QSTR_sample_rate);
    // For stereo 'h' data a frame is 2 * 2 = 4 bytes, so the length must divide by 4 when handed
    // out whole and by 8 when split.
    uint32_t frame = size * channel_count;
    // Buffers hold whole frames; two halves each hold whole frames when double-buffered.
    if ((!single_buffer && info.len % (2 * frame) != 0) || (single_buffer && info.len % frame != 0)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Length of %q must be an even multiple of channel_count * type_size"),
                                 KO_QSTR_buffer);
    }
    self->buffer = (uint8_t *)info.buf;
    self->buffer_obj = buffer;
    self->buffer_index = 0;
    self->base.sample_rate = sample_rate;
    self->base.max_buffer_length = (uint32_t)info.len;
    self->base.bits_per_sample = (uint8_t)(size * 8);
    self->base.channel_count = channel_count;
    self->base.samples_signed = is_signed;
    self->base.single_buffer = single_buffer;
}

void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self) {
    self->buffer = nullptr;
    self->buffer_obj = KO_OBJ_NULL;
    audiosample_mark_deinit(&self->base);
}

// Does nothing, so a rewind leaves buffer_index alone and the next fetch continues with the half
// that is due.
void audioio_rawsample_reset_buffer(ko_obj_t, bool, uint8_t) {}

audioio_get_buffer_result_t audioio_rawsample_get_buffer(ko_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = (audioio_rawsample_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (self->buffer == nullptr || audiosample_deinited(&self->base)) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    uint32_t length = self->base.max_buffer_length;
    uint8_t *start = self->buffer;
    // With 1024 bytes the fetches start at byte 0, 512, 0 and so on; the index is used before it
    // flips, so the first half goes out first.
    if (!self->base.single_buffer) {
        length /= 2;
        start += self->buffer_index * length;
        self->buffer_index ^= 1;
    }
    if (single_channel_output) {
        // The modulo lets a mono sample answer for channel 1 with its only channel; in 16-bit
        // stereo, channel 1 starts 2 bytes in.
        start += (channel % self->base.channel_count) * (self->base.bits_per_sample / 8);
    }
    *buffer = start;
    *buffer_length = length;
    return GET_BUFFER_DONE;
}
