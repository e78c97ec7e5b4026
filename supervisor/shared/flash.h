// The internal drive's block device: device block 0 is a partition table made up on the fly, the
// FAT volume sits in partition 1 over the port's flash blocks. Owns the dirty flag of the drive.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct fs_user_mount_t;

// Native entries of the block device (device block numbers; 0 = success, 1 = error).
int flash_read_blocks(ko_obj_t self, uint8_t *dest, uint32_t block, uint32_t count);
int flash_write_blocks(ko_obj_t self, uint8_t *src, uint32_t block, uint32_t count);
bool flash_ioctl(ko_obj_t self, uint32_t request, uint32_t arg, uint32_t *out);

// Writes the cached page back; the tick the first write turned on goes off again. False when
// the write-back failed (the changes stay cached and the volume dirty).
bool supervisor_flash_flush();
// Makes vfs a FAT mount over this device (partition 1).
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// A block was written since the last flush.
bool supervisor_flash_dirty();
