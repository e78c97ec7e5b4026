// The internal drive's block device: the synthetic partition table in block 0, the mapping of the
// other blocks onto the port's flash, the control requests and the mount set-up.
#include "supervisor/shared/flash.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "supervisor/internal_flash.h"
#include "supervisor/tick.h"

namespace {

// Presents the internal flash to the FAT layer as a 512-byte block device whose block 0 is a
// partition table built on each read, so device block n is port block n - 1. The first write after
// a flush sets this flag and turns the tick on; supervisor_flash_flush writes back, turns the tick
// off and clears the flag. Keeping the flag in step means each enable is matched by one disable.
volatile bool filesystem_dirty = false;

void build_partition_table(uint8_t *dest) {
    std::memset(dest, 0, 512);
    uint32_t count = supervisor_flash_get_block_count();
    uint8_t *entry = dest + 0x1BE;
    uint8_t chs = count == 0 ? 0x00 : 0xFF;
    entry[0] = 0x00;
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06;
    entry[5] = entry[6] = entry[7] = chs;
    // The volume starts right after the table, and its length is the port's block count; both are
    // stored low byte first, so 0x1234 blocks become 34 12 00 00.
    const uint32_t first = 1;
    for (int i = 0; i < 4; i++) {
        entry[8 + i] = uint8_t(first >> (8 * i));
        entry[12 + i] = uint8_t(count >> (8 * i));
    }
    dest[0x1FE] = 0x55;
    dest[0x1FF] = 0xAA;
}

}  // namespace

int flash_read_blocks(ko_obj_t self, uint8_t *dest, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_table(dest);
        if (count == 1) {
            return 0;
        }
        // For block 0 and count 3 the table fills the first 512 bytes and port blocks 0 and 1
        // follow.
        return supervisor_flash_read_blocks(dest + 512, 0, count - 1) == 0 ? 0 : 1;
    }
    return supervisor_flash_read_blocks(dest, block - 1, count) == 0 ? 0 : 1;
}

int flash_write_blocks(ko_obj_t self, uint8_t *src, uint32_t block, uint32_t count) {
    (void)self;
    if (block == 0) {
        return count <= 1 ? 0 : 1;
    }
    // The flag, the tick and the cache change together: a flush on another thread sees either
    // all of this write or none of it.
    supervisor_flash_lock();
    if (!filesystem_dirty) {
        supervisor_enable_tick();
        filesystem_dirty = true;
    }
    uint32_t rc = supervisor_flash_write_blocks(src, block - 1, count);
    supervisor_flash_unlock();
    return rc == 0 ? 0 : 1;
}

bool flash_ioctl(ko_obj_t self, uint32_t request, uint32_t arg, uint32_t *out) {
    (void)arg;
    *out = 0;
    switch (request) {
        case BDEV_OP_INIT:
            supervisor_flash_init();
            return true;
        case BDEV_OP_DEINIT:
        case BDEV_OP_SYNC:
            // A write-back that failed answers 1, so the sync is reported as failed.
            *out = supervisor_flash_flush() ? 0 : 1;
            return true;
        case BDEV_OP_BLOCK_COUNT:
            *out = supervisor_flash_get_block_count() + 1;
            return true;
        case BDEV_OP_BLOCK_SIZE:
            *out = (uint32_t)((ko_vfs_blockdev_t *)KO_OBJ_TO_PTR(self))->block_size;
            return true;
        default:
            return false;
    }
}

bool supervisor_flash_flush() {
    supervisor_flash_lock();
    bool ok = port_internal_flash_flush();
    // Changes that did not reach the flash keep the volume dirty and the tick running, so the
    // delayed write-back tries again.
    if (ok && filesystem_dirty) {
        supervisor_disable_tick();
        filesystem_dirty = false;
    }
    supervisor_flash_unlock();
    return ok;
}

bool supervisor_flash_dirty() { return filesystem_dirty; }

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ko_fat_vfs_type;
    ko_vfs_blockdev_t *bdev = &vfs->blockdev;
    bdev->flags |= BDEV_FLAG_NATIVE | BDEV_FLAG_HAVE_IOCTL;
    bdev->block_size = 512;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    // flash_ioctl casts self back to the block device record, so this must be bdev, not vfs.
    ko_obj_t self = KO_OBJ_FROM_PTR(bdev);
    bdev->readblocks[0] = ko_const_none;
    bdev->readblocks[1] = self;
    bdev->readblocks[2] = KO_OBJ_FROM_PTR((void *)flash_read_blocks);
    bdev->writeblocks[0] = ko_const_none;
    bdev->writeblocks[1] = self;
    bdev->writeblocks[2] = KO_OBJ_FROM_PTR((void *)flash_write_blocks);
    bdev->u.ioctl[0] = ko_const_none;
    bdev->u.ioctl[1] = self;
    bdev->u.ioctl[2] = KO_OBJ_FROM_PTR((void *)flash_ioctl);
}
