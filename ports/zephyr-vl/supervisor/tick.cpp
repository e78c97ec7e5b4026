// Supervisor time: raw ticks derived from the uptime clock, the counted supervisor tick and the sleep loop.
// Owns the tick's user count and the background record the tick queues.
#include "supervisor/tick.h"

#include <zephyr/kernel.h>

#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/port_hooks.h"

// Turns the kernel's uptime into ticks and milliseconds and runs the supervisor's periodic work in
// two stages. supervisor_tick does the short timer part and queues a callback; that callback later
// runs supervisor_background_tick for the display and file-system work. The sleep loop runs queued
// callbacks itself, so this work goes on while the interpreter waits.
volatile uint64_t last_finished_tick = 0;

namespace {

volatile size_t tick_enable_count = 0;
background_callback_t tick_callback;

// 1/32768-s units since start-up.
uint64_t units_now() { return uint64_t(k_uptime_ticks()) * 32768U / CONFIG_SYS_CLOCK_TICKS_PER_SEC; }

bool interrupted() { return ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted(); }

void background_tick_fun(void *data) {
    (void)data;
    supervisor_background_tick();
}

} // namespace

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t units = units_now();
    if (subticks != nullptr) {
        *subticks = uint8_t(units & 31U);
    }
    // One raw tick is 32 units: 100 units give tick 3 and subtick 4.
    return units >> 5;
}

uint64_t supervisor_ticks_ms64() { return port_get_raw_ticks(nullptr) * 1000U / 1024U; }

uint32_t supervisor_ticks_ms32() { return uint32_t(supervisor_ticks_ms64()); }

void supervisor_enable_tick() {
    // With interrupts locked, nothing can come between the test for zero and the timer change, so
    // count and timer stay in step.
    unsigned key = irq_lock();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count = tick_enable_count + 1;
    irq_unlock(key);
}

void supervisor_disable_tick() {
    unsigned key = irq_lock();
    // A release without a matching enable is ignored; the unsigned count would otherwise wrap to a
    // huge value.
    if (tick_enable_count > 0) {
        tick_enable_count = tick_enable_count - 1;
        if (tick_enable_count == 0) {
            port_disable_tick();
        }
    }
    irq_unlock(key);
}

uint32_t supervisor_tick_users() { return uint32_t(tick_enable_count); }

void supervisor_tick() {
    if (filesystem_tick != nullptr) {
        filesystem_tick();
    }
    background_callback_add(&tick_callback, background_tick_fun, nullptr);
}

void supervisor_background_tick() {
    port_start_background_tick();
    if (displayio_background != nullptr) {
        displayio_background();
    }
    if (filesystem_background != nullptr) {
        filesystem_background();
    }
    port_background_tick();
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

void ko_hal_delay_ms(uint32_t ms) {
    // 10 ms becomes 327 units: 10 raw ticks of idling, then about 7 units on the system clock,
    // rounded up to whole clock ticks.
    uint64_t end = units_now() + uint64_t(ms) * 32768U / 1000U;
    while (!interrupted()) {
        uint64_t now = units_now();
        if (now >= end) {
            break;
        }
        background_callback_run_all();
        if (interrupted()) {
            break;
        }
        // The callbacks may have used up much of the wait, so the time is read again.
        now = units_now();
        if (now >= end) {
            break;
        }
        uint64_t remaining = end - now;
        if (remaining >= 32) {
            port_interrupt_after_ticks(uint32_t(remaining >> 5));
            port_idle_until_interrupt();
        } else {
            // Less than one raw tick left: sleep it on the system clock instead of spinning.
            k_sleep(K_TICKS(int64_t((remaining * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 32767U) / 32768U)));
        }
    }
}
