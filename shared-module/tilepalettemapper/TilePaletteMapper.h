// TilePaletteMapper: per-tile remapping of stored values in front of a Palette or ColorConverter.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"

// Holds the state of a per-tile colour remapper: the shader behind it, the grid it serves and one
// lookup row per tile. Construction fixes the shader and the row length, and a single bind then
// supplies the grid, the size and the rows. Until that bind, tile lookups raise and colours pass
// through unmapped.
struct tilepalettemapper_tilepalettemapper_t {
    ko_obj_base_t base;
    ko_obj_t pixel_shader;
    // The none object until bound; bind tests it to refuse a second grid.
    ko_obj_t tilegrid;
    // Copied from the grid at bind time, and used both as the bounds check and as the row stride.
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    // The length of each row; stored values at or above it bypass the mapping.
    uint16_t input_color_count;
    // Indexed [y * width_in_tiles + x][stored value]; null until bound.
    uint32_t **tile_mappings;
};

extern const ko_obj_type_t tilepalettemapper_tilepalettemapper_type;

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ko_obj_t pixel_shader,
                                                              uint16_t input_color_count);
uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_color_count(tilepalettemapper_tilepalettemapper_t *self);
// Raises IndexError "Tile index out of bounds" for a tile outside the bound grid.
void tilepalettemapper_tilepalettemapper_check_tile(tilepalettemapper_tilepalettemapper_t *self,
                                                    uint16_t x, uint16_t y);
uint32_t *common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                     uint16_t x, uint16_t y);
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, size_t len,
                                                                const uint32_t *values);
// Raises RuntimeError when the mapper already has a grid.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ko_obj_t tilegrid);
// The tile indices choose the row, and input->pixel chooses the entry in it.
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output,
                                                   uint16_t x_tile_index, uint16_t y_tile_index);
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self);
void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self);
