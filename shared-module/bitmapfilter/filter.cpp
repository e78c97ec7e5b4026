// Filters on RGB565 bitmaps: a rolling window of source rows for the kernel, per-pixel maps else.
#include "shared-module/bitmapfilter/filter.h"

#include <cmath>

namespace {

// Rewrites 16-bit colour pixels in place: a pixel is read, split into its three channels by the
// shift and maximum tables here, changed, packed again and written back to the same position. The
// mix, solarize, lookup and false-colour filters need nothing but the pixel itself, so they read
// and write in one pass. The kernel filter also needs neighbours that its own output would
// overwrite, so it works from copies of the source rows in the caller's scratch buffer. Pixel
// writes do not report a changed area here; the filters mark the whole bitmap dirty once, after
// their last write.
constexpr uint8_t SHIFT[3] = {11, 5, 0};
constexpr int32_t MAX[3] = {31, 63, 31};

inline uint32_t get(displayio_bitmap_t *b, int32_t x, int32_t y) {
    return common_hal_displayio_bitmap_get_pixel(b, (int16_t)x, (int16_t)y);
}
inline void put(displayio_bitmap_t *b, int32_t x, int32_t y, uint32_t v) {
    displayio_bitmap_write_pixel(b, (int16_t)x, (int16_t)y, v);
}
inline int32_t channel(uint32_t v, int c) { return (int32_t)((v >> SHIFT[c]) & (uint32_t)MAX[c]); }
// Rounds before clamping, so 30.6 in a 5-bit channel becomes 31, and a result below zero or above
// the maximum cannot spill into the neighbouring channel's bits.
inline uint32_t clamp_channel(float v, int c) {
    int32_t i = (int32_t)lrintf(v);
    return (uint32_t)(i < 0 ? 0 : (i > MAX[c] ? MAX[c] : i));
}

void all_dirty(displayio_bitmap_t *b) {
    displayio_area_t a = {0, 0, (int16_t)b->width, (int16_t)b->height, nullptr};
    displayio_bitmap_set_dirty_area(b, &a);
}

}  // namespace

void bitmapfilter_morph(displayio_bitmap_t *b, const float *weights, uint32_t n, float mul, float add,
                        uint16_t *rows) {
    const int32_t w = b->width, h = b->height, r = (int32_t)n / 2;
    if (w == 0 || h == 0) {
        return;
    }
    // Source row k lives in slot k % n until row k + r + 1 replaces it, by which time every output
    // row that reads it is written.
    auto load = [&](int32_t k) {
        uint16_t *dst = rows + (size_t)(k % (int32_t)n) * w;
        for (int32_t x = 0; x < w; x++) dst[x] = (uint16_t)get(b, x, k);
    };
    // Output row 0 reads down to row r, so rows 0 to r must be copied before the first write; a
    // bitmap shorter than that stops at its last row.
    for (int32_t k = 0; k <= r && k < h; k++) load(k);
    for (int32_t y = 0; y < h; y++) {
        // Copies the lowest row of the window before row y is written. With n = 3, y = 5 loads row
        // 6 into slot 0 over row 3, which y = 4 was the last to read.
        if (y > 0 && y + r < h) load(y + r);
        for (int32_t x = 0; x < w; x++) {
            float acc[3] = {0, 0, 0};
            for (int32_t j = -r; j <= r; j++) {
                int32_t sy = y + j < 0 ? 0 : (y + j >= h ? h - 1 : y + j);
                const uint16_t *row = rows + (size_t)(sy % (int32_t)n) * w;
                for (int32_t i = -r; i <= r; i++) {
                    int32_t sx = x + i < 0 ? 0 : (x + i >= w ? w - 1 : x + i);
                    // Weights are stored row by row from the top left and applied unflipped.
                    float k = weights[(j + r) * (int32_t)n + (i + r)];
                    for (int c = 0; c < 3; c++) acc[c] += k * (float)channel(row[sx], c);
                }
            }
            uint32_t out = 0;
            // `add` is a fraction of full scale: 0.5 adds 15.5 to red but 31.5 to green.
            for (int c = 0; c < 3; c++) out |= clamp_channel(acc[c] * mul + add * (float)MAX[c], c) << SHIFT[c];
            put(b, x, y, out);
        }
    }
    all_dirty(b);
}

void bitmapfilter_mix(displayio_bitmap_t *b, const float m[12]) {
    for (int32_t y = 0; y < b->height; y++) {
        for (int32_t x = 0; x < b->width; x++) {
            uint32_t v = get(b, x, y);
            float in[3];
            // Fractions put the 5-bit and 6-bit channels on one scale, so full red (31) with
            // weight 1 into green gives 63. All three inputs are taken before any output is
            // formed.
            for (int c = 0; c < 3; c++) in[c] = (float)channel(v, c) / (float)MAX[c];
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                float f = m[4 * c] * in[0] + m[4 * c + 1] * in[1] + m[4 * c + 2] * in[2] + m[4 * c + 3];
                out |= clamp_channel(f * (float)MAX[c], c) << SHIFT[c];
            }
            put(b, x, y, out);
        }
    }
    all_dirty(b);
}

void bitmapfilter_solarize(displayio_bitmap_t *b, float threshold) {
    for (int32_t y = 0; y < b->height; y++) {
        for (int32_t x = 0; x < b->width; x++) {
            uint32_t v = get(b, x, y), out = 0;
            for (int c = 0; c < 3; c++) {
                int32_t ch = channel(v, c);
                // The comparison is strict. With threshold 0.5 the red limit is 15.5, so 15 stays
                // and 16 becomes 15.
                if ((float)ch > threshold * (float)MAX[c]) ch = MAX[c] - ch;
                out |= (uint32_t)ch << SHIFT[c];
            }
            put(b, x, y, out);
        }
    }
    all_dirty(b);
}

void bitmapfilter_lookup(displayio_bitmap_t *b, const uint8_t r[32], const uint8_t g[64], const uint8_t bl[32]) {
    for (int32_t y = 0; y < b->height; y++) {
        for (int32_t x = 0; x < b->width; x++) {
            uint32_t v = get(b, x, y);
            // The masks keep an oversized table entry inside its own field; a red entry of 32
            // wraps to 0.
            put(b, x, y, (uint32_t)(r[channel(v, 0)] & 31) << 11 | (uint32_t)(g[channel(v, 1)] & 63) << 5 |
                             (uint32_t)(bl[channel(v, 2)] & 31));
        }
    }
    all_dirty(b);
}

void bitmapfilter_false_color(displayio_bitmap_t *b, const uint16_t colors[256]) {
    for (int32_t y = 0; y < b->height; y++) {
        for (int32_t x = 0; x < b->width; x++) {
            uint32_t v = get(b, x, y);
            int32_t r = channel(v, 0), g = channel(v, 1), bl = channel(v, 2);
            // Repeating the top bits in the low ones stretches each channel to the full 0-255
            // range: 31 becomes 248 | 7 = 255.
            r = (r << 3) | (r >> 2);
            g = (g << 2) | (g >> 4);
            bl = (bl << 3) | (bl >> 2);
            // The weights add up to 256, so white gives 255 * 256 >> 8 = 255 and the index stays
            // within the table.
            put(b, x, y, colors[(r * 77 + g * 150 + bl * 29) >> 8]);
        }
    }
    all_dirty(b);
}
