// The chip-wide controls on Zephyr: interrupt masking stops interrupts and task switching so that
// Python code between the calls runs alone; only the outermost pair touches the hardware.
#include "common-hal/microcontroller/microcontroller.h"

#include <string.h>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"

namespace {

volatile uint32_t nesting_count = 0;
uint32_t _irq_key = 0;

// The one place where unbalanced interrupt masking leaves for safe mode.
[[noreturn]] void enter_interrupt_error_safe_mode() { reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR); }

}  // namespace

void common_hal_mcu_delay_us(uint32_t delay) {
    // The simulated processor runs no cycle-counted code, so a busy wait would only slow the host.
    (void)delay;
}

void common_hal_mcu_disable_interrupts() {
    if (nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        _irq_key = irq_lock();
    }
    nesting_count = nesting_count + 1;
}

void common_hal_mcu_enable_interrupts() {
    if (nesting_count == 0) {
        enter_interrupt_error_safe_mode();
    }
    nesting_count = nesting_count - 1;
    if (nesting_count == 0) {
        irq_unlock(_irq_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}

uint32_t common_hal_mcu_interrupt_nesting() { return nesting_count; }

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode != RUNMODE_SAFE_MODE) {
        return;  // the other modes mean nothing on this port
    }
    safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
}

void common_hal_mcu_reset() {
    filesystem_flush();
    reset_cpu();
}

uint32_t common_hal_mcu_processor_get_frequency() { return 150000000; }

float common_hal_mcu_processor_get_voltage() { return 3.3f; }

float common_hal_mcu_processor_get_temperature() { return 0.0f; }

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    ssize_t got = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (got < 0) {
        printk("UID retrieval failed: %d\n", int(got));
        got = 0;
    }
    if (size_t(got) < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", int(got), int(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
        memset(raw_id + got, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - size_t(got));
    }
}
