// On-disk bitmaps: a BMP file on the drive read one row at a time while the refresh engine asks
// for its pixels, with a palette (paletted files) or a colour converter (true-colour files).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bmp_reader.h"

struct displayio_ondiskbitmap_t {
    ko_obj_base_t base;
    ko_obj_t file;
    ko_obj_t pixel_shader;
    bmp_info_t *info;
    uint8_t *row;         // the last row read, `info->stride` bytes
    int32_t cached_row;   // its number, or -1
};

extern const ko_obj_type_t displayio_ondiskbitmap_type;

// Reads the headers of the open binary `file`; raises on a file that is not a supported BMP.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ko_obj_t file);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
ko_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
// A palette index or 0xRRGGBB; 0 outside the picture or when the file can no longer be read.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y);
