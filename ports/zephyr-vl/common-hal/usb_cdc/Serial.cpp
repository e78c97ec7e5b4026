// The USB serial channel over its CDC-ACM serial device: received bytes go from the interrupt
// callback into a queue (Ctrl-C on the console becomes a KeyboardInterrupt), reads take them with
// the read timeout, writes send byte by byte.
#include "common-hal/usb_cdc/Serial.h"

#include <zephyr/drivers/uart.h>

#include "py/obj.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"

namespace {

// A long wait is cut into slices so that a pending exception (Ctrl-C on the console) ends it.
constexpr uint32_t WAIT_SLICE_TICKS = 100;

void rx_callback(const struct device *dev, void *user_data) {
    usb_cdc_serial_obj_t *self = static_cast<usb_cdc_serial_obj_t *>(user_data);
    if (uart_irq_update(dev) != 1) {
        return;
    }
    while (uart_irq_rx_ready(dev)) {
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) != 1) {
            break;
        }
        if (self->console && int(byte) == ko_interrupt_char) {
            k_msgq_purge(&self->rx_queue);
            self->rx_paused = false;
            ko_sched_keyboard_interrupt();
            port_wake_main_task();
            continue;
        }
        if (self->rx_paused || k_msgq_put(&self->rx_queue, &byte, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        }
    }
    port_wake_main_task();
}

ko_obj_t seconds_of(uint32_t ticks) {
    if (ticks == USB_CDC_WAIT_FOREVER) {
        return ko_const_none;
    }
    return ko_obj_new_float(ko_float_t(ticks) / ko_float_t(CONFIG_SYS_CLOCK_TICKS_PER_SEC));
}

uint32_t ticks_of(ko_obj_t seconds) {
    if (seconds == ko_const_none) {
        return USB_CDC_WAIT_FOREVER;
    }
    ko_float_t s = ko_obj_get_float(seconds);
    if (!(s >= 0)) {
        ko_raise_ValueError(KO_ERROR_TEXT("timeout must be >= 0.0"));
    }
    // Rounded up; anything beyond the tick counter waits without limit.
    ko_float_t t = s * ko_float_t(CONFIG_SYS_CLOCK_TICKS_PER_SEC);
    if (t >= ko_float_t(USB_CDC_WAIT_FOREVER - 1)) {
        return USB_CDC_WAIT_FOREVER;
    }
    uint32_t whole = uint32_t(t);
    return ko_float_t(whole) < t ? whole + 1 : whole;
}

// One byte from the queue within `ticks`; false on time-out.
bool take_byte(usb_cdc_serial_obj_t *self, uint8_t *out, uint32_t ticks) {
    for (;;) {
        uint32_t slice = ticks < WAIT_SLICE_TICKS ? ticks : WAIT_SLICE_TICKS;
        if (k_msgq_get(&self->rx_queue, out, K_TICKS(int64_t(slice))) == 0) {
            return true;
        }
        if (ticks != USB_CDC_WAIT_FOREVER) {
            ticks -= slice;
            if (ticks == 0) {
                return false;
            }
        }
        ko_handle_pending(true);
    }
}

}  // namespace

bool common_hal_usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *dev, uint8_t *buffer,
                                         bool console) {
    self->base.type = &usb_cdc_serial_type;
    self->dev = dev;
    self->rx_buffer = buffer;
    self->rx_paused = false;
    self->console = console;
    self->timeout = USB_CDC_WAIT_FOREVER;
    self->write_timeout = USB_CDC_WAIT_FOREVER;
    k_msgq_init(&self->rx_queue, reinterpret_cast<char *>(buffer), 1, USB_CDC_RX_QUEUE);
    if (!device_is_ready(dev) || uart_irq_callback_user_data_set(dev, rx_callback, self) != 0) {
        return false;
    }
    uart_irq_rx_enable(dev);
    return true;
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    size_t n = 0;
    while (n < len && take_byte(self, &data[n], self->timeout)) {
        n++;
    }
    if (n > 0) {
        self->rx_paused = false;
    }
    return n;
}

bool common_hal_usb_cdc_serial_read_byte_maybe(usb_cdc_serial_obj_t *self, uint8_t *byte) {
    if (k_msgq_get(&self->rx_queue, byte, K_NO_WAIT) != 0) {
        return false;
    }
    self->rx_paused = false;
    return true;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->dev, data[i]);
    }
    return len;
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    return k_msgq_num_used_get(&self->rx_queue);
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) { return device_is_ready(self->dev); }

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    k_msgq_purge(&self->rx_queue);
    self->rx_paused = false;
}

ko_obj_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) { return seconds_of(self->timeout); }

void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, ko_obj_t seconds) {
    self->timeout = ticks_of(seconds);
}

ko_obj_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return seconds_of(self->write_timeout);
}

void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, ko_obj_t seconds) {
    self->write_timeout = ticks_of(seconds);
}
