// bitmapfilter: argument tables and validation for the in-place filters on RGB565 bitmaps.
#include "shared-module/bitmapfilter/filter.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Checks the Python arguments of the in-place bitmap filters and turns them into plain numbers and
// arrays. Each filter first passes its bitmap through bitmap_arg, which insists on a live,
// writable bitmap with 16 bits per value, then converts its remaining arguments and finally calls
// the matching bitmapfilter_ function to do the pixel work. Because that call comes last, an
// argument that raises stops the filter before it starts.
displayio_bitmap_t *bitmap_arg(ko_obj_t o) {
    ko_arg_validate_type(o, &displayio_bitmap_type, KO_QSTR_bitmap);
    displayio_bitmap_t *b = (displayio_bitmap_t *)KO_OBJ_TO_PTR(o);
    if (common_hal_displayio_bitmap_deinited(b)) {
        ko_raise_ValueError(KO_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    if (b->read_only) {
        ko_raise_RuntimeError(KO_ERROR_TEXT("Read-only"));
    }
    if (b->bits_per_value != 16) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d"), KO_QSTR_bits_per_value, 16);
    }
    return b;
}

// A list or tuple of numbers.
void numbers(ko_obj_t o, qstr name, size_t *n, ko_obj_t **items) {
    // Tested here, ahead of ko_obj_get_array, so that the error can name the offending argument.
    if (!ko_obj_is_type(o, &ko_type_list) && !ko_obj_is_type(o, &ko_type_tuple)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), name, KO_QSTR_tuple,
                                ko_obj_get_type(o)->name);
    }
    ko_obj_get_array(o, n, items);
}

// Refuses NaN and infinity as well as non-numbers, so the weights, factors and lookup results
// passed on are finite.
float number(ko_obj_t o, qstr name) {
    float f = ko_arg_validate_type_float(o, name);
    if (!std::isfinite(f)) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q out of range"), name);
    }
    return f;
}

ko_obj_t morph(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mul, ARG_add };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_weights, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_mul, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_add, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *b = bitmap_arg(args[ARG_bitmap].u_obj);
    size_t len;
    ko_obj_t *items;
    numbers(args[ARG_weights].u_obj, KO_QSTR_weights, &len, &items);
    // Finds the kernel's side by trying 1, 3, 5 and so on up to 15. Nine weights stop at 3 and
    // pass; ten stop at 5, and 25 differs from 10, so they raise. An empty list stays at 1 and
    // raises too, as does one longer than 225.
    uint32_t side = 1;
    while (side * side < len && side < 15) side += 2;
    if (side * side != len) {
        ko_raise_ValueError(KO_ERROR_TEXT("weights must be a square of odd side, at most 15 x 15"));
    }
    float *weights = m_new(float, len);
    float sum = 0;
    for (size_t i = 0; i < len; i++) {
        weights[i] = number(items[i], KO_QSTR_weights);
        sum += weights[i];
    }
    // Without mul the weights are normalised to keep overall brightness: nine weights of 1 give
    // 1/9. When they sum to zero, as in an edge-detecting kernel, 1 is used to avoid dividing by
    // zero.
    float mul = args[ARG_mul].u_obj != ko_const_none ? number(args[ARG_mul].u_obj, KO_QSTR_mul)
                : (sum != 0 ? 1.0f / sum : 1.0f);
    float add = args[ARG_add].u_obj != ko_const_none ? number(args[ARG_add].u_obj, KO_QSTR_add) : 0.0f;
    // Scratch space for side rows of the bitmap's width; a side of 3 on a 160-pixel-wide bitmap
    // takes 480 entries. A width of 0 is counted as 1, so the allocation is not empty.
    uint16_t *rows = m_new(uint16_t, m_array_bytes(side, b->width > 0 ? b->width : 1));
    bitmapfilter_morph(b, weights, side, mul, add, rows);
    m_free(rows);
    m_free(weights);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(morph_obj, 0, morph);

// mix(bitmap, weights): 3 numbers scale each channel; 6 scale and offset each (scale, offset
// pairs); 9 form a matrix; 12 a matrix with an offset column.
ko_obj_t mix(ko_obj_t bitmap, ko_obj_t weights_in) {
    displayio_bitmap_t *b = bitmap_arg(bitmap);
    size_t len;
    ko_obj_t *items;
    numbers(weights_in, KO_QSTR_weights, &len, &items);
    // Three rows of four, one row per output channel, with the offset in the fourth column. It
    // starts as the identity, so cells that a shorter form does not set keep the channels separate
    // and the offsets at zero.
    float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float w[12] = {};
    if (len != 3 && len != 6 && len != 9 && len != 12) {
        ko_raise_ValueError(KO_ERROR_TEXT("weights must have 3, 6, 9 or 12 numbers"));
    }
    for (size_t i = 0; i < len; i++) w[i] = number(items[i], KO_QSTR_weights);
    for (int c = 0; c < 3; c++) {
        // For channel c = 1, the 3-number form puts w[1] in m[5]; the 6-number form puts w[2] in
        // m[5] and the offset w[3] in m[7]; the 9-number form copies w[3] to w[5] into m[4] to
        // m[6]. Twelve numbers already have the layout of m.
        switch (len) {
            case 3: m[4 * c + c] = w[c]; break;
            case 6: m[4 * c + c] = w[2 * c]; m[4 * c + 3] = w[2 * c + 1]; break;
            case 9: for (int k = 0; k < 3; k++) m[4 * c + k] = w[3 * c + k]; m[4 * c + 3] = 0; break;
            default: for (int k = 0; k < 4; k++) m[4 * c + k] = w[4 * c + k]; break;
        }
    }
    bitmapfilter_mix(b, m);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(mix_obj, mix);

ko_obj_t solarize(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_bitmap, ARG_threshold };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_bitmap, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_threshold, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    displayio_bitmap_t *b = bitmap_arg(args[ARG_bitmap].u_obj);
    // An omitted threshold means 0.5; a given one must lie between 0 and 1.
    float t = args[ARG_threshold].u_obj == ko_const_none
                  ? 0.5f : ko_arg_validate_obj_float_range(args[ARG_threshold].u_obj, 0, 1, KO_QSTR_threshold);
    bitmapfilter_solarize(b, t);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_KW(solarize_obj, 0, solarize);

// A channel table from a function of a fraction 0-1 to a fraction 0-1 (clamped).
void make_table(ko_obj_t fn, uint8_t *table, int32_t max) {
    // Runs max + 1 times, so the function is called for both ends, exactly 0.0 and 1.0.
    for (int32_t i = 0; i <= max; i++) {
        ko_obj_t r = ko_call_function_1(fn, ko_obj_new_float((ko_float_t)i / (ko_float_t)max));
        float f = number(r, KO_QSTR_lookup);
        // Rounds to the nearest level before clamping: with max 31, a result of 0.25 gives 7.75
        // and so 8, while 1.2 gives 37 and is held at 31.
        int32_t v = (int32_t)lrintf(f * (float)max);
        table[i] = (uint8_t)(v < 0 ? 0 : (v > max ? max : v));
    }
}

ko_obj_t lookup(ko_obj_t bitmap, ko_obj_t fn) {
    displayio_bitmap_t *b = bitmap_arg(bitmap);
    // A single function serves all three channels unless a list or tuple of three replaces it.
    ko_obj_t fns[3] = {fn, fn, fn};
    if (ko_obj_is_type(fn, &ko_type_tuple) || ko_obj_is_type(fn, &ko_type_list)) {
        size_t n;
        ko_obj_t *items;
        ko_obj_get_array(fn, &n, &items);
        ko_arg_validate_length(n, 3, KO_QSTR_lookup);
        // Copied out before any function is called, so a callback that alters the list cannot
        // change which functions run.
        fns[0] = items[0];
        fns[1] = items[1];
        fns[2] = items[2];
    }
    // One entry per level of an RGB565 channel: 5 bits for red and blue, 6 for green. That makes
    // 128 Python calls per lookup, however large the bitmap is.
    uint8_t r[32], g[64], bl[32];
    // The three tables are complete before the filter runs, so an exception from a callback ends
    // the call without the lookup being applied.
    make_table(fns[0], r, 31);
    make_table(fns[1], g, 63);
    make_table(fns[2], bl, 31);
    bitmapfilter_lookup(b, r, g, bl);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(lookup_obj, lookup);

ko_obj_t false_color(ko_obj_t bitmap, ko_obj_t palette_in) {
    displayio_bitmap_t *b = bitmap_arg(bitmap);
    ko_arg_validate_type(palette_in, &displayio_palette_type, KO_QSTR_palette);
    displayio_palette_t *p = (displayio_palette_t *)KO_OBJ_TO_PTR(palette_in);
    // The length must match exactly, because the loop below reads entries 0 to 255 without further
    // checks.
    if (common_hal_displayio_palette_get_len(p) != 256) {
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q length must be %d"), KO_QSTR_palette, 256);
    }
    uint16_t *colors = m_new(uint16_t, 256);
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = common_hal_displayio_palette_get_color(p, i);
        // Packs 0xRRGGBB into RGB565 by keeping the top 5, 6 and 5 bits: 0xFF8040 becomes 0xF800 |
        // 0x0400 | 0x0008, which is 0xFC08.
        colors[i] = (uint16_t)(((c >> 8) & 0xf800) | ((c >> 5) & 0x07e0) | ((c & 0xff) >> 3));
    }
    bitmapfilter_false_color(b, colors);
    m_free(colors);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(false_color_obj, false_color);

const ko_rom_map_elem_t bitmapfilter_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_bitmapfilter)},
    {KO_ROM_QSTR(KO_QSTR_morph), KO_ROM_PTR(&morph_obj)},
    {KO_ROM_QSTR(KO_QSTR_mix), KO_ROM_PTR(&mix_obj)},
    {KO_ROM_QSTR(KO_QSTR_solarize), KO_ROM_PTR(&solarize_obj)},
    {KO_ROM_QSTR(KO_QSTR_lookup), KO_ROM_PTR(&lookup_obj)},
    {KO_ROM_QSTR(KO_QSTR_false_color), KO_ROM_PTR(&false_color_obj)},
};
// Adding or removing a module entry stops the build until this count is updated to match.
static_assert(KO_ARRAY_SIZE(bitmapfilter_module_globals_table) == 6);
KO_DEFINE_CONST_DICT(bitmapfilter_module_globals, bitmapfilter_module_globals_table);

}  // namespace

// Gives the const module object external linkage, which it would not have by default in C++.
extern const ko_obj_module_t ko_module_bitmapfilter;
const ko_obj_module_t ko_module_bitmapfilter = {{&ko_type_module}, (ko_obj_dict_t *)&bitmapfilter_module_globals};
