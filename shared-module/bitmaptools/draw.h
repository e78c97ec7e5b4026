// Drawing on bitmaps: regions, lines, circles, blits, boundary fill and array blits.
// Every operation clips to the destination and widens its dirty rectangle by what it touched;
// none of them allocates, so they run the same on a bitmap over any plain buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/Bitmap.h"

// Fills columns min(x1,x2)..max(x1,x2)-1 of rows min(y1,y2)..max(y1,y2)-1.
void bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, uint32_t value);
// Both end points are drawn.
void bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint32_t value);
// The outline of the circle of the given radius around (x, y).
void bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t x, int32_t y, int32_t radius,
                             uint32_t value);

// Copies source columns sx1..sx2-1, rows sy1..sy2-1 to (x, y). Source values equal to the skip
// source value, and destination values equal to the skip destination value, are left alone.
// Source and destination may be the same bitmap; overlapping copies read before they write.
struct bitmaptools_skip_t {
    bool source;
    bool dest;
    uint32_t source_value;
    uint32_t dest_value;
};
void bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int32_t x, int32_t y,
                      int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, const bitmaptools_skip_t *skip);

// Replaces the four-connected region of `replaced` values around (x, y) with `fill`. Pending
// positions live in `seeds`, which `grow` enlarges (returning false when it cannot); at most one
// position per run of the region is pending. Returns false if the fill stopped for lack of room.
struct bitmaptools_point_t {
    int16_t x;
    int16_t y;
};
struct bitmaptools_seeds_t {
    bitmaptools_point_t *points;
    size_t n;
    bool (*grow)(bitmaptools_seeds_t *self);
};
bool bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill,
                               uint32_t replaced, bitmaptools_seeds_t *seeds);

// Writes values from `data` (elements of `elem_size` bytes: 1, 2 or 4, little-endian), row by row,
// into columns x1..x2-1 of rows y1..y2-1 (already clipped to the bitmap by the caller). Elements
// equal to the skip value are left out. `count` elements must be available.
void bitmaptools_arrayblit(displayio_bitmap_t *dest, const void *data, size_t elem_size, int32_t x1,
                           int32_t y1, int32_t x2, int32_t y2, bool skip, uint32_t skip_value);
// The reverse: reads the region's values into `data`.
void bitmaptools_arrayread(displayio_bitmap_t *source, void *data, size_t elem_size, int32_t x1,
                           int32_t y1, int32_t x2, int32_t y2);
