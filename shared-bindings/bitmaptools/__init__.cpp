// bitmaptools: argument tables and validation for drawing on displayio bitmaps.
#include "shared-module/bitmaptools/draw.h"

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/objexcept.h"
#include "py/runtime.h"

namespace {

constexpr ko_int_t COORD_MIN = -32768;
constexpr ko_int_t COORD_MAX = 32767;

displayio_bitmap_t *bitmap_arg(ko_obj_t o, qstr name, bool write) {
    ko_arg_validate_type(o, &displayio_bitmap_type, name);
    displayio_bitmap_t *b = (displayio_bitmap_t *)KO_OBJ_TO_PTR(o);
    if (common_hal_displayio_bitmap_deinited(b)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    if (write && b->read_only) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
    return b;
}

uint32_t value_arg(const displayio_bitmap_t *b, ko_int_t v, qstr name) {
    if (b->bits_per_value < 32) {
        ko_arg_validate_int_range(v, 0, (ko_int_t)((1u << b->bits_per_value) - 1), name);
    }
    return (uint32_t)v;
}

uint32_t value_obj_arg(const displayio_bitmap_t *b, ko_obj_t o, qstr name) {
    return value_arg(b, ko_arg_validate_type_int(o, name), name);
}

int32_t coord(ko_int_t v, qstr name) { return (int32_t)ko_arg_validate_int_range(v, COORD_MIN, COORD_MAX, name); }

// An optional end coordinate: None means the bitmap's own size.
int32_t end_arg(ko_obj_t o, int32_t size, qstr name) {
    if (o == ko_const_none) {
        return size;
    }
    return (int32_t)ko_arg_validate_int_range(ko_arg_validate_type_int(o, name), 0, size, name);
}

ko_obj_t fill_region(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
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
    bitmaptools_fill_region(dest, coord(args[ARG_x1].u_int, KO_QSTR_x1), coord(args[ARG_y1].u_int, KO_QSTR_y1),
                            coord(args[ARG_x2].u_int, KO_QSTR_x2), coord(args[ARG_y2].u_int, KO_QSTR_y2), value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(fill_region_obj, 0, fill_region);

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
    ko_obj_t *items;
    ko_buffer_info_t buf;
    size_t len;
};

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
    c->len = sz == 0 ? 0 : c->buf.len / sz;
}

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
    ko_arg_validate_length(ys.len, xs.len, KO_QSTR_ys);
    for (size_t i = 0; i + 1 < xs.len; i++) {
        bitmaptools_draw_line(dest, coord_at(&xs, i, KO_QSTR_xs), coord_at(&ys, i, KO_QSTR_ys),
                              coord_at(&xs, i + 1, KO_QSTR_xs), coord_at(&ys, i + 1, KO_QSTR_ys), value);
    }
    if (args[ARG_close].u_bool && xs.len > 2) {
        size_t last = xs.len - 1;
        bitmaptools_draw_line(dest, coord_at(&xs, last, KO_QSTR_xs), coord_at(&ys, last, KO_QSTR_ys),
                              coord_at(&xs, 0, KO_QSTR_xs), coord_at(&ys, 0, KO_QSTR_ys), value);
    } else if (xs.len == 1) {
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
    int32_t r = (int32_t)ko_arg_validate_int_range(args[ARG_radius].u_int, 0, COORD_MAX, KO_QSTR_radius);
    bitmaptools_draw_circle(dest, coord(args[ARG_x].u_int, KO_QSTR_x), coord(args[ARG_y].u_int, KO_QSTR_y), r, value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(draw_circle_obj, 0, draw_circle);

ko_obj_t blit(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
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
    if (source->bits_per_value > dest->bits_per_value) {
        ko_raise_ValueError(KO_ERROR_TEXT("source palette too large"));
    }
    int32_t x1 = (int32_t)ko_arg_validate_int_range(args[ARG_x1].u_int, 0, source->width, KO_QSTR_x1);
    int32_t y1 = (int32_t)ko_arg_validate_int_range(args[ARG_y1].u_int, 0, source->height, KO_QSTR_y1);
    int32_t x2 = end_arg(args[ARG_x2].u_obj, source->width, KO_QSTR_x2);
    int32_t y2 = end_arg(args[ARG_y2].u_obj, source->height, KO_QSTR_y2);
    bitmaptools_skip_t skip = {false, false, 0, 0};
    if (args[ARG_skip_source].u_obj != ko_const_none) {
        skip.source = true;
        skip.source_value = (uint32_t)ko_arg_validate_type_int(args[ARG_skip_source].u_obj, KO_QSTR_skip_source_index);
    }
    if (args[ARG_skip_dest].u_obj != ko_const_none) {
        skip.dest = true;
        skip.dest_value = (uint32_t)ko_arg_validate_type_int(args[ARG_skip_dest].u_obj, KO_QSTR_skip_dest_index);
    }
    bitmaptools_blit(dest, source, coord(args[ARG_x].u_int, KO_QSTR_x), coord(args[ARG_y].u_int, KO_QSTR_y),
                     x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1, &skip);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(blit_obj, 0, blit);

bool grow_seeds(bitmaptools_seeds_t *s) {
    size_t n = s->n * 2;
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
    int32_t x = (int32_t)ko_arg_validate_int_range(args[ARG_x].u_int, 0, (ko_int_t)dest->width - 1, KO_QSTR_x);
    int32_t y = (int32_t)ko_arg_validate_int_range(args[ARG_y].u_int, 0, (ko_int_t)dest->height - 1, KO_QSTR_y);
    uint32_t fill = value_arg(dest, args[ARG_fill].u_int, KO_QSTR_fill_color_value);
    uint32_t replaced = args[ARG_replaced].u_obj == ko_const_none
                            ? common_hal_displayio_bitmap_get_pixel(dest, (int16_t)x, (int16_t)y)
                            : value_obj_arg(dest, args[ARG_replaced].u_obj, KO_QSTR_replaced_color_value);
    bitmaptools_seeds_t seeds = {m_new(bitmaptools_point_t, 32), 32, grow_seeds};
    bitmaptools_boundary_fill(dest, x, y, fill, replaced, &seeds);
    m_free(seeds.points);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(boundary_fill_obj, 0, boundary_fill);

// The region and element size shared by arrayblit and arrayread; checks the buffer is big enough.
struct array_region_t {
    int32_t x1, y1, x2, y2;
    size_t elem_size;
};

void array_region(displayio_bitmap_t *b, const ko_buffer_info_t *buf, const ko_arg_val_t *args,
                  array_region_t *r) {
    r->x1 = (int32_t)ko_arg_validate_int_range(args[0].u_int, 0, b->width, KO_QSTR_x1);
    r->y1 = (int32_t)ko_arg_validate_int_range(args[1].u_int, 0, b->height, KO_QSTR_y1);
    r->x2 = end_arg(args[2].u_obj, b->width, KO_QSTR_x2);
    r->y2 = end_arg(args[3].u_obj, b->height, KO_QSTR_y2);
    if (r->x1 > r->x2) { int32_t t = r->x1; r->x1 = r->x2; r->x2 = t; }
    if (r->y1 > r->y2) { int32_t t = r->y1; r->y1 = r->y2; r->y2 = t; }
    size_t align;
    r->elem_size = ko_binary_get_size('@', (char)buf->typecode, &align);
    if (r->elem_size != 1 && r->elem_size != 2 && r->elem_size != 4) {
        ko_raise_ValueError(KO_ERROR_TEXT("invalid element size"));
    }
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
    array_region(b, &buf, args + ARG_x1, &r);
    bool skip = args[ARG_skip].u_obj != ko_const_none;
    uint32_t skip_value = skip ? (uint32_t)ko_arg_validate_type_int(args[ARG_skip].u_obj, KO_QSTR_skip_index) : 0;
    bitmaptools_arrayblit(b, buf.buf, r.elem_size, r.x1, r.y1, r.x2, r.y2, skip, skip_value);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(arrayblit_obj, 0, arrayblit);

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
};
static_assert(KO_ARRAY_SIZE(bitmaptools_module_globals_table) == 9);

KO_DEFINE_CONST_DICT(bitmaptools_module_globals, bitmaptools_module_globals_table);

}  // namespace

extern const ko_obj_module_t ko_module_bitmaptools;
const ko_obj_module_t ko_module_bitmaptools = {{&ko_type_module},
                                               (ko_obj_dict_t *)&bitmaptools_module_globals};
