// gifio.GifWriter: the encoder writing through the file's stream; the trailer goes out at deinit.
#include "shared-module/gifio/GifWriter.h"

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// A short write counts as a failure even without an error code, so the encoder marks itself failed
// instead of carrying on past a gap in the file.
bool file_write(void *ctx, const uint8_t *buf, size_t len) {
    gifio_gifwriter_t *self = (gifio_gifwriter_t *)ctx;
    int err = 0;
    size_t n = ko_stream_rw(self->file, (void *)buf, len, &err, KO_STREAM_RW_WRITE);
    return err == 0 && n == len;
}

uint32_t bitmap_get(void *ctx, uint32_t x, uint32_t y) {
    return common_hal_displayio_bitmap_get_pixel((displayio_bitmap_t *)ctx, (int16_t)x, (int16_t)y);
}

// The encoder records a failed write only in its flag; construct and add_frame call this after
// their output to turn the flag into an exception.
void check_written(gifio_gifwriter_t *self) {
    if (self->encoder->failed) {
        ko_raise_OSError(5);  // EIO
    }
}

}  // namespace

void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, ko_obj_t file, bool owns_file, uint16_t width,
                                          uint16_t height, bool rgb565, bool loop, bool dither) {
    ko_get_stream_raise(file, KO_STREAM_OP_WRITE);
    self->file = file;
    self->owns_file = owns_file;
    self->encoder = (gif_encoder_t *)m_malloc(sizeof(gif_encoder_t));
    // Context and callback must be set before gif_encoder_start, which already writes the header
    // through them.
    self->encoder->ctx = self;
    self->encoder->write = file_write;
    gif_encoder_start(self->encoder, width, height, rgb565, loop, dither);
    check_written(self);
}

void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, displayio_bitmap_t *bitmap, uint16_t delay_cs) {
    gif_encoder_frame(self->encoder, bitmap_get, bitmap, delay_cs);
    check_written(self);
}

void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    if (self->file == KO_OBJ_NULL) {
        return;
    }
    // The trailer goes out while self->file is still set, because file_write uses it. The flag is
    // copied before the encoder is freed, and the error is raised only after the file is closed or
    // flushed, with the object already marked finished so that a second call returns at once.
    gif_encoder_finish(self->encoder);
    bool failed = self->encoder->failed;
    ko_obj_t file = self->file;
    self->file = KO_OBJ_NULL;
    m_free(self->encoder);
    self->encoder = nullptr;
    if (self->owns_file) {
        ko_stream_close(file);
    } else {
        ko_stream_flush(file);
    }
    if (failed) {
        ko_raise_OSError(5);
    }
}
