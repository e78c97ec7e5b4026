// Port services of this board: start-up, idling until an interrupt or deadline, waking the main thread,
// the main thread's stack bounds, resets and the small fixed answers of this port.
#pragma once

#include <stdint.h>

#if __has_include("supervisor/shared/safe_mode.h")
#include "supervisor/shared/safe_mode.h"
#else
// Until the supervisor's safe-mode header exists; port_init's symbol does not depend on this type.
typedef enum { SAFE_MODE_NONE = 0 } safe_mode_t;
#endif

// Lowers the main thread to priority 14 and creates the tick timer.
safe_mode_t port_init();
// Bounds of the main thread's stack: lowest address, and the top below what the system reserved.
uint32_t *port_stack_get_limit();
uint32_t *port_stack_get_top();

// The next idle wait ends no later than `ticks` raw ticks (1/1024 s) from now; the earliest request wins.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until port_wake_main_task or the arranged deadline.
void port_idle_until_interrupt();
// Wakes the main thread; safe from any thread or interrupt.
void port_wake_main_task();

// Starting and stopping the 1 ms tick timer (called by the counted supervisor tick).
void port_enable_tick();
void port_disable_tick();

void reset_port();
[[noreturn]] void reset_cpu();
// Ends the simulation at once with a failure status (a fatal error where no reset could help).
[[noreturn]] void port_fatal_exit();
bool port_boot_button_pressed();
uint32_t port_get_saved_word();
void port_set_saved_word(uint32_t word);
void port_boot_info();
void board_init();
void reset_board();
void stack_init();
bool stack_ok();
void port_gc_collect();
void assert_heap_ok();

// Hooks of the background tick and callback runs; nothing on this port.
void port_background_task();
void port_start_background_tick();
void port_background_tick();
void port_finish_background_tick();
