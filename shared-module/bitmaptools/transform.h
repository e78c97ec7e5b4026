// Whole-bitmap operations of bitmaptools: rotate-and-zoom, alpha blending and dithering.
// Integer and fixed-point arithmetic throughout, so every platform draws the same pixels.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Bitmap.h"

struct bitmaptools_clip_t {
    int32_t x1, y1, x2, y2;  // columns x1..x2-1, rows y1..y2-1
};

// Each destination pixel of `dest_clip` takes the source pixel that lands on it when the source is
// turned by `c`, `s` (cos and sin of the angle over the scale, 16.16 fixed point) about its
// point (px, py) placed at (ox, oy), nearest sample; samples outside `source_clip` and values
// equal to the skip value leave the destination alone.
void bitmaptools_rotozoom(displayio_bitmap_t *dest, int32_t ox, int32_t oy, const bitmaptools_clip_t *dest_clip,
                          displayio_bitmap_t *source, int32_t px, int32_t py,
                          const bitmaptools_clip_t *source_clip, int32_t c, int32_t s, bool skip,
                          uint32_t skip_value);

enum bitmaptools_blendmode_t : uint8_t {
    BITMAPTOOLS_BLEND_NORMAL = 0,  // c1 f1 + c2 f2
    BITMAPTOOLS_BLEND_SCREEN = 1,  // c1 + c2 - c1 c2, each weighted
};
// dest = source1 weighted by f1 plus source2 weighted by f2 (factors in 1/256), per channel of
// RGB565 values (`rgb565`) or of 8-bit grey values, clamped. Bitmaps are the same size.
void bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1, displayio_bitmap_t *source2,
                            bool rgb565, int32_t f1, int32_t f2, bitmaptools_blendmode_t mode,
                            bool skip1, uint32_t skip1_value, bool skip2, uint32_t skip2_value);

enum bitmaptools_dither_t : uint8_t {
    BITMAPTOOLS_DITHER_ATKINSON = 0,
    BITMAPTOOLS_DITHER_FLOYD_STEINBERG = 1,
};
// A one-bit dest from the brightness of source (RGB565 or 8-bit grey) by error diffusion.
// `errors` is scratch room for 3 rows of (width + 4) values.
void bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source, bool rgb565,
                        bitmaptools_dither_t algorithm, int16_t *errors);
