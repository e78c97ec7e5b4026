// The mass-storage disk: the internal drive as the USB host reads and writes it, with the
// write-protection rules, the FAT window kept current for Python, and auto-reload after a sync.
#include <cstring>

#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>

#include "extmod/fat/ff.h"
#include "extmod/vfs_fat.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/usb/usb.h"


namespace {

constexpr uint32_t SECTOR = 512;

// The host wrote a sector at or after the start of the FAT since its last sync.
volatile bool content_write = false;
// The host side holds the volume's lock.
volatile bool usb_lock_taken = false;

bool sector_count(fs_user_mount_t *vfs, uint32_t *count) {
    LBA_t n = 0;
    if (disk_ioctl(vfs, GET_SECTOR_COUNT, &n) != RES_OK) {
        return false;
    }
    *count = n;
    return true;
}

bool in_range(fs_user_mount_t *vfs, uint32_t first, uint32_t count) {
    uint32_t total;
    return sector_count(vfs, &total) && first < total && count <= total - first;
}

int _zephyr_disk_init(struct disk_info *) { return 0; }

int _zephyr_disk_status(struct disk_info *) {
    fs_user_mount_t *vfs = filesystem_velmorafs();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!usb_lock_taken) {
        if (!blockdev_lock(vfs)) {
            printk("Status: Locked\n");
            return DISK_STATUS_WR_PROTECT;
        }
        usb_lock_taken = true;
    }
    return DISK_STATUS_OK;
}

int _zephyr_disk_read(struct disk_info *, uint8_t *buffer, uint32_t first, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_velmorafs();
    if (vfs == nullptr || !in_range(vfs, first, count)) {
        return -EIO;
    }
    return disk_read(vfs, buffer, first, count) == RES_OK ? 0 : -EIO;
}

int _zephyr_disk_write(struct disk_info *, const uint8_t *buffer, uint32_t first, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_velmorafs();
    if (vfs == nullptr) {
        return -EIO;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    // While Python owns the drive the host's writes are refused, not silently dropped.
    if (!filesystem_is_writable_by_usb(vfs)) {
        return -EROFS;
    }
    if (!in_range(vfs, first, count)) {
        return -EIO;
    }
    if (disk_write(vfs, buffer, first, count) != RES_OK) {
        return -EIO;
    }
    FATFS *fs = &vfs->fatfs;
    // Python's one-sector window must not keep an old copy of a sector the host replaced;
    // sector 0 is the made-up partition table, whose writes are ignored.
    LBA_t win = fs->winsect;
    if (win != 0 && win >= first && win - first < count) {
        std::memcpy(fs->win, buffer + (win - first) * SECTOR, SECTOR);
        fs->wflag = 0;
    }
    if (fs->fs_type != 0 && first + count > fs->fatbase) {
        content_write = true;
    }
    return 0;
}

int _zephyr_disk_ioctl(struct disk_info *, uint8_t command, void *buffer) {
    fs_user_mount_t *vfs = filesystem_velmorafs();
    switch (command) {
        case DISK_IOCTL_GET_SECTOR_COUNT: {
            uint32_t n = 0;
            if (vfs == nullptr || !sector_count(vfs, &n)) {
                return -EIO;
            }
            *static_cast<uint32_t *>(buffer) = n;
            return 0;
        }
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            WORD size = 0;
            if (vfs == nullptr || disk_ioctl(vfs, GET_SECTOR_SIZE, &size) != RES_OK || size == 0) {
                return -EIO;
            }
            *static_cast<uint32_t *>(buffer) = size;
            return 0;
        }
        case DISK_IOCTL_CTRL_SYNC: {
            bool ok = vfs != nullptr && disk_ioctl(vfs, CTRL_SYNC, nullptr) == RES_OK;
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
            // Changes that did not reach the flash reload nothing yet: the host's retry will.
            if (ok && content_write) {
                content_write = false;
                autoreload_trigger();
            }
            return ok ? 0 : -EIO;
        }
        default:
            printk("Unsupported disk ioctl %02x\n", command);
            return -ENOTSUP;
    }
}

const struct disk_operations disk_ops = {_zephyr_disk_init, _zephyr_disk_status, _zephyr_disk_read,
                                         _zephyr_disk_write, _zephyr_disk_ioctl};
struct disk_info velmorafs_disk = {{nullptr}, "VELMORAFS", &disk_ops, nullptr, 0};

}  // namespace

int usb_disk_register() { return disk_access_register(&velmorafs_disk); }
