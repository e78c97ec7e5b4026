// framebufferio.FramebufferDisplay: construction checks, refresh with frame-rate arguments, the
// properties, and the module table.
#include "shared-module/framebufferio/FramebufferDisplay.h"

#include "ports/zephyr-vl/common-hal/framebufferio/Framebuffer.h"
#include "py/argcheck.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/__init__.h"

namespace {

// Lets scripts show displayio groups through a framebuffer. The constructor ties a framebuffer to
// a display slot, refresh converts frame rates into periods in milliseconds, and the properties
// read or change the display held in the slot. Each method and property goes through self_of,
// which finds the native object and raises if its framebuffer field is None, the mark of a display
// that has been shut down. Later code in a method can therefore count on a framebuffer being set.
framebufferio_framebufferdisplay_obj_t *self_of(ko_obj_t o) {
    ko_obj_t n = ko_obj_cast_to_native_base(o, &framebufferio_framebufferdisplay_type);
    framebufferio_framebufferdisplay_obj_t *self = (framebufferio_framebufferdisplay_obj_t *)KO_OBJ_TO_PTR(n);
    if (self->framebuffer == ko_const_none) {
        raise_deinited_error();
    }
    return self;
}

// Applies the same rule as normal_rotation for e-paper displays but returns the narrower type that
// the common_hal calls take.
uint16_t checked_rotation(ko_int_t rotation) {
    if (rotation % 90 != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    rotation %= 360;
    // A negative angle must gain its full turn before the cast: -90 becomes 270, whereas casting
    // it directly would give 65446.
    return (uint16_t)(rotation < 0 ? rotation + 360 : rotation);
}

// The rotation is the one argument checked here; the framebuffer is judged by the construct call,
// when a slot has already been picked. That is why the type is set twice, first to a placeholder
// and then to the real one.
ko_obj_t framebufferdisplay_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_framebuffer, ARG_rotation, ARG_auto_refresh };
    // Only the framebuffer may be given by position. Automatic refresh is on by default, so a
    // script that wants to time its own refreshes must pass False.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_framebuffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_rotation, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_auto_refresh, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    uint16_t rotation = checked_rotation(args[ARG_rotation].u_int);
    primary_display_t *slot = allocate_display_or_raise();
    framebufferio_framebufferdisplay_obj_t *self = &slot->framebuffer_display;
    self->base.type = &ko_type_NoneType;  // the slot stays free if the framebuffer is refused
    common_hal_framebufferio_framebufferdisplay_construct(self, args[ARG_framebuffer].u_obj, rotation,
                                                          args[ARG_auto_refresh].u_bool);
    // Reached only when construct has returned without raising, so an object of this type in a
    // slot has been fully set up.
    self->base.type = &framebufferio_framebufferdisplay_type;
    // The number is shared with the e-paper displays, so whichever kind is made first sets it and
    // later ones leave it alone.
    if (primary_display_number < 0) {
        primary_display_number = 0;
    }
    return KO_OBJ_FROM_PTR(self);
}

// Converts a frame rate into a frame period in whole milliseconds, rounded down: 60 gives 16, 24
// gives 41 and 1 gives 1000.
uint32_t ms_per_frame(ko_int_t fps) {
    // Zero and negative rates give the largest 32-bit value, used here as the mark for no rate.
    // This also keeps zero away from the division.
    if (fps <= 0) {
        return 0xffffffffu;
    }
    // Capping the rate at 1000 keeps the period at 1 ms or more; without the cap a rate of 2000
    // would come out as 0.
    return 1000u / (uint32_t)(fps > 1000 ? 1000 : fps);
}

ko_obj_t framebufferdisplay_refresh(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    // The target rate is an object so that leaving it out can be seen as None, while the minimum
    // rate is a plain integer whose default of 0 already means no rate.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_target_frames_per_second, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_minimum_frames_per_second, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    framebufferio_framebufferdisplay_obj_t *self = self_of(pos_args[0]);
    // None keeps this starting value, and a target of zero or below gets the same one from
    // ms_per_frame, so the layer below cannot tell these cases apart.
    uint32_t target = 0xffffffffu;
    if (args[ARG_target_frames_per_second].u_obj != ko_const_none) {
        target = ms_per_frame(ko_arg_validate_type_int(args[ARG_target_frames_per_second].u_obj,
                                                       KO_QSTR_target_frames_per_second));
    }
    // The lowest rate turns into the longest period: a minimum of 1 frame per second becomes 1000
    // ms, and 20 becomes 50 ms.
    uint32_t maximum = ms_per_frame(args[ARG_minimum_frames_per_second].u_int);
    return ko_obj_new_bool(common_hal_framebufferio_framebufferdisplay_refresh(self, target, maximum));
}
KO_DEFINE_CONST_FUN_OBJ_KW(framebufferdisplay_refresh_obj, 1, framebufferdisplay_refresh);

ko_obj_t framebufferdisplay_get_auto_refresh(ko_obj_t self_in) { return ko_obj_new_bool(self_of(self_in)->auto_refresh); }
KO_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_auto_refresh_obj, framebufferdisplay_get_auto_refresh);
// Takes any object by its Python truth value, so 0 and None switch automatic refresh off.
ko_obj_t framebufferdisplay_set_auto_refresh(ko_obj_t self_in, ko_obj_t v) {
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self_of(self_in), ko_obj_is_true(v));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_auto_refresh_obj, framebufferdisplay_set_auto_refresh);
DISPLAYIO_PROPERTY_GETSET(framebufferdisplay_auto_refresh_obj, framebufferdisplay_get_auto_refresh_obj,
                          framebufferdisplay_set_auto_refresh_obj);

ko_obj_t framebufferdisplay_get_width(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->core.width); }
KO_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_width_obj, framebufferdisplay_get_width);
DISPLAYIO_PROPERTY_GETTER(framebufferdisplay_width_obj, framebufferdisplay_get_width_obj);
ko_obj_t framebufferdisplay_get_height(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->core.height); }
KO_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_height_obj, framebufferdisplay_get_height);
DISPLAYIO_PROPERTY_GETTER(framebufferdisplay_height_obj, framebufferdisplay_get_height_obj);

ko_obj_t framebufferdisplay_get_rotation(ko_obj_t self_in) { return KO_OBJ_NEW_SMALL_INT(self_of(self_in)->core.rotation); }
KO_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_rotation_obj, framebufferdisplay_get_rotation);
ko_obj_t framebufferdisplay_set_rotation(ko_obj_t self_in, ko_obj_t v) {
    // Resolving the object first means that a display already shut down is reported before a bad
    // rotation is.
    framebufferio_framebufferdisplay_obj_t *self = self_of(self_in);
    common_hal_framebufferio_framebufferdisplay_set_rotation(self, checked_rotation(ko_obj_get_int(v)));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_rotation_obj, framebufferdisplay_set_rotation);
DISPLAYIO_PROPERTY_GETSET(framebufferdisplay_rotation_obj, framebufferdisplay_get_rotation_obj,
                          framebufferdisplay_set_rotation_obj);

// Does not return None, because self_of raises in exactly that case.
ko_obj_t framebufferdisplay_get_framebuffer(ko_obj_t self_in) { return self_of(self_in)->framebuffer; }
KO_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_framebuffer_obj, framebufferdisplay_get_framebuffer);
DISPLAYIO_PROPERTY_GETTER(framebufferdisplay_framebuffer_obj, framebufferdisplay_get_framebuffer_obj);

ko_obj_t framebufferdisplay_get_root_group(ko_obj_t self_in) {
    framebufferio_framebufferdisplay_obj_t *self = self_of(self_in);
    return self->core.current_group == nullptr ? ko_const_none : KO_OBJ_FROM_PTR(self->core.current_group);
}
KO_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_root_group_obj, framebufferdisplay_get_root_group);
ko_obj_t framebufferdisplay_set_root_group(ko_obj_t self_in, ko_obj_t group) {
    framebufferio_framebufferdisplay_obj_t *self = self_of(self_in);
    // The native lookup serves only as a type test here; the script object itself is passed on
    // below, unlike in the e-paper setter, which passes the native pointer. None skips the test
    // and goes down as None.
    if (group != ko_const_none && displayio_group_native(group) == nullptr) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), KO_QSTR_root_group,
                                KO_QSTR_Group, KO_QSTR_None, (qstr)ko_obj_get_type_qstr(group));
    }
    // A false result means the group was refused, and it is reported to the script as a
    // ValueError.
    if (!common_hal_framebufferio_framebufferdisplay_set_root_group(self, group)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Group already used"));
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_root_group_obj, framebufferdisplay_set_root_group);
DISPLAYIO_PROPERTY_GETSET(framebufferdisplay_root_group_obj, framebufferdisplay_get_root_group_obj,
                          framebufferdisplay_set_root_group_obj);

const ko_rom_map_elem_t framebufferdisplay_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_refresh), KO_ROM_PTR(&framebufferdisplay_refresh_obj)},
    {KO_ROM_QSTR(KO_QSTR_auto_refresh), KO_ROM_PTR(&framebufferdisplay_auto_refresh_obj)},
    {KO_ROM_QSTR(KO_QSTR_width), KO_ROM_PTR(&framebufferdisplay_width_obj)},
    {KO_ROM_QSTR(KO_QSTR_height), KO_ROM_PTR(&framebufferdisplay_height_obj)},
    {KO_ROM_QSTR(KO_QSTR_rotation), KO_ROM_PTR(&framebufferdisplay_rotation_obj)},
    {KO_ROM_QSTR(KO_QSTR_framebuffer), KO_ROM_PTR(&framebufferdisplay_framebuffer_obj)},
    {KO_ROM_QSTR(KO_QSTR_root_group), KO_ROM_PTR(&framebufferdisplay_root_group_obj)},
};
KO_DEFINE_CONST_DICT(framebufferdisplay_locals_dict, framebufferdisplay_locals_table);

}  // namespace

// The property records in the locals table require the accessor flag. Dropping make_new would stop
// scripts from constructing the display.
KO_DEFINE_CONST_OBJ_TYPE(framebufferio_framebufferdisplay_type, KO_QSTR_FramebufferDisplay,
                         KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, framebufferdisplay_make_new,
                         locals_dict, &framebufferdisplay_locals_dict);

namespace {
// Framebuffer is declared in a header of the Zephyr port, so this table ties the shared module to
// that port's class.
const ko_rom_map_elem_t framebufferio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_framebufferio)},
    {KO_ROM_QSTR(KO_QSTR_FramebufferDisplay), KO_ROM_PTR(&framebufferio_framebufferdisplay_type)},
    {KO_ROM_QSTR(KO_QSTR_Framebuffer), KO_ROM_PTR(&framebufferio_framebuffer_type)},
};
KO_DEFINE_CONST_DICT(framebufferio_module_globals, framebufferio_module_globals_table);
}  // namespace

extern const ko_obj_module_t ko_module_framebufferio;
const ko_obj_module_t ko_module_framebufferio = {{&ko_type_module}, (ko_obj_dict_t *)&framebufferio_module_globals};
