// Time for the supervisor: raw ticks of 1/1024 s from the system uptime, and the counted 1 ms supervisor tick.
// The tick timer runs only while some user holds it.
#pragma once

#include <stdint.h>

// Raw ticks (1/1024 s) since start-up; `subticks` (may be null) receives the 1/32768-s remainder (0-31).
uint64_t port_get_raw_ticks(uint8_t *subticks);
uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
void supervisor_enable_tick();
void supervisor_disable_tick();
// Timer context: the file system's delayed-flush count-down, then queue the background tick.
void supervisor_tick();
// Main thread: display refresh and file-system housekeeping.
void supervisor_background_tick();
// The interpreter's sleep: runs background callbacks and ends early when an exception is pending.
void ko_hal_delay_ms(uint32_t ms);
// Users of the tick right now (for tests).
uint32_t supervisor_tick_users();

extern volatile uint64_t last_finished_tick;
