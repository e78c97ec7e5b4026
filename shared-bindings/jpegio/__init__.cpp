// jpegio: JpegDecoder, JPEG files and buffers decoded into RGB565 bitmaps with 1/2, 1/4, 1/8 scaling.
#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/jpegio/JpegDecoder.h"

namespace {

// Offers a JPEG decoder to Python in two steps: open takes a source and reports the image size,
// then decode draws the image into a 16-bit bitmap. open works out what kind of source it was
// given, and decode checks the target bitmap and the numbers before the
// common_hal_jpegio_jpegdecoder functions do the work. deinit and __exit__ both come down to the
// same close call. native is a bare cast with no check for a closed decoder.
jpegio_jpegdecoder_t *native(ko_obj_t o) { return (jpegio_jpegdecoder_t *)KO_OBJ_TO_PTR(o); }

ko_obj_t jpegdecoder_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *) {
    // The constructor takes no arguments; the image arrives later through open.
    ko_arg_check_num(n_args, n_kw, 0, 0, false);
    jpegio_jpegdecoder_t *self = ko_obj_malloc(jpegio_jpegdecoder_t, &jpegio_jpegdecoder_type);
    common_hal_jpegio_jpegdecoder_construct(self);
    return KO_OBJ_FROM_PTR(self);
}

// open(source): a path, an open binary file or a bytes-like object; returns (width, height).
ko_obj_t jpegdecoder_open(ko_obj_t self_in, ko_obj_t source) {
    // The two flags describe the source: a path gives stream and owns true, an open file gives
    // stream true and owns false, and a bytes-like object leaves both false.
    bool stream = false, owns = false;
    ko_buffer_info_t info;
    if (ko_obj_is_type(source, &ko_type_str)) {
        source = ko_vfs_open_path(ko_obj_str_get_str(source), "rb");
        stream = owns = true;
    } else if (!ko_get_buffer(source, &info, KO_BUFFER_READ)) {
        // Reached when the source is neither a str nor a buffer. It must then be a stream with
        // read and ioctl support, otherwise this raises. info serves only as a probe, since the
        // source object itself is handed on.
        ko_get_stream_raise(source, KO_STREAM_OP_READ | KO_STREAM_OP_IOCTL);
        stream = true;
    }
    uint16_t w, h;
    // Fills in w and h, which are not set before this call and become the returned tuple.
    common_hal_jpegio_jpegdecoder_open(native(self_in), source, stream, owns, &w, &h);
    ko_obj_t size[2] = {KO_OBJ_NEW_SMALL_INT(w), KO_OBJ_NEW_SMALL_INT(h)};
    return ko_obj_new_tuple(2, size);
}
KO_DEFINE_CONST_FUN_OBJ_2(jpegdecoder_open_obj, jpegdecoder_open);

// decode(bitmap, scale=0, *, x=0, y=0): scale n draws the image at 1 / 2**n.
ko_obj_t jpegdecoder_decode(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_bitmap, ARG_scale, ARG_x, ARG_y };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_scale, KO_ARG_INT, {.u_int = 0}},
        {KO_QSTR_x, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_y, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // Leaves out self, which is pos_args[0]; the declared minimum of one argument makes the
    // subtraction sound.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    ko_arg_validate_type(args[ARG_bitmap].u_obj, &displayio_bitmap_type, KO_QSTR_bitmap);
    displayio_bitmap_t *b = (displayio_bitmap_t *)KO_OBJ_TO_PTR(args[ARG_bitmap].u_obj);
    // Tested before the other bitmap checks, so a released bitmap is reported as such and not as
    // read-only or of the wrong depth.
    if (common_hal_displayio_bitmap_deinited(b)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    if (b->read_only) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
    // The decoder writes RGB565, which takes 16 bits a pixel, so another depth is refused.
    if (b->bits_per_value != 16) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d"), KO_QSTR_bits_per_value, 16);
    }
    // A scale of 3 means 1/8, so a 320 by 240 image comes out as 40 by 30.
    uint32_t scale = (uint32_t)ko_arg_validate_int_range(args[ARG_scale].u_int, 0, 3, KO_QSTR_scale);
    // x and y are signed, so a negative position such as -10 is accepted.
    int32_t x = (int32_t)ko_arg_validate_int_range(args[ARG_x].u_int, -32768, 32767, KO_QSTR_x);
    int32_t y = (int32_t)ko_arg_validate_int_range(args[ARG_y].u_int, -32768, 32767, KO_QSTR_y);
    common_hal_jpegio_jpegdecoder_decode(native(pos_args[0]), b, scale, x, y);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(jpegdecoder_decode_obj, 1, jpegdecoder_decode);

ko_obj_t jpegdecoder_deinit(ko_obj_t self_in) {
    common_hal_jpegio_jpegdecoder_close(native(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(jpegdecoder_deinit_obj, jpegdecoder_deinit);

// Returns the decoder without a check, so a with block can start before open has been called.
ko_obj_t jpegdecoder_enter(ko_obj_t self_in) { return self_in; }
KO_DEFINE_CONST_FUN_OBJ_1(jpegdecoder_enter_obj, jpegdecoder_enter);

// Closes the decoder whether or not the block failed. The exception arguments are unused, and
// returning None lets an error continue to the caller.
ko_obj_t jpegdecoder_exit(size_t, const ko_obj_t *args) {
    common_hal_jpegio_jpegdecoder_close(native(args[0]));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(jpegdecoder_exit_obj, 4, 4, jpegdecoder_exit);

const ko_rom_map_elem_t jpegdecoder_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&jpegdecoder_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_decode), KO_ROM_PTR(&jpegdecoder_decode_obj)},
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&jpegdecoder_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&jpegdecoder_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&jpegdecoder_exit_obj)},
};
KO_DEFINE_CONST_DICT(jpegdecoder_locals_dict, jpegdecoder_locals_table);

const ko_rom_map_elem_t jpegio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_jpegio)},
    {KO_ROM_QSTR(KO_QSTR_JpegDecoder), KO_ROM_PTR(&jpegio_jpegdecoder_type)},
};
KO_DEFINE_CONST_DICT(jpegio_module_globals, jpegio_module_globals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(jpegio_jpegdecoder_type, KO_QSTR_JpegDecoder, KO_TYPE_FLAG_NONE,
                         make_new, jpegdecoder_make_new,
                         locals_dict, &jpegdecoder_locals_dict);

extern const ko_obj_module_t ko_module_jpegio;
const ko_obj_module_t ko_module_jpegio = {{&ko_type_module}, (ko_obj_dict_t *)&jpegio_module_globals};
