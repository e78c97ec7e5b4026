// I2CDisplayBus: a display controller on I2C, commands and data told apart by control bytes.
#pragma once

#include <cstdint>

#include "common-hal/busio/I2C.h"
#include "py/obj.h"

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    ko_obj_base_t base;
    busio_i2c_obj_t *bus;
    busio_i2c_obj_t inline_bus;
    ko_obj_t reset;  // a DigitalInOut in port memory, or None
    bool own_reset;
    uint16_t address;
};

extern const ko_obj_type_t i2cdisplaybus_i2cdisplaybus_type;

void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, ko_obj_t reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ko_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ko_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ko_obj_t self);
void common_hal_i2cdisplaybus_i2cdisplaybus_send(ko_obj_t self, uint8_t byte_type, uint8_t chip_select,
                                                 const uint8_t *data, uint32_t length);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ko_obj_t self);
void i2cdisplaybus_i2cdisplaybus_collect_ptrs(ko_obj_t self);
// Registers the bus kind with the display core.
void i2cdisplaybus_register();
