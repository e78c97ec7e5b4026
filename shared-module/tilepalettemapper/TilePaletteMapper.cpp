// Per-tile colour remapping; its arrays are made when the mapper is bound to its tile grid.
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/malloc.h"
#include "py/objexcept.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

// Remaps the values stored in a tile grid, tile by tile, before a Palette or ColorConverter turns
// them into colours. A mapper starts unbound, with a 0 x 0 size and no tables; binding it to a
// grid allocates one row of input_color_count entries per tile. From then on set_mapping edits a
// tile's row and marks that tile dirty, and get_color looks a value up in the row and hands the
// result to the shader behind. Refresh state comes from that shader, not from the tables.
void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ko_obj_t pixel_shader,
                                                              uint16_t input_color_count) {
    self->pixel_shader = pixel_shader;
    self->tilegrid = ko_const_none;
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_color_count(tilepalettemapper_tilepalettemapper_t *self) {
    return self->input_color_count;
}

// Succeeds once per mapper. The fields are assigned only after the allocation loop, so an
// exception raised part way leaves the mapper unbound.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ko_obj_t tilegrid) {
    if (self->tilegrid != ko_const_none) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("TilePaletteMapper may only be bound to a TileGrid once"));
    }
    displayio_tilegrid_t *grid = (displayio_tilegrid_t *)KO_OBJ_TO_PTR(tilegrid);
    // The cast widens the product: two 16-bit sizes can multiply past the range of int.
    size_t tiles = (size_t)grid->width_in_tiles * grid->height_in_tiles;
    uint32_t **mappings = m_new0(uint32_t *, tiles);
    // With a Palette each value first maps to itself, so colours look unchanged until a mapping is
    // set. With another shader the rows stay zero and each mapped value becomes 0.
    bool identity = ko_obj_is_exact_type(self->pixel_shader, &displayio_palette_type);
    for (size_t i = 0; i < tiles; i++) {
        mappings[i] = m_new0(uint32_t, self->input_color_count);
        if (identity) {
            for (uint32_t j = 0; j < self->input_color_count; j++) {
                mappings[i][j] = j;
            }
        }
    }
    self->tile_mappings = mappings;
    self->width_in_tiles = grid->width_in_tiles;
    self->height_in_tiles = grid->height_in_tiles;
    self->tilegrid = tilegrid;
}

void tilepalettemapper_tilepalettemapper_check_tile(tilepalettemapper_tilepalettemapper_t *self,
                                                    uint16_t x, uint16_t y) {
    // Unbound, the grid is 0 x 0 and every tile is outside it.
    if (x >= self->width_in_tiles || y >= self->height_in_tiles || self->tile_mappings == nullptr) {
        ko_raise_IndexError(KO_ERROR_TEXT("Tile index out of bounds"));
    }
}

// Returns the tile's live row, not a copy. A caller writing through it skips the dirty marking
// that set_mapping does.
uint32_t *common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                     uint16_t x, uint16_t y) {
    tilepalettemapper_tilepalettemapper_check_tile(self, x, y);
    // Rows are stored left to right, then top to bottom: in a grid 4 tiles wide, tile (1, 2) is
    // entry 2 * 4 + 1 = 9.
    return self->tile_mappings[(size_t)y * self->width_in_tiles + x];
}

void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, size_t len,
                                                                const uint32_t *values) {
    // The lookup raises for an unbound mapper, so the tilegrid cast at the end never meets the
    // none object.
    uint32_t *m = common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, x, y);
    // Values past input_color_count are ignored, and a shorter list leaves the rest of the row as
    // it was.
    for (size_t i = 0; i < len && i < self->input_color_count; i++) {
        m[i] = values[i];
    }
    displayio_tilegrid_mark_tile_dirty((displayio_tilegrid_t *)KO_OBJ_TO_PTR(self->tilegrid), x, y);
}

// A shader of neither type leaves the output as the caller set it.
static void shade_behind(ko_obj_t shader, const _displayio_colorspace_t *colorspace,
                         const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    if (ko_obj_is_exact_type(shader, &displayio_palette_type)) {
        displayio_palette_get_color((displayio_palette_t *)KO_OBJ_TO_PTR(shader), colorspace, input, output);
    } else if (ko_obj_is_exact_type(shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_convert((displayio_colorconverter_t *)KO_OBJ_TO_PTR(shader), colorspace,
                                         input, output);
    }
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output,
                                                   uint16_t x_tile_index, uint16_t y_tile_index) {
    // A stored value without a mapping goes to the shader behind unmapped.
    if (self->tile_mappings == nullptr || x_tile_index >= self->width_in_tiles ||
        y_tile_index >= self->height_in_tiles || input->pixel >= self->input_color_count) {
        shade_behind(self->pixel_shader, colorspace, input, output);
        return;
    }
    displayio_input_pixel_t mapped = {};
    // With a row of {0, 3, 1}, a stored 1 reaches the shader as 3.
    mapped.pixel = self->tile_mappings[(size_t)y_tile_index * self->width_in_tiles + x_tile_index][input->pixel];
    shade_behind(self->pixel_shader, colorspace, &mapped, output);
}

// Only a Palette is asked. Mapping edits don't show up here, because set_mapping reports them
// through the grid's dirty tile.
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (ko_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh((displayio_palette_t *)KO_OBJ_TO_PTR(self->pixel_shader));
    }
    return false;
}

void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (ko_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh((displayio_palette_t *)KO_OBJ_TO_PTR(self->pixel_shader));
    }
}
