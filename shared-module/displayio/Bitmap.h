// Bitmaps: packed two-dimensional arrays of small unsigned values with a dirty rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

// Describes a bitmap whose small unsigned values are packed into 32-bit words, and declares the
// calls that create, read, change and release it. The struct keeps the word pointer together with
// the row length and the value width, so a value is located through those fields and not by a
// plain two-dimensional index. The dirty rectangle lives in the same struct, which is what the two
// refresh calls at the end take.
struct displayio_bitmap_t {
    ko_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data;
    // Counted in words, not values: 10 values of 8 bits take 80 bits, so such a row needs at least
    // 3 words.
    uint16_t stride;  // 32-bit words per row
    uint8_t bits_per_value;
    uint8_t x_shift;
    size_t x_mask;
    displayio_area_t dirty_area;
    uint16_t bitmask;
    bool read_only;
    bool data_alloc;
};

extern const ko_obj_type_t displayio_bitmap_type;

// Raises on a bits-per-value the layout does not support and on sizes whose storage overflows.
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value);
// The caller supplies the words and says whether they are read-only.
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width,
                                                       uint32_t height, uint32_t bits_per_value,
                                                       uint32_t *data, bool read_only);
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y);
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area);
size_t common_hal_displayio_bitmap_get_buffer_bytes(displayio_bitmap_t *self);

// The list built so far goes in as tail and the new head comes back, as in the group walk.
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
