// IncrementalEncoder on Zephyr: both pins are inputs with pull-ups whose every edge interrupts;
// the handler samples both lines and feeds the decoder, in interrupt context.
#include "common-hal/rotaryio/IncrementalEncoder.h"

#include "common-hal/microcontroller/zephyr_error.h"
#include "shared-module/rotaryio/IncrementalEncoder.h"

namespace {

// Counts a quadrature encoder by sampling its two pins at every edge and passing the combined
// state to the shared decoder. Construct configures the pins, registers one callback record per
// pin, enables the interrupts and then takes the starting state. From there the handler runs in
// interrupt context and finds its encoder through the callback record. A failed step goes through
// check to fail, which uses deinit to undo the setup before raising, so deinit must cope with a
// half-built object.
constexpr gpio_flags_t k_input_pull_up = GPIO_INPUT | GPIO_PULL_UP;
static_assert(k_input_pull_up == 0x10010);
static_assert(GPIO_INT_DISABLE == 0x200000);

void incrementalencoder_gpio_callback(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins) {
    (void)port;
    (void)pins;
    // The driver passes the address of the inner gpio_callback. The cast is valid because callback
    // is the first member of the record, so that member must stay first.
    auto *record = reinterpret_cast<rotaryio_incrementalencoder_gpio_callback_t *>(cb);
    rotaryio_incrementalencoder_obj_t *self = record->encoder;
    // A null pin_a means the encoder has been released, so an interrupt arriving then is ignored.
    if (self == nullptr || self->pin_a == nullptr) {
        return;
    }
    int a = gpio_pin_get(self->pin_a->port, self->pin_a->number);
    int b = gpio_pin_get(self->pin_b->port, self->pin_b->number);
    if (a < 0 || b < 0) {
        return;  // a failed read drops the sample
    }
    // Packs A into bit 1 and B into bit 0. A high with B low gives 2 + 0 = 2, and both high give
    // 3.
    shared_module_softencoder_state_update(self, uint8_t((a ? 2 : 0) + (b ? 1 : 0)));
}

// Undoes whatever construction did so far, then raises.
[[noreturn]] void fail(rotaryio_incrementalencoder_obj_t *self, int err) {
    common_hal_rotaryio_incrementalencoder_deinit(self);
    raise_zephyr_error(err);
    // raise_zephyr_error returns only for 0, and check passes on negative values alone. The loop
    // keeps the noreturn promise for the compiler.
    for (;;) {
    }
}

void check(rotaryio_incrementalencoder_obj_t *self, int rc) {
    // Only negative results count as errors, following the driver's convention.
    if (rc < 0) {
        fail(self, rc);
    }
}

void add_callback(rotaryio_incrementalencoder_obj_t *self, rotaryio_incrementalencoder_gpio_callback_t *record,
                  const mcu_pin_obj_t *pin) {
    // The mask limits the callback to its own pin: number 5 gives BIT(5) = 0x20.
    gpio_init_callback(&record->callback, incrementalencoder_gpio_callback, BIT(pin->number));
    // The owner is stored before registration so the handler can find it from the first interrupt.
    // A non-null encoder also tells deinit that this record needs removing.
    record->encoder = self;
    check(self, gpio_add_callback(pin->port, &record->callback));
}

}  // namespace

void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    // Stored before any step that can fail, because deinit works from these pointers and does
    // nothing while pin_a is null.
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    // Four quarter-steps make one count, which is one full cycle of the two phases.
    self->divisor = 4;
    // Null marks both records as not registered, so an early failure does not make deinit remove
    // callbacks that were never added.
    self->callback_a.encoder = nullptr;
    self->callback_b.encoder = nullptr;
    if (!device_is_ready(pin_a->port) || !device_is_ready(pin_b->port)) {
        // ENODEV has no entry in the error name table, so the log shows its number and Python
        // receives an OSError with the positive value.
        fail(self, -ENODEV);
    }
    check(self, gpio_pin_configure(pin_a->port, pin_a->number, k_input_pull_up));
    check(self, gpio_pin_configure(pin_b->port, pin_b->number, k_input_pull_up));
    // An edge between enabling the interrupts and the first reading finds a defined state; the
    // reading then starts the count afresh.
    shared_module_softencoder_state_init(self, 3);
    // Both handlers are registered before either interrupt is enabled, so the first edge already
    // has a receiver.
    add_callback(self, &self->callback_a, pin_a);
    add_callback(self, &self->callback_b, pin_b);
    check(self, gpio_pin_interrupt_configure(pin_a->port, pin_a->number, GPIO_INT_EDGE_BOTH));
    check(self, gpio_pin_interrupt_configure(pin_b->port, pin_b->number, GPIO_INT_EDGE_BOTH));
    int a = gpio_pin_get(pin_a->port, pin_a->number);
    int b = gpio_pin_get(pin_b->port, pin_b->number);
    // Uses the same packing as the handler, so the next edge is compared with the real pin levels
    // rather than the provisional 3.
    shared_module_softencoder_state_init(self, uint8_t((a > 0 ? 2 : 0) + (b > 0 ? 1 : 0)));
    claim_pin(pin_a);
    claim_pin(pin_b);
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (self->pin_a == nullptr) {
        return;
    }
    // Interrupts are switched off before the callbacks are removed, and the pin pointers are
    // cleared last because the steps before need them.
    gpio_pin_interrupt_configure(self->pin_a->port, self->pin_a->number, GPIO_INT_DISABLE);
    gpio_pin_interrupt_configure(self->pin_b->port, self->pin_b->number, GPIO_INT_DISABLE);
    if (self->callback_a.encoder != nullptr) {
        gpio_remove_callback(self->pin_a->port, &self->callback_a.callback);
    }
    if (self->callback_b.encoder != nullptr) {
        gpio_remove_callback(self->pin_b->port, &self->callback_b.callback);
    }
    reset_pin(self->pin_a);
    reset_pin(self->pin_b);
    self->pin_a = nullptr;
    self->pin_b = nullptr;
}

bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

ko_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}

// Replaces only the whole count. Quarter-steps already gathered in sub_count stay and still count
// towards the next change.
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, ko_int_t position) {
    self->position = position;
}

ko_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ko_int_t divisor) {
    self->divisor = int8_t(divisor);  // truncated to 8 signed bits: 300 reads back as 44
}
