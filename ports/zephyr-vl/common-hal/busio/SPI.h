// The SPI bus object of this port: the controller, its bus lock, two configuration slots (a changed
// setting reaches the driver as a different record) and the completion signal of a transfer.
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/obj.h"
#include "shared-module/busio/bus_lock.h"

struct busio_spi_obj_t {
    ko_obj_base_t base;
    const struct device *spi_device;
    bus_lock_t lock;
    bool has_lock;
    struct spi_config config[2];
    uint8_t active_config;
    struct k_poll_signal signal;
};
