// Simulated framebuffer devices: a block of pixel memory the firmware draws into directly; each
// "show" copies it to the glass and writes "<sim dir>/<name>.png". Wired by the world file:
//   [framebuffer screen]
//   width = 160
//   height = 120
//   depth = 16          # RGB565, one little-endian 16-bit word per pixel
// Control commands: "framebuffer NAME png" (writes the PNG, replies its path), "framebuffer NAME
// pixel X Y" (replies the shown colour RRGGBB in hex), "framebuffer NAME frames" (replies how many
// frames were shown).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host_framebuffer;

// Registers the "framebuffer" world-file kind and control command.
void host_world_framebuffer_init(void);

// The device wired under `name`, or null.
struct host_framebuffer *host_framebuffer_find(const char *name);
// Test-only: wires a device without a world file (as the world file would). Null when the name is
// taken, the size is out of range (1 to 1024 a side) or the depth is not 16.
struct host_framebuffer *host_framebuffer_create(const char *name, uint16_t width, uint16_t height, uint8_t depth);

uint16_t host_framebuffer_width(const struct host_framebuffer *fb);
uint16_t host_framebuffer_height(const struct host_framebuffer *fb);
uint8_t host_framebuffer_depth(const struct host_framebuffer *fb);
// The pixel memory the firmware draws into, `stride` bytes per row.
uint8_t *host_framebuffer_memory(struct host_framebuffer *fb, uint32_t *stride);
// Shows the memory: copies it to the glass and writes the PNG. 0, or a negative errno.
int host_framebuffer_show(struct host_framebuffer *fb);
// The shown colour of a pixel as 0xRRGGBB, or -1 outside the glass.
int32_t host_framebuffer_pixel(struct host_framebuffer *fb, int x, int y);
uint32_t host_framebuffer_frames(const struct host_framebuffer *fb);

#ifdef __cplusplus
}
#endif
