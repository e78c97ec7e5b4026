// The 320 x 240 16-bit colour panel: a controller on 3-wire SPI, each byte sent as 9 bits with
// its data/command bit first, or on 4-wire SPI (world key `dc = "P0_24"`), plain bytes whose kind
// the data/command line tells at each byte (high data, low command). Column (0x2A) and row (0x2B) windows take start and end as two
// big-endian 16-bit values; memory write (0x2C) fills the window row by row with RGB565 pixels,
// high byte first. Display on/off (0x29/0x28), inversion (0x21/0x20); other commands are logged.
#include <errno.h>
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

// Decodes the SPI byte stream into a frame buffer and shows it as a PNG file, as single pixel
// colours and as a command log. Bytes enter through on_exchange, which settles whether each is
// command or data and hands it to byte_in; that either collects parameters or stores pixels at a
// cursor moving through the window. Changes mark the picture dirty, and a background thread writes
// it out at intervals. The panel's mutex covers decoding, drawing and logging, so the helpers
// below the callbacks expect it to be held.
constexpr int k_width = 320;
constexpr int k_height = 240;
constexpr uint64_t k_png_interval_us = 40000;

struct ColorPanel {
    char name[32];
    char log_name[40];
    pthread_mutex_t lock;
    uint16_t ram[k_height][k_width];
    // 9-bit framing of the current transfer
    uint32_t acc;
    int bits;
    // the command being received
    uint8_t command;
    uint8_t params[8];
    int have_params;
    bool writing;
    // 0 when the next data byte is a pixel's high half, 1 when it is the low half.
    int pixel_half;
    uint16_t pixel;
    // window and cursor
    int x1, x2, y1, y2, x, y;
    bool on;
    bool inverted;
    bool dirty;
    uint64_t last_png_us;
    uint32_t data_bytes;
    // the data/command line of 4-wire wiring; port -1 for 9-bit framing
    int dc_port, dc_pin;
};

uint64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

// Pixel bytes are counted rather than logged one by one: a full frame becomes one line, "data
// 153600" (320 * 240 * 2).
void log_data_run(ColorPanel *p) {
    if (p->data_bytes != 0) {
        host_sim_log(p->log_name, "data %u", (unsigned)p->data_bytes);
        p->data_bytes = 0;
    }
}

void log_command(ColorPanel *p) {
    // Ends the pending data run first, so the log keeps the order in which things arrived.
    log_data_run(p);
    char line[64];
    int n = snprintf(line, sizeof line, "cmd %02x", p->command);
    for (int i = 0; i < p->have_params && n < (int)sizeof line - 4; i++) {
        n += snprintf(line + n, sizeof line - (size_t)n, " %02x", p->params[i]);
    }
    host_sim_log(p->log_name, "%s", line);
}

// Number of data bytes byte_in collects before the command runs. Commands giving 0 run as soon as
// their command byte arrives.
int params_for(uint8_t c) {
    switch (c) {
        case 0x2A: case 0x2B:
            return 4;
        case 0x36: case 0x3A: case 0x51:
            return 1;
        default:
            return 0;
    }
}

void run_command(ColorPanel *p) {
    const uint8_t *a = p->params;
    switch (p->command) {
        case 0x2A:
            // Bytes 01 3F give 319. Setting a window does not move the cursor; the next 0x2C does.
            p->x1 = a[0] << 8 | a[1];
            p->x2 = a[2] << 8 | a[3];
            break;
        case 0x2B:
            p->y1 = a[0] << 8 | a[1];
            p->y2 = a[2] << 8 | a[3];
            break;
        case 0x28: case 0x29:
            p->on = p->command == 0x29;
            p->dirty = true;
            break;
        case 0x20: case 0x21:
            p->inverted = p->command == 0x21;
            p->dirty = true;
            break;
        // Commands with no effect on the picture still reach the log below, with their parameters.
        default:
            break;
    }
    log_command(p);
}

void pixel_in(ColorPanel *p, uint8_t b) {
    p->data_bytes++;
    if (p->pixel_half == 0) {
        // F8 followed by 00 makes 0xF800, full red.
        p->pixel = (uint16_t)(b << 8);
        p->pixel_half = 1;
        return;
    }
    p->pixel |= b;
    p->pixel_half = 0;
    // The window comes unchecked from the bus, so pixels outside the panel are dropped here, while
    // the cursor still moves on to keep later pixels in place.
    if (p->x >= 0 && p->x < k_width && p->y >= 0 && p->y < k_height) {
        p->ram[p->y][p->x] = p->pixel;
    }
    p->dirty = true;
    // Window ends are inclusive: with x1 = 10 and x2 = 12 the columns run 10, 11, 12, then 10 on
    // the next row. After the last row the cursor returns to y1.
    if (++p->x > p->x2) {
        p->x = p->x1;
        if (++p->y > p->y2) {
            p->y = p->y1;
        }
    }
}

void byte_in(ColorPanel *p, bool data, uint8_t b) {
    if (!data) {
        p->command = b;
        p->have_params = 0;
        p->writing = b == 0x2C;
        // Logged at once because what follows is pixel data, not parameters. The cursor and the
        // half-pixel state restart, so a pixel left incomplete by an earlier write is forgotten.
        if (p->writing) {
            log_command(p);
            p->x = p->x1;
            p->y = p->y1;
            p->pixel_half = 0;
        } else if (params_for(b) == 0) {
            run_command(p);
        }
        return;
    }
    if (p->writing) {
        pixel_in(p, b);
        return;
    }
    int want = params_for(p->command);
    // Data beyond the expected count is ignored, so a command runs once per command byte.
    if (p->have_params < want) {
        p->params[p->have_params++] = b;
        if (p->have_params == want) {
            run_command(p);
        }
    }
}

// Resets only the bit framing, whichever way the select line moved. Command, parameter and cursor
// state survive, so a memory write can continue across several transfers.
void on_select(void *ctx, bool selected) {
    ColorPanel *p = (ColorPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    // Each transfer starts a fresh 9-bit framing; bits short of a word at its end are padding.
    p->acc = 0;
    p->bits = 0;
    (void)selected;
    pthread_mutex_unlock(&p->lock);
}

uint8_t on_exchange(void *ctx, uint8_t mosi) {
    ColorPanel *p = (ColorPanel *)ctx;
    if (p->dc_port >= 0) {
        // The line is sampled for each byte, before the panel lock is taken, so the GPIO call is
        // not made while holding it.
        bool data = host_gpio_level(p->dc_port, p->dc_pin) != 0;
        pthread_mutex_lock(&p->lock);
        byte_in(p, data, mosi);
        pthread_mutex_unlock(&p->lock);
        return 0xFF;
    }
    pthread_mutex_lock(&p->lock);
    // Words straddle byte boundaries: command 0x2C is sent as 0 00101100, so the first byte is
    // 0x16 and the ninth bit is the top bit of the next byte. Nine bytes carry eight words.
    for (int i = 7; i >= 0; i--) {
        p->acc = (p->acc << 1) | ((mosi >> i) & 1u);
        if (++p->bits == 9) {
            byte_in(p, (p->acc & 0x100) != 0, (uint8_t)p->acc);
            p->acc = 0;
            p->bits = 0;
        }
    }
    pthread_mutex_unlock(&p->lock);
    return 0xFF;
}

// Display off and inversion are applied on reading, not to the RAM, so switching the display back
// on brings the stored picture back.
void shown_rgb(const ColorPanel *p, int x, int y, uint8_t *rgb) {
    if (!p->on) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    uint16_t v = p->ram[y][x];
    if (p->inverted) {
        v = (uint16_t)~v;
    }
    uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    // Repeating the top bits in the low ones stretches 5 or 6 bits over the full range: 31 becomes
    // 248 + 7 = 255 and 16 becomes 128 + 4 = 132.
    rgb[0] = (uint8_t)(r << 3 | r >> 2);
    rgb[1] = (uint8_t)(g << 2 | g >> 4);
    rgb[2] = (uint8_t)(b << 3 | b >> 2);
}

// Caller holds the panel lock, so the picture cannot change while it is converted. `path` receives
// the file's location for the caller to report.
int write_png(ColorPanel *p, char *path, size_t size) {
    char file[64];
    snprintf(file, sizeof file, "%s.png", p->name);
    if (host_sim_path(file, path, size) != 0) {
        return -EIO;
    }
    static uint8_t rgb[k_width * k_height * 3];
    for (int y = 0; y < k_height; y++) {
        for (int x = 0; x < k_width; x++) {
            shown_rgb(p, x, y, rgb + (y * k_width + x) * 3);
        }
    }
    p->dirty = false;
    p->last_png_us = now_us();
    return host_png_write_rgb(path, rgb, k_width, k_height);
}

void write_if_due(ColorPanel *p, bool force) {
    // `force` skips the interval but not the dirty check. last_png_us starts at 0, so the first
    // change does not wait for an earlier write's interval to pass.
    if (p->dirty && (force || now_us() - p->last_png_us >= k_png_interval_us)) {
        char path[512];
        write_png(p, path, sizeof path);
    }
}

// Runs for the life of the process, so the panel must never be freed once this thread has started.
void *writer(void *ctx) {
    ColorPanel *p = (ColorPanel *)ctx;
    for (;;) {
        // 40000 us is 40000000 ns, below the one-second limit that tv_nsec must respect.
        struct timespec ts = {0, (long)k_png_interval_us * 1000};
        nanosleep(&ts, nullptr);
        pthread_mutex_lock(&p->lock);
        // Only the picture: a data run is logged whole, when the next command or request ends it.
        write_if_due(p, false);
        pthread_mutex_unlock(&p->lock);
    }
    return nullptr;
}

int color_png(void *ctx, char *reply, size_t reply_size) {
    ColorPanel *p = (ColorPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    char path[512];
    log_data_run(p);
    // Written even when nothing has changed, so a request gets a file from the current state,
    // unlike a flush.
    int rc = write_png(p, path, sizeof path);
    pthread_mutex_unlock(&p->lock);
    if (rc != 0) {
        snprintf(reply, reply_size, "cannot write %s.png", p->name);
        return 1;
    }
    snprintf(reply, reply_size, "%s", path);
    return 0;
}

int color_pixel(void *ctx, int x, int y, char *reply, size_t reply_size) {
    ColorPanel *p = (ColorPanel *)ctx;
    if (x < 0 || y < 0 || x >= k_width || y >= k_height) {
        snprintf(reply, reply_size, "pixel outside the %dx%d panel", k_width, k_height);
        return 1;
    }
    uint8_t rgb[3];
    pthread_mutex_lock(&p->lock);
    // Gives the colour as displayed: a stored 0xF800 reads ff0000, 00ffff when inverted, and
    // 000000 while the display is off.
    shown_rgb(p, x, y, rgb);
    pthread_mutex_unlock(&p->lock);
    snprintf(reply, reply_size, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return 0;
}

void color_flush(void *ctx) {
    ColorPanel *p = (ColorPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    log_data_run(p);
    write_if_due(p, true);
    pthread_mutex_unlock(&p->lock);
}

}  // namespace

int host_panel_color_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                            char *err, size_t err_size) {
    const char *bus = host_world_value(s, "bus");
    if (bus == nullptr || strcmp(bus, "LPSPI1") != 0) {
        snprintf(err, err_size, "panel %s needs bus = LPSPI1", name);
        return -1;
    }
    if (host_world_value(s, "address") != nullptr) {
        snprintf(err, err_size, "panel %s: an SPI panel has no address", name);
        return -1;
    }
    // Port -1 stays when the section has no dc key, and selects 9-bit framing in on_exchange.
    int dc_port = -1, dc_pin = 0;
    if (const char *dc = host_world_value(s, "dc")) {
        if (host_world_pin(dc, &dc_port, &dc_pin) != 0) {
            snprintf(err, err_size, "panel %s: dc names a pin, as in dc = \"P0_24\"", name);
            return -1;
        }
    }
    // All checks come before this allocation, so their error returns have nothing to release.
    // Zeroed memory means display off, not inverted, window start at 0,0 and a black picture until
    // 0x29 arrives.
    ColorPanel *p = (ColorPanel *)calloc(1, sizeof(ColorPanel));
    if (p == nullptr) {
        snprintf(err, err_size, "out of memory");
        return -1;
    }
    p->dc_port = dc_port;
    p->dc_pin = dc_pin;
    snprintf(p->name, sizeof p->name, "%s", name);
    snprintf(p->log_name, sizeof p->log_name, "%s.log", name);
    pthread_mutex_init(&p->lock, nullptr);
    // Ends are inclusive, so the window covers the full panel even if pixels arrive before any
    // 0x2A or 0x2B.
    p->x2 = k_width - 1;
    p->y2 = k_height - 1;
    // Static storage keeps the registered address valid after this function returns.
    static host_spi_peer peer;
    peer = {on_select, on_exchange, p};
    host_spi_set_peer(&host_dev_flexcomm1_lpspi1, &peer);
    ops->ctx = p;
    ops->png = color_png;
    ops->pixel = color_pixel;
    ops->flush = color_flush;
    pthread_t thread;
    // Without the thread the panel still attaches: pictures are then written only on request or
    // flush.
    if (pthread_create(&thread, nullptr, writer, p) == 0) {
        pthread_detach(thread);
    }
    return 0;
}
