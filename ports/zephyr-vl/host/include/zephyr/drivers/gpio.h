// GPIO driver interface: pin configuration, logical and raw levels, edge and level interrupts with callbacks.
// Flag values are the operating system's; callbacks run in interrupt context with the pins that fired.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/slist.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

// A pin is an index but a port word has one bit per pin, so pin 5 is 0x20 in a mask. With 32-bit
// masks, no pin above 31 can be expressed.
typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

#define GPIO_ACTIVE_LOW (1U << 0)
// Zero-valued flags such as this one are defaults: they document intent in an OR but cannot be
// tested with a bitwise AND.
#define GPIO_ACTIVE_HIGH (0U << 0)
#define GPIO_SINGLE_ENDED (1U << 1)
#define GPIO_PUSH_PULL (0U << 1)
// Matters only together with GPIO_SINGLE_ENDED: open drain is 0x6 and open source 0x2, so telling
// them apart takes both bits.
#define GPIO_LINE_OPEN_DRAIN (1U << 2)
#define GPIO_LINE_OPEN_SOURCE (0U << 2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_SOURCE)
#define GPIO_PULL_UP (1U << 4)
#define GPIO_PULL_DOWN (1U << 5)

#define GPIO_INPUT (1U << 16)
#define GPIO_OUTPUT (1U << 17)
#define GPIO_DISCONNECTED 0U
#define GPIO_OUTPUT_INIT_LOW (1U << 18)
#define GPIO_OUTPUT_INIT_HIGH (1U << 19)
// Makes the initial level logical instead of physical: GPIO_OUTPUT_ACTIVE on an active-low pin
// starts with the line low, while GPIO_OUTPUT_HIGH starts it high regardless of polarity.
#define GPIO_OUTPUT_INIT_LOGICAL (1U << 20)
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

#define GPIO_INT_DISABLE (1U << 21)
#define GPIO_INT_ENABLE (1U << 22)
#define GPIO_INT_LEVELS_LOGICAL (1U << 23)
// Separates edge from level triggers that share the same LOW_0 and HIGH_1 bits: rising edge is
// 0x5400000, and without this bit it becomes level high, 0x4400000.
#define GPIO_INT_EDGE (1U << 24)
#define GPIO_INT_LOW_0 (1U << 25)
#define GPIO_INT_HIGH_1 (1U << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_LEVEL_LOW (GPIO_INT_ENABLE | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_HIGH (GPIO_INT_ENABLE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_TO_INACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_EDGE | GPIO_INT_LOW_0)
// The logical bit ties the trigger to the pin's polarity, so on an active-low pin this fires on
// the falling edge.
#define GPIO_INT_EDGE_TO_ACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_LEVEL_INACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_ACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_HIGH_1)

// Stops the build if a flag bit moves: input is bit 16, and pull-up adds bit 4, giving 0x10010.
static_assert(GPIO_INPUT == 0x10000 && (GPIO_INPUT | GPIO_PULL_UP) == 0x10010, "input flag words");
static_assert((GPIO_OUTPUT | GPIO_OPEN_DRAIN) == 0x20006 && GPIO_INT_DISABLE == 0x200000, "output flag words");

struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb,
                                        gpio_port_pins_t pins);

// The list node is embedded, so the record itself is linked into the port's list and must outlive
// its registration. The handler gets no user pointer, only this record, from which it can reach an
// enclosing object.
struct gpio_callback {
    sys_snode_t node;
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

struct gpio_dt_spec {
    const struct device *port;
    gpio_pin_t pin;
    gpio_flags_t dt_flags;
};

// 0 or a negative error: -EINVAL for a bad pin or contradictory flags, -ENODEV when the controller is not ready.
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
// Logical level (active-low inverts): 0 or 1, or a negative error.
int gpio_pin_get(const struct device *port, gpio_pin_t pin);
// Takes a logical level: on an active-low pin 1 drives the line low, whereas gpio_pin_set_raw with
// 1 drives it high.
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_toggle(const struct device *port, gpio_pin_t pin);
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin);
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value);

static inline void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler,
                                      gpio_port_pins_t pin_mask) {
    // Run this before gpio_add_callback, since clearing the link of a registered record would cut
    // off the callbacks behind it.
    callback->node.next = NULL;
    callback->handler = handler;
    // Expects a mask, not a pin number: pin 3 needs 8, while passing 3 would select pins 0 and 1.
    callback->pin_mask = pin_mask;
}
// 0, -ENOSYS for a controller without interrupt support. Adding a callback twice keeps one registration.
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
// 0, or -EINVAL when the callback was not registered.
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback);

static inline bool gpio_is_ready_dt(const struct gpio_dt_spec *spec) { return device_is_ready(spec->port); }
static inline int gpio_pin_configure_dt(const struct gpio_dt_spec *spec, gpio_flags_t extra) {
    // The OR lets extra add flags but never remove one: active-low with pull-up (0x11) plus
    // GPIO_INPUT gives 0x10011.
    return gpio_pin_configure(spec->port, spec->pin, spec->dt_flags | extra);
}
static inline int gpio_pin_set_dt(const struct gpio_dt_spec *spec, int value) {
    // The spec's dt_flags are not passed on, so polarity takes effect only if
    // gpio_pin_configure_dt ran earlier.
    return gpio_pin_set(spec->port, spec->pin, value);
}
static inline int gpio_pin_get_dt(const struct gpio_dt_spec *spec) { return gpio_pin_get(spec->port, spec->pin); }
static inline int gpio_pin_interrupt_configure_dt(const struct gpio_dt_spec *spec, gpio_flags_t flags) {
    return gpio_pin_interrupt_configure(spec->port, spec->pin, flags);
}

#ifdef __cplusplus
}
#endif
