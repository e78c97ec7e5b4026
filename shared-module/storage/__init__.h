// Portable logic of the storage module: mounting FAT volumes into the tree, unmounting them,
// handing a volume between the USB host and Python, and erasing the internal drive.
#pragma once

#include "py/obj.h"

// Mounts a VfsFat object at the path (made absolute); readonly hands writing to the USB host.
void common_hal_storage_mount(ko_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(ko_obj_t vfs_obj);
// The object mounted exactly at the path; OSError EINVAL when none is.
ko_obj_t common_hal_storage_getmount(const char *mount_path);
void common_hal_storage_remount(const char *mount_path, bool readonly,
                                bool disable_concurrent_write_protection);
// Formats the internal drive and resets the board; raises when there is no internal drive.
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
// The USB drive cannot be switched on or off after start-up in this configuration.
bool common_hal_storage_disable_usb_drive();
bool common_hal_storage_enable_usb_drive();
