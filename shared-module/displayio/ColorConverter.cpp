// Colour arithmetic for every output format and the ColorConverter shader. All integer: the
// refresh loop calls these once per pixel.
#include "shared-module/displayio/ColorConverter.h"

#include "py/objexcept.h"

// Turns a colour value into the bits a display expects. The shader call first filters out the
// transparent colour, then tries a one-entry cache, then decodes the input colour space to 24-bit
// RGB and passes it on to be dithered and encoded by depth and colour flags. Luma, chroma and hue
// drive the palette and accent-colour choices. The cache lives in the converter and is bypassed
// while dithering, because the noise depends on position. Callers must set the output's opaque
// flag to true beforehand, since the conversion code only ever clears it.
uint8_t displayio_colorconverter_compute_luma(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 16) & 0xff;
    uint32_t g = (rgb888 >> 8) & 0xff;
    uint32_t b = rgb888 & 0xff;
    return (uint8_t)((r * 19 + g * 182 + b * 54) / 255);
}

static void channels(uint32_t rgb888, int32_t *r, int32_t *g, int32_t *b) {
    *r = (int32_t)((rgb888 >> 16) & 0xff);
    *g = (int32_t)((rgb888 >> 8) & 0xff);
    *b = (int32_t)(rgb888 & 0xff);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t rgb888) {
    int32_t r, g, b;
    channels(rgb888, &r, &g, &b);
    int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // The spread between the strongest and weakest channel: 0 for any grey, 255 for pure red.
    return (uint8_t)(mx - mn);
}

uint8_t displayio_colorconverter_compute_hue(uint32_t rgb888) {
    int32_t r, g, b;
    channels(rgb888, &r, &g, &b);
    int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    int32_t c = mx - mn;
    // Greys have no hue, and the divisions below need a non-zero c. The 0 returned is also the hue
    // of pure red, so callers test chroma as well.
    if (c == 0) {
        return 0;
    }
    int32_t hue;
    if (mx == r) {
        // The hue circle has 240 steps, 40 per sixth. Around red the result runs from -40 to 40,
        // so negatives wrap: magenta (255, 0, 255) gives -40, then 200.
        hue = (40 * (g - b)) / c % 240;
        if (hue < 0) {
            hue += 240;
        }
    } else if (mx == g) {
        // The 2 * c offset centres green on 80, with results from 40 to 120.
        hue = (40 * (b - r + 2 * c)) / c;
    } else {
        // The 4 * c offset centres blue on 160, with results from 120 to 200.
        hue = (40 * (r - g + 4 * c)) / c;
    }
    return (uint8_t)hue;
}

uint16_t displayio_colorconverter_compute_rgb565(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 16) & 0xff;
    uint32_t g = (rgb888 >> 8) & 0xff;
    uint32_t b = rgb888 & 0xff;
    // Keeps the top 5, 6 and 5 bits: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
    return (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

uint8_t displayio_colorconverter_compute_rgb332(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 16) & 0xff;
    uint32_t g = (rgb888 >> 8) & 0xff;
    uint32_t b = rgb888 & 0xff;
    // Keeps the top 3, 3 and 2 bits: 0xFF8040 gives 7, 4 and 1, packed as 0xF1.
    return (uint8_t)((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6));
}

uint8_t displayio_colorconverter_compute_rgbd(uint32_t rgb888) {
    uint32_t r = (rgb888 >> 23) & 1;
    uint32_t g = (rgb888 >> 15) & 1;
    uint32_t b = (rgb888 >> 7) & 1;
    // One bit per channel, set from 128 upwards. Bit 0 stays clear, so white is 14, not 15.
    return (uint8_t)(r << 3 | g << 2 | b << 1);
}

uint8_t displayio_colorconverter_compute_sixcolor(uint32_t rgb888) {
    // Weakly coloured pixels become 0 or 1 by brightness, split at luma 128, before hue is looked
    // at.
    if (displayio_colorconverter_compute_chroma(rgb888) < 64) {
        return displayio_colorconverter_compute_luma(rgb888) >> 7;
    }
    uint8_t hue = displayio_colorconverter_compute_hue(rgb888);
    // Pure red has hue 0 and the circle wraps at 240, so both ends of the range return the same
    // code. Yellow (40) gives 2, green (80) gives 6 and blue (160) gives 5.
    if (hue < 10) {
        return 3;
    } else if (hue < 63) {
        return 2;
    } else if (hue < 127) {
        return 6;
    } else if (hue < 212) {
        return 5;
    }
    return 3;
}

uint8_t displayio_colorconverter_compute_sevencolor(uint32_t rgb888) {
    if (displayio_colorconverter_compute_chroma(rgb888) < 64) {
        return displayio_colorconverter_compute_luma(rgb888) >> 7;
    }
    uint8_t hue = displayio_colorconverter_compute_hue(rgb888);
    if (hue < 10) {
        // As in the six-colour case, both ends of the hue range share a code. The extra band from
        // 10 to 30 catches orange: 0xFFA500 has hue 25 and gives 6.
        return 4;
    } else if (hue < 31) {
        return 6;
    } else if (hue < 63) {
        return 5;
    } else if (hue < 127) {
        return 2;
    } else if (hue < 212) {
        return 3;
    }
    return 4;
}

static bool hue_near(uint8_t reference, uint8_t hue) {
    // Hues lie on a circle of 240, so a large difference also means closeness: 235 against 5
    // differs by 230 and counts as near.
    int32_t d = (int32_t)reference - (int32_t)hue;
    return (d >= -10 && d <= 10) || d < -219 || d > 219;
}

uint32_t displayio_colorconverter_dither_noise_1(uint32_t n) {
    n ^= n >> 13;
    // Unsigned arithmetic wraps modulo 2^32, which the mixing relies on.
    n = n * (n * n * 60493u + 19990303u) + 1376312589u;
    n &= 0x7fffffffu;
    // Scales the 31-bit value to 0 to 255. The result depends on n alone, so a pixel gets the same
    // noise on every refresh; n = 0 gives 163.
    float f = (float)n * (1.0f / 2147483648.0f) * 255.0f;
    return (uint32_t)f;
}

uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) {
    return displayio_colorconverter_dither_noise_1(x + y * 65535u);
}

static uint32_t swap16(uint32_t p) { return ((p & 0xff) << 8) | ((p >> 8) & 0xff); }

uint32_t displayio_colorconverter_convert_pixel(uint8_t colorspace, uint32_t pixel) {
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            pixel = swap16(pixel);
            // Each swapped space is numbered two above its plain form (3 to 1, 4 to 2, 7 to 5, 8
            // to 6), so renumbering the enum would break this.
            colorspace = (uint8_t)(colorspace - 2);
            break;
        default:
            break;
    }
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565: {
            uint32_t p = pixel & 0xffff;
            uint32_t r = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, b = p & 0x1f;
            // The low bits stay zero, so full-scale white decodes to 0xF8FCF8.
            return (r << 3) << 16 | (g << 2) << 8 | (b << 3);
        }
        case DISPLAYIO_COLORSPACE_BGR565: {
            uint32_t p = pixel & 0xffff;
            uint32_t b = (p >> 11) & 0x1f, g = (p >> 5) & 0x3f, r = p & 0x1f;
            return (r << 3) << 16 | (g << 2) << 8 | (b << 3);
        }
        case DISPLAYIO_COLORSPACE_RGB555:
        case DISPLAYIO_COLORSPACE_BGR555: {
            uint32_t p = pixel & 0xffff;
            uint32_t hi = (p >> 10) & 0x1f, g = (p >> 5) & 0x1f, lo = p & 0x1f;
            uint32_t r = colorspace == DISPLAYIO_COLORSPACE_RGB555 ? hi : lo;
            uint32_t b = colorspace == DISPLAYIO_COLORSPACE_RGB555 ? lo : hi;
            // Repeats the top bits in the low ones so that 31 becomes 248 | 7 = 255, and 0 stays
            // 0.
            r = r << 3 | r >> 2;
            g = g << 3 | g >> 2;
            b = b << 3 | b >> 2;
            return r << 16 | g << 8 | b;
        }
        case DISPLAYIO_COLORSPACE_L8: {
            uint32_t l = pixel & 0xff;
            return l << 16 | l << 8 | l;
        }
        default:
            return pixel & 0xffffff;
    }
}

void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel & 0xffffff;
    uint8_t depth = colorspace->depth;
    if (dither) {
        // The offsets of 33 give the three channels different noise at the same position.
        uint32_t nr = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y);
        uint32_t ng = displayio_colorconverter_dither_noise_2(input->tile_x + 33u, input->tile_y);
        uint32_t nb = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y + 33u);
        uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
        if (depth == 16) {
            // The noise covers just the bits that 565 drops (3, 2 and 3), so it can raise a
            // channel by at most one output step.
            r += nr & 7;
            g += ng & 3;
            b += nb & 7;
        } else {
            // Depth 4 gives noise up to 15 and depth 1 up to 127; from depth 8 upwards the mask is
            // 0 and dithering changes nothing.
            uint32_t m = depth >= 8 ? 0 : (255u >> depth);
            r += nr & m;
            g += ng & m;
            b += nb & m;
        }
        // Without the clamp, a channel above 255 would carry into its neighbour when repacked.
        r = r > 255 ? 255 : r;
        g = g > 255 ? 255 : g;
        b = b > 255 ? 255 : b;
        pixel = r << 16 | g << 8 | b;
    }
    // Tested first, so at depth 16 the accent and grayscale flags have no effect.
    if (depth == 16) {
        uint32_t v = displayio_colorconverter_compute_rgb565(pixel);
        output->pixel = colorspace->reverse_bytes_in_word ? swap16(v) : v;
        return;
    }
    if (colorspace->tricolor || colorspace->fourcolor) {
        // Capping depth at 8 keeps the shift from going negative. At depth 2, luma 200 gives 3.
        uint32_t v = displayio_colorconverter_compute_luma(pixel) >> (8 - (depth > 8 ? 8 : depth));
        uint8_t chroma = displayio_colorconverter_compute_chroma(pixel);
        uint8_t hue = displayio_colorconverter_compute_hue(pixel);
        if (colorspace->tricolor) {
            // The grayscale flag selects one of two results: when set, accent pixels become 0 and
            // the others keep their luma; when clear, accent pixels become 1 and the others 0.
            if (chroma > 16 && hue_near(colorspace->tricolor_hue, hue)) {
                v = colorspace->grayscale ? 0 : 1;
            } else if (!colorspace->grayscale) {
                v = 0;
            }
        } else {
            // At depth 2 this leaves 0 or 1 for luma, freeing 2 and 3 for the accent colours.
            v >>= 1;
            if (chroma > 16) {
                if (hue_near(colorspace->tricolor_hue, hue)) {
                    v = 2;
                }
                // Not an else: a hue near both accents ends up as 3.
                if (hue_near(colorspace->fourcolor_hue, hue)) {
                    v = 3;
                }
            }
        }
        output->pixel = v;
        return;
    }
    if (colorspace->grayscale && depth <= 8) {
        uint32_t luma = displayio_colorconverter_compute_luma(pixel);
        // Picks depth bits starting at grayscale_bit: luma 200 at depth 2 gives 3 from bit 6 and 0
        // from bit 4.
        output->pixel = (luma >> colorspace->grayscale_bit) & ((1u << depth) - 1);
        return;
    }
    switch (depth) {
        case 24:
        case 32:
            output->pixel = pixel;
            return;
        case 8:
            output->pixel = displayio_colorconverter_compute_rgb332(pixel);
            return;
        case 4:
            if (colorspace->sixcolor) {
                output->pixel = displayio_colorconverter_compute_sixcolor(pixel);
            } else if (colorspace->sevencolor) {
                output->pixel = displayio_colorconverter_compute_sevencolor(pixel);
            } else {
                output->pixel = displayio_colorconverter_compute_rgbd(pixel);
            }
            return;
        default:
            // For a depth with no encoding, pixel is left unwritten and the output is marked as
            // not drawn.
            output->opaque = false;
            return;
    }
}

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   uint8_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    self->output_colorspace = {};
    self->output_colorspace.depth = 16;
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
    // A null key marks the cache as empty, so the first real colour space misses.
    self->cached_colorspace = nullptr;
    self->cached_input_pixel = 0;
    self->cached_output_color = 0;
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color) {
    displayio_input_pixel_t in = {color, 0, 0, 0, 0, 0};
    displayio_output_pixel_t out = {0, true};
    displayio_colorconverter_convert(self, &self->output_colorspace, &in, &out);
    // A transparent colour comes back as 0, the same value as black.
    return out.opaque ? out.pixel : 0;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    // The cache needs no reset: entries are stored and read only with dithering off.
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) {
    return self->dither;
}

void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self,
                                                          uint32_t color) {
    // Raises even for the same colour again; make_opaque has to be called in between.
    if (self->transparent_color != DISPLAYIO_NO_TRANSPARENT_COLOR) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    // Stored within 24 bits, so that no colour can ever equal the "none" marker.
    self->transparent_color = color & 0xffffff;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self) {
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                      const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input,
                                      displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    // Compares the raw input value before decoding, so the transparent colour is given in the
    // input colour space.
    if (self->transparent_color != DISPLAYIO_NO_TRANSPARENT_COLOR && pixel == self->transparent_color) {
        output->opaque = false;
        return;
    }
    // The key is the colour space's address, not its contents, so those must stay fixed while an
    // entry is in use.
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == pixel) {
        output->pixel = self->cached_output_color;
        return;
    }
    // Works on a copy: the caller's record stays as it was, and the tile position is kept for the
    // noise.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = displayio_colorconverter_convert_pixel(self->input_colorspace, pixel);
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // A result marked not opaque is not stored, because a cache hit returns without touching
    // opaque.
    if (!self->dither && output->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output->pixel;
    }
}
