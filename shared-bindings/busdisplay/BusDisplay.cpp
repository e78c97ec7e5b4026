// busdisplay.BusDisplay: construction checks, refresh with frame-rate arguments, and the properties.
#include "shared-module/busdisplay/BusDisplay.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/__init__.h"

namespace {

// Methods and properties get their display through this cast to the native base, and not by
// casting the argument directly, because an instance of a script-defined subclass is a different
// object from the native display it wraps.
busdisplay_busdisplay_obj_t *self_of(ko_obj_t o) {
    ko_obj_t n = ko_obj_cast_to_native_base(o, &busdisplay_busdisplay_type);
    return (busdisplay_busdisplay_obj_t *)KO_OBJ_TO_PTR(n);
}

// Builds a display in a fixed order: parse, validate, take a display slot, then construct. The
// slot comes from a shared pool, so the checks that can refuse the arguments here are placed
// before it is taken.
ko_obj_t busdisplay_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // The order must match the rows of allowed_args one for one. With this many arguments of the
    // same kind, a shifted entry would still compile and quietly swap settings.
    enum { ARG_display_bus, ARG_init_sequence, ARG_width, ARG_height, ARG_colstart, ARG_rowstart, ARG_rotation,
           ARG_color_depth, ARG_grayscale, ARG_pixels_in_byte_share_row, ARG_bytes_per_cell,
           ARG_reverse_pixels_in_byte, ARG_reverse_bytes_in_word, ARG_set_column_command, ARG_set_row_command,
           ARG_write_ram_command, ARG_backlight_pin, ARG_brightness_command, ARG_brightness,
           ARG_single_byte_bounds, ARG_data_as_commands, ARG_auto_refresh, ARG_native_frames_per_second,
           ARG_backlight_on_high, ARG_SH1107_addressing, ARG_backlight_pwm_frequency };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_display_bus, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_init_sequence, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_width, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_height, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_colstart, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_rowstart, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_rotation, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_color_depth, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 16}},
        {KO_QSTR_grayscale, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_pixels_in_byte_share_row, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
        {KO_QSTR_bytes_per_cell, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 1}},
        {KO_QSTR_reverse_pixels_in_byte, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_reverse_bytes_in_word, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
        {KO_QSTR_set_column_command, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0x2A}},
        {KO_QSTR_set_row_command, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0x2B}},
        {KO_QSTR_write_ram_command, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0x2C}},
        {KO_QSTR_backlight_pin, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_brightness_command, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0x100}},
        {KO_QSTR_brightness, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(1)}},
        {KO_QSTR_single_byte_bounds, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_data_as_commands, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_auto_refresh, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
        {KO_QSTR_native_frames_per_second, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 60}},
        {KO_QSTR_backlight_on_high, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
        {KO_QSTR_SH1107_addressing, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_backlight_pwm_frequency, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 50000}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // A constructor receives its keywords as name and value pairs following the positional
    // arguments in one array, hence this variant of the parser and not the one refresh uses.
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    ko_buffer_info_t init;
    // Lets any object with a readable buffer serve as the init sequence. Its pointer and length
    // are passed to the constructor as they are.
    ko_get_buffer_raise(args[ARG_init_sequence].u_obj, &init, KO_BUFFER_READ);
    ko_int_t rotation = args[ARG_rotation].u_int;
    // Checked on the raw number, so negative angles and full turns pass: -90 and 450 are both
    // multiples of 90. They are brought into 0 to 270 in the constructor call below.
    if (rotation % 90 != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    ko_int_t depth = args[ARG_color_depth].u_int;
    // This runs before the general depth check, so a script that turns on SH1107_addressing and
    // leaves color_depth at its default of 16 is told about the conflict between the two.
    if (args[ARG_SH1107_addressing].u_bool && depth != 1) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be 1 when %q is True"), KO_QSTR_color_depth,
                                 KO_QSTR_SH1107_addressing);
    }
    // Only these exact depths are accepted. A value such as 12 lies between 1 and 32 but is still
    // refused.
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d-%d"), KO_QSTR_color_depth, 1, 32);
    }
    // The lower limit of 1 rules out an empty display, and the upper limit keeps the size within a
    // signed 16-bit value, so the uint16_t casts below lose nothing.
    ko_int_t width = ko_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, KO_QSTR_width);
    ko_int_t height = ko_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, KO_QSTR_height);
    // A frame rate of 0 would divide by zero; above 1000 the frame time rounds to 0 ms.
    ko_int_t fps = ko_arg_validate_int_range(args[ARG_native_frames_per_second].u_int, 1, 1000,
                                             KO_QSTR_native_frames_per_second);
    ko_int_t bytes_per_cell = ko_arg_validate_int_range(args[ARG_bytes_per_cell].u_int, 1, 255, KO_QSTR_bytes_per_cell);
    ko_float_t brightness = ko_arg_validate_obj_float_range(args[ARG_brightness].u_obj, 0, 1, KO_QSTR_brightness);
    if (args[ARG_backlight_pin].u_obj != ko_const_none) {
        // checked before the display slot is taken, so a refused pin leaves the slot free
        validate_obj_is_free_pin(args[ARG_backlight_pin].u_obj, KO_QSTR_backlight_pin);
    }
    // Raises if no slot can be had. The display object lives inside the slot and is not a separate
    // allocation, so self points into that slot.
    primary_display_t *slot = allocate_display_or_raise();
    busdisplay_busdisplay_obj_t *self = &slot->display;
    self->base.type = &busdisplay_busdisplay_type;
    // The remainder of a negative number is negative or zero in C++, so -90 % 360 gives -90 and
    // 360 is added to make 270, while 450 % 360 is already 90. The brightness command is passed as
    // 16 bits because its default of 0x100 does not fit in a byte.
    common_hal_busdisplay_busdisplay_construct(
        self, args[ARG_display_bus].u_obj, (uint16_t)width, (uint16_t)height, (int16_t)args[ARG_colstart].u_int,
        (int16_t)args[ARG_rowstart].u_int, (uint16_t)(rotation % 360 < 0 ? rotation % 360 + 360 : rotation % 360),
        (uint16_t)depth, args[ARG_grayscale].u_bool, args[ARG_pixels_in_byte_share_row].u_bool,
        (uint8_t)bytes_per_cell, args[ARG_reverse_pixels_in_byte].u_bool, args[ARG_reverse_bytes_in_word].u_bool,
        (uint16_t)args[ARG_set_column_command].u_int, (uint16_t)args[ARG_set_row_command].u_int,
        (uint8_t)args[ARG_write_ram_command].u_int, (const uint8_t *)init.buf, (uint32_t)init.len,
        (uint16_t)args[ARG_brightness_command].u_int, brightness, args[ARG_single_byte_bounds].u_bool,
        args[ARG_data_as_commands].u_bool, args[ARG_auto_refresh].u_bool, (uint16_t)fps,
        args[ARG_backlight_on_high].u_bool, args[ARG_SH1107_addressing].u_bool, args[ARG_backlight_pin].u_obj);
    // Runs only once construction has returned, and only while the number is still negative, so a
    // primary display chosen earlier is kept.
    if (primary_display_number < 0) {
        primary_display_number = 0;
    }
    return KO_OBJ_FROM_PTR(self);
}

// Frames per second to milliseconds per frame: 0 or less means none (the largest value); rates
// above 1000 are taken as 1000 so that a frame never lasts 0 ms.
uint32_t ms_per_frame(ko_int_t fps) {
    if (fps <= 0) {
        return 0xffffffffu;
    }
    // Integer division rounds down, so 60 frames per second gives 16 ms and 30 gives 33 ms. The
    // early return above keeps 0 away from the divisor.
    return 1000u / (uint32_t)(fps > 1000 ? 1000 : fps);
}

// Converts the two optional frame rates into times per frame and hands them to the common refresh,
// whose result is returned to the script as a bool.
ko_obj_t busdisplay_refresh(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_target_frames_per_second, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_minimum_frames_per_second, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // The first positional argument is the display itself, so it is stepped over before parsing.
    // The minimum of 1 in the function object below keeps n_args - 1 from wrapping around.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    busdisplay_busdisplay_obj_t *self = self_of(pos_args[0]);
    // The largest value stands for "no target rate". It is used both when the argument is None
    // and, by way of ms_per_frame, when the given rate is 0 or less.
    uint32_t target = 0xffffffffu;
    if (args[ARG_target_frames_per_second].u_obj != ko_const_none) {
        ko_int_t fps = ko_arg_validate_type_int(args[ARG_target_frames_per_second].u_obj, KO_QSTR_target_frames_per_second);
        target = ms_per_frame(fps);
    }
    // The default minimum rate of 0 becomes the largest value in the same way, which means no
    // limit on the frame time.
    uint32_t maximum = ms_per_frame(args[ARG_minimum_frames_per_second].u_int);
    return ko_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(self, target, maximum));
}
KO_DEFINE_CONST_FUN_OBJ_KW(busdisplay_refresh_obj, 1, busdisplay_refresh);

// Fills the caller's buffer with one row of pixels and returns that same buffer object, so no new
// memory is handed out.
ko_obj_t busdisplay_fill_row(ko_obj_t self_in, ko_obj_t y_in, ko_obj_t buffer) {
    busdisplay_busdisplay_obj_t *self = self_of(self_in);
    ko_int_t y = ko_obj_get_int(y_in);
    ko_buffer_info_t info;
    ko_get_buffer_raise(buffer, &info, KO_BUFFER_WRITE);
    if (self->core.colorspace.depth != 16) {
        ko_raise_ValueError(KO_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    uint32_t w = self->core.width;
    // Pixels are 16 bits wide but the buffer is filled as 32-bit words, so an odd width is rounded
    // up to a whole word. A width of 5 needs 4 * (2 + 1) = 12 bytes and not 10; a width of 320
    // needs 640.
    if (info.len < 4 * (w / 2 + (w & 1))) {
        ko_raise_ValueError(KO_ERROR_TEXT("Buffer too small"));
    }
    // The length is passed in 32-bit words to match the pointer type. Up to 3 trailing bytes that
    // do not make a full word are left out of the count.
    common_hal_busdisplay_busdisplay_fill_row(self, (uint16_t)y, (uint32_t *)info.buf, info.len / 4);
    return buffer;
}
KO_DEFINE_CONST_FUN_OBJ_3(busdisplay_fill_row_obj, busdisplay_fill_row);

// Always raises. It stays in the locals table so that a script still calling show is told what to
// use in its place, and neither argument is looked at.
ko_obj_t busdisplay_show(ko_obj_t, ko_obj_t) {
    ko_raise_AttributeError(KO_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
KO_DEFINE_CONST_FUN_OBJ_2(busdisplay_show_obj, busdisplay_show);

ko_obj_t busdisplay_get_auto_refresh(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_busdisplay_busdisplay_get_auto_refresh(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_auto_refresh_obj, busdisplay_get_auto_refresh);
ko_obj_t busdisplay_set_auto_refresh(ko_obj_t self_in, ko_obj_t v) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self_of(self_in), ko_obj_is_true(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_auto_refresh_obj, busdisplay_set_auto_refresh);
DISPLAYIO_PROPERTY_GETSET(busdisplay_auto_refresh_obj, busdisplay_get_auto_refresh_obj, busdisplay_set_auto_refresh_obj);

ko_obj_t busdisplay_get_brightness(ko_obj_t self_in) {
    ko_float_t b = common_hal_busdisplay_busdisplay_get_brightness(self_of(self_in));
    // A negative brightness is the signal that this display has no way to adjust it. Real levels
    // run from 0 to 1, so the two cannot be confused.
    if (b < 0) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Brightness not adjustable"));
    }
    return ko_obj_new_float(b);
}
KO_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_brightness_obj, busdisplay_get_brightness);
ko_obj_t busdisplay_set_brightness(ko_obj_t self_in, ko_obj_t v) {
    ko_float_t b = ko_arg_validate_obj_float_range(v, 0, 1, KO_QSTR_brightness);
    // The range is checked first, so a bad number raises its own error even on a display that
    // cannot be dimmed. A false result here means the level could not be applied.
    if (!common_hal_busdisplay_busdisplay_set_brightness(self_of(self_in), b)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Brightness not adjustable"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_brightness_obj, busdisplay_set_brightness);
DISPLAYIO_PROPERTY_GETSET(busdisplay_brightness_obj, busdisplay_get_brightness_obj, busdisplay_set_brightness_obj);

ko_obj_t busdisplay_get_width(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_width(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_width_obj, busdisplay_get_width);
DISPLAYIO_PROPERTY_GETTER(busdisplay_width_obj, busdisplay_get_width_obj);
ko_obj_t busdisplay_get_height(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_height(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_height_obj, busdisplay_get_height);
DISPLAYIO_PROPERTY_GETTER(busdisplay_height_obj, busdisplay_get_height_obj);

ko_obj_t busdisplay_get_rotation(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_rotation(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_rotation_obj, busdisplay_get_rotation);
// Follows the same rules as the constructor's rotation argument: multiples of 90 only, reduced to
// 0, 90, 180 or 270 before being passed on. The multiple-of-90 check may come first because 360 is
// itself a multiple of 90. A value of -450 leaves -90 after the remainder and ends up as 270.
ko_obj_t busdisplay_set_rotation(ko_obj_t self_in, ko_obj_t v) {
    ko_int_t r = ko_obj_get_int(v);
    if (r % 90 != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    r %= 360;
    if (r < 0) {
        r += 360;
    }
    common_hal_busdisplay_busdisplay_set_rotation(self_of(self_in), (int)r);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_rotation_obj, busdisplay_set_rotation);
DISPLAYIO_PROPERTY_GETSET(busdisplay_rotation_obj, busdisplay_get_rotation_obj, busdisplay_set_rotation_obj);

ko_obj_t busdisplay_get_bus(ko_obj_t self_in) { return common_hal_busdisplay_busdisplay_get_bus(self_of(self_in)); }
KO_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_bus_obj, busdisplay_get_bus);
DISPLAYIO_PROPERTY_GETTER(busdisplay_bus_obj, busdisplay_get_bus_obj);

ko_obj_t busdisplay_get_root_group(ko_obj_t self_in) {
    return common_hal_busdisplay_busdisplay_get_root_group(self_of(self_in));
}
KO_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_root_group_obj, busdisplay_get_root_group);
ko_obj_t busdisplay_set_root_group(ko_obj_t self_in, ko_obj_t group) {
    // None is let through as a valid root group. Any other object has to resolve to a native
    // group, and this test keeps unrelated types from reaching the call below.
    if (group != ko_const_none && displayio_group_native(group) == nullptr) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), KO_QSTR_root_group,
                                KO_QSTR_Group, KO_QSTR_None, (qstr)ko_obj_get_type_qstr(group));
    }
    // A false result means the group was not accepted because it is already in use, which is
    // reported as a ValueError, separate from the TypeError for a wrong kind of object.
    if (!common_hal_busdisplay_busdisplay_set_root_group(self_of(self_in), group)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Group already used"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_root_group_obj, busdisplay_set_root_group);
DISPLAYIO_PROPERTY_GETSET(busdisplay_root_group_obj, busdisplay_get_root_group_obj, busdisplay_set_root_group_obj);

// Methods and properties share this table. The property rows point to the objects made by the
// DISPLAYIO_PROPERTY macros and not to the getter functions, so that scripts use them as
// attributes without calling them.
const ko_rom_map_elem_t busdisplay_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_refresh), KO_ROM_PTR(&busdisplay_refresh_obj)},
    {KO_ROM_QSTR(KO_QSTR_fill_row), KO_ROM_PTR(&busdisplay_fill_row_obj)},
    {KO_ROM_QSTR(KO_QSTR_show), KO_ROM_PTR(&busdisplay_show_obj)},
    {KO_ROM_QSTR(KO_QSTR_auto_refresh), KO_ROM_PTR(&busdisplay_auto_refresh_obj)},
    {KO_ROM_QSTR(KO_QSTR_brightness), KO_ROM_PTR(&busdisplay_brightness_obj)},
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&busdisplay_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&busdisplay_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_rotation), KO_ROM_PTR(&busdisplay_rotation_obj)},
    {KO_ROM_QSTR(KO_QSTR_bus), KO_ROM_PTR(&busdisplay_bus_obj)},
    {KO_ROM_QSTR(KO_QSTR_root_group), KO_ROM_PTR(&busdisplay_root_group_obj)},
};
KO_DEFINE_CONST_DICT(busdisplay_locals_dict, busdisplay_locals_table);

}  // namespace

// The special accessors flag is needed because the locals table holds property objects, whose
// getters and setters must run on attribute access. The definition stands outside the unnamed
// namespace so that it is the same object the functions above refer to by name.
KO_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, KO_QSTR_BusDisplay, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, busdisplay_make_new,
                         locals_dict, &busdisplay_locals_dict);

namespace {
const ko_rom_map_elem_t busdisplay_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_busdisplay)},
    {KO_ROM_QSTR(KO_QSTR_BusDisplay), KO_ROM_PTR(&busdisplay_busdisplay_type)},
};
KO_DEFINE_CONST_DICT(busdisplay_module_globals, busdisplay_module_globals_table);
}  // namespace

// As a const object would otherwise be private to this source file, the extern declaration has to
// come before the definition to make the module visible to the rest of the program.
extern const ko_obj_module_t ko_module_busdisplay;
const ko_obj_module_t ko_module_busdisplay = {{&ko_type_module}, (ko_obj_dict_t *)&busdisplay_module_globals};
