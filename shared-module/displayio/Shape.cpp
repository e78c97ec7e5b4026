// Shapes: run boundaries per row; a change marks the changed rows (and their mirror images) dirty.
#include "shared-module/displayio/Shape.h"

#include "py/malloc.h"
#include "py/runtime.h"

// Stores one run of 1s per row and answers pixel lookups by folding mirrored coordinates back onto
// the stored part. A new shape has empty rows and is wholly dirty. Boundary changes then widen
// dirty_area until finish_refresh empties it.
void common_hal_displayio_shape_construct(displayio_shape_t *self, uint32_t width, uint32_t height, bool mirror_x,
                                          bool mirror_y) {
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;
    self->mirror_x = mirror_x;
    self->mirror_y = mirror_y;
    self->half_width = (uint16_t)(mirror_x ? (width + 1) / 2 : width);
    self->half_height = (uint16_t)(mirror_y ? (height + 1) / 2 : height);
    self->data = (uint16_t *)m_malloc((size_t)self->half_height * 2 * sizeof(uint16_t));
    for (uint32_t i = 0; i < (uint32_t)self->half_height * 2; i++) {
        self->data[i] = 0;
    }
    self->dirty_area = {0, 0, (int16_t)width, (int16_t)height, nullptr};
}

// `y` indexes the stored rows directly, so it must be below half_height.
void common_hal_displayio_shape_set_boundary(displayio_shape_t *self, uint16_t y, uint16_t start_x, uint16_t end_x) {
    uint16_t old_start = self->data[2 * y], old_end = self->data[2 * y + 1];
    // The end is stored exclusive, so columns 3 to 6 become 3 and 7.
    uint16_t new_end = (uint16_t)(end_x + 1);
    if (old_start == start_x && old_end == new_end) {
        return;
    }
    self->data[2 * y] = start_x;
    self->data[2 * y + 1] = new_end;
    // The changed columns of this row; mirrored copies widen the rectangle to their images.
    uint16_t x1 = old_start < old_end ? (start_x < old_start ? start_x : old_start) : start_x;
    uint16_t x2 = old_start < old_end ? (new_end > old_end ? new_end : old_end) : new_end;
    displayio_area_t a = {(int16_t)x1, (int16_t)y, (int16_t)x2, (int16_t)(y + 1), nullptr};
    // The left edge's mirror image becomes the right edge: with width 20 and x1 = 3, x2 becomes
    // 17, covering both copies and the gap between them.
    if (self->mirror_x) {
        a.x2 = (int16_t)(self->width - x1);
    }
    if (self->mirror_y) {
        a.y2 = (int16_t)(self->height - y);
    }
    if (displayio_area_empty(&self->dirty_area)) {
        displayio_area_copy(&a, &self->dirty_area);
    } else {
        displayio_area_t before = self->dirty_area;
        displayio_area_union(&before, &a, &self->dirty_area);
    }
}

uint32_t common_hal_displayio_shape_get_pixel(displayio_shape_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    if (self->mirror_x && x >= self->half_width) {
        // Folds the right half onto the left: with width 5, half_width is 3 and column 4 reads
        // column 0, while the middle column 2 is read as it is.
        x = (int16_t)(self->width - 1 - x);
    }
    if (self->mirror_y && y >= self->half_height) {
        y = (int16_t)(self->height - 1 - y);
    }
    return x >= self->data[2 * y] && x < self->data[2 * y + 1] ? 1 : 0;
}

// Returns `tail` untouched when nothing changed, so a null tail gives null for an unchanged shape.
displayio_area_t *displayio_shape_get_refresh_areas(displayio_shape_t *self, displayio_area_t *tail) {
    if (displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_shape_finish_refresh(displayio_shape_t *self) {
    // Equal x edges make the area empty, so the next change starts a new rectangle.
    self->dirty_area.x1 = 0;
    self->dirty_area.x2 = 0;
}
