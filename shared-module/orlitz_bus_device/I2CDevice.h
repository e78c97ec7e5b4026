// I2CDevice: one device address on a shared I2C bus, reached only through the bus's Python methods.
#pragma once

#include "py/obj.h"

struct orlitz_bus_device_i2cdevice_obj_t {
    ko_obj_base_t base;
    ko_obj_t i2c;
    uint8_t device_address;
};

extern const ko_obj_type_t orlitz_bus_device_i2cdevice_type;

void common_hal_orlitz_bus_device_i2cdevice_construct(orlitz_bus_device_i2cdevice_obj_t *self, ko_obj_t i2c,
                                                      uint8_t device_address);
// Calls the bus's try_lock() until it answers true; a pending KeyboardInterrupt or reload ends the
// wait without the lock (the interpreter raises it at its next check).
void common_hal_orlitz_bus_device_i2cdevice_lock(orlitz_bus_device_i2cdevice_obj_t *self);
void common_hal_orlitz_bus_device_i2cdevice_unlock(orlitz_bus_device_i2cdevice_obj_t *self);
// Locks, probes the address, unlocks; ValueError when nothing answers.
void common_hal_orlitz_bus_device_i2cdevice_probe_for_device(orlitz_bus_device_i2cdevice_obj_t *self);
