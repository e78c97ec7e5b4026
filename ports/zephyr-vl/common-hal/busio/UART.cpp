// Serial ports over the operating system's interrupt-driven UART driver: the receive callback fills
// the object's queue (pausing on overflow), reads wait per byte and stay interruptible, writes poll.
#include "shared-bindings/busio/UART.h"

#include <math.h>

#include <zephyr/drivers/uart.h>
#include <zephyr/sys/printk.h>

#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/port_hooks.h"

namespace {

// A read waits for a byte in slices this long, so a KeyboardInterrupt or a reload that becomes
// pending ends even a read without timeout.
constexpr k_ticks_t k_wait_slice = 100;  // 10 ms

// Interrupt or driver callback context: touches only the queue, rx_paused and the pending slot.
void serial_cb(const struct device *dev, void *user_data) {
    auto *self = static_cast<busio_uart_obj_t *>(user_data);
    if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) {
        return;
    }
    uint8_t c;
    while (uart_fifo_read(dev, &c, 1) == 1) {
        if (self->rx_interrupt_char && (int)c == ko_interrupt_char) {
            k_msgq_purge(&self->msgq);
            self->rx_paused = false;
            ko_sched_keyboard_interrupt();
            continue;
        }
        if (self->rx_paused) {
            continue;
        }
        if (k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            self->rx_paused = true;  // the byte is lost; so is every one until the program reads
        }
    }
    // The main thread may be idle waiting for exactly this (a console key, a reply).
    port_wake_main_task();
}

bool interrupted() { return ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted(); }

// One byte from the queue within `timeout`; false when none came or the wait was interrupted.
bool take_byte(busio_uart_obj_t *self, uint8_t *out) {
    if (k_msgq_get(&self->msgq, out, K_NO_WAIT) == 0) {
        return true;
    }
    bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    int64_t deadline = k_uptime_ticks() + (forever ? 0 : self->timeout.ticks);
    while (true) {
        if (interrupted()) {
            return false;
        }
        k_ticks_t slice = k_wait_slice;
        if (!forever) {
            int64_t left = deadline - k_uptime_ticks();
            if (left <= 0) {
                return false;
            }
            if (left < slice) {
                slice = (k_ticks_t)left;
            }
        }
        if (k_msgq_get(&self->msgq, out, K_TICKS(slice)) == 0) {
            return true;
        }
        background_callback_run_all();
    }
}

}  // namespace

k_timeout_t busio_uart_seconds_to_timeout(ko_float_t seconds) {
    if (isnan(seconds) || seconds < 0 || isinf(seconds)) {
        return K_FOREVER;
    }
    // Microseconds as a double (exact for every single-precision input); anything that does not fit
    // the 64-bit tick count waits for ever.
    double us = (double)seconds * 1000000.0;
    if (us >= 9.2e18) {
        return K_FOREVER;
    }
    uint64_t ticks = ((uint64_t)us + 99) / 100;
    return K_TICKS((k_ticks_t)ticks);
}

ko_float_t busio_uart_timeout_to_seconds(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return (ko_float_t)-1.0;
    }
    return (ko_float_t)((double)timeout.ticks * 100.0 / 1000000.0);
}

busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                              uint16_t receiver_buffer_size,
                                                              uint8_t *receiver_buffer) {
    self->base.type = &busio_uart_type;
    self->uart_device = device;
    self->rx_interrupt_char = false;
    k_msgq_init(&self->msgq, (char *)receiver_buffer, 1, receiver_buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    int rc = uart_irq_callback_user_data_set(device, serial_cb, self);
    if (rc != 0) {
        printk("Failed to set UART IRQ callback: %d\n", -88);
        return self;
    }
    uart_irq_rx_enable(device);
    return self;
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t length) {
    size_t i = 0;
    while (i < length && take_byte(self, &data[i])) {
        i++;
    }
    if (i > 0) {
        self->rx_paused = false;
    }
    return i;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t length) {
    for (size_t i = 0; i < length; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return length;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
}

ko_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    return busio_uart_timeout_to_seconds(self->timeout);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ko_float_t seconds) {
    self->timeout = busio_uart_seconds_to_timeout(seconds);
}

ko_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self) {
    return busio_uart_timeout_to_seconds(self->write_timeout);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, ko_float_t seconds) {
    self->write_timeout = busio_uart_seconds_to_timeout(seconds);
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) { return !device_is_ready(self->uart_device); }

void common_hal_busio_uart_set_interrupt_char_enabled(busio_uart_obj_t *self, bool enabled) {
    self->rx_interrupt_char = enabled;
}
