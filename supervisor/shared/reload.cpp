// Auto-reload state. The trigger runs on the USB stack's thread: it writes only the trigger time
// and posts the reload request; the main thread reads the rest in its wait loop.
#include "supervisor/shared/reload.h"

#include <atomic>

#include "py/obj.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

namespace {
bool autoreload_enabled = false;
std::atomic<uint32_t> autoreload_suspended{0};
std::atomic<uint32_t> last_autoreload_trigger{0};
supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;
}  // namespace

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_FROM_PTR(&KO_STATE_VM(ko_reload_exception));
    port_wake_main_task();
}

void autoreload_enable() {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable() { autoreload_enabled = false; }

bool autoreload_is_enabled() { return autoreload_enabled; }

void autoreload_suspend(uint32_t suspend_reason) { autoreload_suspended.fetch_or(suspend_reason); }

void autoreload_resume(uint32_t suspend_reason) { autoreload_suspended.fetch_and(~suspend_reason); }

void autoreload_reset() { last_autoreload_trigger = 0; }

bool autoreload_pending() { return last_autoreload_trigger != 0; }

bool autoreload_ready() {
    uint32_t trigger = last_autoreload_trigger;
    if (trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    // Modular difference, right across a wrap of the clock. A trigger at time 0 is stored as 1, so
    // "now" may read one before it: that is no time at all, not a wrap.
    uint32_t diff = supervisor_ticks_ms32() - trigger;
    if ((int32_t)diff < 0) {
        diff = 0;
    }
    return diff > AUTORELOAD_SETTLE_MS;
}

void autoreload_trigger() {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t previous = last_autoreload_trigger.exchange(now == 0 ? 1 : now);
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

supervisor_run_reason_t supervisor_get_run_reason() { return _run_reason; }

void supervisor_set_run_reason(supervisor_run_reason_t run_reason) { _run_reason = run_reason; }
