// Safe-mode state, the start-up window, the forced reset and the explanation texts.
#include "supervisor/shared/safe_mode.h"

#include <zephyr/sys/printk.h>

#include "py/message.h"
#include "py/print.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/tick.h"

namespace {

// Holds the reason for the current power cycle in ordinary memory, while the port's saved word
// carries a request across a processor reset. wait_for_safe_mode_reset moves a request from the
// word into this variable; safe_mode_on_next_reset and reset_into_safe_mode write the word for the
// following start.
safe_mode_t _safe_mode = SAFE_MODE_NONE;

// The start-up window and its blink.
constexpr uint32_t SAFE_MODE_WINDOW_MS = 1000;
constexpr uint32_t SAFE_MODE_BLINK_PERIOD_MS = 250;
constexpr uint32_t SAFE_MODE_BLINK_ON_MS = 125;

// SAFE_MODE_USER is 17, or 0x11, so its request is 0xad0011af. A reason of SAFE_MODE_NONE yields
// the bare marker.
uint32_t request_word(safe_mode_t reason) { return SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8); }

// Only the top and bottom bytes are compared, so the reason does not affect the match: 0xad0011af
// masked with 0xff0000ff leaves 0xad0000af.
bool is_request(uint32_t word) { return (word & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD; }

void print_text(ko_rom_error_text_t text) { ko_cprintf(&ko_plat_print, text); }

}  // namespace

safe_mode_t get_safe_mode() { return _safe_mode; }

// Changes the reason in memory only; the saved word, and so the next start, is unaffected.
void set_safe_mode(safe_mode_t safe_mode) { _safe_mode = safe_mode; }

safe_mode_t wait_for_safe_mode_reset() {
    uint32_t reset_state = port_get_saved_word();
    if (is_request(reset_state)) {
        safe_mode_t reason = (safe_mode_t)((reset_state >> 8) & 0xff);
        // A marker with reason zero is a request already used up, so it falls through to the
        // window like any unrelated word.
        if (reason != SAFE_MODE_NONE) {
            // Consumes the request before returning. If the reason stayed in the word, the
            // following reset would find it again and enter safe mode once more.
            port_set_saved_word(SAFE_MODE_DATA_GUARD);
            _safe_mode = reason;
            return reason;
        }
    }
    _safe_mode = SAFE_MODE_NONE;
    // This port cannot tell why the processor started, which opens the window at every start.
    // A reset pressed during the window comes back in safe mode.
    port_set_saved_word(request_word(SAFE_MODE_USER));
    status_led_init();
    uint64_t start = supervisor_ticks_ms64();
    uint64_t now = start;
    bool pressed = false;
    bool lit = false;
    while (now - start < SAFE_MODE_WINDOW_MS) {
        // The first 125 ms of each 250 ms period are lit, which gives four blinks in the window.
        // At 300 ms the remainder is 50, so the LED is on; at 400 ms it is 150, so it is off.
        bool want = (now - start) % SAFE_MODE_BLINK_PERIOD_MS < SAFE_MODE_BLINK_ON_MS;
        // The LED is written only when its state changes, not on each poll.
        if (want != lit) {
            new_status_color(want ? YELLOW : BLACK);
            lit = want;
        }
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        // The button is polled every few milliseconds; the sleep ends early on any wake-up.
        port_interrupt_after_ticks(10);
        // The wake-up armed just before bounds this sleep; without it an idle processor could
        // sleep past the end of the window.
        port_idle_until_interrupt();
        now = supervisor_ticks_ms64();
    }
    new_status_color(BLACK);
    status_led_deinit();
    if (pressed) {
        _safe_mode = SAFE_MODE_USER;
        return SAFE_MODE_USER;
    }
    // The window passed quietly, so the word found at start-up goes back. Otherwise the user
    // request stored above would turn the next ordinary reset into safe mode.
    port_set_saved_word(reset_state);
    return SAFE_MODE_NONE;
}

// Replaces the whole saved word, so a later request overrides an earlier one. The processor keeps
// running until something else resets it.
void safe_mode_on_next_reset(safe_mode_t reason) { port_set_saved_word(request_word(reason)); }

void reset_into_safe_mode(safe_mode_t reason) {
    if (!supervisor_board_started()) {
        // A program run on the host without the board around it: no reset could help.
        printk("Fatal error outside the board's run cycle, reason: %d\n", (int)reason);
        port_fatal_exit();
    }
    // Halts only if both reasons are above SAFE_MODE_BROWNOUT. A hard fault (4) during user safe
    // mode (17) stops here, while the same fault in normal running (0) or in brownout safe mode
    // (1) still resets.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", (int)reason);
        printk("Current safe mode: %d\n", (int)_safe_mode);
        // Safe mode did not help: sleep until the power goes.
        for (;;) {
            port_interrupt_after_ticks(1024 * 60);
            port_idle_until_interrupt();
        }
    }
    // The request must be stored before the reset, because the next start learns the reason from
    // the saved word alone.
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    print_text(KO_ERROR_TEXT("\nYou are in safe mode because:\n"));
    // Stays null when the first switch does not know the reason, and that selects the crash report
    // below. A new reason that is not a crash therefore needs its case in the first switch.
    ko_rom_error_text_t own = nullptr;
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            own = KO_ERROR_TEXT("The power dipped. Make sure you are providing enough power.\n");
            break;
        case SAFE_MODE_NO_VELMORAFS:
            own = KO_ERROR_TEXT("The internal drive could not be mounted. Erase it to start afresh.\n");
            break;
        case SAFE_MODE_PROGRAMMATIC:
            own = KO_ERROR_TEXT("The program asked for safe mode at the next reset.\n");
            break;
        case SAFE_MODE_STACK_OVERFLOW:
            own = KO_ERROR_TEXT("Stack overflow. Increase the stack size.\n");
            break;
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            own = KO_ERROR_TEXT("The boot keyboard or mouse must be the first USB interface.\n");
            break;
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            own = KO_ERROR_TEXT("USB devices need more endpoints than are available.\n");
            break;
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            own = KO_ERROR_TEXT("USB devices specify too many interface names.\n");
            break;
        case SAFE_MODE_USER:
            own = KO_ERROR_TEXT("You pressed the button at start up.\n");
            break;
        case SAFE_MODE_WATCHDOG:
            own = KO_ERROR_TEXT("The watchdog timer expired.\n");
            break;
        default:
            break;
    }
    if (own != nullptr) {
        print_text(own);
    } else {
        print_text(KO_ERROR_TEXT("Velmora core code crashed hard. Whoops!\n"));
        switch (reason) {
            case SAFE_MODE_FLASH_WRITE_FAIL:
                own = KO_ERROR_TEXT("Failed to write internal flash.\n");
                break;
            case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
                own = KO_ERROR_TEXT("Heap allocation when the interpreter was not running.\n");
                break;
            case SAFE_MODE_HARD_FAULT:
                own = KO_ERROR_TEXT("Hard fault: memory access or instruction error.\n");
                break;
            case SAFE_MODE_INTERRUPT_ERROR:
                own = KO_ERROR_TEXT("Interrupts were enabled more often than they were disabled.\n");
                break;
            case SAFE_MODE_NLR_JUMP_FAIL:
                own = KO_ERROR_TEXT("An error was raised with no handler to catch it.\n");
                break;
            case SAFE_MODE_NO_HEAP:
                own = KO_ERROR_TEXT("There was not enough memory for the interpreter's heap.\n");
                break;
            case SAFE_MODE_SDK_FATAL_ERROR:
                own = KO_ERROR_TEXT("A fatal error was reported by the operating system.\n");
                break;
            // A reason with no case in either switch ends here, so the crash report always has a
            // closing explanation.
            default:
                own = KO_ERROR_TEXT("An unexpected internal error occurred.\n");
                break;
        }
        print_text(own);
        print_text(KO_ERROR_TEXT("Please file an issue with your program at https://velmora.invalid/issues\n"));
    }
    print_text(KO_ERROR_TEXT("\nPress reset to exit safe mode.\n"));
}
