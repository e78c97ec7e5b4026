// SharpMemoryFramebuffer: the memory of a memory-in-pixel panel kept on the processor side and sent
// over SPI line by line; a framebuffer for framebufferio.FramebufferDisplay.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"

struct sharpdisplay_framebuffer_obj_t {
    ko_obj_base_t base;
    busio_spi_obj_t *bus;
    ko_obj_t chip_select;  // a DigitalInOut in port memory, or None once deinitialised
    bool own_chip_select;
    bool vcom;             // the VCOM level of the next message; it flips with every message
    uint16_t width;
    uint16_t height;
    uint32_t baudrate;
    uint8_t *memory;       // height rows of width / 8 bytes, first pixel in the top bit, 1 white
    uint8_t *line;         // one line message: address, pixels, dummy
};

extern const ko_obj_type_t sharpdisplay_framebuffer_type;

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   ko_obj_t chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height);
bool common_hal_sharpdisplay_framebuffer_deinited(sharpdisplay_framebuffer_obj_t *self);
void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self);
// Sends the rows marked in dirty_rows (every row when null). False when the bus was busy.
bool common_hal_sharpdisplay_framebuffer_send(sharpdisplay_framebuffer_obj_t *self, const uint8_t *dirty_rows);
// Clears the panel's memory with the clear command, and the processor-side copy with it.
bool common_hal_sharpdisplay_framebuffer_clear(sharpdisplay_framebuffer_obj_t *self);
