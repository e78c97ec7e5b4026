// Unit tests of the drive's mass-storage disk glue over the simulated flash: status and write
// protection, refused and out-of-range transfers, the FAT window kept current for Python, and the
// auto-reload trigger after a sync that reached the flash.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include <host/flash_sim.h>
#include <zephyr/device.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno.h>

#include "extmod/fat/ff.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "supervisor/internal_flash.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/flash.h"
#include "supervisor/tick.h"
#include "supervisor/usb/usb.h"

namespace {

const struct device *nor() { return DEVICE_DT_GET(DT_NODELABEL(w25q64)); }
const char *const DISK = "VELMORAFS";

class UsbDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool started = false;
        if (!started) {
            port_init();
            port_heap_init();
            ASSERT_EQ(usb_disk_register(), 0);
            started = true;
        }
        supervisor_flash_forget();
        host_flash_reset(nor());
        ASSERT_TRUE(filesystem_init(true, false));
        vfs = filesystem_velmorafs();
        ASSERT_NE(vfs, nullptr);
        // A sync ends what an earlier test's writes left pending.
        ASSERT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
        host_flash_clear_counters(nor());
        autoreload_enable();
        autoreload_reset();
    }
    void TearDown() override {
        host_flash_clear_faults(nor());
        filesystem_flush();
        autoreload_reset();
        autoreload_disable();
    }
    uint32_t sectors() {
        uint32_t n = 0;
        EXPECT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_GET_SECTOR_COUNT, &n), 0);
        return n;
    }

    fs_user_mount_t *vfs = nullptr;
};

TEST_F(UsbDisk, StatusFollowsWhoMayWrite) {
    uint32_t size = 0;
    ASSERT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_GET_SECTOR_SIZE, &size), 0);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(sectors(), supervisor_flash_get_block_count() + 1);
    // The run cycle's defaults: the host owns the drive.
    filesystem_set_concurrent_write_protection(vfs, true);
    filesystem_set_writable_by_usb(vfs, true);
    EXPECT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    // storage.remount("/", readonly=False): Python owns it.
    filesystem_set_writable_by_usb(vfs, false);
    EXPECT_EQ(disk_access_status(DISK), DISK_STATUS_WR_PROTECT);
    EXPECT_EQ(disk_access_ioctl(DISK, 99, nullptr), -ENOTSUP);
}

TEST_F(UsbDisk, AWriteWhilePythonOwnsTheDriveIsRefused) {
    filesystem_set_concurrent_write_protection(vfs, true);
    filesystem_set_writable_by_usb(vfs, false);
    std::vector<uint8_t> data(512, 0x5A);
    EXPECT_EQ(disk_access_write(DISK, data.data(), 200, 1), -EROFS);
    EXPECT_EQ(host_flash_get_counters(nor()).programs, 0u);
    filesystem_set_writable_by_usb(vfs, true);
    EXPECT_EQ(disk_access_write(DISK, data.data(), 200, 1), 0);
}

TEST_F(UsbDisk, TransfersOutsideTheDriveFail) {
    std::vector<uint8_t> buf(2 * 512);
    const uint32_t n = sectors();
    const struct {
        uint32_t first, count;
    } cases[] = {{n, 1}, {n - 1, 2}, {0xFFFFFFFFu, 2}, {1, 0xFFFFFFFFu}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " +" << c.count);
        EXPECT_EQ(disk_access_read(DISK, buf.data(), c.first, c.count), -EIO);
        EXPECT_EQ(disk_access_write(DISK, buf.data(), c.first, c.count), -EIO);
    }
    EXPECT_EQ(host_flash_get_counters(nor()).programs, 0u);
    EXPECT_EQ(disk_access_read(DISK, buf.data(), n - 2, 2), 0);
}

// The host replaces a sector Python's window holds, in the middle of a longer write.
TEST_F(UsbDisk, TheFatWindowFollowsAnyCoveredSector) {
    FATFS *fs = &vfs->fatfs;
    FILINFO info;
    ASSERT_EQ(f_stat(fs, "/code.py", &info), FR_OK);
    LBA_t win = fs->winsect;
    ASSERT_GT(win, 1u);
    fs->wflag = 1;
    std::vector<uint8_t> data(3 * 512);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = uint8_t(i / 512 + 1);
    }
    ASSERT_EQ(disk_access_write(DISK, data.data(), win - 1, 3), 0);
    EXPECT_EQ(fs->win[0], 2);
    EXPECT_EQ(fs->win[511], 2);
    EXPECT_EQ(fs->wflag, 0);
}

TEST_F(UsbDisk, ASyncTriggersAutoReloadOnceTheChangeIsOnFlash) {
    std::vector<uint8_t> data(512, 0x77);
    const uint32_t data_sector = sectors() - 10;
    // A write of the partition table alone is no change of files.
    ASSERT_EQ(disk_access_write(DISK, data.data(), 0, 1), 0);
    ASSERT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(autoreload_pending());
    // A file change whose write-back fails: the host hears of it, and nothing reloads yet.
    uint8_t old[512];
    ASSERT_EQ(disk_access_read(DISK, old, data_sector, 1), 0);
    ASSERT_EQ(disk_access_write(DISK, data.data(), data_sector, 1), 0);  // blank: straight to flash
    ASSERT_EQ(disk_access_write(DISK, data.data(), 2, 1), 0);            // the FAT: cached
    host_flash_inject_fault(nor(), HOST_FLASH_OP_ERASE, 0, -EIO, 1);
    EXPECT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), -EIO);
    EXPECT_FALSE(autoreload_pending());
    EXPECT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(host_flash_contents(nor())[512 + 3], 0x77);
}

// The main thread's housekeeping until `done` holds or about twenty seconds have passed.
template <typename F>
bool background_until(F done) {
    for (int i = 0; i < 2000 && !done(); i++) {
        filesystem_background();
        usleep(10000);
    }
    return done();
}

// A host write with no sync reaches the flash through the delayed write-back, and the tick stops;
// while the write-back fails the volume stays dirty and the tick keeps trying.
TEST_F(UsbDisk, TheDelayedWriteBackRetriesUntilTheChangeIsOnFlash) {
    std::vector<uint8_t> data(512, 0x3C);
    host_flash_inject_fault(nor(), HOST_FLASH_OP_ERASE, 0, -EIO, 2);  // the first two attempts fail
    ASSERT_EQ(disk_access_write(DISK, data.data(), 2, 1), 0);        // the FAT: cached
    EXPECT_TRUE(supervisor_flash_dirty());
    EXPECT_GE(supervisor_tick_users(), 1u);
    EXPECT_TRUE(background_until([] { return !supervisor_flash_dirty(); }));
    EXPECT_EQ(supervisor_tick_users(), 0u);
    EXPECT_EQ(host_flash_page_erase_count(nor(), 0), 1u);
    EXPECT_EQ(host_flash_contents(nor())[512 + 100], 0x3C);
}

}  // namespace
