// Host system services: the kernel log file, reboot by re-executing the firmware, device id and random bytes.
// The log is appended with single writes so lines from threads and from successive boots never interleave.
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <host/system_sim.h>
#include <host/world.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

namespace {

// Provides kernel logging, reboot, the device id and random bytes to firmware running as a host
// process. Printed text goes through vprintk, which opens the log on first use and writes while
// holding g_log_lock. A reboot replaces the process image, so the statics here begin again at
// their initial values. The id and random calls consult values that the host_ setters change,
// which lets a caller inject an error or another id.
pthread_mutex_t g_log_lock = PTHREAD_MUTEX_INITIALIZER;
int g_log_fd = -1;
const char *g_log_path = nullptr;
char g_sim_log_path[1024];

// Call with g_log_lock held. A non-null g_log_path marks the choice as made, so the environment is
// read once per process and a failed open is not retried; later lines are then dropped because
// g_log_fd stays negative.
void open_log() {
    if (g_log_path != nullptr) {
        return;
    }
    const char *path = getenv("VELMORA_LOG");
    if (path != nullptr && path[0] != '\0') {
        g_log_path = path;
    } else if (host_sim_path("kernel.log", g_sim_log_path, sizeof g_sim_log_path) == 0) {
        g_log_path = g_sim_log_path;
    } else {
        g_log_path = "/dev/null";
    }
    if (strcmp(g_log_path, "-") == 0) {
        g_log_fd = STDERR_FILENO;
    } else {
        g_log_fd = open(g_log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

host_reboot_hook_t g_reboot_hook = nullptr;

// The chip's identifier is 16 bytes; callers asking for more get a short count.
uint8_t g_id[32] = {0x56, 0x4c, 0x4d, 0x52, 0x4e, 0x39, 0x34, 0x37, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
size_t g_id_length = 16;
int g_id_error = 0;
int g_csrand_error = 0;

} // namespace

extern "C" void vprintk(const char *fmt, va_list ap) {
    char line[512];
    int n = vsnprintf(line, sizeof line, fmt, ap);
    if (n < 0) {
        return;
    }
    // vsnprintf returns the length the full text needed, not what it stored. A 600-character
    // message gives n = 600, but only 511 characters and the terminator are in the buffer, so 511
    // are written.
    size_t len = size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
    pthread_mutex_lock(&g_log_lock);
    open_log();
    if (g_log_fd >= 0) {
        ssize_t ignored = write(g_log_fd, line, len);
        (void)ignored;
    }
    pthread_mutex_unlock(&g_log_lock);
}

extern "C" void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

extern "C" const char *host_log_path(void) {
    pthread_mutex_lock(&g_log_lock);
    open_log();
    const char *path = g_log_path;
    pthread_mutex_unlock(&g_log_lock);
    return path;
}

extern "C" void host_set_reboot_hook(host_reboot_hook_t hook) { g_reboot_hook = hook; }

// The hook runs first; if it returns, the reboot goes on to the re-execution below.
extern "C" void sys_reboot(int type) {
    printk("reboot (type %d)\n", type);
    if (g_reboot_hook != nullptr) {
        g_reboot_hook(type);
    }
    // A real reset starts every static afresh: run this program again with the arguments it had.
    static char cmdline[8192];
    static char *argv[128];
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    ssize_t len = fd >= 0 ? read(fd, cmdline, sizeof cmdline - 1) : -1;
    if (fd >= 0) {
        close(fd);
    }
    int argc = 0;
    // The arguments lie end to end, each closed by a zero byte. For the 6 bytes "fw\0-v\0",
    // argv[0] is offset 0, i moves to 3 for argv[1], then to 6, which ends the loop with argc = 2.
    // Stopping at 127 keeps a slot for the null pointer execv needs.
    for (ssize_t i = 0; i < len && argc < 127; argc++) {
        argv[argc] = &cmdline[i];
        i += ssize_t(strlen(&cmdline[i])) + 1;
    }
    argv[argc] = nullptr;
    if (argc > 0) {
        execv("/proc/self/exe", argv);
    }
    printk("reboot failed: cannot re-execute the firmware\n");
    _exit(1);
}

// Returns the injected error if one is set, otherwise the number of bytes copied: a 32-byte buffer
// with the default id gets 16.
extern "C" ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    if (g_id_error != 0) {
        return g_id_error;
    }
    size_t n = length < g_id_length ? length : g_id_length;
    memcpy(buffer, g_id, n);
    return ssize_t(n);
}

// A null id keeps the present bytes but still changes the reported length, and a nonzero error
// hides the id until a later call passes 0.
extern "C" void host_hwinfo_set(const uint8_t *id, size_t length, int error) {
    g_id_error = error;
    if (length > sizeof g_id) {
        length = sizeof g_id;
    }
    if (id != nullptr) {
        memcpy(g_id, id, length);
    }
    g_id_length = length;
}

extern "C" int sys_csrand_get(void *dst, size_t len) {
    if (g_csrand_error != 0) {
        return g_csrand_error;
    }
    uint8_t *out = static_cast<uint8_t *>(dst);
    while (len > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop advances by what arrived until
        // the request is filled.
        ssize_t n = getrandom(out, len, 0);
        if (n <= 0) {
            return -EIO;
        }
        out += n;
        len -= size_t(n);
    }
    return 0;
}

extern "C" void host_csrand_set_error(int error) { g_csrand_error = error; }

// There is no return value to carry a failure, so the whole buffer is zeroed, including any part
// already filled.
extern "C" void sys_rand_get(void *dst, size_t len) {
    if (sys_csrand_get(dst, len) != 0) {
        memset(dst, 0, len);
    }
}

extern "C" uint32_t sys_rand32_get(void) {
    uint32_t v = 0;
    sys_rand_get(&v, sizeof v);
    return v;
}
