// The simulated computer on the board's USB port. It does what a desktop computer does with the
// board: enumerates it, opens its serial ports (ptys in the sim directory), mounts the drive by
// reading sectors over SCSI and writes files onto it as FAT, directory and data sectors through
// WRITE(10) followed by SYNCHRONIZE CACHE. Its FAT view is the firmware's own FAT engine over a
// sector cache of its own; nothing of the board's file-system state is shared.
#include <host/usb_computer.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <host/flash_sim.h>
#include <host/usb_host_sim.h>
#include <host/world.h>
#include <zephyr/device.h>

#include "extmod/fat/ff.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "serial_ptys.h"

namespace {

constexpr uint32_t SECTOR = 512;
// Sectors read ahead on a miss, and the longest WRITE(10) the computer sends.
constexpr uint32_t READ_AHEAD = 8;
constexpr uint32_t MAX_WRITE = 64;
constexpr int POLL_MS = 200;

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
std::string folder;
bool attached = false;
host_usb_enumeration enumeration;
uint32_t capacity = 0;  // sectors of the medium
// The last failure the drive reported, for the control channel ("MEDIUM ERROR at 1234").
char last_error[96] = "";

void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    host_sim_log("usb.log", "%s", text);
}

// ---- SCSI ------------------------------------------------------------------------------------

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

// One command; true when it passed. A failure is recorded with its sense key.
bool scsi(const uint8_t *cdb, size_t n, void *data, uint32_t len, bool in, uint32_t lba = 0) {
    host_usb_csw csw = {0, 0};
    int rc = host_usb_msc_command(0, cdb, n, data, len, in, &csw);
    if (rc == 0 && csw.status == HOST_USB_CSW_PASSED) {
        return true;
    }
    uint8_t key = 0, asc = 0, ascq = 0;
    if (rc == 0) {
        host_usb_msc_sense(0, &key, &asc, &ascq);
    }
    snprintf(last_error, sizeof last_error, "%s at %u", rc != 0 ? "NO DEVICE" : sense_name(key), (unsigned)lba);
    log_line("command 0x%02x: %s (asc 0x%02x)", cdb[0], rc != 0 ? "no device" : sense_name(key), asc);
    return false;
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool rw10(bool write, uint32_t lba, uint32_t count, uint8_t *data) {
    uint8_t cdb[10] = {uint8_t(write ? 0x2A : 0x28), 0, 0, 0, 0, 0, 0, uint8_t(count >> 8), uint8_t(count), 0};
    put_be32(cdb + 2, lba);
    return scsi(cdb, sizeof cdb, data, count * SECTOR, !write, lba);
}

bool write_protected() {
    const uint8_t cdb[6] = {0x1A, 0, 0x3F, 0, 4, 0};
    uint8_t reply[4] = {0, 0, 0, 0};
    return !scsi(cdb, sizeof cdb, reply, sizeof reply, true) || (reply[2] & 0x80) != 0;
}

bool synchronize_cache() {
    const uint8_t cdb[10] = {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return scsi(cdb, sizeof cdb, nullptr, 0, false);
}

// ---- Sector cache and the FAT view -----------------------------------------------------------

struct sector_t {
    uint8_t data[SECTOR];
    bool dirty;
};
std::map<uint32_t, sector_t> cache;

int cache_read(ko_obj_t, uint8_t *dest, uint32_t block, uint32_t count) {
    for (uint32_t i = 0; i < count; i++, dest += SECTOR) {
        uint32_t b = block + i;
        auto it = cache.find(b);
        if (it == cache.end()) {
            uint32_t n = capacity - b < READ_AHEAD ? capacity - b : READ_AHEAD;
            if (b >= capacity || n == 0) {
                return 1;
            }
            std::vector<uint8_t> buf(size_t(n) * SECTOR);
            if (!rw10(false, b, n, buf.data())) {
                return 1;
            }
            for (uint32_t k = 0; k < n; k++) {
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
    if (block >= capacity || count > capacity - block) {
        return 1;
    }
    for (uint32_t i = 0; i < count; i++, src += SECTOR) {
        sector_t &s = cache[block + i];
        std::memcpy(s.data, src, SECTOR);
        s.dirty = true;
    }
    return 0;
}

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
        while (it != cache.end() && it->second.dirty && it->first == first + members.size() && members.size() < MAX_WRITE) {
            run.insert(run.end(), it->second.data, it->second.data + SECTOR);
            members.push_back(&it->second);
            ++it;
        }
        if (!rw10(true, first, uint32_t(members.size()), run.data())) {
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

fs_user_mount_t view;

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
    view.blockdev.readblocks[2] = KO_OBJ_FROM_PTR((void *)cache_read);
    view.blockdev.writeblocks[1] = self;
    view.blockdev.writeblocks[2] = KO_OBJ_FROM_PTR((void *)cache_write);
    view.blockdev.u.ioctl[1] = self;
    view.blockdev.u.ioctl[2] = KO_OBJ_FROM_PTR((void *)cache_ioctl);
    view.fatfs.part = 0;
    return f_mount(&view.fatfs) == FR_OK;
}

// ---- Files between the folder and the drive -----------------------------------------------------

FIL fil;
FILINFO info;

bool drive_read_file(const std::string &path, std::vector<uint8_t> *out) {
    fil = FIL();
    if (f_open(&view.fatfs, &fil, path.c_str(), FA_READ) != FR_OK) {
        return false;
    }
    out->resize(size_t(f_size(&fil)));
    UINT got = 0;
    bool ok = out->empty() || (f_read(&fil, out->data(), UINT(out->size()), &got) == FR_OK && got == out->size());
    (void)f_close(&fil);
    return ok;
}

bool drive_write_file(const std::string &path, const std::vector<uint8_t> &data) {
    // Parent folders first.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        FRESULT r = f_mkdir(&view.fatfs, path.substr(0, at).c_str());
        if (r != FR_OK && r != FR_EXIST) {
            return false;
        }
    }
    fil = FIL();
    FRESULT fr = f_open(&view.fatfs, &fil, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (fr != FR_OK) {
        log_line("open %s for writing: %d", path.c_str(), int(fr));
        return false;
    }
    UINT put = 0;
    bool ok = data.empty() || (f_write(&fil, data.data(), UINT(data.size()), &put) == FR_OK && put == data.size());
    return f_close(&fil) == FR_OK && ok;
}

bool host_read_file(const std::string &path, std::vector<uint8_t> *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    out->clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->insert(out->end(), buf, buf + n);
    }
    std::fclose(f);
    return true;
}

// Editor leftovers and hidden files stay on the computer.
bool skipped(const char *name) {
    size_t n = std::strlen(name);
    return name[0] == '.' || (n > 0 && name[n - 1] == '~');
}

struct stamp_t {
    long long mtime_ns;
    long long size;
    bool operator==(const stamp_t &o) const { return mtime_ns == o.mtime_ns && size == o.size; }
};

void scan_folder(const std::string &rel, std::map<std::string, stamp_t> *out) {
    std::string dir = folder + rel;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (struct dirent *e = readdir(d)) {
        if (skipped(e->d_name)) {
            continue;
        }
        std::string path = rel + "/" + e->d_name;
        struct stat st;
        if (stat((folder + path).c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            scan_folder(path, out);
        } else if (S_ISREG(st.st_mode)) {
            (*out)[path] = stamp_t{(long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, (long long)st.st_size};
        }
    }
    closedir(d);
}

// Files as they were when last put on the drive, and the scan before (a file is written once
// its stamp held still for one scan, so that a half-saved file is not taken).
std::map<std::string, stamp_t> synced;
std::map<std::string, stamp_t> previous;

// Copies every file of the drive folder `path` into the host folder.
int copy_out(const std::string &path, const std::string &to) {
    FF_DIR dir;
    if (f_opendir(&view.fatfs, &dir, path.c_str()) != FR_OK) {
        return -1;
    }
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
        std::string inner = (path == "/" ? "" : path) + "/" + e.first;
        if (e.second) {
            mkdir((to + inner).c_str(), 0777);
            int n = copy_out(inner, to);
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

// Puts the folder's changed files on the drive. The number of files written, or -1 with the
// reason in last_error (then the same changes are tried again at the next round).
int sync_folder(bool wait_for_quiet) {
    std::map<std::string, stamp_t> now;
    scan_folder("", &now);
    std::vector<std::string> changed, removed;
    for (auto &e : now) {
        auto s = synced.find(e.first);
        auto p = previous.find(e.first);
        bool quiet = !wait_for_quiet || (p != previous.end() && p->second == e.second);
        if ((s == synced.end() || !(s->second == e.second)) && quiet) {
            changed.push_back(e.first);
        }
    }
    for (auto &e : synced) {
        if (now.find(e.first) == now.end()) {
            removed.push_back(e.first);
        }
    }
    previous = now;
    if (changed.empty() && removed.empty() && !cache_dirty()) {
        return 0;
    }
    if (write_protected()) {
        snprintf(last_error, sizeof last_error, "write-protected");
        return -1;
    }
    if (!mount_view()) {
        snprintf(last_error, sizeof last_error, "no FAT volume");
        return -1;
    }
    int written = 0;
    for (const std::string &path : changed) {
        std::vector<uint8_t> data, old;
        if (!host_read_file(folder + path, &data)) {
            continue;
        }
        // What the drive already holds is not written again.
        if (drive_read_file(path, &old) && old == data) {
            continue;
        }
        if (!drive_write_file(path, data)) {
            snprintf(last_error, sizeof last_error, "can't write %s", path.c_str());
            return -1;
        }
        written++;
    }
    for (const std::string &path : removed) {
        (void)f_unlink(&view.fatfs, path.c_str());
    }
    if (f_syncfs(&view.fatfs) != FR_OK || !flush_cache()) {
        // Retried every round; logged once per failure, not per retry.
        static char logged[sizeof last_error] = "";
        if (std::strcmp(logged, last_error) != 0) {
            log_line("writing to the drive failed: %s", last_error);
            std::strcpy(logged, last_error);
        }
        return -1;
    }
    for (const std::string &path : changed) {
        synced[path] = now[path];
    }
    for (const std::string &path : removed) {
        synced.erase(path);
    }
    if (written > 0 || !removed.empty()) {
        log_line("wrote %d file(s), removed %d", written, int(removed.size()));
    }
    return written;
}

// ---- Attaching ---------------------------------------------------------------------------------

void hex(const uint8_t *data, size_t n, char *out, size_t size) {
    size_t at = 0;
    for (size_t i = 0; i < n && at + 3 < size; i++) {
        at += size_t(snprintf(out + at, size - at, i ? " %02x" : "%02x", data[i]));
    }
}

bool has_function(const char *name) {
    for (int i = 0; i < enumeration.function_count; i++) {
        if (std::strcmp(enumeration.functions[i], name) == 0) {
            return true;
        }
    }
    return false;
}

// Enumerates the device, opens its serial ports, reads the drive's capacity. Caller holds lock.
bool attach() {
    if (host_usb_enumerate(&enumeration) != 0) {
        return false;
    }
    char text[128];
    hex(enumeration.device_descriptor, sizeof enumeration.device_descriptor, text, sizeof text);
    log_line("device descriptor %s", text);
    log_line("configuration %u attributes 0x%02x power %u, language 0x%04x, \"%s\" \"%s\"",
             enumeration.config_value, enumeration.config_attributes, enumeration.config_max_power,
             enumeration.langid, enumeration.manufacturer, enumeration.product);
    if (has_function("cdc_acm_0")) {
        computer_pty_open(0, "usb_console");
    }
    if (has_function("cdc_acm_1")) {
        computer_pty_open(1, "usb_data");
    }
    attached = true;
    capacity = 0;
    if (!has_function("msc_0")) {
        return true;
    }
    const uint8_t tur[6] = {0, 0, 0, 0, 0, 0};
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    const uint8_t capacity10[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t reply[36];
    if (!scsi(tur, sizeof tur, nullptr, 0, false) || !scsi(inquiry, sizeof inquiry, reply, 36, true)) {
        log_line("no medium");
        return true;
    }
    log_line("disk \"%.8s\" \"%.16s\" \"%.4s\"", (char *)reply + 8, (char *)reply + 16, (char *)reply + 32);
    // The drive stays mounted until the computer lets it go, as a desktop keeps it.
    const uint8_t prevent[6] = {0x1E, 0, 0, 0, 1, 0};
    (void)scsi(prevent, sizeof prevent, nullptr, 0, false);
    if (!scsi(capacity10, sizeof capacity10, reply, 8, true)) {
        return true;
    }
    capacity = ((uint32_t(reply[0]) << 24) | (uint32_t(reply[1]) << 16) | (uint32_t(reply[2]) << 8) | reply[3]) + 1;
    cache.clear();
    bool mounted = mount_view();
    log_line("capacity %u sectors, %s", (unsigned)capacity, mounted ? "mounted" : "no FAT volume");
    if (mounted && !folder.empty()) {
        std::map<std::string, stamp_t> now;
        scan_folder("", &now);
        if (now.empty()) {
            log_line("copied %d file(s) into %s", copy_out("/", folder), folder.c_str());
            scan_folder("", &now);
        }
        synced.clear();
        previous = now;
        // Files that already match the drive count as written; the others go on the drive now.
        for (auto &e : now) {
            std::vector<uint8_t> a, b;
            if (host_read_file(folder + e.first, &a) && drive_read_file(e.first, &b) && a == b) {
                synced[e.first] = e.second;
            }
        }
        sync_folder(false);
    }
    return true;
}

void *computer_main(void *) {
    for (;;) {
        usleep(POLL_MS * 1000);
        pthread_mutex_lock(&lock);
        if (!attached && host_usb_device_enabled()) {
            attach();
        } else if (attached && capacity > 0 && !folder.empty()) {
            sync_folder(true);
        }
        pthread_mutex_unlock(&lock);
    }
    return nullptr;
}

// ---- Control commands --------------------------------------------------------------------------

int reply_to(char *reply, size_t size, int rc, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
int reply_to(char *reply, size_t size, int rc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reply, size, fmt, ap);
    va_end(ap);
    return rc;
}

bool hex_decode(const char *text, std::vector<uint8_t> *out) {
    size_t n = std::strlen(text);
    if (n % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char *end;
        long v = std::strtol(pair, &end, 16);
        if (*end != '\0') {
            return false;
        }
        out->push_back(uint8_t(v));
    }
    return true;
}

// usb device | config | strings | functions | plug | unplug | wp | ls PATH | cat PATH |
//     put PATH HEX | rm PATH | writesector LBA HEX | sync | copyout DIR | error
int cmd_usb_locked(int argc, char **argv, char *reply, size_t size) {
    if (argc < 2) {
        return reply_to(reply, size, 1, "usage: usb device|config|functions|plug|unplug|wp|ls|cat|put|rm|sync|copyout|error");
    }
    std::string verb = argv[1];
    if (verb == "plug" || verb == "unplug") {
        host_usb_set_vbus(verb == "plug");
        attached = false;
        capacity = 0;
        return reply_to(reply, size, 0, "%s", "");
    }
    if (verb == "error") {
        return reply_to(reply, size, 0, "%s", last_error);
    }
    if (!attached) {
        return reply_to(reply, size, 1, "not attached");
    }
    if (verb == "device") {
        hex(enumeration.device_descriptor, sizeof enumeration.device_descriptor, reply, size);
        return 0;
    }
    if (verb == "config") {
        return reply_to(reply, size, 0, "%u 0x%02x %u 0x%04x %s", enumeration.config_value,
                        enumeration.config_attributes, enumeration.config_max_power, enumeration.langid,
                        enumeration.high_speed ? "high" : "full");
    }
    if (verb == "strings") {
        return reply_to(reply, size, 0, "%s|%s", enumeration.manufacturer, enumeration.product);
    }
    if (verb == "functions") {
        std::string all;
        for (int i = 0; i < enumeration.function_count; i++) {
            all += (i ? " " : "") + std::string(enumeration.functions[i]);
        }
        return reply_to(reply, size, 0, "%s", all.c_str());
    }
    if (capacity == 0) {
        return reply_to(reply, size, 1, "no medium");
    }
    if (verb == "wp") {
        return reply_to(reply, size, 0, "%d", write_protected() ? 1 : 0);
    }
    // A raw WRITE(10) of one sector, as a computer that ignores the write-protect bit sends it.
    if (verb == "writesector" && argc == 4) {
        std::vector<uint8_t> data;
        if (!hex_decode(argv[3], &data) || data.size() > SECTOR) {
            return reply_to(reply, size, 1, "bad data");
        }
        data.resize(SECTOR, 0);
        uint32_t lba = uint32_t(std::strtoul(argv[2], nullptr, 0));
        bool ok = rw10(true, lba, 1, data.data()) && synchronize_cache();
        return ok ? reply_to(reply, size, 0, "%s", "") : reply_to(reply, size, 1, "%s", last_error);
    }
    if (verb == "sync") {
        int n = folder.empty() ? 0 : sync_folder(false);
        return n < 0 ? reply_to(reply, size, 1, "%s", last_error) : reply_to(reply, size, 0, "%d", n);
    }
    if (!mount_view()) {
        return reply_to(reply, size, 1, "no FAT volume");
    }
    if (verb == "ls" && argc == 3) {
        FF_DIR dir;
        if (f_opendir(&view.fatfs, &dir, argv[2]) != FR_OK) {
            return reply_to(reply, size, 1, "no folder %s", argv[2]);
        }
        std::string all;
        while (f_readdir(&dir, &info) == FR_OK && info.fname[0] != '\0') {
            all += (all.empty() ? "" : " ") + std::string(info.fname) + ((info.fattrib & AM_DIR) ? "/" : "");
        }
        (void)f_closedir(&dir);
        return reply_to(reply, size, 0, "%s", all.c_str());
    }
    if (verb == "cat" && argc == 3) {
        std::vector<uint8_t> data;
        if (!drive_read_file(argv[2], &data)) {
            return reply_to(reply, size, 1, "no file %s", argv[2]);
        }
        if (data.empty()) {
            return reply_to(reply, size, 0, "%s", "");
        }
        hex(data.data(), data.size(), reply, size);
        return 0;
    }
    if ((verb == "put" && argc == 4) || (verb == "rm" && argc == 3)) {
        std::vector<uint8_t> data;
        if (verb == "put" && !hex_decode(argv[3], &data)) {
            return reply_to(reply, size, 1, "bad data");
        }
        if (write_protected()) {
            return reply_to(reply, size, 1, "write-protected");
        }
        bool ok = verb == "put" ? drive_write_file(argv[2], data) : f_unlink(&view.fatfs, argv[2]) == FR_OK;
        if (!ok) {
            return reply_to(reply, size, 1, "can't change %s", argv[2]);
        }
        if (f_syncfs(&view.fatfs) != FR_OK || !flush_cache()) {
            return reply_to(reply, size, 1, "%s", last_error);
        }
        return reply_to(reply, size, 0, "%s", "");
    }
    if (verb == "copyout" && argc == 3) {
        mkdir(argv[2], 0777);
        return reply_to(reply, size, 0, "%d", copy_out("/", argv[2]));
    }
    return reply_to(reply, size, 1, "unknown usb command");
}

int cmd_usb(int argc, char **argv, char *reply, size_t size) {
    pthread_mutex_lock(&lock);
    int rc = cmd_usb_locked(argc, argv, reply, size);
    pthread_mutex_unlock(&lock);
    return rc;
}

// flash fault read|program|erase ADDRESS [TIMES] | flash clear: faults of the drive's NOR flash.
int cmd_flash(int argc, char **argv, char *reply, size_t size) {
    const struct device *nor = DEVICE_DT_GET(DT_NODELABEL(w25q64));
    if (argc == 2 && std::strcmp(argv[1], "clear") == 0) {
        host_flash_clear_faults(nor);
        return reply_to(reply, size, 0, "%s", "");
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "fault") == 0) {
        const char *const ops[] = {"read", "program", "erase"};
        for (int op = 0; op < 3; op++) {
            if (std::strcmp(argv[2], ops[op]) == 0) {
                long address = std::strtol(argv[3], nullptr, 0);
                int times = argc == 5 ? int(std::strtol(argv[4], nullptr, 0)) : 1;
                host_flash_inject_fault(nor, host_flash_op(op), off_t(address), -EIO, times);
                return reply_to(reply, size, 0, "%s", "");
            }
        }
    }
    return reply_to(reply, size, 1, "usage: flash fault read|program|erase ADDRESS [TIMES] | flash clear");
}

// [usb] in the world file: the board's USB controller and the cable.
//   speed = high|full   vbus_detect = 0|1   plugged = 0|1
int world_usb(const struct host_world_section *s, char *err, size_t err_size) {
    static const char *const known[] = {"speed", "vbus_detect", "plugged", nullptr};
    if (host_world_check_keys(s, known, err, err_size) != 0) {
        return -1;
    }
    const char *speed = host_world_value(s, "speed");
    const char *vbus = host_world_value(s, "vbus_detect");
    const char *plugged = host_world_value(s, "plugged");
    if ((speed != nullptr && std::strcmp(speed, "high") != 0 && std::strcmp(speed, "full") != 0) ||
        (vbus != nullptr && std::strcmp(vbus, "0") != 0 && std::strcmp(vbus, "1") != 0) ||
        (plugged != nullptr && std::strcmp(plugged, "0") != 0 && std::strcmp(plugged, "1") != 0)) {
        snprintf(err, err_size, "usb: speed is high or full, vbus_detect and plugged 0 or 1");
        return -1;
    }
    host_usb_set_controller(speed == nullptr || std::strcmp(speed, "high") == 0,
                            vbus != nullptr && std::strcmp(vbus, "1") == 0);
    host_usb_set_vbus(plugged == nullptr || std::strcmp(plugged, "1") == 0);
    return 0;
}

}  // namespace

extern "C" void host_usb_computer_register(void) {
    host_control_register("usb", cmd_usb);
    host_control_register("flash", cmd_flash);
    host_world_register("usb", world_usb);
}

extern "C" int host_usb_computer_start(const char *dir) {
    if (dir != nullptr) {
        char *real = realpath(dir, nullptr);
        if (real == nullptr) {
            return -ENOENT;
        }
        folder = real;
        std::free(real);
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int rc = pthread_create(&thread, &attr, computer_main, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    return rc == 0 ? 0 : -EAGAIN;
}
