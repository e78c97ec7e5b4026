// Test controls of the simulated serial ports: feed received bytes, collect what the firmware sent.
// Received bytes reach the interrupt callback in interrupt context before host_uart_inject returns.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/drivers/uart.h>

#ifdef __cplusplus
extern "C" {
#endif

// Receive FIFO depth of the model; bytes beyond it are lost (counted as overruns).
#define HOST_UART_RX_FIFO 4096

// The peer sends `length` bytes: they enter the receive FIFO and the receive interrupt is raised.
// Returns the bytes accepted (fewer when the FIFO overflows).
size_t host_uart_inject(const struct device *dev, const void *data, size_t length);
// Moves up to `max` bytes the firmware sent out of the transmit record; returns the count.
size_t host_uart_take_tx(const struct device *dev, void *buffer, size_t max);
size_t host_uart_tx_pending(const struct device *dev);
// Bytes still in the receive FIFO, not yet read by the firmware.
size_t host_uart_rx_pending(const struct device *dev);
uint32_t host_uart_rx_overruns(const struct device *dev);
// Every sent byte is also passed to `hook` (a terminal, a USB host); null removes it. With a hook the
// transmit record is not kept.
typedef void (*host_uart_tx_hook_t)(const struct device *dev, uint8_t byte, void *arg);
void host_uart_set_tx_hook(const struct device *dev, host_uart_tx_hook_t hook, void *arg);
// Back to power-on: empty FIFOs, no callback, receive interrupt off, 115200 8N1.
void host_uart_reset(const struct device *dev);

#ifdef __cplusplus
}
#endif
