// epaperdisplay.EPaperDisplay: construction checks, the refresh with its minimum interval, and the
// properties.
#include "shared-module/epaperdisplay/EPaperDisplay.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/__init__.h"

namespace {

// Lets scripts create and drive an e-paper display held in a display slot. The constructor checks
// its numbers, sequences and busy pin, takes a slot and hands everything to the common_hal layer;
// the methods and properties then work on the object in that slot. Those that use their object
// reach it through self_of, which looks up the native base so that instances of script subclasses
// work too. Rotation goes through normal_rotation both at construction and in the setter, so the
// layer below receives only 0, 90, 180 or 270. Failures are raised as exceptions, which makes the
// order of checks and slot use in the constructor matter.
epaperdisplay_epaperdisplay_obj_t *self_of(ko_obj_t o) {
    ko_obj_t n = ko_obj_cast_to_native_base(o, &epaperdisplay_epaperdisplay_type);
    return (epaperdisplay_epaperdisplay_obj_t *)KO_OBJ_TO_PTR(n);
}

// A command argument: None for none, else 0-255.
uint16_t command_or_none(ko_obj_t o, qstr name) {
    // None has to be caught before the integer check, which would refuse it. The 16-bit return
    // type can hold a marker outside the byte range as well as every command from 0 to 255.
    if (o == ko_const_none) {
        return DISPLAYIO_NO_COMMAND;
    }
    return (uint16_t)ko_arg_validate_int_range(ko_arg_validate_type_int(o, name), 0, 255, name);
}

// Folds any multiple of 90, negative or above a full turn, into 0 to 270 and raises ValueError for
// other angles.
ko_int_t normal_rotation(ko_int_t rotation) {
    if (rotation % 90 != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    rotation %= 360;
    // The C++ remainder keeps the sign of the dividend, so negative angles need one more turn: -90
    // stays -90 after the remainder and becomes 270, 450 becomes 90, and -360 becomes 0 without
    // the addition.
    return rotation < 0 ? rotation + 360 : rotation;
}

// Works in three stages: parse and check, take a slot, then construct and set the type. Checks
// that need nothing but the arguments come first, so a bad number or an overlong sequence raises
// before any display state is touched. The object returned is part of the slot, not a separate
// allocation.
ko_obj_t epaperdisplay_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // Each name is the index of its row in allowed_args and of its value in args. The two lists
    // must keep the same order, or a value would be read from the wrong argument.
    enum { ARG_display_bus, ARG_start_sequence, ARG_stop_sequence, ARG_width, ARG_height, ARG_ram_width,
           ARG_ram_height, ARG_colstart, ARG_rowstart, ARG_rotation, ARG_write_black_ram_command,
           ARG_black_bits_inverted, ARG_write_color_ram_command, ARG_color_bits_inverted, ARG_highlight_color,
           ARG_refresh_display_command, ARG_refresh_time, ARG_busy_pin, ARG_busy_state, ARG_seconds_per_frame };
    // The first three rows lack KO_ARG_KW_ONLY and may be given by position; the rest must be
    // named. The two times are taken as objects so that fractions of a second can be passed, and
    // write_color_ram_command is an object so that None can stand for no command.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_display_bus, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start_sequence, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_stop_sequence, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_width, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_height, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_ram_width, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_ram_height, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_colstart, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_rowstart, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_rotation, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_write_black_ram_command, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_black_bits_inverted, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_write_color_ram_command, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_color_bits_inverted, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_highlight_color, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0x000000}},
        {KO_QSTR_refresh_display_command, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_refresh_time, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(40)}},
        {KO_QSTR_busy_pin, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_busy_state, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
        {KO_QSTR_seconds_per_frame, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = KO_OBJ_NEW_SMALL_INT(180)}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    ko_buffer_info_t start, stop;
    // Both calls raise if the argument does not offer a readable buffer. They only give a view of
    // the caller's bytes; no copy is made in this function.
    ko_get_buffer_raise(args[ARG_start_sequence].u_obj, &start, KO_BUFFER_READ);
    ko_get_buffer_raise(args[ARG_stop_sequence].u_obj, &stop, KO_BUFFER_READ);
    // An empty sequence is accepted, while anything longer than EPAPER_MAX_SEQUENCE raises.
    ko_arg_validate_length_range(start.len, 0, EPAPER_MAX_SEQUENCE, KO_QSTR_start_sequence);
    ko_arg_validate_length_range(stop.len, 0, EPAPER_MAX_SEQUENCE, KO_QSTR_stop_sequence);
    // The limit of 32767 is the largest int16_t, so the later casts to uint16_t and int16_t cannot
    // change a value. Sizes must be at least 1, whereas the column and row starts further down may
    // be 0.
    ko_int_t width = ko_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, KO_QSTR_width);
    ko_int_t height = ko_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, KO_QSTR_height);
    ko_int_t ram_width = ko_arg_validate_int_range(args[ARG_ram_width].u_int, 1, 32767, KO_QSTR_ram_width);
    ko_int_t ram_height = ko_arg_validate_int_range(args[ARG_ram_height].u_int, 1, 32767, KO_QSTR_ram_height);
    ko_int_t colstart = ko_arg_validate_int_range(args[ARG_colstart].u_int, 0, 32767, KO_QSTR_colstart);
    ko_int_t rowstart = ko_arg_validate_int_range(args[ARG_rowstart].u_int, 0, 32767, KO_QSTR_rowstart);
    ko_int_t rotation = normal_rotation(args[ARG_rotation].u_int);
    ko_int_t black = ko_arg_validate_int_range(args[ARG_write_black_ram_command].u_int, 0, 255,
                                               KO_QSTR_write_black_ram_command);
    // Zero is a valid command number, so a missing colour command is told apart by the marker and
    // not by 0.
    uint16_t color = command_or_none(args[ARG_write_color_ram_command].u_obj, KO_QSTR_write_color_ram_command);
    ko_int_t refresh = ko_arg_validate_int_range(args[ARG_refresh_display_command].u_int, 0, 255,
                                                 KO_QSTR_refresh_display_command);
    ko_int_t highlight = ko_arg_validate_int_range(args[ARG_highlight_color].u_int, 0, 0xFFFFFF,
                                                   KO_QSTR_highlight_color);
    // at most a day: the milliseconds stay within 32 bits
    ko_float_t refresh_time = ko_arg_validate_obj_float_range(args[ARG_refresh_time].u_obj, 0, 86400,
                                                              KO_QSTR_refresh_time);
    // The upper limit of 86400 seconds comes to 86,400,000 ms, far below the uint32_t maximum of
    // 4,294,967,295. The default of 180 becomes 180,000 ms.
    ko_float_t seconds_per_frame = ko_arg_validate_obj_float_range(args[ARG_seconds_per_frame].u_obj, 0, 86400,
                                                                   KO_QSTR_seconds_per_frame);
    // The busy pin is optional, so None skips the check and is passed on to the construct call as
    // it is.
    if (args[ARG_busy_pin].u_obj != ko_const_none) {
        // checked before the display slot is taken, so a refused pin leaves the slot free
        validate_obj_is_free_pin(args[ARG_busy_pin].u_obj, KO_QSTR_busy_pin);
    }
    // The slot is asked for only after the last argument check in this function. What can still
    // fail from here on is the allocation itself or the construct call.
    primary_display_t *slot = allocate_display_or_raise();
    epaperdisplay_epaperdisplay_obj_t *self = &slot->epaper_display;
    // The narrowing casts rely on the range checks above. Seconds become whole milliseconds and
    // any remaining fraction is dropped: 0.5 gives 500, and 0.0625 gives 62 rather than 62.5.
    common_hal_epaperdisplay_epaperdisplay_construct(
        self, args[ARG_display_bus].u_obj, (const uint8_t *)start.buf, (uint32_t)start.len,
        (const uint8_t *)stop.buf, (uint32_t)stop.len, (uint16_t)width, (uint16_t)height, (uint16_t)ram_width,
        (uint16_t)ram_height, (int16_t)colstart, (int16_t)rowstart, (uint16_t)rotation, (uint16_t)black,
        args[ARG_black_bits_inverted].u_bool, color, args[ARG_color_bits_inverted].u_bool, (uint32_t)highlight,
        (uint16_t)refresh, (uint32_t)(refresh_time * 1000), args[ARG_busy_pin].u_obj,
        args[ARG_busy_state].u_bool, (uint32_t)(seconds_per_frame * 1000));
    // typed only once made: a bus refused on the way leaves the slot free
    self->base.type = &epaperdisplay_epaperdisplay_type;
    // The number is set only while it is negative, so making another display does not override a
    // choice already in place.
    if (primary_display_number < 0) {
        primary_display_number = 0;
    }
    return KO_OBJ_FROM_PTR(self);
}

// Always returns None, unlike the refresh of FramebufferDisplay, which returns a bool. A script
// that wants to know beforehand whether to wait can read time_to_refresh and busy.
ko_obj_t epaperdisplay_refresh(ko_obj_t self_in) {
    common_hal_epaperdisplay_epaperdisplay_refresh(self_of(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_refresh_obj, epaperdisplay_refresh);

// Raises whatever it is given, so a script that calls show() gets a message naming root_group as
// the way to go. The raise does not return, hence no return statement.
ko_obj_t epaperdisplay_show(ko_obj_t, ko_obj_t) {
    ko_raise_AttributeError(KO_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
KO_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_show_obj, epaperdisplay_show);

ko_obj_t epaperdisplay_get_time_to_refresh(ko_obj_t self_in) {
    return ko_obj_new_float(common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_time_to_refresh_obj, epaperdisplay_get_time_to_refresh);
// The getter macro fills the setter and deleter places with None, which makes the property
// read-only.
DISPLAYIO_PROPERTY_GETTER(epaperdisplay_time_to_refresh_obj, epaperdisplay_get_time_to_refresh_obj);

ko_obj_t epaperdisplay_get_busy(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_epaperdisplay_epaperdisplay_get_busy(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_busy_obj, epaperdisplay_get_busy);
DISPLAYIO_PROPERTY_GETTER(epaperdisplay_busy_obj, epaperdisplay_get_busy_obj);

// Width and height are read from core at each call, not from the constructor arguments, so a
// change to core shows up at once.
ko_obj_t epaperdisplay_get_width(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->core.width); }
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_width_obj, epaperdisplay_get_width);
DISPLAYIO_PROPERTY_GETTER(epaperdisplay_width_obj, epaperdisplay_get_width_obj);
ko_obj_t epaperdisplay_get_height(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->core.height); }
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_height_obj, epaperdisplay_get_height);
DISPLAYIO_PROPERTY_GETTER(epaperdisplay_height_obj, epaperdisplay_get_height_obj);

ko_obj_t epaperdisplay_get_rotation(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->core.rotation);
}
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_rotation_obj, epaperdisplay_get_rotation);
// Accepts the same angles as the constructor: assigning -90 passes 270 to the common_hal layer.
ko_obj_t epaperdisplay_set_rotation(ko_obj_t self_in, ko_obj_t v) {
    common_hal_epaperdisplay_epaperdisplay_set_rotation(self_of(self_in), (int)normal_rotation(ko_obj_get_int(v)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_set_rotation_obj, epaperdisplay_set_rotation);
DISPLAYIO_PROPERTY_GETSET(epaperdisplay_rotation_obj, epaperdisplay_get_rotation_obj, epaperdisplay_set_rotation_obj);

ko_obj_t epaperdisplay_get_bus(ko_obj_t self_in) { return self_of(self_in)->bus.bus; }
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_bus_obj, epaperdisplay_get_bus);
DISPLAYIO_PROPERTY_GETTER(epaperdisplay_bus_obj, epaperdisplay_get_bus_obj);

// No group is stored as a null pointer and shown to scripts as None, the same value the setter
// accepts.
ko_obj_t epaperdisplay_get_root_group(ko_obj_t self_in) {
    displayio_group_t *g = self_of(self_in)->core.current_group;
    return g == nullptr ? ko_const_none : KO_OBJ_FROM_PTR(g);
}
KO_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_root_group_obj, epaperdisplay_get_root_group);
ko_obj_t epaperdisplay_set_root_group(ko_obj_t self_in, ko_obj_t group) {
    // Null stands for None from here on. Because a wrong type raises below, a null that reaches
    // core can only mean that the script passed None.
    displayio_group_t *g = nullptr;
    if (group != ko_const_none) {
        // Resolving to the native group first gives core a displayio_group_t, and the null
        // returned for an unsuitable object becomes a TypeError that names the type received.
        g = displayio_group_native(group);
        if (g == nullptr) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), KO_QSTR_root_group,
                                    KO_QSTR_Group, KO_QSTR_None, (qstr)ko_obj_get_type_qstr(group));
        }
    }
    // Core answers false when it refuses the group, and only here is that turned into an
    // exception. A new caller of the core function must test the result itself.
    if (!displayio_display_core_set_root_group(&self_of(self_in)->core, g)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Group already used"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_set_root_group_obj, epaperdisplay_set_root_group);
DISPLAYIO_PROPERTY_GETSET(epaperdisplay_root_group_obj, epaperdisplay_get_root_group_obj,
                          epaperdisplay_set_root_group_obj);

// Methods and properties share this table. A property row points to the property record, not to
// its getter function, since the record is what pairs getter and setter.
const ko_rom_map_elem_t epaperdisplay_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_refresh), KO_ROM_PTR(&epaperdisplay_refresh_obj)},
    {KO_ROM_QSTR(KO_QSTR_show), KO_ROM_PTR(&epaperdisplay_show_obj)},
    {KO_ROM_QSTR(KO_QSTR_time_to_refresh), KO_ROM_PTR(&epaperdisplay_time_to_refresh_obj)},
    {KO_ROM_QSTR(KO_QSTR_busy), KO_ROM_PTR(&epaperdisplay_busy_obj)},
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&epaperdisplay_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&epaperdisplay_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_rotation), KO_ROM_PTR(&epaperdisplay_rotation_obj)},
    {KO_ROM_QSTR(KO_QSTR_bus), KO_ROM_PTR(&epaperdisplay_bus_obj)},
    {KO_ROM_QSTR(KO_QSTR_root_group), KO_ROM_PTR(&epaperdisplay_root_group_obj)},
};
KO_DEFINE_CONST_DICT(epaperdisplay_locals_dict, epaperdisplay_locals_table);

}  // namespace

// Stands outside the unnamed namespace because self_of already uses the type through its header
// declaration, so both must name the same external object. The flag is needed for the property
// records in the locals table.
KO_DEFINE_CONST_OBJ_TYPE(epaperdisplay_epaperdisplay_type, KO_QSTR_EPaperDisplay, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, epaperdisplay_make_new,
                         locals_dict, &epaperdisplay_locals_dict);

namespace {
const ko_rom_map_elem_t epaperdisplay_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_epaperdisplay)},
    {KO_ROM_QSTR(KO_QSTR_EPaperDisplay), KO_ROM_PTR(&epaperdisplay_epaperdisplay_type)},
};
KO_DEFINE_CONST_DICT(epaperdisplay_module_globals, epaperdisplay_module_globals_table);
}  // namespace

extern const ko_obj_module_t ko_module_epaperdisplay;
// The cast fits the constant dict to the field's pointer type and drops const on the way; the data
// is still constant and must not be written through this pointer.
const ko_obj_module_t ko_module_epaperdisplay = {{&ko_type_module}, (ko_obj_dict_t *)&epaperdisplay_module_globals};
