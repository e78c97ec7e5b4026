// The computer's side of the board's drive: SCSI commands through the host USB model, a sector
// cache of its own, and a FAT view of the drive made with the firmware's FAT engine over that cache.
// Used by one thread at a time (the computer's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extmod/fat/ff.h"

namespace computer {

// Sectors of the medium, 0 while none is known.
extern uint32_t capacity;
// The last failure the drive reported ("MEDIUM ERROR at 1234"), or what else went wrong.
extern char last_error[96];

// One line in the sim directory's usb.log.
void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// One SCSI command to the mass-storage function; true when it passed. `lba` names the failure.
bool scsi(const uint8_t *cdb, size_t n, void *data, uint32_t len, bool in, uint32_t lba = 0);
bool rw10(bool write, uint32_t lba, uint32_t count, uint8_t *data);
bool write_protected();
bool synchronize_cache();

// Forgets the sectors read so far and mounts the drive afresh (what the board wrote is seen);
// sectors the drive refused before are kept, to be written again.
bool mount_view();
FATFS *view_fs();
void cache_clear();
bool cache_dirty();
// Writes the changed sectors (in runs of WRITE(10)), then SYNCHRONIZE CACHE. On failure they stay.
bool flush_cache();

bool drive_read_file(const std::string &path, std::vector<uint8_t> *out);
// Makes the parent folders and writes the whole file.
bool drive_write_file(const std::string &path, const std::vector<uint8_t> &data);
// Editor leftovers and hidden files stay on the computer.
bool skipped(const char *name);
// Copies every file of the drive folder `path` into the host folder `to`; the number copied.
int copy_out(const std::string &path, const std::string &to);

}  // namespace computer
