// The 128 x 64 monochrome panel: a page-addressed controller on I2C. Each write opens with a control
// byte (0x80: one command or data byte follows and then another control byte; 0x00: commands to the
// end; 0x40: display data to the end). Display data are columns of 8 vertical pixels (bit 0 on top)
// in one of 8 pages, placed by the page, horizontal or vertical addressing mode.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <host/i2c_sim.h>
#include <host/panel_sim.h>
#include <host/world.h>
#include <zephyr/devicetree.h>

#include "panel_internal.h"

namespace {

// Emulates a small I2C display controller: it takes the bytes of a bus transfer, keeps the
// controller's state and renders the glass as a PNG. on_start, on_write and on_stop follow a
// transfer; on_write hands its bytes to command_byte or data_byte, which change the registers and
// RAM in MonoPanel. shown_level works out a pixel from that state when a picture or a pixel is
// asked for. The bus callbacks, the control operations and the writer thread share one MonoPanel,
// so they take its lock, and the helpers they call expect it held.
constexpr int k_width = 128;
constexpr int k_pages = 8;
constexpr int k_height = k_pages * 8;

enum Mode { MODE_HORIZONTAL = 0, MODE_VERTICAL = 1, MODE_PAGE = 2 };

struct MonoPanel {
    char name[32];
    char log_name[40];  // "<name>.log"
    pthread_mutex_t lock;
    // RAM row r is bit r % 8 of ram[r / 8], so row 19 is bit 3 of page 2. Remapping, scrolling and
    // inversion leave it alone; shown_level applies them.
    uint8_t ram[k_pages][k_width];
    // control-byte parsing of the current transfer
    bool expect_control;
    bool continuation;  // Co bit of the last control byte
    bool data;          // D/C bit of the last control byte
    // the command being received and its parameters
    uint8_t command;
    // Must hold the longest list params_for asks for, now 6 bytes.
    uint8_t params[8];
    int have_params;
    // Above have_params while a command still waits for parameters; both are 0 between commands.
    int want_params;
    // addressing
    int mode;
    // The window ends are inclusive. Horizontal and vertical modes wrap inside them; page mode
    // doesn't look at them.
    int col, col_start, col_end;
    int page, page_start, page_end;
    // what the glass shows
    uint8_t contrast;
    bool on;
    bool inverted;
    bool all_on;
    bool seg_remap;
    bool com_reversed;
    int start_line;
    // The picture may differ from the last PNG; write_png clears it.
    bool dirty;
    uint64_t last_png_us;  // when the PNG was last written
    uint32_t data_bytes;  // display-data bytes since the last logged window
};

// The count keeps the command stream in step: one too few and a parameter would run as a command,
// one too many and the next command would be swallowed. That is why commands that run_command has
// no branch for, such as 0xA8 or 0x26, are listed too.
int params_for(uint8_t c) {
    switch (c) {
        case 0x20: case 0x81: case 0x8D: case 0xA8: case 0xD3: case 0xD5: case 0xD9: case 0xDA: case 0xDB:
            return 1;
        case 0x21: case 0x22: case 0xA3:
            return 2;
        case 0x26: case 0x27:
            return 6;
        case 0x29: case 0x2A:
            return 5;
        default:
            return 0;
    }
}

// Joins a run of display bytes into one log line, however many on_write calls brought them.
void log_data_run(MonoPanel *p) {
    if (p->data_bytes != 0) {
        host_sim_log(p->log_name, "data %u", (unsigned)p->data_bytes);
        p->data_bytes = 0;
    }
}

void log_command(MonoPanel *p) {
    // The data came before this command, so its line has to go out first.
    log_data_run(p);
    char line[64];
    int n = snprintf(line, sizeof line, "cmd %02x", p->command);
    for (int i = 0; i < p->have_params && n < (int)sizeof line - 4; i++) {
        n += snprintf(line + n, sizeof line - (size_t)n, " %02x", p->params[i]);
    }
    host_sim_log(p->log_name, "%s", line);
}

// Runs once the parameters are complete. Commands that change how the RAM is shown set dirty;
// those that only move the write position don't, since the picture changes with the next data
// byte. Commands without a branch are still logged.
void run_command(MonoPanel *p) {
    uint8_t c = p->command;
    const uint8_t *a = p->params;
    if (c <= 0x0F) {
        // The column arrives as two nibbles, each keeping the other: 0x05 then 0x12 gives 0x25,
        // column 37. The result can reach 255, which data_byte has to check for.
        p->col = (p->col & 0xF0) | c;
    } else if (c <= 0x1F) {
        p->col = ((c & 0x0F) << 4) | (p->col & 0x0F);
    } else if (c == 0x20) {
        p->mode = a[0] & 3;
        if (p->mode == 3) {
            p->mode = MODE_PAGE;
        }
    } else if (c == 0x21) {
        // The mask keeps the column within 0-127. Setting a window also moves the write position
        // to its start.
        p->col_start = a[0] & 0x7F;
        p->col_end = a[1] & 0x7F;
        p->col = p->col_start;
    } else if (c == 0x22) {
        p->page_start = a[0] & 7;
        p->page_end = a[1] & 7;
        p->page = p->page_start;
    } else if (c >= 0x40 && c <= 0x7F) {
        p->start_line = c & 0x3F;
        p->dirty = true;
    } else if (c == 0x81) {
        p->contrast = a[0];
        p->dirty = true;
    } else if (c == 0xA0 || c == 0xA1) {
        p->seg_remap = c == 0xA1;
        p->dirty = true;
    } else if (c == 0xA4 || c == 0xA5) {
        p->all_on = c == 0xA5;
        p->dirty = true;
    } else if (c == 0xA6 || c == 0xA7) {
        p->inverted = c == 0xA7;
        p->dirty = true;
    } else if (c == 0xAE || c == 0xAF) {
        p->on = c == 0xAF;
        p->dirty = true;
    } else if (c >= 0xB0 && c <= 0xB7) {
        p->page = c & 7;
    } else if (c == 0xC0 || c == 0xC8) {
        p->com_reversed = c == 0xC8;
        p->dirty = true;
    }
    log_command(p);
}

// Collects a command across calls: 0x21 asks for two parameters, so the next two bytes are stored
// and the second one runs it. A command without parameters runs at once.
void command_byte(MonoPanel *p, uint8_t b) {
    if (p->want_params > p->have_params) {
        p->params[p->have_params++] = b;
        if (p->have_params == p->want_params) {
            run_command(p);
            p->want_params = p->have_params = 0;
        }
        return;
    }
    p->command = b;
    p->have_params = 0;
    p->want_params = params_for(b);
    if (p->want_params == 0) {
        run_command(p);
    }
}

void data_byte(MonoPanel *p, uint8_t b) {
    // The nibble commands can set a column past 127; such a byte is dropped here but still counted
    // for the log.
    if (p->page >= 0 && p->page < k_pages && p->col >= 0 && p->col < k_width) {
        p->ram[p->page][p->col] = b;
    }
    p->dirty = true;
    p->data_bytes++;
    switch (p->mode) {
        case MODE_PAGE:
            if (p->col < k_width - 1) {
                p->col++;
            }
            break;
        case MODE_HORIZONTAL:
            // Along the columns, then down a page: with columns 10-12 and pages 2-3, the byte
            // after page 2, column 12 goes to page 3, column 10, and the one after page 3, column
            // 12 back to page 2, column 10.
            if (p->col >= p->col_end) {
                p->col = p->col_start;
                p->page = p->page >= p->page_end ? p->page_start : p->page + 1;
            } else {
                p->col++;
            }
            break;
        default:
            // Down the pages first, then one column on: the same window fills page 2 and page 3 of
            // column 10 before column 11.
            if (p->page >= p->page_end) {
                p->page = p->page_start;
                p->col = p->col >= p->col_end ? p->col_start : p->col + 1;
            } else {
                p->page++;
            }
            break;
    }
}

int on_start(void *ctx, bool) {
    MonoPanel *p = (MonoPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    // A new transfer opens with a control byte, wherever the last one stopped. A command still
    // waiting for parameters is kept and can be completed now.
    p->expect_control = true;
    pthread_mutex_unlock(&p->lock);
    return 0;
}

// The parsing state lives in the panel, so a transfer may come in pieces. The bytes 80 AE 40 FF FF
// run command AE, then store two data bytes, as 0x40 has no continuation bit and holds to the end.
uint32_t on_write(void *ctx, const uint8_t *data, uint32_t len) {
    MonoPanel *p = (MonoPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    for (uint32_t i = 0; i < len; i++) {
        uint8_t b = data[i];
        if (p->expect_control) {
            p->continuation = (b & 0x80) != 0;
            p->data = (b & 0x40) != 0;
            p->expect_control = false;
            continue;
        }
        if (p->data) {
            data_byte(p, b);
        } else {
            command_byte(p, b);
        }
        if (p->continuation) {
            p->expect_control = true;
        }
    }
    pthread_mutex_unlock(&p->lock);
    return len;
}

void on_read(void *ctx, uint8_t *data, uint32_t len) {
    // The status byte: bit 6 set while the display is off.
    MonoPanel *p = (MonoPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    for (uint32_t i = 0; i < len; i++) {
        data[i] = p->on ? 0x00 : 0x40;
    }
    pthread_mutex_unlock(&p->lock);
}

// The level (0-255) the glass shows at (x, y).
uint8_t shown_level(const MonoPanel *p, int x, int y) {
    if (!p->on) {
        return 0;
    }
    // The glass sits on the module turned half a turn, as on the common modules: remapped
    // segments and the reversed COM scan show the picture upright.
    int row = p->com_reversed ? y : k_height - 1 - y;
    row = (row + p->start_line) % k_height;
    int col = p->seg_remap ? x : k_width - 1 - x;
    // all_on lights the pixel whatever the RAM holds, and inversion doesn't apply to it.
    bool lit = p->all_on || ((p->ram[row / 8][col] >> (row % 8)) & 1) != 0;
    if (p->inverted && !p->all_on) {
        lit = !lit;
    }
    // Contrast sets the brightness of a lit pixel; even 0 leaves it faintly visible.
    return lit ? (uint8_t)(48 + p->contrast * 207 / 255) : 0;
}

int write_png(MonoPanel *p, char *path, size_t size) {
    char file[64];
    snprintf(file, sizeof file, "%s.png", p->name);
    if (host_sim_path(file, path, size) != 0) {
        return -EIO;
    }
    static uint8_t rgb[k_width * k_height * 3];
    for (int y = 0; y < k_height; y++) {
        for (int x = 0; x < k_width; x++) {
            uint8_t v = shown_level(p, x, y);
            uint8_t *px = rgb + (y * k_width + x) * 3;
            // An OLED's lit pixels are a cool white.
            px[0] = (uint8_t)(v * 200 / 255);
            px[1] = (uint8_t)(v * 230 / 255);
            px[2] = v;
        }
    }
    p->dirty = false;
    return host_png_write_rgb(path, rgb, k_width, k_height);
}

// Monotonic, so setting the system clock can't upset the PNG interval.
uint64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

// The picture is written when a transfer ends, at most every k_png_interval_us; a change made
// sooner is written by the panel's writer thread once the interval has passed, and at exit.
constexpr uint64_t k_png_interval_us = 40000;

// Needs the lock held. force skips the wait but not the dirty test, so an unchanged picture isn't
// written again.
void write_if_due(MonoPanel *p, bool force) {
    if (p->dirty && (force || now_us() - p->last_png_us >= k_png_interval_us)) {
        char path[512];
        write_png(p, path, sizeof path);
        p->last_png_us = now_us();
    }
}

void on_stop(void *ctx) {
    MonoPanel *p = (MonoPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    // Ends the run here, so data of separate transfers get separate log lines.
    log_data_run(p);
    write_if_due(p, false);
    pthread_mutex_unlock(&p->lock);
}

// Catches the change that on_stop found too early to write, when no later transfer comes. It
// sleeps without the lock so that bus traffic isn't held up.
void *writer(void *ctx) {
    MonoPanel *p = (MonoPanel *)ctx;
    for (;;) {
        // 40000 us is 40,000,000 ns, within the one-second limit of tv_nsec.
        struct timespec ts = {0, (long)k_png_interval_us * 1000};
        nanosleep(&ts, nullptr);
        pthread_mutex_lock(&p->lock);
        write_if_due(p, false);
        pthread_mutex_unlock(&p->lock);
    }
    return nullptr;
}

void mono_flush(void *ctx) {
    MonoPanel *p = (MonoPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    log_data_run(p);
    write_if_due(p, true);
    pthread_mutex_unlock(&p->lock);
}

int mono_png(void *ctx, char *reply, size_t reply_size) {
    MonoPanel *p = (MonoPanel *)ctx;
    pthread_mutex_lock(&p->lock);
    char path[512];
    // Written even when nothing is dirty, so the reply names a file drawn from the present state.
    int rc = write_png(p, path, sizeof path);
    pthread_mutex_unlock(&p->lock);
    if (rc != 0) {
        snprintf(reply, reply_size, "cannot write %s.png", p->name);
        return 1;
    }
    snprintf(reply, reply_size, "%s", path);
    return 0;
}

// Replies with the brightness in decimal, worked out from the current state and not read from the
// last PNG.
int mono_pixel(void *ctx, int x, int y, char *reply, size_t reply_size) {
    MonoPanel *p = (MonoPanel *)ctx;
    if (x < 0 || y < 0 || x >= k_width || y >= k_height) {
        snprintf(reply, reply_size, "pixel outside the %dx%d panel", k_width, k_height);
        return 1;
    }
    pthread_mutex_lock(&p->lock);
    uint8_t v = shown_level(p, x, y);
    pthread_mutex_unlock(&p->lock);
    snprintf(reply, reply_size, "%u", (unsigned)v);
    return 0;
}

const struct device *i2c_bus(const char *name) {
    if (strcmp(name, "LPI2C2") == 0) {
        return &host_dev_flexcomm2_lpi2c2;
    }
    if (strcmp(name, "LPI2C3") == 0) {
        return &host_dev_flexcomm3_lpi2c3;
    }
    if (strcmp(name, "LPI2C7") == 0) {
        return &host_dev_flexcomm7_lpi2c7;
    }
    return nullptr;
}

}  // namespace

int host_panel_mono_attach(const char *name, const struct host_world_section *s, host_panel_ops *ops,
                           char *err, size_t err_size) {
    const char *bus = host_world_value(s, "bus");
    const char *address = host_world_value(s, "address");
    const struct device *dev = bus != nullptr ? i2c_bus(bus) : nullptr;
    if (dev == nullptr) {
        snprintf(err, err_size, "panel %s needs bus = LPI2C2, LPI2C3 or LPI2C7", name);
        return -1;
    }
    if (host_world_value(s, "dc") != nullptr) {
        snprintf(err, err_size, "panel %s: an I2C panel has no data/command line", name);
        return -1;
    }
    // Base 0 accepts both 0x3c and 60.
    long addr = address != nullptr ? strtol(address, nullptr, 0) : 0x3c;
    // Leaves out the 7-bit addresses that I2C reserves at both ends.
    if (addr < 0x08 || addr > 0x77) {
        snprintf(err, err_size, "panel %s: address must be 0x08-0x77", name);
        return -1;
    }
    MonoPanel *p = (MonoPanel *)calloc(1, sizeof(MonoPanel));
    if (p == nullptr) {
        snprintf(err, err_size, "out of memory");
        return -1;
    }
    snprintf(p->name, sizeof p->name, "%s", name);
    snprintf(p->log_name, sizeof p->log_name, "%s.log", name);
    pthread_mutex_init(&p->lock, nullptr);
    p->mode = MODE_PAGE;
    // calloc has zeroed the window starts, so these ends open the window to the whole RAM.
    p->col_end = k_width - 1;
    p->page_end = k_pages - 1;
    p->contrast = 0x7F;
    p->expect_control = true;
    static const host_i2c_target base = {on_start, on_write, on_read, on_stop, nullptr};
    host_i2c_target target = base;
    target.ctx = p;
    // The panel is set up before this, as callbacks may use it once attached. It is freed only on
    // this failure; afterwards ops and the writer thread keep using it.
    if (host_i2c_attach(dev, (uint16_t)addr, &target) != 0) {
        snprintf(err, err_size, "panel %s: address 0x%02lx on %s is taken", name, addr, bus);
        free(p);
        return -1;
    }
    ops->ctx = p;
    ops->png = mono_png;
    ops->pixel = mono_pixel;
    ops->flush = mono_flush;
    pthread_t thread;
    // Not fatal if it fails: on_stop, mono_png and mono_flush still write pictures.
    if (pthread_create(&thread, nullptr, writer, p) == 0) {
        pthread_detach(thread);
    }
    return 0;
}
