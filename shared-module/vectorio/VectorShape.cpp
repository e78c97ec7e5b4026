// Vector shape geometry, placement, drawing and change reporting.
#include "shared-module/vectorio/VectorShape.h"

#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-module/displayio/Palette.h"

// ---- Geometry -------------------------------------------------------------------------------------

void common_hal_vectorio_circle_get_area(ko_obj_t obj, displayio_area_t *out) {
    vectorio_circle_t *c = (vectorio_circle_t *)KO_OBJ_TO_PTR(obj);
    // The clamp keeps both -r - 1 and r + 1 within int16_t. A radius of 3 gives a box from -4 up
    // to but not including 4.
    int16_t r = (int16_t)(c->radius > 32766 ? 32766 : c->radius);
    *out = {(int16_t)(-r - 1), (int16_t)(-r - 1), (int16_t)(r + 1), (int16_t)(r + 1), nullptr};
}

// Returns 0 outside the shape. Inside, it returns color_index, from which vs_fill_area subtracts 1
// to get the shader's input, so an index of 0 draws nothing. The other get_pixel functions follow
// the same rule.
uint32_t common_hal_vectorio_circle_get_pixel(ko_obj_t obj, int16_t x, int16_t y) {
    vectorio_circle_t *c = (vectorio_circle_t *)KO_OBJ_TO_PTR(obj);
    // Widened before negating, since -(-32768) does not fit in int16_t.
    int64_t ax = x < 0 ? -(int64_t)x : x;
    int64_t ay = y < 0 ? -(int64_t)y : y;
    int64_t r = c->radius;
    // 64-bit squares: with a 16-bit radius x^2 + y^2 passes 2^31.
    if (ax + ay <= r || (ax <= r && ay <= r && ax * ax + ay * ay <= r * r)) {
        return c->color_index;
    }
    return 0;
}

void common_hal_vectorio_rectangle_get_area(ko_obj_t obj, displayio_area_t *out) {
    vectorio_rectangle_t *r = (vectorio_rectangle_t *)KO_OBJ_TO_PTR(obj);
    *out = {0, 0, (int16_t)(r->width > 32767 ? 32767 : r->width), (int16_t)(r->height > 32767 ? 32767 : r->height),
            nullptr};
}

uint32_t common_hal_vectorio_rectangle_get_pixel(ko_obj_t obj, int16_t x, int16_t y) {
    vectorio_rectangle_t *r = (vectorio_rectangle_t *)KO_OBJ_TO_PTR(obj);
    // The right and bottom edges are exclusive, matching the box from get_area.
    return (x >= 0 && y >= 0 && x < r->width && y < r->height) ? r->color_index : 0;
}

void common_hal_vectorio_polygon_get_area(ko_obj_t obj, displayio_area_t *out) {
    vectorio_polygon_t *p = (vectorio_polygon_t *)KO_OBJ_TO_PTR(obj);
    // An empty polygon (a failed points assignment) has no extent.
    if (p->len < 2 || p->points_list == nullptr) {
        *out = {0, 0, 0, 0, nullptr};
        return;
    }
    // points_list is a flat run of x, y pairs and len counts numbers, not points. The largest
    // coordinates serve as exclusive edges, which agrees with the half-open tests in get_pixel.
    int16_t x1 = p->points_list[0], x2 = x1, y1 = p->points_list[1], y2 = y1;
    for (uint32_t i = 2; i + 1 < p->len; i += 2) {
        int16_t x = p->points_list[i], y = p->points_list[i + 1];
        x1 = x < x1 ? x : x1;
        x2 = x > x2 ? x : x2;
        y1 = y < y1 ? y : y1;
        y2 = y > y2 ? y : y2;
    }
    *out = {x1, y1, x2, y2, nullptr};
}

// Nonzero winding test: it counts the edges strictly to the right of the point, adding those where
// y increases and subtracting those where it decreases. Parts that overlap in the same direction
// therefore stay filled.
uint32_t common_hal_vectorio_polygon_get_pixel(ko_obj_t obj, int16_t x, int16_t y) {
    vectorio_polygon_t *p = (vectorio_polygon_t *)KO_OBJ_TO_PTR(obj);
    // Six numbers make three points, the fewest that enclose an area.
    if (p->len < 6 || p->points_list == nullptr) {
        return 0;
    }
    int winding = 0;
    uint32_t n = p->len / 2;
    for (uint32_t i = 0; i < n; i++) {
        int64_t x1 = p->points_list[2 * i], y1 = p->points_list[2 * i + 1];
        // The modulo joins the last point back to the first, so the list need not repeat it.
        uint32_t j = (i + 1) % n;
        int64_t x2 = p->points_list[2 * j], y2 = p->points_list[2 * j + 1];
        // 64-bit: each factor spans up to 2^17, so the products pass 2^31.
        int64_t cross = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1);
        // Including y1 but not y2 counts a shared vertex once and skips horizontal edges. For the
        // square (0,0) (10,0) (10,10) (0,10) and the point (5,5), the edge at x = 10 gives cross =
        // 50 and a winding of 1. At x = 10 cross is 0, so that column is outside.
        if (y1 <= y && y < y2 && cross > 0) {
            winding++;
        } else if (y2 <= y && y < y1 && cross < 0) {
            winding--;
        }
    }
    return winding != 0 ? p->color_index : 0;
}

// ---- Placement ------------------------------------------------------------------------------------

static const displayio_buffer_transform_t *transform_of(vectorio_vector_shape_t *self) {
    // Until vs_update_transform has supplied a transform, placement uses null_transform.
    return self->absolute_transform != nullptr ? self->absolute_transform : &null_transform;
}

// Reflects a half-open range, leaving it one too high; the callers take 1 off the shift to correct
// that. The range 0 to 10 becomes -9 to 1, then -10 to 0.
static void mirror(int16_t *a, int16_t *b) {
    int16_t lo = (int16_t)(1 - *b);
    int16_t hi = (int16_t)(1 - *a);
    *a = lo;
    *b = hi;
}

// Computes the shape's box on the screen. It must stay the exact inverse of screen_to_shape, or
// drawn pixels would fall outside the box that is refreshed.
static void display_area(vectorio_vector_shape_t *self, displayio_area_t *out) {
    const displayio_buffer_transform_t *t = transform_of(self);
    self->ishape.get_area(self->ishape.shape, out);
    int32_t dx, dy;
    if (!t->transpose_xy) {
        // With t->x = 100, t->dx = -1 and self->x = 5, a box 0 to 10 wide is mirrored to -9 to 1
        // and shifted by 94, giving screen columns 85 to 94.
        dx = t->x + t->dx * self->x;
        if (t->dx < 1) {
            mirror(&out->x1, &out->x2);
            dx -= 1;
        }
        dy = t->y + t->dy * self->y;
        if (t->dy < 1) {
            mirror(&out->y1, &out->y2);
            dy -= 1;
        }
    } else {
        // When transposed, the screen's x axis runs along the shape's y axis, so the shape's y
        // pairs with t->x and t->dx. The corners are swapped only after mirroring, which still
        // works on the shape's own axes.
        dx = t->x + t->dx * self->y;
        if (t->dx < 1) {
            mirror(&out->y1, &out->y2);
            dx -= 1;
        }
        dy = t->y + t->dy * self->x;
        if (t->dy < 1) {
            mirror(&out->x1, &out->x2);
            dy -= 1;
        }
        int16_t a = out->x1, b = out->x2;
        out->x1 = out->y1;
        out->x2 = out->y2;
        out->y1 = a;
        out->y2 = b;
    }
    displayio_area_canon(out);
    displayio_area_shift(out, (int16_t)dx, (int16_t)dy);
}

// Call this after the change has been made, since it works out the new box from the current state.
// It also serves as the event that make installs in the shape's on_dirty.
void common_hal_vectorio_vector_shape_set_dirty(ko_obj_t obj) {
    vectorio_vector_shape_t *self = (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(obj);
    displayio_area_t now;
    display_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        // The old box is added to the ephemeral area before being overwritten; otherwise the
        // pixels the shape has left would not be redrawn. Several moves between refreshes
        // accumulate there.
        displayio_area_union(&self->current_area, &self->ephemeral_dirty_area, &self->ephemeral_dirty_area);
        displayio_area_copy(&now, &self->current_area);
    }
    self->current_area_dirty = true;
}

// Maps a screen pixel back to the shape's own coordinates, undoing display_area.
static void screen_to_shape(vectorio_vector_shape_t *self, int32_t px, int32_t py, int16_t *sx, int16_t *sy) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t x, y;
    if (!t->transpose_xy) {
        x = px - t->x - t->dx * self->x;
        y = py - t->y - t->dy * self->y;
        if (t->dx <= 0) {
            // A mirrored axis counts down from -1. In the example with columns 85 to 94, pixel 94
            // gives 94 - 95 = -1 and so shape column 0, and pixel 85 gives column 9.
            x = -x - 1;
        }
        if (t->dy <= 0) {
            y = -y - 1;
        }
    } else {
        x = py - t->y - t->dy * self->x;
        y = px - t->x - t->dx * self->y;
        if (t->dx <= 0) {
            y = -y - 1;
        }
        if (t->dy <= 0) {
            x = -x - 1;
        }
    }
    *sx = (int16_t)x;
    *sy = (int16_t)y;
}

// Takes screen coordinates and tests the geometry alone: a hidden shape still contains its points,
// and the shader's transparency plays no part.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    int16_t sx, sy;
    screen_to_shape(self, x, y, &sx, &sy);
    return self->ishape.get_pixel(self->ishape.shape, sx, sy) != 0;
}

void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x) {
    if (self->x != x) {
        self->x = x;
        common_hal_vectorio_vector_shape_set_dirty(KO_OBJ_FROM_PTR(self));
    }
}

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y) {
    if (self->y != y) {
        self->y = y;
        common_hal_vectorio_vector_shape_set_dirty(KO_OBJ_FROM_PTR(self));
    }
}

// Hiding leaves current_area as it is, so the whole box is refreshed and vs_fill_area then leaves
// it to whatever lies behind.
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    self->hidden = hidden;
    common_hal_vectorio_vector_shape_set_dirty(KO_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ko_obj_t shader) {
    self->pixel_shader = shader;
    common_hal_vectorio_vector_shape_set_dirty(KO_OBJ_FROM_PTR(self));
}

// ---- The draw protocol ----------------------------------------------------------------------------

static bool vs_fill_area(ko_obj_t obj, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                         uint32_t *mask, uint32_t *buffer) {
    // Draws into the pixels whose mask bit is still clear and sets the bit for each one it stores.
    // The result is true only if the shape's box covers the whole area and no pixel was left open,
    // which tells the caller that nothing behind can show.
    vectorio_vector_shape_t *self = (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(obj);
    displayio_area_t o;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &o)) {
        return false;
    }
    bool full = displayio_area_equal(area, &o);
    uint32_t aw = displayio_area_width(area);
    for (int32_t py = o.y1; py < o.y2; py++) {
        for (int32_t px = o.x1; px < o.x2; px++) {
            // Offsets count from the area's own corner, row by row. Offset 70 is bit 6 of mask
            // word 2.
            uint32_t offset = (uint32_t)(py - area->y1) * aw + (uint32_t)(px - area->x1);
            // Already taken by something drawn earlier, so it doesn't count against full coverage.
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;
            }
            int16_t sx, sy;
            screen_to_shape(self, px, py, &sx, &sy);
            uint32_t v = self->ishape.get_pixel(self->ishape.shape, sx, sy);
            if (v == 0) {
                full = false;
                continue;
            }
            displayio_input_pixel_t in = {v - 1, (uint16_t)px, (uint16_t)py, 0, (uint16_t)px, (uint16_t)py};
            // Starts as opaque 0, which is what gets stored when the shader is of neither type
            // below.
            displayio_output_pixel_t out = {0, true};
            if (ko_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
                displayio_palette_get_color((displayio_palette_t *)KO_OBJ_TO_PTR(self->pixel_shader), colorspace,
                                            &in, &out);
            } else if (ko_obj_is_exact_type(self->pixel_shader, &displayio_colorconverter_type)) {
                displayio_colorconverter_convert((displayio_colorconverter_t *)KO_OBJ_TO_PTR(self->pixel_shader),
                                                 colorspace, &in, &out);
            }
            // The mask bit stays clear for a transparent colour, so a later layer can still fill
            // the pixel.
            if (!out.opaque) {
                full = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_store_pixel(colorspace, buffer, offset, aw, out.pixel);
        }
    }
    return full;
}

static bool vs_get_dirty_area(ko_obj_t obj, displayio_area_t *out) {
    vectorio_vector_shape_t *self = (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(obj);
    // Covers both where the shape was and where it is now, whether or not it is marked dirty.
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, out);
    return true;
}

static void vs_update_transform(ko_obj_t obj, displayio_buffer_transform_t *transform) {
    vectorio_vector_shape_t *self = (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(obj);
    // The pointer is kept, not a copy, so the transform must outlive its use here. Changing its
    // contents moves the shape, and set_dirty must run again to update the box.
    self->absolute_transform = transform;
    common_hal_vectorio_vector_shape_set_dirty(obj);
}

static bool shader_needs_refresh(ko_obj_t shader) {
    return ko_obj_is_exact_type(shader, &displayio_palette_type) &&
           displayio_palette_needs_refresh((displayio_palette_t *)KO_OBJ_TO_PTR(shader));
}

static void vs_finish_refresh(ko_obj_t obj) {
    vectorio_vector_shape_t *self = (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(obj);
    // Forgets the places the shape has left, but keeps current_area's coordinates: the next
    // set_dirty needs them to know what is on the screen.
    self->ephemeral_dirty_area.x1 = self->ephemeral_dirty_area.x2 = 0;
    self->ephemeral_dirty_area.y1 = self->ephemeral_dirty_area.y2 = 0;
    self->ephemeral_dirty_area.next = nullptr;
    self->current_area.next = nullptr;
    self->current_area_dirty = false;
    if (ko_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh((displayio_palette_t *)KO_OBJ_TO_PTR(self->pixel_shader));
    }
}

// Puts this shape's areas in front of the list at tail and returns the new head. The nodes are the
// shape's own members, so they stay linked until vs_finish_refresh clears them.
static displayio_area_t *vs_get_refresh_areas(ko_obj_t obj, displayio_area_t *tail) {
    vectorio_vector_shape_t *self = (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(obj);
    displayio_area_t *e = &self->ephemeral_dirty_area;
    displayio_area_t *c = &self->current_area;
    // A changed palette alone also needs the whole box redrawn, even though the shape itself was
    // not marked.
    if (!self->current_area_dirty && !shader_needs_refresh(self->pixel_shader)) {
        if (!displayio_area_empty(e)) {
            e->next = tail;
            return e;
        }
        return tail;
    }
    if (displayio_area_empty(e)) {
        self->current_area_dirty = true;
        c->next = tail;
        return c;
    }
    displayio_area_t overlap = {0, 0, 0, 0, nullptr}, u;
    uint32_t o = displayio_area_compute_overlap(e, c, &overlap) ? displayio_area_size(&overlap) : 0;
    displayio_area_union(e, c, &u);
    uint32_t se = displayio_area_size(e), sc = displayio_area_size(c);
    // The pixels a merged box would redraw for nothing. Moving a 10 x 10 box by 50 columns gives a
    // union of 600 and an extra of 400, above the smaller box's 100, so two areas are kept. Moving
    // it by 12 gives an extra of 20, and the boxes are merged.
    int64_t extra = (int64_t)displayio_area_size(&u) - ((int64_t)se + sc - o);
    uint32_t smaller = se < sc ? se : sc;
    if ((int64_t)smaller < extra) {
        c->next = tail;
        e->next = c;
        return e;
    }
    // The union is copied into the member because u is local and the list outlives this call.
    displayio_area_copy(&u, e);
    e->next = tail;
    return e;
}

// Returns the previous state, so the caller can tell whether the shape was already in a group.
static bool vs_set_in_group(ko_obj_t obj, bool in_group) {
    vectorio_vector_shape_t *self = (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(obj);
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}

// The entries are positional and must follow the member order of the struct.
const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl = {
    vs_fill_area, vs_get_dirty_area, vs_update_transform, vs_finish_refresh,
    vs_get_refresh_areas, common_hal_vectorio_vector_shape_set_dirty, vs_set_in_group,
};

KO_DEFINE_CONST_OBJ_TYPE_EMPTY(vectorio_vector_shape_type, KO_QSTR_VectorShape, KO_TYPE_FLAG_NONE);

vectorio_vector_shape_t *vectorio_vector_shape_make(ko_obj_t shape, vectorio_event_t *on_dirty,
                                                    ko_obj_t *draw_protocol_instance,
                                                    void (*get_area)(ko_obj_t, displayio_area_t *),
                                                    uint32_t (*get_pixel)(ko_obj_t, int16_t, int16_t),
                                                    ko_obj_t pixel_shader, int16_t x, int16_t y) {
    // A shape holds one on_dirty event, so it can report to just one vector shape. Testing before
    // the allocation leaves the shape untouched on failure.
    if (on_dirty->obj != KO_OBJ_NULL) {
        ko_raise_TypeError(KO_ERROR_TEXT("can only have one parent"));
    }
    vectorio_vector_shape_t *self = ko_obj_malloc(vectorio_vector_shape_t, &vectorio_vector_shape_type);
    self->ishape = {shape, get_area, get_pixel};
    self->pixel_shader = pixel_shader;
    self->x = x;
    self->y = y;
    self->absolute_transform = nullptr;
    self->ephemeral_dirty_area = {0, 0, 0, 0, nullptr};
    self->current_area = {0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    self->hidden = false;
    self->in_group = false;
    on_dirty->obj = KO_OBJ_FROM_PTR(self);
    on_dirty->event = common_hal_vectorio_vector_shape_set_dirty;
    *draw_protocol_instance = KO_OBJ_FROM_PTR(self);
    // Comes last because it calls get_area and reads the position and transform set above; it
    // gives current_area its first real box.
    common_hal_vectorio_vector_shape_set_dirty(KO_OBJ_FROM_PTR(self));
    return self;
}
