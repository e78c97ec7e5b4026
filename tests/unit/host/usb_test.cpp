// Host USB device stack as the firmware sets it up: enumeration by the simulated host, SCSI commands to
// the mass-storage function over a registered disk, and the CDC-ACM serial ports.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <host/uart_sim.h>
#include <host/usb_host_sim.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/usb/class/usbd_msc.h>
#include <zephyr/usb/usbd.h>

namespace {

// Drives a USB device with one disk and one serial function from a simulated host and checks both
// ends of each exchange. The fixture resets the simulator and the RAM disk. set_up_device then
// adds strings, configurations and classes before it initialises the device, and enumerate makes
// the host configure it, which SCSI and serial traffic needs. scsi sends a command block that the
// mass-storage class turns into calls on the disk functions, and the tests read what these left in
// g_disk. The device, its descriptors, g_disk and g_messages are static and shared, so the tests
// rely on SetUp to clear them.
USBD_DEVICE_DEFINE(test_usbd, DEVICE_DT_GET(DT_NODELABEL(usb1)), 0x1209, 0x000C);
USBD_DESC_LANG_DEFINE(test_lang);
USBD_DESC_MANUFACTURER_DEFINE(test_mfr, "NXP Semiconductors");
USBD_DESC_PRODUCT_DEFINE(test_product, "FRDM-MCXN947");
USBD_CONFIGURATION_DEFINE(test_fs_config, 0, 100, NULL);
USBD_CONFIGURATION_DEFINE(test_hs_config, 0, 100, NULL);
USBD_DEFINE_MSC_LUN(test_disk, "VELMORAFS", "Zephyr", "FlashDisk", "0.00");

// 64 sectors of 512 bytes make 32768 bytes, so valid sector numbers run from 0 to 63.
constexpr uint32_t k_sectors = 64;
constexpr uint32_t k_sector = 512;

// A RAM disk that remembers which thread called it.
struct RamDisk {
    uint8_t data[k_sectors * k_sector];
    int status = DISK_STATUS_OK;
    int syncs = 0;
    int writes = 0;
    // Thread of the last read or write; status and ioctl calls do not change it.
    k_tid_t caller = nullptr;
} g_disk;

int disk_init(struct disk_info *) { return 0; }
int disk_status(struct disk_info *) { return g_disk.status; }
// Position and length are in sectors: sector 5 with count 2 copies 1024 bytes from offset 2560.
// The caller must keep sector + count within k_sectors. This function never returns an error, so
// the failure that FailedCommandsReportTheirSense expects for a read past the end has to come from
// the class.
int disk_read(struct disk_info *, uint8_t *buf, uint32_t sector, uint32_t count) {
    g_disk.caller = k_current_get();
    memcpy(buf, g_disk.data + sector * k_sector, count * k_sector);
    return 0;
}
int disk_write(struct disk_info *, const uint8_t *buf, uint32_t sector, uint32_t count) {
    g_disk.caller = k_current_get();
    // Counts calls, not sectors, so a test can tell one two-sector transfer from two single ones.
    g_disk.writes++;
    memcpy(g_disk.data + sector * k_sector, buf, count * k_sector);
    return 0;
}
int disk_ioctl(struct disk_info *, uint8_t cmd, void *buf) {
    switch (cmd) {
    case DISK_IOCTL_GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buf) = k_sectors;
        return 0;
    case DISK_IOCTL_GET_SECTOR_SIZE:
        *static_cast<uint32_t *>(buf) = k_sector;
        return 0;
    case DISK_IOCTL_CTRL_SYNC:
        g_disk.syncs++;
        return 0;
    // Leaves buf untouched. RegistryDispatchesByName expects this code to come back unchanged
    // through disk_access_ioctl.
    default:
        return -ENOTSUP;
    }
}
const struct disk_operations k_ops = {disk_init, disk_status, disk_read, disk_write, disk_ioctl};
// The name must be the same as in the LUN definition above, because the class finds its disk in
// the registry by that string.
struct disk_info g_disk_info = {{nullptr}, "VELMORAFS", &k_ops, nullptr, 0};

std::vector<enum usbd_msg_type> g_messages;
// When set, on_message switches the device on and off with the bus voltage; otherwise messages are
// only recorded.
bool g_enable_on_vbus = false;

// Records a message before reacting to it, so the order in g_messages holds even if enabling the
// device leads to further messages.
void on_message(struct usbd_context *const ctx, const struct usbd_msg *const msg) {
    g_messages.push_back(msg->type);
    if (g_enable_on_vbus && msg->type == USBD_MSG_VBUS_READY) {
        usbd_enable(ctx);
    } else if (g_enable_on_vbus && msg->type == USBD_MSG_VBUS_REMOVED) {
        usbd_disable(ctx);
    }
}

// Gives each test a reset stack and a zeroed, registered disk. The USB objects outlive a test, and
// adding the same configuration or class twice returns -EALREADY, so set_up_device can only work
// again after a reset.
struct Usb : ::testing::Test {
    void SetUp() override {
        host_usb_reset();
        memset(g_disk.data, 0, sizeof g_disk.data);
        g_disk.status = DISK_STATUS_OK;
        g_disk.syncs = g_disk.writes = 0;
        g_messages.clear();
        g_enable_on_vbus = false;
        host_uart_reset(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)));
        // A name that is still registered is refused with -EALREADY, so TearDown has to unregister
        // this disk for the next test.
        ASSERT_EQ(disk_access_register(&g_disk_info), 0);
    }
    void TearDown() override {
        host_usb_reset();
        disk_access_unregister(&g_disk_info);
    }

    // The device set-up of the firmware: strings, configurations at both speeds, console port and disk.
    void set_up_device(bool enable) {
        // A failing ASSERT leaves only this helper, not the test that called it, so later failures
        // in the same test may just follow from the first one here.
        ASSERT_EQ(usbd_add_descriptor(&test_usbd, &test_lang), 0);
        ASSERT_EQ(usbd_add_descriptor(&test_usbd, &test_mfr), 0);
        ASSERT_EQ(usbd_add_descriptor(&test_usbd, &test_product), 0);
        // High-speed entries are added only on a controller that supports them, since a full-speed
        // one answers -ENOTSUP. The full-speed configuration below is added in both cases, with
        // the same classes and code triple.
        if (usbd_caps_speed(&test_usbd) == USBD_SPEED_HS) {
            ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_HS, &test_hs_config), 0);
            ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_HS, 1), 0);
            ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_HS, 1), 0);
            ASSERT_EQ(usbd_device_set_code_triple(&test_usbd, USBD_SPEED_HS, 0xEF, 0x02, 0x01), 0);
        }
        ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &test_fs_config), 0);
        ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_FS, 1), 0);
        ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
        ASSERT_EQ(usbd_device_set_code_triple(&test_usbd, USBD_SPEED_FS, 0xEF, 0x02, 0x01), 0);
        usbd_self_powered(&test_usbd, false);
        // The callback must be in place before usbd_init, because a cable that is already plugged
        // in is reported at initialisation and BusVoltageMessagesDriveEnabling counts on seeing
        // that message.
        ASSERT_EQ(usbd_msg_register_cb(&test_usbd, on_message), 0);
        ASSERT_EQ(usbd_init(&test_usbd), 0);
        // A test that enables the device from on_message passes false, as enabling it a second
        // time returns -EALREADY.
        if (enable) {
            ASSERT_EQ(usbd_enable(&test_usbd), 0);
        }
    }

    void enumerate() {
        struct host_usb_enumeration e;
        ASSERT_EQ(host_usb_enumerate(&e), 0);
    }

    // Sends one command to unit 0 and returns the status block. ASSERT cannot be used in a
    // function that returns a value, so a transport error is only recorded and the caller still
    // gets csw, which is preset so that it is never read uninitialised. The defaults mean a
    // command without data.
    struct host_usb_csw scsi(std::vector<uint8_t> cdb, void *data = nullptr, uint32_t length = 0, bool in = true) {
        struct host_usb_csw csw = {0xFF, 0};
        EXPECT_EQ(host_usb_msc_command(0, cdb.data(), cdb.size(), data, length, in, &csw), 0);
        return csw;
    }

    // Looks at the pending sense from the host side without sending a command, so it does not
    // clear it: REQUEST SENSE still returns the same values afterwards. The third value is fetched
    // but not compared.
    void expect_sense(uint8_t key, uint8_t asc) {
        uint8_t k, a, q;
        host_usb_msc_sense(0, &k, &a, &q);
        EXPECT_EQ(k, key);
        EXPECT_EQ(a, asc);
    }
};

// Builds a 10-byte read or write command with big-endian fields: the sector in bytes 2 to 5, the
// block count in bytes 7 and 8. rw10(0x2A, 5, 2) gives 2A 00 00 00 00 05 00 00 02 00.
std::vector<uint8_t> rw10(uint8_t op, uint32_t lba, uint16_t blocks) {
    return {op, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, uint8_t(blocks >> 8),
            uint8_t(blocks), 0};
}

TEST_F(Usb, EnumerationShowsTheDeviceIdentityAndFunctions) {
    set_up_device(true);
    struct host_usb_enumeration e;
    ASSERT_EQ(host_usb_enumerate(&e), 0);
    // Two-byte fields are little-endian: vendor 0x1209 appears as 0x09, 0x12 and product 0x000C as
    // 0x0C, 0x00. Bytes 4 to 6 are the code triple from set_up_device.
    const uint8_t expect[18] = {18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x09, 0x12, 0x0C, 0x00, 0x04, 0x04, 1, 2, 0, 1};
    EXPECT_EQ(memcmp(e.device_descriptor, expect, 18), 0);
    EXPECT_TRUE(e.high_speed);
    EXPECT_EQ(e.config_value, 1);
    EXPECT_EQ(e.config_attributes, 0x80);
    EXPECT_EQ(e.config_max_power, 100);
    EXPECT_EQ(e.langid, 0x0409);
    EXPECT_STREQ(e.manufacturer, "NXP Semiconductors");
    EXPECT_STREQ(e.product, "FRDM-MCXN947");
    ASSERT_EQ(e.function_count, 2);
    EXPECT_STREQ(e.functions[0], "cdc_acm_0");
    EXPECT_STREQ(e.functions[1], "msc_0");
    EXPECT_FALSE(host_usb_self_powered());
    EXPECT_TRUE(host_usb_configured());
    // Asserted rather than expected, because index 1 is read next.
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[1], USBD_MSG_CONFIGURATION);
}

TEST_F(Usb, StackCallsAreCheckedLikeTheDeviceStack) {
    EXPECT_EQ(usbd_enable(&test_usbd), -EPERM);
    // Chosen before anything is added, as the controller decides which configurations are
    // accepted.
    host_usb_set_controller(false, false);
    EXPECT_EQ(usbd_caps_speed(&test_usbd), USBD_SPEED_FS);
    EXPECT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_HS, &test_hs_config), -ENOTSUP);
    ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &test_fs_config), 0);
    EXPECT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &test_fs_config), -EALREADY);
    EXPECT_EQ(usbd_register_class(&test_usbd, "nonesuch", USBD_SPEED_FS, 1), -ENODEV);
    // The class exists, but only one configuration was added, so there is no configuration 2 to
    // put it in.
    EXPECT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 2), -ENODEV);
    ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
    EXPECT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), -EALREADY);
    ASSERT_EQ(usbd_init(&test_usbd), 0);
    EXPECT_EQ(usbd_init(&test_usbd), -EALREADY);
    struct host_usb_enumeration e;
    EXPECT_EQ(host_usb_enumerate(&e), -ENODEV); // not enabled
    ASSERT_EQ(usbd_enable(&test_usbd), 0);
    EXPECT_EQ(usbd_enable(&test_usbd), -EALREADY);
    ASSERT_EQ(host_usb_enumerate(&e), 0);
    EXPECT_FALSE(e.high_speed);
    // Only msc_0 was registered here, so the serial function must not show up.
    ASSERT_EQ(e.function_count, 1);
    ASSERT_EQ(usbd_disable(&test_usbd), 0);
    EXPECT_EQ(usbd_disable(&test_usbd), -EALREADY);
    EXPECT_FALSE(host_usb_configured());
}

// The test never enables the device itself. Unplugging and replugging must switch it through
// on_message alone, which gives the messages ready, removed, ready.
TEST_F(Usb, BusVoltageMessagesDriveEnabling) {
    host_usb_set_controller(true, true);
    g_enable_on_vbus = true;
    set_up_device(false);
    EXPECT_TRUE(usbd_can_detect_vbus(&test_usbd));
    EXPECT_TRUE(host_usb_device_enabled()); // the cable was plugged in at initialisation
    host_usb_set_vbus(false);
    EXPECT_FALSE(host_usb_device_enabled());
    struct host_usb_enumeration e;
    EXPECT_EQ(host_usb_enumerate(&e), -ENODEV);
    host_usb_set_vbus(true);
    EXPECT_TRUE(host_usb_device_enabled());
    EXPECT_EQ(host_usb_enumerate(&e), 0);
    // A lower bound, since the enumeration above can add messages behind the three that are
    // checked.
    ASSERT_GE(g_messages.size(), 3u);
    EXPECT_EQ(g_messages[0], USBD_MSG_VBUS_READY);
    EXPECT_EQ(g_messages[1], USBD_MSG_VBUS_REMOVED);
    EXPECT_EQ(g_messages[2], USBD_MSG_VBUS_READY);
}

// Wrong state or addressing shows in the return value, not in a command status: -ENODEV before
// enumeration, -EINVAL for unit 1 when only unit 0 exists, and -EINVAL for a command block cut to
// 3 bytes.
TEST_F(Usb, CommandsNeedAConfiguredDevice) {
    set_up_device(true);
    const uint8_t tur[6] = {0};
    struct host_usb_csw csw;
    EXPECT_EQ(host_usb_msc_command(0, tur, 6, nullptr, 0, false, &csw), -ENODEV);
    enumerate();
    EXPECT_EQ(host_usb_msc_command(0, tur, 6, nullptr, 0, false, &csw), 0);
    EXPECT_EQ(host_usb_msc_command(1, tur, 6, nullptr, 0, false, &csw), -EINVAL);
    EXPECT_EQ(host_usb_msc_command(0, tur, 3, nullptr, 0, false, &csw), -EINVAL);
}

TEST_F(Usb, InquiryAndCapacityDescribeTheDisk) {
    set_up_device(true);
    enumerate();
    uint8_t inquiry[36];
    struct host_usb_csw csw = scsi({0x12, 0, 0, 0, 36, 0}, inquiry, 36);
    ASSERT_EQ(csw.status, HOST_USB_CSW_PASSED);
    EXPECT_EQ(csw.residue, 0u);
    EXPECT_EQ(inquiry[0], 0x00);
    EXPECT_EQ(inquiry[1], 0x80);
    // The text fields have a fixed width and are padded with spaces: Zephyr fills 6 of 8 bytes,
    // FlashDisk 9 of 16.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(inquiry + 8), 8), "Zephyr  ");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(inquiry + 16), 16), "FlashDisk       ");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(inquiry + 32), 4), "0.00");

    uint8_t cap[8];
    csw = scsi({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, cap, 8);
    ASSERT_EQ(csw.status, HOST_USB_CSW_PASSED);
    // The device reports the last sector number, 64 - 1 = 63, and not the count, followed by the
    // sector size 0x0200 = 512, both big-endian.
    const uint8_t expect[8] = {0, 0, 0, k_sectors - 1, 0, 0, 0x02, 0x00};
    EXPECT_EQ(memcmp(cap, expect, 8), 0);

    // A short allocation length truncates, the rest of the host's buffer is residue.
    uint8_t big[64];
    csw = scsi({0x12, 0, 0, 0, 8, 0}, big, 64);
    EXPECT_EQ(csw.status, HOST_USB_CSW_PASSED);
    EXPECT_EQ(csw.residue, 56u);
}

TEST_F(Usb, WrittenBlockReadsBackThroughTheDiskOperations) {
    set_up_device(true);
    enumerate();
    std::vector<uint8_t> out(2 * k_sector), in(2 * k_sector);
    // The bytes start 3, 10, 17 and repeat only after 256, so data shifted by a few bytes would
    // not compare equal.
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = uint8_t(i * 7 + 3);
    }
    ASSERT_EQ(scsi({0x00, 0, 0, 0, 0, 0}).status, HOST_USB_CSW_PASSED);
    // Byte 4 carries the flag: 1 prevents removal here, and 0 at the end of the test allows it
    // again.
    ASSERT_EQ(scsi({0x1E, 0, 0, 0, 1, 0}).status, HOST_USB_CSW_PASSED);
    EXPECT_TRUE(host_usb_msc_removal_prevented(0));
    struct host_usb_csw csw = scsi(rw10(0x2A, 5, 2), out.data(), uint32_t(out.size()), false);
    ASSERT_EQ(csw.status, HOST_USB_CSW_PASSED);
    EXPECT_EQ(csw.residue, 0u);
    EXPECT_EQ(g_disk.writes, 1); // one disk call for the whole transfer
    EXPECT_EQ(memcmp(g_disk.data + 5 * k_sector, out.data(), out.size()), 0);
    EXPECT_NE(g_disk.caller, k_current_get()); // the class runs on the stack's own thread
    // Has to arrive in disk_ioctl as a single DISK_IOCTL_CTRL_SYNC, which takes syncs from 0 to 1.
    ASSERT_EQ(scsi({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, HOST_USB_CSW_PASSED);
    EXPECT_EQ(g_disk.syncs, 1);
    csw = scsi(rw10(0x28, 5, 2), in.data(), uint32_t(in.size()), true);
    ASSERT_EQ(csw.status, HOST_USB_CSW_PASSED);
    EXPECT_EQ(in, out);
    ASSERT_EQ(scsi({0x1E, 0, 0, 0, 0, 0}).status, HOST_USB_CSW_PASSED);
    EXPECT_FALSE(host_usb_msc_removal_prevented(0));
}

TEST_F(Usb, FailedCommandsReportTheirSense) {
    set_up_device(true);
    enumerate();
    std::vector<uint8_t> buf(k_sector);
    struct Case {
        const char *what;
        int disk_status;
        std::vector<uint8_t> cdb;
        bool in;
        uint8_t key, asc;
    };
    // Sector 64 in the first row is the first one past the disk. The last two columns are the
    // sense key and additional code expected after the failure.
    const Case cases[] = {
        {"read past the end", DISK_STATUS_OK, rw10(0x28, k_sectors, 1), true, 0x05, 0x21},
        {"write to a protected disk", DISK_STATUS_WR_PROTECT, rw10(0x2A, 1, 1), false, 0x07, 0x27},
        {"no medium", DISK_STATUS_NOMEDIA, {0x00, 0, 0, 0, 0, 0}, false, 0x02, 0x3A},
        {"unknown command", DISK_STATUS_OK, {0xC7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0x05, 0x20},
    };
    for (const Case &c : cases) {
        g_disk.status = c.disk_status;
        // Only the read and write rows move data, one sector each; the other rows pass a null
        // buffer and length 0.
        struct host_usb_csw csw = scsi(c.cdb, c.in || c.cdb[0] == 0x2A ? buf.data() : nullptr,
                                       c.cdb[0] == 0x28 || c.cdb[0] == 0x2A ? k_sector : 0, c.in);
        EXPECT_EQ(csw.status, HOST_USB_CSW_FAILED) << c.what;
        expect_sense(c.key, c.asc);
        uint8_t sense[18];
        // Must pass while the disk still reports the status that made the command fail, or the
        // host could not learn the reason.
        ASSERT_EQ(scsi({0x03, 0, 0, 0, 18, 0}, sense, 18).status, HOST_USB_CSW_PASSED);
        EXPECT_EQ(sense[2], c.key) << c.what;
        EXPECT_EQ(sense[12], c.asc) << c.what;
        expect_sense(0, 0); // REQUEST SENSE clears it
    }
    // The write to the protected disk has to be refused before disk_write is called.
    EXPECT_EQ(g_disk.writes, 0);

    // A protected disk says so in its mode parameters; the host may still read.
    g_disk.status = DISK_STATUS_WR_PROTECT;
    uint8_t mode[4];
    ASSERT_EQ(scsi({0x1A, 0, 0x3F, 0, 4, 0}, mode, 4).status, HOST_USB_CSW_PASSED);
    EXPECT_EQ(mode[2], 0x80);
    EXPECT_EQ(scsi(rw10(0x28, 0, 1), buf.data(), k_sector, true).status, HOST_USB_CSW_PASSED);
    // A host buffer too small for the blocks asked for is a phase error.
    EXPECT_EQ(scsi(rw10(0x28, 0, 2), buf.data(), k_sector, true).status, HOST_USB_CSW_PHASE_ERROR);
}

struct SerialProbe {
    std::string bytes;
    // Starts true and is combined with each callback's context, so one call outside interrupt
    // context makes it false for good. It also stays true if no callback ran, which the check on
    // bytes rules out.
    bool in_isr = true;
};

void cdc_rx(const struct device *dev, void *user_data) {
    auto *probe = static_cast<SerialProbe *>(user_data);
    probe->in_isr = probe->in_isr && k_is_in_isr();
    uint8_t c;
    // Empties the FIFO one byte at a time, so several bytes delivered with one interrupt are all
    // collected. uart_irq_update comes first because the ready test works on the state it
    // refreshes.
    while (uart_irq_update(dev) && uart_irq_rx_ready(dev) && uart_fifo_read(dev, &c, 1) == 1) {
        probe->bytes.push_back(char(c));
    }
}

TEST_F(Usb, SerialPortCarriesBytesBothWays) {
    set_up_device(true);
    const struct device *port = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0));
    SerialProbe probe;
    ASSERT_EQ(uart_irq_callback_user_data_set(port, cdc_rx, &probe), 0);
    uart_irq_rx_enable(port);
    EXPECT_EQ(host_usb_cdc_send(0, "x", 1), -ENODEV); // not enumerated yet
    enumerate();
    EXPECT_EQ(host_usb_cdc_send(0, "print(1)\r", 9), 9);
    EXPECT_EQ(probe.bytes, "print(1)\r");
    EXPECT_TRUE(probe.in_isr);
    for (char c : std::string(">>> ")) {
        uart_poll_out(port, uint8_t(c));
    }
    // Zero-filled, so the 4 received characters are followed by a terminator for the string
    // comparison.
    char out[16] = {};
    EXPECT_EQ(host_usb_cdc_receive(0, out, sizeof out), 4);
    EXPECT_STREQ(out, ">>> ");
    EXPECT_EQ(host_usb_cdc_send(1, "x", 1), -ENODEV); // the data port is not a function here
}

// Runs without the fixture and so registers its own disk. other is a local variable and must be
// unregistered before the test returns, or the registry would keep a pointer to a dead object.
TEST(DiskAccess, RegistryDispatchesByName) {
    struct disk_info other = {{nullptr}, "OTHER", &k_ops, nullptr, 0};
    ASSERT_EQ(disk_access_register(&other), 0);
    EXPECT_EQ(disk_access_register(&other), -EALREADY);
    struct disk_info nameless = {{nullptr}, nullptr, &k_ops, nullptr, 0};
    EXPECT_EQ(disk_access_register(&nameless), -EINVAL);
    uint32_t count = 0;
    EXPECT_EQ(disk_access_ioctl("OTHER", DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
    EXPECT_EQ(count, k_sectors);
    EXPECT_EQ(disk_access_ioctl("OTHER", DISK_IOCTL_GET_ERASE_BLOCK_SZ, &count), -ENOTSUP);
    EXPECT_EQ(disk_access_status("MISSING"), -EINVAL);
    EXPECT_EQ(disk_access_unregister(&other), 0);
    EXPECT_EQ(disk_access_status("OTHER"), -EINVAL);
}

} // namespace
