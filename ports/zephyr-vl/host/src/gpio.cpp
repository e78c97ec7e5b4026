// Simulated GPIO controllers: per-pin configuration, output latch, outside drive, pulls and interrupt triggers.
// A change of a line's level is evaluated against its trigger and the callbacks run on the interrupt thread.
#include <pthread.h>
#include <string.h>

#include <host/gpio_sim.h>
#include <host/kernel_sim.h>
#include <host/world.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

#include "drivers_internal.h"

namespace host {
// Models each pin as a small record whose level is worked out again after every change, whether
// the change comes from the firmware's calls or from the test controls. A change follows one path:
// check the port and pin, edit the record under g_lock, let update settle the level, log it and
// test the trigger, then unlock and hand any fired pins to deliver. Delivery must come after the
// unlock, since handlers may call back into these functions and deliver takes the same lock.
// Callback lists are guarded separately, by masking interrupts.
const GpioConfig gpio_configs[6] = {{0}, {1}, {2}, {3}, {4}, {5}};
const GpioApi gpio_api = {true};
} // namespace host

namespace {

struct Line {
    gpio_flags_t flags;    // last configuration
    // Kept apart from flags, so configuring the pin again leaves its interrupt armed.
    gpio_flags_t trigger;  // interrupt configuration, 0 when disabled
    // Remembered even while the pin is an input or an open-drain line is held low from outside, so
    // it can differ from level.
    uint8_t out;           // physical output latch
    bool driven;           // an outside source drives the line
    uint8_t ext;           // the outside level
    uint8_t level;         // current physical level
    uint32_t interrupts;
    uint8_t shown_mode;    // the mode last written to the pin log (a Mode)
    uint8_t shown_level;   // the output level last written to the pin log
    bool shown_valid;      // shown_level holds a logged output level
};

// How a line is set up, as the pin log shows it.
enum Mode : uint8_t { MODE_OFF, MODE_INPUT, MODE_INPUT_UP, MODE_INPUT_DOWN, MODE_PUSH_PULL, MODE_OPEN_DRAIN };
// Indexed by Mode, so the order must match the enum.
const char *const k_mode_names[] = {"disconnected", "input", "input pull-up", "input pull-down",
                                    "output push-pull", "output open-drain"};

struct Port {
    Line lines[HOST_GPIO_PINS];
    sys_slist_t callbacks;
};

Port g_ports[HOST_GPIO_PORTS];
// Guards the lines and g_deferred_next. It is not recursive, so code holding it must not call the
// public pin functions. Where both are needed, interrupts are masked before it is taken.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

const struct device *const k_devices[HOST_GPIO_PORTS] = {
    DEVICE_DT_GET(DT_NODELABEL(gpio0)), DEVICE_DT_GET(DT_NODELABEL(gpio1)),
    DEVICE_DT_GET(DT_NODELABEL(gpio2)), DEVICE_DT_GET(DT_NODELABEL(gpio3)),
    DEVICE_DT_GET(DT_NODELABEL(gpio4)), DEVICE_DT_GET(DT_NODELABEL(gpio5))};

// A device counts as one of these controllers only if its api pointer is the address of gpio_api.
// Anything else, null included, gives -1, which valid then rejects.
int port_index(const struct device *dev) {
    if (dev == nullptr || dev->api != &host::gpio_api) {
        return -1;
    }
    return static_cast<const host::GpioConfig *>(dev->config)->index;
}

// The level the line settles at: a push-pull output wins; an open-drain output only pulls low;
// otherwise an outside drive, then the pull resistor; a floating line reads low.
uint8_t settle(const Line &line) {
    bool output = (line.flags & GPIO_OUTPUT) != 0;
    // GPIO_OPEN_DRAIN is made of more than one bit, so the whole pattern is compared; a plain
    // non-zero test would also match a line with just one of them.
    bool open_drain = (line.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN;
    // An open-drain output with its latch at 1 lets go of the line, so the outside drive or the
    // pull decides below. With a pull-up and no outside drive it reads 1.
    if (output && (!open_drain || line.out == 0)) {
        return line.out;
    }
    if (line.driven) {
        return line.ext;
    }
    if (line.flags & GPIO_PULL_UP) {
        return 1;
    }
    return 0;
}

// Decides whether a move from before to after raises an interrupt. on_enable marks the call made
// while the trigger is being set up, when no level has changed yet.
bool fires(const Line &line, uint8_t before, uint8_t after, bool on_enable) {
    gpio_flags_t t = line.trigger;
    if (!(t & GPIO_INT_ENABLE)) {
        return false;
    }
    // Logical triggers on an active-low line are matched against the inverted level. A fall from 1
    // to 0 then gives a logical 1, so it fires a trigger with GPIO_INT_HIGH_1 set.
    uint8_t invert = ((t & GPIO_INT_LEVELS_LOGICAL) && (line.flags & GPIO_ACTIVE_LOW)) ? 1 : 0;
    uint8_t logical_after = after ^ invert;
    if (t & GPIO_INT_EDGE) {
        // Enabling an edge trigger is not an edge, whatever the line's level is.
        if (on_enable || before == after) {
            return false;
        }
        // With both level bits set, a rise and a fall each fire.
        return logical_after ? (t & GPIO_INT_HIGH_1) != 0 : (t & GPIO_INT_LOW_0) != 0;
    }
    // Level triggers fire on entering the level, and when enabled while the line is already there.
    if (!on_enable && before == after) {
        return false;
    }
    return logical_after ? (t & GPIO_INT_HIGH_1) != 0 : (t & GPIO_INT_LOW_0) != 0;
}

struct Delivery {
    int port;
    gpio_port_pins_t pins;
};

// Runs in interrupt context without g_lock, so handlers are free to read and set pins.
void deliver_in_isr(void *arg) {
    auto *d = static_cast<Delivery *>(arg);
    Port &port = g_ports[d->port];
    // Handlers may remove themselves, so the next node is read before each call.
    sys_snode_t *node = sys_slist_peek_head(&port.callbacks);
    while (node != nullptr) {
        sys_snode_t *next = sys_slist_peek_next(node);
        // The cast relies on node being the first member of gpio_callback.
        auto *cb = reinterpret_cast<struct gpio_callback *>(node);
        if ((cb->pin_mask & d->pins) != 0 && cb->handler != nullptr) {
            // The handler gets only the fired pins it asked for: a mask of 0x6 with pins 0x4
            // passes 0x4.
            cb->handler(k_devices[d->port], cb, cb->pin_mask & d->pins);
        }
        node = next;
    }
}

// Delivery records for interrupts queued while the caller masks interrupts.
Delivery g_deferred[64];
// Counts up without being reset; the slot is this number modulo 64. Since 64 divides the range of
// unsigned, the slots keep their order when the counter wraps.
unsigned g_deferred_next = 0;

// GPIO_OUTPUT is tested first, so a line set up as both input and output is shown as an output.
Mode mode_of(const Line &line) {
    if (line.flags & GPIO_OUTPUT) {
        return (line.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN ? MODE_OPEN_DRAIN : MODE_PUSH_PULL;
    }
    if (line.flags & GPIO_INPUT) {
        return (line.flags & GPIO_PULL_UP) ? MODE_INPUT_UP : (line.flags & GPIO_PULL_DOWN) ? MODE_INPUT_DOWN : MODE_INPUT;
    }
    return MODE_OFF;
}

// Caller holds g_lock, so the log shows changes in the order they happened. The pin log records every
// change of a line's setup and every level an output line takes.
void show(int p, int pin) {
    Line &line = g_ports[p].lines[pin];
    Mode mode = mode_of(line);
    if (mode != line.shown_mode) {
        line.shown_mode = mode;
        host_sim_log("pins.log", "P%d_%02d %s", p, pin, k_mode_names[mode]);
        // The old level belonged to the previous mode, so the next output level is logged even if
        // it has the same value. Configuring a pin as a high output thus logs the mode and then a
        // 1.
        line.shown_valid = false;
    }
    if (mode == MODE_PUSH_PULL || mode == MODE_OPEN_DRAIN) {
        // Logs the settled level, not the latch: an open-drain line released by the firmware but
        // held low from outside shows 0.
        if (!line.shown_valid || line.shown_level != line.level) {
            line.shown_valid = true;
            line.shown_level = line.level;
            host_sim_log("pins.log", "P%d_%02d %d", p, pin, line.level);
        }
    }
}

// Caller holds g_lock. Re-settles one line and, if its trigger fires, delivers after unlocking.
gpio_port_pins_t update(int p, int pin, bool on_enable) {
    Line &line = g_ports[p].lines[pin];
    uint8_t before = line.level;
    line.level = settle(line);
    show(p, pin);
    // Counted here, under the lock, so the interrupt count goes up before any handler has run and
    // even if no callback is registered.
    if (fires(line, before, line.level, on_enable)) {
        line.interrupts++;
        return BIT(pin);
    }
    return 0;
}

// Must be called without g_lock. An empty mask means nothing fired and returns at once.
void deliver(int p, gpio_port_pins_t pins) {
    if (pins == 0) {
        return;
    }
    // Already in interrupt context, the handlers run before this returns, so a record on the stack
    // lives long enough.
    if (k_is_in_isr()) {
        Delivery d{p, pins};
        deliver_in_isr(&d);
        return;
    }
    pthread_mutex_lock(&g_lock);
    // Outside interrupt context the call may run later, after this function has returned, so its
    // record sits in static storage.
    Delivery *d = &g_deferred[g_deferred_next++ % 64];
    *d = Delivery{p, pins};
    pthread_mutex_unlock(&g_lock);
    host_isr_call(deliver_in_isr, d);
}

bool valid(int p, gpio_pin_t pin) { return p >= 0 && pin < HOST_GPIO_PINS; }

} // namespace

// Replaces the pin's whole setup. Every check comes before the lock, so a refused call leaves the
// line as it was.
extern "C" int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    int p = port_index(port);
    if (!valid(p, pin)) {
        return -EINVAL;
    }
    if (!device_is_ready(port)) {
        return -ENODEV;
    }
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
        return -EINVAL;
    }
    if ((flags & GPIO_OUTPUT_INIT_LOW) && (flags & GPIO_OUTPUT_INIT_HIGH)) {
        return -EINVAL;
    }
    if ((flags & GPIO_SINGLE_ENDED) && !(flags & GPIO_LINE_OPEN_DRAIN)) {
        return -ENOTSUP; // open-source outputs are not available on this controller
    }
    pthread_mutex_lock(&g_lock);
    Line &line = g_ports[p].lines[pin];
    // The initial-level bits are a one-time order to the latch and are not kept, so
    // host_gpio_flags reports only the lasting setup.
    line.flags = flags & ~(GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL);
    // Without an initial level the latch keeps its last value, which an output then takes up
    // again.
    if (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH)) {
        uint8_t value = (flags & GPIO_OUTPUT_INIT_HIGH) ? 1 : 0;
        // A logical initial level on an active-low pin is inverted: asking for high puts 1 ^ 1 = 0
        // in the latch.
        if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW)) {
            value ^= 1;
        }
        line.out = value;
    }
    // A new pull or output can move the level, so configuring a pin may itself fire a trigger set
    // earlier.
    gpio_port_pins_t fired = update(p, pin, false);
    pthread_mutex_unlock(&g_lock);
    deliver(p, fired);
    return 0;
}

extern "C" int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    int p = port_index(port);
    if (!valid(p, pin)) {
        return -EINVAL;
    }
    if (!device_is_ready(port)) {
        return -ENODEV;
    }
    if ((flags & GPIO_INT_ENABLE) && (flags & GPIO_INT_DISABLE)) {
        return -EINVAL;
    }
    // An enabled trigger needs at least one level or direction; without one it could not fire.
    if ((flags & GPIO_INT_ENABLE) && !(flags & (GPIO_INT_LOW_0 | GPIO_INT_HIGH_1))) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_lock);
    Line &line = g_ports[p].lines[pin];
    // Any call without GPIO_INT_ENABLE turns the trigger off. The interrupt count is left alone.
    line.trigger = (flags & GPIO_INT_ENABLE) ? flags : 0;
    // Passing true lets a level trigger fire at once if the line is already at its level. Turning
    // the trigger off changes no level, so update is skipped.
    gpio_port_pins_t fired = (flags & GPIO_INT_ENABLE) ? update(p, pin, true) : 0;
    pthread_mutex_unlock(&g_lock);
    deliver(p, fired);
    return 0;
}

extern "C" int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin) {
    int p = port_index(port);
    if (!valid(p, pin)) {
        return -EINVAL;
    }
    if (!device_is_ready(port)) {
        return -ENODEV;
    }
    pthread_mutex_lock(&g_lock);
    int level = g_ports[p].lines[pin].level;
    pthread_mutex_unlock(&g_lock);
    return level;
}

// Logical level: the physical one, inverted on active-low pins. Errors from the raw read pass
// through unchanged.
extern "C" int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    int raw = gpio_pin_get_raw(port, pin);
    if (raw < 0) {
        return raw;
    }
    pthread_mutex_lock(&g_lock);
    // The raw read has already accepted the port and pin, so the index is valid here.
    bool active_low = (g_ports[port_index(port)].lines[pin].flags & GPIO_ACTIVE_LOW) != 0;
    pthread_mutex_unlock(&g_lock);
    return active_low ? raw ^ 1 : raw;
}

extern "C" int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value) {
    int p = port_index(port);
    if (!valid(p, pin)) {
        return -EINVAL;
    }
    if (!device_is_ready(port)) {
        return -ENODEV;
    }
    pthread_mutex_lock(&g_lock);
    // Any non-zero value sets the latch to 1. On an input the latch is stored but has no effect
    // until the pin becomes an output.
    g_ports[p].lines[pin].out = value != 0 ? 1 : 0;
    gpio_port_pins_t fired = update(p, pin, false);
    pthread_mutex_unlock(&g_lock);
    deliver(p, fired);
    return 0;
}

// The lock is released before gpio_pin_set_raw, which takes it again and also checks that the
// device is ready.
extern "C" int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    int p = port_index(port);
    if (!valid(p, pin)) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_lock);
    bool active_low = (g_ports[p].lines[pin].flags & GPIO_ACTIVE_LOW) != 0;
    pthread_mutex_unlock(&g_lock);
    int raw = value != 0 ? 1 : 0;
    return gpio_pin_set_raw(port, pin, active_low ? raw ^ 1 : raw);
}

// Flips the latch, not the level read from the line. If an open-drain output has its latch at 1
// but is held low from outside, the toggle writes 0.
extern "C" int gpio_pin_toggle(const struct device *port, gpio_pin_t pin) {
    int p = port_index(port);
    if (!valid(p, pin)) {
        return -EINVAL;
    }
    pthread_mutex_lock(&g_lock);
    int next = g_ports[p].lines[pin].out ^ 1;
    pthread_mutex_unlock(&g_lock);
    return gpio_pin_set_raw(port, pin, next);
}

extern "C" int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value) {
    int p = port_index(port);
    if (p < 0) {
        return -EINVAL;
    }
    if (!device_is_ready(port)) {
        return -ENODEV;
    }
    pthread_mutex_lock(&g_lock);
    gpio_port_value_t v = 0;
    for (int pin = 0; pin < HOST_GPIO_PINS; pin++) {
        // Bit n is the physical level of pin n, with active-low ignored: pin 3 alone high gives
        // 0x8.
        v |= gpio_port_value_t(g_ports[p].lines[pin].level) << pin;
    }
    pthread_mutex_unlock(&g_lock);
    *value = v;
    return 0;
}

// The list links the caller's own structure, so it must stay alive until it is removed. New
// callbacks go to the front and run before older ones.
extern "C" int gpio_add_callback(const struct device *port, struct gpio_callback *callback) {
    int p = port_index(port);
    if (p < 0 || !host::gpio_api.has_callbacks) {
        return -ENOSYS;
    }
    // The list is walked in interrupt context, so it changes only with interrupts masked.
    unsigned key = irq_lock();
    // Removing it first makes adding the same callback twice harmless; a second insertion of the
    // same node would turn the list into a loop.
    sys_slist_find_and_remove(&g_ports[p].callbacks, &callback->node);
    sys_slist_prepend(&g_ports[p].callbacks, &callback->node);
    irq_unlock(key);
    return 0;
}

// Returns -EINVAL if the callback is not on this port's list, for example on a second removal.
extern "C" int gpio_remove_callback(const struct device *port, struct gpio_callback *callback) {
    int p = port_index(port);
    if (p < 0) {
        return -ENOSYS;
    }
    unsigned key = irq_lock();
    bool found = sys_slist_find_and_remove(&g_ports[p].callbacks, &callback->node);
    irq_unlock(key);
    return found ? 0 : -EINVAL;
}

/* Test controls */

extern "C" const struct device *host_gpio_device(int port) {
    return (port >= 0 && port < HOST_GPIO_PORTS) ? k_devices[port] : nullptr;
}

namespace {
// Positions out of range are ignored. Outside changes go through the same update as the firmware's
// own, so they fire triggers too; a push-pull output keeps its level regardless.
void set_outside(int port, int pin, bool driven, int level) {
    if (port < 0 || port >= HOST_GPIO_PORTS || pin < 0 || pin >= HOST_GPIO_PINS) {
        return;
    }
    pthread_mutex_lock(&g_lock);
    Line &line = g_ports[port].lines[pin];
    line.driven = driven;
    line.ext = level != 0 ? 1 : 0;
    gpio_port_pins_t fired = update(port, pin, false);
    pthread_mutex_unlock(&g_lock);
    deliver(port, fired);
}

// Reads one value from a line under the lock. Out of range it returns T{}, so an unknown pin looks
// like 0 or false and not like an error.
template <typename T, typename F>
T read_line(int port, int pin, F f) {
    if (port < 0 || port >= HOST_GPIO_PORTS || pin < 0 || pin >= HOST_GPIO_PINS) {
        return T{};
    }
    pthread_mutex_lock(&g_lock);
    T v = f(g_ports[port].lines[pin]);
    pthread_mutex_unlock(&g_lock);
    return v;
}
} // namespace

extern "C" void host_gpio_drive(int port, int pin, int level) { set_outside(port, pin, true, level); }

// The level of 0 is only a filler: with driven false, settle ignores it and the line falls back to
// its pull or to low.
extern "C" void host_gpio_release(int port, int pin) { set_outside(port, pin, false, 0); }

extern "C" int host_gpio_level(int port, int pin) {
    return read_line<int>(port, pin, [](const Line &l) { return int(l.level); });
}

extern "C" gpio_flags_t host_gpio_flags(int port, int pin) {
    return read_line<gpio_flags_t>(port, pin, [](const Line &l) { return l.flags; });
}

extern "C" bool host_gpio_is_output(int port, int pin) {
    return read_line<bool>(port, pin, [](const Line &l) { return (l.flags & GPIO_OUTPUT) != 0; });
}

extern "C" uint32_t host_gpio_interrupt_count(int port, int pin) {
    return read_line<uint32_t>(port, pin, [](const Line &l) { return l.interrupts; });
}

// Interrupts are masked before g_lock is taken, so no handler walks a callback list while it is
// being cleared.
extern "C" void host_gpio_reset(void) {
    unsigned key = irq_lock();
    pthread_mutex_lock(&g_lock);
    // All zeros is the starting state: every pin disconnected and low, triggers off, counts at 0,
    // callback lists empty. Nothing is logged or delivered for the change, and callbacks must be
    // added again afterwards.
    memset(g_ports, 0, sizeof g_ports);
    pthread_mutex_unlock(&g_lock);
    irq_unlock(key);
}
