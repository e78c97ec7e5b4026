// The sim directory: where the board's outputs land (pin log, kernel log, control socket, ...).
// Log files are opened once, appended with single writes and never buffered, so readers see every line.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <host/kernel_sim.h>
#include <host/world.h>

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
char g_dir[512];
bool g_dir_set = false;
bool g_dir_made = false;
bool g_enabled = true;

struct LogFile {
    char name[32];
    int fd;
};
constexpr int k_max_logs = 16;
LogFile g_logs[k_max_logs];
int g_log_count = 0;

// Caller holds g_lock.
void choose_dir() {
    if (g_dir_set) {
        return;
    }
    const char *env = getenv("VELMORA_SIM_DIR");
    snprintf(g_dir, sizeof g_dir, "%s", (env != nullptr && env[0] != '\0') ? env : "sim");
    g_dir_set = true;
}

// Caller holds g_lock. Makes the directory and any missing parents.
int make_dir() {
    if (g_dir_made) {
        return 0;
    }
    char path[sizeof g_dir];
    memcpy(path, g_dir, sizeof path);
    size_t len = strlen(path);
    for (size_t i = 1; i <= len; i++) {
        if (path[i] == '/' || path[i] == '\0') {
            char saved = path[i];
            path[i] = '\0';
            if (mkdir(path, 0755) != 0 && errno != EEXIST) {
                return -EIO;
            }
            path[i] = saved;
        }
    }
    struct stat st;
    if (stat(g_dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return -EIO;
    }
    g_dir_made = true;
    return 0;
}

// Caller holds g_lock.
int path_locked(const char *name, char *buf, size_t size) {
    if (!g_enabled) {
        return -ENOENT;
    }
    choose_dir();
    int n = snprintf(buf, size, "%s/%s", g_dir, name);
    if (n < 0 || size_t(n) >= size) {
        return -ENAMETOOLONG;
    }
    return make_dir();
}

} // namespace

extern "C" void host_sim_set_dir(const char *dir) {
    pthread_mutex_lock(&g_lock);
    snprintf(g_dir, sizeof g_dir, "%s", (dir != nullptr && dir[0] != '\0') ? dir : "sim");
    g_dir_set = true;
    g_dir_made = false;
    for (int i = 0; i < g_log_count; i++) {
        close(g_logs[i].fd);
    }
    g_log_count = 0;
    pthread_mutex_unlock(&g_lock);
}

extern "C" void host_sim_set_enabled(bool enabled) {
    pthread_mutex_lock(&g_lock);
    g_enabled = enabled;
    pthread_mutex_unlock(&g_lock);
}

extern "C" const char *host_sim_dir(void) {
    pthread_mutex_lock(&g_lock);
    choose_dir();
    pthread_mutex_unlock(&g_lock);
    return g_dir;
}

extern "C" int host_sim_path(const char *name, char *buf, size_t size) {
    pthread_mutex_lock(&g_lock);
    int rc = path_locked(name, buf, size);
    pthread_mutex_unlock(&g_lock);
    return rc;
}

extern "C" void host_sim_log(const char *name, const char *fmt, ...) {
    char line[512];
    int head = snprintf(line, sizeof line, "%llu ", (unsigned long long)host_uptime_us());
    va_list ap;
    va_start(ap, fmt);
    int body = vsnprintf(line + head, sizeof line - size_t(head), fmt, ap);
    va_end(ap);
    if (body < 0) {
        return;
    }
    size_t len = size_t(head) + size_t(body);
    if (len >= sizeof line - 1) {
        len = sizeof line - 2;
    }
    if (len == 0 || line[len - 1] != '\n') {
        line[len++] = '\n';
    }
    pthread_mutex_lock(&g_lock);
    int fd = -1;
    for (int i = 0; i < g_log_count; i++) {
        if (strcmp(g_logs[i].name, name) == 0) {
            fd = g_logs[i].fd;
            break;
        }
    }
    if (fd < 0 && g_log_count < k_max_logs && strlen(name) < sizeof g_logs[0].name) {
        char path[640];
        if (path_locked(name, path, sizeof path) == 0) {
            fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                snprintf(g_logs[g_log_count].name, sizeof g_logs[0].name, "%s", name);
                g_logs[g_log_count].fd = fd;
                g_log_count++;
            }
        }
    }
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, len);
        (void)ignored;
    }
    pthread_mutex_unlock(&g_lock);
}
