// displayio.TileGrid: construction with its size checks, tile access and the layer properties.
#include "shared-module/displayio/TileGrid.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/Shape.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Builds a grid that shows tiles cut from one bitmap through a pixel shader, and lets scripts
// change its cells and display settings. Construction measures the bitmap, settles the tile size
// and proves that the tiles divide the bitmap evenly before anything is allocated. Later changes
// keep to those results: cell_of holds cell positions inside the grid, tile numbers stay below
// tiles_in_bitmap, and a replacement bitmap must have the old one's size. self_of accepts subclass
// instances by finding their native base.
displayio_tilegrid_t *self_of(ko_obj_t o) {
    ko_obj_t n = ko_obj_cast_to_native_base(o, &displayio_tilegrid_type);
    if (n == KO_OBJ_NULL) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Must be a %q subclass."), KO_QSTR_TileGrid);
    }
    return (displayio_tilegrid_t *)KO_OBJ_TO_PTR(n);
}

// Returns its argument unchanged when the type is supported, so callers can wrap a value in it.
// The tests want the exact type, so an instance of a subclass is refused. The constructor and the
// pixel_shader setter both use it.
ko_obj_t shader_arg(ko_obj_t shader) {
    if (!ko_obj_is_exact_type(shader, &displayio_palette_type) &&
        !ko_obj_is_exact_type(shader, &displayio_colorconverter_type) &&
        !ko_obj_is_exact_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported %q type"), KO_QSTR_pixel_shader);
    }
    return shader;
}

// A common form for the size of the three bitmap kinds, whose native structures differ, so that
// the checks need not know which kind they were given.
struct bitmap_size_t {
    uint16_t width;
    uint16_t height;
};

// A Bitmap, an on-disk bitmap or a Shape: its size.
bitmap_size_t bitmap_arg(ko_obj_t bitmap) {
    // The exact type has to be known before the pointer cast, since each kind keeps its size in
    // its own structure. Subclass instances match none of the tests and end in the TypeError.
    if (ko_obj_is_exact_type(bitmap, &displayio_bitmap_type)) {
        auto *b = (displayio_bitmap_t *)KO_OBJ_TO_PTR(bitmap);
        return {b->width, b->height};
    }
    if (ko_obj_is_exact_type(bitmap, &displayio_ondiskbitmap_type)) {
        // For this kind the size sits in the separate info structure and not in the object itself.
        auto *b = (displayio_ondiskbitmap_t *)KO_OBJ_TO_PTR(bitmap);
        return {b->info->width, b->info->height};
    }
    if (ko_obj_is_exact_type(bitmap, &displayio_shape_type)) {
        auto *b = (displayio_shape_t *)KO_OBJ_TO_PTR(bitmap);
        return {b->width, b->height};
    }
    // The raise does not return to this function, so no size is needed after it.
    ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported %q type"), KO_QSTR_bitmap);
}

// Only the bitmap may be positional; pixel_shader is required but must be named. width and height
// count tiles, while tile_width and tile_height count pixels.
ko_obj_t tilegrid_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_bitmap, ARG_pixel_shader, ARG_width, ARG_height, ARG_tile_width, ARG_tile_height,
           ARG_default_tile, ARG_x, ARG_y };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_pixel_shader, KO_ARG_OBJ | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_width, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1}},
        {KO_QSTR_height, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1}},
        {KO_QSTR_tile_width, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_tile_height, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_default_tile, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_x, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_y, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Doubles as the type check for the bitmap, and the tile checks below need the size it gives.
    bitmap_size_t size = bitmap_arg(args[ARG_bitmap].u_obj);
    bitmap_size_t *bitmap = &size;
    ko_obj_t shader = shader_arg(args[ARG_pixel_shader].u_obj);
    // Sizes of 0 would divide by zero during rendering: a grid and its tiles have at least one pixel.
    ko_int_t width = ko_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, KO_QSTR_width);
    ko_int_t height = ko_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, KO_QSTR_height);
    // A tile size of 0, which is also the default, means the full bitmap size, so a grid built
    // without tile sizes treats the bitmap as one tile. The replacement must come before the range
    // check, which would refuse the 0.
    ko_int_t tile_width = args[ARG_tile_width].u_int == 0 ? bitmap->width : args[ARG_tile_width].u_int;
    ko_int_t tile_height = args[ARG_tile_height].u_int == 0 ? bitmap->height : args[ARG_tile_height].u_int;
    // Has to run before the remainder tests below, which divide by these values.
    tile_width = ko_arg_validate_int_range(tile_width, 1, 32767, KO_QSTR_tile_width);
    tile_height = ko_arg_validate_int_range(tile_height, 1, 32767, KO_QSTR_tile_height);
    // A partial tile at the edge is not allowed. A 64-pixel bitmap takes tiles 16 wide, giving 4
    // per row, but not 24 wide, since 16 pixels would be left over.
    if (bitmap->width % tile_width != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    if (bitmap->height % tile_height != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    // Limits the whole grid in pixels, which the separate checks do not: 200 tiles of 160 pixels
    // make 32000 and pass, 200 of 164 make 32800 and fail. Both factors are at most 32767, so the
    // product still fits a 32-bit signed integer.
    if (width * tile_width > 32767 || height * tile_height > 32767) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), KO_QSTR_width, 1, 32767);
    }
    // Allocated only after the checks above, so a refused argument leaves no unfinished grid.
    displayio_tilegrid_t *self = ko_obj_malloc(displayio_tilegrid_t, &displayio_tilegrid_type);
    // The two quotients are the tile columns and rows in the bitmap, exact because of the
    // remainder tests. A 64 by 32 bitmap with 16 by 16 tiles gives 4 and 2. The width and height
    // that follow describe the grid, which may be larger or smaller than that.
    common_hal_displayio_tilegrid_construct(self, args[ARG_bitmap].u_obj, (uint16_t)(bitmap->width / tile_width),
                                            (uint16_t)(bitmap->height / tile_height), shader, (uint16_t)width,
                                            (uint16_t)height, (uint16_t)tile_width, (uint16_t)tile_height,
                                            (uint16_t)args[ARG_x].u_int, (uint16_t)args[ARG_y].u_int,
                                            (uint16_t)args[ARG_default_tile].u_int);
    return KO_OBJ_FROM_PTR(self);
}

// Converts a subscript into a cell, written to x and y only once it is known to lie inside the
// grid. It accepts an (x, y) tuple or a single number that counts cells row by row.
void cell_of(displayio_tilegrid_t *self, ko_obj_t index, uint16_t *x, uint16_t *y) {
    ko_int_t cx, cy;
    if (ko_obj_is_type(index, &ko_type_tuple)) {
        ko_obj_t *items;
        ko_obj_get_array_fixed_n(index, 2, &items);
        cx = ko_obj_get_int(items[0]);
        cy = ko_obj_get_int(items[1]);
    } else {
        ko_int_t i = ko_obj_get_int(index);
        // Negative numbers are refused rather than counted from the end, unlike the subscripts of
        // a Group or a Palette.
        if (i < 0) {
            ko_raise_IndexError(KO_ERROR_TEXT("Tile index out of bounds"));
        }
        // In a grid 5 tiles wide, index 12 gives column 2 and row 2.
        cx = i % self->width_in_tiles;
        cy = i / self->width_in_tiles;
    }
    // Covers both forms. In a grid 5 wide and 3 high, index 15 gives row 3 and fails; the tuple
    // (5, 0) fails too and does not run on into the next row.
    if (cx < 0 || cy < 0 || cx >= self->width_in_tiles || cy >= self->height_in_tiles) {
        ko_raise_IndexError(KO_ERROR_TEXT("Tile index out of bounds"));
    }
    *x = (uint16_t)cx;
    *y = (uint16_t)cy;
}

// Reads or stores the tile number of one cell. Slices are turned away first because cell_of yields
// a single cell.
ko_obj_t tilegrid_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    displayio_tilegrid_t *self = self_of(self_in);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Slices not supported"));
    }
    // Deletion arrives as a null value; it and an assigned None are reported to the runtime as
    // unsupported, since a cell has to hold a tile number.
    if (value == KO_OBJ_NULL || value == ko_const_none) {
        return KO_OBJ_NULL;
    }
    uint16_t x, y;
    // Runs for reads and writes alike, so an index outside the grid raises before the new value is
    // examined.
    cell_of(self, index, &x, &y);
    if (value == KO_OBJ_SENTINEL) {
        return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_tile(self, x, y));
    }
    // The tile number must name a tile of the bitmap: with 8 tiles, 0 to 7 are accepted. The check
    // also makes the uint16_t cast below lossless for the accepted values.
    ko_int_t tile = ko_arg_validate_int_range(ko_obj_get_int(value), 0, (ko_int_t)self->tiles_in_bitmap - 1, KO_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, x, y, (uint16_t)tile);
    return ko_const_none;
}

// Generates the getter, the setter and the property object for one on/off setting. The name is
// pasted into the common_hal calls, so it must match a native get and set pair exactly. The setter
// takes any object and uses its truth value.
#define TG_BOOL_PROP(name)                                                                          \
    ko_obj_t tilegrid_get_##name(ko_obj_t self_in) {                                                \
        return ko_obj_new_bool(common_hal_displayio_tilegrid_get_##name(self_of(self_in)));        \
    }                                                                                               \
    KO_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);                      \
    ko_obj_t tilegrid_set_##name(ko_obj_t self_in, ko_obj_t v) {                                    \
        common_hal_displayio_tilegrid_set_##name(self_of(self_in), ko_obj_is_true(v));             \
        return ko_const_none;                                                                       \
    }                                                                                               \
    KO_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_##name##_obj, tilegrid_set_##name);                      \
    DISPLAYIO_PROPERTY_GETSET(tilegrid_##name##_obj, tilegrid_get_##name##_obj, tilegrid_set_##name##_obj);

// Each use defines a tilegrid_..._obj property that the table below refers to, so a new setting
// needs both a use here and a row there.
TG_BOOL_PROP(hidden)
TG_BOOL_PROP(flip_x)
TG_BOOL_PROP(flip_y)
TG_BOOL_PROP(transpose_xy)

#define TG_POS_PROP(name)                                                                           \
    ko_obj_t tilegrid_get_##name(ko_obj_t self_in) {                                                \
        return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_##name(self_of(self_in)));   \
    }                                                                                               \
    KO_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);                      \
    ko_obj_t tilegrid_set_##name(ko_obj_t self_in, ko_obj_t v) {                                    \
        ko_int_t i = ko_arg_validate_int_range(ko_obj_get_int(v), -32768, 32767, KO_QSTR_##name);  \
        common_hal_displayio_tilegrid_set_##name(self_of(self_in), (int16_t)i);                    \
        return ko_const_none;                                                                       \
    }                                                                                               \
    KO_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_##name##_obj, tilegrid_set_##name);                      \
    DISPLAYIO_PROPERTY_GETSET(tilegrid_##name##_obj, tilegrid_get_##name##_obj, tilegrid_set_##name##_obj);

TG_POS_PROP(x)
TG_POS_PROP(y)

#define TG_RO_PROP(name)                                                                            \
    ko_obj_t tilegrid_get_##name(ko_obj_t self_in) {                                                \
        return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_##name(self_of(self_in)));   \
    }                                                                                               \
    KO_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);                      \
    DISPLAYIO_PROPERTY_GETTER(tilegrid_##name##_obj, tilegrid_get_##name##_obj);

TG_RO_PROP(width)
TG_RO_PROP(height)
TG_RO_PROP(tile_width)
TG_RO_PROP(tile_height)

ko_obj_t tilegrid_get_pixel_shader(ko_obj_t self_in) {
    // Hands back the shader object itself, not a copy made here.
    return common_hal_displayio_tilegrid_get_pixel_shader(self_of(self_in));
}
KO_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_pixel_shader_obj, tilegrid_get_pixel_shader);
ko_obj_t tilegrid_set_pixel_shader(ko_obj_t self_in, ko_obj_t v) {
    // Both arguments are evaluated before the call, so an unsupported shader raises while the grid
    // still has its old one.
    common_hal_displayio_tilegrid_set_pixel_shader(self_of(self_in), shader_arg(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_pixel_shader_obj, tilegrid_set_pixel_shader);
DISPLAYIO_PROPERTY_GETSET(tilegrid_pixel_shader_obj, tilegrid_get_pixel_shader_obj, tilegrid_set_pixel_shader_obj);

ko_obj_t tilegrid_get_bitmap(ko_obj_t self_in) { return common_hal_displayio_tilegrid_get_bitmap(self_of(self_in)); }
KO_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_bitmap_obj, tilegrid_get_bitmap);
// Replaces the bitmap without recomputing the tile layout, which is why the size must not change.
// The kind may change: a Shape can take the place of a Bitmap of equal size.
ko_obj_t tilegrid_set_bitmap(ko_obj_t self_in, ko_obj_t v) {
    displayio_tilegrid_t *self = self_of(self_in);
    bitmap_size_t nb = bitmap_arg(v);
    // Measured from the present bitmap each time, so no separate copy of the size has to be kept
    // in step.
    bitmap_size_t ob = bitmap_arg(self->bitmap);
    // The tile counts were worked out from the old size at construction. With another size, stored
    // tile numbers could point past the end of the new bitmap.
    if (nb.width != ob.width || nb.height != ob.height) {
        ko_raise_ValueError(KO_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(self, v);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_bitmap_obj, tilegrid_set_bitmap);
DISPLAYIO_PROPERTY_GETSET(tilegrid_bitmap_obj, tilegrid_get_bitmap_obj, tilegrid_set_bitmap_obj);

// Takes one sequence, as a touch reading gives it, and answers whether its point lies in the grid
// as the native layer judges it.
ko_obj_t tilegrid_contains(ko_obj_t self_in, ko_obj_t touch) {
    ko_obj_t *items;
    // Exactly three items are required, although only the first two, x and y, are used.
    ko_obj_get_array_fixed_n(touch, 3, &items);
    return ko_obj_new_bool(common_hal_displayio_tilegrid_contains(
        self_of(self_in), (uint16_t)ko_obj_get_int(items[0]), (uint16_t)ko_obj_get_int(items[1])));
}
KO_DEFINE_CONST_FUN_OBJ_2(tilegrid_contains_obj, tilegrid_contains);

// The rows made by TG_RO_PROP have getters only: the grid and tile dimensions are fixed for
// scripts once the grid exists.
const ko_rom_map_elem_t tilegrid_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_hidden), KO_ROM_PTR(&tilegrid_hidden_obj)},
    {KO_ROM_QSTR(KO_QSTR_x), KO_ROM_PTR(&tilegrid_x_obj)},
    {KO_ROM_QSTR(KO_QSTR_y), KO_ROM_PTR(&tilegrid_y_obj)},
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&tilegrid_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&tilegrid_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_tile_width), KO_ROM_PTR(&tilegrid_tile_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_tile_height), KO_ROM_PTR(&tilegrid_tile_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_flip_x), KO_ROM_PTR(&tilegrid_flip_x_obj)},
    {KO_ROM_QSTR(KO_QSTR_flip_y), KO_ROM_PTR(&tilegrid_flip_y_obj)},
    {KO_ROM_QSTR(KO_QSTR_transpose_xy), KO_ROM_PTR(&tilegrid_transpose_xy_obj)},
    {KO_ROM_QSTR(KO_QSTR_pixel_shader), KO_ROM_PTR(&tilegrid_pixel_shader_obj)},
    {KO_ROM_QSTR(KO_QSTR_bitmap), KO_ROM_PTR(&tilegrid_bitmap_obj)},
    {KO_ROM_QSTR(KO_QSTR_contains), KO_ROM_PTR(&tilegrid_contains_obj)},
};
KO_DEFINE_CONST_DICT(tilegrid_locals_dict, tilegrid_locals_table);

}  // namespace

// The flag is needed for the many properties in the table, whose getters and setters would
// otherwise not run on attribute access. No unary_op is given, so len() has no handler here.
KO_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, KO_QSTR_TileGrid, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, tilegrid_make_new,
                         subscr, tilegrid_subscr,
                         locals_dict, &tilegrid_locals_dict);
