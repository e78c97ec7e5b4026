// supervisor.runtime and supervisor.status_bar: the supervisor's state as properties.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"

// The primary display, when the display support is linked in.
ko_obj_t common_hal_displayio_get_primary_display() __attribute__((weak));
// A weak function that nothing defines has a null address, so a build without display support
// still links. Both functions of this pair must therefore be compared with nullptr before they are
// called.
void common_hal_displayio_set_primary_display(ko_obj_t display) __attribute__((weak));

namespace {

// Builds the property object name_obj from a getter and a setter. The getter is given as a plain
// object name, and the macro takes its address. The setter has to arrive ready to store, either as
// KO_ROM_PTR(&...) or as ko_const_none for a read-only attribute. The deleter slot is always None.
#define SUPERVISOR_PROPERTY(name, getter, setter)                                             \
    const ko_obj_property_t name##_obj = {{&ko_type_property},                               \
                                          {KO_ROM_PTR(&getter), setter, ko_const_none}}

// A constant answer: the attribute exists and reads as False whatever is plugged in.
ko_obj_t runtime_get_usb_connected(ko_obj_t) { return ko_const_false; }
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);

ko_obj_t runtime_get_serial_connected(ko_obj_t) { return ko_obj_new_bool(serial_connected()); }
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);

// Returns the count and not a bool, so a script can test it and also use it as the number of bytes
// to read.
ko_obj_t runtime_get_serial_bytes_available(ko_obj_t) { return ko_obj_new_int_from_uint(serial_bytes_available()); }
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj, runtime_get_serial_bytes_available);

// Looks up the RunReason member whose value equals the supervisor's C enum value, so the two sets
// of numbers must agree.
ko_obj_t runtime_get_run_reason(ko_obj_t) {
    return vl_enum_find(&supervisor_run_reason_type, (int)supervisor_get_run_reason());
}
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);

// The name stays in the locals table, but reading it raises NotImplementedError, not the
// AttributeError a script would get for an unknown name.
ko_obj_t runtime_get_safe_mode_reason(ko_obj_t) {
    ko_raise_NotImplementedError(KO_ERROR_TEXT("safe_mode_reason is not available on this board"));
}
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);

ko_obj_t runtime_get_autoreload(ko_obj_t) { return ko_obj_new_bool(autoreload_is_enabled()); }
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);
// Accepts any object and goes by its truth value, so 0 or None disables autoreload just as False
// does.
ko_obj_t runtime_set_autoreload(ko_obj_t, ko_obj_t value) {
    if (ko_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);

ko_obj_t runtime_get_ble_workflow(ko_obj_t) { return ko_const_false; }
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);
// Raises whatever the value, so even assigning the False that the getter returns is refused.
ko_obj_t runtime_set_ble_workflow(ko_obj_t, ko_obj_t) {
    ko_raise_NotImplementedError(KO_ERROR_TEXT("No BLE workflow on this board"));
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);

// A brightness within the setter's range of 0 to 255 fits in a small int, so reading it needs no
// heap allocation.
ko_obj_t runtime_get_rgb_status_brightness(ko_obj_t) { return KO_OBJ_NEW_SMALL_INT(get_status_brightness()); }
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj, runtime_get_rgb_status_brightness);
ko_obj_t runtime_set_rgb_status_brightness(ko_obj_t, ko_obj_t value) {
    // The range is checked while the value is still wide. Narrowed to uint8_t first, 256 would
    // become 0 and be accepted.
    ko_int_t level = ko_arg_validate_int_range(ko_obj_get_int(value), 0, 255, KO_QSTR_brightness);
    set_status_brightness((uint8_t)level);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);

// Without display support the getter function's address is null, and the script sees None instead
// of an error.
ko_obj_t runtime_get_display(ko_obj_t) {
    return common_hal_displayio_get_primary_display != nullptr ? common_hal_displayio_get_primary_display()
                                                                : ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(runtime_get_display_obj, runtime_get_display);
ko_obj_t runtime_set_display(ko_obj_t, ko_obj_t display) {
    // Unlike the getter, assignment cannot fall back to None without hiding that nothing was done,
    // so it raises. The test must come first, because calling an undefined weak function jumps to
    // address zero.
    if (common_hal_displayio_set_primary_display == nullptr) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("No display support"));
    }
    // The object is handed on as it came; its type is not checked in this function.
    common_hal_displayio_set_primary_display(display);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(runtime_set_display_obj, runtime_set_display);

// Passing ko_const_none as the setter makes an attribute read-only, which applies to this one and
// the four after it.
SUPERVISOR_PROPERTY(runtime_usb_connected, runtime_get_usb_connected_obj, ko_const_none);
SUPERVISOR_PROPERTY(runtime_serial_connected, runtime_get_serial_connected_obj, ko_const_none);
SUPERVISOR_PROPERTY(runtime_serial_bytes_available, runtime_get_serial_bytes_available_obj, ko_const_none);
SUPERVISOR_PROPERTY(runtime_run_reason, runtime_get_run_reason_obj, ko_const_none);
SUPERVISOR_PROPERTY(runtime_safe_mode_reason, runtime_get_safe_mode_reason_obj, ko_const_none);
// From here on the properties are writable, so a setter pointer takes the place of None.
SUPERVISOR_PROPERTY(runtime_autoreload, runtime_get_autoreload_obj, KO_ROM_PTR(&runtime_set_autoreload_obj));
SUPERVISOR_PROPERTY(runtime_ble_workflow, runtime_get_ble_workflow_obj, KO_ROM_PTR(&runtime_set_ble_workflow_obj));
SUPERVISOR_PROPERTY(runtime_rgb_status_brightness, runtime_get_rgb_status_brightness_obj,
                    KO_ROM_PTR(&runtime_set_rgb_status_brightness_obj));
SUPERVISOR_PROPERTY(runtime_display, runtime_get_display_obj, KO_ROM_PTR(&runtime_set_display_obj));

// Maps the names scripts use to the property objects made above. A new attribute needs its
// function objects, a SUPERVISOR_PROPERTY line and a row here.
const ko_rom_map_elem_t runtime_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_usb_connected), KO_ROM_PTR(&runtime_usb_connected_obj)},
    {KO_ROM_QSTR(KO_QSTR_serial_connected), KO_ROM_PTR(&runtime_serial_connected_obj)},
    {KO_ROM_QSTR(KO_QSTR_serial_bytes_available), KO_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {KO_ROM_QSTR(KO_QSTR_run_reason), KO_ROM_PTR(&runtime_run_reason_obj)},
    {KO_ROM_QSTR(KO_QSTR_safe_mode_reason), KO_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {KO_ROM_QSTR(KO_QSTR_autoreload), KO_ROM_PTR(&runtime_autoreload_obj)},
    {KO_ROM_QSTR(KO_QSTR_ble_workflow), KO_ROM_PTR(&runtime_ble_workflow_obj)},
    {KO_ROM_QSTR(KO_QSTR_rgb_status_brightness), KO_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {KO_ROM_QSTR(KO_QSTR_display), KO_ROM_PTR(&runtime_display_obj)},
};
KO_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

ko_obj_t status_bar_get_console(ko_obj_t) { return ko_obj_new_bool(supervisor_status_bar_get_console()); }
KO_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);
// Converted by truth value, as with autoreload, so the supervisor only ever receives a bool.
ko_obj_t status_bar_set_console(ko_obj_t, ko_obj_t value) {
    supervisor_status_bar_set_console(ko_obj_is_true(value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);

ko_obj_t status_bar_get_display(ko_obj_t) { return ko_obj_new_bool(supervisor_status_bar_get_display()); }
KO_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);
// This is an on/off switch for the status bar, whereas the attribute of the same name on runtime
// holds a display object.
ko_obj_t status_bar_set_display(ko_obj_t, ko_obj_t value) {
    supervisor_status_bar_set_display(ko_obj_is_true(value));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);

SUPERVISOR_PROPERTY(status_bar_console, status_bar_get_console_obj, KO_ROM_PTR(&status_bar_set_console_obj));
SUPERVISOR_PROPERTY(status_bar_display, status_bar_get_display_obj, KO_ROM_PTR(&status_bar_set_display_obj));

// A separate table from the runtime's, so both types can have an attribute called display without
// a clash.
const ko_rom_map_elem_t status_bar_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_console), KO_ROM_PTR(&status_bar_console_obj)},
    {KO_ROM_QSTR(KO_QSTR_display), KO_ROM_PTR(&status_bar_display_obj)},
};
KO_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

}  // namespace

// Without the accessor flag, attribute lookup would not run the getters and setters stored in the
// locals dictionary. No make_new is given, so scripts cannot create further instances.
KO_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, KO_QSTR_Runtime, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &runtime_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, KO_QSTR_StatusBar, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &status_bar_locals_dict);

// The single instances of the two types. They hold nothing but the type pointer, because the state
// belongs to the supervisor; this is why the getters and setters above ignore their first
// argument. Being const and static, they are not created or freed by the garbage collector.
const ko_obj_base_t common_hal_supervisor_runtime_obj = {&supervisor_runtime_type};
const ko_obj_base_t common_hal_supervisor_status_bar_obj = {&supervisor_status_bar_type};
