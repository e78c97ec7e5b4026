// Calls from the port services into the supervisor and the interpreter, declared weak.
// Each is used only when linked in, so the port library links and is testable before those layers exist.
#pragma once

#include <stddef.h>

// Garbage-collected heap: whether it can allocate now, whether a pointer lies on it, marking and freeing.
bool gc_alloc_possible() __attribute__((weak));
bool gc_ptr_on_heap(const void *ptr) __attribute__((weak));
void gc_collect_ptr(void *ptr) __attribute__((weak));
void gc_free(void *ptr) __attribute__((weak));

// Console: a KeyboardInterrupt or reload is pending.
bool ko_hal_is_interrupted() __attribute__((weak));

// Supervisor work driven by the tick.
void filesystem_tick() __attribute__((weak));
void filesystem_background() __attribute__((weak));
void displayio_background() __attribute__((weak));
// Displays: after each program the display keeps its bus and shows the console.
void reset_displays() __attribute__((weak));

// Audio output: stop both I2S outputs between runs.
void i2sout_reset() __attribute__((weak));

// Buses: a program that ended holding a bus lock gives it back.
void bus_lock_release_python_locks() __attribute__((weak));
