// Auto-reload: the trigger from outside writes, the settle delay, suspension while the host writes
// or the REPL runs, the reload request that stops running code, and the reason each run started.
#pragma once

#include <cstdint>

enum {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

typedef enum {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
} supervisor_run_reason_t;

// Milliseconds after the last trigger before the program is run again.
constexpr uint32_t AUTORELOAD_SETTLE_MS = 750;

// Records the reason, makes the interpreter raise the reload exception at its next check and wakes
// the main thread. Safe from any thread.
void reload_initiate(supervisor_run_reason_t run_reason);

void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
// Clears a recorded trigger.
void autoreload_reset();
// A trigger is recorded.
bool autoreload_pending();
// A trigger is recorded, nothing suspends auto-reload, and the settle delay has passed.
bool autoreload_ready();
// An outside write finished (any thread): stops the program at the first trigger, later ones
// only move the settle time forward.
void autoreload_trigger();

supervisor_run_reason_t supervisor_get_run_reason();
void supervisor_set_run_reason(supervisor_run_reason_t run_reason);
