// gifio.OnDiskGif: the decoder reading through the file's stream, drawing into a bitmap it owns.
#include "shared-module/gifio/OnDiskGif.h"

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// A stream error is reported as 0 bytes, which read_exact in the decoder treats like the end of
// the data.
size_t file_read(void *ctx, uint8_t *buf, size_t len) {
    gifio_ondiskgif_t *self = (gifio_ondiskgif_t *)ctx;
    int err = 0;
    size_t n = ko_stream_rw(self->file, buf, len, &err, KO_STREAM_RW_READ);
    return err != 0 ? 0 : n;
}

bool file_seek(void *ctx, uint32_t pos) {
    gifio_ondiskgif_t *self = (gifio_ondiskgif_t *)ctx;
    int err = 0;
    ko_stream_seek(self->file, (ko_int_t)pos, 0, &err);
    return err == 0;
}

// A null result is passed on: next_image turns it into GIF_NO_MEMORY, which next_frame raises as a
// MemoryError.
void *backup_alloc(void *ctx, size_t bytes) {
    gifio_ondiskgif_t *self = (gifio_ondiskgif_t *)ctx;
    self->backup = m_malloc_maybe(bytes);
    return self->backup;
}

[[noreturn]] void bad_file() { ko_raise_ValueError(KO_ERROR_TEXT("Invalid GIF file")); }

// A file opened here is closed again when the GIF in it cannot be read.
[[noreturn]] void bad_file_closing(gifio_ondiskgif_t *self) {
    if (self->owns_file) {
        ko_stream_close(self->file);
    }
    // With the file null, a later deinit returns early and does not close it a second time.
    self->file = KO_OBJ_NULL;
    bad_file();
}

}  // namespace

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ko_obj_t file, bool owns_file) {
    ko_get_stream_raise(file, KO_STREAM_OP_READ | KO_STREAM_OP_IOCTL);
    self->file = file;
    self->owns_file = owns_file;
    self->backup = nullptr;
    gif_io_t io = {self, file_read, file_seek, backup_alloc};
    uint16_t w, h;
    // The size is needed first, because the bitmap must exist before gif_open can fill it as the
    // canvas. gif_open then seeks back to 0 and reads the header again.
    if (!file_seek(self, 0) || gif_read_size(&io, &w, &h) != GIF_OK) {
        bad_file_closing(self);
    }
    self->bitmap = ko_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self->bitmap, w, h, 16);
    self->decoder = (gif_decoder_t *)m_malloc(sizeof(gif_decoder_t));
    // The decoder counts its pitch in 16-bit values, and each unit of stride holds two of them: a
    // stride of 5 gives a pitch of 10.
    size_t pitch = (size_t)self->bitmap->stride * 2;
    // The scan walks the blocks once, so a file without a single frame is refused here. It also
    // rewinds, which leaves the first call to next_frame at the first image.
    if (gif_open(self->decoder, &io, (uint16_t *)self->bitmap->data, pitch) != GIF_OK ||
        gif_scan(self->decoder, &self->timing) != GIF_OK || self->timing.frames == 0) {
        bad_file_closing(self);
    }
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) { return self->file == KO_OBJ_NULL; }

void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    if (self->file == KO_OBJ_NULL) {
        return;
    }
    if (self->owns_file) {
        ko_stream_close(self->file);
    }
    self->file = KO_OBJ_NULL;
    m_free(self->decoder);
    self->decoder = nullptr;
    self->backup = nullptr;
    self->bitmap = nullptr;
}

uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self) {
    gif_frame_info_t info;
    gif_status_t s = gif_next_frame(self->decoder, &info);
    if (s == GIF_END) {
        // After the last frame the animation starts again from a clear canvas.
        if (!gif_rewind(self->decoder)) {
            bad_file();
        }
        // There is one retry only. If the rewound file gives GIF_END again, the GIF_OK check below
        // raises instead of looping.
        s = gif_next_frame(self->decoder, &info);
    }
    if (s == GIF_NO_MEMORY) {
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("memory allocation failed"));
    }
    if (s != GIF_OK) {
        bad_file();
    }
    // The whole bitmap is marked, not just info's rectangle: disposing of the previous frame or
    // rewinding can change pixels outside the new image.
    displayio_area_t a = {0, 0, (int16_t)self->bitmap->width, (int16_t)self->bitmap->height, nullptr};
    displayio_bitmap_set_dirty_area(self->bitmap, &a);
    return info.delay_cs;
}
