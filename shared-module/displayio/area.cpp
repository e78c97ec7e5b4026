// Rectangle arithmetic shared by the scene graph, the shapes and the refresh engine.
#include "shared-module/displayio/area.h"

const displayio_buffer_transform_t null_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy) {
    area->x1 = (int16_t)(area->x1 + dx);
    area->y1 = (int16_t)(area->y1 + dy);
    area->x2 = (int16_t)(area->x2 + dx);
    area->y2 = (int16_t)(area->y2 + dy);
}

static int16_t max16(int16_t a, int16_t b) { return a > b ? a : b; }
static int16_t min16(int16_t a, int16_t b) { return a < b ? a : b; }

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b,
                                    displayio_area_t *out) {
    int16_t x1 = max16(a->x1, b->x1);
    int16_t x2 = min16(a->x2, b->x2);
    if (x1 >= x2) {
        return false;
    }
    int16_t y1 = max16(a->y1, b->y1);
    int16_t y2 = min16(a->y2, b->y2);
    out->x1 = x1;
    out->x2 = x2;
    out->y1 = y1;
    out->y2 = y2;
    return y1 < y2;
}

bool displayio_area_empty(const displayio_area_t *a) { return a->x1 == a->x2 || a->y1 == a->y2; }

void displayio_area_canon(displayio_area_t *a) {
    if (a->x1 > a->x2) {
        int16_t t = a->x1;
        a->x1 = a->x2;
        a->x2 = t;
    }
    if (a->y1 > a->y2) {
        int16_t t = a->y1;
        a->y1 = a->y2;
        a->y2 = t;
    }
}

void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out) {
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, out);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, out);
        return;
    }
    out->x1 = min16(a->x1, b->x1);
    out->y1 = min16(a->y1, b->y1);
    out->x2 = max16(a->x2, b->x2);
    out->y2 = max16(a->y2, b->y2);
}

uint16_t displayio_area_width(const displayio_area_t *a) { return (uint16_t)(a->x2 - a->x1); }
uint16_t displayio_area_height(const displayio_area_t *a) { return (uint16_t)(a->y2 - a->y1); }
uint32_t displayio_area_size(const displayio_area_t *a) {
    return (uint32_t)displayio_area_width(a) * displayio_area_height(a);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy,
                                     const displayio_area_t *original, const displayio_area_t *whole,
                                     displayio_area_t *out) {
    if (mirror_x) {
        out->x1 = (int16_t)(whole->x1 + whole->x2 - original->x2);
        out->x2 = (int16_t)(whole->x1 + whole->x2 - original->x1);
    } else {
        out->x1 = original->x1;
        out->x2 = original->x2;
    }
    if (mirror_y) {
        out->y1 = (int16_t)(whole->y1 + whole->y2 - original->y2);
        out->y2 = (int16_t)(whole->y1 + whole->y2 - original->y1);
    } else {
        out->y1 = original->y1;
        out->y2 = original->y2;
    }
    if (transpose_xy) {
        int16_t y1 = out->y1;
        int16_t y2 = out->y2;
        out->y1 = (int16_t)(out->x1 - whole->x1 + whole->y1);
        out->y2 = (int16_t)(out->x2 - whole->x1 + whole->y1);
        out->x1 = (int16_t)(y1 - whole->y1 + whole->x1);
        out->x2 = (int16_t)(y2 - whole->y1 + whole->x1);
    }
}
