// Benchmark of the FAT engine on a RAM-backed volume: sequential write and read throughput, and
// the sector writes that single operations cost (the figure that matters for flash wear).
#include "extmod/fat/ff.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Backing store of the emulated disk, addressed in 512-byte sectors. The counter grows by sectors,
// not by calls, so one disk_write of 8 sectors adds 8, and a difference of two readings is the
// cost in sectors.
struct Ram {
    std::vector<uint8_t> img;
    uint64_t writes = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reports the failing step and passes success on as a bool, so calls chain with && or || and stop
// at the first failure.
bool check(FRESULT r, const char *what) {
    if (r != FR_OK) std::fprintf(stderr, "%s failed: %d\n", what, int(r));
    return r == FR_OK;
}

}  // namespace

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    auto *d = static_cast<Ram *>(drv);
    // The end sector is worked out in 64 bits, so a large start plus count cannot wrap and pass as
    // in range.
    if ((uint64_t(sector) + count) * 512 > d->img.size()) return RES_ERROR;
    std::memcpy(buff, d->img.data() + uint64_t(sector) * 512, count * 512);
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    auto *d = static_cast<Ram *>(drv);
    if ((uint64_t(sector) + count) * 512 > d->img.size()) return RES_ERROR;
    std::memcpy(d->img.data() + uint64_t(sector) * 512, buff, count * 512);
    // Counted after the range check and the copy, so a refused request leaves the figure
    // unchanged.
    d->writes += count;
    return RES_OK;
}

// Answers what mounting asks: 512 matches the engine's sector size, the sector count (131072 for
// 64 MiB) caps the volume, and a status of 0 means ready and not write-protected.
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    auto *d = static_cast<Ram *>(drv);
    switch (cmd) {
        case CTRL_SYNC: return RES_OK;
        case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = LBA_t(d->img.size() / 512); return RES_OK;
        case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = 512; return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: *static_cast<DSTATUS *>(buff) = 0; return RES_OK;
        default: return RES_PARERR;
    }
}

// A constant clock makes runs repeatable. It also lets f_sync's byte comparison find an unchanged
// entry, so closing a just-created empty file does not rewrite it for a new time.
DWORD get_fattime() { return 0x49218571; }
DWORD make_volid() { return 0x0BADCAFE; }

int main() {
    struct Setup { const char *name; BYTE opt; uint32_t mib; };
    const Setup setups[] = {{"FAT16 64 MiB", FM_FAT | FM_SFD, 64}, {"FAT32 256 MiB", FM_FAT32 | FM_SFD, 256}};
    for (const Setup &s : setups) {
        Ram ram;
        ram.img.assign(size_t(s.mib) << 20, 0);
        static FATFS fs;
        // The object is static and outlives each pass, so what it holds about the previous volume,
        // whose Ram is already destroyed, is wiped before drv is set.
        std::memset(static_cast<void *>(&fs), 0, sizeof fs);
        fs.drv = &ram;
        BYTE work[512];
        if (!check(f_mkfs(&fs, s.opt, 0, work, sizeof work), "mkfs") || !check(f_mount(&fs), "mount")) return 1;
        std::printf("%s, %u-byte clusters\n", s.name, unsigned(fs.csize) * 512);

        const size_t total = size_t(32) << 20;
        // 4096 bytes are 8 whole sectors and the offset stays aligned, so these transfers bypass
        // the per-file sector buffer.
        const UINT chunk = 4096;
        std::vector<uint8_t> buf(chunk, 0x5A);
        static FIL f;
        auto t0 = std::chrono::steady_clock::now();
        if (!check(f_open(&fs, &f, "/seq.bin", FA_WRITE | FA_CREATE_ALWAYS), "open")) return 1;
        for (size_t done = 0; done < total; done += chunk) {
            UINT bw;
            // A full volume gives FR_OK with a short count, so the count is tested as well as the
            // result.
            if (!check(f_write(&f, buf.data(), chunk, &bw), "write") || bw != chunk) return 1;
        }
        // Closing stays inside the timed span because it writes back the directory entry and
        // pending FAT changes.
        if (!check(f_close(&f), "close")) return 1;
        double tw = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        if (!check(f_open(&fs, &f, "/seq.bin", FA_READ), "open")) return 1;
        for (size_t done = 0; done < total; done += chunk) {
            UINT br;
            if (!check(f_read(&f, buf.data(), chunk, &br), "read") || br != chunk) return 1;
        }
        (void)f_close(&f);
        double tr = seconds_since(t0);
        std::printf("  sequential write %8.1f MB/s, read %8.1f MB/s (32 MiB in 4 KiB calls)\n",
                    total / tw / 1e6, total / tr / 1e6);
        if (!check(f_unlink(&fs, "/seq.bin"), "unlink")) return 1;

        // Sector writes per operation, after a warm-up that settles the FSInfo sector.
        (void)f_mkdir(&fs, "/warm");
        (void)f_unlink(&fs, "/warm");
        // Runs op between two readings of the write counter; a failed op prints no figure and ends
        // the chain below.
        auto measure = [&](const char *what, auto op) {
            uint64_t w0 = ram.writes;
            if (!op()) return false;
            std::printf("  %-34s %3llu sector writes\n", what, (unsigned long long)(ram.writes - w0));
            return true;
        };
        // The steps depend on each other: append, rename and unlink work on the file the step
        // before left behind.
        bool ok = measure("create (open new + close)", [&] {
            return check(f_open(&fs, &f, "/A long file name.txt", FA_WRITE | FA_CREATE_NEW), "open") &&
                   check(f_close(&f), "close");
        }) && measure("append 4 KiB in 512-byte writes", [&] {
            if (!check(f_open(&fs, &f, "/A long file name.txt", FA_WRITE | FA_OPEN_APPEND), "open")) return false;
            // Eight aligned full sectors go straight to disk_write, so 8 of the reported writes
            // are file data and the rest is bookkeeping.
            for (int i = 0; i < 8; i++) {
                UINT bw;
                if (!check(f_write(&f, buf.data(), 512, &bw), "write")) return false;
            }
            return check(f_close(&f), "close");
        }) && measure("rename", [&] {
            return check(f_rename(&fs, "/A long file name.txt", "/Another long name.txt"), "rename");
        }) && measure("unlink", [&] {
            return check(f_unlink(&fs, "/Another long name.txt"), "unlink");
        });
        if (!ok) return 1;
        (void)f_umount(&fs);
    }
    return 0;
}
