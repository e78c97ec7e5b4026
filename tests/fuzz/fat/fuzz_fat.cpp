// libFuzzer target for the FAT engine: mounts a mutated medium and walks, stats, opens, reads
// and lightly writes it. The input is a sparse image: records of a 4-byte sector number and 512 bytes.
#include "extmod/fat/ff.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds a sparse disk in memory from the fuzz input, serves it to the FAT engine through the disk
// callbacks and runs a fixed series of file operations on whatever mounts. The entry point fills
// the disk and mounts it once for each part value; walk then recurses through directories and
// passes files to exercise_file. One Budget is shared by a whole walk and bounds what a looping or
// oversized medium can cost. The disk outlives both mounts, so the second sees whatever the first
// wrote.
struct SparseDisk {
    std::map<uint32_t, std::vector<uint8_t>> sectors;
    uint32_t count = 1u << 21;  // 1 GiB: room for every FAT type
};

struct Budget {
    int entries = 600;
    uint32_t bytes = 1u << 20;
};

void exercise_file(FATFS *fs, const std::string &path, Budget &b) {
    FILINFO fi;
    (void)f_stat(fs, path.c_str(), &fi);
    FIL f;
    if (f_open(fs, &f, path.c_str(), FA_READ) != FR_OK) return;
    static uint8_t buf[8192];
    for (int i = 0; i < 16 && b.bytes > 0; i++) {
        UINT br = 0;
        if (f_read(&f, buf, sizeof buf, &br) != FR_OK || br == 0) break;
        // Subtract with a clamp, because the counter is unsigned: taking 8192 from a remainder of
        // 100 would wrap to a huge budget.
        b.bytes -= br < b.bytes ? br : b.bytes;
    }
    (void)f_lseek(&f, f_size(&f) / 2);
    UINT br;
    (void)f_read(&f, buf, 100, &br);
    // Element 0 gives the table's size, 16 entries. The seek with CREATE_LINKMAP fills in the
    // cluster map, and later seeks use it; if that fails, for example on a file too fragmented for
    // the table, the mapped reads are skipped.
    DWORD tbl[16] = {16};
    f.cltbl = tbl;
    if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
        (void)f_lseek(&f, f_size(&f) / 3);
        (void)f_read(&f, buf, 1000, &br);
    }
    f.cltbl = nullptr;
    (void)f_close(&f);
}

void walk(FATFS *fs, const std::string &dir, int depth, Budget &b) {
    // Directories at depths 0 to 5 are opened. One that links back to itself would otherwise nest
    // until the entry budget ran out.
    if (depth > 5) return;
    FF_DIR d;
    if (f_opendir(fs, &d, dir.c_str()) != FR_OK) return;
    // Names are collected first and visited after the close, so the recursion never runs with this
    // directory still open.
    std::vector<std::pair<std::string, bool>> names;
    while (b.entries-- > 0) {
        FILINFO fi;
        if (f_readdir(&d, &fi) != FR_OK || fi.fname[0] == 0) break;
        names.push_back({fi.fname, (fi.fattrib & AM_DIR) != 0});
    }
    (void)f_closedir(&d);
    for (auto &[n, isdir] : names) {
        // The root already ends in a slash: "/" and "A" give "/A", while "/A" and "B" give "/A/B".
        std::string p = dir + (dir == "/" ? "" : "/") + n;
        if (isdir) {
            if (f_chdir(fs, p.c_str()) == FR_OK) {
                TCHAR cwd[512];
                (void)f_getcwd(fs, cwd, sizeof cwd);
            }
            walk(fs, p, depth + 1, b);
        } else {
            exercise_file(fs, p, b);
        }
    }
}

}  // namespace

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    auto *d = static_cast<SparseDisk *>(drv);
    for (UINT i = 0; i < count; i++) {
        // The sum is taken in 64 bits, so a sector near the top of a 32-bit LBA_t cannot wrap to a
        // small number and pass the check.
        if (uint64_t(sector) + i >= d->count) return RES_ERROR;
        auto it = d->sectors.find(sector + i);
        // A sector the input did not supply reads as zeros.
        if (it == d->sectors.end()) std::memset(buff + i * 512, 0, 512);
        else std::memcpy(buff + i * 512, it->second.data(), 512);
    }
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    auto *d = static_cast<SparseDisk *>(drv);
    for (UINT i = 0; i < count; i++) {
        if (uint64_t(sector) + i >= d->count) return RES_ERROR;
        d->sectors[sector + i].assign(buff + i * 512, buff + i * 512 + 512);
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    auto *d = static_cast<SparseDisk *>(drv);
    switch (cmd) {
        case CTRL_SYNC: return RES_OK;
        case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = d->count; return RES_OK;
        case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = 512; return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: *static_cast<DSTATUS *>(buff) = 0; return RES_OK;
        default: return RES_PARERR;
    }
}

DWORD get_fattime() { return 0x49218571; }
DWORD make_volid() { return 0x12345678; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SparseDisk disk;
    // A trailing piece shorter than a full 516-byte record is ignored.
    for (size_t o = 0; o + 516 <= size && disk.sectors.size() < 512; o += 516) {
        uint32_t s = uint32_t(data[o]) | (uint32_t(data[o + 1]) << 8) | (uint32_t(data[o + 2]) << 16) |
                     (uint32_t(data[o + 3]) << 24);
        // The modulo brings any number onto the disk: 0x00200003 becomes sector 3. A repeated
        // sector replaces the earlier content.
        disk.sectors[s % disk.count].assign(data + o + 4, data + o + 516);
    }
    for (BYTE part : {BYTE(0), BYTE(1)}) {
        static FATFS fs;  // large; keep it off the stack
        // The static object keeps its state between inputs, so it is cleared before each mount;
        // otherwise a result could depend on earlier runs.
        std::memset(static_cast<void *>(&fs), 0, sizeof fs);
        fs.drv = &disk;
        fs.part = part;
        if (f_mount(&fs) != FR_OK) continue;
        DWORD nfree;
        (void)f_getfree(&fs, &nfree);
        TCHAR label[40];
        DWORD vsn;
        (void)f_getlabel(&fs, label, &vsn);
        Budget b;
        walk(&fs, "/", 0, b);
        (void)f_chdir(&fs, "/");
        // A few writes over whatever the medium claims.
        FIL f;
        if (f_open(&fs, &f, "/fuzz new file.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
            static const uint8_t junk[3000] = {1};
            UINT bw;
            (void)f_write(&f, junk, sizeof junk, &bw);
            (void)f_close(&f);
        }
        (void)f_mkdir(&fs, "/fuzzdir");
        (void)f_rename(&fs, "/fuzz new file.txt", "/fuzzdir/renamed.txt");
        (void)f_unlink(&fs, "/fuzzdir/renamed.txt");
        (void)f_unlink(&fs, "/fuzzdir");
        (void)f_setlabel(&fs, "FUZZ");
        (void)f_umount(&fs);
    }
    return 0;
}
