// The simulated computer on the board's USB port. It does what a desktop computer does with the
// board: enumerates it, opens its serial ports (ptys in the sim directory), mounts the drive by
// reading sectors over SCSI and writes files onto it as FAT, directory and data sectors through
// WRITE(10) followed by SYNCHRONIZE CACHE (drive.cpp), and keeps a host folder on the drive. It is
// driven by its own thread and by the control commands "usb" and "flash".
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

#include "drive.h"
#include "serial_ptys.h"

using namespace computer;

namespace {

constexpr uint32_t SECTOR = 512;
constexpr int POLL_MS = 200;

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
std::string folder;
bool attached = false;
host_usb_enumeration enumeration;

// ---- Files between the folder and the drive -----------------------------------------------------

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

bool host_write_file(const std::string &path, const std::vector<uint8_t> &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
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

// The computer outlives a reset of the board, which starts this program afresh (same process):
// the stamps of what it last put on the drive are kept in the sim directory for that, and are
// taken back only by the same process, never by a new start of the board.
void save_synced() {
    char path[512];
    if (host_sim_path("usb-folder.state", path, sizeof path) != 0) {
        return;
    }
    std::string tmp = std::string(path) + ".new";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        return;
    }
    std::fprintf(f, "%ld %s\n", (long)getpid(), folder.c_str());
    for (auto &e : synced) {
        std::fprintf(f, "%lld %lld %s\n", e.second.mtime_ns, e.second.size, e.first.c_str());
    }
    if (std::fclose(f) == 0) {
        (void)rename(tmp.c_str(), path);
    }
}

void load_synced() {
    char path[512];
    if (host_sim_path("usb-folder.state", path, sizeof path) != 0) {
        return;
    }
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        return;
    }
    char line[4096];
    long pid = 0;
    bool same = false;
    if (std::fgets(line, sizeof line, f) != nullptr) {
        char *rest = nullptr;
        pid = std::strtol(line, &rest, 10);
        line[std::strcspn(line, "\n")] = '\0';
        same = pid == (long)getpid() && rest != nullptr && *rest == ' ' && folder == rest + 1;
    }
    while (same && std::fgets(line, sizeof line, f) != nullptr) {
        long long mtime = 0, size = 0;
        int at = 0;
        line[std::strcspn(line, "\n")] = '\0';
        if (std::sscanf(line, "%lld %lld %n", &mtime, &size, &at) == 2 && line[at] == '/') {
            synced[line + at] = stamp_t{mtime, size};
        }
    }
    std::fclose(f);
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
        (void)f_unlink(view_fs(), path.c_str());
    }
    if (f_syncfs(view_fs()) != FR_OK || !flush_cache()) {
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
    if (!changed.empty() || !removed.empty()) {
        save_synced();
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
    cache_clear();
    bool mounted = mount_view();
    log_line("capacity %u sectors, %s", (unsigned)capacity, mounted ? "mounted" : "no FAT volume");
    if (mounted && !folder.empty()) {
        std::map<std::string, stamp_t> now;
        scan_folder("", &now);
        if (now.empty()) {
            log_line("copied %d file(s) into %s", copy_out("/", folder), folder.c_str());
            scan_folder("", &now);
        }
        // Files that already match the drive count as written. A file left untouched in the folder
        // since it last matched the drive (after a reset, say) takes what the board wrote there
        // meanwhile, as a computer shows the drive again; the folder's other files go on the drive.
        std::map<std::string, stamp_t> before;
        before.swap(synced);
        int refreshed = 0;
        for (auto &e : now) {
            std::vector<uint8_t> a, b;
            if (!host_read_file(folder + e.first, &a)) {
                continue;
            }
            bool on_drive = drive_read_file(e.first, &b);
            if (on_drive && a == b) {
                synced[e.first] = e.second;
                continue;
            }
            auto was = before.find(e.first);
            if (was == before.end() || !(was->second == e.second)) {
                continue;  // edited in the folder: it goes on the drive
            }
            if (!on_drive) {
                refreshed += unlink((folder + e.first).c_str()) == 0;
            } else if (host_write_file(folder + e.first, b)) {
                refreshed++;
            }
        }
        if (refreshed > 0) {
            now.clear();
            scan_folder("", &now);
            for (auto &e : now) {
                auto was = before.find(e.first);
                if (synced.find(e.first) == synced.end() && was != before.end()) {
                    std::vector<uint8_t> a, b;
                    if (host_read_file(folder + e.first, &a) && drive_read_file(e.first, &b) && a == b) {
                        synced[e.first] = e.second;
                    }
                }
            }
            log_line("refreshed %d file(s) in %s from the drive", refreshed, folder.c_str());
        }
        previous = now;
        save_synced();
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
            if (i) {
                all += ' ';
            }
            all += enumeration.functions[i];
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
        static FF_DIR dir;
        static FILINFO info;
        if (f_opendir(view_fs(), &dir, argv[2]) != FR_OK) {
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
        bool ok = verb == "put" ? drive_write_file(argv[2], data) : f_unlink(view_fs(), argv[2]) == FR_OK;
        if (!ok) {
            return reply_to(reply, size, 1, "can't change %s", argv[2]);
        }
        if (f_syncfs(view_fs()) != FR_OK || !flush_cache()) {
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
        // A folder that does not exist yet is made, and filled from the drive like an empty one.
        if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
            return -errno;
        }
        struct stat st;
        if (stat(dir, &st) != 0) {
            return -errno;
        }
        if (!S_ISDIR(st.st_mode)) {
            return -ENOTDIR;
        }
        char *real = realpath(dir, nullptr);
        if (real == nullptr) {
            return -errno;
        }
        folder = real;
        std::free(real);
        load_synced();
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
