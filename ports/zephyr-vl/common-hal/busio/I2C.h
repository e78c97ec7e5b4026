// The I2C bus object of this port: a board controller from the device tree and its bus lock.
#pragma once

#include <zephyr/device.h>

#include "py/obj.h"
#include "shared-module/busio/bus_lock.h"

struct busio_i2c_obj_t {
    ko_obj_base_t base;
    const struct device *i2c_device;
    bus_lock_t lock;
    bool has_lock;  // the Python program holds the lock
};
