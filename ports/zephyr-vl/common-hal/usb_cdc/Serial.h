// One USB serial channel: the serial-port machinery of the board's UARTs over the CDC-ACM serial
// device of its instance. Lives outside the GC heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>

#include "common-hal/busio/UART.h"
#include "py/obj.h"
#include "shared-bindings/usb_cdc/Serial.h"

constexpr size_t USB_CDC_RX_QUEUE = 128;

struct usb_cdc_serial_obj_t {
    ko_obj_base_t base;
    busio_uart_obj_t port;  // its receive queue lives in a USB_CDC_RX_QUEUE-byte port-heap buffer
};

// Sets up the channel over `dev` with `buffer` as its receive queue and starts reception; the
// console channel turns the interrupt character into a KeyboardInterrupt.
bool common_hal_usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *dev, uint8_t *buffer,
                                         bool console);
