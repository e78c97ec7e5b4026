// Simulated GPIO lines: levels with pulls and outside drive, logical inversion, edge interrupts in interrupt context.
// Each test starts from power-on state.
#include <gtest/gtest.h>

#include <host/device_sim.h>
#include <host/gpio_sim.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

namespace {

// Works one simulated port from both sides: the Zephyr GPIO calls configure, read and set pins,
// while the host calls act as the outside circuit and report the physical level. For interrupts, a
// driven edge leads to record(), which notes the call in the Recorder that holds the callback. The
// counts are checked right after each drive without waiting, so the callbacks must have run by the
// time the drive call returns.
struct Gpio : ::testing::Test {
    const struct device *port = host_gpio_device(1);
    void SetUp() override { host_gpio_reset(); }
    void TearDown() override { host_gpio_reset(); }
};

struct Recorder {
    // Must stay the first member, because record() casts a pointer to it back to the whole
    // Recorder.
    struct gpio_callback cb;
    int calls = 0;
    // Starts true and can only turn false, so it means something only together with a nonzero call
    // count.
    bool all_in_isr = true;
    gpio_port_pins_t last_pins = 0;
};

void record(const struct device *, struct gpio_callback *cb, gpio_port_pins_t pins) {
    // The driver passes back the registered callback pointer, which is also the address of the
    // enclosing Recorder.
    auto *r = reinterpret_cast<Recorder *>(cb);
    r->calls++;
    r->last_pins = pins;
    r->all_in_isr = r->all_in_isr && k_is_in_isr();
}

} // namespace

TEST_F(Gpio, InputLevelsFollowPullsAndOutsideDrive) {
    struct Case {
        gpio_flags_t flags;
        int driven; // -1: not driven
        int expect;
    };
    const Case cases[] = {
        {GPIO_INPUT, -1, 0},
        {GPIO_INPUT | GPIO_PULL_UP, -1, 1},
        {GPIO_INPUT | GPIO_PULL_DOWN, -1, 0},
        {GPIO_INPUT | GPIO_PULL_UP, 0, 0},
        {GPIO_INPUT | GPIO_PULL_DOWN, 1, 1},
        {GPIO_INPUT | GPIO_PULL_UP | GPIO_ACTIVE_LOW, -1, 1},
    };
    for (const Case &c : cases) {
        // Clears the level driven by an earlier row; otherwise a row marked -1 would not see an
        // undriven line.
        host_gpio_reset();
        ASSERT_EQ(gpio_pin_configure(port, 3, c.flags), 0);
        if (c.driven >= 0) {
            host_gpio_drive(1, 3, c.driven);
        }
        EXPECT_EQ(gpio_pin_get_raw(port, 3), c.expect) << std::hex << c.flags;
        // The raw level ignores GPIO_ACTIVE_LOW and the logical one flips it: the last row reads 1
        // raw and 0 logical.
        int logical = (c.flags & GPIO_ACTIVE_LOW) ? c.expect ^ 1 : c.expect;
        EXPECT_EQ(gpio_pin_get(port, 3), logical);
    }
}

TEST_F(Gpio, OutputsDriveTheLine) {
    ASSERT_EQ(gpio_pin_configure(port, 4, GPIO_OUTPUT), 0);
    EXPECT_TRUE(host_gpio_is_output(1, 4));
    gpio_pin_set(port, 4, 1);
    EXPECT_EQ(host_gpio_level(1, 4), 1);
    host_gpio_drive(1, 4, 0); // a push-pull output wins over the outside
    EXPECT_EQ(host_gpio_level(1, 4), 1);

    ASSERT_EQ(gpio_pin_configure(port, 5, GPIO_OUTPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP), 0);
    EXPECT_EQ(host_gpio_flags(1, 5), 0x20016u);
    // Writing 1 to an open-drain output only releases the line; the pull-up is what raises it to
    // 1.
    gpio_pin_set(port, 5, 1);
    EXPECT_EQ(host_gpio_level(1, 5), 1);
    host_gpio_drive(1, 5, 0); // released open drain: the outside can pull it low
    EXPECT_EQ(host_gpio_level(1, 5), 0);

    // Active means a low line here, so the pin starts at physical 0, and setting logical 0 raises
    // it to 1.
    ASSERT_EQ(gpio_pin_configure(port, 6, GPIO_OUTPUT_ACTIVE | GPIO_ACTIVE_LOW), 0);
    EXPECT_EQ(host_gpio_level(1, 6), 0);
    gpio_pin_set(port, 6, 0);
    EXPECT_EQ(host_gpio_level(1, 6), 1);
}

TEST_F(Gpio, RejectsBadArgumentsAndUnreadyController) {
    // Pins run from 0 to 31, so 32 is the first one refused.
    EXPECT_EQ(gpio_pin_configure(port, 32, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH), -EINVAL);
    host_device_set_ready(port, false);
    EXPECT_FALSE(device_is_ready(port));
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_INPUT), -ENODEV);
    host_device_set_ready(port, true);
    // The same call failed just above, so readiness alone decides the result.
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_INPUT), 0);
}

TEST_F(Gpio, EdgeInterruptsReachCallbacksInInterruptContext) {
    Recorder r;
    ASSERT_EQ(gpio_pin_configure(port, 7, GPIO_INPUT | GPIO_PULL_UP), 0);
    gpio_init_callback(&r.cb, record, BIT(7));
    ASSERT_EQ(gpio_add_callback(port, &r.cb), 0);
    ASSERT_EQ(gpio_add_callback(port, &r.cb), 0); // registered once
    ASSERT_EQ(gpio_pin_interrupt_configure(port, 7, GPIO_INT_EDGE_BOTH), 0);
    // The pull-up already holds the line high, and enabling the interrupt must not count that as
    // an edge.
    EXPECT_EQ(r.calls, 0);
    host_gpio_drive(1, 7, 0);
    host_gpio_drive(1, 7, 0); // no change, no edge
    host_gpio_drive(1, 7, 1);
    // One falling and one rising edge. Had the second registration added another entry, this would
    // be 4.
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.last_pins, BIT(7));
    EXPECT_TRUE(r.all_in_isr);

    ASSERT_EQ(gpio_pin_interrupt_configure(port, 7, GPIO_INT_EDGE_FALLING), 0);
    host_gpio_drive(1, 7, 0);
    host_gpio_drive(1, 7, 1);
    // Only the 1 to 0 change counts now, taking the total from 2 to 3.
    EXPECT_EQ(r.calls, 3);

    ASSERT_EQ(gpio_pin_interrupt_configure(port, 7, GPIO_INT_DISABLE), 0);
    host_gpio_drive(1, 7, 0);
    EXPECT_EQ(r.calls, 3);
    EXPECT_EQ(host_gpio_interrupt_count(1, 7), 3u);

    EXPECT_EQ(gpio_remove_callback(port, &r.cb), 0);
    // The second removal finds nothing, which also shows that adding the callback twice left a
    // single entry.
    EXPECT_EQ(gpio_remove_callback(port, &r.cb), -EINVAL);
}

TEST_F(Gpio, CallbackMaskSelectsPins) {
    Recorder a, b;
    gpio_init_callback(&a.cb, record, BIT(1));
    gpio_init_callback(&b.cb, record, BIT(2));
    gpio_add_callback(port, &a.cb);
    gpio_add_callback(port, &b.cb);
    // Both pins get an armed interrupt, so the callback mask is what keeps an edge on pin 2 away
    // from the first recorder.
    for (int pin : {1, 2}) {
        gpio_pin_configure(port, pin, GPIO_INPUT);
        gpio_pin_interrupt_configure(port, pin, GPIO_INT_EDGE_RISING);
    }
    host_gpio_drive(1, 2, 1);
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.calls, 1);
}
