// displayio.OnDiskBitmap: a BMP file (a path or an open binary file) shown through a tile grid
// with the palette or colour converter it brings.
#include "shared-module/displayio/OnDiskBitmap.h"

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"

namespace {

// Gives scripts read access to a BMP image: its size, its pixel shader and single pixels. The
// constructor turns a path into an open file if needed and passes the file to common_hal
// construct. Pixel reads then take their bounds from self->info, so construct has to come first.
// The properties have getters only, and the subscript handler refuses writes.
displayio_ondiskbitmap_t *self_of(ko_obj_t o) { return (displayio_ondiskbitmap_t *)KO_OBJ_TO_PTR(o); }

ko_obj_t ondiskbitmap_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // Exactly one positional argument and no keywords, so all_args[0] below is present.
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    ko_obj_t file = all_args[0];
    // An interned string is held as a qstr value and not as a str object, so both forms are
    // tested; with one test missing, some paths would be taken for files. Any other object goes on
    // to construct as it is.
    if (KO_OBJ_IS_QSTR(file) || ko_obj_is_exact_type(file, &ko_type_str)) {
        file = ko_vfs_open_path(ko_obj_str_get_str(file), "rb");
    }
    displayio_ondiskbitmap_t *self = ko_obj_malloc(displayio_ondiskbitmap_t, &displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(self, file);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t ondiskbitmap_get_width(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_width(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_width_obj, ondiskbitmap_get_width);
DISPLAYIO_PROPERTY_GETTER(ondiskbitmap_width_obj, ondiskbitmap_get_width_obj);

ko_obj_t ondiskbitmap_get_height(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_height(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_height_obj, ondiskbitmap_get_height);
DISPLAYIO_PROPERTY_GETTER(ondiskbitmap_height_obj, ondiskbitmap_get_height_obj);

ko_obj_t ondiskbitmap_get_pixel_shader(ko_obj_t self_in) {
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(self_of(self_in));
}
KO_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_pixel_shader_obj, ondiskbitmap_get_pixel_shader);
DISPLAYIO_PROPERTY_GETTER(ondiskbitmap_pixel_shader_obj, ondiskbitmap_get_pixel_shader_obj);

// Reading a pixel: bitmap[x, y] as on a Bitmap, for programs that look at the picture.
ko_obj_t ondiskbitmap_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    // Only a read carries the sentinel, so this one test turns away both assignment and deletion.
    if (value != KO_OBJ_SENTINEL) {
        ko_raise_TypeError(KO_ERROR_TEXT("Read-only"));
    }
    ko_obj_t *items;
    // The index must hold exactly two items, x then y; a single number raises here.
    ko_obj_get_array_fixed_n(index, 2, &items);
    displayio_ondiskbitmap_t *self = self_of(self_in);
    ko_int_t x = ko_obj_get_int(items[0]);
    ko_int_t y = ko_obj_get_int(items[1]);
    // Negative coordinates do not count from the end. A picture 320 pixels wide accepts x from 0
    // to 319. The test uses the full integer because the later int16_t cast would turn 65541 into
    // 5.
    if (x < 0 || x >= self->info->width) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("%q must be %d-%d"), KO_QSTR_x, 0, (int)self->info->width - 1);
    }
    if (y < 0 || y >= self->info->height) {
        ko_raise_IndexError_varg(KO_ERROR_TEXT("%q must be %d-%d"), KO_QSTR_y, 0, (int)self->info->height - 1);
    }
    // Converted as an unsigned value, since a pixel may be too large for a small int.
    return ko_obj_new_int_from_uint(common_hal_displayio_ondiskbitmap_get_pixel(self, (int16_t)x, (int16_t)y));
}

const ko_rom_map_elem_t ondiskbitmap_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&ondiskbitmap_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&ondiskbitmap_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_pixel_shader), KO_ROM_PTR(&ondiskbitmap_pixel_shader_obj)},
};
KO_DEFINE_CONST_DICT(ondiskbitmap_locals_dict, ondiskbitmap_locals_table);

}  // namespace

// There is no unary_op slot here, so len() has no handler; the size comes from the width and
// height properties.
KO_DEFINE_CONST_OBJ_TYPE(displayio_ondiskbitmap_type, KO_QSTR_OnDiskBitmap, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, ondiskbitmap_make_new,
                         subscr, ondiskbitmap_subscr,
                         locals_dict, &ondiskbitmap_locals_dict);
