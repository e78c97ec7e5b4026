// Drawing on bitmaps: clipped pixel loops that track the rectangle they changed.
#include "shared-module/bitmaptools/draw.h"

#include <cstring>

namespace {

// The rectangle of pixels an operation changed, in bitmap coordinates; empty until a pixel lands.
struct touched_t {
    // The bounds start inverted, so the first pixel replaces all four and x1 >= x2 means that
    // nothing was added. x2 and y2 are exclusive.
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    void add(int32_t x, int32_t y) {
        if (x < x1) x1 = x;
        if (y < y1) y1 = y;
        if (x + 1 > x2) x2 = x + 1;
        if (y + 1 > y2) y2 = y + 1;
    }
    void commit(displayio_bitmap_t *b) const {
        // `add` sets both axes together, so testing x alone is enough to recognise an empty
        // rectangle.
        if (x1 >= x2) {
            return;
        }
        displayio_area_t a = {(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, nullptr};
        displayio_bitmap_set_dirty_area(b, &a);
    }
};

inline bool inside(const displayio_bitmap_t *b, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < b->width && y < b->height;
}

inline uint32_t get(displayio_bitmap_t *b, int32_t x, int32_t y) {
    return common_hal_displayio_bitmap_get_pixel(b, (int16_t)x, (int16_t)y);
}

// The bounds test has to come before the narrowing to int16_t: x = 65539 would otherwise wrap to
// column 3. Lines and circles rely on this to run past the edges.
inline void plot(displayio_bitmap_t *b, touched_t &t, int32_t x, int32_t y, uint32_t v) {
    if (inside(b, x, y)) {
        displayio_bitmap_write_pixel(b, (int16_t)x, (int16_t)y, v);
        t.add(x, y);
    }
}

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Assembles the element byte by byte, so `data` needs no alignment and the host's byte order does
// not matter: bytes 34 12 (hex) give 0x1234. Elements may be at most 4 bytes, the width of the
// result.
uint32_t load(const void *data, size_t elem_size, size_t i) {
    const uint8_t *p = (const uint8_t *)data + i * elem_size;
    uint32_t v = 0;
    for (size_t k = 0; k < elem_size; k++) {
        v |= (uint32_t)p[k] << (8 * k);
    }
    return v;
}

// The mirror of `load`; bits above the element size are dropped, so 0x1ff stored in one byte
// becomes 0xff.
void store(void *data, size_t elem_size, size_t i, uint32_t v) {
    uint8_t *p = (uint8_t *)data + i * elem_size;
    for (size_t k = 0; k < elem_size; k++) {
        p[k] = (uint8_t)(v >> (8 * k));
    }
}

}  // namespace

void bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, uint32_t value) {
    // The corners are ordered before clamping. On a bitmap 8 wide, x1 = 10 and x2 = -3 become -3
    // and 10, then 0 and 8, which fills columns 0 to 7.
    if (x1 > x2) { int32_t t = x1; x1 = x2; x2 = t; }
    if (y1 > y2) { int32_t t = y1; y1 = y2; y2 = t; }
    x1 = clamp(x1, 0, dest->width);
    x2 = clamp(x2, 0, dest->width);
    y1 = clamp(y1, 0, dest->height);
    y2 = clamp(y2, 0, dest->height);
    touched_t t;
    for (int32_t y = y1; y < y2; y++) {
        for (int32_t x = x1; x < x2; x++) {
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, value);
        }
    }
    if (x1 < x2 && y1 < y2) {
        // Every pixel in the rectangle was written, so two opposite corners describe it fully.
        t.add(x1, y1);
        t.add(x2 - 1, y2 - 1);
    }
    t.commit(dest);
}

void bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint32_t value) {
    // Integer error-term walk; coordinates are 16-bit so the terms stay far from overflow.
    int32_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
    // dy is kept negative, so one error term can be compared with both axes: adding dy pays for a
    // step in x, adding dx for a step in y.
    int32_t dy = y2 > y1 ? y1 - y2 : y2 - y1;
    int32_t sx = x1 < x2 ? 1 : -1;
    int32_t sy = y1 < y2 ? 1 : -1;
    int32_t err = dx + dy;
    touched_t t;
    int32_t x = x1, y = y1;
    for (;;) {
        plot(dest, t, x, y, value);
        if (x == x2 && y == y2) {
            break;
        }
        // Both tests use the error from before either step, which allows a diagonal move. From
        // (0,0) to (3,1), err starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
        int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    t.commit(dest);
}

void bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t cx, int32_t cy, int32_t radius,
                             uint32_t value) {
    touched_t t;
    // Walks one eighth of the outline, from (radius, 0) until x falls below y, and mirrors each
    // point into the other seven. The sign of err decides whether x also moves in. Radius 2 visits
    // (2,0) and (2,1); radius 0 plots just the centre, and a negative radius draws nothing.
    int32_t x = radius, y = 0, err = 1 - radius;
    while (x >= y) {
        plot(dest, t, cx + x, cy + y, value);
        plot(dest, t, cx - x, cy + y, value);
        plot(dest, t, cx + x, cy - y, value);
        plot(dest, t, cx - x, cy - y, value);
        plot(dest, t, cx + y, cy + x, value);
        plot(dest, t, cx - y, cy + x, value);
        plot(dest, t, cx + y, cy - x, value);
        plot(dest, t, cx - y, cy - x, value);
        y++;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            x--;
            err += 2 * (y - x) + 1;
        }
    }
    t.commit(dest);
}

void bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int32_t x, int32_t y,
                      int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, const bitmaptools_skip_t *skip) {
    // Only the source rectangle is clamped here. (x, y) is not moved along with it, so the first
    // column and row left after clamping are the ones that land there.
    sx1 = clamp(sx1, 0, source->width);
    sx2 = clamp(sx2, 0, source->width);
    sy1 = clamp(sy1, 0, source->height);
    sy2 = clamp(sy2, 0, source->height);
    if (sx1 >= sx2 || sy1 >= sy2) {
        return;
    }
    int32_t w = sx2 - sx1, h = sy2 - sy1;
    // Walk against the direction of the shift when copying within one bitmap.
    bool back_x = dest == source && x > sx1;
    // Copying rows 0-2 down by one must go 2 to 3, 1 to 2, 0 to 1, or row 0 would be repeated. The
    // column order matters only when the rows do not shift.
    bool back_y = dest == source && y > sy1;
    touched_t t;
    for (int32_t j = 0; j < h; j++) {
        int32_t row = back_y ? h - 1 - j : j;
        int32_t dy = y + row;
        if (dy < 0 || dy >= dest->height) {
            continue;
        }
        for (int32_t i = 0; i < w; i++) {
            int32_t col = back_x ? w - 1 - i : i;
            int32_t dx = x + col;
            if (dx < 0 || dx >= dest->width) {
                continue;
            }
            uint32_t v = get(source, sx1 + col, sy1 + row);
            if (skip->source && v == skip->source_value) {
                continue;
            }
            if (skip->dest && get(dest, dx, dy) == skip->dest_value) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, (int16_t)dx, (int16_t)dy, v);
            // Reached only for pixels really written, so skipped ones do not widen the dirty
            // rectangle.
            t.add(dx, dy);
        }
    }
    t.commit(dest);
}

bool bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill,
                               uint32_t replaced, bitmaptools_seeds_t *seeds) {
    // With fill equal to replaced, filled pixels would still match and be seeded again without
    // end. This and the other cases with nothing to fill count as complete.
    if (!inside(dest, x, y) || fill == replaced || get(dest, x, y) != replaced) {
        return true;
    }
    touched_t t;
    size_t top = 0;
    bool complete = true;
    auto push = [&](int32_t px, int32_t py) {
        // If `grow` fails, this seed is dropped and the result becomes false, but the loop still
        // works through the seeds already stored. `points` is read again after `grow`, so the
        // callback may move the array.
        if (top == seeds->n && !seeds->grow(seeds)) {
            complete = false;
            return;
        }
        seeds->points[top++] = {(int16_t)px, (int16_t)py};
    };
    push(x, y);
    while (top > 0) {
        bitmaptools_point_t p = seeds->points[--top];
        // Another run may have filled this position after it was pushed.
        if (get(dest, p.x, p.y) != replaced) {
            continue;
        }
        // Fill the whole run of the row, then seed each run above and below it once.
        int32_t l = p.x, r = p.x;
        while (l > 0 && get(dest, l - 1, p.y) == replaced) l--;
        while (r + 1 < dest->width && get(dest, r + 1, p.y) == replaced) r++;
        for (int32_t i = l; i <= r; i++) {
            displayio_bitmap_write_pixel(dest, (int16_t)i, p.y, fill);
        }
        t.add(l, p.y);
        t.add(r, p.y);
        // Visits just the rows directly above and below. Only columns l to r are scanned, so
        // diagonal contact does not spread the fill.
        for (int32_t ny = p.y - 1; ny <= p.y + 1; ny += 2) {
            if (ny < 0 || ny >= dest->height) {
                continue;
            }
            bool in_run = false;
            for (int32_t i = l; i <= r; i++) {
                bool m = get(dest, i, ny) == replaced;
                // Seeds the first matching pixel of each stretch. If columns l to l+3 read match,
                // match, other, match, the seeds are l and l+3; a stretch that reaches beyond l or
                // r is widened when its seed is popped.
                if (m && !in_run) {
                    push(i, ny);
                }
                in_run = m;
            }
        }
    }
    t.commit(dest);
    return complete;
}

void bitmaptools_arrayblit(displayio_bitmap_t *dest, const void *data, size_t elem_size, int32_t x1,
                           int32_t y1, int32_t x2, int32_t y2, bool skip, uint32_t skip_value) {
    touched_t t;
    size_t i = 0;
    for (int32_t y = y1; y < y2; y++) {
        // i advances with x even when an element is skipped, so the data stays aligned with the
        // region.
        for (int32_t x = x1; x < x2; x++, i++) {
            uint32_t v = load(data, elem_size, i);
            if (skip && v == skip_value) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, v);
            t.add(x, y);
        }
    }
    t.commit(dest);
}

void bitmaptools_arrayread(displayio_bitmap_t *source, void *data, size_t elem_size, int32_t x1,
                           int32_t y1, int32_t x2, int32_t y2) {
    size_t i = 0;
    for (int32_t y = y1; y < y2; y++) {
        for (int32_t x = x1; x < x2; x++, i++) {
            // Uses the same element order as `bitmaptools_arrayblit`, so a region read here can be
            // written back with the same bounds and element size.
            store(data, elem_size, i, get(source, x, y));
        }
    }
}
