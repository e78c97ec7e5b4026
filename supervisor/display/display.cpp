// Console layout on a display: the built-in font's cells, a scale from the display's width or the
// settings, tile storage in port memory, and static grids and group that outlive every program.
#include "supervisor/display/display.h"

#include "supervisor/port_heap.h"
#include "py/objlist.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/fontio/BuiltinFont.h"
#include "supervisor/shared/settings.h"

namespace {

// Puts the text console on a display as three tile grids in one static group: the scrolling text,
// the logo and a status bar beside it. supervisor_start_terminal works out the scale and cell
// counts, takes a single block of tile storage from the port heap, places the grids and then binds
// the terminal to them. g_tiles doubles as the started flag: writes are dropped while it is null,
// a second start is ignored, and supervisor_stop_terminal detaches the grids before it frees the
// block.
_displayio_color_t text_colors[2] = {{0x000000, nullptr, 0, 0, false, false}, {0xFFFFFF, nullptr, 0, 0, false, false}};
displayio_palette_t text_palette = {{&displayio_palette_type}, text_colors, 2, true, false};

// The logo: a 12 x 12 four-bit picture of a "V" over a bar; entry 0 is transparent.
constexpr int k_logo = 12;
constexpr const char *k_logo_rows[k_logo] = {
    "............", ".11......11.", ".122....221.", "..12....21..", "..122..221..", "...12..21...",
    "...122221...", "....1221....", "....1111....", "............", ".3333443333.", "............",
};
struct LogoData {
    // Twelve 4-bit pixels take 6 bytes, rounded up to two 32-bit words a row.
    uint32_t words[k_logo * 2];
};
constexpr LogoData make_logo() {
    LogoData d{};
    for (int y = 0; y < k_logo; y++) {
        for (int x = 0; x < k_logo; x++) {
            char c = k_logo_rows[y][x];
            uint32_t v = c == '.' ? 0 : (uint32_t)(c - '0');
            int byte = x / 2;
            int shift = (1 - (x % 2)) * 4;  // the first value of a byte in its high half
            // Row 1 has ones at x = 1, 2, 9 and 10. x = 1 is the low half of byte 0 and x = 2 the
            // high half of byte 1, which gives 0x1001 in the first word; 9 and 10 give the same in
            // the second.
            d.words[y * 2 + byte / 4] |= (v << shift) << (8 * (byte % 4));
        }
    }
    return d;
}
// Computed at compile time, so the picture is constant data. The const_cast below just fits the
// field's type; nothing may write through that pointer.
constexpr LogoData k_logo_data = make_logo();
const displayio_bitmap_t logo_bitmap = {
    {&displayio_bitmap_type}, k_logo, k_logo, const_cast<uint32_t *>(k_logo_data.words), 2, 4, 1, 1,
    {0, 0, 0, 0, nullptr}, 15, true, false,
};
_displayio_color_t logo_colors[7] = {
    {0x000000, nullptr, 0, 0, false, true},  {0xFFFFFF, nullptr, 0, 0, false, false},
    {0x4080FF, nullptr, 0, 0, false, false}, {0x808080, nullptr, 0, 0, false, false},
    {0xFFC000, nullptr, 0, 0, false, false}, {0x00C060, nullptr, 0, 0, false, false},
    {0xFF4040, nullptr, 0, 0, false, false},
};
displayio_palette_t logo_palette = {{&displayio_palette_type}, logo_colors, 7, true, false};

displayio_tilegrid_t scroll_grid;
displayio_tilegrid_t logo_grid;
displayio_tilegrid_t status_grid;
ko_obj_t splash_items[3];
// Room for three items but length 0: the group is empty until supervisor_start_terminal fills the
// array and sets the length.
ko_obj_list_t splash_list = {{&ko_type_list}, 3, 0, splash_items};
uint8_t *g_tiles = nullptr;

void place(displayio_tilegrid_t *grid, uint16_t columns, uint16_t rows, int16_t x, int16_t y, uint8_t *storage) {
    const fontio_builtinfont_t *font = &supervisor_terminal_font;
    grid->base.type = &displayio_tilegrid_type;
    displayio_tilegrid_construct_with_storage(grid, KO_OBJ_FROM_PTR(font->bitmap),
                                              (uint16_t)(font->bitmap->width / font->width), 1,
                                              KO_OBJ_FROM_PTR(&text_palette), columns, rows, font->width,
                                              font->height, (uint16_t)x, (uint16_t)y, 0, storage);
}

// The group is read-only to Python; the console sets its fields directly.
void set_splash_scale(uint16_t scale) {
    velmora_splash.scale = scale;
    velmora_splash.x = 0;
    velmora_splash.y = 0;
    // The group sits at the origin with nothing above it, so its absolute transform is the null
    // transform with the scale put into both steps.
    velmora_splash.absolute_transform = null_transform;
    velmora_splash.absolute_transform.dx = (int16_t)scale;
    velmora_splash.absolute_transform.dy = (int16_t)scale;
    velmora_splash.absolute_transform.scale = scale;
}

}  // namespace

displayio_group_t velmora_splash = {
    {&displayio_group_type}, KO_OBJ_FROM_PTR(&splash_list), null_transform, {0, 0, 0, 0, nullptr}, 0, 0, 1,
    false, false, false, false, true,
};
terminalio_terminal_obj_t supervisor_terminal = {
    {&terminalio_terminal_type}, KO_OBJ_FROM_PTR(&supervisor_terminal_font), 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0,
    false,
};

bool supervisor_terminal_started() { return g_tiles != nullptr; }

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    // A zero size would leave no cells to lay out, and a second start would lose the first block
    // of storage.
    if (g_tiles != nullptr || width_px == 0 || height_px == 0) {
        return;
    }
    const fontio_builtinfont_t *font = &supervisor_terminal_font;
    uint16_t cw = font->width, ch = font->height;
    // With a font 6 pixels wide, 800 pixels hold 133 cells, more than 120, so the scale is 2; 480
    // pixels hold 80 and stay at 1.
    uint16_t scale = width_px / cw > 120 ? 2 : 1;
    ko_int_t setting = 0;
    // A scale of 0 or less (or one beyond the display) is refused and the default kept.
    if (settings_get_int("VELMORAFS_TERMINAL_SCALE", &setting) == SETTINGS_OK && setting >= 1 &&
        setting <= width_px && setting <= height_px) {
        scale = (uint16_t)setting;
    }
    // Sizes from here on are in scaled pixels. The limit on the setting keeps both at 1 or more.
    uint16_t w = width_px / scale, h = height_px / scale;
    // Under 13 scaled pixels there is no room beside the logo: no status bar at all.
    uint16_t status_cells = w > k_logo + 1 ? (uint16_t)((w - k_logo - 1) / cw) : 0;
    uint16_t columns = (uint16_t)(width_px / (scale * cw));
    columns = columns < 1 ? 1 : columns;
    uint16_t rows = (uint16_t)(height_px / (scale * ch));
    // One row is set aside for the status bar, so two are needed to leave at least one that
    // scrolls. With a 6 x 12 font at scale 1, 480 x 320 gives 80 columns, 26 rows and 2080 cells.
    rows = rows < 2 ? 2 : rows;
    size_t cells = (size_t)columns * rows;
    g_tiles = (uint8_t *)port_malloc(cells, false);
    // Nothing else has been changed yet, so a failed allocation leaves the terminal simply not
    // started.
    if (g_tiles == nullptr) {
        return;
    }
    // The first row of the block belongs to the status bar, so the text begins one row in. The
    // grid is pushed to the right and bottom edges, and leftover pixels fall at the left and top.
    place(&scroll_grid, columns, (uint16_t)(rows - 1), (int16_t)(w - columns * cw), (int16_t)(h - (rows - 1) * ch),
          g_tiles + columns);
    displayio_tilegrid_t *status = nullptr;
    if (status_cells > 0) {
        // Capped at columns, the size of the status bar's share of the block; a longer bar would
        // run into the scrolling text.
        uint16_t n = status_cells > columns ? columns : status_cells;
        place(&status_grid, n, 1, (int16_t)(w - n * cw), (int16_t)(k_logo - ch), g_tiles);
        status = &status_grid;
    }
    logo_grid.base.type = &displayio_tilegrid_type;
    displayio_tilegrid_construct_with_storage(&logo_grid, KO_OBJ_FROM_PTR(&logo_bitmap), 1, 1,
                                              KO_OBJ_FROM_PTR(&logo_palette), 1, 1, k_logo, k_logo, 0, 0, 0, nullptr);
    splash_items[0] = KO_OBJ_FROM_PTR(&scroll_grid);
    splash_items[1] = KO_OBJ_FROM_PTR(&logo_grid);
    splash_items[2] = KO_OBJ_FROM_PTR(&status_grid);
    // Without a status bar the third entry is left outside the length, so the unplaced grid is not
    // reached through the list.
    splash_list.len = status != nullptr ? 3 : 2;
    set_splash_scale(scale);
    for (size_t i = 0; i < splash_list.len; i++) {
        displayio_tilegrid_t *g = (displayio_tilegrid_t *)KO_OBJ_TO_PTR(splash_items[i]);
        g->in_group = true;
        // The grids are written into the list directly, so their membership and transform are set
        // by hand. This has to follow set_splash_scale, which prepares the transform they take
        // over.
        displayio_tilegrid_update_transform(g, &velmora_splash.absolute_transform);
    }
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &scroll_grid,
                                             KO_OBJ_FROM_PTR(&supervisor_terminal_font), status);
}

void supervisor_stop_terminal() {
    if (g_tiles == nullptr) {
        return;
    }
    displayio_tilegrid_set_tile_storage(&scroll_grid, nullptr);
    displayio_tilegrid_set_tile_storage(&status_grid, nullptr);
    // The terminal's own pointers are cleared along with the grids' storage, so that nothing
    // refers to the block once it is freed.
    supervisor_terminal.scroll_area = nullptr;
    supervisor_terminal.status_bar = nullptr;
    port_free(g_tiles);
    // Back to null, so writes are ignored again and a later start can lay the console out anew.
    g_tiles = nullptr;
}

void supervisor_console_terminal_write(const char *text, uint32_t length) {
    if (g_tiles != nullptr) {
        common_hal_terminalio_terminal_write(&supervisor_terminal, (const uint8_t *)text, length);
    }
}
