// The 296 x 128 black/white/red e-paper panel on 4-wire SPI: the data/command line (world key
// `dc`) tells each byte's kind, and the panel drives its busy line (world key `busy`, high while
// busy) for `busy_ms` milliseconds (default 200) after each refresh. Command 0x24 writes the black
// plane and 0x26 the red plane, each from its start, row by row, first pixel in the top bit
// (black plane: 1 white; red plane: 1 red, shown over black and white). Command 0x20 shows the
// planes on the glass (the PNG). Every command is logged with its parameters, each plane write by
// its plane and length, and anything sent while the panel is busy is logged as such.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <host/gpio_sim.h>
#include <host/panel_sim.h>
#include <host/spi_sim.h>
#include <host/world.h>
#include <zephyr/devicetree.h>

#include "panel_internal.h"

namespace {

constexpr int k_width = 296;
constexpr int k_height = 128;
constexpr int k_plane_bytes = k_width * k_height / 8;
constexpr uint8_t k_write_black = 0x24;
constexpr uint8_t k_write_red = 0x26;
constexpr uint8_t k_refresh = 0x20;

struct EPaperPanel {
    char name[32];
    char log_name[40];
    pthread_mutex_t lock;
    pthread_cond_t wake;
    uint8_t black[k_plane_bytes];
    uint8_t red[k_plane_bytes];
    uint8_t glass[k_height][k_width];  // 0 black, 1 white, 2 red: what the last refresh showed
    int dc_port, dc_pin;
    int busy_port, busy_pin;
    uint32_t busy_ms;
    bool busy;
    uint64_t busy_until_us;
    uint8_t command;
    bool have_command;
    uint8_t params[16];
    int have_params;
    uint8_t *plane;  // the plane being written, or null
    uint32_t cursor;
    uint32_t data_bytes;
    uint32_t busy_bytes;
};

uint64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

// Ends the command being received: its line in the log, then the length of its plane data.
void close_command(EPaperPanel *p) {
    if (!p->have_command) {
        return;
    }
    if (p->plane != nullptr) {
        host_sim_log(p->log_name, "%s %u", p->plane == p->black ? "black" : "red", (unsigned)p->data_bytes);
    } else if (p->command != k_refresh) {
        char line[80];
        int n = snprintf(line, sizeof line, "cmd %02x", p->command);
        for (int i = 0; i < p->have_params && n < (int)sizeof line - 4; i++) {
            n += snprintf(line + n, sizeof line - (size_t)n, " %02x", p->params[i]);
        }
        host_sim_log(p->log_name, "%s", line);
    }
    p->have_command = false;
    p->plane = nullptr;
    p->data_bytes = 0;
    p->have_params = 0;
}

int write_png(EPaperPanel *p, char *path, size_t size) {
    char file[48];
    snprintf(file, sizeof file, "%s.png", p->name);
    int rc = host_sim_path(file, path, size);
    if (rc != 0) {
        return rc;
    }
    static uint8_t rgb[k_width * k_height * 3];
    static const uint8_t colours[3][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
    for (int y = 0; y < k_height; y++) {
        for (int x = 0; x < k_width; x++) {
            memcpy(rgb + 3 * (y * k_width + x), colours[p->glass[y][x]], 3);
        }
    }
    return host_png_write_rgb(path, rgb, k_width, k_height);
}

void show_planes(EPaperPanel *p) {
    for (int y = 0; y < k_height; y++) {
        for (int x = 0; x < k_width; x++) {
            int i = y * k_width + x;
            int bit = 7 - i % 8;
            if ((p->red[i / 8] >> bit) & 1) {
                p->glass[y][x] = 2;
            } else {
                p->glass[y][x] = (uint8_t)((p->black[i / 8] >> bit) & 1);
            }
        }
    }
    char path[512];
    write_png(p, path, sizeof path);
}

// Drops the busy line once the refresh time has passed.
void *busy_thread(void *ctx) {
    EPaperPanel *p = (EPaperPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    for (;;) {
        while (!p->busy) {
            pthread_cond_wait(&p->wake, &p->lock);
        }
        uint64_t now = now_us();
        if (now < p->busy_until_us) {
            uint64_t left = p->busy_until_us - now;
            pthread_mutex_unlock(&p->lock);
            struct timespec ts = {(time_t)(left / 1000000u), (long)(left % 1000000u) * 1000};
            nanosleep(&ts, nullptr);
            pthread_mutex_lock(&p->lock);
            continue;
        }
        p->busy = false;
        host_gpio_drive(p->busy_port, p->busy_pin, 0);
        host_sim_log(p->log_name, "ready");
    }
    return nullptr;
}

void start_refresh(EPaperPanel *p) {
    show_planes(p);
    host_sim_log(p->log_name, "refresh");
    p->busy = true;
    p->busy_until_us = now_us() + (uint64_t)p->busy_ms * 1000u;
    host_gpio_drive(p->busy_port, p->busy_pin, 1);
    pthread_cond_signal(&p->wake);
}

uint8_t on_exchange(void *ctx, uint8_t mosi) {
    EPaperPanel *p = (EPaperPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    bool data = host_gpio_level(p->dc_port, p->dc_pin) != 0;
    if (p->busy) {
        // the controller ignores the bus while it drives the glass
        host_sim_log(p->log_name, "%s while busy", data ? "data" : "cmd");
        pthread_mutex_unlock(&p->lock);
        return 0;
    }
    if (!data) {
        close_command(p);
        p->command = mosi;
        p->have_command = true;
        if (mosi == k_write_black || mosi == k_write_red) {
            p->plane = mosi == k_write_black ? p->black : p->red;
            p->cursor = 0;
        } else if (mosi == k_refresh) {
            close_command(p);
            start_refresh(p);
        }
    } else if (p->plane != nullptr) {
        if (p->cursor < (uint32_t)k_plane_bytes) {
            p->plane[p->cursor++] = mosi;
        }
        p->data_bytes++;
    } else if (p->have_command && p->have_params < (int)sizeof p->params) {
        p->params[p->have_params++] = mosi;
    }
    pthread_mutex_unlock(&p->lock);
    return 0;
}

void on_select(void *, bool) {}

void epaper_flush(void *ctx) {
    EPaperPanel *p = (EPaperPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    close_command(p);
    pthread_mutex_unlock(&p->lock);
}

int epaper_png(void *ctx, char *reply, size_t reply_size) {
    EPaperPanel *p = (EPaperPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    close_command(p);
    char path[512];
    int rc = write_png(p, path, sizeof path);
    pthread_mutex_unlock(&p->lock);
    if (rc != 0) {
        snprintf(reply, reply_size, "cannot write %s.png", p->name);
        return 1;
    }
    snprintf(reply, reply_size, "%s", path);
    return 0;
}

// The glass at (x, y) as RGB hex, as the colour panel reports it.
int epaper_pixel(void *ctx, int x, int y, char *reply, size_t reply_size) {
    EPaperPanel *p = (EPaperPanel *)ctx;
    if (x < 0 || y < 0 || x >= k_width || y >= k_height) {
        snprintf(reply, reply_size, "pixel outside the glass");
        return 1;
    }
    static const char *const names[3] = {"000000", "ffffff", "ff0000"};
    pthread_mutex_lock(&p->lock);
    int v = p->glass[y][x];
    pthread_mutex_unlock(&p->lock);
    snprintf(reply, reply_size, "%s", names[v]);
    return 0;
}

}  // namespace

int host_panel_epaper_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                             char *err, size_t err_size) {
    const char *bus = host_world_value(s, "bus");
    if (bus == nullptr || strcmp(bus, "LPSPI1") != 0) {
        snprintf(err, err_size, "panel %s needs bus = LPSPI1", name);
        return -1;
    }
    int dc_port, dc_pin, busy_port, busy_pin;
    const char *dc = host_world_value(s, "dc");
    if (dc == nullptr || host_world_pin(dc, &dc_port, &dc_pin) != 0) {
        snprintf(err, err_size, "panel %s: dc names its data/command pin, as in dc = \"P0_24\"", name);
        return -1;
    }
    const char *busy = host_world_value(s, "busy");
    if (busy == nullptr || host_world_pin(busy, &busy_port, &busy_pin) != 0) {
        snprintf(err, err_size, "panel %s: busy names its busy pin, as in busy = \"P0_26\"", name);
        return -1;
    }
    uint32_t busy_ms = 200;
    const char *ms = host_world_value(s, "busy_ms");
    if (ms != nullptr) {
        char *end;
        unsigned long v = strtoul(ms, &end, 10);
        if (*ms == '\0' || *end != '\0' || v > 60000) {
            snprintf(err, err_size, "panel %s: busy_ms is 0-60000", name);
            return -1;
        }
        busy_ms = (uint32_t)v;
    }
    EPaperPanel *p = (EPaperPanel *)calloc(1, sizeof(EPaperPanel));
    if (p == nullptr) {
        snprintf(err, err_size, "out of memory");
        return -1;
    }
    snprintf(p->name, sizeof p->name, "%s", name);
    snprintf(p->log_name, sizeof p->log_name, "%s.log", name);
    pthread_mutex_init(&p->lock, nullptr);
    pthread_cond_init(&p->wake, nullptr);
    memset(p->black, 0xFF, sizeof p->black);
    memset(p->glass, 1, sizeof p->glass);
    p->dc_port = dc_port;
    p->dc_pin = dc_pin;
    p->busy_port = busy_port;
    p->busy_pin = busy_pin;
    p->busy_ms = busy_ms;
    host_gpio_drive(busy_port, busy_pin, 0);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, busy_thread, p) != 0) {
        snprintf(err, err_size, "cannot start the busy line of panel %s", name);
        return -1;
    }
    pthread_detach(thread);
    static host_spi_peer peer;
    peer = {on_select, on_exchange, p};
    host_spi_set_peer(&host_dev_flexcomm1_lpspi1, &peer);
    ops->ctx = p;
    ops->png = epaper_png;
    ops->pixel = epaper_pixel;
    ops->flush = epaper_flush;
    return 0;
}
