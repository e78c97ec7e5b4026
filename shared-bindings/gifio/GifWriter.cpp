// gifio.GifWriter(file, width, height, colorspace, loop=True, dither=False): add_frame(bitmap, delay).
#include "shared-module/gifio/GifWriter.h"

#include <cmath>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/enum.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"

namespace {

// Lets Python code write bitmaps to a GIF: the functions here check arguments and hand the work to
// the common_hal_gifio_gifwriter calls. Construction settles the size and pixel format once, and
// add_frame compares its bitmap with the values held in the encoder. A null file field marks a
// closed writer, which self_of turns into a ValueError for add_frame and __enter__. deinit and
// __exit__ bypass self_of, so closing a closed writer is not refused at this level. Frames go in
// between construction and deinit, and a with block makes the deinit call itself.
gifio_gifwriter_t *self_of(ko_obj_t o) {
    gifio_gifwriter_t *self = (gifio_gifwriter_t *)KO_OBJ_TO_PTR(o);
    if (self->file == KO_OBJ_NULL) {
        ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return self;
}

ko_obj_t gifwriter_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_file, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_width, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_height, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_colorspace, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_loop, KO_ARG_BOOL, {.u_bool = true}},
        {KO_QSTR_dither, KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // The upper limit of 32767 keeps both sizes within uint16_t, so the casts in the construct
    // call lose nothing.
    ko_int_t w = ko_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, KO_QSTR_width);
    ko_int_t h = ko_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, KO_QSTR_height);
    int cs = vl_enum_value(&displayio_colorspace_type, args[ARG_colorspace].u_obj, KO_QSTR_colorspace);
    // Other members of the colorspace enum are refused here, because the writer knows two pixel
    // layouts: RGB565 for 16-bit bitmaps and L8 for 8-bit ones.
    if (cs != DISPLAYIO_COLORSPACE_RGB565 && cs != DISPLAYIO_COLORSPACE_L8) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("invalid %q"), KO_QSTR_colorspace);
    }
    ko_obj_t file = args[ARG_file].u_obj;
    bool owns = false;
    // A str is taken as a path and opened here, and owns records that this code opened the file.
    // Another object is passed on as it came, with owns false. Mode "wb" truncates an existing
    // file, so the size and colorspace checks must stay above this step.
    if (ko_obj_is_type(file, &ko_type_str)) {
        file = ko_vfs_open_path(ko_obj_str_get_str(file), "wb");
        owns = true;
    }
    gifio_gifwriter_t *self = ko_obj_malloc(gifio_gifwriter_t, &gifio_gifwriter_type);
    // Null is the mark self_of looks for, so the object counts as closed until construct has given
    // it a file.
    self->file = KO_OBJ_NULL;
    common_hal_gifio_gifwriter_construct(self, file, owns, (uint16_t)w, (uint16_t)h,
                                         cs == DISPLAYIO_COLORSPACE_RGB565, args[ARG_loop].u_bool,
                                         args[ARG_dither].u_bool);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t gifwriter_add_frame(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_bitmap, ARG_delay };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_delay, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // Skips self in pos_args[0]. The minimum of one argument in the function object below keeps
    // n_args - 1 from wrapping.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    gifio_gifwriter_t *self = self_of(pos_args[0]);
    ko_arg_validate_type(args[ARG_bitmap].u_obj, &displayio_bitmap_type, KO_QSTR_bitmap);
    displayio_bitmap_t *b = (displayio_bitmap_t *)KO_OBJ_TO_PTR(args[ARG_bitmap].u_obj);
    // The deinit test comes first, before the bitmap's fields are relied on. A 64 by 32 writer
    // made for L8 takes just 64 by 32 bitmaps with 8 bits per value.
    if (common_hal_displayio_bitmap_deinited(b) || b->width != self->encoder->width ||
        b->height != self->encoder->height || b->bits_per_value != (self->encoder->rgb565 ? 16 : 8)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Bitmap size and depth must match"));
    }
    // The delay is given in seconds, and the cap of 655 becomes 65500 hundredths, which still fits
    // uint16_t (65535 at most). The default 0.1 becomes 10, and lrintf rounds, so a product just
    // under 29 gives 29 and not 28.
    ko_float_t delay = args[ARG_delay].u_obj == ko_const_none
                           ? 0.1f : ko_arg_validate_obj_float_range(args[ARG_delay].u_obj, 0, 655, KO_QSTR_delay);
    common_hal_gifio_gifwriter_add_frame(self, b, (uint16_t)lrintf(delay * 100.0f));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(gifwriter_add_frame_obj, 1, gifwriter_add_frame);

ko_obj_t gifwriter_deinit(ko_obj_t s) {
    common_hal_gifio_gifwriter_deinit((gifio_gifwriter_t *)KO_OBJ_TO_PTR(s));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(gifwriter_deinit_obj, gifwriter_deinit);

ko_obj_t gifwriter_enter(ko_obj_t s) {
    // Called for its check alone: entering a with block on a closed writer raises.
    self_of(s);
    return s;
}
KO_DEFINE_CONST_FUN_OBJ_1(gifwriter_enter_obj, gifwriter_enter);

// Takes self and the three exception values, hence exactly 4 arguments. Returning None lets an
// exception from the with block carry on after the file is dealt with.
ko_obj_t gifwriter_exit(size_t, const ko_obj_t *args) {
    common_hal_gifio_gifwriter_deinit((gifio_gifwriter_t *)KO_OBJ_TO_PTR(args[0]));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gifwriter_exit_obj, 4, 4, gifwriter_exit);

const ko_rom_map_elem_t gifwriter_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_add_frame), KO_ROM_PTR(&gifwriter_add_frame_obj)},
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&gifwriter_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&gifwriter_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&gifwriter_exit_obj)},
};
KO_DEFINE_CONST_DICT(gifwriter_locals_dict, gifwriter_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(gifio_gifwriter_type, KO_QSTR_GifWriter, KO_TYPE_FLAG_NONE,
                         make_new, gifwriter_make_new,
                         locals_dict, &gifwriter_locals_dict);
