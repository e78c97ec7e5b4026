// Pixel shading: the display's output colour space, the per-pixel input and output records, the
// conversion of 24-bit RGB to every output format (with ordered-noise dithering), and the
// ColorConverter shader that decodes its input colour space first.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct _displayio_colorspace_t {
    uint8_t depth;
    uint8_t bytes_per_cell;
    uint8_t tricolor_hue;
    uint8_t fourcolor_hue;
    uint8_t grayscale_bit;
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    bool dither;
};

struct displayio_input_pixel_t {
    uint32_t pixel;
    uint16_t x;
    uint16_t y;
    uint8_t tile;
    uint16_t tile_x;
    uint16_t tile_y;
};

struct displayio_output_pixel_t {
    uint32_t pixel;
    bool opaque;
};

enum displayio_colorspace_t : uint8_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
};

// The transparent-colour field's "none" marker: one above the largest 24-bit colour.
constexpr uint32_t DISPLAYIO_NO_TRANSPARENT_COLOR = 0x1000000;

struct displayio_colorconverter_t {
    ko_obj_base_t base;
    bool dither;
    uint8_t input_colorspace;
    _displayio_colorspace_t output_colorspace;
    uint32_t transparent_color;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
};

extern const ko_obj_type_t displayio_colorconverter_type;

// Colour measures on 24-bit RGB.
uint8_t displayio_colorconverter_compute_luma(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_hue(uint32_t rgb888);
uint16_t displayio_colorconverter_compute_rgb565(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_rgb332(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_rgbd(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t rgb888);
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t rgb888);
uint32_t displayio_colorconverter_dither_noise_1(uint32_t n);
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y);

// The input colour space's value decoded to 24-bit RGB; bits beyond the space's range are dropped
// so that an oversized value never spills into another channel.
uint32_t displayio_colorconverter_convert_pixel(uint8_t colorspace, uint32_t pixel);
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output);

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   uint8_t input_colorspace);
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self,
                                                          uint32_t color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self);

void displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                      const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input,
                                      displayio_output_pixel_t *output);
inline bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *) { return false; }
inline void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *) {}
