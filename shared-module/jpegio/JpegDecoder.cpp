// jpegio.JpegDecoder: reads its source again from the start for every decode, so a file is never
// held in memory whole.
#include "shared-module/jpegio/JpegDecoder.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// The decoder's read callback. Returning 0 means the end of the data to it, so an error from the
// stream looks the same as a file that stops there.
size_t source_read(void *ctx, uint8_t *buf, size_t len) {
    jpegio_jpegdecoder_t *self = (jpegio_jpegdecoder_t *)ctx;
    if (self->is_stream) {
        int err = 0;
        size_t n = ko_stream_rw(self->source, buf, len, &err, KO_STREAM_RW_READ);
        return err != 0 ? 0 : n;
    }
    ko_buffer_info_t info;
    // Fetched anew on each call, since the object may have been resized in between; a position
    // past the new end gives 0 bytes.
    ko_get_buffer_raise(self->source, &info, KO_BUFFER_READ);
    size_t n = self->pos < info.len ? info.len - self->pos : 0;
    if (n > len) {
        n = len;
    }
    memcpy(buf, (const uint8_t *)info.buf + self->pos, n);
    self->pos += n;
    return n;
}

void rewind_source(jpegio_jpegdecoder_t *self) {
    self->pos = 0;
    if (self->is_stream) {
        int err = 0;
        ko_stream_seek(self->source, 0, 0, &err);
        if (err != 0) {
            ko_raise_OSError(err);
        }
    }
}

void check(jpeg_status_t s) {
    switch (s) {
        case JPEG_OK:
            return;
        case JPEG_UNSUPPORTED:
            ko_raise_NotImplementedError(KO_ERROR_TEXT("Unsupported JPEG (progressive, arithmetic or 12-bit)"));
        case JPEG_TRUNCATED:
            ko_raise_ValueError(KO_ERROR_TEXT("Truncated JPEG file"));
        default:
            ko_raise_ValueError(KO_ERROR_TEXT("Invalid JPEG file"));
    }
}

}  // namespace

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_t *self) {
    self->source = KO_OBJ_NULL;
    self->owns_file = false;
    // Not cleared here; jpeg_read_header does so at the start of each image.
    self->decoder = (jpeg_decoder_t *)m_malloc(sizeof(jpeg_decoder_t));
}

void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_t *self) {
    if (self->source != KO_OBJ_NULL && self->owns_file) {
        ko_stream_close(self->source);
    }
    self->source = KO_OBJ_NULL;
    self->owns_file = false;
}

void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_t *self, ko_obj_t source, bool is_stream,
                                        bool owns_file, uint16_t *width, uint16_t *height) {
    // The earlier source is let go first, so an owned file is closed before its reference is
    // replaced.
    common_hal_jpegio_jpegdecoder_close(self);
    self->source = source;
    self->is_stream = is_stream;
    self->owns_file = owns_file;
    rewind_source(self);
    jpeg_io_t io = {self, source_read};
    jpeg_status_t s = jpeg_read_header(self->decoder, &io);
    if (s != JPEG_OK) {
        // Closed before check raises, so that an unreadable header leaves no source behind.
        common_hal_jpegio_jpegdecoder_close(self);
        check(s);
    }
    *width = self->decoder->width;
    *height = self->decoder->height;
}

void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_t *self, displayio_bitmap_t *bitmap,
                                          uint32_t scale, int32_t x, int32_t y) {
    if (self->source == KO_OBJ_NULL) {
        ko_raise_ValueError(KO_ERROR_TEXT("No JPEG is open"));
    }
    rewind_source(self);
    jpeg_io_t io = {self, source_read};
    // Needed for every decode: it resets the decoder's state and tables and leaves the input at
    // the first byte of the scan, where jpeg_decode takes over.
    check(jpeg_read_header(self->decoder, &io));
    // The pitch is counted in 16-bit pixels, two for each 32-bit word of the stride.
    jpeg_status_t s = jpeg_decode(self->decoder, (uint16_t *)bitmap->data, (size_t)bitmap->stride * 2,
                                  bitmap->width, bitmap->height, x, y, scale);
    displayio_area_t a = {0, 0, (int16_t)bitmap->width, (int16_t)bitmap->height, nullptr};
    // Comes before check, so that what was drawn from a damaged file is still marked for display
    // when the error is raised.
    displayio_bitmap_set_dirty_area(bitmap, &a);
    check(s);
}
