// Unit tests of the supervisor's state: the safe-mode explanation of every reason, the auto-reload
// trigger, suspension and settle delay, and the status LED's brightness on its pin.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <host/gpio_sim.h>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vstr.h"
#include "supervisor/port.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"

namespace {

// Runs the supervisor's safe-mode, auto-reload and status LED code against a real interpreter
// state and a simulated pin. A global environment sets up the stack limit, heap and interpreter
// once, before the first test, and the tests share that state for the whole run. Safe-mode text is
// captured by redirecting the boot output into a buffer, reload requests are read from the pending
// exception, and the LED from its pin level. Because this state is global, tests put back what
// they change or set it afresh before use.
alignas(8) char heap[64 * 1024];
alignas(8) char pystack[4 * 1024];

class SupervisorEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        serial_set_cooking(false);
        // The stack base is recorded before the limit that is measured from it, and the heap and
        // pystack exist before ko_init, which builds the interpreter's state on them.
        ko_stack_ctrl_init();
        ko_stack_set_limit(200 * 1024);
        gc_init(heap, heap + sizeof heap);
        ko_pystack_init(pystack, pystack + sizeof pystack);
        ko_init();
    }
};
// Registered by a static initialiser, so it is in place before the tests start; googletest takes
// ownership of the object, which is why it is not deleted here.
const auto *const env = ::testing::AddGlobalTestEnvironment(new SupervisorEnv);

// What print_safe_mode_message writes, taken from the console's capture.
std::string safe_mode_text(safe_mode_t reason) {
    vstr_t captured;
    vstr_init(&captured, 512);
    serial_set_boot_output(&captured);
    print_safe_mode_message(reason);
    // Detached before the buffer is cleared, so that the console does not keep a pointer to a
    // local that is about to go away.
    serial_set_boot_output(nullptr);
    // Copied by length, since the buffer is not relied on to end in a zero.
    std::string text(captured.buf, captured.len);
    vstr_clear(&captured);
    return text;
}

constexpr const char HEADER[] = "\nYou are in safe mode because:\n";
constexpr const char CRASH[] = "Velmora core code crashed hard. Whoops!\n";
constexpr const char REPORT[] = "Please file an issue";
constexpr const char CLOSING[] = "\nPress reset to exit safe mode.\n";

struct safe_mode_case_t {
    safe_mode_t reason;
    bool crash;       // the crash line and the request to report it
    const char *own;  // a piece of the reason's own explanation
};

// MANUAL, SAFEMODE_PY_ERROR and the out-of-range value 40 expect the same general text: a reason
// with no explanation of its own still gets one, along with the crash line.
const safe_mode_case_t safe_mode_cases[] = {
    {SAFE_MODE_BROWNOUT, false, "power dipped"},
    {SAFE_MODE_FLASH_WRITE_FAIL, true, "write internal flash"},
    {SAFE_MODE_GC_ALLOC_OUTSIDE_VM, true, "interpreter was not running"},
    {SAFE_MODE_HARD_FAULT, true, "Hard fault"},
    {SAFE_MODE_INTERRUPT_ERROR, true, "Interrupts were enabled more often"},
    {SAFE_MODE_MANUAL, true, "unexpected internal error"},
    {SAFE_MODE_NLR_JUMP_FAIL, true, "no handler"},
    {SAFE_MODE_NO_VELMORAFS, false, "could not be mounted"},
    {SAFE_MODE_NO_HEAP, true, "not enough memory"},
    {SAFE_MODE_PROGRAMMATIC, false, "program asked for safe mode"},
    {SAFE_MODE_SAFEMODE_PY_ERROR, true, "unexpected internal error"},
    {SAFE_MODE_SDK_FATAL_ERROR, true, "operating system"},
    {SAFE_MODE_STACK_OVERFLOW, false, "Stack overflow"},
    {SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, false, "first USB interface"},
    {SAFE_MODE_USB_TOO_MANY_ENDPOINTS, false, "more endpoints"},
    {SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES, false, "too many interface names"},
    {SAFE_MODE_USER, false, "pressed the button"},
    {SAFE_MODE_WATCHDOG, false, "watchdog"},
    {(safe_mode_t)40, true, "unexpected internal error"},
};

TEST(SafeMode, EveryReasonExplainsItself) {
    // With no reason set nothing is printed, not even the header, so this case stays out of the
    // table.
    EXPECT_EQ(safe_mode_text(SAFE_MODE_NONE), "");
    for (const safe_mode_case_t &c : safe_mode_cases) {
        SCOPED_TRACE((int)c.reason);
        std::string text = safe_mode_text(c.reason);
        // rfind with position 0 can match only at the very start, so this is a "begins with" test.
        ASSERT_EQ(text.rfind(HEADER, 0), 0u) << text;
        // Must stop the test on failure: with a shorter text the subtraction below would wrap
        // round and substr would throw.
        ASSERT_GE(text.size(), sizeof CLOSING - 1);
        EXPECT_EQ(text.substr(text.size() - (sizeof CLOSING - 1)), CLOSING) << text;
        // Compared with the flag in both directions, so a crash line on a harmless reason such as
        // BROWNOUT fails too.
        EXPECT_EQ(text.find(CRASH) != std::string::npos, c.crash) << text;
        EXPECT_EQ(text.find(REPORT) != std::string::npos, c.crash) << text;
        EXPECT_NE(text.find(c.own), std::string::npos) << text;
        if (c.crash) {
            EXPECT_EQ(text.find(CRASH), sizeof HEADER - 1) << "the crash line follows the header";
        }
    }
}

TEST(SafeMode, RequestSurvivesAReset) {
    // The request of a forced reset is what the next start-up window finds first.
    safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_PROGRAMMATIC);
    // Taken once: the reason byte is cleared, the marker stays.
    EXPECT_EQ(port_get_saved_word(), SAFE_MODE_DATA_GUARD);
    // The reason is global; left set, it would be seen by later tests.
    set_safe_mode(SAFE_MODE_NONE);
}

class AutoReload : public ::testing::Test {
  protected:
    void SetUp() override {
        // All 32 bits, so whatever suspensions an earlier test left are lifted.
        autoreload_resume(0xFFFFFFFF);
        autoreload_enable();
        // A known start value, so that a change to AUTO_RELOAD, or its absence, can be seen.
        supervisor_set_run_reason(RUN_REASON_STARTUP);
        KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    }
    void TearDown() override {
        autoreload_disable();
        autoreload_reset();
        autoreload_resume(0xFFFFFFFF);
        KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    }
    static bool reload_requested() {
        // Compares object identity: the trigger must have queued the VM's own reload exception,
        // not just some exception.
        return KO_STATE_THREAD(ko_pending_exception) == KO_OBJ_FROM_PTR(&KO_STATE_VM(ko_reload_exception));
    }
};

TEST_F(AutoReload, TriggerStopsTheProgramOnceAndSettles) {
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_TRUE(reload_requested());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    // Pending but not ready: the settle time has only just begun.
    EXPECT_FALSE(autoreload_ready());
    // A later write only moves the settle time: no second stop.
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    autoreload_trigger();
    EXPECT_FALSE(reload_requested());
    // Counted from the second trigger, which restarted the settle time; the extra 100 ms leaves
    // room for timer granularity.
    std::this_thread::sleep_for(std::chrono::milliseconds(AUTORELOAD_SETTLE_MS + 100));
    EXPECT_TRUE(autoreload_ready());
    // While the REPL runs it waits, and is ready again after.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    // Reset drops the request itself, whereas the suspension above merely held it back.
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
}

TEST_F(AutoReload, TriggerIsDroppedWhileOffOrSuspended) {
    struct {
        bool enabled;
        uint32_t suspended;
    } cases[] = {{false, 0}, {true, AUTORELOAD_SUSPEND_USB}, {true, AUTORELOAD_SUSPEND_REPL},
                 {true, AUTORELOAD_SUSPEND_USB | AUTORELOAD_SUSPEND_REPL}};
    for (const auto &c : cases) {
        // Called by hand so that each row starts enabled, unsuspended and with no exception
        // pending, whatever the row before it left.
        SetUp();
        if (!c.enabled) {
            autoreload_disable();
        }
        // The first row passes 0, which suspends nothing, so there the disabled switch alone must
        // drop the trigger.
        autoreload_suspend(c.suspended);
        autoreload_trigger();
        EXPECT_FALSE(autoreload_pending()) << c.enabled << " " << c.suspended;
        EXPECT_FALSE(reload_requested());
        // A dropped trigger leaves no trace: the run reason is still the one SetUp stored.
        EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_STARTUP);
        TearDown();
    }
    // One reason lifted while another holds: still suspended.
    autoreload_suspend(AUTORELOAD_SUSPEND_USB | AUTORELOAD_SUSPEND_REPL);
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
}

TEST(StatusLed, BrightnessScalesTheColourOnThePin) {
    struct {
        uint32_t color;
        uint8_t brightness;
        uint32_t scaled;
    } cases[] = {{0x303030, 255, 0x303030}, {0x303000, 128, 0x181800}, {0xFFFFFF, 1, 0x010101},
                 {0x003000, 0, 0}, {0x010101, 254, 0}};
    for (const auto &c : cases) {
        // Each channel is scaled by brightness / 255 and rounded down: 0x30 * 128 / 255 is 24.09,
        // giving 0x18, and 1 * 254 / 255 gives 0.
        EXPECT_EQ(color_brightness(c.color, c.brightness), c.scaled) << std::hex << c.color;
    }
    // The LED is lit while P0_10 is low; at brightness 0 it stays dark whatever the colour.
    status_led_init();
    new_status_color(WHITE);
    EXPECT_EQ(host_gpio_level(0, 10), 0);
    EXPECT_TRUE(host_gpio_is_output(0, 10));
    set_status_brightness(0);
    EXPECT_EQ(host_gpio_level(0, 10), 1);
    new_status_color(RED);
    EXPECT_EQ(host_gpio_level(0, 10), 1);
    set_status_brightness(255);
    // No new colour was set: raising the brightness lights the pin again from the stored RED.
    EXPECT_EQ(host_gpio_level(0, 10), 0);
    new_status_color(BLACK);
    EXPECT_EQ(host_gpio_level(0, 10), 1);
    status_led_deinit();
    // Deinit hands the pin back, so it no longer drives the LED.
    EXPECT_FALSE(host_gpio_is_output(0, 10));
    // Claimed again, the pin starts at the colour in force.
    new_status_color(GREEN);
    status_led_init();
    EXPECT_EQ(host_gpio_level(0, 10), 0);
    // Turned dark before release, so the stored colour is black again when the test ends.
    new_status_color(BLACK);
    status_led_deinit();
}

}  // namespace
