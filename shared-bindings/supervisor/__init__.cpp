// The supervisor module's Python-facing layer: each function parses its arguments and calls the
// supervisor. Owns the module's globals table and RunReason.
#include "shared-bindings/supervisor/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/supervisor/__init__.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"
#include "supervisor/tick.h"

// Forms the supervisor module: its functions check and convert Python arguments, then pass them to
// the reload, next-code, settings, tick and terminal code. The functions keep no state of their
// own between calls. Features the board lacks still have their names in the globals table, but
// using them raises NotImplementedError or yields None. The same table publishes the runtime and
// status_bar objects next to the functions.
VL_ENUM_DEFINE(supervisor_run_reason, KO_QSTR_supervisor, KO_QSTR_RunReason, SUPERVISOR_RUN_REASON_MEMBERS);

// The display terminal, when the display support is linked in.
void supervisor_stop_terminal() __attribute__((weak));
// Both terminal functions are weak and have a null address when no display code is linked in, so
// they must be tested before use.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) __attribute__((weak));

namespace {

ko_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A str or None (as "" / null); TypeError otherwise.
const char *str_or_none(ko_obj_t obj, qstr arg_name, const char *for_none) {
    if (obj == ko_const_none) {
        return for_none;
    }
    // A string has two forms: an interned one encoded in the object value itself, and an allocated
    // str object. Both have to be tested for. The exact type check also turns away bytes and
    // subclasses of str.
    if (!KO_OBJ_IS_QSTR(obj) && !ko_obj_is_exact_type(obj, &ko_type_str)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, KO_QSTR_str,
                                KO_QSTR_None, (qstr)ko_obj_get_type_qstr(obj));
    }
    return ko_obj_str_get_str(obj);
}

// set_next_code_file(filename, *, working_directory=None, reload_on_success=False, ...)
ko_obj_t supervisor_set_next_code_file(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // The seven indices follow the rows of allowed_args one for one. Adding an option means adding
    // it at the same place in both.
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_filename, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_working_directory, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_reload_on_success, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_reload_on_error, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_sticky_on_success, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_sticky_on_error, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
        {KO_QSTR_sticky_on_reload, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    const char *filename = str_or_none(args[ARG_filename].u_obj, KO_QSTR_filename, "");
    // When no directory is given the callee receives a null pointer, whereas the filename it gets
    // is never null.
    const char *working_directory = str_or_none(args[ARG_working_directory].u_obj, KO_QSTR_working_directory, nullptr);
    // Each true argument sets one bit, so reload_on_success=True with sticky_on_error=True passes
    // those two flags combined, and with no options the value is 0. The flags must fit in eight
    // bits.
    uint8_t options = 0;
    if (args[ARG_reload_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
    }
    if (args[ARG_reload_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
    }
    if (args[ARG_sticky_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
    }
    if (args[ARG_sticky_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
    }
    if (args[ARG_sticky_on_reload].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
    }
    common_hal_supervisor_set_next_code_file(filename, working_directory, options);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

// A 29-bit millisecond counter that first wraps about 65.5 s after start-up.
ko_obj_t supervisor_ticks_ms() {
    uint64_t ms = supervisor_ticks_ms64();
    // Subtracting 0x10000 shifts the start. At 0 ms the unsigned subtraction wraps and the mask
    // leaves 536805376; at 65535 ms the result is 536870911, and at 65536 ms it is 0. After that
    // it wraps every 2^29 ms, about 6.2 days. Twenty-nine bits fit a small int, so a call
    // allocates nothing. Elapsed time must be taken modulo 2^29: from 536870900 to 88 is 100 ms.
    return KO_OBJ_NEW_SMALL_INT((ko_int_t)((ms - 0x10000) & 0x1FFFFFFF));
}
KO_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

ko_obj_t supervisor_get_previous_traceback() { return common_hal_supervisor_get_previous_traceback(); }
KO_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

// get_setting(key, default=None)
ko_obj_t supervisor_get_setting(size_t n_args, const ko_obj_t *args) {
    // None is not a valid key, so this does its own check and does not use str_or_none().
    if (!KO_OBJ_IS_QSTR(args[0]) && !ko_obj_is_exact_type(args[0], &ko_type_str)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), KO_QSTR_key, KO_QSTR_str,
                                (qstr)ko_obj_get_type_qstr(args[0]));
    }
    const char *key = ko_obj_str_get_str(args[0]);
    // With one argument the fallback is None, so a script cannot tell a missing setting from an
    // explicit default of None.
    ko_obj_t fallback = n_args > 1 ? args[1] : ko_const_none;
    ko_obj_t value = ko_const_none;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    // A settings file that cannot be opened and a key that is absent both count as "not set" and
    // give the fallback. Other errors raise ValueError, so a bad value is not hidden behind the
    // default.
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return fallback;
    }
    ko_raise_ValueError_varg(KO_ERROR_TEXT("Invalid %q"), KO_QSTR_value);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

ko_obj_t supervisor_reset_terminal(ko_obj_t x_pixels, ko_obj_t y_pixels) {
    // The limits match the uint16_t casts below; unchecked, 65536 would become 0. Zero itself is
    // allowed.
    ko_int_t x = ko_arg_validate_int_range(ko_obj_get_int(x_pixels), 0, 0xFFFF, KO_QSTR_x_pixels);
    ko_int_t y = ko_arg_validate_int_range(ko_obj_get_int(y_pixels), 0, 0xFFFF, KO_QSTR_y_pixels);
    // Both functions are tested before either is called, so the terminal is not stopped when there
    // is no way to start it again.
    if (supervisor_stop_terminal == nullptr || supervisor_start_terminal == nullptr) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("No display support"));
    }
    // The old terminal has to be stopped before one with the new size is started.
    supervisor_stop_terminal();
    supervisor_start_terminal((uint16_t)x, (uint16_t)y);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

// Registered with a minimum of 0 arguments and no parsing, so any positional or keyword arguments
// lead to the same NotImplementedError.
ko_obj_t supervisor_set_usb_identification(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    (void)n_args;
    (void)pos_args;
    (void)kw_args;
    ko_raise_NotImplementedError(KO_ERROR_TEXT("USB identification cannot be changed on this board"));
}
KO_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// runtime and status_bar are ready-made instances, not classes. SafeModeReason is None, so the
// name can be imported but has no members, in line with runtime.safe_mode_reason raising when
// read.
const ko_rom_map_elem_t supervisor_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_supervisor)},
    {KO_ROM_QSTR(KO_QSTR_runtime), KO_ROM_PTR(&common_hal_supervisor_runtime_obj)},
    {KO_ROM_QSTR(KO_QSTR_reload), KO_ROM_PTR(&supervisor_reload_obj)},
    {KO_ROM_QSTR(KO_QSTR_RunReason), KO_ROM_PTR(&supervisor_run_reason_type)},
    {KO_ROM_QSTR(KO_QSTR_SafeModeReason), KO_ROM_NONE},
    {KO_ROM_QSTR(KO_QSTR_set_next_code_file), KO_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {KO_ROM_QSTR(KO_QSTR_ticks_ms), KO_ROM_PTR(&supervisor_ticks_ms_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_previous_traceback), KO_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {KO_ROM_QSTR(KO_QSTR_get_setting), KO_ROM_PTR(&supervisor_get_setting_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_terminal), KO_ROM_PTR(&supervisor_reset_terminal_obj)},
    {KO_ROM_QSTR(KO_QSTR_set_usb_identification), KO_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {KO_ROM_QSTR(KO_QSTR_status_bar), KO_ROM_PTR(&common_hal_supervisor_status_bar_obj)},
};
KO_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

}  // namespace

// The cast is there because the module structure takes a non-const dictionary pointer, while this
// dictionary is built from a const table.
const ko_obj_module_t ko_module_supervisor = {{&ko_type_module}, (ko_obj_dict_t *)&supervisor_module_globals};
