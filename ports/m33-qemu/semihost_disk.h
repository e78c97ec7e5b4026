// The emulated board's drive: a FAT image file on the host, read and written in 512-byte blocks
// through semihosting, mounted at "/" as the board mounts its flash drive.
#pragma once

// Opens the image and mounts its volume (the whole image, no partition table). False when the
// image cannot be opened or holds no FAT volume.
bool semihost_disk_mount(const char *image_path);
void semihost_disk_sync();
