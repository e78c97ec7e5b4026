// Display rectangles and layer transforms: the one rectangle type every layer reports its
// changes with, the transform from a layer's local pixels to display pixels, and their arithmetic.
#pragma once

#include <cstdint>

struct displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    displayio_area_t *next;  // chains rectangles into a list without allocating
};

struct displayio_buffer_transform_t {
    uint16_t x;
    uint16_t y;
    // Wider than a byte so that a group scale up to 32767 keeps its sign and magnitude.
    int16_t dx;
    int16_t dy;
    uint16_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
};

// The transform of a layer outside any group.
extern const displayio_buffer_transform_t null_transform;

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy);
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b,
                                    displayio_area_t *out);
bool displayio_area_empty(const displayio_area_t *a);
void displayio_area_canon(displayio_area_t *a);
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out);
uint16_t displayio_area_width(const displayio_area_t *a);
uint16_t displayio_area_height(const displayio_area_t *a);
uint32_t displayio_area_size(const displayio_area_t *a);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy,
                                     const displayio_area_t *original, const displayio_area_t *whole,
                                     displayio_area_t *out);
