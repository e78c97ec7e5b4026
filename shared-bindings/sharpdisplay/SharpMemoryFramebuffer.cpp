// sharpdisplay.SharpMemoryFramebuffer(spi_bus, chip_select, width, height, *, baudrate=2000000): a
// framebuffer for framebufferio.FramebufferDisplay over a memory-in-pixel panel; the module table.
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"

namespace {

// Connects a one-bit-per-pixel panel buffer to two users: Python code, through the constructor and
// the methods, and the display layer, through the function table sharp_proto. Both end up in the
// same common-hal object. clear() goes through live() and raises on a deinited object, while the
// display callbacks unbox with native() and the buffer query reports that state by its result.
// Rows are packed eight pixels to a byte, and the constructor's width check is what keeps the size
// and stride calculations exact.
sharpdisplay_framebuffer_obj_t *native(ko_obj_t o) { return (sharpdisplay_framebuffer_obj_t *)KO_OBJ_TO_PTR(o); }

// For calls from Python, where an exception is the right way to report a deinited object.
sharpdisplay_framebuffer_obj_t *live(ko_obj_t o) {
    sharpdisplay_framebuffer_obj_t *self = native(o);
    if (common_hal_sharpdisplay_framebuffer_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

ko_obj_t sharp_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // Keep in step with the rows of allowed_args; parsed values are looked up by these positions.
    enum { ARG_spi_bus, ARG_chip_select, ARG_width, ARG_height, ARG_baudrate };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_spi_bus, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_chip_select, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_width, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_height, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_baudrate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 2000000}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi_bus].u_obj, KO_QSTR_spi_bus);
    // line addresses are one byte, and a line is sent in whole bytes
    ko_int_t width = ko_arg_validate_int_range(args[ARG_width].u_int, 8, 1024, KO_QSTR_width);
    // A width of 400 gives 50 bytes per line. A width of 404 would leave 4 pixels over, which
    // width / 8 would silently drop from the stride and the buffer length.
    if (width % 8 != 0) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be multiple of 8."), KO_QSTR_width);
    }
    // 255 is the largest number that fits a one-byte line address.
    ko_int_t height = ko_arg_validate_int_range(args[ARG_height].u_int, 1, 255, KO_QSTR_height);
    // The lower bound of 1 also keeps a negative number from reaching the cast to uint32_t below.
    ko_int_t baudrate = ko_arg_validate_int_range(args[ARG_baudrate].u_int, 1, 10000000, KO_QSTR_baudrate);
    // Called only for the exception it raises; the result is dropped because construct takes the
    // Python object, not the pin pointer.
    validate_obj_is_free_pin(args[ARG_chip_select].u_obj, KO_QSTR_chip_select);
    sharpdisplay_framebuffer_obj_t *self = ko_obj_malloc_with_finaliser(sharpdisplay_framebuffer_obj_t, type);
    // Set before construct runs, so a finaliser that meets a half-built object finds a known value
    // here.
    self->chip_select = ko_const_none;
    common_hal_sharpdisplay_framebuffer_construct(self, spi, args[ARG_chip_select].u_obj, (uint32_t)baudrate,
                                                  (uint16_t)width, (uint16_t)height);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t sharp_deinit(ko_obj_t self_in) {
    common_hal_sharpdisplay_framebuffer_deinit(native(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(sharp_deinit_obj, sharp_deinit);

ko_obj_t sharp_enter(ko_obj_t self_in) { return self_in; }
KO_DEFINE_CONST_FUN_OBJ_1(sharp_enter_obj, sharp_enter);

// The count is fixed at four: the object and three exception details. The details are ignored, and
// the None from sharp_deinit() lets an exception propagate.
ko_obj_t sharp_exit(size_t, const ko_obj_t *args) { return sharp_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sharp_exit_obj, 4, 4, sharp_exit);

// A false result means the bus is held elsewhere. It becomes a RuntimeError naming spi_bus, so the
// script can try again later.
ko_obj_t sharp_clear(ko_obj_t self_in) {
    if (!common_hal_sharpdisplay_framebuffer_clear(live(self_in))) {
        ko_raise_RuntimeError_varg(KO_ERROR_TEXT("%q in use"), KO_QSTR_spi_bus);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(sharp_clear_obj, sharp_clear);

// Implements the buffer protocol, where nonzero means failure. The requested access mode is not
// examined, so readers and writers get the same memory.
ko_int_t sharp_get_buffer(ko_obj_t self_in, ko_buffer_info_t *info, ko_uint_t) {
    sharpdisplay_framebuffer_obj_t *self = native(self_in);
    if (common_hal_sharpdisplay_framebuffer_deinited(self)) {
        return 1;
    }
    info->buf = self->memory;
    // For 400 by 240 pixels this is 400 / 8 * 240 = 12000 bytes. Dividing first loses nothing
    // because width is a multiple of 8.
    info->len = (size_t)self->width / 8u * self->height;
    info->typecode = 'B';
    return 0;
}

// This callback cannot return an error, so a deinited framebuffer is reported as a null pointer
// with length 0, which the caller has to test for.
void proto_get_bufinfo(ko_obj_t self, ko_buffer_info_t *info) {
    if (sharp_get_buffer(self, info, 0) != 0) {
        info->buf = nullptr;
        info->len = 0;
    }
}
void proto_swapbuffers(ko_obj_t self, const uint8_t *dirty_rows) {
    common_hal_sharpdisplay_framebuffer_send(native(self), dirty_rows);
}
void proto_deinit(ko_obj_t self) { common_hal_sharpdisplay_framebuffer_deinit(native(self)); }
int proto_width(ko_obj_t self) { return native(self)->width; }
int proto_height(ko_obj_t self) { return native(self)->height; }
int proto_depth(ko_obj_t) { return 1; }
// Bytes from one row to the next, with no padding: 50 for a width of 400. It must agree with the
// length worked out in sharp_get_buffer().
int proto_stride(ko_obj_t self) { return native(self)->width / 8; }
int proto_fps(ko_obj_t) { return 60; }
bool proto_is_static(ko_obj_t) { return false; }
bool proto_true(ko_obj_t) { return true; }

// Filled by position, so the order must follow framebuffer_p_t. The width, height, depth, stride
// and fps functions share one signature, so swapping two of them would still compile. proto_true
// fills the last two slots.
const framebuffer_p_t sharp_proto = {
    KO_QSTR_protocol_framebuffer, proto_get_bufinfo, proto_swapbuffers, proto_deinit, proto_width, proto_height,
    proto_depth, proto_stride, proto_fps, proto_is_static, proto_true, proto_true,
};

const ko_rom_map_elem_t sharp_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&sharp_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&sharp_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&sharp_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&sharp_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_clear), KO_ROM_PTR(&sharp_clear_obj)},
};
KO_DEFINE_CONST_DICT(sharp_locals_dict, sharp_locals_table);

}  // namespace

// The buffer slot lets memoryview() and similar callers reach the pixels, and the protocol slot is
// where the display layer finds sharp_proto. No accessor flag is needed, as the locals table has
// no properties.
KO_DEFINE_CONST_OBJ_TYPE(sharpdisplay_framebuffer_type, KO_QSTR_SharpMemoryFramebuffer, KO_TYPE_FLAG_NONE,
                         make_new, sharp_make_new,
                         buffer, sharp_get_buffer,
                         protocol, &sharp_proto,
                         locals_dict, &sharp_locals_dict);

namespace {
const ko_rom_map_elem_t sharpdisplay_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_sharpdisplay)},
    {KO_ROM_QSTR(KO_QSTR_SharpMemoryFramebuffer), KO_ROM_PTR(&sharpdisplay_framebuffer_type)},
};
KO_DEFINE_CONST_DICT(sharpdisplay_module_globals, sharpdisplay_module_globals_table);
}  // namespace

// Needed for external linkage, since a const object in C++ is otherwise private to its file.
extern const ko_obj_module_t ko_module_sharpdisplay;
const ko_obj_module_t ko_module_sharpdisplay = {{&ko_type_module}, (ko_obj_dict_t *)&sharpdisplay_module_globals};
