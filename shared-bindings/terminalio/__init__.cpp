// The terminalio module: Terminal and the built-in FONT.
#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/lvfontio/OnDiskFont.h"
#include "shared-module/terminalio/Terminal.h"

namespace {

// Exposes the terminal to Python as a type that behaves like a writable stream, together with the
// built-in font. The constructor checks the grids and the font and then hands them to the shared
// terminal code. Python's write method is the generic stream one, which finds the drawing function
// through the type's protocol, and polling takes the same route to ask whether the terminal can
// accept output. The cursor position is read-only.
terminalio_terminal_obj_t *self_of(ko_obj_t o) { return (terminalio_terminal_obj_t *)KO_OBJ_TO_PTR(o); }

// Resolves an argument to its native TileGrid, so an instance of a Python subclass is accepted as
// well. The name is used for the error message, which lets both grid arguments share this check.
displayio_tilegrid_t *grid_arg(ko_obj_t o, qstr name) {
    ko_obj_t n = ko_obj_cast_to_native_base(o, &displayio_tilegrid_type);
    if (n == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), name, KO_QSTR_TileGrid,
                                (qstr)ko_obj_get_type_qstr(o));
    }
    return (displayio_tilegrid_t *)KO_OBJ_TO_PTR(n);
}

ko_obj_t terminal_make_new(const ko_obj_type_t *, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_scroll_area, ARG_font, ARG_status_bar };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_scroll_area, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_font, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_status_bar, KO_ARG_OBJ | KO_ARG_KW_ONLY, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    displayio_tilegrid_t *scroll = grid_arg(args[ARG_scroll_area].u_obj, KO_QSTR_scroll_area);
    // Stays null when no status bar is given, and is passed to the terminal in that form.
    displayio_tilegrid_t *status = nullptr;
    if (args[ARG_status_bar].u_obj != ko_const_none) {
        status = grid_arg(args[ARG_status_bar].u_obj, KO_QSTR_status_bar);
    }
    ko_obj_t font = args[ARG_font].u_obj;
    // Exact type comparison: subclasses of the two font types are refused, unlike subclasses of
    // TileGrid.
    if (!ko_obj_is_exact_type(font, &fontio_builtinfont_type) && !ko_obj_is_exact_type(font, &lvfontio_ondiskfont_type)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("unsupported %q type"), KO_QSTR_font);
    }
    // The area must hold at least two tiles: 1 × 2 passes and 1 × 1 is refused. The cast comes
    // before the multiplication, so the product is formed in ko_int_t. This check, like the ones
    // above, runs before the terminal is allocated.
    ko_arg_validate_int_min((ko_int_t)scroll->width_in_tiles * scroll->height_in_tiles, 2, KO_QSTR_scroll_area_area);
    terminalio_terminal_obj_t *self = ko_obj_malloc(terminalio_terminal_obj_t, &terminalio_terminal_type);
    common_hal_terminalio_terminal_construct(self, scroll, font, status);
    return KO_OBJ_FROM_PTR(self);
}

// The stream protocol: a write draws, a poll answers writable while there is a scroll area.
ko_uint_t terminal_stream_write(ko_obj_t self_in, const void *buf, ko_uint_t size, int *) {
    return (ko_uint_t)common_hal_terminalio_terminal_write(self_of(self_in), (const uint8_t *)buf, size);
}

// The poll bit for "writable", the one event this stream reports.
constexpr ko_uint_t k_poll_writable = 0x0004;

ko_uint_t terminal_stream_ioctl(ko_obj_t self_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    if (request == KO_STREAM_POLL) {
        // The answer is limited to what was asked for. A request of 0x0005 on a ready terminal
        // returns 0x0004, and a request without the writable bit returns 0.
        return common_hal_terminalio_terminal_ready_to_tx(self_of(self_in)) ? (arg & k_poll_writable) : 0;
    }
    *errcode = KO_EINVAL;
    // Requests other than a poll, seeking included, end here with EINVAL.
    return KO_STREAM_ERROR;
}

// The null entry is the read function: the terminal can be written to but offers no input.
const ko_stream_p_t terminal_stream_p = {0, nullptr, terminal_stream_write, terminal_stream_ioctl, 0, 0, 0, 0};

ko_obj_t terminal_get_cursor_x(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_x(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_x_obj, terminal_get_cursor_x);
// Defined with a getter alone, so Python code moves the cursor by writing and not by assignment.
DISPLAYIO_PROPERTY_GETTER(terminal_cursor_x_obj, terminal_get_cursor_x_obj);
ko_obj_t terminal_get_cursor_y(ko_obj_t self_in) {
    return KO_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_y(self_of(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_y_obj, terminal_get_cursor_y);
DISPLAYIO_PROPERTY_GETTER(terminal_cursor_y_obj, terminal_get_cursor_y_obj);

// Here write is the shared stream method rather than a function of this type; it reaches
// terminal_stream_write through the protocol entry below.
const ko_rom_map_elem_t terminal_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_cursor_x), KO_ROM_PTR(&terminal_cursor_x_obj)},
    {KO_ROM_QSTR(KO_QSTR_cursor_y), KO_ROM_PTR(&terminal_cursor_y_obj)},
};
KO_DEFINE_CONST_DICT(terminal_locals_dict, terminal_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(terminalio_terminal_type, KO_QSTR_Terminal, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, terminal_make_new,
                         protocol, &terminal_stream_p,
                         locals_dict, &terminal_locals_dict);

namespace {
// FONT points at an existing font object, so importing the module creates no new one. Its place in
// the module makes it available as the font argument of Terminal.
const ko_rom_map_elem_t terminalio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_terminalio)},
    {KO_ROM_QSTR(KO_QSTR_Terminal), KO_ROM_PTR(&terminalio_terminal_type)},
    {KO_ROM_QSTR(KO_QSTR_FONT), KO_ROM_PTR(&supervisor_terminal_font)},
};
KO_DEFINE_CONST_DICT(terminalio_module_globals, terminalio_module_globals_table);
}  // namespace

// A const object at namespace scope has internal linkage in C++. This declaration ahead of the
// definition makes the module object visible to other files.
extern const ko_obj_module_t ko_module_terminalio;
const ko_obj_module_t ko_module_terminalio = {{&ko_type_module}, (ko_obj_dict_t *)&terminalio_module_globals};
