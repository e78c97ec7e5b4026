// Vector shapes: the geometry of a circle, rectangle or polygon behind the drawing object a group
// sees (the draw protocol), which tracks the display rectangle the shape covers and reports changes.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/draw_protocol.h"

struct vectorio_event_t {
    ko_obj_t obj;
    void (*event)(ko_obj_t obj);
};

struct vectorio_ishape_t {
    ko_obj_t shape;
    void (*get_area)(ko_obj_t shape, displayio_area_t *out);
    uint32_t (*get_pixel)(ko_obj_t shape, int16_t x, int16_t y);  // color_index + 1 inside, 0 outside
};

struct vectorio_vector_shape_t {
    ko_obj_base_t base;
    vectorio_ishape_t ishape;
    ko_obj_t pixel_shader;
    int16_t x;
    int16_t y;
    const displayio_buffer_transform_t *absolute_transform;
    displayio_area_t ephemeral_dirty_area;
    displayio_area_t current_area;
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

struct vectorio_circle_t {
    ko_obj_base_t base;
    uint16_t radius;
    uint16_t color_index;
    vectorio_event_t on_dirty;
    ko_obj_t draw_protocol_instance;
};

struct vectorio_rectangle_t {
    ko_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t color_index;
    vectorio_event_t on_dirty;
    ko_obj_t draw_protocol_instance;
};

struct vectorio_polygon_t {
    ko_obj_base_t base;
    int16_t *points_list;
    uint16_t len;  // 16-bit values: twice the point count
    uint16_t color_index;
    vectorio_event_t on_dirty;
    ko_obj_t draw_protocol_instance;
};

extern const ko_obj_type_t vectorio_vector_shape_type;
extern const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl;

// Makes the vector shape for a shape object and binds the two (TypeError "can only have one parent"
// when the shape already has one).
vectorio_vector_shape_t *vectorio_vector_shape_make(ko_obj_t shape, vectorio_event_t *on_dirty,
                                                    ko_obj_t *draw_protocol_instance,
                                                    void (*get_area)(ko_obj_t, displayio_area_t *),
                                                    uint32_t (*get_pixel)(ko_obj_t, int16_t, int16_t),
                                                    ko_obj_t pixel_shader, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_dirty(ko_obj_t self);
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ko_obj_t shader);

// Shape geometry.
void common_hal_vectorio_circle_get_area(ko_obj_t circle, displayio_area_t *out);
uint32_t common_hal_vectorio_circle_get_pixel(ko_obj_t circle, int16_t x, int16_t y);
void common_hal_vectorio_rectangle_get_area(ko_obj_t rectangle, displayio_area_t *out);
uint32_t common_hal_vectorio_rectangle_get_pixel(ko_obj_t rectangle, int16_t x, int16_t y);
void common_hal_vectorio_polygon_get_area(ko_obj_t polygon, displayio_area_t *out);
uint32_t common_hal_vectorio_polygon_get_pixel(ko_obj_t polygon, int16_t x, int16_t y);
