// I2C display bus: data go out as 0x40 followed by the bytes; commands as 0x80, command pairs.
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/display_core.h"

// The display's token on the shared bus lock.
static const char display_holder = 0;

static i2cdisplaybus_i2cdisplaybus_obj_t *self_of(ko_obj_t o) { return (i2cdisplaybus_i2cdisplaybus_obj_t *)o; }

void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, ko_obj_t reset) {
    self->bus = i2c;
    self->address = device_address;
    self->reset = digitalinout_protocol_from_pin(reset, KO_QSTR_reset, true, true, &self->own_reset);
    if (self->reset != ko_const_none) {
        // Driven high first, so the line rests at its inactive level before the reset pulse; the
        // pulse comes before the probe so that the controller is asked from a fresh start.
        digitalinout_switch_to_output(self->reset, true, DRIVE_MODE_PUSH_PULL);
        common_hal_i2cdisplaybus_i2cdisplaybus_reset(KO_OBJ_FROM_PTR(self));
    }
    bool found = false;
    // A bus that is held by someone else counts as not found: found stays false and the
    // constructor ends in the same error as for an address that does not answer.
    if (common_hal_busio_i2c_try_lock_for(i2c, &display_holder)) {
        found = common_hal_busio_i2c_probe(i2c, (uint8_t)device_address);
        common_hal_busio_i2c_unlock_for(i2c, &display_holder);
    }
    if (!found) {
        // Undoes the constructor before raising: a pin claimed here is released, and the type is
        // changed to None's so the half-built object no longer passes as a display bus.
        if (self->reset != ko_const_none && self->own_reset) {
            digitalinout_deinit(self->reset);
        }
        self->reset = ko_const_none;
        self->base.type = &ko_type_NoneType;
        ko_raise_ValueError_varg(KO_ERROR_TEXT("Unable to find I2C Display at %x"), (unsigned)device_address);
    }
    common_hal_busio_i2c_never_reset(i2c);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    // Only the bus embedded in this object is shut down; one passed in from outside stays with its
    // owner. A second call finds a null bus and no reset pin and does nothing.
    if (self->bus == &self->inline_bus) {
        common_hal_busio_i2c_deinit(self->bus);
    }
    self->bus = nullptr;
    if (self->reset != ko_const_none && self->own_reset) {
        digitalinout_deinit(self->reset);
    }
    self->reset = ko_const_none;
}


// Low for a moment, then high (the 4 microseconds pass at once on this port).
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ko_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = self_of(obj);
    if (self->reset == ko_const_none) {
        return false;
    }
    digitalinout_set_value(self->reset, false);
    digitalinout_set_value(self->reset, true);
    return true;
}

// Tests by taking the lock and giving it straight back. The answer holds for that moment only, so
// the result of begin_transaction must still be checked.
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ko_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = self_of(obj);
    if (self->bus == nullptr || !common_hal_busio_i2c_try_lock_for(self->bus, &display_holder)) {
        return false;
    }
    common_hal_busio_i2c_unlock_for(self->bus, &display_holder);
    return true;
}

// On true the caller holds the bus until end_transaction; on false, for a busy or closed bus,
// nothing is held and neither send nor end_transaction may follow.
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ko_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = self_of(obj);
    return self->bus != nullptr && common_hal_busio_i2c_try_lock_for(self->bus, &display_holder);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_send(ko_obj_t obj, uint8_t byte_type, uint8_t, const uint8_t *data,
                                                 uint32_t length) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = self_of(obj);
    if (length == 0) {
        return;
    }
    // Room for the larger form: one control byte and 128 data bytes. Commands need two bytes each,
    // so 64 of them fill 128.
    uint8_t chunk[129];
    if (byte_type == DISPLAY_DATA) {
        // Long runs go out as several writes of up to 128 data bytes, each with its control byte.
        for (uint32_t i = 0; i < length; i += 128) {
            uint32_t n = length - i > 128 ? 128 : length - i;
            chunk[0] = 0x40;
            for (uint32_t k = 0; k < n; k++) {
                chunk[1 + k] = data[i + k];
            }
            common_hal_busio_i2c_write(self->bus, self->address, chunk, n + 1);
        }
        return;
    }
    // Each command gets a control byte of its own: 0xAE 0xA4 goes out as 0x80 0xAE 0x80 0xA4. With
    // 100 commands the loop writes 64 and then 36.
    for (uint32_t i = 0; i < length; i += 64) {
        uint32_t n = length - i > 64 ? 64 : length - i;
        for (uint32_t k = 0; k < n; k++) {
            chunk[2 * k] = 0x80;
            chunk[2 * k + 1] = data[i + k];
        }
        common_hal_busio_i2c_write(self->bus, self->address, chunk, 2 * n);
    }
}

void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ko_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = self_of(obj);
    common_hal_busio_i2c_unlock_for(self->bus, &display_holder);
}

void i2cdisplaybus_i2cdisplaybus_collect_ptrs(ko_obj_t obj) {
    gc_collect_ptr(self_of(obj)->bus);
    gc_collect_ptr(KO_OBJ_TO_PTR(self_of(obj)->reset));
}

// Matches the table's function type, whose enum parameters differ from the uint8_t ones of the
// public function.
static void send_op(ko_obj_t obj, display_byte_type_t byte_type, display_chip_select_behavior_t chip_select,
                    const uint8_t *data, uint32_t length) {
    common_hal_i2cdisplaybus_i2cdisplaybus_send(obj, byte_type, chip_select, data, length);
}

// Positional, so the order has to follow the fields of displayio_display_bus_ops_t.
static const displayio_display_bus_ops_t i2c_ops = {
    &i2cdisplaybus_i2cdisplaybus_type,
    common_hal_i2cdisplaybus_i2cdisplaybus_reset,
    common_hal_i2cdisplaybus_i2cdisplaybus_bus_free,
    common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction,
    send_op,
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction,
    i2cdisplaybus_i2cdisplaybus_collect_ptrs,
};

void i2cdisplaybus_register() { displayio_display_bus_register(&i2c_ops); }
