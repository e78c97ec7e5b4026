// The vectorio module: Circle, Rectangle and Polygon, their argument checks and shared properties.
#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/vectorio/VectorShape.h"

// Gives Python three drawable shapes that share one set of properties. Each constructor checks its
// arguments, fills a shape record and binds it to a vector shape, which holds position, visibility
// and pixel shader and draws through the area and pixel callbacks it is given. Shared properties
// reach that vector shape, or the color index, through a small view of the record's common fields.
// Setters for geometry and color write the shape record themselves and must then signal the
// change, while position, visibility and shader go through the vector shape's own functions.
extern const ko_obj_type_t vectorio_circle_type;
extern const ko_obj_type_t vectorio_rectangle_type;
extern const ko_obj_type_t vectorio_polygon_type;

namespace {

// Declared ahead because the protocol table needs its address, while its body needs tail_of, which
// comes later.
ko_obj_t draw_get_protocol_self(ko_obj_t self_in);

// One table serves all three types: the getter turns a shape object into its vector shape, and the
// implementation then works on that object without knowing the kind of shape.
const vectorio_draw_protocol_t vectorio_draw_protocol = {
    KO_QSTR_protocol_draw, draw_get_protocol_self, &vectorio_vector_shape_draw_protocol_impl};

// The shape records differ before their common tail (color_index, on_dirty, instance).
struct shape_tail_t {
    // Points into the record, so writing through it changes the shape. The value there is the
    // Python color index plus one.
    uint16_t *color_index;
    // The listener to call when the shape changes; a null obj in it means there is none.
    vectorio_event_t *on_dirty;
    // The slot that holds the vector shape bound to this record.
    ko_obj_t *instance;
};

// Picks the record layout by type and returns the addresses of its common fields. Whatever is
// neither a circle nor a rectangle is taken to be a polygon without a check, so callers must pass
// one of the three shapes, and a fourth type would need its own branch here.
shape_tail_t tail_of(ko_obj_t self_in) {
    const ko_obj_type_t *t = ko_obj_get_type(self_in);
    if (t == &vectorio_circle_type) {
        vectorio_circle_t *c = (vectorio_circle_t *)KO_OBJ_TO_PTR(self_in);
        return {&c->color_index, &c->on_dirty, &c->draw_protocol_instance};
    }
    if (t == &vectorio_rectangle_type) {
        vectorio_rectangle_t *r = (vectorio_rectangle_t *)KO_OBJ_TO_PTR(self_in);
        return {&r->color_index, &r->on_dirty, &r->draw_protocol_instance};
    }
    vectorio_polygon_t *p = (vectorio_polygon_t *)KO_OBJ_TO_PTR(self_in);
    return {&p->color_index, &p->on_dirty, &p->draw_protocol_instance};
}

// Hands the drawing code the vector shape in place of the Python-level shape object.
ko_obj_t draw_get_protocol_self(ko_obj_t self_in) { return *tail_of(self_in).instance; }

// Valid only once bind_vector has run, because the slot is not set by the constructors themselves.
vectorio_vector_shape_t *vector_of(ko_obj_t self_in) {
    return (vectorio_vector_shape_t *)KO_OBJ_TO_PTR(*tail_of(self_in).instance);
}

// Signals that a field of the shape record was altered. It does nothing while no listener is set,
// which is the state each constructor puts on_dirty in before binding.
void changed(ko_obj_t self_in) {
    vectorio_event_t *e = tail_of(self_in).on_dirty;
    if (e->obj != KO_OBJ_NULL) {
        e->event(e->obj);
    }
}

// Shared by the constructors and the pixel_shader setter, so both accept the same two types. The
// match is exact: an instance of a subclass is refused.
ko_obj_t shader_arg(ko_obj_t shader) {
    if (!ko_obj_is_exact_type(shader, &displayio_palette_type) &&
        !ko_obj_is_exact_type(shader, &displayio_colorconverter_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported %q type"), KO_QSTR_pixel_shader);
    }
    return shader;
}

// The range is checked before the narrowing cast, so 32768 raises instead of wrapping to -32768.
int16_t coord_arg(ko_obj_t v, qstr name) {
    ko_int_t i = ko_arg_validate_type_int(v, name);
    return (int16_t)ko_arg_validate_int_range(i, -32768, 32767, name);
}

// The upper limit is 65534 and not 65535 because of the added one: 65534 is stored as 65535, the
// largest 16-bit value, while 65535 would wrap to 0.
uint16_t color_index_arg(ko_int_t i) {
    // Stored plus one, so that 0 can mean "outside".
    return (uint16_t)(ko_arg_validate_int_range(i, 0, 65534, KO_QSTR_color_index) + 1);
}

// Replaces a polygon's points with a validated list; a failed validation leaves it empty.
void set_points(vectorio_polygon_t *self, ko_obj_t points) {
    // Cleared before the first check that can raise. The new array is attached only at the end, so
    // a half-filled one is never visible through the record.
    self->points_list = nullptr;
    self->len = 0;
    if (!ko_obj_is_type(points, &ko_type_list)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_points, KO_QSTR_list,
                                (qstr)ko_obj_get_type_qstr(points));
    }
    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(points, &n, &items);
    // Too few points get their own message here, so the range check below can only fail on its
    // upper limit.
    if (n < 3) {
        ko_raise_TypeError(KO_ERROR_TEXT("Polygon needs at least 3 points"));
    }
    // The value count is kept in 16 bits: at most 32767 points.
    ko_arg_validate_length_range(n, 3, 32767, KO_QSTR_points);
    // Two values per point, stored flat as x0, y0, x1, y1 and so on.
    int16_t *list = m_new(int16_t, n * 2);
    for (size_t i = 0; i < n; i++) {
        // Each point has to be a tuple; a two-item list is refused.
        if (!ko_obj_is_type(items[i], &ko_type_tuple)) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_point, KO_QSTR_tuple,
                                    (qstr)ko_obj_get_type_qstr(items[i]));
        }
        size_t len;
        ko_obj_t *xy;
        ko_obj_tuple_get(items[i], &len, &xy);
        // The length is checked before xy[0] and xy[1] are read.
        ko_arg_validate_length(len, 2, KO_QSTR_point);
        list[2 * i] = coord_arg(xy[0], KO_QSTR_x);
        list[2 * i + 1] = coord_arg(xy[1], KO_QSTR_y);
    }
    // Every point has passed by now, so the array and its length go in together.
    self->points_list = list;
    // len counts values, not points: a triangle gives 6, and the maximum of 32767 points gives
    // 65534, which still fits in 16 bits.
    self->len = (uint16_t)(n * 2);
}

// Positions in the parsed args array. The first four must match the order of COMMON_SHAPE_ARGS;
// ARG_first_shape_arg is 4, where each shape's own arguments begin.
enum { ARG_pixel_shader, ARG_x, ARG_y, ARG_color_index, ARG_first_shape_arg };
// Has to come first in each allowed_args table, or the shared indexes would point at the wrong
// arguments. pixel_shader is required, while position and color index default to 0. The last entry
// has no trailing comma, so the user of the macro adds it.
#define COMMON_SHAPE_ARGS                                                                  \
    {KO_QSTR_pixel_shader, KO_ARG_OBJ | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_obj = ko_const_none}}, \
    {KO_QSTR_x, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},                                 \
    {KO_QSTR_y, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},                                 \
    {KO_QSTR_color_index, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}}

// Last step of each constructor: checks the shared arguments and creates the vector shape with the
// callbacks for this kind of shape. The record's geometry, color index and on_dirty must be set
// beforehand, since the callbacks work from the record.
void bind_vector(ko_obj_t shape, const ko_arg_val_t *args, void (*get_area)(ko_obj_t, displayio_area_t *),
                 uint32_t (*get_pixel)(ko_obj_t, int16_t, int16_t)) {
    // The addresses of on_dirty and the instance slot are passed on, which ties the new vector
    // shape to this record.
    shape_tail_t t = tail_of(shape);
    ko_obj_t shader = shader_arg(args[ARG_pixel_shader].u_obj);
    // Checked as a full integer first, so the cast cannot change the value.
    int16_t x = (int16_t)ko_arg_validate_int_range(args[ARG_x].u_int, -32768, 32767, KO_QSTR_x);
    int16_t y = (int16_t)ko_arg_validate_int_range(args[ARG_y].u_int, -32768, 32767, KO_QSTR_y);
    vectorio_vector_shape_make(shape, t.on_dirty, t.instance, get_area, get_pixel, shader, x, y);
}

ko_obj_t circle_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    static const ko_arg_t allowed_args[] = {
        COMMON_SHAPE_ARGS,
        {KO_QSTR_radius, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Zero and negative radii stop here, before anything is allocated; the next check can then
    // only fail on the upper limit.
    ko_int_t radius = ko_arg_validate_int_min(args[ARG_first_shape_arg].u_int, 1, KO_QSTR_radius);
    radius = ko_arg_validate_int_range(radius, 1, 32766, KO_QSTR_radius);
    vectorio_circle_t *self = ko_obj_malloc(vectorio_circle_t, &vectorio_circle_type);
    self->radius = (uint16_t)radius;
    self->color_index = color_index_arg(args[ARG_color_index].u_int);
    // Starts without a listener, so that changed() would find a null obj and not leftover memory.
    self->on_dirty = {KO_OBJ_NULL, nullptr};
    bind_vector(KO_OBJ_FROM_PTR(self), args, common_hal_vectorio_circle_get_area,
                common_hal_vectorio_circle_get_pixel);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t rectangle_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    static const ko_arg_t allowed_args[] = {
        COMMON_SHAPE_ARGS,
        {KO_QSTR_width, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_height, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Both lower limits are checked before the allocation. The upper limits follow when the fields
    // are filled, so an oversized width or height raises with the new record unreferenced.
    ko_int_t w = ko_arg_validate_int_min(args[ARG_first_shape_arg].u_int, 1, KO_QSTR_width);
    // Height is the second argument of the rectangle's own, at index 5, right after width.
    ko_int_t h = ko_arg_validate_int_min(args[ARG_first_shape_arg + 1].u_int, 1, KO_QSTR_height);
    vectorio_rectangle_t *self = ko_obj_malloc(vectorio_rectangle_t, &vectorio_rectangle_type);
    self->width = (uint16_t)ko_arg_validate_int_range(w, 1, 32767, KO_QSTR_width);
    self->height = (uint16_t)ko_arg_validate_int_range(h, 1, 32767, KO_QSTR_height);
    self->color_index = color_index_arg(args[ARG_color_index].u_int);
    self->on_dirty = {KO_OBJ_NULL, nullptr};
    bind_vector(KO_OBJ_FROM_PTR(self), args, common_hal_vectorio_rectangle_get_area,
                common_hal_vectorio_rectangle_get_pixel);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t polygon_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    static const ko_arg_t allowed_args[] = {
        COMMON_SHAPE_ARGS,
        {KO_QSTR_points, KO_ARG_OBJ | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    vectorio_polygon_t *self = ko_obj_malloc(vectorio_polygon_t, &vectorio_polygon_type);
    self->color_index = color_index_arg(args[ARG_color_index].u_int);
    self->on_dirty = {KO_OBJ_NULL, nullptr};
    // Runs before bind_vector so that the callbacks find the final points. It also gives
    // points_list and len their first values, as nothing earlier in the constructor sets them.
    set_points(self, args[ARG_first_shape_arg].u_obj);
    bind_vector(KO_OBJ_FROM_PTR(self), args, common_hal_vectorio_polygon_get_area,
                common_hal_vectorio_polygon_get_pixel);
    return KO_OBJ_FROM_PTR(self);
}

// ---- Shared properties -----------------------------------------------------------------------------

ko_obj_t shape_get_x(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(vector_of(self_in)->x); }
KO_DEFINE_CONST_FUN_OBJ_1(shape_get_x_obj, shape_get_x);
// Raises for a value that is not an integer or does not fit 16 bits, before the shape is touched.
ko_obj_t shape_set_x(ko_obj_t self_in, ko_obj_t v) {
    common_hal_vectorio_vector_shape_set_x(vector_of(self_in), coord_arg(v, KO_QSTR_x));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(shape_set_x_obj, shape_set_x);
DISPLAYIO_PROPERTY_GETSET(shape_x_obj, shape_get_x_obj, shape_set_x_obj);

ko_obj_t shape_get_y(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(vector_of(self_in)->y); }
KO_DEFINE_CONST_FUN_OBJ_1(shape_get_y_obj, shape_get_y);
ko_obj_t shape_set_y(ko_obj_t self_in, ko_obj_t v) {
    common_hal_vectorio_vector_shape_set_y(vector_of(self_in), coord_arg(v, KO_QSTR_y));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(shape_set_y_obj, shape_set_y);
DISPLAYIO_PROPERTY_GETSET(shape_y_obj, shape_get_y_obj, shape_set_y_obj);

// Builds a new tuple on each read, so it is a snapshot that does not follow later moves.
ko_obj_t shape_get_location(ko_obj_t self_in) {
    vectorio_vector_shape_t *v = vector_of(self_in);
    ko_obj_t xy[2] = {KO_OBJ_NEW_SMALL_INT(v->x), KO_OBJ_NEW_SMALL_INT(v->y)};
    return ko_obj_new_tuple(2, xy);
}
KO_DEFINE_CONST_FUN_OBJ_1(shape_get_location_obj, shape_get_location);
ko_obj_t shape_set_location(ko_obj_t self_in, ko_obj_t loc) {
    // Only a tuple is accepted here; a list of two numbers raises TypeError.
    if (!ko_obj_is_type(loc, &ko_type_tuple)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_location, KO_QSTR_tuple,
                                (qstr)ko_obj_get_type_qstr(loc));
    }
    size_t len;
    ko_obj_t *xy;
    ko_obj_tuple_get(loc, &len, &xy);
    ko_arg_validate_length(len, 2, KO_QSTR_location);
    // Both coordinates are converted before either is stored, so a bad y leaves the old position
    // whole.
    int16_t x = coord_arg(xy[0], KO_QSTR_x);
    int16_t y = coord_arg(xy[1], KO_QSTR_y);
    vectorio_vector_shape_t *v = vector_of(self_in);
    // x is written straight into the vector shape, past its setter, so this line by itself signals
    // nothing.
    v->x = x;
    common_hal_vectorio_vector_shape_set_y(v, y);
    // Marks the shape dirty outright, so a move in x alone does not depend on set_y to report it.
    common_hal_vectorio_vector_shape_set_dirty(KO_OBJ_FROM_PTR(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(shape_set_location_obj, shape_set_location);
DISPLAYIO_PROPERTY_GETSET(shape_location_obj, shape_get_location_obj, shape_set_location_obj);

ko_obj_t shape_get_hidden(ko_obj_t self_in) { return ko_obj_new_bool(vector_of(self_in)->hidden); }
KO_DEFINE_CONST_FUN_OBJ_1(shape_get_hidden_obj, shape_get_hidden);
// Takes any object by its truth value, so 1 or a non-empty list hides the shape and None shows it.
ko_obj_t shape_set_hidden(ko_obj_t self_in, ko_obj_t v) {
    common_hal_vectorio_vector_shape_set_hidden(vector_of(self_in), ko_obj_is_true(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(shape_set_hidden_obj, shape_set_hidden);
DISPLAYIO_PROPERTY_GETSET(shape_hidden_obj, shape_get_hidden_obj, shape_set_hidden_obj);

ko_obj_t shape_get_pixel_shader(ko_obj_t self_in) { return vector_of(self_in)->pixel_shader; }
KO_DEFINE_CONST_FUN_OBJ_1(shape_get_pixel_shader_obj, shape_get_pixel_shader);
// The type check runs first, so a refused shader leaves the current one in place.
ko_obj_t shape_set_pixel_shader(ko_obj_t self_in, ko_obj_t v) {
    common_hal_vectorio_vector_shape_set_pixel_shader(vector_of(self_in), shader_arg(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(shape_set_pixel_shader_obj, shape_set_pixel_shader);
DISPLAYIO_PROPERTY_GETSET(shape_pixel_shader_obj, shape_get_pixel_shader_obj, shape_set_pixel_shader_obj);

// Undoes the stored plus one: a stored 1 reads as 0 and 65535 as 65534. The result is not
// negative, because color_index_arg stores at least 1.
ko_obj_t shape_get_color_index(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT((ko_int_t)*tail_of(self_in).color_index - 1);
}
KO_DEFINE_CONST_FUN_OBJ_1(shape_get_color_index_obj, shape_get_color_index);
ko_obj_t shape_set_color_index(ko_obj_t self_in, ko_obj_t v) {
    *tail_of(self_in).color_index = color_index_arg(ko_arg_validate_type_int(v, KO_QSTR_color_index));
    // The color index lives in the shape record and not in the vector shape, so the change has to
    // be signalled from here.
    changed(self_in);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(shape_set_color_index_obj, shape_set_color_index);
DISPLAYIO_PROPERTY_GETSET(shape_color_index_obj, shape_get_color_index_obj, shape_set_color_index_obj);

// The point is held to the same 16-bit range as a position: one outside it raises instead of
// giving False.
ko_obj_t shape_contains(ko_obj_t self_in, ko_obj_t x, ko_obj_t y) {
    return ko_obj_new_bool(
        common_hal_vectorio_vector_shape_contains(vector_of(self_in), coord_arg(x, KO_QSTR_x), coord_arg(y, KO_QSTR_y)));
}
KO_DEFINE_CONST_FUN_OBJ_3(shape_contains_obj, shape_contains);

// Begins the locals table of each shape. The last entry has no trailing comma, so the shape's own
// entries follow after one.
#define SHAPE_COMMON_ENTRIES                                                           \
    {KO_ROM_QSTR(KO_QSTR_x), KO_ROM_PTR(&shape_x_obj)},                                \
    {KO_ROM_QSTR(KO_QSTR_y), KO_ROM_PTR(&shape_y_obj)},                                \
    {KO_ROM_QSTR(KO_QSTR_location), KO_ROM_PTR(&shape_location_obj)},                  \
    {KO_ROM_QSTR(KO_QSTR_hidden), KO_ROM_PTR(&shape_hidden_obj)},                      \
    {KO_ROM_QSTR(KO_QSTR_pixel_shader), KO_ROM_PTR(&shape_pixel_shader_obj)},          \
    {KO_ROM_QSTR(KO_QSTR_color_index), KO_ROM_PTR(&shape_color_index_obj)},            \
    {KO_ROM_QSTR(KO_QSTR_contains), KO_ROM_PTR(&shape_contains_obj)}

// ---- Circle, Rectangle, Polygon geometry properties -------------------------------------------------

ko_obj_t circle_get_radius(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(((vectorio_circle_t *)KO_OBJ_TO_PTR(self_in))->radius);
}
KO_DEFINE_CONST_FUN_OBJ_1(circle_get_radius_obj, circle_get_radius);
// A negative size is stored as its magnitude.
ko_int_t magnitude(ko_obj_t v, qstr name, ko_int_t max) {
    // Unlike the constructors, the setters accept zero and negative sizes: -5 is stored as 5 and 0
    // stays 0. The limit applies to the magnitude, so -40000 raises when max is 32767.
    ko_int_t i = ko_arg_validate_type_int(v, name);
    return ko_arg_validate_int_range(i < 0 ? -i : i, 0, max, name);
}
ko_obj_t circle_set_radius(ko_obj_t self_in, ko_obj_t v) {
    ((vectorio_circle_t *)KO_OBJ_TO_PTR(self_in))->radius = (uint16_t)magnitude(v, KO_QSTR_radius, 32766);
    // Comes after the store, so a listener that reads the record finds the new radius.
    changed(self_in);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(circle_set_radius_obj, circle_set_radius);
DISPLAYIO_PROPERTY_GETSET(circle_radius_obj, circle_get_radius_obj, circle_set_radius_obj);

ko_obj_t rectangle_get_width(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(((vectorio_rectangle_t *)KO_OBJ_TO_PTR(self_in))->width);
}
KO_DEFINE_CONST_FUN_OBJ_1(rectangle_get_width_obj, rectangle_get_width);
// The value is checked by magnitude() before the field is written, so a refused width changes
// nothing and signals nothing.
ko_obj_t rectangle_set_width(ko_obj_t self_in, ko_obj_t v) {
    ((vectorio_rectangle_t *)KO_OBJ_TO_PTR(self_in))->width = (uint16_t)magnitude(v, KO_QSTR_width, 32767);
    changed(self_in);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(rectangle_set_width_obj, rectangle_set_width);
DISPLAYIO_PROPERTY_GETSET(rectangle_width_obj, rectangle_get_width_obj, rectangle_set_width_obj);

ko_obj_t rectangle_get_height(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(((vectorio_rectangle_t *)KO_OBJ_TO_PTR(self_in))->height);
}
KO_DEFINE_CONST_FUN_OBJ_1(rectangle_get_height_obj, rectangle_get_height);
// Same order as for the width: check, store, then signal.
ko_obj_t rectangle_set_height(ko_obj_t self_in, ko_obj_t v) {
    ((vectorio_rectangle_t *)KO_OBJ_TO_PTR(self_in))->height = (uint16_t)magnitude(v, KO_QSTR_height, 32767);
    changed(self_in);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(rectangle_set_height_obj, rectangle_set_height);
DISPLAYIO_PROPERTY_GETSET(rectangle_height_obj, rectangle_get_height_obj, rectangle_set_height_obj);

// Rebuilds a list of tuples from the flat array. The list is a copy, so appending to it does not
// alter the polygon; a new list has to be assigned to points.
ko_obj_t polygon_get_points(ko_obj_t self_in) {
    vectorio_polygon_t *self = (vectorio_polygon_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    // Steps through the values in pairs: with len 6, i takes 0, 2 and 4. Writing the test as i + 1
    // < len also covers an empty polygon, where 1 < 0 ends the loop at once and points_list is not
    // read.
    for (uint32_t i = 0; i + 1 < self->len; i += 2) {
        ko_obj_t xy[2] = {KO_OBJ_NEW_SMALL_INT(self->points_list[i]), KO_OBJ_NEW_SMALL_INT(self->points_list[i + 1])};
        ko_obj_list_append(list, ko_obj_new_tuple(2, xy));
    }
    return list;
}
KO_DEFINE_CONST_FUN_OBJ_1(polygon_get_points_obj, polygon_get_points);
ko_obj_t polygon_set_points(ko_obj_t self_in, ko_obj_t points) {
    vectorio_polygon_t *self = (vectorio_polygon_t *)KO_OBJ_TO_PTR(self_in);
    changed(self_in);  // the old extent is recorded before the points go
    set_points(self, points);
    // Second signal, for the extent of the new points; the first one covered the area they
    // replace.
    changed(self_in);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(polygon_set_points_obj, polygon_set_points);
DISPLAYIO_PROPERTY_GETSET(polygon_points_obj, polygon_get_points_obj, polygon_set_points_obj);

// The geometry properties come after the shared ones, so each shape's table differs only in its
// tail.
const ko_rom_map_elem_t circle_locals_table[] = {
    SHAPE_COMMON_ENTRIES, {KO_ROM_QSTR(KO_QSTR_radius), KO_ROM_PTR(&circle_radius_obj)}};
KO_DEFINE_CONST_DICT(circle_locals_dict, circle_locals_table);
const ko_rom_map_elem_t rectangle_locals_table[] = {
    SHAPE_COMMON_ENTRIES,
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&rectangle_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&rectangle_height_obj)}};
KO_DEFINE_CONST_DICT(rectangle_locals_dict, rectangle_locals_table);
const ko_rom_map_elem_t polygon_locals_table[] = {
    SHAPE_COMMON_ENTRIES, {KO_ROM_QSTR(KO_QSTR_points), KO_ROM_PTR(&polygon_points_obj)}};
KO_DEFINE_CONST_DICT(polygon_locals_dict, polygon_locals_table);

}  // namespace

// The special-accessors flag is needed because the locals table holds property objects: with it,
// attribute access runs their getters and setters instead of treating them as plain values.
KO_DEFINE_CONST_OBJ_TYPE(vectorio_circle_type, KO_QSTR_Circle, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, circle_make_new, protocol, &vectorio_draw_protocol,
                         locals_dict, &circle_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(vectorio_rectangle_type, KO_QSTR_Rectangle, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, rectangle_make_new, protocol, &vectorio_draw_protocol,
                         locals_dict, &rectangle_locals_dict);
// These definitions sit outside the unnamed namespace to match the extern declarations at the top,
// which tail_of needs for its type comparison.
KO_DEFINE_CONST_OBJ_TYPE(vectorio_polygon_type, KO_QSTR_Polygon, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, polygon_make_new, protocol, &vectorio_draw_protocol,
                         locals_dict, &polygon_locals_dict);

namespace {
// Refers to the three types by address, so they stay constant data and nothing has to be built at
// import.
const ko_rom_map_elem_t vectorio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_vectorio)},
    {KO_ROM_QSTR(KO_QSTR_Circle), KO_ROM_PTR(&vectorio_circle_type)},
    {KO_ROM_QSTR(KO_QSTR_Polygon), KO_ROM_PTR(&vectorio_polygon_type)},
    {KO_ROM_QSTR(KO_QSTR_Rectangle), KO_ROM_PTR(&vectorio_rectangle_type)},
};
KO_DEFINE_CONST_DICT(vectorio_module_globals, vectorio_module_globals_table);
}  // namespace

// Without this extern declaration the const definition below would be local to this file, and the
// module could not be registered from elsewhere.
extern const ko_obj_module_t ko_module_vectorio;
const ko_obj_module_t ko_module_vectorio = {{&ko_type_module}, (ko_obj_dict_t *)&vectorio_module_globals};
