// i2cdisplaybus.I2CDisplayBus and its module table.
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"

namespace {

// Makes an I2C display bus available to Python for resetting a display and sending it commands.
// The constructor checks its arguments before it claims a display bus slot, because the object
// lives inside that slot and not in memory of its own. reset and send pass the object to the
// common_hal_i2cdisplaybus functions. send shares the bus with display refresh, so it has to win a
// transaction before it writes and must end it afterwards.
ko_obj_t i2cdisplaybus_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_i2c_bus, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_device_address, KO_ARG_INT | KO_ARG_KW_ONLY | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_reset, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    ko_obj_t i2c = ko_arg_validate_type(args[ARG_i2c_bus].u_obj, &busio_i2c_type, KO_QSTR_i2c_bus);
    if (args[ARG_reset].u_obj != ko_const_none) {
        // checked before the bus slot is taken, so a refused pin leaves the slot free
        validate_obj_is_free_pin(args[ARG_reset].u_obj, KO_QSTR_reset);
    }
    // Accepts 7-bit I2C addresses, 0 to 0x7f. Like the pin check, it must stay above the
    // allocation, so that a bad address doesn't use up a slot.
    ko_int_t address = ko_arg_validate_int_range(args[ARG_device_address].u_int, 0, 0x7f, KO_QSTR_device_address);
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    i2cdisplaybus_i2cdisplaybus_obj_t *self = &slot->i2cdisplay_bus;
    // The slot is not made by ko_obj_malloc, which would set the type, so it is set by hand before
    // the object can be used from Python.
    self->base.type = &i2cdisplaybus_i2cdisplaybus_type;
    common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, (busio_i2c_obj_t *)KO_OBJ_TO_PTR(i2c), (uint16_t)address,
                                                     args[ARG_reset].u_obj);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t i2cdisplaybus_reset(ko_obj_t self_in) {
    // A false result means the bus has no reset pin, and the caller gets a RuntimeError instead of
    // a reset that silently did nothing.
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(self_in)) {
        ko_raise_RuntimeError_varg(KO_ERROR_TEXT("No %q pin"), KO_QSTR_reset);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_reset_obj, i2cdisplaybus_reset);

ko_obj_t i2cdisplaybus_send(ko_obj_t self_in, ko_obj_t command_in, ko_obj_t data_in) {
    // The command has to fit one byte. This check and the buffer request both come before the
    // transaction, so an error they raise can't leave the bus held.
    ko_int_t command = ko_arg_validate_int_range(ko_obj_get_int(command_in), 0, 255, KO_QSTR_command);
    ko_buffer_info_t info;
    ko_get_buffer_raise(data_in, &info, KO_BUFFER_READ);
    while (!common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(self_in)) {
        // Waits for the refresh to let go of the bus, running background work meanwhile.
        if (background_callback_head != nullptr) {
            background_callback_run_all();
        }
        // Lets a pending exception such as Ctrl-C break the wait. No transaction is held at this
        // point, so leaving the loop this way needs no cleanup.
        ko_handle_pending(true);
    }
    uint8_t c = (uint8_t)command;
    // The command byte and the data go out as two sends in one transaction, both marked
    // DISPLAY_COMMAND. An empty buffer still makes the second call, with length 0.
    common_hal_i2cdisplaybus_i2cdisplaybus_send(self_in, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1);
    common_hal_i2cdisplaybus_i2cdisplaybus_send(self_in, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED,
                                                (const uint8_t *)info.buf, (uint32_t)info.len);
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(self_in);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_send_obj, i2cdisplaybus_send);

const ko_rom_map_elem_t i2cdisplaybus_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_reset), KO_ROM_PTR(&i2cdisplaybus_reset_obj)},
    {KO_ROM_QSTR(KO_QSTR_send), KO_ROM_PTR(&i2cdisplaybus_send_obj)},
};
KO_DEFINE_CONST_DICT(i2cdisplaybus_locals_dict, i2cdisplaybus_locals_table);

}  // namespace

// The type sits between two anonymous namespaces: it needs the locals dict above, and the module
// table below needs its address.
KO_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, KO_QSTR_I2CDisplayBus, KO_TYPE_FLAG_NONE,
                         make_new, i2cdisplaybus_make_new,
                         locals_dict, &i2cdisplaybus_locals_dict);

namespace {
const ko_rom_map_elem_t i2cdisplaybus_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_i2cdisplaybus)},
    {KO_ROM_QSTR(KO_QSTR_I2CDisplayBus), KO_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
KO_DEFINE_CONST_DICT(i2cdisplaybus_module_globals, i2cdisplaybus_module_globals_table);
}  // namespace

extern const ko_obj_module_t ko_module_i2cdisplaybus;
const ko_obj_module_t ko_module_i2cdisplaybus = {{&ko_type_module}, (ko_obj_dict_t *)&i2cdisplaybus_module_globals};
