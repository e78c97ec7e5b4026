// Safe mode: the reason in force for this power cycle, the one-second start-up window in which the
// user may ask for it, the forced reset into it and its explanation on the console.
#pragma once

#include <cstdint>

typedef enum : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_VELMORAFS = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
} safe_mode_t;

// The saved-word layout of a safe-mode request: marker in the top and bottom bytes, the reason in
// bits 8-15, zero in bits 16-23.
constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xad0000af;
constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xff0000ff;

safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t safe_mode);
// The start-up window: the status LED blinks yellow for a second while the boot button is watched.
safe_mode_t wait_for_safe_mode_reset();
// Stores a request for safe mode that the next processor reset finds.
void safe_mode_on_next_reset(safe_mode_t reason);
// Resets into safe mode; a second fatal condition while in safe mode halts instead.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
// The explanation of the reason on the console; nothing for SAFE_MODE_NONE.
void print_safe_mode_message(safe_mode_t reason);
