// The internal drive: mounting (or creating) the FAT volume at "/", who may write it (USB host or
// Python), the delayed write-back of the flash cache, FAT timestamps and volume serial numbers.
#pragma once

#include <cstdint>

#include "py/message.h"

struct fs_user_mount_t;

bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present();
// Why the last filesystem_init left the volume absent (a message text), or null.
ko_rom_error_text_t filesystem_mount_problem();
// The internal volume's mount object, or null when it is not present.
fs_user_mount_t *filesystem_velmorafs();
// Puts the internal volume back at the head of the mount table as the current mount, when present
// (a new interpreter instance starts with the table the last run left behind).
void filesystem_enter_mount_table();
void filesystem_flush();
void filesystem_tick();
void filesystem_background();

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool on);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool on);
void filesystem_set_internal_writable_by_usb(bool writable);
void filesystem_set_internal_concurrent_write_protection(bool on);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);

bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// The mount object holding path (null for the virtual root); *rest receives the path inside it.
fs_user_mount_t *filesystem_for_path(const char *path, const char **rest);
