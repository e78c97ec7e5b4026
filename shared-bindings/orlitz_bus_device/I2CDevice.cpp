// orlitz_bus_device.i2c_device.I2CDevice: argument tables and the forwarding methods.
#include "shared-module/orlitz_bus_device/I2CDevice.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// Presents a device on an I2C bus to Python as a context manager that remembers the bus object and
// the address. The constructor can probe for the device; entering and leaving a with block lock
// and unlock the bus. The transfer methods take no lock themselves, so they are meant to run
// inside that block. Each one parses its buffers and slice bounds and goes through forward, which
// looks up the matching method on the bus object by name and calls it with the stored address.
constexpr ko_int_t k_end_default = 2147483647;

// Only unwraps the pointer and checks no type, so o must already be an I2CDevice instance.
orlitz_bus_device_i2cdevice_obj_t *dev_self(ko_obj_t o) {
    return (orlitz_bus_device_i2cdevice_obj_t *)KO_OBJ_TO_PTR(o);
}

// I2CDevice(i2c, device_address, probe=True)
ko_obj_t i2cdevice_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // The order must match allowed_args, because parsed values are picked out of args by these
    // indices.
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_i2c, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_device_address, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_probe, KO_ARG_BOOL, {.u_bool = true}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    auto *self = ko_obj_malloc(orlitz_bus_device_i2cdevice_obj_t, type);
    // Has to run before the probe, which works on the object filled in here.
    common_hal_orlitz_bus_device_i2cdevice_construct(self, args[ARG_i2c].u_obj, (uint8_t)args[ARG_device_address].u_int);
    // If the probe raises, the constructor never returns and the caller gets no device object.
    if (args[ARG_probe].u_bool) {
        common_hal_orlitz_bus_device_i2cdevice_probe_for_device(self);
    }
    return KO_OBJ_FROM_PTR(self);
}

// Returns the same object, so the name after "as" in a with statement is the device itself,
// already locked.
ko_obj_t i2cdevice_enter(ko_obj_t self_in) {
    common_hal_orlitz_bus_device_i2cdevice_lock(dev_self(self_in));
    return self_in;
}
KO_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

// The three exception arguments are ignored. Returning None, which is false, lets an exception
// from the with block carry on after the unlock.
ko_obj_t i2cdevice_exit(size_t, const ko_obj_t *args) {
    common_hal_orlitz_bus_device_i2cdevice_unlock(dev_self(args[0]));
    return ko_const_none;
}
// Exactly four arguments: self plus the exception type, value and traceback that a with statement
// passes.
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 4, 4, i2cdevice_exit);

// Calls the bus method with the address and buffers, then the slice keywords; an end still at its
// default is left out, so the bus applies its own.
struct Kw {
    qstr name;
    ko_int_t value;
    // Marks a value that may be left out of the call when it equals k_end_default; start values
    // are sent even when 0.
    bool is_end;
};

ko_obj_t forward(orlitz_bus_device_i2cdevice_obj_t *self, qstr method, size_t n_bufs, const ko_obj_t *bufs,
                 const Kw *kws, size_t n_kws) {
    // Room for the largest call: 2 slots for the loaded method, 3 for the address and two buffers,
    // and 2 for each of four keywords, 13 in all. A further buffer or keyword needs a larger
    // array.
    ko_obj_t dest[2 + 3 + 2 * 4];
    ko_load_method(self->i2c, method, dest);
    // The first two slots belong to ko_load_method, so arguments begin at index 2.
    size_t n = 2;
    dest[n++] = KO_OBJ_NEW_SMALL_INT(self->device_address);
    for (size_t i = 0; i < n_bufs; i++) {
        dest[n++] = bufs[i];
    }
    size_t n_kw = 0;
    for (size_t i = 0; i < n_kws; i++) {
        // An explicit end of 2147483647 cannot be told from an omitted one and is dropped as well.
        if (kws[i].is_end && kws[i].value == k_end_default) {
            continue;
        }
        // Keywords follow the positional arguments as name and value pairs; n_kw counts pairs, not
        // slots.
        dest[n++] = KO_OBJ_NEW_QSTR(kws[i].name);
        dest[n++] = ko_obj_new_int(kws[i].value);
        n_kw++;
    }
    // The 1 is the address. For readinto(buf, start=2) the array holds the method slots, address,
    // buf, start, 2, and the call has two positional arguments and one keyword. The bus method's
    // result comes back, but the callers here discard it.
    return ko_call_method_n_kw(1 + n_bufs, n_kw, dest);
}

ko_obj_t i2cdevice_readinto(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is self, so parsing starts one further on and the table needs no entry for it.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    const Kw kws[] = {{KO_QSTR_start, args[ARG_start].u_int, false}, {KO_QSTR_end, args[ARG_end].u_int, true}};
    // The bus does the slicing and fills the caller's buffer; no data is copied here.
    forward(dev_self(pos_args[0]), KO_QSTR_readfrom_into, 1, &args[ARG_buffer].u_obj, kws, 2);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

ko_obj_t i2cdevice_write(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    const Kw kws[] = {{KO_QSTR_start, args[ARG_start].u_int, false}, {KO_QSTR_end, args[ARG_end].u_int, true}};
    // Differs from readinto only in the bus method it names; bounds are forwarded the same way.
    forward(dev_self(pos_args[0]), KO_QSTR_writeto, 1, &args[ARG_buffer].u_obj, kws, 2);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

ko_obj_t i2cdevice_write_then_readinto(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_out_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_in_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_out_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_out_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
        {KO_QSTR_in_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_in_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // The order is fixed by the positional call: address, then the buffer to send, then the one to
    // fill.
    const ko_obj_t bufs[] = {args[ARG_out_buffer].u_obj, args[ARG_in_buffer].u_obj};
    // Each end is dropped on its own. With only out_end=4 given, the bus receives out_start=0,
    // out_end=4 and in_start=0.
    const Kw kws[] = {{KO_QSTR_out_start, args[ARG_out_start].u_int, false},
                      {KO_QSTR_out_end, args[ARG_out_end].u_int, true},
                      {KO_QSTR_in_start, args[ARG_in_start].u_int, false},
                      {KO_QSTR_in_end, args[ARG_in_end].u_int, true}};
    // One bus call covers both halves, so how the write joins the read is up to the bus object.
    forward(dev_self(pos_args[0]), KO_QSTR_writeto_then_readfrom, 2, bufs, kws, 4);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

const ko_rom_map_elem_t i2cdevice_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&i2cdevice_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&i2cdevice_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&i2cdevice_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&i2cdevice_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_write_then_readinto), KO_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
KO_DEFINE_CONST_DICT(i2cdevice_locals_dict, i2cdevice_locals_dict_table);

}  // namespace

// Placed between the two unnamed namespaces because it needs the locals table above and the module
// table below needs its address.
KO_DEFINE_CONST_OBJ_TYPE(orlitz_bus_device_i2cdevice_type, KO_QSTR_I2CDevice, 0,
                         make_new, i2cdevice_make_new,
                         locals_dict, &i2cdevice_locals_dict);

namespace {
const ko_rom_map_elem_t i2c_device_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_orlitz_bus_device_dot_i2c_device)},
    {KO_ROM_QSTR(KO_QSTR_I2CDevice), KO_ROM_PTR(&orlitz_bus_device_i2cdevice_type)},
};
KO_DEFINE_CONST_DICT(i2c_device_module_globals, i2c_device_module_globals_table);
}  // namespace

// External linkage is needed here because the package's own table refers to this module object.
extern const ko_obj_module_t ko_module_orlitz_bus_device_i2c_device;
const ko_obj_module_t ko_module_orlitz_bus_device_i2c_device = {{&ko_type_module},
                                                                (ko_obj_dict_t *)&i2c_device_module_globals};
