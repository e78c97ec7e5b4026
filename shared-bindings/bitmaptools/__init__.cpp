// bitmaptools: argument tables and validation for drawing on displayio bitmaps.
#include "shared-module/bitmaptools/draw.h"
#include "shared-module/bitmaptools/transform.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/objexcept.h"
#include "py/enum.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"

// Each row ties an enum member to the name scripts see and to the C constant it carries. The
// argument p is handed through to X untouched on every row, so the expanding macro can build names
// from it. The last column must hold bitmaptools_blendmode_t values, because alphablend casts the
// looked-up number straight to that type.
#define BITMAPTOOLS_BLENDMODE_MEMBERS(X, p)                    \
    X(p, Normal, KO_QSTR_Normal, BITMAPTOOLS_BLEND_NORMAL)     \
    X(p, Screen, KO_QSTR_Screen, BITMAPTOOLS_BLEND_SCREEN)
// The prefix given here is used again further down: alphablend looks values up through
// bitmaptools_blendmode_type and takes its default from VL_ENUM_ROM_PTR(bitmaptools_blendmode,
// Normal), and the module table exports the type. Renaming the prefix or the Normal member means
// changing those places too.
VL_ENUM_DEFINE(bitmaptools_blendmode, KO_QSTR_bitmaptools, KO_QSTR_BlendMode, BITMAPTOOLS_BLENDMODE_MEMBERS);

// These rows work like the blend mode rows above. The constants must belong to
// bitmaptools_dither_t, since dither casts the looked-up value to it, and the Atkinson member must
// stay because it is the default algorithm there.
#define BITMAPTOOLS_DITHER_MEMBERS(X, p)                                      \
    X(p, Atkinson, KO_QSTR_Atkinson, BITMAPTOOLS_DITHER_ATKINSON)             \
    X(p, FloydStenberg, KO_QSTR_FloydStenberg, BITMAPTOOLS_DITHER_FLOYD_STEINBERG)
VL_ENUM_DEFINE(bitmaptools_dither, KO_QSTR_bitmaptools, KO_QSTR_DitherAlgorithm, BITMAPTOOLS_DITHER_MEMBERS);

namespace {

// The limits are those of a signed 16-bit integer, although coordinates travel as int32_t. The
// spare width means the difference of two accepted coordinates cannot overflow: the largest is
// 32767 - (-32768) = 65535.
constexpr ko_int_t COORD_MIN = -32768;
constexpr ko_int_t COORD_MAX = 32767;

// Turns a script object into a bitmap pointer, or raises with the argument's name. The type check
// has to come first, because the cast and the field reads after it are only valid on a real bitmap
// object. Callers pass write as true for a bitmap that will be drawn on and false for one that is
// only read, so a read-only bitmap is still accepted as a source.
displayio_bitmap_t *bitmap_arg(ko_obj_t o, qstr name, bool write) {
    ko_arg_validate_type(o, &displayio_bitmap_type, name);
    displayio_bitmap_t *b = (displayio_bitmap_t *)KO_OBJ_TO_PTR(o);
    // A deinitialized bitmap is refused here, before callers go on to use its width, height or
    // bits_per_value for their own range checks.
    if (common_hal_displayio_bitmap_deinited(b)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    if (write && b->read_only) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
    return b;
}

// Checks that a pixel value fits the bitmap's depth. With 4 bits per value the limit is (1 << 4) -
// 1 = 15, and with 16 bits it is 65535. The bitmap must already have passed bitmap_arg, as its
// depth is read here.
uint32_t value_arg(const displayio_bitmap_t *b, ko_int_t v, qstr name) {
    // A 32-bit bitmap skips the check, since shifting a 32-bit 1 by 32 places is undefined in C++.
    // At that depth the value is simply converted, so -1 becomes 0xFFFFFFFF.
    if (b->bits_per_value < 32) {
        ko_arg_validate_int_range(v, 0, (ko_int_t)((1u << b->bits_per_value) - 1), name);
    }
    return (uint32_t)v;
}

// For optional values that arrive as objects so that None can mean "not given". The caller must
// deal with None first; anything else has to be an integer before the depth check is applied.
uint32_t value_obj_arg(const displayio_bitmap_t *b, ko_obj_t o, qstr name) {
    return value_arg(b, ko_arg_validate_type_int(o, name), name);
}

// Accepts positions outside the bitmap, negative ones included, as long as they lie within the
// 16-bit limits. Arguments that must lie on the bitmap are range-checked against its size by their
// own functions instead.
int32_t coord(ko_int_t v, qstr name) { return (int32_t)ko_arg_validate_int_range(v, COORD_MIN, COORD_MAX, name); }

// An optional end coordinate: None means the bitmap's own size.
int32_t end_arg(ko_obj_t o, int32_t size, qstr name) {
    // The end is exclusive, which is why size itself is a legal value. For a bitmap 64 wide, None
    // and 64 both give 64, 0 is accepted, and 65 raises.
    if (o == ko_const_none) {
        return size;
    }
    return (int32_t)ko_arg_validate_int_range(ko_arg_validate_type_int(o, name), 0, size, name);
}

// The entry points below share this pattern: parse the arguments against a constant table,
// validate the bitmaps, validate the values that depend on them, then call the drawing routine.
// Validation failures raise, so the checks done in earlier statements are finished before any
// pixel is touched.
ko_obj_t fill_region(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // These indexes must stay in the same order as the rows of allowed_args, because the parser
    // fills args by row position. Adding or moving a row without the matching enum change would
    // make later reads pick up the wrong argument. The same holds for each enum and table pair in
    // the functions below.
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_x1, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_y1, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_x2, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_y2, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_value, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    // The value can only be checked once dest is known to be a live bitmap, because the allowed
    // range comes from its depth.
    uint32_t value = value_arg(dest, args[ARG_value].u_int, KO_QSTR_value);
    // The four coord calls are function arguments, and C++ does not fix their order. When several
    // coordinates are out of range, which one the error names is therefore not something to rely
    // on. All of them are still checked before the fill starts.
    bitmaptools_fill_region(dest, coord(args[ARG_x1].u_int, KO_QSTR_x1), coord(args[ARG_y1].u_int, KO_QSTR_y1),
                            coord(args[ARG_x2].u_int, KO_QSTR_x2), coord(args[ARG_y2].u_int, KO_QSTR_y2), value);
    return ko_const_none;
}
// The minimum positional count is 0 because required arguments may also be given by keyword. It is
// the KO_ARG_REQUIRED flags in the table that mark what must be present.
KO_DEFINE_CONST_FUN_OBJ_KW(fill_region_obj, 0, fill_region);

// Takes the same arguments with the same checks as fill_region and differs only in the routine it
// calls. The two end points need not lie on the bitmap.
ko_obj_t draw_line(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_x1, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_y1, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_x2, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_y2, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_value, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    uint32_t value = value_arg(dest, args[ARG_value].u_int, KO_QSTR_value);
    bitmaptools_draw_line(dest, coord(args[ARG_x1].u_int, KO_QSTR_x1), coord(args[ARG_y1].u_int, KO_QSTR_y1),
                          coord(args[ARG_x2].u_int, KO_QSTR_x2), coord(args[ARG_y2].u_int, KO_QSTR_y2), value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(draw_line_obj, 0, draw_line);

// Reads point i of a coordinate list: a list or tuple of ints, or a buffer of integers.
struct coord_list_t {
    // Doubles as the tag for the two forms: non-null means the points come from this list or tuple
    // storage, null means they are read from buf.
    ko_obj_t *items;
    // Filled in only when items is null.
    ko_buffer_info_t buf;
    // Number of points, not bytes, for both forms.
    size_t len;
};

// Prepares a list for coord_at without reading or checking its elements. Lists and tuples are
// tried first and lend their item array directly, with no copy made. Other objects must offer a
// readable buffer, and an object that offers none gets a TypeError naming the argument and the
// type it was given.
void coord_list(ko_obj_t o, coord_list_t *c, qstr name) {
    c->items = nullptr;
    if (ko_obj_is_type(o, &ko_type_list) || ko_obj_is_type(o, &ko_type_tuple)) {
        ko_obj_get_array(o, &c->len, &c->items);
        return;
    }
    if (!ko_get_buffer(o, &c->buf, KO_BUFFER_READ)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), name, KO_QSTR_list,
                                ko_obj_get_type(o)->name);
    }
    size_t align;
    size_t sz = ko_binary_get_size('@', (char)c->buf.typecode, &align);
    // Converts bytes to elements, rounding down: 7 bytes of a 2-byte type give 3 points. An
    // element size of 0 gives an empty list instead of a division by zero.
    c->len = sz == 0 ? 0 : c->buf.len / sz;
}

// The caller must keep i below c->len, as no bound is checked here. Both forms end up as an object
// that has to be an integer, so a buffer of floats is refused at this point even though coord_list
// accepted it. The result then goes through the same 16-bit limits as any other coordinate.
int32_t coord_at(const coord_list_t *c, size_t i, qstr name) {
    ko_obj_t v = c->items ? c->items[i] : ko_binary_get_val_array((char)c->buf.typecode, c->buf.buf, i);
    return coord(ko_arg_validate_type_int(v, name), name);
}

ko_obj_t draw_polygon(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_dest, ARG_xs, ARG_ys, ARG_value, ARG_close };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_xs, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_ys, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_value, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_close, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    uint32_t value = value_arg(dest, args[ARG_value].u_int, KO_QSTR_value);
    coord_list_t xs, ys;
    coord_list(args[ARG_xs].u_obj, &xs, KO_QSTR_xs);
    coord_list(args[ARG_ys].u_obj, &ys, KO_QSTR_ys);
    // Both lists are indexed with the same i in the loop below, so unequal lengths have to be
    // refused before any point is read.
    ko_arg_validate_length(ys.len, xs.len, KO_QSTR_ys);
    for (size_t i = 0; i + 1 < xs.len; i++) {
        bitmaptools_draw_line(dest, coord_at(&xs, i, KO_QSTR_xs), coord_at(&ys, i, KO_QSTR_ys),
                              coord_at(&xs, i + 1, KO_QSTR_xs), coord_at(&ys, i + 1, KO_QSTR_ys), value);
    }
    // The closing line joins the last point to the first, and only makes sense from three points
    // up. With two points it would just retrace the line already drawn.
    if (args[ARG_close].u_bool && xs.len > 2) {
        size_t last = xs.len - 1;
        bitmaptools_draw_line(dest, coord_at(&xs, last, KO_QSTR_xs), coord_at(&ys, last, KO_QSTR_ys),
                              coord_at(&xs, 0, KO_QSTR_xs), coord_at(&ys, 0, KO_QSTR_ys), value);
    } else if (xs.len == 1) {
        // A single point produced no line in the loop, so it is drawn as a line from the point to
        // itself, whatever close says. An empty list reaches neither branch and draws nothing.
        int32_t x = coord_at(&xs, 0, KO_QSTR_xs), y = coord_at(&ys, 0, KO_QSTR_ys);
        bitmaptools_draw_line(dest, x, y, x, y, value);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(draw_polygon_obj, 0, draw_polygon);

ko_obj_t draw_circle(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_radius, ARG_value };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_x, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_y, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_radius, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_value, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    uint32_t value = value_arg(dest, args[ARG_value].u_int, KO_QSTR_value);
    // The radius may be 0 but not negative, and shares the upper limit of the coordinates. The
    // centre goes through coord, so it may lie off the bitmap.
    int32_t r = (int32_t)ko_arg_validate_int_range(args[ARG_radius].u_int, 0, COORD_MAX, KO_QSTR_radius);
    bitmaptools_draw_circle(dest, coord(args[ARG_x].u_int, KO_QSTR_x), coord(args[ARG_y].u_int, KO_QSTR_y), r, value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(draw_circle_obj, 0, draw_circle);

ko_obj_t blit(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // x and y place the copy in the destination, while x1, y1, x2 and y2 select the part of the
    // source to take.
    enum { ARG_dest, ARG_source, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source, ARG_skip_dest };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_source_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_x, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_y, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_x1, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_y1, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_x2, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_y2, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_skip_source_index, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_skip_dest_index, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, KO_QSTR_source_bitmap, false);
    // A deeper source could hold values that the destination has no room for. Copying from 4 bits
    // to 8 is accepted, and from 8 bits to 4 is refused.
    if (source->bits_per_value > dest->bits_per_value) {
        ko_raise_ValueError(KO_ERROR_TEXT("source palette too large"));
    }
    // The source rectangle is held to the source's own size, unlike x and y, which may fall
    // outside the destination. The upper limit includes the width itself, so an empty rectangle at
    // the far edge is allowed.
    int32_t x1 = (int32_t)ko_arg_validate_int_range(args[ARG_x1].u_int, 0, source->width, KO_QSTR_x1);
    int32_t y1 = (int32_t)ko_arg_validate_int_range(args[ARG_y1].u_int, 0, source->height, KO_QSTR_y1);
    int32_t x2 = end_arg(args[ARG_x2].u_obj, source->width, KO_QSTR_x2);
    int32_t y2 = end_arg(args[ARG_y2].u_obj, source->height, KO_QSTR_y2);
    // Each skip has its own flag next to the value, since 0 is a valid pixel value and could not
    // also stand for "nothing to skip". The values are not compared with the bitmap depth here.
    bitmaptools_skip_t skip = {false, false, 0, 0};
    if (args[ARG_skip_source].u_obj != ko_const_none) {
        skip.source = true;
        skip.source_value = (uint32_t)ko_arg_validate_type_int(args[ARG_skip_source].u_obj, KO_QSTR_skip_source_index);
    }
    if (args[ARG_skip_dest].u_obj != ko_const_none) {
        skip.dest = true;
        skip.dest_value = (uint32_t)ko_arg_validate_type_int(args[ARG_skip_dest].u_obj, KO_QSTR_skip_dest_index);
    }
    // The corners may be given in either order. They are sorted per axis here, so x1 = 10 and x2 =
    // 4 is passed on as 4 to 10, with the smaller pair first.
    bitmaptools_blit(dest, source, coord(args[ARG_x].u_int, KO_QSTR_x), coord(args[ARG_y].u_int, KO_QSTR_y),
                     x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1, &skip);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(blit_obj, 0, blit);

// Callback handed to the fill through bitmaptools_seeds_t for when its list of points is full. It
// doubles the capacity, so the first call goes from 32 to 64. Because it doubles, the starting
// capacity must not be 0.
bool grow_seeds(bitmaptools_seeds_t *s) {
    size_t n = s->n * 2;
    // The block may move when it is resized, so pointers into the old array must not be kept
    // across a call. The new capacity is stored only after the resize has come back.
    s->points = (bitmaptools_point_t *)m_realloc(s->points, m_array_bytes(n, sizeof(bitmaptools_point_t)));
    s->n = n;
    return true;
}

ko_obj_t boundary_fill(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_fill, ARG_replaced };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_x, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_y, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_fill_color_value, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_replaced_color_value, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    // The start point must be a real pixel, because get_pixel may be asked for its value just
    // below. That makes the upper limit width - 1, not width as for an exclusive end.
    int32_t x = (int32_t)ko_arg_validate_int_range(args[ARG_x].u_int, 0, (ko_int_t)dest->width - 1, KO_QSTR_x);
    int32_t y = (int32_t)ko_arg_validate_int_range(args[ARG_y].u_int, 0, (ko_int_t)dest->height - 1, KO_QSTR_y);
    uint32_t fill = value_arg(dest, args[ARG_fill].u_int, KO_QSTR_fill_color_value);
    // Without an explicit value, the fill replaces whatever value the start pixel has. This read
    // has to happen before the fill changes the bitmap. A given value is checked against the depth
    // like the fill value.
    uint32_t replaced = args[ARG_replaced].u_obj == ko_const_none
                            ? common_hal_displayio_bitmap_get_pixel(dest, (int16_t)x, (int16_t)y)
                            : value_obj_arg(dest, args[ARG_replaced].u_obj, KO_QSTR_replaced_color_value);
    // The capacity in the second field must match the number of points allocated in the first, as
    // grow_seeds computes the next size from it.
    bitmaptools_seeds_t seeds = {m_new(bitmaptools_point_t, 32), 32, grow_seeds};
    bitmaptools_boundary_fill(dest, x, y, fill, replaced, &seeds);
    // Frees through the struct and not through a saved copy of the first pointer, since grow_seeds
    // may have replaced the array during the fill.
    m_free(seeds.points);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(boundary_fill_obj, 0, boundary_fill);

// The region and element size shared by arrayblit and arrayread; checks the buffer is big enough.
struct array_region_t {
    // After array_region returns, x1 <= x2 and y1 <= y2, and the ends are exclusive.
    int32_t x1, y1, x2, y2;
    // Bytes per buffer element, limited to 1, 2 or 4.
    size_t elem_size;
};

// The args pointer must point at four consecutive parsed values in the order x1, y1, x2, y2. The
// first two are read as plain integers and the last two as objects that may be None, so both
// callers' tables must keep that order and those kinds.
void array_region(displayio_bitmap_t *b, const ko_buffer_info_t *buf, const ko_arg_val_t *args,
                  array_region_t *r) {
    r->x1 = (int32_t)ko_arg_validate_int_range(args[0].u_int, 0, b->width, KO_QSTR_x1);
    r->y1 = (int32_t)ko_arg_validate_int_range(args[1].u_int, 0, b->height, KO_QSTR_y1);
    r->x2 = end_arg(args[2].u_obj, b->width, KO_QSTR_x2);
    r->y2 = end_arg(args[3].u_obj, b->height, KO_QSTR_y2);
    // Sorting comes before the size is worked out below. A reversed pair would make the difference
    // negative, and the cast to size_t would turn it into an enormous count.
    if (r->x1 > r->x2) { int32_t t = r->x1; r->x1 = r->x2; r->x2 = t; }
    if (r->y1 > r->y2) { int32_t t = r->y1; r->y1 = r->y2; r->y2 = t; }
    size_t align;
    r->elem_size = ko_binary_get_size('@', (char)buf->typecode, &align);
    // Besides limiting the formats, this keeps a size of 0 from reaching the division below.
    if (r->elem_size != 1 && r->elem_size != 2 && r->elem_size != 4) {
        ko_raise_ValueError(KO_ERROR_TEXT("invalid element size"));
    }
    // One buffer element is needed per pixel of the region, whatever the bitmap's depth. A region
    // from (2, 1) to (10, 4) needs 8 * 3 = 24 elements, which is 48 bytes of a 2-byte type. A
    // longer buffer is accepted, and an empty region needs nothing.
    size_t count = (size_t)(r->x2 - r->x1) * (size_t)(r->y2 - r->y1);
    ko_arg_validate_length_min(buf->len / r->elem_size, count, KO_QSTR_data);
}

ko_obj_t arrayblit(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_data, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_x1, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_y1, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_x2, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_y2, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_skip_index, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *b = bitmap_arg(args[ARG_bitmap].u_obj, KO_QSTR_bitmap, true);
    ko_buffer_info_t buf;
    ko_get_buffer_raise(args[ARG_data].u_obj, &buf, KO_BUFFER_READ);
    array_region_t r;
    // Passing args + ARG_x1 relies on the x1, y1, x2 and y2 rows being next to each other in the
    // table.
    array_region(b, &buf, args + ARG_x1, &r);
    bool skip = args[ARG_skip].u_obj != ko_const_none;
    // The skip value must be an integer but is not compared with the bitmap depth. When skip is
    // false, the 0 is only a filler.
    uint32_t skip_value = skip ? (uint32_t)ko_arg_validate_type_int(args[ARG_skip].u_obj, KO_QSTR_skip_index) : 0;
    bitmaptools_arrayblit(b, buf.buf, r.elem_size, r.x1, r.y1, r.x2, r.y2, skip, skip_value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(arrayblit_obj, 0, arrayblit);

// The reverse direction of arrayblit, so the access rights swap: the bitmap is only read and may
// be read-only, while the buffer has to be writable.
ko_obj_t arrayread(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_data, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_x1, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_y1, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_x2, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_y2, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *b = bitmap_arg(args[ARG_bitmap].u_obj, KO_QSTR_bitmap, false);
    ko_buffer_info_t buf;
    ko_get_buffer_raise(args[ARG_data].u_obj, &buf, KO_BUFFER_WRITE);
    array_region_t r;
    array_region(b, &buf, args + ARG_x1, &r);
    bitmaptools_arrayread(b, buf.buf, r.elem_size, r.x1, r.y1, r.x2, r.y2);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(arrayread_obj, 0, arrayread);

// A point argument: a pair of ints.
void point_arg(ko_obj_t o, qstr name, int32_t *x, int32_t *y) {
    ko_obj_t *items;
    size_t n;
    // Only a tuple or list is taken here, unlike in coord_list, where a buffer will do as well.
    if (!ko_obj_is_type(o, &ko_type_tuple) && !ko_obj_is_type(o, &ko_type_list)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), name, KO_QSTR_tuple,
                                ko_obj_get_type(o)->name);
    }
    ko_obj_get_array(o, &n, &items);
    // The length is checked before items[0] and items[1] are read, so a shorter sequence raises
    // instead of being read past its end.
    ko_arg_validate_length(n, 2, name);
    *x = coord(ko_arg_validate_type_int(items[0], name), name);
    *y = coord(ko_arg_validate_type_int(items[1], name), name);
}

// Gives an optional coordinate its default. The default is returned as it is; only a value from
// the script goes through the type and range checks.
int32_t int_or(ko_obj_t o, int32_t dflt, qstr name) {
    return o == ko_const_none ? dflt : coord(ko_arg_validate_type_int(o, name), name);
}

ko_obj_t rotozoom(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_ox, ARG_oy, ARG_dest_clip0, ARG_dest_clip1, ARG_px, ARG_py,
           ARG_source_clip0, ARG_source_clip1, ARG_angle, ARG_scale, ARG_skip };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_source_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_ox, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_oy, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_dest_clip0, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_dest_clip1, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_px, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_py, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_source_clip0, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_source_clip1, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_angle, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_scale, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_skip_index, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, KO_QSTR_source_bitmap, false);
    // The anchor points default to the centres of the two bitmaps, with integer division: a width
    // of 5 gives 2. An explicit anchor may lie outside its bitmap.
    int32_t ox = int_or(args[ARG_ox].u_obj, dest->width / 2, KO_QSTR_ox);
    int32_t oy = int_or(args[ARG_oy].u_obj, dest->height / 2, KO_QSTR_oy);
    int32_t px = int_or(args[ARG_px].u_obj, source->width / 2, KO_QSTR_px);
    int32_t py = int_or(args[ARG_py].u_obj, source->height / 2, KO_QSTR_py);
    // Both clips start as the whole bitmap, and each corner is replaced on its own. Giving only
    // dest_clip0 therefore keeps the far corner at the full width and height.
    bitmaptools_clip_t dc = {0, 0, dest->width, dest->height}, sc = {0, 0, source->width, source->height};
    if (args[ARG_dest_clip0].u_obj != ko_const_none) point_arg(args[ARG_dest_clip0].u_obj, KO_QSTR_dest_clip0, &dc.x1, &dc.y1);
    if (args[ARG_dest_clip1].u_obj != ko_const_none) point_arg(args[ARG_dest_clip1].u_obj, KO_QSTR_dest_clip1, &dc.x2, &dc.y2);
    if (args[ARG_source_clip0].u_obj != ko_const_none) point_arg(args[ARG_source_clip0].u_obj, KO_QSTR_source_clip0, &sc.x1, &sc.y1);
    if (args[ARG_source_clip1].u_obj != ko_const_none) point_arg(args[ARG_source_clip1].u_obj, KO_QSTR_source_clip1, &sc.x2, &sc.y2);
    ko_float_t angle = args[ARG_angle].u_obj == ko_const_none ? 0.0f : ko_arg_validate_type_float(args[ARG_angle].u_obj, KO_QSTR_angle);
    ko_float_t scale = args[ARG_scale].u_obj == ko_const_none ? 1.0f
                       : ko_arg_validate_obj_float_range(args[ARG_scale].u_obj, 0, 1000, KO_QSTR_scale);
    // The test is written as a negated >= so that a NaN scale fails it too. The lower bound of
    // 1/64 limits the fixed-point factors below to 65536 * 64 = 4194304, well inside int32_t. An
    // infinite or NaN angle is refused because its sine and cosine have no usable value. If both
    // arguments are bad, the message names scale.
    if (!(scale >= 1.0f / 64.0f) || !std::isfinite(angle)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q out of range"), scale >= 1.0f / 64.0f ? KO_QSTR_angle : KO_QSTR_scale);
    }
    // cos and sin over the scale in 16.16 fixed point: the mapping is exact integer work from here.
    int32_t c = (int32_t)lrintf(cosf(angle) * 65536.0f / scale);
    // The angle is in radians, as sinf and cosf expect. Angle 0 with scale 2 gives c = 32768 and s
    // = 0, that is 0.5 and 0 in 16.16 form.
    int32_t s = (int32_t)lrintf(sinf(angle) * 65536.0f / scale);
    bool skip = args[ARG_skip].u_obj != ko_const_none;
    uint32_t skip_value = skip ? (uint32_t)ko_arg_validate_type_int(args[ARG_skip].u_obj, KO_QSTR_skip_index) : 0;
    bitmaptools_rotozoom(dest, ox, oy, &dc, source, px, py, &sc, c, s, skip, skip_value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(rotozoom_obj, 0, rotozoom);

// RGB565 (true) or L8 (false), the two colour spaces the blends and dithers read.
bool colorspace_arg(ko_obj_t o, qstr name) {
    int cs = vl_enum_value(&displayio_colorspace_type, o, name);
    // The enum type has other members that are valid elsewhere, so getting a value from it is not
    // enough. Callers turn the result into a required depth, with true meaning 16 bits and false
    // meaning 8.
    if (cs != DISPLAYIO_COLORSPACE_RGB565 && cs != DISPLAYIO_COLORSPACE_L8) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("invalid %q"), name);
    }
    return cs == DISPLAYIO_COLORSPACE_RGB565;
}

ko_obj_t alphablend(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_dest, ARG_s1, ARG_s2, ARG_cs, ARG_f1, ARG_f2, ARG_mode, ARG_skip1, ARG_skip2 };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_source_bitmap_1, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_source_bitmap_2, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_colorspace, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_factor_1, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_factor_2, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_blendmode, KO_ARG_OBJ, {.u_rom_obj = VL_ENUM_ROM_PTR(bitmaptools_blendmode, Normal)}},
        {KO_QSTR_skip_source1_index, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_skip_source2_index, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    displayio_bitmap_t *s1 = bitmap_arg(args[ARG_s1].u_obj, KO_QSTR_source_bitmap_1, false);
    displayio_bitmap_t *s2 = bitmap_arg(args[ARG_s2].u_obj, KO_QSTR_source_bitmap_2, false);
    bool rgb565 = colorspace_arg(args[ARG_cs].u_obj, KO_QSTR_colorspace);
    // All three bitmaps must have the same size, so one pixel position is valid in each of them.
    // There is no clipping or offset argument to make up for a difference.
    if (s1->width != dest->width || s1->height != dest->height || s2->width != dest->width ||
        s2->height != dest->height) {
        ko_raise_ValueError(KO_ERROR_TEXT("Bitmap size and depth must match"));
    }
    // The depth follows from the colour space: RGB565 needs 16 bits per value and L8 needs 8, for
    // the destination as well as both sources.
    uint32_t bits = rgb565 ? 16 : 8;
    if (dest->bits_per_value != bits || s1->bits_per_value != bits || s2->bits_per_value != bits) {
        ko_raise_ValueError(KO_ERROR_TEXT("Bitmap size and depth must match"));
    }
    ko_float_t f1 = args[ARG_f1].u_obj == ko_const_none ? 0.5f
                    : ko_arg_validate_obj_float_range(args[ARG_f1].u_obj, 0, 1, KO_QSTR_factor_1);
    // Without factor_2 the two weights add up to 1: factor_1 = 0.25 gives 0.75. When both are
    // given they are taken independently, and their sum may be more or less than 1.
    ko_float_t f2 = args[ARG_f2].u_obj == ko_const_none ? 1.0f - f1
                    : ko_arg_validate_obj_float_range(args[ARG_f2].u_obj, 0, 1, KO_QSTR_factor_2);
    int mode = vl_enum_value(&bitmaptools_blendmode_type, args[ARG_mode].u_obj, KO_QSTR_blendmode);
    bool skip1 = args[ARG_skip1].u_obj != ko_const_none, skip2 = args[ARG_skip2].u_obj != ko_const_none;
    uint32_t v1 = skip1 ? (uint32_t)ko_arg_validate_type_int(args[ARG_skip1].u_obj, KO_QSTR_skip_source1_index) : 0;
    uint32_t v2 = skip2 ? (uint32_t)ko_arg_validate_type_int(args[ARG_skip2].u_obj, KO_QSTR_skip_source2_index) : 0;
    // Factors become integers in units of 1/256, so 0.25 turns into 64, 0.75 into 192 and 1.0 into
    // 256. The full weight of 256 does not fit in 8 bits, so the parameter type must stay wider
    // than a byte.
    bitmaptools_alphablend(dest, s1, s2, rgb565, (int32_t)lrintf(f1 * 256.0f), (int32_t)lrintf(f2 * 256.0f),
                           (bitmaptools_blendmode_t)mode, skip1, v1, skip2, v2);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(alphablend_obj, 0, alphablend);

ko_obj_t dither(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_cs, ARG_algorithm };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_dest_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_source_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_source_colorspace, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_algorithm, KO_ARG_OBJ, {.u_rom_obj = VL_ENUM_ROM_PTR(bitmaptools_dither, Atkinson)}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, KO_QSTR_dest_bitmap, true);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, KO_QSTR_source_bitmap, false);
    bool rgb565 = colorspace_arg(args[ARG_cs].u_obj, KO_QSTR_source_colorspace);
    int algorithm = vl_enum_value(&bitmaptools_dither_type, args[ARG_algorithm].u_obj, KO_QSTR_algorithm);
    // The source depth must agree with the stated colour space, and the output is fixed at 1 bit
    // per pixel. Equal sizes are required because no offsets or clipping are offered.
    if (source->width != dest->width || source->height != dest->height ||
        source->bits_per_value != (rgb565 ? 16 : 8) || dest->bits_per_value != 1) {
        ko_raise_ValueError(KO_ERROR_TEXT("Bitmap size and depth must match"));
    }
    // Working space for the error diffusion: three rows of the bitmap's width plus 4 entries each.
    // A width of 128 gives 3 * 132 = 396 entries. It is allocated only after the checks above, so
    // a refused call never allocates it, and it is released once the routine returns.
    int16_t *errors = m_new(int16_t, 3 * ((size_t)dest->width + 4));
    bitmaptools_dither(dest, source, rgb565, (bitmaptools_dither_t)algorithm, errors);
    m_free(errors);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(dither_obj, 0, dither);

// The names scripts can reach on the module. A new function needs its function object defined
// above and a row here, and the count in the assertion below raised to match.
const ko_rom_map_elem_t bitmaptools_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_bitmaptools)},
    {KO_ROM_QSTR(KO_QSTR_fill_region), KO_ROM_PTR(&fill_region_obj)},
    {KO_ROM_QSTR(KO_QSTR_draw_line), KO_ROM_PTR(&draw_line_obj)},
    {KO_ROM_QSTR(KO_QSTR_draw_polygon), KO_ROM_PTR(&draw_polygon_obj)},
    {KO_ROM_QSTR(KO_QSTR_draw_circle), KO_ROM_PTR(&draw_circle_obj)},
    {KO_ROM_QSTR(KO_QSTR_blit), KO_ROM_PTR(&blit_obj)},
    {KO_ROM_QSTR(KO_QSTR_boundary_fill), KO_ROM_PTR(&boundary_fill_obj)},
    {KO_ROM_QSTR(KO_QSTR_arrayblit), KO_ROM_PTR(&arrayblit_obj)},
    {KO_ROM_QSTR(KO_QSTR_arrayread), KO_ROM_PTR(&arrayread_obj)},
    {KO_ROM_QSTR(KO_QSTR_rotozoom), KO_ROM_PTR(&rotozoom_obj)},
    {KO_ROM_QSTR(KO_QSTR_alphablend), KO_ROM_PTR(&alphablend_obj)},
    {KO_ROM_QSTR(KO_QSTR_dither), KO_ROM_PTR(&dither_obj)},
    {KO_ROM_QSTR(KO_QSTR_BlendMode), KO_ROM_PTR(&bitmaptools_blendmode_type)},
    {KO_ROM_QSTR(KO_QSTR_DitherAlgorithm), KO_ROM_PTR(&bitmaptools_dither_type)},
};
// Stops the build when a row is added or dropped without this number being changed as well.
static_assert(KO_ARRAY_SIZE(bitmaptools_module_globals_table) == 14);

KO_DEFINE_CONST_DICT(bitmaptools_module_globals, bitmaptools_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++. This earlier extern declaration
// gives the definition external linkage, so other source files can refer to the module.
extern const ko_obj_module_t ko_module_bitmaptools;
const ko_obj_module_t ko_module_bitmaptools = {{&ko_type_module},
                                               (ko_obj_dict_t *)&bitmaptools_module_globals};
