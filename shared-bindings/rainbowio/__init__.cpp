// The rainbowio module: colorwheel(n), the colour at position n (mod 256) of a wheel running red,
// green, blue and back to red, as a 0xRRGGBB int.
#include <cmath>

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

ko_obj_t rainbowio_colorwheel(ko_obj_t n_in) {
    ko_float_t f = ko_obj_get_float(n_in);
    if (!std::isfinite(f)) {
        ko_raise_ValueError(KO_ERROR_TEXT("colorwheel position must be finite"));
    }
    // Whole positions, wrapped into 0..255 (negative ones too).
    ko_int_t pos = (ko_int_t)std::fmod(std::floor(f), 256.0f);
    if (pos < 0) {
        pos += 256;
    }
    ko_int_t r, g, b;
    if (pos < 85) {
        r = 255 - pos * 3;
        g = pos * 3;
        b = 0;
    } else if (pos < 170) {
        pos -= 85;
        r = 0;
        g = 255 - pos * 3;
        b = pos * 3;
    } else {
        pos -= 170;
        r = pos * 3;
        g = 0;
        b = 255 - pos * 3;
    }
    return KO_OBJ_NEW_SMALL_INT(r << 16 | g << 8 | b);
}
KO_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

const ko_rom_map_elem_t rainbowio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_rainbowio)},
    {KO_ROM_QSTR(KO_QSTR_colorwheel), KO_ROM_PTR(&rainbowio_colorwheel_obj)},
};
KO_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

}  // namespace

extern const ko_obj_module_t ko_module_rainbowio;
const ko_obj_module_t ko_module_rainbowio = {{&ko_type_module}, (ko_obj_dict_t *)&rainbowio_module_globals};
