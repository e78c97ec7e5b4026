// On-disk bitmaps over the file's stream: the headers are checked once, then rows are read on
// demand. Read errors during a refresh draw black instead of raising inside the refresh engine.
#include "shared-module/displayio/OnDiskBitmap.h"

#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Stream access; errors (even raised ones) become failures.
int32_t stream_read(void *ctx, void *buf, uint32_t n) {
    ko_obj_t file = (ko_obj_t)ctx;
    const ko_stream_p_t *stream = ko_get_stream(file);
    if (stream == nullptr || stream->read == nullptr) {
        return -1;
    }
    int32_t result = -1;
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass. If the read raises, control comes back here with a
    // non-zero value, the block is skipped and -1 stands.
    if (nlr_push(&nlr) == 0) {
        int err = 0;
        size_t got = ko_stream_rw(file, buf, n, &err, KO_STREAM_RW_READ);
        // A short read is not an error here: the count is returned and the caller compares it with
        // what it asked for.
        result = err != 0 ? -1 : (int32_t)got;
        nlr_pop();
    }
    return result;
}

// Seeks as lseek does, with whence 0 from the start and 2 from the end. The new position goes to
// `pos` unless that is null; a missing ioctl, an error or a raise gives false.
bool stream_seek_to(ko_obj_t file, int32_t offset, int whence, uint32_t *pos) {
    const ko_stream_p_t *stream = ko_get_stream(file);
    if (stream == nullptr || stream->ioctl == nullptr) {
        return false;
    }
    bool ok = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int err = 0;
        // The request is also the reply: the stream writes the resulting position back into
        // s.offset.
        ko_stream_seek_t s = {offset, whence};
        ok = stream->ioctl(file, KO_STREAM_SEEK, (uintptr_t)&s, &err) != KO_STREAM_ERROR && s.offset >= 0;
        if (ok && pos != nullptr) {
            *pos = (uint32_t)s.offset;
        }
        nlr_pop();
    }
    return ok;
}

// The seek request holds a signed offset, so anything above 0x7FFFFFFF is refused rather than
// turned negative.
bool stream_seek(void *ctx, uint32_t offset) {
    return offset <= 0x7FFFFFFFu && stream_seek_to((ko_obj_t)ctx, (int32_t)offset, 0, nullptr);
}

}  // namespace

// Checks the file before anything is allocated, then measures it, parses the headers, and only
// then sizes the row buffer and picks a shader from the bit depth.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ko_obj_t file) {
    ko_get_stream_raise(file, KO_STREAM_OP_READ | KO_STREAM_OP_IOCTL);
    self->file = file;
    self->cached_row = -1;
    uint32_t size = 0;
    // Seeking to the end gives the file size that the header check needs.
    if (!stream_seek_to(file, 0, 2, &size)) {
        ko_raise_OSError(KO_EIO);
    }
    self->info = (bmp_info_t *)m_malloc(sizeof(bmp_info_t));
    bmp_source_t src = {(void *)file, stream_read, stream_seek};
    switch (bmp_read_header(&src, size, self->info)) {
        case BMP_OK:
            break;
        case BMP_IO_ERROR:
            // The raise calls do not return, so these cases need no break.
            ko_raise_ValueError(KO_ERROR_TEXT("BMP file is truncated or unreadable"));
        case BMP_NOT_BMP:
            ko_raise_ValueError(KO_ERROR_TEXT("Not a BMP file"));
        case BMP_UNSUPPORTED:
            ko_raise_ValueError(KO_ERROR_TEXT("Only uncompressed BMP files of 1, 4, 8, 16, 24 or 32 bits are supported"));
        case BMP_BAD_SIZE:
            ko_raise_ValueError(KO_ERROR_TEXT("BMP size out of range"));
    }
    self->row = (uint8_t *)m_malloc(self->info->stride);
    // Pixels of 1, 4 or 8 bits are indexes and get a palette filled from the file; 16, 24 and 32
    // bits get a converter that takes RGB888 input.
    if (self->info->bits_per_pixel <= 8) {
        displayio_palette_t *p = ko_obj_malloc(displayio_palette_t, &displayio_palette_type);
        common_hal_displayio_palette_construct(p, self->info->palette_count, false);
        for (uint32_t i = 0; i < self->info->palette_count; i++) {
            common_hal_displayio_palette_set_color(p, i, self->info->palette[i]);
        }
        self->pixel_shader = KO_OBJ_FROM_PTR(p);
    } else {
        displayio_colorconverter_t *c = ko_obj_malloc(displayio_colorconverter_t, &displayio_colorconverter_type);
        common_hal_displayio_colorconverter_construct(c, false, DISPLAYIO_COLORSPACE_RGB888);
        self->pixel_shader = KO_OBJ_FROM_PTR(c);
    }
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) { return self->info->width; }
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) { return self->info->height; }
ko_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) { return self->pixel_shader; }

// Neighbouring pixels of one row share a single read, while jumping between rows costs a seek and
// a read each time.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y) {
    const bmp_info_t *info = self->info;
    if (x < 0 || y < 0 || x >= info->width || y >= info->height) {
        return 0;
    }
    if (self->cached_row != y) {
        // Forgotten before the read, because a failed one may leave the buffer partly overwritten.
        // The next call then tries the file again.
        self->cached_row = -1;
        if (!stream_seek(self->file, bmp_row_offset(info, (uint16_t)y)) ||
            stream_read(self->file, self->row, info->stride) != (int32_t)info->stride) {
            return 0;
        }
        self->cached_row = y;
    }
    return bmp_decode_pixel(info, self->row, (uint16_t)x);
}
