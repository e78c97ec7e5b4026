// gifio.GifWriter: frames from bitmaps written as an animated GIF to a file.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/gifio/gif_encoder.h"

struct gifio_gifwriter_t {
    ko_obj_base_t base;
    ko_obj_t file;           // null once finished
    bool owns_file;
    gif_encoder_t *encoder;
};

extern const ko_obj_type_t gifio_gifwriter_type;

void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, ko_obj_t file, bool owns_file, uint16_t width,
                                          uint16_t height, bool rgb565, bool loop, bool dither);
void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, displayio_bitmap_t *bitmap, uint16_t delay_cs);
void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
