// FAT volumes of the virtual file system: the mount object that joins a block device to the FAT
// engine's volume state, its Python type VfsFat, the file types and the result-to-errno table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extmod/fat/ff.h"
#include "extmod/vfs.h"
#include "py/obj.h"

struct fs_user_mount_t {
    ko_obj_base_t base;  // ko_fat_vfs_type
    ko_vfs_blockdev_t blockdev;
    FATFS fatfs;         // fatfs.drv points back at this object
    int lock_count;
    // An exception raised by a Python block device inside the FAT engine; the disk glue keeps it
    // here and the operation raises it once the engine has returned.
    ko_obj_t pending_exc;
};

extern const ko_obj_type_t ko_fat_vfs_type;
extern const ko_obj_type_t ko_type_vfs_fat_fileio;
extern const ko_obj_type_t ko_type_vfs_fat_textio;

// Sets up a mount object in place (zeroed or static memory): header, record and volume state.
void fat_vfs_init_mount(fs_user_mount_t *vfs);

// errno of each FAT result code.
extern const uint8_t fresult_to_errno_table[20];
[[noreturn]] void ko_raise_OSError_fresult(FRESULT res);
// Raises what a Python block device raised during the last engine call, else the mapped errno.
[[noreturn]] void fat_vfs_raise(fs_user_mount_t *vfs, FRESULT res);
// Raises only when res is an error.
void fat_vfs_check(fs_user_mount_t *vfs, FRESULT res);

// The write rule of the volume (USB-writable, concurrent-write protection, ignore flag).
bool fat_vfs_is_writable_by_python(fs_user_mount_t *vfs);

// file objects: fat_vfs_open(self, path str, mode str).
ko_obj_t fat_vfs_open(ko_obj_t self, ko_obj_t path, ko_obj_t mode);
ko_import_stat_t fat_vfs_import_stat(ko_obj_t self, const char *path);
// The sync request of the disk glue (os.sync).
void fat_vfs_sync(fs_user_mount_t *vfs);
