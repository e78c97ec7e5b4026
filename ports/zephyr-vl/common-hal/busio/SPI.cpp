// SPI over the operating system's controller driver: asynchronous transfers whose completion the
// main thread polls while running the background callbacks; a pending exception abandons the wait.
#include "shared-bindings/busio/SPI.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "supervisor/background_callback.h"
#include "supervisor/port_heap.h"
#include "supervisor/port_hooks.h"

namespace {

// Any non-zero polarity or phase sets its flag: (1, 0, 8) gives the 8-bit word size plus
// SPI_MODE_CPOL. Flags left clear mean Zephyr's defaults, controller role and most significant bit
// first.
spi_operation_t operation_word(uint8_t polarity, uint8_t phase, uint8_t bits) {
    spi_operation_t op = (spi_operation_t)SPI_WORD_SET(bits);
    if (polarity) {
        op |= SPI_MODE_CPOL;
    }
    if (phase) {
        op |= SPI_MODE_CPHA;
    }
    return op;
}

// Runs one transfer and waits for it. An abandoned transfer may still use its buffers, so the wait
// for the driver continues (without the background callbacks) until it reports; the caller's buffers
// and the fill buffer are never freed under a running transfer.
bool run_transfer(busio_spi_obj_t *self, const struct spi_buf_set *tx, const struct spi_buf_set *rx) {
    // The signal stays raised after the previous transfer. Without this reset before the start,
    // the loop below would end at once with the old result.
    k_poll_signal_reset(&self->signal);
    // A transfer that did not start will never raise the signal, so waiting for it would hang.
    if (spi_transceive_signal(self->spi_device, &self->config[self->active_config], tx, rx, &self->signal) != 0) {
        return false;
    }
    bool abandoned = false;
    unsigned int signaled = 0;
    int result = 0;
    while (true) {
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled) {
            break;
        }
        // The hook may be absent, hence the null test. Once set, abandoned stays set, which also
        // stops further callbacks from running during the rest of the wait.
        if (!abandoned && ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
            abandoned = true;
        }
        if (!abandoned) {
            background_callback_run_all();
        }
        // Yielding lets ready threads of the same priority run; threads of lower priority get no
        // time from it.
        k_yield();
    }
    // An interrupted transfer reports failure even if the driver completed it without error.
    return !abandoned && result == 0;
}

}  // namespace

busio_spi_obj_t *common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device) {
    self->base.type = &busio_spi_type;
    self->spi_device = device;
    bus_lock_init(&self->lock);
    self->has_lock = false;
    // Both slots start as 100 kHz, mode 0, 8 bits. Clearing the whole record first leaves the
    // driver's chip-select control unset.
    for (struct spi_config &c : self->config) {
        memset(&c, 0, sizeof c);
        c.frequency = 100000;
        c.operation = operation_word(0, 0, 8);
    }
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
    return self;
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    self->has_lock = bus_lock_try(&self->lock, BUS_LOCK_PYTHON);
    return self->has_lock;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock && bus_lock_held_by(&self->lock, BUS_LOCK_PYTHON);
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    self->has_lock = false;
    bus_lock_release(&self->lock, BUS_LOCK_PYTHON);
}

// has_lock changes only on success; a timeout leaves it as it was.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    bool ok = bus_lock_wait(&self->lock, BUS_LOCK_PYTHON, timeout_ms);
    if (ok) {
        self->has_lock = true;
    }
    return ok;
}

bool common_hal_busio_spi_try_lock_for(busio_spi_obj_t *self, const void *holder) {
    return bus_lock_try(&self->lock, holder);
}

bool common_hal_busio_spi_wait_for_lock_for(busio_spi_obj_t *self, const void *holder, uint32_t timeout_ms) {
    return bus_lock_wait(&self->lock, holder, timeout_ms);
}

void common_hal_busio_spi_unlock_for(busio_spi_obj_t *self, const void *holder) {
    bus_lock_release(&self->lock, holder);
}

// The settings are stored without being checked or sent to the hardware; they take effect with the
// next transfer.
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    spi_operation_t op = operation_word(polarity, phase, bits);
    struct spi_config &active = self->config[self->active_config];
    if (active.frequency == baudrate && active.operation == op) {
        return true;
    }
    // Drivers commonly recognise an already applied configuration by its address, so a change must
    // not be written into the active slot. From the initial 100000 in slot 0, asking for 1000000
    // fills slot 1; asking for 1000000 again returns early above, and going back to 100000
    // rewrites slot 0.
    self->active_config ^= 1;
    struct spi_config &next = self->config[self->active_config];
    next.frequency = baudrate;
    next.operation = op;
    return true;
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t length) {
    if (length == 0) {
        return true;
    }
    struct spi_buf buf = {const_cast<uint8_t *>(data), length};
    struct spi_buf_set tx = {&buf, 1};
    return run_transfer(self, &tx, nullptr);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t length, uint8_t write_value) {
    if (length == 0) {
        return true;
    }
    struct spi_buf rx_buf = {data, length};
    struct spi_buf_set rx = {&rx_buf, 1};
    // For zero the empty transmit set leaves the output to the driver, which saves allocating a
    // buffer as long as the read.
    if (write_value == 0) {
        struct spi_buf_set tx = {nullptr, 0};
        return run_transfer(self, &tx, &rx);
    }
    // The choice of heap is made once and kept in on_gc, because the buffer has to go back to the
    // heap it came from. The port heap serves when the collector's hook is absent or says no.
    bool on_gc = gc_alloc_possible != nullptr && gc_alloc_possible();
    uint8_t *fill = on_gc ? (uint8_t *)m_malloc(length) : (uint8_t *)port_malloc(length, false);
    if (fill == nullptr) {
        return false;
    }
    memset(fill, write_value, length);
    struct spi_buf tx_buf = {fill, length};
    struct spi_buf_set tx = {&tx_buf, 1};
    bool ok = run_transfer(self, &tx, &rx);
    if (on_gc) {
        m_free(fill);
    } else {
        port_free(fill);
    }
    return ok;
}

// Full duplex: both buffers must hold length bytes, as one byte arrives for each one sent.
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t length) {
    if (length == 0) {
        return true;
    }
    struct spi_buf tx_buf = {const_cast<uint8_t *>(data_out), length};
    struct spi_buf rx_buf = {data_in, length};
    struct spi_buf_set tx = {&tx_buf, 1};
    struct spi_buf_set rx = {&rx_buf, 1};
    return run_transfer(self, &tx, &rx);
}

// This is the rate last requested through configure, or the initial 100000, not a rate measured or
// reported by the controller.
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *) { return false; }
void common_hal_busio_spi_deinit(busio_spi_obj_t *) {}
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *) {}
void common_hal_busio_spi_never_reset(busio_spi_obj_t *) {}

// An exact type match skips the validation call; any other object goes through
// ko_arg_validate_type, under arg_name, before the cast.
busio_spi_obj_t *validate_obj_is_spi_bus(ko_obj_t obj, qstr arg_name) {
    if (!ko_obj_is_exact_type(obj, &busio_spi_type)) {
        ko_arg_validate_type(obj, &busio_spi_type, arg_name);
    }
    return (busio_spi_obj_t *)KO_OBJ_TO_PTR(obj);
}
