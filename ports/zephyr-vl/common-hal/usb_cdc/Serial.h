// One USB serial channel: a CDC-ACM serial device with an interrupt-fed receive queue, the
// interrupt character handling and the read and write timeouts. Lives outside the GC heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"
#include "shared-bindings/usb_cdc/Serial.h"

// Timeouts are operating-system ticks; this value waits without limit.
constexpr uint32_t USB_CDC_WAIT_FOREVER = 0xFFFFFFFF;
constexpr size_t USB_CDC_RX_QUEUE = 128;

struct usb_cdc_serial_obj_t {
    ko_obj_base_t base;
    const struct device *dev;
    struct k_msgq rx_queue;
    uint8_t *rx_buffer;      // USB_CDC_RX_QUEUE bytes from the port heap
    volatile bool rx_paused;  // the queue overflowed: bytes are dropped until a read takes one
    bool console;             // the interrupt character applies to this channel
    uint32_t timeout;
    uint32_t write_timeout;
};

// Sets up the channel over `dev` with `buffer` as its receive queue and starts reception.
bool common_hal_usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *dev, uint8_t *buffer,
                                         bool console);
