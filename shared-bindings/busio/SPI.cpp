// busio.SPI: construction checks the pins and refuses (this board's device tree offers no SPI bus
// to Python); the members serve bus objects made from C.
#include "shared-bindings/busio/SPI.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/busio/buffer_slice.h"

namespace {

// Puts a Python interface over the common_hal_busio_spi functions. The expected order is try_lock,
// configure, any number of transfers, then unlock, with deinit at the end. configure and the three
// transfer members check the lock before parsing their arguments, so an unlocked call raises
// RuntimeError even if its arguments are wrong too. Transfers cut slices from the caller's
// buffers, pass pointers and lengths down and raise OSError if the layer below reports false.
// Locking, deinit and the frequency property do not need the lock.
constexpr ko_int_t k_end_default = 2147483647;

busio_spi_obj_t *spi_self(ko_obj_t o) { return (busio_spi_obj_t *)KO_OBJ_TO_PTR(o); }

// Does not return when the lock is missing, so callers go on without testing anything.
void check_lock(busio_spi_obj_t *self) {
    if (!common_hal_busio_spi_has_lock(self)) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Function requires lock"));
    }
}

// The transfer functions below report plain success or failure, with no error number to pass on,
// so each failure becomes OSError 5. The I2C members differ: they forward the number they are
// given.
void check_ok(bool ok) {
    if (!ok) {
        ko_raise_OSError(5);
    }
}

// SPI(clock, MOSI=None, MISO=None, *, half_duplex=False)
ko_obj_t busio_spi_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    // Indexes into args; the order has to follow the rows of allowed_args.
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_clock, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_MOSI, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_MISO, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_half_duplex, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    validate_obj_is_free_pin(args[ARG_clock].u_obj, KO_QSTR_clock);
    // MOSI and MISO may each be None, and the result is reduced to whether a pin was given. A
    // value that is neither None nor a free pin is rejected inside the validator, before the test
    // that follows.
    bool mosi = validate_obj_is_free_pin_or_none(args[ARG_MOSI].u_obj, KO_QSTR_mosi) != nullptr;
    bool miso = validate_obj_is_free_pin_or_none(args[ARG_MISO].u_obj, KO_QSTR_miso) != nullptr;
    // A bus with a clock but no data line is an argument error, reported ahead of the general
    // refusal. SPI(clock) ends here with ValueError, while SPI(clock, MOSI) with free pins passes
    // and reaches the NotImplementedError below.
    if (!mosi && !miso) {
        ko_raise_ValueError(KO_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    // Reached with arguments that are valid, and it still raises, so no path through this
    // constructor yields an object. half_duplex is parsed but has no effect.
    ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("Use device tree to define %q devices"), KO_QSTR_SPI);
}

ko_obj_t busio_spi_deinit(ko_obj_t self_in) {
    common_hal_busio_spi_deinit(spi_self(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_spi_deinit_obj, busio_spi_deinit);

// Hands back the object without locking it; a with block limits the life of the bus, not the time
// the lock is held.
ko_obj_t busio_spi_enter(ko_obj_t self_in) { return self_in; }
KO_DEFINE_CONST_FUN_OBJ_1(busio_spi_enter_obj, busio_spi_enter);

// The count is fixed at four, the object plus Python's three exception values, which are ignored.
// None is returned, so an exception raised in the block is not swallowed.
ko_obj_t busio_spi_exit(size_t, const ko_obj_t *args) {
    common_hal_busio_spi_deinit(spi_self(args[0]));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_spi_exit_obj, 4, 4, busio_spi_exit);

// A lock held elsewhere gives False, not an exception, so a program usually calls this in a loop.
ko_obj_t busio_spi_try_lock(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_busio_spi_try_lock(spi_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_spi_try_lock_obj, busio_spi_try_lock);

ko_obj_t busio_spi_unlock(ko_obj_t self_in) {
    common_hal_busio_spi_unlock(spi_self(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_spi_unlock_obj, busio_spi_unlock);

// configure(*, baudrate=100000, polarity=0, phase=0, bits=8)
ko_obj_t busio_spi_configure(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    busio_spi_obj_t *self = spi_self(pos_args[0]);
    check_lock(self);
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_baudrate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 100000}},
        {KO_QSTR_polarity, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_phase, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_bits, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 8}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // The range checks come before the narrowing casts, so the casts cannot change a value.
    // Polarity and phase of 0 or 1 each give the four usual SPI modes, and a word is 8 or 9 bits.
    // A bad value raises before the bus settings are touched.
    uint8_t polarity = (uint8_t)ko_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, KO_QSTR_polarity);
    uint8_t phase = (uint8_t)ko_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, KO_QSTR_phase);
    uint8_t bits = (uint8_t)ko_arg_validate_int_range(args[ARG_bits].u_int, 8, 9, KO_QSTR_bits);
    common_hal_busio_spi_configure(self, (uint32_t)args[ARG_baudrate].u_int, polarity, phase, bits);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(busio_spi_configure_obj, 1, busio_spi_configure);

// write(buffer, *, start=0, end=2147483647)
ko_obj_t busio_spi_write(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    busio_spi_obj_t *self = spi_self(pos_args[0]);
    check_lock(self);
    enum { ARG_buffer, ARG_start, ARG_end };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // Skips the object in pos_args[0], which is not a row in the table. The definition below
    // demands at least one positional argument, so the count cannot drop below zero.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    busio_slice_t s =
        busio_buffer_slice(args[ARG_buffer].u_obj, KO_BUFFER_READ, args[ARG_start].u_int, args[ARG_end].u_int);
    // No minimum length is enforced, so an empty slice still reaches the layer below, and its
    // answer decides whether an error is raised.
    check_ok(common_hal_busio_spi_write(self, s.data, s.length));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_obj, 1, busio_spi_write);

// readinto(buffer, *, start=0, end=2147483647, write_value=0)
ko_obj_t busio_spi_readinto(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    busio_spi_obj_t *self = spi_self(pos_args[0]);
    check_lock(self);
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_buffer, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_start, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_end, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = k_end_default}},
        {KO_QSTR_write_value, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    // Write access is requested because received bytes are stored directly in the caller's buffer.
    busio_slice_t s =
        busio_buffer_slice(args[ARG_buffer].u_obj, KO_BUFFER_WRITE, args[ARG_start].u_int, args[ARG_end].u_int);
    // SPI receives a word only while it sends one, so a read needs something to send; write_value
    // supplies that byte, and it is 0 unless the caller picks another.
    check_ok(common_hal_busio_spi_read(self, s.data, s.length, (uint8_t)args[ARG_write_value].u_int));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(busio_spi_readinto_obj, 1, busio_spi_readinto);

// write_readinto(out_buffer, in_buffer, *, out_start, out_end, in_start, in_end)
ko_obj_t busio_spi_write_readinto(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    busio_spi_obj_t *self = spi_self(pos_args[0]);
    check_lock(self);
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
    // The two ranges are independent, so a part of one buffer can be exchanged with a differently
    // placed part of the other.
    busio_slice_t out = busio_buffer_slice(args[ARG_out_buffer].u_obj, KO_BUFFER_READ, args[ARG_out_start].u_int,
                                           args[ARG_out_end].u_int);
    busio_slice_t in = busio_buffer_slice(args[ARG_in_buffer].u_obj, KO_BUFFER_WRITE, args[ARG_in_start].u_int,
                                          args[ARG_in_end].u_int);
    // Sending and receiving happen on the same clock, and the transfer call takes a single length
    // for both buffers. Without this test a shorter in slice would be overrun: with 4 bytes out
    // and 3 in, the fourth received byte would land past the end. Slice lengths are compared, so
    // buffers of different sizes are fine if their ranges match. Two empty slices also pass.
    if (out.length != in.length) {
        ko_raise_ValueError(KO_ERROR_TEXT("buffer slices must be of equal length"));
    }
    check_ok(common_hal_busio_spi_transfer(self, out.data, in.data, out.length));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_readinto_obj, 1, busio_spi_write_readinto);

// Asks the layer below on each access, so Python sees the rate that layer reports, which need not
// be the number given to configure. The unsigned conversion keeps large values from turning
// negative.
ko_obj_t busio_spi_get_frequency(ko_obj_t self_in) {
    return ko_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(spi_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(busio_spi_get_frequency_obj, busio_spi_get_frequency);
// The three slots are getter, setter and deleter. With None in the last two, the frequency can be
// read but not assigned; configure is the way to change it.
const ko_obj_property_t busio_spi_frequency_obj = {
    {&ko_type_property}, {KO_ROM_PTR(&busio_spi_get_frequency_obj), ko_const_none, ko_const_none}};

// Member names and the objects behind them. deinit also serves as __del__, so a finaliser may run
// it after an explicit call. frequency is the one entry that is a property and not a function.
const ko_rom_map_elem_t busio_spi_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&busio_spi_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&busio_spi_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&busio_spi_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&busio_spi_exit_obj)},
    {KO_ROM_QSTR(KO_QSTR_try_lock), KO_ROM_PTR(&busio_spi_try_lock_obj)},
    {KO_ROM_QSTR(KO_QSTR_unlock), KO_ROM_PTR(&busio_spi_unlock_obj)},
    {KO_ROM_QSTR(KO_QSTR_configure), KO_ROM_PTR(&busio_spi_configure_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&busio_spi_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&busio_spi_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_write_readinto), KO_ROM_PTR(&busio_spi_write_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_frequency), KO_ROM_PTR(&busio_spi_frequency_obj)},
};
KO_DEFINE_CONST_DICT(busio_spi_locals_dict, busio_spi_locals_dict_table);

}  // namespace

// The accessor flag tells attribute lookup that this type's dictionary holds a property. Without
// it, reading frequency would give the property object and not the number. The I2C type has no
// property and passes 0.
KO_DEFINE_CONST_OBJ_TYPE(busio_spi_type, KO_QSTR_SPI, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, busio_spi_make_new,
                         locals_dict, &busio_spi_locals_dict);
