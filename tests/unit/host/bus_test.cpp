// Simulated serial, I2C and SPI controllers: reception in interrupt context, recorded and answered
// transfers, the error numbers of a missing acknowledgement, and asynchronous SPI completion.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <host/device_sim.h>
#include <host/i2c_sim.h>
#include <host/spi_sim.h>
#include <host/uart_sim.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

namespace {

/* Serial ports */

struct Uart : ::testing::Test {
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpuart2));
    // The controller is a static device shared by the tests here, so it is reset on both sides:
    // before, to start without leftover bytes or settings, and after, to leave no callback
    // pointing at a dead local probe.
    void SetUp() override { host_uart_reset(dev); }
    void TearDown() override { host_uart_reset(dev); }
};

// Drains the FIFO the way the firmware's receive callback does.
struct RxProbe {
    std::string bytes;
    int calls = 0;
    // Sticky flag: one call outside interrupt context turns it false for good. It starts true, so
    // it proves something only together with received bytes or a call count.
    bool all_in_isr = true;
};

void rx_callback(const struct device *dev, void *user_data) {
    auto *probe = static_cast<RxProbe *>(user_data);
    probe->calls++;
    probe->all_in_isr = probe->all_in_isr && k_is_in_isr();
    // The UART driver API requires uart_irq_update before the ready state is queried in a handler,
    // so the order of the two operands matters.
    if (!uart_irq_update(dev) || !uart_irq_rx_ready(dev)) {
        return;
    }
    uint8_t c;
    // Reads until the FIFO is empty, so one callback can take several bytes and the number of
    // calls need not match the number of bytes.
    while (uart_fifo_read(dev, &c, 1) == 1) {
        probe->bytes.push_back(char(c));
    }
}

TEST_F(Uart, ReceivedBytesReachTheCallbackInInterruptContext) {
    RxProbe probe;
    ASSERT_EQ(uart_irq_callback_user_data_set(dev, rx_callback, &probe), 0);
    uart_irq_rx_enable(dev);
    // No wait follows, because the callback has to run before the injection returns. The result is
    // the number of bytes accepted.
    EXPECT_EQ(host_uart_inject(dev, "hello", 5), 5u);
    EXPECT_EQ(probe.bytes, "hello");
    EXPECT_TRUE(probe.all_in_isr);
    EXPECT_EQ(host_uart_rx_pending(dev), 0u);
}

TEST_F(Uart, BytesReceivedWhileDisabledArriveOnEnable) {
    RxProbe probe;
    ASSERT_EQ(uart_irq_callback_user_data_set(dev, rx_callback, &probe), 0);
    // With reception disabled the bytes stay pending and the callback stays silent; enabling must
    // then deliver them without any further injection.
    host_uart_inject(dev, "ab", 2);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(host_uart_rx_pending(dev), 2u);
    uart_irq_rx_enable(dev);
    EXPECT_EQ(probe.bytes, "ab");
    EXPECT_TRUE(probe.all_in_isr);
}

TEST_F(Uart, PolledOutputIsRecordedInOrder) {
    for (char c : std::string("ok\r\n")) {
        uart_poll_out(dev, uint8_t(c));
    }
    // The zeroed buffer is longer than the four expected bytes, so the recorded output is
    // terminated for the string comparison.
    char out[8] = {};
    EXPECT_EQ(host_uart_tx_pending(dev), 4u);
    EXPECT_EQ(host_uart_take_tx(dev, out, sizeof out), 4u);
    EXPECT_STREQ(out, "ok\r\n");
    EXPECT_EQ(host_uart_tx_pending(dev), 0u);
}

TEST_F(Uart, PollInReadsWithoutInterrupts) {
    unsigned char c = 0;
    // An empty receiver answers -1 at once instead of blocking.
    EXPECT_EQ(uart_poll_in(dev, &c), -1);
    host_uart_inject(dev, "z", 1);
    EXPECT_EQ(uart_poll_in(dev, &c), 0);
    EXPECT_EQ(c, 'z');
}

TEST_F(Uart, LineSettingsAreCheckedAndKept) {
    struct Case {
        struct uart_config cfg;
        int expect;
    };
    const Case cases[] = {
        {{9600, UART_CFG_PARITY_EVEN, UART_CFG_STOP_BITS_2, UART_CFG_DATA_BITS_7, UART_CFG_FLOW_CTRL_NONE}, 0},
        {{0, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE}, -EINVAL},
        {{115200, 9, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE}, -EINVAL},
        {{115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_DTR_DSR},
         -ENOTSUP},
    };
    for (const Case &c : cases) {
        struct uart_config before, after;
        ASSERT_EQ(uart_config_get(dev, &before), 0);
        EXPECT_EQ(uart_configure(dev, &c.cfg), c.expect) << c.cfg.baudrate;
        ASSERT_EQ(uart_config_get(dev, &after), 0);
        // A refused configuration must change nothing. The first case sets 9600 baud, even parity
        // and 7 data bits; the later ones are refused, so each of them must still read back 9600
        // and not its own 0 or 115200.
        const struct uart_config &want = c.expect == 0 ? c.cfg : before;
        EXPECT_EQ(after.baudrate, want.baudrate);
        EXPECT_EQ(after.parity, want.parity);
        EXPECT_EQ(after.data_bits, want.data_bits);
    }
    host_device_set_ready(dev, false);
    struct uart_config cfg;
    EXPECT_EQ(uart_config_get(dev, &cfg), -ENODEV);
    // Readiness belongs to the shared device, so it is restored before the test ends.
    host_device_set_ready(dev, true);
}

TEST_F(Uart, NonSerialDeviceRefusesTheCallback) {
    EXPECT_EQ(uart_irq_callback_user_data_set(DEVICE_DT_GET(DT_NODELABEL(sai0)), rx_callback, nullptr), -ENOSYS);
}

/* I2C */

struct I2c : ::testing::Test {
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpi2c2));
    uint8_t regs[16] = {};
    struct host_i2c_regfile file = {regs, sizeof regs, 0, false};
    void SetUp() override { host_i2c_reset(dev); }
    void TearDown() override { host_i2c_reset(dev); }
};

TEST_F(I2c, RegisterDeviceIsWrittenAndReadBackWithOneRepeatedStart) {
    ASSERT_EQ(host_i2c_attach_regfile(dev, 0x68, &file), 0);
    // The first byte selects the register and the rest fill consecutive ones: 0xAA lands in
    // regs[4] and 0xBB in regs[5].
    const uint8_t write[] = {0x04, 0xAA, 0xBB};
    ASSERT_EQ(i2c_write(dev, write, sizeof write, 0x68), 0);
    EXPECT_EQ(regs[4], 0xAA);
    EXPECT_EQ(regs[5], 0xBB);

    const uint8_t pointer = 0x04;
    uint8_t back[2] = {};
    ASSERT_EQ(i2c_write_read(dev, 0x68, &pointer, 1, back, 2), 0);
    EXPECT_EQ(back[0], 0xAA);
    EXPECT_EQ(back[1], 0xBB);

    struct host_i2c_transfer_record r;
    // Records are indexed backwards from the newest: 0 is the write-read just made, 1 the plain
    // write before it.
    ASSERT_TRUE(host_i2c_last_transfer(dev, 0, &r));
    EXPECT_EQ(r.addr, 0x68);
    EXPECT_EQ(r.num_msgs, 2);
    EXPECT_EQ(r.result, 0);
    // Flags of 0 mean a write with no stop. The bus is therefore held until the read message,
    // which opens with a repeated start and carries the only stop.
    EXPECT_EQ(r.msgs[0].flags, 0);
    EXPECT_EQ(r.msgs[0].len, 1u);
    EXPECT_EQ(r.msgs[0].data[0], 0x04);
    EXPECT_EQ(r.msgs[1].flags, I2C_MSG_READ | I2C_MSG_STOP | I2C_MSG_RESTART);
    EXPECT_EQ(r.msgs[1].data[1], 0xBB);
    ASSERT_TRUE(host_i2c_last_transfer(dev, 1, &r));
    EXPECT_EQ(r.msgs[0].flags, I2C_MSG_STOP);
    EXPECT_EQ(r.msgs[0].len, 3u);
    EXPECT_EQ(host_i2c_transfer_count(dev), 2u);
}

TEST_F(I2c, ErrorNumbersOfRefusedTransfers) {
    ASSERT_EQ(host_i2c_attach_regfile(dev, 0x3C, &file), 0);
    uint8_t byte = 0;
    struct Case {
        const char *what;
        uint16_t addr;
        uint8_t flags;
        uint32_t len;
        int expect;
    };
    const Case cases[] = {
        {"zero-length write acknowledged", 0x3C, I2C_MSG_WRITE | I2C_MSG_STOP, 0, 0},
        {"nobody at the address", 0x3D, I2C_MSG_WRITE | I2C_MSG_STOP, 0, -EIO},
        {"read from nobody", 0x3D, I2C_MSG_READ | I2C_MSG_STOP, 1, -EIO},
        {"read of nothing", 0x3C, I2C_MSG_READ | I2C_MSG_STOP, 0, -EINVAL},
        {"ten-bit addressing", 0x3C, I2C_MSG_WRITE | I2C_MSG_STOP | I2C_MSG_ADDR_10_BITS, 1, -ENOTSUP},
        {"address beyond seven bits", 0x80, I2C_MSG_WRITE | I2C_MSG_STOP, 0, -EINVAL},
    };
    for (const Case &c : cases) {
        // One byte of storage is enough because no case has a length above 1.
        struct i2c_msg msg = {&byte, c.len, c.flags};
        EXPECT_EQ(i2c_transfer(dev, &msg, 1, c.addr), c.expect) << c.what;
    }
    host_i2c_set_nack(dev, 0x3C, true);
    EXPECT_EQ(i2c_write(dev, &byte, 1, 0x3C), -EIO);
    host_i2c_set_nack(dev, 0x3C, false);
    // The injected error is used up by one transfer: the next write fails with it and the one
    // after succeeds.
    host_i2c_inject_error(dev, -EBUSY, 1);
    EXPECT_EQ(i2c_write(dev, &byte, 1, 0x3C), -EBUSY);
    EXPECT_EQ(i2c_write(dev, &byte, 1, 0x3C), 0);
    host_device_set_ready(dev, false);
    EXPECT_EQ(i2c_write(dev, &byte, 1, 0x3C), -ENODEV);
    host_device_set_ready(dev, true);
}

// Returns how many bytes are acknowledged: lengths 1 and 2 are accepted whole, while a length of 3
// gives 2 and so a missing acknowledgement on the third byte.
uint32_t ack_two(void *, const uint8_t *, uint32_t len) { return len < 2 ? len : 2; }

TEST_F(I2c, DataNackEndsTheTransferWithStop) {
    struct Probe {
        int stops = 0;
    } probe;
    const struct host_i2c_target target = {nullptr, ack_two, nullptr,
                                           [](void *ctx) { static_cast<Probe *>(ctx)->stops++; }, &probe};
    ASSERT_EQ(host_i2c_attach(dev, 0x50, &target), 0);
    EXPECT_EQ(host_i2c_attach(dev, 0x50, &target), -EBUSY);
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(i2c_write(dev, data, 2, 0x50), 0);
    EXPECT_EQ(i2c_write(dev, data, 3, 0x50), -EIO);
    // One stop per transfer: the refused write must release the bus just as the accepted one does.
    EXPECT_EQ(probe.stops, 2);
    struct host_i2c_transfer_record r;
    ASSERT_TRUE(host_i2c_last_transfer(dev, 0, &r));
    EXPECT_EQ(r.result, -EIO);
}

TEST_F(I2c, ProbingEveryAddressFindsExactlyTheAttachedDevices) {
    uint8_t other[4] = {};
    struct host_i2c_regfile second = {other, sizeof other, 0, false};
    ASSERT_EQ(host_i2c_attach_regfile(dev, 0x3C, &file), 0);
    ASSERT_EQ(host_i2c_attach_regfile(dev, 0x68, &second), 0);
    std::string found;
    for (uint16_t addr = 0x08; addr <= 0x77; addr++) {
        // A zero-length write carries only the address, so it detects a device without changing
        // its registers.
        if (i2c_write(dev, nullptr, 0, addr) == 0) {
            found += std::to_string(addr) + " ";
        }
    }
    // Addresses are printed in decimal and in scan order: 0x3C is 60 and 0x68 is 104.
    EXPECT_EQ(found, "60 104 ");
    // Another controller has its own bus.
    EXPECT_EQ(i2c_write(DEVICE_DT_GET(DT_NODELABEL(flexcomm3_lpi2c3)), nullptr, 0, 0x3C), -EIO);
}

/* SPI */

struct Spi : ::testing::Test {
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(flexcomm1_lpspi1));
    struct spi_config cfg = {1000000, SPI_WORD_SET(8), 0, {{nullptr, 0, 0}, 0}, 0};
    void SetUp() override { host_spi_reset(dev); }
    void TearDown() override { host_spi_reset(dev); }
};

TEST_F(Spi, LoopbackAnswersWhatWasSentAndRecordsMosi) {
    uint8_t tx[4] = {1, 2, 3, 4}, rx[4] = {};
    struct spi_buf tb = {tx, 4}, rb = {rx, 4};
    struct spi_buf_set ts = {&tb, 1}, rs = {&rb, 1};
    // With neither a peer nor scripted input set after the reset, the controller returns each sent
    // byte.
    ASSERT_EQ(spi_transceive(dev, &cfg, &ts, &rs), 0);
    EXPECT_EQ(memcmp(rx, tx, 4), 0);
    uint8_t mosi[8];
    ASSERT_EQ(host_spi_take_mosi(dev, mosi, sizeof mosi), 4u);
    EXPECT_EQ(memcmp(mosi, tx, 4), 0);
    struct spi_config seen;
    // The record gives back the caller's own pointer and also fills in a copy of the settings.
    EXPECT_EQ(host_spi_last_config(dev, &seen), &cfg);
    EXPECT_EQ(seen.frequency, 1000000u);
}

TEST_F(Spi, ReadWithoutTransmitSetClocksTheIdleValue) {
    const uint8_t answer[3] = {0xDE, 0xAD, 0x42};
    host_spi_script_miso(dev, answer, 3);
    uint8_t rx[3] = {};
    struct spi_buf rb = {rx, 3};
    struct spi_buf_set rs = {&rb, 1};
    ASSERT_EQ(spi_read(dev, &cfg, &rs), 0);
    EXPECT_EQ(memcmp(rx, answer, 3), 0);
    // Starts nonzero so that the zeros checked below must have come from the recorded transfer.
    // The OR is 0 only if all three bytes are.
    uint8_t mosi[3] = {1, 1, 1};
    ASSERT_EQ(host_spi_take_mosi(dev, mosi, 3), 3u);
    EXPECT_EQ(mosi[0] | mosi[1] | mosi[2], 0);
}

uint8_t inverting_peer(void *ctx, uint8_t mosi) {
    ++*static_cast<int *>(ctx);
    // The operand is promoted to int before the inversion, so the cast cuts the result back to a
    // byte: 0x0F becomes 0xF0.
    return uint8_t(~mosi);
}

TEST_F(Spi, PeerModelAnswersEachByte) {
    int seen = 0;
    const struct host_spi_peer peer = {nullptr, inverting_peer, &seen};
    host_spi_set_peer(dev, &peer);
    uint8_t tx[2] = {0x0F, 0x00}, rx[2] = {};
    struct spi_buf tb = {tx, 2}, rb = {rx, 2};
    struct spi_buf_set ts = {&tb, 1}, rs = {&rb, 1};
    ASSERT_EQ(spi_transceive(dev, &cfg, &ts, &rs), 0);
    EXPECT_EQ(rx[0], 0xF0);
    EXPECT_EQ(rx[1], 0xFF);
    EXPECT_EQ(seen, 2);
}

TEST_F(Spi, AsyncTransferCompletesThroughThePollSignal) {
    // Holding completion keeps the transfer in flight until host_spi_complete, which makes the
    // state in between observable. The buffers and the signal must stay alive until then.
    host_spi_hold_completion(dev, true);
    uint8_t tx[2] = {0x12, 0x34}, rx[2] = {};
    struct spi_buf tb = {tx, 2}, rb = {rx, 2};
    struct spi_buf_set ts = {&tb, 1}, rs = {&rb, 1};
    struct k_poll_signal sig;
    k_poll_signal_init(&sig);
    ASSERT_EQ(spi_transceive_signal(dev, &cfg, &ts, &rs, &sig), 0);
    // Preset to 1 so that the check for 0 passes only if k_poll_signal_check really wrote it.
    unsigned signaled = 1;
    int result = 1;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    EXPECT_TRUE(host_spi_transfer_in_flight(dev));
    EXPECT_EQ(spi_transceive(dev, &cfg, &ts, &rs), -EBUSY);

    ASSERT_TRUE(host_spi_complete(dev));
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rx[0], 0x12);
    EXPECT_EQ(rx[1], 0x34);
    // Nothing is in flight any more, so a second completion is refused.
    EXPECT_FALSE(host_spi_complete(dev));
}

struct CbProbe {
    struct k_sem done;
    // Neither expected result is 1, so a callback that never stored its result would be noticed.
    int result = 1;
    bool in_isr = false;
};

void spi_done(const struct device *, int result, void *data) {
    auto *probe = static_cast<CbProbe *>(data);
    probe->result = result;
    probe->in_isr = k_is_in_isr();
    // Given last, so that the waiting test finds both fields already filled in.
    k_sem_give(&probe->done);
}

TEST_F(Spi, AsyncCompletionRunsInInterruptContextWithTheResult) {
    const int results[] = {0, -EIO};
    for (int expect : results) {
        if (expect != 0) {
            // The error does not show when the transfer is started, which still returns 0; it
            // arrives as the callback's result.
            host_spi_inject_error(dev, expect, 1);
        }
        CbProbe probe;
        k_sem_init(&probe.done, 0, 1);
        uint8_t tx = 0x55;
        struct spi_buf tb = {&tx, 1};
        struct spi_buf_set ts = {&tb, 1};
        ASSERT_EQ(spi_transceive_cb(dev, &cfg, &ts, nullptr, spi_done, &probe), 0);
        // The wait is bounded so that a lost completion fails the test instead of hanging it.
        ASSERT_EQ(k_sem_take(&probe.done, K_SECONDS(10)), 0);
        EXPECT_EQ(probe.result, expect);
        EXPECT_TRUE(probe.in_isr);
    }
}

TEST_F(Spi, ConfigurationsTheControllerCannotDo) {
    struct Case {
        uint32_t frequency;
        spi_operation_t operation;
        int expect;
    };
    const Case cases[] = {
        {1000000, SPI_WORD_SET(8) | SPI_MODE_CPOL | SPI_MODE_CPHA, 0},
        {1000000, SPI_WORD_SET(9), 0},
        {0, SPI_WORD_SET(8), -EINVAL},
        {1000000, SPI_WORD_SET(8) | SPI_OP_MODE_SLAVE, -ENOTSUP},
        {1000000, SPI_WORD_SET(8) | SPI_HALF_DUPLEX, -ENOTSUP},
        {1000000, SPI_WORD_SET(0), -ENOTSUP},
    };
    // Two bytes are two 8-bit words, or a single 9-bit word, which takes two bytes in memory, so
    // the same buffer suits both accepted cases.
    uint8_t tx[2] = {};
    struct spi_buf tb = {tx, 2};
    struct spi_buf_set ts = {&tb, 1};
    for (const Case &c : cases) {
        struct spi_config k = {c.frequency, c.operation, 0, {{nullptr, 0, 0}, 0}, 0};
        EXPECT_EQ(spi_write(dev, &k, &ts), c.expect) << std::hex << c.operation;
    }
}

} // namespace
