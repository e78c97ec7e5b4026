// tilepalettemapper.TilePaletteMapper and its module table.
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Presents a per-tile colour mapping to Python as an object indexed by tile. A mapper is created
// from a pixel shader and a colour count, and its size stays 0 until it is bound to a grid, so
// indexing works after that. Reading and writing an element share one subscript function, which
// first turns the index into a tile position and then either copies the mapping out as a tuple or
// checks a list and stores it. Size, shader and grid are read-only properties.
tilepalettemapper_tilepalettemapper_t *self_of(ko_obj_t o) {
    return (tilepalettemapper_tilepalettemapper_t *)KO_OBJ_TO_PTR(o);
}

ko_obj_t tpm_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_pixel_shader, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_input_color_count, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    ko_obj_t shader = args[ARG_pixel_shader].u_obj;
    // Exact types are required, so subclasses are refused. The subscript code relies on this: it
    // tells a palette from a converter by the same exact comparison.
    if (!ko_obj_is_exact_type(shader, &displayio_palette_type) &&
        !ko_obj_is_exact_type(shader, &displayio_colorconverter_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported %q type"), KO_QSTR_pixel_shader);
    }
    tilepalettemapper_tilepalettemapper_t *self =
        ko_obj_malloc(tilepalettemapper_tilepalettemapper_t, &tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader, (uint16_t)args[ARG_input_color_count].u_int);
    return KO_OBJ_FROM_PTR(self);
}

// Accepts a flat index or an (x, y) pair and writes the tile position through the pointers. Flat
// indices run row by row: in a grid 4 tiles wide, index 6 becomes x = 6 % 4 = 2 and y = 6 / 4 = 1,
// the same tile as (2, 1).
void tile_of(tilepalettemapper_tilepalettemapper_t *self, ko_obj_t index, uint16_t *x, uint16_t *y) {
    if (KO_OBJ_IS_SMALL_INT(index)) {
        ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index);
        // Before binding the grid is 0 wide: every index is outside it, without a division.
        if (self->width_in_tiles == 0 || i < 0) {
            ko_raise_IndexError(KO_ERROR_TEXT("Tile index out of bounds"));
        }
        *x = (uint16_t)(i % self->width_in_tiles);
        *y = (uint16_t)(i / self->width_in_tiles);
    } else {
        size_t len;
        ko_obj_t *items;
        ko_obj_get_array(index, &len, &items);
        // A sequence must have exactly two items; reading items[0] and items[1] below depends on
        // this.
        ko_arg_validate_length(len, 2, KO_QSTR_index);
        *x = (uint16_t)ko_obj_get_int(items[0]);
        *y = (uint16_t)ko_obj_get_int(items[1]);
    }
    // The shared bounds check closes both branches. The flat branch rejects negative numbers
    // itself but sets no upper limit on the row, so that is left to this call.
    tilepalettemapper_tilepalettemapper_check_tile(self, *x, *y);
}

// One function serves the three subscript operations, told apart by value: KO_OBJ_NULL for
// deletion, KO_OBJ_SENTINEL for reading, and otherwise the object to store.
ko_obj_t tpm_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = self_of(self_in);
    if (ko_obj_is_type(index, &ko_type_slice)) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Slices not supported"));
    }
    if (value == KO_OBJ_NULL || value == ko_const_none) {
        // A null result tells the runtime that the operation is not supported. Assigning None is
        // treated in the same way as deletion.
        return KO_OBJ_NULL;
    }
    uint16_t x, y;
    tile_of(self, index, &x, &y);
    if (value == KO_OBJ_SENTINEL) {
        uint32_t *m = common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, x, y);
        // Created with its length but without contents and then filled in place. The tuple is a
        // copy with one entry per input colour, so later changes to the mapping do not show in it.
        ko_obj_t t = ko_obj_new_tuple(self->input_color_count, nullptr);
        ko_obj_t *items;
        size_t n;
        ko_obj_tuple_get(t, &n, &items);
        for (size_t i = 0; i < n; i++) {
            items[i] = ko_obj_new_int_from_uint(m[i]);
        }
        return t;
    }
    (void)ko_arg_validate_type(value, &ko_type_list, KO_QSTR_mapping);
    size_t len;
    ko_obj_t *items;
    ko_obj_list_get(value, &len, &items);
    // Lists shorter than the input colour count are allowed, the empty one included; longer ones
    // are refused.
    ko_arg_validate_int_range((ko_int_t)len, 0, self->input_color_count, KO_QSTR_mapping_length);
    // Upper limit for a mapped value when the shader is a colour converter. For a palette it is
    // replaced by the last valid index, so 16 colours allow 0 to 15.
    ko_int_t max = 0xffffff;
    if (ko_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        max = (ko_int_t)((displayio_palette_t *)KO_OBJ_TO_PTR(self->pixel_shader))->color_count - 1;
    }
    uint32_t values[16];
    // Up to 16 entries fit in the array on the stack; longer lists take a heap buffer.
    uint32_t *buf = len <= 16 ? values : m_new(uint32_t, len);
    // The values are checked into the buffer first and stored together afterwards. If the third
    // entry is out of range, the exception leaves the tile's earlier mapping as it was.
    for (size_t i = 0; i < len; i++) {
        ko_int_t v = ko_arg_validate_type_int(items[i], KO_QSTR_mapping_value);
        buf[i] = (uint32_t)ko_arg_validate_int_range(v, 0, max, KO_QSTR_mapping_value);
    }
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, x, y, len, buf);
    // Any result but null reports success to the runtime, so None is returned here in contrast to
    // the unsupported case above.
    return ko_const_none;
}

// Read from the object at each access, so it changes from 0 to the grid's size once the mapper is
// bound.
ko_obj_t tpm_get_width(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->width_in_tiles); }
KO_DEFINE_CONST_FUN_OBJ_1(tpm_get_width_obj, tpm_get_width);
DISPLAYIO_PROPERTY_GETTER(tpm_width_obj, tpm_get_width_obj);
ko_obj_t tpm_get_height(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->height_in_tiles); }
KO_DEFINE_CONST_FUN_OBJ_1(tpm_get_height_obj, tpm_get_height);
DISPLAYIO_PROPERTY_GETTER(tpm_height_obj, tpm_get_height_obj);
ko_obj_t tpm_get_pixel_shader(ko_obj_t self_in) { return self_of(self_in)->pixel_shader; }
KO_DEFINE_CONST_FUN_OBJ_1(tpm_get_pixel_shader_obj, tpm_get_pixel_shader);
DISPLAYIO_PROPERTY_GETTER(tpm_pixel_shader_obj, tpm_get_pixel_shader_obj);
ko_obj_t tpm_get_tilegrid(ko_obj_t self_in) { return self_of(self_in)->tilegrid; }
KO_DEFINE_CONST_FUN_OBJ_1(tpm_get_tilegrid_obj, tpm_get_tilegrid);
DISPLAYIO_PROPERTY_GETTER(tpm_tilegrid_obj, tpm_get_tilegrid_obj);

const ko_rom_map_elem_t tpm_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&tpm_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&tpm_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_pixel_shader), KO_ROM_PTR(&tpm_pixel_shader_obj)},
    {KO_ROM_QSTR(KO_QSTR_tilegrid), KO_ROM_PTR(&tpm_tilegrid_obj)},
};
KO_DEFINE_CONST_DICT(tpm_locals_dict, tpm_locals_table);

}  // namespace

// Mappings are reached through the subscr entry alone; the locals dictionary holds just the four
// read-only properties.
KO_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_tilepalettemapper_type, KO_QSTR_TilePaletteMapper,
                         KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, tpm_make_new,
                         subscr, tpm_subscr,
                         locals_dict, &tpm_locals_dict);

namespace {
const ko_rom_map_elem_t tilepalettemapper_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_tilepalettemapper)},
    {KO_ROM_QSTR(KO_QSTR_TilePaletteMapper), KO_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
KO_DEFINE_CONST_DICT(tilepalettemapper_module_globals, tilepalettemapper_module_globals_table);
}  // namespace

// Declared extern first, because the const definition that follows would otherwise be local to
// this file.
extern const ko_obj_module_t ko_module_tilepalettemapper;
const ko_obj_module_t ko_module_tilepalettemapper = {{&ko_type_module},
                                                     (ko_obj_dict_t *)&tilepalettemapper_module_globals};
