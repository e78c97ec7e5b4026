// The bus models through the world file and the control channel, and the serial wiring with the
// serial-port layer on top: a loopback and a pty carry the board's bytes both ways.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <host/bus_models.h>
#include <host/gpio_sim.h>
#include <host/i2c_sim.h>
#include <host/uart_sim.h>
#include <host/world.h>
#include <zephyr/device.h>

#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/UART.h"
#include "shared-module/busio/bus_lock.h"
#include "shared-module/sdcardio/SDCard.h"
#include "shared-bindings/busio/SPI.h"

namespace {

// Wires simulated sensors, cards and serial lines to the board's buses, then checks them from two
// sides: through the bus drivers the firmware uses, and through text commands on the control
// channel. World descriptions are written to a temporary file and loaded from there. The simulated
// controllers are shared by the whole process, so the fixture clears models and serial wiring
// before and after each test, and resets both I2C controllers beforehand.
std::string control(const std::string &line) {
    char reply[256];
    host_control_execute(line.c_str(), reply, sizeof reply);
    return reply;
}

int load_world(const std::string &text, std::string *err) {
    char path[] = "/tmp/velmora-world-XXXXXX";
    // mkstemp overwrites the X characters with the name it chose, so path has to be a writable
    // array.
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    // Starting empty means err is a valid empty string even if the loader writes no message.
    char msg[256] = "";
    int rc = host_world_load(path, msg, sizeof msg);
    unlink(path);
    *err = msg;
    return rc;
}

class BusModels : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { host_world_init(); }
    void SetUp() override {
        host_i2c_models_reset();
        host_uart_unwire_all();
        for (const struct device *d : {i2c2, i2c3}) {
            host_i2c_reset(d);
        }
    }
    void TearDown() override {
        host_i2c_models_reset();
        host_uart_unwire_all();
    }
    const struct device *i2c2 = DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpi2c2));
    const struct device *i2c3 = DEVICE_DT_GET(DT_NODELABEL(flexcomm3_lpi2c3));
    const struct device *uart2 = DEVICE_DT_GET(DT_NODELABEL(flexcomm2_lpuart2));
};

TEST_F(BusModels, WorldFileWiresModelsTheControlChannelReads) {
    std::string err;
    ASSERT_EQ(load_world("[i2c th]\nbus = \"I2C\"\naddress = 0x44\nmodel = \"sht\"\ntemperature = 19.99\n"
                         "[i2c regs]\nbus = \"LPI2C3\"\naddress = 0x3c\nsize = 16\npreload = \"01 02 03\"\n",
                         &err),
              0)
        << err;
    // Registers 2 and 3 hold hundredths of a degree, high byte first: 19.99 becomes 1999, or 07
    // cf. The value must be rounded, because 19.99 * 100 falls just under 1999 in floating point
    // and truncation would give 07 ce.
    EXPECT_EQ(control("i2c th read 0 6"), "ok 5a 01 07 cf 11 94");
    EXPECT_EQ(control("i2c regs read 0 4"), "ok 01 02 03 00");
    EXPECT_EQ(control("i2c regs read 15 2"), "err bad register range") << "16 registers only";
    // The firmware sees the same registers, and writes reach them; the sensor's readings do not
    // take writes, its configuration register does.
    busio_i2c_obj_t bus{};
    common_hal_busio_i2c_construct_from_device(&bus, i2c2);
    // The first byte selects register 2 and the rest go to consecutive registers. AA to DD fall on
    // the readings in 2 to 5 and are dropped, while 77 reaches register 6.
    uint8_t w[] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x77};
    ASSERT_EQ(common_hal_busio_i2c_write(&bus, 0x44, w, sizeof w), 0);
    EXPECT_EQ(control("i2c th read 2 5"), "ok 07 cf 11 94 77");
    EXPECT_EQ(control("i2c th set humidity 55.5"), "ok");
    uint8_t ptr = 4, h[2];
    ASSERT_EQ(common_hal_busio_i2c_write_read(&bus, 0x44, &ptr, 1, h, 2), 0);
    // 55.5 is stored as 5550, high byte first, at register 4.
    EXPECT_EQ((h[0] << 8) | h[1], 5550);
    EXPECT_EQ(control("i2c th nack on"), "ok");
    EXPECT_FALSE(common_hal_busio_i2c_probe(&bus, 0x44));
    bus_lock_deinit(&bus.lock);
}

TEST_F(BusModels, BadSectionsAreRefusedWithTheirLine) {
    struct Case {
        const char *world, *why;
    };
    const Case cases[] = {
        {"[i2c a]\nmodel = \"sht\"\n", "needs an address"},
        {"[i2c a]\naddress = 0x44\nsize = 999\n", "at most 256"},
        {"[i2c a]\naddress = 0x44\npreload = \"zz\"\n", "bad preload"},
        {"[i2c a]\naddress = 0x44\nmodel = \"sht\"\ntemperature = warm\n", "bad temperature"},
        {"[uart u]\nport = \"LPUART2\"\nmode = \"carrier-pigeon\"\n", "unknown mode"},
        {"[sdcard c]\nbus = \"LPSPI1\"\n", "needs an image"},
        {"[sdcard c]\nimage = \"x.img\"\nversion = 3\n", "version is 1 or 2"},
    };
    for (const Case &c : cases) {
        // Clears whatever the previous row may have wired before its section was refused.
        SetUp();
        std::string err;
        EXPECT_NE(load_world(c.world, &err), 0) << c.world;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.world << " -> " << err;
        EXPECT_NE(err.find(":1:"), std::string::npos) << err;
    }
}

// The chip select as the board's output would drive it: the card model listens to the line.
void drive_d10(ko_obj_t, bool value) { host_gpio_drive(0, 26, value ? 1 : 0); }

TEST_F(BusModels, AWorldWiredCardAnswersOnItsChipSelectAndTakesFaults) {
    std::string image = "/tmp/velmora-world-card.img";
    std::ofstream(image).close();
    // Extends the empty file to 1 MiB of zeros, which is 2048 sectors of 512 bytes.
    ASSERT_EQ(truncate(image.c_str(), 2048 * 512), 0);
    std::string err;
    ASSERT_EQ(load_world("[sdcard card]\nimage = \"" + image + "\"\nversion = 1\ncs = \"P0_26\"\n", &err), 0) << err;
    static busio_spi_obj_t bus;
    common_hal_busio_spi_construct_from_device(&bus, DEVICE_DT_GET(DT_NODELABEL(flexcomm1_lpspi1)));
    static sdcardio_sdcard_obj_t card;
    // The chip select is passed as a callback in place of a pin object; a null return means the
    // card came up.
    ASSERT_EQ(sdcardio_sdcard_construct_with_cs(&card, &bus, ko_const_none, drive_d10, 1000000, true), nullptr);
    // A version 1 card is addressed by byte and not by block, so block 7 lies at 7 * 512 = 3584.
    EXPECT_EQ(card.cdv, 512);
    EXPECT_EQ(card.sectors, 2048u);
    uint8_t block[512] = {1, 2, 3};
    ASSERT_EQ(sdcardio_sdcard_writeblocks(KO_OBJ_FROM_PTR(&card), block, 7, 1), 0);
    // Command 25 is the multiple-block write of the SD protocol; it is used here even for a single
    // block.
    EXPECT_EQ(control("sdcard count 25"), "ok 1");
    host_gpio_drive(0, 26, 1);
    // The fault is armed for one answer: the next read fails with -5 and the one after it
    // succeeds.
    EXPECT_EQ(control("sdcard fault r1_error 1"), "ok");
    EXPECT_EQ(sdcardio_sdcard_readblocks(KO_OBJ_FROM_PTR(&card), block, 7, 1), -5)
        << "an error answer is a failure, not a count";
    // Wiping the buffer makes sure the 3 found below came from the card and not from the earlier
    // contents.
    memset(block, 0, sizeof block);
    ASSERT_EQ(sdcardio_sdcard_readblocks(KO_OBJ_FROM_PTR(&card), block, 7, 1), 0);
    EXPECT_EQ(block[2], 3);
    // rfind with position 0 tests whether the reply begins with the text.
    EXPECT_EQ(control("sdcard fault melt 1").rfind("err ", 0), 0u);
    host_gpio_release(0, 26);
    // The card is detached before its image file is removed.
    host_sdcard_detach();
    bus_lock_deinit(&bus.lock);
    unlink(image.c_str());
}

TEST_F(BusModels, LoopbackReturnsWhatTheBoardSends) {
    ASSERT_EQ(host_uart_wire(uart2, HOST_UART_LOOPBACK, nullptr, 0), 0);
    static uint8_t buffer[32];
    static busio_uart_obj_t port;
    common_hal_busio_uart_construct_from_device(&port, uart2, sizeof buffer, buffer);
    common_hal_busio_uart_set_timeout(&port, 0.2f);
    const uint8_t out[] = {'p', 'i', 'n', 'g', 0x03};
    EXPECT_EQ(common_hal_busio_uart_write(&port, out, sizeof out), sizeof out);
    uint8_t in[8];
    // Eight bytes are asked for but five were sent, so the read ends when the 0.2 second timeout
    // passes without another byte.
    ASSERT_EQ(common_hal_busio_uart_read(&port, in, sizeof in), sizeof out) << "0x03 is data here";
    EXPECT_EQ(memcmp(in, out, sizeof out), 0);
    host_uart_unwire_all();
    host_uart_reset(uart2);
}

TEST_F(BusModels, APtyCarriesBothDirections) {
    char path[128];
    ASSERT_EQ(host_uart_wire(uart2, HOST_UART_PTY, path, sizeof path), 0);
    static uint8_t buffer[32];
    static busio_uart_obj_t port;
    common_hal_busio_uart_construct_from_device(&port, uart2, sizeof buffer, buffer);
    common_hal_busio_uart_set_timeout(&port, 2.0f);
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int fd = open(path, O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, "abc", 3), 3);
    uint8_t in[3];
    ASSERT_EQ(common_hal_busio_uart_read(&port, in, 3), 3u);
    EXPECT_EQ(memcmp(in, "abc", 3), 0);
    const uint8_t out[] = {'x', '\n', 'y'};
    common_hal_busio_uart_write(&port, out, 3);
    std::string got;
    // The bytes may arrive in several pieces, so they are gathered until three are there. 500
    // polls of 20 ms bound the wait to about ten seconds.
    for (int tries = 0; tries < 500 && got.size() < 3; tries++) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[8];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, (size_t)n);
            }
        }
    }
    EXPECT_EQ(got, "x\ny") << "raw: no line-ending translation";
    close(fd);
    host_uart_unwire_all();
    host_uart_reset(uart2);
}

TEST_F(BusModels, UartControlCommandsFeedAndCollect) {
    static uint8_t buffer[32];
    static busio_uart_obj_t port;
    host_uart_reset(uart2);
    common_hal_busio_uart_construct_from_device(&port, uart2, sizeof buffer, buffer);
    // With a zero timeout a read returns what is already queued and does not wait for the missing
    // two bytes.
    common_hal_busio_uart_set_timeout(&port, 0);
    // Bytes may be given in hexadecimal or decimal: 0x68 is 'h' and 105 is 'i'. UART and LPUART2
    // name the same port.
    EXPECT_EQ(control("uart UART send 0x68 105"), "ok 2");
    uint8_t in[4];
    ASSERT_EQ(common_hal_busio_uart_read(&port, in, 4), 2u);
    EXPECT_EQ(in[0], 'h');
    EXPECT_EQ(in[1], 'i');
    common_hal_busio_uart_write(&port, (const uint8_t *)"OK", 2);
    EXPECT_EQ(control("uart LPUART2 recv"), "ok 4f 4b");
    // The first recv took the bytes away, so the second answers with a bare ok.
    EXPECT_EQ(control("uart LPUART2 recv"), "ok");
    EXPECT_EQ(control("uart LPUART9 recv").rfind("err ", 0), 0u);
    host_uart_reset(uart2);
}

}  // namespace
