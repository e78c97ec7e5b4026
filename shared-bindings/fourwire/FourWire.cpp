// fourwire.FourWire and its module table.
#include "shared-module/fourwire/FourWire.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/display_core.h"
#include "supervisor/background_callback.h"

namespace {

// Lets scripts set up an SPI display bus and send commands over it. The constructor checks the SPI
// bus, clock mode and rate before taking a bus slot, then leaves the set-up to the common_hal
// layer. Sending waits for the bus, transfers a command byte and its data, and releases the bus
// again; the arguments are checked before the wait, so a bad one cannot raise while the bus is
// held. A reset that the layer below answers with false becomes a RuntimeError about the missing
// pin.
ko_obj_t fourwire_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_spi_bus, ARG_command, ARG_chip_select, ARG_reset, ARG_baudrate, ARG_polarity, ARG_phase };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_spi_bus, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_command, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_chip_select, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_reset, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
        {KO_QSTR_baudrate, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 24000000}},
        {KO_QSTR_polarity, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
        {KO_QSTR_phase, KO_ARG_INT | KO_ARG_KW_ONLY, {.u_int = 0}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi_bus].u_obj, KO_QSTR_spi_bus);
    // Polarity and phase may each be 0 or 1, which covers the four SPI modes and makes the later
    // casts to uint8_t lossless.
    ko_int_t polarity = ko_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, KO_QSTR_polarity);
    ko_int_t phase = ko_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, KO_QSTR_phase);
    // A rate of zero or below raises here, before a slot is taken.
    ko_int_t baudrate = ko_arg_validate_int_min(args[ARG_baudrate].u_int, 1, KO_QSTR_baudrate);
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    fourwire_fourwire_obj_t *self = &slot->fourwire_bus;
    self->base.type = &fourwire_fourwire_type;
    common_hal_fourwire_fourwire_construct(self, spi, args[ARG_command].u_obj, args[ARG_chip_select].u_obj,
                                           args[ARG_reset].u_obj, (uint32_t)baudrate, (uint8_t)polarity,
                                           (uint8_t)phase);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t fourwire_reset(ko_obj_t self_in) {
    if (!common_hal_fourwire_fourwire_reset(self_in)) {
        ko_raise_RuntimeError_varg(KO_ERROR_TEXT("No %q pin"), KO_QSTR_reset);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(fourwire_reset_obj, fourwire_reset);

ko_obj_t fourwire_send(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_command, ARG_data, ARG_toggle_every_byte };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_command, KO_ARG_INT | KO_ARG_REQUIRED, {.u_int = 0}},
        {KO_QSTR_data, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_toggle_every_byte, KO_ARG_BOOL | KO_ARG_KW_ONLY, {.u_bool = false}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    // The first positional argument is the bus itself, so the parser starts one further on with a
    // count one lower. The minimum of 1 in the function object's definition ensures that
    // pos_args[0] exists and n_args - 1 does not wrap.
    ko_arg_parse_all(n_args - 1, pos_args + 1, kw_args, allowed_args, args);
    ko_obj_t self = pos_args[0];
    uint8_t command = (uint8_t)ko_arg_validate_int_range(args[ARG_command].u_int, 0, 255, KO_QSTR_command);
    ko_buffer_info_t info;
    ko_get_buffer_raise(args[ARG_data].u_obj, &info, KO_BUFFER_READ);
    // Waits without a time limit until a transaction can begin. Each failed attempt gives queued
    // background callbacks a turn, so they are not held up by this loop, and then handles pending
    // events, where a pending exception such as a keyboard interrupt can end the wait. No
    // transaction is open at that point, so leaving this way needs no clean-up.
    while (!common_hal_fourwire_fourwire_begin_transaction(self)) {
        if (background_callback_head != nullptr) {
            background_callback_run_all();
        }
        ko_handle_pending(true);
    }
    // One choice serves both transfers: chip select is either toggled for every byte or left
    // untouched by the sends.
    display_chip_select_behavior_t cs =
        args[ARG_toggle_every_byte].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    // Command and data need separate calls because the kind is given per transfer. A call with
    // command 0x2A and two bytes of data sends one command byte, then two data bytes; empty data
    // still makes the second call, with length 0.
    common_hal_fourwire_fourwire_send(self, DISPLAY_COMMAND, cs, &command, 1);
    common_hal_fourwire_fourwire_send(self, DISPLAY_DATA, cs, (const uint8_t *)info.buf, (uint32_t)info.len);
    // Closes the transaction opened by the successful begin above; a new early return between the
    // two would leave it open.
    common_hal_fourwire_fourwire_end_transaction(self);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(fourwire_send_obj, 1, fourwire_send);

const ko_rom_map_elem_t fourwire_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_reset), KO_ROM_PTR(&fourwire_reset_obj)},
    {KO_ROM_QSTR(KO_QSTR_send), KO_ROM_PTR(&fourwire_send_obj)},
};
KO_DEFINE_CONST_DICT(fourwire_locals_dict, fourwire_locals_table);

}  // namespace

// No accessor flag is needed, as the locals hold functions and no property records.
KO_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, KO_QSTR_FourWire, KO_TYPE_FLAG_NONE,
                         make_new, fourwire_make_new,
                         locals_dict, &fourwire_locals_dict);

namespace {
const ko_rom_map_elem_t fourwire_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_fourwire)},
    {KO_ROM_QSTR(KO_QSTR_FourWire), KO_ROM_PTR(&fourwire_fourwire_type)},
};
KO_DEFINE_CONST_DICT(fourwire_module_globals, fourwire_module_globals_table);
}  // namespace

extern const ko_obj_module_t ko_module_fourwire;
const ko_obj_module_t ko_module_fourwire = {{&ko_type_module}, (ko_obj_dict_t *)&fourwire_module_globals};
