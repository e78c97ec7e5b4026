// The USB serial channel over its CDC-ACM serial device, with the serial-port machinery the board's
// UARTs use: an interrupt-fed receive queue that pauses on overflow, interruptible reads with the
// read timeout, writes byte by byte. Timeouts are None (no limit) or seconds.
#include "common-hal/usb_cdc/Serial.h"

#include <zephyr/kernel.h>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"

namespace {

// Puts the USB serial interface on top of a UART object bound to a CDC-ACM device. Most calls pass
// straight through to the embedded port, which owns the receive queue and the timeouts. Python
// timeouts are translated on the way: the port stores a negative number for no limit, and
// seconds_of turns that back into None. Construct must succeed before the port is used.
ko_obj_t seconds_of(ko_float_t seconds) { return seconds < 0 ? ko_const_none : ko_obj_new_float(seconds); }

// None: no limit; a negative number is refused.
ko_float_t seconds_from(ko_obj_t value) {
    if (value == ko_const_none) {
        // The value -1 is the internal mark for no limit, and seconds_of maps it back to None. A
        // timeout of 0 is kept as 0.0.
        return -1;
    }
    ko_float_t s = ko_obj_get_float(value);
    // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
    // false, and s < 0 would let it through.
    if (!(s >= 0)) {
        ko_raise_ValueError(KO_ERROR_TEXT("timeout must be >= 0.0"));
    }
    return s;
}

}  // namespace

bool common_hal_usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *dev, uint8_t *buffer,
                                         bool console) {
    self->base.type = &usb_cdc_serial_type;
    // A device that is not ready gives false before the port is set up, so the caller must check
    // the result before using the channel.
    if (!device_is_ready(dev)) {
        return false;
    }
    common_hal_busio_uart_construct_from_device(&self->port, dev, USB_CDC_RX_QUEUE, buffer);
    // Set only for the console, so a byte equal to the interrupt character stays ordinary data on
    // other channels.
    common_hal_busio_uart_set_interrupt_char_enabled(&self->port, console);
    return true;
}

// Waiting and the read timeout are handled by the port. The errcode argument is not written, so
// callers cannot learn anything from it.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    return common_hal_busio_uart_read(&self->port, data, len);
}

// Takes one queued byte without waiting. An empty queue gives false and leaves the pause flag as
// it was.
bool common_hal_usb_cdc_serial_read_byte_maybe(usb_cdc_serial_obj_t *self, uint8_t *byte) {
    if (k_msgq_get(&self->port.msgq, byte, K_NO_WAIT) != 0) {
        return false;
    }
    // Removing a byte has made room in the queue, so the pause set on overflow can end.
    self->port.rx_paused = false;
    return true;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    return common_hal_busio_uart_write(&self->port, data, len);
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    return common_hal_busio_uart_rx_characters_available(&self->port);
}

// Connected means that the port has not been deinitialised; the state of the USB host is not
// consulted.
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    return !common_hal_busio_uart_deinited(&self->port);
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    common_hal_busio_uart_clear_rx_buffer(&self->port);
}

ko_obj_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) {
    return seconds_of(common_hal_busio_uart_get_timeout(&self->port));
}

void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, ko_obj_t seconds) {
    // The conversion runs first, so a refused value raises before the stored timeout is touched.
    common_hal_busio_uart_set_timeout(&self->port, seconds_from(seconds));
}

ko_obj_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return seconds_of(common_hal_busio_uart_get_write_timeout(&self->port));
}

// Follows the same rules as the read timeout: None removes the limit, and a negative number or NaN
// raises ValueError.
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, ko_obj_t seconds) {
    common_hal_busio_uart_set_write_timeout(&self->port, seconds_from(seconds));
}
