// The bus layer: the holder-token bus lock, I2C transfers and their error mapping on the simulated
// controllers, and the serial-port layer (receive queue, overflow pause, the interrupt character,
// timeouts, interruptible reads).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <host/device_sim.h>
#include <host/i2c_sim.h>
#include <host/uart_sim.h>
#include <zephyr/device.h>
#include <zephyr/sys/errno.h>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/UART.h"
#include "shared-module/busio/buffer_slice.h"
#include "shared-module/busio/bus_lock.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/serial.h"
#include "tests/unit/buses/bus_test_env.h"

namespace {

// Exercises the bus lock, buffer slicing, I2C transfers and serial ports against simulated
// devices, calling the same functions the Python bindings would use. Locks are held by tokens,
// which are plain addresses, so two users on one thread can still exclude each other; the address
// of this variable is the second user's token. The I2C and serial fixtures reset their device and
// construct a new bus object on it before each test. Tests that leave a keyboard interrupt or
// other exception pending must have it cleared, since it would cut short later waits.
const char k_display = 0;  // another user of the bus, on the same thread
const void *const DISPLAY = &k_display;

// ---- Bus lock ------------------------------------------------------------------------------------

TEST(BusLock, HoldersExcludeEachOtherOnOneThread) {
    static bus_lock_t lock;
    bus_lock_init(&lock);
    EXPECT_TRUE(bus_lock_try(&lock, BUS_LOCK_PYTHON));
    EXPECT_TRUE(bus_lock_try(&lock, BUS_LOCK_PYTHON)) << "the holder may ask again";
    EXPECT_FALSE(bus_lock_try(&lock, DISPLAY)) << "the display must wait for the program";
    bus_lock_release(&lock, DISPLAY);
    EXPECT_TRUE(bus_lock_held_by(&lock, BUS_LOCK_PYTHON)) << "an unlock by a non-holder strips nothing";
    // Two successful tries are undone by one release: holds are not counted, and the display can
    // take the lock straight away.
    bus_lock_release(&lock, BUS_LOCK_PYTHON);
    EXPECT_TRUE(bus_lock_try(&lock, DISPLAY));
    EXPECT_FALSE(bus_lock_try(&lock, BUS_LOCK_PYTHON));
    bus_lock_release(&lock, BUS_LOCK_PYTHON);
    EXPECT_TRUE(bus_lock_held_by(&lock, DISPLAY));
    bus_lock_release(&lock, DISPLAY);
    EXPECT_FALSE(bus_lock_held_by(&lock, DISPLAY));
}

TEST(BusLock, OtherThreadsAreKeptOffAndEndOfRunReleasesOnlyTheProgram) {
    static bus_lock_t a, b;
    bus_lock_init(&a);
    bus_lock_init(&b);
    ASSERT_TRUE(bus_lock_try(&a, BUS_LOCK_PYTHON));
    ASSERT_TRUE(bus_lock_try(&b, DISPLAY));
    // Starting from true means the check below passes only if the other thread really was refused.
    bool other = true;
    std::thread([&] { other = bus_lock_try(&a, DISPLAY); }).join();
    EXPECT_FALSE(other);
    // Drops the holds taken with the program's token, here on a, and leaves the display's hold on
    // b.
    bus_lock_release_python_locks();
    EXPECT_FALSE(bus_lock_held_by(&a, BUS_LOCK_PYTHON));
    EXPECT_TRUE(bus_lock_held_by(&b, DISPLAY));
    std::thread([&] {
        other = bus_lock_try(&a, DISPLAY);
        // The release has to happen on the thread that took the lock, because a mutex belongs to
        // its owning thread.
        bus_lock_release(&a, DISPLAY);
    }).join();
    EXPECT_TRUE(other) << "the mutex went with the released hold";
    bus_lock_release(&b, DISPLAY);
}

TEST(BusLock, WaitOfZeroDoesNotTryAndAPendingInterruptEndsAWait) {
    static bus_lock_t lock;
    bus_lock_init(&lock);
    // Zero returns false even though the lock is free; the same call with 50 succeeds just below.
    EXPECT_FALSE(bus_lock_wait(&lock, DISPLAY, 0));
    EXPECT_FALSE(bus_lock_held_by(&lock, DISPLAY));
    EXPECT_TRUE(bus_lock_wait(&lock, DISPLAY, 50));
    ko_sched_keyboard_interrupt();
    // The display still holds the lock, so this wait could not succeed; the interrupt already
    // pending is what ends it.
    EXPECT_FALSE(bus_lock_wait(&lock, BUS_LOCK_PYTHON, 60000)) << "returns at once, not after a minute";
    // The pending exception is global to the test thread and would end waits in later tests.
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    bus_lock_release(&lock, DISPLAY);
}

// ---- Buffer slices -------------------------------------------------------------------------------

TEST(BufferSlice, BoundsFollowSliceRules) {
    // Negative bounds count from the end and everything is then clamped, as in Python slices:
    // start -2 with length 10 gives 8 and two elements, while -20 becomes 0. A start past the end,
    // or an end before the start, gives length 0.
    struct Case {
        int32_t start, end;
        size_t length;
        int32_t want_start;
        size_t want_length;
    };
    const Case cases[] = {
        {0, 2147483647 / 2, 10, 0, 10}, {-2, 10, 10, 8, 2}, {-20, 10, 10, 0, 10}, {0, -1, 10, 0, 9},
        {7, 3, 10, 7, 0},               {12, 20, 10, 12, 0}, {1, 3, 4, 1, 2},
    };
    for (const Case &c : cases) {
        int32_t start = c.start;
        // The length is passed in as the buffer's size and comes back as the slice's size.
        size_t length = c.length;
        normalize_buffer_bounds(&start, c.end, &length);
        EXPECT_EQ(length, c.want_length) << c.start << ".." << c.end;
        // The start of an empty slice is not compared, as no element is read through it.
        if (c.want_length > 0) {
            EXPECT_EQ(start, c.want_start) << c.start << ".." << c.end;
        }
    }
}

// ---- I2C -----------------------------------------------------------------------------------------

class I2c : public ::testing::Test {
  protected:
    void SetUp() override {
        host_i2c_reset(dev);
        common_hal_busio_i2c_construct_from_device(&bus, dev);
        regs = {mem, sizeof mem, 0, false};
        for (size_t i = 0; i < sizeof mem; i++) {
            // Each register's value carries its own number, so a wrong offset is visible: register
            // 4 holds 0xA4.
            mem[i] = (uint8_t)(0xA0 + i);
        }
        ASSERT_EQ(host_i2c_attach_regfile(dev, 0x3C, &regs), 0);
    }
    void TearDown() override { bus_lock_deinit(&bus.lock); }
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpi2c2));
    busio_i2c_obj_t bus{};
    uint8_t mem[16];
    host_i2c_regfile regs{};
};

TEST_F(I2c, TransfersUseTheMessageFlagsOfEachOperation) {
    uint8_t ptr = 4, in[2] = {};
    ASSERT_EQ(common_hal_busio_i2c_write_read(&bus, 0x3C, &ptr, 1, in, 2), 0);
    EXPECT_EQ(in[0], 0xA4);
    EXPECT_EQ(in[1], 0xA5);
    host_i2c_transfer_record rec;
    ASSERT_TRUE(host_i2c_last_transfer(dev, 0, &rec));
    ASSERT_EQ(rec.num_msgs, 2);
    // Zephyr's message flags are 1 for read, 2 for stop and 4 for restart. The pointer write has
    // no stop, so the bus is kept until the read, which is 1 + 2 + 4 = 7.
    EXPECT_EQ(rec.msgs[0].flags, 0);
    EXPECT_EQ(rec.msgs[1].flags, 7);
    uint32_t before = host_i2c_transfer_count(dev);
    EXPECT_EQ(common_hal_busio_i2c_read(&bus, 0x3C, in, 0), 0);
    EXPECT_EQ(host_i2c_transfer_count(dev), before) << "an empty read touches no bus";
    // Unlike an empty read, an empty write does reach the bus, as an address with no data and a
    // stop.
    ASSERT_EQ(common_hal_busio_i2c_write(&bus, 0x3C, nullptr, 0), 0);
    ASSERT_TRUE(host_i2c_last_transfer(dev, 0, &rec));
    EXPECT_EQ(rec.msgs[0].len, 0u);
    EXPECT_EQ(rec.msgs[0].flags, 2);
    EXPECT_TRUE(common_hal_busio_i2c_probe(&bus, 0x3C));
    EXPECT_FALSE(common_hal_busio_i2c_probe(&bus, 0x3D));
}

TEST_F(I2c, ControllerErrorsMapToThreeNumbers) {
    struct Case {
        int injected, want;
    };
    // Not supported and busy keep numbers of their own; the other errors tried here collapse into
    // -5.
    const Case cases[] = {{-EIO, -5}, {-ENOTSUP, -95}, {-EBUSY, -16}, {-ENODEV, -5}, {-EINVAL, -5}, {-ETIMEDOUT, -5}};
    uint8_t b = 0;
    for (const Case &c : cases) {
        // The error is armed for three transfers, one for each call below, so nothing is left over
        // for the next row.
        host_i2c_inject_error(dev, c.injected, 3);
        EXPECT_EQ(common_hal_busio_i2c_write(&bus, 0x3C, &b, 1), c.want) << c.injected;
        EXPECT_EQ(common_hal_busio_i2c_read(&bus, 0x3C, &b, 1), c.want) << c.injected;
        EXPECT_EQ(common_hal_busio_i2c_write_read(&bus, 0x3C, &b, 1, &b, 1), c.want) << c.injected;
    }
    EXPECT_EQ(common_hal_busio_i2c_write(&bus, 0x50, &b, 1), -5) << "no device: not acknowledged";
}

TEST_F(I2c, PythonLockAndOtherHoldersShareTheBus) {
    EXPECT_TRUE(common_hal_busio_i2c_try_lock(&bus));
    EXPECT_TRUE(common_hal_busio_i2c_has_lock(&bus));
    // Both holders run on this thread, so it is the token and not the thread that refuses the
    // display.
    EXPECT_FALSE(common_hal_busio_i2c_try_lock_for(&bus, DISPLAY));
    common_hal_busio_i2c_unlock_for(&bus, DISPLAY);
    EXPECT_TRUE(common_hal_busio_i2c_has_lock(&bus));
    common_hal_busio_i2c_unlock(&bus);
    EXPECT_FALSE(common_hal_busio_i2c_has_lock(&bus));
    EXPECT_TRUE(common_hal_busio_i2c_try_lock_for(&bus, DISPLAY));
    EXPECT_FALSE(common_hal_busio_i2c_try_lock(&bus));
    common_hal_busio_i2c_unlock(&bus);  // the program's unlock leaves the display's hold alone
    EXPECT_FALSE(common_hal_busio_i2c_try_lock(&bus));
    common_hal_busio_i2c_unlock_for(&bus, DISPLAY);
}

// ---- Serial ports --------------------------------------------------------------------------------

class Uart : public ::testing::Test {
  protected:
    void SetUp() override {
        host_uart_reset(dev);
        // The receive queue is just 8 bytes long, which lets a short string overflow it.
        common_hal_busio_uart_construct_from_device(&port, dev, sizeof buffer, buffer);
    }
    void TearDown() override {
        host_uart_reset(dev);
        // Tests that interrupt a read leave the exception pending, and it would end the next
        // test's reads early.
        KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    }
    size_t inject(const char *s) { return host_uart_inject(dev, s, strlen(s)); }
    std::string read(size_t n) {
        uint8_t buf[64];
        // n must not exceed the 64 bytes of buf. The string may be shorter than n when the read
        // ends early.
        size_t got = common_hal_busio_uart_read(&port, buf, n);
        return std::string((const char *)buf, got);
    }
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpuart2));
    busio_uart_obj_t port{};
    uint8_t buffer[8];
};

TEST_F(Uart, OverflowPausesReceptionUntilARead) {
    common_hal_busio_uart_set_timeout(&port, 0);
    // Eight characters fit; 8 and 9 are lost and reception pauses. The x sent during the pause is
    // lost too.
    inject("0123456789");
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&port), 8u);
    EXPECT_TRUE(port.rx_paused);
    inject("x");
    EXPECT_EQ(read(3), "012");
    EXPECT_FALSE(port.rx_paused);
    inject("ab");
    // Five characters were left after the read of three, and ab arrived once that read had resumed
    // reception.
    EXPECT_EQ(read(64), "34567ab");
    inject("zz");
    common_hal_busio_uart_clear_rx_buffer(&port);
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&port), 0u);
}

TEST_F(Uart, OnlyAConsoleChannelTurnsCtrlCIntoAnInterrupt) {
    common_hal_busio_uart_set_timeout(&port, 0);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, so
    // \x03b would be the single character 0x3B.
    inject("a\x03" "b");
    EXPECT_EQ(read(8), "a\x03" "b") << "a data channel keeps every byte";
    EXPECT_FALSE(ko_hal_is_interrupted());
    common_hal_busio_uart_set_interrupt_char_enabled(&port, true);
    ko_interrupt_char = 3;  // as the console sets it while a program runs
    inject("0123456789");   // overflows and pauses
    // The interrupt character must be noticed even while reception is paused, or a flooded console
    // could not be stopped.
    inject("\x03");
    // Restored before the checks so that 0x03 counts as plain data again.
    ko_interrupt_char = -1;
    EXPECT_TRUE(ko_hal_is_interrupted());
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&port), 0u) << "the queue is emptied";
    EXPECT_FALSE(port.rx_paused);
}

TEST_F(Uart, TimeoutsRoundTripAndOutOfRangeValuesMeanForever) {
    // Negative, NaN and infinite values come back as -1, which means no timeout. A tiny positive
    // value is raised to 0.0001 so that it does not turn into zero, which means no waiting. At
    // 0.0001 seconds a step, 3e15 seconds would need 3e19 steps, beyond a signed 64-bit count.
    struct Case {
        float set, want;
    };
    const Case cases[] = {
        {-1.0f, -1.0f}, {-0.001f, -1.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {0.0001f, 0.0001f}, {0.00001f, 0.0001f},
        {INFINITY, -1.0f}, {-INFINITY, -1.0f}, {NAN, -1.0f}, {1e30f, -1.0f}, {3e15f, -1.0f}, {1e6f, 1e6f},
    };
    for (const Case &c : cases) {
        common_hal_busio_uart_set_timeout(&port, c.set);
        EXPECT_FLOAT_EQ(common_hal_busio_uart_get_timeout(&port), c.want) << c.set;
        common_hal_busio_uart_set_write_timeout(&port, c.set);
        EXPECT_FLOAT_EQ(common_hal_busio_uart_get_write_timeout(&port), c.want) << c.set;
    }
}

TEST_F(Uart, ReadsEndAtTheTimeoutOrAPendingInterrupt) {
    common_hal_busio_uart_set_timeout(&port, 0.05f);
    inject("ab");
    EXPECT_EQ(read(5), "ab") << "the wait per byte ends the read";
    common_hal_busio_uart_set_timeout(&port, -1);
    // The interrupt has to come from a second thread, since this one is blocked in a read with no
    // timeout.
    std::thread ctrl_c([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ko_sched_keyboard_interrupt();
    });
    EXPECT_EQ(read(1), "") << "a read without timeout still ends on Ctrl-C";
    ctrl_c.join();
    EXPECT_TRUE(ko_hal_is_interrupted());
    // An auto-reload pends its own exception; any pending exception ends the wait.
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    // The exception object is static, so it stays valid for as long as it is pending, and it is
    // initialised in place without a heap allocation.
    static ko_obj_exception_t reload;
    ko_obj_exception_initialize0(&reload, &ko_type_SystemExit);
    std::thread reloader([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_FROM_PTR(&reload);
    });
    EXPECT_EQ(read(1), "");
    reloader.join();
}

TEST_F(Uart, WritesGoOutAndTheDeviceStateIsReported) {
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(common_hal_busio_uart_write(&port, data, 3), 3u);
    uint8_t out[8];
    // Takes the sent bytes back from the simulated device, in the order they were written.
    ASSERT_EQ(host_uart_take_tx(dev, out, sizeof out), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_FALSE(common_hal_busio_uart_deinited(&port));
    host_device_set_ready(dev, false);
    EXPECT_TRUE(common_hal_busio_uart_deinited(&port)) << "a device out of service";
    // The device is shared with the other serial tests, so it is put back in service.
    host_device_set_ready(dev, true);
}

}  // namespace
