// Framebuffer devices: the firmware writes pixel memory; a show copies it to the glass under the
// lock (so the control thread reads a whole frame) and writes the glass as a PNG.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/framebuffer_sim.h>
#include <host/panel_sim.h>
#include <host/world.h>

// Keeps a small table of framebuffers, filled either from world sections or by direct creation,
// with both routes going through the same checks. Drawing goes into one buffer in RGB565, and a
// show converts that buffer into a second one in RGB888, counts the frame and writes the picture.
// The control command and the pixel reader work from the second buffer alone, so they report the
// last shown frame and not a half-drawn one. The mutex guards that second buffer; nothing here
// locks the drawing memory against the firmware's own writes.
struct host_framebuffer {
    char name[32];
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint32_t frames;
    uint8_t *memory;  // width * height RGB565 words, drawn by the firmware
    uint8_t *glass;   // the shown frame, RGB888
    pthread_mutex_t lock;
};

namespace {

constexpr int k_max_devices = 4;
constexpr uint16_t k_max_side = 1024;
// Slots 0 to g_count - 1 are filled in order of creation. A device is not freed once it is in the
// table, so pointers handed out stay valid for the whole run.
host_framebuffer *g_devices[k_max_devices];
int g_count = 0;

// The name later becomes a file name with ".png" added, so a slash would point into another
// directory. At most 31 characters fit, which leaves room for the terminator in the name field.
bool plain_name(const char *name) {
    return name[0] != '\0' && strlen(name) < sizeof g_devices[0]->name && strchr(name, '/') == nullptr;
}

// The sizes arrive as long so that the range checks see the full value: 65537 is refused here,
// while as uint16_t it would already have become 1. On failure the reason goes to err and nothing
// is added to the table.
host_framebuffer *make(const char *name, long width, long height, long depth, char *err, size_t err_size) {
    if (!plain_name(name)) {
        snprintf(err, err_size, "a framebuffer needs a plain name: [framebuffer NAME]");
        return nullptr;
    }
    if (host_framebuffer_find(name) != nullptr) {
        snprintf(err, err_size, "framebuffer %s is wired twice", name);
        return nullptr;
    }
    if (width < 1 || width > k_max_side || height < 1 || height > k_max_side) {
        snprintf(err, err_size, "width and height must be 1-%u", (unsigned)k_max_side);
        return nullptr;
    }
    if (depth != 16) {
        snprintf(err, err_size, "depth must be 16");
        return nullptr;
    }
    if (g_count == k_max_devices) {
        snprintf(err, err_size, "at most %d framebuffers", k_max_devices);
        return nullptr;
    }
    host_framebuffer *fb = (host_framebuffer *)calloc(1, sizeof *fb);
    size_t pixels = (size_t)width * (size_t)height;
    uint8_t *memory = (uint8_t *)calloc(pixels, 2);
    uint8_t *glass = (uint8_t *)calloc(pixels, 3);
    // free accepts null, so one branch cleans up whichever of the three allocations succeeded.
    if (fb == nullptr || memory == nullptr || glass == nullptr) {
        free(fb);
        free(memory);
        free(glass);
        snprintf(err, err_size, "out of memory");
        return nullptr;
    }
    snprintf(fb->name, sizeof fb->name, "%s", name);
    fb->width = (uint16_t)width;
    fb->height = (uint16_t)height;
    fb->depth = (uint8_t)depth;
    fb->memory = memory;
    fb->glass = glass;
    pthread_mutex_init(&fb->lock, nullptr);
    // The device enters the table last, when its buffers and mutex are ready, because a lookup by
    // name can return it from then on.
    g_devices[g_count++] = fb;
    return fb;
}

// Base 0 accepts decimal, hex and octal, so "0x140" gives 320. Text with no digits or with
// trailing characters, such as "320px", gives -1, which then fails the size or depth check in
// make.
long number(const host_world_section *s, const char *key, long fallback) {
    const char *v = host_world_value(s, key);
    if (v == nullptr) {
        return fallback;
    }
    char *end = nullptr;
    long n = strtol(v, &end, 0);
    return end != v && *end == '\0' ? n : -1;
}

// Caller holds fb->lock. The function must not take it itself: both callers already have it, and a
// default mutex locked twice by one thread would hang. On success path holds the file's location,
// which the png command sends back as its reply.
int write_png(host_framebuffer *fb, char *path, size_t path_size) {
    char file[48];
    snprintf(file, sizeof file, "%s.png", fb->name);
    int rc = host_sim_path(file, path, path_size);
    if (rc != 0) {
        return rc;
    }
    return host_png_write_rgb(path, fb->glass, fb->width, fb->height);
}

int framebuffer_section(const host_world_section *s, char *err, size_t err_size) {
    static const char *const known[] = {"width", "height", "depth", nullptr};
    if (host_world_check_keys(s, known, err, err_size) != 0) {
        return -1;
    }
    // Checked before make so that a missing key gets its own message instead of the range error
    // that the -1 fallback would cause.
    if (host_world_value(s, "width") == nullptr || host_world_value(s, "height") == nullptr) {
        snprintf(err, err_size, "a framebuffer needs width and height");
        return -1;
    }
    // Only depth has a usable default; leaving it out means 16.
    return make(s->name, number(s, "width", -1), number(s, "height", -1), number(s, "depth", 16), err,
                err_size) != nullptr ? 0 : -1;
}

const char k_usage[] = "usage: framebuffer NAME png | framebuffer NAME pixel X Y | framebuffer NAME frames";

// framebuffer NAME png | framebuffer NAME pixel X Y | framebuffer NAME frames
int cmd_framebuffer(int argc, char **argv, char *reply, size_t reply_size) {
    if (argc < 3) {
        snprintf(reply, reply_size, "%s", k_usage);
        return 1;
    }
    host_framebuffer *fb = host_framebuffer_find(argv[1]);
    if (fb == nullptr) {
        snprintf(reply, reply_size, "no framebuffer %s", argv[1]);
        return 1;
    }
    if (strcmp(argv[2], "png") == 0 && argc == 3) {
        char path[512];
        // The lock stays held for the whole write, so a show on another thread cannot change the
        // glass halfway through the picture.
        pthread_mutex_lock(&fb->lock);
        int rc = write_png(fb, path, sizeof path);
        pthread_mutex_unlock(&fb->lock);
        if (rc != 0) {
            snprintf(reply, reply_size, "cannot write the picture (%d)", rc);
            return 1;
        }
        snprintf(reply, reply_size, "%s", path);
        return 0;
    }
    if (strcmp(argv[2], "pixel") == 0 && argc == 5) {
        // No lock is taken here because host_framebuffer_pixel takes it. Before the first show the
        // glass is still zeroed, so a pixel inside it reads 000000.
        int32_t c = host_framebuffer_pixel(fb, atoi(argv[3]), atoi(argv[4]));
        if (c < 0) {
            snprintf(reply, reply_size, "pixel outside the glass");
            return 1;
        }
        snprintf(reply, reply_size, "%06x", (unsigned)c);
        return 0;
    }
    if (strcmp(argv[2], "frames") == 0 && argc == 3) {
        snprintf(reply, reply_size, "%u", (unsigned)host_framebuffer_frames(fb));
        return 0;
    }
    snprintf(reply, reply_size, "%s", k_usage);
    return 1;
}

}  // namespace

extern "C" {

void host_world_framebuffer_init(void) {
    host_world_register("framebuffer", framebuffer_section);
    host_control_register("framebuffer", cmd_framebuffer);
}

host_framebuffer *host_framebuffer_find(const char *name) {
    for (int i = 0; i < g_count; i++) {
        if (strcmp(g_devices[i]->name, name) == 0) {
            return g_devices[i];
        }
    }
    return nullptr;
}

// The reason for a failure is dropped; the caller sees only null.
host_framebuffer *host_framebuffer_create(const char *name, uint16_t width, uint16_t height, uint8_t depth) {
    char err[96];
    return make(name, width, height, depth, err, sizeof err);
}

uint16_t host_framebuffer_width(const host_framebuffer *fb) { return fb->width; }
uint16_t host_framebuffer_height(const host_framebuffer *fb) { return fb->height; }
uint8_t host_framebuffer_depth(const host_framebuffer *fb) { return fb->depth; }

// The stride is in bytes, so a width of 320 gives 640.
uint8_t *host_framebuffer_memory(host_framebuffer *fb, uint32_t *stride) {
    *stride = (uint32_t)fb->width * 2u;
    return fb->memory;
}

int host_framebuffer_show(host_framebuffer *fb) {
    pthread_mutex_lock(&fb->lock);
    size_t pixels = (size_t)fb->width * fb->height;
    for (size_t i = 0; i < pixels; i++) {
        // Words are stored low byte first: the bytes 0x10 0x84 make 0x8410.
        uint16_t v = (uint16_t)(fb->memory[2 * i] | (fb->memory[2 * i + 1] << 8));
        uint8_t r = (uint8_t)((v >> 11) & 0x1F), g = (uint8_t)((v >> 5) & 0x3F), b = (uint8_t)(v & 0x1F);
        // The top bits are repeated in the freed low bits so that full scale stays full scale: a
        // red of 31 becomes 248 | 7 = 255, where a plain shift would stop at 248. For 0x8410 the
        // three channels 16, 32 and 16 become 132, 130 and 132.
        fb->glass[3 * i] = (uint8_t)((r << 3) | (r >> 2));
        fb->glass[3 * i + 1] = (uint8_t)((g << 2) | (g >> 4));
        fb->glass[3 * i + 2] = (uint8_t)((b << 3) | (b >> 2));
    }
    // The frame counts even when writing the picture fails afterwards.
    fb->frames++;
    char path[512];
    int rc = write_png(fb, path, sizeof path);
    pthread_mutex_unlock(&fb->lock);
    // A board run without a sim directory still shows its frames; only the picture is missing.
    return rc == -ENOENT ? 0 : rc;
}

// Returns 0xRRGGBB, which is at most 0xFFFFFF and so never negative; that leaves -1 free to mean a
// position outside the frame.
int32_t host_framebuffer_pixel(host_framebuffer *fb, int x, int y) {
    if (x < 0 || y < 0 || x >= fb->width || y >= fb->height) {
        return -1;
    }
    pthread_mutex_lock(&fb->lock);
    // Three bytes per pixel, row by row: at width 320, x = 2 and y = 1 start at byte 3 * 322 =
    // 966.
    const uint8_t *p = fb->glass + 3 * ((size_t)y * fb->width + (size_t)x);
    int32_t c = (p[0] << 16) | (p[1] << 8) | p[2];
    pthread_mutex_unlock(&fb->lock);
    return c;
}

uint32_t host_framebuffer_frames(const host_framebuffer *fb) { return fb->frames; }

}  // extern "C"
