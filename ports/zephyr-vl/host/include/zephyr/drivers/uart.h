// Serial port driver interface: interrupt-driven reception with a callback, polled output, line settings.
// Board UARTs and the USB stack's CDC-ACM ports are both serial devices behind these calls.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

enum uart_config_parity {
    UART_CFG_PARITY_NONE,
    UART_CFG_PARITY_ODD,
    UART_CFG_PARITY_EVEN,
    UART_CFG_PARITY_MARK,
    UART_CFG_PARITY_SPACE,
};

enum uart_config_stop_bits {
    UART_CFG_STOP_BITS_0_5,
    UART_CFG_STOP_BITS_1,
    UART_CFG_STOP_BITS_1_5,
    UART_CFG_STOP_BITS_2,
};

enum uart_config_data_bits {
    UART_CFG_DATA_BITS_5,
    UART_CFG_DATA_BITS_6,
    UART_CFG_DATA_BITS_7,
    UART_CFG_DATA_BITS_8,
    UART_CFG_DATA_BITS_9,
};

enum uart_config_flow_control {
    UART_CFG_FLOW_CTRL_NONE,
    UART_CFG_FLOW_CTRL_RTS_CTS,
    UART_CFG_FLOW_CTRL_DTR_DSR,
    UART_CFG_FLOW_CTRL_RS485,
};

struct uart_config {
    uint32_t baudrate;
    uint8_t parity;
    uint8_t stop_bits;
    uint8_t data_bits;
    uint8_t flow_ctrl;
};

// Runs in interrupt context whenever the port has something to report (received data).
typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

// 0, or -ENOSYS for a device without interrupt-driven operation.
int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data);
static inline int uart_irq_callback_set(const struct device *dev, uart_irq_callback_user_data_t cb) {
    return uart_irq_callback_user_data_set(dev, cb, NULL);
}
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
void uart_irq_tx_enable(const struct device *dev);
void uart_irq_tx_disable(const struct device *dev);
// Latches the interrupt status for the _ready queries that follow; 1 when it could, as the callers expect.
int uart_irq_update(const struct device *dev);
// 1 when received bytes wait in the receive FIFO (and reception is enabled), else 0.
int uart_irq_rx_ready(const struct device *dev);
// 1 when the transmitter can take bytes.
int uart_irq_tx_ready(const struct device *dev);
int uart_irq_is_pending(const struct device *dev);
// Bytes moved out of the receive FIFO (0 when empty), or a negative error.
int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size);
// Bytes taken for sending, or a negative error.
int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size);
// 0 and one received byte, or -1 when none waits.
int uart_poll_in(const struct device *dev, unsigned char *p_char);
// Sends one byte, waiting until the transmitter takes it.
void uart_poll_out(const struct device *dev, unsigned char out_char);
// 0, or -EINVAL for settings the port cannot do, -ENODEV when the device is not ready.
int uart_configure(const struct device *dev, const struct uart_config *cfg);
int uart_config_get(const struct device *dev, struct uart_config *cfg);

#ifdef __cplusplus
}
#endif
