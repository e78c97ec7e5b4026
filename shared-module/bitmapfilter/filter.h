// Filters on RGB565 bitmaps, in place: convolution with a square kernel, channel mixing, solarize,
// per-channel lookup tables and false colour. Channels are handled on their own 5/6/5-bit scales.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Bitmap.h"

// out = sum(weights x neighbourhood) x mul + add x channel maximum, rounded and clamped; the
// neighbourhood repeats the edge pixels past the border. `rows` is scratch room for n rows of
// the bitmap's width (n = kernel side, odd).
void bitmapfilter_morph(displayio_bitmap_t *b, const float *weights, uint32_t n, float mul, float add,
                        uint16_t *rows);
// Each output channel (as a fraction of its maximum) is w[4k] r + w[4k+1] g + w[4k+2] b + w[4k+3].
void bitmapfilter_mix(displayio_bitmap_t *b, const float m[12]);
// Channels above `threshold` (a fraction) are turned over: c -> max - c.
void bitmapfilter_solarize(displayio_bitmap_t *b, float threshold);
// Tables of 32, 64 and 32 entries, the new value of each channel value.
void bitmapfilter_lookup(displayio_bitmap_t *b, const uint8_t r[32], const uint8_t g[64], const uint8_t bl[32]);
// Replaces each pixel by the colour (RGB565) its brightness (0-255) picks from a 256-entry table.
void bitmapfilter_false_color(displayio_bitmap_t *b, const uint16_t colors[256]);
