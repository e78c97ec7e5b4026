// jpegio.JpegDecoder: a JPEG source (a buffer, a file, a path) decoded into RGB565 bitmaps.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/jpegio/jpeg_decoder.h"

struct jpegio_jpegdecoder_t {
    ko_obj_base_t base;
    ko_obj_t source;        // bytes-like object or stream; null when none is open
    bool is_stream;
    bool owns_file;         // opened from a path here: closed when replaced or by deinit
    size_t pos;             // read position in a buffer source
    jpeg_decoder_t *decoder;
};

extern const ko_obj_type_t jpegio_jpegdecoder_type;

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_t *self);
// Opens a source and reads its header; returns the image size.
void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_t *self, ko_obj_t source, bool is_stream,
                                        bool owns_file, uint16_t *width, uint16_t *height);
void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_t *self, displayio_bitmap_t *bitmap,
                                          uint32_t scale, int32_t x, int32_t y);
void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_t *self);
