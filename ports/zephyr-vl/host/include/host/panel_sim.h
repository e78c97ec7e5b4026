// Simulated display panels: controller models that render what the driver sends into a framebuffer,
// write it to "<sim dir>/<name>.png" after each change and on request, and log their command and
// window stream to "<sim dir>/<name>.log". Wired by the world file:
//   [panel oled]
//   model = "mono128x64"     # page-addressed 128 x 64 monochrome controller on I2C
//   bus = "LPI2C2"
//   address = 0x3c
//   [panel lcd]
//   model = "color320x240"   # 16-bit colour controller on 3-wire (9-bit) SPI
//   bus = "LPSPI1"
//   [panel memlcd]
//   model = "sharp400x240"   # 400 x 240 memory-in-pixel panel on SPI, chip select active high
//   bus = "LPSPI1"
//   cs = "P0_24"
// Control commands: "panel NAME png" (writes the PNG, replies its path), "panel NAME pixel X Y"
// (replies the shown level 0-255 of a monochrome pixel, RRGGBB in hex for a colour one).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registers the "panel" world-file kind and control command.
void host_world_panel_init(void);

// Writes an 8-bit RGB image (rows of width * 3 bytes) as a PNG file. 0, or -EIO.
int host_png_write_rgb(const char *path, const uint8_t *rgb, uint32_t width, uint32_t height);

#ifdef __cplusplus
}
#endif
