// The 400 x 240 memory-in-pixel panel on SPI (world key `cs`, its chip select, active high). A
// message opens with a mode byte, its bits first on the wire first: 0x80 writes lines, 0x40 is the
// VCOM level, 0x20 clears the memory; then per line its 1-based address, bits reversed, 50 bytes
// of pixels (first pixel in the top bit, 1 white) and a dummy byte; a final dummy byte closes the
// message. The glass shows the memory; a message must flip VCOM against the one before (a panel
// held at one VCOM level degrades), and the log counts the messages that do not.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/gpio_sim.h>
#include <host/panel_sim.h>
#include <host/spi_sim.h>
#include <host/world.h>
#include <zephyr/devicetree.h>

#include "panel_internal.h"

namespace {

constexpr int k_width = 400;
constexpr int k_height = 240;
constexpr int k_line_bytes = k_width / 8;

enum State { IDLE, ADDRESS, DATA, LINE_DUMMY, CLEAR_DUMMY, HOLD_DUMMY, DONE };

struct SharpPanel {
    char name[32];
    char log_name[40];
    pthread_mutex_t lock;
    uint8_t memory[k_height][k_line_bytes];
    int cs_port, cs_pin;
    State state;
    int line;  // 0-based line being written, or -1 for an out-of-range address
    int column;
    int lines_written;
    int last_vcom;  // -1 before the first message
    uint32_t stale_vcom;
    bool dirty;
};

uint8_t reverse_bits(uint8_t b) {
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

int write_png(SharpPanel *p, char *path, size_t size) {
    char file[48];
    snprintf(file, sizeof file, "%s.png", p->name);
    int rc = host_sim_path(file, path, size);
    if (rc != 0) {
        return rc;
    }
    static uint8_t rgb[k_width * k_height * 3];
    for (int y = 0; y < k_height; y++) {
        for (int x = 0; x < k_width; x++) {
            uint8_t v = (p->memory[y][x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            memset(rgb + 3 * (y * k_width + x), v, 3);
        }
    }
    return host_png_write_rgb(path, rgb, k_width, k_height);
}

void mode_byte(SharpPanel *p, uint8_t b) {
    int vcom = (b & 0x40) != 0;
    if (p->last_vcom == vcom) {
        p->stale_vcom++;
        host_sim_log(p->log_name, "vcom not flipped (%u)", (unsigned)p->stale_vcom);
    }
    p->last_vcom = vcom;
    p->lines_written = 0;
    if (b & 0x20) {
        memset(p->memory, 0xFF, sizeof p->memory);
        p->dirty = true;
        host_sim_log(p->log_name, "clear vcom %d", vcom);
        p->state = CLEAR_DUMMY;
    } else if (b & 0x80) {
        p->state = ADDRESS;
    } else {
        host_sim_log(p->log_name, "hold vcom %d", vcom);
        p->state = HOLD_DUMMY;
    }
}

uint8_t on_exchange(void *ctx, uint8_t mosi) {
    SharpPanel *p = (SharpPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    if (host_gpio_level(p->cs_port, p->cs_pin) != 1) {
        p->state = IDLE;  // not selected: the bytes are for someone else
        pthread_mutex_unlock(&p->lock);
        return 0;
    }
    switch (p->state) {
        case IDLE:
            mode_byte(p, mosi);
            break;
        case ADDRESS: {
            if (mosi == 0 && p->lines_written > 0) {
                host_sim_log(p->log_name, "write %d lines vcom %d", p->lines_written, p->last_vcom);
                p->state = DONE;
                break;
            }
            int a = reverse_bits(mosi);
            p->line = a >= 1 && a <= k_height ? a - 1 : -1;
            p->column = 0;
            p->state = DATA;
            break;
        }
        case DATA:
            if (p->line >= 0) {
                p->memory[p->line][p->column] = mosi;
                p->dirty = true;
            }
            if (++p->column == k_line_bytes) {
                p->state = LINE_DUMMY;
            }
            break;
        case LINE_DUMMY:
            p->lines_written++;
            p->state = ADDRESS;
            break;
        case CLEAR_DUMMY:
        case HOLD_DUMMY:
            p->state = DONE;
            break;
        case DONE:
            break;
    }
    pthread_mutex_unlock(&p->lock);
    return 0;
}

void on_select(void *ctx, bool selected) {
    SharpPanel *p = (SharpPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    if (selected) {
        // chip select falls between messages without a byte to show it: a closed message ends here
        if (p->state == DONE) {
            p->state = IDLE;
        }
        pthread_mutex_unlock(&p->lock);
        return;
    }
    if (p->dirty && (p->state == DONE || host_gpio_level(p->cs_port, p->cs_pin) != 1)) {
        char path[512];
        write_png(p, path, sizeof path);
        p->dirty = false;
    }
    if (host_gpio_level(p->cs_port, p->cs_pin) != 1) {
        p->state = IDLE;
    }
    pthread_mutex_unlock(&p->lock);
}

// A message the driver ended by dropping chip select between transfers starts the next afresh.
void sharp_flush(void *ctx) {
    SharpPanel *p = (SharpPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    if (p->dirty) {
        char path[512];
        write_png(p, path, sizeof path);
        p->dirty = false;
    }
    pthread_mutex_unlock(&p->lock);
}

int sharp_png(void *ctx, char *reply, size_t reply_size) {
    SharpPanel *p = (SharpPanel *)ctx;
    pthread_mutex_lock(&p->lock);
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

int sharp_pixel(void *ctx, int x, int y, char *reply, size_t reply_size) {
    SharpPanel *p = (SharpPanel *)ctx;
    if (x < 0 || y < 0 || x >= k_width || y >= k_height) {
        snprintf(reply, reply_size, "pixel outside the glass");
        return 1;
    }
    pthread_mutex_lock(&p->lock);
    int v = (p->memory[y][x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    pthread_mutex_unlock(&p->lock);
    snprintf(reply, reply_size, "%d", v);
    return 0;
}

}  // namespace

int host_panel_sharp_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                            char *err, size_t err_size) {
    const char *bus = host_world_value(s, "bus");
    if (bus == nullptr || strcmp(bus, "LPSPI1") != 0) {
        snprintf(err, err_size, "panel %s needs bus = LPSPI1", name);
        return -1;
    }
    int cs_port, cs_pin;
    const char *cs = host_world_value(s, "cs");
    if (cs == nullptr || host_world_pin(cs, &cs_port, &cs_pin) != 0) {
        snprintf(err, err_size, "panel %s: cs names its chip select pin, as in cs = \"P0_24\"", name);
        return -1;
    }
    SharpPanel *p = (SharpPanel *)calloc(1, sizeof(SharpPanel));
    if (p == nullptr) {
        snprintf(err, err_size, "out of memory");
        return -1;
    }
    snprintf(p->name, sizeof p->name, "%s", name);
    snprintf(p->log_name, sizeof p->log_name, "%s.log", name);
    pthread_mutex_init(&p->lock, nullptr);
    p->cs_port = cs_port;
    p->cs_pin = cs_pin;
    p->last_vcom = -1;
    p->state = IDLE;
    static host_spi_peer peer;
    peer = {on_select, on_exchange, p};
    host_spi_set_peer(&host_dev_flexcomm1_lpspi1, &peer);
    ops->ctx = p;
    ops->png = sharp_png;
    ops->pixel = sharp_pixel;
    ops->flush = sharp_flush;
    return 0;
}
