// The serial-port object of this port (board UARTs and the USB CDC channels): the device, a receive
// queue filled from the driver's interrupt callback, and the read and write timeouts.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_uart_obj_t {
    ko_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    volatile bool rx_paused;
    // The console channel turns the interrupt character into a KeyboardInterrupt; a data channel
    // keeps every byte it receives.
    bool rx_interrupt_char;
};
