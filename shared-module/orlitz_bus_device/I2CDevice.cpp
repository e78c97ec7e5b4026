// I2CDevice's logic: locking, probing and forwarding through the bus object's Python methods, so
// any object with those methods serves as a bus.
#include "shared-module/orlitz_bus_device/I2CDevice.h"

#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port_hooks.h"

void common_hal_orlitz_bus_device_i2cdevice_construct(orlitz_bus_device_i2cdevice_obj_t *self, ko_obj_t i2c,
                                                      uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

void common_hal_orlitz_bus_device_i2cdevice_lock(orlitz_bus_device_i2cdevice_obj_t *self) {
    ko_obj_t dest[2];
    ko_load_method(self->i2c, KO_QSTR_try_lock, dest);
    while (!ko_obj_is_true(ko_call_method_n_kw(0, 0, dest))) {
        background_callback_run_all();
        if (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
            return;
        }
    }
}

void common_hal_orlitz_bus_device_i2cdevice_unlock(orlitz_bus_device_i2cdevice_obj_t *self) {
    ko_obj_t dest[2];
    ko_load_method(self->i2c, KO_QSTR_unlock, dest);
    ko_call_method_n_kw(0, 0, dest);
}

void common_hal_orlitz_bus_device_i2cdevice_probe_for_device(orlitz_bus_device_i2cdevice_obj_t *self) {
    common_hal_orlitz_bus_device_i2cdevice_lock(self);
    ko_obj_t dest[3];
    ko_load_method(self->i2c, KO_QSTR_probe, dest);
    dest[2] = KO_OBJ_NEW_SMALL_INT(self->device_address);
    bool found = ko_obj_is_true(ko_call_method_n_kw(1, 0, dest));
    common_hal_orlitz_bus_device_i2cdevice_unlock(self);
    if (!found) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("No I2C device at address: 0x%x"), self->device_address);
    }
}
