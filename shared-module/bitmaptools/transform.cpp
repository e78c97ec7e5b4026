// Rotate-and-zoom by inverse mapping, channel blends and error-diffusion dithering.
#include "shared-module/bitmaptools/transform.h"

namespace {

// Computes destination pixels one by one from source bitmaps in integer arithmetic. Rotation walks
// the destination and maps each position back into the source, which leaves no holes when
// enlarging. Blending combines two bitmaps at equal coordinates, channel by channel. Dithering
// reduces brightness to one bit and carries the rounding error to pixels not yet visited, so its
// left-to-right, top-to-bottom order is part of the result. Each operation marks its whole target
// area dirty at the end, including pixels it left alone.
inline uint32_t get(displayio_bitmap_t *b, int32_t x, int32_t y) {
    return common_hal_displayio_bitmap_get_pixel(b, (int16_t)x, (int16_t)y);
}

// Rounds a 16.16 value to the nearest whole number, halves upwards.
inline int64_t round_fixed(int64_t v) {
    // Adding half turns rounding into rounding down: -1.5 (-98304) becomes -65536 and gives -1.
    v += 32768;
    // C++ division truncates towards zero, so negative values need their own branch to round down.
    // For -0.75, v is -16384 here; plain division would give 0, this gives -1.
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

void mark_dirty(displayio_bitmap_t *b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 < x2 && y1 < y2) {
        displayio_area_t a = {(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, nullptr};
        displayio_bitmap_set_dirty_area(b, &a);
    }
}

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Brightness 0-255 of a value.
inline int32_t luma(uint32_t v, bool rgb565) {
    // Grey values use their low 8 bits as they are. RGB565 channels are first widened to 0-255,
    // then weighted by factors that add up to 256, so white gives exactly 255.
    if (!rgb565) {
        return (int32_t)(v & 0xff);
    }
    int32_t r = (int32_t)((v >> 11) & 31), g = (int32_t)((v >> 5) & 63), b = (int32_t)(v & 31);
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return (r * 77 + g * 150 + b * 29) >> 8;
}

}  // namespace

void bitmaptools_rotozoom(displayio_bitmap_t *dest, int32_t ox, int32_t oy, const bitmaptools_clip_t *dc,
                          displayio_bitmap_t *source, int32_t px, int32_t py,
                          const bitmaptools_clip_t *sc, int32_t c, int32_t s, bool skip, uint32_t skip_value) {
    int32_t x1 = clampi(dc->x1, 0, dest->width), x2 = clampi(dc->x2, 0, dest->width);
    int32_t y1 = clampi(dc->y1, 0, dest->height), y2 = clampi(dc->y2, 0, dest->height);
    int32_t sx1 = clampi(sc->x1, 0, source->width), sx2 = clampi(sc->x2, 0, source->width);
    int32_t sy1 = clampi(sc->y1, 0, source->height), sy2 = clampi(sc->y2, 0, source->height);
    for (int32_t y = y1; y < y2; y++) {
        int64_t dy = y - oy;
        for (int32_t x = x1; x < x2; x++) {
            int64_t dx = x - ox;
            // Applies the inverse rotation to the offset from (ox, oy), in 64 bits so the products
            // have room. At double size without rotation c is 32768 and s is 0, so dx = 1 and dx =
            // 2 both sample column px + 1. For a quarter turn, c = 0 and s = 65536, offset (1, 0)
            // samples (px, py - 1).
            int64_t sx = px + round_fixed(dx * c + dy * s);
            int64_t sy = py + round_fixed(dy * c - dx * s);
            // Tested while still 64-bit, so a far-off position cannot wrap into the source when
            // narrowed.
            if (sx < sx1 || sx >= sx2 || sy < sy1 || sy >= sy2) {
                continue;
            }
            uint32_t v = get(source, (int32_t)sx, (int32_t)sy);
            if (skip && v == skip_value) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, v);
        }
    }
    mark_dirty(dest, x1, y1, x2, y2);
}

void bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *s1, displayio_bitmap_t *s2, bool rgb565,
                            int32_t f1, int32_t f2, bitmaptools_blendmode_t mode, bool skip1, uint32_t skip1_value,
                            bool skip2, uint32_t skip2_value) {
    static const uint8_t shifts[3] = {11, 5, 0};
    static const int32_t maxes[3] = {31, 63, 31};
    for (int32_t y = 0; y < dest->height; y++) {
        for (int32_t x = 0; x < dest->width; x++) {
            uint32_t a = get(s1, x, y), b = get(s2, x, y);
            // A skipped pixel in one source lets the other through unweighted, without applying
            // its factor. If both are skipped, the destination keeps its value.
            if (skip1 && a == skip1_value) {
                if (!(skip2 && b == skip2_value)) {
                    displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, b);
                }
                continue;
            }
            if (skip2 && b == skip2_value) {
                displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, a);
                continue;
            }
            uint32_t out = 0;
            for (int ch = 0; ch < (rgb565 ? 3 : 1); ch++) {
                int32_t max = rgb565 ? maxes[ch] : 255;
                int32_t ca = rgb565 ? (int32_t)((a >> shifts[ch]) & (uint32_t)max) : (int32_t)(a & 0xff);
                int32_t cb = rgb565 ? (int32_t)((b >> shifts[ch]) & (uint32_t)max) : (int32_t)(b & 0xff);
                int32_t v;
                if (mode == BITMAPTOOLS_BLEND_SCREEN) {
                    // Weighted sum less the weighted product (on the 0-max scale).
                    int32_t wa = ca * f1, wb = cb * f2;  // in 1/256
                    // The product is taken in 64 bits because two full 8-bit channels at factor
                    // 256 give 65280 * 65280, too large for int32_t. Two full red channels give
                    // 7936 + 7936 - 7936, which rounds to 31.
                    v = (wa + wb - (int32_t)(((int64_t)wa * wb) / ((int64_t)max * 256)) + 128) >> 8;
                } else {
                    // Adding 128 rounds to nearest: red 31 at factor 128 with black gives 4096 >>
                    // 8 = 16.
                    v = (ca * f1 + cb * f2 + 128) >> 8;
                }
                // Factors can add up to more than 256 or be negative; without the clamp, a channel
                // would run into its neighbour's bits.
                v = clampi(v, 0, max);
                out |= rgb565 ? (uint32_t)v << shifts[ch] : (uint32_t)v;
            }
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, out);
        }
    }
    mark_dirty(dest, 0, 0, dest->width, dest->height);
}

void bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source, bool rgb565,
                        bitmaptools_dither_t algorithm, int16_t *errors) {
    // Three rows of carried error, two columns of margin each side.
    const int32_t w = dest->width, stride = w + 4;
    for (int32_t i = 0; i < 3 * stride; i++) {
        errors[i] = 0;
    }
    for (int32_t y = 0; y < dest->height; y++) {
        // The three rows rotate by y modulo 3, so row1 becomes row0 on the next line without
        // copying. The offset of 2 points at column 0, which lets x - 1 and x + 2 fall into the
        // margins at either edge.
        int16_t *row0 = errors + (y % 3) * stride + 2;
        int16_t *row1 = errors + ((y + 1) % 3) * stride + 2;
        int16_t *row2 = errors + ((y + 2) % 3) * stride + 2;
        for (int32_t x = 0; x < w; x++) {
            int32_t want = luma(get(source, x, y), rgb565) + row0[x];
            uint32_t bit = want >= 128 ? 1 : 0;
            // The error is measured against the output's brightness, 0 or 255: a wanted 100 gives
            // bit 0 and error 100, a wanted 200 gives bit 1 and error -55.
            int32_t err = want - (bit ? 255 : 0);
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, bit);
            if (algorithm == BITMAPTOOLS_DITHER_ATKINSON) {
                // Only six eighths are passed on; an error of 100 hands 12 to each of six
                // neighbours and the rest is dropped.
                int16_t e = (int16_t)(err / 8);  // six neighbours get an eighth each
                row0[x + 1] = (int16_t)(row0[x + 1] + e);
                row0[x + 2] = (int16_t)(row0[x + 2] + e);
                row1[x - 1] = (int16_t)(row1[x - 1] + e);
                row1[x] = (int16_t)(row1[x] + e);
                row1[x + 1] = (int16_t)(row1[x + 1] + e);
                row2[x] = (int16_t)(row2[x] + e);
            } else {
                // The shares are 7, 3, 5 and 1 sixteenths, each truncated towards zero: an error
                // of 100 spreads as 43, 18, 31 and 6.
                row0[x + 1] = (int16_t)(row0[x + 1] + err * 7 / 16);
                row1[x - 1] = (int16_t)(row1[x - 1] + err * 3 / 16);
                row1[x] = (int16_t)(row1[x] + err * 5 / 16);
                row1[x + 1] = (int16_t)(row1[x + 1] + err / 16);
            }
            row0[x] = 0;
        }
        // The row just finished becomes the one two rows ahead: clear its margins too.
        for (int32_t i = -2; i < w + 2; i++) {
            // Without this, the old error would be added again when the row comes back into use.
            row0[i] = 0;
        }
    }
    mark_dirty(dest, 0, 0, dest->width, dest->height);
}
