// SPIDevice: a device with its own chip select and bus settings on a shared SPI bus, reached only
// through the bus's Python methods.
#pragma once

#include "py/obj.h"

struct orlitz_bus_device_spidevice_obj_t {
    ko_obj_base_t base;
    ko_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
    ko_obj_t chip_select;  // a DigitalInOut, or None
    bool cs_active_value;
};

extern const ko_obj_type_t orlitz_bus_device_spidevice_type;

void common_hal_orlitz_bus_device_spidevice_construct(orlitz_bus_device_spidevice_obj_t *self, ko_obj_t spi,
                                                      ko_obj_t cs, bool cs_active_value, uint32_t baudrate,
                                                      uint8_t polarity, uint8_t phase, uint8_t extra_clocks);
// Locks and configures the bus and selects the device; returns the bus object.
ko_obj_t common_hal_orlitz_bus_device_spidevice_enter(orlitz_bus_device_spidevice_obj_t *self);
void common_hal_orlitz_bus_device_spidevice_exit(orlitz_bus_device_spidevice_obj_t *self);
