// Test support for the FAT engine: a RAM disk behind the disk_* functions (with write counters and
// an optional fixed partition table like the flash device's), and helpers that run the host tools.
#pragma once

#include "extmod/fat/ff.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fattest {

struct RamDisk {
    std::vector<uint8_t> img;     // the whole medium
    bool fixed_mbr = false;       // sector 0 reads as a fixed table (partition 1 = sectors 1..), writes to it are ignored
    bool write_protect = false;
    long fail_read_from = -1;     // sectors at or above this fail to read
    uint64_t reads = 0;
    uint64_t writes = 0;          // sector writes
    uint64_t redundant = 0;       // sector writes that did not change the sector
    uint64_t syncs = 0;
    std::map<uint32_t, int> per_sector;  // writes per sector since reset_counts

    explicit RamDisk(size_t sectors = 0) : img(sectors * 512, 0) {}
    uint32_t sectors() const { return uint32_t(img.size() / 512); }
    void reset_counts() {
        reads = writes = redundant = syncs = 0;
        per_sector.clear();
    }
};

// The fixed partition table of a device whose volume is partition 1 from sector 1.
std::vector<uint8_t> fixed_table(uint32_t sectors);

struct ToolResult {
    int status = -1;
    std::string out;
};
ToolResult run(const std::string &cmd);     // shell command, stdout and stderr together
std::string work_dir();                     // a private scratch directory under the build tree
bool tools_present();                        // fsck.fat, mkfs.fat and mtools are installed

void save(const RamDisk &d, const std::string &path);
RamDisk load(const std::string &path);

// Writes the volume (at sector offset off) to its own file and checks it; out gets fsck's text.
bool fsck_clean(const RamDisk &d, uint32_t off, std::string *out = nullptr);
// "used/total clusters" from fsck's summary line; false if not found.
bool fsck_counts(const std::string &fsck_out, uint32_t *used, uint32_t *total);
// An mtools -i argument for the image file with the volume at sector offset off.
std::string mtools_target(const std::string &img, uint32_t off);

// The tree under a directory of the volume: path -> contents, directories as "<dir>".
std::map<std::string, std::string> walk(FATFS *fs, const std::string &dir);
std::map<std::string, std::string> walk_host(const std::string &dir);

FRESULT write_file(FATFS *fs, const std::string &path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS);
FRESULT read_file(FATFS *fs, const std::string &path, std::string *data);
std::string pattern(size_t n, uint32_t seed);

}  // namespace fattest
