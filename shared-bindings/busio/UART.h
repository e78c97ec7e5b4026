// busio.UART: the Python type and the serial-port layer under the board UARTs and usb_cdc.Serial.
//
// The layer offers: construction over an operating-system serial device with a caller-supplied
// receive queue; reads that wait per byte up to the timeout (stopping early when a KeyboardInterrupt
// or reload becomes pending); blocking writes; the count of queued bytes and a purge; timeouts in
// seconds (negative: wait for ever); and whether the interrupt character is turned into a
// KeyboardInterrupt (console channels) or kept as data (everything else, the default).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/busio/UART.h"
#include "py/obj.h"

extern const ko_obj_type_t busio_uart_type;

busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                              uint16_t receiver_buffer_size,
                                                              uint8_t *receiver_buffer);
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t length);
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t length);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
ko_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ko_float_t seconds);
ko_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, ko_float_t seconds);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
// Console channels: the interrupt character empties the queue and raises KeyboardInterrupt.
void common_hal_busio_uart_set_interrupt_char_enabled(busio_uart_obj_t *self, bool enabled);
// The timeout a number of seconds stands for: negative, NaN and +inf wait for ever; values too
// large for the tick count are clamped to for ever as well.
k_timeout_t busio_uart_seconds_to_timeout(ko_float_t seconds);
ko_float_t busio_uart_timeout_to_seconds(k_timeout_t timeout);
