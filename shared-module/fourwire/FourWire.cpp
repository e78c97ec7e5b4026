// FourWire display bus over the shared SPI bus and its lock.
#include "shared-module/fourwire/FourWire.h"

#include "py/gc.h"
#include "py/qstr.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/display_core.h"
#include "supervisor/tick.h"

namespace {

// Drives a display controller through a shared SPI bus plus optional command, chip-select and
// reset lines. A caller opens a transaction, which takes the bus lock and selects the chip, makes
// one or more sends, then closes it. The sends rely on the lock and bus settings made at the
// start. The functions reach the display code through an operations table handed over at
// registration. The address of this constant, not its value, names displays as the lock's holder.
const char display_holder = 0;

fourwire_fourwire_obj_t *self_of(ko_obj_t o) { return (fourwire_fourwire_obj_t *)KO_OBJ_TO_PTR(o); }

void set_line(ko_obj_t line, bool value) {
    if (line != ko_const_none) {
        digitalinout_set_value(line, value);
    }
}

// The line ends low, so the controller stays selected for whatever the transaction sends next.
void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    set_line(self->chip_select, true);
    set_line(self->chip_select, false);  // the microsecond between returns at once on this port
}

// An absent pin stays None. A real line starts high, which leaves chip select and reset inactive
// until they are used.
ko_obj_t make_line(ko_obj_t pin, qstr name, bool *owns) {
    ko_obj_t line = digitalinout_protocol_from_pin(pin, name, true, true, owns);
    if (line != ko_const_none) {
        digitalinout_switch_to_output(line, true, DRIVE_MODE_PUSH_PULL);
    }
    return line;
}

}  // namespace

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ko_obj_t command,
                                            ko_obj_t chip_select, ko_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase) {
    self->bus = spi;
    // Marks the bus as exempt from resets, since the display goes on using it.
    common_hal_busio_spi_never_reset(spi);
    self->frequency = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->command = make_line(command, KO_QSTR_command, &self->own_command);
    self->chip_select = make_line(chip_select, KO_QSTR_chip_select, &self->own_chip_select);
    self->reset = make_line(reset, KO_QSTR_reset, &self->own_reset);
    common_hal_fourwire_fourwire_reset(KO_OBJ_FROM_PTR(self));
}

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    // Only the bus embedded in this object is shut down here; one passed in from elsewhere is
    // merely forgotten.
    if (self->bus == &self->inline_bus) {
        common_hal_busio_spi_deinit(self->bus);
    }
    // With a null bus, later attempts to start a transaction return false instead of touching SPI.
    self->bus = nullptr;
    ko_obj_t *lines[3] = {&self->command, &self->chip_select, &self->reset};
    bool owns[3] = {self->own_command, self->own_chip_select, self->own_reset};
    for (int i = 0; i < 3; i++) {
        if (*lines[i] != ko_const_none && owns[i]) {
            digitalinout_deinit(*lines[i]);
        }
        *lines[i] = ko_const_none;
    }
}

bool common_hal_fourwire_fourwire_reset(ko_obj_t obj) {
    fourwire_fourwire_obj_t *self = self_of(obj);
    if (self->reset == ko_const_none) {
        return false;
    }
    digitalinout_set_value(self->reset, false);
    ko_hal_delay_ms(1);
    digitalinout_set_value(self->reset, true);
    ko_hal_delay_ms(1);
    return true;
}

// Probes by taking the lock and giving it straight back, so the answer holds only for that moment;
// begin_transaction must still be checked.
bool common_hal_fourwire_fourwire_bus_free(ko_obj_t obj) {
    fourwire_fourwire_obj_t *self = self_of(obj);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock_for(self->bus, &display_holder)) {
        return false;
    }
    common_hal_busio_spi_unlock_for(self->bus, &display_holder);
    return true;
}

bool common_hal_fourwire_fourwire_begin_transaction(ko_obj_t obj) {
    fourwire_fourwire_obj_t *self = self_of(obj);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock_for(self->bus, &display_holder)) {
        return false;
    }
    // Other users of the bus may have changed its settings, so they are applied each time. A
    // failure must release the lock, because the caller will not call end_transaction after false.
    if (!common_hal_busio_spi_configure(self->bus, self->frequency, self->polarity, self->phase, 8)) {
        common_hal_busio_spi_unlock_for(self->bus, &display_holder);
        return false;
    }
    set_line(self->chip_select, false);
    return true;
}

void common_hal_fourwire_fourwire_send(ko_obj_t obj, uint8_t byte_type, uint8_t chip_select, const uint8_t *data,
                                       uint32_t length) {
    fourwire_fourwire_obj_t *self = self_of(obj);
    if (length == 0) {
        return;
    }
    if (self->command == ko_const_none) {
        // 9-bit words, most significant bit first: 8 input bytes make 9 output bytes.
        uint8_t out[72];
        uint32_t o = 0, bits = 0;
        uint32_t acc = 0;
        for (uint32_t i = 0; i < length; i++) {
            acc = (acc << 9) | ((byte_type == DISPLAY_DATA ? 0x100u : 0u) | data[i]);
            bits += 9;
            // At most 7 bits are left over, so the accumulator never holds more than 16. Command
            // byte 0x2A becomes 0 00101010: 0x15 goes out and one 0 bit waits for the next byte.
            while (bits >= 8) {
                out[o++] = (uint8_t)(acc >> (bits - 8));
                bits -= 8;
                acc &= (1u << bits) - 1;
            }
            // One input byte adds at most two output bytes, so flushing above 70 keeps the buffer
            // in bounds. In practice this happens after 64 inputs, at exactly 72 bytes with no
            // bits pending.
            if (o > sizeof out - 2) {
                common_hal_busio_spi_write(self->bus, out, o);
                o = 0;
            }
        }
        // The last bits move to the top of a byte and zeros fill the rest: a lone data byte 0xFF
        // goes out as 0xFF, 0x80.
        if (bits > 0) {
            out[o++] = (uint8_t)(acc << (8 - bits));
        }
        if (o > 0) {
            common_hal_busio_spi_write(self->bus, out, o);
        }
        // Raising chip select here separates the padding bits from the next send; the requested
        // chip-select behaviour is not consulted in 9-bit mode.
        pulse_chip_select(self);
        return;
    }
    // The level holds for the whole call, so a command and its data need separate sends.
    digitalinout_set_value(self->command, byte_type == DISPLAY_DATA);
    if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
        for (uint32_t i = 0; i < length; i++) {
            common_hal_busio_spi_write(self->bus, &data[i], 1);
            pulse_chip_select(self);
        }
    } else {
        common_hal_busio_spi_write(self->bus, data, length);
    }
}

void common_hal_fourwire_fourwire_end_transaction(ko_obj_t obj) {
    fourwire_fourwire_obj_t *self = self_of(obj);
    // Deselect before unlocking, or the next user's traffic could reach this controller.
    set_line(self->chip_select, true);
    common_hal_busio_spi_unlock_for(self->bus, &display_holder);
}

void fourwire_fourwire_collect_ptrs(ko_obj_t obj) {
    fourwire_fourwire_obj_t *self = self_of(obj);
    gc_collect_ptr(self->bus);
    gc_collect_ptr(KO_OBJ_TO_PTR(self->command));
    gc_collect_ptr(KO_OBJ_TO_PTR(self->chip_select));
    gc_collect_ptr(KO_OBJ_TO_PTR(self->reset));
}

// Matches the enum parameters of the operations table, which the uint8_t signature of the send
// function does not.
static void send_op(ko_obj_t obj, display_byte_type_t byte_type, display_chip_select_behavior_t chip_select,
                    const uint8_t *data, uint32_t length) {
    common_hal_fourwire_fourwire_send(obj, byte_type, chip_select, data, length);
}

static const displayio_display_bus_ops_t fourwire_ops = {
    &fourwire_fourwire_type,
    common_hal_fourwire_fourwire_reset,
    common_hal_fourwire_fourwire_bus_free,
    common_hal_fourwire_fourwire_begin_transaction,
    send_op,
    common_hal_fourwire_fourwire_end_transaction,
    fourwire_fourwire_collect_ptrs,
};

void fourwire_register() { displayio_display_bus_register(&fourwire_ops); }
