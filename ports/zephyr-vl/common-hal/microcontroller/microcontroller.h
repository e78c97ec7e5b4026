// The chip-wide controls of this port: processor facts, interrupt masking with nesting, the next
// boot's mode and reset.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum mcu_runmode_t : uint8_t { RUNMODE_UF2 = 0, RUNMODE_NORMAL = 1, RUNMODE_SAFE_MODE = 2, RUNMODE_BOOTLOADER = 3 };

enum mcu_reset_reason_t : uint8_t {
    RESET_REASON_POWER_ON = 0,
    RESET_REASON_BROWNOUT = 1,
    RESET_REASON_SOFTWARE = 2,
    RESET_REASON_DEEP_SLEEP_ALARM = 3,
    RESET_REASON_RESET_PIN = 4,
    RESET_REASON_WATCHDOG = 5,
    RESET_REASON_UNKNOWN = 6,
    RESET_REASON_RESCUE_DEBUG = 7,
};

void common_hal_mcu_delay_us(uint32_t delay);
void common_hal_mcu_disable_interrupts();
// An unbalanced call (nothing disabled) enters safe mode and does not return.
void common_hal_mcu_enable_interrupts();
// Outstanding disable_interrupts calls.
uint32_t common_hal_mcu_interrupt_nesting();
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the file system, then reboots the processor.
[[noreturn]] void common_hal_mcu_reset();

uint32_t common_hal_mcu_processor_get_frequency();
float common_hal_mcu_processor_get_voltage();
float common_hal_mcu_processor_get_temperature();
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;
// Fills the chip's identifier; zero bytes where the source gives fewer.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
