// The pending-exception slot: posting a keyboard interrupt (possibly from interrupt context) and
// taking a pending exception out of the slot at the interpreter's check points.
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"

// Port services; absent in a bare interpreter build (then interrupts need no masking and nobody
// waits on the interrupt semaphore).
void common_hal_mcu_disable_interrupts() __attribute__((weak));
void common_hal_mcu_enable_interrupts() __attribute__((weak));
void ko_interrupt_sem_give() __attribute__((weak));
void background_callback_run_all() __attribute__((weak));

static inline void irq_off() {
    if (common_hal_mcu_disable_interrupts) {
        common_hal_mcu_disable_interrupts();
    }
}
static inline void irq_on() {
    if (common_hal_mcu_enable_interrupts) {
        common_hal_mcu_enable_interrupts();
    }
}

void ko_sched_keyboard_interrupt() {
    // Two word writes and a semaphore: safe in interrupt context, allocates nothing.
    ko_obj_exception_reset_preallocated(&KO_STATE_VM(ko_kbd_exception));
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_FROM_PTR(&KO_STATE_VM(ko_kbd_exception));
    if (ko_interrupt_sem_give) {
        ko_interrupt_sem_give();
    }
}

void ko_handle_pending_internal(ko_handle_pending_behaviour_t behaviour) {
    if (behaviour == KO_HANDLE_PENDING_CALLBACKS_ONLY ||
        KO_STATE_THREAD(ko_pending_exception) == KO_OBJ_NULL) {
        return;
    }
    irq_off();
    ko_obj_t obj = KO_STATE_THREAD(ko_pending_exception);
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    irq_on();
    if (behaviour == KO_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS && obj != KO_OBJ_NULL) {
        nlr_raise(obj);
    }
}
