// busio.I2C: the Python face of a board I2C bus. Every transfer member checks the lock before it
// looks at its arguments.
#include "shared-bindings/busio/I2C.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/busio/buffer_slice.h"

namespace {

// Turns Python method calls on a bus object into common_hal_busio_i2c calls and turns their
// results back into Python values or exceptions. A program is expected to call try_lock until it
// returns True, run its transfers, then call unlock; deinit ends the use of the bus. Transfers
// parse their arguments into a table, cut a slice from each caller's buffer, hand pointer and
// length to the layer below and pass its return code to check_result. The lock state lives behind
// the common_hal functions, not here.
constexpr ko_int_t k_end_default = 2147483647;

busio_i2c_obj_t *i2c_self(ko_obj_t o) { return (busio_i2c_obj_t *)KO_OBJ_TO_PTR(o); }

// Raises instead of returning a flag, so a caller needs no test of its own: the code after this
// call runs with the lock held.
void check_lock(busio_i2c_obj_t *self) {
    if (!common_hal_busio_i2c_has_lock(self)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Function requires lock"));
    }
}

// Expects zero or a negative error number from the layer below and flips the sign for Python. A
// busy bus reported as -16 becomes OSError 16, and a missing acknowledgement, -5, becomes OSError
// 5.
void check_result(int rc) {
    if (rc != 0) {
        ko_raise_OSError(-rc);
    }
}

// I2C(scl, sda, *, frequency=100000, timeout=255): the buses come from the device tree.
ko_obj_t busio_i2c_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // These values index args, so their order must match the rows of allowed_args. Adding a row in
    // the middle means adding its name at the same place here.
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_scl, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_sda, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_frequency, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 100000}},
        {KO_QSTR_timeout, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 255}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    // Both pins are checked before the refusal below, so an unsuitable pin is reported as a pin
    // error and not as a missing feature. The frequency and timeout values are parsed but go no
    // further.
    validate_obj_is_free_pin(args[ARG_scl].u_obj, KO_QSTR_scl);
    validate_obj_is_free_pin(args[ARG_sda].u_obj, KO_QSTR_sda);
    // The raise does not return, which is why the function ends without producing an object.
    ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("Use device tree to define %q devices"), KO_QSTR_I2C);
}

ko_obj_t busio_i2c_deinit(ko_obj_t self_in) {
    common_hal_busio_i2c_deinit(i2c_self(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_i2c_deinit_obj, busio_i2c_deinit);

// Returns the same object and takes no lock, so code inside a with block still has to call
// try_lock before a transfer.
ko_obj_t busio_i2c_enter(ko_obj_t self_in) { return self_in; }
KO_DEFINE_CONST_FUN_OBJ_1(busio_i2c_enter_obj, busio_i2c_enter);

// Receives exactly four arguments: the object and the three exception values Python passes to
// __exit__. It uses the first alone. Returning None lets an exception from the with block carry on
// to the caller. Leaving the block deinitialises the bus, which is more than unlocking it.
ko_obj_t busio_i2c_exit(size_t, const ko_obj_t *args) {
    common_hal_busio_i2c_deinit(i2c_self(args[0]));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_i2c_exit_obj, 4, 4, busio_i2c_exit);

// Failure comes back as False, not as an exception, so the caller must look at the result and try
// again if needed.
ko_obj_t busio_i2c_try_lock(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_busio_i2c_try_lock(i2c_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_try_lock);

ko_obj_t busio_i2c_unlock(ko_obj_t self_in) {
    common_hal_busio_i2c_unlock(i2c_self(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_unlock);

// Answers True or False; unlike the read and write members, it has no error code to turn into an
// OSError.
ko_obj_t busio_i2c_probe(ko_obj_t self_in, ko_obj_t address) {
    busio_i2c_obj_t *self = i2c_self(self_in);
    check_lock(self);
    return ko_obj_new_bool(common_hal_busio_i2c_probe(self, (uint8_t)ko_obj_get_int(address)));
}
KO_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_probe);

ko_obj_t busio_i2c_scan(ko_obj_t self_in) {
    busio_i2c_obj_t *self = i2c_self(self_in);
    check_lock(self);
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    // Probes the 112 addresses from 0x08 to 0x77, leaving out the ranges at both ends that the I2C
    // standard reserves. Results are therefore in ascending order, and the list is empty if
    // nothing answers. The 8-bit counter stops at 0x78, well short of wrapping.
    for (uint8_t addr = 0x08; addr <= 0x77; addr++) {
        if (common_hal_busio_i2c_probe(self, addr)) {
            ko_obj_list_append(list, KO_OBJ_NEW_SMALL_INT(addr));
        }
    }
    return list;
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_i2c_scan_obj, busio_i2c_scan);

// readfrom_into(address, buffer, *, start=0, end=2147483647)
ko_obj_t busio_i2c_readfrom_into(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    busio_i2c_obj_t *self = i2c_self(pos_args[0]);
    check_lock(self);
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_address, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // The first positional argument is the object itself, already read above, so parsing starts
    // one further on with one fewer. The minimum of 1 in the function object's definition keeps
    // n_args - 1 from going below zero.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // Asks for write access because the bus fills this memory. The data goes straight into the
    // caller's buffer, with no copy made here.
    busio_slice_t s = busio_buffer_slice(args[ARG_buffer].u_obj, KO_BUFFER_WRITE, args[ARG_start].u_int,
                                         args[ARG_end].u_int);
    // A read needs room for at least one byte. The test is on the slice, not the whole buffer, so
    // a large buffer with an empty range is refused too.
    ko_arg_validate_length_min(s.length, 1, KO_QSTR_buffer);
    check_result(common_hal_busio_i2c_read(self, (uint16_t)args[ARG_address].u_int, s.data, s.length));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_readfrom_into);

// writeto(address, buffer, *, start=0, end=2147483647)
ko_obj_t busio_i2c_writeto(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    busio_i2c_obj_t *self = i2c_self(pos_args[0]);
    check_lock(self);
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_address, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // Read access is enough, since the bytes are sent and not changed. No minimum length is
    // applied here, unlike in readfrom_into, so a zero-length slice is passed on to the layer
    // below.
    busio_slice_t s = busio_buffer_slice(args[ARG_buffer].u_obj, KO_BUFFER_READ, args[ARG_start].u_int,
                                         args[ARG_end].u_int);
    check_result(common_hal_busio_i2c_write(self, (uint16_t)args[ARG_address].u_int, s.data, s.length));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_writeto);

// writeto_then_readfrom(address, out_buffer, in_buffer, *, out_start, out_end, in_start, in_end)
ko_obj_t busio_i2c_writeto_then_readfrom(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    busio_i2c_obj_t *self = i2c_self(pos_args[0]);
    check_lock(self);
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_address, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_out_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_in_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_out_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_out_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
        {KO_QSTR_in_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_in_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // Both slices are worked out before the bus is used, so an error in either buffer argument is
    // raised before anything is sent to the device.
    busio_slice_t out = busio_buffer_slice(args[ARG_out_buffer].u_obj, KO_BUFFER_READ, args[ARG_out_start].u_int,
                                           args[ARG_out_end].u_int);
    busio_slice_t in = busio_buffer_slice(args[ARG_in_buffer].u_obj, KO_BUFFER_WRITE, args[ARG_in_start].u_int,
                                          args[ARG_in_end].u_int);
    // The minimum applies to the incoming slice; the outgoing one may be empty.
    ko_arg_validate_length_min(in.length, 1, KO_QSTR_in_buffer);
    // One call carries both halves, so no Python code runs between the write and the read. The two
    // lengths are independent: sending a 1-byte register number and reading 6 bytes back is a
    // normal use.
    check_result(common_hal_busio_i2c_write_read(self, (uint16_t)args[ARG_address].u_int, out.data, out.length,
                                                 in.data, in.length));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_writeto_then_readfrom);

// The names Python finds on the object. __del__ and deinit share one function object, so a bus may
// be deinitialised by hand, by a with block or by the finaliser, and more than one of these can
// happen to the same object.
const ko_rom_map_elem_t busio_i2c_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&busio_i2c_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&busio_i2c_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&busio_i2c_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&busio_i2c_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_try_lock), KO_ROM_PTR(&busio_i2c_try_lock_obj)},
    {KO_ROM_QSTR(KO_QSTR_unlock), KO_ROM_PTR(&busio_i2c_unlock_obj)},
    {KO_ROM_QSTR(KO_QSTR_probe), KO_ROM_PTR(&busio_i2c_probe_obj)},
    {KO_ROM_QSTR(KO_QSTR_scan), KO_ROM_PTR(&busio_i2c_scan_obj)},
    {KO_ROM_QSTR(KO_QSTR_readfrom_into), KO_ROM_PTR(&busio_i2c_readfrom_into_obj)},
    {KO_ROM_QSTR(KO_QSTR_writeto), KO_ROM_PTR(&busio_i2c_writeto_obj)},
    {KO_ROM_QSTR(KO_QSTR_writeto_then_readfrom), KO_ROM_PTR(&busio_i2c_writeto_then_readfrom_obj)},
};
KO_DEFINE_CONST_DICT(busio_i2c_locals_dict, busio_i2c_locals_dict_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, KO_QSTR_I2C, 0,
                         make_new, busio_i2c_make_new,
                         locals_dict, &busio_i2c_locals_dict);
