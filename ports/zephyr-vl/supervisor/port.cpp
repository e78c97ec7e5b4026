// Port services on the operating system: the tick timer, the main thread's wake-up event and idle wait,
// stack bounds and resets. Owns `tick_timer`, `main_needed` and the pending idle deadline.
#include "supervisor/port.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include "supervisor/port_hooks.h"
#include "supervisor/tick.h"

namespace {

constexpr gpio_pin_t BOOT_BUTTON_PIN = 6;
constexpr const char RETAINED_WORD_ENV[] = "VELMORA_RETAINED_WORD";

struct k_timer tick_timer;
K_EVENT_DEFINE(main_needed);
k_timeout_t next_timeout = K_FOREVER;
k_timepoint_t next_timepoint = {UINT64_MAX};
k_tid_t main_thread = nullptr;

void _tick_function(struct k_timer *timer) {
    (void)timer;
    supervisor_tick();
}

k_tid_t stack_owner() { return main_thread != nullptr ? main_thread : k_current_get(); }

} // namespace

safe_mode_t port_init() {
    main_thread = k_current_get();
    k_thread_priority_set(main_thread, 14);
    k_timer_init(&tick_timer, _tick_function, nullptr);
    return SAFE_MODE_NONE;
}

uint32_t *port_stack_get_limit() { return reinterpret_cast<uint32_t *>(stack_owner()->stack_info.start); }

uint32_t *port_stack_get_top() {
    const struct _thread_stack_info &info = stack_owner()->stack_info;
    return reinterpret_cast<uint32_t *>(info.start + info.size - info.delta);
}

void port_enable_tick() { k_timer_start(&tick_timer, K_TICKS(10), K_TICKS(10)); }

void port_disable_tick() { k_timer_stop(&tick_timer); }

void port_interrupt_after_ticks(uint32_t ticks) {
    int64_t os_ticks = int64_t(uint64_t(ticks) * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024U);
    k_timepoint_t when = sys_timepoint_calc(K_TICKS(os_ticks));
    unsigned key = irq_lock();
    if (sys_timepoint_cmp(when, next_timepoint) < 0) {
        next_timepoint = when;
        // Absolute, so the time between arranging and idling does not push the deadline back.
        next_timeout = K_TIMEOUT_ABS_TICKS(int64_t(when.tick));
    }
    irq_unlock(key);
}

void port_idle_until_interrupt() {
    unsigned key = irq_lock();
    k_timeout_t timeout = next_timeout;
    irq_unlock(key);
    // Bits posted since the caller last looked are not cleared before waiting: a wake-up that arrives
    // between the caller's check and this wait must end the wait, not be lost.
    if (k_event_wait(&main_needed, 0xFFFFFFFFU, false, timeout) != 0) {
        k_event_clear(&main_needed, 0xFFFFFFFFU);
    }
    key = irq_lock();
    next_timeout = K_FOREVER;
    next_timepoint = sys_timepoint_calc(K_FOREVER);
    irq_unlock(key);
}

void port_wake_main_task() { k_event_set(&main_needed, 1); }

void reset_port() {
    if (i2sout_reset != nullptr) {
        i2sout_reset();
    }
    if (bus_lock_release_python_locks != nullptr) {
        bus_lock_release_python_locks();
    }
    if (reset_displays != nullptr) {
        reset_displays();
    }
}

void reset_cpu() { sys_reboot(SYS_REBOOT_WARM); }

void port_fatal_exit() {
    fflush(stdout);
    _exit(70);
}

// USER_SW3 (P0_06) pulls its line low while pressed; the pin's own pull-up holds it high otherwise.
bool port_boot_button_pressed() {
    static bool configured = false;
    const struct device *port = DEVICE_DT_GET(DT_NODELABEL(gpio0));
    if (!configured) {
        configured = gpio_pin_configure(port, BOOT_BUTTON_PIN, GPIO_INPUT | GPIO_PULL_UP) == 0;
        if (!configured) {
            return false;
        }
    }
    return gpio_pin_get_raw(port, BOOT_BUTTON_PIN) == 0;
}

// The word survives a processor reset: the reset starts the firmware again in the same process
// environment, where the word waits in RETAINED_WORD_ENV.
uint32_t port_get_saved_word() {
    const char *text = getenv(RETAINED_WORD_ENV);
    return text != nullptr ? (uint32_t)strtoul(text, nullptr, 16) : 0;
}

void port_set_saved_word(uint32_t word) {
    char text[16];
    snprintf(text, sizeof text, "%08x", (unsigned)word);
    setenv(RETAINED_WORD_ENV, text, 1);
}

void port_boot_info() {}

// The board file may bring its own versions.
__attribute__((weak)) void board_init() {}
__attribute__((weak)) void reset_board() {}

void stack_init() {}

bool stack_ok() { return true; }

void port_gc_collect() {}

void assert_heap_ok() {}

void port_background_task() {}
void port_start_background_tick() {}
void port_background_tick() {}
void port_finish_background_tick() {}
