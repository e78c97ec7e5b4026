// Palette storage and shading.
#include "shared-module/displayio/Palette.h"

#include "py/malloc.h"

// Stores a table of colours and turns a pixel's index into an output value. Edits set
// needs_refresh, which a tile grid reads when it collects changed areas and clears once the
// refresh is done. Without dithering, each entry remembers its last converted value, so repeated
// pixels of one colour skip the conversion.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither) {
    self->color_count = color_count;
    self->colors = m_new0(_displayio_color_t, color_count);
    self->dither = dither;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t color) {
    _displayio_color_t *c = &self->colors[index];
    if (c->rgb888 == color) {
        return;
    }
    c->rgb888 = color;
    // Clearing this pointer is enough to drop the cached value, since a lookup must match it
    // first.
    c->cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].rgb888;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) { return self->color_count; }

void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index) {
    // The cache can stay, as transparency is tested before it is used.
    self->colors[index].transparent = false;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = true;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].transparent;
}

// An index past the end counts as transparent. On a cache hit only the pixel is written, so the
// caller must set output->opaque to true beforehand.
void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t index = input->pixel;
    if (index >= self->color_count || self->colors[index].transparent) {
        output->opaque = false;
        return;
    }
    _displayio_color_t *c = &self->colors[index];
    if (!self->dither && c->cached_colorspace == colorspace &&
        c->cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
        c->cached_colorspace_grayscale == colorspace->grayscale) {
        output->pixel = c->cached_color;
        return;
    }
    // Copying the whole input keeps the pixel's position for dithering; only the value is
    // replaced.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = c->rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // A dithered result can differ from pixel to pixel, so it is not cached.
    if (!self->dither && output->opaque) {
        c->cached_colorspace = colorspace;
        c->cached_color = output->pixel;
        c->cached_colorspace_grayscale = colorspace->grayscale;
        c->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) { return self->needs_refresh; }
void displayio_palette_finish_refresh(displayio_palette_t *self) { self->needs_refresh = false; }
