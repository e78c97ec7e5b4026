// SPIDevice's logic: lock and configure the bus, drive the chip select, give extra clocks with the
// device deselected, all through the bus object's Python methods.
#include "shared-module/orlitz_bus_device/SPIDevice.h"

#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/background_callback.h"
#include "supervisor/port_hooks.h"

namespace {

void set_cs(ko_obj_t cs, bool value) { digitalinout_set_value(cs, value); }

}  // namespace

void common_hal_orlitz_bus_device_spidevice_construct(orlitz_bus_device_spidevice_obj_t *self, ko_obj_t spi,
                                                      ko_obj_t cs, bool cs_active_value, uint32_t baudrate,
                                                      uint8_t polarity, uint8_t phase, uint8_t extra_clocks) {
    self->spi = spi;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    self->chip_select = cs;
    self->cs_active_value = cs_active_value;
    if (cs != ko_const_none) {
        digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    }
}

ko_obj_t common_hal_orlitz_bus_device_spidevice_enter(orlitz_bus_device_spidevice_obj_t *self) {
    ko_obj_t dest[10];
    ko_load_method(self->spi, KO_QSTR_try_lock, dest);
    ko_obj_t try_lock[2] = {dest[0], dest[1]};
    while (true) {
        ko_obj_t call[2] = {try_lock[0], try_lock[1]};
        if (ko_obj_is_true(ko_call_method_n_kw(0, 0, call))) {
            break;
        }
        ko_handle_pending_internal(KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    ko_load_method(self->spi, KO_QSTR_configure, dest);
    dest[2] = KO_OBJ_NEW_QSTR(KO_QSTR_baudrate);
    dest[3] = ko_obj_new_int_from_uint(self->baudrate);
    dest[4] = KO_OBJ_NEW_QSTR(KO_QSTR_polarity);
    dest[5] = KO_OBJ_NEW_SMALL_INT(self->polarity);
    dest[6] = KO_OBJ_NEW_QSTR(KO_QSTR_phase);
    dest[7] = KO_OBJ_NEW_SMALL_INT(self->phase);
    dest[8] = KO_OBJ_NEW_QSTR(KO_QSTR_bits);
    dest[9] = KO_OBJ_NEW_SMALL_INT(8);
    ko_call_method_n_kw(0, 4, dest);
    if (self->chip_select != ko_const_none) {
        set_cs(self->chip_select, self->cs_active_value);
    }
    return self->spi;
}

void common_hal_orlitz_bus_device_spidevice_exit(orlitz_bus_device_spidevice_obj_t *self) {
    if (self->chip_select != ko_const_none) {
        set_cs(self->chip_select, !self->cs_active_value);
    }
    if (self->extra_clocks > 0) {
        uint8_t ff = 0xFF;
        ko_obj_t buf = ko_obj_new_bytearray(1, &ff);
        ko_obj_t dest[3];
        ko_load_method(self->spi, KO_QSTR_write, dest);
        for (int i = 0; i < (self->extra_clocks + 7) / 8; i++) {
            ko_obj_t call[3] = {dest[0], dest[1], buf};
            ko_call_method_n_kw(1, 0, call);
        }
    }
    ko_obj_t dest[2];
    ko_load_method(self->spi, KO_QSTR_unlock, dest);
    ko_call_method_n_kw(0, 0, dest);
}
