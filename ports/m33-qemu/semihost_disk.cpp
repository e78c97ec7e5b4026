// The drive of the emulated board: block reads and writes of a host image file, the FAT mount over
// it and its place in the mount table.
#include "semihost_disk.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/state.h"
#include "semihost.h"

namespace {

constexpr uint32_t k_block = 512;

// Set by semihost_disk_mount() before the FAT layer can call the block functions, which all work
// on this one handle.
int image = -1;
uint32_t block_count = 0;
fs_user_mount_t disk_mount;
ko_vfs_mount_t disk_vfs = {"/", 1, KO_OBJ_NULL, nullptr};

int image_read_blocks(ko_obj_t self, uint8_t *dest, uint32_t block, uint32_t count) {
    (void)self;
    // Subtracting instead of adding block and count keeps a huge count from wrapping past the
    // check. With 2048 blocks, block 2047 with count 1 passes, but count 2 fails because only 1 is
    // left.
    if (block > block_count || count > block_count - block) {
        return 1;
    }
    if (semihost_seek(image, block * k_block) != 0) {
        return 1;
    }
    // The host returns the bytes not transferred, so a partial read is an error too.
    return semihost_read(image, dest, count * k_block) == 0 ? 0 : 1;
}

int image_write_blocks(ko_obj_t self, uint8_t *src, uint32_t block, uint32_t count) {
    (void)self;
    if (block > block_count || count > block_count - block) {
        return 1;
    }
    if (semihost_seek(image, block * k_block) != 0) {
        return 1;
    }
    return semihost_write(image, src, count * k_block) == 0 ? 0 : 1;
}

bool image_ioctl(ko_obj_t self, uint32_t request, uint32_t arg, uint32_t *out) {
    (void)self;
    (void)arg;
    *out = 0;
    // Sync has nothing to do here because image_write_blocks() hands its data to the host before
    // it returns and keeps no cache.
    switch (request) {
        case BDEV_OP_INIT:
        case BDEV_OP_DEINIT:
        case BDEV_OP_SYNC:
            return true;
        case BDEV_OP_BLOCK_COUNT:
            *out = block_count;
            return true;
        case BDEV_OP_BLOCK_SIZE:
            *out = k_block;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool semihost_disk_mount(const char *image_path) {
    image = semihost_open(image_path, 3);  // "r+b"
    if (image < 0) {
        return false;
    }
    long len = semihost_flen(image);
    // The cast keeps the comparison signed, so a length of -1 from a failed call is rejected too.
    if (len < (long)k_block) {
        return false;
    }
    // A trailing partial block is left out: 1,000,000 bytes give 1953 blocks, and the last 64
    // bytes are out of reach.
    block_count = (uint32_t)len / k_block;

    fs_user_mount_t *vfs = &disk_mount;
    fat_vfs_init_mount(vfs);
    ko_vfs_blockdev_t *bdev = &vfs->blockdev;
    bdev->flags = BDEV_FLAG_NATIVE | BDEV_FLAG_HAVE_IOCTL;
    bdev->block_size = k_block;
    vfs->fatfs.part = 0;
    ko_obj_t self = KO_OBJ_FROM_PTR(bdev);
    // In each of the three arrays, slot 2 holds the address of a plain C++ function, not a
    // callable object, and slot 1 the self argument, which those functions ignore.
    bdev->readblocks[0] = ko_const_none;
    bdev->readblocks[1] = self;
    bdev->readblocks[2] = KO_OBJ_FROM_PTR((void *)image_read_blocks);
    bdev->writeblocks[0] = ko_const_none;
    bdev->writeblocks[1] = self;
    bdev->writeblocks[2] = KO_OBJ_FROM_PTR((void *)image_write_blocks);
    bdev->u.ioctl[0] = ko_const_none;
    bdev->u.ioctl[1] = self;
    bdev->u.ioctl[2] = KO_OBJ_FROM_PTR((void *)image_ioctl);
    if (f_mount(&vfs->fatfs) != FR_OK) {
        return false;
    }
    // Filled in only once the volume has mounted, since semihost_disk_sync() takes a non-null obj
    // as the sign that there is a volume to flush.
    disk_vfs.obj = KO_OBJ_FROM_PTR(vfs);
    disk_vfs.next = nullptr;
    KO_STATE_VM(vfs_mount_table) = &disk_vfs;
    KO_STATE_VM(vfs_cur) = &disk_vfs;
    return true;
}

void semihost_disk_sync() {
    if (disk_vfs.obj != KO_OBJ_NULL) {
        fat_vfs_sync(&disk_mount);
    }
}
