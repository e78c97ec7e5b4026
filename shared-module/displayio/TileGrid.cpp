// Tile grid placement, rendering and change reporting.
#include "shared-module/displayio/TileGrid.h"

#include <cstring>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Shape.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/draw_protocol.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

// Places a grid of tiles on the display, draws its pixels and reports which rectangles changed.
// Setters store new state and note it as moved, full_change or partial_change. A refresh asks
// get_refresh_areas for display rectangles, has fill_area draw the pixels, then calls
// finish_refresh, which clears the flags and records where the grid was drawn. Each pixel goes
// from display position to cell, tile, source value and shader. current_area is in display
// coordinates, while dirty_area is in grid pixels until get_refresh_areas converts it. A grid
// without a group transform uses null_transform.
static const displayio_buffer_transform_t *transform_of(displayio_tilegrid_t *self) {
    return self->absolute_transform != nullptr ? self->absolute_transform : &null_transform;
}

// Up to 255 tiles, an index takes one byte; from 256 on it takes two. tiles_in_bitmap must
// therefore be set before tile storage is sized, read or written.
static bool wide_tiles(displayio_tilegrid_t *self) { return self->tiles_in_bitmap > 255; }

// Small grids keep their tile indexes inside the pointer field itself, so `tiles` must not be
// followed without checking inline_tiles. A null result means the grid has no tile storage.
static uint8_t *tile_bytes(displayio_tilegrid_t *self) {
    return self->inline_tiles ? (uint8_t *)&self->tiles : self->tiles;
}

static void order(int16_t *a, int16_t *b) {
    if (*a > *b) {
        int16_t t = *a;
        *a = *b;
        *b = t;
    }
}

// Display coordinates saturate at the 16-bit range: a huge scale pushes an edge off the display
// instead of wrapping it round to the other side.
static int16_t sat16(int32_t v) { return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// Recomputes the rectangle the grid covers on the display. It must run after any change to
// position, transposition or group transform, since drawing and change reports rely on
// current_area.
static void update_current_area(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t w = self->pixel_width;
    int32_t h = self->pixel_height;
    if (self->transpose_xy) {
        // A transposed grid covers pixel_height columns and pixel_width rows.
        int32_t s = w;
        w = h;
        h = s;
    }
    displayio_area_t *a = &self->current_area;
    // The origin is kept in 16 bits; read back as signed, a group left of the display stays left.
    int32_t tx = (int16_t)t->x, ty = (int16_t)t->y;
    if (!t->transpose_xy) {
        // dx and dy carry both scale and direction. With tx = 10, x = 5, w = 16 and dx = 2 the
        // edges are 20 and 52.
        a->x1 = sat16(tx + self->x * t->dx);
        a->x2 = sat16(tx + (self->x + w) * t->dx);
        a->y1 = sat16(ty + self->y * t->dy);
        a->y2 = sat16(ty + (self->y + h) * t->dy);
    } else {
        // In a transposed group the grid's x runs along the display's y axis, so the origin and
        // extents swap axes.
        a->y1 = sat16(ty + self->x * t->dy);
        a->y2 = sat16(ty + (self->x + w) * t->dy);
        a->x1 = sat16(tx + self->y * t->dx);
        a->x2 = sat16(tx + (self->y + h) * t->dx);
    }
    // A negative dx yields the edges in reverse: tx = 100, x = 5, w = 16 and dx = -2 give 90 and
    // 58, stored as 58 and 90.
    order(&a->x1, &a->x2);
    order(&a->y1, &a->y2);
}

// A palette mapper works per cell of one grid, so it has to be told which grid it serves. Other
// shaders need no binding.
static void bind_shader(displayio_tilegrid_t *self, ko_obj_t shader) {
    if (ko_obj_is_exact_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_bind(
            (tilepalettemapper_tilepalettemapper_t *)KO_OBJ_TO_PTR(shader), KO_OBJ_FROM_PTR(self));
    }
}

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ko_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             ko_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, uint16_t x,
                                             uint16_t y, uint16_t default_tile) {
    displayio_tilegrid_construct_with_storage(self, bitmap, bitmap_width_in_tiles, bitmap_height_in_tiles,
                                              pixel_shader, width, height, tile_width, tile_height, x, y,
                                              default_tile, nullptr);
}

// Builds the grid over the caller's `storage`, or allocates its own when that is null. Caller
// storage is kept by pointer, needs one or two bytes per tile as wide_tiles decides, and is
// overwritten with default_tile.
void displayio_tilegrid_construct_with_storage(displayio_tilegrid_t *self, ko_obj_t bitmap,
                                               uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                               ko_obj_t pixel_shader, uint16_t width, uint16_t height,
                                               uint16_t tile_width, uint16_t tile_height, uint16_t x, uint16_t y,
                                               uint16_t default_tile, uint8_t *storage) {
    uint32_t total_tiles = (uint32_t)width * height;
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    uint32_t in_bitmap = (uint32_t)bitmap_width_in_tiles * bitmap_height_in_tiles;
    // Saturates instead of wrapping: 300 by 300 tiles is 90000 and is stored as 65535.
    self->tiles_in_bitmap = (uint16_t)(in_bitmap > 0xffff ? 0xffff : in_bitmap);
    size_t bytes = wide_tiles(self) ? total_tiles * 2 : total_tiles;
    if (storage != nullptr) {
        self->inline_tiles = false;
        self->tiles = storage;
    } else if (bytes <= sizeof(self->tiles)) {
        // The indexes fit in the pointer's own bytes: with 4-byte pointers that is four narrow
        // tiles or two wide ones.
        self->inline_tiles = true;
        self->tiles = nullptr;
    } else {
        self->inline_tiles = false;
        self->tiles = (uint8_t *)m_malloc(bytes);
    }
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->x = (int16_t)x;
    self->y = (int16_t)y;
    self->pixel_width = (uint16_t)(width * tile_width);
    self->pixel_height = (uint16_t)(height * tile_height);
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->top_left_x = 0;
    self->top_left_y = 0;
    self->absolute_transform = nullptr;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    // Equal x edges mean the grid is not on the display yet, so the first refresh draws all of
    // current_area.
    self->previous_area = {-1, -1, -1, -1, nullptr};
    self->current_area = {0, 0, 0, 0, nullptr};
    self->partial_change = false;
    self->full_change = false;
    self->moved = false;
    self->in_group = false;
    self->flip_x = false;
    self->flip_y = false;
    self->transpose_xy = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->rendered_hidden = false;
    // Needs the grid size and storage set above. It also sets full_change, so it has to come after
    // the flags are cleared.
    common_hal_displayio_tilegrid_set_all_tiles(self, default_tile);
    update_current_area(self);
    // Comes last, so the mapper receives a grid whose size, tiles and areas are already set.
    bind_shader(self, pixel_shader);
}

// Swaps in another tile array without copying it. It must hold every cell at the current index
// width. With null the grid draws nothing, get_tile returns 0 and tile writes are ignored.
void displayio_tilegrid_set_tile_storage(displayio_tilegrid_t *self, uint8_t *tiles) {
    self->inline_tiles = false;
    self->tiles = tiles;
    self->full_change = true;
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) { return self->hidden; }

// Hiding needs no change flag, because get_refresh_areas tests the hidden state first. Showing
// needs a full redraw.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// Tracks the parent's state separately; the grid is drawn only when neither flag is set.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// Gives the rectangle last drawn on the display, or false and an untouched `area` when the grid is
// not there.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    if (self->previous_area.x1 == self->previous_area.x2) {
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}

// True once a refresh has asked a hidden grid for its areas; either hidden setter resets it.
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) { return self->rendered_hidden; }

// Keeps the pointer, not a copy, so after the group changes the transform's contents it must call
// this again to bring current_area up to date. Null takes the grid out of its group and leaves the
// areas as they were.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self,
                                         const displayio_buffer_transform_t *absolute_transform) {
    self->in_group = absolute_transform != nullptr;
    self->absolute_transform = absolute_transform;
    if (absolute_transform != nullptr) {
        self->moved = true;
        update_current_area(self);
    }
}

int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self) { return self->x; }
int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self) { return self->y; }

void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    // The old place is still in previous_area, so the next refresh can repair it as well as draw
    // the new one.
    self->moved = true;
    self->x = x;
    update_current_area(self);
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    update_current_area(self);
}

ko_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self) {
    return self->pixel_shader;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ko_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    self->full_change = true;
    bind_shader(self, pixel_shader);
}

ko_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self) { return self->bitmap; }

void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ko_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self) { return self->flip_x; }
bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self) { return self->flip_y; }
bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self) { return self->transpose_xy; }

void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x) {
    if (self->flip_x == flip_x) {
        return;
    }
    // A flip keeps the covered rectangle and changes only what is drawn in it, so no area is
    // recomputed.
    self->flip_x = flip_x;
    self->full_change = true;
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y) {
    if (self->flip_y == flip_y) {
        return;
    }
    self->flip_y = flip_y;
    self->full_change = true;
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy) {
    if (self->transpose_xy == transpose_xy) {
        return;
    }
    self->transpose_xy = transpose_xy;
    // A square grid covers the same rectangle either way and only needs redrawing. Otherwise the
    // outline changes, which is handled as a move so that the old outline is repaired too.
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    update_current_area(self);
    self->moved = true;
}

bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    // Coordinates arrive unsigned but are read as signed, so 65531 means -5. They are compared
    // with the grid's own x and y, before any group transform.
    int32_t px = (int16_t)x;
    int32_t py = (int16_t)y;
    return px >= self->x && px < self->x + (int32_t)self->pixel_width && py >= self->y &&
           py < self->y + (int32_t)self->pixel_height;
}

uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self) { return self->width_in_tiles; }
uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self) { return self->height_in_tiles; }
uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self) { return self->tile_width; }
uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self) { return self->tile_height; }

static uint16_t read_tile(displayio_tilegrid_t *self, uint32_t index) {
    uint8_t *tiles = tile_bytes(self);
    if (wide_tiles(self)) {
        uint16_t v;
        // Copied bytewise because the tile bytes may sit in a caller's buffer that is not aligned
        // for 16-bit access.
        std::memcpy(&v, tiles + index * 2, 2);
        return v;
    }
    return tiles[index];
}

static void write_tile(displayio_tilegrid_t *self, uint32_t index, uint16_t tile) {
    uint8_t *tiles = tile_bytes(self);
    if (wide_tiles(self)) {
        std::memcpy(tiles + index * 2, &tile, 2);
    } else {
        tiles[index] = (uint8_t)tile;
    }
}

uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    if (tile_bytes(self) == nullptr) {
        return 0;
    }
    // Cells are stored row by row; x and y must lie inside the grid, as they are not checked here.
    return read_tile(self, (uint32_t)y * self->width_in_tiles + x);
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile) {
    // The check comes before the storage test, so a bad index raises even when the grid has no
    // tiles.
    if (tile >= self->tiles_in_bitmap) {
        ko_raise_ValueError(KO_ERROR_TEXT("Tile index out of bounds"));
    }
    if (tile_bytes(self) == nullptr) {
        return;
    }
    write_tile(self, (uint32_t)y * self->width_in_tiles + x, tile);
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

void common_hal_displayio_tilegrid_set_all_tiles(displayio_tilegrid_t *self, uint16_t tile) {
    if (tile_bytes(self) == nullptr) {
        return;
    }
    uint32_t n = (uint32_t)self->width_in_tiles * self->height_in_tiles;
    for (uint32_t i = 0; i < n; i++) {
        write_tile(self, i, tile);
    }
    // Every cell may differ, so one full redraw replaces marking cells one by one.
    self->full_change = true;
}

// Scrolls the grid: the cell at (x, y) is shown in the top left corner, and the cells wrap round
// at the edges.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// Records the shown place of cell (x, y) in dirty_area, in unscaled grid pixels before flips and
// transposition.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    if (self->width_in_tiles == 0 || self->height_in_tiles == 0) {
        return;
    }
    // Undoes the scroll. In C++ the remainder keeps the sign of the dividend, so it may need
    // lifting: with 10 columns and top_left_x = 3, cell 1 gives -2 and then column 8.
    int32_t col = ((int32_t)x - self->top_left_x) % self->width_in_tiles;
    if (col < 0) {
        col += self->width_in_tiles;
    }
    int32_t row = ((int32_t)y - self->top_left_y) % self->height_in_tiles;
    if (row < 0) {
        row += self->height_in_tiles;
    }
    displayio_area_t cell = {(int16_t)(col * self->tile_width), (int16_t)(row * self->tile_height),
                             (int16_t)((col + 1) * self->tile_width), (int16_t)((row + 1) * self->tile_height),
                             nullptr};
    // The first change since the last refresh starts the rectangle, and later ones widen it.
    // partial_change tells whether dirty_area holds anything current.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &cell, &self->dirty_area);
    } else {
        displayio_area_copy(&cell, &self->dirty_area);
    }
    self->partial_change = true;
}

// Writes one converted pixel at pixel index `offset` of a buffer laid out area_width pixels per
// row. Below 8 bits the value is ORed into its byte, so those bits must be zero beforehand.
void displayio_store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer,
                           uint32_t offset, uint32_t area_width, uint32_t value) {
    switch (colorspace->depth) {
        case 16:
            ((uint16_t *)buffer)[offset] = (uint16_t)value;
            return;
        case 32:
            buffer[offset] = value;
            return;
        // Three bytes per pixel, lowest byte first, whatever the machine's byte order.
        case 24: {
            uint8_t *b = (uint8_t *)buffer + 3 * offset;
            b[0] = (uint8_t)value;
            b[1] = (uint8_t)(value >> 8);
            b[2] = (uint8_t)(value >> 16);
            return;
        }
        case 8:
            ((uint8_t *)buffer)[offset] = (uint8_t)value;
            return;
        default:
            break;
    }
    uint32_t depth = colorspace->depth;
    // Pixels per byte, for depths that divide 8.
    uint32_t k = 8 / depth;
    // Here a byte holds k pixels of one column. At depth 1 and width 128, offset 1290 is row 10,
    // column 10, and becomes 2 + 8 * (10 + 128) = 1106, which is bit 2 of byte 138.
    if (!colorspace->pixels_in_byte_share_row) {
        uint32_t r = offset / area_width;
        uint32_t c = offset % area_width;
        offset = (r % k) + k * (c + (r / k) * area_width);
    }
    uint32_t shift = depth * (offset % k);
    // Puts the first pixel in the high bits: at depth 1, shift 2 becomes 5.
    if (colorspace->reverse_pixels_in_byte) {
        shift = depth * (k - 1) - shift;
    }
    ((uint8_t *)buffer)[offset / k] |= (uint8_t)(value << shift);
}

// Turns a source value into an output pixel through the grid's shader. Without a known shader the
// raw value passes through, and out->opaque keeps the true that fill_area sets. The cell (cx, cy)
// matters only to the palette mapper.
static void shade(ko_obj_t shader, const _displayio_colorspace_t *colorspace,
                  const displayio_input_pixel_t *in, displayio_output_pixel_t *out, uint16_t cx, uint16_t cy) {
    if (shader == ko_const_none) {
        out->pixel = in->pixel;
    } else if (ko_obj_is_exact_type(shader, &displayio_palette_type)) {
        displayio_palette_get_color((displayio_palette_t *)KO_OBJ_TO_PTR(shader), colorspace, in, out);
    } else if (ko_obj_is_exact_type(shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_convert((displayio_colorconverter_t *)KO_OBJ_TO_PTR(shader), colorspace, in, out);
    } else if (ko_obj_is_exact_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_get_color(
            (tilepalettemapper_tilepalettemapper_t *)KO_OBJ_TO_PTR(shader), colorspace, in, out, cx, cy);
    } else {
        out->pixel = in->pixel;
    }
}

// The value at (x, y) of the grid's source: a Bitmap, an on-disk bitmap or a Shape (0 for anything else).
static uint32_t source_pixel(ko_obj_t source, int16_t x, int16_t y) {
    // Exact type tests guard the casts, so an instance of a subclass matches none of them and
    // reads as 0.
    if (ko_obj_is_exact_type(source, &displayio_bitmap_type)) {
        return common_hal_displayio_bitmap_get_pixel((displayio_bitmap_t *)KO_OBJ_TO_PTR(source), x, y);
    }
    if (ko_obj_is_exact_type(source, &displayio_ondiskbitmap_type)) {
        return common_hal_displayio_ondiskbitmap_get_pixel((displayio_ondiskbitmap_t *)KO_OBJ_TO_PTR(source), x, y);
    }
    if (ko_obj_is_exact_type(source, &displayio_shape_type)) {
        return common_hal_displayio_shape_get_pixel((displayio_shape_t *)KO_OBJ_TO_PTR(source), x, y);
    }
    return 0;
}

// The rectangle of the source changed since the last refresh, or null (a file never changes).
static const displayio_area_t *source_changes(ko_obj_t source) {
    if (ko_obj_is_exact_type(source, &displayio_bitmap_type)) {
        return displayio_bitmap_get_refresh_areas((displayio_bitmap_t *)KO_OBJ_TO_PTR(source), nullptr);
    }
    if (ko_obj_is_exact_type(source, &displayio_shape_type)) {
        return displayio_shape_get_refresh_areas((displayio_shape_t *)KO_OBJ_TO_PTR(source), nullptr);
    }
    return nullptr;
}

// Draws the part of the grid inside `area` and returns true when the whole area is now covered, so
// nothing below can show. Drawn pixels are marked in `mask`, one bit per pixel of `area`, and
// marked ones are skipped; layers therefore have to be filled from the top down.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    // The zero sizes are ruled out here because they are divisors in the loop below.
    if (tile_bytes(self) == nullptr || self->hidden || self->hidden_by_parent ||
        self->width_in_tiles == 0 || self->height_in_tiles == 0 || self->tile_width == 0 ||
        self->tile_height == 0 || self->bitmap_width_in_tiles == 0) {
        return false;
    }
    displayio_area_t o;
    if (!displayio_area_compute_overlap(area, &self->current_area, &o)) {
        return false;
    }
    bool full = displayio_area_equal(&o, area);
    const displayio_buffer_transform_t *t = transform_of(self);
    bool fx = self->flip_x, fy = self->flip_y;
    // When grid and group differ in transposition, the grid's x runs along the display's y, so its
    // flips change axes too.
    if (self->transpose_xy != t->transpose_xy) {
        fx = self->flip_y;
        fy = self->flip_x;
    }
    // A flip and a negative group direction cancel each other out.
    bool mx = fx != (t->dx < 0);
    bool my = fy != (t->dy < 0);
    bool tr = t->transpose_xy != self->transpose_xy;
    int32_t aw = displayio_area_width(area);
    int32_t ah = displayio_area_height(area);
    // The buffer is walked in the grid's direction. For an area 8 wide and 4 high, mirroring both
    // ways starts at 7 + 24 = 31 with strides -1 and -8.
    int32_t x_stride = 1, start = 0, y_stride = aw;
    if (mx) {
        x_stride = -1;
        start = aw - 1;
    }
    if (my) {
        start += (ah - 1) * aw;
        y_stride = -aw;
    }
    // Counts the area's pixels before the overlap, from the side where the walk starts. For an
    // area from 0 to 100 and an overlap from 30 to 60 that is 30, or 40 when mirrored, which
    // starts at column 99 - 40 = 59.
    int32_t x_shift = mx ? area->x2 - o.x2 : o.x1 - area->x1;
    int32_t y_shift = my ? area->y2 - o.y2 : o.y1 - area->y1;
    displayio_area_t l;
    // Maps the overlap back into the grid's own direction, so that the loops below count pixels
    // from the grid's first corner.
    displayio_area_transform_within(mx, my, tr, &o, &self->current_area, &l);
    int32_t sx = l.x1 - self->current_area.x1, ex = l.x2 - self->current_area.x1;
    int32_t sy = l.y1 - self->current_area.y1, ey = l.y2 - self->current_area.y1;
    // A scale of 0 counts as 1 to keep the divisions defined.
    uint32_t scale = t->scale == 0 ? 1 : t->scale;
    // The inner loop follows the grid's own rows even when transposed, so an on-disk bitmap's
    // cached row can serve neighbouring pixels.
    for (int32_t ly = sy; ly < ey; ly++) {
        for (int32_t lx = sx; lx < ex; lx++) {
            // With a transposition, grid rows step along the buffer's x and grid columns along its
            // y, so strides and shifts trade places.
            int32_t offset = tr ? start + x_stride * (ly - sy + x_shift) + y_stride * (lx - sx + y_shift)
                                : start + y_stride * (ly - sy + y_shift) + x_stride * (lx - sx + x_shift);
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;
            }
            // Undoes the scale, then splits into cell and pixel. With scale 2 and 8-pixel tiles,
            // lx = 37 gives ux = 18: column 2, pixel 2. Scrolled by 3 in a grid 4 wide, cx is 5 %
            // 4 = 1.
            uint32_t ux = (uint32_t)lx / scale;
            uint32_t uy = (uint32_t)ly / scale;
            uint16_t cx = (uint16_t)((self->top_left_x + ux / self->tile_width) % self->width_in_tiles);
            uint16_t cy = (uint16_t)((self->top_left_y + uy / self->tile_height) % self->height_in_tiles);
            uint16_t n = read_tile(self, (uint32_t)cx + (uint32_t)cy * self->width_in_tiles);
            displayio_input_pixel_t in;
            // Tiles are numbered row by row in the source: with 4 tiles per row, tile 5 is in
            // column 1 of row 1, so pixel 2 of an 8-pixel tile is at x = 10.
            in.tile_x = (uint16_t)(ux % self->tile_width + self->tile_width * (n % self->bitmap_width_in_tiles));
            in.tile_y = (uint16_t)((n / self->bitmap_width_in_tiles) * self->tile_height + uy % self->tile_height);
            in.pixel = source_pixel(self->bitmap, (int16_t)in.tile_x, (int16_t)in.tile_y);
            in.tile = (uint8_t)n;
            in.x = (uint16_t)lx;
            in.y = (uint16_t)ly;
            displayio_output_pixel_t out = {0, true};
            shade(self->pixel_shader, colorspace, &in, &out, cx, cy);
            if (out.opaque) {
                mask[offset / 32] |= 1u << (offset % 32);
                displayio_store_pixel(colorspace, buffer, (uint32_t)offset, (uint32_t)aw, out.pixel);
            } else {
                // The pixel stays unmarked, so a lower layer can still fill it.
                full = false;
            }
        }
    }
    return full;
}

// Only palettes and palette mappers report changes; other shaders count as unchanged.
static bool shader_needs_refresh(ko_obj_t shader) {
    if (ko_obj_is_exact_type(shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh((displayio_palette_t *)KO_OBJ_TO_PTR(shader));
    }
    if (ko_obj_is_exact_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        return tilepalettemapper_tilepalettemapper_needs_refresh(
            (tilepalettemapper_tilepalettemapper_t *)KO_OBJ_TO_PTR(shader));
    }
    return false;
}

// Puts the rectangles to redraw in front of `tail` and returns the new head, or `tail` itself when
// nothing changed. The nodes are the grid's own areas, so the list is usable only until these are
// next modified.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail) {
    if (self->hidden || self->hidden_by_parent) {
        self->rendered_hidden = true;
        // What lies beneath must be redrawn where the grid was; a grid that is not on the display
        // leaves nothing to repair.
        if (!displayio_area_empty(&self->previous_area)) {
            self->previous_area.next = tail;
            return &self->previous_area;
        }
        return tail;
    }
    if (self->moved && !displayio_area_empty(&self->previous_area)) {
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        // One rectangle over both places is used unless it is too wasteful. A 10 by 10 grid at
        // scale 1 moved by 5 columns gives 150 pixels, within the limit of 200. Moved by 50 it
        // gives 600, so the new and old places are listed separately.
        if (displayio_area_size(&self->dirty_area) > 2u * self->pixel_width * self->pixel_height) {
            self->previous_area.next = tail;
            self->current_area.next = &self->previous_area;
            return &self->current_area;
        }
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    if (const displayio_area_t *changed = source_changes(self->bitmap)) {
        if (self->bitmap_width_in_tiles == 1 && self->tiles_in_bitmap == 1) {
            displayio_area_copy(changed, &self->dirty_area);
            self->partial_change = true;
        } else {
            // With several tiles in the bitmap, a changed spot can show in any number of cells, so
            // the whole grid is redrawn.
            self->full_change = true;
        }
    }
    // A colour change can affect pixels anywhere in the grid.
    if (shader_needs_refresh(self->pixel_shader)) {
        self->full_change = true;
    }
    if (self->full_change || displayio_area_empty(&self->previous_area)) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    if (self->partial_change) {
        const displayio_buffer_transform_t *t = transform_of(self);
        // Worked on a copy, since dirty_area receives the display coordinates below. Ask for areas
        // once per refresh: dirty_area no longer holds grid pixels afterwards.
        displayio_area_t d = self->dirty_area;
        // Mirrors the range within the grid: at pixel_width 32, columns 8 to 16 become 16 to 24.
        if (self->flip_x) {
            int16_t x1 = d.x1;
            d.x1 = (int16_t)(self->pixel_width - d.x2);
            d.x2 = (int16_t)(self->pixel_width - x1);
        }
        if (self->flip_y) {
            int16_t y1 = d.y1;
            d.y1 = (int16_t)(self->pixel_height - d.y2);
            d.y2 = (int16_t)(self->pixel_height - y1);
        }
        // Comes after the flips, which are defined along the grid's own axes.
        if (self->transpose_xy != t->transpose_xy) {
            int16_t a = d.x1, b = d.x2;
            d.x1 = d.y1;
            d.x2 = d.y2;
            d.y1 = a;
            d.y2 = b;
        }
        int32_t ox = self->x, oy = self->y;
        if (t->transpose_xy) {
            ox = self->y;
            oy = self->x;
        }
        // The same mapping as in update_current_area: with t->x = 10, ox = 5 and dx = 2, columns 8
        // to 16 land on 36 to 52.
        self->dirty_area.x1 = sat16((int16_t)t->x + (ox + d.x1) * t->dx);
        self->dirty_area.x2 = sat16((int16_t)t->x + (ox + d.x2) * t->dx);
        self->dirty_area.y1 = sat16((int16_t)t->y + (oy + d.y1) * t->dy);
        self->dirty_area.y2 = sat16((int16_t)t->y + (oy + d.y2) * t->dy);
        order(&self->dirty_area.x1, &self->dirty_area.x2);
        order(&self->dirty_area.y1, &self->dirty_area.y2);
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    return tail;
}

// Ends a refresh by recording what is now on the display and clearing the change flags. Grids that
// share a palette or source must all have been asked for their areas first, because the shared
// change state is cleared here too.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool first_draw = self->previous_area.x1 == self->previous_area.x2;
    bool hidden = self->hidden || self->hidden_by_parent;
    if (!first_draw && hidden) {
        // Collapsing the width marks the grid as no longer on the display, so it is drawn in full
        // when shown again.
        self->previous_area.x2 = self->previous_area.x1;
    } else if (self->moved || first_draw) {
        // An unmoved grid that was drawn before already has the right rectangle here.
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->moved = false;
    self->full_change = false;
    self->partial_change = false;
    if (ko_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh((displayio_palette_t *)KO_OBJ_TO_PTR(self->pixel_shader));
    } else if (ko_obj_is_exact_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_finish_refresh(
            (tilepalettemapper_tilepalettemapper_t *)KO_OBJ_TO_PTR(self->pixel_shader));
    }
    if (ko_obj_is_exact_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh((displayio_bitmap_t *)KO_OBJ_TO_PTR(self->bitmap));
    } else if (ko_obj_is_exact_type(self->bitmap, &displayio_shape_type)) {
        displayio_shape_finish_refresh((displayio_shape_t *)KO_OBJ_TO_PTR(self->bitmap));
    }
}
