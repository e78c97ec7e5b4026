// usb_cdc's Python-facing layer: channel selection for the next USB start, and the console and
// data attributes, which follow the channels the device actually created.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/__init__.h"

namespace {

// enable(*, console=True, data=False)
ko_obj_t usb_cdc_enable(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    // These index args, so they must stay in the order of allowed_args.
    enum { ARG_console, ARG_data };
    // Both are keyword-only, so a positional argument is refused; enable() without arguments asks
    // for the console and no data channel.
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_console, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = true}},
        {KO_QSTR_data, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    common_hal_usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

ko_obj_t usb_cdc_disable() {
    common_hal_usb_cdc_disable();
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

// The channel attributes live outside the GC heap and change when the device starts.
ko_obj_t usb_cdc_getattr(ko_obj_t attr) {
    // The interpreter calls this hook for names the globals table lacks. The value is fetched anew
    // on each such access, so a script sees the channel state of that moment and not one captured
    // at import.
    qstr name = KO_OBJ_QSTR_VALUE(attr);
    if (name == KO_QSTR_console) {
        return usb_cdc_console_attr();
    }
    if (name == KO_QSTR_data) {
        return usb_cdc_data_attr();
    }
    // The hook is the last step of the lookup, so an unknown name has to raise here.
    ko_raise_msg_varg(&ko_type_AttributeError, KO_ERROR_TEXT("'%s' object has no attribute '%q'"), "module", name);
}
KO_DEFINE_CONST_FUN_OBJ_1(usb_cdc_getattr_obj, usb_cdc_getattr);

// console and data must stay out of this table: an entry would be found first, and __getattr__
// would not run for that name.
const ko_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_usb_cdc)},
    {KO_ROM_QSTR(KO_QSTR___getattr__), KO_ROM_PTR(&usb_cdc_getattr_obj)},
    {KO_ROM_QSTR(KO_QSTR_Serial), KO_ROM_PTR(&usb_cdc_serial_type)},
    {KO_ROM_QSTR(KO_QSTR_enable), KO_ROM_PTR(&usb_cdc_enable_obj)},
    {KO_ROM_QSTR(KO_QSTR_disable), KO_ROM_PTR(&usb_cdc_disable_obj)},
};
static_assert(KO_ARRAY_SIZE(usb_cdc_module_globals_table) == 5);

KO_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++; declaring it extern first lets
// other files refer to the module.
extern const ko_obj_module_t ko_module_usb_cdc;
const ko_obj_module_t ko_module_usb_cdc = {{&ko_type_module}, (ko_obj_dict_t *)&usb_cdc_module_globals};
