// Shapes: a bitmap of 0s and 1s described row by row as one run of 1s per row, optionally
// mirrored left to right and top to bottom, for tile grids with a two-colour palette.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_shape_t {
    ko_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t half_width;   // the columns the rows describe: all, or the left half rounded up when mirrored
    uint16_t half_height;  // the rows stored: all, or the top half rounded up when mirrored
    bool mirror_x;
    bool mirror_y;
    uint16_t *data;        // per stored row: first column, last column + 1 (equal: an empty row)
    displayio_area_t dirty_area;
};

extern const ko_obj_type_t displayio_shape_type;

void common_hal_displayio_shape_construct(displayio_shape_t *self, uint32_t width, uint32_t height, bool mirror_x,
                                          bool mirror_y);
// Row y (of the stored rows) holds 1s from start_x to end_x, both included.
void common_hal_displayio_shape_set_boundary(displayio_shape_t *self, uint16_t y, uint16_t start_x, uint16_t end_x);
uint32_t common_hal_displayio_shape_get_pixel(displayio_shape_t *self, int16_t x, int16_t y);
displayio_area_t *displayio_shape_get_refresh_areas(displayio_shape_t *self, displayio_area_t *tail);
void displayio_shape_finish_refresh(displayio_shape_t *self);
