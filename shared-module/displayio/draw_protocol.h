// The draw protocol: what a non-tile-grid layer (a vector shape) offers a group and the refresh
// engine, found through the type's protocol slot under the name protocol_draw.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/area.h"

struct vectorio_draw_protocol_impl_t {
    bool (*draw_fill_area)(ko_obj_t self, const _displayio_colorspace_t *colorspace,
                           const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
    bool (*draw_get_dirty_area)(ko_obj_t self, displayio_area_t *out);
    void (*draw_update_transform)(ko_obj_t self, displayio_buffer_transform_t *transform);
    void (*draw_finish_refresh)(ko_obj_t self);
    displayio_area_t *(*draw_get_refresh_areas)(ko_obj_t self, displayio_area_t *tail);
    void (*draw_set_dirty)(ko_obj_t self);
    bool (*draw_set_in_group)(ko_obj_t self, bool in_group);
};

struct vectorio_draw_protocol_t {
    uint16_t name;  // KO_QSTR_protocol_draw
    ko_obj_t (*draw_get_protocol_self)(ko_obj_t self);
    const vectorio_draw_protocol_impl_t *draw_protocol_impl;
};

// Stores one shaded pixel into a strip buffer at a pixel offset, by the colour space's depth and
// packing rules (the buffer starts zeroed for sub-byte depths).
void displayio_store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer,
                           uint32_t offset, uint32_t area_width, uint32_t value);
