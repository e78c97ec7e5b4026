// Portable logic of the os module: absolute paths against the current directory, and the path,
// environment, random and identification operations forwarded to the mounted volumes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct ko_vfs_mount_t;

// The path made absolute against the current directory and normalised: empty and "." components
// dropped, each ".." removing the one before it (never above "/"); a trailing "/" is kept. A new
// GC-heap text, allocated without collecting.
const char *common_hal_os_path_abspath(const char *path);
// The mount holding the absolute path (or VFS_LOOKUP_ROOT / VFS_LOOKUP_NONE), the rest in *rest.
ko_vfs_mount_t *common_hal_os_lookup(const char *abs_path, const char **rest);
// The mount at "/", or null.
ko_vfs_mount_t *common_hal_os_root_mount();

void common_hal_os_chdir(const char *path);
ko_obj_t common_hal_os_getcwd();
ko_obj_t common_hal_os_getenv(const char *key, ko_obj_t default_val);
ko_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
ko_obj_t common_hal_os_stat(const char *path);
ko_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, ko_obj_t times);
// False when the operating system's secure random source fails.
bool common_hal_os_urandom(uint8_t *buffer, size_t length);
void common_hal_os_sync();
ko_obj_t common_hal_os_uname();
