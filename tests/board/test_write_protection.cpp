// Unit tests of the internal drive's write permissions: who may write for each combination of the
// USB-writable, concurrent-protection and ignore flags, and the block-device lock.
#include <gtest/gtest.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "supervisor/shared/filesystem.h"

namespace {

// Runs the permission setters through all eight flag combinations and compares the answers for
// Python and USB with a table, then checks the block-device lock and the calls made while no
// volume is present. Each test that needs a mount initialises its own static fs_user_mount_t
// before touching any flag. The table holds the rule: with ignore set or protection off, both
// sides may write; protection alone leaves exactly one writer, chosen by the USB flag.
struct flags_case_t {
    bool usb, protect, ignore;
    bool python_writes, usb_writes;
};

const flags_case_t cases[] = {
    {false, false, false, true, true},  {true, false, false, true, true},
    {false, true, false, true, false},  {true, true, false, false, true},
    {false, false, true, true, true},   {true, false, true, true, true},
    {false, true, true, true, true},    {true, true, true, true, true},
};

TEST(WriteProtection, Table) {
    static fs_user_mount_t vfs;
    fat_vfs_init_mount(&vfs);
    for (const flags_case_t &c : cases) {
        // Start again from the native bit alone, so no row inherits permissions from the row
        // before.
        vfs.blockdev.flags = BDEV_FLAG_NATIVE;
        filesystem_set_writable_by_usb(&vfs, c.usb);
        filesystem_set_concurrent_write_protection(&vfs, c.protect);
        filesystem_set_ignore_write_protection(&vfs, c.ignore);
        SCOPED_TRACE(testing::Message() << "U=" << c.usb << " P=" << c.protect << " I=" << c.ignore);
        EXPECT_EQ(filesystem_is_writable_by_python(&vfs), c.python_writes);
        EXPECT_EQ(fat_vfs_is_writable_by_python(&vfs), c.python_writes);
        EXPECT_EQ(filesystem_is_writable_by_usb(&vfs), c.usb_writes);
        // The setters may change only their own bits, so the native bit must survive all three.
        EXPECT_TRUE(vfs.blockdev.flags & BDEV_FLAG_NATIVE);
    }
}

TEST(WriteProtection, Lock) {
    static fs_user_mount_t vfs;
    fat_vfs_init_mount(&vfs);
    EXPECT_TRUE(blockdev_lock(&vfs));
    // The lock does not nest: a second take fails until the holder unlocks.
    EXPECT_FALSE(blockdev_lock(&vfs));
    blockdev_unlock(&vfs);
    EXPECT_TRUE(blockdev_lock(&vfs));
    blockdev_unlock(&vfs);
    EXPECT_EQ(vfs.blockdev.flags & BDEV_FLAG_LOCKED, 0);
}

TEST(WriteProtection, NoVolumeBeforeBringUp) {
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_velmorafs(), nullptr);
    // The internal setters do not need a mounted volume.
    filesystem_set_internal_writable_by_usb(true);
    filesystem_set_internal_concurrent_write_protection(true);
}

}  // namespace
