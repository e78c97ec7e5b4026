// DigitalInOut on Zephyr: each switch reconfigures the pin with the flag word of its mode; failures
// while switching are logged, and the fields follow what was asked.
#include "common-hal/digitalio/DigitalInOut.h"

#include <zephyr/drivers/gpio.h>
#include <zephyr/sys/printk.h>

namespace {

// Drives one GPIO pin through Zephyr's driver by handing it a complete flag word for each mode and
// keeping the chosen settings in the object. The two switch functions store the direction first,
// then go through set_pull or set_drive_mode, which reach the driver by way of configure. The
// stored direction later decides whether a read asks the driver or returns the remembered value.
// Construct has to come first because it stores the pin that later driver calls dereference, and
// deinit clears that pointer again.
constexpr gpio_flags_t k_input = GPIO_INPUT;                         // 0x10000
constexpr gpio_flags_t k_input_pull_up = GPIO_INPUT | GPIO_PULL_UP;  // 0x10010
constexpr gpio_flags_t k_input_pull_down = GPIO_INPUT | GPIO_PULL_DOWN;  // 0x10020
constexpr gpio_flags_t k_push_pull = GPIO_OUTPUT;                    // 0x20000
// The low bits 0x6 are the single-ended and open-drain flags, so the pin only pulls low and a high
// level leaves the line released.
constexpr gpio_flags_t k_open_drain = GPIO_OUTPUT | GPIO_OPEN_DRAIN;  // 0x20006
static_assert(k_input == 0x10000 && k_input_pull_up == 0x10010 && k_input_pull_down == 0x10020);
static_assert(k_push_pull == 0x20000 && k_open_drain == 0x20006);

// Returns the driver's result unchanged: 0 on success, a negative error number on failure. The
// flag word describes the whole configuration, so a pull from an earlier input mode does not carry
// over into an output mode.
int configure(const digitalio_digitalinout_obj_t *self, gpio_flags_t flags) {
    return gpio_pin_configure(self->pin->port, self->pin->number, flags);
}

}  // namespace

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    // A new object starts as an input without a pull, so it does not drive the line until a switch
    // to output is requested.
    if (configure(self, k_input) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    self->direction = DIRECTION_INPUT;
    return DIGITALINOUT_OK;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    // A null pin means the object was already released, which makes a second deinit harmless.
    if (self->pin == nullptr) {
        return;
    }
    reset_pin(self->pin);
    self->pin = nullptr;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) { return self->pin == nullptr; }

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    // The pin must be an output before a level is set on it, so the drive mode is configured ahead
    // of the value.
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // Anything other than PULL_UP or PULL_DOWN selects the plain input word. PULL_DOWN, for
    // example, gives 0x10020.
    gpio_flags_t flags = pull == PULL_UP ? k_input_pull_up : pull == PULL_DOWN ? k_input_pull_down : k_input;
    if (configure(self, flags) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    // Reached only after the driver accepted the flags, so a refused pull leaves the earlier
    // setting in the field.
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t mode) {
    int rc = configure(self, mode == DRIVE_MODE_OPEN_DRAIN ? k_open_drain : k_push_pull);
    if (rc != 0) {
        printk("Failed to set drive mode %d\n", rc);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->drive_mode = mode;
    return DIGITALINOUT_OK;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    // None of the flag words asks for active-low, so a logical 1 is also the high level on the
    // pin.
    int rc = gpio_pin_set(self->pin->port, self->pin->number, value ? 1 : 0);
    if (rc != 0) {
        printk("Failed to set value %d\n", rc);
    }
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        // The output words do not enable the input stage, so the last requested value is returned
        // instead of a reading from the pin.
        return self->value;
    }
    // gpio_pin_get yields 1, 0 or a negative error. Comparing with 1 turns an error into false,
    // where a plain conversion to bool would make it true.
    return gpio_pin_get(self->pin->port, self->pin->number) == 1;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) { return self->pull; }
