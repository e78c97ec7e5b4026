// The computer's side of the board's drive: SCSI commands through the host USB model, its sector
// cache, and the FAT view of the drive that the firmware's FAT engine makes over that cache.
#include "drive.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include <host/usb_host_sim.h>
#include <host/world.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"

namespace computer {

// Gives the simulated computer file access to the board's drive. The FAT engine works on a view
// whose block callbacks read and write an in-memory sector cache; a miss is fetched with READ(10)
// through scsi(), and writes stay in memory as dirty sectors until flush_cache sends them. The
// capacity must be set before mount_view, because the callbacks check their ranges against it.
// After a change, callers run f_syncfs and then flush_cache, so that the engine's own buffers
// reach the cache first.
uint32_t capacity = 0;
char last_error[96] = "";

void log_line(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    host_sim_log("usb.log", "%s", text);
}

namespace {

constexpr uint32_t SECTOR = 512;
// Sectors read ahead on a miss, and the longest WRITE(10) the computer sends.
constexpr uint32_t READ_AHEAD = 8;
// In sectors, so one command carries at most 64 * 512 = 32768 bytes.
constexpr uint32_t MAX_WRITE = 64;

const char *sense_name(uint8_t key) {
    switch (key) {
        case 0x2:
            return "NOT READY";
        case 0x3:
            return "MEDIUM ERROR";
        case 0x5:
            return "ILLEGAL REQUEST";
        case 0x7:
            return "DATA PROTECT";
        default:
            return "CHECK CONDITION";
    }
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A dirty sector holds data the drive has not accepted yet, so it must not be dropped or
// overwritten by a read.
struct sector_t {
    uint8_t data[SECTOR];
    bool dirty;
};
// Keyed by sector number; flush_cache relies on the map's ascending order to find consecutive
// sectors.
std::map<uint32_t, sector_t> cache;

int cache_read(ko_obj_t, uint8_t *dest, uint32_t block, uint32_t count) {
    for (uint32_t i = 0; i < count; i++, dest += SECTOR) {
        uint32_t b = block + i;
        auto it = cache.find(b);
        if (it == cache.end()) {
            // Read-ahead stops at the end of the drive: with capacity 100 and b = 97, n is 3. For
            // b beyond the end the subtraction wraps, but the next check returns before n is used.
            uint32_t n = capacity - b < READ_AHEAD ? capacity - b : READ_AHEAD;
            if (b >= capacity || n == 0) {
                return 1;
            }
            std::vector<uint8_t> buf(size_t(n) * SECTOR);
            if (!rw10(false, b, n, buf.data())) {
                return 1;
            }
            for (uint32_t k = 0; k < n; k++) {
                // Sectors already cached are left alone, since a read-ahead may run over dirty
                // ones that are newer than the drive's copy.
                if (cache.find(b + k) == cache.end()) {
                    sector_t s;
                    std::memcpy(s.data, buf.data() + size_t(k) * SECTOR, SECTOR);
                    s.dirty = false;
                    cache[b + k] = s;
                }
            }
            it = cache.find(b);
        }
        std::memcpy(dest, it->second.data, SECTOR);
    }
    return 0;
}

int cache_write(ko_obj_t, uint8_t *src, uint32_t block, uint32_t count) {
    // Comparing count with the remaining space avoids the overflow that block + count could have.
    // With capacity 100 and block 98, a count of 3 exceeds the remaining 2 and is refused.
    if (block >= capacity || count > capacity - block) {
        return 1;
    }
    for (uint32_t i = 0; i < count; i++, src += SECTOR) {
        // A missing entry is created without reading the drive, because the whole sector is
        // overwritten.
        sector_t &s = cache[block + i];
        std::memcpy(s.data, src, SECTOR);
        s.dirty = true;
    }
    return 0;
}

// A sync request succeeds without sending anything; the dirty sectors go out only in flush_cache.
bool cache_ioctl(ko_obj_t, uint32_t request, uint32_t, uint32_t *out) {
    *out = 0;
    switch (request) {
        case BDEV_OP_INIT:
        case BDEV_OP_DEINIT:
        case BDEV_OP_SYNC:
            return true;
        case BDEV_OP_BLOCK_COUNT:
            *out = capacity;
            return true;
        case BDEV_OP_BLOCK_SIZE:
            *out = SECTOR;
            return true;
        default:
            return false;
    }
}

fs_user_mount_t view;
// One file object serves both reading and writing, so only one file can be open at a time.
FIL fil;
FILINFO info;

}  // namespace

// One command; true when it passed. A failure is recorded with its sense key.
bool scsi(const uint8_t *cdb, size_t n, void *data, uint32_t len, bool in, uint32_t lba) {
    host_usb_csw csw = {0, 0};
    int rc = host_usb_msc_command(0, cdb, n, data, len, in, &csw);
    if (rc == 0 && csw.status == HOST_USB_CSW_PASSED) {
        return true;
    }
    // Sense data is asked for only when the command reached the device; otherwise the key stays 0
    // and the message says NO DEVICE.
    uint8_t key = 0, asc = 0, ascq = 0;
    if (rc == 0) {
        host_usb_msc_sense(0, &key, &asc, &ascq);
    }
    snprintf(last_error, sizeof last_error, "%s at %u", rc != 0 ? "NO DEVICE" : sense_name(key), (unsigned)lba);
    log_line("command 0x%02x: %s (asc 0x%02x)", cdb[0], rc != 0 ? "no device" : sense_name(key), asc);
    return false;
}

bool rw10(bool write, uint32_t lba, uint32_t count, uint8_t *data) {
    // The sector number goes big-endian into bytes 2 to 5 and the count into bytes 7 and 8; a
    // count of 64 becomes 0x00 0x40.
    uint8_t cdb[10] = {uint8_t(write ? 0x2A : 0x28), 0, 0, 0, 0, 0, 0, uint8_t(count >> 8), uint8_t(count), 0};
    put_be32(cdb + 2, lba);
    return scsi(cdb, sizeof cdb, data, count * SECTOR, !write, lba);
}

// Asks with MODE SENSE(6) and tests the top bit of the third header byte. A failed command counts
// as protected, so nothing is written on an unknown answer.
bool write_protected() {
    const uint8_t cdb[6] = {0x1A, 0, 0x3F, 0, 4, 0};
    uint8_t reply[4] = {0, 0, 0, 0};
    return !scsi(cdb, sizeof cdb, reply, sizeof reply, true) || (reply[2] & 0x80) != 0;
}

bool synchronize_cache() {
    const uint8_t cdb[10] = {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return scsi(cdb, sizeof cdb, nullptr, 0, false);
}

// Writes the changed sectors in runs of consecutive ones, then asks the drive to sync. On any
// failure the changed sectors stay, to be written again at the next attempt.
bool flush_cache() {
    bool wrote = false;
    for (auto it = cache.begin(); it != cache.end();) {
        if (!it->second.dirty) {
            ++it;
            continue;
        }
        uint32_t first = it->first;
        std::vector<uint8_t> run;
        std::vector<sector_t *> members;
        // A gap, a clean sector or the size limit ends the run. Dirty sectors 10, 11, 12 and 20 go
        // out as one write of three and one of one.
        while (it != cache.end() && it->second.dirty && it->first == first + members.size() && members.size() < MAX_WRITE) {
            run.insert(run.end(), it->second.data, it->second.data + SECTOR);
            // Pointers to map elements stay valid while the iterator moves on.
            members.push_back(&it->second);
            ++it;
        }
        if (!rw10(true, first, uint32_t(members.size()), run.data())) {
            // Runs sent earlier in this loop are already marked clean and are not repeated.
            return false;
        }
        for (sector_t *s : members) {
            s->dirty = false;
        }
        wrote = true;
    }
    return !wrote || synchronize_cache();
}

bool cache_dirty() {
    for (auto &e : cache) {
        if (e.second.dirty) {
            return true;
        }
    }
    return false;
}

// Mounts the drive afresh, as after a media change: what the board wrote since is seen. Sectors
// the drive refused before are kept and written again.
bool mount_view() {
    for (auto it = cache.begin(); it != cache.end();) {
        it = it->second.dirty ? std::next(it) : cache.erase(it);
    }
    fat_vfs_init_mount(&view);
    view.blockdev.flags = BDEV_FLAG_NATIVE | BDEV_FLAG_HAVE_IOCTL;
    ko_obj_t self = KO_OBJ_FROM_PTR(&view.blockdev);
    view.blockdev.readblocks[0] = view.blockdev.writeblocks[0] = view.blockdev.u.ioctl[0] = ko_const_none;
    view.blockdev.readblocks[1] = self;
    // The third slot holds a plain C function address instead of an interpreter object, which goes
    // with BDEV_FLAG_NATIVE above.
    view.blockdev.readblocks[2] = KO_OBJ_FROM_PTR((void *)cache_read);
    view.blockdev.writeblocks[1] = self;
    view.blockdev.writeblocks[2] = KO_OBJ_FROM_PTR((void *)cache_write);
    view.blockdev.u.ioctl[1] = self;
    view.blockdev.u.ioctl[2] = KO_OBJ_FROM_PTR((void *)cache_ioctl);
    view.fatfs.part = 0;
    return f_mount(view_fs()) == FR_OK;
}

FATFS *view_fs() { return &view.fatfs; }

// Unlike mount_view, this drops dirty sectors too, so unsent changes are lost.
void cache_clear() { cache.clear(); }


bool drive_read_file(const std::string &path, std::vector<uint8_t> *out) {
    fil = FIL();
    if (f_open(view_fs(), &fil, path.c_str(), FA_READ) != FR_OK) {
        return false;
    }
    out->resize(size_t(f_size(&fil)));
    UINT got = 0;
    // An empty file succeeds without a read, and a short read counts as failure.
    bool ok = out->empty() || (f_read(&fil, out->data(), UINT(out->size()), &got) == FR_OK && got == out->size());
    (void)f_close(&fil);
    return ok;
}

// Success means the data is in the FAT engine and the cache, not yet on the drive. For
// "/a/b/c.txt" the loop makes "/a" and then "/a/b"; the search starts at 1 to pass over the
// leading slash.
bool drive_write_file(const std::string &path, const std::vector<uint8_t> &data) {
    // Parent folders first.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        FRESULT r = f_mkdir(view_fs(), path.substr(0, at).c_str());
        // A folder that already exists is fine.
        if (r != FR_OK && r != FR_EXIST) {
            return false;
        }
    }
    fil = FIL();
    FRESULT fr = f_open(view_fs(), &fil, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (fr != FR_OK) {
        log_line("open %s for writing: %d", path.c_str(), int(fr));
        return false;
    }
    UINT put = 0;
    bool ok = data.empty() || (f_write(&fil, data.data(), UINT(data.size()), &put) == FR_OK && put == data.size());
    // The file is closed even after a failed write, and a failing close also fails the call.
    return f_close(&fil) == FR_OK && ok;
}

// Applied in both directions, by copy_out and by the folder scan, so that dot files and names
// ending in "~" are not carried across.
bool skipped(const char *name) {
    size_t n = std::strlen(name);
    return name[0] == '.' || (n > 0 && name[n - 1] == '~');
}

// Copies every file of the drive folder `path` into the host folder.
int copy_out(const std::string &path, const std::string &to) {
    FF_DIR dir;
    if (f_opendir(view_fs(), &dir, path.c_str()) != FR_OK) {
        return -1;
    }
    // The entries are collected before any is handled, because the recursive calls reuse the
    // shared info.
    std::vector<std::pair<std::string, bool>> entries;
    while (f_readdir(&dir, &info) == FR_OK && info.fname[0] != '\0') {
        entries.emplace_back(info.fname, (info.fattrib & AM_DIR) != 0);
    }
    (void)f_closedir(&dir);
    int count = 0;
    for (auto &e : entries) {
        if (skipped(e.first.c_str())) {
            continue;
        }
        // The root is treated as empty to avoid a double slash: "/" gives "/a.py", and "/lib"
        // gives "/lib/a.py".
        std::string inner = (path == "/" ? "" : path) + "/" + e.first;
        if (e.second) {
            mkdir((to + inner).c_str(), 0777);
            int n = copy_out(inner, to);
            // A subfolder that can't be opened returns -1 and must not lower the count.
            count += n > 0 ? n : 0;
            continue;
        }
        std::vector<uint8_t> data;
        if (!drive_read_file(inner, &data)) {
            continue;
        }
        if (FILE *f = std::fopen((to + inner).c_str(), "wb")) {
            if (!data.empty()) {
                std::fwrite(data.data(), 1, data.size(), f);
            }
            std::fclose(f);
            count++;
        }
    }
    return count;
}

}  // namespace computer
