// Groups: ordered layers (tile grids, groups, draw-protocol shapes) sharing a position and an
// integer scale; they pass their transform down and collect their layers' changes.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/area.h"

// Holds a list of layers with one shared position, scale and set of hidden flags. The common_hal
// calls edit that state and the list. The displayio_group calls take part in a refresh and mirror
// those of a tile grid: a transform comes in from the parent, changed areas are chained onto a
// tail, pixels are filled through a mask and a buffer, and finish_refresh ends the round.
struct displayio_group_t {
    ko_obj_base_t base;
    ko_obj_t members;  // a list, bottom layer first
    // A tile grid keeps the pointer passed to its update_transform, so a transform handed to one
    // must stay in place while the grid uses it.
    displayio_buffer_transform_t absolute_transform;
    displayio_area_t dirty_area;
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed : 1;
    bool in_group : 1;
    bool hidden : 1;
    // Kept apart from `hidden`, so that showing the parent again does not lose the layer's own
    // setting.
    bool hidden_by_parent : 1;
    bool readonly : 1;
};

extern const ko_obj_type_t displayio_group_type;

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ko_obj_t layer);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
ko_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ko_obj_t layer);
ko_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
ko_int_t common_hal_displayio_group_index(displayio_group_t *self, ko_obj_t layer);

void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent);
// The parameters match displayio_tilegrid_fill_area, where a set mask bit means the pixel is
// already drawn and is left alone.
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
// Takes the list built so far as `tail` and returns a list head.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail);
void displayio_group_finish_refresh(displayio_group_t *self);

// The native group or tile grid behind a possibly subclassed layer, or null.
displayio_group_t *displayio_group_native(ko_obj_t obj);
